// Command 173: erases a map event for the rest of the map visit, at once or
// fading out; the map update completes the erase. Always ends the frame.
#include <cstdint>

#include "game/interpreter/EventInterpreter.h"
#include "game/map/Game_Event.h"
#include "game/map/MapState.h"
#include "game/messages/MessageCatalog.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/GameRecords.h"

namespace {

Game_Event* LiveMapEvent(int32_t id) {
  const int index = gMapState.map.FindMapEventIndex(id);
  if (index < 0 || static_cast<size_t>(index) >= gMapState.events.size()) return nullptr;
  return &gMapState.events[static_cast<size_t>(index)];
}

void StartErase(Game_Event& event, int32_t frames) {
  event.EraseStartOpacity = event.Opacity;
  event.EraseFrames = frames;
  event.EraseFramesLeft = frames;
  if (frames == 0) event.Opacity = 0;
}

}  // namespace

bool EventInterpreter::ExecEraseEventCommand() {
  const EventCommand& command = *currentCommand;
  const int32_t stored = command.ArgumentAt(1);
  const int32_t id = ReadNumberArg(stored);
  // A random operand is drawn a second time for the count itself.
  const int32_t frames =
      ReadNumberArg(command.ArgumentAt(2)) < 0 ? 0 : ReadNumberArg(command.ArgumentAt(2));

  if (stored >= 0) {
    if (Game_Event* event = LiveMapEvent(id)) StartErase(*event, frames);
    ++line;
    return false;
  }
  if (eventId >= 0) {
    if (mapId != gMapState.mapId) {
      EndEventProcessing();
      return false;
    }
    Game_Event* event = LiveMapEvent(eventId);
    if (event == nullptr) {
      // The running event is not on this map: nothing to erase.
      EndEventProcessing();
      return false;
    }
    StartErase(*event, frames);
    EndEventProcessing();
    if (isMain != 0 && callDepth == 0) StartNextEvent();
    return false;
  }
  if (commonId >= 0) {
    // Stays on the command, so the report comes again every frame.
    ShowErrorWindow(true,
                    LookupMessage(u"【エラー】イベントの一時消去：コモンイベントを一時消去することはできません。"),
                    MakeProcessingPointText(), "");
  }
  return false;
}
