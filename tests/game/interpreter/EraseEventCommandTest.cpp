/*
 * Tests command 173, which erases a map event by id, or the running one by -1, over a frame count.
 * A count above 0 records a fade from the current opacity, and 0 or less sets the opacity to 0 at
 * once. Erasing another event returns false and moves on to the next line. Erasing the
 * interpreter's own event, or running from another map, drops the command list. A common event is
 * reported on every run and stays on its line. The second suite runs the frame loop to show that
 * the main interpreter takes up the next waiting event in the same frame.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/game/interpreter/CommandTestSupport.h"
#include "tests/game/interpreter/ScriptRunSupport.h"

namespace {

const char kCommonEraseError[] =
    "【エラー】イベントの一時消去：コモンイベントを一時消去することはできません。";

class EraseEventCommandTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    list_.assign(3, EventCommand());
    list_[2].arguments = {kCommandListEnd};
    interpreter_.commandList = &list_;
    interpreter_.line = 1;
  }
  bool Erase(std::vector<int32_t> ints) {
    return Run(&EventInterpreter::ExecEraseEventCommand, 173, std::move(ints));
  }
  static Game_Event& Event(size_t index) { return gMapState.events[index]; }

  std::vector<EventCommand> list_;
};

TEST_F(EraseEventCommandTest, AnEventByIdFadesOrVanishes) {
  Event(2).Opacity = 200;
  EXPECT_FALSE(Erase({40, 8}));
  EXPECT_EQ(Event(2).EraseFrames, 8);
  EXPECT_EQ(Event(2).EraseFramesLeft, 8);
  EXPECT_EQ(Event(2).EraseStartOpacity, 200);
  EXPECT_EQ(Event(2).Opacity, 200);
  EXPECT_EQ(interpreter_.line, 2);

  interpreter_.line = 1;
  SetVariable(0, 3);
  // Variable 0 holds 3, so the operand names event 3, which is Event(0).
  EXPECT_FALSE(Erase({kNormalBase + 0, -4}));  // a negative count is 0
  EXPECT_EQ(Event(0).EraseFrames, 0);
  EXPECT_EQ(Event(0).Opacity, 0);

  // An id the map does not have passes on.
  interpreter_.line = 1;
  EXPECT_FALSE(Erase({77, 0}));
  EXPECT_EQ(interpreter_.line, 2);
  EXPECT_NE(interpreter_.commandList, nullptr);
}

TEST_F(EraseEventCommandTest, ThisEventEndsItsProcessing) {
  EXPECT_FALSE(Erase({-1, 0}));
  EXPECT_EQ(Event(1).EraseFrames, 0);
  EXPECT_EQ(Event(1).Opacity, 0);
  EXPECT_EQ(interpreter_.commandList, nullptr);
}

TEST_F(EraseEventCommandTest, AnEventOfAnotherMapOnlyEnds) {
  interpreter_.mapId = kTestMap + 1;
  EXPECT_FALSE(Erase({-1, 0}));
  // EraseFrames stays -1, so event 12 of this map is neither faded nor hidden.
  EXPECT_EQ(Event(1).EraseFrames, -1);
  EXPECT_EQ(interpreter_.commandList, nullptr);
  // Not on this map at all.
  interpreter_.commandList = &list_;
  interpreter_.mapId = kTestMap;
  interpreter_.eventId = 99;
  EXPECT_FALSE(Erase({-1, 0}));
  EXPECT_EQ(interpreter_.commandList, nullptr);
}

TEST_F(EraseEventCommandTest, ACommonEventIsReportedOnEveryRun) {
  interpreter_.eventId = -1;
  interpreter_.commonId = 2;
  for (int frame = 0; frame < 2; ++frame) {
    EXPECT_FALSE(Erase({-1, 0}));
    EXPECT_EQ(interpreter_.line, 1);
    EXPECT_EQ(Reports(), (std::vector<LoggedCall>{ShownError(kCommonEraseError, kPoint, "")}));
  }
  // Neither a map event nor a common event: stays, silently.
  interpreter_.commonId = -1;
  EXPECT_FALSE(Erase({-1, 0}));
  EXPECT_EQ(interpreter_.line, 1);
  EXPECT_EQ(Reports().size(), 0u);
}

}  // namespace

namespace {

class EraseThisEventRunTest : public ScriptRunTest {};

TEST_F(EraseThisEventRunTest, TheMainInterpreterStartsTheNextWaitingEventAtOnce) {
  ASSERT_GE(gMapState.events.size(), 2u);
  Game_Event& erased = harness_->GiveEvent(0, Script({{173, {-1, 0}}, SetTo(0, 1)}));
  erased.StartRequested = 1;
  Game_Event& next = harness_->GiveEvent(1, Script({SetTo(1, 1)}));
  next.StartRequested = 1;
  harness_->StartMain(erased.Commands, erased.Id);
  // In this frame the erase ends the first event and the main interpreter switches to event 1's
  // list, but that event's set runs only on the next frame. The erased event's own set never runs.
  harness_->StepFrame();
  EXPECT_EQ(erased.Opacity, 0);
  EXPECT_EQ(Main().eventId, next.Id);
  EXPECT_EQ(Normals(2), (std::vector<int32_t>{0, 0}));
  harness_->StepFrame();
  EXPECT_EQ(Normals(2), (std::vector<int32_t>{0, 1}));
}

}  // namespace
