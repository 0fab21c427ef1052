// A 2,000-glyph text (20 lines of 100) drawn by the game's text object with
// its cached fonts onto the software renderer's screen, against SDL_ttf
// measuring and rendering the same lines (TTF_SizeUTF8 + TTF_RenderUTF8_Blended)
// from the same font file at the same size and blitting them onto a surface of
// the same size. Prints glyphs per millisecond of both and our time over
// SDL_ttf's. The game's text shadow is off (its offset is 0), so both draw
// each glyph once; the sizes of both text blocks are printed to show that
// the two fonts draw glyphs of about the same size.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "Graphics/GraphicsScreen.h"
#include "Window/WindowMode.h"
#include "Windows/ApiTable.h"
#include "Windows/System.h"
#include "bench/RatioReporter.h"
#include "bench/SoftwareFrontEnd.h"
#include "game/presentation/GameFonts.h"
#include "game/presentation/GraphicsPort.h"
#include "game/presentation/TextObject.h"
#include "platform/gdi/FontStore.h"
#include "platform/gdi/Fonts.h"
#include "tests/game/map/MapSceneMilestone.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kLines = 20;
constexpr int kGlyphsPerLine = 100;
constexpr int kFontSize = 12;

std::unique_ptr<MilestoneRun> gRun;

std::vector<std::string> Lines() {
  const std::string letters = "The quick brown fox jumps over the lazy dog 0123456789 ";
  std::vector<std::string> lines;
  for (int line = 0; line < kLines; ++line) {
    std::string text;
    for (int i = 0; i < kGlyphsPerLine; ++i) text += letters[(line * 7 + i) % letters.size()];
    lines.push_back(text);
  }
  return lines;
}

void SetGlyphRate(benchmark::State& state) {
  state.counters["glyphs/ms"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kLines * kGlyphsPerLine / 1000.0,
      benchmark::Counter::kIsRate);
}

void BM_Ours_TextDraw(benchmark::State& state) {
  TextObject text;
  for (const std::string& line : Lines()) text.sourceText += line + "\n";
  text.fontSize = kFontSize;
  text.showAll = true;
  text.typingProgress = 1e9;
  GraphicsPort& port = Graphics();
  // The first pass lays the text out and fills the glyph cache.
  text.DrawTextObject(true, 0.0, 1.0, 1.0);
  for (auto _ : state) {
    port.ClearDrawTarget();
    text.DrawTextObject(true, 0.0, 1.0, 1.0);
  }
  SetGlyphRate(state);
}

std::string gFontFile;
int gFontIndex = 0;

void BM_SdlTtf_TextDraw(benchmark::State& state) {
  TTF_Font* font = TTF_OpenFontIndex(gFontFile.c_str(), kFontSize, gFontIndex);
  if (font == nullptr) {
    state.SkipWithError("SDL_ttf could not open the font");
    return;
  }
  SDL_Surface* screen =
      SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_ARGB8888);
  const std::vector<std::string> lines = Lines();
  const SDL_Color white{255, 255, 255, 255};
  for (auto _ : state) {
    SDL_FillRect(screen, nullptr, 0);
    int y = 0;
    for (const std::string& line : lines) {
      int w = 0;
      int h = 0;
      TTF_SizeUTF8(font, line.c_str(), &w, &h);
      SDL_Surface* rendered = TTF_RenderUTF8_Blended(font, line.c_str(), white);
      SDL_Rect target{0, y, w, h};
      SDL_BlitSurface(rendered, nullptr, screen, &target);
      SDL_FreeSurface(rendered);
      y += h;
    }
  }
  SetGlyphRate(state);
  SDL_FreeSurface(screen);
  TTF_CloseFont(font);
}

BENCHMARK(BM_Ours_TextDraw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SdlTtf_TextDraw)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (!StartSoftwareFrontEnd()) return 1;

  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("bench_textdraw_" + std::to_string(getpid()));
  gRun = std::make_unique<MilestoneRun>(folder.string());
  if (!gRun->Loaded()) {
    std::fprintf(stderr, "the game did not load\n");
    return 1;
  }
  InstallGraphicsPort(&LibraryGraphicsPort());
  gScreenState.fontSize = kFontSize;
  SetupFontFaces();
  // The file fontconfig gives the game's face is SDL_ttf's font too.
  platform::FontMatch match;
  if (!platform::MatchFontFile(gFontFaces.defaultFace, platform::SHIFTJIS_CHARSET, 400, false,
                               &match) ||
      TTF_Init() != 0) {
    std::fprintf(stderr, "no font file for %s\n", gFontFaces.defaultFace.c_str());
    return 1;
  }
  gFontFile = match.file;
  gFontIndex = match.index;
  std::printf("face %s: %s\n", gFontFaces.defaultFace.c_str(), gFontFile.c_str());
  {
    TextObject text;
    for (const std::string& line : Lines()) text.sourceText += line + "\n";
    text.fontSize = kFontSize;
    const auto [width, height] = text.MeasureTextObject();
    TTF_Font* font = TTF_OpenFontIndex(gFontFile.c_str(), kFontSize, gFontIndex);
    int peerWidth = 0;
    int peerHeight = 0;
    for (const std::string& line : Lines()) {
      int w = 0;
      int h = 0;
      TTF_SizeUTF8(font, line.c_str(), &w, &h);
      peerWidth = std::max(peerWidth, w);
      peerHeight += h;
    }
    TTF_CloseFont(font);
    std::printf("text block: ours %dx%d, SDL_ttf %dx%d\n", width, height, peerWidth, peerHeight);
  }

  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ours = reporter.TimeOf("BM_Ours_TextDraw");
  const double peer = reporter.TimeOf("BM_SdlTtf_TextDraw");
  const double glyphs = kLines * kGlyphsPerLine;
  if (ours > 0 && peer > 0) {
    std::printf("2,000 glyphs: %.1f glyphs/ms, SDL_ttf: %.1f glyphs/ms\n", glyphs * 1e3 / ours,
                glyphs * 1e3 / peer);
  }
  reporter.PrintRatio("text draw, our time / SDL_ttf's", "BM_Ours_TextDraw", "BM_SdlTtf_TextDraw");
  benchmark::Shutdown();
  TTF_Quit();
  gRun.reset();
  std::filesystem::remove_all(folder);
  Graphics_ShutDown();
  return 0;
}
