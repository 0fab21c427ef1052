// Rotated drawing against pixman on the same content: a 256 x 256 A8R8G8B8
// image with random alpha turned by 30 degrees at zoom 1.5 about the middle
// of a 640 x 640 X8R8G8B8 destination, in blend mode 1 at parameter 128,
// 1,000 times; against pixman's OVER of the premultiplied image under the
// same affine transform with nearest sampling, through a solid 50% mask over
// the transformed image's bounding box. Prints Mpixel/s over that box of
// each and our time over pixman's.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "SoftRender/MemImgDrawState.h"
#include "SoftRender/Rotate.h"
#include "bench/AlphaContent.h"
#include "bench/RatioReporter.h"

namespace {

constexpr int kSide = 256;
constexpr int kDestSide = 640;
constexpr int kCentre = kDestSide / 2;
constexpr double kAngle = M_PI / 6;
constexpr double kZoom = 1.5;
constexpr int kDraws = 1000;

const std::vector<uint32_t>& Content() {
  static const std::vector<uint32_t> pixels = MakeAlphaContent(kSide, kSide);
  return pixels;
}

// The turned image's bounding box, whole pixels around the centre.
struct Box {
  int x, y, width, height;
};

Box BoundingBox() {
  const double half = kSide * kZoom / 2;
  const double extent = half * (std::cos(kAngle) + std::sin(kAngle));
  const int left = static_cast<int>(std::floor(kCentre - extent));
  const int right = static_cast<int>(std::ceil(kCentre + extent));
  return Box{left, left, right - left, right - left};
}

struct Ours {
  MEMIMG source{};
  MEMIMG dest{};
  Ours() {
    SetupMemImg(&source, kSide, kSide, kSide * 4, 0, MEMIMG_KIND_32BIT, 0, 1, 0,
                const_cast<uint32_t*>(Content().data()));
    MakeMemImg(&dest, kDestSide, kDestSide, MEMIMG_KIND_32BIT);
    FillMemImg(&dest, nullptr, 0xFF336699);
    BuildMemImgTables();
    SetMemImgDrawArea({0, 0, kDestSide, kDestSide});
    SetMemImgBlendMode(1, 128);
    SetMemImgDrawBright(0xFFFFFF);
  }
  ~Ours() {
    ReleaseMemImg(&source);
    ReleaseMemImg(&dest);
  }
  void Draw() {
    DrawMemImgRotated(&dest, &source, kCentre, kCentre, static_cast<float>(kAngle),
                      static_cast<float>(kZoom), static_cast<float>(kZoom), 1, 0, 0, nullptr);
  }
};

// Destination to source: turned back about the centre, divided by the zoom,
// the image's middle on the centre.
pixman_transform_t InverseTurn() {
  const double c = std::cos(kAngle) / kZoom, s = std::sin(kAngle) / kZoom;
  pixman_transform_t t;
  pixman_transform_init_identity(&t);
  t.matrix[0][0] = pixman_double_to_fixed(c);
  t.matrix[0][1] = pixman_double_to_fixed(s);
  t.matrix[0][2] = pixman_double_to_fixed(kSide / 2.0 - c * kCentre - s * kCentre);
  t.matrix[1][0] = pixman_double_to_fixed(-s);
  t.matrix[1][1] = pixman_double_to_fixed(c);
  t.matrix[1][2] = pixman_double_to_fixed(kSide / 2.0 + s * kCentre - c * kCentre);
  return t;
}

struct Pixman : PixmanOverHalf {
  Box box = BoundingBox();
  Pixman() : PixmanOverHalf(Content(), kSide, kSide, kDestSide, kDestSide, 0xFF336699) {
    Transform(InverseTurn());
  }
  void Draw() { PixmanOverHalf::Draw(box.x, box.y, box.width, box.height); }
};

void Finish(benchmark::State& state) {
  const Box box = BoundingBox();
  state.SetItemsProcessed(int64_t(state.iterations()) * box.width * box.height);
}

void BM_Ours_RotatedBlend(benchmark::State& state) {
  Ours ours;
  for (auto _ : state) {
    ours.Draw();
    benchmark::ClobberMemory();
  }
  Finish(state);
}

void BM_Pixman_RotatedBlend(benchmark::State& state) {
  Pixman pixman;
  for (auto _ : state) {
    pixman.Draw();
    benchmark::ClobberMemory();
  }
  Finish(state);
}

BENCHMARK(BM_Ours_RotatedBlend)->Iterations(kDraws)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pixman_RotatedBlend)->Iterations(kDraws)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const char* ours = "BM_Ours_RotatedBlend/iterations:1000";
  const char* peer = "BM_Pixman_RotatedBlend/iterations:1000";
  const double oursUs = reporter.TimeOf(ours), peerUs = reporter.TimeOf(peer);
  if (oursUs > 0 && peerUs > 0) {
    const Box box = BoundingBox();
    const double pixels = double(box.width) * box.height;
    std::printf(
        "256 x 256 turned 30 degrees at zoom 1.5, %d x %d box: ours %.1f Mpixel/s, "
        "pixman %.1f Mpixel/s\n",
        box.width, box.height, pixels / oursUs, pixels / peerUs);
  }
  reporter.PrintRatio("rotated alpha blend at 128, our time / pixman's", ours, peer);
  benchmark::Shutdown();
  return 0;
}
