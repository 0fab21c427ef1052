// Graph drawing on 640 x 480 software screens of 16 and 32 bits, pixel by
// pixel: placed, stretched and mirrored, in part, rotated and about a pivot,
// tiled; filling a graph's rectangle and clearing the draw target.
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

#include "DrawingFixture.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphDraw.h"
#include "Graphics/ShapeDraw.h"
#include "Image/BaseImageOps.h"
#include "Main/Base.h"
#include "Main/Handle.h"

namespace {

using drawing_test::kQuadrants;
using drawing_test::Pattern;

// Every pixel of the box (x0, y0)-(x1, y1), right and bottom exclusive,
// against expected(x, y); returns the number of mismatches.
template <typename Expected>
int Mismatches(const DrawingTest& test, int x0, int y0, int x1, int y1, Expected expected,
               uint32_t (DrawingTest::*px)(int, int) const) {
  int bad = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const uint32_t want = expected(x, y);
      const uint32_t got = (test.*px)(x, y);
      if (want != got && ++bad <= 5) ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got << " not " << want;
    }
  }
  return bad;
}

class GraphDrawTest : public SoftDrawingTest {
 protected:
  // Every pixel of the window (x0, y0)-(x1, y1) against expected(x, y)
  // (0x00RRGGBB, exact colours; 0 for untouched black).
  template <typename Expected>
  void ExpectWindow(int x0, int y0, int x1, int y1, Expected expected) {
    EXPECT_EQ(Mismatches(*this, x0, y0, x1, y1, [&](int x, int y) { return Rgb(expected(x, y)); },
                         &DrawingTest::Px),
              0);
  }
};

TEST_P(GraphDrawTest, AtPlacesEveryTexel) {
  const int graph = drawing_test::MakePatternGraph(8, 6);
  ASSERT_EQ(DrawGraphAt(100, 50, graph, 0), 0);
  ExpectWindow(98, 48, 110, 58, [](int x, int y) {
    return x >= 100 && x < 108 && y >= 50 && y < 56 ? Pattern(x - 100, y - 50) : 0u;
  });
  // The float form draws at the truncated position.
  Blank();
  ASSERT_EQ(DrawGraphAtF(20.9f, 30.5f, graph, 0), 0);
  ExpectWindow(18, 28, 30, 38, [](int x, int y) {
    return x >= 20 && x < 28 && y >= 30 && y < 36 ? Pattern(x - 20, y - 30) : 0u;
  });
}

// A transparent draw reads the graph's pixels as they are: what was drawn
// into a graph after its pixels were copied in as a whole shows.
TEST_P(GraphDrawTest, ATransparentDrawShowsWhatWasDrawnIntoTheGraph) {
  const int graph = CreateDrawableGraph(16, 16, 0);
  ASSERT_GT(graph, 0);
  BASEIMAGE image{};
  ASSERT_EQ(MakeBaseImageXRGB8(16, 16, &image), 0);
  std::memset(image.pixels, 0, static_cast<size_t>(image.pitch) * 16);  // the transparent colour
  ASSERT_EQ(Graphics_Image_TransferImageAt(&image, nullptr, 0, 0, graph, 1, 0), 0);
  ReleaseBaseImage(&image);
  ASSERT_EQ(SetDrawTarget(graph), 0);
  ASSERT_EQ(DrawFilledBox(4, 4, 12, 12, Code(0xF80000)), 0);
  ASSERT_EQ(SetDrawTarget(TARGET_BACK_SCREEN), 0);
  ASSERT_EQ(DrawGraphAt(100, 50, graph, 1), 0);
  ExpectWindow(98, 48, 118, 68, [](int x, int y) {
    return x >= 104 && x < 112 && y >= 54 && y < 62 ? 0xF80000u : 0u;
  });
}

TEST_P(GraphDrawTest, ReversedEdgesMirrorTheStretch) {
  const int graph = drawing_test::MakePatternGraph(8, 6);
  ASSERT_EQ(DrawGraphStretched(108, 50, 100, 56, graph, 0), 0);
  ExpectWindow(98, 48, 110, 58, [](int x, int y) {
    return x >= 100 && x < 108 && y >= 50 && y < 56 ? Pattern(107 - x, y - 50) : 0u;
  });
  Blank();
  ASSERT_EQ(DrawGraphFlipped(200, 50, graph, 0, 1, 1), 0);
  ExpectWindow(198, 48, 210, 58, [](int x, int y) {
    return x >= 200 && x < 208 && y >= 50 && y < 56 ? Pattern(207 - x, 55 - y) : 0u;
  });
  Blank();
  ASSERT_EQ(DrawGraphFlipped(300, 50, graph, 0, 0, 1), 0);
  ExpectWindow(298, 48, 310, 58, [](int x, int y) {
    return x >= 300 && x < 308 && y >= 50 && y < 56 ? Pattern(x - 300, 55 - y) : 0u;
  });
  // Doubled in both directions.
  Blank();
  ASSERT_EQ(DrawGraphStretched(10, 70, 26, 82, graph, 0), 0);
  ExpectWindow(8, 68, 28, 84, [](int x, int y) {
    return x >= 10 && x < 26 && y >= 70 && y < 82 ? Pattern((x - 10) / 2, (y - 70) / 2) : 0u;
  });
}

TEST_P(GraphDrawTest, PartHalfOutsideTheGraphDrawsOnlyWhatBothHold) {
  const int graph = drawing_test::MakePatternGraph(8, 6);
  UseDrawArea(0, 0, 640, 480);
  int before[4] = {};
  GetDrawClipRect(before);
  // Source (4, 2)-(12, 10) of an 8 x 6 graph: columns 4..7 and rows 2..5 hold.
  ASSERT_EQ(DrawGraphPart(200, 100, 4, 2, 8, 8, graph, 0, 0, 0), 0);
  ExpectWindow(190, 90, 215, 115, [](int x, int y) {
    return x >= 200 && x < 204 && y >= 100 && y < 104 ? Pattern(x - 196, y - 98) : 0u;
  });
  int after[4] = {};
  GetDrawClipRect(after);
  EXPECT_EQ(std::vector<int>(after, after + 4), std::vector<int>(before, before + 4));
  // The renderer's area is back as well: a whole draw lands unclipped.
  ASSERT_EQ(DrawGraphAt(300, 300, graph, 0), 0);
  EXPECT_EQ(Px(307, 305), Rgb(Pattern(7, 5)));
  // Mirrored parts mirror the source rectangle in place.
  Blank();
  ASSERT_EQ(DrawGraphPart(300, 100, 2, 1, 4, 3, graph, 0, 1, 0), 0);
  ExpectWindow(295, 95, 310, 110, [](int x, int y) {
    return x >= 300 && x < 304 && y >= 100 && y < 103 ? Pattern(305 - x, y - 99) : 0u;
  });
  EXPECT_EQ(DrawGraphPart(0, 0, 0, 0, 0, 3, graph, 0, 0, 0), -1);
}

// Samples each quadrant of the 16 x 16 quadrant graph where the mapping
// (u, v) -> screen puts its centre.
template <typename Map>
void ExpectQuadrants(const DrawingTest& test, Map map, const char* what) {
  const int centres[4][2] = {{4, 4}, {12, 4}, {4, 12}, {12, 12}};
  for (int q = 0; q < 4; ++q) {
    const auto [x, y] = map(centres[q][0], centres[q][1]);
    EXPECT_EQ(test.Px(x, y), test.Rgb(kQuadrants[q])) << what << " quadrant " << q;
  }
}

TEST_P(GraphDrawTest, RotatedAndPivotFormsTurnClockwise) {
  const int graph = drawing_test::MakeQuadrantGraph();
  const double quarter = std::numbers::pi / 2;
  // About the centre (8, 8), which lands on (200, 200): (u, v) -> (200 - (v - 8), 200 + (u - 8)).
  ASSERT_EQ(DrawGraphRotatedF(200.7f, 200.2f, 1.0, quarter, graph, 0, 0, 0), 0);
  ExpectQuadrants(*this, [](int u, int v) { return std::pair{200 - (v - 8), 200 + (u - 8)}; },
                  "rotated");
  Blank();
  ASSERT_EQ(DrawGraphRotatedFastF(100.0f, 100.0f, 2.0f, static_cast<float>(quarter), graph, 0, 0, 0), 0);
  ExpectQuadrants(*this, [](int u, int v) { return std::pair{100 - 2 * (v - 8), 100 + 2 * (u - 8)}; },
                  "fast, doubled");
  // About the pivot (0, 0), doubled: (u, v) -> (300 - 2v, 300 + 2u).
  Blank();
  ASSERT_EQ(DrawGraphRotatedScaledXY(300, 300, 0, 0, 2.0, 2.0, quarter, graph, 0, 0, 0), 0);
  ExpectQuadrants(*this, [](int u, int v) { return std::pair{300 - 2 * v, 300 + 2 * u}; }, "pivot");
  // Angle only: about the pivot (16, 0), half a turn.
  Blank();
  ASSERT_EQ(DrawGraphRotatedScaledXY(400, 100, 16, 0, 1.0, 1.0, std::numbers::pi, graph, 0, 0, 0), 0);
  ExpectQuadrants(*this, [](int u, int v) { return std::pair{400 - (u - 16), 100 - v}; }, "half turn");
  // Scale only: the pivot (8, 8) on (100, 300), three times as wide, mirrored.
  Blank();
  ASSERT_EQ(DrawGraphRotatedScaledXYFast(100, 300, 8, 8, 3.0f, 1.0f, 0.0f, graph, 0, 1, 0), 0);
  ExpectQuadrants(*this, [](int u, int v) { return std::pair{100 - 3 * (u - 8), 300 + (v - 8)}; },
                  "stretched");
}

TEST_P(GraphDrawTest, TurnedAndScaledPivotDrawsTakeItsCornersHalfAPixelUp) {
  // Integer positions of a turned and scaled draw name pixel corners, so the
  // 20 x 20 picture covers the pixels from (99, 99) on.
  const int graph = drawing_test::MakePatternGraph(10, 10);
  for (const bool fast : {false, true}) {
    Blank();
    ASSERT_EQ(fast ? DrawGraphRotatedScaledXYFast(100, 100, 0, 0, 2.0f, 2.0f, 0.0001f, graph, 0, 0, 0)
                   : DrawGraphRotatedScaledXY(100, 100, 0, 0, 2.0, 2.0, 0.0001, graph, 0, 0, 0),
              0);
    int left = 640, top = 480, right = -1, bottom = -1;
    for (const auto& [at, colour] : Lit()) {
      left = std::min(left, at.first);
      top = std::min(top, at.second);
      right = std::max(right, at.first);
      bottom = std::max(bottom, at.second);
    }
    EXPECT_EQ(std::vector<int>({left, top, right, bottom}), std::vector<int>({99, 99, 118, 118})) << fast;
  }
}

TEST_P(GraphDrawTest, PivotWithoutTurnOrScaleIsTheFlippedDraw) {
  const int graph = drawing_test::MakePatternGraph(8, 6);
  for (int flips = 0; flips < 4; ++flips) {
    Blank();
    ASSERT_EQ(DrawGraphRotatedScaledXY(50, 60, 3, 2, 1.0, 1.0, 0.0, graph, 0, flips & 1, flips >> 1), 0);
    const std::vector<uint32_t> pivoted = Snapshot();
    Blank();
    ASSERT_EQ(DrawGraphFlipped(47, 58, graph, 0, flips & 1, flips >> 1), 0);
    EXPECT_EQ(Snapshot(), pivoted) << flips;
  }
}

TEST_P(GraphDrawTest, QuadMapsTheCornersInOrder) {
  const int graph = drawing_test::MakeQuadrantGraph();
  // Top-left, top-right, bottom-right, bottom-left: a 32 x 32 square turned
  // upside down.
  ASSERT_EQ(DrawGraphQuadF(132.0f, 132.0f, 100.0f, 132.0f, 100.0f, 100.0f, 132.0f, 100.0f, graph, 0), 0);
  ExpectQuadrants(*this, [](int u, int v) { return std::pair{132 - 2 * u, 132 - 2 * v}; }, "quad");
}

TEST_P(GraphDrawTest, TiledLatticeAtAngleZeroCoversTheRectangleExactly) {
  const int graph = drawing_test::MakePatternGraph(8, 6);
  ASSERT_EQ(DrawGraphTiled(20, 30, 60, 54, 3, 2, 1.0, 0.0, graph, 0), 0);
  // n = 9 tiles each way; the start is the centre (40, 42) less
  // (3 + 72 / 2, 2 + 54 / 2): tile corners on x = 1 + 8k, y = 13 + 6k.
  ExpectWindow(15, 25, 65, 59, [](int x, int y) {
    return x >= 20 && x < 60 && y >= 30 && y < 54 ? Pattern((x - 1) % 8, (y - 13) % 6) : 0u;
  });
  int area[4] = {};
  GetDrawClipRect(area);
  EXPECT_EQ(std::vector<int>(area, area + 4), (std::vector<int>{0, 0, 640, 480}));
  // Corners in either order give the same rectangle.
  const std::vector<uint32_t> first = Snapshot();
  Blank();
  ASSERT_EQ(DrawGraphTiled(60, 54, 20, 30, 3, 2, 1.0, 0.0, graph, 0), 0);
  EXPECT_EQ(Snapshot(), first);
}

TEST_P(GraphDrawTest, TiledLatticeTurnsAboutTheRectangleCentre) {
  const int graph = drawing_test::MakeQuadrantGraph();
  const double angle = std::numbers::pi / 6;
  const int x1 = 100, y1 = 100, x2 = 300, y2 = 260, ox = 5, oy = 7;
  ASSERT_EQ(DrawGraphTiled(x1, y1, x2, y2, ox, oy, 1.0, angle, graph, 0), 0);
  // The lattice of the rules: n tiles about the centre, the column step
  // (16 cos a, 16 sin a) and the row step (-16 sin a, 16 cos a).
  const double c = std::cos(angle), s = std::sin(angle);
  int n = static_cast<int>(std::sqrt(200.0 * 200.0 + 160.0 * 160.0) / 16.0 + 2.0);
  if (n % 2 == 0) ++n;
  const double cx = -ox - (16 * n) / 2, cy = -oy - (16 * n) / 2;
  const double px = 200 + cx * c - cy * s, py = 180 + cy * c + cx * s;
  int sampled = 0;
  for (int row = 0; row < n; ++row) {
    for (int col = 0; col < n; ++col) {
      for (int q = 0; q < 4; ++q) {
        const double u = col + (q % 2 == 0 ? 0.25 : 0.75), v = row + (q < 2 ? 0.25 : 0.75);
        const int x = static_cast<int>(std::lround(px + 16 * (u * c - v * s)));
        const int y = static_cast<int>(std::lround(py + 16 * (u * s + v * c)));
        if (x < x1 + 2 || x >= x2 - 2 || y < y1 + 2 || y >= y2 - 2) continue;
        ++sampled;
        EXPECT_EQ(Px(x, y), Rgb(kQuadrants[q])) << "tile " << row << "," << col << " quadrant " << q;
      }
    }
  }
  EXPECT_GT(sampled, 400);
  // Nothing outside the rectangle.
  for (int x = x1 - 3; x < x2 + 3; ++x) {
    EXPECT_EQ(Px(x, y1 - 1), 0u);
    EXPECT_EQ(Px(x, y2), 0u);
  }
  for (int y = y1; y < y2; ++y) {
    EXPECT_EQ(Px(x1 - 1, y), 0u);
    EXPECT_EQ(Px(x2, y), 0u);
  }
}

TEST_P(GraphDrawTest, TiledWithoutAPositiveScaleOrWithTilesBelowAPixelDrawsNothing) {
  const int graph = drawing_test::MakePatternGraph(8, 6);
  for (double scale : {0.0, -1.0}) {
    EXPECT_EQ(DrawGraphTiled(0, 0, 640, 480, 0, 0, scale, 0.3, graph, 0), 0);
  }
  // Billions of tiles far below a pixel: refused at once.
  for (double angle : {0.0, 0.3}) {
    EXPECT_EQ(DrawGraphTiled(0, 0, 640, 480, 0, 0, 0.001, angle, graph, 0), 0);
    EXPECT_EQ(DrawGraphTiled(0, 0, 640, 480, 0, 0, 0.01, angle, graph, 0), 0);
  }
  EXPECT_TRUE(Lit().empty());
  // Tiles of a pixel, turned, still cover the rectangle.
  const int square = drawing_test::MakePatternGraph(8, 8);
  EXPECT_EQ(DrawGraphTiled(100, 100, 132, 116, 0, 0, 0.125, std::numbers::pi / 4, square, 0), 0);
  int covered = 0;
  for (int y = 100; y < 116; ++y) {
    for (int x = 100; x < 132; ++x) covered += Px(x, y) != 0 ? 1 : 0;
  }
  EXPECT_GT(covered, 32 * 16 / 2);
  Blank();
  EXPECT_EQ(DrawGraphTiled(10, 10, 10, 12, 0, 0, 1.0, 0.0, graph, 0), 0);
  EXPECT_EQ(DrawGraphTiled(10, 10, 20, 12, 0, 0, 1.0, 0.0, 0x7FFF, 0), -1);
}

// Tiles far below a pixel over a small rectangle are within a frame's
// budget: the rectangle is drawn, and nothing around it.
TEST_P(GraphDrawTest, TiledTinyTilesOverASmallRectangleDraw) {
  const int graph = drawing_test::MakePatternGraph(8, 6);
  ASSERT_EQ(DrawGraphTiled(10, 10, 14, 12, 0, 0, 0.001, 0.0, graph, 0), 0);
  const auto lit = Lit();
  EXPECT_FALSE(lit.empty());
  for (const auto& [at, colour] : lit) {
    EXPECT_TRUE(at.first >= 10 && at.first < 14 && at.second >= 10 && at.second < 12)
        << at.first << "," << at.second;
  }
}

// Tiles of a pixel over a rectangle far beyond the screen: the part on the
// screen is covered, straight or turned.
TEST_P(GraphDrawTest, TiledOnePixelTilesOverARectangleBeyondTheScreenCoverTheScreen) {
  const int square = drawing_test::MakePatternGraph(8, 8);
  for (double angle : {0.0, 0.7854}) {
    Blank();
    ASSERT_EQ(DrawGraphTiled(-3000, -3000, 3000, 3000, 0, 0, 0.125, angle, square, 0), 0);
    EXPECT_GT(Lit().size(), 640u * 480u / 2) << angle;
  }
}

// A draw target larger than the screen, tiled with tiles of one to two
// pixels, is covered whole: the walk it needs is beyond what the screen alone
// would allow.
TEST_P(GraphDrawTest, TiledSmallTilesCoverADrawTargetLargerThanTheScreen) {
  constexpr uint32_t kColour = 0xF8FC00;
  struct Case {
    int targetSize;
    int tileSize;
  };
  for (const Case c : {Case{2048, 1}, Case{4096, 2}}) {
    const int tile = drawing_test::MakeGraph(c.tileSize, c.tileSize, [](int, int) { return kColour; });
    const int target = CreateDrawableGraph(c.targetSize, c.targetSize, 0);
    ASSERT_GT(target, 0);
    ASSERT_EQ(SetDrawTarget(target), 0);
    EXPECT_EQ(DrawGraphTiled(0, 0, c.targetSize, c.targetSize, 0, 0, 1.0, 0.0, tile, 0), 0);
    ASSERT_EQ(SetDrawTarget(TARGET_BACK_SCREEN), 0);
    const MEMIMG* image = Graphics_Image_GetSoftImage(Graphics_Image_LookupGraphRecord(target, 0));
    ASSERT_NE(image, nullptr);
    const int last = c.targetSize - 1;
    const int middle = c.targetSize / 2;
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{last, 0}, std::pair{0, last},
                              std::pair{last, last}, std::pair{middle, middle}}) {
      EXPECT_EQ(PxOf(*image, x, y), Rgb(kColour)) << c.targetSize << " at " << x << "," << y;
    }
    EXPECT_EQ(DeleteGraphHandle(target), 0);
    EXPECT_EQ(DeleteGraphHandle(tile), 0);
  }
}

TEST_P(GraphDrawTest, FillGraphRectFillsTheSoftImageIgnoringAlpha) {
  const int graph = drawing_test::MakePatternGraph(8, 6);
  ASSERT_EQ(FillGraphRect(graph, 2, 1, 3, 2, 300, 0, -5, 0), 0);
  ASSERT_EQ(DrawGraphAt(10, 10, graph, 0), 0);
  ExpectWindow(10, 10, 18, 16, [](int x, int y) {
    return x >= 12 && x < 15 && y >= 11 && y < 13 ? 0xFF0000u : Pattern(x - 10, y - 10);
  });
  EXPECT_EQ(FillGraphRect(graph, 6, 0, 3, 1, 0, 0, 0, 0), -1);
  EXPECT_EQ(FillGraphRect(graph, -1, 0, 1, 1, 0, 0, 0, 0), -1);
  EXPECT_EQ(FillGraphRect(0x7FFF, 0, 0, 1, 1, 0, 0, 0, 0), -1);
}

// Filling a whole graph with an alpha channel gives it the colour, opaque,
// whatever alpha value comes with it.
TEST_P(GraphDrawTest, FillingAWholeAlphaGraphIgnoresTheAlphaValue) {
  BASEIMAGE image{};
  ASSERT_EQ(MakeBaseImageARGB8(8, 6, &image), 0);
  FillBaseImage(&image, 255, 255, 255, 128);
  const int graph = CreateGraphFromBaseImages(&image, nullptr, 0, 0);
  ReleaseBaseImage(&image);
  ASSERT_GT(graph, 0);
  ASSERT_EQ(Graphics_Image_LookupGraphRecord(graph, 0)->softImage.base->alphaFlag, 1);
  for (int alpha : {0, 128, 255}) {
    SCOPED_TRACE(alpha);
    Blank();
    ASSERT_EQ(FillGraphRect(graph, 0, 0, 8, 6, 0x00, 0xFC, 0x00, alpha), 0);
    ASSERT_EQ(DrawGraphAt(10, 10, graph, 1), 0);
    ExpectWindow(8, 8, 20, 18, [](int x, int y) {
      return x >= 10 && x < 18 && y >= 10 && y < 16 ? 0x00FC00u : 0u;
    });
  }
}

TEST_P(GraphDrawTest, FillGraphRectBlendsAndClipsAsABoxFill) {
  const int graph = drawing_test::MakeGraph(8, 8, [](int, int) { return 0u; });
  // Half of white over black, and only inside the 4 x 4 draw area.
  SetBlendMode(1, 128);
  UseDrawArea(0, 0, 4, 4);
  ASSERT_EQ(FillGraphRect(graph, 0, 0, 6, 6, 255, 255, 255, 255), 0);
  SetBlendMode(0, 255);
  UseDrawArea(0, 0, 640, 480);
  ASSERT_EQ(DrawGraphAt(10, 10, graph, 0), 0);
  const uint32_t half = Px(10, 10);
  EXPECT_NE(half, 0u);
  EXPECT_NE(half, Rgb(0xFFFFFF));
  EXPECT_EQ(Mismatches(*this, 10, 10, 18, 18,
                       [&](int x, int y) { return x < 14 && y < 14 ? half : 0u; }, &DrawingTest::Px),
            0);
}
TEST_P(GraphDrawTest, ClearWithANegativeCornerClearsTheWholeTarget) {
  FillMemImg(&Screen(), nullptr, Code(0x808080));
  const int rect[4] = {-1, 0, 10, 10};
  EXPECT_EQ(ClearDrawTargetRect(rect), 0);
  EXPECT_TRUE(Lit().empty());
  FillMemImg(&Screen(), nullptr, Code(0x808080));
  const int part[4] = {5, 6, 7, 8};
  EXPECT_EQ(ClearDrawTargetRect(part), 0);
  EXPECT_EQ(Px(5, 6), 0u);
  EXPECT_EQ(Px(6, 7), 0u);
  EXPECT_EQ(Px(7, 7), Rgb(0x808080));
  EXPECT_EQ(Px(6, 8), Rgb(0x808080));
}

TEST_P(GraphDrawTest, BaseImageIsDrawnThroughATemporaryGraph) {
  BASEIMAGE image{};
  ASSERT_EQ(MakeBaseImageXRGB8(4, 3, &image), 0);
  for (int y = 0; y < 3; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.pixels) + y * image.pitch);
    for (int x = 0; x < 4; ++x) row[x] = Pattern(x, y);
  }
  EXPECT_EQ(DrawBaseImageAt(30, 40, &image), 0);
  ReleaseBaseImage(&image);
  ExpectWindow(28, 38, 36, 45, [](int x, int y) {
    return x >= 30 && x < 34 && y >= 40 && y < 43 ? Pattern(x - 30, y - 40) : 0u;
  });
}

INSTANTIATE_TEST_SUITE_P(Depths, GraphDrawTest, ::testing::Values(16, 32));

}  // namespace
