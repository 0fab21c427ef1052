// The pre-link pass: golden jump and operand lists, the fast database form,
// the "ValWatch:" undo in test play, and a second pass that changes nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/data/Database.h"
#include "game/interpreter/FastOpcodes.h"
#include "game/interpreter/RunLoop.h"
#include "game/interpreter/VariableOperation.h"
#include "tests/game/interpreter/ScriptRunSupport.h"

namespace {

using PrelinkTest = ScriptRunTest;
using Jumps = std::vector<int32_t>;

const std::vector<EventCommand>& Linked(const std::vector<Op>& ops) {
  gCommonEvents[kLinkedCommon].commands = Script(ops);
  PrelinkCommonEvents();
  return gCommonEvents[kLinkedCommon].commands;
}

std::vector<int32_t> Codes(const std::vector<EventCommand>& list) {
  std::vector<int32_t> codes;
  for (const EventCommand& command : list) codes.push_back(command.Code());
  return codes;
}

Op Comment(std::string text) { return {106, {}, 0, {std::move(text)}}; }

int32_t* NormalSlot(int32_t n) { return &gVariables.variableBlocks[0][static_cast<size_t>(n)]; }

TEST_F(PrelinkTest, RunsOfNoOpsAndComments) {
  const std::vector<Op> ops = {{103, {}},  {103, {}}, {103, {}}, SetTo(0, 1),
                               {103, {}},  SetTo(0, 1), Comment("MessageBox:x"), Comment("note"),
                               SetTo(0, 1), Comment("MessageBox:y"), SetTo(0, 1), {107, {}}};
  const std::vector<EventCommand>& list = Linked(ops);
  EXPECT_EQ(Codes(list), (std::vector<int32_t>{103000, 103, 103, 210000, 103, 210000, 103000, 103,
                                               210000, 106, 210000, 107, -1}));
  EXPECT_EQ(list[0].jumps, Jumps{2});
  EXPECT_TRUE(list[4].jumps.empty());
  EXPECT_EQ(list[6].jumps, Jumps{7});

  // In test play comments run: only the no-ops are skipped.
  TestPlayFlag = 1;
  EXPECT_EQ(Codes(Linked(ops)), (std::vector<int32_t>{103000, 103, 103, 210000, 103, 210000, 106,
                                                      106, 210000, 106, 210000, 107, -1}));
}

TEST_F(PrelinkTest, NumericConditions) {
  const std::vector<EventCommand>& list =
      Linked({If(0, 1, 5), Case(1), SetTo(1, 1, 1), Else(), SetTo(2, 1, 1), End(499)});
  EXPECT_EQ(list[0].Code(), 111001);
  EXPECT_EQ(list[0].jumps, (Jumps{1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 3, 0}));
  ASSERT_EQ(list[0].operands.size(), 2u);
  EXPECT_EQ(list[0].operands[0], BoundPlace::Slot(NormalSlot(0)));
  EXPECT_EQ(list[0].operands[1], BoundPlace::Literal(5));
  EXPECT_EQ(list[1].jumps, (Jumps{2, 5}));
  EXPECT_EQ(list[3].jumps, (Jumps{2, 5}));
  EXPECT_EQ(list[3].Code(), 420);

  // Two conditions stay 111 with both places; the right one bound.
  const std::vector<EventCommand>& two =
      Linked({{111, {2, V(0), V(3), 0x05, V(1), 7, 0x12}}, Case(1), Case(2), End(499)});
  EXPECT_EQ(two[0].Code(), 111);
  EXPECT_EQ(two[0].jumps, (Jumps{1, 2, 5, 2, 0, 0, 1, 2, 0, 0, 3, 0}));
  EXPECT_EQ(two[0].operands,
            (std::vector<BoundPlace>{BoundPlace::Slot(NormalSlot(0)), BoundPlace::Slot(NormalSlot(3)),
                                     BoundPlace::Slot(NormalSlot(1)), BoundPlace::Literal(7)}));

  // Six cases, five conditions, a left side in a database: unlinked. Their
  // cases jump to the next command at their indent.
  const std::vector<EventCommand>& six =
      Linked({If(0, 2, 1), Case(1), Case(2), Case(3), Case(4), Case(5), Else(), End(499)});
  EXPECT_EQ(six[0].Code(), 111);
  EXPECT_TRUE(six[0].jumps.empty());
  EXPECT_EQ(six[1].jumps, (Jumps{1, 2}));
  EXPECT_EQ(six[6].Code(), 420000);
  EXPECT_EQ(six[6].jumps, (Jumps{1, 7}));
  EXPECT_TRUE(Linked({{111, {5, V(0), 1, 0x12}}, Case(1), End(499)})[0].jumps.empty());
  EXPECT_TRUE(Linked({{111, {1, 1100000000, 1, 0x12}}, Case(1), End(499)})[0].jumps.empty());
  // No branch end: unlinked.
  EXPECT_TRUE(Linked({If(0, 2, 1), Case(1)})[0].jumps.empty());
}

TEST_F(PrelinkTest, VariableOperations) {
  struct Case {
    std::vector<int32_t> ints;
    int32_t code;
    Jumps jumps;
  };
  const Case cases[] = {
      {{V(0), 5, 3, 0x0000}, 210000, {1, 0, 0, 0, 0, 0, 0, 0}},
      {{V(0), V(1), 0, 0x1100}, 210011, {2, 1, 1, 0, 0, 0, 0, 0}},
      {{V(0), 4, 2, 0x1400}, 210041, {1, 4, 1, 0, 0, 0, 0, 0}},  // 4 - 2
      {{V(0), 0, 0, 0x0400}, 121, {2, 4, 0, 0, 0, 0, 0, 0}},     // 0 + 0
      {{V(0), V(1), 2, 0x0400}, 121, {1, 4, 0, 0, 0, 0, 0, 0}},  // a variable divisor
      {{V(0), 5, 3, 0x0900}, 121, {1, 9, 0, 0, 0, 0, 0, 0}},
      {{V(0), 5, 3, 0x0004}, 121, {}},                           // flags of the general form
      {{V(0), 5, 3, 0x10100, 2}, 121, {}},                       // a range
      {{1100000000, 5, 3, 0}, 121, {}},
      {{V(0), kStrings, 3, 0}, 121, {}},                         // a text operand
      {{kStrings, 5, 3, 0}, 121, {0, 0, 0, 0, 0, 0, 0, 0}},      // the target cannot be bound
  };
  for (const Case& c : cases) {
    const std::vector<EventCommand>& list = Linked({{121, c.ints}});
    EXPECT_EQ(list[0].Code(), c.code) << c.ints[3];
    EXPECT_EQ(list[0].jumps, c.jumps) << c.ints[3];
  }
  const std::vector<EventCommand>& list = Linked({{121, {V(0), V(1), 3, 0x2000}}});
  EXPECT_EQ(list[0].operands, (std::vector<BoundPlace>{BoundPlace::Slot(NormalSlot(0)),
                                                       BoundPlace::Slot(NormalSlot(1)),
                                                       BoundPlace::Literal(3)}));
  // Relative common self variables bind to this common event's slots.
  const std::vector<EventCommand>& self = Linked({{121, {1600002, 1600003, 0, 0}}});
  EXPECT_EQ(self[0].operands[0].address, &gVariables.commonSelfNumbers[kLinkedCommon][2]);
  EXPECT_EQ(self[0].operands[1].address, &gVariables.commonSelfNumbers[kLinkedCommon][3]);
}

TEST_F(PrelinkTest, Loops) {
  const std::vector<EventCommand>& list =
      Linked({{170, {}}, AddTo(0, 1, 1), {171, {}, 1}, {176, {}, 1}, End(498), {179, {0}},
              AddTo(0, 1, 1), End(498), {179, {3}}, End(498), {171, {}}, {176, {}}});
  EXPECT_EQ(Codes(list), (std::vector<int32_t>{170, 210010, 171000, 176000, 498000, 179000, 210010,
                                               498001, 179, 498001, 171, 176, -1}));
  EXPECT_EQ(list[2].jumps, Jumps{4});
  EXPECT_EQ(list[3].jumps, (Jumps{0, 4}));
  EXPECT_EQ(list[4].jumps, Jumps{0});
  EXPECT_EQ(list[5].jumps, Jumps{7});
  EXPECT_EQ(list[7].jumps, Jumps{5});
  EXPECT_EQ(list[9].jumps, Jumps{8});
}

TEST_F(PrelinkTest, LabelJumps) {
  auto label = [](int32_t code, const char* name, uint8_t indent = 0) {
    return Op{code, {}, indent, {name}};
  };
  // Out of two nested loops: leave both.
  EXPECT_EQ(Linked({{170, {}}, {170, {}, 1}, label(213, "L", 2), End(498, 1), End(498),
                    label(212, "L")})[2]
                .jumps,
            (Jumps{1, 5, 2, -1, -1, -1, -1}));
  // Back into an unbounded and into a counted loop.
  EXPECT_EQ(Linked({{170, {}}, label(212, "L", 1), End(498), label(213, "L")})[3].jumps,
            (Jumps{1, 1, 1, 0, 2000000000}));
  EXPECT_EQ(Linked({{179, {2}}, {179, {2}, 1}, label(212, "L", 2), End(498, 1), End(498),
                    label(213, "L")})[5]
                .jumps,
            (Jumps{1, 2, 2, 0, 0, 1, 0}));
  // Out of the loop that holds the jump, back to a label before it.
  EXPECT_EQ(Linked({label(212, "L"), {170, {}}, label(213, "L", 1), End(498)})[2].jumps,
            (Jumps{1, 0, 1, -1, -1}));
  // The first label before the jump wins; a missing label or one with text
  // codes is resolved when the jump runs.
  EXPECT_EQ(Linked({label(212, "L"), label(212, "L"), label(213, "L"), label(212, "L")})[2].jumps,
            (Jumps{1, 0, 0}));
  EXPECT_TRUE(Linked({label(213, "M"), label(212, "L")})[0].jumps.empty());
  EXPECT_TRUE(Linked({label(213, "\\v[1]"), label(212, "\\v[1]")})[0].jumps.empty());
}

class DatabaseLinkTest : public ScriptRunTest {
 protected:
  void SetUp() override {
    ScriptRunTest::SetUp();
    // User database type 1 "Items": a number in field 0 (default 6), ten data.
    if (gUserDatabase.types.size() < 2) gUserDatabase.types.resize(2);
    gUserDatabase.types[1].fieldCodes = {1000, 2000};
    gUserDatabase.types[1].entries.assign(10, DBEntry{{0}, {""}});
    if (gUserDatabase.definitions.size() < 2) gUserDatabase.definitions.resize(2);
    gUserDatabase.definitions[1].fieldDefaults = {6, 0};
    DBNameIndex[kUserDBSelector].typeNames = {{"Items", 1}};
  }
  void TearDown() override {
    DBNameIndex[kUserDBSelector].typeNames.clear();
    ScriptRunTest::TearDown();
  }
  static int32_t Cell(int32_t data) { return gUserDatabase.ReadDBInt(1, data, 0); }
};

TEST_F(DatabaseLinkTest, TheFastFormWritesAndReadsTheCell) {
  // Write V0 into data 3 by the type's name; read data 3 back adding to V1.
  const std::vector<EventCommand>& list =
      Linked({{250, {-1, 3, 0, 0x10200, V(0)}, 0, {"", "Items"}},
              {250, {1, V(2), 0, 0x1210, V(1)}}});
  EXPECT_EQ(Codes(list), (std::vector<int32_t>{250100, 250101, -1}));
  EXPECT_EQ(list[0].arguments[1], 1);
  EXPECT_EQ(list[0].arguments[4], 0x200);
  EXPECT_EQ(list[0].jumps, (Jumps{1, 0, 0, 0, 1}));
  EXPECT_EQ(list[1].jumps, (Jumps{1, 0, 1, 1, 0}));
  EXPECT_EQ(list[0].operands[3], BoundPlace::Literal(6));
  Set(0, 9);
  Set(1, 100);
  Set(2, 3);
  harness_->StartMain(list, -1, static_cast<int32_t>(kLinkedCommon));
  RunToEnd();
  EXPECT_EQ(Cell(3), 9);
  EXPECT_EQ(InterpreterHarness::Number(V(1)), 109);
  // A data number from a variable past the entries reads the field's default
  // (its no-growth flag is clear); the write names data 3, so nothing grows.
  Set(2, 12);
  harness_->StartMain(list, -1, static_cast<int32_t>(kLinkedCommon));
  RunToEnd();
  EXPECT_EQ(gUserDatabase.GetDBDataCount(1), 10);
  EXPECT_EQ(InterpreterHarness::Number(V(1)), 115);
  // A negative data number is reported.
  Set(2, -1);
  harness_->StartMain(list, -1, static_cast<int32_t>(kLinkedCommon));
  RunToEnd();
  ASSERT_EQ(harness_->Reports().size(), 1u);
  EXPECT_EQ(harness_->Reports()[0].arguments[1], "DB操作：データ番号がマイナスです！ => データ -1");
}

// A linked write whose data number comes from a variable (the no-growth flag
// clear) grows the type to hold it: the new data take the field's default,
// the written one the value. A number past the most data a write makes
// grows nothing and writes nothing.
TEST_F(DatabaseLinkTest, AWriteByAVariableDataNumberGrowsTheType) {
  const std::vector<EventCommand>& list = Linked({{250, {1, V(2), 0, 0x0200, V(0)}}});
  EXPECT_EQ(Codes(list), (std::vector<int32_t>{250100, -1}));
  EXPECT_EQ(list[0].jumps, (Jumps{1, 0, 0, 0, 0}));
  Set(0, 9);
  Set(2, 12);
  harness_->StartMain(list, -1, static_cast<int32_t>(kLinkedCommon));
  RunToEnd();
  EXPECT_EQ(gUserDatabase.GetDBDataCount(1), 13);
  EXPECT_EQ(Cell(12), 9);
  EXPECT_EQ(Cell(10), 6);
  EXPECT_EQ(Cell(3), 0);
  Set(2, 1000000);
  harness_->StartMain(list, -1, static_cast<int32_t>(kLinkedCommon));
  RunToEnd();
  EXPECT_EQ(gUserDatabase.GetDBDataCount(1), 13);
  EXPECT_TRUE(harness_->Reports().empty());
}

TEST_F(DatabaseLinkTest, CommandsTheFastFormCannotTake) {
  const std::vector<EventCommand>& list = Linked({
      {250, {1, 3, 0, 0x201, V(0)}},          // bits 0..3 set
      {250, {1, 3, 1, 0x200, V(0)}},          // a text field
      {250, {999, 3, 0, 0x200, V(0)}},        // no such type
      {250, {1, 3, 0, 0x200, kStrings}},      // a text variable
      {250, {1, 3, 0, 0x200}},                // too few arguments
      {250, {1, 3, 0, 0x20200, V(0)}, 0, {"", "", "Nobody"}},  // a data name not found
  });
  for (size_t k = 0; k + 1 < list.size(); ++k) {
    EXPECT_EQ(list[k].Code(), 250) << k;
    EXPECT_TRUE(list[k].jumps.empty()) << k;
  }
}

std::vector<Op> EverythingLinkable() {
  return {{103, {}},   {103, {}},   If(0, 1, 5),  Case(1),      {170, {}, 1}, {171, {}, 2},
          {176, {}, 2}, End(498, 1), Else(),       {179, {0}, 1}, End(498, 1), End(499),
          {121, {V(0), 4, 2, 0x1400}}, {121, {V(0), V(1), 0, 0x0200}},
          {111, {2, V(0), 1, 0x12, V(1), 2, 0x12}}, Case(1), Case(2), End(499),
          {102, {}},   Case(2),     Else(),       End(499),     {213, {}, 0, {"L"}},
          {212, {}, 0, {"L"}}, {250, {1, 3, 0, 0x10200, V(0)}, 0, {"", "Items"}}};
}

TEST_F(DatabaseLinkTest, ASecondPassChangesNothing) {
  const std::vector<EventCommand> once = Linked(EverythingLinkable());
  PrelinkCommonEvents();
  const std::vector<EventCommand>& twice = gCommonEvents[kLinkedCommon].commands;
  ASSERT_EQ(twice.size(), once.size());
  for (size_t k = 0; k < once.size(); ++k) {
    EXPECT_EQ(twice[k].arguments, once[k].arguments) << k;
    EXPECT_EQ(twice[k].jumps, once[k].jumps) << k;
    EXPECT_EQ(twice[k].operands, once[k].operands) << k;
  }
}

TEST_F(DatabaseLinkTest, AValueWatchInTestPlayLeavesEveryListAsLoaded) {
  TestPlayFlag = 1;
  gCommonEvents.ResizeCommonEventList(kLinkedCommon + 2);
  gCommonEvents[kLinkedCommon].commands = Script(EverythingLinkable());
  gCommonEvents[kLinkedCommon + 1].commands = Script({Comment("ValWatch: 2000000"), SetTo(0, 1)});
  std::vector<std::vector<EventCommand>> loaded;
  for (size_t q = 0; q < gCommonEvents.size(); ++q) loaded.push_back(gCommonEvents[q].commands);
  harness_->graphics.ClearLines();
  PrelinkCommonEvents();
  for (size_t q = 0; q < gCommonEvents.size(); ++q) {
    const std::vector<EventCommand>& list = gCommonEvents[q].commands;
    ASSERT_EQ(list.size(), loaded[q].size());
    for (size_t k = 0; k < list.size(); ++k) {
      EXPECT_EQ(list[k].arguments, loaded[q][k].arguments) << q << " " << k;
      EXPECT_TRUE(list[k].jumps.empty() && list[k].operands.empty()) << q << " " << k;
    }
  }
  bool titled = false;
  for (const std::string& line : harness_->graphics.lines) {
    titled = titled ||
             line.find("* ValWatch機能が使われているためコモンイベント高速化「オフ」で起動します。") !=
                 std::string::npos;
  }
  EXPECT_TRUE(titled);
}

}  // namespace

namespace {

// The simple arithmetic the dispatcher runs in place, against the linked
// operators it stands for, over edge values and random ones.
TEST(FastArithmeticTest, InPlaceArithmeticAgreesWithTheLinkedOperators) {
  std::vector<int32_t> values = {0, 1, -1, 2, -2, 7, INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1,
                                 46341, -46341, 65536};
  uint32_t state = 77;
  for (int i = 0; i < 40; ++i) {
    state = state * 1664525u + 1013904223u;
    values.push_back(static_cast<int32_t>(state));
  }
  EventInterpreter interpreter;
  for (int32_t assignment = 0; assignment < 4; ++assignment) {
    for (int32_t calculation = 0; calculation < 3; ++calculation) {
      for (size_t i = 0; i < values.size(); ++i) {
        const int32_t a = values[i];
        const int32_t b = values[(i * 7 + 3) % values.size()];
        const int32_t left = values[(i * 5 + 1) % values.size()];
        int32_t target = left;
        int32_t first = a;
        int32_t second = b;
        EventCommand command;
        command.arguments = {210000 + 10 * assignment + calculation};
        command.operands = {BoundPlace::Slot(&target), BoundPlace::Slot(&first), BoundPlace::Slot(&second)};
        ASSERT_TRUE(RunLoopFastOpcode(interpreter, command, command.Code()));
        bool store = true;
        const int32_t r = LinkedCalculation(calculation, a, b, store);
        int32_t expected = left;
        ASSERT_TRUE(store);
        ASSERT_TRUE(LinkedAssignment(assignment, left, r, a, b, expected));
        EXPECT_EQ(target, expected) << assignment << " " << calculation << " " << a << " " << b << " " << left;
      }
    }
  }
  // Division and the rest are not the in-place forms; a command without its
  // places is left to the general path.
  EventCommand other;
  for (const int32_t code : {210003, 210040, 210041, 210043, 210050, 111002, 250100}) {
    other.arguments = {code};
    EXPECT_FALSE(RunLoopFastOpcode(interpreter, other, code)) << code;
  }
  other.arguments = {210010};
  EXPECT_FALSE(RunLoopFastOpcode(interpreter, other, 210010));
}

// Random nests of loops, arithmetic, no-op runs and conditional breaks give
// the same variables run as a map event (never linked) and as a linked common
// event.
TEST_F(PrelinkTest, RandomLoopProgramsRunAlikeLinkedAndUnlinked) {
  uint32_t state = 4242;
  auto next = [&state](uint32_t below) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % below;
  };
  for (int program = 0; program < 40; ++program) {
    std::vector<Op> ops;
    std::vector<uint8_t> open;  // indents of the open counted loops
    uint8_t indent = 0;
    for (int step = 0; step < 24; ++step) {
      const uint32_t kind = next(10);
      const auto n = static_cast<int32_t>(next(6));
      if (kind < 2 && open.size() < 3) {
        // A counted loop: a literal count (0 skips it) or one from V6.
        ops.push_back({179, {next(3) == 0 ? V(6) : static_cast<int32_t>(next(4))}, indent});
        open.push_back(indent++);
      } else if (kind < 3 && !open.empty()) {
        ops.push_back(End(498, --indent));
        open.pop_back();
      } else if (kind < 5) {
        ops.push_back(AddTo(n, static_cast<int32_t>(next(9)) - 4, indent));
      } else if (kind < 6) {
        // V[n] -= V[m] or V[n] = a * b.
        ops.push_back({121, {V(n), V(static_cast<int32_t>(next(6))), 0, 0x0200}, indent});
        ops.push_back({121, {V(n), static_cast<int32_t>(next(7)), static_cast<int32_t>(next(7)), 0x2000}, indent});
      } else if (kind < 7) {
        for (uint32_t run = next(3) + 1; run > 0; --run) ops.push_back({103, {}, indent});
      } else if (kind < 8 && !open.empty()) {
        ops.push_back(If(n, static_cast<int32_t>(next(6)), static_cast<int32_t>(next(9)) - 4, indent));
        ops.push_back(Case(1, indent));
        ops.push_back({171, {}, static_cast<uint8_t>(indent + 1)});
        ops.push_back(End(499, indent));
      } else {
        ops.push_back(SetTo(n, static_cast<int32_t>(next(21)) - 10, indent));
      }
    }
    while (!open.empty()) {
      ops.push_back(End(498, --indent));
      open.pop_back();
    }
    const std::vector<EventCommand> script = Script(ops);
    const int32_t loopCount = static_cast<int32_t>(next(4));
    std::vector<int32_t> results[2];
    for (const bool linked : {false, true}) {
      gVariables.ResetVariableStore();
      Set(6, loopCount);
      if (linked) {
        RunLinked(script);
      } else {
        RunUnlinked(script);
      }
      EXPECT_EQ(Main().commandList, nullptr) << program;
      results[linked ? 1 : 0] = Normals(7);
    }
    EXPECT_EQ(results[1], results[0]) << program;
  }
  EXPECT_TRUE(harness_->Reports().empty());
}

// The frame's command count runs out inside a linked loop at the same command
// as inside the same loop unlinked.
TEST_F(PrelinkTest, TheCommandCountStopsALinkedLoopWhereItStopsAnUnlinkedOne) {
  const std::vector<EventCommand> script = Script({{179, {5}}, AddTo(0, 1, 1), End(498)});
  for (int32_t left = 1; left <= 7; ++left) {
    int32_t stops[2][3];
    for (const bool linked : {false, true}) {
      gVariables.ResetVariableStore();
      if (linked) {
        gCommonEvents[kLinkedCommon].commands = script;
        PrelinkCommonEvents();
        harness_->StartMain(gCommonEvents[kLinkedCommon].commands, -1, static_cast<int32_t>(kLinkedCommon));
      } else {
        harness_->StartMain(script, -1, -1);
      }
      gSystemState.FrameCommandCounter = kFrameCommandLimit - left;
      Main().line = 0;
      EXPECT_TRUE(Main().ExecuteEventCommands());
      stops[linked][0] = InterpreterHarness::Number(V(0));
      stops[linked][1] = Main().line;
      stops[linked][2] = Main().loopCounters.empty() ? -1 : Main().loopCounters.back();
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(stops[1][i], stops[0][i]) << left << " " << i;
  }
  EXPECT_EQ(gSystemState.FrameCommandCounter, kFrameCommandLimit);
}

}  // namespace
