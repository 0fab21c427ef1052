// Loading BMP files from memory: a 1024 x 1024 24-bit file and a run-length
// encoded 8-bit one through the load chain, against SDL_LoadBMP_RW on the same
// bytes. Prints both throughputs and our time over SDL's.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Image/BaseImage.h"
#include "Image/ImageLoad.h"
#include "bench/BmpFiles.h"
#include "bench/RatioReporter.h"
#include "tests/fixtures/ImageWriters.h"

namespace {

constexpr int kSide = 1024;

std::vector<uint8_t> TwentyFourBitFile() { return NoiseBmp24File(kSide); }

// Bands of runs of a few pixels with stretches of noise between them, like a
// drawn picture with a little texture.
std::vector<uint8_t> RunLengthFile() {
  std::mt19937 random(88);
  std::vector<uint8_t> indices(static_cast<size_t>(kSide) * kSide);
  size_t at = 0;
  while (at < indices.size()) {
    const size_t run = 1 + random() % 24;
    const bool noise = random() % 4 == 0;
    const uint8_t value = static_cast<uint8_t>(random());
    for (size_t i = 0; i < run && at < indices.size(); ++i, ++at) {
      indices[at] = noise ? static_cast<uint8_t>(random()) : value;
    }
  }
  image_fixtures::BmpFileSpec spec;
  spec.width = kSide;
  spec.height = kSide;
  spec.bitCount = 8;
  spec.compression = 1;
  spec.palette.resize(256);
  for (uint32_t i = 0; i < 256; ++i) spec.palette[i] = i * 0x010101u;
  spec.data = image_fixtures::EncodeBmpRle(indices, kSide, kSide, 8);
  return image_fixtures::WriteBmpFile(spec);
}

const std::vector<uint8_t>& File(int kind) {
  static const std::vector<uint8_t> files[2] = {TwentyFourBitFile(), RunLengthFile()};
  return files[kind];
}

void Ours(benchmark::State& state, int kind) {
  const std::vector<uint8_t>& file = File(kind);
  for (auto _ : state) {
    BASEIMAGE image;
    if (LoadImageToBaseImageW(nullptr, file.data(), file.size(), 1, 0, 0, 0, &image, nullptr, nullptr) != 0) {
      state.SkipWithError("the load chain refused the file");
      break;
    }
    benchmark::DoNotOptimize(image.pixels);
    ReleaseBaseImage(&image);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.size()));
}

void Sdl(benchmark::State& state, int kind) {
  const std::vector<uint8_t>& file = File(kind);
  for (auto _ : state) {
    SDL_Surface* surface = SDL_LoadBMP_RW(SDL_RWFromConstMem(file.data(), static_cast<int>(file.size())), 1);
    if (surface == nullptr) {
      state.SkipWithError(SDL_GetError());
      break;
    }
    benchmark::DoNotOptimize(surface->pixels);
    SDL_FreeSurface(surface);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.size()));
}

BENCHMARK_CAPTURE(Ours, bmp24, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Sdl, bmp24, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Ours, rle8, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Sdl, rle8, 1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  SetPlatformImageDecoderLast(1);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const char* names[2] = {"bmp24", "rle8"};
  for (int kind = 0; kind < 2; ++kind) {
    const std::string ours = std::string("Ours/") + names[kind];
    const std::string sdl = std::string("Sdl/") + names[kind];
    const double oursUs = reporter.TimeOf(ours);
    const double sdlUs = reporter.TimeOf(sdl);
    if (oursUs <= 0 || sdlUs <= 0) continue;
    const double megabytes = static_cast<double>(File(kind).size()) / (1024.0 * 1024.0);
    std::printf("%s (%.2f MB): ours %.0f MB/s, SDL_LoadBMP_RW %.0f MB/s\n", names[kind], megabytes,
                megabytes / (oursUs * 1e-6), megabytes / (sdlUs * 1e-6));
    reporter.PrintRatio(std::string(names[kind]) + ", our time / SDL's", ours, sdl);
  }
  benchmark::Shutdown();
  return 0;
}
