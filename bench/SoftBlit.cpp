// The software renderer's alpha blits against pixman on the same content: a
// 640 x 480 A8R8G8B8 image with random alpha drawn over a 640 x 480 X8R8G8B8
// destination by its alpha alone (blend mode 0), against pixman's OVER of the
// premultiplied image; the same in blend mode 1 at parameter 128, against
// pixman's OVER through a solid 50% mask; and a 320 x 240 image stretched to
// 640 x 480 at 128, against pixman's nearest-scaled OVER with the same mask.
// Prints Mpixel/s of each and our time over pixman's.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "SoftRender/MemImgDraw.h"
#include "SoftRender/MemImgDrawState.h"
#include "bench/AlphaContent.h"
#include "bench/RatioReporter.h"

namespace {

// These are the destination's size; every case, including the stretched one, draws over the full
// 640 x 480.
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Wraps the source pixels and makes a destination filled with the same colour pixman's destination
// starts from. The blend, area and brightness setters take no image, so each benchmark builds its
// own Ours to set them before it draws. The defaults are mode 1 at 128.
struct Ours {
  MEMIMG source{};
  MEMIMG dest{};
  Ours(const std::vector<uint32_t>& pixels, int width, int height, int mode = 1, int param = 128) {
    // The pixels come from FullSize or HalfSize, which are built once and shared by both sides of
    // a comparison.
    SetupMemImg(&source, width, height, width * 4, 0, MEMIMG_KIND_32BIT, 0, 1, 0,
                const_cast<uint32_t*>(pixels.data()));
    MakeMemImg(&dest, kWidth, kHeight, MEMIMG_KIND_32BIT);
    FillMemImg(&dest, nullptr, 0xFF336699);
    BuildMemImgTables();
    SetMemImgDrawArea({0, 0, kWidth, kHeight});
    SetMemImgBlendMode(mode, param);
    SetMemImgDrawBright(0xFFFFFF);
  }
  ~Ours() {
    ReleaseMemImg(&source);
    ReleaseMemImg(&dest);
  }
};

// For a smaller source it sets a destination-to-source scale. For 320 x 240,
// pixman_int_to_fixed(320) / 640 is 20,971,520 / 640 = 32,768, which is 0.5 in 16.16 fixed point.
// Each destination pixel then steps half a source pixel.
struct Pixman : PixmanOverHalf {
  Pixman(const std::vector<uint32_t>& pixels, int width, int height)
      : PixmanOverHalf(pixels, width, height, kWidth, kHeight, 0xFF336699) {
    if (width != kWidth || height != kHeight) {
      pixman_transform_t scale;
      pixman_transform_init_scale(&scale, pixman_int_to_fixed(width) / kWidth,
                                  pixman_int_to_fixed(height) / kHeight);
      Transform(scale);
    }
  }
  // Always covers the full destination, starting from its origin.
  void Draw() { PixmanOverHalf::Draw(0, 0, kWidth, kHeight); }
};

// Built on first use and kept, so repeated runs draw the same content.
const std::vector<uint32_t>& FullSize() {
  static const std::vector<uint32_t> pixels = MakeAlphaContent(kWidth, kHeight);
  return pixels;
}

const std::vector<uint32_t>& HalfSize() {
  static const std::vector<uint32_t> pixels = MakeAlphaContent(kWidth / 2, kHeight / 2);
  return pixels;
}

// Counts destination pixels per iteration, 307,200 in every case, so items per second read as
// pixels filled.
void Finish(benchmark::State& state) {
  state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}

void BM_Ours_AlphaBlit(benchmark::State& state) {
  // Mode 0 with parameter 255 here, the plain per-pixel alpha case, overrides the constructor's
  // defaults.
  Ours ours(FullSize(), kWidth, kHeight, 0, 255);
  for (auto _ : state) {
    DrawMemImgPlain(&ours.dest, &ours.source, 0, 0, 1, nullptr);
    benchmark::ClobberMemory();
  }
  Finish(state);
}

void BM_Pixman_AlphaBlit(benchmark::State& state) {
  Pixman pixman(FullSize(), kWidth, kHeight);
  for (auto _ : state) {
    // Composited directly with no mask, so OVER weighs by the source alpha alone, matching mode 0.
    pixman_image_composite32(PIXMAN_OP_OVER, pixman.source, nullptr, pixman.dest, 0, 0, 0, 0, 0, 0,
                             kWidth, kHeight);
    benchmark::ClobberMemory();
  }
  Finish(state);
}

void BM_Ours_AlphaBlend(benchmark::State& state) {
  Ours ours(FullSize(), kWidth, kHeight);
  for (auto _ : state) {
    DrawMemImgPlain(&ours.dest, &ours.source, 0, 0, 1, nullptr);
    benchmark::ClobberMemory();
  }
  Finish(state);
}

void BM_Pixman_AlphaBlend(benchmark::State& state) {
  Pixman pixman(FullSize(), kWidth, kHeight);
  for (auto _ : state) {
    pixman.Draw();
    benchmark::ClobberMemory();
  }
  Finish(state);
}

void BM_Ours_StretchedBlend(benchmark::State& state) {
  // The half-size content goes in with its own size; the draw call stretches it to the full
  // destination rectangle.
  Ours ours(HalfSize(), kWidth / 2, kHeight / 2);
  for (auto _ : state) {
    DrawMemImgStretched(&ours.dest, &ours.source, {0, 0, kWidth, kHeight}, 1, nullptr);
    benchmark::ClobberMemory();
  }
  Finish(state);
}

void BM_Pixman_StretchedBlend(benchmark::State& state) {
  Pixman pixman(HalfSize(), kWidth / 2, kHeight / 2);
  for (auto _ : state) {
    pixman.Draw();
    benchmark::ClobberMemory();
  }
  Finish(state);
}

BENCHMARK(BM_Ours_AlphaBlit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pixman_AlphaBlit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ours_AlphaBlend)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pixman_AlphaBlend)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ours_StretchedBlend)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pixman_StretchedBlend)->Unit(benchmark::kMicrosecond);

void PrintThroughput(const RatioReporter& reporter, const char* label, const std::string& ours,
                     const std::string& peer) {
  // The benchmarks are registered in microseconds, so pixels per microsecond reads as Mpixel/s:
  // 307,200 pixels in 1,000 us is 307.2 Mpixel/s. TimeOf gives -1 for a case a filter skipped, and
  // that stops the print here.
  const double oursUs = reporter.TimeOf(ours), peerUs = reporter.TimeOf(peer);
  if (oursUs <= 0 || peerUs <= 0) return;
  const double pixels = double(kWidth) * kHeight;
  std::printf("%s: ours %.1f Mpixel/s, pixman %.1f Mpixel/s\n", label, pixels / oursUs,
              pixels / peerUs);
  reporter.PrintRatio(std::string(label) + ", our time / pixman's", ours, peer);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintThroughput(reporter, "640 x 480 per-pixel alpha blit", "BM_Ours_AlphaBlit",
                  "BM_Pixman_AlphaBlit");
  PrintThroughput(reporter, "640 x 480 alpha blend at 128", "BM_Ours_AlphaBlend",
                  "BM_Pixman_AlphaBlend");
  PrintThroughput(reporter, "320 x 240 stretched to 640 x 480 at 128", "BM_Ours_StretchedBlend",
                  "BM_Pixman_StretchedBlend");
  benchmark::Shutdown();
  return 0;
}
