// The software Gauss blur against pixman's separable-convolution filter with
// a Gaussian kernel of the same width on the same image: tap widths 8, 16
// and 32 (reaching 13, 29 and 61 pixels) on 640 x 480 and 1280 x 960 images
// of random A8R8G8B8 pixels. Prints ms per frame of each and our time over
// pixman's.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Image/GraphFilter.h"
#include "bench/RatioReporter.h"

namespace {

constexpr float kStrength = 3.0f;  // the caller's 300

std::vector<uint32_t> Content(int width, int height) {
  std::mt19937 random(12345);
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  for (uint32_t& pixel : pixels) pixel = random();
  return pixels;
}

// Pixels a tap width's kernel covers.
int Reach(int tapWidth) { return 2 * tapWidth - 3; }

void BM_Ours_Gauss(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = width * 3 / 4;
  const int taps = static_cast<int>(state.range(1));
  const std::vector<uint32_t> pixels = Content(width, height);
  GraphFilterJob job{};
  MakeBaseImageARGB8(width, height, &job.sourceImage);
  MakeBaseImageARGB8(width, height, &job.destImage);
  std::memcpy(job.sourceImage.pixels, pixels.data(), pixels.size() * 4);
  job.processedWidth = width;
  job.processedHeight = height;
  for (auto _ : state) {
    GraphFilterPixels_Gauss(&job, taps, kStrength);
    benchmark::ClobberMemory();
  }
  GraphFilter_ReleaseImages(&job);
}

void BM_Pixman_Gauss(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = width * 3 / 4;
  const int taps = static_cast<int>(state.range(1));
  std::vector<uint32_t> pixels = Content(width, height);
  std::vector<uint32_t> out(pixels.size());
  pixman_image_t* source =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, pixels.data(), width * 4);
  pixman_image_t* dest = pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, out.data(), width * 4);
  // Pixman's Gaussian is five units wide at the given scale.
  const pixman_fixed_t scale = pixman_double_to_fixed(Reach(taps) / 5.0);
  int count = 0;
  pixman_fixed_t* params = pixman_filter_create_separable_convolution(
      &count, scale, scale, PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_GAUSSIAN,
      PIXMAN_KERNEL_GAUSSIAN, 0, 0);
  pixman_image_set_filter(source, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, count);
  pixman_image_set_repeat(source, PIXMAN_REPEAT_PAD);
  free(params);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, dest, 0, 0, 0, 0, 0, 0, width, height);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(source);
  pixman_image_unref(dest);
}

void Sizes(benchmark::internal::Benchmark* benchmark) {
  for (int width : {640, 1280}) {
    for (int taps : {8, 16, 32}) benchmark->Args({width, taps});
  }
}

BENCHMARK(BM_Ours_Gauss)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pixman_Gauss)->Apply(Sizes)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (int width : {640, 1280}) {
    for (int taps : {8, 16, 32}) {
      const std::string args = "/" + std::to_string(width) + "/" + std::to_string(taps);
      const std::string ours = "BM_Ours_Gauss" + args;
      const std::string peer = "BM_Pixman_Gauss" + args;
      const double ourTime = reporter.TimeOf(ours);
      const double peerTime = reporter.TimeOf(peer);
      if (ourTime < 0 || peerTime < 0) continue;
      std::printf("Gauss width %d on %d x %d: ours %.2f ms per frame, pixman %.2f ms\n", taps, width,
                  width * 3 / 4, ourTime, peerTime);
      reporter.PrintRatio("  our time / pixman's", ours, peer);
    }
  }
  benchmark::Shutdown();
  return 0;
}
