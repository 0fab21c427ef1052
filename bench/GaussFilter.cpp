// The software Gauss blur against the same blur in pixman: a horizontal and a
// vertical pass of pixman's separable-convolution filter, each with the very
// kernel our blur uses (its weights spread over the pixels they cover), so
// the peer does the same work and gives the same picture but for rounding.
// Tap widths 8, 16 and 32 (reaching 13, 29 and 61 pixels) on 640 x 480 and
// 1280 x 960 images of random A8R8G8B8 pixels. Checks that both blur alike,
// then prints ms per frame of each and our time over pixman's.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// The blur's kernel over pixels: the weights of a tap width at the strength,
// normalised as the filter does; weight k > 0 covers the two pixels 2k - 1 and
// 2k away from the centre, half each.
std::vector<double> PixelKernel(int tapWidth) {
  const int count = tapWidth / 2;
  std::vector<double> weights(static_cast<size_t>(count));
  double total = 0.0;
  for (int j = 0; j < count; ++j) {
    weights[static_cast<size_t>(j)] = std::exp(-0.5 * j * j / kStrength);
    total += j == 0 ? weights[0] : 2.0 * weights[static_cast<size_t>(j)];
  }
  const int reach = 2 * count - 2;
  std::vector<double> pixels(static_cast<size_t>(2 * reach + 1));
  pixels[static_cast<size_t>(reach)] = weights[0] / total;
  for (int k = 1; k < count; ++k) {
    const double half = weights[static_cast<size_t>(k)] / total / 2.0;
    for (int offset : {2 * k - 1, 2 * k}) {
      pixels[static_cast<size_t>(reach - offset)] = half;
      pixels[static_cast<size_t>(reach + offset)] = half;
    }
  }
  return pixels;
}

// pixman's filter parameters for one direction: the kernel along it, a single
// tap of 1 across it.
std::vector<pixman_fixed_t> DirectionFilter(const std::vector<double>& kernel, bool horizontal) {
  const int size = static_cast<int>(kernel.size());
  std::vector<pixman_fixed_t> params{pixman_int_to_fixed(horizontal ? size : 1),
                                     pixman_int_to_fixed(horizontal ? 1 : size), 0, 0};
  if (!horizontal) params.push_back(pixman_fixed_1);
  for (double weight : kernel) params.push_back(pixman_double_to_fixed(weight));
  if (horizontal) params.push_back(pixman_fixed_1);
  return params;
}

std::vector<uint32_t> OurBlur(const std::vector<uint32_t>& pixels, int width, int height, int taps,
                              benchmark::State* state) {
  GraphFilterJob job{};
  MakeBaseImageARGB8(width, height, &job.sourceImage);
  MakeBaseImageARGB8(width, height, &job.destImage);
  std::memcpy(job.sourceImage.pixels, pixels.data(), pixels.size() * 4);
  job.processedWidth = width;
  job.processedHeight = height;
  GraphFilterPixels_Gauss(&job, taps, kStrength);
  if (state != nullptr) {
    for (auto _ : *state) {
      GraphFilterPixels_Gauss(&job, taps, kStrength);
      benchmark::ClobberMemory();
    }
  }
  std::vector<uint32_t> out(pixels.size());
  std::memcpy(out.data(), job.destImage.pixels, out.size() * 4);
  GraphFilter_ReleaseImages(&job);
  return out;
}

std::vector<uint32_t> PixmanBlur(std::vector<uint32_t> pixels, int width, int height, int taps,
                                 benchmark::State* state) {
  std::vector<uint32_t> between(pixels.size());
  std::vector<uint32_t> out(pixels.size());
  pixman_image_t* source =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, pixels.data(), width * 4);
  pixman_image_t* middle =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, between.data(), width * 4);
  pixman_image_t* dest = pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, out.data(), width * 4);
  const std::vector<double> kernel = PixelKernel(taps);
  const std::vector<pixman_fixed_t> across = DirectionFilter(kernel, true);
  const std::vector<pixman_fixed_t> down = DirectionFilter(kernel, false);
  pixman_image_set_filter(source, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, across.data(),
                          static_cast<int>(across.size()));
  pixman_image_set_filter(middle, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, down.data(),
                          static_cast<int>(down.size()));
  // Taps past the edge repeat the edge pixel, as ours do.
  pixman_image_set_repeat(source, PIXMAN_REPEAT_PAD);
  pixman_image_set_repeat(middle, PIXMAN_REPEAT_PAD);
  const auto blur = [&] {
    pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, middle, 0, 0, 0, 0, 0, 0, width, height);
    pixman_image_composite32(PIXMAN_OP_SRC, middle, nullptr, dest, 0, 0, 0, 0, 0, 0, width, height);
  };
  blur();
  if (state != nullptr) {
    for (auto _ : *state) {
      blur();
      benchmark::ClobberMemory();
    }
  }
  pixman_image_unref(dest);
  pixman_image_unref(middle);
  pixman_image_unref(source);
  return out;
}

void BM_Ours_Gauss(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = width * 3 / 4;
  OurBlur(Content(width, height), width, height, static_cast<int>(state.range(1)), &state);
}

void BM_Pixman_Gauss(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = width * 3 / 4;
  PixmanBlur(Content(width, height), width, height, static_cast<int>(state.range(1)), &state);
}

// Our 16.16 weights truncate and each pass truncates; pixman rounds. Beyond
// that the two must give the same picture, or the times compare different work.
bool SameBlur(int taps) {
  constexpr int kWidth = 160;
  constexpr int kHeight = 120;
  const std::vector<uint32_t> pixels = Content(kWidth, kHeight);
  const std::vector<uint32_t> ours = OurBlur(pixels, kWidth, kHeight, taps, nullptr);
  const std::vector<uint32_t> theirs = PixmanBlur(pixels, kWidth, kHeight, taps, nullptr);
  int largest = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    for (int shift = 0; shift < 32; shift += 8) {
      const int a = static_cast<int>((ours[i] >> shift) & 0xFF);
      const int b = static_cast<int>((theirs[i] >> shift) & 0xFF);
      largest = std::max(largest, std::abs(a - b));
    }
  }
  const bool same = largest <= 3;
  std::printf("Gauss width %d: pixman's blur %s ours (largest channel difference %d)\n", taps,
              same ? "matches" : "DIFFERS FROM", largest);
  return same;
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
  bool same = true;
  for (int taps : {8, 16, 32}) same = SameBlur(taps) && same;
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
  return same ? 0 : 1;
}
