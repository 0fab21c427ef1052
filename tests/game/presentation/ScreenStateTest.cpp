// The screen state: its defaults by screen and tile size, the speed mode,
// copies, and part B of save data written and read at every version.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "game/data/SaveDataCursor.h"
#include "game/interpreter/VariableStore.h"
#include "game/presentation/TextCodes.h"
#include "game/shell/Text.h"
#include "tests/fixtures/ScreenStateWriter.h"
#include "tests/game/presentation/PresentationTestSupport.h"
#include "tests/support/ErrorLogFolder.h"

namespace {

// Each test gets the PresentationTest fixture, whose members (graphics_, RuntimeSettings,
// gBasicInfo and the rest) are changed freely by the tests below.
class ScreenStateTest : public PresentationTest {};

// Runs the writer twice. The first pass, begun with BeginWrite(1), only gives an end position,
// which is taken as the byte count. The second pass, begun with that size, must succeed, end at
// the same position and not overflow. The buffer of the second pass is returned.
std::vector<uint8_t> WritePart(const ScreenState& state) {
  SaveDataCursor cursor;
  cursor.BeginWrite(1);
  WriteScreenStateToSave(state, cursor);
  const int32_t counted = cursor.position;
  cursor.BeginWrite(0, static_cast<size_t>(counted));
  EXPECT_TRUE(WriteScreenStateToSave(state, cursor));
  EXPECT_EQ(cursor.position, counted);
  EXPECT_FALSE(cursor.overflow);
  return cursor.buffer;
}

// Takes the bytes by value and moves them into the cursor. It sets saveVersion before reading,
// because which items the reader expects depends on it. When out is given, the finished cursor is
// copied there so callers can check position, overflow and Remaining().
bool ReadPart(ScreenState& state, std::vector<uint8_t> bytes, int version, SaveDataCursor* out = nullptr) {
  SaveDataCursor cursor;
  cursor.BeginRead(std::move(bytes));
  cursor.saveVersion = static_cast<uint16_t>(version);
  bool read = ReadScreenStateFromSave(state, cursor);
  if (out != nullptr) *out = cursor;
  return read;
}

// One expected set of defaults per window width, screen scale and tile size.
struct DefaultsCase {
  int windowWidth;
  int scale;
  int tile;
  int fontSize;
  int rubySize;
  int16_t messageWidth, messageHeight, boxWidth, boxHeight;
};

// The game width is window width / scale. 640 / 2 = 320 gives font 12 and ruby 5, 640 / 1 gives 22
// and 10, and 800 / 1 gives 28 and 10. The window and box sizes follow only the tile size: tile 16
// gives 160 x 68 and 75 x 200, and tile 32 gives 320 x 137 and 150 x 400.
TEST_F(ScreenStateTest, DefaultsFollowTheGameWidthAndTileSize) {
  const DefaultsCase cases[] = {
      {640, 2, 16, 12, 5, 160, 68, 75, 200},   // a 320 x 240 game shown at scale 2
      {640, 2, 32, 12, 5, 320, 137, 150, 400},
      {640, 1, 16, 22, 10, 160, 68, 75, 200},
      {640, 1, 32, 22, 10, 320, 137, 150, 400},
      {800, 1, 16, 28, 10, 160, 68, 75, 200},
      {800, 1, 32, 28, 10, 320, 137, 150, 400},
  };
  for (const DefaultsCase& c : cases) {
    RuntimeSettings.WindowWidth = c.windowWidth;
    RuntimeSettings.ScreenScale = c.scale;
    RuntimeSettings.TileSize = c.tile;
    ScreenState state;
    // Labels a failure with the game width, for example 640 / 2 = 320.
    SCOPED_TRACE(c.windowWidth / c.scale);
    EXPECT_EQ(state.fontSize, c.fontSize);
    EXPECT_EQ(state.rubySize, c.rubySize);
    EXPECT_EQ(state.messageWindowSize[0], c.messageWidth);
    EXPECT_EQ(state.messageWindowSize[1], c.messageHeight);
    EXPECT_EQ(state.textInputBoxSize[0], c.boxWidth);
    EXPECT_EQ(state.textInputBoxSize[1], c.boxHeight);
  }
}

TEST_F(ScreenStateTest, FreshRecordHoldsTheTableDefaults) {
  ScreenState state;
  EXPECT_EQ(state.currentBgm, -1);
  EXPECT_EQ(state.toneFramesLeft, -1);
  EXPECT_EQ(state.flashDuration, -1);
  EXPECT_EQ(state.fogSettings, (std::array<int32_t, 5>{-1, 0, 0, 0, 255}));
  EXPECT_EQ(state.extraKeys, (std::array<int32_t, 6>{144, 145, 146, 16, 32, 64}));
  EXPECT_EQ(state.FollowerImageIndexes, (std::vector<int32_t>(5, -1)));
  EXPECT_EQ(state.fontFaces, (std::vector<std::string>(5)));
  EXPECT_EQ(state.fontValues, (std::vector<int32_t>(5, 0)));
  EXPECT_EQ(state.valueD, -1);
  EXPECT_EQ(state.effectScreen, -1);
  EXPECT_EQ(state.defaultTextSpeed, 1000000);
  EXPECT_EQ(state.keyEnableFlags[0], 1);
  EXPECT_EQ(state.keyEnableFlags[255], 1);
  EXPECT_EQ(state.inputValue, 1);
  EXPECT_EQ(state.mapDisplay, 1);
}

// With scale 2 and the data version slot at 230 a new record's offsets are {7, 7}; at 229 both are
// -999, so the change lies between those two versions.
TEST_F(ScreenStateTest, ChoiceOffsetsDependOnTheDataVersionAndScale) {
  RuntimeSettings.ScreenScale = 2;
  gBasicInfo.shortSettings[kDataVersionSlot] = 230;
  EXPECT_EQ(ScreenState().choiceOffsets, (std::array<int32_t, 2>{7, 7}));
  gBasicInfo.shortSettings[kDataVersionSlot] = 229;
  EXPECT_EQ(ScreenState().choiceOffsets, (std::array<int32_t, 2>{-999, -999}));
}

// Building a ScreenState clamps the global FrameSkip into 0..2 and writes the clamped mode and its
// rate into gScreenState, while the new record keeps the raw setting and rate 1. The rates halve
// per mode: 0 gives 1.0, 1 gives 0.5, 2 gives 0.25, so 5 clamps to 2 with rate 0.25 and -3 clamps
// to 0 with rate 1.0.
TEST_F(ScreenStateTest, SpeedModeIsClampedIntoTheSettingAndTheLiveRecord) {
  struct Case {
    int setting;
    int clamped;
    float liveRate;
  };
  for (const Case& c : {Case{5, 2, 0.25f}, Case{-3, 0, 1.0f}, Case{1, 1, 0.5f}}) {
    FrameSkip = c.setting;
    // A rate of 9 can never come out of the clamp, so seeing the expected rate proves the
    // constructor overwrote the live record.
    gScreenState.DrawRate = 9.0f;
    ScreenState fresh;
    EXPECT_EQ(fresh.speedMode, c.setting) << "the record itself takes the setting unclamped";
    EXPECT_EQ(fresh.DrawRate, 1.0f);
    EXPECT_EQ(FrameSkip, c.clamped);
    EXPECT_EQ(gScreenState.speedMode, c.clamped);
    EXPECT_EQ(gScreenState.DrawRate, c.liveRate);
  }
  // The live record reset itself keeps the clamped mode and its rate.
  FrameSkip = 7;
  // Resetting gScreenState itself clamps FrameSkip 7 to mode 2 with rate 0.25. A fresh record
  // instead keeps the raw mode and rate 1.
  ResetScreenStateDefaults(gScreenState);
  EXPECT_EQ(gScreenState.speedMode, 2);
  EXPECT_EQ(gScreenState.DrawRate, 0.25f);
}

// CopyAssignScreenState copies the strings and the screenshot number but gives the copy no capture
// image (-1). Freeing the copy therefore leaves the source's one soft image alive. Freeing the
// source deletes soft1, sets the handle back to -1 and empties its string list.
TEST_F(ScreenStateTest, CopiesKeepTheirOwnCaptureImagesAndFreeingDeletesThem) {
  ScreenState source;
  source.mapCaptureImage = graphics_.CreateSoftImageXRGB8(640, 480);
  source.mapScreenshot = 77;
  source.stringList = {"a", "b"};
  ScreenState copy;
  CopyAssignScreenState(copy, source);
  EXPECT_EQ(copy.stringList, source.stringList);
  EXPECT_EQ(copy.mapScreenshot, 77);
  EXPECT_EQ(copy.mapCaptureImage, -1);
  FreeScreenState(copy);
  EXPECT_EQ(graphics_.LiveSoftImages(), 1);
  graphics_.ClearLines();
  FreeScreenState(source);
  EXPECT_EQ(graphics_.Text(), "DeleteSoftImageHandle(soft1)\n");
  EXPECT_EQ(source.mapCaptureImage, -1);
  EXPECT_TRUE(source.stringList.empty());
}

// ---- writing ----

TEST_F(ScreenStateTest, ExtraKeysAndStringsCDEAreStoredInTheirOrder) {
  // The default extraKeys {144, 145, 146, 16, 32, 64} are written as three pairs, entry k followed
  // by entry k + 3, each a little-endian int32. Strings c, d and e are stored in the order c, e,
  // d, each as a 16-bit length of 2, the letter and a zero byte.
  ScreenState state;
  state.stringC = "c";
  state.stringD = "d";
  state.stringE = "e";
  const std::vector<uint8_t> bytes = WritePart(state);
  const uint8_t keys[] = {0x90, 0, 0, 0, 0x10, 0, 0, 0, 0x91, 0, 0, 0,
                          0x20, 0, 0, 0, 0x92, 0, 0, 0, 0x40, 0, 0, 0};
  // ends[9] is the end of item 10 of the fixture's version 142 layout, so the key pairs start at
  // that byte.
  const auto ends = ScreenStateItemEnds(SavedScreenState(), 142);
  // Items 1 to 10 of a default record are as long as the fixture's.
  const size_t item11 = ends[9];
  ASSERT_GE(bytes.size(), item11 + sizeof(keys));
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + item11, bytes.begin() + item11 + sizeof(keys)),
            std::vector<uint8_t>(keys, keys + sizeof(keys)));
  const uint8_t cde[] = {2, 0, 'c', 0, 2, 0, 'e', 0, 2, 0, 'd', 0};
  // The offset of the three strings is not worked out, so the bytes are searched for anywhere in
  // the part.
  auto found = std::search(bytes.begin(), bytes.end(), cde, cde + sizeof(cde));
  EXPECT_NE(found, bytes.end());
}

// A default record must produce exactly the bytes the fixture writer builds for version 142.
TEST_F(ScreenStateTest, WriterMatchesTheFixtureWriterForADefaultRecord) {
  ScreenState state;
  SavedScreenState saved;
  saved.currentBgm = -3;  // no sound types: every entry is -3
  saved.currentBgs = -3;
  EXPECT_EQ(WritePart(state), WriteScreenStatePart(saved, 142));
}

// Type 1 gets 30 entries and type 2 gets 12. In the cases, currentBgm 19 is stored as it is, but
// 20 and 29 become -3. currentBgs 1 is kept, but 2 and 5 become -3. A value of -1 always stays -1.
// This matches the last ten entries of each type being the by-name slots: 30 − 10 = 20 and 12 − 10
// = 2.
TEST_F(ScreenStateTest, SoundsPlayedByFileNameAreStoredAsMinusThree) {
  GiveSystemDatabaseTypes(4, {{1, 30}, {2, 12}});
  struct Case {
    int32_t bgm, bgs, storedBgm, storedBgs;
  };
  const Case cases[] = {{19, 1, 19, 1}, {20, 2, -3, -3}, {29, -1, -3, -1}, {-1, 5, -1, -3}};
  for (const Case& c : cases) {
    ScreenState state;
    state.currentBgm = c.bgm;
    state.currentBgs = c.bgs;
    const std::vector<uint8_t> bytes = WritePart(state);
    int32_t bgm = 0;
    int32_t bgs = 0;
    // In the written part, currentBgm sits at byte 10 and currentBgs at byte 14, each four bytes
    // long.
    std::memcpy(&bgm, bytes.data() + 10, 4);
    std::memcpy(&bgs, bytes.data() + 14, 4);
    EXPECT_EQ(bgm, c.storedBgm) << c.bgm;
    EXPECT_EQ(bgs, c.storedBgs) << c.bgs;
  }
}

// The text is 1 + 3 × 10,923 = 32,770 bytes. The last whole-character boundary before byte 32,766
// is 1 + 3 × 10,921 = 32,764, so the stored string is that prefix. WritePart runs the writer
// twice, so the same message is logged twice.
TEST_F(ScreenStateTest, AShortStringTooLongIsCutAtACharacterAndLogged) {
  ErrorLogFolder log;
  ScreenState state;
  // 32,770 bytes; byte 32,766 lies inside a three-byte character.
  std::string text = "a";
  for (int i = 0; i < 10923; ++i) text += "\xE3\x81\x82";
  state.stringA = text;
  const std::vector<uint8_t> bytes = WritePart(state);
  ScreenState read;
  // Reading the part back shows what was actually stored, not just what the log says.
  ASSERT_TRUE(ReadPart(read, bytes, 142));
  EXPECT_EQ(read.stringA, text.substr(0, 32764));
  const std::vector<std::string> entries = log.Entries();
  ASSERT_EQ(entries.size(), 2u) << "once per pass";
  EXPECT_EQ(entries[0], "Save data: a text of 32770 bytes was cut to 32764 bytes");
}

// ---- reading ----

ScreenState Distinct() {
  // Sets fields away from their defaults so the round trip below shows each of them. It includes
  // six entries in lists whose default holds five, and an empty string inside the string list.
  ScreenState state;
  state.flagA = 3;
  state.valueB = 11;
  state.currentBgm = -1;
  state.valueC = 12;
  state.choiceWindowSettings = {1, 2, 3, 4, 5};
  state.tone = {-10, 20, -30};
  state.toneFramesLeft = 4;
  state.flashColour = {510, 0, 255};
  state.fontSize = 18;
  state.fogSettings = {3, 4, 5, 6, 7};
  state.MoveDuringEvents = 1;
  state.PlayerImageIndex = -7;
  state.messageWindowSize = {300, 100};
  state.choiceFlag = 0;
  state.CameraLocked = 9;
  state.textValue = 13;
  state.transitionEntry = 4;
  state.transitionOption = 1;
  state.stringList = {"one", "", "three"};
  state.FollowerImageIndexes = {1, 2, 3, 4, 5, 6};
  state.interpreterValues = {8, 9};
  state.extraKeys = {10, 11, 12, 1, 2, 4};
  state.FollowerSpacing = 3;
  state.stringA = "A";
  state.stringB = "\xE3\x81\x82";
  state.textFrameValue = 14;
  state.bgmVolume = 50;
  state.bgmName = "BGM/Field.ogg";
  state.bgsParameters = {1, 2, 3};
  state.panoramaImage = "Pan.png";
  state.mouseCursorShown = 0;
  state.FormationOn = 0;
  state.stringC = "c";
  state.stringE = "e";
  state.inputBoxValue = 6;
  state.rubySize = 7;
  state.tileValue = 15;
  state.textValueB = 16;
  state.tileLayerValue = 1;
  state.mapValue = 1;
  state.CameraOffset = {-4, 5};
  state.inputFlags = {0, 0};
  state.screenYOffset = 17;
  state.mapHueMode = 1;
  state.mapFilter.hsbTarget = {1, 2, 3};
  state.screenFilter.blurStart = 4;
  state.screenFilter.blurDuration = 5;
  state.TileMaskSetting = 18;
  state.choiceOffsets = {1, 2};
  state.valueD = 19;
  state.textString = "text";
  state.fontFaces = {"Face", "", "Other", "", "", "Sixth"};
  state.buttonEnableFlags[13] = 0;
  state.keyEnableFlags[200] = 0;
  state.furtherEnableFlags[1] = 0;
  state.inputValue = 20;
  return state;
}

// The reader must consume the part exactly, and writing the read record again must give identical
// bytes. That covers every written field; a few fields are also checked directly.
TEST_F(ScreenStateTest, PartBRoundTripsAtTheCurrentVersion) {
  const ScreenState written = Distinct();
  const std::vector<uint8_t> bytes = WritePart(written);
  ScreenState read;
  SaveDataCursor cursor;
  ASSERT_TRUE(ReadPart(read, bytes, 142, &cursor));
  EXPECT_EQ(cursor.position, static_cast<int32_t>(bytes.size()));
  EXPECT_EQ(WritePart(read), bytes);
  EXPECT_EQ(read.stringList, written.stringList);
  EXPECT_EQ(read.FollowerImageIndexes, written.FollowerImageIndexes);
  EXPECT_EQ(read.fontFaces, written.fontFaces);
  EXPECT_EQ(read.stringB, "\xE3\x81\x82");
  EXPECT_EQ(read.mapFilter.hsbTarget, (std::array<int32_t, 3>{1, 2, 3}));
  EXPECT_EQ(read.keyEnableFlags[200], 0);
  EXPECT_EQ(read.inputValue, 20);
}

// The read record takes its speed from the FrameSkip setting (0, rate 1.0), not the saved mode 2
// with rate 0.25.
TEST_F(ScreenStateTest, TheSavedSpeedIsNotRestored) {
  FrameSkip = 0;
  ScreenState written;
  written.speedMode = 2;
  written.DrawRate = 0.25f;
  ScreenState read;
  ASSERT_TRUE(ReadPart(read, WritePart(written), 142));
  EXPECT_EQ(read.speedMode, 0);
  EXPECT_EQ(read.DrawRate, 1.0f);
}

// Reading a part with the cursor hidden makes exactly one graphics call, SetMouseCursorVisible(0).
TEST_F(ScreenStateTest, TheCursorIsShownOrHiddenRightAfterItsItem) {
  ScreenState written;
  written.mouseCursorShown = 0;
  ScreenState read;
  graphics_.ClearLines();
  ASSERT_TRUE(ReadPart(read, WritePart(written), 142));
  EXPECT_EQ(graphics_.Text(), "SetMouseCursorVisible(0)\n");
}

// Game numbers 41150 and 41229 read the sprite and route values back. 41149 and 41230 set them to
// 0. Starting from 9 shows the values are overwritten with 0, not left as they were.
TEST_F(ScreenStateTest, SpriteAndRouteValuesHoldOnlyForTheGatedGames) {
  ScreenState written;
  written.spriteValue = 3;
  written.RouteNoWait = 1;
  const std::vector<uint8_t> bytes = WritePart(written);
  struct Case {
    int gate;
    int32_t sprite, route;
  };
  for (const Case& c : {Case{41150, 3, 1}, Case{41229, 3, 1}, Case{41230, 0, 0}, Case{41149, 0, 0}}) {
    gBasicInfo.shortSettings[kGameNumberSlot] = static_cast<int16_t>(c.gate);
    ScreenState read;
    read.spriteValue = 9;
    read.RouteNoWait = 9;
    ASSERT_TRUE(ReadPart(read, bytes, 142));
    EXPECT_EQ(read.spriteValue, c.sprite) << c.gate;
    EXPECT_EQ(read.RouteNoWait, c.route) << c.gate;
  }
}

// With string format 0 and charset index 1, the reader converts code-page strings to UTF-8, here
// both stringA and bgmName.
TEST_F(ScreenStateTest, StringsInTheGamesCodePageAreConverted) {
  SavedScreenState saved;
  saved.stringA = "\x82\xA0";  // あ in code page 932
  saved.bgmName = "\x83\x65\x83\x58\x83\x67.ogg";  // テスト.ogg
  SaveDataCursor cursor;
  cursor.BeginRead(WriteScreenStatePart(saved, 142));
  cursor.stringFormat = 0;
  RuntimeSettings.CharsetIndex = 1;
  ScreenState read;
  ASSERT_TRUE(ReadScreenStateFromSave(read, cursor));
  EXPECT_EQ(read.stringA, "\xE3\x81\x82");
  EXPECT_EQ(read.bgmName, "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.ogg");
}

// At version 124 the panorama text is first passed through UpgradeControlSequences and then
// converted from code page 932. At version 125 it is converted as stored.
TEST_F(ScreenStateTest, OldSequencesAreUpgradedBeforeTheCodePageConversion) {
  SavedScreenState saved;
  saved.panoramaImage = "\x01\x05\x82\xA0\x01\x05";
  RuntimeSettings.CharsetIndex = 1;
  for (int version : {124, 125}) {
    SaveDataCursor cursor;
    cursor.BeginRead(WriteScreenStatePart(saved, version));
    cursor.saveVersion = static_cast<uint16_t>(version);
    cursor.stringFormat = 0;
    ScreenState read;
    ASSERT_TRUE(ReadScreenStateFromSave(read, cursor));
    const std::string stored =
        version < 125 ? UpgradeControlSequences(saved.panoramaImage) : saved.panoramaImage;
    EXPECT_EQ(read.panoramaImage, CodePageTextToUtf8(stored, "jpn_jpn.932")) << version;
  }
}

// Every field of the fixture away from the defaults, so each item's read shows.
SavedScreenState NonDefaultFixture() {
  SavedScreenState saved;
  saved.flagA = 1;
  saved.currentBgm = 4;
  saved.windowValues[0] = 21;
  saved.toneAndFlash[0] = -40;
  saved.fontPanoramaFog[0] = 16;
  saved.choiceFlag = 0;
  // The test below expects CameraLocked to read 22 at every version, so this 555 must be skipped
  // by the reader and never land in a field.
  saved.extraBeforeShift = 555;
  saved.characterShift = 22;
  saved.textValue = 23;
  saved.transitionEntry = 2;
  saved.stringList = {"x"};
  saved.numberList = {7};
  saved.extraKeys = {1, 2, 3, 4, 5, 6};
  // The number list {7} should fill only the first follower index on read, leaving the other four
  // at -1.
  saved.followerValue = 5;
  saved.stringA = "s\x01\x05a";  // never upgraded
  saved.textFrameValue = 24;
  saved.volumes = {10, 20, 30};
  saved.bgmName = "m.ogg";
  saved.panoramaImage = "p\x01\x05x";  // the old two-byte form of a sequence
  saved.fogImage = "f.png";
  saved.routeFlag = 0;
  saved.stringC = "\x01\x05sc";
  saved.spriteValue = 25;
  saved.inputBoxValue = 26;
  saved.routeValue = 27;
  saved.rubySize = 28;
  saved.tileValue = 29;
  saved.textOption = 30;
  saved.tileLayerValue = 1;
  saved.mapValue = 1;
  saved.characterAndShiftValues = {90, 80, 3, 4};
  saved.inputFlag1 = 0;
  saved.inputFlag2 = 0;
  saved.effectHead = {31, 1, 0, 1};
  saved.effectValues[0] = 32;
  saved.tileValueB = 33;
  saved.textString = "ts";
  saved.fontFaces = {"F"};
  saved.buttonFlags[0] = 0;
  saved.inputValue = 34;
  return saved;
}

// Game number 41200 lies inside the sprite and route gate. Each version's part must be consumed to
// its end. A field added at a later version keeps its default when the version is older, for
// example rubySize 10 before 126 and inputValue 1 before 142.
TEST_F(ScreenStateTest, OldVersionsReadExactlyTheirItems) {
  gBasicInfo.shortSettings[kGameNumberSlot] = static_cast<int16_t>(41200);
  const SavedScreenState saved = NonDefaultFixture();
  for (int version : {96, 100, 101, 124, 125, 136, 137, 141, 142}) {
    SCOPED_TRACE(version);
    // Clears earlier calls so the create-call count below covers only this version's read.
    ClearRecordedCalls();
    graphics_.ClearLines();
    const std::vector<uint8_t> bytes = WriteScreenStatePart(saved, version);
    ScreenState read;
    SaveDataCursor cursor;
    ASSERT_TRUE(ReadPart(read, bytes, version, &cursor));
    EXPECT_EQ(cursor.position, static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(read.flagA, 1);
    EXPECT_EQ(read.currentBgm, 4);
    EXPECT_EQ(read.tone[0], -40);
    EXPECT_EQ(read.CameraLocked, 22) << "the extra int32 of old saves is skipped";
    EXPECT_EQ(read.textValue, version >= 98 ? 23 : 0);
    EXPECT_EQ(read.transitionEntry, version >= 100 ? 2 : -1);
    EXPECT_EQ(read.FollowerImageIndexes,
              version >= 100 ? (std::vector<int32_t>{7, -1, -1, -1, -1}) : std::vector<int32_t>(5, -1));
    EXPECT_EQ(read.extraKeys[0], version >= 101 ? 1 : 144);
    EXPECT_EQ(read.extraKeys[3], version >= 101 ? 4 : 16);
    // Panorama, fog and strings c, e, d of saves before 125 hold the old
    // sequences.
    auto upgraded = [&](const std::string& text) {
      return version < 125 ? UpgradeControlSequences(text) : text;
    };
    EXPECT_EQ(read.panoramaImage, version >= 109 ? upgraded(saved.panoramaImage) : "");
    EXPECT_EQ(read.stringC, version >= 119 ? upgraded(saved.stringC) : "");
    // Unlike panorama and stringC, stringA is read back unchanged at every version from 103.
    EXPECT_EQ(read.stringA, version >= 103 ? saved.stringA : "");
    EXPECT_EQ(read.RouteNoWait, version >= 124 ? 27 : 0);
    EXPECT_EQ(read.rubySize, version >= 126 ? 28 : 10);
    EXPECT_EQ(read.inputFlags[1], version >= 136 ? 0 : 1);
    // From version 137, screenYOffset takes effectHead[0] (31) and hsbTarget[0] takes
    // effectValues[0] (32). The read also creates one 640 x 480 effect screen.
    EXPECT_EQ(read.screenYOffset, version >= 137 ? 31 : 0);
    EXPECT_EQ(read.effectsOn, version >= 137 ? 1 : 0);
    EXPECT_EQ(read.mapFilter.hsbTarget[0], version >= 137 ? 32 : 0);
    EXPECT_EQ(graphics_.LiveGraphs(), version >= 137 ? 1 : 0) << "the effect screen";
    EXPECT_EQ(std::count_if(graphics_.lines.begin(), graphics_.lines.end(),
                            [](const std::string& line) {
                              return line.rfind("CreateDrawableGraph(640,480,0) -> graph", 0) == 0;
                            }),
              version >= 137 ? 1 : 0);
    EXPECT_EQ(read.fontFaces, version >= 138 ? (std::vector<std::string>{"F", "", "", "", ""})
                                             : std::vector<std::string>(5))
        << "entries beyond the stored count keep their values";
    EXPECT_EQ(read.TileMaskSetting, version >= 138 ? 33 : 0);
    EXPECT_EQ(read.buttonEnableFlags[0], version >= 141 ? 0 : 1);
    EXPECT_EQ(read.inputValue, version >= 142 ? 34 : 1);
    // Deleting the effect screen keeps the live-graph count at zero going into the next version,
    // so the check of 1 stays exact.
    if (read.effectScreen != -1) graphics_.DeleteGraphHandle(read.effectScreen);
  }
}

// The part is cut at 0 and at the end of every item but the last. Each cut must fail with
// overflow, at an old, a middle and the current version.
TEST_F(ScreenStateTest, ACutAtAnyItemBoundaryFails) {
  const SavedScreenState saved = NonDefaultFixture();
  for (int version : {96, 124, 142}) {
    const std::vector<uint8_t> bytes = WriteScreenStatePart(saved, version);
    const std::vector<size_t> ends = ScreenStateItemEnds(saved, version);
    ASSERT_EQ(ends.back(), bytes.size());
    std::vector<size_t> cuts{0};
    // The last end is the whole part, which reads successfully, so it is left out.
    cuts.insert(cuts.end(), ends.begin(), ends.end() - 1);
    for (size_t cut : cuts) {
      ScreenState read;
      SaveDataCursor cursor;
      EXPECT_FALSE(ReadPart(read, std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut), version,
                            &cursor))
          << version << " cut at " << cut;
      EXPECT_TRUE(cursor.overflow);
      // A cut after the effect items may already have created the effect screen; it is deleted so
      // graphs do not pile up.
      if (read.effectScreen != -1) graphics_.DeleteGraphHandle(read.effectScreen);
    }
  }
}

// Where the writer put the counts of the string list, the number list and
// the font faces in a version 142 part.
struct CountPlaces {
  size_t strings, numbers, faces;
};
// The offsets are taken from a part whose lists are empty. The number count then follows the
// string count's four bytes directly, and the face count is the last four bytes of item 32.
CountPlaces CountsOf(const SavedScreenState& saved) {
  const std::vector<size_t> ends = ScreenStateItemEnds(saved, 142);
  const size_t strings = ends[8] + 9;
  return {strings, strings + 4, ends[31] - 4};
}

// An empty part B whose three list counts are patched.
std::vector<uint8_t> WithCounts(int32_t strings, int32_t numbers, int32_t faces) {
  SavedScreenState saved;
  saved.stringList = {};
  saved.numberList = {};
  saved.fontFaces = {};
  saved.inputValue = 34;  // the last item
  std::vector<uint8_t> bytes = WriteScreenStatePart(saved, 142);
  const CountPlaces at = CountsOf(saved);
  // Patches each count in place with four raw bytes, leaving the rest of the part unchanged.
  std::memcpy(bytes.data() + at.strings, &strings, 4);
  std::memcpy(bytes.data() + at.numbers, &numbers, 4);
  std::memcpy(bytes.data() + at.faces, &faces, 4);
  return bytes;
}

// Each count asks for more entries than the bytes left can hold. For example, 0x20000000 four-byte
// numbers would need 2^31 bytes, one more than INT32_MAX. The read fails with overflow, and no
// list grows: the string list stays empty and the follower and font-face lists keep five entries.
TEST_F(ScreenStateTest, CountsTheDataCannotHoldAreDamage) {
  struct Case {
    const char* what;
    int32_t stringCount, numberCount, faceCount;
  };
  const Case cases[] = {
      {"string count past the data", 100000000, 0, 0},
      {"number count past the data", 0, 0x20000000, 0},
      {"font faces past the data", 0, 0, 0x7FFFFFFF},
  };
  for (const Case& c : cases) {
    ScreenState read;
    SaveDataCursor cursor;
    EXPECT_FALSE(ReadPart(read, WithCounts(c.stringCount, c.numberCount, c.faceCount), 142,
                          &cursor))
        << c.what;
    EXPECT_TRUE(cursor.overflow) << c.what;
    EXPECT_TRUE(read.stringList.empty()) << c.what;
    EXPECT_EQ(read.FollowerImageIndexes.size(), 5u) << c.what;
    EXPECT_EQ(read.fontFaces.size(), 5u) << c.what;
  }
}

// A negative count reads no entries: the list keeps its values and the items
// after it are read, so the save still loads.
TEST_F(ScreenStateTest, ANegativeListCountReadsNoEntries) {
  struct Case {
    const char* what;
    int32_t stringCount, numberCount, faceCount;
  };
  const Case cases[] = {
      {"negative string count", -1, 0, 0},
      {"negative number count", 0, -5, 0},
      {"negative font face count", 0, 0, INT32_MIN},
  };
  for (const Case& c : cases) {
    ScreenState read;
    // A value already in the list, so the test can show it is kept.
    read.stringList = {"kept"};
    SaveDataCursor cursor;
    EXPECT_TRUE(ReadPart(read, WithCounts(c.stringCount, c.numberCount, c.faceCount), 142,
                         &cursor))
        << c.what;
    EXPECT_FALSE(cursor.overflow) << c.what;
    EXPECT_EQ(read.stringList, std::vector<std::string>{"kept"}) << c.what;
    EXPECT_EQ(read.FollowerImageIndexes, std::vector<int32_t>(5, -1)) << c.what;
    EXPECT_EQ(read.fontFaces, std::vector<std::string>(5)) << c.what;
    EXPECT_EQ(read.inputValue, 34) << c.what;
    // Nothing is left over: the reader skipped no bytes for the negative count and still reached
    // the last item.
    EXPECT_EQ(cursor.Remaining(), 0) << c.what;
  }
}

}  // namespace
