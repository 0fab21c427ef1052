// Loading 1024 x 1024 image files from memory through the load chain, each
// against a library a player would otherwise use on the same bytes: a 24-bit
// BMP and a run-length encoded 8-bit one against SDL_LoadBMP_RW, an RGBA PNG
// against libpng's own reader, an RGB JPEG against bare libjpeg-turbo and an
// RGBA TIFF against TIFFReadRGBAImage. Prints the throughputs and our time
// over the peer's, and counts the page faults of each load, since a load into
// fresh memory pays for every page it touches.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <png.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Image/BaseImage.h"
#include "Image/ImageLoad.h"
#include "bench/BmpFiles.h"
#include "bench/RatioReporter.h"
#include "tests/fixtures/CodecImageWriters.h"
#include "tests/fixtures/ImageWriters.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kSide = 1024;

Bytes TwentyFourBitFile() { return NoiseBmp24File(kSide); }

// Bands of runs of a few pixels with stretches of noise between them, like a
// drawn picture with a little texture.
Bytes RunLengthFile() {
  std::mt19937 random(88);
  Bytes indices(static_cast<size_t>(kSide) * kSide);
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

// Smooth runs with noise in every channel (the fixtures' pattern), as bytes.
Bytes PictureSamples(int colorType) {
  const std::vector<uint16_t> samples = codec_fixtures::PatternSamples(kSide, kSide, colorType, 8, 1024);
  return Bytes(samples.begin(), samples.end());
}

Bytes PngFile() {
  codec_fixtures::PngSpec spec;
  spec.width = spec.height = kSide;
  spec.colorType = 6;
  spec.filter = -1;
  spec.samples = codec_fixtures::PatternSamples(kSide, kSide, 6, 8, 1024);
  return codec_fixtures::WritePng(spec);
}

Bytes JpegFile() { return codec_fixtures::WriteJpeg(kSide, kSide, 3, PictureSamples(2), 90); }

// RGBA as image editors write it: straight alpha, strips of 16 rows.
Bytes TiffFile() {
  return codec_fixtures::WriteTiff({.width = kSide, .height = kSide, .extraSample = 2, .rowsPerStrip = 16,
                                    .samples = PictureSamples(6)});
}

enum Kind { kBmp24, kRle8, kPng, kJpeg, kTiff, kKinds };
const char* const kNames[kKinds] = {"bmp24", "rle8", "png", "jpeg", "tiff"};

const Bytes& File(int kind) {
  static const Bytes files[kKinds] = {TwentyFourBitFile(), RunLengthFile(), PngFile(), JpegFile(), TiffFile()};
  return files[kind];
}

long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Bytes and page faults per load.
void Count(benchmark::State& state, size_t bytes, long faultsBefore) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
  state.counters["faults"] = benchmark::Counter(static_cast<double>(MinorFaults() - faultsBefore),
                                                benchmark::Counter::kAvgIterations);
}

void Ours(benchmark::State& state, int kind) {
  const Bytes& file = File(kind);
  const long faults = MinorFaults();
  for (auto _ : state) {
    BASEIMAGE image;
    if (LoadImageToBaseImageW(nullptr, file.data(), file.size(), 1, 0, 0, 0, &image, nullptr, nullptr) != 0) {
      state.SkipWithError("the load chain refused the file");
      break;
    }
    benchmark::DoNotOptimize(image.pixels);
    ReleaseBaseImage(&image);
  }
  Count(state, file.size(), faults);
}

// ---- The peers ----

void Sdl(benchmark::State& state, int kind) {
  const Bytes& file = File(kind);
  const long faults = MinorFaults();
  for (auto _ : state) {
    SDL_Surface* surface = SDL_LoadBMP_RW(SDL_RWFromConstMem(file.data(), static_cast<int>(file.size())), 1);
    if (surface == nullptr) {
      state.SkipWithError(SDL_GetError());
      break;
    }
    benchmark::DoNotOptimize(surface->pixels);
    SDL_FreeSurface(surface);
  }
  Count(state, file.size(), faults);
}

// libpng's own reader, giving B, G, R, A.
void Libpng(benchmark::State& state) {
  const Bytes& file = File(kPng);
  const long faults = MinorFaults();
  for (auto _ : state) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, file.data(), file.size()) == 0) {
      state.SkipWithError("libpng refused the file");
      break;
    }
    image.format = PNG_FORMAT_BGRA;
    Bytes pixels(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
      state.SkipWithError("libpng refused the file");
      break;
    }
    benchmark::DoNotOptimize(pixels.data());
  }
  Count(state, file.size(), faults);
}

void Libjpeg(benchmark::State& state) {
  const Bytes& file = File(kJpeg);
  const long faults = MinorFaults();
  for (auto _ : state) {
    int components = 0;
    const Bytes pixels = codec_fixtures::DecodeJpegBare(file, &components);
    benchmark::DoNotOptimize(pixels.data());
  }
  Count(state, file.size(), faults);
}

// One whole read, by libtiff, of the in-memory file behind the descriptor.
bool LibtiffRead(int memory) {
  lseek(memory, 0, SEEK_SET);
  TIFF* tiff = TIFFFdOpen(dup(memory), "bench", "rm");
  if (tiff == nullptr) return false;
  std::vector<uint32_t> pixels(size_t{kSide} * kSide);
  const int read = TIFFReadRGBAImage(tiff, kSide, kSide, pixels.data(), 0);
  benchmark::DoNotOptimize(pixels.data());
  TIFFClose(tiff);
  return read != 0;
}

void Libtiff(benchmark::State& state) {
  const Bytes& file = File(kTiff);
  const int memory = memfd_create("tiff", 0);
  if (memory < 0 || write(memory, file.data(), file.size()) != static_cast<ssize_t>(file.size())) {
    state.SkipWithError("no in-memory file");
    return;
  }
  const long faults = MinorFaults();
  for (auto _ : state) {
    if (!LibtiffRead(memory)) {
      state.SkipWithError("libtiff refused the file");
      break;
    }
  }
  Count(state, file.size(), faults);
  close(memory);
}

BENCHMARK_CAPTURE(Ours, bmp24, kBmp24)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Sdl, bmp24, kBmp24)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Ours, rle8, kRle8)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Sdl, rle8, kRle8)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Ours, png, kPng)->Unit(benchmark::kMicrosecond);
BENCHMARK(Libpng)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Ours, jpeg, kJpeg)->Unit(benchmark::kMicrosecond);
BENCHMARK(Libjpeg)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Ours, tiff, kTiff)->Unit(benchmark::kMicrosecond);
BENCHMARK(Libtiff)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  SetPlatformImageDecoderLast(1);
  for (int kind = 0; kind < kKinds; ++kind) File(kind);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const char* peers[kKinds] = {"Sdl/bmp24", "Sdl/rle8", "Libpng", "Libjpeg", "Libtiff"};
  const char* peerNames[kKinds] = {"SDL_LoadBMP_RW", "SDL_LoadBMP_RW", "libpng", "libjpeg-turbo", "TIFFReadRGBAImage"};
  for (int kind = 0; kind < kKinds; ++kind) {
    const std::string ours = std::string("Ours/") + kNames[kind];
    const double oursUs = reporter.TimeOf(ours);
    const double peerUs = reporter.TimeOf(peers[kind]);
    if (oursUs <= 0 || peerUs <= 0) continue;
    const double megabytes = static_cast<double>(File(kind).size()) / (1024.0 * 1024.0);
    std::printf("%s (%.2f MB): ours %.0f MB/s, %s %.0f MB/s\n", kNames[kind], megabytes, megabytes / (oursUs * 1e-6),
                peerNames[kind], megabytes / (peerUs * 1e-6));
    reporter.PrintRatio(std::string(kNames[kind]) + ", our time / " + peerNames[kind] + "'s", ours, peers[kind]);
  }
  benchmark::Shutdown();
  return 0;
}
