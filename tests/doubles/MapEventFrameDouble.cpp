// Double of a map event's frame until the map events are built: the
// interpreter part as the map update runs it (kept apart from the other map
// event doubles, so that only programs that run frames link the run loop).
#include "game/interpreter/RunLoop.h"
#include "game/map/Game_Event.h"
#include "game/map/MapState.h"
#include "game/shell/GameRecords.h"

// The interpreter part of a map event's frame, as the map update runs it.
void Game_Event::UpdateFrame() {
  if (Interpreters.empty() || EraseFrames != -1) return;
  EventInterpreter& interpreter = Interpreters.front();
  if (interpreter.commandList == nullptr) {
    ResetEventInterpreter(interpreter);
    interpreter.mapId = gMapState.mapId;
    interpreter.commandList = &Commands;
    interpreter.eventId = Id;
    interpreter.commonId = -1;
    interpreter.line = 0;
  }
  RunEventInterpreter(interpreter);
}
