// Command 213 jumps to a label (212) of the same list, leaving and entering
// loops on the way as if it had run through their starts and ends. The
// pre-link pass stores the result; lists it does not link are searched each
// time, with the same effect on the loop stacks. A search that finds nothing
// is remembered while the list stays as it is, so a loop around a jump to a
// missing label costs no more per round than its other commands.
#include <cstdint>
#include <string>
#include <vector>

#include "game/interpreter/EventInterpreter.h"
#include "game/interpreter/FlowControl.h"
#include "game/presentation/TextCodes.h"

namespace {

constexpr int32_t kLabelCode = 212;
constexpr int32_t kUnboundedLoopStart = 170;
constexpr int32_t kCountedLoopStart = 179;
constexpr int32_t kLinkedCountedLoopStart = 179000;
// A loop-stack change that leaves one loop.
constexpr int32_t kLeaveLoop = -1;

bool IsLoopStart(int32_t code) {
  return code == kUnboundedLoopStart || code == kCountedLoopStart ||
         code == kLinkedCountedLoopStart;
}
bool IsLoopEnd(int32_t code) { return code == 498 || code == 498000 || code == 498001; }

void PushLoop(EventInterpreter& interpreter, int32_t indent, int32_t counter) {
  interpreter.loopIndents.push_back(indent);
  interpreter.loopCounters.push_back(counter);
}

void PopEntry(std::vector<int32_t>& open) {
  if (!open.empty()) open.pop_back();
}

}  // namespace

bool EventInterpreter::ExecJumpToLabelCommand() {
  const EventCommand& command = *currentCommand;
  const std::vector<int32_t>& jumps = command.jumps;
  if (!jumps.empty()) {
    if (jumps.size() < 3) return true;
    const int32_t count = jumps[2];
    for (int32_t k = 0; k < count; ++k) {
      const size_t at = 3 + 2 * static_cast<size_t>(k);
      if (at + 1 >= jumps.size()) break;
      // A first value of -1 leaves a loop, whatever the second holds.
      if (jumps[at] == kLeaveLoop) {
        PopLoop(*this);
      } else {
        PushLoop(*this, jumps[at], jumps[at + 1]);
      }
    }
    line = jumps[1];
    return true;
  }

  auto expand = [&](const EventCommand& here) {
    return ExpandTextCodes(here.StringAt(0), eventId, commonId, mapId, false, false, nullptr,
                           nullptr, false);
  };
  // Labels with text codes (a backslash) may read differently next time: a
  // miss where the jump's or any label's text has one is not remembered.
  auto plain = [](const EventCommand& here) {
    return here.StringAt(0).find('\\') == std::string::npos;
  };
  LabelMiss& miss = labelMiss;
  if (miss.list == commandList && miss.commands == commandList->data() &&
      miss.size == commandList->size() && miss.line == line && miss.label == command.StringAt(0)) {
    return true;
  }
  const std::string label = expand(command);
  bool plainLabels = plain(command);
  auto matches = [&](const EventCommand& here) {
    plainLabels = plainLabels && plain(here);
    return expand(here) == label;
  };
  enum class State { kBeforeJump, kLabelBeforeJump, kAfterJump } state = State::kBeforeJump;
  std::vector<int32_t> open;
  std::vector<int32_t> changes;
  int32_t labelIndex = -1;
  const int32_t size = static_cast<int32_t>(commandList->size());
  for (int32_t i = 0; i < size; ++i) {
    const EventCommand& here = (*commandList)[static_cast<size_t>(i)];
    const int32_t code = here.Code();
    if (state == State::kBeforeJump) {
      if (i == line) {
        state = State::kAfterJump;
      } else if (IsLoopStart(code)) {
        open.push_back(LoopEntry(here));
      } else if (IsLoopEnd(code)) {
        PopEntry(open);
      } else if (code == kLabelCode && matches(here)) {
        labelIndex = i;
        state = State::kLabelBeforeJump;
      }
    } else if (state == State::kLabelBeforeJump) {
      if (i == line) break;
      if (IsLoopStart(code)) {
        open.push_back(LoopEntry(here));
        changes.insert(changes.begin(), kLeaveLoop);
      } else if (IsLoopEnd(code) && !open.empty()) {
        changes.insert(changes.begin(), open.back());
        open.pop_back();
      }
    } else {
      if (IsLoopStart(code)) {
        open.push_back(LoopEntry(here));
        changes.push_back(LoopEntry(here));
      } else if (IsLoopEnd(code)) {
        PopEntry(open);
        changes.push_back(kLeaveLoop);
      } else if (code == kLabelCode && matches(here)) {
        labelIndex = i;
        break;
      }
    }
  }
  if (labelIndex == -1) {
    if (plainLabels) {
      miss = LabelMiss{commandList, commandList->data(), commandList->size(), line,
                       command.StringAt(0)};
    }
    return true;
  }

  for (const int32_t change : changes) {
    if (change == kLeaveLoop) {
      PopLoop(*this);
    } else {
      PushLoop(*this, LoopEntryIndent(change), LoopEntryCounter(change));
    }
  }
  line = labelIndex;
  return true;
}
