// Circles and ovals against their step-by-step walks: random centres, radii,
// adjust flags and draw areas, with the count of updates of every pixel
// (drawn additively, one unit per update); and the cost of huge radii.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "SoftRender/MemImgShape.h"
#include "tests/library/SoftRender/ShapeReference.h"
#include "tests/library/SoftRender/SoftRenderTestSupport.h"

namespace {

using shape_reference::Area;
using shape_reference::Visits;
using softrender_test::GetPixel;
using softrender_test::ScopedMemImg;

constexpr int kWidth = 48;
constexpr int kHeight = 40;

struct WalkCase {
  bool oval;
  int cx, cy, rx, ry;
  bool fill;
  int ax, ay;
  Area area;
};

std::string Describe(const WalkCase& c) {
  return std::string(c.oval ? "oval" : "circle") + (c.fill ? " filled" : " outline") +
         " centre " + std::to_string(c.cx) + "," + std::to_string(c.cy) + " radii " +
         std::to_string(c.rx) + "," + std::to_string(c.ry) + " adjust " + std::to_string(c.ax) +
         std::to_string(c.ay) + " area " + std::to_string(c.area.left) + "," +
         std::to_string(c.area.top) + "," + std::to_string(c.area.right) + "," +
         std::to_string(c.area.bottom);
}

// Draws the case additively (blue + 1 per update) and compares every pixel's
// count with the step-by-step walk.
void ExpectMatchesWalk(const WalkCase& c) {
  ScopedMemImg image;
  ASSERT_EQ(MakeMemImg(image.get(), kWidth, kHeight, MEMIMG_KIND_32BIT), 0);
  FillMemImg(image.get(), nullptr, 0);
  softrender_test::SetDrawState(
      {static_cast<int>(c.area.left), static_cast<int>(c.area.top),
       static_cast<int>(c.area.right), static_cast<int>(c.area.bottom)},
      2, 255, 0xFFFFFF);
  Visits expected(kWidth, kHeight, c.area);
  if (c.oval) {
    DrawMemImgOval(image.get(), c.cx, c.cy, c.rx, c.ry, 1, c.fill, c.ax, c.ay);
    shape_reference::Oval(expected, c.cx, c.cy, c.rx, c.ry, c.fill, c.ax, c.ay);
  } else {
    DrawMemImgCircle(image.get(), c.cx, c.cy, c.rx, 1, c.fill, c.ax, c.ay);
    shape_reference::Circle(expected, c.cx, c.cy, c.rx, c.fill, c.ax, c.ay);
  }
  int wrong = 0;
  for (int y = 0; y < kHeight && wrong < 5; ++y) {
    for (int x = 0; x < kWidth && wrong < 5; ++x) {
      const int drawn = static_cast<int>(GetPixel(image.image, x, y) & 0xFF);
      // A filled shape updates each pixel at most once, whatever the walk.
      if (c.fill) {
        EXPECT_LE(drawn, 1) << Describe(c);
      }
      if (drawn != expected.At(x, y)) {
        ADD_FAILURE() << Describe(c) << ": pixel " << x << "," << y << " updated " << drawn
                      << " times, the walk updates it " << expected.At(x, y) << " times";
        ++wrong;
      }
    }
  }
}

Area RandomArea(std::mt19937& random) {
  const int left = static_cast<int>(random() % kWidth);
  const int top = static_cast<int>(random() % kHeight);
  const int right = left + 1 + static_cast<int>(random() % (kWidth - left));
  const int bottom = top + 1 + static_cast<int>(random() % (kHeight - top));
  return {left, top, right, bottom};
}

int RandomRadius(std::mt19937& random, int largest) {
  switch (random() % 4) {
    case 0:
      return static_cast<int>(random() % 6);
    case 1:
      return static_cast<int>(random() % 40);
    default:
      return static_cast<int>(random() % static_cast<unsigned>(largest + 1));
  }
}

// A centre around the image, often far outside it, and a draw area that
// shows only part of the shape.
WalkCase RandomCase(std::mt19937& random, bool oval) {
  WalkCase c{};
  c.oval = oval;
  c.cx = static_cast<int>(random() % 300) - 130;
  c.cy = static_cast<int>(random() % 300) - 130;
  if (oval) {
    c.rx = RandomRadius(random, 600) * (random() % 5 == 0 ? -1 : 1);
    c.ry = RandomRadius(random, 600);
    if (random() % 3 == 0) c.ry = 1 + static_cast<int>(random() % 4);
    if (random() % 2 == 0) std::swap(c.rx, c.ry);
  } else {
    c.rx = RandomRadius(random, 3000);
  }
  c.fill = random() % 2 == 0;
  c.ax = static_cast<int>(random() % 2);
  c.ay = static_cast<int>(random() % 2);
  c.area = RandomArea(random);
  return c;
}

TEST(ShapeWalk, CirclesMatchTheWalk) {
  std::mt19937 random(1357);
  for (int i = 0; i < 1500 && !HasFailure(); ++i) ExpectMatchesWalk(RandomCase(random, false));
}

TEST(ShapeWalk, OvalsMatchTheWalk) {
  std::mt19937 random(2022);
  for (int i = 0; i < 1500 && !HasFailure(); ++i) ExpectMatchesWalk(RandomCase(random, true));
}

// Flat ovals walk about a^2 / b steps, nearly all passed at once.
TEST(ShapeWalk, FlatOvalsMatchTheWalk) {
  const Area whole{0, 0, kWidth, kHeight};
  const Area corner{30, 25, 41, 33};
  for (const bool fill : {true, false}) {
    for (const Area& area : {whole, corner}) {
      ExpectMatchesWalk({true, 24, 20, 3000, 1, fill, 0, 0, area});
      ExpectMatchesWalk({true, 24, 20, 2, 2500, fill, 0, 1, area});
      ExpectMatchesWalk({true, 2990, 21, 3000, 3, fill, 1, 0, area});
      ExpectMatchesWalk({true, 10, -1180, 40, 1200, fill, 1, 1, area});
    }
  }
}

}  // namespace
