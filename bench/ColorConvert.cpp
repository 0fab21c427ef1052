// ConvertColorFormatBlt against pixman's source copy on the same 1024 x 1024
// image: X8R8G8B8 to R5G6B5, and A8R8G8B8 to pixman's r8g8b8a8 layout. Checks
// that both give the same bytes, then prints each throughput and our time
// over pixman's.
#include "Image/ColorConvert.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bench/RatioReporter.h"

namespace {

constexpr int kSize = 1024;

const std::vector<uint32_t>& SourcePixels() {
  // The buffer is filled once from a fixed seed, so every run converts the same random 32-bit
  // pixels, alpha and padding bytes included. Both converters read this same buffer.
  static const std::vector<uint32_t> pixels = [] {
    std::vector<uint32_t> p(kSize * kSize);
    std::mt19937 random(1024);
    for (uint32_t& v : p) v = random();
    return p;
  }();
  return pixels;
}

// One conversion described for both sides. destBytes sets the destination's row pitch and size,
// e.g. 1024 x 2 = 2048 bytes a row for R5G6B5.
struct Pair {
  ColorFormat ourSource;
  ColorFormat ourDest;
  pixman_format_code_t pixmanSource;
  pixman_format_code_t pixmanDest;
  int destBytes;
};

Pair XrgbToR5G6B5() {
  Pair pair{};
  MakeColorFormatXRGB8(&pair.ourSource);
  MakeColorFormatR5G6B5(&pair.ourDest);
  pair.pixmanSource = PIXMAN_x8r8g8b8;
  pair.pixmanDest = PIXMAN_r5g6b5;
  pair.destBytes = 2;
  return pair;
}

Pair ArgbToRgba() {
  Pair pair{};
  MakeColorFormatARGB8(&pair.ourSource);
  // A 32-bit destination with explicit masks. SameBytes checks its output against pixman's
  // r8g8b8a8.
  MakeColorFormat(&pair.ourDest, 32, 0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF);
  pair.pixmanSource = PIXMAN_a8r8g8b8;
  pair.pixmanDest = PIXMAN_r8g8b8a8;
  pair.destBytes = 4;
  return pair;
}

void ConvertOurs(const Pair& pair, std::vector<uint8_t>& dest) {
  const int rect[4] = {0, 0, kSize, kSize};
  // The source pitch is 1024 x 4 = 4096 bytes, and rect covers the whole image.
  ConvertColorFormatBlt(dest.data(), kSize * pair.destBytes, &pair.ourDest, SourcePixels().data(),
                        kSize * 4, &pair.ourSource, nullptr, 0, nullptr, 0, 0, rect, 0, 0, 0, 0, 0,
                        0, 0, 0);
}

void ConvertPixman(const Pair& pair, std::vector<uint8_t>& dest) {
  // Both images wrap the existing buffers, so pixman writes straight into dest. Making and
  // releasing them happens inside every timed call.
  pixman_image_t* source = pixman_image_create_bits(
      pair.pixmanSource, kSize, kSize, const_cast<uint32_t*>(SourcePixels().data()), kSize * 4);
  pixman_image_t* target =
      pixman_image_create_bits(pair.pixmanDest, kSize, kSize,
                               reinterpret_cast<uint32_t*>(dest.data()), kSize * pair.destBytes);
  // PIXMAN_OP_SRC replaces the target with the source converted to the target's format, with no
  // blending.
  pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, target, 0, 0, 0, 0, 0, 0, kSize, kSize);
  pixman_image_unref(target);
  pixman_image_unref(source);
}

void Run(benchmark::State& state, const Pair& pair,
         void (*convert)(const Pair&, std::vector<uint8_t>&)) {
  // dest is allocated once, outside the loop, so only the conversion is timed.
  std::vector<uint8_t> dest(static_cast<size_t>(kSize) * kSize * pair.destBytes);
  for (auto _ : state) {
    convert(pair, dest);
    // These calls keep the writes to dest from being dropped as unused.
    benchmark::DoNotOptimize(dest.data());
    benchmark::ClobberMemory();
  }
  // That is 1,048,576 pixels per iteration.
  state.SetItemsProcessed(int64_t(state.iterations()) * kSize * kSize);
  state.SetLabel("pixels");
}

void BM_Ours_XRGB8_To_R5G6B5(benchmark::State& state) { Run(state, XrgbToR5G6B5(), ConvertOurs); }
void BM_Pixman_XRGB8_To_R5G6B5(benchmark::State& state) {
  Run(state, XrgbToR5G6B5(), ConvertPixman);
}
void BM_Ours_ARGB8_To_RGBA8(benchmark::State& state) { Run(state, ArgbToRgba(), ConvertOurs); }
void BM_Pixman_ARGB8_To_RGBA8(benchmark::State& state) { Run(state, ArgbToRgba(), ConvertPixman); }

BENCHMARK(BM_Ours_XRGB8_To_R5G6B5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pixman_XRGB8_To_R5G6B5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_ARGB8_To_RGBA8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pixman_ARGB8_To_RGBA8)->Unit(benchmark::kMillisecond);

// Both converters must agree before their times mean anything.
bool SameBytes(const char* name, const Pair& pair) {
  std::vector<uint8_t> ours(static_cast<size_t>(kSize) * kSize * pair.destBytes);
  // The two buffers start with different fills, zeros in ours and 0xEE in theirs, so a byte that
  // one converter leaves unwritten will likely differ.
  std::vector<uint8_t> theirs(ours.size(), 0xEE);
  ConvertOurs(pair, ours);
  ConvertPixman(pair, theirs);
  const bool same = ours == theirs;
  std::printf("%s: %s\n", name, same ? "bytes match pixman" : "BYTES DIFFER FROM PIXMAN");
  return same;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // A single & evaluates both checks, so each prints its result even when the first fails.
  const bool same = SameBytes("X8R8G8B8 -> R5G6B5", XrgbToR5G6B5()) &
                    SameBytes("A8R8G8B8 -> R8G8B8A8", ArgbToRgba());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("ConvertColorFormatBlt / pixman (X8R8G8B8 -> R5G6B5)",
                      "BM_Ours_XRGB8_To_R5G6B5", "BM_Pixman_XRGB8_To_R5G6B5");
  reporter.PrintRatio("ConvertColorFormatBlt / pixman (A8R8G8B8 -> R8G8B8A8)",
                      "BM_Ours_ARGB8_To_RGBA8", "BM_Pixman_ARGB8_To_RGBA8");
  benchmark::Shutdown();
  // The benchmarks still run on a mismatch, but the exit status reports it.
  return same ? 0 : 1;
}
