// Set-up shared by the presentation suites: a recording graphics port for the
// test, the call log cleared, a 640 x 480 game at scale 1 with 32-pixel tiles
// and frame step 1, and the live records put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/data/BasicInfo.h"
#include "game/data/Database.h"
#include "game/presentation/MaskScreen.h"
#include "game/presentation/PictureOperations.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "game/shell/GameRecords.h"
#include "game/shell/RuntimeGlobals.h"
#include "tests/doubles/CallLog.h"
#include "tests/support/ShownReports.h"
#include "tests/doubles/RecordingGraphics.h"

// An operand that keeps the picture's current value, and the tint that leaves
// its colours as they are.
constexpr int32_t kKeep = kKeepPictureValue;
constexpr int32_t kNeutralTint = 0x646464;

class PresentationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearRecordedCalls();
    ShowReportsInPlay();
    RuntimeSettings = RuntimeSettingsBlock();
    FrameSkip = 0;
    DataFolderPath = "Data/";
  }
  void TearDown() override {
    // Capture images made by a test belong to its port.
    gScreenState.mapCaptureImage = -1;
    gScreenState.screenCaptureImage = -1;
    // A fresh screen state takes its font sizes from the window and scale,
    // and its choice offsets from the data version.
    RuntimeSettings = RuntimeSettingsBlock();
    InitBasicInfo(gBasicInfo);
    gScreenState = ScreenState();
    gSystemState = SystemState();
    gMaskScreen = MaskScreen();
    gSystemDatabase = Database();
    FrameSkip = 0;
    DataFolderPath.clear();
    ClearRecordedCalls();
  }

  // The system database with `count` entries in each listed type (others
  // absent beyond the largest).
  static void GiveSystemDatabaseTypes(int typeCount, const std::vector<std::pair<int, int>>& counts) {
    gSystemDatabase = Database();
    gSystemDatabase.kind = kSystemDBKind;
    gSystemDatabase.types.resize(typeCount);
    for (const auto& [type, count] : counts) gSystemDatabase.types[type].entries.resize(count);
  }

  RecordingGraphics graphics_;
};
