// Worked ovals: the pixels of the wide and tall forms, filled and outlined,
// with the adjust flags; the mirror between the forms; the draw area's edges
// and the cost of huge and flat radii.
#include <gtest/gtest.h>

#include <climits>
#include <tuple>
#include <utility>

#include "Memory.h"
#include "SoftRender/MemImgShape.h"
#include "tests/library/SoftRender/FlatShapeTestSupport.h"

namespace {

using flat_shape_test::AddRun;
using flat_shape_test::CountingCanvas;
using flat_shape_test::PixelCounts;

constexpr int kCx = 32;
constexpr int kCy = 32;

PixelCounts DrawOval(int rx, int ry, bool fill, int xAdjust = 0, int yAdjust = 0) {
  CountingCanvas canvas(64, 64);
  DrawMemImgOval(canvas.get(), kCx, kCy, rx, ry, CountingCanvas::kColour, fill, xAdjust, yAdjust);
  return canvas.Counts();
}

// Both halves of each row pair cy - dy and cy + dy.
void AddRowPair(PixelCounts& counts, int dy, int halfWidth) {
  AddRun(counts, kCy - dy, kCx - halfWidth, kCx + halfWidth);
  if (dy != 0) AddRun(counts, kCy + dy, kCx - halfWidth, kCx + halfWidth);
}

TEST(FlatOval, ZeroRadiusDrawsNothingAndSignsAreDropped) {
  for (const bool fill : {true, false}) {
    EXPECT_EQ(DrawOval(0, 5, fill), PixelCounts{});
    EXPECT_EQ(DrawOval(5, 0, fill), PixelCounts{});
    const PixelCounts positive = DrawOval(5, 3, fill);
    EXPECT_FALSE(positive.empty());
    EXPECT_EQ(DrawOval(-5, 3, fill), positive);
    EXPECT_EQ(DrawOval(5, -3, fill), positive);
  }
}

TEST(FlatOval, WorkedShapes) {
  PixelCounts plus;
  AddRowPair(plus, 1, 0);
  AddRowPair(plus, 0, 1);
  EXPECT_EQ(DrawOval(1, 1, true), plus);
  PixelCounts diamond = plus;
  diamond.erase({kCx, kCy});
  EXPECT_EQ(DrawOval(1, 1, false), diamond);

  PixelCounts wide;
  AddRowPair(wide, 4, 2);
  AddRowPair(wide, 3, 7);
  AddRowPair(wide, 2, 9);
  AddRowPair(wide, 1, 10);
  AddRowPair(wide, 0, 10);
  EXPECT_EQ(DrawOval(10, 4, true), wide);

  PixelCounts ring;
  AddRowPair(ring, 3, 1);
  for (const int dy : {-2, 2}) {
    ring[{kCx - 2, kCy + dy}] = 1;
    ring[{kCx + 2, kCy + dy}] = 1;
  }
  for (int y = kCy - 1; y <= kCy + 1; ++y) {
    ring[{kCx - 3, y}] = 1;
    ring[{kCx + 3, y}] = 1;
  }
  EXPECT_EQ(DrawOval(3, 3, false), ring);

  // Flat: the walk runs along row cy before it first raises v, plotting each
  // point there twice and never the centre.
  PixelCounts flat;
  AddRowPair(flat, 1, 0);
  AddRowPair(flat, 0, 5);
  EXPECT_EQ(DrawOval(5, 1, true), flat);
  PixelCounts flatRing;
  AddRowPair(flatRing, 1, 0);
  AddRun(flatRing, kCy, kCx - 4, kCx - 1, 2);
  AddRun(flatRing, kCy, kCx + 1, kCx + 4, 2);
  flatRing[{kCx - 5, kCy}] = 1;
  flatRing[{kCx + 5, kCy}] = 1;
  EXPECT_EQ(DrawOval(5, 1, false), flatRing);
}

TEST(FlatOval, AdjustFlagsDrawEvenSizes) {
  PixelCounts six;
  for (const auto& [dy, x0, x1] : {std::tuple{-3, -1, 0}, {2, -1, 0}, {-2, -2, 1}, {1, -2, 1},
                                   {-1, -3, 2}, {0, -3, 2}}) {
    AddRun(six, kCy + dy, kCx + x0, kCx + x1);
  }
  EXPECT_EQ(DrawOval(3, 3, true, 1, 1), six);
  EXPECT_EQ(DrawOval(1, 1, true, 1, 1), PixelCounts{});
  EXPECT_EQ(DrawOval(1, 1, false, 1, 1), PixelCounts{});
}

// With both flags clear the tall form draws the wide form's mirror image
// across the diagonal through the centre.
TEST(FlatOval, TallFormMirrorsTheWideForm) {
  const std::pair<int, int> radii[] = {{10, 4}, {3, 2}, {7, 7}, {12, 1}, {25, 9}, {30, 29}, {2, 1}};
  for (const auto& [rx, ry] : radii) {
    for (const bool fill : {true, false}) {
      PixelCounts mirrored;
      for (const auto& [pixel, times] : DrawOval(rx, ry, fill)) {
        mirrored[{kCx + (pixel.second - kCy), kCy + (pixel.first - kCx)}] = times;
      }
      EXPECT_EQ(DrawOval(ry, rx, fill), mirrored) << rx << " x " << ry << " fill " << fill;
    }
  }
}

TEST(FlatOval, EdgesOfTheDrawArea) {
  CountingCanvas canvas(64, 64, {0, 0, 40, 40});
  DrawMemImgOval(canvas.get(), 10, 35, 6, 4, CountingCanvas::kColour, 1, 0, 0);  // lowest row 39
  DrawMemImgOval(canvas.get(), 45, 10, 6, 4, CountingCanvas::kColour, 1, 0, 0);  // span from 39
  const PixelCounts counts = canvas.Counts();
  EXPECT_EQ(counts.count({10, 39}), 1u);
  EXPECT_EQ(counts.count({39, 10}), 1u);
  for (const auto& [pixel, times] : counts) {
    EXPECT_LT(pixel.first, 40);
    EXPECT_LT(pixel.second, 40);
  }
}

// 32,000 x 1 walks about 10^9 steps one by one; drawn, it takes a number of
// iterations of the order of the rows and columns it shows.
TEST(FlatOval, FlatRadiiCostWhatTheyShow) {
  PixelCounts filled, outline;
  AddRun(filled, kCy, 0, 63);
  AddRun(outline, kCy, 0, kCx - 1, 2);
  AddRun(outline, kCy, kCx + 1, 63, 2);
  for (PixelCounts* counts : {&filled, &outline}) {
    (*counts)[{kCx, kCy - 1}] = 1;
    (*counts)[{kCx, kCy + 1}] = 1;
  }
  for (const bool fill : {true, false}) {
    const PixelCounts& expected = fill ? filled : outline;
    EXPECT_EQ(DrawOval(32000, 1, fill), expected) << fill;
    EXPECT_LT(GetMemImgShapeWalkCount(), 1000) << fill;
    PixelCounts mirrored;
    for (const auto& [pixel, times] : expected) mirrored[{pixel.second, pixel.first}] = times;
    EXPECT_EQ(DrawOval(1, 32000, fill), mirrored) << fill;
    EXPECT_LT(GetMemImgShapeWalkCount(), 1000) << fill;
  }
}

TEST(FlatOval, HugeRadiiAndCentresStayCheap) {
  const struct {
    int cx, cy, rx, ry;
  } cases[] = {
      {32, 32, INT_MAX, INT_MAX},         {32, INT_MAX, INT_MIN, INT_MAX},
      {INT_MIN, 32, INT_MAX, 1000},       {32, 32, INT_MAX, 1},
      {32, INT_MIN, 7, INT_MIN},          {-1500000000, -1500000000, 2000000000, 2000000000},
      {INT_MAX, INT_MAX, INT_MIN, INT_MIN}, {32, 1073741863, INT_MAX, 1073741823},
  };
  for (const auto& c : cases) {
    for (const bool fill : {true, false}) {
      CountingCanvas canvas(64, 64);
      DrawMemImgOval(canvas.get(), c.cx, c.cy, c.rx, c.ry, 1, fill, 0, 0);
      EXPECT_LT(GetMemImgShapeWalkCount(), 5000) << c.cx << "," << c.cy << " " << c.rx << " x "
                                                 << c.ry << " fill " << fill;
      if (fill) {
        for (const auto& [pixel, times] : canvas.Counts()) EXPECT_EQ(times, 1);
      }
    }
  }
}

TEST(FlatOval, RowFlagsGoBackToTheHeap) {
  CountingCanvas canvas(16, 16);
  const int before = GetTrackedAllocCount();
  DrawMemImgOval(canvas.get(), 8, 8, 7, 3, 1, 1, 0, 0);
  SetMemImgBlendMode(1, 0);  // draws nothing, but still takes the flags
  DrawMemImgOval(canvas.get(), 8, 8, 3, 7, 1, 1, 0, 0);
  EXPECT_EQ(GetTrackedAllocCount(), before);
}

}  // namespace
