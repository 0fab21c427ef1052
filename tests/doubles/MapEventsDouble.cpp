// Double of the map events' and the player's own operations until they are
// built: the constructor keeps its map id and map event and takes the event's
// id; the event steps log and make the character's own step; the rest only
// log. Every call is logged in CallLog.
#include <string>
#include <utility>

#include "CallLog.h"
#include "game/map/CharacterSteps.h"
#include "game/map/Game_Event.h"
#include "game/map/Game_Player.h"

namespace {

std::string Flag(bool value) { return value ? "1" : "0"; }

bool LoggedStep(Game_Event& event, const char* name, int32_t direction, bool turnFirst) {
  LogCall(name, {std::to_string(event.Id), Flag(turnFirst)});
  return CharacterStep(event, direction, turnFirst);
}

}  // namespace

Game_Event::Game_Event(int32_t mapId, MapEvent source) {
  LogCall("Game_Event", {std::to_string(mapId), std::to_string(source.id)});
  MapId = mapId;
  Id = source.id;
  Source = std::move(source);
}

void Game_Event::RefreshPage(int appearanceOnly) {
  LogCall("RefreshPage", {std::to_string(Id), std::to_string(appearanceOnly)});
}

bool Game_Event::StepDown(bool turnFirst) { return LoggedStep(*this, "EventStepDown", 2, turnFirst); }
bool Game_Event::StepLeft(bool turnFirst) { return LoggedStep(*this, "EventStepLeft", 4, turnFirst); }
bool Game_Event::StepRight(bool turnFirst) { return LoggedStep(*this, "EventStepRight", 6, turnFirst); }
bool Game_Event::StepUp(bool turnFirst) { return LoggedStep(*this, "EventStepUp", 8, turnFirst); }
bool Game_Event::StepDownLeft(bool turnFirst) {
  return LoggedStep(*this, "EventStepDownLeft", 1, turnFirst);
}
bool Game_Event::StepDownRight(bool turnFirst) {
  return LoggedStep(*this, "EventStepDownRight", 3, turnFirst);
}
bool Game_Event::StepUpLeft(bool turnFirst) {
  return LoggedStep(*this, "EventStepUpLeft", 7, turnFirst);
}
bool Game_Event::StepUpRight(bool turnFirst) {
  return LoggedStep(*this, "EventStepUpRight", 9, turnFirst);
}

void Game_Event::StepRandom() {
  LogCall("EventStepRandom", {std::to_string(Id)});
  Game_Character::StepRandom();
}

void Game_Event::StepTowardPlayer() {
  LogCall("EventStepTowardPlayer", {std::to_string(Id)});
  Game_Character::StepTowardPlayer();
}

void Game_Event::StepForward() {
  LogCall("EventStepForward", {std::to_string(Id)});
  CharacterStep(*this, Direction, false);
}

void Game_Character::RecordStep(int32_t direction) {
  LogCall("RecordStep", {std::to_string(Id), std::to_string(direction)});
}

void Game_Player::FollowCamera(int32_t previousFineX, int32_t previousFineY) {
  LogCall("FollowCamera", {std::to_string(previousFineX), std::to_string(previousFineY)});
}
