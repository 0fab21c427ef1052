// Flat-colour fills against pixman and a plain loop on the same pixels of a
// 640 x 480 X8R8G8B8 image: 10,000 boxes of random sizes, plain and blended
// at half strength, and 10,000 filled circles of random radii, whose rows
// the peers fill as one-pixel-high rectangles. Prints Mpixel/s and our time
// over each peer's.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "SoftRender/MemImgDrawState.h"
#include "SoftRender/MemImgShape.h"
#include "bench/RatioReporter.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kShapes = 10000;
// One colour for every fill. BM_Pixman_BlendedBoxes builds its half-strength colour from the same
// channels.
constexpr uint32_t kColour = 0x336699;

struct Circle {
  int cx, cy, r;
};

// Built once by Shapes. The pixel counts are doubles so the rates are computed without integer
// overflow.
struct Content {
  std::vector<platform::RECT> boxes;
  std::vector<Circle> circles;
  std::vector<platform::RECT> circleRows;  // the circles' rows, in drawing order
  double boxPixels = 0;
  double circlePixels = 0;
};

// Our circles' rows, read back from a scratch image one circle at a time.
void AddCircleRows(Content& content) {
  // Each circle is drawn alone in colour 1 on a zeroed scratch image, then cleared, so no two
  // circles' pixels merge.
  MEMIMG scratch{};
  MakeMemImg(&scratch, kWidth, kHeight, MEMIMG_KIND_32BIT);
  FillMemImg(&scratch, nullptr, 0);
  SetMemImgBlendMode(0, 255);
  const auto* pixels = reinterpret_cast<const uint32_t*>(scratch.pixels);
  // pitch is in bytes, so dividing by 4 gives 32-bit pixels per row.
  const int stride = scratch.base->pitch / 4;
  for (const Circle& c : content.circles) {
    DrawMemImgCircle(&scratch, c.cx, c.cy, c.r, 1, 1, 0, 0);
    // Rows and columns are clamped to the image, scanning only the circle's bounding box.
    for (int y = std::max(0, c.cy - c.r); y <= std::min(kHeight - 1, c.cy + c.r); ++y) {
      int x = std::max(0, c.cx - c.r);
      const int end = std::min(kWidth - 1, c.cx + c.r);
      while (x <= end && pixels[y * stride + x] == 0) ++x;
      // x is the first lit pixel and last the first unlit pixel after it, so each row takes only
      // its first run.
      int last = x;
      while (last <= end && pixels[y * stride + last] != 0) ++last;
      // A row with no lit pixel adds no rectangle.
      if (last > x) {
        // Right edges are exclusive: x = 10 and last = 15 gives a 5-pixel row, the same count
        // added to circlePixels.
        content.circleRows.push_back({x, y, last, y + 1});
        content.circlePixels += last - x;
      }
    }
    FillMemImg(&scratch, nullptr, 0);
  }
  ReleaseMemImg(&scratch);
}

const Content& Shapes() {
  static const Content content = [] {
    // Tables, draw area and brightness are set here, before AddCircleRows draws and before any
    // benchmark draws.
    BuildMemImgTables();
    SetMemImgDrawArea({0, 0, kWidth, kHeight});
    SetMemImgDrawBright(0xFFFFFF);
    Content made;
    // A fixed seed gives the same shapes on every run, so the results compare across runs.
    std::mt19937 random(10000);
    for (int i = 0; i < kShapes; ++i) {
      // Widths run from 1 to 160 and heights from 1 to 120.
      const int width = 1 + static_cast<int>(random() % 160);
      const int height = 1 + static_cast<int>(random() % 120);
      // x runs from 0 to kWidth - width, so a 160-wide box starts at most at 480 and ends at 640.
      const int x = static_cast<int>(random() % (kWidth - width + 1));
      const int y = static_cast<int>(random() % (kHeight - height + 1));
      made.boxes.push_back({x, y, x + width, y + height});
      made.boxPixels += double(width) * height;
      // r runs from 0 to 79, and each centre stays r away from every edge: with r = 79, cx runs
      // from 79 to 560, so cx + r is at most 639.
      const int r = static_cast<int>(random() % 80);
      made.circles.push_back({r + static_cast<int>(random() % (kWidth - 2 * r)),
                              r + static_cast<int>(random() % (kHeight - 2 * r)), r});
    }
    AddCircleRows(made);
    return made;
  }();
  return content;
}

struct Target {
  MEMIMG image{};
  Target() {
    // Calling Shapes first keeps the one-time setup out of every timing.
    Shapes();
    MakeMemImg(&image, kWidth, kHeight, MEMIMG_KIND_32BIT);
    FillMemImg(&image, nullptr, 0);
  }
  ~Target() { ReleaseMemImg(&image); }
  uint32_t* Bits() { return reinterpret_cast<uint32_t*>(image.pixels); }
  int Stride() const { return image.base->pitch / 4; }
};

// Times draw, which updates the given number of pixels per run.
template <typename Draw>
void Measure(benchmark::State& state, double pixels, Draw&& draw) {
  for (auto _ : state) {
    draw();
    benchmark::ClobberMemory();
  }
  // Items are the pixels updated, so the items rate is pixels per second.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pixels));
}

void PixmanFill(Target& target, const std::vector<platform::RECT>& rects) {
  for (const platform::RECT& r : rects) {
    // pixman_fill takes its stride in 32-bit words, which is what Stride returns.
    pixman_fill(target.Bits(), target.Stride(), 32, r.left, r.top, r.right - r.left,
                r.bottom - r.top, kColour);
  }
}

void LoopFill(Target& target, const std::vector<platform::RECT>& rects) {
  uint32_t* bits = target.Bits();
  const int stride = target.Stride();
  for (const platform::RECT& r : rects) {
    for (int y = r.top; y < r.bottom; ++y) {
      // std::fill's end is exclusive, matching the exclusive right and bottom edges.
      std::fill(bits + y * stride + r.left, bits + y * stride + r.right, kColour);
    }
  }
}

void OurBoxes(benchmark::State& state, int mode, int param) {
  Target target;
  // The blend mode is global and stays set after this benchmark, which is why BM_Ours_Circles sets
  // it again.
  SetMemImgBlendMode(mode, param);
  Measure(state, Shapes().boxPixels, [&] {
    for (const platform::RECT& box : Shapes().boxes) FillMemImgBox(&target.image, &box, kColour);
  });
}

void BM_Ours_Boxes(benchmark::State& state) { OurBoxes(state, 0, 255); }

void BM_Pixman_Boxes(benchmark::State& state) {
  Target target;
  Measure(state, Shapes().boxPixels, [&] { PixmanFill(target, Shapes().boxes); });
}

void BM_Loop_Boxes(benchmark::State& state) {
  Target target;
  Measure(state, Shapes().boxPixels, [&] { LoopFill(target, Shapes().boxes); });
}

void BM_Ours_BlendedBoxes(benchmark::State& state) { OurBoxes(state, 1, 128); }

// OVER with the colour at half alpha, premultiplied.
void BM_Pixman_BlendedBoxes(benchmark::State& state) {
  Target target;
  // The destination wraps the target's own pixels; pixman wants the stride here in bytes, so
  // Stride() is multiplied by 4.
  pixman_image_t* dest = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, target.Bits(),
                                                  target.Stride() * 4);
  // Each channel of kColour is scaled to 16 bits and halved for premultiplied half alpha: 0x33
  // becomes 0x3300 / 2 = 0x1980, and 0x99 becomes 0x4C80.
  const pixman_color_t half{0x1980, 0x3300, 0x4C80, 0x8000};
  std::vector<pixman_rectangle16_t> rects;
  for (const platform::RECT& r : Shapes().boxes) {
    // The 16-bit casts hold because every box fits inside 640 x 480.
    rects.push_back({static_cast<int16_t>(r.left), static_cast<int16_t>(r.top),
                     static_cast<uint16_t>(r.right - r.left),
                     static_cast<uint16_t>(r.bottom - r.top)});
  }
  Measure(state, Shapes().boxPixels, [&] {
    pixman_image_fill_rectangles(PIXMAN_OP_OVER, dest, &half, static_cast<int>(rects.size()),
                                 rects.data());
  });
  pixman_image_unref(dest);
}

void BM_Ours_Circles(benchmark::State& state) {
  Target target;
  // Resets the plain mode, since OurBoxes may have left mode 1 set.
  SetMemImgBlendMode(0, 255);
  Measure(state, Shapes().circlePixels, [&] {
    for (const Circle& c : Shapes().circles) {
      DrawMemImgCircle(&target.image, c.cx, c.cy, c.r, kColour, 1, 0, 0);
    }
  });
}

void BM_Pixman_Circles(benchmark::State& state) {
  Target target;
  // The peers fill the rows read back from our own circles, so both sides cover the same pixels.
  Measure(state, Shapes().circlePixels, [&] { PixmanFill(target, Shapes().circleRows); });
}

void BM_Loop_Circles(benchmark::State& state) {
  Target target;
  Measure(state, Shapes().circlePixels, [&] { LoopFill(target, Shapes().circleRows); });
}

BENCHMARK(BM_Ours_Boxes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pixman_Boxes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Loop_Boxes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_BlendedBoxes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pixman_BlendedBoxes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_Circles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pixman_Circles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Loop_Circles)->Unit(benchmark::kMillisecond);

void PrintComparison(const RatioReporter& reporter, const std::string& label, double pixels,
                     const std::string& ours, const std::string& pixman, const std::string& loop) {
  const double oursMs = reporter.TimeOf(ours);
  // No time, or a zero time, for our benchmark skips the whole block of lines.
  if (oursMs <= 0) return;
  // pixels / ms / 1000 gives Mpixel/s: 10,000,000 pixels in 2 ms gives 5,000.
  std::printf("%s: ours %.0f Mpixel/s\n", label.c_str(), pixels / oursMs / 1000.0);
  reporter.PrintRatio(label + ", our time / pixman's", ours, pixman);
  // An empty loop name skips that ratio, as for the blended boxes, which have no loop peer.
  if (!loop.empty()) reporter.PrintRatio(label + ", our time / a plain loop's", ours, loop);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const Content& shapes = Shapes();
  PrintComparison(reporter, "10,000 boxes", shapes.boxPixels, "BM_Ours_Boxes", "BM_Pixman_Boxes",
                  "BM_Loop_Boxes");
  PrintComparison(reporter, "10,000 boxes blended at half", shapes.boxPixels,
                  "BM_Ours_BlendedBoxes", "BM_Pixman_BlendedBoxes", "");
  PrintComparison(reporter, "10,000 filled circles", shapes.circlePixels, "BM_Ours_Circles",
                  "BM_Pixman_Circles", "BM_Loop_Circles");
  benchmark::Shutdown();
  return 0;
}
