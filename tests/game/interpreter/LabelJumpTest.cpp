// The jump to a label in its searching form (lists the pre-link pass leaves
// alone) and its linked form must leave line and loop stacks the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/interpreter/CommonCalls.h"
#include "tests/game/interpreter/CommandTestSupport.h"

namespace {

constexpr int32_t kUnbounded = 2000000000;

EventCommand Make(int32_t code, uint8_t indent, std::string text = "") {
  EventCommand command;
  command.arguments = {code};
  command.indent = indent;
  if (!text.empty()) command.strings = {std::move(text)};
  return command;
}

struct Stacks {
  int32_t line;
  std::vector<int32_t> indents;
  std::vector<int32_t> counters;
  bool operator==(const Stacks&) const = default;
};

class LabelJumpTest : public CommandTest {
 protected:
  // Runs the jump at `from` with the loop stacks given, searching when
  // `linked` is false and after the pre-link pass otherwise.
  Stacks Jump(std::vector<EventCommand> list, int32_t from, const std::vector<int32_t>& indents,
              const std::vector<int32_t>& counters, bool linked) {
    EventCommand end;
    end.arguments = {kCommandListEnd};
    list.push_back(end);
    if (linked) {
      gCommonEvents[0].commands = std::move(list);
      PrelinkCommonEvents();
      list_ = gCommonEvents[0].commands;
      EXPECT_FALSE(list_[static_cast<size_t>(from)].jumps.empty());
    } else {
      list_ = std::move(list);
    }
    interpreter_.commandList = &list_;
    interpreter_.line = from;
    interpreter_.loopIndents = indents;
    interpreter_.loopCounters = counters;
    interpreter_.currentCommand = &list_[static_cast<size_t>(from)];
    EXPECT_TRUE(interpreter_.ExecJumpToLabelCommand());
    return {interpreter_.line, interpreter_.loopIndents, interpreter_.loopCounters};
  }
  void ExpectBothForms(const std::vector<EventCommand>& list, int32_t from,
                       const std::vector<int32_t>& indents, const std::vector<int32_t>& counters,
                       const Stacks& expected) {
    EXPECT_EQ(Jump(list, from, indents, counters, false), expected);
    EXPECT_EQ(Jump(list, from, indents, counters, true), expected);
  }

  std::vector<EventCommand> list_;
};

TEST_F(LabelJumpTest, OutOfTwoNestedLoops) {
  const std::vector<EventCommand> list = {
      Make(179, 0), Make(170, 1), Make(213, 2, "out"), Make(498, 1), Make(498, 0),
      Make(212, 0, "out")};
  ExpectBothForms(list, 2, {0, 1}, {3, kUnbounded}, {5, {}, {}});
}

TEST_F(LabelJumpTest, BackwardsIntoLoops) {
  // Into the counted loop with no iterations left, then into the unbounded
  // one inside it.
  const std::vector<EventCommand> counted = {
      Make(179, 0), Make(212, 1, "in"), Make(498, 0), Make(213, 0, "in")};
  ExpectBothForms(counted, 3, {}, {}, {1, {0}, {0}});
  const std::vector<EventCommand> nested = {
      Make(179, 0), Make(170, 1), Make(212, 2, "in"), Make(498, 1), Make(498, 0),
      Make(213, 0, "in")};
  ExpectBothForms(nested, 5, {}, {}, {2, {0, 1}, {0, kUnbounded}});
}

TEST_F(LabelJumpTest, ForwardIntoALoopAndOutOfAnother) {
  const std::vector<EventCommand> list = {
      Make(170, 0), Make(213, 1, "x"), Make(498, 0), Make(179, 0), Make(212, 1, "x"),
      Make(498, 0)};
  ExpectBothForms(list, 1, {0}, {kUnbounded}, {4, {0}, {0}});
}

// Indents are signed bytes: a loop entered by a jump is recorded at its start's
// own indent, so a break inside it finds its end. A linked jump stores a loop
// at indent -1 as a pair whose first value is -1, which leaves a loop: only
// the searching form enters it.
TEST_F(LabelJumpTest, LoopsAtNegativeIndentsAreEnteredAtTheirOwnIndent) {
  struct Case {
    uint8_t indent;
    int32_t code;
    int32_t signedIndent;
    int32_t counter;
  };
  for (const Case c : {Case{130, 170, -126, kUnbounded}, Case{130, 179, -126, 0},
                       Case{255, 170, -1, kUnbounded}, Case{255, 179, -1, 0}}) {
    const std::vector<EventCommand> list = {
        Make(213, 0, "in"), Make(c.code, c.indent),
        Make(212, static_cast<uint8_t>(c.indent + 1), "in"), Make(498, c.indent)};
    for (bool linked : {false, true}) {
      if (linked && c.signedIndent == -1) continue;
      const std::string where = std::to_string(c.indent) + "/" + std::to_string(c.code) +
                                (linked ? " linked" : " searched");
      EXPECT_EQ(Jump(list, 0, {}, {}, linked), (Stacks{2, {c.signedIndent}, {c.counter}})) << where;
      interpreter_.BreakLoop();
      EXPECT_EQ(interpreter_.line, 3) << where;
    }
  }
}

TEST_F(LabelJumpTest, ALinkedPairStartingWithMinusOneLeavesALoop) {
  EventCommand jump = Make(213, 0, "in");
  jump.jumps = {1, 1, 2, -1, 5, 7, 0};
  list_ = {jump, Make(212, 0, "in")};
  interpreter_.commandList = &list_;
  interpreter_.line = 0;
  interpreter_.loopIndents = {2};
  interpreter_.loopCounters = {3};
  interpreter_.currentCommand = &list_[0];
  EXPECT_TRUE(interpreter_.ExecJumpToLabelCommand());
  EXPECT_EQ((Stacks{interpreter_.line, interpreter_.loopIndents, interpreter_.loopCounters}),
            (Stacks{1, {7}, {0}}));
}

TEST_F(LabelJumpTest, TheLabelBeforeTheJumpWins) {
  const std::vector<EventCommand> list = {
      Make(212, 0, "twice"), Make(121, 0), Make(213, 0, "twice"), Make(212, 0, "twice")};
  ExpectBothForms(list, 2, {}, {}, {0, {}, {}});
}

TEST_F(LabelJumpTest, ALabelThatIsNotThereChangesNothing) {
  const std::vector<EventCommand> list = {Make(179, 0), Make(213, 1, "none"), Make(498, 0)};
  EXPECT_EQ(Jump(list, 1, {0}, {2}, false), (Stacks{1, {0}, {2}}));
  // Loop ends without an open loop leave empty stacks empty.
  const std::vector<EventCommand> unbalanced = {
      Make(213, 0, "end"), Make(498, 0), Make(498, 0), Make(212, 0, "end")};
  EXPECT_EQ(Jump(unbalanced, 0, {}, {}, false), (Stacks{3, {}, {}}));
}

TEST_F(LabelJumpTest, LabelsWithTextCodesAreComparedExpanded) {
  gVariables.SetNumberVariable(kNormalBase + 1, 4, nullptr);
  const std::vector<EventCommand> list = {
      Make(213, 0, "L\\v[1]"), Make(212, 0, "L3"), Make(212, 0, "L4")};
  EXPECT_EQ(Jump(list, 0, {}, {}, false).line, 2);
  gVariables.SetNumberVariable(kNormalBase + 1, 3, nullptr);
  EXPECT_EQ(Jump(list, 0, {}, {}, false).line, 1);
}

// A search that finds nothing is not made again by the same jump while the
// list stays as it is: an endless loop around a jump to a missing label
// would spend its whole frame searching. A changed list is searched anew.
TEST_F(LabelJumpTest, AMissIsRememberedUntilTheListChanges) {
  const std::vector<EventCommand> loop = {Make(170, 0), Make(213, 1, "gone"), Make(498, 0),
                                          Make(121, 0)};
  EXPECT_EQ(Jump(loop, 1, {0}, {kUnbounded}, false), (Stacks{1, {0}, {kUnbounded}}));
  const LabelMiss& miss = interpreter_.labelMiss;
  EXPECT_EQ(miss.list, &list_);
  EXPECT_EQ(miss.line, 1);
  EXPECT_EQ(miss.label, "gone");
  EXPECT_TRUE(interpreter_.ExecJumpToLabelCommand());
  EXPECT_EQ(interpreter_.line, 1);
  EXPECT_EQ(interpreter_.loopIndents, (std::vector<int32_t>{0}));

  // A list of the same length that has the label, then a new start.
  const std::vector<EventCommand> found = {Make(170, 0), Make(213, 1, "gone"), Make(498, 0),
                                           Make(212, 0, "gone")};
  EXPECT_EQ(Jump(found, 1, {0}, {kUnbounded}, false), (Stacks{3, {}, {}}));
  EXPECT_EQ(Jump(loop, 1, {0}, {kUnbounded}, false).line, 1);
  ResetEventInterpreter(interpreter_);
  EXPECT_EQ(interpreter_.labelMiss.list, nullptr);
}

TEST_F(LabelJumpTest, AMissAmongLabelsWithTextCodesIsSearchedAgain) {
  const std::vector<EventCommand> list = {Make(213, 0, "L4"), Make(212, 0, "L\\v[1]")};
  SetVariable(1, 3);
  EXPECT_EQ(Jump(list, 0, {}, {}, false).line, 0);
  SetVariable(1, 4);
  interpreter_.line = 0;
  EXPECT_TRUE(interpreter_.ExecJumpToLabelCommand());
  EXPECT_EQ(interpreter_.line, 1);
}

}  // namespace
