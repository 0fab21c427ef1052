// Shared by the map suites: save bytes through the game's cursor, and the
// basic settings and flags a test changes put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/data/BasicInfo.h"
#include "game/data/SaveDataCursor.h"
#include "game/presentation/SystemState.h"
#include "game/shell/GameRecords.h"
#include "game/shell/RuntimeGlobals.h"
#include "tests/doubles/CallLog.h"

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
