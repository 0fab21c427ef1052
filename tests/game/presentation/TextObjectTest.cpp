// Text objects with the recording port's fixed-advance font (half the pixel
// size per one-byte character, the size per longer one): line widths, tops
// and heights, the font-size limits, alignment, shadows and colours, culling,
// the three draw calls, typing with its waits, and texts cut or crafted.
#include "game/presentation/TextObject.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "game/messages/MessageCatalog.h"
#include "game/presentation/GameFonts.h"
#include "game/presentation/TextWindowState.h"
#include "tests/game/presentation/ImageFolderSupport.h"
#include "tests/game/presentation/PresentationTestSupport.h"

namespace {

// Control sequences as the expander writes them: 0x01, the byte count after
// it, the code, base-64 digits plus 14, and an end byte for some codes.
std::string Sequence(uint8_t code, const std::string& arguments, bool endByte = false) {
  // The length byte counts itself, the code, the argument bytes and the end byte. Colour(n), for
  // example, is 01 06 02 followed by three digits and 01: six bytes after the head.
  std::string sequence{'\x01', static_cast<char>(arguments.size() + 2 + (endByte ? 1 : 0)),
                       static_cast<char>(code)};
  sequence += arguments;
  if (endByte) sequence += '\x01';
  return sequence;
}
// Writes value as count base-64 digits, most significant first, each plus 14. The top digit is not
// taken modulo 64, so an oversized value gives a large first byte instead of wrapping:
// Digits(5100, 2) is 79+14 then 44+14, which decodes back to 5100.
std::string Digits(int value, int count) {
  std::string digits;
  for (int i = count - 1; i >= 0; --i) {
    int shift = 1;
    for (int j = 0; j < i; ++j) shift *= 64;
    digits += static_cast<char>((i == count - 1 ? value / shift : value / shift % 64) + 14);
  }
  return digits;
}
// The offsets match what the expander writes: line spacing carries +1000 and absolute y +5000 in
// two digits, and tightening stores n+120 in one byte. Colour and speed take three digits, while
// font size and line height take two.
std::string FontSize(int n) { return Sequence(3, Digits(n, 2), true); }
std::string LineHeight(int n) { return Sequence(4, Digits(n, 2), true); }
std::string Colour(int n) { return Sequence(2, Digits(n, 3), true); }
std::string Speed(int n) { return Sequence(12, Digits(n, 3), true); }
std::string LineSpace(int n) { return Sequence(18, Digits(n + 1000, 2)); }
std::string AbsoluteY(int n) { return Sequence(30, Digits(n + 5000, 2), true); }
std::string Tighten(int n) { return Sequence(7, std::string(1, static_cast<char>(n + 120))); }
std::string Plain(uint8_t code) { return Sequence(code, ""); }
// Argument-free sequences, three bytes each: 01, the length 02 and the code.
const std::string kEdgeOn = Plain(5);
const std::string kInstantOff = Plain(11);
const std::string kShortWait = Plain(14);
const std::string kKeyWait = Plain(15);
const std::string kCentre = Plain(20);
const std::string kInstantOn = Plain(32);
const std::string kShadowOn = Plain(40);
const std::string kThreeByte = "\xE3\x81\x82";  // あ

// Pins data version 300, font size 22, the software renderer and a two-entry colour table, red and
// (0, 255, -5). At size 22 the recording font advances 11 pixels for a one-byte character and 22
// for a longer one.
class TextObjectTest : public PresentationTest {
 protected:
  void SetUp() override {
    PresentationTest::SetUp();
    gBasicInfo.shortSettings[kDataVersionSlot] = 300;
    gBasicInfo.settingBytes[kCharsetSlot] = 5;
    gSystemState.osVersion.dwPlatformId = 2;
    gScreenState.fontSize = 22;
    SoftModeFlag = 1;
    savedLanguage_ = MessageLanguage;
    MessageLanguage = 0;
    // Font handles are dropped before SetupFontFaces, so the faces are built under this fixture's
    // settings; the comment gives the selector they end up at.
    gFontFaces = FontHandleCache();
    SetupFontFaces();  // smoothed: selector 1
    GiveColours({{255, 0, 0}, {0, 255, -5}});
    // Calls logged by setup are cleared, so Draws and LiveFonts see only what each test causes.
    graphics_.ClearLines();
  }
  void TearDown() override {
    gFontFaces = FontHandleCache();
    SoftModeFlag = 0;
    MessageLanguage = savedLanguage_;
    PresentationTest::TearDown();
  }

  // Builds system database type 12 with three number fields and one entry per colour, where the
  // text object reads its colours. An empty list leaves the type with no entries, which the
  // black-glyph test relies on.
  static void GiveColours(const std::vector<std::array<int, 3>>& colours) {
    gSystemDatabase = Database();
    gSystemDatabase.kind = kSystemDBKind;
    gSystemDatabase.types.resize(13);
    DBType& type = gSystemDatabase.types[12];
    type.fieldCodes = {1000, 1001, 1002};
    type.entries.clear();
    for (const auto& colour : colours) {
      DBEntry entry;
      entry.numbers.assign(colour.begin(), colour.end());
      type.entries.push_back(entry);
    }
  }
  std::vector<std::string> Draws() const {
    std::vector<std::string> draws;
    for (const std::string& line : graphics_.lines) {
      // Keeps glyph draws only: lines naming a TextToHandle call, minus those starting with
      // GetText, which are width queries rather than draws.
      if (line.find("TextToHandle") != std::string::npos && line.rfind("GetText", 0) != 0) {
        draws.push_back(line);
      }
    }
    return draws;
  }
  // The glyphs drawn, in order.
  std::string DrawnText() const {
    std::string text;
    for (const std::string& line : Draws()) {
      // The glyph is the third comma-separated field of a DrawTextToHandle line. This only fits
      // that call and glyphs without commas; the scaled and rotated calls put other values there.
      const size_t first = line.find(',', line.find(',') + 1);
      text += line.substr(first + 1, line.find(',', first + 1) - first - 1);
    }
    return text;
  }
  std::vector<std::string> Reports() const {
    std::vector<std::string> texts;
    for (const LoggedCall& call : LoggedCallsNamed("ShowErrorWindow")) texts.push_back(call.Text());
    return texts;
  }
  // A fresh text, shown whole.
  static TextObject Whole(const std::string& text) {
    // showAll lets the whole text appear without typing progress, though a key wait still stops
    // drawing, as a later test shows.
    TextObject object;
    object.sourceText = text;
    object.showAll = true;
    return object;
  }

  int savedLanguage_ = 0;
};

TEST_F(TextObjectTest, MeasuringRecordsEveryLine) {
  struct Case {
    const char* what;
    std::string text;
    int version;
    int tile;
    int letterSpacing;
    std::vector<int32_t> widths, tops, heights;
    std::pair<int32_t, int32_t> size;
  };
  // At tile size 32 lines are 6 apart, so in "two lines" the second line starts at 22+6 = 28 and
  // the text is 50 high. A font size carries into the next line (c at 30 is 15 wide, top 30+6),
  // whereas a line height sets only its own line. A spacing sequence replaces the 6 (22+10 = 32)
  // and is halved at tile 16 (22+5), where the default gap becomes 3.
  const std::vector<Case> cases = {
      {"two lines", "ab\n\xE3\x81\x82\xE3\x81\x84", 300, 32, 0, {22, 44}, {0, 28}, {22, 22}, {44, 50}},
      {"font size", "a" + FontSize(30) + "b\nc", 300, 32, 0, {26, 15}, {0, 36}, {30, 30}, {26, 66}},
      {"line height", LineHeight(40) + "a\nb", 300, 32, 0, {11, 11}, {0, 46}, {40, 22}, {11, 68}},
      {"spacing override", LineSpace(10) + "a\nb", 300, 32, 0, {11, 11}, {0, 32}, {22, 22}, {11, 54}},
      {"spacing by tile 16", LineSpace(10) + "a\nb", 300, 16, 0, {11, 11}, {0, 27}, {22, 22}, {11, 49}},
      {"message spacing by tile 16", "a\nb", 300, 16, 0, {11, 11}, {0, 25}, {22, 22}, {11, 47}},
      {"absolute y", "a" + AbsoluteY(100) + "b", 300, 32, 0, {22}, {100}, {22}, {22, 122}},
      {"leading line feed", "\nab", 300, 32, 0, {0, 22}, {0, 22}, {0, 22}, {22, 44}},
      {"leading line feed, old data", "\nab", 202, 32, 0, {0, 22}, {0, 0}, {0, 22}, {22, 22}},
      {"edged space", kEdgeOn + "a b", 300, 32, 0, {35}, {0}, {22}, {35, 22}},
      {"tightening", "a" + Tighten(2) + "b", 300, 32, 0, {20}, {0}, {22}, {20, 22}},
      {"letter spacing", "a" + kThreeByte, 300, 32, 2, {30}, {0}, {22}, {30, 22}},
      {"carriage return", "a\rb", 300, 32, 0, {22}, {0}, {22}, {22, 22}},
  };
  // Under an absolute y the line top is 100 and the height 122. A leading empty line has zero
  // height, yet the next line starts at 22 from version 300 and at 0 on version 202. Tightening by
  // 2 makes "ab" 20 wide, and a lone carriage return adds no width.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gBasicInfo.shortSettings[kDataVersionSlot] = static_cast<int16_t>(c.version);
    gBasicInfo.settingBytes[kTileSizeSlot] = static_cast<uint8_t>(c.tile);
    gBasicInfo.settingBytes[kTextLayoutSlot] = static_cast<uint8_t>(c.letterSpacing);
    TextObject text;
    text.sourceText = c.text;
    EXPECT_EQ(text.MeasureTextObject(), c.size);
    EXPECT_EQ(text.lineWidths, c.widths);
    EXPECT_EQ(text.lineTops, c.tops);
    EXPECT_EQ(text.lineHeights, c.heights);
  }
}

// In choice mode with three choices an empty line has zero height and adds no gap: the third line
// starts at 28, as right after the first, and the text is 50 high.
TEST_F(TextObjectTest, EmptyChoiceLinesTakeNoHeight) {
  ChoiceCount() = 3;
  TextObject text;
  text.choiceMode = true;
  text.sourceText = "a\n\nb";
  EXPECT_EQ(text.MeasureTextObject(), (std::pair<int32_t, int32_t>{11, 50}));
  EXPECT_EQ(text.lineHeights, (std::vector<int32_t>{22, 0, 22}));
  EXPECT_EQ(text.lineTops, (std::vector<int32_t>{0, 0, 28}));
}

TEST_F(TextObjectTest, FontSizesAreHeldByScaleVersionAndPlatform) {
  struct Case {
    int scale, version, platform, size, result;
  };
  // At scale 1 and version 300, 3 becomes 4 and 200 becomes 128. At scale 2 the top is 64 and 1
  // becomes 2. Version 200 raises 3 to 7. On platform id 1, 10 and 11 both give 9 and 26 gives 25,
  // while platform 2 keeps 26.
  for (const Case& c : std::vector<Case>{{1, 300, 2, 200, 128},
                                         {2, 300, 2, 200, 64},
                                         {1, 200, 2, 3, 7},
                                         {1, 300, 2, 3, 4},
                                         {2, 200, 2, 100, 64},
                                         {2, 300, 2, 1, 2},
                                         {1, 300, 1, 10, 9},
                                         {1, 300, 1, 11, 9},
                                         {1, 300, 1, 26, 25},
                                         {1, 300, 2, 26, 26},
                                         {2, 300, 1, 11, 10},
                                         {2, 300, 1, 10, 10},
                                         {2, 300, 1, 5, 6}}) {
    SCOPED_TRACE(testing::Message() << c.scale << " " << c.version << " " << c.platform << " "
                                    << c.size);
    RuntimeSettings.ScreenScale = c.scale;
    gBasicInfo.shortSettings[kDataVersionSlot] = static_cast<int16_t>(c.version);
    gSystemState.osVersion.dwPlatformId = static_cast<platform::DWORD>(c.platform);
    EXPECT_EQ(ClampFontSize(c.size), c.result);
  }
}

// With shadows on, each glyph is drawn twice: first black, one pixel right and down, then in its
// own colour. Colour 0 is the first entry, red, packed as 0xFF0000 = 16711680. The second line is
// 28 lower and starts at the origin because it is the widest.
TEST_F(TextObjectTest, DrawsAlignedGlyphsShadowFirstInTheTableColours) {
  TextObject text = Whole(kCentre + kShadowOn + "ab\n" + Colour(7) + "cd" + Colour(0) + "ef");
  text.originX = 100;
  text.originY = 50;
  text.MeasureTextObject();
  graphics_.ClearLines();
  text.DrawTextObject(true, 0.0, 1.0, 1.0);
  // Line 0 is 22 wide against 44: centred 11 further right. Colour 7 is past
  // the table: its last entry, whose negative blue counts as 0.
  EXPECT_EQ(Draws(), (std::vector<std::string>{
                         "DrawTextToHandle(112,51,a,0,font1,0,0)",
                         "DrawTextToHandle(111,50,a,16711680,font1,0,0)",
                         "DrawTextToHandle(123,51,b,0,font1,0,0)",
                         "DrawTextToHandle(122,50,b,16711680,font1,0,0)",
                         "DrawTextToHandle(101,79,c,0,font1,0,0)",
                         "DrawTextToHandle(100,78,c,65280,font1,0,0)",
                         "DrawTextToHandle(112,79,d,0,font1,0,0)",
                         "DrawTextToHandle(111,78,d,65280,font1,0,0)",
                         "DrawTextToHandle(123,79,e,0,font1,0,0)",
                         "DrawTextToHandle(122,78,e,16711680,font1,0,0)",
                         "DrawTextToHandle(134,79,f,0,font1,0,0)",
                         "DrawTextToHandle(133,78,f,16711680,font1,0,0)"}));
  // A single font handle serves all twelve draws.
  EXPECT_EQ(graphics_.LiveFonts(), 1);
}

TEST_F(TextObjectTest, WithoutAColourTableGlyphsAreBlack) {
  GiveColours({});
  TextObject text = Whole("a" + Colour(3) + "b");
  text.DrawTextObject(true, 0.0, 1.0, 1.0);
  EXPECT_EQ(Draws(), (std::vector<std::string>{"DrawTextToHandle(0,0,a,0,font1,0,0)",
                                               "DrawTextToHandle(11,0,b,0,font1,0,0)"}));
}

// With origin -100, a and b start at -100 and -89, both left of -86, so c at -78 is the first
// drawn. At 580, f starts at 635 and is drawn while g at 646 is not. Culled glyphs still advance
// the pen, so it ends at 8*11 = 88 even when the whole line is below.
TEST_F(TextObjectTest, GlyphsOutsideTheWindowAdvanceUndrawn) {
  TextObject text = Whole("abcdefgh");
  text.originX = -100;
  text.DrawTextObject(true, 0.0, 1.0, 1.0);
  // Left of -(22 + 64) and from the right edge on nothing is drawn.
  EXPECT_EQ(DrawnText(), "cdefgh");
  graphics_.ClearLines();
  text.originX = 580;
  text.DrawTextObject(true, 0.0, 1.0, 1.0);
  EXPECT_EQ(DrawnText(), "abcdef");
  graphics_.ClearLines();
  text.originX = 0;
  text.originY = 480;
  text.DrawTextObject(true, 0.0, 1.0, 1.0);
  EXPECT_EQ(DrawnText(), "");
  EXPECT_EQ(text.penX, 88);
}

// Line height 30 with size 22 drops the glyph by 8; under a y scale of 0.5 that is 4, giving y 24,
// and the x scale of 2 places b 22 further right. At version 229 the plain call draws b at 10+11,
// 20+8.
TEST_F(TextObjectTest, ScaledRotatedAndPixelDoubledGlyphsUseTheirCalls) {
  TextObject text = Whole(LineHeight(30) + "ab");
  text.originX = 10;
  text.originY = 20;
  text.DrawTextObject(true, 0.0, 2.0, 0.5);
  EXPECT_EQ(Draws(), (std::vector<std::string>{
                         "DrawScaledTextToHandleF(10,24,2,0.5,a,16711680,font1,0,0)",
                         "DrawScaledTextToHandleF(32,24,2,0.5,b,16711680,font1,0,0)"}));
  graphics_.ClearLines();
  text.DrawTextObject(true, 1.5707963267948966, 1.0, 1.0);
  ASSERT_EQ(Draws().size(), 2u);
  EXPECT_EQ(Draws()[1],
            "DrawRotatedTextToHandle(2,31,1,1,0,0,1.5707963267948966,16711680,font1,0,0,b)");
  // Before version 230 the angle counts as 0.
  gBasicInfo.shortSettings[kDataVersionSlot] = 229;
  graphics_.ClearLines();
  text.DrawTextObject(true, 1.5707963267948966, 1.0, 1.0);
  EXPECT_EQ(Draws()[1], "DrawTextToHandle(21,28,b,16711680,font1,0,0)");

  // Pixel-doubled: fonts at half size, drawn at twice the scale.
  gBasicInfo.shortSettings[kDataVersionSlot] = 300;
  gBasicInfo.settingBytes[kFontDrawingModeSlot] = 2;
  SetupFontFaces();
  graphics_.ClearLines();
  // font3 is the half-size face: b advances 5 at half size and is drawn at twice the scale, so it
  // lands at x 10, while layoutFactor stays 1.
  TextObject doubled = Whole("ab");
  doubled.DrawTextObject(true, 0.0, 1.0, 1.0);
  EXPECT_EQ(Draws(), (std::vector<std::string>{
                         "DrawScaledTextToHandleF(0,0,2,2,a,16711680,font3,0,0)",
                         "DrawScaledTextToHandleF(10,0,2,2,b,16711680,font3,0,0)"}));
  EXPECT_EQ(doubled.layoutFactor, 1);
}

// Without the software renderer and with no texture cache, each glyph is reported, the first
// naming "a" at size 22. Nothing is drawn, and the pen stays at 0 because the glyphs are dropped
// rather than skipped.
TEST_F(TextObjectTest, GlyphFontsWithoutATextureCacheAreReportedAndDropped) {
  SoftModeFlag = 0;
  graphics_.fontCacheTexture = 0;
  TextObject text = Whole("ab");
  text.DrawTextObject(true, 0.0, 1.0, 1.0);
  const std::string report =
      "ShowErrorWindow(1,次の文字がキャッシュできませんでした。サイズを小さくしてください =>　文字「a」 フォントサイズ 22,,)";
  EXPECT_EQ(Reports().size(), 2u);
  EXPECT_EQ(Reports()[0], report);
  EXPECT_TRUE(Draws().empty());
  EXPECT_EQ(text.penX, 0);

  // The software renderer needs no texture cache.
  SoftModeFlag = 1;
  ClearRecordedCalls();
  text.DrawTextObject(true, 0.0, 1.0, 1.0);
  EXPECT_TRUE(Reports().empty());
  EXPECT_EQ(DrawnText(), "ab");
}

// Each failed draw is reported with the whole text and the glyph, and the pen still moves 11 per
// glyph.
TEST_F(TextObjectTest, AFailedDrawIsReportedAndThePenStillAdvances) {
  graphics_.failTextDraws = true;
  TextObject text = Whole("ab");
  text.DrawTextObject(true, 0.0, 1.0, 1.0);
  EXPECT_EQ(Reports(), (std::vector<std::string>{"ShowErrorWindow(1,Can't Draw Message.,ab,a)",
                                                 "ShowErrorWindow(1,Can't Draw Message.,ab,b)"}));
  EXPECT_EQ(text.penX, 22);
}

// A one-byte character costs one unit and the three-byte one two, so progress 3.9 shows "ab" and 4
// shows all three. A fresh object starts at progress 0 and shows nothing.
TEST_F(TextObjectTest, TypingCountsDisplayUnits) {
  TextObject text;
  text.sourceText = "ab" + kThreeByte;
  text.DrawTextObject(true, 0.0, 1.0, 1.0);
  EXPECT_EQ(DrawnText(), "");
  text.typingProgress = 3.9;
  text.DrawTextObject(true, 0.0, 1.0, 1.0);
  EXPECT_EQ(DrawnText(), "ab");
  EXPECT_FALSE(text.IsFullyTyped());
  graphics_.ClearLines();
  text.typingProgress = 4;
  text.DrawTextObject(true, 0.0, 1.0, 1.0);
  EXPECT_EQ(DrawnText(), "ab" + kThreeByte);
  EXPECT_EQ(text.skippedUnits, 1);
  EXPECT_TRUE(text.IsFullyTyped());

  // Control sequences cost nothing, but not even a leading one is laid out
  // at progress 0.
  TextObject codes;
  codes.sourceText = kEdgeOn + kInstantOff;
  codes.DrawTextObject(true, 0.0, 1.0, 1.0);
  EXPECT_EQ(codes.skippedUnits, 0);
  EXPECT_FALSE(codes.IsFullyTyped());
  codes.typingProgress = 1;
  codes.DrawTextObject(true, 0.0, 1.0, 1.0);
  EXPECT_EQ(codes.edgeWidth, 1);
  EXPECT_TRUE(codes.IsFullyTyped());
}

// Only the first speed sequence caps the speed ResetTextLayout sets. Speed(100) at the start gives
// 30, halved to 15 at two frames per tick. After five characters it gives 180, and after ten the
// default 240 stands, as it does with no sequence.
TEST_F(TextObjectTest, TheFirstSpeedSequenceCapsTheSpeed) {
  struct Case {
    std::string text;
    int framesPerTick;
    double speed;
  };
  for (const Case& c : std::vector<Case>{{Speed(100) + "abc", 1, 30.0},
                                         {Speed(100) + "abc", 2, 15.0},
                                         {"abcde" + Speed(100), 1, 180.0},
                                         {"abcdefghij" + Speed(100), 1, 240.0},
                                         {"abc", 1, 240.0}}) {
    RuntimeSettings.FramesPerTick = c.framesPerTick;
    TextObject text;
    text.sourceText = c.text;
    text.ResetTextLayout();
    EXPECT_EQ(text.typingSpeed, c.speed) << c.text.size();
  }
  // Speed 0 takes the game's default text speed; drawing passes only.
  TextObject text = Whole("a" + Speed(0) + "b" + Speed(45));
  // Measuring leaves 60 for the speed-0 sequence, while drawing applies each sequence in turn and
  // ends on 45. After defaultTextSpeed is set to 77, a Speed(0) makes the draw take 77.
  text.MeasureTextObject();
  EXPECT_EQ(text.typingSpeed, 60.0);
  text.DrawTextObject(true, 0.0, 1.0, 1.0);
  EXPECT_EQ(text.typingSpeed, 45.0);
  gScreenState.defaultTextSpeed = 77;
  text.sourceText = Speed(0) + "a";
  text.DrawTextObject(true, 0.0, 1.0, 1.0);
  EXPECT_EQ(text.typingSpeed, 77.0);
}

// The counter is set to 16 when "a" is typed and falls by frames per tick each frame, so "b" first
// shows on frame 18 at one frame per tick and on frame 9 at two.
TEST_F(TextObjectTest, AShortWaitHoldsSixteenFramesOnce) {
  // Speed 30 types frames-per-tick units a frame; the wait counts down by
  // frames per tick as well.
  for (const auto& [framesPerTick, expectedFrame] : {std::pair{1, 18}, std::pair{2, 9}}) {
    SCOPED_TRACE(framesPerTick);
    RuntimeSettings.FramesPerTick = framesPerTick;
    TextObject text;
    text.sourceText = "a" + kShortWait + "b";
    text.typingSpeed = 30;
    text.DrawTextObject(true, 0.0, 1.0, 1.0);
    int firstFrameWithB = 0;
    for (int frame = 1; frame <= 30 && firstFrameWithB == 0; ++frame) {
      text.StepTyping(false);
      graphics_.ClearLines();
      text.DrawTextObject(true, 0.0, 1.0, 1.0);
      if (frame == 3 - framesPerTick) {
        EXPECT_EQ(text.waitCounter, 16);
        EXPECT_EQ(DrawnText(), "a");
      }
      if (DrawnText() == "ab") firstFrameWithB = frame;
    }
    // The frames after the one that reached the wait count it down; the
    // typing stands still meanwhile.
    EXPECT_EQ(firstFrameWithB, expectedFrame);
    // Progress stops at 2 units, "a" and "b", since the wait sequence costs none; the counter is
    // back at 0.
    EXPECT_EQ(text.typingProgress, 2.0);
    EXPECT_EQ(text.waitCounter, 0);
    EXPECT_EQ(text.waitStopPosition, 5);
    EXPECT_TRUE(text.IsFullyTyped());
  }
}

// With line height 30 over size 22 the glyph drops 8. At version 300 and screen scale 2 that drop
// is doubled to 16; at version 202 it stays 8.
TEST_F(TextObjectTest, OldDataLowersGlyphsByFactorTwo) {
  RuntimeSettings.ScreenScale = 2;
  for (const auto& [version, y] : {std::pair{300, 16}, std::pair{202, 8}}) {
    gBasicInfo.shortSettings[kDataVersionSlot] = static_cast<int16_t>(version);
    graphics_.ClearLines();
    TextObject text = Whole(LineHeight(30) + "a");
    text.DrawTextObject(true, 0.0, 1.0, 1.0);
    EXPECT_EQ(Draws(), std::vector<std::string>{"DrawTextToHandle(0," + std::to_string(y) +
                                                ",a,16711680,font2,0,0)"});
  }
}

// Drawing stops before "b", and the wait is recorded at byte 4: "a" plus the three-byte sequence.
// StepTyping leaves progress alone while waiting and clears the wait only once keyWaitRelease is
// set.
TEST_F(TextObjectTest, AKeyWaitStopsUntilReleasedAndIsInertInChoices) {
  TextObject text = Whole("a" + kKeyWait + "b");
  text.DrawTextObject(true, 0.0, 1.0, 1.0);
  EXPECT_EQ(DrawnText(), "a");
  EXPECT_TRUE(text.keyWaitActive);
  EXPECT_EQ(text.keyWaitPosition, 4);
  const double progress = text.typingProgress;
  text.StepTyping(true);
  EXPECT_EQ(text.typingProgress, progress);
  EXPECT_TRUE(text.keyWaitActive);
  text.keyWaitRelease = true;
  text.StepTyping(true);
  EXPECT_FALSE(text.keyWaitActive);
  graphics_.ClearLines();
  text.DrawTextObject(true, 0.0, 1.0, 1.0);
  EXPECT_EQ(DrawnText(), "ab");

  // In choice mode the key wait is ignored: the whole text is drawn and no wait is set.
  TextObject choice = Whole("a" + kKeyWait + "b");
  choice.choiceMode = true;
  graphics_.ClearLines();
  choice.DrawTextObject(true, 0.0, 1.0, 1.0);
  EXPECT_EQ(DrawnText(), "ab");
  EXPECT_FALSE(choice.keyWaitActive);
}

// Progress 1 shows "a". At progress 2 the instant run "bc" appears at once, the typing jumps to 4,
// and the next unit, "d", shows too.
TEST_F(TextObjectTest, InstantModeShowsItsRunWhenTheTypingReachesIt) {
  TextObject text;
  text.sourceText = "a" + kInstantOn + "bc" + kInstantOff + "de";
  text.DrawTextObject(true, 0.0, 1.0, 1.0);
  text.typingProgress = 1;
  text.DrawTextObject(true, 0.0, 1.0, 1.0);
  EXPECT_EQ(DrawnText(), "a");
  graphics_.ClearLines();
  text.typingProgress = 2;
  text.DrawTextObject(true, 0.0, 1.0, 1.0);
  EXPECT_EQ(DrawnText(), "abcd");
  EXPECT_EQ(text.typingProgress, 4.0);
}

// Each step adds speed/30 times frames per tick: 45/30*2 = 3. previousProgress keeps the value
// from before the step, and progress stops at 50000000.
TEST_F(TextObjectTest, TypingStepsBySpeedAndFramesUpToItsCap) {
  RuntimeSettings.FramesPerTick = 2;
  TextObject text;
  text.typingSpeed = 45;
  text.StepTyping(false);
  EXPECT_EQ(text.typingProgress, 3.0);
  EXPECT_EQ(text.previousProgress, 0.0);
  text.typingProgress = 49999999.5;
  text.StepTyping(false);
  EXPECT_EQ(text.typingProgress, 50000000.0);
  EXPECT_EQ(text.previousProgress, 49999999.5);
}

TEST_F(TextObjectTest, CutAndUnknownSequencesStayInsideTheText) {
  struct Case {
    const char* what;
    std::string text;
    int32_t width;
  };
  // Widths: unknown code 50 draws its length byte and code as two one-byte glyphs, so 11+22+11 =
  // 44. Code 28 with 5100 moves the pen to 100, so "b" ends at 111. The escaped backslash is an
  // 11-wide glyph before "b". The crafted sequences add nothing to the 11 of "a". Font size 4000
  // is held at 128, so "a" is 64.
  const std::vector<Case> cases = {
      // A cut sequence ends the pass.
      {"cut colour", "a" + Colour(1).substr(0, 4), 11},
      {"cut head", "a\x01\x06", 11},
      // Bytes that begin no whole character are one-byte glyphs.
      {"cut character", "a" + kThreeByte.substr(0, 2), 33},
      // The length byte and an unknown code make one glyph of two one-byte
      // characters; code 28 moves the pen like "\ax[".
      {"unknown code", "a" + Sequence(50, "") + "b", 44},
      {"code 28", "a" + Sequence(28, Digits(5100, 2), true) + "b", 111},
      {"escaped backslash", Sequence(1, "") + "b", 22},
      {"crafted edge width", Sequence(35, "\x05\x05", true) + "a", 11},
      {"crafted colour", Sequence(2, "\x02\x02\x02", true) + "a", 11},
      {"huge font size", FontSize(4000) + "a", 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextObject text = Whole(c.text);
    text.MeasureTextObject();
    text.DrawTextObject(true, 0.0, 1.0, 1.0);
    EXPECT_EQ(text.maxLineWidth, c.width);
  }
}

// With an empty source nothing is drawn or logged, the last laid-out text and the progress keep
// their values, and the measure is 0 by 0.
TEST_F(TextObjectTest, AnEmptyTextChangesNothing) {
  TextObject text;
  graphics_.ClearLines();
  text.lastLaidOutText = "old";
  text.typingProgress = 5;
  text.DrawTextObject(true, 0.0, 1.0, 1.0);
  EXPECT_EQ(text.lastLaidOutText, "old");
  EXPECT_EQ(text.typingProgress, 5.0);
  EXPECT_TRUE(graphics_.lines.empty());
  EXPECT_EQ(text.MeasureTextObject(), (std::pair<int32_t, int32_t>{0, 0}));
}

// Construction sets the default font type and thickness on the port and takes the ruby size from
// the screen state. Typing speed starts at 240 and font size at 24.
TEST_F(TextObjectTest, ConstructionSetsTheDefaultFontAndCopiesAreDeep) {
  gScreenState.rubySize = 7;
  TextObject text;
  EXPECT_EQ(graphics_.lines,
            (std::vector<std::string>{"SetDefaultFontType(34)", "SetDefaultFontThickness(5)"}));
  EXPECT_EQ(text.rubySize, 7);
  EXPECT_EQ(text.typingSpeed, 240.0);
  EXPECT_EQ(text.fontSize, 24);
  text.sourceText = "ab";
  text.MeasureTextObject();
  // The copy owns its own line widths, so changing the original leaves the copy at 22. Its colour
  // table packs the second colour's -5 blue as 0 (65280).
  TextObject copy(text);
  text.lineWidths[0] = 99;
  EXPECT_EQ(copy.lineWidths, std::vector<int32_t>{22});
  EXPECT_EQ(copy.textColorTable, (std::vector<uint32_t>{16711680, 65280}));
}

// ---- ruby, icons and images by name ----

std::string Ruby(const std::string& base, const std::string& reading) {
  // Code 9 takes no digits: base, comma and reading follow as plain text up to "]".
  return Sequence(9, "") + base + "," + reading + "]";
}
// Code 23, or 34 when sharp, is followed by the file name as plain text up to "]".
std::string Image(const std::string& name, bool sharp = false) {
  return Sequence(sharp ? 34 : 23, "") + name + "]";
}

// Fourteen colours: entry 13, the ruby's, is (1, 2, 3).
std::vector<std::array<int, 3>> RubyColours() {
  // Entry 13 packs to 0x010203 = 66051, the colour the readings are drawn in.
  std::vector<std::array<int, 3>> colours(14, {255, 0, 0});
  colours[13] = {1, 2, 3};
  return colours;
}

// Readings use font2 and sit 10 above the line. Two letters over the 44-wide "abcd" are spread
// out, at x 8 and 30. Four letters over the 11-wide "a" are drawn in one call centred at -5.
// Afterwards the colour index and font size are back at 0 and 22.
TEST_F(TextObjectTest, RubyReadingsAreCentredOrSpreadInTheirColour) {
  GiveColours(RubyColours());
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> draws;
  };
  const std::vector<Case> cases = {
      {"narrow reading spread", Ruby("abcd", "xy") + "e",
       {"DrawTextToHandle(0,0,a,16711680,font1,0,0)", "DrawTextToHandle(11,0,b,16711680,font1,0,0)",
        "DrawTextToHandle(22,0,c,16711680,font1,0,0)", "DrawTextToHandle(33,0,d,16711680,font1,0,0)",
        "DrawTextToHandle(8,-10,x,66051,font2,0,0)", "DrawTextToHandle(30,-10,y,66051,font2,0,0)",
        "DrawTextToHandle(44,0,e,16711680,font1,0,0)"}},
      {"wide reading centred", Ruby("a", "wxyz") + "e",
       {"DrawTextToHandle(0,0,a,16711680,font1,0,0)",
        "DrawTextToHandle(-5,-10,wxyz,66051,font2,0,0)",
        "DrawTextToHandle(11,0,e,16711680,font1,0,0)"}},
      {"a zero byte shows a backslash", Ruby(std::string("a\0", 2), "r"),
       {"DrawTextToHandle(0,0,a,16711680,font1,0,0)", "DrawTextToHandle(11,0,\\,16711680,font1,0,0)",
        "DrawTextToHandle(8,-10,r,66051,font2,0,0)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextObject text = Whole(c.text);
    text.MeasureTextObject();
    graphics_.ClearLines();
    text.DrawTextObject(true, 0.0, 1.0, 1.0);
    EXPECT_EQ(Draws(), c.draws);
    EXPECT_EQ(text.colorIndex, 0);
    EXPECT_EQ(text.fontSize, 22);
  }
}

// At version 300 the reading waits for the whole base: progress 1 shows "abc" without it, and 3
// shows "abcdxy". At version 220, progress 1 already shows the base and its reading.
TEST_F(TextObjectTest, TheReadingWaitsForItsWholeBaseFromVersion230) {
  GiveColours(RubyColours());
  const std::string a = kThreeByte;
  const std::string i = "\xE3\x81\x84";  // い
  struct Case {
    int version;
    double progress;
    std::string base;
    std::string drawn;
  };
  // A character of three bytes is typed as two units, as outside a ruby.
  for (const Case& c : {Case{300, 1, "abcd", "abc"}, Case{300, 3, "abcd", "abcdxy"},
                        Case{220, 1, "abcd", "abcdxy"}, Case{300, 2, a + i, a + i},
                        Case{300, 1, a + i, a}, Case{300, 3, a + i, a + i + "xy"}}) {
    SCOPED_TRACE(testing::Message() << c.version << " " << c.progress << " " << c.base);
    gBasicInfo.shortSettings[kDataVersionSlot] = static_cast<int16_t>(c.version);
    TextObject text;
    text.sourceText = Ruby(c.base, "xy");
    text.DrawTextObject(true, 0.0, 1.0, 1.0);
    text.typingProgress = c.progress;
    graphics_.ClearLines();
    text.DrawTextObject(true, 0.0, 1.0, 1.0);
    EXPECT_EQ(DrawnText(), c.drawn);
  }
}

// Icon 5 is a 24 by 24 graph, stretched to x 11..35 and y 0..24 after "a", which makes the text 46
// wide and 24 high. Code 31 wraps the draw in two filter-mode calls. After code 37 at 0 the icon
// is drawn with zero size and takes no room. A number past the ten handles, or a zero handle,
// draws nothing.
TEST_F(TextObjectTest, IconsScaleByTheImageSize) {
  gFontFaces.iconHandles.assign(10, 0);
  gFontFaces.iconHandles[5] = graphics_.CreateDrawableGraph(24, 24, 0);
  gFontFaces.iconWidths[5] = 24;
  gFontFaces.iconHeights[5] = 24;
  const std::string icon = Sequence(22, Digits(5, 3));
  const std::string sharpIcon = Sequence(31, Digits(5, 3));
  const std::string zero = Sequence(37, Digits(0, 3));
  struct Case {
    const char* what;
    std::string text;
    std::pair<int32_t, int32_t> size;
    std::vector<std::string> draws;
  };
  const std::vector<Case> cases = {
      {"whole", "a" + icon + "b", {46, 24}, {"DrawGraphStretched(11,0,35,24,graph1,1)"}},
      {"sharp", "a" + sharpIcon, {35, 24},
       {"SetTextureFilterMode(0)", "DrawGraphStretched(11,0,35,24,graph1,1)",
        "SetTextureFilterMode(0)"}},
      {"at 0 %", zero + "a" + icon + "b", {22, 22}, {"DrawGraphStretched(11,22,11,22,graph1,1)"}},
      {"number past the list", "a" + Sequence(22, Digits(20, 3)) + "b", {22, 22}, {}},
      {"icon without a graph", "a" + Sequence(22, Digits(4, 3)) + "b", {22, 22}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextObject text = Whole(c.text);
    EXPECT_EQ(text.MeasureTextObject(), c.size);
    graphics_.ClearLines();
    text.DrawTextObject(true, 0.0, 1.0, 1.0);
    std::vector<std::string> draws;
    for (const std::string& line : graphics_.lines) {
      if (line.starts_with("DrawGraph") || line.starts_with("SetTextureFilterMode")) {
        draws.push_back(line);
      }
    }
    EXPECT_EQ(draws, c.draws);
  }
}

// pic.png is 40 by 20, split here into 10 by 10 cells. The CUT form derives the region at 5,2. DIV
// cell 5 starts at 10,10. ANIME at frame loop value 10 starts at 30,0. A plain name derives
// nothing, and the pen advances by the whole width of 40 instead of one cell's 10.
TEST_F(TextObjectTest, ImageNamesCutAnimateAndDivide) {
  ImageDataFolder data;
  data.WritePng("pic.png", 40, 20);
  gScreenState.frameLoopValue = 10;
  struct Case {
    std::string name;
    std::string derive;
  };
  const std::vector<Case> cases = {
      {"<CUT/X5-15/Y2-12>pic.png", "DeriveGraphRegion(5,2,10,10,graph1)"},
      {"<ANIME/X4/Y2/3>pic.png", "DeriveGraphRegion(30,0,10,10,graph1)"},
      {"<DIV/X4/Y2/5>pic.png", "DeriveGraphRegion(10,10,10,10,graph1)"},
      {"<DIV/X4/Y2/0>pic.png", "DeriveGraphRegion(10,0,10,10,graph1)"},
      {"pic.png", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextObject text = Whole(Image(c.name));
    graphics_.ClearLines();
    text.DrawTextObject(true, 0.0, 1.0, 1.0);
    std::string derive;
    for (const std::string& line : graphics_.lines) {
      if (line.starts_with("DeriveGraphRegion")) derive = line.substr(0, line.find(" ->"));
    }
    EXPECT_EQ(derive, c.derive);
    // The derived graph goes once placed; the cached image and its one cell
    // stay.
    EXPECT_EQ(graphics_.LiveGraphs(), 2);
    EXPECT_EQ(text.penX, c.derive.empty() ? 40 : 10);
  }
  EXPECT_TRUE(Reports().empty());
}

TEST_F(TextObjectTest, AMissingImageIsReportedWithItsPlaceOncePerPass) {
  ImageDataFolder data;
  // The name's backslash came out of the expander as a sequence.
  TextObject text = Whole("a" + Image("<CUT/X5/Y2-12>sub" + Sequence(1, "") + "pic.png") + "b");
  text.mapEventId = 3;
  text.eventLine = 7;
  text.MeasureTextObject();
  text.DrawTextObject(true, 0.0, 1.0, 1.0);
  std::vector<std::string> ours;
  // Other reports may be logged alongside; only those containing the image heading are compared.
  for (const std::string& report : Reports()) {
    if (report.find("【エラー】") != std::string::npos) ours.push_back(report);
  }
  // A form missing its "-" is a whole file name.
  EXPECT_EQ(ours, std::vector<std::string>(
                      2, "ShowErrorWindow(1,【エラー】\\i,\\iS,\\img,\\imgSで指定されたファイルが見つか"
                         "りません！,<CUT/X5/Y2-12>sub\\pic.png,処理地点:【マップEv 3 行 7 】)"));
  EXPECT_EQ(DrawnText(), "ab");
}


}  // namespace
