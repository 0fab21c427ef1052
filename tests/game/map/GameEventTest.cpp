// Map events: the page choice and what a page sets, the erase fade and its
// page rules by data version, contact and autorun starts, the event's own
// steps with their contact test and the automatic movement.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/interpreter/RunLoop.h"
#include "game/shell/Random.h"
#include "tests/game/map/MapCharactersFixture.h"

namespace {

// Checks Game_Event on the MapCharactersTest fixture. Each test builds pages with Page or
// SolidPage and adds an event with AddEvent, then drives it through RefreshPage, UpdateFrame,
// StepRight, StepRandom or RequestStart and reads its fields. Hold flips a page's one condition by
// its right value, so a test can change which pages hold between two refreshes. Event coordinates
// come out twice the tile numbers given to AddEvent, and PlacePlayer puts the player in the same
// units. RunningInterpreter is not reset by the fixture, so the test that changes it restores it
// itself.
class GameEventTest : public MapCharactersTest {
 protected:
  // The fixture's Page compares the literal 1 with this value, so 1 makes condition 0 hold and 2
  // makes it fail.
  static void Hold(Game_Event& event, size_t page, bool holds) {
    event.Source.pages[page].conditions.rightValues[0] = holds ? 1 : 2;
  }
};

TEST_F(GameEventTest, TheLastPageWhoseConditionsHoldIsChosen) {
  EventPage second = SolidPage(3);
  second.direction = 6;
  // Page(0, 2) fails its condition, so pages 0 and 1 hold and the last of them, index 1, is taken;
  // its SolidPage graphic gives the GraphicName and PassThrough 0.
  Game_Event& event = AddEvent(7, 3, 4, {Page(0), second, Page(0, 2)});
  EXPECT_EQ(event.Id, 7);
  EXPECT_EQ(event.X, 6);
  EXPECT_EQ(event.Y, 8);
  EXPECT_EQ(event.PageIndex, 1);
  EXPECT_EQ(event.AppliedPage, 1);
  EXPECT_EQ(event.Trigger, 3);
  EXPECT_EQ(event.GraphicName, "e.png");
  EXPECT_EQ(event.Direction, 6);
  EXPECT_EQ(event.PassThrough, 0);

  // None holds: no page, nothing shown, nothing blocks.
  Hold(event, 0, false);
  // Page 2 already fails, so after this no page holds.
  Hold(event, 1, false);
  event.RefreshPage(0);
  EXPECT_EQ(event.PageIndex, -1);
  EXPECT_EQ(event.AppliedPage, -1);
  EXPECT_EQ(event.GraphicName, "");
  EXPECT_EQ(event.PassThrough, 1);
  EXPECT_EQ(event.Trigger, 0);
  EXPECT_TRUE(event.Commands.empty());
}

TEST_F(GameEventTest, TheFirstPagesOptionBitsMoveItHalfATileUpAndLeft) {
  EventPage page = Page(0);
  // With 0xC0 in the first page's option byte, each coordinate ends one below the doubled 6 and 8,
  // and the fine position stays at 64 per unit.
  page.route.settings[kRouteOptionBits] = 0xC0;
  const Game_Event& event = AddEvent(1, 3, 4, {page});
  EXPECT_EQ(event.X, 5);
  EXPECT_EQ(event.Y, 7);
  EXPECT_EQ(event.FineX, 5 * 64);
  EXPECT_EQ(event.FineY, 7 * 64);
}

TEST_F(GameEventTest, AnAppearanceRefreshKeepsThePageItsTriggerAndItsCommands) {
  EventPage shown = SolidPage(2);
  shown.graphicFileName = "other.png";
  shown.commands.assign(3, EventCommand{});
  // Page 0 has trigger 1 and one command, while page 1 has trigger 2, three commands and its own
  // graphic; failing page 1 first makes page 0 the current page.
  Game_Event& event = AddEvent(1, 3, 4, {Page(1), shown});
  Hold(event, 1, false);
  event.RefreshPage(0);
  ASSERT_EQ(event.PageIndex, 0);

  Hold(event, 1, true);
  // Argument 1 asks only for the look: AppliedPage and GraphicName move to page 1, while
  // PageIndex, Trigger and the one command stay with page 0 and no interpreter is made.
  event.RefreshPage(1);
  EXPECT_EQ(event.AppliedPage, 1);
  EXPECT_EQ(event.GraphicName, "other.png");
  EXPECT_EQ(event.PageIndex, 0);
  EXPECT_EQ(event.Trigger, 1);
  EXPECT_EQ(event.Commands.size(), 1u);
  EXPECT_TRUE(event.Interpreters.empty());

  // The full refresh takes the page; a parallel page gets its interpreter.
  event.RefreshPage(0);
  EXPECT_EQ(event.PageIndex, 1);
  EXPECT_EQ(event.Trigger, 2);
  EXPECT_EQ(event.Commands.size(), 3u);
  ASSERT_EQ(event.Interpreters.size(), 1u);
  EXPECT_EQ(event.Interpreters[0].isParallel, 1);
  EXPECT_EQ(event.Interpreters[0].isMain, 0);
  EXPECT_EQ(event.Interpreters[0].commandList, nullptr);
}

TEST_F(GameEventTest, AutorunStartsOnlyWithCommands) {
  EventPage empty = Page(1);
  // Without commands the autorun page never sets StartRequested, neither when the page is taken
  // nor on a frame update.
  empty.commands.clear();
  Game_Event& silent = AddEvent(1, 3, 4, {empty});
  EXPECT_EQ(silent.StartRequested, 0);
  silent.UpdateFrame();
  EXPECT_EQ(silent.StartRequested, 0);

  Game_Event& autorun = AddEvent(2, 5, 4, {Page(1)});
  // With its one command, the same trigger sets StartRequested as soon as AddEvent takes the page.
  EXPECT_EQ(autorun.StartRequested, 1);
}

TEST_F(GameEventTest, FacingAndPatternFollowThePageByDataVersion) {
  struct Case {
    int version;
    int16_t direction, pattern;
  };
  // Older data sets them only when the page's own values change.
  for (const Case& c : {Case{300, 6, 2}, Case{317, 4, 0}}) {
    SCOPED_TRACE(c.version);
    SetDataVersion(c.version);
    EventPage first = Page(0);
    first.direction = 4;
    first.frame = 0;
    // Both pages carry direction 4 and frame 0, so switching from page 0 to page 1 leaves the
    // page's own values unchanged.
    Game_Event& event = AddEvent(1, 3, 4, {first, first});
    Hold(event, 1, false);
    event.RefreshPage(0);
    // These are set by hand between the refreshes: version 300 keeps 6 and 2, and version 317
    // resets them to the page's 4 and 0.
    event.Direction = 6;
    event.Pattern = 2;
    Hold(event, 1, true);
    event.RefreshPage(0);
    ASSERT_EQ(event.PageIndex, 1);
    EXPECT_EQ(event.Direction, c.direction);
    EXPECT_EQ(event.Pattern, c.pattern);
  }
}

TEST_F(GameEventTest, AfterALoadedSaveThePageKeepsTheRestoredLook) {
  EventPage page = SolidPage(0);
  page.opacity = 100;
  page.graphicNumber = 12;
  page.route.settings[kMovementType] = 2;
  RestoringSave = true;
  // With RestoringSave set, GraphicName, Opacity and MoveType keep the values the event had, not
  // the page's e.png, 100 and 2; TileGraphic and PassThrough still come from the page.
  const Game_Event& event = AddEvent(1, 3, 4, {page});
  EXPECT_EQ(event.GraphicName, "");
  EXPECT_EQ(event.Opacity, 255);
  EXPECT_EQ(event.MoveType, 0);
  EXPECT_EQ(event.TileGraphic, 12);
  EXPECT_EQ(event.PassThrough, 0);
}

TEST_F(GameEventTest, ACustomRouteGoesOnAndReturnsToTheNewPagesRoute) {
  EventPage second = Page(0);
  second.route.steps = {MoveCommand{3, {}, ""}};
  Game_Event& event = AddEvent(1, 3, 4, {Page(0), second});
  Hold(event, 1, false);
  event.RefreshPage(0);
  // A two-step custom route, left at index 1 while CustomRouteActive is set.
  const MoveRoute custom{{0, 0, 0, 0, 0, 0}, {MoveCommand{1, {}, ""}, MoveCommand{2, {}, ""}}};
  event.Route = custom;
  event.RouteIndex = 1;
  event.CustomRouteActive = 1;
  // This running place is not the event's, so the test can show that the refresh hands it back.
  RunningInterpreter.eventId = 77;
  Hold(event, 1, true);
  event.RefreshPage(0);
  EXPECT_EQ(event.Route, custom);
  EXPECT_EQ(event.RouteIndex, 1);
  // The new page's route waits in SavedRoute at index 0 while the custom route keeps running.
  EXPECT_EQ(event.SavedRoute, second.route);
  EXPECT_EQ(event.SavedRouteIndex, 0);
  EXPECT_EQ(event.CustomRouteActive, 1);

  event.CustomRouteActive = 0;
  Hold(event, 1, false);
  // With the custom route over, the refresh to page 0 puts that page's route in place from index
  // 0.
  event.RefreshPage(0);
  EXPECT_EQ(event.Route, Page(0).route);
  EXPECT_EQ(event.RouteIndex, 0);
  // The route check ran as this event and the running place came back.
  EXPECT_EQ(RunningInterpreter.eventId, 77);
  // The fixture does not reset RunningInterpreter, so the test puts it back.
  RunningInterpreter = ProcessingPoint();
}

TEST_F(GameEventTest, AnEraseFadeKeepsThePageUntilTheNextRefreshFromVersion323) {
  struct Case {
    int version;
    int32_t pageAtTheEnd;
  };
  for (const Case& c : {Case{323, 0}, Case{322, -1}}) {
    SCOPED_TRACE(c.version);
    SetDataVersion(c.version);
    Game_Event& event = AddEvent(1, 3, 4, {Page(0)});
    // A two-frame fade from full opacity; after the first of the two frames the opacity is 127,
    // half of 255 rounded down.
    event.EraseFrames = event.EraseFramesLeft = 2;
    event.EraseStartOpacity = 255;
    event.UpdateFrame();
    EXPECT_EQ(event.Opacity, 127);
    if (c.version >= 323) {
      // A refresh during the fade keeps the page though it no longer holds.
      Hold(event, 0, false);
      event.RefreshPage(0);
      EXPECT_EQ(event.PageIndex, 0);
    }
    event.UpdateFrame();
    EXPECT_EQ(event.Opacity, 0);
    // Opacity reaches 0 on the second frame, but Erased is set only by the third.
    EXPECT_EQ(event.Erased, 0);
    event.UpdateFrame();
    EXPECT_EQ(event.Erased, 1);
    // From version 323 the page taken before the fade stays; at 322 the page drops to -1.
    EXPECT_EQ(event.PageIndex, c.pageAtTheEnd);
    EXPECT_EQ(event.GraphicName, "");
    // Not started while the fade's length stays set.
    event.RequestStart();
    EXPECT_EQ(event.StartRequested, 0);
    // At 322 page 0 still holds, so the -1 there comes from the erase rather than from the
    // condition.
    event.RefreshPage(0);
    EXPECT_EQ(event.PageIndex, -1);
  }
}

TEST_F(GameEventTest, AWalkOverContactEventStartsUnderThePlayerASolidOneOnlyWhenTouched) {
  // Event tile (5, 5) becomes (10, 10), so the walk-over event added next lies under the player.
  PlacePlayer(10, 10);
  Game_Event& walkOver = AddEvent(1, 5, 5, {Page(4)});
  EXPECT_EQ(walkOver.StartRequested, 1) << "checked when the page is taken";
  walkOver.StartRequested = 0;
  walkOver.UpdateFrame();
  EXPECT_EQ(walkOver.StartRequested, 1);

  // A solid one beside the player does not start by itself.
  PlacePlayer(12, 10);
  Game_Event& solid = AddEvent(2, 5, 5, {SolidPage(4)});
  walkOver.StartRequested = 0;
  solid.UpdateFrame();
  EXPECT_EQ(solid.StartRequested, 0);
  // It starts when it steps toward the player and is blocked by it...
  EXPECT_FALSE(solid.StepRight(true));
  EXPECT_EQ(solid.StartRequested, 1);
  // ...or when the player bumps into it.
  solid.StartRequested = 0;
  gInputState.direction8 = 4;
  gInputState.leftHeld = 1;
  gPlayer.UpdateFromInput(1, 0);
  EXPECT_EQ(solid.StartRequested, 1);
  EXPECT_EQ(gPlayer.X, 12);

  // Nothing starts while the main interpreter runs a list.
  std::vector<EventCommand> running(1);
  gScreenState.mainInterpreter.commandList = &running;
  solid.StartRequested = 0;
  solid.StepRight(true);
  EXPECT_EQ(solid.StartRequested, 0);
  // Cleared before the local list goes out of scope.
  gScreenState.mainInterpreter.commandList = nullptr;
}

TEST_F(GameEventTest, AWidenedContactIsCheckedBeforeEveryStepEvenAFreeOne) {
  PlacePlayer(13, 10);
  for (uint8_t widening : {0, 1}) {
    SCOPED_TRACE(static_cast<int>(widening));
    EventPage page = SolidPage(4);
    page.bytes = {0, widening, 0};
    Game_Event& event = AddEvent(1, 5, 5, {page});
    // The player at 13 is beyond the event's next spot, 11, so the step is free and only the box
    // widened by bytes[1] reaches the player.
    EXPECT_TRUE(event.StepRight(true));
    EXPECT_EQ(event.X, 11);
    EXPECT_EQ(event.StartRequested, widening);
    // Clearing the events keeps the first pass's event from meeting the second pass's event on the
    // same tile.
    gMapState.events.clear();
  }
}

TEST_F(GameEventTest, MoveTypeThreeFarFromThePlayerWalksAtRandom) {
  PlacePlayer(35, 10);
  EventPage page = Page(0);
  page.route.settings[kMovementType] = 3;
  page.route.settings[kMoveFrequency] = 1;
  Game_Event& far = AddEvent(1, 5, 5, {page});
  const Game_Event start = far;
  RandomGenerator(kRandomSet, 12345);
  far.StepRandom();
  const int32_t randomX = far.X, randomY = far.Y;
  ASSERT_NE(randomX * 100 + randomY, start.X * 100 + start.Y) << "the seed moves it";

  far = start;
  RandomGenerator(kRandomSet, 12345);
  // Same seed and same start: with StillFrames raised, the frame update lands where StepRandom
  // did, so the automatic move of type 3 far from the player is the random step.
  far.StillFrames = 100;
  far.UpdateFrame();
  EXPECT_EQ(far.X, randomX);
  EXPECT_EQ(far.Y, randomY);
}

TEST_F(GameEventTest, ADiagonalShiftChecksContactAtTheCornerItMovesTo) {
  PlacePlayer(12, 11);
  Game_Event& event = AddEvent(1, 5, 5, {SolidPage(4)});
  // This shift goes toward the player at (12, 11) and starts the event, and the frame update
  // clears both requests.
  event.ShiftRequestX = 3;
  event.ShiftRequestY = 2;
  event.UpdateFrame();
  EXPECT_EQ(event.StartRequested, 1);
  EXPECT_EQ(event.ShiftRequestX, 0);
  EXPECT_EQ(event.ShiftRequestY, 0);

  event.StartRequested = 0;
  event.ShiftRequestX = -3;
  event.ShiftRequestY = -2;
  event.UpdateFrame();
  EXPECT_EQ(event.StartRequested, 0);
}

TEST_F(GameEventTest, OnALoopingMapAnEventWrapsWithoutAJump) {
  gMapState.loopX = gMapState.loopY = 1;
  Game_Event& event = AddEvent(1, 0, 0, {Page(0)});
  // Sideways at the start of the step over the edge.
  event.X = -1;
  // The 20-tile map spans units 0 to 39, so -1 wraps to 39, and FineX ends between 39 * 64 and 40
  // * 64 instead of jumping, so the glide goes on.
  event.UpdateFrame();
  EXPECT_EQ(event.X, 39);
  // Still gliding in from where it was drawn.
  EXPECT_GT(event.FineX, 39 * 64);
  EXPECT_LT(event.FineX, 40 * 64);
  // Up and down once it arrived.
  event.Y = 30;
  // FineY is still 0, far from 30 * 64, so Y 30 is not wrapped yet.
  event.UpdateFrame();
  EXPECT_EQ(event.Y, 30);
  // Once FineY has arrived at 30 * 64, Y 30 (the 15-tile height doubled) wraps to 0 and FineY
  // wraps with it.
  event.FineY = 30 * 64;
  event.UpdateFrame();
  EXPECT_EQ(event.Y, 0);
  EXPECT_EQ(event.FineY, 0);
}

}  // namespace
