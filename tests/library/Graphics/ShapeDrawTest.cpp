// Shapes on 640 x 480 software screens of 16 and 32 bits, pixel by pixel.
#include <set>

#include "DrawingFixture.h"
#include "Graphics/DrawState.h"
#include "Graphics/ShapeDraw.h"
#include "SoftRender/MemImgShape.h"
#include "SoftRender/Triangle.h"

namespace {

using Points = std::set<std::pair<int, int>>;

// Runs every test on a 640 by 480 software screen at each depth the suite is instantiated with.
class ShapeDrawTest : public SoftDrawingTest {
 protected:
  static constexpr uint32_t kColour = 0xF8A040;

  // The lit pixels; each must hold the shape colour.
  Points LitPoints() {
    Points points;
    // A lit pixel of any other value fails the expectation with its coordinates, but is still put
    // into the returned set.
    for (const auto& [point, value] : Lit()) {
      EXPECT_EQ(value, Rgb(kColour)) << point.first << "," << point.second;
      points.insert(point);
    }
    return points;
  }

  // Half-open: columns x0 to x1 - 1 and rows y0 to y1 - 1, so Box(49, 40, 52, 80) is three columns
  // wide.
  static Points Box(int x0, int y0, int x1, int y1) {
    Points points;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) points.insert({x, y});
    }
    return points;
  }
};

TEST_P(ShapeDrawTest, BoxOutlineTouchesTenToNineteen) {
  // The frame's right and bottom coordinates are exclusive, so its edges sit on rows and columns
  // 10 and 19.
  ASSERT_EQ(DrawBoxFrame(10, 10, 20, 20, Code(kColour)), 0);
  Points expected;
  for (int i = 10; i < 20; ++i) {
    expected.insert({i, 10});
    expected.insert({i, 19});
    expected.insert({10, i});
    expected.insert({19, i});
  }
  EXPECT_EQ(LitPoints(), expected);
  // Clears the screen so the filled rectangle is checked on its own.
  Blank();
  ASSERT_EQ(DrawRectangle(10, 10, 20, 20, Code(kColour), 1), 0);
  EXPECT_EQ(LitPoints(), Box(10, 10, 20, 20));
}

TEST_P(ShapeDrawTest, ThicknessThreeIsABoxAndFourAQuad) {
  // Odd thickness 3 centres a box on x 50, covering columns 49 to 51; the end row 80 is excluded.
  ASSERT_EQ(DrawLineSegment(50, 40, 50, 80, Code(kColour), 3), 0);
  EXPECT_EQ(LitPoints(), Box(49, 40, 52, 80));
  Blank();
  // The horizontal line takes rows 29 to 31 the same way, ending before column 100.
  ASSERT_EQ(DrawLineSegment(60, 30, 100, 30, Code(kColour), 3), 0);
  EXPECT_EQ(LitPoints(), Box(60, 29, 100, 32));
  // Even: the quadrilateral (10, 48), (50, 48), (50, 52), (10, 52).
  Blank();
  ASSERT_EQ(DrawLineSegment(10, 50, 50, 50, Code(kColour), 4), 0);
  const Points quad = LitPoints();
  Blank();
  // The two triangles split the even-thickness quad along the diagonal from (50, 48) to (10, 52).
  const MemImgVertex first[3] = {{10, 48, 0, 0}, {50, 48, 0, 0}, {10, 52, 0, 0}};
  const MemImgVertex second[3] = {{50, 52, 0, 0}, {10, 52, 0, 0}, {50, 48, 0, 0}};
  DrawMemImgTriangle(&Screen(), nullptr, first, 0, nullptr, Code(kColour));
  DrawMemImgTriangle(&Screen(), nullptr, second, 0, nullptr, Code(kColour));
  EXPECT_EQ(quad, LitPoints());
  // The triangles' own rule fills their right edge.
  EXPECT_EQ(quad, Box(10, 48, 51, 52));
}

TEST_P(ShapeDrawTest, CoincidentEndsOfAnEvenThickLineDrawNothing) {
  // Zero-length lines of even and odd thickness both return success and light nothing.
  EXPECT_EQ(DrawThickLine(30, 30, 30, 30, Code(kColour), 4), 0);
  EXPECT_EQ(DrawThickLine(30, 30, 30, 30, Code(kColour), 3), 0);
  EXPECT_TRUE(Lit().empty());
  // A thickness of 1 or less is the plain line.
  EXPECT_EQ(DrawThickLine(30, 30, 34, 30, Code(kColour), 0), 0);
  // Thickness 0 falls back to the plain line, which lights columns 30 to 33 and not the end point
  // 34.
  EXPECT_EQ(LitPoints(), Box(30, 30, 34, 31));
}

TEST_P(ShapeDrawTest, ThickCircleIsDrawnRowByRowFromItsSpans) {
  // Arguments are centre, radius 5, colour, fill flag 1 and thickness 3.
  ASSERT_EQ(DrawCircleShape(100, 100, 5, Code(kColour), 1, 3), 0);
  // Outer radius 6, inner 4 (see the span table): per row offset the outer
  // half-width and the hole's half-width (-1: no hole).
  const int outer[] = {6, 6, 6, 5, 4, 3, 2};
  const int hole[] = {3, 3, 2, 1, -1, -1, -1};
  Points expected;
  // Only the row's distance from the centre indexes the tables, since the ring is symmetric top to
  // bottom.
  for (int offset = -6; offset <= 6; ++offset) {
    const int row = offset < 0 ? -offset : offset;
    for (int x = 100 - outer[row]; x <= 100 + outer[row]; ++x) {
      // A pixel is lit if it lies outside the hole; on row 0 that keeps 94 to 96 and 104 to 106,
      // and a hole of -1 keeps the whole span.
      if (x - 100 < -hole[row] || x - 100 > hole[row]) expected.insert({x, 100 + offset});
    }
  }
  EXPECT_EQ(LitPoints(), expected);
}

TEST_P(ShapeDrawTest, ThickEllipseFollowsItsSpanBuilder) {
  // Outline only (fill 0) with thickness 2, checked against the span table built for the same
  // ellipse.
  ASSERT_EQ(DrawEllipse(200, 150, 12, 5, Code(kColour), 0, 2), 0);
  std::vector<short> rows(480 * kSpanRowShorts, 0);
  // The table covers all 480 screen rows so every row the ellipse touches is built.
  ASSERT_EQ(Graphics_Draw_BuildEllipseSpansInRows(200, 150, 12, 5, 2, rows.data(), 0, 480), 0);
  Points expected;
  for (int y = 0; y < 480; ++y) {
    const short* row = &rows[y * kSpanRowShorts];
    if (row[kSpanFlags] == 0) continue;
    for (int x = row[kSpanOuterLeft]; x <= row[kSpanOuterRight]; ++x) {
      // A pixel belongs to the hole only if an inner-edge flag bit is set, the inner span is not
      // empty, and the pixel lies strictly between the inner columns.
      const bool hole = (row[kSpanFlags] & 0xC) != 0 && row[kSpanInnerLeft] < row[kSpanInnerRight] &&
                        x > row[kSpanInnerLeft] && x < row[kSpanInnerRight];
      if (!hole) expected.insert({x, y});
    }
  }
  const Points lit = LitPoints();
  EXPECT_EQ(lit, expected);
  // Symmetric, 2 pixels thick on the axes.
  EXPECT_TRUE(lit.count({212, 150}) && lit.count({188, 150}) && lit.count({200, 145}));
  // The centre is inside the hole, so it stays dark.
  EXPECT_FALSE(lit.count({200, 150}));
  // Without a ring the ellipse draws nothing.
  Blank();
  // A y half-axis of 2 with thickness 6 leaves 2 - 3 + 1 = 0 for the inner edge, so the call fails
  // and draws nothing.
  EXPECT_EQ(DrawEllipse(200, 150, 12, 2, Code(kColour), 0, 6), -1);
  EXPECT_TRUE(Lit().empty());
}

TEST_P(ShapeDrawTest, NegativeRadiiDrawNothing) {
  // Negative or zero radii return 0 and draw nothing, unlike the failing ring above.
  EXPECT_EQ(DrawCircleShape(50, 50, -1, Code(kColour), 1, 1), 0);
  EXPECT_EQ(DrawEllipse(50, 50, 0, 5, Code(kColour), 1, 1), 0);
  EXPECT_EQ(DrawEllipse(50, 50, 5, -2, Code(kColour), 1, 3), 0);
  EXPECT_TRUE(Lit().empty());
}

// The thin shapes are the renderer's own, with the call's arguments.
TEST_P(ShapeDrawTest, ThinShapesAreTheRenderersShapes) {
  struct Case {
    const char* name;
    std::function<void()> call;
    std::function<void()> direct;
  };
  // The lambdas capture by reference, so each runs against this one screen and colour code.
  MEMIMG* screen = &Screen();
  const uint32_t c = Code(kColour);
  const Case cases[] = {
      {"box", [&] { DrawFilledBox(300, 200, 340, 210, c); },
       [&] { const platform::RECT r{300, 200, 340, 210}; FillMemImgBox(screen, &r, c); }},
      {"line", [&] { DrawLineSegment(10, 10, 70, 33, c, 1); },
       [&] { DrawMemImgLine(screen, 10, 10, 70, 33, c); }},
      {"circle", [&] { DrawCircleShape(320, 240, 30, c, 0, 1); },
       [&] { DrawMemImgCircle(screen, 320, 240, 30, c, 0, 0, 0); }},
      {"disc", [&] { DrawCircleShape(320, 240, 30, c, 1, 1); },
       [&] { DrawMemImgCircle(screen, 320, 240, 30, c, 1, 0, 0); }},
      {"ellipse", [&] { DrawEllipse(100, 300, 40, 12, c, 1, 1); },
       [&] { DrawMemImgOval(screen, 100, 300, 40, 12, c, 1, 0, 0); }},
      {"triangle", [&] { DrawTriangleShape(10, 400, 90, 420, 40, 470, c, 1); },
       [&] {
         const MemImgVertex v[3] = {{10, 400, 0, 0}, {90, 420, 0, 0}, {40, 470, 0, 0}};
         DrawMemImgTriangle(screen, nullptr, v, 0, nullptr, c);
       }},
      {"triangle outline", [&] { DrawTriangleShape(10, 400, 90, 420, 40, 470, c, 0); },
       [&] {
         DrawMemImgLine(screen, 10, 400, 90, 420, c);
         DrawMemImgLine(screen, 90, 420, 40, 470, c);
         DrawMemImgLine(screen, 40, 470, 10, 400, c);
       }},
  };
  for (const Case& test : cases) {
    // Both runs start from a blank screen, so equal snapshots mean the two calls lit the same
    // pixels.
    Blank();
    test.call();
    const std::vector<uint32_t> called = Snapshot();
    Blank();
    test.direct();
    EXPECT_EQ(Snapshot(), called) << test.name;
    // Guards against both runs drawing nothing and still matching.
    EXPECT_FALSE(Lit().empty()) << test.name;
  }
}

// Each test runs once at 16 and once at 32 bits.
INSTANTIATE_TEST_SUITE_P(Depths, ShapeDrawTest, ::testing::Values(16, 32));

}  // namespace
