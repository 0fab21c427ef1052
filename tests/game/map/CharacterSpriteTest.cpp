// Character sprites: the chip layouts and what the loader writes back, the
// shadow and overlay images with their reports, loads that only compare, the
// cell for direction, pattern and animation, and the drawing: blend, opacity,
// the half cover in bushes, shadow, zoom, scale, culling and the tint passes,
// read from the recording port's call log.
#include "game/map/CharacterSprite.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "game/data/Database.h"
#include "game/map/Game_Character.h"
#include "game/presentation/ImageCache.h"
#include "game/presentation/MaskScreen.h"
#include "game/presentation/ScreenState.h"
#include "tests/doubles/RecordingGraphics.h"
#include "tests/game/map/MapTestSupport.h"
#include "tests/game/presentation/ImageFolderSupport.h"

namespace {

using Lines = std::vector<std::string>;

// Tile-flag bit that marks a chip as bush; the tests place it with PlaceChip and, in one case,
// write it straight into the map's flag list.
constexpr int32_t kBush = 0x40;

// Packs three 8-bit components into one int with red highest, the form the flash and cycle colours
// take below; Packed(200, 100, 100) is 200 * 65536 + 100 * 256 + 100 = 13132900.
int32_t Packed(int32_t red, int32_t green, int32_t blue) {
  return (red << 16) | (green << 8) | blue;
}

class CharacterSpriteTest : public MapTestBase {
 protected:
  // ResetRecords runs before the map is built so globals left by an earlier test cannot leak into
  // this one; the 20 x 15 map then lies under every character Standing places.
  void SetUp() override {
    MapTestBase::SetUp();
    ResetRecords();
    MakeEmptyMap(gMapState, 20, 15);
    // Shadow entries 0 and 1, both empty.
    gSystemDatabase.kind = kSystemDBKind;
    // Ten types are needed so index 9 exists, and two entries so UseShadow can write entry 1; both
    // entries start without strings, so no shadow loads until a test names one.
    gSystemDatabase.types.resize(10);
    gSystemDatabase.types[9].entries.resize(2);
    // 6 x 4 cells of 20 x 30 for three patterns in eight directions.
    data_.WritePng("Hero.png", 120, 120);
  }
  // Resetting again after the base teardown keeps this fixture's window size, scale, soft mode and
  // databases from reaching the next test.
  void TearDown() override {
    ResetRecords();
    MapTestBase::TearDown();
  }

  // The 640 x 480 window sets the culling limits checked in CharactersFarOffTheScreenAreNotDrawn.
  // Scale 1 with soft mode 0 gives the plain DrawGraphAt and SetBlendMode(0,255) lines that most
  // expectations rely on.
  static void ResetRecords() {
    RuntimeSettings.WindowWidth = 640;
    RuntimeSettings.WindowHeight = 480;
    RuntimeSettings.ScreenScale = 1;
    SoftModeFlag = 0;
    gSystemState = SystemState();
    ShowReportsInPlay();
    gScreenState = ScreenState();
    gMaskScreen.active = 0;
    gMapState = MapState();
    gSystemDatabase = Database();
  }

  // A character showing the graphic at half-tile (x, y), at rest: its centre
  // is at 16x + 16 and its feet at 16y + 32 on the screen.
  static Game_Character Standing(const std::string& graphic, int32_t x = 6, int32_t y = 4) {
    Game_Character c;
    c.SetGraphic(graphic);
    c.X = x;
    c.Y = y;
    // Fine coordinates run at 64 per half-tile, so (6, 4) gives FineX 384 and FineY 256, matching
    // X and Y exactly.
    c.FineX = x * 64;
    c.FineY = y * 64;
    // The graphic-change flag is lowered last, whatever SetGraphic did to it, so a sprite built
    // from this character starts without a forced reload; tests that need the reload raise the
    // flag themselves.
    gSystemState.CharacterGraphicsChangedFlag = 0;
    return c;
  }

  // Shadow entry 1 of system-database type 9 names the file.
  static void UseShadow(const std::string& name) {
    // Replaces every string of the entry with the one name; a character then points at it with
    // ImageIndexList = {1}.
    gSystemDatabase.types[9].entries[1].strings = {name};
  }

  // The bush flag on base tile n at tile (x, y) of layer 0.
  static void Bush(int32_t tileX, int32_t tileY, int32_t tile) {
    // Lays base tile `tile`, carrying the bush bit, at tile (tileX, tileY) of layer 0; each tile
    // spans two half-tiles, so tile 3 lies under half-tiles 6 and 7.
    PlaceChip(gMapState, 0, tileX, tileY, tile, kBush);
  }

  // Entry 0 of an image's handle list is the whole image and entries from 1 on are its cut cells,
  // so Cell(name, 2) is the second cell; split draws cut their strips from entry 0 by source
  // rectangle.
  std::string Cell(const std::string& image, int entry) const {
    return graphics_.NameOf(gImageCache.HandlesOf(gImageCache.IndexOf(image))[entry]);
  }
  // The port's lines of one draw.
  Lines Draw(CharacterSprite& sprite) {
    // Clearing first makes the result hold only this draw's lines, not the load calls the
    // constructor made.
    graphics_.ClearLines();
    sprite.DrawCharacterSprite();
    return graphics_.lines;
  }
  static std::vector<std::string> Reports() {
    // Collects the text of each logged ShowErrorWindow call, in order, so tests can compare the
    // reports a load produced.
    std::vector<std::string> texts;
    for (const LoggedCall& call : LoggedCallsNamed("ShowErrorWindow")) texts.push_back(call.Text());
    return texts;
  }

  // graphics_ records every port call as a text line; data_ is the folder that WritePng fills with
  // test images of the given size.
  RecordingGraphics graphics_;
  ImageDataFolder data_;
};

// Columns per row follow the layout picked by the name's suffix. Plain names take one column per
// pattern, T names one more than the pattern count, and TX names twice the pattern count; each is
// doubled for eight directions. A $ name is one whole-image cell. For HeroT with 3 patterns in
// eight directions that is (3 + 1) * 2 = 8 columns of 120 / 8 = 15 pixels.
TEST_F(CharacterSpriteTest, ColumnsFollowThePatternCountTheLayoutAndTheDirections) {
  struct Case {
    int patterns;
    uint8_t eight;
    const char* name;
    int32_t layout;
    int32_t columns;
  };
  const Case cases[] = {
      {3, 1, "Hero.png", 0, 6},   {3, 0, "Hero.png", 0, 3},   {5, 1, "Hero.png", 0, 10},
      {5, 0, "Hero.png", 0, 5},   {3, 1, "HeroT.png", 1, 8},  {3, 0, "HeroT.png", 1, 4},
      {5, 1, "HeroT.png", 1, 12}, {5, 0, "HeroT.png", 1, 6},  {3, 1, "HeroTX.png", 2, 12},
      {3, 0, "HeroTX.png", 2, 6}, {5, 1, "HeroTX.png", 2, 20}, {5, 0, "HeroTX.png", 2, 10},
      {5, 1, "Hero$.png", -1, 1},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.name) + " P" + std::to_string(test.patterns) + " eight " +
                 std::to_string(test.eight));
    // Each case writes its file and starts from an empty cache, so the image is cut again into
    // this case's grid instead of reusing an earlier cut.
    data_.WritePng(test.name, 120, 120);
    gImageCache = ImageCache();
    // The pattern count is read from the setting byte at kAnimationPatternSlot.
    gBasicInfo.settingBytes[kAnimationPatternSlot] = static_cast<uint8_t>(test.patterns);
    Game_Character c = Standing(test.name);
    c.EightDirections = test.eight;
    CharacterSprite sprite(&c);
    EXPECT_EQ(sprite.chipLayout, test.layout);
    EXPECT_EQ(sprite.columns, test.columns);
    // Rows are always four cells of 30, except in the whole-image layout, whose single cell takes
    // the full 120 height.
    const int32_t cellWidth = 120 / test.columns;
    const int32_t cellHeight = test.layout == -1 ? 120 : 30;
    EXPECT_EQ(sprite.cellWidth, cellWidth);
    EXPECT_EQ(sprite.halfCellWidth, cellWidth / 2);
    EXPECT_EQ(sprite.sourceCellHeight, cellHeight);
    EXPECT_EQ(sprite.cellHeight, cellHeight);
    EXPECT_EQ(c.SpriteParams[0], cellWidth);
    EXPECT_EQ(c.SpriteParams[1], cellHeight);
    // The cache cut follows the same grid: columns by four rows, or a single cell for $.
    EXPECT_EQ(gImageCache.XCountOf(sprite.baseImage), test.layout == -1 ? 1 : test.columns);
    EXPECT_EQ(gImageCache.YCountOf(sprite.baseImage), test.layout == -1 ? 1 : 4);
    // The constructor links the character back to its sprite.
    EXPECT_EQ(c.Sprite, &sprite);
  }
}

// Cells count from 1, row by row. Directions 2, 4, 6 and 8 take rows 0 to 3. In eight directions
// the diagonals take the right half of a row, from column 3: 1 in the row of 2, 3 in that of 4, 7
// in that of 6 and 9 in that of 8. So direction 7 gives row 2, column 3: 2 * 6 + 3 + 1 = 16. With
// four directions, 1 uses the row of 2 and 9 the row of 8.
TEST_F(CharacterSpriteTest, RowAndHalfFollowTheDirection) {
  struct Case {
    uint8_t eight;
    int16_t direction;
    int32_t firstCell;  // at pattern 0; patterns 1 and 2 follow
    int32_t firstShadowCell;
  };
  const Case cases[] = {
      {1, 2, 1, 1},   {1, 4, 7, 7},   {1, 6, 13, 13}, {1, 8, 19, 19},
      {1, 1, 4, 4},   {1, 3, 10, 10}, {1, 7, 16, 16}, {1, 9, 22, 22},
      {0, 2, 1, 1},   {0, 8, 10, 10}, {0, 9, 10, 10}, {0, 1, 1, 1},
  };
  // The 120 x 32 shadow is cut to the base's columns and four rows, so its cell numbers come out
  // equal to the base's in every case.
  data_.WritePng("Shadow.png", 120, 32);
  UseShadow("Shadow.png");
  for (const Case& test : cases) {
    SCOPED_TRACE("eight " + std::to_string(test.eight) + " direction " +
                 std::to_string(test.direction));
    gImageCache = ImageCache();
    Game_Character c = Standing("Hero.png");
    c.EightDirections = test.eight;
    c.ImageIndexList = {1};
    CharacterSprite sprite(&c);
    ASSERT_NE(sprite.shadowImage, -1);
    // Each draw recomputes the cells from the current direction and pattern, so one sprite serves
    // every pattern; each step moves one column right.
    for (int16_t pattern = 0; pattern < 3; ++pattern) {
      c.Direction = test.direction;
      c.Pattern = pattern;
      sprite.DrawCharacterSprite();
      EXPECT_EQ(sprite.baseCell, test.firstCell + pattern);
      EXPECT_EQ(sprite.shadowCell, test.firstShadowCell + pattern);
    }
  }
}

// With four directions and pattern 2, a T chip (4 columns) shows column 0, cell 1, at rest. It
// shows column pattern + 1, cell 4, while moving, one or two frames after moving, or in anim mode
// 1; anim mode 2 keeps the rest column. A TX chip (6 columns) moves from cell 3 to cell 6, and a
// plain chip shows pattern 2 either way.
TEST_F(CharacterSpriteTest, TurnChipsWalkOnlyWhileAnimatingAndTwoFramesAfter) {
  struct Case {
    const char* name;
    uint8_t moving, wasMoving, twoFramesAgo;
    int32_t animMode;
    int32_t cell;  // direction 2, pattern 2, four directions
  };
  const Case cases[] = {
      {"HeroT.png", 0, 0, 0, 0, 1},  {"HeroT.png", 1, 0, 0, 0, 4},
      {"HeroT.png", 0, 1, 0, 0, 4},  {"HeroT.png", 0, 0, 1, 0, 4},
      {"HeroT.png", 0, 0, 0, 1, 4},  {"HeroT.png", 0, 0, 0, 2, 1},
      {"HeroTX.png", 0, 0, 0, 0, 3}, {"HeroTX.png", 1, 0, 0, 0, 6},
      {"HeroTX.png", 0, 0, 1, 0, 6}, {"Hero.png", 1, 0, 0, 0, 3},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.name) + " " + std::to_string(test.moving) +
                 std::to_string(test.wasMoving) + std::to_string(test.twoFramesAgo) + " mode " +
                 std::to_string(test.animMode));
    data_.WritePng(test.name, 120, 120);
    gImageCache = ImageCache();
    Game_Character c = Standing(test.name);
    c.EightDirections = 0;
    c.Pattern = 2;
    c.Moving = test.moving;
    c.WasMoving = test.wasMoving;
    c.MovingTwoFramesAgo = test.twoFramesAgo;
    c.AnimMode = test.animMode;
    CharacterSprite sprite(&c);
    EXPECT_EQ(sprite.baseCell, test.cell);
  }
}

TEST_F(CharacterSpriteTest, AFixedCellIsUsedOnlyInsideTheCellList) {
  // Direction 2, pattern 1: cell 2 unless the fixed cell replaces it; the
  // list holds the whole image and 24 cells.
  const std::pair<int32_t, int32_t> cases[] = {{0, 2}, {1, 1}, {24, 24}, {25, 2}, {-3, 2}};
  Game_Character c = Standing("Hero.png");
  CharacterSprite sprite(&c);
  // EffectKind acts as the fixed cell: 1 to 24 replace the computed cell, while 0, 25 and -3 fall
  // outside the list and leave cell 2.
  for (const auto& [fixed, cell] : cases) {
    c.EffectKind = fixed;
    sprite.DrawCharacterSprite();
    EXPECT_EQ(sprite.baseCell, cell) << "fixed cell " << fixed;
  }
}

TEST_F(CharacterSpriteTest, AWholeImageChipShowsCellOneWhateverTheDirectionAndPattern) {
  // A 40 x 60 $ image is drawn as one cell at 112 - 20 = 92 and 96 - 60 = 36, whatever the
  // direction, pattern or movement.
  data_.WritePng("Crate$.png", 40, 60);
  Game_Character c = Standing("Crate$.png");
  c.Moving = 1;
  CharacterSprite sprite(&c);
  EXPECT_EQ(sprite.columns, 1);
  EXPECT_EQ(c.SpriteParams[0], 40);
  EXPECT_EQ(c.SpriteParams[1], 60);
  for (int16_t direction : {1, 2, 4, 6, 8, 9}) {
    for (int16_t pattern : {0, 2}) {
      c.Direction = direction;
      c.Pattern = pattern;
      // EffectKind 1 points at cell 1 anyway, so this also checks a fixed cell inside the one-cell
      // list.
      c.EffectKind = 1;
      EXPECT_EQ(Draw(sprite), (Lines{"SetBlendMode(0,255)",
                                     "DrawGraphAt(92,36," + Cell("Crate$.png", 1) + ",1)"}));
      EXPECT_EQ(sprite.baseCell, 1);
    }
  }
}

TEST_F(CharacterSpriteTest, AnUnchangedCharacterMakesNoPortCalls) {
  data_.WritePng("Shadow.png", 120, 32);
  data_.WritePng("Hat.png", 120, 120);
  UseShadow("Shadow.png");
  Game_Character c = Standing("Hero.png");
  c.ImageIndexList = {1};
  c.SetOverlayGraphic("Hat.png", 1);
  CharacterSprite sprite(&c);
  ASSERT_EQ(c.OverlaysChanged, 0);
  ASSERT_NE(sprite.shadowImage, -1);

  // After the constructor has loaded everything, another load with nothing changed must leave both
  // the port log and the logged calls empty.
  graphics_.ClearLines();
  ClearRecordedCalls();
  sprite.LoadCharacterSpriteGraphics();
  EXPECT_TRUE(graphics_.lines.empty()) << graphics_.Text();
  EXPECT_TRUE(LoggedCalls().empty());

  // The graphic-change flag reloads even what is cached: the sizes are read again.
  gSystemState.CharacterGraphicsChangedFlag = 1;
  sprite.LoadCharacterSpriteGraphics();
  EXPECT_EQ(graphics_.lines,
            (Lines{"GetGraphDimensions(" + Cell("Hero.png", 0) + ") -> 120x120",
                   "GetGraphDimensions(" + Cell("Shadow.png", 0) + ") -> 120x32"}));
}

// A shadow loads only when the setting byte is 1 and the number names a database entry that holds
// a file. Entry 1 does; entry 0 has no name, and 255 is past the two entries. The number is stored
// in LoadedImageIndex whether it loads or not, and no case files a report.
TEST_F(CharacterSpriteTest, TheShadowComesFromTheSystemDatabaseOnlyWithTheShadowSetting) {
  data_.WritePng("Shadow.png", 72, 32);
  UseShadow("Shadow.png");
  struct Case {
    uint8_t setting;
    uint8_t number;
    bool loaded;
  };
  for (const Case test : {Case{1, 1, true}, Case{0, 1, false}, Case{1, 255, false},
                          Case{1, 0, false}}) {
    SCOPED_TRACE("setting " + std::to_string(test.setting) + " number " +
                 std::to_string(test.number));
    gBasicInfo.settingBytes[kExtraGraphicSlot] = test.setting;
    Game_Character c = Standing("Hero.png");
    c.EightDirections = 0;
    c.ImageIndexList = {test.number};
    CharacterSprite sprite(&c);
    EXPECT_EQ(c.LoadedImageIndex, test.number);
    EXPECT_EQ(sprite.shadowImage != -1, test.loaded);
    if (test.loaded) {
      // 72 x 32 cut into the base's three columns and four rows gives 24 x 8 cells, so the half
      // width is 12.
      EXPECT_EQ(sprite.shadowColumns, 3);
      EXPECT_EQ(sprite.halfShadowWidth, 12);
      EXPECT_EQ(sprite.shadowHeight, 8);
    }
  }
  EXPECT_TRUE(Reports().empty());

  // A new shadow number is noticed without the graphic-change flag.
  gBasicInfo.settingBytes[kExtraGraphicSlot] = 1;
  Game_Character c = Standing("Hero.png");
  c.ImageIndexList = {255};
  CharacterSprite sprite(&c);
  ASSERT_EQ(sprite.shadowImage, -1);
  c.ImageIndexList = {1};
  sprite.LoadCharacterSpriteGraphics();
  EXPECT_EQ(sprite.shadowImage, gImageCache.IndexOf("Shadow.png"));
  EXPECT_EQ(c.LoadedImageIndex, 1);
}

// Height 16 lifts the body to 96 - 16 - 30 = 50 and shrinks the shadow to 16 by 4. It spans 104 to
// 120 about centre 112, and 90 to 94, just above the ground line. The bush under the feet would
// split a grounded character, yet this one is drawn whole.
TEST_F(CharacterSpriteTest, ARaisedCharacterDrawsANarrowerFlatterShadowAndNeverHalfCovered) {
  data_.WritePng("Shadow.png", 72, 32);  // cells 24 x 8: half width 12
  UseShadow("Shadow.png");
  Bush(3, 2, 1);
  Game_Character c = Standing("Hero.png");
  c.EightDirections = 0;
  c.ImageIndexList = {1};
  c.Height = 16;
  CharacterSprite sprite(&c);
  // Centre 112, feet 96 - 16, shadow line 96; cells 40 x 30.
  EXPECT_EQ(Draw(sprite),
            (Lines{"SetBlendMode(0,255)",
                   "DrawGraphStretched(104,90,120,94," + Cell("Shadow.png", 2) + ",1)",
                   "DrawGraphAt(92,50," + Cell("Hero.png", 2) + ",1)"}));
  EXPECT_EQ(sprite.groundY, 96);
  EXPECT_EQ(sprite.screenY, 80);

  // On the ground the shadow is whole; a jumping character is not covered
  // either.
  c.Height = 0;
  c.JumpCounter = 8;
  c.JumpPeak = 4;
  EXPECT_EQ(Draw(sprite),
            (Lines{"SetBlendMode(0,255)",
                   "DrawGraphStretched(100,88,124,96," + Cell("Shadow.png", 2) + ",1)",
                   "DrawGraphAt(92,66," + Cell("Hero.png", 2) + ",1)"}));

  // The shadow cell is held inside its list.
  c.JumpCounter = c.JumpPeak = 0;
  // Pattern 40 would run past the 12-entry shadow list of 3 x 4 cells, so shadowCell stops at 12,
  // while EffectKind 1 fixes the base cell.
  c.Pattern = 40;
  c.EffectKind = 1;
  sprite.DrawCharacterSprite();
  EXPECT_EQ(sprite.shadowCell, 12);
}

TEST_F(CharacterSpriteTest, BlendKindsAndTheHalfCoverSplitAboveTheFeet) {
  Bush(3, 2, 1);  // under half-tiles 6 and 7 of row 5
  struct Case {
    int16_t blend;
    int16_t opacity;
    std::string lowerBlend;
    std::string upperBlend;
  };
  // Under cover, the lower strip is drawn at a third of the opacity (255 → 85, 200 → 66, 90 → 30)
  // and the upper part at full opacity. Kind 0 uses mode 1 when split and mode 0 when whole at
  // 255. Kinds 1 and 2 use modes 2 and 3 throughout. Kind 3 takes mode 11 for the lower strip and
  // for whole draws, but mode 4 for the upper part.
  const Case cases[] = {
      {0, 255, "SetBlendMode(1,85)", "SetBlendMode(1,255)"},
      {0, 200, "SetBlendMode(1,66)", "SetBlendMode(1,200)"},
      {1, 255, "SetBlendMode(2,85)", "SetBlendMode(2,255)"},
      {2, 90, "SetBlendMode(3,30)", "SetBlendMode(3,90)"},
      {3, 255, "SetBlendMode(11,85)", "SetBlendMode(4,255)"},
      // Another kind keeps the blend for the lower strip; the upper part
      // still takes the mode after the kind's number.
      {7, 200, "", "SetBlendMode(8,200)"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE("blend " + std::to_string(test.blend));
    Game_Character c = Standing("Hero.png");
    c.BlendMode = test.blend;
    c.Opacity = test.opacity;
    CharacterSprite sprite(&c);
    // Cell 2 is row 0, column 1: the lower 16 of its 30 rows, then the rest.
    const std::string whole = Cell("Hero.png", 0);
    // The lower strip takes source rows 14 to 30 and is drawn at y 96 - 16 = 80; the upper takes
    // rows 0 to 14 at 66. Both sit at x 112 - 10 = 102, with source x 20 for column 1.
    Lines expected{"DrawGraphPart(102,80,20,14,20,16," + whole + ",1,0,0)", test.upperBlend,
                   "DrawGraphPart(102,66,20,0,20,14," + whole + ",1,0,0)"};
    if (!test.lowerBlend.empty()) expected.insert(expected.begin(), test.lowerBlend);
    EXPECT_EQ(Draw(sprite), expected);
  }

  // Off the bush the same characters draw whole.
  const std::pair<int16_t, std::string> whole[] = {
      {0, "SetBlendMode(0,255)"}, {1, "SetBlendMode(2,255)"}, {2, "SetBlendMode(3,255)"},
      {3, "SetBlendMode(11,255)"}};
  for (const auto& [blend, line] : whole) {
    // At half-tile x 10 the centre is 176, the left edge 166, and the feet are off the bush.
    Game_Character c = Standing("Hero.png", 10, 4);
    c.BlendMode = blend;
    CharacterSprite sprite(&c);
    EXPECT_EQ(Draw(sprite), (Lines{line, "DrawGraphAt(166,66," + Cell("Hero.png", 2) + ",1)"}));
  }
  // An unknown kind leaves the blend as it is.
  Game_Character c = Standing("Hero.png", 10, 4);
  c.BlendMode = 7;
  CharacterSprite sprite(&c);
  EXPECT_EQ(Draw(sprite), (Lines{"DrawGraphAt(166,66," + Cell("Hero.png", 2) + ",1)"}));
}

TEST_F(CharacterSpriteTest, OnlyBothFeetOnBushChipsOfOneLayerHalfCover) {
  // At half-tile x 5 the feet stand on tiles 2 and 3 of row 2.
  struct Case {
    const char* what;
    void (*place)();
    bool covered;
  };
  // Both tiles under the feet must carry the bush bit on the same layer; one bush, or two bushes
  // on different layers, leaves the draw whole. An empty flag list covers nothing. Covered draws
  // give four lines, whole draws two.
  const Case cases[] = {
      {"one bush", [] { Bush(2, 2, 1); }, false},
      {"both bushes", [] { Bush(2, 2, 1); Bush(3, 2, 1); }, true},
      {"bushes on two layers",
       [] {
         Bush(2, 2, 1);
         PlaceChip(gMapState, 2, 3, 2, 2, kBush);
       },
       false},
      {"both on the top layer",
       [] {
         PlaceChip(gMapState, 2, 2, 2, 2, kBush);
         PlaceChip(gMapState, 2, 3, 2, 2, kBush);
       },
       true},
      {"past the flag list, its last entry",
       [] {
         // Both chip values index past the flag list, so both feet read its last entry, which is
         // set here to the bush bit.
         gMapState.tileFlags.back() = kBush;
         gMapState.map.layers[1][2][2] = 1000 * 100000;
         gMapState.map.layers[1][3][2] = 900 * 100000;
       },
       true},
      {"no flags at all", [] { gMapState.tileFlags.clear(); }, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    MakeEmptyMap(gMapState, 20, 15);
    test.place();
    Game_Character c = Standing("Hero.png", 5, 4);
    CharacterSprite sprite(&c);
    const Lines lines = Draw(sprite);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), test.covered ? "SetBlendMode(1,85)" : "SetBlendMode(0,255)");
    EXPECT_EQ(lines.size(), test.covered ? 4u : 2u);
  }
}

TEST_F(CharacterSpriteTest, TheOpacityIsCappedForTheSoftwareRendererAndEffectsCanHideIt) {
  data_.WritePng("Shadow.png", 72, 32);
  UseShadow("Shadow.png");
  struct Case {
    int softMode;
    int32_t framesLeft;
    std::string blend;  // empty: nothing drawn
  };
  // The effect runs from 0 to -255 over 10 frames.
  const Case cases[] = {{1, 10, "SetBlendMode(1,254)"},
                        {0, 10, "SetBlendMode(0,255)"},
                        {0, 5, "SetBlendMode(1,127)"},
                        {1, 5, "SetBlendMode(1,126)"},
                        {0, 0, ""}};
  for (const Case& test : cases) {
    SCOPED_TRACE("soft " + std::to_string(test.softMode) + " left " +
                 std::to_string(test.framesLeft));
    SoftModeFlag = test.softMode;
    Game_Character c = Standing("Hero.png", 10, 4);
    c.EightDirections = 0;
    c.ImageIndexList = {1};
    c.EffectTarget = -255;
    c.EffectStart = 0;
    c.EffectFrames = 10;
    c.EffectFramesLeft = test.framesLeft;
    CharacterSprite sprite(&c);
    const Lines lines = Draw(sprite);
    if (test.blend.empty()) {
      EXPECT_TRUE(lines.empty()) << graphics_.Text();
      EXPECT_EQ(sprite.opacity, 0);
    } else {
      ASSERT_EQ(lines.size(), 3u);
      EXPECT_EQ(lines[0], test.blend);
    }
  }
}

TEST_F(CharacterSpriteTest, ScaleTwoDoublesEveryCoordinateThroughTheStretchedCalls) {
  data_.WritePng("Shadow.png", 72, 32);
  UseShadow("Shadow.png");
  RuntimeSettings.ScreenScale = 2;
  Game_Character c = Standing("Hero.png", 10, 4);
  c.EightDirections = 0;
  c.ImageIndexList = {1};
  CharacterSprite sprite(&c);
  // Scale 2 turns each draw into a stretched one with every corner doubled. The base spans 156 to
  // 196 and 66 to 96 about centre 176, giving 312,132,392,192; the shadow spans 164 to 188 and 88
  // to 96, giving 328,176,376,192.
  EXPECT_EQ(Draw(sprite),
            (Lines{"SetBlendMode(0,255)",
                   "DrawGraphStretched(328,176,376,192," + Cell("Shadow.png", 2) + ",1)",
                   "DrawGraphStretched(312,132,392,192," + Cell("Hero.png", 2) + ",1)"}));
}

TEST_F(CharacterSpriteTest, ZoomScalesPlaceAndSizeAboutTheZoomCentre) {
  // Zoom 200 maps a point p to centre + (p - centre) * 2: x becomes 100 + 12 * 2 = 124 and y
  // becomes 90 + 6 * 2 = 102. The 20 x 30 cell doubles to 40 x 60, so the stretch spans 104 to 144
  // and 42 to 102, while screenX keeps the unzoomed 112.
  gMapState.zoom[kZoomCurrent] = 200;
  gMapState.zoom[kZoomCentreX] = 100;
  gMapState.zoom[kZoomCentreY] = 90;
  Game_Character c = Standing("Hero.png");
  CharacterSprite sprite(&c);
  // Centre 112 -> 124, feet 96 -> 102; the cell is 40 x 60.
  EXPECT_EQ(Draw(sprite), (Lines{"SetBlendMode(0,255)",
                                 "DrawGraphStretched(104,42,144,102," + Cell("Hero.png", 2) +
                                     ",1)"}));
  EXPECT_EQ(sprite.screenX, 112);
}

TEST_F(CharacterSpriteTest, AStretchedHalfCoverDrawsDerivedStripsAndDeletesThem) {
  Bush(3, 2, 1);
  RuntimeSettings.ScreenScale = 2;
  Game_Character c = Standing("Hero.png");
  CharacterSprite sprite(&c);
  // At scale 2 a split draw derives each strip as its own handle, stretches it and deletes it
  // before the next pass, so the live handle count ends where it began.
  const int live = graphics_.LiveGraphs();
  const Lines lines = Draw(sprite);
  EXPECT_EQ(graphics_.LiveGraphs(), live);
  ASSERT_EQ(lines.size(), 8u) << graphics_.Text();
  const std::string whole = Cell("Hero.png", 0);
  // The derived handle names are read from the end of each DeriveGraphRegion line, after "-> ".
  const std::string lower = lines[1].substr(lines[1].rfind(' ') + 1);
  const std::string upper = lines[5].substr(lines[5].rfind(' ') + 1);
  // The lower strip goes from 80 to 96, doubled to 160 to 192; the upper goes from 66 to 80,
  // doubled to 132 to 160; x 102 doubles to 204, and the 20-pixel width to 40.
  EXPECT_EQ(lines, (Lines{"SetBlendMode(1,85)",
                          "DeriveGraphRegion(20,14,20,16," + whole + ") -> " + lower,
                          "DrawGraphStretched(204,160,244,192," + lower + ",1)",
                          "DeleteGraphHandle(" + lower + ")",
                          "SetBlendMode(1,255)",
                          "DeriveGraphRegion(20,0,20,14," + whole + ") -> " + upper,
                          "DrawGraphStretched(204,132,244,160," + upper + ",1)",
                          "DeleteGraphHandle(" + upper + ")"}));
}

TEST_F(CharacterSpriteTest, CharactersFarOffTheScreenAreNotDrawn) {
  // The cell is 20 wide and T is 32: a centre left of -52 is culled.
  struct Case {
    int32_t shiftX, shiftY, height;
    bool drawn;
  };
  // At rest the centre is at 16 and the feet at 32.
  const Case cases[] = {{-68, 0, 0, true},   {-69, 0, 0, false}, {676, 0, 0, true},
                        {677, 0, 0, false},  {0, -160, 0, true}, {0, -161, 0, false},
                        {0, 510, 0, true},   {0, 511, 0, false}, {0, 511, 1, true}};
  for (const Case& test : cases) {
    SCOPED_TRACE(std::to_string(test.shiftX) + "," + std::to_string(test.shiftY) + " height " +
                 std::to_string(test.height));
    Game_Character c = Standing("Hero.png", 0, 0);
    c.ShiftX = test.shiftX;
    c.ShiftY = test.shiftY;
    c.Height = test.height;
    CharacterSprite sprite(&c);
    EXPECT_EQ(Draw(sprite).size(), test.drawn ? 2u : 1u) << graphics_.Text();
  }
}

TEST_F(CharacterSpriteTest, ShakeAndTheSpriteValueMoveTheDraw) {
  // Shake moves screenX to 112 + 3 = 115 and both screenY and groundY to 96 - 2 = 94. The sprite
  // value moves only the drawn top, 94 - 30 + 5 = 69, with the left edge at 115 - 10 = 105.
  gMapState.shakeOffsetX = 3;
  gMapState.shakeOffsetY = -2;
  gScreenState.spriteValue = 5;
  Game_Character c = Standing("Hero.png");
  CharacterSprite sprite(&c);
  EXPECT_EQ(Draw(sprite), (Lines{"SetBlendMode(0,255)",
                                 "DrawGraphAt(105,69," + Cell("Hero.png", 2) + ",1)"}));
  EXPECT_EQ(sprite.screenX, 115);
  EXPECT_EQ(sprite.screenY, 94);
  EXPECT_EQ(sprite.groundY, 94);
}

TEST_F(CharacterSpriteTest, FlashAndColourCycleTintInTwoPasses) {
  // Each tinted draw takes two passes. The first scales colour; the second adds colour in mode 2.
  // Afterwards the scale returns to the tone: red 255 - 50 = 205, and blue 255 + 20 held at 255. A
  // flash component of 100 is neutral. At full strength (10 of 10 countdown frames), 100 above it
  // adds 254, and 100 below it subtracts 254 with a scale of 1. At half strength (5 of 10) the
  // values are 127 and a scale of 128.
  gScreenState.tone = {-50, 0, 20};
  struct Case {
    const char* what;
    int32_t countdown, flash;
    int32_t cycleBase, cycleLength, cyclePhase, cycleMode;
    std::string scale, added;
  };
  const Case cases[] = {
      {"flash up", 10, Packed(200, 100, 100), 0, 0, 0, 0, "255,255,255", "254,0,0"},
      {"flash down", 10, Packed(0, 100, 100), 0, 0, 0, 0, "1,255,255", "-254,0,0"},
      {"half a flash", 5, Packed(200, 100, 0), 0, 0, 0, 0, "255,255,128", "127,0,-127"},
      {"cycle mode 0", 0, 0, Packed(150, 100, 50), 10, 5, 0, "255,255,192", "63,0,-63"},
      {"cycle mode 1", 0, 0, Packed(150, 100, 50), 10, 4, 1, "255,255,179", "76,0,-76"},
      {"cycle mode 2 follows the flash", 10, Packed(100, 100, 100), Packed(200, 100, 100), 10, 0,
       2, "255,255,255", "254,0,0"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    Game_Character c = Standing("Hero.png");
    c.Countdown = test.countdown;
    c.SpriteParams[2] = test.flash;
    c.SpriteParams[3] = 10;
    // In cycle mode 0, phase 5 of 10 on 150 and 50 gives ±63 and a scale of 192; mode 1 at phase 4
    // gives ±76 and 179. Mode 2 takes the cycle base at the flash's countdown strength, so a red
    // of 200 gives 254 over the flash's neutral 100.
    c.CycleBase = test.cycleBase;
    c.CycleLength = test.cycleLength;
    c.CyclePhase = test.cyclePhase;
    c.CycleMode = test.cycleMode;
    CharacterSprite sprite(&c);
    const std::string draw = "DrawGraphAt(102,66," + Cell("Hero.png", 2) + ",1)";
    EXPECT_EQ(Draw(sprite), (Lines{"SetBlendMode(0,255)", "SetDrawColorScale(" + test.scale + ")",
                                   draw, "SetBlendMode(2,255)",
                                   "SetDrawColorScale(" + test.added + ")", draw,
                                   "SetDrawColorScale(205,255,255)"}));
  }
}

TEST_F(CharacterSpriteTest, AHalfCoveredTintAddsItsUpperPartAtTheOpacity) {
  // Split and tinted, each pass draws the lower strip, then the upper. The alpha pass runs at 120
  // / 3 = 40, then 120; the additive pass runs at 255 for the lower strip and 120 for the upper.
  // No tone is set, so the scale ends at 255,255,255.
  Bush(3, 2, 1);
  Game_Character c = Standing("Hero.png");
  c.Opacity = 120;
  c.Countdown = 10;
  c.SpriteParams[2] = Packed(200, 100, 100);
  c.SpriteParams[3] = 10;
  CharacterSprite sprite(&c);
  const std::string whole = Cell("Hero.png", 0);
  const std::string lower = "DrawGraphPart(102,80,20,14,20,16," + whole + ",1,0,0)";
  const std::string upper = "DrawGraphPart(102,66,20,0,20,14," + whole + ",1,0,0)";
  EXPECT_EQ(Draw(sprite),
            (Lines{"SetBlendMode(1,40)", "SetDrawColorScale(255,255,255)", lower,
                   "SetBlendMode(1,120)", upper, "SetBlendMode(2,255)",
                   "SetDrawColorScale(254,0,0)", lower, "SetBlendMode(2,120)", upper,
                   "SetDrawColorScale(255,255,255)"}));
}

TEST_F(CharacterSpriteTest, OverlaysOfTheBaseSizeAreDrawnAfterItOthersAreRefused) {
  // An overlay must match the base image's size. The 96 x 120 cape is refused with one report: its
  // OverlayNames slot is emptied and OverlaysChanged is cleared, while the sprite keeps its name
  // with image -1 and draws nothing for it. The hat's 20 x 30 cells are drawn at the base's point,
  // after the base.
  data_.WritePng("Hat.png", 120, 120);
  data_.WritePng("Cape.png", 96, 120);
  Game_Character c = Standing("Hero.png");
  c.SetOverlayGraphic("Hat.png", 1);
  c.SetOverlayGraphic("Cape.png", 2);
  gSystemState.CharacterGraphicsChangedFlag = 0;
  CharacterSprite sprite(&c);
  EXPECT_EQ(Reports(),
            (std::vector<std::string>{
                "ShowErrorWindow(1,重ねキャラチップのサイズがベースと異なります！ > 横96 縦120 "
                "(ベース 120 x 120),Cape.png,<processing point>)"}));
  EXPECT_EQ(c.OverlayNames, (std::vector<std::string>{"Hat.png", ""}));
  EXPECT_EQ(c.OverlaysChanged, 0);
  ASSERT_EQ(sprite.overlayImages.size(), 2u);
  EXPECT_EQ(sprite.overlayImages[0], gImageCache.IndexOf("Hat.png"));
  EXPECT_EQ(sprite.overlayImages[1], -1);
  EXPECT_EQ(sprite.overlayNames, (std::vector<std::string>{"Hat.png", "Cape.png"}));
  EXPECT_EQ(sprite.overlayCellWidths[0], 20);
  EXPECT_EQ(sprite.overlayHeights[0], 30);
  EXPECT_EQ(Draw(sprite), (Lines{"SetBlendMode(0,255)",
                                 "DrawGraphAt(102,66," + Cell("Hero.png", 2) + ",1)",
                                 "DrawGraphAt(102,66," + Cell("Hat.png", 2) + ",1)"}));

  // Half-covered, the overlay's strips follow the base's in each half.
  Bush(3, 2, 1);
  const std::string base = Cell("Hero.png", 0);
  const std::string hat = Cell("Hat.png", 0);
  EXPECT_EQ(Draw(sprite), (Lines{"SetBlendMode(1,85)",
                                 "DrawGraphPart(102,80,20,14,20,16," + base + ",1,0,0)",
                                 "DrawGraphPart(102,80,20,14,20,16," + hat + ",1,0,0)",
                                 "SetBlendMode(1,255)",
                                 "DrawGraphPart(102,66,20,0,20,14," + base + ",1,0,0)",
                                 "DrawGraphPart(102,66,20,0,20,14," + hat + ",1,0,0)"}));

  // A shorter list empties the slots past it.
  c.SetOverlayGraphic("", 1);
  c.SetOverlayGraphic("", 2);
  gSystemState.CharacterGraphicsChangedFlag = 0;
  sprite.LoadCharacterSpriteGraphics();
  EXPECT_TRUE(sprite.overlayImages.empty());
  EXPECT_EQ(c.OverlaysChanged, 0);
}

TEST_F(CharacterSpriteTest, OnlyChangedOverlaySlotsReloadUnlessTheFlagForcesAll) {
  for (const char* name : {"Hat.png", "Cape.png", "Scarf.png"}) data_.WritePng(name, 120, 120);
  Game_Character c = Standing("Hero.png");
  c.SetOverlayGraphic("Hat.png", 1);
  c.SetOverlayGraphic("Cape.png", 2);
  gSystemState.CharacterGraphicsChangedFlag = 0;
  CharacterSprite sprite(&c);
  // Keeps only the size reads from the log, then clears it, so each check sees only the calls made
  // since the last one.
  auto sizesRead = [this] {
    std::vector<std::string> lines;
    for (const std::string& line : graphics_.lines) {
      if (line.rfind("GetGraphDimensions", 0) == 0) lines.push_back(line);
    }
    graphics_.ClearLines();
    return lines;
  };

  graphics_.ClearLines();
  // A load with one changed slot reads that file alone. The graphic-change flag alone reloads just
  // the base; with OverlaysChanged also raised, every named slot is read again.
  c.SetOverlayGraphic("Scarf.png", 2);
  sprite.LoadCharacterSpriteGraphics();
  // The cache reads the new file's size to cut it, the sprite to measure it;
  // the unchanged hat is not touched.
  const std::string scarf = "GetGraphDimensions(" + Cell("Scarf.png", 0) + ") -> 120x120";
  EXPECT_EQ(sizesRead(), (Lines{scarf, scarf}));
  EXPECT_EQ(sprite.overlayImages[1], gImageCache.IndexOf("Scarf.png"));

  // The graphic-change flag reloads every slot, once an overlay request asks.
  gSystemState.CharacterGraphicsChangedFlag = 1;
  sprite.LoadCharacterSpriteGraphics();
  EXPECT_EQ(sizesRead(), (Lines{"GetGraphDimensions(" + Cell("Hero.png", 0) + ") -> 120x120"}));
  c.OverlaysChanged = 1;
  sprite.LoadCharacterSpriteGraphics();
  EXPECT_EQ(sizesRead(), (Lines{"GetGraphDimensions(" + Cell("Hero.png", 0) + ") -> 120x120",
                                "GetGraphDimensions(" + Cell("Hat.png", 0) + ") -> 120x120",
                                "GetGraphDimensions(" + Cell("Scarf.png", 0) + ") -> 120x120"}));
  EXPECT_TRUE(Reports().empty());
}

TEST_F(CharacterSpriteTest, ATileGraphicIsDrawnFromTheTilesetAndRefusesOverlays) {
  // A tile graphic is cut from the map's tileset: 256 x 64 gives 8 x 2 tiles of 32, and tile 9 is
  // cell 10 because cells count from 1. It takes no shadow (LoadedImageIndex -1) and refuses
  // overlays with one report, emptying the names. It is drawn at 112 - 16 = 96 and 96 - 32 = 64,
  // whatever the direction.
  data_.WritePng("Tiles.png", 256, 64);  // 8 x 2 tiles of 32
  gMapState.baseImageName = "Tiles.png";
  Game_Character c = Standing("");
  c.TileGraphic = 9;
  c.ImageIndexList = {1};
  c.SetOverlayGraphic("Hat.png", 1);
  gSystemState.CharacterGraphicsChangedFlag = 0;
  CharacterSprite sprite(&c);
  EXPECT_EQ(sprite.baseCell, 10);
  EXPECT_EQ(sprite.columns, 8);
  EXPECT_EQ(sprite.cellWidth, 32);
  EXPECT_EQ(sprite.halfCellWidth, 16);
  EXPECT_EQ(c.SpriteParams[0], 32);
  EXPECT_EQ(c.SpriteParams[1], 32);
  EXPECT_EQ(c.LoadedImageIndex, -1);
  EXPECT_EQ(sprite.shadowImage, -1);
  EXPECT_EQ(Reports(), (std::vector<std::string>{
                           "ShowErrorWindow(1,タイル画像には重ねキャラチップは使えません！,,"
                           "<processing point>)"}));
  EXPECT_EQ(c.OverlayNames, (std::vector<std::string>{""}));
  EXPECT_EQ(c.OverlaysChanged, 0);
  // The direction does not move a tile.
  c.Direction = 8;
  EXPECT_EQ(Draw(sprite), (Lines{"SetBlendMode(0,255)",
                                 "DrawGraphAt(96,64," + Cell("Tiles.png", 10) + ",1)"}));
}

TEST_F(CharacterSpriteTest, AFailedLoadStaysFailed) {
  // A missing file sets loadFailed, and it stays set. After the graphic changes to an existing
  // file, the draw still issues no draw or blend call, though graphicName follows the new name.
  Game_Character c = Standing("Missing.png");
  CharacterSprite sprite(&c);
  EXPECT_TRUE(sprite.loadFailed);
  EXPECT_EQ(c.Sprite, &sprite);
  c.SetGraphic("Hero.png");
  for (const std::string& line : Draw(sprite)) {
    EXPECT_NE(line.rfind("Draw", 0), 0u) << line;
    EXPECT_NE(line.rfind("SetBlendMode", 0), 0u) << line;
  }
  EXPECT_TRUE(sprite.loadFailed);
  EXPECT_EQ(sprite.graphicName, "Hero.png");
}

TEST_F(CharacterSpriteTest, NoCharacterOrNoMapDrawsNothing) {
  // A null character gives no port lines and no base image. With map id -1 the constructor makes
  // no port calls and loads no image, yet still links the character to the sprite.
  CharacterSprite empty(nullptr);
  EXPECT_TRUE(Draw(empty).empty());
  empty.LoadCharacterSpriteGraphics();
  EXPECT_EQ(empty.baseImage, -1);

  gMapState.mapId = -1;
  Game_Character c = Standing("Hero.png");
  CharacterSprite sprite(&c);
  EXPECT_TRUE(graphics_.lines.empty()) << graphics_.Text();
  EXPECT_EQ(c.Sprite, &sprite);
  EXPECT_EQ(sprite.baseImage, -1);
}

TEST_F(CharacterSpriteTest, AMovedSpriteKeepsItsImagesAndTheNextDrawRelinksTheCharacter) {
  data_.WritePng("Hat.png", 120, 120);
  Game_Character c = Standing("Hero.png");
  c.SetOverlayGraphic("Hat.png", 1);
  gSystemState.CharacterGraphicsChangedFlag = 0;
  // A move takes the names, images and character, and empties the source's name and overlay lists.
  // The character still points at the source until the moved sprite draws, which relinks it; that
  // draw gives the blend, base and hat lines.
  CharacterSprite first(&c);
  CharacterSprite moved(std::move(first));
  EXPECT_EQ(moved.graphicName, "Hero.png");
  EXPECT_EQ(moved.overlayNames, (std::vector<std::string>{"Hat.png"}));
  EXPECT_EQ(moved.baseImage, gImageCache.IndexOf("Hero.png"));
  EXPECT_EQ(moved.character, &c);
  EXPECT_TRUE(first.graphicName.empty());
  EXPECT_TRUE(first.overlayImages.empty());
  EXPECT_TRUE(first.overlayNames.empty());
  EXPECT_EQ(c.Sprite, &first);
  EXPECT_EQ(Draw(moved).size(), 3u);
  EXPECT_EQ(c.Sprite, &moved);

  // Move assignment into an empty sprite carries the same state and empties the source's overlay
  // images.
  CharacterSprite assigned(nullptr);
  assigned = std::move(moved);
  EXPECT_EQ(assigned.graphicName, "Hero.png");
  EXPECT_EQ(assigned.overlayImages.size(), 1u);
  EXPECT_TRUE(moved.overlayImages.empty());
}

TEST_F(CharacterSpriteTest, TheMaskFlagSwitchesMaskingWhileTheMaskScreenIsActive) {
  // While the mask screen is active, draw flag 0 disables the mask layer before drawing, 1 enables
  // it, and 2 makes no mask call. With the mask screen off, only the blend and the draw remain.
  const std::pair<uint8_t, Lines> cases[] = {
      {0, {"SetMaskLayerEnabled(0)"}}, {1, {"SetMaskLayerEnabled(1)"}}, {2, {}}};
  for (const auto& [flags, expected] : cases) {
    Game_Character c = Standing("Hero.png");
    c.DrawFlags = flags;
    CharacterSprite sprite(&c);
    gMaskScreen.active = 1;
    Lines lines = Draw(sprite);
    lines.resize(lines.size() - 2);  // the blend and the draw
    EXPECT_EQ(lines, expected) << "flags " << int{flags};
    gMaskScreen.active = 0;
    EXPECT_EQ(Draw(sprite).size(), 2u);
  }
}

}  // namespace
