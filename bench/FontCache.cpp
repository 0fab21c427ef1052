// Caching 2,000 kanji in a font's glyph cache (plain and grey types) against
// bare FreeType rendering the same glyphs from the same face at the same
// size. Prints our time over FreeType's.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <string>

#include "Font/GlyphCache.h"
#include "Font/PlatformFont.h"
#include "bench/RatioReporter.h"
#include "platform/gdi/FontStore.h"

namespace {

constexpr int kGlyphs = 2000;

std::u16string Kanji() {
  std::u16string text;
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
    settings.cacheCellCount = 2024;
    ok = CFont(settings, data.get(), 1) == 0 && SetupFontMemoryCache(settings, data.get()) == 0;
  }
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
    ResetFontCache(font.data.get());
    CacheTextChars(font.data.get(), text.c_str(), static_cast<int>(text.size()), nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(font.data->nextCell);
  }
}
void BM_Ours_Type0(benchmark::State& state) { CacheKanji(state, RZ_FONTTYPE_NORMAL); }
void BM_Ours_Type2(benchmark::State& state) { CacheKanji(state, RZ_FONTTYPE_ANTIALIASING); }

void RenderKanji(benchmark::State& state, bool mono) {
  // The file fontconfig gives the font of the cache.
  platform::FontMatch match;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  FT_Init_FreeType(&library);
  if (!platform::MatchFontFile("ＭＳ ゴシック", platform::SHIFTJIS_CHARSET, 400, false, &match) ||
      FT_New_Face(library, match.file.c_str(), match.index, &face) != 0) {
    state.SkipWithError("no IPA Gothic");
    FT_Done_FreeType(library);
    return;
  }
  FT_Set_Pixel_Sizes(face, 0, 16);
  for (auto _ : state) {
    for (int i = 0; i < kGlyphs; ++i) {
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

}  // namespace

BENCHMARK(BM_Ours_Type0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeType_Mono)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_Type2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeType_Grey)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("glyph cache / FreeType (2,000 kanji, type 0)", "BM_Ours_Type0", "BM_FreeType_Mono");
  reporter.PrintRatio("glyph cache / FreeType (2,000 kanji, type 2)", "BM_Ours_Type2", "BM_FreeType_Grey");
  return 0;
}
