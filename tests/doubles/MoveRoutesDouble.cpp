// Double of the move-route runner until it is built: each call is logged in
// CallLog as UpdateMoveRoute(id).
#include <string>

#include "CallLog.h"
#include "game/map/Game_Character.h"

void Game_Character::UpdateMoveRoute() { LogCall("UpdateMoveRoute", {std::to_string(Id)}); }
