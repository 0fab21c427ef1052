// Which pixels a software triangle covers, how often, with which texel, and
// that nothing outside the draw area or the source is touched whatever the
// corners.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "SoftRender/Triangle.h"
#include "tests/library/SoftRender/SoftRenderTestSupport.h"
#include "tests/library/SoftRender/TriangleReference.h"

namespace {

using softrender_test::GetPixel;
using softrender_test::ScopedMemImg;
using softrender_test::SetDrawState;
using softrender_test::SetPixel;
using Corners = std::array<MemImgVertex, 3>;

constexpr int kSide = 48;

// Visits per pixel of a flat triangle: each visit adds 1 to the blue byte of
// a black 32-bit image.
std::vector<int> OurVisits(const Corners& corners, const platform::RECT& area,
                           int side = kSide) {
  ScopedMemImg dest;
  MakeMemImg(dest.get(), side, side, MEMIMG_KIND_32BIT);
  FillMemImg(dest.get(), nullptr, 0);
  SetDrawState(area, 2, 255, 0xFFFFFF);
  DrawMemImgTriangle(dest.get(), nullptr, corners.data(), 0, nullptr, 1);
  std::vector<int> visits(static_cast<size_t>(side) * side);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) visits[y * side + x] = GetPixel(dest.image, x, y) & 0xFF;
  }
  return visits;
}

std::vector<int> ReferenceVisits(const Corners& corners, const platform::RECT& area,
                                 int side = kSide) {
  triangle_reference::Corner model[3];
  for (int i = 0; i < 3; ++i) model[i] = {corners[i].x, corners[i].y, corners[i].u, corners[i].v};
  std::vector<int> visits(static_cast<size_t>(side) * side);
  triangle_reference::Walk(model, {area.left, area.top, area.right, area.bottom},
                           [&](int64_t row, int64_t column, int64_t, int64_t) {
                             ++visits[row * side + column];
                           });
  return visits;
}

std::string DescribeCorners(const Corners& c) {
  std::string text;
  for (const MemImgVertex& v : c) {
    text += "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ") ";
  }
  return text;
}

// Rows of a visit map as strings of digits, for readable failures.
std::vector<std::string> Rows(const std::vector<int>& visits, int width, int height,
                              int side = kSide) {
  std::vector<std::string> rows;
  for (int y = 0; y < height; ++y) {
    std::string row;
    for (int x = 0; x < width; ++x) row += static_cast<char>('0' + visits[y * side + x]);
    rows.push_back(row);
  }
  return rows;
}

const platform::RECT kWhole{0, 0, kSide, kSide};

TEST(SoftTriangleCoverage, BothEdgeColumnsAndNotTheBottomRow) {
  const Corners corners{{{0, 0, 0, 0}, {4, 0, 0, 0}, {0, 4, 0, 0}}};
  const std::vector<std::string> expected{"111110", "111100", "111000", "110000", "000000"};
  EXPECT_EQ(Rows(OurVisits(corners, kWhole), 6, 5), expected);
}

TEST(SoftTriangleCoverage, SharedEdgeOfAQuadIsDrawnByBoth) {
  // The quad's two triangles, as images on four corners are drawn.
  const MemImgVertex p0{0, 0, 0, 0}, p1{4, 0, 0, 0}, p2{0, 4, 0, 0}, p3{4, 4, 0, 0};
  ScopedMemImg dest;
  MakeMemImg(dest.get(), 8, 8, MEMIMG_KIND_32BIT);
  FillMemImg(dest.get(), nullptr, 0);
  SetDrawState({0, 0, 8, 8}, 2, 255, 0xFFFFFF);
  const MemImgVertex first[3] = {p0, p1, p2}, second[3] = {p1, p2, p3};
  DrawMemImgTriangle(dest.get(), nullptr, first, 0, nullptr, 1);
  DrawMemImgTriangle(dest.get(), nullptr, second, 0, nullptr, 1);
  std::vector<std::string> rows;
  for (int y = 0; y < 5; ++y) {
    std::string row;
    for (int x = 0; x < 6; ++x) row += static_cast<char>('0' + (GetPixel(dest.image, x, y) & 0xFF));
    rows.push_back(row);
  }
  const std::vector<std::string> expected{"111120", "111210", "112110", "121110", "000000"};
  EXPECT_EQ(rows, expected);
}

TEST(SoftTriangleCoverage, TopAboveTheImage) {
  // Walked from row -2 down to the bottom vertex's row.
  const Corners down{{{10, -3, 0, 0}, {20, 5, 0, 0}, {0, 12, 0, 0}}};
  const std::vector<int> visits = OurVisits(down, kWhole);
  EXPECT_EQ(visits, ReferenceVisits(down, kWhole));
  for (int y = 0; y < kSide; ++y) {
    const bool covered = std::any_of(visits.begin() + y * kSide, visits.begin() + (y + 1) * kSide,
                                     [](int n) { return n > 0; });
    EXPECT_EQ(covered, y <= 12) << "row " << y;
  }

  // The left edge bends at row 5, which is walked again; the walk ends with
  // row 11.
  const Corners bent{{{10, -3, 0, 0}, {0, 5, 0, 0}, {20, 12, 0, 0}}};
  const std::vector<int> twice = OurVisits(bent, kWhole);
  EXPECT_EQ(twice, ReferenceVisits(bent, kWhole));
  for (int y = 0; y < kSide; ++y) {
    const int most = *std::max_element(twice.begin() + y * kSide, twice.begin() + (y + 1) * kSide);
    EXPECT_EQ(most, y == 5 ? 2 : y <= 11 ? 1 : 0) << "row " << y;
  }
}

TEST(SoftTriangleCoverage, NegativePositionsConvertTowardZero) {
  // Row 0 runs from -3.5 to -0.5: columns -3 to 0, clipped to column 0.
  const Corners corners{{{-4, 0, 0, 0}, {-1, 0, 0, 0}, {-4, 4, 0, 0}}};
  std::vector<int> expected(kSide * kSide, 0);
  expected[0] = 1;
  EXPECT_EQ(OurVisits(corners, kWhole), expected);
}

TEST(SoftTriangleCoverage, DegenerateTrianglesDrawNothing) {
  const std::vector<int> none(kSide * kSide, 0);
  for (const Corners& corners : {Corners{{{1, 1, 0, 0}, {5, 5, 0, 0}, {9, 9, 0, 0}}},
                                 Corners{{{1, 1, 0, 0}, {1, 1, 0, 0}, {9, 3, 0, 0}}},
                                 Corners{{{2, 7, 0, 0}, {2, 7, 0, 0}, {2, 7, 0, 0}}},
                                 Corners{{{3, 2, 0, 0}, {3, 9, 0, 0}, {3, 20, 0, 0}}}}) {
    EXPECT_EQ(OurVisits(corners, kWhole), none) << DescribeCorners(corners);
  }
}

TEST(SoftTriangleCoverage, AgreesWithTheRowModelAndIgnoresVertexOrder) {
  std::mt19937 random(1401);
  std::uniform_int_distribution<int> coordinate(-20, kSide + 20);
  std::uniform_int_distribution<int> edge(-4, kSide + 4);
  for (int trial = 0; trial < 400; ++trial) {
    Corners corners;
    for (MemImgVertex& v : corners) v = {coordinate(random), coordinate(random), 0, 0};
    // Flat tops and bottoms and shared columns turn up often.
    if (trial % 4 == 1) corners[1].y = corners[0].y;
    if (trial % 4 == 2) corners[2].x = corners[0].x;
    platform::RECT area = kWhole;
    if (trial % 2) {
      area = {edge(random), edge(random), edge(random), edge(random)};
      area.left = std::clamp<int>(area.left, 0, kSide);
      area.top = std::clamp<int>(area.top, 0, kSide);
      area.right = std::clamp<int>(area.right, 0, kSide);
      area.bottom = std::clamp<int>(area.bottom, 0, kSide);
    }
    const std::vector<int> expected = ReferenceVisits(corners, area);
    Corners order = corners;
    std::sort(order.begin(), order.end(), [](const MemImgVertex& a, const MemImgVertex& b) {
      return std::tie(a.x, a.y) < std::tie(b.x, b.y);
    });
    do {
      ASSERT_EQ(OurVisits(order, area), expected) << DescribeCorners(order);
    } while (std::next_permutation(order.begin(), order.end(),
                                   [](const MemImgVertex& a, const MemImgVertex& b) {
                                     return std::tie(a.x, a.y) < std::tie(b.x, b.y);
                                   }));
  }
}

TEST(SoftTriangleCoverage, FarCornersKeepTheirPlace) {
  // Corners beyond the fixed-point range: the visible part is where the
  // 64-bit walk puts it, and nothing outside the area changes.
  const platform::RECT area{4, 4, 40, 40};
  const Corners cases[] = {
      {{{-100000, 10, 0, 0}, {30, -50000, 0, 0}, {45, 90000, 0, 0}}},
      {{{20, -200000, 0, 0}, {200000, 30, 0, 0}, {5, 33, 0, 0}}},
      {{{-9000, -9000, 0, 0}, {9000, -8000, 0, 0}, {100, 9000, 0, 0}}},
  };
  for (const Corners& corners : cases) {
    EXPECT_EQ(OurVisits(corners, area), ReferenceVisits(corners, area)) << DescribeCorners(corners);
  }
  // The extremes of the coordinate range: no reference walks these rows one
  // by one, but every pixel of the area is inside this triangle and nothing
  // outside it may change.
  const Corners extreme{{{INT32_MIN, INT32_MIN, 0, 0}, {INT32_MAX, INT32_MIN, 0, 0},
                         {0, INT32_MAX, 0, 0}}};
  const std::vector<int> visits = OurVisits(extreme, area);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const bool inside = x >= area.left && x < area.right && y >= area.top && y < area.bottom;
      EXPECT_EQ(visits[y * kSide + x], inside ? 1 : 0) << x << ", " << y;
    }
  }
}

TEST(SoftTriangleCoverage, DrawAreaIsClampedToTheDestination) {
  const Corners corners{{{-10, -10, 0, 0}, {100, -10, 0, 0}, {-10, 100, 0, 0}}};
  std::vector<int> expected(16 * 16, 0);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) expected[y * 16 + x] = 1;
  }
  EXPECT_EQ(OurVisits(corners, {-50, -50, 500, 500}, 16), expected);
  EXPECT_EQ(OurVisits(corners, {10, 10, 5, 5}, 16), std::vector<int>(16 * 16, 0));
}

// A 32-bit source whose texel (x, y) holds x + 100 * y + 1, drawn in mode 0.
struct MappedScene {
  ScopedMemImg source;
  ScopedMemImg dest;
  MappedScene(int sourceWidth, int sourceHeight) {
    SetupMemImg(source.get(), sourceWidth, sourceHeight, -1, 0, MEMIMG_KIND_32BIT, 0, 0, 0,
                nullptr);
    for (int y = 0; y < sourceHeight; ++y) {
      for (int x = 0; x < sourceWidth; ++x) SetPixel(source.image, x, y, x + 100 * y + 1);
    }
    MakeMemImg(dest.get(), kSide, kSide, MEMIMG_KIND_32BIT);
    FillMemImg(dest.get(), nullptr, 0xEEEEEEEE);
  }
  void Draw(const Corners& corners, const platform::RECT& area) {
    SetDrawState(area, 0, 255, 0xFFFFFF);
    DrawMemImgTriangle(dest.get(), source.get(), corners.data(), 0, nullptr, 0);
  }
};

TEST(SoftTriangleMapping, IdentityMappingAndTheSourceEdge) {
  MappedScene scene(8, 8);
  scene.Draw({{{0, 0, 0, 0}, {8, 0, 8, 0}, {0, 8, 0, 8}}}, kWhole);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 10; ++x) {
      // Column 8 maps to texel column 8, outside the source: left as it was.
      const bool drawn = x + y <= 8 && x < 8;
      EXPECT_EQ(GetPixel(scene.dest.image, x, y), drawn ? uint32_t(x + 100 * y + 1) : 0xEEEEEEEE)
          << x << ", " << y;
    }
  }
}

TEST(SoftTriangleMapping, ReferenceVertexTakesItsOwnTexel) {
  MappedScene scene(32, 32);
  // The leftmost vertex (7, 9) is the reference; its pixel reads (21, 5).
  scene.Draw({{{30, 2, 3, 30}, {7, 9, 21, 5}, {25, 40, 14, 17}}}, kWhole);
  EXPECT_EQ(GetPixel(scene.dest.image, 7, 9), uint32_t(21 + 100 * 5 + 1));
}

TEST(SoftTriangleMapping, TexelsFollowTheRowModel) {
  // Every drawn pixel holds the texel the model's coordinate names, pixels
  // whose coordinate leaves the source keep their value, and the left clip
  // computes the coordinate at the clipped column.
  std::mt19937 random(1402);
  std::uniform_int_distribution<int> coordinate(-12, kSide + 12);
  std::uniform_int_distribution<int> texel(-6, 26);
  for (int trial = 0; trial < 200; ++trial) {
    Corners corners;
    for (MemImgVertex& v : corners) {
      v = {coordinate(random), coordinate(random), texel(random), texel(random)};
    }
    const platform::RECT area = trial % 2 ? kWhole : platform::RECT{5, 3, 41, 44};
    MappedScene scene(20, 20);
    scene.Draw(corners, area);
    std::vector<uint32_t> expected(kSide * kSide, 0xEEEEEEEE);
    triangle_reference::Corner model[3];
    for (int i = 0; i < 3; ++i) model[i] = {corners[i].x, corners[i].y, corners[i].u, corners[i].v};
    triangle_reference::Walk(model, {area.left, area.top, area.right, area.bottom},
                             [&](int64_t row, int64_t column, int64_t u, int64_t v) {
                               if (u < 0 || v < 0 || u >= 20 * 0x40000 || v >= 20 * 0x40000) return;
                               expected[row * kSide + column] =
                                   static_cast<uint32_t>(u / 0x40000 + 100 * (v / 0x40000) + 1);
                             });
    for (int i = 0; i < kSide * kSide; ++i) {
      ASSERT_EQ(GetPixel(scene.dest.image, i % kSide, i / kSide), expected[i])
          << DescribeCorners(corners) << " pixel " << i % kSide << ", " << i / kSide;
    }
  }
}

TEST(SoftTriangleMapping, NoReadOutsideASubView) {
  // The source is a view inside a larger image whose other pixels are 0xBAD;
  // texel coordinates far outside, and gradients that leave the 32-bit
  // range, still read only the view.
  ScopedMemImg whole;
  SetupMemImg(whole.get(), 64, 64, -1, 0, MEMIMG_KIND_32BIT, 0, 0, 0, nullptr);
  FillMemImg(whole.get(), nullptr, 0xBAD);
  ScopedMemImg view;
  MakeMemImgSubView(view.get(), whole.get(), 20, 20, 8, 8);
  const platform::RECT inner{20, 20, 28, 28};
  FillMemImg(whole.get(), &inner, 0x600D);
  ScopedMemImg dest;
  MakeMemImg(dest.get(), kSide, kSide, MEMIMG_KIND_32BIT);
  std::mt19937 random(1403);
  std::uniform_int_distribution<int> coordinate(-30, kSide + 30);
  std::uniform_int_distribution<int> far(INT32_MIN, INT32_MAX);
  SetDrawState(kWhole, 0, 255, 0xFFFFFF);
  for (int trial = 0; trial < 300; ++trial) {
    FillMemImg(dest.get(), nullptr, 0);
    Corners corners;
    for (MemImgVertex& v : corners) {
      v = {coordinate(random), coordinate(random), static_cast<int32_t>(far(random) >> (trial % 32)),
           static_cast<int32_t>(far(random) >> (trial % 32))};
    }
    DrawMemImgTriangle(dest.get(), view.get(), corners.data(), 0, nullptr, 0);
    for (int i = 0; i < kSide * kSide; ++i) {
      const uint32_t pixel = GetPixel(dest.image, i % kSide, i / kSide);
      ASSERT_TRUE(pixel == 0 || pixel == 0x600D) << DescribeCorners(corners) << std::hex << pixel;
    }
  }
}

}  // namespace
