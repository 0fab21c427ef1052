// The map's part of saves, with the characters' records, read at any version:
// the first two bytes are the save version (little-endian); the third picks
// UTF-8 (bit 0) or the game's code page, a live read (bit 1) that sets the
// saved map up first, or (bit 2) the map set-up itself with the rest of the
// input as the map entry's panorama text. A snapshot part that reads must
// write and read back unchanged.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "game/interpreter/VariableStore.h"
#include "game/map/Game_Player.h"
#include "CharCode.h"
#include "FileAccess.h"
#include "FileHandle.h"
#include "game/data/BasicInfo.h"
#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/data/DataFile.h"
#include "game/data/SaveDataCursor.h"
#include "game/map/MapState.h"
#include "game/presentation/MaskScreen.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "game/shell/GameRecords.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/SoundManager.h"
#include "platform/MessageBox.h"
#include "tests/doubles/CallLog.h"
#include "tests/fixtures/MapWriter.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// A data folder with one map of three events, entry 0 of the map type.
void PrepareDataFolder() {
  // The data folder, database, hooks and code page are process-wide, so they are set up on the
  // first input only and shared by every later one.
  static bool prepared = false;
  if (prepared) return;
  prepared = true;
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("map_state_fuzz_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  MapContent content;
  content.tiles = NumberedTiles(content.width, content.height);
  for (int i = 0; i < 3; ++i) {
    EventContent event;
    event.id = i;
    // Names alternate as e0, e1, e0, so two of the three events share a name.
    event.name = "e" + std::to_string(i % 2);
    content.events.push_back(event);
  }
  WriteFixtureBytes((folder / "Map001.mps").string(), WriteMapFile(content));
  DataFolderPath = folder.string() + "/";
  InitFileAccess();
  InstallFileAccessTableWide(nullptr);
  SetCharCode(CharCodeUtf8);
  platform::SetMessageBoxHook([](const platform::MessageBoxRecord&) { return platform::IDOK; });
  // A data-file exit during any input aborts, so the fuzzer reports it as a crash.
  SetDataFileExitHook([](int) { std::abort(); });
  DBType type;
  type.fieldCodes = {2000, 1000, 1001, 1002, 1003, 2001, 2002, 2003};
  // The one entry of type 0 names the fixture map; mode bit 2 replaces its fourth string with the
  // input's text.
  type.entries.assign(1, DBEntry{{-2, -2, 3, -3}, {"Map001.mps", "", "", ""}});
  gSystemDatabase.kind = kSystemDBKind;
  gSystemDatabase.types = {type};
  gCommonEvents.ResizeCommonEventList(3);
  gCommonEvents[1].trigger = 0x03;
}

std::vector<uint8_t> Write(const MapState& state) {
  // Two passes: the first, begun with 1, only measures the bytes needed, and the second writes
  // into a buffer of exactly that size, so any difference in position or an overflow means the two
  // passes disagree.
  gSaveDataCursor.BeginWrite(1);
  state.WriteMapStateToSave();
  const int32_t counted = gSaveDataCursor.position;
  gSaveDataCursor.BeginWrite(0, static_cast<size_t>(counted));
  state.WriteMapStateToSave();
  Check(!gSaveDataCursor.overflow && gSaveDataCursor.position == counted);
  return gSaveDataCursor.buffer;
}

// Sums cells over every layer and column; for example, two layers of 20 columns of 15 cells give
// 600.
size_t CellCount(const MapState& state) {
  size_t cells = 0;
  for (const auto& layer : state.map.layers) {
    for (const auto& column : layer) cells += column.size();
  }
  return cells;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The head is three bytes: the version's low byte, its high byte, then the mode.
  if (size < 3) return 0;
  PrepareDataFolder();
  const uint8_t mode = data[2];
  MapState state;

  if ((mode & 4) != 0) {
    // Mode bit 2 builds the map's events from this text instead of reading a save; the panorama
    // name that results must hold no line break, and the name flag must be set exactly when the
    // name is non-empty.
    gSystemDatabase.types[0].entries[0].strings[3].assign(reinterpret_cast<const char*>(data + 3),
                                                         size - 3);
    state.SetupMapEvents(0);
    Check(state.events.size() == 3);
    Check(gScreenState.panoramaImage.find('\n') == std::string::npos);
    Check(gScreenState.panoramaImage.find('\r') == std::string::npos);
    Check((gSystemState.panoramaByName != 0) == !gScreenState.panoramaImage.empty());
    ClearRecordedCalls();
    return 0;
  }

  const bool live = (mode & 2) != 0;
  gSaveDataCursor.BeginRead(std::vector<uint8_t>(data + 3, data + size));
  // Bytes 0x8E 0x00 give version 142.
  gSaveDataCursor.saveVersion = static_cast<uint16_t>(data[0] | data[1] << 8);
  gSaveDataCursor.stringFormat = mode & 1;
  const bool read = state.ReadMapStateFromSave(live);
  // A read must fail exactly when it ran past the input.
  Check(read != gSaveDataCursor.overflow);
  Check(gSaveDataCursor.position >= 0 && gSaveDataCursor.position <= gSaveDataCursor.size);
  // The sizes a read makes are bounded by the input's length; a 64-byte input allows at most 16
  // reserved entries and 7 events.
  Check(state.tileFlags.size() <= size + 32);
  Check(state.reservedList.size() <= size / 4);
  Check(state.events.size() <= size / 16 + 3);
  for (const Game_Event& event : state.events) Check(event.ExtraValues.size() <= size / 4);
  // Only whole, non-live reads of up to 65,536 cells are round-tripped: the written bytes, read
  // back at version 142 with UTF-8 strings, must be consumed to the end and must write out again
  // byte for byte.
  if (read && !live && CellCount(state) <= (1u << 16)) {
    const std::vector<uint8_t> written = Write(state);
    gSaveDataCursor.BeginRead(written);
    gSaveDataCursor.saveVersion = 142;
    gSaveDataCursor.stringFormat = 1;
    MapState copy;
    Check(copy.ReadMapStateFromSave(false));
    Check(gSaveDataCursor.position == gSaveDataCursor.size);
    Check(Write(copy) == written);
  }
  // The scene mode is shared between inputs, so it is set back to 0 for the next input.
  gSystemState.SceneMode = 0;
  ClearRecordedCalls();
  return 0;
}
