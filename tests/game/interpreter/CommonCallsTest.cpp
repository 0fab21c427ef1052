// Calls of common events and of map-event pages, and the interpreters of the
// parallel common events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/shell/RuntimeGlobals.h"
#include "tests/game/interpreter/ScriptRunSupport.h"

namespace {

using CommonCallsTest = ScriptRunTest;

// The call command; the dispatch table maps 210 to `ExecCallCommonEventCommand`.
constexpr int32_t kCall = 210;
// Bit 24 of the second operand asks for the callee's return value to be stored at the id in the
// third operand.
constexpr int32_t kWantReturn = 1 << 24;

// Global id of slot `slot` of a common event's self variables; `Self(5, 5)` is 15000505.
int32_t Self(size_t common, int32_t slot) {
  return 15000000 + 100 * static_cast<int32_t>(common) + slot;
}

TEST_F(CommonCallsTest, RelativeCalleesAreClamped) {
  gCommonEvents.ResizeCommonEventList(13);
  struct Case {
    int32_t caller;
    int32_t operand;
    int32_t callee;
  };
  // Relative forms clamp to 0..12 for 13 events: 600102 from 3 gives 5, 600200 from 12 stays 12,
  // and 600099 from 0 stays 0. 500007 is absolute and gives 7.
  const Case cases[] = {{12, 600100, 12}, {0, 600099, 0}, {12, 600200, 12}, {3, 600102, 5},
                        {-1, 500007, 7}};
  for (const Case& c : cases) {
    // The callee waits, so the child is still present after the frame and can be inspected.
    InterpreterHarness::GiveCommon(static_cast<size_t>(c.callee), Script({{180, {5}}}));
    harness_->StartMain(Script({{kCall, {c.operand, 0}}}), -1, c.caller);
    harness_->StepFrame();
    ASSERT_EQ(Main().children.size(), 1u) << c.operand;
    EXPECT_EQ(Main().children[0].commonId, c.callee) << c.operand;
    EXPECT_EQ(Main().lastCalledCommon, c.callee);
    EXPECT_EQ(Main().children[0].callDepth, 1);
    EXPECT_EQ(Main().children[0].parent, &Main());
  }
}

TEST_F(CommonCallsTest, ArgumentsGoIntoTheCalleesSelfVariables) {
  gCommonEvents.ResizeCommonEventList(6);
  // The callee copies its arguments to normal variables before anything else.
  InterpreterHarness::GiveCommon(5, Script({SetTo(0, 1600000), SetTo(1, 1600001)}));
  gVariables.ResetVariableStore();
  Set(9, 9);
  gVariables.SetStringVariable(kStrings + 1, nullptr, "from a variable");
  // Expected results: 7 and the value of V(9) land in the callee's slots 0 and 1. The literal
  // second string, with `\v[9]` expanded, lands in slot 5, and the string variable lands in slot
  // 6; the third string is not used.
  RunUnlinked(Script({{kCall, {500005, 0x1022, 7, V(9), 0, kStrings + 1}, 0,
                       {"", "literal \\v[9]", "unused"}}}));
  EXPECT_EQ(InterpreterHarness::Number(V(0)), 7);
  EXPECT_EQ(InterpreterHarness::Number(V(1)), 9);
  EXPECT_EQ(InterpreterHarness::Text(Self(5, 5)), "literal 9");
  EXPECT_EQ(InterpreterHarness::Text(Self(5, 6)), "from a variable");
}

TEST_F(CommonCallsTest, TheReturnValueLandsInTheCallersOwnSlot) {
  gCommonEvents.ResizeCommonEventList(6);
  InterpreterHarness::GiveCommon(5, Script({{121, {1600003, 44, 0, 0}}}));
  // The callee's slot 3 is its return value; it writes 44 there, and the caller's target 1600002
  // receives it.
  gCommonEvents[5].returnSlot = 3;
  InterpreterHarness::GiveCommon(4, Script({{kCall, {500005, kWantReturn, 1600002}},
                                            SetTo(0, 1600002)}));
  gVariables.ResetVariableStore();
  // Reserving common event 4 lets the frame start it without a running list.
  gSystemState.nextEvent = 4;
  harness_->StepFrame();
  EXPECT_EQ(InterpreterHarness::Number(Self(4, 2)), 44);
  EXPECT_EQ(InterpreterHarness::Number(V(0)), 44);
}

TEST_F(CommonCallsTest, AMapSelfVariableTargetNeedsACallingEvent) {
  gCommonEvents.ResizeCommonEventList(6);
  InterpreterHarness::GiveCommon(5, Script({{121, {1600003, 44, 0, 0}}}));
  gCommonEvents[5].returnSlot = 3;
  gVariables.ResetVariableStore();
  // No map event is calling here, so the map self-variable target 1100004 is refused and reported.
  RunUnlinked(Script({{kCall, {500005, kWantReturn, 1100004}}}));
  ASSERT_EQ(harness_->Reports().size(), 1u);
  EXPECT_EQ(harness_->Reports()[0].arguments[1],
            "マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => 1100004");
  // The child still ran.
  EXPECT_EQ(InterpreterHarness::Number(Self(5, 3)), 44);
}

TEST_F(CommonCallsTest, TheDepthLimit) {
  gCommonEvents.ResizeCommonEventList(6);
  InterpreterHarness::GiveCommon(5, Script({{180, {5}}}));
  for (const int32_t depth : {500, 501}) {
    harness_->StartMain(Script({{kCall, {500005, 0}}, SetTo(0, depth)}));
    // Depth 500 still allows a child (at depth 501); at 501 the call is refused and reported, and
    // the list goes on.
    Main().callDepth = depth;
    ClearRecordedCalls();
    harness_->StepFrame();
    if (depth == 500) {
      ASSERT_EQ(Main().children.size(), 1u);
      EXPECT_EQ(Main().children[0].callDepth, 501);
      EXPECT_TRUE(harness_->Reports().empty());
    } else {
      EXPECT_TRUE(Main().children.empty());
      ASSERT_EQ(harness_->Reports().size(), 1u);
      EXPECT_EQ(harness_->Reports()[0].arguments[2], "コモンイベント 5 [" + gCommonEvents[5].name + "]");
      EXPECT_EQ(InterpreterHarness::Number(V(0)), 501);  // the next command ran
    }
  }
}

TEST_F(CommonCallsTest, MissingCalleesAreReportedInTestPlayOnly) {
  for (const int flag : {0, 1}) {
    TestPlayFlag = flag;
    ClearRecordedCalls();
    // 500099 names a missing common event and 77 a missing map event. Execution continues past
    // both whether or not they are reported.
    RunUnlinked(Script({{kCall, {500099, 0}}, {kCall, {77, 0}}, SetTo(0, 1)}));
    EXPECT_EQ(harness_->Reports().size(), flag == 1 ? 2u : 0u);
    EXPECT_EQ(InterpreterHarness::Number(V(0)), 1);
  }
  // These reports are from the pass with the flag set to 1, the last one in the loop.
  EXPECT_EQ(harness_->Reports()[0].arguments[2], "存在しないコモンEv99を呼び出そうとしました");
  EXPECT_EQ(harness_->Reports()[1].arguments[2], "存在しないマップEv77,ページ0を呼び出そうとしました");
}

TEST_F(CommonCallsTest, MapEventPages) {
  ASSERT_GE(gMapState.events.size(), 1u);
  const int32_t id = gMapState.events[0].Id;
  MapEvent& event = gMapState.map.events[0];
  ASSERT_GE(event.pages.size(), 1u);
  event.pages[0].commands = Script({AddTo(0, 5)});
  // Each call runs page 0 once, so two calls add 5 twice.
  RunUnlinked(Script({{kCall, {id, 0}}, {kCall, {id, 0}}}));
  EXPECT_EQ(InterpreterHarness::Number(V(0)), 10);
  // The active page of an event without commands ends at once.
  for (EventPage& page : event.pages) page.commands.clear();
  gMapState.events[0].Commands.clear();
  // Page -1 selects the active page. It has no commands here, so the call ends at once and the
  // wait begins in the same frame.
  harness_->StartMain(Script({{kCall, {id, -1}}, {180, {5}}}));
  harness_->StepFrame();
  // The wait after the call ran in the same frame.
  EXPECT_TRUE(Main().children.empty());
  EXPECT_EQ(Main().waitFrames, 4);  // and counted its first frame
}

TEST_F(CommonCallsTest, APageThatCallsItselfStopsAtTheDepthLimit) {
  const int32_t id = gMapState.events[0].Id;
  gMapState.map.events[0].pages[0].commands = Script({AddTo(0, 1), {kCall, {id, 0}}});
  // The page calls itself until the depth limit stops it: 500 additions, then one report.
  RunUnlinked(Script({{kCall, {id, 0}}}));
  EXPECT_EQ(InterpreterHarness::Number(V(0)), 500);
  ASSERT_EQ(harness_->Reports().size(), 1u);
}

TEST_F(CommonCallsTest, ParallelCommonEventsFollowTheirCondition) {
  gCommonEvents.ResizeCommonEventList(6);
  gCommonEvents[5].trigger = 0x22;  // while the condition variable = 1
  gCommonEvents[5].conditionVariable = 1600010;
  gCommonEvents[5].conditionValue = 1;
  gVariables.ResetVariableStore();
  CommonEventRunner runner;
  runner.commonEventId = 5;
  RefreshParallelCommonEvent(runner);
  EXPECT_TRUE(runner.interpreters.empty());
  // 1600010 in common event 5 is `Self(5, 10)`, so setting it to 1 satisfies the condition.
  gVariables.SetNumberVariable(Self(5, 10), 1, nullptr);
  RefreshParallelCommonEvent(runner);
  ASSERT_EQ(runner.interpreters.size(), 1u);
  EXPECT_EQ(runner.interpreters[0].isParallel, 1);
  EXPECT_EQ(runner.interpreters[0].commandList, nullptr);
  // A running interpreter is kept, even while it waits...
  runner.interpreters[0].waitFrames = 30;
  RefreshParallelCommonEvent(runner);
  EXPECT_EQ(runner.interpreters[0].waitFrames, 30);
  // ...until the condition fails.
  gVariables.SetNumberVariable(Self(5, 10), 2, nullptr);
  RefreshParallelCommonEvent(runner);
  EXPECT_TRUE(runner.interpreters.empty());
  // With trigger 0x03, an interpreter is created even though the variable is now 2.
  gCommonEvents[5].trigger = 0x03;
  RefreshParallelCommonEvent(runner);
  EXPECT_EQ(runner.interpreters.size(), 1u);
  gCommonEvents[5].trigger = 0x72;  // operator 7 never holds
  RefreshParallelCommonEvent(runner);
  EXPECT_TRUE(runner.interpreters.empty());
}

}  // namespace
