// Branches and loops over the flat command list: nesting is only the indent
// of each command. Conditions write the selected case into the branch state
// of their indent; cases compare with it; loops keep their indent and the
// iterations left on the interpreter's two loop stacks. The pre-linked forms
// jump by the indexes the pre-link pass stored.
#include <cstdint>
#include <string>

#include "game/interpreter/EventInterpreter.h"
#include "game/interpreter/FlowControl.h"
#include "game/presentation/TextCodes.h"
#include "game/shell/Text.h"

namespace {

// The command code that LoopEntry treats as a loop start without a count; any other start code is
// recorded as a counted loop.
constexpr int32_t kUnboundedLoopStart = 170;
// The iterations left that an unbounded loop starts with; each loop end or continue takes one, so
// the loop runs on until it is broken.
constexpr int32_t kUnboundedLoopCount = 2000000000;
// IsLoopEnd accepts this plain loop-end code and every code from kLinkedLoopEndFirst to
// kLinkedLoopEndLast inclusive.
constexpr int32_t kLoopEnd = 498;
constexpr int32_t kLinkedLoopEndFirst = 498000;
constexpr int32_t kLinkedLoopEndLast = 498999;
// The first entry of a linked jump list: 1 a jump of its own, 2 a case of a
// linked condition (it only passes on to the branch end).
constexpr int32_t kLinkedCase = 2;

// Reads the stored indent byte as signed, so 255 comes back as -1. The loop stacks and
// MoveBackToIndent compare indents in this signed form.
int8_t SignedIndent(const EventCommand& command) { return static_cast<int8_t>(command.indent); }

bool IsLoopEnd(int32_t code) {
  return code == kLoopEnd || (code >= kLinkedLoopEndFirst && code <= kLinkedLoopEndLast);
}

int32_t ListSize(const EventInterpreter& interpreter) {
  return static_cast<int32_t>(interpreter.commandList->size());
}

}  // namespace

// Operator 6 holds when every bit of right is set in left: for left 0b1110 and right 0b0110 it
// holds, and for right 0b0001 it does not.
bool CompareNumbers(int32_t left, int32_t right, int32_t op) {
  switch (op) {
    case 0: return left > right;
    case 1: return left >= right;
    case 2: return left == right;
    case 3: return left <= right;
    case 4: return left < right;
    case 5: return left != right;
    case 6: return (left & right) == right;
    default: return false;
  }
}

void EndListAtBrokenScan(EventInterpreter& interpreter) {
  // The dispatcher steps past the last command and ends the list.
  interpreter.line = ListSize(interpreter);
}

bool SkipToSameIndent(EventInterpreter& interpreter) {
  const uint8_t indent = interpreter.currentCommand->indent;
  const int32_t size = ListSize(interpreter);
  for (int32_t k = interpreter.line + 1; k < size; ++k) {
    if ((*interpreter.commandList)[static_cast<size_t>(k)].indent == indent) {
      interpreter.line = k - 1;
      return true;
    }
  }
  EndListAtBrokenScan(interpreter);
  return true;
}

// Sets line to the loop start itself rather than one before it. The step then lands on the first
// command of the body, and the start is not run again, so it does not push onto the loop stacks a
// second time.
bool MoveBackToIndent(EventInterpreter& interpreter, int32_t indent) {
  for (int32_t k = interpreter.line - 1; k >= 0; --k) {
    if (SignedIndent((*interpreter.commandList)[static_cast<size_t>(k)]) == indent) {
      interpreter.line = k;
      return true;
    }
  }
  EndListAtBrokenScan(interpreter);
  return false;
}

int32_t LoopEntry(const EventCommand& loop) {
  // Indent -2 of an unbounded start gives -20 + 1 = -19.
  return SignedIndent(loop) * 10 + (loop.Code() == kUnboundedLoopStart ? 1 : 0);
}

// Negative entries round toward minus infinity: -19 gives -((9 + 19) / 10) = -2, and -20 (a
// counted loop at indent -2) gives -(29 / 10) = -2 as well.
int32_t LoopEntryIndent(int32_t entry) { return entry >= 0 ? entry / 10 : -((9 - entry) / 10); }

int32_t LoopEntryCounter(int32_t entry) {
  // The remainder after the indent is 1 only for an unbounded entry: -19 - (-2 * 10) = 1.
  const bool unbounded = entry - LoopEntryIndent(entry) * 10 == 1;
  return unbounded ? kUnboundedLoopCount : 0;
}

void PopLoop(EventInterpreter& interpreter) {
  // Each stack is checked on its own, so stacks of unequal depth never pop an empty vector.
  if (!interpreter.loopIndents.empty()) interpreter.loopIndents.pop_back();
  if (!interpreter.loopCounters.empty()) interpreter.loopCounters.pop_back();
}

bool EventInterpreter::ExecNumberConditionCommand() {
  const EventCommand& command = *currentCommand;
  int32_t& state = branchStates[static_cast<size_t>(CommandIndent(command))];
  const int32_t count = command.ArgumentAt(1) & 0xF;
  const std::vector<int32_t>& jumps = command.jumps;
  // In the pre-linked form, each of up to jumps[1] operand pairs is compared with the operator in
  // jumps[2 + k]. The first pair that holds sets line to its case command jumps[6 + k], so the
  // step skips that case command and goes into its body. The branch state is closed first, so
  // later cases at this indent do not match.
  if (!jumps.empty()) {
    state = kBranchClosed;
    const int32_t linked = jumps.size() >= kConditionJumpCount ? jumps[1] : 0;
    for (int32_t k = 0; k < linked && static_cast<size_t>(2 * k + 1) < command.operands.size(); ++k) {
      const int32_t left = command.operands[static_cast<size_t>(2 * k)].Read();
      const int32_t right = command.operands[static_cast<size_t>(2 * k + 1)].Read();
      if (CompareNumbers(left, right, jumps[static_cast<size_t>(2 + k)])) {
        line = jumps[static_cast<size_t>(6 + k)];
        return true;
      }
    }
    // When no pair holds, line moves to the else case or branch end, and its body or the command
    // after it runs next.
    if (jumps.size() >= kConditionJumpCount) line = jumps[10];
    return true;
  }
  int32_t result = 0;
  // Each condition takes three arguments from 2 + 3k: the left variable, the right value and the
  // flags. Flag bit 0x10 makes the right value a literal. The result is the 1-based number of the
  // first condition that holds, or 0 when none does. For example, with a count of 2 where the
  // first fails and the second holds, the state becomes 2.
  for (int32_t k = 0; k < count; ++k) {
    const size_t base = static_cast<size_t>(3 * k);
    const int32_t left = ReadNumberArg(command.ArgumentAt(base + 2));
    const int32_t flags = command.ArgumentAt(base + 4);
    const int32_t rightArgument = command.ArgumentAt(base + 3);
    const int32_t right = (flags & 0x10) != 0 ? rightArgument : ReadNumberArg(rightArgument);
    if (CompareNumbers(left, right, flags & 0xF)) {
      result = k + 1;
      break;
    }
  }
  state = result;
  return true;
}

bool EventInterpreter::ExecStringConditionCommand() {
  const EventCommand& command = *currentCommand;
  const int32_t count = command.ArgumentAt(1) & 0xF;
  int32_t result = 0;
  // Bits 0 to 23 of each packed argument name the left string. Bits 24 to 27 equal to 0 take the
  // right string from the command's string k; otherwise it comes from argument 2 + count + k. Bits
  // 28 to 31 select the test. Only the right string has its text codes expanded. The loop stops at
  // the first test that holds.
  for (int32_t k = 0; k < count && result == 0; ++k) {
    const int32_t packed = command.ArgumentAt(static_cast<size_t>(2 + k));
    std::string left;
    ReadStringArg(left, packed & 0xFFFFFF);
    std::string right;
    if (((packed >> 24) & 0xF) == 0) {
      right = command.StringAt(static_cast<size_t>(k));
    } else {
      ReadStringArg(right, command.ArgumentAt(static_cast<size_t>(2 + count + k)));
    }
    right = ExpandTextCodes(std::move(right), eventId, commonId, mapId, false, false, nullptr,
                            nullptr, false);
    bool holds = false;
    switch ((packed >> 28) & 0xF) {
      case 0: holds = left == right; break;
      case 1: holds = left != right; break;
      case 2: holds = FindSkippingCodes(left, right, 0) >= 0; break;
      case 3: holds = FindSkippingCodes(left, right, 0) == 0; break;
      default: break;
    }
    if (holds) result = k + 1;
  }
  branchStates[static_cast<size_t>(CommandIndent(command))] = result;
  return true;
}

bool EventInterpreter::ExecCaseCommand() {
  const EventCommand& command = *currentCommand;
  const std::vector<int32_t>& jumps = command.jumps;
  // A linked case reached by running past the end of the selected body goes straight to the branch
  // end, jumps[1]. Subtracting 1 lets the step run the branch end, which closes the state.
  if (jumps.size() >= 2 && jumps[0] == kLinkedCase) {
    line = jumps[1] - 1;
    return true;
  }
  int32_t& state = branchStates[static_cast<size_t>(CommandIndent(command))];
  // A match closes the state, so any later case at this indent fails its compare and is jumped
  // over.
  if (state == command.ArgumentAt(1)) {
    state = kBranchClosed;
  } else if (jumps.size() >= 2) {
    line = jumps[1] - 1;
  } else {
    SkipToSameIndent(*this);
  }
  return true;
}

bool EventInterpreter::ExecUnlinkedCaseCommand() {
  const EventCommand& command = *currentCommand;
  int32_t& state = branchStates[static_cast<size_t>(CommandIndent(command))];
  if (state == command.ArgumentAt(1)) {
    state = kBranchClosed;
  } else {
    SkipToSameIndent(*this);
  }
  return true;
}

bool EventInterpreter::ExecBranchEndCommand() {
  branchStates[static_cast<size_t>(CommandIndent(*currentCommand))] = kBranchClosed;
  return true;
}

bool EventInterpreter::ExecLoopStartCommand() {
  loopIndents.push_back(SignedIndent(*currentCommand));
  loopCounters.push_back(kUnboundedLoopCount);
  return true;
}

// The first pass runs now, so count - 1 passes remain. A count of 3 pushes 2; the loop ends then
// go 2 to 1, 1 to 0, and pop at 0, giving three passes in all.
bool EventInterpreter::ExecCountedLoopStartCommand() {
  const int32_t operand = currentCommand->ArgumentAt(1);
  loopIndents.push_back(SignedIndent(*currentCommand));
  loopCounters.push_back(ReadNumberArg(operand) - 1);
  // A random count is drawn again for the test.
  if (ReadNumberArg(operand) <= 0) BreakLoop();
  return true;
}

bool EventInterpreter::ExecLoopEndCommand() {
  if (loopCounters.empty()) {
    EndListAtBrokenScan(*this);
    return true;
  }
  // At 0 the last pass is done: both stacks pop and execution falls through past the end.
  if (loopCounters.back() <= 0) {
    PopLoop(*this);
    return true;
  }
  --loopCounters.back();
  // The end's own indent finds its loop start, which LoopEntry and the stacks record in the same
  // signed form.
  MoveBackToIndent(*this, SignedIndent(*currentCommand));
  return true;
}

bool EventInterpreter::ExecLoopContinueCommand() {
  // On the last pass a continue acts as a break. Otherwise it takes one iteration and goes back to
  // the innermost loop's start by its recorded indent.
  if (!loopCounters.empty() && loopCounters.back() <= 0) {
    BreakLoop();
    return true;
  }
  if (loopIndents.empty()) return true;
  if (!loopCounters.empty()) --loopCounters.back();
  MoveBackToIndent(*this, loopIndents.back());
  return true;
}

bool EventInterpreter::BreakLoop() {
  if (loopIndents.empty()) return true;
  const int32_t indent = loopIndents.back();
  const int32_t last = ListSize(*this) - 1;
  // Finds the loop end at the innermost loop's indent. Setting line to the end itself means the
  // step passes it without running it, since the loop has already been popped. When no end is
  // found, the stacks and line stay as they were.
  for (int32_t i = line + 1; i < last; ++i) {
    const EventCommand& command = (*commandList)[static_cast<size_t>(i)];
    if (IsLoopEnd(command.Code()) && SignedIndent(command) == indent) {
      PopLoop(*this);
      line = i;
      return true;
    }
  }
  return true;
}
