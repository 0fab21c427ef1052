// One character's passage and motion: the step test against the map's edges,
// tiles, events and the player, placing with its report, screen coordinates
// with looping and the jump arc, the per-frame update and the glide.
#include "game/map/CharacterMotion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "game/map/Game_Player.h"
#include "game/map/MapState.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/ScreenState.h"
#include "tests/game/map/MapTestSupport.h"

namespace {

class CharacterMotionTest : public MapTestBase {
 protected:
  // Every test starts on an empty 20 by 15 map with a fresh player that passes through everything,
  // one frame per tick, a 640-pixel window and scale 1. TearDown puts back the three settings kept
  // in saved_, the language, and the screen, system and map state that tests change.
  void SetUp() override {
    MapTestBase::SetUp();
    // UpdateMotion adjusts this table in place the first time it runs (see
    // AnimationWaitsAreAdjustedOncePerProcess), so it is reset before each test and again in
    // TearDown.
    ResetAnimWaitTable();
    gMapState = MapState();
    MakeEmptyMap(gMapState, 20, 15);
    gPlayer = Game_Player();
    // Out of everyone's way unless a test wants it.
    gPlayer.PassThrough = 1;
    // With one frame per tick each UpdateMotion call counts as a single frame; tests that check
    // per-tick scaling set 2 or 3 themselves.
    RuntimeSettings.FramesPerTick = 1;
    RuntimeSettings.WindowWidth = 640;
    RuntimeSettings.ScreenScale = 1;
  }
  void TearDown() override {
    RuntimeSettings.FramesPerTick = saved_.FramesPerTick;
    RuntimeSettings.WindowWidth = saved_.WindowWidth;
    RuntimeSettings.ScreenScale = saved_.ScreenScale;
    // The glide tests change the diagonal percentages and the ScreenY tests the offset and tile
    // window, and neither puts them back itself.
    gScreenState.DiagonalSpeedPercent = {100, 100};
    gScreenState.screenYOffset = 0;
    gSystemState.tileWindow = SystemState().tileWindow;
    gMapState = MapState();
    gPlayer = Game_Player();
    ResetAnimWaitTable();
    MessageLanguage = savedLanguage_;
    MapTestBase::TearDown();
  }

  // The returned reference is good only until the next event is added, since emplace_back may
  // reallocate the vector, so callers use it at once.
  static Game_Event& AddEvent(int32_t id, int32_t x, int32_t y, std::string graphic = "e.png") {
    Game_Event& event = gMapState.events.emplace_back();
    event.Id = id;
    event.X = x;
    event.Y = y;
    event.GraphicName = std::move(graphic);
    return event;
  }

  // A map event at rest on (x, y).
  static Game_Character Mover(int32_t x, int32_t y, std::string graphic = "m.png") {
    // Id 0 is the id the "the mover itself" case gives an event. TransferTo's third argument 1
    // takes the place in half tiles, so Mover(4, 4) rests at half tile (4, 4), fine position 256.
    Game_Character mover;
    mover.Id = 0;
    mover.GraphicName = std::move(graphic);
    mover.TransferTo(x, y, 1);
    return mover;
  }

 private:
  // Copied while the fixture is built, before SetUp overwrites FramesPerTick, WindowWidth and
  // ScreenScale; only those three fields are put back from it.
  RuntimeSettingsBlock saved_ = RuntimeSettings;
  // The TransferTo test sets MessageLanguage to 0 for its expected text; this keeps the value for
  // TearDown.
  int savedLanguage_ = MessageLanguage;
};

// ---- CanStep ----

TEST_F(CharacterMotionTest, StepsStayOnTheMapUnlessItLoops) {
  // A 10-tile map has half-tile columns and rows 0 to 19, and a character at x also covers x + 1,
  // so 18 is the last place: from 17 a step right is allowed, from 18 it would cover column 20.
  // Direction 3 moves down and right at once, from (0, 17) to (1, 18).
  MakeEmptyMap(gMapState, 10, 10);
  Game_Character mover = Mover(0, 0);
  EXPECT_TRUE(mover.CanStep(17, 0, 6));
  EXPECT_FALSE(mover.CanStep(18, 0, 6));
  EXPECT_FALSE(mover.CanStep(0, 0, 4));
  EXPECT_FALSE(mover.CanStep(0, 0, 8));
  EXPECT_FALSE(mover.CanStep(0, 18, 2));
  EXPECT_TRUE(mover.CanStep(0, 17, 3));

  // Looping wraps the target by (2W + t) mod 2W for the rest of the test.
  gMapState.loopX = 1;
  // With loopX set, 19 + 1 wraps to column 0 and 0 - 1 to column 19, so both steps stay on the
  // map.
  EXPECT_TRUE(mover.CanStep(19, 4, 6));
  EXPECT_TRUE(mover.CanStep(0, 4, 4));
  // The event at column 1 covers 1 and 2, and the step from 19 lands on 0, covering 0 and 1, so
  // they overlap across the seam.
  AddEvent(1, 1, 4);
  EXPECT_FALSE(mover.CanStep(19, 4, 6));
  // At column 18 the event covers 18 and 19: the step left from 0 lands on 19 and meets it, while
  // the step right from 19 lands on 0 and 1 and passes.
  gMapState.events.back().X = 18;
  EXPECT_FALSE(mover.CanStep(0, 4, 4));
  EXPECT_TRUE(mover.CanStep(19, 4, 6));
  // With loopY as well, the event's y of -20 is compared as (20 - 20) mod 20 = 0, the row the step
  // down from 19 wraps onto.
  gMapState.loopY = 1;
  gMapState.events.back().X = 4;
  gMapState.events.back().Y = -20;  // row 0 once wrapped
  EXPECT_FALSE(mover.CanStep(4, 19, 2));
}

TEST_F(CharacterMotionTest, TheExtendedHitboxReachesRowMinusOneAndTestsTheRowAbove) {
  // With whole steps (StepSize 2) a step up from row 1 lands on -1, which fails with the plain
  // hitbox and passes with the extended one; -2 from row 0 fails even then.
  Game_Character mover = Mover(4, 4);
  mover.StepSize = 2;
  EXPECT_FALSE(mover.CanStep(4, 1, 8));
  mover.ExtendedHitbox = 1;
  EXPECT_TRUE(mover.CanStep(4, 1, 8));
  EXPECT_FALSE(mover.CanStep(4, 0, 8));

  // At half steps the step must also be possible one row higher.
  mover.StepSize = 1;
  // Moving right on row 0 passes because the row above, -1, is within the extended reach; moving
  // up lands on -1, and its check one row higher falls on -2.
  EXPECT_TRUE(mover.CanStep(4, 0, 6));
  EXPECT_FALSE(mover.CanStep(4, 0, 8));
  PlaceChip(gMapState, 0, 3, 1, 1, 0x0F);  // half-tile columns 6, 7 and rows 2, 3
  // The chip is met only through the extended hitbox at half steps: with it the step right on row
  // 3 fails, and the same step with the plain hitbox passes.
  EXPECT_FALSE(mover.CanStep(4, 3, 6));
  mover.ExtendedHitbox = 0;
  EXPECT_TRUE(mover.CanStep(4, 3, 6));
}

TEST_F(CharacterMotionTest, ClosedEdgesBlockLeavingAndEntering) {
  PlaceChip(gMapState, 0, 3, 2, 1, 0x04);  // columns 6, 7; rows 4, 5
  Game_Character mover = Mover(0, 0);
  mover.StepSize = 2;
  // The chip covers half-tile columns 6 and 7. With whole steps, going right from 6 and going left
  // from 8 both cross between columns 7 and 8 and are refused, while going left from 6 and right
  // from 8 pass. PassThrough then lets the mover across that edge and onto the event at column 10
  // alike.
  EXPECT_FALSE(mover.CanStep(6, 3, 6));
  EXPECT_FALSE(mover.CanStep(8, 3, 4));
  EXPECT_TRUE(mover.CanStep(8, 3, 6));
  EXPECT_TRUE(mover.CanStep(6, 3, 4));
  mover.PassThrough = 1;
  EXPECT_TRUE(mover.CanStep(6, 3, 6));
  AddEvent(1, 10, 3);
  EXPECT_TRUE(mover.CanStep(8, 3, 6));
}

// Each case places one event and asks three characters about the same step, from (4, 4) right to
// (5, 4), which covers columns 5 and 6: a map event with Id 0, the player and a follower. Events
// at columns 4 and 6 overlap that span and 7 does not; a taller event one row below blocks and one
// row above does not. An event showing neither graphic nor tile stops only the map event, and one
// with the mover's own Id 0 stops only the other two.
TEST_F(CharacterMotionTest, EventsBlockByOverlapGraphicAndPassThrough) {
  struct EventCase {
    const char* what;
    int32_t x, y;
    uint8_t extendedHitbox;
    const char* graphic;
    int32_t tileGraphic;
    uint8_t passThrough;
    int32_t id;
    bool eventStops, playerStops;
  };
  // The mover steps from (4, 4) to (5, 4).
  const EventCase cases[] = {
      {"on the target", 5, 4, 0, "e.png", -1, 0, 1, true, true},
      {"one column left", 4, 4, 0, "e.png", -1, 0, 1, true, true},
      {"one column right", 6, 4, 0, "e.png", -1, 0, 1, true, true},
      {"two columns right", 7, 4, 0, "e.png", -1, 0, 1, false, false},
      {"one row below", 5, 5, 0, "e.png", -1, 0, 1, false, false},
      {"one row below, taller", 5, 5, 1, "e.png", -1, 0, 1, true, true},
      {"one row above, taller", 5, 3, 1, "e.png", -1, 0, 1, false, false},
      {"showing a tile", 5, 4, 0, "", 12, 0, 1, true, true},
      {"showing nothing", 5, 4, 0, "", -1, 0, 1, true, false},
      {"passing through", 5, 4, 0, "e.png", -1, 1, 1, false, false},
      {"the mover itself", 5, 4, 0, "e.png", -1, 0, 0, false, true},
  };
  for (const EventCase& c : cases) {
    gMapState.events.clear();
    Game_Event& event = AddEvent(c.id, c.x, c.y, c.graphic);
    event.ExtendedHitbox = c.extendedHitbox;
    event.TileGraphic = c.tileGraphic;
    event.PassThrough = c.passThrough;
    Game_Character mover = Mover(4, 4);
    EXPECT_EQ(mover.CanStep(4, 4, 6), !c.eventStops) << c.what;
    // The player and its followers are stopped only by what shows.
    gPlayer.X = gPlayer.Y = 4;
    gPlayer.PassThrough = 0;
    EXPECT_EQ(gPlayer.CanStep(4, 4, 6), !c.playerStops) << c.what;
    gPlayer.PassThrough = 1;
    Game_Character follower = Mover(4, 4);
    // Followers have negative ids, -3 being the first of the player's five (see
    // CharacterRecordTest); with IsFollower set it gets the player's answers in every case.
    follower.Id = -3;
    follower.IsFollower = 1;
    EXPECT_EQ(follower.CanStep(4, 4, 6), !c.playerStops) << c.what;
  }
}

TEST_F(CharacterMotionTest, TheTallerMoverAtWholeStepsAlsoMeetsTallerEventsAbove) {
  // The taller event stands on (6, 3). The whole step from 4 to 6 on row 4 misses it with the
  // plain hitbox and meets it once the mover's hitbox is extended too.
  Game_Character mover = Mover(4, 4);
  mover.StepSize = 2;
  AddEvent(1, 6, 3).ExtendedHitbox = 1;
  EXPECT_TRUE(mover.CanStep(4, 4, 6));
  mover.ExtendedHitbox = 1;
  EXPECT_FALSE(mover.CanStep(4, 4, 6));
}

// The player blocks by the same overlap as events: columns 4 to 6 on the target's row stop the
// step, a taller player one row below stops it, one row above does not, and a player that passes
// through never does.
TEST_F(CharacterMotionTest, ThePlayerBlocksCharactersThatShowSomething) {
  struct PlayerCase {
    int32_t x, y;
    uint8_t extendedHitbox, passThrough;
    bool stops;
  };
  const PlayerCase cases[] = {
      {5, 4, 0, 0, true},  {6, 4, 0, 0, true},  {4, 4, 0, 0, true},
      {7, 4, 0, 0, false}, {5, 5, 0, 0, false}, {5, 5, 1, 0, true},
      {5, 3, 1, 0, false}, {5, 4, 0, 1, false},
  };
  for (const PlayerCase& c : cases) {
    gPlayer.X = c.x;
    gPlayer.Y = c.y;
    gPlayer.ExtendedHitbox = c.extendedHitbox;
    gPlayer.PassThrough = c.passThrough;
    Game_Character mover = Mover(4, 4);
    EXPECT_EQ(mover.CanStep(4, 4, 6), !c.stops) << c.x << ", " << c.y;
    // With its graphic name cleared, the mover is not stopped by the player in any of the cases.
    mover.GraphicName.clear();
    EXPECT_TRUE(mover.CanStep(4, 4, 6)) << c.x << ", " << c.y;
  }
}

// Asked about one cell, an event takes it when it stands on the cell or one column left, not one
// column right. A taller event one row above takes it and one row below does not, the other way
// round from the step test above. Events that show nothing or pass through never take it.
TEST_F(CharacterMotionTest, TilesAreFreeOfEventsThatShowNothingOrPassThrough) {
  struct FreeCase {
    const char* what;
    int32_t x, y;
    uint8_t extendedHitbox;
    const char* graphic;
    uint8_t passThrough;
    bool free;
  };
  // Asked about the cell (6, 4).
  const FreeCase cases[] = {
      {"on the cell", 6, 4, 0, "e.png", 0, false},
      {"one column left", 5, 4, 0, "e.png", 0, false},
      {"one column right", 7, 4, 0, "e.png", 0, true},
      {"one row above", 6, 3, 0, "e.png", 0, true},
      {"one row above, taller", 6, 3, 1, "e.png", 0, false},
      {"one row below, taller", 6, 5, 1, "e.png", 0, true},
      {"showing nothing", 6, 4, 0, "", 0, true},
      {"passing through", 6, 4, 0, "e.png", 1, true},
      {"a whole map to the left", -34, 4, 0, "e.png", 0, false},
  };
  // This fixture never sets loopX, yet the event at -34 still takes the cell: -34 plus the 40 half
  // columns of the 20-tile map is 6.
  for (const FreeCase& c : cases) {
    gMapState.events.clear();
    Game_Event& event = AddEvent(1, c.x, c.y, c.graphic);
    event.ExtendedHitbox = c.extendedHitbox;
    event.PassThrough = c.passThrough;
    EXPECT_EQ(gMapState.IsTileFreeOfEvents(6, 4), c.free) << c.what;
  }
  // The column left of the first wraps to the last.
  gMapState.events.clear();
  // Column 39 plus one is 40, which is column 0 on a 40-column width, so the event takes cell 0
  // and leaves cell 1 free.
  AddEvent(1, 39, 4);
  EXPECT_FALSE(gMapState.IsTileFreeOfEvents(0, 4));
  EXPECT_TRUE(gMapState.IsTileFreeOfEvents(1, 4));
}

// ---- TransferTo ----

TEST_F(CharacterMotionTest, TransferPlacesAtRestAndHoldsPlacesOffTheMap) {
  // The expected error text below is the language 0 text; TearDown restores the language.
  MessageLanguage = 0;
  gMapState.mapId = 7;
  Game_Character character;
  character.PixelOffsetX = 5;
  character.PixelOffsetY = -2;
  character.FacingTimer = 9;
  // Third argument 0 takes tile coordinates and doubles them, (3, 4) to half tiles (6, 8), with
  // the fine position 64 per half tile; pixel offsets and the facing timer are cleared.
  character.TransferTo(3, 4, 0);
  EXPECT_EQ(character.X, 6);
  EXPECT_EQ(character.Y, 8);
  EXPECT_EQ(character.FineX, 6 * 64);
  EXPECT_EQ(character.FineY, 8 * 64);
  EXPECT_EQ(character.PixelOffsetX, 0);
  EXPECT_EQ(character.PixelOffsetY, 0);
  EXPECT_EQ(character.FacingTimer, 0);
  EXPECT_TRUE(LoggedCalls().empty());

  // 25 tiles is half tile 50, past the last place 38 (2 x 20 - 2), so X is held at 38 while Y 3
  // becomes 6. The message quotes the place as asked, in tiles, with the largest tile place
  // [19,14]; -2 in it is the default character Id.
  character.TransferTo(25, 3, 0);
  EXPECT_EQ(character.X, 38);
  EXPECT_EQ(character.Y, 6);
  EXPECT_EQ(character.FineX, 38 * 64);
  EXPECT_EQ(RecordedCalls(),
            (std::vector<std::string>{
                "ShowErrorWindow(1,エラー：キャラクター-2をマップ外[X25 Y3](Map7)に場所移動させようとしました,"
                "強制的にマップ内におさめます、このマップ最大位置は[19,14]です,<processing point>)"}));

  ClearRecordedCalls();
  // With argument 1 the place is already in half tiles: 45 is held at 38 and 33 at 28 (2 x 15 -
  // 2), with one error shown.
  character.TransferTo(45, 33, 1);
  EXPECT_EQ(character.X, 38);
  EXPECT_EQ(character.Y, 28);
  EXPECT_EQ(LoggedCallsNamed("ShowErrorWindow").size(), 1u);

  // A negative place is off the map too, unless the axis loops.
  ClearRecordedCalls();
  // -3 is held at 0, and the message quotes -3 as asked.
  character.TransferTo(-3, 5, 1);
  EXPECT_EQ(character.X, 0);
  EXPECT_EQ(character.Y, 5);
  EXPECT_EQ(LoggedCallsNamed("ShowErrorWindow")[0].arguments[1],
            "エラー：キャラクター-2をマップ外[X-3 Y5](Map7)に場所移動させようとしました");
  ClearRecordedCalls();
  gMapState.loopX = 1;
  // On a looping axis -3 is kept as given and nothing is shown.
  character.TransferTo(-3, 5, 1);
  EXPECT_EQ(character.X, -3);
  EXPECT_TRUE(LoggedCalls().empty());
}

// ---- Screen coordinates ----

TEST_F(CharacterMotionTest, ScreenXRoundsUpAndWrapsOnLoopingMaps) {
  Game_Character character;
  character.FineX = 256;
  character.ShiftX = 3;
  // The fine position is divided by 4 and 16 is added in every case here: 256 / 4 + 3 + 16 = 83.
  EXPECT_EQ(character.ScreenX(true), 83);
  character.ShiftX = 0;
  struct XCase {
    int32_t fineX, scrollX, width;
    uint8_t loop;
    int32_t drawn, placed;  // wrap true, false
  };
  const XCase cases[] = {
      {0, 5, 20, 0, 15, 15},           // -5 / 4 rounds toward zero
      {5, 0, 20, 0, 18, 18},           // 5 / 4 rounds up
      {-2800, 0, 20, 0, -684, -684},
      {-2800, 0, 20, 1, 596, -684},
      {2800, 0, 20, 1, 76, 76},
      {3056, 0, 30, 1, 780, 780},      // a wider map keeps half its extra width
      {3200, 0, 30, 1, -144, -144},
  };
  // Traced: 0 - 5 = -5, -5 / 4 = -1, -1 + 16 = 15. On the looping 20-column map 2800 / 4 + 16 =
  // 716, past 640, so it comes back by 640 to 76; on 30 columns 3056 gives 780 and stays, while
  // 3200 gives 816, less 960, -144. Passing false skips only the wrap of the negative -2800, which
  // the drawn call raises by 1280, from -684 to 596.
  for (const XCase& c : cases) {
    gMapState.map.header.width = c.width;
    gMapState.loopX = c.loop;
    gMapState.scrollX = c.scrollX;
    character.FineX = c.fineX;
    EXPECT_EQ(character.ScreenX(true), c.drawn) << c.fineX;
    EXPECT_EQ(character.ScreenX(false), c.placed) << c.fineX;
  }
}

TEST_F(CharacterMotionTest, ScreenYAddsTheJumpArcByTileSize) {
  Game_Character character;
  character.JumpPeak = 8;
  character.JumpCounter = 12;
  // (4^2 - 8^2) x 3 / (160 / T) + T.
  const std::pair<int, int32_t> cases[] = {{16, 2}, {32, 4}, {40, 4}, {48, 0}};
  // With JumpPeak 8 and JumpCounter 12 the arc is (16 - 64) x 3 = -144 divided by 160 / T in
  // integers: T 32 gives -144 / 5 = -28, rounded toward zero, plus 32 is 4; T 48 gives 160 / 48 =
  // 3 and -48 + 48 = 0.
  for (const auto& [tile, y] : cases) {
    RuntimeSettings.TileSize = tile;
    EXPECT_EQ(character.ScreenY(false), y) << tile;
  }
  // TearDown does not restore TileSize, so it is left at 32. Then -5 is the arc result 4 minus
  // Height 10 plus ShiftY 1, and ScreenBaseY, 33, is 32 + 1, leaving out both the arc and the
  // height.
  RuntimeSettings.TileSize = 32;
  character.Height = 10;
  character.ShiftY = 1;
  EXPECT_EQ(character.ScreenY(false), -5);
  EXPECT_EQ(character.ScreenBaseY(), 33);
}

TEST_F(CharacterMotionTest, ScreenYWrapsOnLoopingMapsAboveTheMargin) {
  struct YCase {
    int32_t fineY, scrollY;
    uint8_t loop;
    int32_t yOffset;
    int32_t drawn, placed, base;
  };
  const YCase cases[] = {
      {-2400, 0, 0, 0, -568, -568, -568},
      {-2400, 0, 1, 0, 392, -88, 392},
      {2000, 0, 1, 0, 52, 52, 52},
      {2240, 400, 1, 0, 12, 12, 12},
      // Just after loading a save with a screen y offset, the rows above the
      // tile window count: the margin is (R + 1) x T x 4 with R = -2.
      {-528, 0, 1, 0, 380, 380, 380},
      {-528, 0, 1, 1, -100, -100, -100},
  };
  // R for every case below; TearDown restores the tile window.
  gSystemState.tileWindow[1] = -2;
  // Each case is fineY / 4 - scrollY / 4 + 32: -2400 gives -568, which on the looping 15-row map,
  // 480 high, is drawn 960 higher at 392 and placed 480 higher at -88. 2240 under scroll 400 gives
  // 560 - 100 + 32 = 492, past 480, so 12. -528 gives -100, which wraps to 380 only without the
  // screen y offset.
  for (const YCase& c : cases) {
    Game_Character character;
    character.FineY = c.fineY;
    gMapState.scrollY = c.scrollY;
    gMapState.loopY = c.loop;
    gScreenState.screenYOffset = c.yOffset;
    EXPECT_EQ(character.ScreenY(true), c.drawn) << c.fineY;
    EXPECT_EQ(character.ScreenY(false), c.placed) << c.fineY;
    EXPECT_EQ(character.ScreenBaseY(), c.base) << c.fineY;
  }
}

// ---- UpdateMotion ----

TEST_F(CharacterMotionTest, AnimationWaitsAreAdjustedOncePerProcess) {
  gBasicInfo.settingBytes[kAnimationPatternSlot] = 5;
  Game_Character character;
  // The first update with 5 patterns adjusts the wait table; the second leaves it as it is.
  character.UpdateMotion();
  EXPECT_EQ(AnimWaitTable, (std::array<int32_t, 7>{0, 3, 5, 8, 12, 40, 63}));
  character.UpdateMotion();
  EXPECT_EQ(AnimWaitTable, (std::array<int32_t, 7>{0, 3, 5, 8, 12, 40, 63}));

  // The adjustment is picked by the pattern count at the first update after a reset: made with 3,
  // it stays when the count becomes 5, giving a table other than the one above.
  ResetAnimWaitTable();
  gBasicInfo.settingBytes[kAnimationPatternSlot] = 3;
  character.UpdateMotion();
  gBasicInfo.settingBytes[kAnimationPatternSlot] = 5;
  character.UpdateMotion();
  EXPECT_EQ(AnimWaitTable, (std::array<int32_t, 7>{0, 6, 10, 16, 24, 60, 84}));
}

TEST_F(CharacterMotionTest, JumpsCloseOnTheRestingPlaceAndLand) {
  struct JumpCase {
    int32_t frames, counter, offsetX;
    std::vector<int32_t> fineX;
  };
  const JumpCase cases[] = {
      {1, 4, 0, {16, 32, 48, 64, 64}},
      {2, 4, 0, {21, 64, 64}},
      {2, 3, 3, {38, 76, 76}},  // rests at (X x T + 2 x 3) x 2
  };
  // Each jump goes from fine 0 toward half tile 1. At one frame per tick the four-frame jump
  // closes by 16 per update to 64; at two frames per tick it lands on the second update. On
  // landing the counter, FineY and AnimCounter are 0 and StillFrames holds that update's frames.
  for (const JumpCase& c : cases) {
    RuntimeSettings.FramesPerTick = c.frames;
    Game_Character character;
    character.X = 1;
    character.PixelOffsetX = c.offsetX;
    character.JumpCounter = c.counter;
    character.JumpPeak = c.counter / 2;
    std::vector<int32_t> fineX;
    for (size_t i = 0; i < c.fineX.size(); ++i) {
      character.UpdateMotion();
      fineX.push_back(character.FineX);
      // In the air it neither stands nor walks.
      if (character.JumpCounter > 0) {
        EXPECT_EQ(character.StillFrames, 0);
      }
    }
    EXPECT_EQ(fineX, c.fineX) << c.frames << " " << c.counter;
    EXPECT_EQ(character.JumpCounter, 0);
    EXPECT_EQ(character.FineY, 0);
    EXPECT_EQ(character.StillFrames, c.frames);
    EXPECT_DOUBLE_EQ(character.AnimCounter, 0.0);
  }
}

TEST_F(CharacterMotionTest, StandingCountsAnimationTimeAndStillFrames) {
  struct StandCase {
    int32_t animMode;
    uint8_t walkAnim, stepAnim;
    int16_t pattern;
    uint8_t stop, force;
    double animTime;
    int32_t still;
  };
  // Two frame-time units per frame.
  const StandCase cases[] = {
      {1, 1, 1, 1, 0, 0, 2.0, 2},   // walking animation while standing
      {0, 1, 1, 1, 0, 0, 1.5, 2},   // step animation at 0.75
      {0, 1, 0, 2, 0, 0, 2.0, 2},   // back to the standing pattern
      {0, 1, 0, 1, 0, 0, 0.0, 2},
      {0, 1, 0, 1, 1, 0, 0.0, 0},   // the still count stopped
      {0, 1, 0, 1, 1, 1, 0.0, 2},   // and forced on
  };
  // Two frames per tick, so a counted standing update adds 2 to AnimCounter and to StillFrames.
  // StillCountStop keeps StillFrames at 0 unless StillCountForce is set too.
  RuntimeSettings.FramesPerTick = 2;
  for (const StandCase& c : cases) {
    Game_Character character;
    character.AnimMode = c.animMode;
    character.WalkAnim = c.walkAnim;
    character.StepAnim = c.stepAnim;
    character.Pattern = c.pattern;
    character.StillCountStop = c.stop;
    character.StillCountForce = c.force;
    character.UpdateMotion();
    EXPECT_DOUBLE_EQ(character.AnimCounter, c.animTime) << c.animMode << c.stepAnim << c.pattern;
    EXPECT_EQ(character.StillFrames, c.still) << c.stop << c.force;
  }

  // A pixel shift glides even at rest.
  Game_Character shifting;
  shifting.Shifting = 1;
  shifting.UpdateMotion();
  EXPECT_DOUBLE_EQ(shifting.AnimCounter, 2.0);
  EXPECT_EQ(shifting.StillFrames, 2);
}

TEST_F(CharacterMotionTest, CountersCyclesAndEffectsAdvanceOncePerFrame) {
  // Although a tick is three frames here, each update moves Countdown and EffectFramesLeft down by
  // one, stopping at 0. In CycleMode 0 a phase of 4 with length 3 runs 5, 0, 1, wrapping at twice
  // the length; in mode 1 phase 2 wraps to 0 at the length, 3; in mode 2 phase 0 stays 0.
  RuntimeSettings.FramesPerTick = 3;
  Game_Character character;
  character.Countdown = 2;
  character.EffectFramesLeft = 1;
  character.CycleLength = 3;
  character.CyclePhase = 4;
  std::vector<int32_t> countdown, effect, phase;
  for (int frame = 0; frame < 3; ++frame) {
    character.UpdateMotion();
    countdown.push_back(character.Countdown);
    effect.push_back(character.EffectFramesLeft);
    phase.push_back(character.CyclePhase);
  }
  EXPECT_EQ(countdown, (std::vector<int32_t>{1, 0, 0}));
  EXPECT_EQ(effect, (std::vector<int32_t>{0, 0, 0}));
  EXPECT_EQ(phase, (std::vector<int32_t>{5, 0, 1}));

  character.CycleMode = 1;
  character.CyclePhase = 2;
  character.UpdateMotion();
  EXPECT_EQ(character.CyclePhase, 0);
  character.CycleMode = 2;
  character.UpdateMotion();
  EXPECT_EQ(character.CyclePhase, 0);
}

TEST_F(CharacterMotionTest, SwingsAreTrianglesAndEndlessCountsAlternate) {
  // Each update moves the shift by amplitude over half period, 6 / 3 = 2 in x and 3 / 3 = 1 in y,
  // out to the negative amplitude, back through 0 to the positive one and back. After two swings
  // ShakeSwings is 0 and the last return drops from 4 straight to 0.
  Game_Character character;
  character.ShakeAmplitudeX = 6;
  character.ShakeAmplitudeY = 3;
  character.ShakeHalfPeriod = 3;
  character.ShakeSwings = 2;
  character.ShakeCounter = 6;
  std::vector<int32_t> x, y;
  for (int frame = 0; frame < 13; ++frame) {
    character.UpdateMotion();
    x.push_back(character.ShiftX);
    y.push_back(character.ShiftY);
  }
  EXPECT_EQ(x, (std::vector<int32_t>{0, -2, -4, -6, -4, -2, 0, 2, 4, 6, 4, 0, 0}));
  EXPECT_EQ(y, (std::vector<int32_t>{0, -1, -2, -3, -2, -1, 0, 1, 2, 3, 2, 0, 0}));
  EXPECT_EQ(character.ShakeSwings, 0);

  // A count of 100000 is not used up: it alternates between 100001 and 100000, while a half period
  // of 1 swings x straight between -6, 0 and 6.
  character.ShakeSwings = 100000;
  character.ShakeHalfPeriod = 1;
  character.ShakeCounter = 1;
  std::vector<int32_t> swings;
  x.clear();
  for (int frame = 0; frame < 4; ++frame) {
    character.UpdateMotion();
    swings.push_back(character.ShakeSwings);
    x.push_back(character.ShiftX);
  }
  EXPECT_EQ(swings, (std::vector<int32_t>{100001, 100001, 100000, 100000}));
  EXPECT_EQ(x, (std::vector<int32_t>{-6, 0, 6, 0}));

  // A half period below 1 swings as 1 instead of dividing by zero.
  character.ShakeSwings = 3;
  character.ShakeHalfPeriod = 0;
  character.ShakeCounter = 1;
  character.UpdateMotion();
  EXPECT_EQ(character.ShiftX, 6);
  EXPECT_EQ(character.ShakeCounter, 2);
}

// Walks at speed 0 toward a far place and notes the frames on which the
// pattern changed, and the patterns.
std::pair<std::vector<int>, std::vector<int16_t>> WalkingPatterns(Game_Character& character,
                                                                  int frames) {
  // X 10 sets the target at fine 640 while the character starts at 0, so it walks for every frame
  // recorded.
  character.X = 10;
  character.MoveSpeed = 0;
  std::vector<int> changedOn;
  std::vector<int16_t> patterns;
  for (int frame = 1; frame <= frames; ++frame) {
    const int16_t before = character.Pattern;
    character.UpdateMotion();
    // A counter back at 0 also counts as a change, so a turn onto the same pattern is not missed.
    if (character.Pattern != before || character.AnimCounter == 0.0) {
      changedOn.push_back(frame);
      patterns.push_back(character.Pattern);
    }
  }
  return {changedOn, patterns};
}

TEST_F(CharacterMotionTest, WalkingPatternsFollowTheWaitsAndPatternCounts) {
  // With the default 3 patterns the pattern turns every 11 frames, 2, 1, 0, 1 around the starting
  // pattern 1; with 5 it turns every 6 frames, 3, 4, 3, 2, 1, 0, 1, 2 from pattern 2.
  Game_Character three;
  auto [changed, patterns] = WalkingPatterns(three, 45);
  EXPECT_EQ(changed, (std::vector<int>{11, 22, 33, 44}));
  EXPECT_EQ(patterns, (std::vector<int16_t>{2, 1, 0, 1}));

  // Reset first, so the wait adjustment is made for 5 patterns.
  ResetAnimWaitTable();
  gBasicInfo.settingBytes[kAnimationPatternSlot] = 5;
  Game_Character five;
  std::tie(changed, patterns) = WalkingPatterns(five, 48);
  EXPECT_EQ(changed, (std::vector<int>{6, 12, 18, 24, 30, 36, 42, 48}));
  EXPECT_EQ(patterns, (std::vector<int16_t>{3, 4, 3, 2, 1, 0, 1, 2}));

  // The looping animation runs through the patterns in order.
  gBasicInfo.settingBytes[kAnimationPatternSlot] = 3;
  gBasicInfo.settingBytes[kCharacterAnimationSlot] = 1;
  Game_Character looping;
  std::tie(changed, patterns) = WalkingPatterns(looping, 18);
  EXPECT_EQ(patterns, (std::vector<int16_t>{2, 0, 1}));
}

TEST_F(CharacterMotionTest, StandingReturnsToTheStandingPattern) {
  // Ten updates at one frame each keep pattern 2; the eleventh brings back the standing pattern 1
  // and clears AnimStep and AnimCounter.
  Game_Character character;
  character.Pattern = 2;
  character.AnimStep = 1;
  character.StillFrames = 5;
  for (int frame = 1; frame <= 10; ++frame) character.UpdateMotion();
  EXPECT_EQ(character.Pattern, 2);
  character.UpdateMotion();
  EXPECT_EQ(character.Pattern, 1);
  EXPECT_EQ(character.AnimStep, 0);
  EXPECT_DOUBLE_EQ(character.AnimCounter, 0.0);
}

TEST_F(CharacterMotionTest, RawSpeedsAndFrequenciesStayInsideTheTables) {
  // Speed 9 moves the full 64 to half tile 1 in one update, and -3 moves a single quarter pixel,
  // 64 to 65; MoveSpeed keeps its raw value.
  Game_Character character;
  character.X = 10;
  character.MoveSpeed = 9;
  character.UpdateMotion();
  EXPECT_EQ(character.FineX, 64);
  character.MoveSpeed = -3;
  character.UpdateMotion();
  EXPECT_EQ(character.FineX, 65);
  EXPECT_EQ(character.MoveSpeed, -3);

  // Frequency -5 waits as frequency 0: any animation time turns the pattern.
  character.AnimFrequency = -5;
  character.UpdateMotion();
  EXPECT_EQ(character.Pattern, 2);
  // With the walking animation off, a moving character's counter is not advanced, so even 84 at
  // frequency 40 leaves pattern 2.
  character.AnimFrequency = 40;
  character.AnimCounter = 84.0;
  character.WalkAnim = 0;
  character.UpdateMotion();
  EXPECT_EQ(character.Pattern, 2);
  EXPECT_DOUBLE_EQ(character.AnimCounter, 84.0);
}

TEST_F(CharacterMotionTest, RouteWaitsThenRunsTheCustomRoute) {
  // WaitFrames drops by the two frames per tick on each update, 3 to 1 to -1, and the route does
  // not run on the update that uses the wait up. The third update runs command 10, turning
  // direction 2 to 6 and moving RouteIndex to 1.
  RuntimeSettings.FramesPerTick = 2;
  Game_Character character;
  character.Id = 5;
  character.Route.steps = {MoveCommand{10, {}, ""}};  // face right
  character.CustomRouteActive = 1;
  character.WaitFrames = 3;
  character.UpdateMotion();
  EXPECT_EQ(character.WaitFrames, 1);
  character.UpdateMotion();
  EXPECT_EQ(character.WaitFrames, -1);
  EXPECT_EQ(character.Direction, 2);
  character.UpdateMotion();
  EXPECT_EQ(character.Direction, 6);
  EXPECT_EQ(character.RouteIndex, 1);

  // The player's routes run from its input handling instead.
  gPlayer.Route.steps = character.Route.steps;
  gPlayer.CustomRouteActive = 1;
  gPlayer.UpdateMotion();
  EXPECT_EQ(gPlayer.Direction, 2);
  EXPECT_EQ(gPlayer.RouteIndex, 0);
}

TEST_F(CharacterMotionTest, HistoriesShiftByOneFrame) {
  // X 1 puts the target 64 fine units away, so the character moves on the first update, when
  // WasMoving is already 1; MovingTwoFramesAgo turns 1 only on the second. Each ShiftDone history
  // holds the latest value first.
  Game_Character character;
  character.X = 1;
  character.ShiftDoneX = 5;
  character.ShiftDoneY = -1;
  character.UpdateMotion();
  EXPECT_EQ(character.Moving, 1);
  EXPECT_EQ(character.WasMoving, 1);
  EXPECT_EQ(character.MovingTwoFramesAgo, 0);
  character.ShiftDoneX = 7;
  character.ShiftDoneY = -2;
  character.UpdateMotion();
  EXPECT_EQ(character.MovingTwoFramesAgo, 1);
  EXPECT_EQ(character.ShiftDoneXHistory, (std::array<int32_t, 2>{7, 5}));
  EXPECT_EQ(character.ShiftDoneYHistory, (std::array<int32_t, 2>{-2, -1}));
}

// ---- AdvanceTowardTarget ----

TEST_F(CharacterMotionTest, GlidesStraightAtTheTableSpeed) {
  // Followers glide by the first-step setting, 10 per update, others by the second, 6, doubled at
  // two frames per tick. Three updates fall short of 64, so AnimCounter is 3 times the frames per
  // tick and StillFrames stays 0.
  gBasicInfo.shortSettings[kFirstMoveStepSlot + 2 * 3] = 10;
  gBasicInfo.shortSettings[kSecondMoveStepSlot + 2 * 3] = 6;
  struct GlideCase {
    int32_t frames;
    bool party;
    std::vector<int32_t> fineX;
  };
  const GlideCase cases[] = {
      {1, false, {6, 12, 18}},
      {2, false, {12, 24, 36}},
      {1, true, {10, 20, 30}},
  };
  for (const GlideCase& c : cases) {
    RuntimeSettings.FramesPerTick = c.frames;
    Game_Character character;
    character.IsFollower = c.party;
    character.X = 1;
    std::vector<int32_t> fineX;
    for (size_t i = 0; i < c.fineX.size(); ++i) {
      character.AdvanceTowardTarget();
      fineX.push_back(character.FineX);
    }
    EXPECT_EQ(fineX, c.fineX);
    EXPECT_DOUBLE_EQ(character.AnimCounter, 3.0 * c.frames);
    EXPECT_EQ(character.StillFrames, 0);
  }
}

TEST_F(CharacterMotionTest, DiagonalGlidesAtTheAxisPercentagesUntilOneArrives) {
  gScreenState.DiagonalSpeedPercent = {50, 50};
  Game_Character character;
  character.X = 2;  // 128 quarter pixels at speed 8
  character.Y = 1;  // 64
  std::vector<std::pair<int32_t, int32_t>> path;
  for (int frame = 1; frame <= 24; ++frame) {
    character.AdvanceTowardTarget();
    path.emplace_back(character.FineX, character.FineY);
    if (frame < 24) {
      EXPECT_EQ(character.StillFrames, 0) << frame;
    }
  }
  // Half of speed 8 is 4 per axis, so fifteen updates reach (60, 60). After down arrives, x runs
  // at 8 per update to 124 on the 23rd update and takes the last 4 on the 24th, the update on
  // which StillFrames becomes 1.
  EXPECT_EQ(path[0], std::make_pair(4, 4));
  EXPECT_EQ(path[14], std::make_pair(60, 60));
  // Down arrives first in the frame, so right already goes at full speed.
  EXPECT_EQ(path[15], std::make_pair(68, 64));
  EXPECT_EQ(path[22], std::make_pair(124, 64));
  EXPECT_EQ(path[23], std::make_pair(128, 64));
  EXPECT_EQ(character.StillFrames, 1);

  // Each axis at its own percentage, at least one quarter pixel; up and left.
  gScreenState.DiagonalSpeedPercent = {50, 1};
  // From (64, 64) toward (0, 0): 50% of 8 moves x by 4 to 60, and 1% of 8 is less than one quarter
  // pixel, so y moves the minimum 1, to 63.
  Game_Character back;
  back.FineX = back.FineY = 64;
  back.AdvanceTowardTarget();
  EXPECT_EQ(back.FineX, 60);
  EXPECT_EQ(back.FineY, 63);
}

TEST_F(CharacterMotionTest, GlidingLeftEndsASlideAndStepAnimationCountsLess) {
  // Gliding left moves 8, from 64 to 56, and clears SlideOnce, while a glide to the right keeps
  // it. With only the step animation on, the update counts 0.75; the right glide with walking
  // animation off counts nothing.
  Game_Character left;
  left.FineX = 64;
  left.SlideOnce = 1;
  left.WalkAnim = 0;
  left.StepAnim = 1;
  left.AdvanceTowardTarget();
  EXPECT_EQ(left.FineX, 56);
  EXPECT_EQ(left.SlideOnce, 0);
  EXPECT_DOUBLE_EQ(left.AnimCounter, 0.75);

  Game_Character right;
  right.X = 1;
  right.SlideOnce = 1;
  right.WalkAnim = 0;
  right.AdvanceTowardTarget();
  EXPECT_EQ(right.SlideOnce, 1);
  EXPECT_DOUBLE_EQ(right.AnimCounter, 0.0);
}

}  // namespace
