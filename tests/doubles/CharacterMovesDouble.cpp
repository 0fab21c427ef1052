// Double of the characters' steps and moves until they are built: calls are
// logged in CallLog; nothing moves.
#include <string>

#include "CallLog.h"
#include "game/map/Game_Character.h"

void Game_Character::ShiftByPixels(int32_t dx, int32_t dy) {
  LogCall("ShiftByPixels", {std::to_string(Id), std::to_string(dx), std::to_string(dy)});
}
