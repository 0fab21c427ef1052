/*
 * Tests the move route command (code 201): which character gets the route, what state it is left
 * in, and when the interpreter waits on it. MoveRouteCommandTest's Route helper puts one route and
 * a target into a bare command and calls ExecMoveRouteCommand directly, so each test reads the
 * character's fields right after that one call. MoveRouteRunTest instead runs a two-command script
 * frame by frame through the harness, to show when the script moves on. An exit test checks that
 * the end game command leaves the scene mode at -1 and the command list cleared.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "game/presentation/SystemState.h"
#include "tests/game/interpreter/CommandTestSupport.h"
#include "tests/game/interpreter/ScriptRunSupport.h"

namespace {

// Bit in the route's settings[kRouteFlags]; when set, the command leaves the target operand in the
// interpreter's waitCharacter.
constexpr uint8_t kWaitBit = 4;
constexpr uint8_t kWaitStep = 47;  // waits the frames of its operand

// Builds a route of one wait step. Two calls with the same arguments compare equal, which the
// route equality checks below rely on.
MoveRoute WaitRoute(int32_t frames, uint8_t flags = 0) {
  MoveRoute route;
  route.settings[kRouteFlags] = flags;
  route.steps = {MoveCommand{kWaitStep, {frames}, ""}};
  return route;
}

class MoveRouteCommandTest : public CommandTest {
 protected:
  // The arguments are the code 201 and then the target operand; -2 reaches gPlayer in these tests.
  // currentCommand must be set first because the exec reads its operands from it.
  bool Route(int32_t target, MoveRoute route) {
    command_.routes = {std::move(route)};
    command_.arguments = {201, target};
    interpreter_.currentCommand = &command_;
    return interpreter_.ExecMoveRouteCommand();
  }
};

TEST_F(MoveRouteCommandTest, TheFirstStepRunsAtOnce) {
  Game_Character& event = MapCharacter(1);
  EXPECT_TRUE(Route(12, WaitRoute(6)));
  EXPECT_EQ(event.CustomRouteActive, 1);
  EXPECT_EQ(event.Route, WaitRoute(6));
  // The first wait step ran during the call itself: the index moved past it and WaitFrames took
  // its operand of 6.
  EXPECT_EQ(event.RouteIndex, 1);
  EXPECT_EQ(event.WaitFrames, 6);
  // No wait bit, so the interpreter is not left waiting on any character.
  EXPECT_EQ(interpreter_.waitCharacter, kNoWaitCharacter);
}

TEST_F(MoveRouteCommandTest, ASecondRouteReturnsToTheRouteBeforeTheFirst) {
  MoveRoute own = WaitRoute(50);
  own.steps.push_back(MoveCommand{kWaitStep, {60}, ""});
  gPlayer.Route = own;
  gPlayer.RouteIndex = 1;
  // Two routes in a row: the second must not save the first temporary route, only the route the
  // player had before either.
  EXPECT_TRUE(Route(-2, WaitRoute(2)));
  EXPECT_TRUE(Route(-2, WaitRoute(3)));
  EXPECT_EQ(gPlayer.SavedRoute, own);
  EXPECT_EQ(gPlayer.SavedRouteIndex, 1);
  EXPECT_EQ(gPlayer.Route, WaitRoute(3));
  EXPECT_EQ(gPlayer.WaitFrames, 3);
  // When it ends, the own route is back where it was.
  gPlayer.WaitFrames = 0;
  gPlayer.UpdateMoveRoute();
  EXPECT_EQ(gPlayer.CustomRouteActive, 0);
  EXPECT_EQ(gPlayer.Route, own);
  EXPECT_EQ(gPlayer.RouteIndex, 1);
  EXPECT_TRUE(gPlayer.SavedRoute.steps.empty());
}

TEST_F(MoveRouteCommandTest, AMapEventChoosesItsPageFirst) {
  Game_Event& event = gMapState.events[1];
  event.RouteIndex = 5;
  // The refresh happens before the route is saved, so the RouteIndex of 5 set above is not what
  // the event returns to.
  EXPECT_TRUE(Route(-1, WaitRoute(2)));
  // The page refresh gave it its page's route, which it goes back to.
  EXPECT_EQ(event.SavedRoute, event.Page.route);
  EXPECT_EQ(event.Route, WaitRoute(2));
}

TEST_F(MoveRouteCommandTest, TheWaitBitKeepsTheOperandAsStored) {
  // The variable holds -2, so the route goes to the player. waitCharacter still keeps the raw
  // operand (the variable id), not -2.
  gVariables.SetNumberVariable(kNormalBase + 2, -2, nullptr);
  EXPECT_TRUE(Route(kNormalBase + 2, WaitRoute(1, kWaitBit)));
  EXPECT_EQ(interpreter_.waitCharacter, kNormalBase + 2);
  EXPECT_EQ(gPlayer.CustomRouteActive, 1);
}

TEST_F(MoveRouteCommandTest, AMissingCharacterIsDoneWithoutAWait) {
  // Target 99 matches no character. The command still returns true, sets no wait, and gives
  // neither map character a route.
  EXPECT_TRUE(Route(99, WaitRoute(1, kWaitBit)));
  EXPECT_EQ(interpreter_.waitCharacter, kNoWaitCharacter);
  EXPECT_EQ(MapCharacter(0).CustomRouteActive + MapCharacter(1).CustomRouteActive, 0);
}

TEST_F(MoveRouteCommandTest, OperandsAreFixedFromDataVersion230) {
  gVariables.SetNumberVariable(kNormalBase + 3, 9, nullptr);
  SetDataVersion(229);
  // Under version 230 the wait's operand is kept as the variable id. From 230 on it is replaced by
  // the variable's value, 9.
  EXPECT_TRUE(Route(-2, WaitRoute(kNormalBase + 3)));
  EXPECT_EQ(gPlayer.Route.steps[0].arguments[0], kNormalBase + 3);
  gPlayer.SavedRoute.steps.clear();
  SetDataVersion(230);
  EXPECT_TRUE(Route(-2, WaitRoute(kNormalBase + 3)));
  EXPECT_EQ(gPlayer.Route.steps[0].arguments[0], 9);
}

TEST_F(MoveRouteCommandTest, RouteSteppingRunsASecondStep) {
  // With RouteNoWait set, the zero-frame first wait does not stop stepping, so the second step
  // runs in the same call and WaitFrames ends at 4.
  gScreenState.RouteNoWait = 1;
  MoveRoute route = WaitRoute(0);
  route.steps.push_back(MoveCommand{kWaitStep, {4}, ""});
  EXPECT_TRUE(Route(-2, route));
  EXPECT_EQ(gPlayer.WaitFrames, 4);
}

// Registered with atexit inside the child process; its stderr line is what EXPECT_EXIT matches
// against.
void ReportTheEnd() {
  std::fprintf(stderr, "scene %d list %s\n", gSystemState.SceneMode,
               gScreenState.mainInterpreter.commandList == nullptr ? "ended" : "running");
}

TEST_F(MoveRouteCommandTest, EndGameQuitsWithTheListEnded) {
  // The threadsafe style runs the death test in a fresh process, so the atexit handler and the
  // exit stay out of the test runner.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::vector<EventCommand> list(2);
  // Code 175 followed by the list end marker; the exit must happen with the list already cleared.
  list[0].arguments = {175};
  list[1].arguments = {kCommandListEnd};
  EXPECT_EXIT(
      {
        std::atexit(ReportTheEnd);
        EventInterpreter& main = gScreenState.mainInterpreter;
        main.commandList = &list;
        main.line = 0;
        main.currentCommand = &list[0];
        main.ExecEndGameCommand();
      },
      ::testing::ExitedWithCode(0), "scene -1 list ended");
}

}  // namespace

namespace {

class MoveRouteRunTest : public ScriptRunTest {
 protected:
  // 201 for the player with a route of one wait, then V[0] = 1.
  void Start(uint8_t flags) {
    ScriptBuilder builder;
    // The variable operation that sets V[0] to 1 marks whether the script has moved past the 201
    // command.
    builder.Add(201, {-2}).Route(WaitRoute(3, flags)).Add(121, {V(0), 1, 0, 0});
    harness_->StartMain(builder.Build());
    // The frame loop's player update, which the harness leaves out.
    harness_->frameEndHook = [] { gPlayer.UpdateFromInput(0, 1); };
  }
};

TEST_F(MoveRouteRunTest, TheWaitBitHoldsTheEventUntilTheRouteEnds) {
  Start(kWaitBit);
  // After one frame the wait bit holds the script at 201, so V[0] is still 0. Six more frames let
  // the three-frame wait finish.
  harness_->StepFrame();
  EXPECT_EQ(Normals(1), std::vector<int32_t>{0});
  harness_->RunFrames(6);
  EXPECT_EQ(gPlayer.CustomRouteActive, 0);
  EXPECT_EQ(Normals(1), std::vector<int32_t>{1});
}

TEST_F(MoveRouteRunTest, WithoutItTheEventGoesOnInTheSameFrame) {
  Start(0);
  harness_->StepFrame();
  // Without the bit, V[0] is set in the same frame while the route is still active.
  EXPECT_EQ(Normals(1), std::vector<int32_t>{1});
  EXPECT_EQ(gPlayer.CustomRouteActive, 1);
}

}  // namespace
