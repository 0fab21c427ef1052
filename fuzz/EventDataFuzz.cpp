// Bytes read by every reader of event data: as a map file, as
// "CommonEvent.dat", as a ".common" file inserted into a list, as
// "TileSetData.dat", and as a move route in save data. Each either reads
// whole records or refuses the file and leaves nothing half read; none reads
// outside the bytes. Message boxes are answered by a hook, the error window is
// the recording double, and the damaged-file exit throws back here.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/interpreter/VariableStore.h"
#include "game/shell/GameRecords.h"
#include "game/shell/SoundManager.h"
#include "game/presentation/SystemState.h"
#include "game/presentation/ScreenState.h"
#include "game/map/Game_Player.h"
#include "game/map/MapState.h"
#include "game/data/Database.h"
#include "game/data/BasicInfo.h"
#include "game/data/CommonEvent.h"
#include "game/data/DataFile.h"
#include "game/data/EventCommand.h"
#include "game/data/MapData.h"
#include "game/data/SaveDataCursor.h"
#include "game/data/TileSet.h"
#include "game/shell/RuntimeGlobals.h"
#include "platform/MessageBox.h"
#include "tests/doubles/CallLog.h"

namespace {

// No such folder: a damaged file's rename finds nothing to rename.
const char kNoFolder[] = "/nonexistent-fuzz-folder/";

struct DamagedExit {};

void Check(bool condition) {
  if (!condition) std::abort();
}

// Runs a load whose file may fail its sum; true when it returned.
template <typename Load>
bool Returned(Load load) {
  try {
    load();
    return true;
  } catch (const DamagedExit&) {
    return false;
  }
}

bool ClosedList(const std::vector<EventCommand>& commands) {
  return !commands.empty() && commands.back().Code() == kCommandListEnd;
}

void ReadMap(const std::vector<uint8_t>& bytes) {
  MapData map;
  bool loaded = false;
  if (!Returned([&] { loaded = map.LoadMapDataBytes(bytes, std::string(kNoFolder) + "Map.mps"); })) return;
  const int64_t width = loaded ? map.header.width : 20;
  const int64_t height = loaded ? map.header.height : 15;
  Check(map.layers.size() == 3);
  for (const auto& layer : map.layers) {
    Check(static_cast<int64_t>(layer.size()) == width);
    for (const auto& column : layer) Check(static_cast<int64_t>(column.size()) == height);
  }
  if (!loaded) {
    Check(map.events.empty());
    return;
  }
  Check(static_cast<int64_t>(map.events.size()) == map.header.eventCount);
  for (size_t index = 0; index < map.events.size(); ++index) {
    const MapEvent& event = map.events[index];
    if (index > 0) Check(map.events[index - 1].id <= event.id);
    Check(!event.pages.empty());
    for (const EventPage& page : event.pages) {
      Check(page.bytes.size() >= 3);
      if (event.pageCount > 0) Check(ClosedList(page.commands));
    }
  }
}

void ReadCommonEvents(const std::vector<uint8_t>& bytes) {
  gGameNumber = bytes.size() % 3 == 0 ? 21000 : 1000;
  CommonEventList list;
  int result = 0;
  if (!Returned([&] { result = list.LoadCommonEventsBytes(bytes, std::string(kNoFolder) + "CommonEvent.dat"); })) {
    return;
  }
  Check(result == 0 || result == 1);
  for (size_t index = 0; index < list.size(); ++index) {
    Check(list[index].id == static_cast<int32_t>(index));
    if (result == 1) Check(ClosedList(list[index].commands));
  }
}

void ImportCommonFile(const std::vector<uint8_t>& bytes) {
  CommonEventList list;
  list.ResizeCommonEventList(3);
  const int32_t firstSlot = bytes.empty() ? 0 : bytes.back() % 8;
  int result = list.ImportCommonEventBytes(bytes, firstSlot);
  if (result < 0) {
    Check(result == -1 && list.size() == 3);
    return;
  }
  Check(list.size() == std::max<size_t>(3, static_cast<size_t>(firstSlot + result)));
  for (size_t index = 0; index < list.size(); ++index) {
    Check(list[index].id == static_cast<int32_t>(index));
    Check(!list[index].commands.empty());
  }
}

void ReadTileSets(const std::vector<uint8_t>& bytes) {
  TileSetList list;
  RuntimeSettings.TilesetFormatLevel = 0;
  int result = 0;
  if (!Returned([&] { result = list.LoadTileSetBytes(bytes, std::string(kNoFolder) + "TileSetData.dat"); })) {
    return;
  }
  Check(result == 0 || result == 1);
  if (result == 1) {
    const int level = RuntimeSettings.TilesetFormatLevel;
    Check(level >= 1 && level <= 4);
    for (const TileSet& set : list.sets) {
      if (level < 4) Check(set.tags.size() >= 32 && set.flags.size() >= 32);
    }
  }
}

void ReadSavedRoute(const std::vector<uint8_t>& bytes) {
  gSaveDataCursor.BeginRead(bytes);
  MoveRoute route;
  bool read = ReadMoveRoute(route, kFromSaveData);
  Check(gSaveDataCursor.position >= 0 && gSaveDataCursor.position <= gSaveDataCursor.size);
  if (read) {
    Check(!gSaveDataCursor.overflow);
    // What was read is written back in both passes and reads back the same,
    // texts cut to what save data can count.
    gSaveDataCursor.BeginWrite(1);
    WriteMoveRoute(route);
    const int32_t counted = gSaveDataCursor.position;
    gSaveDataCursor.BeginWrite(0, static_cast<size_t>(counted));
    WriteMoveRoute(route);
    Check(gSaveDataCursor.position == counted && !gSaveDataCursor.overflow);
    for (MoveCommand& step : route.steps) {
      if (step.text.size() > 254) step.text.resize(254);
    }
    gSaveDataCursor.BeginRead(gSaveDataCursor.buffer);
    MoveRoute again;
    Check(ReadMoveRoute(again, kFromSaveData) && again == route);
  }
  gSaveDataCursor = SaveDataCursor();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    platform::SetMessageBoxHook([](const platform::MessageBoxRecord&) { return platform::IDOK; });
    SetDataFileExitHook([](int) { throw DamagedExit{}; });
    return true;
  }();
  (void)ready;
  const std::vector<uint8_t> bytes(data, data + size);
  ReadMap(bytes);
  ReadCommonEvents(bytes);
  ImportCommonFile(bytes);
  ReadTileSets(bytes);
  ReadSavedRoute(bytes);
  Check(gDataReadCursor.buffer.empty());
  ClearRecordedCalls();
  return 0;
}
