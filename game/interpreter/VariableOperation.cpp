// Command 121, the variable operation: a calculation of two operands combined
// with the target by an assignment operator, in integer or real arithmetic,
// on one target, a run of targets or a string target. The general form
// clamps to +-2,000,000,000; the pre-linked form wraps in 32 bits and writes
// straight into its bound places.
#include "game/interpreter/VariableOperation.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>

#include "game/data/Database.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/interpreter/VariableStore.h"
#include "game/map/MapState.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/TextCodes.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/GameRecords.h"
#include "game/shell/Random.h"
#include "game/shell/Text.h"

namespace {

// Target id that makes the command address a database field built from arguments 5 to 7 instead of
// a variable.
constexpr int32_t kDatabaseTarget = 1100000000;
// Indirect operands and indirect targets must name a place at or above this; lower values are
// reported and end the command.
constexpr int32_t kFirstPlace = 1000000;
constexpr int64_t kLimit = 2000000000;
// Bound applied when flag 0x1 is set, after every assignment except the angle.
constexpr int32_t kSmallLimit = 999999;
// Used as written, not a more precise value.
constexpr double kPi = 3.1415926535;

// Bits of argument 4; bits 8 to 11 hold the assignment operator and bits 12 to 15 the calculation.
constexpr int32_t kClampSmall = 0x1;
constexpr int32_t kRealMode = 0x2;
constexpr int32_t kLiteralA = 0x4;
constexpr int32_t kLiteralB = 0x8;
constexpr int32_t kIndirectTarget = 0x10;
constexpr int32_t kIndirectA = 0x20;
constexpr int32_t kIndirectB = 0x40;
constexpr int32_t kRange = 0x10000;

constexpr int32_t kAssignAngle = 9;

// Example: 1,500,000,000 + 1,000,000,000 gives 2,000,000,000 rather than a wrapped negative value.
int32_t Clamp64(int64_t value) { return static_cast<int32_t>(std::clamp(value, -kLimit, kLimit)); }

// Truncated toward zero and clamped; NaN is 0.
int64_t TruncateReal(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(kLimit)) return kLimit;
  if (value <= -static_cast<double>(kLimit)) return -kLimit;
  return static_cast<int64_t>(value);
}

int32_t ClampReal(double value) { return static_cast<int32_t>(TruncateReal(value)); }

// INT_MIN / -1 does not fit: the general form gives the largest value.
int32_t DivideClamped(int32_t left, int32_t right) {
  // Division by 0 divides by 1 instead, so the left operand comes back unchanged.
  if (right == 0) right = 1;
  if (right == -1) return left == INT_MIN ? INT_MAX : -left;
  return left / right;
}

int32_t Remainder(int32_t left, int32_t right) {
  if (right == 0) right = 1;
  // Anything modulo -1 is 0; answering early keeps INT_MIN % -1 from overflowing.
  if (right == -1) return 0;
  return left % right;
}

int32_t RandomBetween(int32_t a, int32_t b) {
  const uint32_t low = static_cast<uint32_t>(std::min(a, b));
  // Unsigned arithmetic gives the span without overflow and in either operand order, e.g. a = 5, b
  // = -5: span 11, and low plus draw % 11 wraps back into -5 to 5.
  const uint32_t span = static_cast<uint32_t>(std::max(a, b)) - low + 1u;
  const uint32_t draw = static_cast<uint32_t>(RandomGenerator(kRandomNext));
  // The whole 32-bit span: every draw fits.
  return static_cast<int32_t>(low + (span == 0 ? draw : draw % span));
}

int32_t Angle(double a, double b) {
  // Angle of (a, b) in tenths of a degree, counterclockwise from the positive a axis, in 0 to
  // 3599: (1, 0) gives 0, (0, 1) gives 900, (0, -1) gives 2700.
  const int32_t turned = 3600 - static_cast<int32_t>(std::atan2(b, a) / (-kPi) * 1800);
  return turned % 3600;
}

// Both take tenths of a degree and give the result times 1000, truncated toward zero.
int32_t Sine(double value) { return static_cast<int32_t>(std::sin(value * kPi / 1800) * 1000); }
int32_t Cosine(double value) { return static_cast<int32_t>(std::cos(value * kPi / 1800) * 1000); }

int32_t IntegerCalculation(int32_t op, int32_t a, int32_t b) {
  // Codes: 0 add, 1 subtract, 2 multiply, 3 divide, 4 remainder, 5 bitwise and, 6 random between;
  // any other code gives 0.
  switch (op) {
    case 0: return Clamp64(int64_t{a} + b);
    case 1: return Clamp64(int64_t{a} - b);
    case 2: return Clamp64(int64_t{a} * b);
    case 3: return DivideClamped(a, b);
    case 4: return Remainder(a, b);
    case 5: return a & b;
    case 6: return RandomBetween(a, b);
    default: return 0;
  }
}

double RealCalculation(int32_t op, int32_t a, int32_t b) {
  // Real-mode counterpart: code 6 gives 0 here, a product past the limit is clamped first, and
  // division is exact with a divisor of 0 taken as 1.
  switch (op) {
    case 0: return static_cast<double>(a) + b;
    case 1: return static_cast<double>(a) - b;
    case 2: {
      const int64_t product = int64_t{a} * b;
      if (product > kLimit || product < -kLimit) return Clamp64(product);
      return static_cast<double>(a) * b;
    }
    case 3: return static_cast<double>(a) / (b == 0 ? 1 : b);
    case 4: return Remainder(a, b);
    case 5: return a & b;
    default: return 0;
  }
}

// Nothing is stored for assignment codes 12 and above.
bool IntegerAssignment(int32_t op, int32_t left, int32_t r, int32_t a, int32_t b, int32_t& out) {
  // left is the target's current value and r the calculation result; a and b feed only the angle
  // operator.
  switch (op) {
    case 0: out = r; return true;
    case 1: out = Clamp64(int64_t{left} + r); return true;
    case 2: out = Clamp64(int64_t{left} - r); return true;
    case 3: out = Clamp64(int64_t{left} * r); return true;
    case 4: out = DivideClamped(left, r); return true;
    case 5: out = Remainder(left, r); return true;
    case 6: out = std::max(left, r); return true;
    case 7: out = std::min(left, r); return true;
    case 8: out = static_cast<int32_t>(r < 0 ? -int64_t{r} : int64_t{r}); return true;
    case 9: out = Angle(a, b); return true;
    case 10: out = Sine(r); return true;
    case 11: out = Cosine(r); return true;
    default: return false;
  }
}

bool RealAssignment(int32_t op, int32_t left, double d, int32_t a, int32_t b, int32_t& out) {
  // Operators 5 to 8 work on d truncated; 6 and 7 compare the exact d but store the truncated one.
  const int64_t whole = TruncateReal(d);
  switch (op) {
    case 0: out = ClampReal(d); return true;
    case 1: out = ClampReal(left + d); return true;
    case 2: out = ClampReal(left - d); return true;
    case 3: {
      // The truncated product detects overflow cheaply: only a result at the limit is kept as is;
      // otherwise the exact product is truncated, e.g. left 3 and d 2.5 give 7.
      const int32_t rough = Clamp64(whole * left);
      out = (rough == kLimit || rough == -kLimit) ? rough : ClampReal(left * d);
      return true;
    }
    case 4: out = ClampReal(left / (d == 0 ? 1.0 : d)); return true;
    case 5: {
      const int64_t divisor = whole == 0 ? 1 : whole;
      out = static_cast<int32_t>(divisor == -1 ? 0 : left % divisor);
      return true;
    }
    case 6: out = d > left ? static_cast<int32_t>(whole) : left; return true;
    case 7: out = d < left ? static_cast<int32_t>(whole) : left; return true;
    case 8: out = static_cast<int32_t>(whole < 0 ? -whole : whole); return true;
    case 9: out = Angle(a, b); return true;
    case 10: out = Sine(d); return true;
    case 11: out = Cosine(d); return true;
    default: return false;
  }
}

void ReportValue(const char16_t* key, int32_t value) {
  // Shows the message looked up by key with the value formatted in, plus the current processing
  // point.
  ShowErrorWindow(true, FormatText(LookupMessage(key), value), MakeProcessingPointText(), "");
}

}  // namespace

int32_t LinkedCalculation(int32_t op, int32_t a, int32_t b, bool& store) {
  // Plain 32-bit arithmetic; division by 0 clears store so the caller leaves the target untouched.
  store = true;
  switch (op) {
    case 0: return a + b;
    case 1: return a - b;
    case 2: return a * b;
    case 3:
      if (b == 0) {
        store = false;
        return 0;
      }
      return b == -1 ? -a : a / b;
    case 4: return (b == 0 || b == -1) ? 0 : a % b;
    case 5: return a & b;
    case 6: return RandomBetween(a, b);
    default: return 0;
  }
}

bool LinkedAssignment(int32_t op, int32_t left, int32_t r, int32_t a, int32_t b, int32_t& out) {
  // Returns false, writing nothing, for division by 0 and for unknown operators.
  switch (op) {
    case 0: out = r; return true;
    case 1: out = left + r; return true;
    case 2: out = left - r; return true;
    case 3: out = left * r; return true;
    case 4:
      if (r == 0) return false;
      out = r == -1 ? -left : left / r;
      return true;
    case 5: out = (r == 0 || r == -1) ? 0 : left % r; return true;
    case 6: out = std::max(left, r); return true;
    case 7: out = std::min(left, r); return true;
    case 8: out = r < 0 ? -r : r; return true;
    case 9: out = Angle(a, b); return true;
    case 10: out = Sine(r); return true;
    case 11: out = Cosine(r); return true;
    default: return false;
  }
}

void RunLinkedVariableOperation(const EventCommand& command) {
  const std::vector<int32_t>& jumps = command.jumps;
  const std::vector<BoundPlace>& places = command.operands;
  // jumps carries the form marker, the assignment operator and the calculation operator; operands
  // the target, A and B as bound places.
  if (jumps.size() < 3 || places.size() < 3) return;
  const int32_t a = places[1].Read();
  int32_t r = a;
  int32_t b = 0;
  if (jumps[0] == kLinkedThreeOperands) {
    b = places[2].Read();
    bool store = true;
    r = LinkedCalculation(jumps[2], a, b, store);
    if (!store) return;
  } else {
    // The two-operand form takes its angle from (right, 0).
    b = 0;
  }
  int32_t value = 0;
  const bool twoOperands = jumps[0] != kLinkedThreeOperands;
  // In both forms the angle's x is A, since the two-operand form keeps r equal to A.
  if (LinkedAssignment(jumps[1], places[0].Read(), r, twoOperands ? r : a, b, value)) {
    places[0].Write(value);
  }
}

namespace {

// A number place reads as itself, a text place as its leading integer.
int32_t ReadOperand(EventInterpreter& interpreter, int32_t operand) {
  // Text places yield their leading integer.
  if (IsNumberVariableId(operand)) return interpreter.ReadNumberArg(operand);
  std::string text;
  return LeadingInteger(interpreter.ReadStringArg(text, operand));
}

// The right operand A or B; false after reporting an indirect operand below
// the first variable.
bool ReadRightOperand(EventInterpreter& interpreter, int32_t argument, int32_t flags,
                      int32_t literalFlag, int32_t indirectFlag, const char16_t* report,
                      int32_t& value) {
  // With the literal flag the argument is the value itself; with the indirect flag that value is
  // then a place id read once more.
  value = (flags & literalFlag) != 0 ? argument : ReadOperand(interpreter, argument);
  if ((flags & indirectFlag) == 0) return true;
  if (value < kFirstPlace) {
    ReportValue(report, value);
    return false;
  }
  value = ReadOperand(interpreter, value);
  return true;
}

}  // namespace

bool EventInterpreter::ExecVariableOperationCommand() {
  const EventCommand& command = *currentCommand;
  // Commands already bound to places take the 32-bit wrapping path and skip decoding the flags.
  if (!command.jumps.empty() &&
      (command.jumps[0] == kLinkedThreeOperands || command.jumps[0] == kLinkedTwoOperands)) {
    RunLinkedVariableOperation(command);
    return true;
  }
  const int32_t flags = command.ArgumentAt(4);
  const int32_t assign = (flags >> 8) & 0xF;
  const int32_t calculation = (flags >> 12) & 0xF;
  const bool range = (flags & kRange) != 0;
  // Extra targets after the first: a count of 2 touches first, first + 1 and first + 2; negative
  // counts become 0.
  const int32_t count = range ? std::max(0, command.ArgumentAt(5)) : 0;
  const int32_t first = command.ArgumentAt(1);
  for (int64_t i = 0; i <= count; ++i) {
    int32_t id = static_cast<int32_t>(first + i);
    // Example: type 2, data 3, field 4 give id 1,102,000,304.
    if (first == kDatabaseTarget) {
      const auto type = static_cast<uint32_t>(ReadNumberArg(command.ArgumentAt(5)));
      const auto data = static_cast<uint32_t>(ReadNumberArg(command.ArgumentAt(6)));
      const auto field = static_cast<uint32_t>(ReadNumberArg(command.ArgumentAt(7)));
      // Unchecked and wrapping in 32 bits: the store answers for the id it is given.
      id = static_cast<int32_t>(static_cast<uint32_t>(kDatabaseTarget) + type * 1000000u +
                                data * 100u + field);
    }
    const int32_t named = (flags & kIndirectTarget) != 0 ? ReadNumberArg(id) : id;
    // A target that is not a number variable is skipped within a range; otherwise the whole
    // command becomes a string operation.
    if (!IsNumberVariableId(named)) {
      if (range) continue;
      RunStringOperation(*this, command, named);
      return true;
    }
    // With the indirect-target flag, left first holds the id to store into and is reread from it
    // below.
    int32_t left = ReadNumberArg(id);
    int32_t a = 0;
    int32_t b = 0;
    if (!ReadRightOperand(*this, command.ArgumentAt(2), flags, kLiteralA, kIndirectA,
                          u"変数操作エラー：右辺１に999999以下の場所を読み込もうとしました > %d", a) ||
        !ReadRightOperand(*this, command.ArgumentAt(3), flags, kLiteralB, kIndirectB,
                          u"変数操作エラー：右辺２に999999以下の場所を読み込もうとしました > %d", b)) {
      return true;
    }
    int32_t store = id;
    if ((flags & kIndirectTarget) != 0) {
      if (left < kFirstPlace) {
        ReportValue(u"変数操作エラーD：999999以下の場所に格納しようとしました > %d", left);
        return true;
      }
      store = left;
      left = ReadNumberArg(store);
    }
    // Set before the assignment runs, so a refresh is requested even when the operator stores
    // nothing.
    gMapState.refreshNeeded = 1;
    int32_t value = 0;
    const bool stores = (flags & kRealMode) != 0
                            ? RealAssignment(assign, left, RealCalculation(calculation, a, b), a, b, value)
                            : IntegerAssignment(assign, left, IntegerCalculation(calculation, a, b), a,
                                                b, value);
    // An unknown assignment operator skips this target's write, and a range goes on to the next.
    if (!stores) continue;
    if ((flags & kClampSmall) != 0 && assign != kAssignAngle) {
      value = std::clamp(value, -kSmallLimit, kSmallLimit);
    }
    WriteNumberArg(store, value);
  }
  return true;
}

// A and B are string places, read indirectly when the flags say so; an id of 0 adds nothing, and a
// literal or number place in A stops with an error window.
void RunStringOperation(EventInterpreter& interpreter, const EventCommand& command, int32_t target) {
  const int32_t flags = command.ArgumentAt(4);
  int32_t a = command.ArgumentAt(2);
  int32_t b = command.ArgumentAt(3);
  if ((flags & kIndirectA) != 0) a = interpreter.ReadNumberArg(a);
  if ((flags & kIndirectB) != 0) b = interpreter.ReadNumberArg(b);
  std::string right;
  std::string part;
  if (a != 0) {
    if (IsNumberVariableId(a) || (flags & kLiteralA) != 0) {
      ShowErrorWindow(true, LookupMessage(u"エラー：[変数操作] 格納先の内容が文字列なのに数値を格納しようとしました"),
                      LookupMessage(u"格納したい場合は、「右辺の左」にだけ、数値を格納して下さい"),
                      MakeProcessingPointText());
      return;
    }
    // A read that answers <<ERROR>> adds nothing.
    if (interpreter.ReadStringArg(part, a) != "<<ERROR>>") right += part;
  }
  // B is appended only when the calculation code is 0.
  if (((flags >> 12) & 0xF) == 0 && b != 0) {
    if (interpreter.ReadStringArg(part, b) != "<<ERROR>>") right += part;
  }
  // Text codes in the joined right-hand side are expanded in the running event's context before
  // storing.
  right = ExpandTextCodes(std::move(right), interpreter.eventId, interpreter.commonId,
                          interpreter.mapId, false, false, nullptr, nullptr, false);
  std::string result;
  // Assignment code 1 appends to the target's current text; every other code replaces it.
  if (((flags >> 8) & 0xF) == 1) interpreter.ReadStringArg(result, target);
  result += right;
  interpreter.WriteStringArg(target, std::move(result));
}
