// Loading a 1024 x 1024 24-bit BMP file into a graph on a 32-bit software
// screen, against SDL_LoadBMP_RW and SDL_ConvertSurfaceFormat to XRGB8888 of
// the same file. Prints both times and our time over SDL's.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Graphics/GraphicsScreen.h"
#include "Graphics/Graphs.h"
#include "Window/Window.h"
#include "Window/WindowMode.h"
#include "Windows/ApiTable.h"
#include "Windows/System.h"
#include "bench/BmpFiles.h"
#include "bench/RatioReporter.h"
#include "bench/SoftwareFrontEnd.h"

namespace {

constexpr int kSide = 1024;

// A static local, so the noise BMP is written only once, on the first call, and both benchmarks
// and main share the same path. The process id in the name keeps runs made at the same time apart.
// If the file cannot be opened, the name is still returned, and each load then fails into
// SkipWithError.
const std::string& FilePath() {
  static const std::string path = [] {
    const std::vector<uint8_t> bytes = NoiseBmp24File(kSide);
    const std::string name = (std::filesystem::temp_directory_path() /
                              ("graph_load_" + std::to_string(getpid()) + ".bmp")).string();
    FILE* out = std::fopen(name.c_str(), "wb");
    if (out != nullptr) {
      std::fwrite(bytes.data(), 1, bytes.size(), out);
      std::fclose(out);
    }
    return name;
  }();
  return path;
}

void Ours(benchmark::State& state) {
  for (auto _ : state) {
    // Opening and reading the file is inside the timed loop, as it is for SDL.
    const int graph = LoadGraphFromFile(FilePath().c_str(), 0);
    if (graph <= 0) {
      state.SkipWithError("the graph load failed");
      break;
    }
    benchmark::DoNotOptimize(graph);
    DeleteGraphHandle(graph);
  }
}

void Sdl(benchmark::State& state) {
  for (auto _ : state) {
    // A freesrc of 1 makes SDL close the RWops once the load is done.
    SDL_Surface* loaded = SDL_LoadBMP_RW(SDL_RWFromFile(FilePath().c_str(), "rb"), 1);
    if (loaded == nullptr) {
      state.SkipWithError(SDL_GetError());
      break;
    }
    // Converted to XRGB8888 so SDL ends with 32-bit pixels, the same depth as the graph on the
    // 32-bit screen.
    SDL_Surface* converted = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_XRGB8888, 0);
    SDL_FreeSurface(loaded);
    benchmark::DoNotOptimize(converted->pixels);
    SDL_FreeSurface(converted);
  }
}

BENCHMARK(Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(Sdl)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (!StartSoftwareFrontEnd()) return 1;
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("LoadGraphFromFile %.0f us, SDL_LoadBMP_RW + SDL_ConvertSurfaceFormat %.0f us\n",
              reporter.TimeOf("Ours"), reporter.TimeOf("Sdl"));
  reporter.PrintRatio("our time / SDL's", "Ours", "Sdl");
  benchmark::Shutdown();
  Graphics_ShutDown();
  // If no benchmark ran, this first call to FilePath writes the file only for it to be removed.
  std::filesystem::remove(FilePath());
  return 0;
}
