// Caching 2,000 kanji in a font's glyph cache (plain and grey types) against
// bare FreeType rendering the same glyphs from the same face at the same
// size; and drawing a cached 200-character grey line into a 32-bit image
// against pixman compositing the same glyph masks. Prints our time over the
// peer's.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H

#include <pixman.h>

#include <memory>
#include <string>
#include <vector>

#include "Font/GlyphCache.h"
#include "Font/PlatformFont.h"
#include "Font/TextDraw.h"
#include "SoftRender/MemImg.h"
#include "bench/RatioReporter.h"
#include "platform/gdi/FontStore.h"

namespace {

constexpr int kGlyphs = 2000;

std::u16string Kanji() {
  std::u16string text;
  // Consecutive code points from U+4E00 up to U+51CF.
  for (int i = 0; i < kGlyphs; ++i) text += static_cast<char16_t>(0x4E00 + i);
  return text;
}

struct Font {
  explicit Font(uint32_t type) : data(new FontHandleData()) {
    const std::u16string face = u"ＭＳ ゴシック";
    std::copy(face.begin(), face.end(), data->faceNameW);
    data->metrics.size = 16;
    data->metrics.thickness = 4;
    data->metrics.charSet = 1;
    data->type = type;
    FontCreationSettings settings{};
    // The cache has 2,024 cells, more than the 2,000 kanji cached.
    settings.cacheCellCount = 2024;
    // ok is set only when both calls return 0; if CFont fails, && skips SetupFontMemoryCache.
    ok = CFont(settings, data.get(), 1) == 0 && SetupFontMemoryCache(settings, data.get()) == 0;
  }
  // Both releases run whether or not ok was set.
  ~Font() {
    ReleaseFontMemoryCache(data.get());
    ReleasePlatformFontData(data.get());
  }
  std::unique_ptr<FontHandleData> data;
  bool ok = false;
};

void CacheKanji(benchmark::State& state, uint32_t type) {
  Font font(type);
  if (!font.ok) {
    state.SkipWithError("no Japanese face");
    return;
  }
  const std::u16string text = Kanji();
  for (auto _ : state) {
    // Emptying the cache each iteration makes every run render and store all 2,000 glyphs again.
    ResetFontCache(font.data.get());
    CacheTextChars(font.data.get(), text.c_str(), static_cast<int>(text.size()), nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(font.data->nextCell);
  }
}
void BM_Ours_Type0(benchmark::State& state) { CacheKanji(state, RZ_FONTTYPE_NORMAL); }
void BM_Ours_Type2(benchmark::State& state) { CacheKanji(state, RZ_FONTTYPE_ANTIALIASING); }

// The face of the file fontconfig gives the font of the cache, or false.
bool OpenGothic(benchmark::State& state, FT_Library* library, FT_Face* face) {
  platform::FontMatch match;
  // On failure the library is released here; on success the caller owns the library and the face
  // and must free both.
  FT_Init_FreeType(library);
  if (!platform::MatchFontFile("ＭＳ ゴシック", platform::SHIFTJIS_CHARSET, 400, false, &match) ||
      FT_New_Face(*library, match.file.c_str(), match.index, face) != 0) {
    state.SkipWithError("no IPA Gothic");
    FT_Done_FreeType(*library);
    return false;
  }
  return true;
}

void RenderKanji(benchmark::State& state, bool mono) {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  if (!OpenGothic(state, &library, &face)) return;
  // 16 pixels, the same as the Font's metrics.size.
  FT_Set_Pixel_Sizes(face, 0, 16);
  for (auto _ : state) {
    for (int i = 0; i < kGlyphs; ++i) {
      // FT_LOAD_NO_BITMAP makes FreeType render from outlines and not from embedded bitmaps; the
      // mono peer also loads for a mono target.
      FT_Load_Char(face, 0x4E00 + i, FT_LOAD_NO_BITMAP | (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL));
      FT_Render_Glyph(face->glyph, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL);
      benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}
void BM_FreeType_Mono(benchmark::State& state) { RenderKanji(state, true); }
void BM_FreeType_Grey(benchmark::State& state) { RenderKanji(state, false); }

// A font handle's platform font and memory cache made and released, as a
// game makes one for a window's text; the peer sizes the same face once more
// on a FreeType face that is already open, the least a new size can cost.
void BM_Ours_CreateFont(benchmark::State& state) {
  for (auto _ : state) {
    // A Font is made and destroyed in each iteration, so both creation and release are timed.
    Font font(RZ_FONTTYPE_ANTIALIASING);
    if (!font.ok) {
      state.SkipWithError("no Japanese face");
      return;
    }
    benchmark::DoNotOptimize(font.data->metrics.height);
  }
}

void BM_FreeType_NewSize(benchmark::State& state) {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  if (!OpenGothic(state, &library, &face)) return;
  for (auto _ : state) {
    FT_Size size = nullptr;
    // Each iteration makes, activates, sizes and frees a size object on the one open face.
    FT_New_Size(face, &size);
    FT_Activate_Size(size);
    FT_Set_Pixel_Sizes(face, 0, 16);
    benchmark::DoNotOptimize(face->size->metrics.height);
    FT_Done_Size(size);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

constexpr int kLine = 200;
// kLine characters at 20 pixels each: 4,000 pixels wide.
constexpr int kLineWidth = 200 * 20;

std::u16string Line() {
  std::u16string text;
  // i % 50 makes the 200 characters from 50 distinct kanji, each used four times.
  for (int i = 0; i < kLine; ++i) text += static_cast<char16_t>(0x4E00 + i % 50);
  return text;
}

// Our glyph writer: the line from the cache into a 32-bit alpha image.
void BM_Ours_Line(benchmark::State& state) {
  Font font(RZ_FONTTYPE_ANTIALIASING);
  MEMIMG image{};
  if (!font.ok || SetupMemImg(&image, kLineWidth, 32, -1, 0, MEMIMG_KIND_32BIT, 0, 1, 0, nullptr) != 0) {
    state.SkipWithError("no Japanese face");
    return;
  }
  const std::u16string text = Line();
  const platform::RECT clip{0, 0, kLineWidth, 32};
  // The line is cached once before the loop, so only drawing is timed.
  CacheTextChars(font.data.get(), text.c_str(), kLine, nullptr, nullptr, nullptr);
  for (auto _ : state) {
    DrawTextCore(1, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, text.c_str(), 0xFFFFFF, &image, &clip, 1, font.data.get(),
                 0, kLine, 0, nullptr);
    benchmark::DoNotOptimize(image.pixels);
  }
  ReleaseMemImg(&image);
}

// pixman: each glyph's cell as an 8-bit mask composited in white onto the line.
void BM_Pixman_Line(benchmark::State& state) {
  Font font(RZ_FONTTYPE_ANTIALIASING);
  if (!font.ok) {
    state.SkipWithError("no Japanese face");
    return;
  }
  const std::u16string text = Line();
  // Every character is cached here, so FindCachedGlyph below finds an entry for each one.
  CacheTextChars(font.data.get(), text.c_str(), kLine, nullptr, nullptr, nullptr);
  struct Glyph {
    pixman_image_t* mask;
    int x, y, advance;
  };
  std::vector<Glyph> glyphs;
  std::vector<std::vector<uint8_t>> masks;
  const FontHandleData& data = *font.data;
  for (char16_t code : text) {
    const GlyphCacheEntry* entry = FindCachedGlyph(font.data.get(), code, 0);
    // A glyph with no width or height still gets a 1 x 1 mask, so pixman always gets an image to
    // composite.
    const int w = std::max<int>(entry->width, 1);
    const int h = std::max<int>(entry->height, 1);
    // The row stride is rounded up to a multiple of 4 bytes, as pixman needs: a width of 13 gives
    // 16.
    const int stride = (w + 3) & ~3;
    std::vector<uint8_t> mask(static_cast<size_t>(stride) * h, 0);
    const uint8_t* cell = data.memImage + static_cast<size_t>(entry->cellRow) * data.cacheWidth * data.memImagePitch;
    for (int y = 0; y < entry->height; ++y) {
      for (int x = 0; x < entry->width; ++x) {
        const int level = cell[y * data.memImagePitch + x];
        // Each cache level is scaled to 8 bits: a level of 8 becomes 128.
        mask[y * stride + x] = static_cast<uint8_t>(level * 16);
      }
    }
    // Moving a vector keeps its heap buffer, so the pointer handed to pixman stays valid even when
    // masks reallocates.
    masks.push_back(std::move(mask));
    pixman_image_t* image = pixman_image_create_bits(PIXMAN_a8, w, h, reinterpret_cast<uint32_t*>(masks.back().data()),
                                                     stride);
    glyphs.push_back({image, entry->drawX, entry->drawY, entry->advance});
  }
  // A 4,000 x 32 ARGB line cleared to zero; its stride is given in bytes.
  std::vector<uint32_t> line(static_cast<size_t>(kLineWidth) * 32, 0);
  pixman_image_t* dest = pixman_image_create_bits(PIXMAN_a8r8g8b8, kLineWidth, 32, line.data(), kLineWidth * 4);
  const pixman_color_t white{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  pixman_image_t* source = pixman_image_create_solid_fill(&white);
  for (auto _ : state) {
    // The pen restarts at 0 in each iteration. Each glyph lands at the pen plus its draw offset,
    // and the pen then moves on by its advance.
    int pen = 0;
    for (const Glyph& glyph : glyphs) {
      pixman_image_composite32(PIXMAN_OP_OVER, source, glyph.mask, dest, 0, 0, 0, 0, pen + glyph.x, glyph.y,
                               pixman_image_get_width(glyph.mask), pixman_image_get_height(glyph.mask));
      pen += glyph.advance;
    }
    benchmark::DoNotOptimize(line.data());
  }
  // The masks are unreferenced before masks is destroyed with the function's locals.
  for (const Glyph& glyph : glyphs) pixman_image_unref(glyph.mask);
  pixman_image_unref(source);
  pixman_image_unref(dest);
}

}  // namespace

// Each of our benchmarks is registered next to its peer, and main pairs them under the same names.
BENCHMARK(BM_Ours_Type0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeType_Mono)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_Type2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeType_Grey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_CreateFont)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FreeType_NewSize)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ours_Line)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pixman_Line)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("glyph cache / FreeType (2,000 kanji, type 0)", "BM_Ours_Type0", "BM_FreeType_Mono");
  reporter.PrintRatio("glyph cache / FreeType (2,000 kanji, type 2)", "BM_Ours_Type2", "BM_FreeType_Grey");
  reporter.PrintRatio("font handle made / a new size of an open face", "BM_Ours_CreateFont", "BM_FreeType_NewSize");
  reporter.PrintRatio("cached line / pixman (200 characters, type 2)", "BM_Ours_Line", "BM_Pixman_Line");
  return 0;
}
