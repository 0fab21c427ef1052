// The moves of one character: straight and diagonal steps with sliding,
// random, toward, away and backward steps, jumps, turns, facing along a
// vector and the pixel shift, on a 20 x 15 map whose edges are the walls.
#include "game/map/CharacterSteps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/map/CharacterMotion.h"
#include "game/map/Game_Player.h"
#include "game/map/MapState.h"
#include "game/presentation/ScreenState.h"
#include "game/shell/Random.h"
#include "tests/game/map/MapTestSupport.h"

namespace {

// Each test gets a fresh empty 20 x 15 map, eight move directions and data version 300, with the
// player reset and parked at (30, 20) with PassThrough set. TearDown clears the same globals so no
// map, player or camera state leaks into the next test.
class CharacterStepsTest : public MapTestBase {
 protected:
  void SetUp() override {
    MapTestBase::SetUp();
    gMapState = MapState();
    MakeEmptyMap(gMapState, 20, 15);
    gPlayer = Game_Player();
    gPlayer.PassThrough = 1;
    gPlayer.X = 30;
    gPlayer.Y = 20;
    gScreenState.CameraLocked = 0;
    // Tests that need another move-direction setting or data version call these helpers again; the
    // values here are the defaults they start from.
    SetMoveDirections(8);
    SetDataVersion(300);
  }
  void TearDown() override {
    gMapState = MapState();
    gPlayer = Game_Player();
    gScreenState.CameraLocked = 0;
    MapTestBase::TearDown();
  }

  // Writes the move-direction count into its settings byte. The tests use 8, 4 and 6, and 6 leaves
  // StepRandom not moving at all.
  static void SetMoveDirections(int directions) {
    gBasicInfo.settingBytes[kDiagonalMoveSlot] = static_cast<uint8_t>(directions);
  }
  // Stored as int16_t. The tests use 219, 220 and 300, and the cases show that 220 takes the
  // diagonal step away from the player while 219 does not.
  static void SetDataVersion(int version) {
    gBasicInfo.shortSettings[kDataVersionSlot] = static_cast<int16_t>(version);
  }

  // A map event at rest on (x, y) with a graphic, so it blocks.
  static Game_Character Mover(int32_t x, int32_t y) {
    // Id 0, StepSize 1 and EightDirections on. The mover faces 2 after this, which checks such as
    // FixedFacingAndTheStepSize rely on without setting Direction.
    Game_Character mover;
    mover.Id = 0;
    mover.GraphicName = "m.png";
    mover.StepSize = 1;
    mover.EightDirections = 1;
    mover.TransferTo(x, y, 1);
    return mover;
  }

  // Only X, FineX, Y and a graphic are set, which is enough for the event to block. The tests keep
  // the returned reference only while no other event is added.
  static Game_Event& AddWall(int32_t id, int32_t x, int32_t y) {
    Game_Event& event = gMapState.events.emplace_back();
    event.Id = id;
    event.X = event.FineX = x;
    event.Y = y;
    event.GraphicName = "wall.png";
    return event;
  }

  // The next draw of the generator from a known state, and the state put
  // back so the move draws the same number.
  static int32_t NextDrawFrom(int32_t state) {
    RandomGenerator(kRandomSet, state);
    const int32_t draw = RandomGenerator(kRandomNext);
    RandomGenerator(kRandomSet, state);
    return draw;
  }
};

// Each case steps a mover that faces up (8) with StillFrames 9. A blocked left or up step zeroes
// the offset on its own axis: blocked left from x 0 with offsets (5, 5) ends with (0, 5). A step
// down or right with an offset on that axis moves, then tests again from the new place. From y 27
// with y offset 4 it reaches 28, returns false and both offsets become 0, while an x offset alone
// leaves the step true.
TEST_F(CharacterStepsTest, StraightStepsAndTheirOffsets) {
  struct Case {
    const char* what;
    int32_t x, y, direction;
    bool turnFirst;
    int32_t offsetX, offsetY;
    bool result;
    int32_t toX, toY;
    int16_t facing;
    int32_t offsetXAfter, offsetYAfter;
  };
  const Case cases[] = {
      {"free down", 10, 10, 2, true, 0, 0, true, 10, 11, 2, 0, 0},
      {"free left, turnFirst off", 10, 10, 4, false, 0, 0, true, 9, 10, 4, 0, 0},
      {"free right", 10, 10, 6, true, 3, 0, true, 11, 10, 6, 3, 0},
      {"free up", 10, 10, 8, true, 0, 3, true, 10, 9, 8, 0, 3},
      // Blocked: left and up drop their offset, down and right keep it.
      {"blocked left", 0, 10, 4, true, 5, 5, false, 0, 10, 4, 0, 5},
      {"blocked up", 10, 0, 8, true, 5, 5, false, 10, 0, 8, 5, 0},
      {"blocked down", 10, 28, 2, true, 5, 5, false, 10, 28, 2, 5, 5},
      {"blocked right", 38, 10, 6, true, 5, 5, false, 38, 10, 6, 5, 5},
      {"blocked, turnFirst off", 0, 10, 4, false, 0, 0, false, 0, 10, 8, 0, 0},
      // Down and right test again from the new place.
      {"down to the last row", 10, 27, 2, true, 0, 4, false, 10, 28, 2, 0, 0},
      {"down, no offset", 10, 27, 2, true, 4, 0, true, 10, 28, 2, 4, 0},
      {"right to the last column", 37, 10, 6, true, 4, 0, false, 38, 10, 6, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Game_Character mover = Mover(c.x, c.y);
    mover.Direction = 8;
    mover.StillFrames = 9;
    mover.PixelOffsetX = c.offsetX;
    mover.PixelOffsetY = c.offsetY;
    EXPECT_EQ(CharacterStep(mover, c.direction, c.turnFirst), c.result);
    EXPECT_EQ(mover.X, c.toX);
    EXPECT_EQ(mover.Y, c.toY);
    EXPECT_EQ(mover.Direction, c.facing);
    EXPECT_EQ(mover.PixelOffsetX, c.offsetXAfter);
    EXPECT_EQ(mover.PixelOffsetY, c.offsetYAfter);
    // LastStepDirection follows the position change, not the result, so the last-row cases that
    // move and return false still record it. StillFrames is reset by a move or by turning first,
    // and stays 9 only for a blocked step with turnFirst off.
    const bool moved = c.toX != c.x || c.toY != c.y;
    EXPECT_EQ(mover.LastStepDirection, moved ? c.direction : 0);
    EXPECT_EQ(mover.StillFrames, moved || c.turnFirst ? 0 : 9);
  }
}

// DirectionFix keeps the facing of 2 through both steps. StepSize 2 moves two units per axis: up
// from y 10 to 8, then down-left to (8, 10).
TEST_F(CharacterStepsTest, FixedFacingAndTheStepSize) {
  Game_Character mover = Mover(10, 10);
  mover.DirectionFix = 1;
  mover.StepSize = 2;
  EXPECT_TRUE(mover.StepUp(true));
  EXPECT_EQ(mover.Y, 8);
  EXPECT_EQ(mover.Direction, 2);
  EXPECT_TRUE(mover.StepDownLeft(true));
  EXPECT_EQ(mover.X, 8);
  EXPECT_EQ(mover.Y, 10);
  EXPECT_EQ(mover.Direction, 2);
}

// The player is not passable here, so the map edge blocks it. It steps right to 11, then up-right
// to (12, 9). At x 0 the up-left step cannot go left and slides up, recording 8 rather than 7, and
// the blocked left step records nothing.
TEST_F(CharacterStepsTest, ThePlayerRecordsEveryStepAndSlide) {
  gPlayer.X = 10;
  gPlayer.Y = 10;
  gPlayer.PassThrough = 0;
  gPlayer.StepSize = 1;
  EXPECT_TRUE(gPlayer.StepRight(true));
  EXPECT_TRUE(gPlayer.StepUpRight(true));
  gPlayer.X = 0;
  EXPECT_TRUE(gPlayer.StepUpLeft(true));  // slides up along the edge
  EXPECT_FALSE(gPlayer.StepLeft(true));
  // The newest step first.
  EXPECT_EQ(gPlayer.StepTrail, (std::vector<int32_t>{8, 9, 6}));
  EXPECT_EQ(gPlayer.SteppedThisFrame, 1);
}

// The down-left step from (10, 10) to (9, 11) fails when a wall stops the straight step down, the
// straight step left or the diagonal target. A failed diagonal keeps the position and leaves
// LastStepDirection at 0. A wall at (10, 12) touches none of these.
TEST_F(CharacterStepsTest, DiagonalsNeedAllFourPassages) {
  // A wall event blocks the columns beside it on its own row.
  struct Case {
    const char* what;
    int32_t wallX, wallY;
    bool passes;
  };
  const Case cases[] = {
      {"free", 30, 20, true},
      {"down", 11, 11, false},
      {"down-left", 8, 11, false},
      {"left", 8, 10, false},
      {"two rows down", 10, 12, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gMapState.events.clear();
    AddWall(1, c.wallX, c.wallY);
    Game_Character mover = Mover(10, 10);
    EXPECT_EQ(mover.StepDownLeft(true), c.passes);
    EXPECT_EQ(mover.X, c.passes ? 9 : 10);
    EXPECT_EQ(mover.Y, c.passes ? 11 : 10);
    EXPECT_EQ(mover.LastStepDirection, c.passes ? 1 : 0);
  }
}

// Without EightDirections a diagonal step still moves diagonally but faces one axis. If the
// character faced opposite the horizontal part, it faces the horizontal part; otherwise it faces
// the vertical part. So down-left (1) from facing 6 gives 4, and from 4 or 8 gives 2. The trace
// label is the diagonal times 10 plus the facing before, e.g. 16.
TEST_F(CharacterStepsTest, FacingOfADiagonalWithoutEightDirections) {
  struct Case {
    int32_t diagonal;
    int16_t before, after;
  };
  const Case cases[] = {{1, 6, 4}, {1, 4, 2}, {1, 8, 2}, {3, 4, 6}, {3, 2, 2},
                        {7, 6, 4}, {7, 2, 8}, {9, 4, 6}, {9, 6, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.diagonal * 10 + c.before);
    Game_Character mover = Mover(10, 10);
    mover.EightDirections = 0;
    mover.Direction = c.before;
    EXPECT_TRUE(CharacterStep(mover, c.diagonal, true));
    EXPECT_EQ(mover.Direction, c.after);
    mover.EightDirections = 1;
    EXPECT_EQ(DiagonalFacing(mover, c.diagonal), c.diagonal);
  }
}

// Without SlideAlongWalls the blocked diagonal just fails. With it, the wall at (8, 10) stops the
// left part and the mover slides down to (10, 11). Direction becomes 1, the diagonal asked for,
// while LastStepDirection is 2, the way actually taken.
TEST_F(CharacterStepsTest, BlockedDiagonalsZigZagAlongAWall) {
  // Walls left of rows 10 and 12; row 11 is open to the left.
  AddWall(1, 8, 10);
  AddWall(2, 8, 12);
  Game_Character mover = Mover(10, 10);
  mover.PixelOffsetX = 3;
  EXPECT_FALSE(mover.StepDownLeft(true));
  mover.SlideAlongWalls = 1;

  // First down, clearing the horizontal offset.
  EXPECT_TRUE(mover.StepDownLeft(true));
  EXPECT_EQ(mover.X, 10);
  EXPECT_EQ(mover.Y, 11);
  EXPECT_EQ(mover.LastStepDirection, 2);
  EXPECT_EQ(mover.PixelOffsetX, 0);
  EXPECT_EQ(mover.Direction, 1);

  // Having slid down, the next blocked diagonal tries left first.
  mover.PixelOffsetY = 3;
  EXPECT_TRUE(mover.StepDownLeft(true));
  EXPECT_EQ(mover.X, 9);
  EXPECT_EQ(mover.Y, 11);
  EXPECT_EQ(mover.LastStepDirection, 4);
  EXPECT_EQ(mover.PixelOffsetY, 0);

  // Nothing open: fails.
  gMapState.events.clear();
  // At (0, 28) the map edge stops both the down part and the left part, so even with SlideOnce
  // there is nowhere to slide.
  Game_Character cornered = Mover(0, 28);
  cornered.SlideOnce = 1;
  EXPECT_FALSE(cornered.StepDownLeft(true));
}

// The wall at (12, 10) blocks the horizontal part from either side, so both diagonals slide down
// to row 11. The down-right slide keeps the x offset 3, while the down-left slide clears it to 0,
// the same split the straight steps show for blocked right and left.
TEST_F(CharacterStepsTest, DownRightKeepsTheOtherOffsetAfterASlide) {
  AddWall(1, 12, 10);  // blocks the step right from 10 and left from 14
  for (int32_t diagonal : {3, 1}) {
    SCOPED_TRACE(diagonal);
    Game_Character mover = Mover(diagonal == 3 ? 10 : 14, 10);
    mover.SlideAlongWalls = 1;
    mover.PixelOffsetX = 3;
    EXPECT_TRUE(CharacterStep(mover, diagonal, true));
    EXPECT_EQ(mover.Y, 11);
    EXPECT_EQ(mover.PixelOffsetX, diagonal == 3 ? 3 : 0);
  }
}

// The expected direction comes from the table, using the draw masked to its low 3 bits for eight
// directions or its low 2 bits for four. A draw of 13 would give index 5, direction 3, with eight,
// and index 1, direction 4, with four. Direction starts at 5, so the check also shows that the
// random step sets the facing.
TEST_F(CharacterStepsTest, RandomStepsFollowTheMoveDirectionSetting) {
  struct Case {
    int directions;
    int32_t state;
  };
  static const int32_t kDirections[8] = {2, 4, 6, 8, 1, 3, 7, 9};
  for (const Case& c : {Case{8, 12345}, Case{8, 777}, Case{8, 4242}, Case{4, 12345}, Case{4, 98765}}) {
    SCOPED_TRACE(c.state);
    SetMoveDirections(c.directions);
    const int32_t draw = NextDrawFrom(c.state);
    const int32_t direction = kDirections[draw & (c.directions == 8 ? 7 : 3)];
    Game_Character mover = Mover(10, 10);
    mover.Direction = 5;
    mover.StepRandom();
    EXPECT_EQ(mover.X, 10 + StepOffsetX(direction, 1));
    EXPECT_EQ(mover.Y, 10 + StepOffsetY(direction, 1));
    EXPECT_EQ(mover.Direction, direction);
  }
  // A setting of 6 is neither 8 nor 4, and the mover stays where it is.
  SetMoveDirections(6);
  Game_Character mover = Mover(10, 10);
  mover.StepRandom();
  EXPECT_EQ(mover.X, 10);
  EXPECT_EQ(mover.Y, 10);
}

// Each player position lies 4 units off on one or both axes, and the mover takes the matching
// straight or diagonal step; each of these steps leaves SlideOnce at 1. With the player on the
// mover's own spot nothing moves, SlideOnce stays 0 and UpdateMovingFlag reports no movement.
TEST_F(CharacterStepsTest, TowardThePlayerInEightDirections) {
  struct Case {
    int32_t playerX, playerY;
    int32_t direction;
  };
  const Case cases[] = {{14, 14, 3}, {14, 6, 9}, {6, 14, 1}, {6, 6, 7},
                        {14, 10, 6}, {6, 10, 4}, {10, 14, 2}, {10, 6, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.direction);
    gPlayer.X = c.playerX;
    gPlayer.Y = c.playerY;
    Game_Character mover = Mover(10, 10);
    mover.StepTowardPlayer();
    EXPECT_EQ(mover.X, 10 + StepOffsetX(c.direction, 1));
    EXPECT_EQ(mover.Y, 10 + StepOffsetY(c.direction, 1));
    EXPECT_EQ(mover.SlideOnce, 1);
  }
  gPlayer.X = gPlayer.Y = 10;
  Game_Character mover = Mover(10, 10);
  mover.StepTowardPlayer();
  EXPECT_EQ(mover.SlideOnce, 0);
  EXPECT_FALSE(mover.UpdateMovingFlag());
}

// With both axes looping, the gap is taken the short way round 40 columns and 30 rows. From 31 to
// 10 the direct gap is -21, but going right is 19, so the mover steps to 32. From 2 to 36, +34
// loses to -6, so it steps left to 1. Vertically, from row 2 to row 28 the short way is 4 rows up,
// giving y 1.
TEST_F(CharacterStepsTest, DistancesAreTheShortestOverLoopingEdges) {
  gMapState.loopX = gMapState.loopY = 1;
  struct Case {
    int32_t moverX, playerX;
    int32_t toX;
  };
  // 40 columns: 20 either way is a tie kept as it stands (player to the left).
  const Case cases[] = {{30, 10, 29}, {31, 10, 32}, {10, 30, 11}, {9, 30, 8}, {2, 36, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moverX * 100 + c.playerX);
    gPlayer.X = c.playerX;
    gPlayer.Y = 10;
    Game_Character mover = Mover(c.moverX, 10);
    mover.StepTowardPlayer();
    EXPECT_EQ(mover.X, c.toX);
  }
  gPlayer.X = 10;
  gPlayer.Y = 28;
  Game_Character mover = Mover(10, 2);
  mover.StepTowardPlayer();
  EXPECT_EQ(mover.Y, 1);
}

TEST_F(CharacterStepsTest, TowardThePlayerInFourDirections) {
  SetMoveDirections(4);
  // The longer axis first; when it is blocked, the other.
  gPlayer.X = 16;
  gPlayer.Y = 12;
  // The player is 6 across and 2 down, so the step is right to (11, 10). In four directions
  // SlideOnce stays 0.
  Game_Character mover = Mover(10, 10);
  mover.StepTowardPlayer();
  EXPECT_EQ(mover.X, 11);
  EXPECT_EQ(mover.Y, 10);
  EXPECT_EQ(mover.SlideOnce, 0);

  gPlayer.X = 4;
  gPlayer.Y = 20;
  // From (10, 28) to (4, 20) the gaps are 6 left and 8 up. Up is longer but the wall at (10, 27)
  // blocks it, so the mover steps left to (9, 28).
  mover = Mover(10, 28);
  AddWall(1, 10, 27);  // blocks the step up
  mover.StepTowardPlayer();
  EXPECT_EQ(mover.X, 9);
  EXPECT_EQ(mover.Y, 28);
  gMapState.events.clear();

  // Equal distances: an even draw makes the horizontal one longer.
  for (int32_t state : {12345, 777, 4242, 98765}) {
    SCOPED_TRACE(state);
    gPlayer.X = 14;
    gPlayer.Y = 14;
    // The player is 4 off on both axes, and the parity of the reseeded draw predicts which axis
    // the mover takes.
    const bool horizontal = NextDrawFrom(state) % 2 == 0;
    Game_Character tied = Mover(10, 10);
    tied.StepTowardPlayer();
    EXPECT_EQ(tied.X, horizontal ? 11 : 10);
    EXPECT_EQ(tied.Y, horizontal ? 10 : 11);
  }
}

// Character ids: 7 is the target event, -2 the player at (30, 20) and -4 the follower in
// Followers[1]. The ids -1, 8 and -8 find no one and fail without moving. By tile, (a, b) is a
// tile: the mover at (10, 10) is on tile (5, 5), so tile (2, 5) gives a step left, and its own
// tile gives false.
TEST_F(CharacterStepsTest, StepTowardCharactersAndTiles) {
  Game_Event& target = AddWall(7, 20, 10);
  target.PassThrough = 1;
  gPlayer.Followers[1].X = 10;
  gPlayer.Followers[1].Y = 20;
  struct Case {
    const char* what;
    bool byCharacter;
    int32_t a, b;
    bool result;
    int32_t toX, toY;
  };
  const Case cases[] = {
      {"map event", true, 7, 0, true, 11, 10},
      {"the player", true, -2, 0, true, 11, 11},
      {"follower 2", true, -4, 0, true, 10, 11},
      {"nobody", true, -1, 0, false, 10, 10},
      {"no such event", true, 8, 0, false, 10, 10},
      {"no such follower", true, -8, 0, false, 10, 10},
      {"tile", false, 2, 5, true, 9, 10},
      {"own tile", false, 5, 5, false, 10, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Game_Character mover = Mover(10, 10);
    EXPECT_EQ(mover.StepToward(c.byCharacter, c.a, c.b), c.result);
    EXPECT_EQ(mover.X, c.toX);
    EXPECT_EQ(mover.Y, c.toY);
  }

  // An offset of a quarter tile or more counts as the next half-tile.
  target.X = 10;
  target.Y = 9;
  // With a y offset of 7 the target still counts as row 9, one above, so the mover steps up. With
  // 8, a quarter of a 32-pixel tile, it counts as row 10, the mover's own, and the step fails.
  target.PixelOffsetY = 7;
  Game_Character mover = Mover(10, 10);
  EXPECT_TRUE(mover.StepToward(true, 7, 0));
  EXPECT_EQ(mover.Y, 9);
  target.PixelOffsetY = 8;
  mover = Mover(10, 10);
  EXPECT_FALSE(mover.StepToward(true, 7, 0));
  EXPECT_EQ(mover.Y, 10);

  // A map without events has no character to step toward.
  gMapState.events.clear();
  mover = Mover(10, 10);
  // Even the player, id -2, is not found once the event list is empty.
  EXPECT_FALSE(mover.StepToward(true, -2, 0));
  EXPECT_EQ(mover.X, 10);
}

// With eight directions at version 220 the step away is diagonal: a player at (14, 14) sends the
// mover up-left (7) and sets SlideOnce. Once one gap is more than three times the other, the step
// is straight: (11, 14) is 1 across and 4 down, so the mover steps up. At 219, or with four
// directions, the longer axis wins and SlideOnce stays 0, so (14, 13) gives a step left.
TEST_F(CharacterStepsTest, AwayFromThePlayerByDataVersionAndDirections) {
  struct Case {
    int directions, version;
    int32_t playerX, playerY;
    int32_t direction;
    uint8_t slideOnce;
  };
  const Case cases[] = {
      {8, 220, 14, 14, 7, 1}, {8, 220, 6, 14, 9, 1}, {8, 220, 14, 6, 1, 1}, {8, 220, 6, 6, 3, 1},
      // More than three times as far on one axis: straight along it.
      {8, 220, 11, 14, 8, 1}, {8, 220, 14, 11, 4, 1}, {8, 220, 10, 6, 2, 1},
      // Older data and four directions: the longer axis.
      {8, 219, 14, 13, 4, 0}, {4, 300, 14, 13, 4, 0}, {4, 300, 11, 14, 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version * 1000 + c.playerX * 10 + c.playerY);
    SetMoveDirections(c.directions);
    SetDataVersion(c.version);
    gPlayer.X = c.playerX;
    gPlayer.Y = c.playerY;
    Game_Character mover = Mover(10, 10);
    mover.StepAwayFromPlayer();
    EXPECT_EQ(mover.X, 10 + StepOffsetX(c.direction, 1));
    EXPECT_EQ(mover.Y, 10 + StepOffsetY(c.direction, 1));
    EXPECT_EQ(mover.SlideOnce, c.slideOnce);
  }
  // Against a wall the other axis is tried.
  SetMoveDirections(4);
  gPlayer.X = 14;
  gPlayer.Y = 13;
  // The longer axis says left, which the map edge blocks at x 0, so the mover steps up, away from
  // the player's row, to (0, 9).
  Game_Character mover = Mover(0, 10);
  mover.StepAwayFromPlayer();
  EXPECT_EQ(mover.X, 0);
  EXPECT_EQ(mover.Y, 9);
}

// The step goes the opposite way, 10 minus the facing (2 gives 8, 1 gives 9), and 5 is kept as 5.
// The facing is unchanged afterwards and DirectionFix ends at 0.
TEST_F(CharacterStepsTest, StepBackwardKeepsTheFacing) {
  for (int16_t facing : {2, 8, 4, 6, 1, 3, 7, 9, 5}) {
    SCOPED_TRACE(facing);
    Game_Character mover = Mover(10, 10);
    mover.Direction = facing;
    mover.StepBackward();
    const int32_t away = facing == 5 ? 5 : 10 - facing;
    EXPECT_EQ(mover.X, 10 + StepOffsetX(away, 1));
    EXPECT_EQ(mover.Y, 10 + StepOffsetY(away, 1));
    EXPECT_EQ(mover.Direction, facing);
    EXPECT_EQ(mover.DirectionFix, 0);
  }
}

// The expected numbers fit a peak of 6 plus half the truncated straight-line distance in position
// units, with JumpCounter twice the peak. (0, 0) gives 6 and 12. (2, 0) with StepSize 2 lands 4
// columns on, so 6 + 4 / 2 = 8 and the counter is 16. The first jump also resets Pattern to 1 and
// AnimCounter to 0.
TEST_F(CharacterStepsTest, Jumps) {
  Game_Character mover = Mover(10, 10);
  mover.MoveSpeed = 3;
  mover.Pattern = 0;
  mover.AnimCounter = 5.0;
  mover.Jump(0, 0);
  EXPECT_EQ(mover.JumpPeak, 6);
  EXPECT_EQ(mover.JumpCounter, 12);
  EXPECT_EQ(mover.Direction, 2);
  EXPECT_EQ(mover.Pattern, 1);
  EXPECT_EQ(mover.AnimCounter, 0.0);

  mover = Mover(10, 10);
  mover.StepSize = 2;
  mover.MoveSpeed = 3;
  mover.Jump(2, 0);
  EXPECT_EQ(mover.X, 14);
  EXPECT_EQ(mover.JumpPeak, 8);
  EXPECT_EQ(mover.JumpCounter, 16);
  EXPECT_EQ(mover.Direction, 6);

  // |jx| > |jy| faces horizontally, else vertically.
  mover = Mover(10, 10);
  mover.Jump(-2, 2);
  EXPECT_EQ(mover.Direction, 2);
  EXPECT_EQ(mover.X, 8);
  EXPECT_EQ(mover.Y, 12);
  EXPECT_EQ(mover.JumpPeak, 7);  // trunc(sqrt 8) = 2

  // A blocked landing turns but does not jump.
  mover = Mover(10, 10);
  // Twenty rows up from row 10 is off the map, so the mover faces up but stays put with
  // JumpCounter 0.
  mover.Jump(0, -20);
  EXPECT_EQ(mover.Direction, 8);
  EXPECT_EQ(mover.Y, 10);
  EXPECT_EQ(mover.JumpCounter, 0);

  // Distances from variables are squared without overflowing.
  gMapState.loopX = gMapState.loopY = 1;
  mover = Mover(10, 10);
  mover.PassThrough = 1;
  // Looping and PassThrough let the landing succeed. The squares add up to 2e10, beyond int32, and
  // the root 141421 halves to 70710, so the peak is 70716 and the counter 141432.
  mover.Jump(100000, 100000);
  EXPECT_EQ(mover.JumpPeak, 70716);
  EXPECT_EQ(mover.JumpCounter, 141432);
}

// TurnRight moves one entry on in the clockwise table and TurnLeft one entry back, and either turn
// clears StillFrames. With four directions a diagonal facing such as 3 is not in the table, and
// TurnRight leaves both the facing and StillFrames as they were. DirectionFix stops TurnLeft.
TEST_F(CharacterStepsTest, TurnTables) {
  struct Case {
    uint8_t eight;
    std::vector<int16_t> right;  // the facings clockwise
  };
  const Case cases[] = {{1, {2, 1, 4, 7, 8, 9, 6, 3}}, {0, {2, 4, 8, 6}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.eight);
    for (size_t i = 0; i < c.right.size(); ++i) {
      Game_Character mover = Mover(10, 10);
      mover.EightDirections = c.eight;
      mover.Direction = c.right[i];
      mover.StillFrames = 4;
      mover.TurnRight();
      EXPECT_EQ(mover.Direction, c.right[(i + 1) % c.right.size()]);
      EXPECT_EQ(mover.StillFrames, 0);
      mover.TurnLeft();
      EXPECT_EQ(mover.Direction, c.right[i]);
    }
  }
  Game_Character mover = Mover(10, 10);
  mover.EightDirections = 0;
  mover.Direction = 3;
  mover.StillFrames = 4;
  mover.TurnRight();
  EXPECT_EQ(mover.Direction, 3);
  EXPECT_EQ(mover.StillFrames, 4);
  mover.Direction = 2;
  mover.DirectionFix = 1;
  mover.TurnLeft();
  EXPECT_EQ(mover.Direction, 2);
}

// In eight directions the facing stays diagonal while neither gap is more than three times the
// other. (16, 12) is 6 across and 2 down, exactly three times, so it faces 3, while (17, 12) with
// 7 and 2 faces 6. Without EightDirections the diagonal is reduced by the same rule as a diagonal
// step's facing: facing 4 toward a down-right player is opposite the horizontal part and gives 6,
// while facing 6 gives 2.
TEST_F(CharacterStepsTest, TurnTowardAndAwayWithTheThreeTimesRule) {
  struct Case {
    const char* what;
    int32_t playerX, playerY;
    uint8_t eight;
    int16_t before;
    int directions, version;
    int16_t toward, away;
  };
  const Case cases[] = {
      {"down-right", 12, 12, 1, 2, 8, 300, 3, 7},
      {"up-right", 12, 8, 1, 2, 8, 300, 9, 1},
      {"down-left", 8, 12, 1, 2, 8, 300, 1, 9},
      {"up-left", 8, 8, 1, 2, 8, 300, 7, 3},
      {"three times is still diagonal", 16, 12, 1, 2, 8, 300, 3, 7},
      {"more than three times", 17, 12, 1, 2, 8, 300, 6, 4},
      {"straight down", 10, 13, 1, 2, 8, 300, 2, 8},
      {"straight left", 4, 10, 1, 2, 8, 300, 4, 6},
      {"four directions facing left", 12, 12, 0, 4, 8, 300, 6, 8},
      {"four directions facing right", 12, 12, 0, 6, 8, 300, 2, 4},
      {"four directions facing up", 12, 12, 0, 8, 8, 300, 2, 8},
      {"old data", 12, 12, 1, 2, 8, 219, 3, 8},
      {"four move directions", 14, 12, 1, 2, 4, 300, 3, 4},
  };
  // At version 219 the toward turn is still diagonal but the away turn keeps to an axis. With the
  // move-direction setting at 4, the away turn takes the longer axis (4 for a player 4 across and
  // 2 down) while the toward turn stays diagonal.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetMoveDirections(c.directions);
    SetDataVersion(c.version);
    gPlayer.X = c.playerX;
    gPlayer.Y = c.playerY;
    Game_Character mover = Mover(10, 10);
    mover.EightDirections = c.eight;
    mover.Direction = c.before;
    mover.TurnTowardPlayer();
    EXPECT_EQ(mover.Direction, c.toward);
    mover.Direction = c.before;
    mover.TurnAwayFromPlayer();
    EXPECT_EQ(mover.Direction, c.away);
  }
  // The player's offset of a quarter tile counts; on the player: no turn.
  gPlayer.X = 10;
  gPlayer.Y = 9;
  gPlayer.PixelOffsetY = 8;
  Game_Character mover = Mover(10, 10);
  mover.Direction = 4;
  mover.TurnTowardPlayer();
  EXPECT_EQ(mover.Direction, 4);
  // With an offset of 7 the player counts as row 9, straight above, so the mover turns up. With 8
  // it counted as row 10, the mover's own spot, and the facing stayed 4.
  gPlayer.PixelOffsetY = 7;
  mover.TurnTowardPlayer();
  EXPECT_EQ(mover.Direction, 8);
}

// A mostly horizontal vector faces straight once its ratio is large enough: (2, -1) still faces 9
// while (5, -2) faces 6. The zero vector faces 8, and each call clears StillFrames. Without
// EightDirections a rightward vector leaves the facing at 2, as DirectionFix does.
TEST_F(CharacterStepsTest, FaceVector) {
  struct Case {
    int32_t vx, vy;
    int16_t facing;
  };
  const Case cases[] = {{1, 0, 6},   {0, -1, 8}, {1, 1, 3},   {-1, 0, 4}, {-1, -1, 7},
                        {-1, 1, 1},  {1, -1, 9}, {0, 1, 2},   {5, -2, 6}, {2, -1, 9},
                        {0, 0, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vx * 100 + c.vy);
    Game_Character mover = Mover(10, 10);
    mover.Direction = 5;
    mover.StillFrames = 3;
    mover.FaceVector(c.vx, c.vy);
    EXPECT_EQ(mover.Direction, c.facing);
    EXPECT_EQ(mover.StillFrames, 0);
  }
  Game_Character mover = Mover(10, 10);
  mover.EightDirections = 0;
  mover.FaceVector(1, 0);
  EXPECT_EQ(mover.Direction, 2);
  mover.EightDirections = 1;
  mover.DirectionFix = 1;
  mover.FaceVector(1, 0);
  EXPECT_EQ(mover.Direction, 2);
}

// Positions move in 16-pixel units, the remainder is kept in PixelOffsetX, and FineX moves 4 per
// pixel. 19 pixels from offset 0 gives X + 1 and offset 3. Then -5 takes the offset to -2, which
// borrows a unit: X 10, offset 14. Adding 10 makes 24, so X 11, offset 8. ShiftDoneX sums all
// three calls, 19 - 5 + 10 = 24, and StepSize 2 plays no part.
TEST_F(CharacterStepsTest, ShiftByPixelsCarriesHalfTiles) {
  Game_Character mover = Mover(10, 10);
  mover.StepSize = 2;
  const int32_t fineX = mover.FineX;
  mover.ShiftByPixels(16 + 3, 0);
  EXPECT_EQ(mover.X, 11);
  EXPECT_EQ(mover.PixelOffsetX, 3);
  EXPECT_EQ(mover.FineX, fineX + 4 * 19);
  EXPECT_EQ(mover.ShiftDoneX, 19);
  EXPECT_EQ(mover.ShiftRequestX, 19);
  EXPECT_EQ(mover.Shifting, 1);
  EXPECT_EQ(mover.ShiftCrossed, 1);
  EXPECT_EQ(mover.StepSize, 2);

  // Left past the half-tile, and with an offset that carries.
  mover.ShiftByPixels(-5, 0);
  EXPECT_EQ(mover.X, 10);
  EXPECT_EQ(mover.PixelOffsetX, 14);
  EXPECT_EQ(mover.FineX, fineX + 4 * 14);
  mover.ShiftByPixels(10, 0);
  EXPECT_EQ(mover.X, 11);
  EXPECT_EQ(mover.PixelOffsetX, 8);
  EXPECT_EQ(mover.ShiftDoneX, 24);

  // Down exactly a half-tile, then up three pixels.
  const int32_t fineY = mover.FineY;
  // Exactly 16 pixels carry a whole unit with offset 0. Then -3 borrows back to Y 10, offset 13,
  // and both ShiftDoneY and ShiftRequestY read 16 - 3 = 13.
  mover.ShiftByPixels(0, 16);
  EXPECT_EQ(mover.Y, 11);
  EXPECT_EQ(mover.PixelOffsetY, 0);
  mover.ShiftByPixels(0, -3);
  EXPECT_EQ(mover.Y, 10);
  EXPECT_EQ(mover.PixelOffsetY, 13);
  EXPECT_EQ(mover.FineY, fineY + 4 * 13);
  EXPECT_EQ(mover.ShiftDoneY, 13);
  EXPECT_EQ(mover.ShiftRequestY, 13);
}

// A blocked shift keeps only the part that fits. At the right or bottom edge the offset snaps to
// 0. At the left or top edge it stops at the unit line, so offset 5 minus 3 gives 2 but minus 8
// gives 0. A corner blocks when the other offset reaches into the next row or column: on the
// bottom row with y offset 4, a right shift snaps the x offset to 0, but with y offset 0 it
// reaches 9. Without an x offset at column 38, an up shift of 8 from offset 5 borrows to row 9,
// offset 13.
TEST_F(CharacterStepsTest, BlockedShiftsAndCorners) {
  struct Case {
    const char* what;
    int32_t x, y, offsetX, offsetY, dx, dy;
    int32_t toX, toY, offsetXAfter, offsetYAfter;
  };
  const Case cases[] = {
      {"right at the edge snaps back", 38, 10, 5, 0, 4, 0, 38, 10, 0, 0},
      {"left at the edge down to the half-tile", 0, 10, 5, 0, -8, 0, 0, 10, 0, 0},
      {"left at the edge within the offset", 0, 10, 5, 0, -3, 0, 0, 10, 2, 0},
      {"down at the edge snaps back", 10, 28, 0, 5, 0, 4, 10, 28, 0, 0},
      {"up at the edge down to the half-tile", 10, 0, 0, 5, 0, -8, 10, 0, 0, 0},
      {"up at the edge within the offset", 10, 0, 0, 5, 0, -3, 10, 0, 0, 2},
      // The corner below the next column, while the y offset reaches into it.
      {"right, corner blocked", 10, 28, 5, 4, 4, 0, 10, 28, 0, 4},
      {"right, no y offset", 10, 28, 5, 0, 4, 0, 10, 28, 9, 0},
      {"down, corner blocked", 38, 10, 3, 5, 0, 4, 38, 10, 3, 0},
      {"down, no x offset", 38, 10, 0, 5, 0, 4, 38, 10, 0, 9},
      {"up, corner blocked", 38, 10, 3, 5, 0, -8, 38, 10, 3, 0},
      {"up, corner, within the offset", 38, 10, 3, 5, 0, -3, 38, 10, 3, 2},
      {"up, no x offset", 38, 10, 0, 5, 0, -8, 38, 9, 0, 13},
      {"left, corner blocked", 10, 28, 5, 4, -8, 0, 10, 28, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Game_Character mover = Mover(c.x, c.y);
    mover.PixelOffsetX = c.offsetX;
    mover.PixelOffsetY = c.offsetY;
    // Assigning the offset fields leaves FineX and FineY as they were, so they are moved here by 4
    // per pixel to keep the invariant checked below.
    mover.FineX += 4 * c.offsetX;
    mover.FineY += 4 * c.offsetY;
    const int32_t fineX = mover.FineX, fineY = mover.FineY;
    mover.ShiftByPixels(c.dx, c.dy);
    EXPECT_EQ(mover.X, c.toX);
    EXPECT_EQ(mover.Y, c.toY);
    EXPECT_EQ(mover.PixelOffsetX, c.offsetXAfter);
    EXPECT_EQ(mover.PixelOffsetY, c.offsetYAfter);
    // The fine position moved exactly as far as the shift went.
    EXPECT_EQ(mover.FineX - fineX, 4 * mover.ShiftDoneX);
    EXPECT_EQ(mover.FineY - fineY, 4 * mover.ShiftDoneY);
    // Each case ends with 64 fine units per position unit and 4 per pixel. The right-edge snap
    // from offset 5 to 0 counts as a shift of -5, so FineX drops by 20.
    EXPECT_EQ(mover.FineX, (mover.X * 32 + 2 * mover.PixelOffsetX) * 2);
    EXPECT_EQ(mover.FineY, (mover.Y * 32 + 2 * mover.PixelOffsetY) * 2);
  }
}

TEST_F(CharacterStepsTest, ThePlayersShiftMovesTheCameraUnlessItIsLocked) {
  // Right of the screen's centre line on a map wider than the screen.
  MakeEmptyMap(gMapState, 40, 15);
  gPlayer.TransferTo(30, 10, 1);
  gPlayer.PassThrough = 0;
  // From (30, 10) on the 40-wide map, the 3-pixel shift sets scrollX to 12. With CameraLocked the
  // second shift still moves the player to offset 6 but leaves scrollX at 12.
  gPlayer.ShiftByPixels(3, 0);
  EXPECT_EQ(gMapState.scrollX, 12);
  gScreenState.CameraLocked = 1;
  gPlayer.ShiftByPixels(3, 0);
  EXPECT_EQ(gPlayer.PixelOffsetX, 6);
  EXPECT_EQ(gMapState.scrollX, 12);
}

}  // namespace
