// Double of the map events' own operations until they are built: the
// constructor keeps its map id and map event and takes the event's id; both
// calls are logged in CallLog.
#include <string>
#include <utility>

#include "CallLog.h"
#include "game/map/Game_Event.h"

Game_Event::Game_Event(int32_t mapId, MapEvent source) {
  LogCall("Game_Event", {std::to_string(mapId), std::to_string(source.id)});
  MapId = mapId;
  Id = source.id;
  Source = std::move(source);
}

void Game_Event::RefreshPage(int appearanceOnly) {
  LogCall("RefreshPage", {std::to_string(Id), std::to_string(appearanceOnly)});
}

