// Command 130 moves the player to a map position (the frame loop carries the
// transfer out) or places a character on the current map, optionally with a
// screen transition; command 162 runs the transition that 160 and 161
// prepared.
#include <array>
#include <cstdint>

#include "game/data/Database.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/interpreter/ScreenTransition.h"
#include "game/map/Game_Player.h"
#include "game/map/MapState.h"
#include "game/presentation/GraphicsPort.h"
#include "game/presentation/SystemState.h"
#include "game/shell/GameRecords.h"
#include "game/shell/RuntimeGlobals.h"

namespace {

// Targets of the first operand as stored.
constexpr int32_t kStoredPosition = -10001;
constexpr int32_t kPlayerTarget = -1;
constexpr int32_t kThisEventTarget = -2;
// Read targets: at or below this nothing happens; the player within the map.
constexpr int32_t kNoTarget = -1000;
constexpr int32_t kPlayerInMap = -2;
constexpr int32_t kCurrentMap = -1;
// System-database type of the stored positions: fields map, x, y in tiles.
constexpr int32_t kStoredPositionType = 7;

// The transfer reads overflow as the game's 32-bit values do: they wrap.
int32_t Scaled(int32_t value, int32_t factor) {
  return static_cast<int32_t>(static_cast<int64_t>(value) * factor);
}

}  // namespace

void CaptureScreenForTransition(SystemState& state) {
  if (!GraphicsPortInstalled()) return;
  Graphics().CaptureDrawTargetToGraph(0, 0, RuntimeSettings.WindowWidth,
                                      RuntimeSettings.WindowHeight, state.captureGraph, 1);
}

void StartScreenTransition(SystemState& state) {
  state.screenHeld = 0;
  state.transitionActive = 1;
  state.transitionCounter = state.transitionTime;
  // A mask of an earlier run that is not the settings' image is its own.
  if (state.transitionMask != state.transitionImage && state.transitionMask > 0 &&
      GraphicsPortInstalled()) {
    Graphics().DeleteGraphHandle(state.transitionMask);
  }
  state.transitionKind = state.fadeTransition;
  state.transitionMask = state.transitionImage;
  state.transitionFramesLeft = state.transitionTime;
  state.transitionDuration = state.transitionTime;
}

bool EventInterpreter::ExecTransferCommand() {
  const EventCommand& command = *currentCommand;
  SystemState& system = gSystemState;
  const int32_t target = command.ArgumentAt(1);
  const bool hasOptions = command.arguments.size() >= 6;
  const int32_t options = hasOptions ? command.ArgumentAt(5) : 0;

  Game_Character* character = nullptr;
  bool movesPlayer = false;
  bool mapForced = false;
  if (target == kStoredPosition || target == kPlayerTarget) {
    movesPlayer = true;
  } else if (target == kThisEventTarget) {
    character = GetTargetCharacter(-1);
    if (character == nullptr) return true;
  } else {
    const int32_t read = ReadNumberArg(target);
    if (read <= kNoTarget) return true;
    if (read == kPlayerInMap) {
      movesPlayer = true;
      mapForced = true;
    } else {
      character = GetTargetCharacter(read);
      if (character == nullptr) return true;
    }
  }

  if (movesPlayer) {
    // An earlier transfer or a transition is still under way: try again.
    if (system.transferPending != 0 || system.transitionActive != 0) return false;
    system.transferPending = 1;
    std::array<int32_t, 4>& destination = system.transferTarget;
    if (target == kStoredPosition) {
      const int32_t entry = ReadNumberArg(command.ArgumentAt(2));
      auto field = [&](int32_t index) {
        return ReadNumberArg(gSystemDatabase.ReadDBInt(kStoredPositionType, entry, index));
      };
      destination[0] = field(0);
      destination[1] = Scaled(field(1), 2);
      destination[2] = Scaled(field(2), 2);
    } else {
      destination[0] = mapForced || command.ArgumentAt(4) == kCurrentMap
                           ? gMapState.mapId
                           : ReadNumberArg(command.ArgumentAt(4));
      const int32_t unit = hasOptions && (options & 1) != 0 ? 1 : 2;
      destination[1] = Scaled(ReadNumberArg(command.ArgumentAt(2)), unit);
      destination[2] = Scaled(ReadNumberArg(command.ArgumentAt(3)), unit);
    }
    destination[3] = gPlayer.Direction;
    waitFrames = 1;
  } else {
    character->TransferTo(ReadNumberArg(command.ArgumentAt(2)),
                          ReadNumberArg(command.ArgumentAt(3)), options & 1);
  }

  if (hasOptions) {
    const int32_t kind = (options >> 4) & 0xF;
    // Kind 2 runs a second phase over the newly drawn scene.
    if (kind == 2) system.captureRequest = 1;
    if ((kind == 1 || kind == 2) && system.windowFlag == 0 && system.transitionActive == 0) {
      CaptureScreenForTransition(system);
      StartScreenTransition(system);
    }
  }
  return true;
}

bool EventInterpreter::ExecRunTransitionCommand() {
  SystemState& system = gSystemState;
  if (system.screenHeld == 0 && system.windowFlag == 0) {
    if (system.transitionActive != 0) return false;
    system.screenHeld = 1;
    CaptureScreenForTransition(system);
  }
  if (system.transitionActive != 0) return false;
  StartScreenTransition(system);
  return true;
}
