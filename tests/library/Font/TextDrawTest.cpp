// Text measuring with a fake font (advance 8, height 16), and text drawn on
// the software screens of 16 and 32 bits with the installed fonts: body and
// edge colours, the work image's alphas, vertical text, and nothing outside
// the text's box.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Font/FontManager.h"
#include "Font/GlyphCache.h"
#include "Font/TextDraw.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphicsScreen.h"
#include "Image/ColorFormat.h"
#include "Main/CharCode.h"
#include "SoftRender/ClipRect.h"
#include "SoftRender/MemImgDraw.h"
#include "SoftRender/MemImgDrawState.h"
#include "platform/Paths.h"
#include "platform/gdi/FontResources.h"
#include "tests/fixtures/BitmapFontWriter.h"
#include "tests/library/Graphics/GraphicsFixture.h"
#include "tests/support/ScratchFolder.h"

namespace {

// A memory-image font without a platform font; its glyphs are put in by hand.
struct FakeFont {
  std::unique_ptr<FontHandleData> data = std::make_unique<FontHandleData>();
  FakeFont() {
    data->type = RZ_FONTTYPE_NORMAL;
    data->metrics.maxWidth = 8;
    data->metrics.height = 16;
    data->fontData = 1;  // no platform rasteriser: missing glyphs stay missing
    FontCreationSettings settings{};
    settings.cacheCellCount = 64;
    EXPECT_EQ(SetupFontMemoryCache(settings, data.get()), 0);
  }
  ~FakeFont() { ReleaseFontMemoryCache(data.get()); }
  void Add(char16_t code, int advance = 8) {
    GlyphCacheEntry* cell = &data->cells[data->nextCell++];
    ASSERT_EQ(RenderGlyphToCache(data.get(), cell, code, 0, 1, 0, nullptr, 0, 0, 0, 0, 0, advance, 0), 0);
  }
  int Measure(const char16_t* text, int vertical, int size[2], int scaleFlag = 0, double scale = 1.0) {
    return DrawTextCore(0, 0, 0, 0, 0, 1, scaleFlag, scale, 1.0, 0, 0, 0, 0, text, 0, nullptr, nullptr, 1,
                        data.get(), 0, -1, vertical, size);
  }
};

TEST(TextMeasure, LinesSpacingKerningAndMissingGlyphs) {
  FakeFont font;
  // Cells take their run of kerning pairs when they are filled.
  KerningPair pairs[] = {{u'A', u'B', -3, 0}, {u'B', u'A', 5, 0}};
  font.data->kerning = pairs;
  font.data->metrics.kerningPairCount = 2;
  for (char16_t c : std::u16string(u"ABC")) font.Add(c);
  font.data->metrics.kerningPairCount = 0;
  int size[2] = {};
  EXPECT_EQ(font.Measure(u"AB\nC", 0, size), 16);
  EXPECT_EQ(size[0], 16);
  EXPECT_EQ(size[1], 32);
  EXPECT_EQ(font.Measure(u"AB\nC", 1, size), 16);
  EXPECT_EQ(size[0], 32);
  EXPECT_EQ(size[1], 16);
  EXPECT_EQ(font.Measure(u"", 0, size), 0);

  // A line spacing moves the lines apart but not the last line's share.
  font.data->lineSpacingSet = 1;
  font.data->lineSpacing = 20;
  font.Measure(u"A\nB\nC", 0, size);
  EXPECT_EQ(size[1], 20 + 20 + 16);
  font.data->lineSpacingSet = 0;

  // Spacing counts after every character, the last one included.
  font.data->spacing = 2;
  EXPECT_EQ(font.Measure(u"A", 0, size), 10);
  // A character the font cannot make advances by the spacing alone.
  EXPECT_EQ(font.Measure(u"AZ", 0, size), 12);
  font.data->spacing = 0;

  // Kerning after the first character of a pair, never after the last one.
  font.data->metrics.kerningPairCount = 2;
  EXPECT_EQ(font.Measure(u"AB", 0, size), 13);
  EXPECT_EQ(font.Measure(u"BA", 0, size), 21);
  EXPECT_EQ(font.Measure(u"B", 0, size), 8);
  font.data->kerning = nullptr;
  font.data->metrics.kerningPairCount = 0;

  // A memory-image cache refuses scaling.
  EXPECT_EQ(font.Measure(u"AB", 0, size, 1, 2.0), -1);
  // Measuring leaves the text-drawing flag down.
  EXPECT_EQ(GraphicsDrawState.textDrawing, 0);
}

TEST(TextMeasure, SurrogatePairsAndVariationSelectorsAreOneCharacter) {
  FakeFont font;
  int size[2] = {};
  // Characters the font cannot make: only the spacing counts, once per character.
  font.data->spacing = 3;
  EXPECT_EQ(font.Measure(u"\U00020B9F\U000E0100A", 0, size), 6);
}

class TextDrawTest : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    SetCharCode(CharCodeUtf8);
    FontManager = FontManagerState{};
  }
  void TearDown() override {
    GraphicsTest::TearDown();
    FontManager = FontManagerState{};
  }

  void Start(int depth) {
    ASSERT_EQ(SetScreenMode(640, 480, depth, 60), 0);
    ASSERT_EQ(StartGraphics(), 0);
    ASSERT_EQ(GraphicsScreen.colorDepth, depth);
    SetBlendMode(0, 255);
    FillMemImg(&GraphicsSystem.mainScreen, nullptr, 0);
  }

  static uint32_t Pixel(int x, int y) {
    const MEMIMG& screen = GraphicsSystem.mainScreen;
    const int bytes = MemImgBytesPerPixel(screen);
    uint32_t value = 0;
    std::memcpy(&value, screen.pixels + y * screen.base->pitch + x * bytes, bytes);
    return bytes == 4 ? value & 0xFFFFFF : value;
  }

  // Every pixel's value, with the box of the non-zero ones.
  struct Drawn {
    std::map<uint32_t, int> counts;
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  };
  static Drawn Read() {
    Drawn out;
    const MEMIMG& screen = GraphicsSystem.mainScreen;
    for (int y = 0; y < screen.height; ++y) {
      for (int x = 0; x < screen.width; ++x) {
        const uint32_t value = Pixel(x, y);
        if (value == 0) continue;
        ++out.counts[value];
        out.left = std::min(out.left, x);
        out.top = std::min(out.top, y);
        out.right = std::max(out.right, x + 1);
        out.bottom = std::max(out.bottom, y + 1);
      }
    }
    return out;
  }
};

TEST_F(TextDrawTest, TheDefaultFontDrawsPlainAndEdgeTextInItsColours) {
  for (int depth : {16, 32}) {
    SCOPED_TRACE(depth);
    Start(depth);
    const uint32_t white = depth == 32 ? 0xFFFFFF : 0xFFFF;
    const uint32_t red = depth == 32 ? 0xFF0000 : 0xF800;
    int size[2] = {};
    FontHandleData* font = GetFontHandleData(-2);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(std::u16string(font->faceNameW), u"ＭＳ ゴシック");
    const int width = GetTextWidthToHandle("ABC日本", -1, -2, 0);
    EXPECT_GT(width, 3 * 8);
    DrawTextCore(0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, u"ABC日本", 0, nullptr, nullptr, 1, font, 0, -1, 0, size);
    EXPECT_EQ(size[0], width);

    ASSERT_EQ(DrawTextToHandle(10, 20, "ABC日本", white, -2, red, 0), 0);
    Drawn drawn = Read();
    EXPECT_EQ(drawn.counts.size(), 1u);
    EXPECT_GT(drawn.counts[white], 50);
    EXPECT_GE(drawn.left, 10);
    EXPECT_LE(drawn.right, 10 + width);
    EXPECT_GE(drawn.top, 20 - (font->metrics.topTrim >> 1));
    EXPECT_LE(drawn.bottom, 20 + font->metrics.height);
    // The same colour under a colour scale: the scaled colour.
    SetDrawColorScale(255, 0, 0);
    FillMemImg(&GraphicsSystem.mainScreen, nullptr, 0);
    ASSERT_EQ(DrawTextToHandle(10, 20, "ABC日本", white, -2, red, 0), 0);
    EXPECT_EQ(Read().counts[red], drawn.counts[white]);
    SetDrawColorScale(255, 255, 255);

    // An edge font: body in the text colour, outline in the edge colour.
    FillMemImg(&GraphicsSystem.mainScreen, nullptr, 0);
    const int edge = CreateFontToHandle(nullptr, 16, 6, RZ_FONTTYPE_EDGE, -1, 1, 0, -1);
    ASSERT_NE(edge, -1);
    ASSERT_EQ(DrawTextToHandle(10, 20, "ABC日本", white, edge, red, 0), 0);
    drawn = Read();
    EXPECT_EQ(drawn.counts.size(), 2u);
    EXPECT_GT(drawn.counts[red], drawn.counts[white] / 2);
    // Every body pixel is surrounded by body or edge on its four sides.
    for (int y = drawn.top; y < drawn.bottom; ++y) {
      for (int x = drawn.left; x < drawn.right; ++x) {
        if (Pixel(x, y) != white) continue;
        for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) EXPECT_NE(Pixel(x + dx, y + dy), 0u);
      }
    }
    graphics_test::ResetGraphics();
    LibraryFrame.started = 0;
    FontManager = FontManagerState{};
  }
}

TEST_F(TextDrawTest, AntiAliasedTextGoesThroughTheWorkImageWithItsAlphas) {
  for (int depth : {16, 32}) {
    SCOPED_TRACE(depth);
    Start(depth);
    const uint32_t white = depth == 32 ? 0xFFFFFF : 0xFFFF;
    const uint32_t black = 0;
    for (int type : {RZ_FONTTYPE_ANTIALIASING, RZ_FONTTYPE_ANTIALIASING_EDGE, RZ_FONTTYPE_ANTIALIASING_4X4,
                     RZ_FONTTYPE_ANTIALIASING_EDGE_4X4, RZ_FONTTYPE_ANTIALIASING_8X8,
                     RZ_FONTTYPE_ANTIALIASING_EDGE_8X8, RZ_FONTTYPE_ANTIALIASING_16X16}) {
      SCOPED_TRACE(type);
      const int font = CreateFontToHandle(nullptr, 24, 6, type, -1, 1, 0, -1);
      ASSERT_NE(font, -1);
      // Straight into the glyph writer: the work image's pixels and alphas.
      MEMIMG& work = GraphicsSystem.textAlphaImage;
      FillMemImg(&work, nullptr, 0);
      const platform::RECT clip{0, 0, 200, 60};
      DrawTextCore(1, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, u"日本A", white, &work, &clip, 1,
                   GetFontHandleData(font), black, -1, 0, nullptr);
      std::set<uint32_t> alphas;
      std::set<uint32_t> colours;
      const int bytes = MemImgBytesPerPixel(work);
      ASSERT_EQ(bytes, 4);
      for (int y = 0; y < work.height; ++y) {
        for (int x = 0; x < work.width; ++x) {
          uint32_t value = 0;
          std::memcpy(&value, work.pixels + y * work.base->pitch + x * 4, 4);
          if (value == 0) continue;
          EXPECT_TRUE(x < 200 && y < 60);
          alphas.insert(depth == 32 ? value >> 24 : (value >> 16) & 0xFF);
          colours.insert(depth == 32 ? value & 0xFFFFFF : value & 0xFFFF);
        }
      }
      const bool edge = (type & 1) != 0;
      ASSERT_FALSE(alphas.empty());
      EXPECT_EQ(*alphas.rbegin(), edge ? 255u : 240u);
      if (!edge) {
        EXPECT_EQ(colours, std::set<uint32_t>{white});
        for (uint32_t alpha : alphas) EXPECT_EQ(alpha % 16, 0u);
      }

      // On the screen the work image is blended in: the brightest pixel is
      // white at alpha 240 as the renderer blends it, or whole for an edge font.
      FillMemImg(&GraphicsSystem.mainScreen, nullptr, 0);
      ASSERT_EQ(DrawTextToHandleW(30, 40, u"日本A", -1, white, font, black, 0), 0);
      const Drawn drawn = Read();
      ASSERT_FALSE(drawn.counts.empty());
      EXPECT_GE(drawn.left, 30);
      EXPECT_GE(drawn.top, 40 - 2);
      EXPECT_LE(drawn.bottom, 40 + GetFontHandleData(font)->metrics.height);
      const uint32_t brightest = drawn.counts.rbegin()->first;
      if (depth == 32) {
        EXPECT_EQ(brightest, edge ? 0xFFFFFFu : 0xEFEFEFu);
      } else {
        EXPECT_EQ(brightest & 0xF800, edge ? 0xF800u : 0xE800u);
      }
      FreeHandle(font, 0, nullptr);
    }
    graphics_test::ResetGraphics();
    LibraryFrame.started = 0;
    FontManager = FontManagerState{};
  }
}

// A colour code as the screen makes it sets the format's unused bits: smoothed
// text drawn in it keeps its edges' levels.
TEST_F(TextDrawTest, SmoothedTextInAScreenColourCodeKeepsItsLevels) {
  Start(32);
  const int font = CreateFontToHandle(nullptr, 22, 0, RZ_FONTTYPE_ANTIALIASING_8X8, -1, 0, 0, -1);
  ASSERT_NE(font, -1);
  const uint32_t white = MakeColorCode(255, 255, 255);
  ASSERT_NE(white & 0xFF000000u, 0u);
  ASSERT_EQ(DrawTextToHandleW(30, 40, u"日本A", -1, white, font, 0, 0), 0);
  const Drawn drawn = Read();
  EXPECT_GT(drawn.counts.size(), 8u);
  EXPECT_EQ(drawn.counts.rbegin()->first, 0xEFEFEFu);
}

TEST_F(TextDrawTest, VerticalTextIsTheHorizontalGlyphTurnedAQuarterClockwise) {
  Start(32);
  const int font = CreateFontToHandle(nullptr, 16, 6, RZ_FONTTYPE_EDGE, -1, 1, 0, -1);
  ASSERT_NE(font, -1);
  FontHandleData* data = GetFontHandleData(font);
  ASSERT_EQ(DrawTextToHandleW(100, 100, u"あ", -1, 0xFFFFFF, font, 0xFF0000, 0), 0);
  const GlyphCacheEntry* glyph = FindCachedGlyph(data, u'あ', 0);
  ASSERT_NE(glyph, nullptr);
  const int t = data->metrics.topTrim >> 1;
  const int H = data->metrics.height;
  std::vector<uint32_t> horizontal;
  for (int j = 0; j < glyph->height; ++j) {
    for (int i = 0; i < glyph->width; ++i) horizontal.push_back(Pixel(100 + glyph->drawX + i, 100 - t + glyph->drawY + j));
  }
  FillMemImg(&GraphicsSystem.mainScreen, nullptr, 0);
  ASSERT_EQ(DrawTextToHandleW(100, 100, u"あ", -1, 0xFFFFFF, font, 0xFF0000, 1), 0);
  int k = 0;
  int lit = 0;
  for (int j = 0; j < glyph->height; ++j) {
    for (int i = 0; i < glyph->width; ++i, ++k) {
      const uint32_t turned = Pixel(100 - t + H - glyph->drawY - 1 - j, 100 + glyph->drawX + i);
      EXPECT_EQ(turned, horizontal[k]) << i << "," << j;
      lit += turned != 0 ? 1 : 0;
    }
  }
  EXPECT_GT(lit, 20);
  // Half outside the clip rectangle's left side: only the rows inside it.
  FillMemImg(&GraphicsSystem.mainScreen, nullptr, 0);
  SetDrawClipRect(110, 0, 640, 480);
  ASSERT_EQ(DrawTextToHandleW(100, 100, u"あ", -1, 0xFFFFFF, font, 0xFF0000, 1), 0);
  const Drawn drawn = Read();
  EXPECT_GE(drawn.left, 110);
  ASSERT_FALSE(drawn.counts.empty());
}

// Adding onto black at full strength leaves the same pixels as drawing: text
// through the work image must land where the direct draw puts it, every
// column of vertical text included, cut only to the text's measured block.
TEST_F(TextDrawTest, TextThroughTheWorkImageLandsWhereItsDirectDrawDoes) {
  Start(32);
  const int font = CreateFontToHandle(nullptr, 16, 6, RZ_FONTTYPE_EDGE, -1, 1, 0, -1);
  ASSERT_NE(font, -1);
  EXPECT_GT(GetFontHandleData(font)->metrics.topTrim, 0);
  const MEMIMG& screen = GraphicsSystem.mainScreen;
  const int x = 300;
  const int y = 200;
  for (const char16_t* text : {u"あ", u"あい\nうえ\nお"}) {
    for (int vertical : {0, 1}) {
      SCOPED_TRACE(testing::Message() << testing::PrintToString(std::u16string(text)) << " vertical " << vertical);
      int size[2] = {};
      DrawTextCore(0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, text, 0, nullptr, nullptr, 1, GetFontHandleData(font), 0,
                   -1, vertical, size);
      // Vertical text puts its first column at x and the later ones left of it.
      const FontMetricBlock& metrics = GetFontHandleData(font)->metrics;
      const int left = vertical != 0 ? x - (size[0] - (metrics.height - metrics.topTrim)) : x;
      std::vector<uint32_t> drawn[2];
      for (int mode : {0, 2}) {
        FillMemImg(&GraphicsSystem.mainScreen, nullptr, 0);
        SetBlendMode(mode, 255);
        ASSERT_EQ(DrawTextToHandleW(x, y, text, -1, 0xFFFFFF, font, 0xFF0000, vertical), 0);
        for (int py = 0; py < screen.height; ++py) {
          for (int px = 0; px < screen.width; ++px) drawn[mode / 2].push_back(Pixel(px, py));
        }
      }
      SetBlendMode(0, 255);
      int lit = 0;
      int bad = 0;
      for (int py = 0; py < screen.height; ++py) {
        for (int px = 0; px < screen.width; ++px) {
          const size_t at = static_cast<size_t>(py) * screen.width + px;
          const bool inBlock = px >= left && px < left + size[0] && py >= y && py < y + size[1];
          lit += inBlock && drawn[0][at] != 0 ? 1 : 0;
          if (drawn[1][at] != (inBlock ? drawn[0][at] : 0u) && ++bad <= 5) ADD_FAILURE() << px << "," << py;
        }
      }
      EXPECT_EQ(bad, 0);
      EXPECT_GT(lit, 60);
    }
  }
}

TEST_F(TextDrawTest, BlendedTextTakesAColourKeyApartFromItsColours) {
  Start(16);
  const int font = CreateFontToHandle(nullptr, 16, 6, RZ_FONTTYPE_EDGE, -1, 1, 0, -1);
  ASSERT_NE(font, -1);
  // The key would equal the text colour: it moves on past both colours.
  GraphicsSystem.textImage.base->transparentColor = 0x001F;
  SetBlendMode(1, 128);
  FillMemImg(&GraphicsSystem.mainScreen, nullptr, 0);
  ASSERT_EQ(DrawTextToHandleW(10, 10, u"AB", -1, 0x001F, font, 0x0020, 0), 0);
  EXPECT_EQ(GraphicsSystem.textImage.base->transparentColor, 0x0021u);
  const Drawn drawn = Read();
  ASSERT_FALSE(drawn.counts.empty());
  // Half of the text colour over black; half of the edge's one green step
  // is nothing.
  EXPECT_EQ(drawn.counts.size(), 1u);
  EXPECT_GT(drawn.counts.count(0x000F) != 0 ? drawn.counts.at(0x000F) : 0, 20);
  EXPECT_GE(drawn.left, 10);
  int saved[4];
  GetDrawClipRect(saved);
  EXPECT_EQ(saved[2], 640);
}

TEST_F(TextDrawTest, ARasterFaceDrawsItsStrikeThroughTextOutput) {
  // A face without outlines, as games ship ".fon" and ".fnt" files: every
  // type draws the strike's own pixels, the anti-aliased ones as their plain
  // counterparts at the strike's size.
  ScratchFolder folder("raster_text");
  const font_fixtures::BitmapFontSpec spec = font_fixtures::FixtureRasterFont();
  const std::u16string path =
      platform::Utf8ToUtf16(folder.Write("game.fnt", font_fixtures::WriteBitmapFontFile(spec)).string());
  ASSERT_EQ(platform::AddFontResourceExW(path.c_str(), platform::FR_PRIVATE, nullptr), 1);
  Start(32);
  const int widthA = spec.width('A');
  const int widthB = spec.width('B');
  for (const int type : {static_cast<int>(RZ_FONTTYPE_NORMAL), static_cast<int>(RZ_FONTTYPE_ANTIALIASING_4X4)}) {
    SCOPED_TRACE(type);
    FillMemImg(&GraphicsSystem.mainScreen, nullptr, 0);
    const int handle = CreateFontToHandle("Fixture Raster", 16, -1, type, -1, -1, 0, -1);
    ASSERT_NE(handle, -1);
    FontHandleData* font = GetFontHandleData(handle);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->platform.textOutput, 1);
    EXPECT_EQ(font->type, static_cast<uint32_t>(RZ_FONTTYPE_NORMAL));
    EXPECT_EQ(GetTextWidthToHandle("AB", -1, handle, 0), widthA + widthB);
    ASSERT_EQ(DrawTextToHandle(10, 20, "AB", 0xFFFFFF, handle, 0, 0), 0);
    int bad = 0;
    for (int y = 0; y < 60; ++y) {
      for (int x = 0; x < 60; ++x) {
        bool set = false;
        if (y >= 20 && x >= 10 && x < 10 + widthA) set = spec.pixel('A', x - 10, y - 20);
        if (y >= 20 && x >= 10 + widthA && x < 10 + widthA + widthB) set = spec.pixel('B', x - 10 - widthA, y - 20);
        if (Pixel(x, y) != (set ? 0xFFFFFFu : 0u) && ++bad <= 5) ADD_FAILURE() << x << "," << y;
      }
    }
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(FreeHandle(handle, 0, nullptr), 0);
  }
  EXPECT_TRUE(platform::RemoveFontResourceExW(path.c_str(), platform::FR_PRIVATE, nullptr));
}

TEST_F(TextDrawTest, BadHandlesAndEmptyTexts) {
  Start(32);
  EXPECT_EQ(DrawTextToHandleW(0, 0, nullptr, -1, 0xFFFFFF, -2, 0, 0), 0);
  EXPECT_EQ(DrawTextToHandleW(0, 0, u"", -1, 0xFFFFFF, -2, 0, 0), 0);
  EXPECT_EQ(DrawTextToHandleW(0, 0, u"AB", 0, 0xFFFFFF, -2, 0, 0), 0);
  EXPECT_EQ(Read().counts.size(), 0u);
  EXPECT_EQ(DrawTextToHandleW(0, 0, u"AB", -1, 0xFFFFFF, 12345, 0, 0), -1);
  EXPECT_EQ(GetTextWidthToHandleW(u"AB", 0, -1, 12345, 0), -1);
  EXPECT_EQ(GetTextWidthToHandle("AB", -1, 12345, 0), -1);
  // A limit measures only the prefix.
  EXPECT_EQ(GetTextWidthToHandle("ABCD", 2, -2, 0), GetTextWidthToHandle("AB", -1, -2, 0));
  EXPECT_EQ(GetTextWidthWithDefaultFont("AB", -1, 0), GetTextWidthToHandleW(u"AB", 0, -1, -2, 0));
  EXPECT_EQ(GetScaledTextWidthToHandleW(2.0, u"AB", 0, -1, -2, 0), -1);
}

}  // namespace

namespace {

// The char-code calls as the text's plain conversion into the wide code,
// measured and drawn: each text converted whole before its measure.
std::u16string ReferenceWide(const std::string& text, int encoding) {
  const int bytes = CodeStrConvert(text.c_str(), -1, encoding, nullptr, 0, GetCurrentWideCode());
  std::u16string out(static_cast<size_t>(std::max(bytes, 2)) / 2 + 1, u'\0');
  CodeStrConvert(text.c_str(), -1, encoding, out.data(), out.size() * 2, GetCurrentWideCode());
  out.resize(std::char_traits<char16_t>::length(out.c_str()));
  return out;
}

int ReferenceWidth(const std::string& text, int limit, int font, int encoding) {
  if (limit < 0) return GetTextWidthToHandleW(ReferenceWide(text, encoding).c_str(), 0, -1, font, 0);
  const int units = std::min(static_cast<int>(text.size()), limit);
  return GetTextWidthToHandleW(ReferenceWide(text.substr(0, static_cast<size_t>(units)), encoding).c_str(), 0,
                               units, font, 0);
}

std::vector<uint8_t> ScreenBytes() {
  const MEMIMG& screen = GraphicsSystem.mainScreen;
  const uint8_t* top = screen.pixels;
  return std::vector<uint8_t>(top, top + static_cast<size_t>(screen.height) * screen.base->pitch);
}

TEST_F(TextDrawTest, CharCodeTextsMeasureAndDrawAsTheirWideConversion) {
  Start(32);
  const int font = CreateFontToHandle(nullptr, 12, 6, RZ_FONTTYPE_ANTIALIASING, -1, -1, 0, -1);
  ASSERT_NE(font, -1);
  // Pieces that make valid and broken UTF-8 and Shift-JIS alike.
  const std::vector<std::string> pieces = {"A", "g ", "\n", "\xE6\x97\xA5", "\xE3\x81\x82", "\x82\xA0",
                                           "\x88\x9F", "\xF0\x9F\x98\x80", "\xC3", "\x81", "\xFF", "~",
                                           "\\", "|"};
  std::mt19937 random(117);
  // UTF-8 comes again last: the encoding remembered between texts changes back.
  for (int encoding : {CharCodeUtf8, CharCodeShiftJis, CharCodeWestern, CharCodeUhc, CharCodeUtf8}) {
    ASSERT_EQ(SetFontHandleCharCode(encoding, font), 0);
    for (int round = 0; round < 120; ++round) {
      std::string text;
      // Short texts (a glyph, a word) and ones past any in-place buffer.
      const int count = round % 4 == 0 ? static_cast<int>(random() % 120) : static_cast<int>(random() % 6) + 1;
      for (int i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
      const int limit = round % 3 == 0 ? -1 : static_cast<int>(random() % (text.size() + 2));
      SCOPED_TRACE(testing::Message() << encoding << " " << testing::PrintToString(text) << " limit " << limit);
      EXPECT_EQ(GetTextWidthToHandle(text.c_str(), limit, font, 0), ReferenceWidth(text, limit, font, encoding));
      if (round % 8 != 0) continue;
      FillMemImg(&GraphicsSystem.mainScreen, nullptr, 0);
      ASSERT_EQ(DrawTextToHandleW(5, 7, ReferenceWide(text, encoding).c_str(), -1, 0xFFEECC, font, 0, 0), 0);
      const std::vector<uint8_t> expected = ScreenBytes();
      FillMemImg(&GraphicsSystem.mainScreen, nullptr, 0);
      ASSERT_EQ(DrawTextToHandle(5, 7, text.c_str(), 0xFFEECC, font, 0, 0), 0);
      EXPECT_TRUE(ScreenBytes() == expected);
    }
  }
}

TEST_F(TextDrawTest, ScaledAndRotatedTextAreThePlainTextThroughTheWorkImage) {
  Start(32);
  const int font = CreateFontToHandle(nullptr, 16, 6, RZ_FONTTYPE_NORMAL, -1, -1, 0, -1);
  ASSERT_NE(font, -1);
  const MEMIMG& screen = GraphicsSystem.mainScreen;
  ASSERT_EQ(DrawTextToHandleW(20, 30, u"Ab字", -1, 0x00FF00, font, 0, 0), 0);
  std::vector<uint32_t> plain(static_cast<size_t>(screen.width) * screen.height);
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) plain[static_cast<size_t>(y) * screen.width + x] = Pixel(x, y);
  }
  const Drawn drawn = Read();
  ASSERT_FALSE(drawn.counts.empty());

  // Rotated by 0 at scale 1: the text's point (5, 7) lands on (25, 37).
  FillMemImg(&GraphicsSystem.mainScreen, nullptr, 0);
  ASSERT_EQ(DrawRotatedTextToHandleW(25, 37, 1.0, 1.0, 5.0, 7.0, 0.0, 0x00FF00, font, 0, 0, u"Ab字", -1), 0);
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) {
      ASSERT_EQ(Pixel(x, y), plain[static_cast<size_t>(y) * screen.width + x]) << x << "," << y;
    }
  }

  // Scaled by 2 from the same origin: the whole work image is stretched to
  // twice the screen plus 3 pixels, so each text pixel becomes a block of
  // about 2 x 2 near its doubled place.
  FillMemImg(&GraphicsSystem.mainScreen, nullptr, 0);
  ASSERT_EQ(DrawScaledTextToHandleW(20, 30, 2.0, 2.0, u"Ab字", -1, 0x00FF00, font, 0, 0), 0);
  const Drawn scaled = Read();
  ASSERT_EQ(scaled.counts.size(), 1u);
  const int plainCount = drawn.counts.begin()->second;
  const int scaledCount = scaled.counts.begin()->second;
  EXPECT_GT(scaledCount, plainCount * 7 / 2);
  EXPECT_LT(scaledCount, plainCount * 9 / 2);
  auto plainLitNear = [&](int x, int y) {
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        const int px = x + dx;
        const int py = y + dy;
        if (px >= 0 && py >= 0 && px < screen.width && py < screen.height &&
            plain[static_cast<size_t>(py) * screen.width + px] != 0) {
          return true;
        }
      }
    }
    return false;
  };
  for (int y = scaled.top; y < scaled.bottom; ++y) {
    for (int x = scaled.left; x < scaled.right; ++x) {
      if (Pixel(x, y) != 0) {
        EXPECT_TRUE(plainLitNear(20 + (x - 20) / 2, 30 + (y - 30) / 2)) << x << "," << y;
      }
    }
  }
  // Rotated text holds no part of the work image once drawn.
  const int references = GraphicsSystem.textImage.base->refCount;
  for (double angle : {0.0, 0.5}) {
    ASSERT_EQ(DrawRotatedTextToHandleW(25, 37, 2.0, 1.5, 5.0, 7.0, angle, 0x00FF00, font, 0, 0, u"Ab字", -1), 0);
    EXPECT_EQ(GraphicsSystem.textImage.base->refCount, references);
  }
  // The draw area and the colour scale are as they were.
  int area[4];
  GetDrawClipRect(area);
  EXPECT_EQ(area[2], 640);
  EXPECT_EQ(area[3], 480);
  EXPECT_EQ(GraphicsDrawState.colorScale, 0xFFFFFFu);
}

// Colours as the screen makes them carry the format's unused bits, which the
// glyph writer drops: the work image's key must stay apart from what is
// written, or dark text, edges and colour-scaled text vanish in blended,
// scaled and rotated text.
TEST_F(TextDrawTest, DarkTextInScreenColourCodesSurvivesTheWorkImage) {
  Start(32);
  const int plain = CreateFontToHandle(nullptr, 16, 6, RZ_FONTTYPE_NORMAL, -1, -1, 0, -1);
  const int edged = CreateFontToHandle(nullptr, 16, 6, RZ_FONTTYPE_EDGE, -1, 1, 0, -1);
  ASSERT_NE(plain, -1);
  ASSERT_NE(edged, -1);
  const uint32_t black = MakeColorCode(0, 0, 0);
  const uint32_t white = MakeColorCode(255, 255, 255);
  ASSERT_NE(black, 0u);
  enum Kind { kPlain, kScaled, kRotated };
  const struct {
    const char* name;
    int font;
    uint32_t color, edge;
    int scale;  // colour scale, the same for all three channels
    int mode, param;
    Kind kind;
  } cases[] = {
      {"black blended", plain, black, black, 255, 1, 128, kPlain},
      {"black zoomed", plain, black, black, 255, 0, 255, kScaled},
      {"black zoomed blended", plain, black, black, 255, 1, 128, kScaled},
      {"black rotated", plain, black, black, 255, 0, 255, kRotated},
      {"black edge blended", edged, white, black, 255, 1, 128, kPlain},
      {"black edge zoomed", edged, white, black, 255, 0, 255, kScaled},
      {"white scaled to black, blended", plain, white, white, 0, 1, 128, kPlain},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FillMemImg(&GraphicsSystem.mainScreen, nullptr, 0xFFFFFF);
    GraphicsSystem.textImage.base->transparentColor = 0;
    SetDrawColorScale(c.scale, c.scale, c.scale);
    SetBlendMode(c.mode, c.param);
    switch (c.kind) {
      case kPlain: ASSERT_EQ(DrawTextToHandle(10, 10, "AW", c.color, c.font, c.edge, 0), 0); break;
      case kScaled: ASSERT_EQ(DrawScaledTextToHandleF(10, 10, 2.0, 2.0, "AW", c.color, c.font, c.edge, 0), 0); break;
      case kRotated:
        ASSERT_EQ(DrawRotatedTextToHandle(60, 60, 1.0, 1.0, 8.0, 8.0, 0.5, c.color, c.font, c.edge, 0, "AW"), 0);
        break;
    }
    SetBlendMode(0, 255);
    SetDrawColorScale(255, 255, 255);
    int darkened = 0;
    for (int y = 0; y < 120; ++y) {
      for (int x = 0; x < 120; ++x) darkened += Pixel(x, y) != 0xFFFFFFu ? 1 : 0;
    }
    EXPECT_GT(darkened, 20);
  }
}

// Zoomed text draws a few pixels past its own rectangle of the shared work
// image: what an earlier, larger text left there must not show.
TEST_F(TextDrawTest, ZoomedTextShowsNothingAnEarlierTextLeftInTheWorkImage) {
  Start(32);
  const MEMIMG& screen = GraphicsSystem.mainScreen;
  const size_t screenBytes = static_cast<size_t>(screen.height) * screen.base->pitch;
  for (int type : {RZ_FONTTYPE_NORMAL, RZ_FONTTYPE_ANTIALIASING}) {
    const int font = CreateFontToHandle(nullptr, 16, 6, type, -1, -1, 0, -1);
    ASSERT_NE(font, -1);
    MEMIMG& work = (type & 2) != 0 ? GraphicsSystem.textAlphaImage : GraphicsSystem.textImage;
    for (double zoom : {1.0, 2.0}) {
      SCOPED_TRACE(testing::Message() << "type " << type << " zoom " << zoom);
      const auto drawSmall = [&] {
        FillMemImg(&GraphicsSystem.mainScreen, nullptr, 0);
        EXPECT_EQ(DrawScaledTextToHandleF(100, 100, zoom, zoom, "i", 0xFFFFFF, font, 0, 0), 0);
        return std::vector<uint8_t>(screen.pixels, screen.pixels + screenBytes);
      };
      ASSERT_EQ(DrawScaledTextToHandleF(0, 0, zoom, zoom, "WWWW\nWWWW", 0xFFFFFF, font, 0, 0), 0);
      const std::vector<uint8_t> afterWide = drawSmall();
      FillMemImg(&work, nullptr, work.base->transparentColor);
      const std::vector<uint8_t> afterClean = drawSmall();
      EXPECT_TRUE(afterWide == afterClean);
    }
    FreeHandle(font, 0, nullptr);
  }
}

// Unrotated but mirrored: the text's far edges are floored, so a half pixel
// past the left or top edge counts as a whole one.
TEST_F(TextDrawTest, MirroredUnrotatedTextStretchesToItsFlooredEdges) {
  Start(32);
  const int font = CreateFontToHandle(nullptr, 16, 6, RZ_FONTTYPE_NORMAL, -1, -1, 0, -1);
  ASSERT_NE(font, -1);
  int size[2] = {};
  const auto measure = [&] {
    DrawTextCore(0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, u"A", 0, nullptr, nullptr, 1, GetFontHandleData(font), 0,
                 -1, 0, size);
  };
  measure();
  ASSERT_EQ(SetFontHandleSpacing(1 - size[0] % 2, font), 0);
  measure();
  // Odd sizes: both edges land on a half pixel.
  ASSERT_EQ(size[0] % 2, 1);
  ASSERT_EQ(size[1] % 2, 1);
  const MEMIMG& screen = GraphicsSystem.mainScreen;
  const size_t screenBytes = static_cast<size_t>(screen.height) * screen.base->pitch;
  ASSERT_EQ(DrawRotatedTextToHandleW(10, 10, -1.5, -1.5, 0, 0, 0.0, 0xFFFFFF, font, 0, 0, u"A", -1), 0);
  const std::vector<uint8_t> drawn(screen.pixels, screen.pixels + screenBytes);
  EXPECT_NE(Read().counts[0xFFFFFF], 0);
  // The same stretch of the text the work image still holds.
  FillMemImg(&GraphicsSystem.mainScreen, nullptr, 0);
  MEMIMG view{};
  MakeMemImgSubView(&view, &GraphicsSystem.textImage, 0, 0, size[0], size[1]);
  const platform::RECT floored{10, 10, static_cast<int>(std::floor(size[0] * -1.5 + 10)),
                               static_cast<int>(std::floor(size[1] * -1.5 + 10))};
  DrawMemImgStretched(GraphicsSystem.softwareTarget, &view, floored, 1, GraphicsSystem.blendImage);
  ReleaseMemImg(&view);
  EXPECT_TRUE(std::equal(drawn.begin(), drawn.end(), screen.pixels));
}

// The work-image draw the long way: the whole measured area (widened by half a
// cell for italics) filled with the key and drawn, where the library fills
// and draws only the glyphs' boxes. `key` is the key the library chose.
void DrawThroughWholeArea(int x, int y, const char16_t* text, uint32_t color, FontHandleData* font,
                          uint32_t edgeColor, int vertical, uint32_t key) {
  int size[2] = {};
  DrawTextCore(0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, text, 0, nullptr, nullptr, 1, font, 0, -1, vertical, size);
  int saved[4];
  std::copy(GraphicsDrawState.drawArea, GraphicsDrawState.drawArea + 4, saved);
  const uint32_t savedScale = GraphicsDrawState.colorScale;
  const auto setArea = [](const platform::RECT& area) {
    GraphicsDrawState.drawArea[0] = area.left;
    GraphicsDrawState.drawArea[1] = area.top;
    GraphicsDrawState.drawArea[2] = area.right;
    GraphicsDrawState.drawArea[3] = area.bottom;
    SetMemImgDrawArea(area);
  };
  const int widen = font->metrics.italic != 0 ? font->cacheWidth / 2 : 0;
  platform::RECT area{0, 0, size[0] + widen, size[1]};
  ClipRectInPlace(area, platform::RECT{0, 0, GraphicsScreen.width, GraphicsScreen.height});
  setArea(area);
  MEMIMG* work = (font->type & 2) != 0 ? &GraphicsSystem.textAlphaImage : &GraphicsSystem.textImage;
  FillMemImg(work, &area, key);
  // Vertical text: the first column where one column would be, the later
  // ones left of it; the blit moves them back.
  const int shift = vertical != 0 ? size[0] - (font->metrics.height - font->metrics.topTrim) : 0;
  DrawTextCore(1, shift, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, text, color, work, &area, 1, font, edgeColor, -1,
               vertical, nullptr);
  GraphicsDrawState.colorScale = 0xFFFFFF;
  SetMemImgDrawBright(0xFFFFFF);
  platform::RECT destination{x - shift, y, x - shift + area.right, y + area.bottom};
  ClipRectInPlace(destination, platform::RECT{saved[0], saved[1], saved[2], saved[3]});
  setArea(destination);
  DrawMemImgPlain(GraphicsSystem.softwareTarget, work, x - shift, y, 1, GraphicsSystem.blendImage);
  setArea(platform::RECT{saved[0], saved[1], saved[2], saved[3]});
  GraphicsDrawState.colorScale = savedScale;
  SetMemImgDrawBright(savedScale);
}

// Text through a work image fills and draws only its glyphs' boxes: the
// screen must come out as the whole-area draw leaves it, over random screens
// and stale work images, for every kind of font, both directions, blends,
// colour scales and positions past every edge of the screen and draw area.
TEST_F(TextDrawTest, WorkImageTextDrawsOnlyItsGlyphBoxesWithTheWholeAreaResult) {
  std::mt19937 random(2024);
  const auto randomize = [&](MEMIMG& image) {
    for (int y = 0; y < image.height; ++y) {
      uint8_t* row = image.pixels + static_cast<size_t>(y) * image.base->pitch;
      for (int x = 0; x + 4 <= image.base->pitch; x += 4) {
        const uint32_t value = static_cast<uint32_t>(random());
        std::memcpy(row + x, &value, 4);
      }
    }
  };
  const std::u16string letters = u"Ajgy W日本fi\n.|";
  for (int depth : {16, 32}) {
    SCOPED_TRACE(depth);
    ASSERT_EQ(SetScreenMode(128, 96, depth, 60), 0);
    ASSERT_EQ(StartGraphics(), 0);
    const MEMIMG& screen = GraphicsSystem.mainScreen;
    const size_t screenBytes = static_cast<size_t>(screen.height) * screen.base->pitch;
    // Caches of a few cells drop glyphs of the text being drawn.
    const struct {
      int type, size, edge, italic, cells;
    } fonts[] = {{RZ_FONTTYPE_ANTIALIASING, 12, -1, 0, 0},    {RZ_FONTTYPE_ANTIALIASING_EDGE, 20, 2, 0, 0},
                 {RZ_FONTTYPE_ANTIALIASING_4X4, 9, -1, 1, 0}, {RZ_FONTTYPE_ANTIALIASING_EDGE_8X8, 15, 1, 1, 0},
                 {RZ_FONTTYPE_NORMAL, 16, -1, 0, 0},          {RZ_FONTTYPE_EDGE, 13, 2, 1, 0},
                 {RZ_FONTTYPE_ANTIALIASING, 14, -1, 0, 3},    {RZ_FONTTYPE_EDGE, 12, 1, 0, 4}};
    for (const auto& kind : fonts) {
      SCOPED_TRACE(testing::Message() << "type " << kind.type << " size " << kind.size << " italic " << kind.italic
                                      << " cells " << kind.cells);
      SetFontCacheCellCount(kind.cells);
      const int handle = CreateFontToHandle(nullptr, kind.size, 6, kind.type, -1, kind.edge, kind.italic, -1);
      SetFontCacheCellCount(0);
      ASSERT_NE(handle, -1);
      FontHandleData* font = GetFontHandleData(handle);
      for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE(trial);
        std::u16string text;
        for (int i = 1 + static_cast<int>(random() % 6); i > 0; --i) text += letters[random() % letters.size()];
        const int x = static_cast<int>(random() % 200) - 40;
        const int y = static_cast<int>(random() % 160) - 40;
        const int vertical = static_cast<int>(random() % 3 == 0);
        const uint32_t color = random() & (depth == 32 ? 0xFFFFFF : 0xFFFF);
        const uint32_t edgeColor = random() & (depth == 32 ? 0xFFFFFF : 0xFFFF);
        // Plain fonts take the work image only when blended.
        const bool antiAliased = (kind.type & 2) != 0;
        const int mode = antiAliased && random() % 2 == 0 ? 0 : 1;
        SetBlendMode(mode, mode == 0 ? 255 : 1 + static_cast<int>(random() % 254));
        SetDrawColorScale(255, 255, 255);
        if (random() % 3 == 0) SetDrawColorScale(random() % 256, random() % 256, random() % 256);
        if (random() % 2 == 0) {
          SetDrawClipRect(static_cast<int>(random() % 40), static_cast<int>(random() % 40),
                          88 + static_cast<int>(random() % 40), 56 + static_cast<int>(random() % 40));
        } else {
          SetDrawClipRect(0, 0, 128, 96);
        }
        randomize(GraphicsSystem.mainScreen);
        randomize(GraphicsSystem.textImage);
        randomize(GraphicsSystem.textAlphaImage);
        const std::vector<uint8_t> before(screen.pixels, screen.pixels + screenBytes);
        ASSERT_EQ(DrawTextSoftware(x, y, text.c_str(), -1, color, font, edgeColor, vertical), 0);
        const std::vector<uint8_t> drawn(screen.pixels, screen.pixels + screenBytes);
        std::copy(before.begin(), before.end(), screen.pixels);
        randomize(GraphicsSystem.textImage);
        randomize(GraphicsSystem.textAlphaImage);
        const uint32_t key = antiAliased ? 0 : GraphicsSystem.textImage.base->transparentColor;
        DrawThroughWholeArea(x, y, text.c_str(), color, font, edgeColor, vertical, key);
        ASSERT_TRUE(std::equal(drawn.begin(), drawn.end(), screen.pixels));
      }
      FreeHandle(handle, 0, nullptr);
    }
    SetBlendMode(0, 255);
    SetDrawColorScale(255, 255, 255);
    graphics_test::ResetGraphics();
    LibraryFrame.started = 0;
    FontManager = FontManagerState{};
  }
}

TEST_F(TextDrawTest, TextureGlyphsArePlacedWithGraphsAndSpacesNever) {
  InstallRecordingBackend(2);
  RecordingBackendControl().caps.maxTextureSize = 4096;
  ASSERT_EQ(StartGraphics(), 0);
  const int font = CreateFontToHandle(nullptr, 16, 6, RZ_FONTTYPE_NORMAL, -1, -1, 0, -1);
  ASSERT_EQ(IsFontCacheTexture(font), 1);
  ClearRecordedCalls();
  ASSERT_EQ(DrawTextToHandleW(0, 0, u"A B\n\u3000C", -1, 0xFFFFFF, font, 0, 0), 0);
  // One image draw per glyph: the space and the wide space draw nothing.
  const auto isGlyph = [](const std::string& call) { return call.rfind("Graphics_D3D11_DrawImage(", 0) == 0; };
  const Calls drawn = RecordedCalls();
  EXPECT_EQ(std::count_if(drawn.begin(), drawn.end(), isGlyph), 3);
  EXPECT_EQ(GraphicsDrawState.textDrawing, 0);

  // Subtraction without the device's own: one emulation around the whole
  // string, its fills before the first glyph and after the last.
  SetBlendMode(3, 255);
  ClearRecordedCalls();
  ASSERT_EQ(DrawTextToHandleW(0, 0, u"AB", -1, 0xFFFFFF, font, 0, 0), 0);
  const Calls calls = RecordedCalls();
  const auto first = std::find_if(calls.begin(), calls.end(), isGlyph);
  ASSERT_NE(first, calls.end());
  const auto last = first + 1;
  ASSERT_TRUE(last != calls.end() && isGlyph(*last));
  const Calls before(calls.begin(), first);
  const Calls after(last + 1, calls.end());
  EXPECT_FALSE(before.empty());
  EXPECT_FALSE(after.empty());
  SetBlendMode(0, 255);
  // Without a device nothing is drawn or measured.
  RecordingBackendControl().hasDevice = 0;
  EXPECT_EQ(GetTextWidthToHandleW(u"A", 0, -1, font, 0), -1);
}

}  // namespace
