// Glyph caches in textures on a recording backend: sizing, the cache image's
// pixels for each source kind and format, edges in the right half, the dirty
// rectangle sent to the cache graph, and memory images on request.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Font/FontManager.h"
#include "Font/GlyphCache.h"
#include "Font/TextDraw.h"
#include "Graphics/GraphicsQueries.h"
#include "Main/CharCode.h"
#include "tests/library/Graphics/GraphicsFixture.h"

namespace {

class GlyphTextureTest : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    SetCharCode(CharCodeUtf8);
    FontManager = FontManagerState{};
    InstallRecordingBackend(2);
    RecordingBackendControl().caps.maxTextureSize = 4096;
    RecordingBackendControl().caps.maxTextureWidth = 4096;
    RecordingBackendControl().caps.maxTextureHeight = 4096;
    ASSERT_EQ(StartGraphics(), 0);
    ASSERT_EQ(GraphicsBackendKind, 2);
  }
  void TearDown() override {
    GraphicsTest::TearDown();
    FontManager = FontManagerState{};
  }

  static uint32_t CachePixel(const FontHandleData& font, int x, int y) {
    const BASEIMAGE& image = font.cacheImage;
    uint32_t value = 0;
    std::memcpy(&value, static_cast<const uint8_t*>(image.pixels) + y * image.pitch + x * image.format.bytesPerPixel,
                image.format.bytesPerPixel);
    return value;
  }
};

TEST_F(GlyphTextureTest, ASixteenPixelFontFillsA512TextureForA640By480Screen) {
  const int handle = CreateFontToHandle(nullptr, 16, 6, RZ_FONTTYPE_NORMAL, -1, -1, 0, -1);
  ASSERT_NE(handle, -1);
  FontHandleData* font = GetFontHandleData(handle);
  ASSERT_EQ(font->textureCache, 1);
  EXPECT_EQ(IsFontCacheTexture(handle), 1);
  // Cells of 24 (a widest glyph of 16 + 4, to a multiple of 8): 85 % of the
  // screen is first covered by 512 x 512, 21 x 21 cells.
  EXPECT_EQ(font->metrics.maxWidth, 24);
  EXPECT_EQ(font->cacheWidth, 512);
  EXPECT_EQ(font->cacheHeight, 512);
  EXPECT_EQ(font->maxCells, 441);
  EXPECT_EQ(font->cellsPerColumn, 21);
  EXPECT_EQ(font->textureBits, 16);
  EXPECT_EQ(font->cacheImage.format.alphaWidth, 1);
  EXPECT_GE(font->cacheGraph, 0);
  EXPECT_EQ(font->edgeGraph, -1);

  // An edge font: the image is twice the texture's width, its right half the edges.
  const int edgeHandle = CreateFontToHandle(nullptr, 16, 6, RZ_FONTTYPE_ANTIALIASING_EDGE, -1, 1, 0, -1);
  FontHandleData* edge = GetFontHandleData(edgeHandle);
  ASSERT_EQ(edge->textureCache, 1);
  EXPECT_EQ(edge->textureBits, 32);
  EXPECT_EQ(edge->cacheImage.width, 2 * edge->cacheWidth);
  EXPECT_GE(edge->edgeGraph, 0);
}

TEST_F(GlyphTextureTest, GlyphLevelsAndEdgesInA32BitTexture) {
  const int handle = CreateFontToHandle(nullptr, 16, 6, RZ_FONTTYPE_ANTIALIASING_EDGE_4X4, -1, 1, 0, -1);
  FontHandleData* font = GetFontHandleData(handle);
  ASSERT_EQ(font->textureCache, 1);
  ASSERT_EQ(font->textureBits, 32);
  // A fake 4 x 4 source: a 2 x 1 glyph, the left pixel fully covered, the
  // right one by half its samples.
  const uint8_t bits[] = {0xFC, 0, 0, 0, 0xFC, 0, 0, 0, 0xFC, 0, 0, 0, 0xFC, 0, 0, 0};
  GlyphCacheEntry* cell = &font->cells[3];
  ClearRecordedCalls();
  ASSERT_EQ(RenderGlyphToCache(font, cell, u'x', 0, 0, 1, bits, 6, 4, 4, 0, 0, 32, 1), 0);
  EXPECT_EQ(cell->width, 2 + 2);
  EXPECT_EQ(cell->height, 1 + 2);
  EXPECT_EQ(cell->advance, 8 + 2);
  const int c = font->metrics.maxWidth;
  const int x0 = cell->cellColumn * c + 1;
  const int y0 = cell->cellRow * c + 1;
  const int half = font->cacheImage.width / 2;
  // Body: full cover is alpha 255 on the edge path (4 x 64 - 1); half cover
  // 8 samples x 4 = 32 levels of 64: 4 x 32 - 1.
  EXPECT_EQ(CachePixel(*font, x0 + 1, y0 + 1), 0xFFFFFFFFu);
  EXPECT_EQ(CachePixel(*font, x0 + 2, y0 + 1), 0x7FFFFFFFu);
  // Where the body is whole the edge holds nothing; next to it the edge does.
  EXPECT_EQ(CachePixel(*font, half + x0 + 1, y0 + 1), 0u);
  EXPECT_EQ(CachePixel(*font, half + x0 + 1, y0), 0xFFFFFFFFu);
  EXPECT_EQ(CachePixel(*font, half + x0, y0 + 1), 0xFFFFFFFFu);
  // The corner of the cross stays empty; so does the cell's border.
  EXPECT_EQ(CachePixel(*font, half + x0, y0), 0u);
  EXPECT_EQ(CachePixel(*font, x0 - 1, y0 - 1), 0u);
  // The dirty rectangle covers the cell until it is sent.
  EXPECT_EQ(font->updatePending, 1);
  EXPECT_EQ(font->dirtyLeft, cell->cellColumn * c);
  EXPECT_EQ(font->dirtyBottom, cell->cellRow * c + c);
  EXPECT_EQ(ApplyFontCacheTextureUpdate(font), 0);
  EXPECT_EQ(font->updatePending, 0);
}

TEST_F(GlyphTextureTest, SixteenBitCachesTakeSixteenLevelsOrBits) {
  const int aa = CreateFontToHandle(nullptr, 16, 6, RZ_FONTTYPE_ANTIALIASING_16X16, -1, -1, 0, -1);
  FontHandleData* font = GetFontHandleData(aa);
  ASSERT_EQ(font->textureCache, 1);
  font->textureBits = 16;  // as the 16-bit creation setting makes it
  ReleaseBaseImage(&font->cacheImage);
  ASSERT_EQ(MakeBaseImageOfFormat(font->cacheWidth, font->cacheHeight, SelectTextureColorFormat(1, 0, 0, 0),
                                  &font->cacheImage),
            0);
  ASSERT_EQ(font->cacheImage.format.alphaWidth, 4);
  // 16 x 16 samples all set: 256 counts, 16 levels, alpha bits 15.
  uint8_t bits[16 * 4];
  std::memset(bits, 0, sizeof(bits));
  for (int row = 0; row < 16; ++row) bits[row * 4] = bits[row * 4 + 1] = 0xFF;
  GlyphCacheEntry* cell = &font->cells[0];
  ASSERT_EQ(RenderGlyphToCache(font, cell, u'y', 0, 0, 3, bits, 16, 16, 4, 0, 0, 16, 1), 0);
  const ColorFormat& format = font->cacheImage.format;
  EXPECT_EQ(CachePixel(*font, 1, 1), format.alphaMask | format.redMask | format.greenMask | format.blueMask);
  // Grey levels of 64 do not fit a 16-bit cache.
  const uint8_t grey[] = {64, 0, 0, 0};
  EXPECT_EQ(RenderGlyphToCache(font, &font->cells[1], u'z', 0, 0, 7, grey, 1, 1, 4, 0, 0, 8, 1), -1);
  EXPECT_EQ(FindCachedGlyph(font, u'z', 0), nullptr);
}

TEST_F(GlyphTextureTest, TheMemoryImageSettingKeepsGlyphsOutOfTextures) {
  FontCreationSettings settings{};
  settings.memoryImageOnly = 1;
  const int handle = CreateFontToHandleWithSettings(settings, nullptr, 16, 6, 0, -1, -1, 0, -1, 0);
  ASSERT_NE(handle, -1);
  FontHandleData* font = GetFontHandleData(handle);
  EXPECT_EQ(font->textureCache, 0);
  EXPECT_NE(font->memImage, nullptr);
  EXPECT_EQ(font->maxCells, std::max(20, 0x50000 / (font->cacheWidth * font->cacheWidth)));
}

TEST_F(GlyphTextureTest, MeasuringCachesTheGlyphsOfTheString) {
  const int handle = CreateFontToHandle(nullptr, 16, 6, RZ_FONTTYPE_NORMAL, -1, -1, 0, -1);
  FontHandleData* font = GetFontHandleData(handle);
  ClearRecordedCalls();
  EXPECT_GT(GetTextWidthToHandleW(u"AB", 0, -1, handle, 0), 0);
  EXPECT_NE(FindCachedGlyph(font, u'A', 0), nullptr);
  EXPECT_NE(FindCachedGlyph(font, u'B', 0), nullptr);
  EXPECT_EQ(font->nextCell, 2);
  // One batch: the cells went to the texture in one transfer.
  EXPECT_EQ(font->updatePending, 0);
  // A lost texture comes back empty on the next draw.
  font->cacheLost = 1;
  EXPECT_EQ(CreateFontCacheGraph(font, 0), 0);
  EXPECT_EQ(FindCachedGlyph(font, u'A', 0), nullptr);
  EXPECT_EQ(font->nextCell, 0);
}

}  // namespace
