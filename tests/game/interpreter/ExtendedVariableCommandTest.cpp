/*
 * Drives the interpreter's extended variable command and reads the result from normal variable 1.
 * Each case sets up globals such as the map, events, variables, input and pictures, then packs a
 * source kind, an operator, a clamp bit and property numbers into the flags argument. SetUp resets
 * the variable store, the interpreter and a 20 by 15 map before every case, and saves the
 * test-play and position-stop flags, which TearDown restores along with an empty picture list.
 * Most cases go through Run, which seeds the target, builds the command, requires it to report
 * success and returns the stored value.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "game/interpreter/ExtendedVariableCommand.h"
#include "game/presentation/PictureList.h"
#include "game/shell/GameRecords.h"
#include "game/shell/InputState.h"
#include "tests/doubles/RecordingGraphics.h"
#include "tests/game/interpreter/InterpreterTestSupport.h"

namespace {

// Run reads its answer from variableBlocks[0][1], so this target and that read must keep naming
// the same slot.
constexpr int32_t kTarget = 2000001;  // normal variable 1
// The source kind sits in bits 12 to 15 of the flags (1 to 4 here). As the cases below pack it,
// the operator goes from bit 8 up, the clamp flag in bit 0 and the position property from bit 16
// up, while 0x10 and 0x20 mark an indirect target and half-tile coordinates.
constexpr int32_t kCharacterSource = 0x1000;
constexpr int32_t kPositionSource = 0x2000;
constexpr int32_t kSystemSource = 0x3000;
constexpr int32_t kPictureSource = 0x4000;

class ExtendedVariableCommandTest : public InterpreterTestBase {
 protected:
  void SetUp() override {
    InterpreterTestBase::SetUp();
    gVariables.ResetVariableStore();
    ResetEventInterpreter(interpreter_);
    interpreter_.mapId = kTestMap;
    interpreter_.eventId = 12;
    // Width and height are set before AllocateMapLayers so the layers come out 20 by 15; the
    // half-tile limits X 39 and Y 29 in the position report match this size, and the ASSERT ends
    // the case if allocation fails.
    gMapState.map.header.width = 20;
    gMapState.map.header.height = 15;
    ASSERT_TRUE(gMapState.map.AllocateMapLayers());
    gSystemState.transferPending = 0;
    gInputState = InputState();
    // Cleared so the one-time out-of-map report can fire again in each case.
    PositionCheckFired = false;
    // These globals outlive the fixture and the position-check case changes them, so they are
    // saved here and put back in TearDown.
    savedTestPlay_ = TestPlayFlag;
    savedStopFlag_ = PosErrorStopFlag;
    gPictures = PictureList();
  }
  void TearDown() override {
    TestPlayFlag = savedTestPlay_;
    PosErrorStopFlag = savedStopFlag_;
    gPictures = PictureList();
    InterpreterTestBase::TearDown();
  }

  // Runs the command with the target holding `before`; the value stored.
  int32_t Run(int32_t flags, int32_t a, int32_t b, int32_t before = 0) {
    // Seeding the target lets operators that combine with the old value see `before`, and it makes
    // a run that stores nothing return `before` unchanged.
    interpreter_.WriteNumberArg(kTarget, before);
    // The arguments are the leading 124, the target, the packed flags and the two operands a and
    // b; what the operands mean depends on the source kind.
    command_.arguments = {124, kTarget, flags, a, b};
    interpreter_.currentCommand = &command_;
    // Every run through this helper also checks that the command reports success, even for inputs
    // that store nothing.
    EXPECT_TRUE(interpreter_.ExecExtendedVariableCommand());
    return gVariables.variableBlocks[0][1];
  }

  // Its eventId is what system property 14 and the character operand -1 resolve to.
  EventInterpreter interpreter_;
  EventCommand command_;
  int savedTestPlay_ = 0;
  int savedStopFlag_ = 0;
};

TEST_F(ExtendedVariableCommandTest, OperatorsSaturateAndClamp) {
  // Traced from the rows: 1999999999 + 5 saturates at 2000000000, or at 999999 with the clamp bit.
  // 100000 * 100000 also stops at 2000000000. Dividing 17 by 0 leaves 17, and 17 modulo 0 gives 0.
  // -17 / 5 and -17 % 5 truncate toward zero, to -3 and -2. INT_MIN / -1 gives INT_MAX and INT_MIN
  // % -1 gives 0. Operators 6 and 7 keep the larger and the smaller value, and 8 stores the
  // absolute value of x.
  struct Case {
    int32_t operation, clamp, before, x, expected;
  };
  // x is this interpreter's event id (system property 14).
  const std::vector<Case> cases = {
      {0, 0, 5, -3, -3},
      {1, 0, 1999999999, 5, 2000000000},
      {1, 1, 1999999999, 5, 999999},
      {2, 0, -1999999999, 5, -2000000000},
      {3, 0, 100000, 100000, 2000000000},
      {3, 1, -100, 100000, -999999},
      {4, 0, 17, 0, 17},
      {4, 0, -17, 5, -3},
      {4, 0, INT_MIN, -1, INT_MAX},
      {5, 0, 17, 0, 0},
      {5, 0, -17, 5, -2},
      {5, 0, INT_MIN, -1, 0},
      {6, 0, 4, 9, 9},
      {7, 0, 4, 9, 4},
      {8, 0, 100, -7, 7},
      {9, 0, 100, -7, 100},  // no such operator: nothing stored
  };
  for (const Case& c : cases) {
    interpreter_.eventId = c.x;
    // Shift binds tighter than |, so the operator and the clamp bit land in their own bits without
    // extra parentheses.
    EXPECT_EQ(Run(kSystemSource | c.operation << 8 | c.clamp, 14, 0, c.before), c.expected)
        << c.operation << " " << c.before << " " << c.x;
  }
  // A source outside 1..4 stores nothing and leaves the map alone.
  gMapState.refreshNeeded = 0;
  // Source 5 with a prior 33 leaves 33, which shows only because Run seeds the target first.
  EXPECT_EQ(Run(0x5000, 14, 0, 33), 33);
  EXPECT_EQ(gMapState.refreshNeeded, 0);
  // A valid read does set refreshNeeded, so the zero just above shows that the bad source skips
  // this step.
  Run(kSystemSource, 14, 0);
  EXPECT_EQ(gMapState.refreshNeeded, 1);
}

TEST_F(ExtendedVariableCommandTest, IndirectTarget) {
  gVariables.variableBlocks[0][2] = 5;  // variable 2 names variable 5
  // Built by hand rather than with Run because the value lands in variable 5, not variable 1. 0x10
  // makes variable 2's content 5 the real target. System property 15 reads 20 here, matching the
  // map width set in SetUp.
  command_.arguments = {124, 2000002, 0x10 | kSystemSource, 15, 0};
  interpreter_.currentCommand = &command_;
  interpreter_.ExecExtendedVariableCommand();
  EXPECT_EQ(gVariables.variableBlocks[0][5], 20);
}

TEST_F(ExtendedVariableCommandTest, CharacterProperties) {
  // Operand -1 names the running interpreter's own event, which property 10 confirms by answering
  // 12.
  Game_Event& event = gMapState.events[1];  // id 12
  event.X = 9;
  event.Y = -1;
  event.Height = 6;
  event.Direction = 7;
  event.ImageIndexList = {4};
  event.PageIndex = 2;
  event.Trigger = 1;
  event.Page.bytes = {0, 3, 5};
  event.Pattern = 2;
  event.ChipLayout = 2;
  event.WasMoving = 1;
  gBasicInfo.settingBytes[kAnimationPatternSlot] = 5;
  struct Case {
    int32_t property, expected;
  };
  // Each pair is a property and its expected value. Property 2 answers the X of 9, and property 3
  // answers 29 though Y is -1. An unknown property such as 99 yields 0, unlike a missing
  // character, which yields -1.
  for (const Case& c : std::vector<Case>{{0, 4}, {1, 0}, {2, 9}, {3, 29}, {4, 6}, {5, 7},
                                         {8, 4}, {10, 12}, {13, 1}, {14, 3}, {15, 5},
                                         {16, 7}, {18, 0}, {21, 0}, {99, 0}}) {
    EXPECT_EQ(Run(kCharacterSource, -1, c.property), c.expected) << c.property;
  }
  // The page number is that of the page the appearance refresh applies: an
  // event without pages has none (0), though its PageIndex stays.
  event.Source.pages.clear();
  EXPECT_EQ(Run(kCharacterSource, -1, 12), 0);
  EXPECT_EQ(event.PageIndex, 2);
  // Without an active page.
  event.PageIndex = -1;
  EXPECT_EQ(Run(kCharacterSource, 12, 12), 0);
  EXPECT_EQ(Run(kCharacterSource, 12, 13), -1);
  EXPECT_EQ(Run(kCharacterSource, 12, 14), 0);
  EXPECT_EQ(Run(kCharacterSource, 12, 16), 0);
  EXPECT_EQ(Run(kCharacterSource, 12, 17), 0);
  // The player: event-only properties 0, page answers as without a page,
  // 17 by its own rule.
  gPlayer.IsPlayer = 1;
  gPlayer.JumpCounter = 3;
  EXPECT_EQ(Run(kCharacterSource, -2, 10), -2);
  EXPECT_EQ(Run(kCharacterSource, -2, 13), -1);
  EXPECT_EQ(Run(kCharacterSource, -2, 14), 0);
  EXPECT_EQ(Run(kCharacterSource, -2, 17), 1);
  // No such character.
  EXPECT_EQ(Run(kCharacterSource, 77, 0, 9), -1);
  EXPECT_EQ(Run(kCharacterSource, -9, 0, 9), -1);
}

// A page whose condition a script makes true in this frame is the answer at
// once, though the event keeps running its old page until the map refreshes.
TEST_F(ExtendedVariableCommandTest, ThePageNumberIsThePageJustApplied) {
  Game_Event& event = gMapState.events[1];  // id 12
  EventPage always;
  EventPage second;
  second.conditions.flags[0] = 0x21;  // used, equal
  second.conditions.leftIds[0] = 2000005;
  second.conditions.rightValues[0] = 1;
  event.Source.pages = {always, second};
  // Variable 5 starts at 0, so only the first page holds and RefreshPage leaves PageIndex at 0.
  event.RefreshPage(0);
  ASSERT_EQ(event.PageIndex, 0);
  // Page numbers are one-based: page index 0 answers 1.
  EXPECT_EQ(Run(kCharacterSource, 12, 12), 1);
  gVariables.variableBlocks[0][5] = 1;
  // After variable 5 becomes 1, the query answers 2 and records index 1 in AppliedPage, while
  // PageIndex stays 0.
  EXPECT_EQ(Run(kCharacterSource, 12, 12), 2);
  EXPECT_EQ(event.PageIndex, 0);
  EXPECT_EQ(event.AppliedPage, 1);
}

// The character operand is read twice, as the transfer command reads it: a
// variable may name the variable that holds the character.
TEST_F(ExtendedVariableCommandTest, TheCharacterOperandIsReadTwice) {
  // Operand 2000002 reads variable 2, giving 2000003, and that is read again to give 40, so
  // character 40 answers its id 40. Operand 2000004 reads 3, and the second read leaves 3 as it
  // is. A plain 12 passes through both reads unchanged.
  gVariables.variableBlocks[0][2] = 2000003;
  gVariables.variableBlocks[0][3] = 40;
  gVariables.variableBlocks[0][4] = 3;
  EXPECT_EQ(Run(kCharacterSource, 2000002, 10), 40);
  EXPECT_EQ(Run(kCharacterSource, 2000004, 10), 3);
  EXPECT_EQ(Run(kCharacterSource, 12, 10), 12);
}

TEST_F(ExtendedVariableCommandTest, ErasedEventsAnswerMinusOneFromVersion321) {
  Game_Event& event = gMapState.events[0];  // id 3
  event.Erased = 1;
  event.PageIndex = 0;
  event.Trigger = 2;
  // Erased event 3 answers -1 for properties 13 and 20 at the fixture's data version, yet property
  // 10 still answers its id 3.
  EXPECT_EQ(Run(kCharacterSource, 3, 13), -1);
  EXPECT_EQ(Run(kCharacterSource, 3, 20), -1);
  EXPECT_EQ(Run(kCharacterSource, 3, 10), 3);
  // At version 320 the erasure is ignored and property 13 answers 2, matching Trigger 2.
  SetDataVersion(320);
  EXPECT_EQ(Run(kCharacterSource, 3, 13), 2);
}

TEST_F(ExtendedVariableCommandTest, PositionPropertiesAndChipConversion) {
  gBasicInfo.dataEncoding = 1;
  auto& layers = gMapState.map.layers;
  // Half-tile (4, 6) is cell (2, 3).
  layers[0][2][3] = 8;        // chip 40: base tile 8
  layers[1][2][3] = 2104444;  // chip 20: autotile 20
  layers[2][2][3] = kEmptyTile;  // chip 0
  gMapState.tileFlags.assign(64, 0);
  gMapState.tileFlags[40] = (1 << 4) | (1 << 9) | (1 << 7);
  // events[2] is the event with id 40, as property 1 answers. Its X and Y are in half-tiles, so it
  // sits in cell (2, 3).
  gMapState.events[2].X = 4;
  gMapState.events[2].Y = 6;
  gMapState.events[2].EraseFrames = -1;
  // 0x20 switches the operands to half-tile coordinates: (4, 6) finds the event, but (5, 6), the
  // right half of the same cell, answers -1.
  const int32_t half = 0x20;
  auto property = [](int32_t n) { return n << 16; };
  // Property 5 answers layer 0's chip 40 and property 6 answers layer 1's chip 20. Property 4
  // takes the topmost non-zero chip, which is 20 because layer 2 holds chip 0.
  EXPECT_EQ(Run(kPositionSource | property(5), 2, 3), 40);
  EXPECT_EQ(Run(kPositionSource | property(6), 2, 3), 20);
  EXPECT_EQ(Run(kPositionSource | property(4), 2, 3), 20);  // the topmost non-zero
  // Chip 40 carries tile flag bits 4, 7 and 9, yet property 17 answers with bits 0, 2 and 4 set,
  // so the flags come back repacked rather than copied.
  EXPECT_EQ(Run(kPositionSource | property(17), 2, 3), 1 | 4 | 16);
  EXPECT_EQ(Run(kPositionSource | property(19), 2, 3), 0);
  EXPECT_EQ(Run(kPositionSource | property(1), 2, 3), 40);
  EXPECT_EQ(Run(kPositionSource | property(1) | half, 4, 6), 40);
  EXPECT_EQ(Run(kPositionSource | property(1) | half, 5, 6), -1);
  EXPECT_EQ(Run(kPositionSource | property(15), 2, 3), -1);  // no tile renderer
  // Old data: 16..31 do not exist, 32 and up move down by 16.
  SetDataVersion(229);
  EXPECT_EQ(Run(kPositionSource | property(5), 2, 3), 24);
  EXPECT_EQ(Run(kPositionSource | property(6), 2, 3), -1);
}

TEST_F(ExtendedVariableCommandTest, PositionCheckFiresOncePerRunInTestPlay) {
  // A report may appear only with TestPlayFlag at 1 and PosErrorStopFlag at 0, and only for
  // positions off the map. Cell (19, 14) and half-tile (39, 29) are the last places inside a 20 by
  // 15 map.
  const int32_t tag = kPositionSource;
  TestPlayFlag = 0;
  Run(tag, 20, 0);
  EXPECT_TRUE(Reports().empty());
  TestPlayFlag = 1;
  PosErrorStopFlag = 1;
  Run(tag, 20, 0);
  EXPECT_TRUE(Reports().empty());
  PosErrorStopFlag = 0;
  Run(tag, 19, 14);  // inside
  Run(tag | 0x20, 39, 29);
  EXPECT_TRUE(Reports().empty());
  // Half-tile (40, -1) triggers the report. The later (-1, 0) is also off the map but adds
  // nothing: one report per run, naming the first bad position.
  Run(tag | 0x20, 40, -1);
  Run(tag, -1, 0);
  EXPECT_EQ(Reports(),
            (std::vector<LoggedCall>{ShownError(
                "【変数操作+】ﾃｽﾄﾌﾟﾚｲ専用ｴﾗｰ：指定した「位置」は画面外です (動作は可、このｴﾗｰは1度だけ表示されます)",
                "指定した位置 X 40 Y -1  （マップ限界 X 39  Y 29）", kPoint)}));
}

TEST_F(ExtendedVariableCommandTest, SystemProperties) {
  // Property 0 answers the current map, kTestMap, until a transfer is pending; then it answers 8,
  // the first field of transferTarget.
  EXPECT_EQ(Run(kSystemSource, 0, 0), kTestMap);
  gSystemState.transferPending = 1;
  gSystemState.transferTarget = {8, 0, 0, 0};
  EXPECT_EQ(Run(kSystemSource, 0, 0), 8);
  gInputState.mousePressed[1] = 1;
  gInputState.mouseHeld[2] = 1;
  EXPECT_EQ(Run(kSystemSource, 8, 0), 2);
  EXPECT_EQ(Run(kSystemSource, 9, 0), 1);
  EXPECT_EQ(Run(kSystemSource, 7, 0), 0);
  // 15 matches the map height set in SetUp.
  EXPECT_EQ(Run(kSystemSource, 16, 0), 15);
  EXPECT_EQ(Run(kSystemSource, 26, 0), 3);
  for (auto [charset, code] : std::vector<std::pair<int, int32_t>>{{0, 1}, {2, 6}, {5, 2}, {6, 3}, {9, 1}}) {
    RuntimeSettings.CharsetIndex = charset;
    EXPECT_EQ(Run(kSystemSource, 24, 0), code) << charset;
  }
  // The value varies by machine, so only a positive count is checked.
  EXPECT_GT(Run(kSystemSource, 22, 0), 0);  // this process's working set
  RecordingGraphics graphics;
  graphics.xinputPad = 1;
  // Property 27 follows this double's xinputPad: a pad value of 1 answers 1 and -1 answers 0.
  EXPECT_EQ(Run(kSystemSource, 27, 0), 1);
  graphics.xinputPad = -1;
  EXPECT_EQ(Run(kSystemSource, 27, 0), 0);
}

TEST_F(ExtendedVariableCommandTest, MapEventUnderTheMouse) {
  // With TileSize 32 and FineX and FineY at four units per pixel, both events sit at pixel (64,
  // 32). That places mouse points (70, 60) and (70, 40) in the lower and upper halves of the same
  // cell.
  RuntimeSettings.TileSize = 32;
  // Events 40 and 12 share the cell at (64, 32); the smaller id wins.
  for (size_t index : {1u, 2u}) {
    gMapState.events[index].FineX = 64 * 4;
    gMapState.events[index].FineY = 32 * 4;
  }
  gInputState.mouseX = 70;
  gInputState.mouseY = 60;  // lower half of the cell
  EXPECT_EQ(Run(kSystemSource, 13, 0), 12);
  gInputState.mouseY = 40;  // upper half: only with the taller hit box
  EXPECT_EQ(Run(kSystemSource, 13, 0), -1);
  gMapState.events[2].ExtendedHitbox = 1;
  // Only event 40 gets ExtendedHitbox, so it alone reaches into the upper half and answers there,
  // though its id is the larger.
  EXPECT_EQ(Run(kSystemSource, 13, 0), 40);
}

TEST_F(ExtendedVariableCommandTest, DeepestInterpreterOfTheMainOne) {
  EventInterpreter& main = gScreenState.mainInterpreter;
  // With no command list on the main interpreter, properties 18 and 19 both answer -1.
  EXPECT_EQ(Run(kSystemSource, 18, 0), -1);
  EXPECT_EQ(Run(kSystemSource, 19, 0), -1);
  std::vector<EventCommand> list(1);
  main.commandList = &list;
  main.eventId = 3;
  main.line = 4;
  EXPECT_EQ(Run(kSystemSource, 18, 0), 3);
  main.children.emplace_back();
  main.children.back().commonId = 7;
  main.children.back().line = 9;
  EXPECT_EQ(Run(kSystemSource, 18, 0), 500007);
  EXPECT_EQ(Run(kSystemSource, 19, 0), 9);
  // list is a local vector and mainInterpreter is global, so the pointer is cleared before list
  // goes out of scope; later cases then cannot reach it.
  main.commandList = nullptr;
}

TEST_F(ExtendedVariableCommandTest, PictureProperties) {
  // With no pictures, property 0 of picture 5 answers -1 but property 9 answers 0.
  EXPECT_EQ(Run(kPictureSource, 5, 0), -1);
  EXPECT_EQ(Run(kPictureSource, 5, 9), 0);
  for (int32_t number : {2, 5}) {
    gPictures.slots.emplace_back();
    gPictures.slots.back().number = number;
  }
  // The index is rebuilt after the slots change and before any lookup by number.
  RebuildPictureIndex(gPictures);
  gPictures.slots.back().divisionHeight = 77;
  EXPECT_EQ(Run(kPictureSource, 5, 3), 77);
  // Number 9 lies past the last slot, number 5, and answers -1. The absent number 4 inside that
  // range answers 0 for property 9.
  EXPECT_EQ(Run(kPictureSource, 9, 3), -1);  // beyond the last slot
  EXPECT_EQ(Run(kPictureSource, 4, 9), 0);
}

}  // namespace
