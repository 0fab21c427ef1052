// Worked lines and line lists, and random lines of any length against the
// clip-then-walk rule taken step by step.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "SoftRender/MemImgShape.h"
#include "tests/library/SoftRender/FlatShapeTestSupport.h"

namespace {

using flat_shape_test::AddRun;
using flat_shape_test::CountingCanvas;
using flat_shape_test::PixelCounts;

// One drawing: the area becomes the draw area, the endpoints are passed as they stand, and each
// listed pixel is expected to be updated exactly once.
struct LineCase {
  const char* name;
  platform::RECT area;
  int x1, y1, x2, y2;
  std::vector<std::pair<int, int>> pixels;  // each drawn once
};

// A pixel listed twice counts 2, so a case's list must name each drawn pixel once.
PixelCounts Once(const std::vector<std::pair<int, int>>& pixels) {
  PixelCounts counts;
  for (const auto& pixel : pixels) counts[pixel] += 1;
  return counts;
}

// Covers x from the smaller to the larger end inclusive, so either order gives the same span;
// RowSpans(5, 0, 9) is the ten pixels x = 0 to 9 on row 5.
std::vector<std::pair<int, int>> RowSpans(int y, int x0, int x1) {
  std::vector<std::pair<int, int>> pixels;
  for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x) pixels.push_back({x, y});
  return pixels;
}

TEST(FlatLine, WorkedLines) {
  const platform::RECT all{0, 0, 100, 100};
  std::vector<std::pair<int, int>> diagonal;
  for (int i = 0; i < 64; ++i) diagonal.push_back({i, i});
  // The row cases show the start pixel is drawn and the end pixel is not: 0 to 10 covers x = 0 to
  // 9, 10 to 0 covers x = 10 down to 1. For "steep", the walk takes 10 steps in y with error
  // starting at 5 and adding 3 per step, so x moves on the steps where the error reaches 10 or
  // more.
  const LineCase cases[] = {
      {"right along a row", all, 0, 5, 10, 5, RowSpans(5, 0, 9)},
      {"left along a row", all, 10, 0, 0, 0, RowSpans(0, 1, 10)},
      {"diagonal", all, 0, 0, 4, 4, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {"steep",
       all,
       0,
       0,
       3,
       10,
       {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 5}, {2, 6}, {2, 7}, {2, 8}, {3, 9}}},
      {"two by one", all, 0, 0, 2, 1, {{0, 0}, {1, 1}}},
      {"a point to itself", all, 7, 7, 7, 7, {}},
      {"clipped end", all, 0, 0, 200, 0, RowSpans(0, 0, 99)},
      {"clipped start", all, 150, 0, 50, 0, RowSpans(0, 51, 99)},
      {"into the last row", {0, 0, 100, 80}, 50, 79, 50, 90, {{50, 79}}},
      {"below the last row", {0, 0, 100, 80}, 50, 80, 50, 90, {}},
      {"passing by the corner", all, -10, 5, 5, -10, {{0, 0}}},
      // The differences pass 32 bits: slope 1 through the origin.
      {"end to end of the range", {0, 0, 64, 64}, INT_MIN, INT_MIN, INT_MAX, INT_MAX, diagonal},
  };
  // A fresh canvas per case, so counts from one case never carry into the next and each case's
  // area is set anew.
  for (const LineCase& c : cases) {
    CountingCanvas canvas(100, 100, c.area);
    DrawMemImgLine(canvas.get(), c.x1, c.y1, c.x2, c.y2, CountingCanvas::kColour);
    EXPECT_EQ(canvas.Counts(), Once(c.pixels)) << c.name;
  }
}

// The walk toward an end clipped onto the row just below the area would
// reach that row at x = 44 and 45; those pixels are not drawn.
TEST(FlatLine, WalkStopsAtTheAreaEdge) {
  CountingCanvas canvas(100, 100, {0, 0, 100, 80});
  DrawMemImgLine(canvas.get(), 0, 70, 46, 80, CountingCanvas::kColour);
  const PixelCounts counts = canvas.Counts();
  // The walk runs 46 steps, one per x from 0 to 45; dropping the two that fall on row 80 leaves
  // 44.
  EXPECT_EQ(counts.size(), 44u);
  EXPECT_EQ(counts.count({43, 79}), 1u);
  for (const auto& [pixel, times] : counts) EXPECT_LT(pixel.second, 80);
}

TEST(FlatLine, ListsDrawTheirRecordsInOrder) {
  // A box outline: each line ends where the next begins, so each corner is
  // updated once.
  const MemImgLineRecord box[] = {{10, 10, 20, 10, 1, 0},
                                  {20, 10, 20, 20, 1, 0},
                                  {20, 20, 10, 20, 1, 0},
                                  {10, 20, 10, 10, 1, 0}};
  CountingCanvas canvas(32, 32);
  DrawMemImgLineList(canvas.get(), box, 4);
  // Each line leaves out its end pixel, which is the next line's start, so each corner is drawn by
  // the line that begins there and none is counted twice.
  PixelCounts expected;
  AddRun(expected, 10, 10, 20);
  AddRun(expected, 20, 10, 20);
  for (int y = 11; y < 20; ++y) {
    expected[{10, y}] = 1;
    expected[{20, y}] = 1;
  }
  EXPECT_EQ(canvas.Counts(), expected);

  // Zero and negative counts draw no record.
  for (const int count : {0, -1}) {
    CountingCanvas empty(32, 32);
    DrawMemImgLineList(empty.get(), box, count);
    EXPECT_EQ(empty.Counts(), PixelCounts{});
  }
  // Each record its own colour: the second line overwrites the first.
  SetMemImgBlendMode(0, 255);
  const MemImgLineRecord crossing[] = {{0, 3, 8, 3, 0x111111, 0}, {4, 0, 4, 8, 0x222222, 0}};
  DrawMemImgLineList(canvas.get(), crossing, 2);
  // (4, 3) is where the two lines cross; finding the second record's colour there shows the
  // records are drawn in array order.
  EXPECT_EQ(softrender_test::GetPixel(*canvas.get(), 4, 3), 0x222222u);
  // (3, 3) lies only on the first line, so it keeps the first record's colour.
  EXPECT_EQ(softrender_test::GetPixel(*canvas.get(), 3, 3), 0x111111u);
}

// The rule step by step: clip in double, then walk max(|dx|, |dy|) pixels,
// leaving out those that land outside the area.
PixelCounts ClipAndWalk(const platform::RECT& area, int64_t x1, int64_t y1, int64_t x2,
                        int64_t y2) {
  PixelCounts counts;
  const int64_t l = area.left, t = area.top, r = area.right, b = area.bottom;
  // Rejects lines lying wholly below, right of, above or left of the area; bottom and right are
  // exclusive, so a line starting on row b is dropped.
  if (std::min(y1, y2) >= b || std::min(x1, x2) >= r || std::max(y1, y2) < t ||
      std::max(x1, x2) < l) {
    return counts;
  }
  // a is x per unit of y and s is y per unit of x; each is 0 when its divisor would be 0, so
  // horizontal and vertical lines never divide by zero.
  const double a = y1 == y2 ? 0 : double(x2 - x1) / double(y2 - y1);
  const double s = x1 == x2 ? 0 : double(y2 - y1) / double(x2 - x1);
  const double y0 = y1 - x1 * s, x0 = x1 - y1 * a;
  // The clamp keeps the double inside int64 before truncation, and truncation is toward zero, not
  // down.
  const auto cut = [](double value) {
    return static_cast<int64_t>(std::trunc(std::clamp(value, -3e9, 3e9)));
  };
  // The start is moved onto the first column inside the area, but the end onto the first column
  // outside it (l - 1 or r), because the end pixel is never drawn and the walk must still reach
  // the edge pixel.
  if (x1 < l) {
    x1 = l, y1 = cut(l * s + y0);
  } else if (x1 >= r) {
    x1 = r - 1, y1 = cut((r - 1) * s + y0);
  }
  if (x2 < l) {
    x2 = l - 1, y2 = cut((l - 1) * s + y0);
  } else if (x2 >= r) {
    x2 = r, y2 = cut(r * s + y0);
  }
  if (y1 < t) {
    y1 = t, x1 = cut(t * a + x0);
  } else if (y1 >= b) {
    y1 = b - 1, x1 = cut((b - 1) * a + x0);
  }
  if (y2 < t) {
    y2 = t - 1, x2 = cut((t - 1) * a + x0);
  } else if (y2 >= b) {
    y2 = b, x2 = cut(b * a + x0);
  }
  // After clipping x and then y, the other coordinate can still lie out of range; the start is
  // forced inside the area and the end to at most one column or row beyond it.
  x1 = std::clamp(x1, l, r - 1);
  y1 = std::clamp(y1, t, b - 1);
  x2 = std::clamp(x2, l - 1, r);
  y2 = std::clamp(y2, t - 1, b);
  // 64-bit differences: with ends near INT_MIN and INT_MAX, the 32-bit differences would overflow.
  const int64_t dx = x2 - x1, dy = y2 - y1;
  const int64_t sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  const int64_t adx = std::abs(dx), ady = std::abs(dy);
  const bool xMajor = adx >= ady;
  const int64_t major = xMajor ? adx : ady, minor = xMajor ? ady : adx;
  // Error starts at half the major length. For 0,0 to 2,1: major 2, minor 1, error 1; step 0 draws
  // (0,0), error reaches 2, so both x and y advance; step 1 draws (1,1). That is the "two by one"
  // case.
  int64_t x = x1, y = y1, error = major / 2;
  // Exactly major steps, so the end pixel is never visited and a zero-length line draws nothing.
  for (int64_t i = 0; i < major; ++i) {
    // Pixels outside the area are skipped but still walked, so the rounding stays as it would be
    // without the area.
    if (x >= l && x < r && y >= t && y < b) counts[{static_cast<int>(x), static_cast<int>(y)}] += 1;
    error += minor;
    (xMajor ? x : y) += xMajor ? sx : sy;
    if (error >= major) {
      error -= major;
      (xMajor ? y : x) += xMajor ? sy : sx;
    }
  }
  return counts;
}

TEST(FlatLine, RandomLinesFollowTheRule) {
  // A fixed seed, so a failure repeats with the same lines.
  std::mt19937 random(4711);
  const auto coordinate = [&](int size) -> int {
    // One draw in five is anywhere in 32 bits, one in five is within ±1000, and three in five are
    // within 10 pixels of the canvas.
    switch (random() % 5) {
      case 0:
        return static_cast<int>(random());  // anywhere in 32 bits
      case 1:
        return static_cast<int>(random() % 2001) - 1000;
      default:
        return static_cast<int>(random() % (size + 20)) - 10;
    }
  };
  // Stops at the first failure rather than printing up to 1500 of them.
  for (int i = 0; i < 1500 && !HasFailure(); ++i) {
    const int left = static_cast<int>(random() % 40), top = static_cast<int>(random() % 30);
    // left is 0 to 39 and right is left + 1 up to 48, and likewise top and bottom up to 40, so
    // each area is non-empty and lies within the 48 by 40 canvas.
    const platform::RECT area{left, top, left + 1 + static_cast<int>(random() % (48 - left)),
                              top + 1 + static_cast<int>(random() % (40 - top))};
    const int x1 = coordinate(48), y1 = coordinate(40), x2 = coordinate(48), y2 = coordinate(40);
    CountingCanvas canvas(48, 40, area);
    DrawMemImgLine(canvas.get(), x1, y1, x2, y2, CountingCanvas::kColour);
    EXPECT_EQ(canvas.Counts(), ClipAndWalk(area, x1, y1, x2, y2))
        << x1 << "," << y1 << " -> " << x2 << "," << y2 << " in " << area.left << ","
        << area.top << "," << area.right << "," << area.bottom;
  }
}

}  // namespace
