// The dispatcher's fast opcodes: what the pre-link pass made of no-op runs,
// numeric conditions, loops, simple arithmetic and database cell access.
// They read bound places and jump by stored indexes; nothing is decoded.
#include "game/interpreter/FastOpcodes.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "game/data/Database.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/interpreter/FlowControl.h"
#include "game/interpreter/VariableOperation.h"
#include "game/messages/MessageCatalog.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/Text.h"

namespace {

// A write never grows a type past this many entries: a data number read from
// a variable could otherwise ask for billions.
constexpr int32_t kMostGrownEntries = 1000000;

// Returns nullptr when any index is negative or past its vector. Both callers test for nullptr
// before use.
int32_t* CellSlot(Database& database, int32_t type, int32_t data, int32_t slot) {
  if (type < 0 || data < 0 || slot < 0 || static_cast<size_t>(type) >= database.types.size()) {
    return nullptr;
  }
  DBType& record = database.types[static_cast<size_t>(type)];
  if (static_cast<size_t>(data) >= record.entries.size()) return nullptr;
  std::vector<int32_t>& numbers = record.entries[static_cast<size_t>(data)].numbers;
  return static_cast<size_t>(slot) < numbers.size() ? &numbers[static_cast<size_t>(slot)] : nullptr;
}

// destination OP= source; false when nothing changes.
bool CombineCell(int32_t op, int32_t destination, int32_t source, int32_t& out) {
  // Returning false leaves the destination unchanged: this happens when dividing by zero or for
  // operators above 7. Dividing by -1 negates instead of dividing, and a remainder by -1 is 0. A
  // remainder by zero gives 1.
  switch (op) {
    case 0: out = source; return true;
    case 1: out = destination + source; return true;
    case 2: out = destination - source; return true;
    case 3: out = destination * source; return true;
    case 4:
      if (source == 0) return false;
      out = source == -1 ? -destination : destination / source;
      return true;
    case 5:
      if (source == 0) {
        out = 1;
      } else {
        out = source == -1 ? 0 : destination % source;
      }
      return true;
    case 6: out = std::max(destination, source); return true;
    case 7: out = std::min(destination, source); return true;
    default: return false;
  }
}

// A command with a shorter jump list is treated as doing nothing, so every index read afterwards
// stays in range.
bool HasJumps(const EventCommand& command, size_t count) { return command.jumps.size() >= count; }

}  // namespace

void RunLinkedDatabaseAccess(EventInterpreter&, const EventCommand& command, bool write) {
  if (!HasJumps(command, 5) || command.operands.size() < 4) return;
  const std::vector<int32_t>& jumps = command.jumps;
  const BoundPlace& cellPlace = command.operands[0];
  if (cellPlace.database == nullptr) return;
  Database& database = *cellPlace.database;
  const int32_t type = cellPlace.type;
  const int32_t data = command.operands[1].Read();
  // A negative data number shows an error window and changes nothing.
  if (data < 0) {
    ShowErrorWindow(true,
                    FormatText(LookupMessage(u"DB操作：データ番号がマイナスです！ => データ %d"),
                               data),
                    MakeProcessingPointText(), "");
    return;
  }
  // When jumps[4] is non-zero, the type never grows and the field default is never used.
  const bool noGrowth = jumps[4] != 0;
  const BoundPlace& variable = command.operands[2];
  int32_t result = 0;
  if (write) {
    // A write grows the type to data + 1 entries while data is below the cap. For example, data 10
    // in a type of 8 entries gives 11 entries.
    if (!noGrowth && data < kMostGrownEntries && database.GetDBDataCount(type) <= data) {
      database.SetDBDataCount(type, data + 1);
    }
    int32_t* cell = CellSlot(database, type, data, jumps[1]);
    // For a write, the cell is the destination and the variable is the source.
    if (cell != nullptr && CombineCell(jumps[2], *cell, variable.Read(), result)) *cell = result;
    return;
  }
  const int32_t* cell = CellSlot(database, type, data, jumps[1]);
  int32_t source = 0;
  // Reading past the entry count yields operand 3, the field default. With no-growth set, a
  // missing cell reads 0.
  if (!noGrowth && data >= database.GetDBDataCount(type)) {
    source = command.operands[3].Read();
  } else if (cell != nullptr) {
    source = *cell;
  }
  if (CombineCell(jumps[2], variable.Read(), source, result)) variable.Write(result);
}

bool EventInterpreter::ExecFastOpcode() {
  const EventCommand& command = *currentCommand;
  const int32_t code = command.Code();
  const std::vector<int32_t>& jumps = command.jumps;
  switch (code) {
    case kSkipRun:
    case kCountedLoopSkip:
    case kUnboundedLoopEnd:
      if (HasJumps(command, 1)) line = jumps[0];
      return true;
    case kLoopBreak:
      if (HasJumps(command, 1)) {
        line = jumps[0];
        // A break jumps past the loop and drops its counter.
        PopLoop(*this);
      }
      return true;
    case kLoopContinue:
    case kCountedLoopEnd: {
      if (!HasJumps(command, code == kLoopContinue ? 2 : 1)) return true;
      // A continue or loop end with no counter ends the list through EndListAtBrokenScan.
      if (loopCounters.empty()) {
        EndListAtBrokenScan(*this);
        return true;
      }
      // While the counter is above 0, it is decremented and control jumps to J0. At 0, a continue
      // jumps to J1 and an end falls through; both drop the counter.
      if (loopCounters.back() > 0) {
        --loopCounters.back();
        line = jumps[0];
        return true;
      }
      if (code == kLoopContinue) line = jumps[1];
      PopLoop(*this);
      return true;
    }
    case kDatabaseWrite:
    case kDatabaseRead:
      RunLinkedDatabaseAccess(*this, command, code == kDatabaseWrite);
      return true;
    case kLinkedChoiceCase: {
      int32_t& state = branchStates[static_cast<size_t>(CommandIndent(command))];
      // A state that matches argument 1 closes the branch and runs this case. Otherwise control
      // goes to jumps[1] - 1.
      if (state == command.ArgumentAt(1)) {
        state = kBranchClosed;
      } else if (HasJumps(command, 2)) {
        line = jumps[1] - 1;
      }
      return true;
    }
    default: break;
  }
  // The 16 condition codes pass code minus the base as the operator. Control goes to J6 when the
  // condition holds and to J10 otherwise.
  if (code >= kSingleConditionFirst && code <= kSingleConditionFirst + 15) {
    if (!HasJumps(command, kConditionJumpCount) || command.operands.size() < 2) return true;
    branchStates[static_cast<size_t>(CommandIndent(command))] = kBranchClosed;
    const bool holds = CompareNumbers(command.operands[0].Read(), command.operands[1].Read(),
                                      code - kSingleConditionFirst);
    line = holds ? jumps[6] : jumps[10];
    return true;
  }
  const int32_t arithmetic = code - kArithmeticFirst;
  // The tens digit is the assignment and the units digit the calculation (0..3). For example,
  // 210023 is assignment 2, calculation 3. When store comes back false, or LinkedAssignment fails,
  // nothing is written.
  if (arithmetic >= 0 && arithmetic <= 43 && arithmetic % 10 <= 3 && command.operands.size() >= 3) {
    const int32_t a = command.operands[1].Read();
    const int32_t b = command.operands[2].Read();
    bool store = true;
    const int32_t r = LinkedCalculation(arithmetic % 10, a, b, store);
    int32_t value = 0;
    if (store && LinkedAssignment(arithmetic / 10, command.operands[0].Read(), r, a, b, value)) {
      command.operands[0].Write(value);
    }
  }
  return true;
}
