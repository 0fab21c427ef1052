// Glyphs of a memory-image cache written into software images: the row
// path for anti-aliased text must leave exactly the pixels the per-pixel path
// leaves, for every cache kind, target kind, position and clip, with empty
// pixels kept or written as over a filled box.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "Font/GlyphCache.h"
#include "Font/PlatformFont.h"
#include "Font/TextDraw.h"
#include "SoftRender/ClipRect.h"
#include "SoftRender/MemImg.h"

namespace {

// Frees a font record made by MakeSoftCache: first its memory-image cache, then its platform data,
// then the record itself.
struct FontDeleter {
  void operator()(FontHandleData* font) const {
    ReleaseFontMemoryCache(font);
    ReleasePlatformFontData(font);
    delete font;
  }
};

// Builds a font record with no platform font behind it, cells sized from a widest glyph of 14 and
// a height of 16, and a memory-image cache of eight cells; the test reads cacheWidth as the cell
// side and memImagePitch as the bytes per cache row.
std::unique_ptr<FontHandleData, FontDeleter> MakeSoftCache(uint32_t type, int edge) {
  std::unique_ptr<FontHandleData, FontDeleter> font(new FontHandleData{});
  font->type = type;
  font->edgeSize = edge;
  font->metrics.maxWidth = 14;
  font->metrics.height = 16;
  font->fontData = 1;  // no platform rasteriser behind it
  FontCreationSettings settings{};
  settings.cacheCellCount = 8;
  EXPECT_EQ(SetupFontMemoryCache(settings, font.get()), 0);
  return font;
}

struct MemImgDeleter {
  void operator()(MEMIMG* image) const {
    ReleaseMemImg(image);
    delete image;
  }
};
using Image = std::unique_ptr<MEMIMG, MemImgDeleter>;

// Every byte up to the pitch, padding included, comes from the generator, so two targets made from
// equally seeded generators start identical.
Image MakeTarget(int kind, std::mt19937& random) {
  Image image(new MEMIMG{});
  EXPECT_EQ(MakeMemImg(image.get(), 37, 29, kind), 0);
  for (int y = 0; y < image->height; ++y) {
    uint8_t* row = image->pixels + static_cast<size_t>(y) * image->base->pitch;
    for (int x = 0; x < image->base->pitch; ++x) row[x] = static_cast<uint8_t>(random());
  }
  return image;
}

// Copies height × pitch bytes, so comparisons also catch writes into the row padding.
std::vector<uint8_t> Pixels(const MEMIMG& image) {
  const size_t bytes = static_cast<size_t>(image.height) * image.base->pitch;
  return std::vector<uint8_t>(image.pixels, image.pixels + bytes);
}

// Runs five cache kinds, two target kinds and 300 random trials each, and requires the row writer
// and the per-pixel writer to leave the same bytes.
TEST(SoftGlyph, RowPathMatchesPerPixelPath) {
  std::mt19937 random(117);
  const struct {
    uint32_t type;
    int edge;
  } fonts[] = {{RZ_FONTTYPE_NORMAL, 0},
               {RZ_FONTTYPE_EDGE, 1},
               {RZ_FONTTYPE_ANTIALIASING, 0},
               {RZ_FONTTYPE_ANTIALIASING_8X8, 0},
               {RZ_FONTTYPE_ANTIALIASING_EDGE, 2}};
  for (const auto& kind : fonts) {
    auto font = MakeSoftCache(kind.type, kind.edge);
    ASSERT_NE(font->memImage, nullptr);
    const int cell = font->cacheWidth;
    for (int targetKind : {MEMIMG_KIND_32BIT, MEMIMG_KIND_16BIT}) {
      for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE(testing::Message() << "type " << kind.type << " kind " << targetKind << " trial " << trial);
        // A random cell: anti-aliased levels mostly in range, some zero, some
        // past 15; plain and 1-bit caches anything.
        GlyphCacheEntry glyph{};
        // The row stays within the eight cells made by MakeSoftCache; width and height run from 0
        // to a whole cell, and the draw offsets from -3 to 3.
        glyph.cellRow = static_cast<int>(random() % 8);
        glyph.width = static_cast<int>(random() % (cell + 1));
        glyph.height = static_cast<int>(random() % (cell + 1));
        glyph.drawX = static_cast<int>(random() % 7) - 3;
        glyph.drawY = static_cast<int>(random() % 7) - 3;
        // The first byte of the chosen cell: cellRow × cell rows of memImagePitch bytes each. Each
        // byte is then zero one time in eight, any byte one time in eight, and otherwise 0 to 15.
        uint8_t* top = font->memImage + static_cast<size_t>(glyph.cellRow) * cell * font->memImagePitch;
        for (int y = 0; y < cell; ++y) {
          for (int x = 0; x < font->memImagePitch; ++x) {
            const uint32_t pick = random() % 8;
            top[static_cast<size_t>(y) * font->memImagePitch + x] =
                static_cast<uint8_t>(pick == 0 ? 0 : pick == 1 ? random() : random() % 16);
          }
        }
        SoftGlyphColors colors{};
        // The colour values are masked to 24 bits for 32-bit targets and to 16 bits for 16-bit
        // ones.
        colors.text = targetKind == MEMIMG_KIND_32BIT ? random() & 0xFFFFFF : random() & 0xFFFF;
        colors.edge = targetKind == MEMIMG_KIND_32BIT ? random() & 0xFFFFFF : random() & 0xFFFF;
        for (int i = 0; i < 3; ++i) {
          colors.textChannels[i] = static_cast<int>(random() % 256);
          colors.edgeChannels[i] = static_cast<int>(random() % 256);
        }
        // A clip may start left of or above the image and may end before it starts; the bases run
        // from -12, so the glyph can fall partly or wholly off the 37 × 29 target.
        const platform::RECT clip{static_cast<int>(random() % 50) - 10, static_cast<int>(random() % 40) - 8,
                                  static_cast<int>(random() % 50), static_cast<int>(random() % 40)};
        const int baseX = static_cast<int>(random() % 50) - 12;
        const int baseY = static_cast<int>(random() % 40) - 12;
        // The pen runs from 0 to 99/7 in sevenths and the line offset from -2 to 3 in ninths; text
        // is vertical in one trial of four.
        const double pen = (random() % 100) / 7.0;
        const double lineOffset = (random() % 60) / 9.0 - 2.0;
        const int vertical = random() % 4 == 0 ? 1 : 0;
        const uint32_t seed = random();
        std::mt19937 fill(seed);
        Image fast = MakeTarget(targetKind, fill);
        // Reseeding gives the reference target the same starting bytes as the fast one.
        fill.seed(seed);
        Image reference = MakeTarget(targetKind, fill);
        // Empty pixels kept, or written with a value.
        const uint32_t emptyValue = targetKind == MEMIMG_KIND_32BIT ? random() : random() & 0xFFFF;
        const uint32_t* empty = random() % 2 == 0 ? &emptyValue : nullptr;
        WriteSoftGlyph(fast.get(), clip, *font, glyph, baseX, baseY, pen, lineOffset, vertical, colors, empty);
        WriteSoftGlyphPerPixel(reference.get(), clip, *font, glyph, baseX, baseY, pen, lineOffset, vertical,
                               colors, empty);
        ASSERT_EQ(Pixels(*fast), Pixels(*reference));
        if (empty == nullptr) continue;
        // Written with a value: as the clipped box filled with it and the
        // glyph written over.
        fill.seed(seed);
        Image filled = MakeTarget(targetKind, fill);
        // Clips the glyph's box to the clip and then to the image; it is filled with the empty
        // value and the glyph written over it without that value, which must give the reference's
        // bytes.
        platform::RECT box = SoftGlyphBox(*font, glyph, baseX, baseY, pen, lineOffset, vertical);
        platform::RECT bounds = clip;
        ClipRectInPlace(bounds, platform::RECT{0, 0, filled->width, filled->height});
        ClipRectInPlace(box, bounds);
        FillMemImg(filled.get(), &box, emptyValue);
        WriteSoftGlyphPerPixel(filled.get(), clip, *font, glyph, baseX, baseY, pen, lineOffset, vertical, colors);
        ASSERT_EQ(Pixels(*filled), Pixels(*reference));
      }
    }
  }
}

}  // namespace
