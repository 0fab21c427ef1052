/*
 * Checks the interpreter's command dispatch table and a set of small command handlers. The first
 * test compares each row of an expected table against `LookUpCommand`, then sweeps every unlisted
 * code in and around the bands, expecting no handler and `kNoOp`. The fixture builds an
 * `InterpreterHarness` in a scratch folder, with every message box answered `IDOK`. Each later
 * test builds a list with `ScriptBuilder`, runs it in the main interpreter for one frame and reads
 * the resulting globals (`gSystemState`, `gMapState`, `gScreenState`, variables). Globals a test
 * depends on are set first, and some are restored at its end.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/interpreter/RunLoop.h"
#include "game/shell/DebugLogWindow.h"
#include "game/shell/Hotkeys.h"
#include "platform/MessageBox.h"
#include "tests/support/InterpreterHarness.h"
#include "tests/support/ScratchFolder.h"

namespace {

using T = CommandTreatment;
using I = EventInterpreter;

// One expected row: the code, the handler member pointer `LookUpCommand` must return for it, and
// the treatment. A null handler is also a valid expectation, as for codes 1000 and 1001, which
// still continue.
struct Expected {
  int32_t code;
  CommandHandler handler;
  T treatment;
};

// Several codes share a handler (-1 and 172, 401 and 420, 402 and 421, and the three large
// fast-opcode codes), so a handler alone does not identify a row. Each row is looked up on its
// own, so row order has no effect.
const Expected kTable[] = {
    {-1, &I::EndEventProcessing, T::kDone},
    {101, &I::ExecMessageCommand, T::kReturn},
    {102, &I::ExecShowChoicesCommand, T::kReturn},
    {104, &I::CloseChoiceWindowCommand, T::kDone},
    {105, &I::CloseMessageWindowCommand, T::kDone},
    {106, &I::ExecCommentCommand, T::kContinue},
    {107, &I::ClearDebugLogCommand, T::kContinue},
    {111, &I::ExecNumberConditionCommand, T::kContinue},
    {112, &I::ExecStringConditionCommand, T::kContinue},
    {121, &I::ExecVariableOperationCommand, T::kContinue},
    {122, &I::ExecStringOperationCommand, T::kReturn},
    {123, &I::ExecKeyInputCommand, T::kReturn},
    {124, &I::ExecExtendedVariableCommand, T::kContinue},
    {125, &I::ExecSimulateInputCommand, T::kContinue},
    {126, &I::ExecInputEnableCommand, T::kContinue},
    {130, &I::ExecTransferCommand, T::kReturn},
    {140, &I::ExecSoundCommand, T::kContinue},
    {141, &I::ObsoleteVoiceCommand, T::kContinue},
    {150, &I::ExecPictureCommand, T::kContinue},
    {151, &I::ExecScreenToneCommand, T::kReturn},
    {160, &I::SetTransitionCommand, T::kDone},
    {161, &I::PrepareTransitionCommand, T::kReturn},
    {162, &I::ExecRunTransitionCommand, T::kReturn},
    {170, &I::ExecLoopStartCommand, T::kContinue},
    {171, &I::BreakLoop, T::kContinue},
    {172, &I::EndEventProcessing, T::kDone},
    {173, &I::ExecEraseEventCommand, T::kReturn},
    {174, &I::ReturnToTitleCommand, T::kDone},
    {175, &I::ExecEndGameCommand, T::kReturn},
    {176, &I::ExecLoopContinueCommand, T::kContinue},
    {177, &I::FreezeMapDisplayCommand, T::kDone},
    {178, &I::UnfreezeMapDisplayCommand, T::kDone},
    {179, &I::ExecCountedLoopStartCommand, T::kContinue},
    {180, &I::WaitFramesCommand, T::kDone},
    {201, &I::ExecMoveRouteCommand, T::kReturn},
    {202, &I::WaitForMoveRoutesCommand, T::kDone},
    {210, &I::ExecCallCommonEventCommand, T::kReturn},
    {211, &I::ReserveEventCommand, T::kDone},
    {213, &I::ExecJumpToLabelCommand, T::kContinue},
    {220, &I::ExecSaveLoadCommand, T::kReturn},
    {221, &I::ExecReadSaveVariableCommand, T::kReturn},
    {222, &I::ExecWriteSaveVariableCommand, T::kReturn},
    {230, &I::SetCharacterUpdateCommand, T::kDone},
    {231, &I::ClearCharacterUpdateCommand, T::kDone},
    {240, &I::ChangeChipFlagsCommand, T::kDone},
    {241, &I::ChangeTileSetCommand, T::kDone},
    {242, &I::ExecSetTilesCommand, T::kReturn},
    {250, &I::ExecDatabaseCommand, T::kContinue},
    {251, &I::ExecDBCsvCommand, T::kContinue},
    {252, &I::ExecDBInsertCommand, T::kContinue},
    {260, &I::ExecDownloadCommand, T::kReturn},
    {270, &I::ExecPartyCommand, T::kReturn},
    {280, &I::ShakeScreenCommand, T::kDone},
    {281, &I::ExecScrollCommand, T::kReturn},
    {290, &I::ExecEffectCommand, T::kReturn},
    {300, &I::ExecInsertCommonCommand, T::kReturn},
    {401, &I::ExecCaseCommand, T::kContinue},
    {402, &I::ExecUnlinkedCaseCommand, T::kContinue},
    {420, &I::ExecCaseCommand, T::kContinue},
    {421, &I::ExecUnlinkedCaseCommand, T::kContinue},
    {498, &I::ExecLoopEndCommand, T::kContinue},
    {499, &I::ExecBranchEndCommand, T::kContinue},
    {1000, nullptr, T::kContinue},
    {1001, nullptr, T::kContinue},
    {1002, &I::StopBatchCommand, T::kDone},
    {10001, &I::ExecSystemOperationCommand, T::kReturn},
    {103000, &I::ExecFastOpcode, T::kContinue},
    {111003, &I::ExecFastOpcode, T::kContinue},
    {498001, &I::ExecFastOpcode, T::kContinue},
};

TEST(CodeTableTest, EveryCodeGetsItsHandlerAndTreatment) {
  std::set<int32_t> listed;
  for (const Expected& row : kTable) {
    // The streamed code names the failing row in the failure message.
    const CommandEntry entry = LookUpCommand(row.code);
    EXPECT_TRUE(entry.handler == row.handler) << row.code;
    EXPECT_EQ(entry.treatment, row.treatment) << row.code;
    // Listed codes are collected so the sweep below leaves them out; 1000 to 1002, for example,
    // fall inside its 0 to 1010 range.
    listed.insert(row.code);
  }
  // Every other code of the bands, and around them, does nothing.
  std::vector<int32_t> others = {INT32_MIN, -1000, -2, 5000, 9999, 10000, 10002, 102999};
  // With the boundary values above, this reaches past both edges of the low band; 108, for
  // example, is unlisted and must come back as `kNoOp`.
  for (int32_t code = 0; code <= 1010; ++code) others.push_back(code);
  for (const int32_t code : others) {
    if (listed.count(code) != 0) continue;
    const CommandEntry entry = LookUpCommand(code);
    EXPECT_TRUE(entry.handler == nullptr) << code;
    EXPECT_EQ(entry.treatment, T::kNoOp) << code;
  }
}

// Normal variable 1 += 1: the commands that ran count themselves.
const std::vector<int32_t> kCountUp = {2000001, 1, 0, 0x100};
// Cast to `size_t` so the result compares directly with unsigned literals such as `1u`.
size_t CountedUp() { return static_cast<size_t>(InterpreterHarness::Number(2000001)); }

class CommandDispatchTest : public ::testing::Test {
 protected:
  // The hook keeps any message box from blocking a test. The `ASSERT` stops the test before any
  // step runs against a harness that failed to load.
  void SetUp() override {
    platform::SetMessageBoxHook([](const platform::MessageBoxRecord&) { return platform::IDOK; });
    harness_ = std::make_unique<InterpreterHarness>((folder_.Path() / "game").string());
    ASSERT_TRUE(harness_->loaded);
  }
  void TearDown() override {
    // The harness is destroyed before the hook is removed, so a box raised during teardown is
    // still answered.
    harness_.reset();
    platform::SetMessageBoxHook(nullptr);
  }
  // Static because it only reaches the global screen state, not the fixture.
  static EventInterpreter& Main() { return gScreenState.mainInterpreter; }
  // Runs the list in the main interpreter for one frame.
  void Run(const ScriptBuilder& script, int32_t commonId = -1) {
    // Exactly one frame is stepped, so effects that need a later frame call `StepFrame` again in
    // the test.
    harness_->StartMain(script.Build(), -1, commonId);
    harness_->StepFrame();
  }

  // Each test gets its own scratch folder, and the harness in `SetUp` loads the game from its
  // `game` subfolder.
  ScratchFolder folder_{"dispatch"};
  std::unique_ptr<InterpreterHarness> harness_;
};

TEST_F(CommandDispatchTest, SkippedCodesCountAsCommands) {
  // Codes 253, 999 and 5000 are `kNoOp` in the table and 1000 has no handler, so nothing here
  // reports; 4 skipped commands plus 2 loop passes give the expected 6.
  Run(ScriptBuilder().Add(253).Add(999).Add(5000).Add(1000));
  // Two loop passes, four skipped commands; the end ends the batch.
  EXPECT_EQ(gSystemState.FrameCommandCounter, 6);
  // Once the list has ended, the interpreter drops it.
  EXPECT_EQ(Main().commandList, nullptr);
  EXPECT_TRUE(harness_->Reports().empty());
}

TEST_F(CommandDispatchTest, ADamagedListEndsAtItsLastCommand) {
  std::vector<EventCommand> list = ScriptBuilder().Add(121, kCountUp).Build();
  // Dropping the last element `Build` produced leaves the list without whatever `Build` put at its
  // end. The one 121 command still runs once and the list is then cleared.
  list.pop_back();
  harness_->StartMain(list);
  harness_->StepFrame();
  EXPECT_EQ(Main().commandList, nullptr);
  EXPECT_EQ(CountedUp(), 1u);
}

TEST_F(CommandDispatchTest, ReservationsByNumber) {
  // Gives index 9 a script so the clamping cases below can land on it as the last common event.
  InterpreterHarness::GiveCommon(9, ScriptBuilder().Build());
  struct Case {
    int32_t commonId;
    int32_t operand;
    int32_t reserved;
  };
  // Worked through: 600100 from common 7 stays at 7, 600099 from 0 would go below 0 and stays at
  // 0, and 600200 from 7 lands on 9. The 5000xx forms are absolute: 3 is taken, but 10 is past the
  // last event and gives -1.
  const Case cases[] = {
      {7, 600100, 7},    // this common event
      {0, 600099, 0},    // clamped at the first
      {7, 600200, 9},    // clamped at the last
      {-1, 500003, 3},
      {-1, 500010, -1},  // beyond the last common event: none
  };
  for (const Case& c : cases) {
    // Reset per case so a case that reserves nothing reads -1 rather than the previous case's
    // result.
    gSystemState.nextEvent = -1;
    harness_->StartMain(ScriptBuilder().Add(211, {c.operand}).Add(180, {5}).Build(), -1,
                        c.commonId);
    // The handler is called directly, not through a frame, so the line and current command must
    // point at the 211 entry for it to read the operand.
    Main().line = 0;
    Main().currentCommand = &Main().ownCommands[0];
    Main().ReserveEventCommand();
    EXPECT_EQ(gSystemState.nextEvent, c.reserved) << c.operand;
  }
}

TEST_F(CommandDispatchTest, AMapEventIsStartedByItsId) {
  Game_Event& guard = harness_->GiveEvent(0, ScriptBuilder().Add(121, kCountUp).Build());
  Game_Event& sign = harness_->GiveEvent(1, {});
  // Reserves the guard, then the sign, then id 99. Only the guard, which has commands, gets a
  // start request.
  Run(ScriptBuilder().Add(211, {guard.Id}).Add(211, {sign.Id}).Add(211, {99}).Add(180, {1}));
  EXPECT_EQ(guard.StartRequested, 1);
  EXPECT_EQ(sign.StartRequested, 0);  // no commands
  // The main interpreter starts it once the running list ends.
  harness_->StepFrame();
  // The guard's 121 command ran on the second frame, after the main list had ended.
  EXPECT_EQ(CountedUp(), 1u);
}

TEST_F(CommandDispatchTest, ChipFlagsChangeAndComeBack) {
  // Defaults differ from the current flags (5 against 0), so the later restore is visible across
  // all 40 entries.
  gMapState.tileFlags.assign(40, 0);
  gMapState.defaultTileFlags.assign(40, 5);
  gVariables.SetNumberVariable(2000003, 33, nullptr);
  // Cleared so the check below shows the 240 commands raised the request themselves.
  RendererRefreshRequest = 0;
  Run(ScriptBuilder()
          .Add(240, {8, 111})        // chip number 8: base chip 32
          .Add(240, {2000003, 222})  // a variable: index 33
          .Add(240, {9999, 333}));   // outside the table
  EXPECT_EQ(gMapState.tileFlags[32], 111);
  EXPECT_EQ(gMapState.tileFlags[33], 222);
  EXPECT_EQ(RendererRefreshRequest, 1);
  // This operand puts the whole table back to the tileset defaults.
  Run(ScriptBuilder().Add(240, {-1000000}));
  EXPECT_EQ(gMapState.tileFlags, std::vector<int32_t>(40, 5));
}

// The drawing follows the flags: a chip moves to the pass its new flags
// give, and back when the tileset's flags are restored.
TEST_F(CommandDispatchTest, AChipFlagChangeMovesTheChipsDrawingPass) {
  // Switches to the map scene so its renderer exists and recomputes draw kinds.
  harness_->UseMapScene();
  const MapRenderer& renderer = harness_->scene.mapScene.renderer;
  // Index 32 is written below, so a smaller table stops the test here.
  ASSERT_GT(gMapState.tileFlags.size(), 32u);
  gMapState.tileFlags[32] = 0;
  // The defaults copy the current flags, so the final restore step sets entry 32 back to 0.
  gMapState.defaultTileFlags = gMapState.tileFlags;
  const struct {
    int32_t chip, flags;
    uint8_t kind;
  } steps[] = {{8, 0x10, 2}, {8, 0x100, 1}, {-1000000, 0, 0}};
  for (const auto& step : steps) {
    Run(ScriptBuilder().Add(240, {step.chip, step.flags}));
    EXPECT_EQ(renderer.drawKinds[32], step.kind) << "chip " << step.chip << " flags " << step.flags;
  }
}

TEST_F(CommandDispatchTest, AVariableChipOf16OrMoreMovesUpForOldOrCodePageData) {
  // Saved here and put back at the end, because `gBasicInfo` is global and later tests read it.
  const int16_t savedVersion = gBasicInfo.shortSettings[kDataVersionSlot];
  const int32_t savedEncoding = gBasicInfo.dataEncoding;
  struct Case {
    int16_t version;
    int32_t encoding;
    int32_t chip;
    size_t written;
  };
  // A variable chip of 20 is written at 20 only for version 250 with encoding 1. Version 229 with
  // encoding 1, or version 250 with encoding 0, moves it up by 16 to 36; chip 16 moves to 32. Chip
  // 15 stays at 15 even with encoding 0.
  const Case cases[] = {
      {250, 1, 20, 20}, {250, 0, 20, 36}, {229, 1, 20, 36}, {229, 0, 16, 32}, {250, 0, 15, 15},
  };
  for (const Case& c : cases) {
    gBasicInfo.shortSettings[kDataVersionSlot] = c.version;
    gBasicInfo.dataEncoding = c.encoding;
    // Reset per case so exactly one entry holds 7.
    gMapState.tileFlags.assign(40, 0);
    gVariables.SetNumberVariable(2000003, c.chip, nullptr);
    Run(ScriptBuilder().Add(240, {2000003, 7}));
    std::vector<int32_t> expected(40, 0);
    expected[c.written] = 7;
    EXPECT_EQ(gMapState.tileFlags, expected)
        << "version " << c.version << ", encoding " << c.encoding << ", chip " << c.chip;
  }
  gBasicInfo.shortSettings[kDataVersionSlot] = savedVersion;
  gBasicInfo.dataEncoding = savedEncoding;
}

TEST_F(CommandDispatchTest, AnotherTileSetIsTaken) {
  TileSet second;
  second.imageNames[0] = "Second.png";
  // Image slot 31 is expected in `autotileImageNames[30]`, one index lower.
  second.imageNames[31] = "Auto31.png";
  second.flags = {7, 8};
  second.tags = {1};
  gMapState.tileSetList.sets.push_back(second);
  // The new set's index is the last one, so the first 241 command selects it.
  const size_t index = gMapState.tileSetList.sets.size() - 1;
  RendererRefreshRequest = 0;
  // The second 241 asks for set 99. The expectations below show it leaves the first change in
  // place.
  Run(ScriptBuilder().Add(241, {static_cast<int32_t>(index)}).Add(241, {99}));
  EXPECT_EQ(gMapState.baseImageName, "Second.png");
  EXPECT_EQ(gMapState.autotileImageNames[30], "Auto31.png");
  EXPECT_EQ(gMapState.tileFlags, (std::vector<int32_t>{7, 8}));
  EXPECT_EQ(gMapState.defaultTileFlags, (std::vector<int32_t>{7, 8}));
  EXPECT_EQ(gMapState.tileTags, (std::vector<uint8_t>{1}));
  EXPECT_EQ(RendererRefreshRequest, 1);
}

TEST_F(CommandDispatchTest, ShakesStartPerAxisAndStopTogether) {
  gVariables.SetNumberVariable(2000002, 29, nullptr);
  // Matching the expected array to the operands: the low hex digit becomes a power-of-two
  // amplitude and the next one a speed, so 0x132 gives 4 and 8 and 0x045 gives 32 and 16. Slots 4
  // and 5 hold each duration plus one: 29 from variable 2000002 becomes 30, and 10 becomes 11.
  Run(ScriptBuilder().Add(280, {0x132, 2000002}).Add(280, {0x045, 10}));
  // Kind 1 on x: amplitude 2^2, speed 2^3, 30 frames; kind 0 on y.
  EXPECT_EQ(gMapState.shakeState,
            (std::array<int32_t, 10>{4, 8, 32, 16, 30, 11, 0, 0, 1, 1}));
  // Stopping clears both duration slots but leaves the amplitude in slot 0 at 4.
  Run(ScriptBuilder().Add(280, {0x200}));
  EXPECT_EQ(gMapState.shakeState[4], 0);
  EXPECT_EQ(gMapState.shakeState[5], 0);
  EXPECT_EQ(gMapState.shakeState[0], 4);
}

TEST_F(CommandDispatchTest, SmallInlineCommands) {
  // The log window is opened so code 107 has text to clear and must flag a refresh.
  DebugLogWindowOpen = 1;
  DebugLogText = "old";
  Run(ScriptBuilder().Add(107).Add(202).Add(231).Add(177));
  EXPECT_EQ(DebugLogText, "");
  EXPECT_TRUE(DebugLogRefreshPending);
  EXPECT_EQ(Main().waitMoves, 0);  // nothing moves: cleared by the next pass
  EXPECT_EQ(gScreenState.MoveDuringEvents, 0);
  EXPECT_EQ(gScreenState.mapDisplay, 0);
  // `rfind` at position 0 is a prefix test: code 177 must have captured the draw target as the
  // last graphics call.
  EXPECT_EQ(harness_->graphics.lines.back().rfind("CaptureDrawTargetToGraph(0,0,", 0), 0u);
  // Codes 230 and 178 undo what 231 and 177 did above.
  Run(ScriptBuilder().Add(230).Add(178));
  EXPECT_EQ(gScreenState.MoveDuringEvents, 1);
  EXPECT_EQ(gScreenState.mapDisplay, 1);
  // Reset because the window flag is global.
  DebugLogWindowOpen = 0;
}

TEST_F(CommandDispatchTest, TheObsoleteVoiceCommandReportsEveryTime) {
  // Two 141 commands produce two reports, not one shared report.
  Run(ScriptBuilder().Add(141).Add(141));
  ASSERT_EQ(harness_->Reports().size(), 2u);
  EXPECT_EQ(harness_->Reports()[0].arguments[2], "この処理は実行されません。");
  EXPECT_EQ(harness_->Reports()[0].arguments[3], "<processing point>");
}

TEST_F(CommandDispatchTest, ReturnToTitleEndsTheListAndTheFrame) {
  ResetHistory = 0;
  // Code 174 ends the frame, so the 121 command after it never runs and the count stays 0.
  Run(ScriptBuilder().Add(174).Add(121, kCountUp));
  EXPECT_EQ(gSystemState.SceneMode, 0);
  EXPECT_EQ(ResetHistory, 2);
  EXPECT_EQ(Main().commandList, nullptr);
  EXPECT_EQ(CountedUp(), 0u);
}

TEST_F(CommandDispatchTest, PreparingATransitionWaitsForTheWindows) {
  // With a window open, code 161 waits: the line stays at 0 and the screen is not held.
  gSystemState.windowFlag = 1;
  Run(ScriptBuilder().Add(161).Add(121, kCountUp));
  EXPECT_EQ(Main().line, 0);
  EXPECT_EQ(gSystemState.screenHeld, 0);
  gSystemState.windowFlag = 0;
  // Once the window closes, the next frame finishes the hold and the 121 command runs.
  harness_->StepFrame();
  EXPECT_EQ(gSystemState.screenHeld, 1);
  EXPECT_EQ(CountedUp(), 1u);
}

TEST_F(CommandDispatchTest, SettingTheTransitionKeepsItsThreeValues) {
  // The low 16 bits (45) become the time and bit 16 becomes option 1.
  Run(ScriptBuilder().Add(160, {-1, 0x10000 | 45}));
  EXPECT_EQ(gScreenState.transitionEntry, -1);
  EXPECT_EQ(gScreenState.transitionTime, 45);
  EXPECT_EQ(gScreenState.transitionOption, 1);
  EXPECT_EQ(gSystemState.transitionTime, 45);
  gVariables.SetNumberVariable(2000004, 12, nullptr);
  // A third operand names a variable whose value, 12, replaces the literal time.
  Run(ScriptBuilder().Add(160, {-1, 0x10000 | 45, 2000004}));
  EXPECT_EQ(gScreenState.transitionTime, 12);
}

TEST_F(CommandDispatchTest, TheRunawayCountStopsABatch) {
  harness_->StartMain(ScriptBuilder().Add(121, kCountUp).Add(121, kCountUp).Build());
  // Starting two below the limit, both 121 commands still run (count 2). The call then returns
  // true, with the line left at 1.
  gSystemState.FrameCommandCounter = kFrameCommandLimit - 2;
  Main().line = 0;
  EXPECT_TRUE(Main().ExecuteEventCommands());
  EXPECT_EQ(CountedUp(), 2u);
  EXPECT_EQ(Main().line, 1);
}

}  // namespace
