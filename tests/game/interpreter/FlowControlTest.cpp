// Branches and loops, unlinked as map events run them and linked as common
// events run them: both forms must leave the same variables.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/game/interpreter/ScriptRunSupport.h"

namespace {

using FlowControlTest = ScriptRunTest;

// One script with a label for failure messages. The unlinked and the linked run of ops must both
// leave the expected first ten normal variables.
struct Program {
  const char* name;
  std::vector<Op> ops;
  // Normal variables 0 to 9 once it ran (variables start at 0).
  std::vector<int32_t> expected;
};

// Every operator against a smaller, an equal and a larger literal: the case
// adds the operator's bit, the else case counts.
std::vector<Op> EveryOperator() {
  std::vector<Op> ops = {SetTo(0, 5)};
  for (int32_t op = 0; op <= 7; ++op) {
    for (const int32_t right : {3, 5, 7}) {
      ops.push_back(If(0, op, right));
      ops.push_back(Case(1));
      // The nested conditional sends right sides 3, 5 and 7 to variables 1, 2 and 3. For 5 against
      // 3 only operators 0, 1 and 5 hold, so variable 1 ends at 0x23. Ten of the 24 comparisons
      // hold in all, so the else case brings variable 4 to 14.
      ops.push_back(AddTo(right == 3 ? 1 : right == 5 ? 2 : 3, 1 << op, 1));
      ops.push_back(Else());
      ops.push_back(AddTo(4, 1, 1));
      ops.push_back(End(499));
    }
  }
  return ops;
}

// Code 250 on a cell: op << 4, database << 8, direction << 12 (0 write, 1
// read), names as the flags' by-name bits.
Op Cell(int32_t database, int32_t direction, int32_t op, int32_t type, int32_t data,
        int32_t field, int32_t operand, int32_t names = 0, std::vector<std::string> strings = {}) {
  // The arguments are type, data, field, the packed flags and the operand. The strings, when
  // given, carry the names used by the by-name bits.
  return {250, {type, data, field, op << 4 | database << 8 | direction << 12 | names, operand}, 0,
          std::move(strings)};
}

// Nested counted loops of 3 and 4 add 1 twelve times to variable 0 and three times to variable 1.
// Counts of 0 and -5 skip their bodies. The call passes 20 and variable 0 (still 0) to common 3,
// whose sum 20 lands in variable 7. The arithmetic program stores 1000 * 7 = 7000 in variable 1. A
// continue in the last of two iterations leaves the loop, giving 2, 1, 1.
std::vector<Program> Programs() {
  return {
      {"two conditions, the second holds",
       {SetTo(0, 7), {111, {2, V(0), 1, 0x12, V(0), 7, 0x12}}, Case(1), SetTo(1, 1, 1), Case(2),
        SetTo(2, 1, 1), Else(), SetTo(3, 1, 1), End(499), SetTo(4, 1)},
       {7, 0, 1, 0, 1, 0, 0, 0, 0, 0}},
      {"no condition holds: the else case",
       {SetTo(0, 9), If(0, 2, 1), Case(1), SetTo(1, 1, 1), Else(), SetTo(2, 1, 1), End(499)},
       {9, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
      // > 3 5; >= 3 5; = 5; <= 5 7; < 7; != 3 7; AND 5 (5&3 != 3, 5&7 != 7).
      {"every operator", EveryOperator(), {5, 0x23, 0x4E, 0x38, 14, 0, 0, 0, 0, 0}},
      {"a bit test with a variable on the right",
       {SetTo(0, 6), SetTo(1, 4), {111, {1, V(0), V(1), 0x06}}, Case(1), SetTo(2, 1, 1),
        End(499)},
       {6, 4, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"nested counted loops",
       {{179, {3}}, {179, {4}, 1}, AddTo(0, 1, 2), End(498, 1), AddTo(1, 1, 1), End(498)},
       {12, 3, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"a counted loop of zero and of a negative count",
       {{179, {0}}, AddTo(0, 1, 1), End(498), {179, {-5}}, AddTo(1, 1, 1), End(498), SetTo(2, 1)},
       {0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"a counted loop from a variable",
       {SetTo(5, 4), {179, {V(5)}}, AddTo(0, 1, 1), End(498)},
       {4, 0, 0, 0, 0, 4, 0, 0, 0, 0}},
      {"break out of an unbounded loop",
       {{170, {}}, AddTo(0, 1, 1), If(0, 1, 6, 1), Case(1, 1), {171, {}, 2}, End(499, 1),
        End(498), SetTo(1, 1)},
       {6, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"break out of the inner of two loops",
       {{179, {2}}, {170, {}, 1}, AddTo(0, 1, 2), If(0, 0, 3, 2), Case(1, 2), {171, {}, 3},
        End(499, 2), End(498, 1), AddTo(1, 1, 1), End(498)},
       {5, 2, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"continue in the second of three iterations",
       {{179, {3}}, AddTo(0, 1, 1), If(0, 2, 2, 1), Case(1, 1), {176, {}, 2}, End(499, 1),
        AddTo(1, 1, 1), End(498)},
       {3, 2, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"continue in the last iteration leaves the loop",
       {{179, {2}}, AddTo(0, 1, 1), If(0, 2, 2, 1), Case(1, 1), {176, {}, 2}, End(499, 1),
        AddTo(1, 1, 1), End(498), SetTo(2, 1)},
       {2, 1, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"continue in an unbounded loop",
       {{170, {}}, AddTo(0, 1, 1), If(0, 4, 3, 1), Case(1, 1), {176, {}, 2}, End(499, 1),
        AddTo(1, 1, 1), If(0, 1, 5, 1), Case(1, 1), {171, {}, 2}, End(499, 1), End(498)},
       {5, 3, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"break and continue outside any loop do nothing",
       {{171, {}}, {176, {}}, SetTo(0, 1)},
       {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"arithmetic that neither form clamps",
       {SetTo(0, 1000), {121, {V(1), V(0), 7, 0x2000}}, {121, {V(2), V(0), 3, 0x3400}},
        {121, {V(3), 10, 4, 0x4000}}, {121, {V(3), 3, 0, 0x0600}}, {121, {V(4), 17, 5, 0x5000}},
        {121, {V(5), 1, 1, 0x0800}}},
       {1000, 7000, 0, 3, 1, 2, 0, 0, 0, 0}},
      // Common event 3 adds its two arguments and hands the sum back.
      {"a call with arguments and a return value",
       {{210, {500003, 0x01000002, 20, V(0), V(7)}}, AddTo(6, 1)},
       {0, 0, 0, 0, 0, 0, 1, 20, 0, 0}},
      // Variable database Party (type 0), user database Items (type 0, field 2
      // a number), system type 1, variable database Flags (two entries).
      {"database cells written and read back",
       {SetTo(0, 6), Cell(0, 0, 0, 0, 1, 0, 40), Cell(0, 0, 1, 0, 1, 0, V(0)),
        Cell(0, 0, 4, 0, 1, 0, V(9)), Cell(0, 1, 0, 0, 1, 0, V(1)),
        Cell(2, 0, 0, 0, 2, 2, 7), Cell(2, 0, 3, 0, 2, 2, V(0)), Cell(2, 1, 6, 0, 2, 2, V(2)),
        Cell(1, 0, 0, 1, 0, 0, 9), Cell(1, 1, 1, 1, 0, 0, V(3)), SetTo(5, 3),
        Cell(0, 0, 0, 1, V(5), 0, 11), Cell(0, 1, 0, 1, V(5), 0, V(4)), SetTo(7, 100),
        Cell(0, 1, 7, 0, 1, 0, V(7)),
        Cell(0, 1, 0, 0, 1, 0, V(8), 0x50000, {"", "Party", "", "Field0"})},
       {6, 46, 42, 9, 11, 3, 0, 46, 46, 0}},
      // A continue after the label does nothing only when both loops were left.
      {"a label jump out of two loops",
       {{179, {3}}, {170, {}, 1}, AddTo(0, 1, 2), {213, {}, 2, {"out"}}, End(498, 1), End(498),
        {212, {}, 0, {"out"}}, {176, {}}, AddTo(1, 1)},
       {1, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"a label jump into a counted loop, which ends at its end",
       {{213, {}, 0, {"in"}}, {179, {5}}, AddTo(0, 1, 1), {212, {}, 1, {"in"}}, AddTo(1, 1, 1),
        End(498), AddTo(2, 1)},
       {0, 1, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"a label jump back into an unbounded loop, left by a break",
       {{170, {}}, {212, {}, 1, {"top"}}, AddTo(0, 1, 1), If(0, 1, 3, 1), Case(1, 1),
        {171, {}, 2}, End(499, 1), End(498), AddTo(1, 1), If(1, 4, 2), Case(1),
        {213, {}, 1, {"top"}}, End(499)},
       {4, 2, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"runs of no-ops are jumped over",
       {{103, {}}, {103, {}}, {103, {}}, SetTo(0, 1), {106, {}, 0, {"note"}}, {107, {}},
        SetTo(1, 2)},
       {1, 2, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
}

TEST_F(FlowControlTest, LinkedAndUnlinkedFormsAgree) {
  // Common 3, its return slot and the linked databases are set once for all programs; only the
  // variable store is reset per program.
  InterpreterHarness::GiveCommon(3, Script({{121, {1600002, 1600000, 1600001, 0}}}));
  gCommonEvents[3].returnSlot = 2;
  LinkDatabases();
  for (const Program& program : Programs()) {
    // The store is new: bound places are bound again.
    gVariables.ResetVariableStore();
    PrelinkCommonEvents();
    RunUnlinked(Script(program.ops));
    // The unlinked result is checked against the expectation, then the linked result against the
    // unlinked one. A mismatch between the two forms therefore shows even where the expectation
    // itself is off.
    const std::vector<int32_t> unlinked = Normals(10);
    EXPECT_EQ(unlinked, program.expected) << program.name;
    gVariables.ResetVariableStore();
    RunLinked(Script(program.ops));
    EXPECT_EQ(Normals(10), unlinked) << program.name;
    // The main interpreter has dropped its command list once the linked run is over.
    EXPECT_EQ(Main().commandList, nullptr) << program.name;
  }
}

// The database program compares the fast form, not the general one twice.
TEST_F(FlowControlTest, EveryDatabaseCommandOfTheTableIsLinked) {
  LinkDatabases();
  for (const Program& program : Programs()) {
    // Each program's ops become the commands of kLinkedCommon. After prelinking no code 250 may
    // remain, which covers every Cell the database program builds.
    gCommonEvents[kLinkedCommon].commands = Script(program.ops);
    PrelinkCommonEvents();
    for (const EventCommand& command : gCommonEvents[kLinkedCommon].commands) {
      EXPECT_NE(command.Code(), 250) << program.name;
    }
  }
}

TEST_F(FlowControlTest, TheConditionWritesTheSelectedCaseIntoItsIndent) {
  Set(0, 7);
  harness_->StartMain(Script({{111, {2, V(0), 1, 0x12, V(0), 7, 0x12}, 3}, {180, {5}}}));
  harness_->StepFrame();
  // Variable 0 is 7, so the first condition (against 1) fails and the second (against 7) holds.
  // The command's indent 3 selects branchStates[3], which receives 2.
  EXPECT_EQ(Main().branchStates[3], 2);
  harness_->StartMain(Script({{111, {1, V(0), 1, 0x12}}, {180, {5}}}));
  harness_->StepFrame();
  // With its one condition failing at indent 0, the stored case is 0.
  EXPECT_EQ(Main().branchStates[0], 0);
}

TEST_F(FlowControlTest, StringConditions) {
  gVariables.SetStringVariable(kStrings + 1, nullptr, "Hello world");
  gVariables.SetStringVariable(kStrings + 2, nullptr, "world");
  struct Case {
    int32_t packed;
    std::string right;
    int32_t expected;
  };
  // The operator sits in bits 28 and up of the packed left side. Bit 24 takes the right side from
  // a string variable; otherwise the right side is the command's literal string.
  const Case cases[] = {
      {kStrings + 1, "Hello world", 1},                // equal
      {kStrings + 1, "Hello", 0},                      // not equal
      {(1 << 28) | (kStrings + 1), "Hello", 1},        // differ
      {(2 << 28) | (kStrings + 1), "o w", 1},          // contains
      {(2 << 28) | (kStrings + 1), "xyz", 0},
      {(3 << 28) | (kStrings + 1), "Hello", 1},        // starts with
      {(3 << 28) | (kStrings + 1), "world", 0},
      {(3 << 28) | (kStrings + 1), "", 0},             // the empty text is never found
      {(4 << 28) | (kStrings + 1), "Hello world", 0},  // unknown operators never hold
  };
  for (const Case& c : cases) {
    harness_->StartMain(Script({{112, {1, c.packed}, 0, {c.right}}, {180, {5}}}));
    harness_->StepFrame();
    EXPECT_EQ(Main().branchStates[0], c.expected) << c.right << " " << (c.packed >> 28);
  }
  // The right side from a variable, in the second condition.
  harness_->StartMain(Script({{112,
                               {2, (1 << 28) | (kStrings + 1), (2 << 28) | (1 << 24) | (kStrings + 1),
                                0, kStrings + 2},
                               0,
                               {"Hello world"}},
                              {180, {5}}}));
  // The first condition, variable 1 differs from "Hello world", fails. The second, variable 1
  // contains variable 2's "world", holds, so case 2 is stored.
  harness_->StepFrame();
  EXPECT_EQ(Main().branchStates[0], 2);
}

TEST_F(FlowControlTest, BreakLeavesOnlyTheInnerLoop) {
  harness_->StartMain(Script({{170, {}}, {170, {}, 1}, {180, {1}, 2}, End(498, 1), End(498)}));
  harness_->StepFrame();
  // After one frame both loops are open, at indents 0 and 1.
  ASSERT_EQ(Main().loopIndents, (std::vector<int32_t>{0, 1}));
  Main().line = 2;
  Main().currentCommand = &Main().ownCommands[2];
  Main().BreakLoop();
  EXPECT_EQ(Main().line, 3);
  EXPECT_EQ(Main().loopIndents, (std::vector<int32_t>{0}));
  EXPECT_EQ(Main().loopCounters.size(), 1u);
}

TEST_F(FlowControlTest, DamagedListsEndWhereTheScanFails) {
  struct Damage {
    const char* name;
    std::vector<Op> ops;
  };
  const Damage damages[] = {
      {"a loop end without a start", {{170, {}, 1}, End(498), SetTo(0, 1)}},
      {"a loop end with empty stacks", {End(498), SetTo(0, 1)}},
      {"a case without a later command at its indent", {Case(5, 3), SetTo(0, 1)}},
  };
  for (const Damage& damage : damages) {
    // Variable 0 is reset for each damaged list, so the check below sees only what that list did.
    Set(0, 0);
    std::vector<EventCommand> list = Script(damage.ops);
    list.back().indent = 9;  // no end command at indent 0 either
    RunUnlinked(list);
    // A failed scan ends the run: the main interpreter drops its list and the final SetTo never
    // runs, so variable 0 stays 0.
    EXPECT_EQ(Main().commandList, nullptr) << damage.name;
    EXPECT_EQ(InterpreterHarness::Number(V(0)), 0) << damage.name;
  }
}

}  // namespace
