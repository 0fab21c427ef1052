// The run loop: an interpreter's share of a frame (its child first, then its
// text entry, its waits, the start of the next event and its commands), the
// event start of the main interpreter and the end of a list.
#include "game/interpreter/RunLoop.h"

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

#include "Main/Windows/System.h"
#include "game/data/BasicInfo.h"
#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/interpreter/CommonCalls.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/interpreter/VariableStore.h"
#include "game/map/Game_Player.h"
#include "game/map/MapState.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/GraphicsPort.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/GameRecords.h"
#include "game/shell/HttpTransfer.h"
#include "game/shell/InputState.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/SceneRoot.h"
#include "game/shell/Text.h"

namespace {

// Up to this data version Escape cancels a text entry that ignores it.
constexpr int kEscapeAlwaysCancelsVersion = 202;
// The longest text entry the string command opens.
constexpr int32_t kLongestTextEntry = 5000;
// Bytes per entered character in the program's character code, at most.
constexpr size_t kBytesPerEnteredCharacter = 4;
// Branch states an event start clears.
constexpr int kStartClearedIndents = 50;
// The frames a runaway script pauses after its report.
constexpr int32_t kRunawayPauseFrames = 3;
// Start trigger of a map event page that starts by itself.
constexpr int32_t kAutorunTrigger = 1;

int64_t FrameStartTime() { return gSceneRoot != nullptr ? gSceneRoot->timing.frameStartTime : 0; }

int32_t FrameStep() { return gSceneRoot != nullptr ? gSceneRoot->timing.frameStep : 1; }

void RecordPoint(const EventInterpreter& interpreter) {
  RunningInterpreter.eventId = interpreter.eventId;
  RunningInterpreter.commonId = interpreter.commonId;
  RunningInterpreter.line = interpreter.line;
}

// The three-frame pause after 5,000,000 passes and commands in one frame.
void ReportRunaway(EventInterpreter& interpreter) {
  const int64_t elapsed =
      (static_cast<int64_t>(GetTimeUs()) - FrameStartTime()) / 1000;
  const int32_t step = FrameStep();
  std::string timing;
  if (elapsed >= int64_t{17} * step) {
    timing = FormatText(
        LookupMessage(u"1フレームの処理時間が %d msになっています、1フレームの処理はなるべく%dms以下にしてください"),
        static_cast<int>(elapsed), step * 16);
  }
  ShowErrorWindow(true,
                  LookupMessage(u"1フレームあたりの処理が500万回を越えました！ 無限ループに入った疑いがあります"),
                  timing, MakeProcessingPointText());
  interpreter.waitFrames = kRunawayPauseFrames;
  gSystemState.FrameCommandCounter = 0;
}

// Hands a finished child's return value to its caller.
void DeliverReturnValue(EventInterpreter& interpreter) {
  if (interpreter.returnTarget != 0) {
    if (interpreter.returnSource % 100 >= 5 && interpreter.returnSource % 100 <= 9) {
      std::string text;
      interpreter.ReadStringArg(text, interpreter.returnSource);
      interpreter.WriteStringArg(interpreter.returnTarget, text);
    } else {
      interpreter.WriteNumberArg(interpreter.returnTarget,
                                 interpreter.ReadNumberArg(interpreter.returnSource));
    }
  }
  interpreter.returnTarget = 0;
  interpreter.returnSource = 0;
}

void EndTextEntry(EventInterpreter& interpreter) {
  if (GraphicsPortInstalled()) Graphics().DeleteKeyInputHandle(interpreter.textEntryHandle);
  interpreter.textEntryHandle = 0;
  interpreter.ownsTextEntry = false;
  gSystemState.interpreterValue = 0;  // no text entry is open any more
}

void CancelTextEntry(EventInterpreter& interpreter) {
  EndTextEntry(interpreter);
  gScreenState.interpreterValue = -1;  // the text-entry result: cancelled
  interpreter.WriteStringArg(interpreter.textEntryTarget, interpreter.textEntryText);
  interpreter.escapeIgnored = 0;
}

void ConfirmTextEntry(EventInterpreter& interpreter) {
  gScreenState.interpreterValue = 0;  // the text-entry result: confirmed
  const size_t longest = static_cast<size_t>(
      std::clamp(interpreter.textEntryMaxLength, int32_t{0}, kLongestTextEntry));
  std::vector<char> buffer(longest * kBytesPerEnteredCharacter + 1, '\0');
  if (GraphicsPortInstalled()) Graphics().CopyKeyInputText(interpreter.textEntryHandle, buffer.data());
  buffer.back() = '\0';
  EndTextEntry(interpreter);
  std::string typed;
  for (const char* c = buffer.data(); *c != '\0'; ++c) {
    if (*c == '\x01') continue;  // the typed text cannot carry control sequences
    if (*c == '\\') {
      typed += "\x01\x02\x01";  // the escaped backslash
    } else {
      typed += *c;
    }
  }
  interpreter.textEntryText += typed;
  interpreter.WriteStringArg(interpreter.textEntryTarget, interpreter.textEntryText);
}

// False while the entry stays open in this frame.
bool FinishTextEntry(EventInterpreter& interpreter) {
  const bool escape = gInputState.escapePressed != 0;
  const bool enter = gInputState.enterHeld != 0;
  if (escape && (gBasicInfo.DataVersion() <= kEscapeAlwaysCancelsVersion ||
                 interpreter.escapeIgnored == 0)) {
    CancelTextEntry(interpreter);
    return true;
  }
  if (!enter && GraphicsPortInstalled() &&
      Graphics().QueryKeyInputState(interpreter.textEntryHandle) == 0) {
    return false;
  }
  if (escape) {
    CancelTextEntry(interpreter);
  } else if (GraphicsPortInstalled() &&
             Graphics().QueryKeyInputState(interpreter.textEntryHandle) == 2) {
    CancelTextEntry(interpreter);
  } else {
    ConfirmTextEntry(interpreter);
  }
  return true;
}

bool CarriesOutRoute(const Game_Character& character) { return character.CustomRouteActive != 0; }

bool AnyCharacterOnRoute() {
  if (CarriesOutRoute(gPlayer)) return true;
  for (const Game_Character& follower : gPlayer.Followers) {
    if (CarriesOutRoute(follower)) return true;
  }
  for (const Game_Event& event : gMapState.events) {
    if (CarriesOutRoute(event)) return true;
  }
  return false;
}

// True while one of the waits holds this frame.
bool Waiting(EventInterpreter& interpreter) {
  if (interpreter.downloadWait != 0) {
    if (HttpTransferHoldsWait(std::abs(interpreter.downloadWait))) return true;
    // No running job waits for it (the job ended, or this copy came back
    // from a snapshot): the wait is over.
    interpreter.downloadWait = 0;
  }
  if (interpreter.waitWindow != 0) return true;
  if (TransitionHolds(gSystemState)) return true;
  if (interpreter.waitCharacter != kNoWaitCharacter) {
    const int32_t operand =
        interpreter.currentCommand != nullptr ? interpreter.currentCommand->ArgumentAt(1) : -8;
    const Game_Character* character = interpreter.GetTargetCharacter(operand);
    if (character != nullptr && CarriesOutRoute(*character)) return true;
    interpreter.waitCharacter = kNoWaitCharacter;
  }
  if (interpreter.waitMoves != 0) {
    if (AnyCharacterOnRoute()) return true;
    interpreter.waitMoves = 0;
  }
  if (interpreter.waitScroll != 0) {
    if (gMapState.scrollRemainingX != 0 || gMapState.scrollRemainingY != 0) return true;
    interpreter.waitScroll = 0;
  }
  if (interpreter.waitKey != 0) {
    interpreter.PollKeyInput();
    return true;
  }
  if (interpreter.waitFrames > 0) {
    interpreter.waitFrames -= FrameStep();
    return true;
  }
  if (gSystemState.transferPending != 0 && gMapState.mapId != gSystemState.transferTarget[0]) {
    return true;
  }
  return gSystemState.SceneMode == 0;
}

// The main interpreter takes a copy of the list and starts on it.
void StartOnCopy(EventInterpreter& interpreter, const std::vector<EventCommand>& commands,
                 int32_t eventId, int32_t commonId) {
  interpreter.ownCommands = commands;
  ResetEventInterpreter(interpreter);
  interpreter.mapId = gMapState.mapId;
  interpreter.commandList = &interpreter.ownCommands;
  interpreter.eventId = eventId;
  interpreter.commonId = commonId;
  interpreter.line = 0;
  std::fill_n(interpreter.branchStates.begin(), kStartClearedIndents, 0);
}

Game_Event* MapEventWithId(int32_t eventId) {
  const int index = gMapState.map.FindMapEventIndex(eventId);
  if (index < 0 || static_cast<size_t>(index) >= gMapState.events.size()) return nullptr;
  return &gMapState.events[static_cast<size_t>(index)];
}

}  // namespace

void RunEventInterpreter(EventInterpreter& interpreter) {
  if (SaveJustLoaded) return;
  // Outside the command loop no interpreter runs: a report made later must
  // not reach one that is gone by then.
  struct LeaveLoop {
    ~LeaveLoop() { RunningInterpreter.interpreter = nullptr; }
  } leave;
  RecordPoint(interpreter);
  while (true) {
    if (++gSystemState.FrameCommandCounter > kFrameCommandLimit) ReportRunaway(interpreter);

    if (!interpreter.children.empty()) {
      RunEventInterpreter(interpreter.children.front());
      if (SaveJustLoaded || gSystemState.SceneMode <= 0) return;
      if (interpreter.children.front().commandList == nullptr) {
        DeliverReturnValue(interpreter);
        interpreter.children.erase(interpreter.children.begin());
      }
      if (!interpreter.children.empty()) return;
    }

    if (interpreter.textEntryHandle != 0 && !FinishTextEntry(interpreter)) return;

    if (Waiting(interpreter)) return;

    if (interpreter.commandList == nullptr) {
      if (interpreter.isMain != 0 && interpreter.callDepth == 0) interpreter.StartNextEvent();
      if (interpreter.commandList == nullptr) return;
    }

    RecordPoint(interpreter);
    gMapState.refreshNeeded = 1;
    RunningInterpreter.interpreter = &interpreter;
    if (!interpreter.ExecuteEventCommands()) return;
    if (gSystemState.SceneMode <= 0) return;
    if (DBReadErrorFlag >= 1) {
      ShowErrorWindow(true,
                      FormatText(LookupMessage(u"Ev%d Common%d Line%d DBの存在しない部分を読みに行こうとしました"),
                                 interpreter.eventId, interpreter.commonId, interpreter.line),
                      "", "");
      DBReadErrorFlag = 0;
    }
    if (SaveJustLoaded) return;
    ++interpreter.line;
  }
}

void EventInterpreter::StartNextEvent() {
  if (gMapState.refreshNeeded != 0) gMapState.RefreshAllMapEvents();

  const int32_t reserved = gSystemState.nextEvent;
  if (reserved >= 0) {
    gSystemState.nextEvent = -1;
    // A reservation beyond the last common event is none.
    if (static_cast<size_t>(reserved) < gCommonEvents.size()) {
      // The copy is taken before the reset, so it survives it.
      const std::vector<EventCommand> commands = gCommonEvents[static_cast<size_t>(reserved)].commands;
      StartOnCopy(*this, commands, eventId, reserved);
      return;
    }
  }

  for (Game_Event& event : gMapState.events) {
    if (event.StartRequested == 0 || event.EraseFrames != -1) continue;
    if (event.Trigger != kAutorunTrigger) {
      event.StartRequested = 0;
      if (event.TurnedToPlayer == 0) {
        event.DirectionBeforeTurn = event.Direction;
        event.TurnTowardPlayer();
        event.TurnedToPlayer = 1;
      }
    }
    StartOnCopy(*this, event.Commands, event.Id, -1);
    return;
  }

  for (const CommonEvent& common : autoStartCommons) {
    if (!CommonConditionHolds(common)) continue;
    const std::vector<EventCommand> commands = common.commands;
    StartOnCopy(*this, commands, -1, common.id);
    return;
  }
}

bool EventInterpreter::EndEventProcessing() {
  commandList = nullptr;
  line = -1;
  loopIndents.clear();
  loopCounters.clear();
  if (gSystemState.StopFrameFlag == 0 && isMain != 0 && callDepth == 0 && eventId >= 0) {
    if (Game_Event* event = MapEventWithId(eventId)) {
      if (event->TurnedToPlayer != 0) {
        event->TurnedToPlayer = 0;
        if (event->DirectionFix == 0 && event->DirectionBeforeTurn != 0) {
          event->Direction = event->DirectionBeforeTurn;
        }
      }
      eventId = -1;
    }
  }
  return true;
}
