/*
 * Creates, copies, moves, resets and releases event interpreters, and resolves the characters and
 * move-route operands that commands name. Copies and moves share one field-by-field assignment. A
 * copy keeps only a text entry it already owned and stores a positive download wait negated, so
 * releasing a snapshot detaches nothing. A move hands both over and points the children at their
 * new parent. InitMainInterpreter gathers the auto-start common events before calling
 * ResetEventInterpreter. ReleaseEventInterpreter detaches owned download waits through the whole
 * child tree before closing the text entry and freeing the lists.
 */
#include "game/interpreter/EventInterpreter.h"

#include <algorithm>
#include <utility>

#include "game/data/BasicInfo.h"
#include "game/map/Game_Player.h"
#include "game/map/MapState.h"
#include "game/presentation/GraphicsPort.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "game/shell/GameRecords.h"
#include "game/shell/HttpTransfer.h"

namespace {

// Reset clears the branch states of these indents only.
constexpr int kResetIndents = 50;
// From this data version on, route operands that name variables are read
// when the step runs.
constexpr int kLateRouteOperandVersion = 325;
// Steps whose argument 0 is not an operand.
constexpr uint8_t kRouteStepCodeA = 28;
constexpr uint8_t kRouteStepCodeB = 55;

// The map event with the id on the current map, or null.
Game_Character* MapEventById(int32_t eventId) {
  // A negative index or one past the end of the events gives null instead of an out-of-range
  // access.
  const int index = gMapState.map.FindMapEventIndex(eventId);
  if (index < 0 || static_cast<size_t>(index) >= gMapState.events.size()) return nullptr;
  return &gMapState.events[static_cast<size_t>(index)];
}

}  // namespace

std::map<int32_t, int32_t> PictureWatchSet;
std::map<int32_t, int32_t> ValueWatchSet;

int CommandIndent(const EventCommand& command) {
  // The indent is read as a signed byte: 0xFF becomes -1 and then 0, and 127 stays 127. The result
  // therefore lies in 0 ... 127, inside the branch-state array.
  return std::max(0, static_cast<int>(static_cast<int8_t>(command.indent)));
}

// Only an entry this interpreter owns is closed; a copy carrying the same handle leaves it alone.
EventInterpreter::~EventInterpreter() { CloseOwnTextEntry(); }

EventInterpreter::EventInterpreter(const EventInterpreter& other) { CopyFrom(other); }

EventInterpreter& EventInterpreter::operator=(const EventInterpreter& other) {
  if (this != &other) CopyFrom(other);
  return *this;
}

EventInterpreter::EventInterpreter(EventInterpreter&& other) noexcept { MoveFrom(other); }

EventInterpreter& EventInterpreter::operator=(EventInterpreter&& other) noexcept {
  // The current entry is closed before its handle is overwritten; after that, ownership comes from
  // the source.
  if (this != &other) {
    CloseOwnTextEntry();
    MoveFrom(other);
  }
  return *this;
}

// Every field in declaration order; the lists are copied from an lvalue and
// taken over from an rvalue.
template <typename Source>
void EventInterpreter::AssignFields(Source&& other) {
  isMain = other.isMain;
  callDepth = other.callDepth;
  line = other.line;
  waitWindow = other.waitWindow;
  waitMoves = other.waitMoves;
  waitKey = other.waitKey;
  mapId = other.mapId;
  eventId = other.eventId;
  commonId = other.commonId;
  waitFrames = other.waitFrames;
  children = std::forward<Source>(other).children;
  parent = other.parent;
  branchStates = other.branchStates;
  commandList = other.commandList;
  ownCommands = std::forward<Source>(other).ownCommands;
  autoStartCommons = std::forward<Source>(other).autoStartCommons;
  lastCalledCommon = other.lastCalledCommon;
  loopIndents = std::forward<Source>(other).loopIndents;
  loopCounters = std::forward<Source>(other).loopCounters;
  lastKeyCode = other.lastKeyCode;
  lastPadCode = other.lastPadCode;
  textEntryHandle = other.textEntryHandle;
  textEntryTarget = other.textEntryTarget;
  textEntryMaxLength = other.textEntryMaxLength;
  textEntryText = std::forward<Source>(other).textEntryText;
  escapeIgnored = other.escapeIgnored;
  keyInputArg = other.keyInputArg;
  downloadWait = other.downloadWait;
  waitCharacter = other.waitCharacter;
  isParallel = other.isParallel;
  currentCommand = other.currentCommand;
  returnTarget = other.returnTarget;
  returnSource = other.returnSource;
  waitScroll = other.waitScroll;
  labelMiss = other.labelMiss;
}

void EventInterpreter::CopyFrom(const EventInterpreter& other) {
  // The copy keeps ownership only of the entry it already owned.
  const bool keepsEntry = ownsTextEntry && textEntryHandle == other.textEntryHandle;
  AssignFields(other);
  ownsTextEntry = keepsEntry;
  // A copy waits for the same download but never owns the wait, so releasing
  // a snapshot's copy leaves the live wait held.
  if (downloadWait > 0) downloadWait = -downloadWait;
}

void EventInterpreter::MoveFrom(EventInterpreter& other) noexcept {
  AssignFields(std::move(other));
  // The source gives up ownership, so its destructor does not close the handle it still carries.
  ownsTextEntry = other.ownsTextEntry;
  other.ownsTextEntry = false;
  // The moved children still point at the old object and are pointed back at this one.
  for (EventInterpreter& child : children) child.parent = this;
}

void EventInterpreter::CloseOwnTextEntry() {
  if (!ownsTextEntry || textEntryHandle == 0) return;
  gSystemState.interpreterValue = 0;  // the text-entry-open flag
  // The handle is deleted only while a graphics port is installed, but the flag, result and target
  // are updated either way.
  if (GraphicsPortInstalled()) Graphics().DeleteKeyInputHandle(textEntryHandle);
  textEntryHandle = 0;
  ownsTextEntry = false;
  gScreenState.interpreterValue = -1;  // the text-entry result: closed
  // The preset text is stored last, through the normal store, so a watched target is logged.
  WriteStringArg(textEntryTarget, textEntryText);
}

void InitMainInterpreter(EventInterpreter& interpreter, uint8_t mainFlag) {
  // The handle is dropped without being closed; the caller starts from an interpreter with no live
  // entry.
  interpreter.textEntryHandle = 0;
  interpreter.ownsTextEntry = false;
  interpreter.callDepth = 0;
  interpreter.isMain = mainFlag;
  if (mainFlag != 0) {
    interpreter.autoStartCommons.clear();
    for (size_t index = 0; index < gCommonEvents.size(); ++index) {
      // Common events whose trigger has 1 in its low four bits are copied into the main
      // interpreter's list.
      if ((gCommonEvents[index].trigger & 0x0F) == 1) {
        interpreter.autoStartCommons.push_back(gCommonEvents[index]);
      }
    }
  }
  ResetEventInterpreter(interpreter);
}

void ResetEventInterpreter(EventInterpreter& interpreter) {
  interpreter.mapId = 0;
  interpreter.eventId = -1;
  interpreter.commonId = -1;
  interpreter.waitWindow = 0;
  interpreter.waitMoves = 0;
  interpreter.waitKey = 0;
  interpreter.waitFrames = 0;
  interpreter.commandList = nullptr;
  interpreter.children.clear();
  // Only the first 50 of the 500 branch states are cleared.
  std::fill_n(interpreter.branchStates.begin(), kResetIndents, 0);
  interpreter.loopIndents.clear();
  interpreter.loopCounters.clear();
  interpreter.lastKeyCode = 0;
  interpreter.lastPadCode = 0;
  interpreter.lastCalledCommon = 0;
  interpreter.returnTarget = 0;
  interpreter.returnSource = 0;
  interpreter.labelMiss = LabelMiss();
}

namespace {

// A download whose wait one of these interpreters owns no longer holds it.
void DetachDownloadWaits(EventInterpreter& interpreter) {
  // Only a positive, owned ticket is handed back to the job; a negated copy is simply zeroed.
  if (interpreter.downloadWait > 0) DetachHttpTransferWait(interpreter.downloadWait);
  interpreter.downloadWait = 0;
  for (EventInterpreter& child : interpreter.children) DetachDownloadWaits(child);
}

}  // namespace

void ReleaseEventInterpreter(EventInterpreter& interpreter) {
  // This must run before the children are cleared below, because it walks through them.
  DetachDownloadWaits(interpreter);
  interpreter.CloseOwnTextEntry();
  interpreter.textEntryText.clear();
  interpreter.loopIndents.clear();
  interpreter.loopCounters.clear();
  interpreter.autoStartCommons.clear();
  interpreter.ownCommands.clear();
  interpreter.children.clear();
}

void CopyAssignEventInterpreter(EventInterpreter& target, const EventInterpreter& source) {
  // Goes through operator=, so the ownership rules of CopyFrom apply.
  target = source;
}

Game_Character* EventInterpreter::GetTargetCharacter(int32_t operand) {
  const int32_t value = ReadNumberArg(operand);
  if (value < -7) return nullptr;
  if (value <= -3) {
    // Value -4 gives follower index 1; a follower the party lacks gives null.
    const size_t follower = static_cast<size_t>(-3 - value);
    return follower < gPlayer.Followers.size() ? &gPlayer.Followers[follower] : nullptr;
  }
  if (value == -2) return &gPlayer;
  // An interpreter with no map event (eventId -1) has no character for -1.
  if (value == -1) return eventId == -1 ? nullptr : MapEventById(eventId);
  return MapEventById(value);
}

MoveRoute EventInterpreter::ResolveMoveRouteArgs(MoveRoute route) {
  // For the duration of the loop, eventId becomes the moving character's Id, so operands resolve
  // for that character; it is restored at the end. The route is taken by value, and the altered
  // copy is returned.
  const int32_t savedEventId = eventId;
  if (currentCommand != nullptr) {
    if (Game_Character* character = GetTargetCharacter(currentCommand->ArgumentAt(1))) {
      eventId = character->Id;
    }
  }
  const bool late = gBasicInfo.DataVersion() >= kLateRouteOperandVersion;
  for (MoveCommand& step : route.steps) {
    // Steps with code 28 or 55 keep argument 0 unchanged.
    const bool skipFirst = step.code == kRouteStepCodeA || step.code == kRouteStepCodeB;
    for (size_t k = skipFirst ? 1 : 0; k < step.arguments.size(); ++k) {
      int32_t& argument = step.arguments[k];
      // Older data reads every operand at once.
      if (!late) {
        argument = ReadNumberArg(argument);
      } else if (argument >= 1100000 && argument <= 1199999) {
        // This event's self variable becomes the moving character's.
        argument += (eventId - 10000) * 10;
      } else if (!(argument >= 1000000 && argument <= 1099999) &&
                 !(argument >= 2000000 && argument <= 2999999)) {
        // Any other argument, literals included, is resolved now through ReadNumberArg.
        argument = ReadNumberArg(argument);
      }
    }
  }
  eventId = savedEventId;
  return route;
}
