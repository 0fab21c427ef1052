/*
 * Tests the save/load script command and the commands that read and write variables inside save
 * files, by running short scripts through an InterpreterHarness inside a scratch game folder.
 * SetUp points the global GameFolder at that folder and empties gSaveStore and the recorded calls,
 * and TearDown puts both back, so no test sees another's saves. Each test builds a script with
 * ScriptBuilder, runs one frame, then checks the files on disk, flags such as SaveJustLoaded,
 * variable values and the reports the harness logged. Most tests save in one Run and load or read
 * in a later one, so the order of their Runs matters.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/data/SaveDataStore.h"
#include "game/shell/GameRecords.h"
#include "game/shell/InputState.h"
#include "game/shell/RuntimeGlobals.h"
#include "tests/doubles/CallLog.h"
#include "tests/support/InterpreterHarness.h"
#include "tests/support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

// Command codes given to ScriptBuilder::Add; for kSaveLoad the first argument picks the operation
// (0 saves and 1 loads in these tests) and the second is a slot number or a string variable
// holding a file name.
constexpr int32_t kSaveLoad = 220;
constexpr int32_t kReadSaveVariable = 221;
constexpr int32_t kWriteSaveVariable = 222;
// Variable ids are formed here as a base plus an index, so kNormalVariable + 1 and kStringVariable
// + 1 each name entry 1 of their range.
constexpr int32_t kNormalVariable = 2000000;
constexpr int32_t kStringVariable = 3000000;

class SaveLoadCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GameFolder is captured before it is replaced, so TearDown can restore the value other tests
    // expect.
    savedGameFolder_ = GameFolder;
    harness_ = std::make_unique<InterpreterHarness>((folder_.Path() / "game").string());
    // An ASSERT in SetUp ends the test at once when the harness could not load the game.
    ASSERT_TRUE(harness_->loaded);
    GameFolder = (folder_.Path() / "game").string() + "/";
    gSaveStore = SaveDataStore();
    ClearRecordedCalls();
  }
  void TearDown() override {
    gSaveStore = SaveDataStore();
    harness_.reset();
    GameFolder = savedGameFolder_;
  }
  // Run steps exactly one frame, so work the commands leave for the frame's end has already
  // happened once it returns.
  void Run(const ScriptBuilder& script) {
    harness_->StartMain(script.Build());
    harness_->StepFrame();
  }
  fs::path GamePath(const std::string& name) const { return folder_.Path() / "game" / name; }
  static int32_t Number(int32_t id) { return gVariables.GetNumberVariable(id, 0, nullptr); }
  static void SetNumber(int32_t id, int32_t value) { gVariables.SetNumberVariable(id, value, nullptr); }

  ScratchFolder folder_{"save-commands"};
  std::unique_ptr<InterpreterHarness> harness_;
  std::string savedGameFolder_;
};

TEST_F(SaveLoadCommandsTest, SaveBySlotOrByFileName) {
  // Slot 3 becomes the two-digit name SaveData03.sav under the Save folder.
  Run(ScriptBuilder().Add(kSaveLoad, {0, 3}));
  EXPECT_TRUE(fs::exists(GamePath("Save/SaveData03.sav")));
  gVariables.SetStringVariable(kStringVariable + 1, nullptr, "mine.sav");
  // When the second argument is a string variable id, its text is taken as a file name relative to
  // the game folder.
  Run(ScriptBuilder().Add(kSaveLoad, {0, kStringVariable + 1}));
  EXPECT_TRUE(fs::exists(GamePath("mine.sav")));
  EXPECT_TRUE(InterpreterHarness::Reports().empty());
}

TEST_F(SaveLoadCommandsTest, NamesOutsideTheGameFolderAreRefused) {
  for (const char* name : {"..\\up.sav", "C:x.sav"}) {
    // Recorded calls are cleared on each pass so the size check counts only the report for this
    // name; argument 2 of that report echoes the refused name.
    ClearRecordedCalls();
    gVariables.SetStringVariable(kStringVariable + 1, nullptr, name);
    Run(ScriptBuilder().Add(kSaveLoad, {0, kStringVariable + 1}));
    ASSERT_EQ(InterpreterHarness::Reports().size(), 1u) << name;
    EXPECT_EQ(InterpreterHarness::Reports()[0].arguments[1],
              "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)");
    EXPECT_EQ(InterpreterHarness::Reports()[0].arguments[2], name);
  }
  // A refused name also writes nothing.
  EXPECT_FALSE(fs::exists(GamePath("C:x.sav")));
}

TEST_F(SaveLoadCommandsTest, LoadRestoresTheSaveAndStopsTheFrame) {
  // 11 is saved, then 22 is set; reading 11 after the load shows the save replaced the live value.
  SetNumber(kNormalVariable + 1, 11);
  Run(ScriptBuilder().Add(kSaveLoad, {0, 2}));
  SetNumber(kNormalVariable + 1, 22);
  Run(ScriptBuilder().Add(kSaveLoad, {1, 2}));
  EXPECT_TRUE(SaveJustLoaded);
  EXPECT_TRUE(ReloadPending);  // the next frame rebuilds the game around the save
  EXPECT_EQ(Number(kNormalVariable + 1), 11);
  // A null command list shows the load ended the running script within the same frame.
  EXPECT_EQ(gScreenState.mainInterpreter.commandList, nullptr);
}

// The map was edited after the save: it has two events fewer than the save.
// The load goes on with the saved events and warns the player once.
TEST_F(SaveLoadCommandsTest, LoadIntoAMapThatLostEventsWarnsOnce) {
  const size_t mapEvents = gMapState.events.size();
  gMapState.events.resize(mapEvents + 2);
  gMapState.events.back().X = 14;
  Run(ScriptBuilder().Add(kSaveLoad, {0, 2}));
  ASSERT_TRUE(InterpreterHarness::Reports().empty());
  Run(ScriptBuilder().Add(kSaveLoad, {1, 2}));
  ASSERT_TRUE(SaveJustLoaded);
  // The event count and the last event's X of 14 come from the save rather than from the current
  // map.
  ASSERT_EQ(gMapState.events.size(), mapEvents + 2);
  EXPECT_EQ(gMapState.events.back().X, 14);
  const std::vector<LoggedCall> reports = InterpreterHarness::Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].arguments,
            (std::vector<std::string>{
                "1",
                "【警告】エディットにより、これから表示しようとしているマップのイベント数が、セーブ時より少なくなっています！",
                "安全のため、この後、マップを再移動するなどして、マップの再読み込みを行ってください。",
                "このままイベントを起動させると、IDズレや強制終了エラーが発生する可能性があります"}));
  // Reports stay held back for the rest of the load.
  EXPECT_NE(gSystemState.StopFrameFlag, 0);
}

TEST_F(SaveLoadCommandsTest, InputSwitchesTravelWithTheSave) {
  constexpr int32_t kInputEnable = 126;
  constexpr int32_t kButtonsOffForThePlayer = 0x100 | 0x01 | 0x80;  // confirm, up
  constexpr int32_t kMouseOff = 1 << 28 | 0x100 | 1;
  Run(ScriptBuilder()
          .Add(kInputEnable, {kButtonsOffForThePlayer})
          .Add(kInputEnable, {kMouseOff})
          .Add(kSaveLoad, {0, 6}));
  // The input state is reset between save and load, so the checked values can only come from the
  // save.
  gInputState = InputState();
  Run(ScriptBuilder().Add(kSaveLoad, {1, 6}));
  ASSERT_TRUE(SaveJustLoaded);
  EXPECT_EQ(gInputState.confirmEnabled, 1);
  EXPECT_EQ(gInputState.upEnabled, 1);
  EXPECT_EQ(gInputState.playerControl, (std::array<uint8_t, 7>{0, 1, 1, 0, 1, 1, 1}));
  EXPECT_EQ(gInputState.mouseEnabled, 0);
  EXPECT_EQ(gInputState.padEnabled, 1);
  // Reset again so later tests do not start with these switches.
  gInputState = InputState();
}

TEST_F(SaveLoadCommandsTest, LoadOfAMissingSlotGoesOn) {
  // Slot 9 was never saved; neither the load nor the command with operation 3 loads anything or
  // reports.
  Run(ScriptBuilder().Add(kSaveLoad, {1, 9}).Add(kSaveLoad, {3, 9}));
  EXPECT_FALSE(SaveJustLoaded);
  EXPECT_TRUE(InterpreterHarness::Reports().empty());
}

TEST_F(SaveLoadCommandsTest, ParallelEventsMayNotLoad) {
  Run(ScriptBuilder().Add(kSaveLoad, {0, 2}));
  // StartMain and StepFrame are called apart so isParallel can be set in between, which Run does
  // not allow.
  harness_->StartMain(ScriptBuilder().Add(kSaveLoad, {1, 2}).Build());
  gScreenState.mainInterpreter.isParallel = 1;
  harness_->StepFrame();
  EXPECT_FALSE(SaveJustLoaded);
  ASSERT_EQ(InterpreterHarness::Reports().size(), 1u);
  EXPECT_EQ(InterpreterHarness::Reports()[0].arguments[1],
            "【エラー】クラッシュの危険があるため、並列実行イベント内でのロードはできません！");
}

TEST_F(SaveLoadCommandsTest, VariablesInsideSavesAreReadAndWritten) {
  SetNumber(kNormalVariable + 1, 42);
  Run(ScriptBuilder().Add(kSaveLoad, {0, 4}));
  // The id inside the save is the value of a variable when bit 0 is set.
  SetNumber(kNormalVariable + 10, kNormalVariable + 1);
  // The last argument has bit 0 set, so the id read is the value of kNormalVariable + 10, that is
  // kNormalVariable + 1, which held 42 in slot 4.
  Run(ScriptBuilder().Add(kReadSaveVariable, {kNormalVariable + 2, 4, kNormalVariable + 10, 1}));
  EXPECT_EQ(Number(kNormalVariable + 2), 42);

  SetNumber(kNormalVariable + 3, 7);
  // Copies kNormalVariable + 3 (7) into slot 5 under the id kNormalVariable + 1.
  Run(ScriptBuilder().Add(kWriteSaveVariable, {kNormalVariable + 3, 5, kNormalVariable + 1}));
  // Written at the frame's end; the store answers at once.
  EXPECT_TRUE(gSaveStore.writeBack.empty());
  // Emptying the store forces the next read to use the file written at the end of the previous
  // frame.
  gSaveStore = SaveDataStore();
  Run(ScriptBuilder().Add(kReadSaveVariable, {kNormalVariable + 4, 5, kNormalVariable + 1}));
  EXPECT_EQ(Number(kNormalVariable + 4), 7);

  gVariables.SetStringVariable(kStringVariable + 2, nullptr, "words");
  // Write and read of slot 5 fall in one frame, so the read is answered by the store before the
  // file is written.
  Run(ScriptBuilder()
          .Add(kWriteSaveVariable, {kStringVariable + 2, 5, kStringVariable + 3})
          .Add(kReadSaveVariable, {kStringVariable + 4, 5, kStringVariable + 3}));
  std::string text;
  EXPECT_EQ(gVariables.GetStringVariable(text, kStringVariable + 4, 0, nullptr), "words");
}

}  // namespace
