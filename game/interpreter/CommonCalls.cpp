// Command 210: a common event, or a page of a map event, run as a child of
// the caller; the caller waits until the child ends. And the interpreters of
// the parallel common events, given and taken at every event refresh.
#include "game/interpreter/CommonCalls.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "game/data/BasicInfo.h"
#include "game/data/CommonEvent.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/interpreter/FlowControl.h"
#include "game/interpreter/VariableStore.h"
#include "game/map/MapState.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/TextCodes.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/GameRecords.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/Text.h"

namespace {

// A callee below this is a map event; from here up, callee % 500000 is a common event.
constexpr int32_t kCommonCallBase = 500000;
constexpr int32_t kRelativeCallBase = 600000;
constexpr int32_t kRelativeCallZero = 600100;
// Common self variables sit at 15000000 + 100 × common + slot, and string slots start at slot 5.
constexpr int32_t kCommonSelfBase = 15000000;
constexpr int32_t kCommonSelfStringBase = 15000005;
constexpr int32_t kMostCallDepth = 500;
// From this data version on a page number is a literal below 999,999 and a
// page call of the active page selects it again first.
constexpr int kPageCallVersion = 323;
constexpr int32_t kLiteralPageLimit = 999999;
// Bit 24 of the call flags asks for a return value.
constexpr uint32_t kReturnWanted = 1u << 24;
// Only the first 8 string arguments can be literal text, flagged in bits 12 to 19.
constexpr int kLiteralTextBits = 8;

// These values are compared against the low nibble of a common event's trigger.
constexpr int32_t kTriggerConditional = 2;
constexpr int32_t kTriggerAlways = 3;

bool InRange(int32_t id, int32_t first, int32_t last) { return id >= first && id <= last; }

int32_t CommonCount() { return static_cast<int32_t>(gCommonEvents.size()); }

void ReportDepth(int32_t common) {
  ShowErrorWindow(
      true,
      LookupMessage(u"【エラー】コモンイベント呼び出しが500階層を超えたため、以下のイベントは呼び出されませんでした。"),
      FormatText(LookupMessage(u"コモンイベント %d [%s]"), common,
                 gCommonEvents[static_cast<size_t>(common)].name.c_str()),
      MakeProcessingPointText());
}

// Interpreters above this one, counted through the parents.
int32_t NestedCalls(const EventInterpreter& interpreter) {
  // The loop stops once it is past the limit, so the result is at most 501 however long the chain
  // is.
  int32_t levels = 0;
  for (const EventInterpreter* up = interpreter.parent; up != nullptr && levels <= kMostCallDepth;
       up = up->parent) {
    ++levels;
  }
  return levels;
}

// The caller's relative return targets in their global form; false (after
// the report) for a map self variable without a map event.
bool RebaseReturnTarget(const EventInterpreter& caller, int32_t& target) {
  // The same mapping as EventInterpreter::RebaseStoredId, applied to the caller's ids.
  if (InRange(target, 1600000, 1699999)) {
    target = kCommonSelfBase + 100 * caller.commonId + target % 100;
  } else if (InRange(target, 1100000, 1199999)) {
    if (caller.eventId == -1) {
      ShowErrorWindow(
          true,
          FormatText(LookupMessage(u"マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => %d"),
                     target),
          MakeProcessingPointText(), "");
      return false;
    }
    target = 1000000 + 10 * caller.eventId + target % 10;
  } else if (InRange(target, 9190000, 9199999)) {
    target = 9100000 + 10 * caller.eventId + target % 10;
  }
  return true;
}

// A page of a map event as a child: no arguments, no return value; its depth
// and main flag start afresh.
bool CallMapEventPage(EventInterpreter& caller, int32_t target) {
  const EventCommand& command = *caller.currentCommand;
  // -1 names the caller's own event.
  if (target == -1) target = caller.eventId;
  const bool newData = gBasicInfo.DataVersion() >= kPageCallVersion;
  const int32_t pageOperand = command.ArgumentAt(2);
  int32_t page = 0;
  // Old data reads the page from the operand. New data takes a literal below 999999; otherwise it
  // reads the operand one past that and subtracts 1, so a value of 0 gives page -1, the active
  // page.
  if (!newData) {
    page = caller.ReadNumberArg(pageOperand);
  } else if (pageOperand < kLiteralPageLimit) {
    page = pageOperand;
  } else {
    page = caller.ReadNumberArg(pageOperand + 1) - 1;
  }

  const int index = gMapState.map.FindMapEventIndex(target);
  const bool found = index >= 0 && static_cast<size_t>(index) < gMapState.map.events.size() &&
                     static_cast<size_t>(index) < gMapState.events.size();
  // A missing event or page is reported only in test play, and the call is skipped.
  if (!found || page >= static_cast<int32_t>(gMapState.map.events[static_cast<size_t>(index)].pages.size())) {
    if (TestPlayFlag != 0) {
      ShowErrorWindow(true, LookupMessage(u"【テストプレイ専用エラー】"),
                      FormatText(LookupMessage(u"存在しないマップEv%d,ページ%dを呼び出そうとしました"),
                                 caller.ReadNumberArg(command.ArgumentAt(1)), page),
                      "");
    }
    return true;
  }
  // A page that calls itself would nest without end.
  if (NestedCalls(caller) >= kMostCallDepth) {
    ShowErrorWindow(
        true,
        LookupMessage(u"【エラー】コモンイベント呼び出しが500階層を超えたため、以下のイベントは呼び出されませんでした。"),
        "", MakeProcessingPointText());
    return true;
  }

  std::vector<EventCommand> commands;
  // The child works on its own copy of the commands. A negative page takes the event's current
  // commands, re-selecting the page first for new data.
  if (page >= 0) {
    commands = gMapState.map.events[static_cast<size_t>(index)].pages[static_cast<size_t>(page)].commands;
  } else {
    Game_Event& event = gMapState.events[static_cast<size_t>(index)];
    if (newData) event.RefreshPage(0);
    commands = event.Commands;
  }
  // An empty page gets a single end command so that the child ends at once.
  if (commands.empty()) {
    EventCommand end;
    end.arguments = {kCommandListEnd};
    commands.push_back(std::move(end));
  }

  EventInterpreter& child = caller.children.emplace_back();
  child.ownCommands = std::move(commands);
  ResetEventInterpreter(child);
  child.mapId = gMapState.mapId;
  child.eventId = target;
  child.commonId = -1;
  // Points at the child's own copy rather than at the map data.
  child.commandList = &child.ownCommands;
  child.line = 0;
  child.parent = &caller;
  // callDepth and isMain are left as ResetEventInterpreter sets them.
  child.isParallel = caller.isParallel;
  return true;
}

}  // namespace

// Argument 2 holds the number count in bits 0-3 and the string count in bits 4-7. Example: flags
// 0x1021 pass one number from argument 3 into slot 0, a literal string from StringAt(1) into slot
// 5, and a string from argument 5 into slot 6. Values are read in the caller's context.
void PassCommonCallArguments(EventInterpreter& caller, const EventCommand& command, int32_t common) {
  const uint32_t flags = static_cast<uint32_t>(command.ArgumentAt(2));
  const int32_t numbers = static_cast<int32_t>(flags & 0xF);
  const int32_t strings = static_cast<int32_t>((flags >> 4) & 0xF);
  for (int32_t k = 0; k < numbers; ++k) {
    gVariables.SetNumberVariable(kCommonSelfBase + 100 * common + k,
                                 caller.ReadNumberArg(command.ArgumentAt(static_cast<size_t>(3 + k))),
                                 nullptr);
  }
  for (int32_t k = 0; k < strings; ++k) {
    std::string text;
    if (k < kLiteralTextBits && (flags & (1u << (12 + k))) != 0) {
      text = ExpandTextCodes(command.StringAt(static_cast<size_t>(k + 1)), caller.eventId,
                             caller.commonId, caller.mapId, false, false, nullptr, nullptr, false);
    } else {
      caller.ReadStringArg(text, command.ArgumentAt(static_cast<size_t>(3 + numbers + k)));
    }
    gVariables.SetStringVariable(kCommonSelfStringBase + 100 * common + k, nullptr, std::move(text));
  }
}

void SetUpCommonEventChild(EventInterpreter& caller, EventInterpreter& child, int32_t common) {
  ResetEventInterpreter(child);
  child.mapId = gMapState.mapId;
  child.commonId = common;
  child.eventId = caller.eventId;
  // Points into the shared common event and does not copy it.
  child.commandList = &gCommonEvents[static_cast<size_t>(common)].commands;
  child.line = 0;
  child.callDepth = caller.callDepth + 1;
  child.isMain = caller.isMain;
  child.parent = &caller;
  child.isParallel = caller.isParallel;
}

void SetUpCommonReturn(EventInterpreter& caller, const EventCommand& command, int32_t common) {
  const uint32_t flags = static_cast<uint32_t>(command.ArgumentAt(2));
  const int32_t numbers = static_cast<int32_t>(flags & 0xF);
  const int32_t strings = static_cast<int32_t>((flags >> 4) & 0xF);
  // The reset means no value returns unless this call asks for one.
  caller.returnTarget = 0;
  const int32_t returnSlot = gCommonEvents[static_cast<size_t>(common)].returnSlot;
  // A return needs both the flag bit and a return slot on the common event.
  if ((flags & kReturnWanted) != 0 && returnSlot != -1) {
    // The return target follows all number and string arguments.
    int32_t target = command.ArgumentAt(static_cast<size_t>(3 + numbers + strings));
    if (RebaseReturnTarget(caller, target)) {
      // Example: common 4 with returnSlot 2 returns from 15000402.
      caller.returnSource = kCommonSelfBase + 100 * common + returnSlot;
      caller.returnTarget = target;
    }
  }
}

bool CommonConditionHolds(const CommonEvent& event) {
  int32_t id = event.conditionVariable;
  // A common self id is taken in this common's own range before the value is read.
  if (InRange(id, 1600000, 1699999)) id = kCommonSelfBase + 100 * event.id + id % 100;
  const int32_t value = gVariables.GetNumberVariable(id, 0, nullptr);
  // The comparison mode comes from the high nibble of the trigger.
  return CompareNumbers(value, event.conditionValue, event.trigger >> 4);
}

// A common event that should not run loses its interpreters. One that should run and has none gets
// a single fresh parallel interpreter. One that already has an interpreter is left running.
void RefreshParallelCommonEvent(CommonEventRunner& runner) {
  const int32_t common = runner.commonEventId;
  bool runs = false;
  if (common >= 0 && common < CommonCount()) {
    const CommonEvent& event = gCommonEvents[static_cast<size_t>(common)];
    const int32_t trigger = event.trigger & 0x0F;
    runs = trigger == kTriggerAlways ||
           (trigger == kTriggerConditional && CommonConditionHolds(event));
  }
  if (!runs) {
    runner.interpreters.clear();
    return;
  }
  if (!runner.interpreters.empty()) return;
  EventInterpreter& interpreter = runner.interpreters.emplace_back();
  interpreter.textEntryHandle = 0;
  interpreter.callDepth = 0;
  interpreter.isMain = 0;
  ResetEventInterpreter(interpreter);
  interpreter.commandList = nullptr;
  interpreter.isParallel = 1;
}

bool EventInterpreter::ExecCallCommonEventCommand() {
  const EventCommand& command = *currentCommand;
  int32_t callee = ReadNumberArg(command.ArgumentAt(1));
  if (callee < kCommonCallBase) return CallMapEventPage(*this, callee);

  if (callee >= kRelativeCallBase) {
    // Example: with commonId 3, callee 600098 gives index 1 and becomes 500001. Without common
    // events the clamp gives 0, which then fails the count check.
    const int64_t index = int64_t{commonId} + callee - kRelativeCallZero;
    callee = static_cast<int32_t>(std::clamp<int64_t>(index, 0, std::max(0, CommonCount() - 1))) +
             kCommonCallBase;
  }
  // Both 500012 and 1000012 call common event 12.
  const int32_t n = callee % kCommonCallBase;
  if (n >= CommonCount()) {
    if (TestPlayFlag != 0) {
      ShowErrorWindow(true, LookupMessage(u"【テストプレイ専用エラー】"),
                      FormatText(LookupMessage(u"存在しないコモンEv%dを呼び出そうとしました"),
                                 ReadNumberArg(command.ArgumentAt(1)) % kCommonCallBase),
                      "");
    }
    return true;
  }
  // This path checks the callDepth field, while page calls count through the parents.
  if (callDepth > kMostCallDepth) {
    ReportDepth(n);
    return true;
  }

  // Arguments reach the callee's self variables before the child is set up.
  PassCommonCallArguments(*this, command, n);
  lastCalledCommon = n;
  SetUpCommonEventChild(*this, children.emplace_back(), n);
  // The return is set up on the caller after the child has been added.
  SetUpCommonReturn(*this, command, n);
  return true;
}

