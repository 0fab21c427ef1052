// The variable operation: operator tables of the general (clamping) and the
// linked (wrapping) form, ranges, indirection, the database and string
// targets, and linked places that follow database cells as entries move.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "game/shell/Random.h"
#include "tests/game/interpreter/ScriptRunSupport.h"

namespace {

using VariableOperationTest = ScriptRunTest;

constexpr int32_t kVariableDBCell = 1100000000;

struct Row {
  const char* name;
  int32_t flags;
  int32_t a;  // literal, or a normal variable given by V()
  int32_t b;
  int32_t left;
  int32_t general;
  int32_t linked;
};

// V1 and V2 hold the big operands the literals cannot.
constexpr int32_t kBig = 2000000000;

std::vector<Row> Rows() {
  const int32_t big = V(1);
  const int32_t one = V(2);
  const int32_t minimum = V(3);
  const int32_t minusOne = V(4);
  return {
      {"5 + 3", 0x0000, 5, 3, 0, 8, 8},
      {"L += 5 + 3", 0x0100, 5, 3, 10, 18, 18},
      {"L -= 5 - 3", 0x1200, 5, 3, 10, 8, 8},
      {"L *= 5 * 3", 0x2300, 5, 3, 10, 150, 150},
      {"L /= 5 + 3", 0x0400, 5, 3, 80, 10, 10},
      {"L %= 5 + 3", 0x0500, 5, 3, 21, 5, 5},
      {"max", 0x0600, 5, 3, 4, 8, 8},
      {"min", 0x0700, 5, 3, 4, 4, 4},
      {"abs", 0x1800, 3, 5, 0, 2, 2},
      {"2,000,000,000 + 1 fits in 32 bits", 0x0000, big, one, 0, kBig, kBig + 1},
      {"a sum past 32 bits clamps or wraps", 0x0000, big, big, 0, kBig, -294967296},
      {"a product clamps or wraps", 0x2000, big, 3, 0, kBig, 1705032704},
      {"L / 0 keeps L", 0x0400, 0, 0, 17, 17, 17},
      {"L % 0 is 0", 0x0500, 0, 0, 17, 0, 0},
      {"A / 0 is A, or nothing stored", 0x3000, 9, 0, -1, 9, -1},
      {"A % 0 is A % 1", 0x4000, 9, 0, -1, 0, 0},
      {"INT_MIN / -1", 0x3000, minimum, minusOne, 0, INT_MAX, INT_MIN},
      {"INT_MIN % -1", 0x4000, minimum, minusOne, 5, 0, 0},
      {"L = INT_MIN, L /= -1", 0x0400, minusOne, 0, INT_MIN, INT_MAX, INT_MIN},
      {"A AND B", 0x5000, 12, 10, 0, 8, 8},
      {"calculation 7 is 0", 0x7000, 12, 10, 5, 0, 0},
      {"calculation 15 is 0", 0xF100, 12, 10, 5, 5, 5},
      {"angle of (0, 1)", 0x0900, 0, 1, 0, 900, 900},
      {"angle of (1, 0)", 0x0900, 1, 0, 0, 0, 0},
      {"angle of (-1, 0)", 0x0900, -1, 0, 0, 1800, 1800},
      {"sine of 900", 0x0A00, 900, 0, 0, 1000, 1000},
      {"cosine of 900", 0x0B00, 900, 0, 0, 0, 0},
      {"assignment 12 stores nothing", 0x0C00, 5, 3, 44, 44, 44},
  };
}

TEST_F(VariableOperationTest, OperatorTableInBothForms) {
  for (const bool linked : {false, true}) {
    for (const Row& row : Rows()) {
      gVariables.ResetVariableStore();
      Set(1, kBig);
      Set(2, 1);
      Set(3, INT_MIN);
      Set(4, -1);
      Set(0, row.left);
      const std::vector<EventCommand> script = Script({{121, {V(0), row.a, row.b, row.flags}}});
      if (linked) {
        RunLinked(script);
      } else {
        RunUnlinked(script);
      }
      EXPECT_EQ(InterpreterHarness::Number(V(0)), linked ? row.linked : row.general)
          << row.name << (linked ? " (linked)" : "");
    }
  }
  EXPECT_TRUE(harness_->Reports().empty());
}

TEST_F(VariableOperationTest, RealArithmetic) {
  struct RealRow {
    int32_t flags;
    int32_t a;
    int32_t b;
    int32_t left;
    int32_t expected;
  };
  const RealRow rows[] = {
      {0x2 | 0x3000, 7, 2, 0, 3},          // 3.5
      {0x2 | 0x3300, 1, 4, 10, 2},         // 10 x 0.25
      {0x2 | 0x3400, 1, 4, 10, 40},        // 10 / 0.25
      {0x2 | 0x3600, 5, 2, 1, 2},          // max(1, 2.5)
      {0x2 | 0x3700, 5, 2, 1, 1},          // min(1, 2.5)
      {0x2 | 0x3500, 9, 2, 9, 1},          // 9 % trunc(4.5)
      {0x2 | 0x6000, 1, 9, 7, 0},          // no random numbers in real mode
      {0x2 | 0x0001 | 0x2000, 1500, 1000, 0, 999999},  // the small clamp
  };
  for (const RealRow& row : rows) {
    Set(0, row.left);
    RunUnlinked(Script({{121, {V(0), row.a, row.b, row.flags}}}));
    EXPECT_EQ(InterpreterHarness::Number(V(0)), row.expected) << std::hex << row.flags;
  }
}

TEST_F(VariableOperationTest, OperandsAndTargets) {
  // A text operand counts as its leading integer.
  gVariables.SetStringVariable(kStrings + 1, nullptr, "42abc");
  RunUnlinked(Script({{121, {V(0), kStrings + 1, 0, 0}}}));
  EXPECT_EQ(InterpreterHarness::Number(V(0)), 42);

  // A literal flag takes a big value as itself; indirect A reads its place.
  Set(5, V(6));
  Set(6, 31);
  RunUnlinked(Script({{121, {V(1), 1500000, 0, 0x4}}, {121, {V(2), V(5), 0, 0x20}}}));
  EXPECT_EQ(InterpreterHarness::Number(V(1)), 1500000);
  EXPECT_EQ(InterpreterHarness::Number(V(2)), 31);

  // A range re-reads its operands for every target.
  Set(10, 1);
  RunUnlinked(Script({{121, {V(10), V(10), 1, 0x10000, 2}}}));
  EXPECT_EQ(Normals(13), (std::vector<int32_t>{42, 1500000, 31, 0, 0, V(6), 31, 0, 0, 0, 2, 3, 3}));

  // The indirect target stores into the place its variable names.
  Set(7, V(8));
  RunUnlinked(Script({{121, {V(7), 9, 0, 0x10}}}));
  EXPECT_EQ(InterpreterHarness::Number(V(8)), 9);
  EXPECT_EQ(InterpreterHarness::Number(V(7)), V(8));
}

TEST_F(VariableOperationTest, ARangeDrawsANewRandomNumberForEveryTarget) {
  RandomGenerator(kRandomSet, 1234);
  std::vector<int32_t> expected;
  for (int i = 0; i < 3; ++i) {
    expected.push_back(1 + static_cast<int32_t>(static_cast<uint32_t>(RandomGenerator(kRandomNext)) % 6u));
  }
  RandomGenerator(kRandomSet, 1234);
  RunUnlinked(Script({{121, {V(10), 6, 1, 0x16000, 2}}}));
  EXPECT_EQ(Normals(13), (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, expected[0], expected[1],
                                               expected[2]}));
  // Between 5 and 3 in either order.
  for (int i = 0; i < 20; ++i) {
    RunUnlinked(Script({{121, {V(0), 5, 3, 0x6000}}}));
    EXPECT_GE(InterpreterHarness::Number(V(0)), 3);
    EXPECT_LE(InterpreterHarness::Number(V(0)), 5);
  }
}

TEST_F(VariableOperationTest, ReportsEndTheCommand) {
  Set(0, 5);
  Set(1, 3);
  RunUnlinked(Script({{121, {V(0), 7, 0, 0x10}},             // target indirect, holds 5
                      {121, {V(1), 4, 0, 0x20}},             // A indirect below 1,000,000
                      {121, {V(1), 0, 4, 0x40}},             // B likewise
                      {121, {V(10), V(11), 0, 0x10000, 2}}}));  // still runs afterwards
  const std::vector<LoggedCall> reports = harness_->Reports();
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0].arguments[1], "変数操作エラーD：999999以下の場所に格納しようとしました > 5");
  EXPECT_EQ(reports[1].arguments[1], "変数操作エラー：右辺１に999999以下の場所を読み込もうとしました > 4");
  EXPECT_EQ(reports[2].arguments[1], "変数操作エラー：右辺２に999999以下の場所を読み込もうとしました > 4");
  EXPECT_EQ(InterpreterHarness::Number(V(0)), 5);
  EXPECT_EQ(InterpreterHarness::Number(V(1)), 3);
}

TEST_F(VariableOperationTest, StringTargets) {
  gVariables.SetStringVariable(kStrings + 1, nullptr, "abc");
  gVariables.SetStringVariable(kStrings + 2, nullptr, "def");
  gVariables.SetStringVariable(kStrings + 3, nullptr, "x");
  RunUnlinked(Script({{121, {kStrings + 4, kStrings + 1, kStrings + 2, 0x0000}},
                      {121, {kStrings + 5, kStrings + 1, kStrings + 2, 0x1000}},
                      {121, {kStrings + 3, kStrings + 1, 0, 0x0100}}}));
  EXPECT_EQ(InterpreterHarness::Text(kStrings + 4), "abcdef");
  EXPECT_EQ(InterpreterHarness::Text(kStrings + 5), "abc");
  EXPECT_EQ(InterpreterHarness::Text(kStrings + 3), "xabc");

  // A number into a text: reported, the text stays.
  RunUnlinked(Script({{121, {kStrings + 3, V(1), 0, 0}}, {121, {kStrings + 3, 5, 0, 0x4}}}));
  ASSERT_EQ(harness_->Reports().size(), 2u);
  EXPECT_EQ(harness_->Reports()[0].arguments[1],
            "エラー：[変数操作] 格納先の内容が文字列なのに数値を格納しようとしました");
  EXPECT_EQ(harness_->Reports()[0].arguments[2], "格納したい場合は、「右辺の左」にだけ、数値を格納して下さい");
  EXPECT_EQ(InterpreterHarness::Text(kStrings + 3), "xabc");

  // Inside a range a text place is skipped.
  RunUnlinked(Script({{121, {kStrings - 1, 7, 0, 0x10000, 1}}}));
  EXPECT_EQ(InterpreterHarness::Text(kStrings), "");
}

TEST_F(VariableOperationTest, KeyInputPollsOnceOrPrimesTheWait) {
  constexpr size_t kZ = 0x2C;
  struct Case {
    int32_t flags;
    int32_t padBits;
    bool zDown;
    int32_t operand;
    const char* call;
    int32_t lastKeyCode;
    int32_t lastPadCode;
  };
  const Case cases[] = {
      {0x0000, 0, false, 0, "", 0, 0},              // polled at once: 0 stored
      {0x1000, 0, false, 7, "", 0, 0},              // the operand is read
      {0x0180, 0, true, 0, "", 0x2C, 0},            // keyboard: primed by a scan
      {0x0180, 0, false, 0, "", 0, 0},
      {0x0280, 0x60, false, 0, "", 0, 302},         // pad: the lowest button pressed
      {0x0280, 0, false, 0, "", 0, 0},
      {0x0380, 0x60, false, 0, "", 0, 0},           // another device: nothing
  };
  Set(3, 7);
  for (const Case& c : cases) {
    harness_->StartMain(Script({{123, {V(0), c.flags, V(3)}}}));
    gInputState.padBits = c.padBits;
    gInputState.keys[kZ] = c.zDown ? 1 : 0;
    Main().line = 0;
    Main().currentCommand = &Main().ownCommands[0];
    Set(0, 99);
    ClearRecordedCalls();
    EXPECT_TRUE(Main().ExecKeyInputCommand());
    EXPECT_EQ(InterpreterHarness::Number(V(0)), (c.flags & 0x80) != 0 ? 99 : 0) << std::hex << c.flags;
    EXPECT_EQ(Main().keyInputArg, c.operand) << std::hex << c.flags;
    EXPECT_EQ(Main().waitKey, (c.flags & 0x80) != 0 ? 1 : 0) << std::hex << c.flags;
    EXPECT_EQ(Main().lastKeyCode, c.lastKeyCode) << std::hex << c.flags;
    EXPECT_EQ(Main().lastPadCode, c.lastPadCode) << std::hex << c.flags;
    if (*c.call != '\0') {
      ASSERT_EQ(LoggedCallsNamed(c.call).size(), 1u) << c.call;
    } else {
      EXPECT_TRUE(RecordedCalls().empty()) << std::hex << c.flags;
    }
  }
  // A key already down in the previous poll does not prime the wait.
  harness_->StartMain(Script({{123, {V(0), 0x0180}}}));
  gInputState.keys[kZ] = 1;
  gInputState.previousKeys[kZ] = 1;
  Main().currentCommand = &Main().ownCommands[0];
  Main().ExecKeyInputCommand();
  EXPECT_EQ(Main().lastKeyCode, 0);
  gInputState = InputState();
}

class DatabaseTargetTest : public ScriptRunTest {
 protected:
  void SetUp() override {
    ScriptRunTest::SetUp();
    // Variable database type 1: a number in field 0, a text in field 1.
    if (gVariableDatabase.types.size() < 2) gVariableDatabase.types.resize(2);
    gVariableDatabase.types[1].fieldCodes = {1000, 2000};
    gVariableDatabase.types[1].entries.assign(3, DBEntry{{0}, {""}});
  }
  static int32_t Cell(int32_t data) { return gVariableDatabase.ReadDBInt(1, data, 0); }
  static int32_t CellId(int32_t data) { return kVariableDBCell + 1000000 + data * 100; }
};

TEST_F(DatabaseTargetTest, TheSpecialTargetAddressesACell) {
  Set(0, 2);
  RunUnlinked(Script({{121, {kVariableDBCell, 7, 0, 0, 1, V(0), 0}}}));
  EXPECT_EQ(Cell(2), 7);
  // The parts are not checked: field 100 of data 1 is field 0 of data 2.
  RunUnlinked(Script({{121, {kVariableDBCell, 8, 0, 0, 1, 1, 100}}}));
  EXPECT_TRUE(harness_->Reports().empty());
  EXPECT_EQ(Cell(1), 0);
  EXPECT_EQ(Cell(2), 8);
  // Type 100 names an id past the variable database, which stores nothing.
  RunUnlinked(Script({{121, {kVariableDBCell, 9, 0, 0, 100, 0, 0}}}));
  const std::vector<LoggedCall> reports = harness_->Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].arguments[1], "格納先 1200000000 代入値 9  変数処理:エラー、代入できません");
  EXPECT_EQ(Cell(2), 8);
}

TEST_F(DatabaseTargetTest, LinkedCellsFollowTheirEntries) {
  // Target: data 2 of type 1; a condition reads it back.
  const std::vector<EventCommand> script =
      Script({{121, {CellId(2), V(1), 0, 0}}, {111, {1, V(1), CellId(2), 0x02}}, Case(1),
              AddTo(2, 1, 1), End(499)});
  gCommonEvents[kLinkedCommon].commands = script;
  PrelinkCommonEvents();
  const std::vector<EventCommand>& linked = gCommonEvents[kLinkedCommon].commands;
  ASSERT_EQ(linked[0].Code(), 210000);
  ASSERT_EQ(linked[1].Code(), 111002);
  auto run = [&](int32_t value) {
    Set(1, value);
    harness_->StartMain(linked, -1, static_cast<int32_t>(kLinkedCommon));
    RunToEnd();
  };
  run(5);
  EXPECT_EQ(Cell(2), 5);
  // The type grows (its entries move): the same cell.
  gVariableDatabase.SetDBDataCount(1, 500);
  run(6);
  EXPECT_EQ(Cell(2), 6);
  // Entries inserted before it: the place is data 2 again, not the old entry.
  ASSERT_TRUE(gVariableDatabase.InsertVariableDBEntries(1, 0, 3));
  run(7);
  EXPECT_EQ(Cell(2), 7);
  EXPECT_EQ(Cell(5), 6);
  // Entries removed: the cell is gone, the write is dropped and reads 0.
  gVariableDatabase.SetDBDataCount(1, 1);
  run(8);
  EXPECT_EQ(gVariableDatabase.GetDBDataCount(1), 1);
  EXPECT_EQ(InterpreterHarness::Number(V(2)), 3);
}

}  // namespace
