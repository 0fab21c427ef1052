// The memory-image glyph cache: cell sizing, conversion of each glyph kind
// into the cell, edges, eviction in fill order, the list of codes above
// 0xFFFF, and glyphs rasterised by the installed fonts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Font/GlyphCache.h"
#include "Font/PlatformFont.h"
#include "Windows/ApiTable.h"
#include "tests/doubles/LogDouble.h"

namespace {

// A font record with a memory-image cache and no platform font: glyphs come
// from the test as a fake source.
std::unique_ptr<FontHandleData> MakeCache(uint32_t type, int maxWidth, int height, int edge, int cells) {
  auto font = std::make_unique<FontHandleData>();
  font->type = type;
  font->edgeSize = edge;
  font->metrics.maxWidth = static_cast<uint16_t>(maxWidth);
  font->metrics.height = static_cast<uint16_t>(height);
  font->fontData = 1;  // no platform rasteriser behind it
  FontCreationSettings settings{};
  settings.cacheCellCount = cells;
  EXPECT_EQ(SetupFontMemoryCache(settings, font.get()), 0);
  return font;
}

struct CacheDeleter {
  void operator()(FontHandleData* font) const {
    ReleaseFontMemoryCache(font);
    ReleasePlatformFontData(font);
    delete font;
  }
};

// The cell's pixels as bytes (8-bit caches) or bits (1-bit caches), row by row.
std::vector<int> CellPixels(const FontHandleData& font, const GlyphCacheEntry& cell, int width, int height) {
  std::vector<int> out;
  const int c = font.cacheWidth;
  const uint8_t* top = font.memImage + static_cast<size_t>(cell.cellRow) * c * font.memImagePitch;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t* row = top + static_cast<size_t>(y) * font.memImagePitch;
      out.push_back(font.memImageBits == 1 ? (row[x >> 3] >> (7 - (x & 7))) & 1 : row[x]);
    }
  }
  return out;
}

TEST(GlyphCache, CellSizeAndMemoryImage) {
  const struct {
    uint32_t type;
    int maxWidth, height, edge;
    int cell, cells, pitch, bits, fontHeight;
  } cases[] = {
      {RZ_FONTTYPE_NORMAL, 20, 18, 0, 24, 0x50000 / (24 * 24), 3, 1, 18},
      {RZ_FONTTYPE_EDGE, 20, 18, 1, 24, 0x50000 / (24 * 24), 24, 8, 20},
      {RZ_FONTTYPE_ANTIALIASING_EDGE, 9, 17, 2, 22, 0x50000 / (22 * 22), 22, 8, 22},
      {RZ_FONTTYPE_ANTIALIASING, 60, 70, 0, 70, 0x50000 / (70 * 70) < 20 ? 20 : 0x50000 / (70 * 70), 70, 8, 70},
      {RZ_FONTTYPE_NORMAL, 300, 300, 0, 304, 20, 38, 1, 300},
  };
  for (const auto& row : cases) {
    auto font = MakeCache(row.type, row.maxWidth, row.height, row.edge, 0);
    SCOPED_TRACE(row.cell);
    EXPECT_EQ(font->cacheWidth, row.cell);
    EXPECT_EQ(font->metrics.maxWidth, row.cell);
    EXPECT_EQ(font->metrics.height, row.fontHeight);
    EXPECT_EQ(font->maxCells, row.cells);
    EXPECT_EQ(font->cacheHeight, row.cells * row.cell);
    EXPECT_EQ(font->memImagePitch, row.pitch);
    EXPECT_EQ(font->memImageBits, row.bits);
    EXPECT_EQ(font->workBufferSize, (row.cell + 4) * (row.cell + 4));
    EXPECT_EQ(font->cells[row.cells - 1].cellIndex, row.cells - 1);
    EXPECT_EQ(font->cells[row.cells - 1].cellRow, row.cells - 1);
    EXPECT_EQ(font->cells[row.cells].cellIndex, -1);
    ReleaseFontMemoryCache(font.get());
  }
  auto capped = MakeCache(RZ_FONTTYPE_NORMAL, 4, 4, 0, 5000);
  EXPECT_EQ(capped->maxCells, 2024);
  ReleaseFontMemoryCache(capped.get());
}

// New pages of more than 128 MB are refused: a one-cell cache of a
// 16,000-pixel cell (32 MB at one bit a pixel) is had, its work buffer of
// 16,004 squared bytes is not.
decltype(gApiTable.VirtualAlloc) gPages = nullptr;
platform::LPVOID RefuseLargePages(platform::LPVOID address, platform::SIZE_T size, platform::DWORD type,
                                  platform::DWORD protect) {
  return size > (size_t{128} << 20) ? nullptr : gPages(address, size, type, protect);
}

TEST(GlyphCache, AMemoryCacheWithoutItsWorkBufferFailsWithThatMessage) {
  EnsureApiTableLoaded();
  gPages = gApiTable.VirtualAlloc;
  gApiTable.VirtualAlloc = RefuseLargePages;
  auto font = std::make_unique<FontHandleData>();
  font->type = RZ_FONTTYPE_NORMAL;
  font->metrics.maxWidth = 16000;
  font->metrics.height = 16000;
  font->fontData = 1;
  FontCreationSettings settings{};
  settings.cacheCellCount = 1;
  ClearLoggedTexts();
  EXPECT_EQ(SetupFontCacheToHandle(settings, font.get(), 0), -1);
  gApiTable.VirtualAlloc = gPages;
  const std::vector<std::string> logged = LoggedTexts();
  EXPECT_NE(std::find(logged.begin(), logged.end(), "フォントの作業用バッファの作成に失敗しました\n"), logged.end())
      << LoggedText();
  EXPECT_EQ(std::find(logged.begin(), logged.end(),
                      "フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle"),
            logged.end());
  EXPECT_EQ(font->memImage, nullptr);
}

TEST(GlyphCache, TextureSizes) {
  const struct {
    int cell;
    bool edge;
    int maxTexture, cellCount, screenWidth, screenHeight;
    FontCacheTextureSize size;
  } cases[] = {
      // 640 x 480 screen: 85 % is 261,120 pixels, 512 x 512 first covers it.
      {24, false, 4096, 0, 640, 480, {512, 512, 441, 21}},
      // The cells asked for decide: 100 cells of 24 in 256 x 256 (10 x 10).
      {24, false, 4096, 100, 640, 480, {256, 256, 100, 10}},
      // Edge types may use half the width: 256 wide, then only taller.
      {24, true, 512, 0, 640, 480, {256, 512, 210, 21}},
      // At most 2,024 cells, however many are asked for.
      {8, false, 8192, 5000, 640, 480, {512, 256, 2024, 32}},
      // A small limit stops the growth short of the goal.
      {32, false, 128, 0, 1920, 1080, {128, 128, 16, 4}},
  };
  for (const auto& row : cases) {
    const FontCacheTextureSize size =
        SizeFontCacheTexture(row.cell, row.edge, row.maxTexture, row.cellCount, row.screenWidth, row.screenHeight);
    SCOPED_TRACE(row.cell);
    EXPECT_EQ(size.width, row.size.width);
    EXPECT_EQ(size.height, row.size.height);
    EXPECT_EQ(size.cells, row.size.cells);
    EXPECT_EQ(size.cellsPerColumn, row.size.cellsPerColumn);
  }
}

TEST(GlyphCache, KindsConvertIntoMemoryCells) {
  // One 2 x 2 glyph, its bits in each kind's form.
  const uint8_t oneBit[] = {0xC0, 0, 0, 0, 0x40, 0, 0, 0};      // ##, .#
  const uint8_t textOut[] = {9, 1, 0, 0, 0, 200, 0, 0};         // non-zero is set
  const uint8_t grey16[] = {16, 8, 0, 0, 0, 1, 0, 0};
  const uint8_t grey64[] = {64, 32, 0, 0, 0, 4, 0, 0};
  const uint8_t grey256[] = {255, 128, 0, 0, 0, 16, 0, 0};
  const uint8_t nibbles[] = {0xF7, 0, 0, 0, 0x01, 0, 0, 0};     // 15, 7 / 0, 1
  const struct {
    uint32_t type;
    int kind;
    const uint8_t* bits;
    std::vector<int> pixels;  // the 2 x 2 corner of the cell
  } cases[] = {
      {RZ_FONTTYPE_NORMAL, 0, oneBit, {1, 1, 0, 1}},
      {RZ_FONTTYPE_NORMAL, 5, textOut, {1, 1, 0, 1}},
      {RZ_FONTTYPE_ANTIALIASING, 6, grey16, {15, 7, 0, 0}},
      {RZ_FONTTYPE_ANTIALIASING, 7, grey64, {15, 7, 0, 0}},   // level / 4, less one
      {RZ_FONTTYPE_ANTIALIASING, 8, grey256, {15, 7, 0, 0}},  // 16v / 255, less one
      {RZ_FONTTYPE_ANTIALIASING, 4, nibbles, {15, 7, 0, 1}},  // v + 1, less one
  };
  for (const auto& row : cases) {
    auto font = MakeCache(row.type, 4, 4, 0, 4);
    GlyphCacheEntry* cell = &font->cells[2];
    SCOPED_TRACE(row.kind);
    ASSERT_EQ(RenderGlyphToCache(font.get(), cell, 'A', 0, 0, row.kind, row.bits, 2, 2, 4, 1, 3, 5, 0), 0);
    EXPECT_EQ(CellPixels(*font, *cell, 2, 2), row.pixels);
    EXPECT_EQ(cell->width, 2);
    EXPECT_EQ(cell->height, 2);
    EXPECT_EQ(cell->drawX, 1);
    EXPECT_EQ(cell->drawY, 3);
    EXPECT_EQ(cell->advance, 5);
    EXPECT_EQ(FindCachedGlyph(font.get(), 'A', 0), cell);
    ReleaseFontMemoryCache(font.get());
  }
  // Kinds the cache cannot hold are refused and index nothing.
  auto plain = MakeCache(RZ_FONTTYPE_NORMAL, 4, 4, 0, 4);
  EXPECT_EQ(RenderGlyphToCache(plain.get(), &plain->cells[0], 'B', 0, 0, 6, grey16, 2, 2, 4, 0, 0, 2, 0), -1);
  EXPECT_EQ(FindCachedGlyph(plain.get(), 'B', 0), nullptr);
  ReleaseFontMemoryCache(plain.get());
  auto grey = MakeCache(RZ_FONTTYPE_ANTIALIASING, 4, 4, 0, 4);
  EXPECT_EQ(RenderGlyphToCache(grey.get(), &grey->cells[0], 'B', 0, 0, 0, oneBit, 2, 2, 4, 0, 0, 2, 0), -1);
  ReleaseFontMemoryCache(grey.get());
}

TEST(GlyphCache, DownSamplingCountsBlocksFromTheRowPhase) {
  // A 4 x 4 block fully set, drawn 2 rows below the line top: the grid
  // starts 2 rows above the bitmap, so the block spreads over two outputs.
  std::vector<uint8_t> bits(4 * 4, 0);
  for (int y = 0; y < 4; ++y) bits[y * 4] = 0xF0;
  auto font = MakeCache(RZ_FONTTYPE_ANTIALIASING_4X4, 8, 8, 0, 4);
  GlyphCacheEntry* cell = &font->cells[0];
  ASSERT_EQ(RenderGlyphToCache(font.get(), cell, 'x', 0, 0, 1, bits.data(), 4, 4, 4, 4, 6, 33, 0), 0);
  EXPECT_EQ(cell->drawY, 1);
  EXPECT_EQ(cell->drawX, 1);  // (4 + 1) / 4
  EXPECT_EQ(cell->height, 2);
  EXPECT_EQ(cell->width, 1);
  EXPECT_EQ(cell->advance, 8);  // (33 + 1) / 4
  EXPECT_EQ(CellPixels(*font, *cell, 1, 2), (std::vector<int>{7, 7}));  // 8 samples each, less one
  // Aligned, one output pixel counts all 16 samples.
  ASSERT_EQ(RenderGlyphToCache(font.get(), cell, 'x', 0, 0, 1, bits.data(), 4, 4, 4, 0, 8, 32, 0), 0);
  EXPECT_EQ(CellPixels(*font, *cell, 1, 2), (std::vector<int>{15, 0}));
  ReleaseFontMemoryCache(font.get());

  // 16 x 16: two bytes per output pixel, count / 16.
  std::vector<uint8_t> wide(16 * 4, 0);
  for (int y = 0; y < 16; ++y) wide[y * 4] = wide[y * 4 + 1] = 0xFF;
  auto fine = MakeCache(RZ_FONTTYPE_ANTIALIASING_16X16, 8, 8, 0, 4);
  ASSERT_EQ(RenderGlyphToCache(fine.get(), &fine->cells[0], 'y', 0, 0, 3, wide.data(), 16, 16, 4, 0, 0, 16, 0), 0);
  EXPECT_EQ(CellPixels(*fine, fine->cells[0], 2, 1), (std::vector<int>{15, 0}));
  ReleaseFontMemoryCache(fine.get());
}

TEST(GlyphCache, EdgesStampAroundTheBody) {
  // One set pixel with edge size 1: a cross of 2s around a body of 1.
  const uint8_t dot[] = {0x80, 0, 0, 0};
  auto font = MakeCache(RZ_FONTTYPE_EDGE, 4, 4, 1, 4);
  GlyphCacheEntry* cell = &font->cells[0];
  ASSERT_EQ(RenderGlyphToCache(font.get(), cell, '.', 0, 0, 0, dot, 1, 1, 4, 0, 0, 3, 0), 0);
  EXPECT_EQ(CellPixels(*font, *cell, 3, 3), (std::vector<int>{0, 2, 0, 2, 1, 2, 0, 2, 0}));
  EXPECT_EQ(cell->width, 3);
  EXPECT_EQ(cell->height, 3);
  EXPECT_EQ(cell->advance, 5);
  ReleaseFontMemoryCache(font.get());

  // Anti-aliased edge of size 2: body level in the low nibble, the edge keeps
  // the highest level that reaches it in the high nibble.
  const uint8_t levels[] = {16, 4, 0, 0};
  auto grey = MakeCache(RZ_FONTTYPE_ANTIALIASING_EDGE, 4, 4, 2, 4);
  GlyphCacheEntry* g = &grey->cells[0];
  ASSERT_EQ(RenderGlyphToCache(grey.get(), g, 'g', 0, 0, 6, levels, 2, 1, 4, 0, 0, 2, 0), 0);
  const std::vector<int> pixels = CellPixels(*grey, *g, 6, 5);
  EXPECT_EQ(pixels[2 * 6 + 2], 0xF0 | 15);  // the body 16 under its own edge
  EXPECT_EQ(pixels[2 * 6 + 3], 0xF0 | 3);   // 4 under the first pixel's edge
  EXPECT_EQ(pixels[0 * 6 + 0], 0);          // a corner outside the 5 x 5 stamp
  EXPECT_EQ(pixels[0 * 6 + 1], 0xF0);       // the first row's 3 cells
  EXPECT_EQ(pixels[2 * 6 + 5], 0x30);       // reached only from the 4
  ReleaseFontMemoryCache(grey.get());
}

TEST(GlyphCache, OversizedGlyphsAreCutToTheirCell) {
  std::vector<uint8_t> big(64 * 8, 0xFF);  // 64 x 64 pixels of 1 bit
  auto font = MakeCache(RZ_FONTTYPE_EDGE, 4, 4, 1, 3);  // cells of 8
  ASSERT_EQ(font->cacheWidth, 8);
  const std::vector<uint8_t> before(font->memImage, font->memImage + font->cacheHeight * font->memImagePitch);
  ASSERT_EQ(RenderGlyphToCache(font.get(), &font->cells[1], 'W', 0, 0, 0, big.data(), 64, 64, 8, 0, 0, 64, 0), 0);
  EXPECT_EQ(font->cells[1].width, 8);
  EXPECT_EQ(font->cells[1].height, 8);
  // Cells 0 and 2 stay as they were.
  for (int row : {0, 2}) {
    for (int i = 0; i < 8 * font->memImagePitch; ++i) {
      const size_t at = static_cast<size_t>(row * 8 * font->memImagePitch + i);
      EXPECT_EQ(font->memImage[at], before[at]) << row;
    }
  }
  ReleaseFontMemoryCache(font.get());
}

TEST(GlyphCache, SpacesKeepOnlyTheirAdvance) {
  auto font = MakeCache(RZ_FONTTYPE_EDGE, 4, 4, 2, 3);
  GlyphCacheEntry* cell = &font->cells[0];
  ASSERT_EQ(RenderGlyphToCache(font.get(), cell, 0x3000, 0, 1, 0, nullptr, 0, 0, 0, 3, 3, 16, 0), 0);
  EXPECT_EQ(cell->width, 0);
  EXPECT_EQ(cell->height, 0);
  EXPECT_EQ(cell->drawX, 0);
  EXPECT_EQ(cell->advance, 20);  // 16 + 2 x 2
  EXPECT_EQ(FindCachedGlyph(font.get(), 0x3000, 0), cell);
  ReleaseFontMemoryCache(font.get());
}

TEST(GlyphCache, CellsAreReusedInFillOrder) {
  const uint8_t dot[] = {0x80, 0, 0, 0};
  auto font = MakeCache(RZ_FONTTYPE_NORMAL, 4, 4, 0, 3);
  for (uint32_t code : {'a', 'b', 'c', 'd'}) {
    GlyphCacheEntry* cell = &font->cells[font->nextCell];
    ASSERT_EQ(RenderGlyphToCache(font.get(), cell, code, 0, 0, 0, dot, 1, 1, 4, 0, 0, 2, 0), 0);
    font->nextCell = (font->nextCell + 1) % font->maxCells;
  }
  EXPECT_EQ(FindCachedGlyph(font.get(), 'a', 0), nullptr);  // the oldest cell went to 'd'
  EXPECT_EQ(FindCachedGlyph(font.get(), 'd', 0), &font->cells[0]);
  EXPECT_EQ(FindCachedGlyph(font.get(), 'b', 0), &font->cells[1]);
  ReleaseFontMemoryCache(font.get());
}

TEST(GlyphCache, CharactersAcrossThePlaneKeepTheirOwnCells) {
  const uint8_t dot[] = {0x80, 0, 0, 0};
  auto font = MakeCache(RZ_FONTTYPE_NORMAL, 4, 4, 0, 4);
  const uint32_t codes[] = {0xFF, 0x100, 0x3042, 0xFFFF, 0x1, 0x3043};
  for (uint32_t code : codes) {
    GlyphCacheEntry* cell = &font->cells[font->nextCell];
    ASSERT_EQ(RenderGlyphToCache(font.get(), cell, code, 0, 0, 0, dot, 1, 1, 4, 0, 0, 2, 0), 0);
    font->nextCell = (font->nextCell + 1) % font->maxCells;
  }
  // Four cells: the first two characters gave theirs to the last two.
  EXPECT_EQ(FindCachedGlyph(font.get(), 0xFF, 0), nullptr);
  EXPECT_EQ(FindCachedGlyph(font.get(), 0x100, 0), nullptr);
  EXPECT_EQ(FindCachedGlyph(font.get(), 0x1, 0), &font->cells[0]);
  EXPECT_EQ(FindCachedGlyph(font.get(), 0x3043, 0), &font->cells[1]);
  EXPECT_EQ(FindCachedGlyph(font.get(), 0x3042, 0), &font->cells[2]);
  EXPECT_EQ(FindCachedGlyph(font.get(), 0xFFFF, 0), &font->cells[3]);
  for (uint32_t neighbour : {0x0u, 0x2u, 0x3041u, 0x3044u, 0xFFFEu, 0x10000u, 0x1FFFFu}) {
    EXPECT_EQ(FindCachedGlyph(font.get(), neighbour, 0), nullptr) << neighbour;
  }
  EXPECT_EQ(font->wideCount, 0);
  ResetFontCache(font.get());
  for (uint32_t code : codes) EXPECT_EQ(FindCachedGlyph(font.get(), code, 0), nullptr) << code;
  EXPECT_EQ(font->index.Find(0x3042), nullptr);
  ReleaseFontMemoryCache(font.get());
}

TEST(GlyphCache, TheListAboveFFFFKeepsTheLatest1024) {
  const uint8_t dot[] = {0x80, 0, 0, 0};
  auto font = MakeCache(RZ_FONTTYPE_NORMAL, 4, 4, 0, 2024);
  for (uint32_t i = 0; i < 1025; ++i) {
    GlyphCacheEntry* cell = &font->cells[font->nextCell];
    ASSERT_EQ(RenderGlyphToCache(font.get(), cell, 0x20000 + i, 0, 0, 0, dot, 1, 1, 4, 0, 0, 2, 0), 0);
    ++font->nextCell;
  }
  EXPECT_EQ(font->wideCount, 1024);
  EXPECT_EQ(FindCachedGlyph(font.get(), 0x20000, 0), nullptr);
  EXPECT_EQ(font->cells[0].inUse, 0);
  EXPECT_EQ(FindCachedGlyph(font.get(), 0x20001, 0), &font->cells[1]);
  EXPECT_EQ(FindCachedGlyph(font.get(), 0x20000 + 1024, 0), &font->cells[1024]);
  // A character with a variation selector is kept in the same list.
  GlyphCacheEntry* cell = &font->cells[font->nextCell];
  ASSERT_EQ(RenderGlyphToCache(font.get(), cell, 'x', 0xE0100, 0, 0, dot, 1, 1, 4, 0, 0, 2, 0), 0);
  EXPECT_EQ(FindCachedGlyph(font.get(), 'x', 0xE0100), cell);
  EXPECT_EQ(FindCachedGlyph(font.get(), 'x', 0), nullptr);
  EXPECT_EQ(FindCachedGlyph(font.get(), 0x20001, 0), nullptr);
  ReleaseFontMemoryCache(font.get());
}

TEST(GlyphCache, DecodesUtf16CodePoints) {
  const char16_t pair[] = {0xD842, 0xDF9F, 0};
  const char16_t swapped[] = {0x42D8, 0x9FDF, 0};
  const char16_t end[] = {0};
  int bytes = 0;
  EXPECT_EQ(DecodeUtf16CodePoint(pair, 1200, &bytes), 0x20B9Fu);
  EXPECT_EQ(bytes, 4);
  EXPECT_EQ(DecodeUtf16CodePoint(swapped, 1201, &bytes), 0x20B9Fu);
  EXPECT_EQ(DecodeUtf16CodePoint(end, 1200, &bytes), 0u);
  EXPECT_EQ(bytes, 2);
  EXPECT_EQ(DecodeUtf16CodePoint(u"あ", 1200, &bytes), 0x3042u);
}

TEST(GlyphCache, TextsCacheThroughTheInstalledFont) {
  std::unique_ptr<FontHandleData, CacheDeleter> font(new FontHandleData());
  const std::u16string face = u"ＭＳ ゴシック";
  std::copy(face.begin(), face.end(), font->faceNameW);
  font->metrics.size = 16;
  font->metrics.thickness = 4;
  font->metrics.charSet = 1;
  font->type = RZ_FONTTYPE_NORMAL;
  FontCreationSettings settings{};
  ASSERT_EQ(CFont(settings, font.get(), 1), 0);
  ASSERT_EQ(SetupFontMemoryCache(settings, font.get()), 0);

  uint32_t codes[8] = {};
  uint32_t seconds[8] = {};
  int count = 0;
  const std::u16string text = u"A あ\U00020B9F\U000E0100A";
  ASSERT_EQ(CacheTextChars(font.get(), text.c_str(), -1, codes, seconds, &count), 0);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(codes[3], 0x20B9Fu);
  EXPECT_EQ(seconds[3], 0xE0100u);
  EXPECT_EQ(codes[4], u'A');
  // 'A' once, the space, あ; U+20B9F is not in IPA Gothic's glyphs it
  // cannot shape to, yet placement gives its missing-glyph box.
  EXPECT_EQ(font->nextCell, 4);
  const GlyphCacheEntry* a = FindCachedGlyph(font.get(), 'A', 0);
  ASSERT_NE(a, nullptr);
  EXPECT_GT(a->width, 0);
  EXPECT_EQ(a->advance, 8);
  const GlyphCacheEntry* space = FindCachedGlyph(font.get(), ' ', 0);
  ASSERT_NE(space, nullptr);
  EXPECT_EQ(space->width, 0);
  EXPECT_EQ(space->advance, 8);
  const GlyphCacheEntry* hiragana = FindCachedGlyph(font.get(), u'あ', 0);
  ASSERT_NE(hiragana, nullptr);
  EXPECT_EQ(hiragana->advance, 16);
  EXPECT_NE(FindCachedGlyph(font.get(), 0x20B9F, 0xE0100), nullptr);
  // Cached glyphs are not cached again.
  ASSERT_EQ(CacheTextChars(font.get(), u"AA", 2, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(font->nextCell, 4);
}

}  // namespace
