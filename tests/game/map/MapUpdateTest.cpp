// The map's per-frame advance: the scroll request and its steps, the shake in
// fixed point, the zoom interpolation and the events' updates with the stop
// of a frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/game/map/MapCharactersFixture.h"

namespace {

class MapUpdateTest : public MapCharactersTest {};

// Quarter pixels of n tiles of 32 pixels.
constexpr int32_t Tiles(int32_t n) { return n * 32 * 4; }

TEST_F(MapUpdateTest, ScrollStepsFollowTheSpeedAndTheShareOfTheDistance) {
  struct Case {
    int32_t dx, dy, speed;
    int32_t stepX, stepY, directionX, directionY;
  };
  const Case cases[] = {
      {3 * Tiles(1), 4 * Tiles(1), 4, 19, 25, 6, 2},  // 32 x 0.6 and 32 x 0.8
      {-3 * Tiles(1), -4 * Tiles(1), 4, 19, 25, 4, 8},
      {0, 0, 4, 1, 1, 4, 8},
      {Tiles(10), 0, 8, 64 * Tiles(10), 1, 6, 8},  // at once: the whole way
      {1000, 0, 0, 2, 1, 6, 8},
      {1000, 0, 7, 256, 1, 6, 8},
      {1000, 0, 9, 512, 1, 6, 8},
      {1000, 0, 15, 32768, 1, 6, 8},
      {1000, 1, 4, 31, 1, 6, 2},  // a share below one step is one step
      {1000, 0, 99, 2000000000, 1, 6, 8},  // outside 0 to 15: held to an int
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy << " at " << c.speed);
    gMapState.RequestMapScroll(c.dx, c.dy, c.speed);
    EXPECT_EQ(gMapState.scrollStepX, c.stepX);
    EXPECT_EQ(gMapState.scrollStepY, c.stepY);
    EXPECT_EQ(gMapState.scrollDirectionX, c.directionX);
    EXPECT_EQ(gMapState.scrollDirectionY, c.directionY);
    EXPECT_EQ(gMapState.scrollRemainingX, c.dx < 0 ? -c.dx : c.dx);
    EXPECT_EQ(gMapState.scrollRemainingY, c.dy < 0 ? -c.dy : c.dy);
  }
}

TEST_F(MapUpdateTest, EachAxisScrollsFrameByFrameAndFinishesOnItsOwn) {
  MakeEmptyMap(gMapState, 40, 30);
  gMapState.RequestMapScroll(3 * Tiles(1), 4 * Tiles(1), 4);
  gMapState.UpdateMapState();
  EXPECT_EQ(gMapState.scrollX, 19);
  EXPECT_EQ(gMapState.scrollY, 25);
  for (int frame = 1; frame < 20; ++frame) gMapState.UpdateMapState();
  EXPECT_EQ(gMapState.scrollX, 380);
  EXPECT_EQ(gMapState.scrollY, 500);
  EXPECT_EQ(gMapState.scrollRemainingX, 4);
  EXPECT_EQ(gMapState.scrollRemainingY, 12);
  // The last step is only what is left.
  gMapState.UpdateMapState();
  EXPECT_EQ(gMapState.scrollX, 384);
  EXPECT_EQ(gMapState.scrollY, 512);
  EXPECT_EQ(gMapState.scrollRemainingX, 0);
  EXPECT_EQ(gMapState.scrollRemainingY, 0);
  gMapState.UpdateMapState();
  EXPECT_EQ(gMapState.scrollX, 384);
}

TEST_F(MapUpdateTest, ScrollStopsAtTheEdgesUnlessTheMapLoops) {
  struct Case {
    const char* name;
    int32_t width;
    bool loops;
    int32_t from, dx;
    int32_t to;
  };
  const Case cases[] = {
      // 30 tiles on a 20-tile screen: at most 10 tiles to the right.
      {"clamped right", 30, false, 0, Tiles(20), Tiles(10)},
      {"clamped left", 30, false, Tiles(2), -Tiles(5), 0},
      {"narrower than the screen", 10, false, 0, Tiles(3), 0},
      {"looping left wraps", 20, true, 0, -Tiles(1), Tiles(19)},
      {"looping right goes on", 20, true, Tiles(19) + 100, Tiles(1), Tiles(20) + 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeEmptyMap(gMapState, c.width, 15);
    gMapState.loopX = c.loops ? 1 : 0;
    gMapState.scrollX = c.from;
    gMapState.RequestMapScroll(c.dx, 0, 8);
    gMapState.UpdateMapState();
    EXPECT_EQ(gMapState.scrollX, c.to);
    EXPECT_EQ(gMapState.scrollRemainingX, 0);
  }
}

TEST_F(MapUpdateTest, ShakeTurnsAtItsAmplitudeInFixedPoint) {
  // a = 2, s = 3 on both axes, for longer than any count.
  std::array<int32_t, 10>& shake = gMapState.shakeState;
  shake = {4, 8, 4, 8, 100000, 100000, 0, 0, 1, 1};
  const int32_t offsets[] = {204, 408, 612, 408};
  const int32_t pixels[] = {3, 6, 9, 6};
  for (int frame = 0; frame < 4; ++frame) {
    gMapState.UpdateMapState();
    EXPECT_EQ(shake[6], offsets[frame]) << frame;
    EXPECT_EQ(shake[7], offsets[frame]) << frame;
    EXPECT_EQ(gMapState.shakeOffsetX, pixels[frame]) << frame;
    EXPECT_EQ(gMapState.shakeOffsetY, pixels[frame]) << frame;
  }
  EXPECT_EQ(shake[4], 100000);
  EXPECT_EQ(shake[8], -1);

  // Two frames per tick move half as far each update.
  RuntimeSettings.FramesPerTick = 2;
  shake = {4, 8, 0, 0, 100000, 0, 0, 0, 1, 1};
  gMapState.UpdateMapState();
  EXPECT_EQ(shake[6], 102);
}

TEST_F(MapUpdateTest, AShortShakeSettlesBackToZero) {
  std::array<int32_t, 10>& shake = gMapState.shakeState;
  // No frames: the duration ends at once and nothing moves.
  shake = {4, 8, 0, 0, 1, 0, 0, 0, 1, 1};
  gMapState.UpdateMapState();
  EXPECT_EQ(shake[6], 0);
  EXPECT_EQ(shake[4], 0);

  // One frame: it moves, turns as usual and ends where a step would reach
  // zero.
  shake = {4, 8, 0, 0, 2, 0, 0, 0, 1, 1};
  std::vector<int32_t> seen;
  for (int frame = 0; frame < 8; ++frame) {
    gMapState.UpdateMapState();
    seen.push_back(shake[6]);
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{204, 408, 612, 408, 204, 0, 0, 0}));
  EXPECT_EQ(shake[4], 0);
  EXPECT_EQ(gMapState.shakeOffsetX, 0);
}

TEST_F(MapUpdateTest, ZoomMovesToItsTargetOverItsDuration) {
  std::array<int32_t, kZoomFieldCount>& zoom = gMapState.zoom;
  zoom[kZoomTarget] = 200;
  zoom[kZoomStart] = 100;
  zoom[kZoomTargetCentreX] = 320;
  zoom[kZoomStartCentreX] = 0;
  zoom[kZoomTargetCentreY] = 240;
  zoom[kZoomStartCentreY] = 40;
  zoom[kZoomDuration] = zoom[kZoomFramesLeft] = 4;
  const int32_t zooms[] = {125, 150, 175, 200, 200};
  const int32_t centresX[] = {80, 160, 240, 320, 320};
  const int32_t centresY[] = {90, 140, 190, 240, 240};
  for (int frame = 0; frame < 5; ++frame) {
    gMapState.UpdateMapState();
    EXPECT_EQ(zoom[kZoomCurrent], zooms[frame]) << frame;
    EXPECT_EQ(zoom[kZoomCentreX], centresX[frame]) << frame;
    EXPECT_EQ(zoom[kZoomCentreY], centresY[frame]) << frame;
  }
  EXPECT_EQ(zoom[kZoomStart], 200);

  // Duration 0 arrives at the next update; a saved duration of 0 with frames
  // left divides by one.
  zoom[kZoomTarget] = 50;
  zoom[kZoomDuration] = zoom[kZoomFramesLeft] = 0;
  gMapState.UpdateMapState();
  EXPECT_EQ(zoom[kZoomCurrent], 50);
  zoom[kZoomTarget] = 80;
  zoom[kZoomFramesLeft] = 3;
  gMapState.UpdateMapState();
  EXPECT_EQ(zoom[kZoomCurrent], 80 - 2 * (80 - 200));
}

TEST_F(MapUpdateTest, EventsRunInOrderAndAStopEndsTheFrameBeforeItIsCounted) {
  Game_Event& first = AddEvent(1, 2, 2, {Page(1)});
  Game_Event& second = AddEvent(2, 4, 2, {Page(1)});
  gSystemState.FrameCommandCounter = 77;
  gMapState.frameCounter = 2399999;
  gMapState.refreshNeeded = 1;
  first.StartRequested = second.StartRequested = 0;
  gMapState.UpdateMapState();
  EXPECT_EQ(gSystemState.FrameCommandCounter, 0);
  EXPECT_EQ(gMapState.refreshNeeded, 0);
  EXPECT_EQ(first.StartRequested, 1);
  EXPECT_EQ(second.StartRequested, 1);
  EXPECT_EQ(gMapState.frameCounter, 0);

  // A stop raised by an event (here already up) ends the update after it.
  first.StartRequested = second.StartRequested = 0;
  gSystemState.StopFrameFlag = 1;
  gMapState.UpdateMapState();
  EXPECT_EQ(first.StartRequested, 1);
  EXPECT_EQ(second.StartRequested, 0);
  EXPECT_EQ(gMapState.frameCounter, 0);
}

}  // namespace
