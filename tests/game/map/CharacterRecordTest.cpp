// The character record: its defaults, graphic and overlay names, the moving
// flag, and its record in save data written and read at every version.
#include "game/map/Game_Character.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/map/Game_Event.h"
#include "game/map/Game_Player.h"
#include "game/presentation/ScreenState.h"
#include "tests/fixtures/MapStateWriter.h"
#include "tests/game/map/MapTestSupport.h"

namespace {

class CharacterRecordTest : public MapTestBase {};

TEST_F(CharacterRecordTest, DefaultsFollowThePatternCountAndRouteSettings) {
  // With the default 3 patterns, the first pattern, standing pattern and walking base are all 1
  // and the saved route equals the route. With 5 patterns all three are 2; the whole-tile slot
  // gives StepSize 2, the half-tile slot the extended hitbox, and the eight-direction slot at 4
  // turns EightDirections off.
  Game_Character three;
  EXPECT_EQ(three.Pattern, 1);
  EXPECT_EQ(three.StandingPattern, 1);
  EXPECT_EQ(three.AnimBase, 1);
  EXPECT_EQ(three.Id, -2);
  EXPECT_EQ(three.ImageIndexList, std::vector<uint8_t>{0});
  EXPECT_EQ(three.Route.settings, (std::array<uint8_t, 6>{0, 3, 3, 3, 3, 2}));
  EXPECT_EQ(three.SavedRoute, three.Route);
  EXPECT_EQ(three.SpriteParams, (std::array<int32_t, 4>{0, 0, 0, 1}));
  EXPECT_EQ(three.EightDirections, 1);
  EXPECT_EQ(three.StepSize, 1);

  gBasicInfo.settingBytes[kAnimationPatternSlot] = 5;
  gBasicInfo.settingBytes[kWholeTileStepSlot] = 1;
  gBasicInfo.settingBytes[kHalfTileMatchSlot] = 1;
  gBasicInfo.settingBytes[kEightDirectionSlot] = 4;
  Game_Character five;
  EXPECT_EQ(five.Pattern, 2);
  EXPECT_EQ(five.StandingPattern, 2);
  EXPECT_EQ(five.AnimBase, 2);
  EXPECT_EQ(five.StepSize, 2);
  EXPECT_EQ(five.ExtendedHitbox, 1);
  EXPECT_EQ(five.EightDirections, 0);

  // Another pattern count leaves the walking cycle as it was.
  gBasicInfo.settingBytes[kAnimationPatternSlot] = 4;
  five.ApplyBasicSettings();
  EXPECT_EQ(five.AnimBase, 2);
}

TEST_F(CharacterRecordTest, PlayerHasFivePassThroughFollowers) {
  // Only the low byte of 0x0107, 7, goes into the image list. Followers get ids -3 to -7 and all
  // pass through; the index is reset at the end because the fixture does not.
  gScreenState.PlayerImageIndex = 0x0107;
  Game_Player player;
  EXPECT_EQ(player.IsPlayer, 1);
  EXPECT_EQ(player.SlideAlongWalls, 1);
  EXPECT_EQ(player.ImageIndexList, std::vector<uint8_t>{7});
  ASSERT_EQ(player.Followers.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(player.Followers[i].Id, -3 - i);
    EXPECT_EQ(player.Followers[i].IsFollower, 1);
    EXPECT_EQ(player.Followers[i].PassThrough, 1);
  }
  gScreenState.PlayerImageIndex = 0;
}

TEST_F(CharacterRecordTest, ChipLayoutComesFromTheLastMatchingMark) {
  struct Case {
    const char* name;
    int16_t layout;
  };
  const Case cases[] = {{"hero$.png", -1}, {"npcT.PNG", 1},  {"bossTX.png", 2},
                        {"cat.png", 0},    {"aT.png$.png", -1}, {"at.png", 0},
                        {"xTX.PNG", 2},    {"", 0}};
  // The last mark decides: "T" gives 1, "TX" 2 and "$" -1, so "aT.png$.png" is -1. A lowercase "t"
  // is no mark, the extension's case does not matter and an empty name gives 0. Every call raises
  // the graphics-changed flag, even for the empty name.
  for (const Case& c : cases) {
    Game_Character character;
    gSystemState.CharacterGraphicsChangedFlag = 0;
    character.SetGraphic(c.name);
    EXPECT_EQ(character.ChipLayout, c.layout) << c.name;
    EXPECT_EQ(character.GraphicName, c.name);
    EXPECT_EQ(gSystemState.CharacterGraphicsChangedFlag, 1);
  }
}

TEST_F(CharacterRecordTest, AnErasedEventRefusesGraphicsButThePartyDoesNot) {
  // An erased event with Id 4 keeps its old graphic and layout, gets no overlay and raises neither
  // change flag.
  Game_Character event;
  event.Id = 4;
  event.SetGraphic("old.png");
  event.Erased = 1;
  gSystemState.CharacterGraphicsChangedFlag = 0;
  event.SetGraphic("newT.png");
  event.SetOverlayGraphic("hat.png", 1);
  EXPECT_EQ(event.GraphicName, "old.png");
  EXPECT_EQ(event.ChipLayout, 0);
  EXPECT_TRUE(event.OverlayNames.empty());
  EXPECT_EQ(event.OverlaysChanged, 0);
  EXPECT_EQ(gSystemState.CharacterGraphicsChangedFlag, 0);

  // The player and its followers take a new graphic even while erased; the role picks which flag
  // is set.
  for (int role = 0; role < 2; ++role) {
    Game_Character member;
    member.Erased = 1;
    (role == 0 ? member.IsPlayer : member.IsFollower) = 1;
    member.SetGraphic("newT.png");
    EXPECT_EQ(member.ChipLayout, 1);
  }
}

TEST_F(CharacterRecordTest, OverlaySlotsAreClampedAndTheEmptyTailIsCut) {
  // Slots count from 1. Clearing slot 3 cuts the empty tail to two names; slot 0 is taken as 1 and
  // 9 as 5, the gap filled with empty names, and clearing slot 5 drops every empty name at the
  // end, back to two.
  Game_Character character;
  character.SetOverlayGraphic("a", 1);
  character.SetOverlayGraphic("b", 2);
  character.SetOverlayGraphic("c", 3);
  character.SetOverlayGraphic("", 3);
  EXPECT_EQ(character.OverlayNames, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(character.OverlaysChanged, 1);
  character.SetOverlayGraphic("z", 0);
  character.SetOverlayGraphic("e", 9);
  EXPECT_EQ(character.OverlayNames, (std::vector<std::string>{"z", "b", "", "", "e"}));
  character.SetOverlayGraphic("", 5);
  EXPECT_EQ(character.OverlayNames, (std::vector<std::string>{"z", "b"}));
  // Clearing slot 1 leaves an empty first name before "b"; clearing slot 2 then makes every name
  // empty and the list is cut to nothing.
  character.SetOverlayGraphic("", 1);
  character.SetOverlayGraphic("", 2);
  EXPECT_TRUE(character.OverlayNames.empty());
}

// Every saved field with a value of its own.
SavedCharacter FullSavedCharacter() {
  // The grouped fields match FullCharacter's by value: looks are opacity, blend mode, direction
  // and pattern; movement is move type, speed, frequency, animation frequency and the two route
  // indexes; fixFlags are direction fix, top priority and still-count force; cycle is base,
  // length, phase and mode; effect is target, frames and frames left.
  SavedCharacter saved;
  saved.id = 7;
  saved.x = 5;
  saved.y = 9;
  saved.height = 12;
  saved.erased = 0;
  saved.tileGraphic = 44;
  saved.graphicName = "walkerTX.png";
  saved.looks = {200, 3, 8, 0};
  saved.customRouteActive = 1;
  saved.passThrough = 1;
  saved.route.settings = {1, 2, 3, 4, 5, 6};
  saved.route.steps = {{12, {1, 2}, "go", {}}};
  saved.savedRoute.steps = {{3, {}, "", {}}};
  saved.movement = {2, 4, 5, 1, 6, 7};
  saved.fixFlags = {1, 0, 1};
  saved.extraValues = {-1, 100, 7};
  saved.walkAnim = 0;
  saved.stepAnim = 1;
  saved.cycle = {0x112233, 30, 4, 1};
  saved.stepSize = 2;
  saved.effect = {-50, 20, 11};
  saved.overlayNames = {"hat.png", "", "cape.png"};
  saved.effectKind = 3;
  saved.drawFlags = 1;
  saved.pixelOffsetX = -3;
  saved.pixelOffsetY = 5;
  saved.animMode = 1;
  saved.standingPattern = 0;
  saved.pageDirection = 6;
  return saved;
}

// The fields FullSavedCharacter fills, set on a record the same way.
Game_Character FullCharacter() {
  Game_Character c;
  c.Id = 7;
  c.X = 5;
  c.Y = 9;
  c.Height = 12;
  c.TileGraphic = 44;
  // SetGraphic, not a plain assignment, so ChipLayout becomes 2 from "TX" as it does on a record
  // read back.
  c.SetGraphic("walkerTX.png");
  c.Opacity = 200;
  c.BlendMode = 3;
  c.Direction = 8;
  c.Pattern = 0;
  c.CustomRouteActive = 1;
  c.PassThrough = 1;
  c.Route.settings = {1, 2, 3, 4, 5, 6};
  c.Route.steps = {MoveCommand{12, {1, 2}, "go"}};
  c.SavedRoute.steps = {MoveCommand{3, {}, ""}};
  c.MoveType = 2;
  c.MoveSpeed = 4;
  c.MoveFrequency = 5;
  c.AnimFrequency = 1;
  c.RouteIndex = 6;
  c.SavedRouteIndex = 7;
  c.DirectionFix = 1;
  c.StillCountForce = 1;
  c.ExtraValues = {-1, 100, 7};
  c.WalkAnim = 0;
  c.StepAnim = 1;
  c.CycleBase = 0x112233;
  c.CycleLength = 30;
  c.CyclePhase = 4;
  c.CycleMode = 1;
  c.StepSize = 2;
  c.EffectTarget = -50;
  c.EffectFrames = 20;
  c.EffectFramesLeft = 11;
  c.OverlayNames = {"hat.png", "", "cape.png"};
  c.EffectKind = 3;
  c.DrawFlags = 1;
  c.PixelOffsetX = -3;
  c.PixelOffsetY = 5;
  c.AnimMode = 1;
  c.StandingPattern = 0;
  c.PageDirection = 6;
  return c;
}

void ExpectSavedFieldsEqual(const Game_Character& a, const Game_Character& b) {
  // Only what the record stores is compared; AnimCounter, Sprite and the fine position are checked
  // by the tests themselves.
  EXPECT_EQ(a.Id, b.Id);
  EXPECT_EQ(a.X, b.X);
  EXPECT_EQ(a.Y, b.Y);
  EXPECT_EQ(a.Height, b.Height);
  EXPECT_EQ(a.Erased, b.Erased);
  EXPECT_EQ(a.TileGraphic, b.TileGraphic);
  EXPECT_EQ(a.GraphicName, b.GraphicName);
  EXPECT_EQ(a.ChipLayout, b.ChipLayout);
  EXPECT_EQ(a.Opacity, b.Opacity);
  EXPECT_EQ(a.BlendMode, b.BlendMode);
  EXPECT_EQ(a.Direction, b.Direction);
  EXPECT_EQ(a.Pattern, b.Pattern);
  EXPECT_EQ(a.CustomRouteActive, b.CustomRouteActive);
  EXPECT_EQ(a.PassThrough, b.PassThrough);
  EXPECT_EQ(a.Route, b.Route);
  EXPECT_EQ(a.SavedRoute, b.SavedRoute);
  EXPECT_EQ(a.MoveType, b.MoveType);
  EXPECT_EQ(a.MoveSpeed, b.MoveSpeed);
  EXPECT_EQ(a.MoveFrequency, b.MoveFrequency);
  EXPECT_EQ(a.AnimFrequency, b.AnimFrequency);
  EXPECT_EQ(a.RouteIndex, b.RouteIndex);
  EXPECT_EQ(a.SavedRouteIndex, b.SavedRouteIndex);
  EXPECT_EQ(a.DirectionFix, b.DirectionFix);
  EXPECT_EQ(a.TopPriority, b.TopPriority);
  EXPECT_EQ(a.StillCountForce, b.StillCountForce);
  EXPECT_EQ(a.ExtraValues, b.ExtraValues);
  EXPECT_EQ(a.WalkAnim, b.WalkAnim);
  EXPECT_EQ(a.StepAnim, b.StepAnim);
  EXPECT_EQ(a.CycleBase, b.CycleBase);
  EXPECT_EQ(a.CycleLength, b.CycleLength);
  EXPECT_EQ(a.CyclePhase, b.CyclePhase);
  EXPECT_EQ(a.CycleMode, b.CycleMode);
  EXPECT_EQ(a.StepSize, b.StepSize);
  EXPECT_EQ(a.EffectTarget, b.EffectTarget);
  EXPECT_EQ(a.EffectFrames, b.EffectFrames);
  EXPECT_EQ(a.EffectFramesLeft, b.EffectFramesLeft);
  EXPECT_EQ(a.OverlayNames, b.OverlayNames);
  EXPECT_EQ(a.EffectKind, b.EffectKind);
  EXPECT_EQ(a.DrawFlags, b.DrawFlags);
  EXPECT_EQ(a.PixelOffsetX, b.PixelOffsetX);
  EXPECT_EQ(a.PixelOffsetY, b.PixelOffsetY);
  EXPECT_EQ(a.AnimMode, b.AnimMode);
  EXPECT_EQ(a.StandingPattern, b.StandingPattern);
  EXPECT_EQ(a.PageDirection, b.PageDirection);
}

TEST_F(CharacterRecordTest, RecordRoundTripsAtTheCurrentVersion) {
  const Game_Character original = FullCharacter();
  // The record written here must match byte for byte what the test writer produces for the same
  // values at version 142, and reading it back must use every byte.
  const std::vector<uint8_t> bytes = WriteSaveBytes([&] { original.WriteToSave(); });
  EXPECT_EQ(bytes, WriteCharacterRecord(FullSavedCharacter(), 142));

  BeginSaveRead(bytes, 142);
  Game_Character read;
  // The record's own address serves only as a marker to compare afterwards; with AnimCounter it
  // shows that fields outside the record keep their values.
  read.Sprite = reinterpret_cast<CharacterSprite*>(&read);  // unsaved fields stay
  read.AnimCounter = 2.5;
  ASSERT_TRUE(read.ReadFromSave());
  EXPECT_EQ(gSaveDataCursor.position, static_cast<int32_t>(bytes.size()));
  ExpectSavedFieldsEqual(read, original);
  EXPECT_EQ(read.Sprite, reinterpret_cast<CharacterSprite*>(&read));
  EXPECT_EQ(read.AnimCounter, 2.5);
  // The fine position is rebuilt from the half tiles and the pixel offsets.
  EXPECT_EQ(read.FineX, 5 * 64 - 12);
  EXPECT_EQ(read.FineY, 9 * 64 + 20);
  // The offsets are part of the resting place: -3 x 4 = -12 and 5 x 4 = 20 off the half-tile
  // place, yet the record reads back not moving.
  EXPECT_FALSE(read.UpdateMovingFlag());
  EXPECT_EQ(read.Moving, 0);
}

TEST_F(CharacterRecordTest, OlderVersionsReadOnlyTheirItems) {
  struct Case {
    int version;
    bool walk, cycle, step, effect, overlays, animMode, standing;
  };
  // Each version adds one group: walking animation at 112, the cycle at 115, step size at 120, the
  // effect at 133, overlays with effect kind and pixel offsets at 138, animation mode at 139, and
  // standing pattern with page direction at 140. Fields preset to 9 show an older read leaves them
  // alone; the rest keep defaults, WalkAnim 1 and zero.
  const Case cases[] = {
      {111, false, false, false, false, false, false, false},
      {112, true, false, false, false, false, false, false},
      {115, true, true, false, false, false, false, false},
      {120, true, true, true, false, false, false, false},
      {133, true, true, true, true, false, false, false},
      {138, true, true, true, true, true, false, false},
      {139, true, true, true, true, true, true, false},
      {140, true, true, true, true, true, true, true},
  };
  const Game_Character saved = FullCharacter();
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = WriteCharacterRecord(FullSavedCharacter(), c.version);
    BeginSaveRead(bytes, c.version);
    Game_Character read;
    read.StandingPattern = 9;
    read.PageDirection = 9;
    read.AnimMode = 9;
    read.EffectKind = 9;
    read.StepSize = 9;
    ASSERT_TRUE(read.ReadFromSave()) << c.version;
    EXPECT_EQ(gSaveDataCursor.position, static_cast<int32_t>(bytes.size())) << c.version;
    EXPECT_EQ(read.ExtraValues, saved.ExtraValues);
    EXPECT_EQ(read.WalkAnim, c.walk ? 0 : 1) << c.version;
    EXPECT_EQ(read.CycleBase, c.cycle ? 0x112233 : 0) << c.version;
    EXPECT_EQ(read.StepSize, c.step ? 2 : 9) << c.version;
    EXPECT_EQ(read.EffectFramesLeft, c.effect ? 11 : 0) << c.version;
    EXPECT_EQ(read.OverlayNames.size(), c.overlays ? 3u : 0u) << c.version;
    EXPECT_EQ(read.EffectKind, c.overlays ? 3 : 9) << c.version;
    EXPECT_EQ(read.FineX, 5 * 64 + (c.overlays ? -12 : 0)) << c.version;
    EXPECT_EQ(read.AnimMode, c.animMode ? 1 : 9) << c.version;
    EXPECT_EQ(read.StandingPattern, c.standing ? 0 : 9) << c.version;
    EXPECT_EQ(read.PageDirection, c.standing ? 6 : 9) << c.version;
    EXPECT_FALSE(read.UpdateMovingFlag()) << c.version;
  }
}

TEST_F(CharacterRecordTest, AnErasedEventKeepsItsNamesButReadsTheRest) {
  SavedCharacter saved = FullSavedCharacter();
  saved.erased = 1;
  // The record is stored with the erased flag, and the event reading it is already erased.
  BeginSaveRead(WriteCharacterRecord(saved, 142), 142);
  Game_Event event;
  event.SetGraphic("before.png");
  event.OverlayNames = {"kept"};
  event.Erased = 1;
  ASSERT_TRUE(event.ReadFromSave());
  // The graphic name stays as it was while the other items, EffectKind among them, are read.
  EXPECT_EQ(event.GraphicName, "before.png");
  // The list takes the stored names; applying them is refused.
  EXPECT_EQ(event.OverlayNames, (std::vector<std::string>{"hat.png", "", "cape.png"}));
  EXPECT_EQ(event.OverlaysChanged, 0);
  EXPECT_EQ(event.EffectKind, 3);
}

TEST_F(CharacterRecordTest, OnlyTheGraphicNameIsConvertedFromTheCodePage) {
  RuntimeSettings.CharsetIndex = 1;  // code page 932
  SavedCharacter saved;
  saved.graphicName = "\x93\xFA.png";
  saved.overlayNames = {"\x93\xFA"};
  BeginSaveRead(WriteCharacterRecord(saved, 142), 142, 0);
  Game_Character read;
  ASSERT_TRUE(read.ReadFromSave());
  // Under charset 1 the graphic name comes back converted, while the overlay name with the same
  // bytes is kept unchanged.
  EXPECT_EQ(read.GraphicName, "日.png");
  EXPECT_EQ(read.OverlayNames, std::vector<std::string>{"\x93\xFA"});
}

TEST_F(CharacterRecordTest, ALongNameIsCutAtACharacterToFitItsLength) {
  Game_Character character;
  // 65,533 bytes of 'a' and a three-byte character would end at 65,536.
  character.GraphicName = std::string(65533, 'a') + "日";
  const std::vector<uint8_t> bytes = WriteSaveBytes([&] { character.WriteToSave(); });
  // The name's 16-bit length, low byte first, follows 4 x 4 + 1 + 4 = 21 bytes of earlier items.
  // It reads 65,534 for a name that comes back as 65,533 bytes: the three-byte character is
  // dropped whole, not split.
  const size_t lengthAt = 4 * 4 + 1 + 4;
  EXPECT_EQ(bytes[lengthAt] | bytes[lengthAt + 1] << 8, 65534);
  BeginSaveRead(bytes, 142);
  Game_Character read;
  ASSERT_TRUE(read.ReadFromSave());
  EXPECT_EQ(read.GraphicName, std::string(65533, 'a'));
}

TEST_F(CharacterRecordTest, EveryCutOfTheRecordFailsWithTheOverflowFlag) {
  const std::vector<uint8_t> bytes = WriteCharacterRecord(FullSavedCharacter(), 142);
  // The version-142 record cut at every length from 0 to one byte short must fail and set the
  // overflow flag.
  for (size_t size = 0; size < bytes.size(); ++size) {
    BeginSaveRead(std::vector<uint8_t>(bytes.begin(), bytes.begin() + size), 142);
    Game_Character read;
    EXPECT_FALSE(read.ReadFromSave()) << size;
    EXPECT_TRUE(gSaveDataCursor.overflow) << size;
  }
}

// A negative count of extra values holds none: the list is emptied and the
// items after it are read in place.
TEST_F(CharacterRecordTest, ANegativeExtraCountHoldsNoValuesAndTheReadGoesOn) {
  // Only these three fields are set; the cursor ending at the data's size shows no bytes were
  // taken for values.
  SavedCharacter saved;
  saved.extraCount = -1;
  saved.stepSize = 2;
  saved.animMode = 3;
  BeginSaveRead(WriteCharacterRecord(saved, 142), 142);
  Game_Character read;
  read.ExtraValues = {42};
  ASSERT_TRUE(read.ReadFromSave());
  EXPECT_FALSE(gSaveDataCursor.overflow);
  EXPECT_EQ(gSaveDataCursor.position, gSaveDataCursor.size);
  EXPECT_TRUE(read.ExtraValues.empty());
  EXPECT_EQ(read.StepSize, 2);
  EXPECT_EQ(read.AnimMode, 3);
}

TEST_F(CharacterRecordTest, ImpossibleCountsAreDamageWithoutAllocation) {
  // 1 << 30 values, and four announced with three stored, are both refused at version 111: the
  // read fails with the overflow flag and ExtraValues keeps its earlier {42}.
  for (int32_t count : {1 << 30, 4}) {
    SavedCharacter saved;
    saved.extraCount = count;  // four values announced, three there
    saved.extraValues = {1, 2, 3};
    std::vector<uint8_t> bytes = WriteCharacterRecord(saved, 111);
    BeginSaveRead(bytes, 111);
    Game_Character read;
    read.ExtraValues = {42};
    EXPECT_FALSE(read.ReadFromSave()) << count;
    EXPECT_TRUE(gSaveDataCursor.overflow) << count;
    EXPECT_EQ(read.ExtraValues, std::vector<int32_t>{42}) << count;
  }
  // 65,535 overlay names cannot fit in the bytes left.
  SavedCharacter saved;
  std::vector<uint8_t> bytes = WriteCharacterRecord(saved, 142);
  // With no overlay names stored, the 16-bit count is followed only by 13 + 4 + 4 bytes of later
  // items, so it starts 2 + 13 + 4 + 4 = 23 bytes from the end; 0xFF, 0xFF makes it 65,535.
  const size_t countAt = bytes.size() - 4 - 4 - 13 - 2;
  bytes[countAt] = 0xFF;
  bytes[countAt + 1] = 0xFF;
  BeginSaveRead(bytes, 142);
  Game_Character read;
  EXPECT_FALSE(read.ReadFromSave());
  EXPECT_TRUE(gSaveDataCursor.overflow);
  EXPECT_TRUE(read.OverlayNames.empty());
}

}  // namespace
