// Worked circles: the pixels each radius and adjust flag covers, how often
// each is updated, the draw area's edges and the cost of huge radii.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

#include "Memory.h"
#include "SoftRender/MemImgShape.h"
#include "tests/library/SoftRender/FlatShapeTestSupport.h"

namespace {

using flat_shape_test::AddRun;
using flat_shape_test::CountingCanvas;
using flat_shape_test::PixelCounts;

constexpr int kCx = 20;
constexpr int kCy = 20;

PixelCounts DrawCircle(int r, bool fill, int xAdjust = 0, int yAdjust = 0) {
  CountingCanvas canvas(40, 40);
  DrawMemImgCircle(canvas.get(), kCx, kCy, r, CountingCanvas::kColour, fill, xAdjust, yAdjust);
  return canvas.Counts();
}

TEST(FlatCircle, SmallRadii) {
  PixelCounts dot{{{kCx, kCy}, 1}};
  EXPECT_EQ(DrawCircle(0, true), dot);
  // The outline's four points of radius 0 fall on one pixel, each drawn.
  PixelCounts fourTimes{{{kCx, kCy}, 4}};
  EXPECT_EQ(DrawCircle(0, false), fourTimes);

  PixelCounts plus;
  AddRun(plus, kCy - 1, kCx, kCx);
  AddRun(plus, kCy, kCx - 1, kCx + 1);
  AddRun(plus, kCy + 1, kCx, kCx);
  EXPECT_EQ(DrawCircle(1, true), plus);
  PixelCounts ring1 = plus;
  ring1.erase({kCx, kCy});
  EXPECT_EQ(DrawCircle(1, false), ring1);

  PixelCounts disc2;
  AddRun(disc2, kCy - 2, kCx - 1, kCx + 1);
  for (int y = kCy - 1; y <= kCy + 1; ++y) AddRun(disc2, y, kCx - 2, kCx + 2);
  AddRun(disc2, kCy + 2, kCx - 1, kCx + 1);
  EXPECT_EQ(DrawCircle(2, true), disc2);
  PixelCounts ring2;
  AddRun(ring2, kCy - 2, kCx - 1, kCx + 1);
  AddRun(ring2, kCy + 2, kCx - 1, kCx + 1);
  for (int y = kCy - 1; y <= kCy + 1; ++y) {
    AddRun(ring2, y, kCx - 2, kCx - 2);
    AddRun(ring2, y, kCx + 2, kCx + 2);
  }
  EXPECT_EQ(DrawCircle(2, false), ring2);
}

TEST(FlatCircle, RadiusThreeOutlineMeetsItselfOnTheDiagonals) {
  const PixelCounts ring = DrawCircle(3, false);
  EXPECT_EQ(ring.size(), 16u);
  for (const auto& [pixel, times] : ring) {
    const bool diagonal = std::abs(pixel.first - kCx) == 2 && std::abs(pixel.second - kCy) == 2;
    EXPECT_EQ(times, diagonal ? 2 : 1) << pixel.first << "," << pixel.second;
  }
  for (const auto& [pixel, times] : DrawCircle(3, true)) EXPECT_EQ(times, 1);
}

TEST(FlatCircle, AdjustFlagsDrawEvenSizes) {
  PixelCounts disc;
  AddRun(disc, kCy - 2, kCx - 1, kCx);
  AddRun(disc, kCy - 1, kCx - 2, kCx + 1);
  AddRun(disc, kCy, kCx - 2, kCx + 1);
  AddRun(disc, kCy + 1, kCx - 1, kCx);
  EXPECT_EQ(DrawCircle(2, true, 1, 1), disc);

  // Radius 1 with the x flag: the centre column's one-pixel spans are empty.
  PixelCounts pair;
  AddRun(pair, kCy, kCx - 1, kCx);
  EXPECT_EQ(DrawCircle(1, true, 1, 0), pair);
  // Both flags at radius 1: neither the centre row's nor the centre
  // column's points, and the walk ends after column 0.
  EXPECT_EQ(DrawCircle(1, false, 1, 1), PixelCounts{});
}

TEST(FlatCircle, NegativeRadiusDrawsNothing) {
  EXPECT_EQ(DrawCircle(-1, true), PixelCounts{});
  EXPECT_EQ(DrawCircle(-5, false), PixelCounts{});
}

TEST(FlatCircle, EdgesOfTheDrawArea) {
  // The lowest row on the area's last row, a span starting on its last column.
  CountingCanvas canvas(40, 40, {0, 0, 30, 30});
  DrawMemImgCircle(canvas.get(), 10, 26, 3, CountingCanvas::kColour, 1, 0, 0);
  DrawMemImgCircle(canvas.get(), 32, 10, 3, CountingCanvas::kColour, 1, 0, 0);
  const PixelCounts counts = canvas.Counts();
  for (int x = 9; x <= 11; ++x) EXPECT_EQ(counts.count({x, 29}), 1u) << x;
  EXPECT_EQ(counts.count({29, 10}), 1u);
  for (const auto& [pixel, times] : counts) {
    EXPECT_LT(pixel.first, 30);
    EXPECT_LT(pixel.second, 30);
  }
}

// A radius of 2^31 - 1 whose top crosses a 40 x 40 image walks about as many
// columns as the image shows, not 1.5 billion. The top row is flat over
// about sqrt(r) columns either side.
TEST(FlatCircle, HugeRadiusCostsTheVisibleRows) {
  for (const bool fill : {true, false}) {
    CountingCanvas canvas(40, 40);
    DrawMemImgCircle(canvas.get(), 20, INT_MAX, INT_MAX, CountingCanvas::kColour, fill, 0, 0);
    EXPECT_LT(GetMemImgShapeWalkCount(), 1000) << fill;
    PixelCounts expected;
    for (int y = 0; y < (fill ? 40 : 1); ++y) AddRun(expected, y, 0, 39);
    EXPECT_EQ(canvas.Counts(), expected) << fill;
  }
}

TEST(FlatCircle, RowFlagsGoBackToTheHeap) {
  CountingCanvas canvas(8, 8);
  const int before = GetTrackedAllocCount();
  DrawMemImgCircle(canvas.get(), 4, 4, 3, 1, 1, 0, 0);
  SetMemImgBlendMode(7, 255);  // draws nothing, but still takes the flags
  DrawMemImgCircle(canvas.get(), 4, 4, 3, 1, 1, 0, 0);
  EXPECT_EQ(GetTrackedAllocCount(), before);
}

}  // namespace
