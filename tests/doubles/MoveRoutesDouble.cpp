// Double of the move-route runner and the characters' moves until they are
// built: each call is logged in CallLog; nothing moves.
#include <string>

#include "CallLog.h"
#include "game/map/Game_Character.h"

void Game_Character::UpdateMoveRoute() { LogCall("UpdateMoveRoute", {std::to_string(Id)}); }

void Game_Character::ShiftByPixels(int32_t dx, int32_t dy) {
  LogCall("ShiftByPixels", {std::to_string(Id), std::to_string(dx), std::to_string(dy)});
}

void Game_Character::TurnTowardPlayer() { LogCall("TurnTowardPlayer", {std::to_string(Id)}); }
