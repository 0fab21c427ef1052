/*
 * Checks the system-variable store. A table with one row per index from 0 to 146 says where each
 * number lives and what a read gives after each write. Generic tests walk that table for the live
 * store and for a snapshot store with its own screen state. Further tests cover the side effects
 * some indexes have: the feature gate read from the game-number slot, sound channels, scroll
 * clamps, the mouse, window size and screen mode, the clock, the random seed and the string
 * variables. The fixture fixes tile size 16, scale 2 and a 640 × 480 window, freezes the test
 * clock and resets the shared globals, and TearDown restores what it changed.
 */
#include "game/interpreter/SystemVariables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "InterpreterTestSupport.h"
#include "game/presentation/SystemState.h"
#include "game/presentation/TextWindowState.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/Hotkeys.h"
#include "game/shell/HttpTransfer.h"
#include "game/shell/InputState.h"
#include "game/shell/Random.h"
#include "game/shell/SceneRoot.h"
#include "game/shell/SoundManager.h"
#include "platform/TestClock.h"
#include "platform/Time.h"
#include "platform/user/Desktop.h"
#include "Window/WindowSettings.h"
#include "tests/doubles/RecordingGraphics.h"

namespace {

// Where a number lives, as a snapshot's store sees it.
enum class Place {
  kScreen,    // the store's own screen state
  kLive,      // always the live screen state
  kGlobal,    // the running program
  kReadOnly,  // writes change nothing
  kNone,      // reads -1, writes nothing
  kZero,      // reads 0, writes nothing
  kOwnTest,   // a write acts on the window, the map or the download
};

// One table entry. An empty writes list means the generic test checks only the fixed behaviour of
// the row's place.
struct Row {
  // Must equal the row's position in the table.
  int32_t index;
  Place place;
  // Values written one after another, each with what a read then gives.
  std::vector<std::pair<int32_t, int32_t>> writes = {};
};

// Tile size 16, screen scale 2, a 320 x 240 game, data version 330.
const std::vector<Row>& Rows() {
  using P = Place;
  // Where a read differs from the value written, the store wraps, clamps or derives it: 70000 at
  // index 5 reads 70000 − 65536 = 4464, 300 at index 14 reads 300 − 256 = 44, and 20000 at index
  // 129 reads 10000. Rows must stay in index order with none missing. kOwnTest rows have no writes
  // and are covered by tests of their own.
  static const std::vector<Row> rows = {
      {0, P::kScreen, {{12, 12}}},
      {1, P::kScreen, {{-1, 8}, {40, 40}}},
      {2, P::kScreen, {{-1, 152}, {-2, -2}}},
      {3, P::kScreen, {{-1, 160}}},
      {4, P::kScreen, {{-1, 85}}},
      {5, P::kScreen, {{70000, 4464}}},  // 16 bits
      {6, P::kScreen, {{-3, -3}}},
      {7, P::kScreen, {{2, 2}}},
      {8, P::kScreen, {{18, 18}}},
      {9, P::kScreen, {{60, 60}}},
      {10, P::kScreen, {{4, 4}}},
      {11, P::kScreen, {{30, 30}}},
      {12, P::kReadOnly},
      {13, P::kReadOnly},
      {14, P::kScreen, {{300, 44}, {1, 1}}},  // 8 bits
      {15, P::kScreen, {{0, 1}, {9, 9}}},
      {16, P::kScreen, {{-4, 1}, {3, 3}}},
      {17, P::kScreen, {{5, 5}}},
      {18, P::kScreen, {{6, 6}}},
      {19, P::kScreen, {{7, 7}}},
      {20, P::kReadOnly},
      {21, P::kLive, {{2, 2}}},
      {22, P::kLive, {{7, 3}, {-1, 0}}},
      {23, P::kLive, {{-5, 0}, {12, 12}}},
      {24, P::kReadOnly},
      {25, P::kScreen, {{3, 3}}},
      {26, P::kScreen, {{20, 20}}},
      {27, P::kScreen, {{-4, -4}}},
      {28, P::kScreen, {{77, 77}}},
      {29, P::kScreen, {{3600, 3600}}},
      {30, P::kReadOnly},  // the write goes to the frame counter's field
      {31, P::kReadOnly},
      {32, P::kReadOnly},
      {33, P::kScreen, {{5, 2}, {-1, 0}, {1, 1}}},
      {34, P::kNone},
      {35, P::kReadOnly},
      {36, P::kScreen, {{-2, -2}}},
      {37, P::kScreen, {{70004, 4468}}},
      {38, P::kNone},
      {39, P::kReadOnly},
      {40, P::kScreen, {{12, 12}}},
      {41, P::kScreen, {{-70000, -4464}}},
      {42, P::kScreen, {{9, 3}, {-2, 0}, {2, 2}}},
      {43, P::kReadOnly},
      {44, P::kReadOnly},
      {45, P::kReadOnly},
      {46, P::kReadOnly},
      {47, P::kReadOnly},
      {48, P::kOwnTest},
      {49, P::kReadOnly},
      {50, P::kReadOnly},
      {51, P::kReadOnly},
      {52, P::kScreen, {{128, 128}, {356, 128}}},
      {53, P::kScreen, {{130, 130}, {99, 130}}},
      {54, P::kScreen, {{131, 131}}},
      {55, P::kScreen, {{303, 303}, {316, 0}}},
      {56, P::kScreen, {{318, 307}, {321, 307}}},
      {57, P::kScreen, {{305, 305}}},
      {58, P::kNone},
      {59, P::kScreen, {{1, 1}}},
      {60, P::kScreen, {{1, 1}}},
      {61, P::kScreen, {{3, 3}}},
      {62, P::kScreen, {{-2, -2}}},
      {63, P::kScreen, {{2, 2}}},
      {64, P::kScreen, {{1, 1}}},
      {65, P::kScreen, {{128, 128}}},
      {66, P::kScreen, {{4, 4}}},
      {67, P::kScreen, {{1, 1}}},
      {68, P::kScreen, {{-1, -1}}},
      {69, P::kReadOnly},
      {70, P::kReadOnly},
      {71, P::kGlobal, {{30, 30}}},
      {72, P::kGlobal, {{40, 40}}},
      {73, P::kScreen, {{1, 1}}},
      {74, P::kScreen, {{5, 1}, {0, 0}}},
      {75, P::kReadOnly},  // the write lands on the first follower's shadow
      {76, P::kReadOnly},
      {77, P::kReadOnly},
      {78, P::kReadOnly},
      {79, P::kReadOnly},
      {80, P::kReadOnly},
      {81, P::kReadOnly},
      {82, P::kReadOnly},
      {83, P::kReadOnly},  // as 75
      {84, P::kReadOnly},
      {85, P::kReadOnly},
      {86, P::kNone},
      {87, P::kScreen, {{-1, -1}, {7, 7}}},
      {88, P::kScreen, {{8, 8}}},
      {89, P::kScreen, {{9, 9}}},
      {90, P::kScreen, {{10, 10}}},
      {91, P::kScreen, {{11, 11}}},
      {92, P::kNone},
      {93, P::kNone},
      {94, P::kNone},
      {95, P::kLive, {{80, 80}}},
      {96, P::kGlobal, {{150, 150}}},
      {97, P::kLive, {{60, 60}}},
      {98, P::kGlobal, {{50, 50}}},
      {99, P::kNone},
      {100, P::kScreen, {{-5, 0}, {90, 90}}},
      {101, P::kScreen, {{-5, 0}, {70, 70}}},
      {102, P::kScreen, {{-1, 0}, {40, 40}}},
      {103, P::kNone},
      {104, P::kOwnTest},
      {105, P::kOwnTest},
      {106, P::kNone},
      {107, P::kNone},
      {108, P::kReadOnly},
      {109, P::kNone},
      {110, P::kGlobal, {{12345, 12345}}},
      {111, P::kReadOnly},
      {112, P::kReadOnly},
      {113, P::kZero},
      {114, P::kZero},
      {115, P::kReadOnly},
      {116, P::kReadOnly},
      {117, P::kReadOnly},
      {118, P::kReadOnly},
      {119, P::kReadOnly},
      {120, P::kGlobal, {{5, 2}, {-1, 0}, {1, 1}}},
      {121, P::kReadOnly},
      {122, P::kScreen, {{3, 1}, {-1, 0}}},
      {123, P::kScreen, {{2, 1}}},
      {124, P::kNone},
      {125, P::kScreen, {{0, 1}, {20, 10}, {4, 4}}},
      {126, P::kNone},
      {127, P::kScreen, {{9, 1}}},
      {128, P::kNone},
      {129, P::kScreen, {{300, 300}, {20000, 10000}, {-1, 0}}},
      {130, P::kScreen, {{150, 150}}},
      {131, P::kScreen, {{-5, -5}, {-200000, -99999}}},
      {132, P::kScreen, {{200000, 99999}}},
      {133, P::kNone},
      {134, P::kScreen, {{5, 1}, {-3, 0}}},
      {135, P::kScreen, {{0, 0}}},
      {136, P::kNone},
      {137, P::kOwnTest},
      {138, P::kOwnTest},
      {139, P::kNone},
      {140, P::kNone},
      {141, P::kNone},
      {142, P::kNone},
      {143, P::kZero},
      {144, P::kNone},
      {145, P::kNone},
      {146, P::kLive, {{4, 1}, {0, 0}}},
  };
  return rows;
}

// The indexes that read -1 while the gate is closed; once it is open, each reads its source value.
const std::vector<int32_t> kGated = {49, 50, 51, 69, 70, 75, 76, 83, 121};

class SystemVariablesTest : public InterpreterTestBase {
 protected:
  // Settings are saved before they are overridden. Freezing the clock keeps the tick count fixed,
  // which the random-seed test relies on.
  void SetUp() override {
    InterpreterTestBase::SetUp();
    saved_ = RuntimeSettings;
    savedFrameSkip_ = FrameSkip;
    savedWindowMaximized_ = WindowMaximized;
    RuntimeSettings.TileSize = 16;
    RuntimeSettings.ScreenScale = 2;
    RuntimeSettings.WindowWidth = 640;
    RuntimeSettings.WindowHeight = 480;
    gSystemVariableGlobals = SystemVariableGlobals();
    gSoundManager = SoundManager();
    gSystemState = SystemState();
    gInputState = InputState();
    ResetHistory = 0;
    TestPlayFlag = 0;
    platform::TestClockFreeze();
    WindowSettings.closing = 0;  // a library run before may have left it closing
    ShowReportsInPlay();
  }
  // Releases the clock, restores the saved settings and resets input and system state again, so no
  // test leaves them to the next.
  void TearDown() override {
    platform::TestClockRelease();
    RuntimeSettings = saved_;
    FrameSkip = savedFrameSkip_;
    WindowMaximized = savedWindowMaximized_;
    gInputState = InputState();
    gSystemState = SystemState();
    TestPlayFlag = 0;
    InterpreterTestBase::TearDown();
  }
  static void OpenGate(bool open) {
    // 41150 lies inside the gate and 41230 outside it.
    gBasicInfo.shortSettings[kGameNumberSlot] = static_cast<int16_t>(open ? 41150 : 41230);
  }
  // Both go through the live store gVariables, whose screen state is the live one.
  static int32_t Get(int32_t index) { return gVariables.GetSystemVariable(index); }
  static void Set(int32_t index, int32_t value) { gVariables.SetSystemVariable(index, value); }

  // The tests set the values it reports, such as the window's active state, the display size and
  // the pad, and compare its recorded lines.
  RecordingGraphics graphics_;

 private:
  RuntimeSettingsBlock saved_;
  int savedFrameSkip_ = 0;
  int savedWindowMaximized_ = 0;
};

TEST_F(SystemVariablesTest, TheTableCoversEveryIndexOnce) {
  std::set<int32_t> seen;
  for (const Row& row : Rows()) {
    // insert fails on a duplicate index, and comparing with the set's size minus one requires the
    // rows to run 0, 1, 2 and so on without gaps.
    EXPECT_TRUE(seen.insert(row.index).second) << row.index;
    EXPECT_EQ(row.index, static_cast<int32_t>(seen.size()) - 1);
  }
  // The table must end exactly at the store's count, so a new index needs a new row.
  EXPECT_EQ(seen.size(), static_cast<size_t>(kSystemVariableCount));
}

TEST_F(SystemVariablesTest, EveryIndexReadsAndWritesAsItsRowSays) {
  // The gate is opened so that gated indexes behave as their rows say instead of reading -1.
  OpenGate(true);
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.index);
    switch (row.place) {
      case Place::kScreen:
      case Place::kLive:
      case Place::kGlobal:
        for (const auto& [written, read] : row.writes) {
          Set(row.index, written);
          EXPECT_EQ(Get(row.index), read) << "after writing " << written;
        }
        break;
      case Place::kReadOnly: {
        const int32_t before = Get(row.index);
        // Read-only rows are probed with 12345. Some of these writes change another field, as the
        // table's notes say, but never the value read back.
        Set(row.index, 12345);
        EXPECT_EQ(Get(row.index), before);
        break;
      }
      case Place::kNone:
        EXPECT_EQ(Get(row.index), -1);
        Set(row.index, 5);
        EXPECT_EQ(Get(row.index), -1);
        break;
      case Place::kZero:
        Set(row.index, 5);
        EXPECT_EQ(Get(row.index), 0);
        break;
      case Place::kOwnTest:
        break;
    }
  }
  // None of the writes above may produce an error report.
  EXPECT_EQ(Reports(), std::vector<LoggedCall>{});
}

TEST_F(SystemVariablesTest, ASnapshotStoreWritesItsOwnScreenStateButTheLiveOneForLiveValues) {
  ScreenState snapshotState;
  VariableStore snapshot;
  snapshot.screenState = &snapshotState;
  // Each row's writes are replayed through the snapshot, and only the last expected read is
  // compared. kScreen rows must leave the live value as it was. kLive and kGlobal rows land in the
  // live state or in the program, so the live read equals the snapshot's.
  for (const Row& row : Rows()) {
    if (row.writes.empty()) continue;
    SCOPED_TRACE(row.index);
    const int32_t liveBefore = Get(row.index);
    for (const auto& [written, read] : row.writes) snapshot.SetSystemVariable(row.index, written);
    const int32_t last = row.writes.back().second;
    EXPECT_EQ(snapshot.GetSystemVariable(row.index), last);
    if (row.place == Place::kScreen) {
      EXPECT_EQ(Get(row.index), liveBefore);
    } else {
      EXPECT_EQ(Get(row.index), last);
    }
  }
  // A store without a screen state reads 0.
  VariableStore unlinked;
  unlinked.screenState = nullptr;
  EXPECT_EQ(unlinked.GetSystemVariable(1), 0);
}

TEST_F(SystemVariablesTest, IndexesPastTheTableAndTheGatedOnesWithTheGateClosedReadMinusOne) {
  // Indexes past the table, far past it, and negative ones ignore writes and read -1.
  for (int32_t index : {147, 100000, -1}) {
    Set(index, 9);
    EXPECT_EQ(Get(index), -1) << index;
  }
  // Each gated source gets a distinct value so the open reads below can tell them apart.
  gSystemState.value6 = 404;
  gScreenState.flagA = 3;
  gScreenState.flagB = 4;
  gScreenState.valueD = 9;
  gSystemVariableGlobals.gatedValues = {5, 6};
  OpenGate(false);
  for (int32_t index : kGated) EXPECT_EQ(Get(index), -1) << index;
  OpenGate(true);
  // With the gate open, 49 and 50 read the two screen flags, 51 the system value, 69 and 70 the
  // two gated globals, and 121 valueD, while 75 and 83 read 0.
  const std::vector<std::pair<int32_t, int32_t>> open = {
      {49, 3}, {50, 4}, {51, 404}, {69, 5}, {70, 6}, {75, 0}, {83, 0}, {121, 9}};
  for (const auto& [index, value] : open) EXPECT_EQ(Get(index), value) << index;
  // The gate's lower bound is inside, its upper bound outside.
  gBasicInfo.shortSettings[kGameNumberSlot] = static_cast<int16_t>(41229);
  // MakerFeatureGateOpen reads the same game-number slot that the variables check.
  EXPECT_TRUE(MakerFeatureGateOpen());
  gBasicInfo.shortSettings[kGameNumberSlot] = static_cast<int16_t>(41149);
  EXPECT_FALSE(MakerFeatureGateOpen());
}

TEST_F(SystemVariablesTest, WritesToTheTimeFlagAndOffsetLandOnTheFirstFollowersShadow) {
  OpenGate(true);
  // Index 75 writes the first follower's image index. 83 overwrites the same field, which index 87
  // reads back as 3600, while 75 and 83 still read 0.
  Set(75, 4);
  EXPECT_EQ(gScreenState.FollowerImageIndexes[0], 4);
  Set(83, 3600);
  EXPECT_EQ(gScreenState.FollowerImageIndexes[0], 3600);
  EXPECT_EQ(Get(75), 0);
  EXPECT_EQ(Get(83), 0);
  EXPECT_EQ(Get(87), 3600);
}

TEST_F(SystemVariablesTest, ReadOnlyValuesComeFromTheirPlaces) {
  // Each source gets a distinct value. Indexes 43 to 48 read the six published download fields in
  // order: 100, -1, 20, 3, 4, 0.
  gScreenState.shortA = 0;
  gScreenState.frameRateValue = 60;
  gScreenState.interpreterValue = -1;
  gHttpTransfer.published = {100, -1, 20, 3, 4, 0};
  gSystemState.FrameCommandCounter = 17;
  MessageOpenState() = 1;
  CurrentChoice() = 2;
  TestPlayFlag = 1;
  ProgramVersion = 327;
  const std::vector<std::pair<int32_t, int32_t>> reads = {
      {12, 1}, {13, 0}, {20, 2}, {24, 0}, {31, 60}, {39, -1}, {43, 100}, {44, -1},
      {45, 20}, {46, 3}, {47, 4}, {48, 0}, {85, 0}, {108, 17}, {111, 1},
      {112, 1}, {115, 327}, {116, 320}, {117, 240}, {118, gBasicInfo.TileSize()}, {119, 2}};
  for (const auto& [index, value] : reads) EXPECT_EQ(Get(index), value) << index;
  gScreenState.mainInterpreter.commandList = &gScreenState.mainInterpreter.ownCommands;
  // Index 13 reads 1 only while the main interpreter's command list points at its own commands.
  EXPECT_EQ(Get(13), 1);
  gScreenState.mainInterpreter.commandList = nullptr;
  graphics_.hardwareAccelerated = 0;
  graphics_.windowActive = 0;
  // With hardware acceleration and the window's active state both 0, index 85 becomes 1 and index
  // 111 becomes 0.
  EXPECT_EQ(Get(85), 1);
  EXPECT_EQ(Get(111), 0);
  // Resets the published fields so later tests see no download state.
  gHttpTransfer.published = HttpTransfer::Published();
}

TEST_F(SystemVariablesTest, TheScreenSizeCodeComesFromTheBasicDataNotTheWindow) {
  const int16_t savedWidth = gBasicInfo.shortSettings[kScreenWidthSlot];
  const int16_t savedHeight = gBasicInfo.shortSettings[kScreenHeightSlot];
  const int savedWindowWidth = RuntimeSettings.WindowWidth;
  const int savedWindowHeight = RuntimeSettings.WindowHeight;
  const int savedScale = RuntimeSettings.ScreenScale;
  // A window that matches none of the sizes, as a maximised one would.
  RuntimeSettings.WindowWidth = 1024;
  // Only three sizes have codes: 320 × 240 gives 0, 640 × 480 gives 1 and 800 × 600 gives 2. Any
  // other size gives -1, whatever the window is set to.
  RuntimeSettings.WindowHeight = 768;
  RuntimeSettings.ScreenScale = 2;
  const std::vector<std::pair<std::pair<int16_t, int16_t>, int32_t>> sizes = {
      {{320, 240}, 0}, {{640, 480}, 1}, {{800, 600}, 2}, {{1280, 720}, -1}, {{640, 360}, -1}};
  for (const auto& [size, code] : sizes) {
    gBasicInfo.shortSettings[kScreenWidthSlot] = size.first;
    gBasicInfo.shortSettings[kScreenHeightSlot] = size.second;
    EXPECT_EQ(Get(84), code) << size.first << "x" << size.second;
  }
  // Restored by hand, because the basic-data slots are not among what the fixture restores.
  gBasicInfo.shortSettings[kScreenWidthSlot] = savedWidth;
  gBasicInfo.shortSettings[kScreenHeightSlot] = savedHeight;
  RuntimeSettings.WindowWidth = savedWindowWidth;
  RuntimeSettings.WindowHeight = savedWindowHeight;
  RuntimeSettings.ScreenScale = savedScale;
}

TEST_F(SystemVariablesTest, TheSpeedModeSetsTheFrameSpeedFactor) {
  // Mode 5 is clamped to 2, the largest mode. Each step halves the draw rate, so mode 2 gives 0.25
  // and a frame skip of 2.
  Set(33, 5);
  EXPECT_EQ(Get(33), 2);
  EXPECT_EQ(gScreenState.DrawRate, 0.25f);
  EXPECT_EQ(FrameSkip, 2);
  Set(33, 1);
  EXPECT_EQ(gScreenState.DrawRate, 0.5f);
  // -3 is clamped to mode 0: draw rate 1.0 and no frame skip.
  Set(33, -3);
  EXPECT_EQ(gScreenState.DrawRate, 1.0f);
  EXPECT_EQ(FrameSkip, 0);
}

TEST_F(SystemVariablesTest, ChoiceMarginsNeedDataVersion230) {
  // Below version 230 the write to index 26 is dropped.
  SetDataVersion(229);
  const int32_t before = Get(26);
  Set(26, 40);
  EXPECT_EQ(Get(26), before);
  SetDataVersion(230);
  Set(26, 40);
  EXPECT_EQ(Get(26), 40);
}

TEST_F(SystemVariablesTest, TheFontThicknessEmptiesTheFontCacheWhenItChanges) {
  // The first write sets the stored value, so the repeat compares equal and calls nothing.
  Set(125, 5);
  graphics_.ClearLines();
  Set(125, 5);
  EXPECT_TRUE(graphics_.lines.empty());
  // A different value empties the font cache once.
  Set(125, 30);
  EXPECT_EQ(graphics_.lines, std::vector<std::string>{"ResetAllFontHandles()"});
  // The written value is compared with the stored one, not the clamped one.
  graphics_.ClearLines();
  // 30 is stored clamped (20 reads 10 in the table), so writing 30 again still differs from what
  // is stored and resets the handles again.
  Set(125, 30);
  EXPECT_EQ(graphics_.lines, std::vector<std::string>{"ResetAllFontHandles()"});
}

TEST_F(SystemVariablesTest, KeyboardSlotsRefuseCodesOutOfRangeAndReportInTestPlay) {
  // In test play each refused write shows an error report.
  TestPlayFlag = 1;
  // 99 and 356 lie just outside 100..355. Three slots with two writes each give the six reports
  // checked below.
  for (int32_t index : {52, 53, 54}) {
    const int32_t before = Get(index);
    Set(index, 99);
    Set(index, 356);
    EXPECT_EQ(Get(index), before);
  }
  const LoggedCall report = ShownError(
      "ERROR:キー設定(キーボード)で範囲外(100～355外)の値を与えました", "", "");
  EXPECT_EQ(Reports(), std::vector<LoggedCall>(6, report));
  // Slot 1 written directly swaps as the key configuration does.
  Set(52, 150);
  // Writing to slot 53 the code that slot 52 holds gives slot 52 the old code of slot 53, so the
  // two slots stay distinct.
  Set(53, 151);
  Set(53, 150);
  EXPECT_EQ(Get(52), 151);
  EXPECT_EQ(Get(53), 150);
}

TEST_F(SystemVariablesTest, VolumesChangeTheSoundChannels) {
  SoundManager::Channel& bgm = gSoundManager.channels[0];
  // The BGM channel remembers volume 100 and has no change running, which the ASSERT confirms
  // before anything depends on it.
  bgm.targetVolume = 100;
  ASSERT_EQ(bgm.framesLeft, -1);  // no change running
  // From idle, a master-volume write starts a one-frame change from 100 to 100 × 50 / 100 = 50:
  // length 1, frames left 0.
  Set(100, 50);  // master volume: remembered BGM volume 100
  EXPECT_EQ(bgm.targetVolume, 50);
  EXPECT_EQ(bgm.fadeInStartVolume, 100);
  EXPECT_EQ(bgm.fadeLength, 1);
  EXPECT_EQ(bgm.framesLeft, 0);
  bgm.framesLeft = -1;  // the update has ended that change
  // A channel-volume write starts a three-frame change from the current 50 to 80 × 50 / 100 = 40,
  // and keeps 80 as the BGM volume.
  Set(95, 80);  // 80 x the master volume 50 / 100
  EXPECT_EQ(bgm.targetVolume, 40);
  EXPECT_EQ(bgm.fadeInStartVolume, 50);
  EXPECT_EQ(bgm.fadeLength, 3);
  EXPECT_EQ(bgm.framesLeft, 3);
  EXPECT_EQ(gSystemVariableGlobals.bgmVolume, 80);
  // A running change keeps its frames.
  bgm.framesLeft = 2;
  // The target becomes 80 × 25 / 100 = 20, and the running change keeps its two frames and length
  // 3.
  Set(100, 25);
  EXPECT_EQ(bgm.targetVolume, 20);
  EXPECT_EQ(bgm.framesLeft, 2);
  EXPECT_EQ(bgm.fadeLength, 3);
  // The master volume as written scales the channel; the store keeps it at 0.
  Set(100, -10);
  // 80 × -10 / 100 = -8 goes to the channel as is, while index 100 is stored clamped to 0.
  EXPECT_EQ(bgm.targetVolume, -8);
  EXPECT_EQ(Get(100), 0);

  SoundManager::Channel& bgs = gSoundManager.channels[1];
  // Master volume 40 for the BGS channel starts a one-frame change and leaves frames left at 0.
  Set(101, 40);
  // Its change is on its last frame (0), still running: it keeps its frames.
  Set(97, 50);
  // 50 × 40 / 100 = 20, keeping the frames and length of the change already running.
  EXPECT_EQ(bgs.targetVolume, 20);
  EXPECT_EQ(bgs.framesLeft, 0);
  EXPECT_EQ(bgs.fadeLength, 1);
  // Master volumes through a snapshot's store leave the channels alone.
  ScreenState snapshotState;
  VariableStore snapshot;
  snapshot.screenState = &snapshotState;
  // The snapshot keeps 90 as its own value, while the live index 101 still reads 40.
  snapshot.SetSystemVariable(101, 90);
  EXPECT_EQ(bgs.targetVolume, 20);
  EXPECT_EQ(snapshot.GetSystemVariable(101), 90);
  EXPECT_EQ(Get(101), 40);
}

TEST_F(SystemVariablesTest, ScrollWritesClampByTheMapAndItsLoopAndReadsFold) {
  // A 40 × 30 tile map, which is 640 × 480 pixels at tile size 16.
  gMapState.map.header.width = 40;
  gMapState.map.header.height = 30;
  struct Case {
    int32_t index;
    uint8_t loop;
    int32_t written;
    int32_t stored;  // quarter pixels
    int32_t read;
  };
  // Tile 16: x off 0..320, looping -159..480; y off 0..241, looping
  // -121..361; reads fold above 480 (x) and 360 (y) by one map span.
  const Case cases[] = {
      {104, 0, 500, 1280, 320},   {104, 0, -20, 0, 0},       {104, 1, 600, 1920, 480},
      {104, 1, -500, -636, -159}, {105, 0, 999, 964, 241},   {105, 1, 999, 1444, -119},
      {105, 1, -999, -484, -121},
  };
  // For example, writing 999 to looping index 105 clamps to 361, which is stored as 361 × 4 = 1444
  // quarter pixels and read as 361 − 480 = -119. Writing -500 to looping x clamps to -159 and is
  // stored as -636.
  for (const Case& c : cases) {
    // The trace label packs index and written value into one number, for example 1040500 for index
    // 104 and value 500.
    SCOPED_TRACE(c.index * 10000 + c.written);
    gMapState.loopX = c.loop;
    gMapState.loopY = c.loop;
    Set(c.index, c.written);
    EXPECT_EQ(c.index == 104 ? gMapState.scrollX : gMapState.scrollY, c.stored);
    EXPECT_EQ(Get(c.index), c.read);
  }
  // Folding: past the threshold a span comes off.
  gMapState.scrollY = 362 * 4;
  EXPECT_EQ(Get(105), 362 - 480);
  // 660 is past 480, so a read subtracts the map width 640 and gives 20.
  gMapState.scrollX = (640 + 20) * 4;
  EXPECT_EQ(Get(104), 20);
  // A small map clamps to 0; a snapshot's store leaves the scroll alone.
  gMapState.map.header.width = 12;
  // 12 tiles make 192 pixels, narrower than the 320-pixel game screen, so any non-looping x clamps
  // to 0.
  gMapState.loopX = 0;
  Set(104, 50);
  EXPECT_EQ(gMapState.scrollX, 0);
  ScreenState snapshotState;
  VariableStore snapshot;
  snapshot.screenState = &snapshotState;
  snapshot.SetSystemVariable(104, 7);
  EXPECT_EQ(gMapState.scrollX, 0);
  // No map: reads give 0.
  gMapState.map.header.width = 0;
  gMapState.map.header.height = 0;
  gMapState.scrollX = 40;
  // With a zero-sized map both reads give 0, even though a scroll is stored.
  EXPECT_EQ(Get(104), 0);
  EXPECT_EQ(Get(105), 0);
}

TEST_F(SystemVariablesTest, TheMouseIsMovedAndItsCursorShown) {
  // At scale 2, writing 30 moves the pointer to x 60 while y stays at the previous 0; writing 40
  // then moves y to 80.
  Set(71, 30);
  Set(72, 40);
  // Writing 0 asks whether the window is active (the recording answers 1) and hides the cursor.
  // Writing 1 with the window inactive shows it again, as the order of the log shows.
  Set(74, 0);
  graphics_.windowActive = 0;
  Set(74, 1);
  EXPECT_EQ(graphics_.lines,
            (std::vector<std::string>{"SetMouseCursorPos(60,0)", "SetMouseCursorPos(60,80)",
                                      "GetWindowActiveState() -> 1", "SetMouseCursorVisible(0)",
                                      "GetWindowActiveState() -> 0", "SetMouseCursorVisible(1)"}));
  // The store keeps the written coordinates as the mouse position.
  EXPECT_EQ(gInputState.mouseX, 30);
  EXPECT_EQ(gInputState.mouseY, 40);
}

TEST_F(SystemVariablesTest, AMouseWriteKeepsTheOtherAxisWhereThePointerIs) {
  // The player moved the pointer to (50, 60) since the last write (none).
  gInputState.mouseX = 50;
  gInputState.mouseY = 60;
  // Writing x 10 keeps y at the pointer's current 60, so the pointer goes to (20, 120) at scale 2;
  // only previousMouseX takes the write.
  Set(71, 10);
  EXPECT_EQ(Get(71), 10);
  EXPECT_EQ(Get(72), 60);
  EXPECT_EQ(gInputState.previousMouseX, 10);
  EXPECT_EQ(gInputState.previousMouseY, 0);
  gInputState.mouseX = 33;
  // This time x stays at the pointer's 33 and y becomes 7, which gives (66, 14).
  Set(72, 7);
  EXPECT_EQ(Get(71), 33);
  EXPECT_EQ(Get(72), 7);
  EXPECT_EQ(gInputState.previousMouseY, 7);
  // Scale 2.
  EXPECT_EQ(graphics_.lines,
            (std::vector<std::string>{"SetMouseCursorPos(20,120)", "SetMouseCursorPos(66,14)"}));
}

TEST_F(SystemVariablesTest, TheDownloadStopsOnMinusOneOnly) {
  gHttpTransfer.published.status = 1;
  // Reads come from the published status, which stays at 1 through all three writes.
  Set(48, 0);
  Set(48, 1);
  EXPECT_EQ(Get(48), 1);
  Set(48, -1);  // no job runs: the stop has nothing to do
  EXPECT_EQ(Get(48), 1);
  gHttpTransfer.published = HttpTransfer::Published();
}

TEST_F(SystemVariablesTest, TheRandomSeedIsTheGeneratorsState) {
  // A nonzero write becomes the generator's state, which both the variable and
  // RandomGenerator(kRandomGet) return.
  Set(110, 777);
  EXPECT_EQ(Get(110), 777);
  EXPECT_EQ(RandomGenerator(kRandomGet), 777);
  Set(110, 0);  // reseeded from the tick count
  // The frozen clock keeps the tick count the same between the reseed and this read.
  EXPECT_EQ(Get(110), static_cast<int32_t>(platform::GetTickCount()));
}

TEST_F(SystemVariablesTest, ReadingWhetherThePlayerMovesSetsItsMovingFlag) {
  gPlayer.Moving = 1;
  // Reading the index recomputes the flag: on a whole position it reads 0 and clears Moving, even
  // though Moving was 1.
  EXPECT_EQ(Get(35), 0);
  EXPECT_EQ(gPlayer.Moving, 0);
  gPlayer.FineX += 8;  // between two positions
  EXPECT_EQ(Get(35), 1);
  EXPECT_EQ(gPlayer.Moving, 1);
}

TEST_F(SystemVariablesTest, TheWindowSizeIsClampedToTheDisplayAndAppliedTwice) {
  // The full-screen work area is 1600 × 900, and the window is 480 high.
  graphics_.systemMetrics[platform::SM_CXFULLSCREEN] = 1600;
  graphics_.systemMetrics[platform::SM_CYFULLSCREEN] = 900;
  Set(137, 300);  // 900 x 100 / 480 = 187
  // The scale is applied first one hundredth above the target, at 1.88, and then at 1.87; each
  // call follows frame style 7.
  EXPECT_EQ(graphics_.lines,
            (std::vector<std::string>{
                "GetSystemMetrics(16) -> 1600", "GetSystemMetrics(17) -> 900",
                "GetMainWindowHwnd() -> window", "SendMessageW(window,274,61728,0)",
                "SetWindowFrameStyle(7)", "SetWindowScaleRate(1.8800000000000001,-1)",
                "SetWindowFrameStyle(7)", "SetWindowScaleRate(1.87,-1)"}));
  // The value read back is the applied percentage, 187.
  EXPECT_EQ(Get(137), 187);
  graphics_.ClearLines();
  // 10 percent is raised to 25, and the scale ends at 0.25.
  Set(137, 10);
  EXPECT_EQ(graphics_.lines.back(), "SetWindowScaleRate(0.25,-1)");
  EXPECT_EQ(Get(137), 25);
}

TEST_F(SystemVariablesTest, TheScreenModeSwitchesAndReadsBack) {
  // Starts windowed and not maximised, which reads as mode 0.
  RuntimeSettings.WindowModeFlag = 1;
  WindowMaximized = 0;
  RendererRefreshRequest = 0;
  gSystemState.captureGraph = 0;
  gSystemState.frozenScreen = 0;
  EXPECT_EQ(Get(138), 0);
  // Mode 2 leaves windowed mode and rebuilds fonts, the mask layer and both transition buffers at
  // the 640 × 480 window size.
  Set(138, 2);
  // Every graphic is made anew after the switch: the transition buffers show
  // it in the log, the map renderer's refresh request in the state.
  EXPECT_EQ(graphics_.lines,
            (std::vector<std::string>{"ChangeWindowMode(0)", "SetDrawTarget(-2)",
                                      "ResetAllFontHandles()", "DeleteMaskLayer()",
                                      "DeleteAllMaskImages()", "CreateMaskLayer()",
                                      "DeleteGraphHandle(0) -> -1", "DeleteGraphHandle(0) -> -1",
                                      "CreateEmptyGraph(640,480,0) -> graph1",
                                      "CreateEmptyGraph(640,480,0) -> graph2",
                                      "SetMouseCursorVisible(1)"}));
  EXPECT_EQ(RendererRefreshRequest, 1);
  EXPECT_EQ(Get(138), 2);

  graphics_.ClearLines();
  RendererRefreshRequest = 0;
  graphics_.windowScaleX = 1.5;
  graphics_.windowPosition = platform::POINT{40, -30};
  Set(138, 0);  // from full screen: scale 1.0, graphics reloaded, window moved down
  // The previous scale 1.5 is read and dropped, the new 1.0 is applied as 1.01 and then 1, and the
  // window's top at -30 is moved to 0.
  EXPECT_EQ(graphics_.lines,
            (std::vector<std::string>{
                "GetWindowScaleRate(null,null) -> 1.5", "ChangeWindowMode(1)", "SetDrawTarget(-2)",
                "GetMainWindowHwnd() -> window", "SendMessageW(window,274,61728,0)",
                "SetMouseCursorVisible(1)", "ResetAllFontHandles()", "DeleteMaskLayer()",
                "DeleteAllMaskImages()", "CreateMaskLayer()", "DeleteGraphHandle(graph1)",
                "DeleteGraphHandle(graph2)", "CreateEmptyGraph(640,480,0) -> graph3",
                "CreateEmptyGraph(640,480,0) -> graph4", "SetWindowFrameStyle(7)",
                "SetWindowScaleRate(1.01,-1)", "SetWindowFrameStyle(7)", "SetWindowScaleRate(1,-1)",
                "GetWindowScreenPos() -> 40,-30", "SetWindowScreenPos(40,0)"}));
  EXPECT_EQ(RendererRefreshRequest, 1);
  EXPECT_EQ(Get(138), 0);

  graphics_.ClearLines();
  RendererRefreshRequest = 0;
  // Mode 1 stays windowed with frame style 2 and rebuilds no graphics, so the refresh request
  // stays 0.
  Set(138, 1);
  EXPECT_EQ(graphics_.lines,
            (std::vector<std::string>{"ChangeWindowMode(1)", "SetDrawTarget(-2)",
                                      "SetWindowFrameStyle(2)", "GetMainWindowHwnd() -> window",
                                      "SendMessageW(window,274,61488,0)",
                                      "SetMouseCursorVisible(1)"}));
  EXPECT_EQ(RendererRefreshRequest, 0);
  EXPECT_EQ(Get(138), 1);

  // From a window the scale stays; other values do nothing.
  Set(138, 0);
  graphics_.ClearLines();
  graphics_.windowScaleX = 1.5;
  Set(138, 0);
  // The scale 1.5 stays and is applied as 1.51 first.
  EXPECT_EQ(graphics_.lines[7], "SetWindowScaleRate(1.51,-1)");
  graphics_.ClearLines();
  Set(138, 3);
  // 3 is not a mode, so nothing is called.
  EXPECT_TRUE(graphics_.lines.empty());
}

// The clock stands at 2026-03-29 00:30:00 UTC, the night Europe/Berlin
// enters daylight saving time at 01:00 UTC.
class SystemVariablesClockTest : public SystemVariablesTest {
 protected:
  // TZ is saved so TearDown can put it back or unset it; tzset makes the C library's local time
  // follow the new rule.
  void SetUp() override {
    SystemVariablesTest::SetUp();
    const char* zone = std::getenv("TZ");
    hadZone_ = zone != nullptr;
    if (hadZone_) savedZone_ = zone;
    // Central European time with its summer time rule.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    platform::TestClockSetWallTime(kWallTime);
    OpenGate(true);
  }
  void TearDown() override {
    if (hadZone_) {
      setenv("TZ", savedZone_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
    SystemVariablesTest::TearDown();
  }
  static std::vector<int32_t> DateAndTime() {
    // Indexes 77 to 82 read the year, month, day, hour, minute and second.
    std::vector<int32_t> parts;
    for (int32_t index = 77; index <= 82; ++index) parts.push_back(Get(index));
    return parts;
  }
  static constexpr int64_t kWallTime = 1774744200;

 private:
  bool hadZone_ = false;
  std::string savedZone_;
};

TEST_F(SystemVariablesClockTest, DatesAndTimesComeFromTheClockInLocalOrUniversalTime) {
  // Before the switch to summer time, local time is one hour ahead, and index 76 reads 0.
  EXPECT_EQ(DateAndTime(), (std::vector<int32_t>{2026, 3, 29, 1, 30, 0}));
  EXPECT_EQ(Get(76), 0);
  platform::TestClockAdvance(3600 * 1000);  // 01:30 UTC: summer time
  // After the switch, local time is two hours ahead, and index 76 reads 1.
  EXPECT_EQ(DateAndTime(), (std::vector<int32_t>{2026, 3, 29, 3, 30, 0}));
  EXPECT_EQ(Get(76), 1);
  gSystemVariableGlobals.universalTime = 1;
  // universalTime makes the parts follow UTC.
  EXPECT_EQ(DateAndTime(), (std::vector<int32_t>{2026, 3, 29, 1, 30, 0}));
  gSystemVariableGlobals.timeOffset = -5400;
  // The offset is added in seconds: -5400 is 90 minutes back, taking 1:30 to 0:00.
  EXPECT_EQ(DateAndTime(), (std::vector<int32_t>{2026, 3, 29, 0, 0, 0}));
  gSystemVariableGlobals.timeOffset = 86400 * 3 + 59;
  // Three days and 59 seconds forward carry the day past the end of the month.
  EXPECT_EQ(DateAndTime(), (std::vector<int32_t>{2026, 4, 1, 1, 30, 59}));
}

TEST_F(SystemVariablesTest, StringsReadTheirPlaces) {
  // Each source gets distinct text. String index 10 reads the player's graphic, 13 reads follower
  // 2's, 40 to 49 read the ten choice texts, and places never set read "".
  gPlayer.GraphicName = "Hero.png";
  gPlayer.Followers[2].GraphicName = "Ally.png";
  Proxy = "proxy.example";
  ProxyPort = "8080";
  LastMessageText() = "Hello";
  gScreenState.bgmName = "Field.ogg";
  gScreenState.bgsName = "Rain.ogg";
  ChoiceTexts()[0] = "Yes";
  ChoiceTexts()[9] = "Tenth";
  LastErrorText = "last error";
  gScreenState.extraKeys[3] = 0x400;
  gScreenState.extraKeys[4] = 0x80000;
  std::string out = "stale";
  const std::vector<std::pair<int32_t, std::string>> reads = {
      {10, "Hero.png"}, {13, "Ally.png"}, {20, "proxy.example"}, {21, "8080"}, {25, "Hello"},
      {33, "Field.ogg"}, {34, "Rain.ogg"}, {40, "Yes"}, {49, "Tenth"}, {41, ""},
      {4, "ボタン7"}, {5, ""}, {6, "ボタン3"}, {52, DataFolder}, {54, "last error"},
      {7, ""}, {70, ""}, {71, ""}, {99, ""}};
  for (const auto& [index, text] : reads) {
    EXPECT_EQ(gVariables.GetStringSystemVariable(out, index), text) << index;
  }
  Proxy.clear();
  ProxyPort.clear();
  LastErrorText.clear();
}

TEST_F(SystemVariablesTest, StringWritesCleanGraphicNamesAndKeepLiveTexts) {
  std::string out = "stale";
  // The doubled slash and the run of control bytes each become one slash, and out is left empty.
  gVariables.SetStringSystemVariable(out, 10, "chara//Hero\x01\x02\x01x.png");
  EXPECT_EQ(out, "");
  EXPECT_EQ(gPlayer.GraphicName, "chara/Hero/x.png");
  // Index 15 writes follower 4's graphic; a control-byte run next to a slash still yields a single
  // slash.
  gVariables.SetStringSystemVariable(out, 15, "a\x01\x02\x01/b.png");
  EXPECT_EQ(gPlayer.Followers[4].GraphicName, "a/b.png");
  // Texts of the live screen state, whichever store writes.
  ScreenState snapshotState;
  VariableStore snapshot;
  snapshot.screenState = &snapshotState;
  // Texts 26, 27, 30 and 31 go to the live screen state from any store. Setting the panorama and
  // fog images also marks them as chosen by name.
  snapshot.SetStringSystemVariable(out, 26, "Head");
  snapshot.SetStringSystemVariable(out, 27, "Tail");
  snapshot.SetStringSystemVariable(out, 30, "sky.png");
  snapshot.SetStringSystemVariable(out, 31, "mist.png");
  EXPECT_EQ(gScreenState.stringA, "Head");
  EXPECT_EQ(gScreenState.stringB, "Tail");
  EXPECT_EQ(gScreenState.panoramaImage, "sky.png");
  EXPECT_EQ(gScreenState.fogImage, "mist.png");
  EXPECT_EQ(gSystemState.panoramaByName, 1);
  EXPECT_EQ(gSystemState.fogByName, 1);
  EXPECT_EQ(snapshotState.stringA, "");
  // Reading text 30 through the snapshot also gives the image of the live state.
  EXPECT_EQ(snapshot.GetStringSystemVariable(out, 30), "sky.png");
  // Read-only texts ignore writes.
  gVariables.SetStringSystemVariable(out, 25, "x");
  // Writes to 25 and 40 are dropped, while text 20, the proxy, takes writes.
  gVariables.SetStringSystemVariable(out, 40, "x");
  EXPECT_EQ(gVariables.GetStringSystemVariable(out, 40), "");
  gVariables.SetStringSystemVariable(out, 20, "proxy");
  EXPECT_EQ(Proxy, "proxy");
  Proxy.clear();
}

TEST_F(SystemVariablesTest, ThePadNameAndTypeNeedAPad) {
  std::string out;
  // With one pad present, index 70 reads its instance name.
  graphics_.padCount = 1;
  graphics_.padInstanceName = "Pad One";
  EXPECT_EQ(gVariables.GetStringSystemVariable(out, 70), "Pad One");
  const std::vector<std::pair<int, std::string>> types = {
      {0, "UNKNOWN"}, {1, "XBOX_360"}, {2, "XBOX_ONE"}, {3, "PS_DUAL_SHOCK_3"},
      {4, "PS_DUAL_SHOCK_4"}, {5, "PS_DUAL_SENSE"}, {6, "SWITCH_JOY_CON_L"},
      {7, "SWITCH_JOY_CON_R"}, {8, "SWITCH_PRO_CON"}, {9, "SWITCH_HORI_PAD"}, {10, "?????"},
      {-1, "?????"}};
  for (const auto& [type, name] : types) {
    graphics_.padType = type;
    EXPECT_EQ(gVariables.GetStringSystemVariable(out, 71), name) << type;
  }
}

}  // namespace
