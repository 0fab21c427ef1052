// Command 201 gives a character a move route that it carries out before
// going back to its own; command 175 ends the game.
#include <cstdint>

#include "game/data/BasicInfo.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/map/Game_Character.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/GameRecords.h"

namespace {

// The event waits until the character has carried out the route.
constexpr uint8_t kWaitForRoute = 1 << 2;
// From this data version the route's operands are fixed when the command
// runs, for the interpreter that runs it.
constexpr int kResolvedRouteVersion = 230;

}  // namespace

bool EventInterpreter::ExecEndGameCommand() {
  gSystemState.SceneMode = -1;
  EndEventProcessing();
  ExitGame();
}

bool EventInterpreter::ExecMoveRouteCommand() {
  const EventCommand& command = *currentCommand;
  Game_Character* character = GetTargetCharacter(command.ArgumentAt(1));
  if (character == nullptr) return true;
  if (character->Id >= 0) character->RefreshPage(1);

  MoveRoute route = command.routes.empty() ? MoveRoute() : command.routes.front();
  if ((route.settings[kRouteFlags] & kWaitForRoute) != 0) waitCharacter = command.ArgumentAt(1);
  if (gBasicInfo.DataVersion() >= kResolvedRouteVersion) route = ResolveMoveRouteArgs(route);

  // A route given while an earlier command's route runs goes back to the
  // route from before that one.
  if (character->SavedRoute.steps.empty()) {
    character->SavedRoute = character->Route;
    character->SavedRouteIndex = character->RouteIndex;
  }
  character->Route = route;
  character->CustomRouteActive = 1;
  character->RouteIndex = 0;
  character->WaitFrames = 0;
  character->FacingTimer = 0;
  character->AssignMoveRoute();
  character->UpdateMoveRoute();
  if (gScreenState.RouteNoWait != 0) character->UpdateMoveRoute();
  return true;
}
