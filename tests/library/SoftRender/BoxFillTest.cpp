// Filled boxes: which pixels a rectangle covers, clipped to the draw area
// (itself kept within the destination), on whole images and sub-views.
#include <gtest/gtest.h>

#include <climits>

#include "SoftRender/MemImgShape.h"
#include "tests/library/SoftRender/FlatShapeTestSupport.h"

namespace {

using flat_shape_test::AddRun;
using flat_shape_test::CountingCanvas;
using flat_shape_test::PixelCounts;

PixelCounts Box(int left, int top, int right, int bottom) {
  PixelCounts counts;
  for (int y = top; y < bottom; ++y) AddRun(counts, y, left, right - 1);
  return counts;
}

PixelCounts Fill(const platform::RECT* rect, const platform::RECT& area) {
  CountingCanvas canvas(32, 24, area);
  FillMemImgBox(canvas.get(), rect, CountingCanvas::kColour);
  return canvas.Counts();
}

TEST(FlatBoxFill, RectanglesAndTheDrawArea) {
  const platform::RECT all{0, 0, 32, 24};
  const platform::RECT ordered{10, 10, 20, 20}, reversed{20, 20, 10, 10}, mixed{20, 10, 10, 20};
  EXPECT_EQ(Fill(&ordered, all), Box(10, 10, 20, 20));
  EXPECT_EQ(Fill(&reversed, all), Box(10, 10, 20, 20));
  EXPECT_EQ(Fill(&mixed, all), Box(10, 10, 20, 20));
  const platform::RECT thin{10, 10, 10, 50};
  EXPECT_EQ(Fill(&thin, all), PixelCounts{});
  EXPECT_EQ(Fill(nullptr, {3, 4, 12, 9}), Box(3, 4, 12, 9));
  const platform::RECT beyond{12, 0, 30, 24};
  EXPECT_EQ(Fill(&beyond, {0, 0, 10, 24}), PixelCounts{});
  const platform::RECT across{-5, -5, 8, 40};
  EXPECT_EQ(Fill(&across, {2, 1, 6, 24}), Box(2, 1, 6, 24));
  // An area reaching past the image is kept to it.
  EXPECT_EQ(Fill(nullptr, {-100, -100, 1000, 1000}), Box(0, 0, 32, 24));
  const platform::RECT huge{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
  EXPECT_EQ(Fill(&huge, {-100, -100, 1000, 1000}), Box(0, 0, 32, 24));
}

// A sub-view fills from its own top-left pixel, over its own size.
TEST(FlatBoxFill, SubViews) {
  CountingCanvas canvas(32, 24, {0, 0, 32, 24});
  MEMIMG view{};
  MakeMemImgSubView(&view, canvas.get(), 5, 6, 10, 8);
  ASSERT_EQ(view.width, 10);
  FillMemImgBox(&view, nullptr, CountingCanvas::kColour);
  const platform::RECT box{2, 3, 4, 20};
  FillMemImgBox(&view, &box, CountingCanvas::kColour);
  PixelCounts expected = Box(5, 6, 15, 14);
  AddRun(expected, 9, 7, 8);
  for (int y = 10; y < 14; ++y) AddRun(expected, y, 7, 8);
  EXPECT_EQ(canvas.Counts(), expected);
  ReleaseMemImg(&view);
}

}  // namespace
