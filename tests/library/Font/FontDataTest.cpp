// Fonts from font data files written by the fixture writer: both versions,
// the three glyph kinds raw and packed, kerning, codes above 0xFFFF, damaged
// files; glyph images; the built-in font when no platform font can be made;
// glyphs placed with graph calls on a hardware backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Font/FontData.h"
#include "Font/FontManager.h"
#include "Font/GlyphCache.h"
#include "Font/TextDraw.h"
#include "Graphics/DrawState.h"
#include "Graphics/Graphs.h"
#include "Graphics/GraphicsScreen.h"
#include "Main/CharCode.h"
#include "Memory.h"
#include "SoftRender/MemImgDrawState.h"
#include "platform/gdi/Fonts.h"
#include "tests/fixtures/FontDataWriter.h"
#include "tests/library/Graphics/GraphicsFixture.h"

namespace {

using font_fixtures::FontDataGlyphSpec;
using font_fixtures::FontDataSpec;
using font_fixtures::WriteFontData;

// A glyph of w x h pixels, every pixel set, in the given kind.
FontDataGlyphSpec FullGlyph(uint32_t code, int kind, int w, int h, bool packed) {
  FontDataGlyphSpec glyph;
  glyph.code = code;
  glyph.packed = packed;
  glyph.width = static_cast<uint16_t>(w);
  glyph.height = static_cast<uint16_t>(h);
  glyph.advance = static_cast<int16_t>(w + 1);
  glyph.pitch = kind == 0 ? (w + 7) / 8 : kind == 1 ? (w + 1) / 2 : w;
  const uint8_t full = kind == 0 ? 0xFF : kind == 1 ? 0xFF : 0xFF;
  glyph.bits.assign(static_cast<size_t>(glyph.pitch) * h, full);
  return glyph;
}

FontDataSpec Spec(int version, int kind, bool packed) {
  FontDataSpec spec;
  spec.version = version;
  spec.glyphKind = static_cast<uint8_t>(kind);
  spec.metrics.size = 12;
  spec.metrics.height = 12;
  spec.metrics.maxWidth = 10;
  spec.glyphs = {FullGlyph(u'A', kind, 6, 8, packed), FullGlyph(u'B', kind, 5, 7, !packed),
                 FullGlyph(0x20B9F, kind, 7, 9, packed)};
  if (version != 0) spec.kerning = {{u'B', u'A', 3}, {u'A', u'B', -2}};
  return spec;
}

class FontDataTest : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    SetCharCode(CharCodeUtf8);
    FontManager = FontManagerState{};
  }
  void TearDown() override {
    platform::SetFontCreationFailsForTest(false);
    GraphicsTest::TearDown();
    EndFontManager();
    FontManager = FontManagerState{};
  }
  void Start() {
    ASSERT_EQ(SetScreenMode(640, 480, 32, 60), 0);
    ASSERT_EQ(StartGraphics(), 0);
    SetBlendMode(0, 255);
    FillMemImg(&GraphicsSystem.mainScreen, nullptr, 0);
  }
  static int Load(const std::vector<uint8_t>& file, int edge = 0) {
    FontCreationSettings settings{};
    FillFontCreationSettings(&settings);
    return CreateFontFromFontData(settings, file.data(), static_cast<int>(file.size()), edge, -1, 0);
  }
  static int MakeScreenGraph(int width, int height) {
    CreateGraphSettings settings{};
    Graphics_Image_FillCreateGraphSettings(&settings);
    return Graphics_Image_MakeEmptyGraphWithParam(&settings, width, height, 1, 0, 0, 0, 0);
  }
  static uint32_t Pixel(int x, int y) {
    const MEMIMG& screen = GraphicsSystem.mainScreen;
    uint32_t value = 0;
    std::memcpy(&value, screen.pixels + y * screen.base->pitch + x * 4, 4);
    return value & 0xFFFFFF;
  }
  static int Lit(int left, int top, int right, int bottom, uint32_t colour) {
    int count = 0;
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) count += Pixel(x, y) == colour ? 1 : 0;
    }
    return count;
  }
};

TEST_F(FontDataTest, BothVersionsAndAllGlyphKindsLoadMeasureAndDraw) {
  Start();
  const struct {
    int version;
    int kind;
    bool packed;
    uint32_t type;
  } cases[] = {
      {1, 0, false, RZ_FONTTYPE_NORMAL},           {1, 0, true, RZ_FONTTYPE_NORMAL},
      {1, 1, false, RZ_FONTTYPE_ANTIALIASING_4X4}, {1, 2, true, RZ_FONTTYPE_ANTIALIASING_8X8},
      {0, 0, true, RZ_FONTTYPE_NORMAL},            {0, 2, false, RZ_FONTTYPE_ANTIALIASING_8X8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version << " kind " << c.kind << " packed " << c.packed);
    const std::vector<uint8_t> file = WriteFontData(Spec(c.version, c.kind, c.packed));
    const int font = Load(file);
    ASSERT_NE(font, -1);
    FontHandleData* data = GetFontHandleData(font);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->type, c.type);
    EXPECT_EQ(data->fontData, 1);
    EXPECT_EQ(std::u16string(data->faceNameW), u"Fixture");
    EXPECT_EQ(data->metrics.size, 12);
    // Version 0 has no kerning: A(7) + B(6); version 1 adds A-B's -2.
    const int expected = c.version == 0 ? 13 : 11;
    EXPECT_EQ(GetTextWidthToHandleW(u"AB", 0, -1, font, 0), expected);
    // A code above 0xFFFF is found through its own list; a missing one is skipped.
    EXPECT_EQ(GetTextWidthToHandleW(u"\U00020B9FZ", 0, -1, font, 0), 8);
    ASSERT_NE(FindFontDataGlyph(data, 0x20B9F), nullptr);
    EXPECT_EQ(FindFontDataGlyph(data, 0x20BA0), nullptr);

    FillMemImg(&GraphicsSystem.mainScreen, nullptr, 0);
    ASSERT_EQ(DrawTextToHandleW(20, 30, u"A", -1, 0xFFFFFF, font, 0, 0), 0);
    // Every pixel of the 6 x 8 glyph is covered (grey levels blend), nothing else.
    EXPECT_EQ(640 * 480 - Lit(0, 0, 640, 480, 0), 6 * 8);
    EXPECT_EQ(6 * 8 - Lit(20, 30, 26, 38, 0), 6 * 8);
    if (c.kind == 0) {
      EXPECT_EQ(Lit(20, 30, 26, 38, 0xFFFFFF), 6 * 8);
    }
    DeleteGraphHandle(font);
  }
}

TEST_F(FontDataTest, EdgeSizeChoosesTheEdgeTypeOfTheGlyphKind) {
  Start();
  const std::vector<uint8_t> file = WriteFontData(Spec(1, 1, true));
  const int font = Load(file, 2);
  ASSERT_NE(font, -1);
  EXPECT_EQ(GetFontHandleData(font)->type, RZ_FONTTYPE_ANTIALIASING_EDGE_4X4);
  EXPECT_EQ(GetFontHandleData(font)->edgeSize, 2);
  EXPECT_EQ(GetFontHandleData(Load(file, -3))->edgeSize, 0);
}

// A face that fills its 128-unit field has no terminator: the name ends with
// the field, not in the metric block behind it.
TEST_F(FontDataTest, AFaceFillingItsFieldEndsWithTheField) {
  Start();
  FontDataSpec spec = Spec(1, 0, false);
  spec.face = std::u16string(128, u'W');
  spec.metrics.thickness = 5;
  const int font = Load(WriteFontData(spec));
  ASSERT_NE(font, -1);
  const FontHandleData* data = GetFontHandleData(font);
  EXPECT_EQ(std::u16string(data->faceNameW), spec.face);
  EXPECT_EQ(std::string(data->faceName), std::string(128, 'W'));
}

TEST_F(FontDataTest, DamagedFilesAreRefusedWithoutAHandle) {
  Start();
  const std::vector<uint8_t> good = WriteFontData(Spec(1, 0, true));
  ASSERT_NE(Load(good), -1);
  auto put32 = [](std::vector<uint8_t> file, size_t at, uint32_t value) {
    std::memcpy(file.data() + at, &value, 4);
    return file;
  };
  std::vector<uint8_t> badMagic = good;
  badMagic[0] = 'X';
  std::vector<uint8_t> version2 = good;
  version2[4] = 2;
  const std::vector<uint8_t> cut(good.begin(), good.begin() + 20);
  const std::vector<uint8_t> truncatedImages(good.begin(), good.end() - 3);
  // Glyph cells far beyond any font (a height or a maximum width of 2049).
  FontDataSpec tall = Spec(1, 0, true);
  tall.metrics.height = 2049;
  FontDataSpec wide = Spec(1, 0, true);
  wide.metrics.maxWidth = 2049;
  // Too many records for the header, a glyph offset past the end, a scratch
  // too small for a packed glyph, more records above 0xFFFF than records.
  const std::vector<std::vector<uint8_t>> damaged = {
      badMagic,           version2,           cut, truncatedImages, put32(good, 16, 1000), put32(good, 8, 0xFFFFFFF0u),
      put32(good, 12, 4), put32(good, 20, 9), WriteFontData(tall), WriteFontData(wide),
  };
  const int before = HandleTypeTable[HandleTypeFont].count;
  for (size_t i = 0; i < damaged.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Load(damaged[i]), -1);
  }
  EXPECT_EQ(HandleTypeTable[HandleTypeFont].count, before);
}

TEST_F(FontDataTest, AHeaderPromisingMoreWideCodesThanItsRecordsHoldMeasuresTheOnesItHas) {
  Start();
  // Two codes above 0xFFFF announced, one recorded; the list's block is
  // handed out dirty, as a freed block of the same size would be.
  std::vector<uint8_t> file = WriteFontData(Spec(1, 0, true));
  const uint32_t announced = 2;
  std::memcpy(file.data() + 20, &announced, 4);
  void* dirty = TrackedAlloc(4 << 20, __FILE__, __LINE__);
  ASSERT_NE(dirty, nullptr);
  std::memset(dirty, 0xAA, 4 << 20);
  TrackedFree(dirty);
  const int font = Load(file);
  ASSERT_NE(font, -1);
  EXPECT_GT(GetTextWidthToHandleW(u"\U00020B9F", 0, -1, font, 0), 0);
  const int missing = GetTextWidthToHandleW(u"\U0001F600", 0, -1, font, 0);
  EXPECT_GE(missing, 0);
  ASSERT_EQ(DrawTextToHandleW(10, 20, u"\U0001F600\U00020B9F", 0, 0xFFFFFF, font, 0, 0), 0);
}

TEST_F(FontDataTest, GlyphImagesReplaceTheirCharacterAndStopAt256) {
  Start();
  const std::vector<uint8_t> file = WriteFontData(Spec(1, 0, false));
  const int font = Load(file);
  ASSERT_NE(font, -1);
  const int small = MakeScreenGraph(4, 5);
  const int large = MakeScreenGraph(9, 11);
  ASSERT_EQ(AddGlyphImageToFontW(font, u"A", small, 1, 2, 7), 0);
  ASSERT_EQ(AddGlyphImageToFontW(font, u"A", large, 0, 0, 12), 0);
  FontHandleData* data = GetFontHandleData(font);
  ASSERT_EQ(data->imageGlyphCount, 1);
  EXPECT_EQ(data->imageGlyphs[0].cellIndex, large);
  EXPECT_EQ(data->imageGlyphs[0].width, 9);
  EXPECT_EQ(data->imageGlyphs[0].height, 11);
  EXPECT_EQ(GetTextWidthToHandleW(u"A", 0, -1, font, 0), 12);
  for (char16_t c = 0x100; c < 0x100 + 255; ++c) {
    const char16_t text[2] = {c, 0};
    ASSERT_EQ(AddGlyphImageToFontW(font, text, small, 0, 0, 4), 0);
  }
  EXPECT_EQ(AddGlyphImageToFontW(font, u"Z", small, 0, 0, 4), -1);
  EXPECT_EQ(AddGlyphImageToFontW(font, u"A", small, 0, 0, 4), 0);
  EXPECT_EQ(AddGlyphImageToFontW(12345, u"A", small, 0, 0, 4), -1);
}

TEST_F(FontDataTest, WithoutPlatformFontsTheDefaultFontIsTheBuiltInOne) {
  platform::SetFontCreationFailsForTest(true);
  Start();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    FontHandleData* font = GetFontHandleData(-2);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(FontManager.builtIn, 1);
    EXPECT_EQ(font->imageGlyphCount, 128);
    EXPECT_EQ(BuiltInFontGraphsExist(), 1);
    EXPECT_EQ(GetTextWidthToHandle("Hello", -1, -2, 0), 40);
    FillMemImg(&GraphicsSystem.mainScreen, nullptr, 0);
    ASSERT_EQ(DrawTextToHandle(10, 20, "Hello", 0x00FF00, -2, 0, 0), 0);
    // Glyphs of 8 pixels in the text colour, nothing outside their cells.
    for (int i = 0; i < 5; ++i) EXPECT_GT(Lit(10 + 8 * i, 20, 18 + 8 * i, 36, 0x00FF00), 8) << i;
    EXPECT_EQ(Lit(0, 0, 640, 480, 0x00FF00), Lit(10, 20, 50, 36, 0x00FF00));
    EXPECT_EQ(Lit(0, 0, 640, 480, 0xFF00FF), 0);
    // The manager's end frees the sheet and the graphs; a new start
    // unpacks the sheet again from its already decoded bytes.
    ASSERT_EQ(EndFontManager(), 0);
    EXPECT_EQ(BuiltInFontGraphsExist(), 0);
    FontManager = FontManagerState{};
    ASSERT_EQ(StartFontManager(), 0);
  }
}

// A device restore rebuilds every font under its handle: the built-in default
// keeps its 128 glyph images (it draws nothing else) and every font its
// spacing, line spacing and text encoding.
TEST_F(FontDataTest, ARestoreKeepsTheBuiltInDefaultFontDrawingWithItsSettings) {
  platform::SetFontCreationFailsForTest(true);
  Start();
  const int font = GetDefaultFontHandle();
  ASSERT_NE(font, -1);
  ASSERT_EQ(FontManager.builtIn, 1);
  const int loaded = Load(WriteFontData(Spec(1, 0, false)));
  ASSERT_NE(loaded, -1);
  for (int handle : {font, loaded}) {
    ASSERT_EQ(SetFontHandleSpacing(2, handle), 0);
    ASSERT_EQ(SetFontHandleLineSpacing(20, handle), 0);
    ASSERT_EQ(SetFontHandleCharCode(CharCodeUtf8, handle), 0);
  }
  const int width = GetTextWidthToHandle("Hello", -1, -2, 0);
  EXPECT_EQ(width, 40 + 5 * 2);

  ASSERT_EQ(Graphics_Image_RunRestoreHandler(), 0);
  for (int handle : {font, loaded}) {
    SCOPED_TRACE(handle);
    const FontHandleData* rebuilt = GetFontHandleData(handle);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->spacing, 2);
    EXPECT_EQ(rebuilt->lineSpacingSet, 1);
    EXPECT_EQ(rebuilt->lineSpacing, 20);
    EXPECT_EQ(GetFontHandleCharCodeFormat(handle), CharCodeUtf8);
  }
  EXPECT_EQ(GetDefaultFontHandle(), font);
  EXPECT_EQ(FontManager.builtIn, 1);
  EXPECT_EQ(GetFontHandleData(font)->imageGlyphCount, 128);
  EXPECT_EQ(GetTextWidthToHandle("Hello", -1, -2, 0), width);
  ASSERT_EQ(DrawTextToHandle(10, 20, "Hello", 0x00FF00, -2, 0, 0), 0);
  for (int i = 0; i < 5; ++i) EXPECT_GT(Lit(10 + 10 * i, 20, 18 + 10 * i, 36, 0x00FF00), 8) << i;
}

// One glyph graph deleted from outside: the next use of the default font makes
// a fresh set of 128 and lets the old survivors go, so none leaks and none
// can later clear a slot of the new set.
TEST_F(FontDataTest, ALostGlyphGraphRemakesTheWholeSetWithoutKeepingTheOld) {
  platform::SetFontCreationFailsForTest(true);
  Start();
  FontHandleData* font = GetFontHandleData(-2);
  ASSERT_NE(font, nullptr);
  ASSERT_EQ(font->imageGlyphCount, 128);
  std::vector<int> old;
  for (int i = 0; i < 128; ++i) old.push_back(font->imageGlyphs[i].cellIndex);
  const int graphs = HandleTypeTable[HandleTypeGraph].count;
  ASSERT_EQ(DeleteGraphHandle(old[5]), 0);
  EXPECT_EQ(BuiltInFontGraphsExist(), 0);

  font = GetFontHandleData(-2);
  ASSERT_NE(font, nullptr);
  ASSERT_EQ(font->imageGlyphCount, 128);
  EXPECT_EQ(HandleTypeTable[HandleTypeGraph].count, graphs);
  for (int i = 0; i < 128; ++i) {
    EXPECT_EQ(LookupHandleData(old[static_cast<size_t>(i)]), nullptr) << i;
    EXPECT_NE(LookupHandleData(font->imageGlyphs[i].cellIndex), nullptr) << i;
  }
  EXPECT_EQ(BuiltInFontGraphsExist(), 1);
  EXPECT_EQ(GetTextWidthToHandle("Hello", -1, -2, 0), 40);
}

}  // namespace
