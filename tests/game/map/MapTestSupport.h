// Shared by the map suites: save bytes through the game's cursor, and the
// basic settings and flags a test changes put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/data/BasicInfo.h"
#include "game/data/SaveDataCursor.h"
#include "game/map/MapState.h"
#include "game/presentation/SystemState.h"
#include "game/shell/GameRecords.h"
#include "game/shell/RuntimeGlobals.h"
#include "tests/doubles/CallLog.h"
#include "tests/support/ShownReports.h"

// Runs a writer through both passes of gSaveDataCursor and returns the bytes.
template <typename Writer>
std::vector<uint8_t> WriteSaveBytes(Writer write) {
  gSaveDataCursor.BeginWrite(1);
  write();
  const int32_t counted = gSaveDataCursor.position;
  gSaveDataCursor.BeginWrite(0, static_cast<size_t>(counted));
  write();
  EXPECT_EQ(gSaveDataCursor.position, counted);
  EXPECT_FALSE(gSaveDataCursor.overflow);
  return gSaveDataCursor.buffer;
}

// Hands the bytes to gSaveDataCursor as a save of the version.
inline void BeginSaveRead(std::vector<uint8_t> bytes, int version, int32_t stringFormat = 1) {
  gSaveDataCursor.BeginRead(std::move(bytes));
  gSaveDataCursor.saveVersion = static_cast<uint16_t>(version);
  gSaveDataCursor.stringFormat = stringFormat;
}

class MapTestBase : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearRecordedCalls();
    ShowReportsInPlay();
    gBasicInfo = BasicInfo();
    RuntimeSettings.TileSize = 32;
    gSystemState.CharacterGraphicsChangedFlag = 0;
  }
  void TearDown() override {
    gBasicInfo = BasicInfo();
    RuntimeSettings.TileSize = savedTileSize_;
    RuntimeSettings.CharsetIndex = savedCharset_;
    gSaveDataCursor.saveVersion = 142;
    gSaveDataCursor.stringFormat = 1;
    ClearRecordedCalls();
  }

 private:
  int savedTileSize_ = RuntimeSettings.TileSize;
  int savedCharset_ = RuntimeSettings.CharsetIndex;
};

// A map of width x height tiles whose three layers are empty (autotile 1),
// with 64 chips without flags or tags; base tile n is chip n + 32.
inline void MakeEmptyMap(MapState& state, int32_t width, int32_t height) {
  state.mapId = 1;
  state.map.header.width = width;
  state.map.header.height = height;
  state.map.layers.assign(3, std::vector<std::vector<int32_t>>(
                                 width, std::vector<int32_t>(height, kEmptyTile)));
  state.tileFlags.assign(64, 0);
  state.tileTags.assign(64, 0);
  state.loopX = state.loopY = 0;
}

// Puts base tile `tile` with the flags on one cell of a layer.
inline void PlaceChip(MapState& state, int layer, int32_t tileX, int32_t tileY, int32_t tile,
                      int32_t flags) {
  state.map.layers[layer][tileX][tileY] = tile;
  state.tileFlags[tile + 32] = flags;
}
