// Shapes on the Direct3D 9 stand-in: the vertices boxes, lines and
// triangles put into the batch, the points and spans of circles and
// ellipses with their clipping and 2000-vertex draws, and the pixels that
// outlines and filled circles cover against the software renderer's.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Direct3D9/D3D9ShapeDraw.h"
#include "Direct3D9/D3D9StartUp.h"
#include "Graphics/GraphicsScreen.h"
#include "Graphics/ShapeDraw.h"
#include "Image/ColorFormat.h"
#include "SoftRender/MemImgShape.h"
#include "tests/doubles/LogDouble.h"
#include "tests/library/Direct3D9/D3D9DrawFixture.h"
#include "tests/library/SoftRender/FlatShapeTestSupport.h"

namespace {

using namespace platform;
using d3d9_test::D3D9DrawTest;
using d3d9_test::gDrawnBatches;

using Points = std::vector<std::pair<float, float>>;

// Copies the x and y of each of the first count vertices, in order, into pairs; a count of zero
// gives an empty list. The tests compare these floats with exact equality, so the expected values
// must match what the code computes bit for bit.
Points PositionsOf(const VERTEX_NOTEX_2D* vertices, size_t count) {
  Points points;
  for (size_t index = 0; index < count; ++index)
    points.emplace_back(vertices[index].x, vertices[index].y);
  return points;
}

class D3D9ShapeDrawTest : public D3D9DrawTest {
 protected:
  void SetUp() override {
    D3D9DrawTest::SetUp();
    // Drawing starts only after the base fixture's set-up has run, so each test begins ready to
    // queue shapes.
    StartDrawing();
  }
  static Points BatchPositions() {
    // An empty batch gives an empty list, which is what the dropped-shape cases below expect.
    const std::vector<VERTEX_NOTEX_2D> vertices = PlainVertices();
    return PositionsOf(vertices.data(), vertices.size());
  }
  // The points or line ends of the last circle or ellipse draw.
  static Points LastChunk(size_t count) {
    // The count is not checked against what was written. Callers pass the primitive count of the
    // matching DrawPrimitiveUP record, or twice it for a line list, as in LastChunk(96) for 48
    // lines.
    return PositionsOf(static_cast<const VERTEX_NOTEX_2D*>(GraphicsSystem.workBuffers[0]), count);
  }
  // Tests call DeviceCalls("") before a draw and expect Draws to show only the draws made after
  // it.
  static std::vector<std::string> Draws() { return DeviceCalls("DrawPrimitiveUP"); }
  static std::string Draw(D3DPRIMITIVETYPE type, int primitives) {
    // Builds the expected log text: the primitive type as its enum number, then the primitive
    // count, then the trailing 20 that every shape draw here logs. For example,
    // Draw(D3DPT_POINTLIST, 4) gives "DrawPrimitiveUP 1 4 20".
    return "DrawPrimitiveUP " + std::to_string(type) + " " + std::to_string(primitives) + " 20";
  }
};

TEST_F(D3D9ShapeDrawTest, ShapeColoursScaleTheCodeByTheDrawColour) {
  D3D9Batch.drawColor = 0x80FF8040u;
  EXPECT_EQ(Graphics_D3D9_ShapeColor(MakeColorCode(255, 255, 255)), 0x80FF8040u);
  // Each channel of the code scales the matching channel of drawColor by c/255. Red 128 of 0xFF
  // gives 0x80, green 255 keeps 0x80, and blue 0 gives 0. Alpha 0x80 comes from drawColor
  // unchanged.
  EXPECT_EQ(Graphics_D3D9_ShapeColor(MakeColorCode(128, 255, 0)), 0x80808000u);
}

TEST_F(D3D9ShapeDrawTest, FilledBoxesAreOrderedClippedAndDroppedWhenEmpty) {
  // The cases run against a 40 x 30 area. A box is two triangles in the order (x1,y1) (x2,y1)
  // (x1,y2), then (x2,y2) (x1,y2) (x2,y1), after the corners are put in order. Corners past the
  // area are pulled in, so -5 becomes 0, 50 becomes 40 and 60 becomes 30. A box of zero width, or
  // one wholly right of the area, queues nothing.
  SetDrawArea(0, 0, 40, 30);
  struct Case {
    int x1, y1, x2, y2;
    Points expected;
  } cases[] = {
      {10, 10, 20, 25, {{10, 10}, {20, 10}, {10, 25}, {20, 25}, {10, 25}, {20, 10}}},
      {20, 25, 10, 10, {{10, 10}, {20, 10}, {10, 25}, {20, 25}, {10, 25}, {20, 10}}},
      {-5, 20, 50, 60, {{0, 20}, {40, 20}, {0, 30}, {40, 30}, {0, 30}, {40, 20}}},
      {10, 10, 10, 50, {}},
      {50, 0, 60, 10, {}},
  };
  for (const Case& c : cases) {
    // Clears the queued vertices so that each case sees only its own box.
    ForgetDrawn();
    EXPECT_EQ(Graphics_D3D9_DrawFilledBox(c.x1, c.y1, c.x2, c.y2, MakeColorCode(255, 0, 0)), 0);
    EXPECT_EQ(BatchPositions(), c.expected) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
  }
  // The boxes leave the batch untextured.
  EXPECT_EQ(D3D9Batch.textureMode, 0);
  EXPECT_EQ(D3D9DrawSettings2D.lastSetupFlags, 0x20u);
}

TEST_F(D3D9ShapeDrawTest, BoxOutlinesPutReversedCornersInOrder) {
  // The lambda runs at once, so forward holds the first outline's vertices before ForgetDrawn
  // clears them.
  const Points forward = [] {
    EXPECT_EQ(Graphics_D3D9_DrawBoxOutline(0, 0, 3, 3, MakeColorCode(255, 255, 255)), 0);
    return BatchPositions();
  }();
  // Four strips of two triangles each give 4 x 6 = 24 vertices. Indices 0, 6, 12 and 18 begin the
  // strips.
  ASSERT_EQ(forward.size(), 24u);
  // Top, right, left, bottom strips.
  EXPECT_EQ(forward[0], std::make_pair(0.0f, 0.0f));
  // The top strip spans y 0..1 across the full width 0..3.
  EXPECT_EQ(forward[3], std::make_pair(3.0f, 1.0f));
  EXPECT_EQ(forward[6], std::make_pair(2.0f, 1.0f));
  EXPECT_EQ(forward[12], std::make_pair(0.0f, 1.0f));
  // The bottom strip starts at (1,2) and reaches (2,3), so it fills only the gap between the side
  // strips. Because of that no pixel is covered twice; the pixel test further down checks this.
  EXPECT_EQ(forward[18], std::make_pair(1.0f, 2.0f));
  EXPECT_EQ(forward[21], std::make_pair(2.0f, 3.0f));
  ForgetDrawn();
  // Swapped corners must give exactly the same 24 vertices.
  EXPECT_EQ(Graphics_D3D9_DrawBoxOutline(3, 3, 0, 0, MakeColorCode(255, 255, 255)), 0);
  EXPECT_EQ(BatchPositions(), forward);
}

TEST_F(D3D9ShapeDrawTest, AxisAlignedLinesEndATenthShort) {
  struct Case {
    int x1, y1, x2, y2;
    Points expected;
  } cases[] = {
      {10, 5, 20, 5, {{10, 5}, {19.9f, 5}}},
      {20, 5, 10, 5, {{20, 5}, {10.1f, 5}}},
      {5, 10, 5, 20, {{5, 10}, {5, 19.9f}}},
      {5, 20, 5, 10, {{5, 20}, {5, 10.1f}}},
      {1, 2, 7, 9, {{1, 2}, {7, 9}}},
      {4, 4, 4, 4, {}},
  };
  // Worked cases. (10,5)-(20,5) ends at (19.9,5), and the reversed line ends at (10.1,5): a
  // horizontal or vertical end is pulled 0.1 back toward the start. The diagonal (1,2)-(7,9) keeps
  // both ends. A line from a point to itself queues nothing.
  for (const Case& c : cases) {
    ForgetDrawn();
    EXPECT_EQ(Graphics_D3D9_DrawLineSegment(c.x1, c.y1, c.x2, c.y2, MakeColorCode(0, 255, 0)), 0);
    EXPECT_EQ(BatchPositions(), c.expected) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    // The empty case queues nothing, so it has no batch type to check.
    if (!c.expected.empty()) {
      EXPECT_EQ(gDrawnBatches.back().primitiveType, D3DPT_LINELIST);
    }
  }
}

TEST_F(D3D9ShapeDrawTest, FilledTrianglesTakeTheWindingTheCullModeKeeps) {
  // (0,0) (10,0) (0,10) turns with c > 0.
  struct Case {
    int cull, x2, y2, x3, y3;
    Points expected;
  } cases[] = {
      {0, 10, 0, 0, 10, {{0, 0}, {10, 0}, {0, 10}}},
      {1, 10, 0, 0, 10, {{0, 0}, {10, 0}, {0, 10}}},
      {1, 0, 10, 10, 0, {{0, 0}, {10, 0}, {0, 10}}},
      {2, 10, 0, 0, 10, {{0, 0}, {0, 10}, {10, 0}}},
      {2, 0, 10, 10, 0, {{0, 0}, {0, 10}, {10, 0}}},
  };
  // With cull mode 0 the vertices stay as given. With mode 1, both input windings come out as
  // (0,0) (10,0) (0,10). With mode 2, both come out as (0,0) (0,10) (10,0): the second and third
  // vertices trade places whenever the given winding is not the kept one.
  for (const Case& c : cases) {
    ForgetDrawn();
    GraphicsDrawState.cullMode = c.cull;
    EXPECT_EQ(Graphics_D3D9_DrawTriangleShape(0, 0, c.x2, c.y2, c.x3, c.y3, MakeColorCode(1, 2, 3), 1),
              0);
    EXPECT_EQ(BatchPositions(), c.expected) << c.cull;
  }
  ForgetDrawn();
  // A last argument of 0 gives an outline as three line segments, (a,b) (b,c) (c,a), which makes
  // six vertices. Unlike DrawLineSegment, its horizontal and vertical edges are not pulled a tenth
  // short.
  EXPECT_EQ(Graphics_D3D9_DrawTriangleShape(0, 0, 10, 0, 0, 10, MakeColorCode(1, 2, 3), 0), 0);
  EXPECT_EQ(BatchPositions(), (Points{{0, 0}, {10, 0}, {10, 0}, {0, 10}, {0, 10}, {0, 0}}));
}

TEST_F(D3D9ShapeDrawTest, QuadShapesAreDrawnAtOnceAsStripsInTheirOwnOrder) {
  // Zeroed so that the three quads below are the only draw calls counted.
  GraphicsDrawState.drawCallCount = 0;
  EXPECT_EQ(Graphics_D3D9_DrawQuadShapeF(0, 0, 10, 0, 10, 10, 0, 10, MakeColorCode(9, 9, 9), 1), 0);
  EXPECT_EQ(Graphics_D3D9_DrawQuadShapeF(0, 0, 0, 10, 10, 10, 10, 0, MakeColorCode(9, 9, 9), 1), 0);
  EXPECT_EQ(Graphics_D3D9_DrawQuadShapeF(0, 0, 10, 0, 10, 10, 0, 10, MakeColorCode(9, 9, 9), 0), 0);
  // Quads bypass the batch. A filled quad goes to the device as a two-triangle strip in either
  // winding, and an outline goes as a four-segment line strip. Each counts as one draw call, and
  // the batch stays empty.
  EXPECT_EQ(Draws(), (std::vector<std::string>{Draw(D3DPT_TRIANGLESTRIP, 2),
                                               Draw(D3DPT_TRIANGLESTRIP, 2),
                                               Draw(D3DPT_LINESTRIP, 4)}));
  EXPECT_EQ(GraphicsDrawState.drawCallCount, 3);
  EXPECT_TRUE(PlainVertices().empty());
}

TEST_F(D3D9ShapeDrawTest, ARadiusZeroCirclePlotsItsCentreFourTimes) {
  // At radius 0, the four extreme points (left, right, below, above) all fall on the centre, so
  // four equal points are drawn.
  EXPECT_EQ(G_D3D_DrawCircle(7, 9, 0, MakeColorCode(255, 255, 255), 0, 0, 0), 0);
  EXPECT_EQ(Draws(), std::vector<std::string>{Draw(D3DPT_POINTLIST, 4)});
  EXPECT_EQ(LastChunk(4), (Points(4, {7.0f, 9.0f})));
}

TEST_F(D3D9ShapeDrawTest, CircleOutlinesStepInTheirOrderAndDropPointsOutsideTheArea) {
  EXPECT_EQ(G_D3D_DrawCircle(20, 20, 2, MakeColorCode(255, 255, 255), 0, 0, 0), 0);
  // The four extremes, then eight points per step.
  const Points expected{{18, 20}, {22, 20}, {20, 22}, {20, 18}, {18, 21}, {22, 21},
                        {21, 22}, {19, 22}, {22, 19}, {18, 19}, {21, 18}, {19, 18}};
  EXPECT_EQ(LastChunk(expected.size()), expected);
  // Drops the first circle's records so that Draws below sees only the clipped draw.
  DeviceCalls("");
  // With the area starting at (20,20), only points with x and y of at least 20 survive. Of the
  // twelve, (22,20), (20,22), (22,21) and (21,22) remain in their order, and the draw shrinks to
  // four points.
  SetDrawArea(20, 20, 40, 40);
  EXPECT_EQ(G_D3D_DrawCircle(20, 20, 2, MakeColorCode(255, 255, 255), 0, 0, 0), 0);
  EXPECT_EQ(Draws(), std::vector<std::string>{Draw(D3DPT_POINTLIST, 4)});
  EXPECT_EQ(LastChunk(4), (Points{{22, 20}, {20, 22}, {22, 21}, {21, 22}}));
}

TEST_F(D3D9ShapeDrawTest, ALargeOutlineIsDrawnTwoThousandPointsAtATime) {
  SetDrawArea(0, 0, 4000, 4000);
  EXPECT_EQ(G_D3D_DrawCircle(2000, 2000, 1000, MakeColorCode(255, 255, 255), 0, 0, 0), 0);
  const std::vector<std::string> draws = Draws();
  ASSERT_GT(draws.size(), 2u);
  // Every draw but the last holds exactly 2000 points. The last holds what remains, and it is
  // checked only to differ from a full chunk.
  for (size_t index = 0; index + 1 < draws.size(); ++index)
    EXPECT_EQ(draws[index], Draw(D3DPT_POINTLIST, 2000));
  EXPECT_NE(draws.back(), Draw(D3DPT_POINTLIST, 2000));
}

// Circles, ellipses and thick outlines draw their work buffer themselves:
// each of those device draws is one draw call of the frame.
TEST_F(D3D9ShapeDrawTest, EveryCircleAndEllipseDrawCountsOneDrawCall) {
  SetDrawArea(0, 0, 4000, 4000);
  const uint32_t white = MakeColorCode(255, 255, 255);
  struct Case {
    const char* name;
    // Captureless lambdas convert to this plain function pointer, so the case table needs no
    // std::function.
    int (*draw)(uint32_t colour);
  } cases[] = {
      {"outline circle", [](uint32_t c) { return G_D3D_DrawCircle(2000, 2000, 1000, c, 0, 0, 0); }},
      {"filled circle", [](uint32_t c) { return G_D3D_DrawCircle(2000, 2000, 1200, c, 1, 0, 0); }},
      {"outline ellipse", [](uint32_t c) { return G_D3D_DrawOval(2000, 2000, 900, 400, c, 0, 1, 1); }},
      {"filled ellipse", [](uint32_t c) { return G_D3D_DrawOval(2000, 2000, 300, 800, c, 1, 0, 0); }},
      {"thick circle", [](uint32_t c) { return Graphics_D3D9_DrawCircleThick(2000, 2000, 700, c, 6); }},
      {"thick ellipse", [](uint32_t c) { return Graphics_D3D9_DrawOvalThick(2000, 2000, 900, 300, c, 4); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceCalls("");
    // Reset per case so that the count can be compared with this case's device draws alone.
    GraphicsDrawState.drawCallCount = 0;
    ASSERT_EQ(c.draw(white), 0);
    const size_t draws = Draws().size();
    // The sizes are large enough to need more than one device draw, so the equality below checks
    // counting across several draws.
    EXPECT_GT(draws, 1u);
    EXPECT_EQ(GraphicsDrawState.drawCallCount, static_cast<int>(draws));
  }
}

TEST_F(D3D9ShapeDrawTest, AFilledCircleOnTheAreasCornerDrawsOnlyRowsInside) {
  SetDrawArea(0, 0, 64, 48);
  EXPECT_EQ(G_D3D_DrawCircle(0, 0, 200, MakeColorCode(255, 255, 255), 1, 0, 0), 0);
  const std::vector<std::string> draws = Draws();
  ASSERT_EQ(draws.size(), 1u);
  // Radius 200 from the corner covers the whole 64 x 48 area. The fill is therefore one line list
  // with a span per row: 48 lines and 96 ends.
  EXPECT_EQ(draws[0], Draw(D3DPT_LINELIST, 48));
  const Points ends = LastChunk(96);
  std::set<float> rows;
  // Ends come in pairs: each span's two ends share a row.
  for (size_t index = 0; index < ends.size(); index += 2) {
    EXPECT_EQ(ends[index].second, ends[index + 1].second);
    rows.insert(ends[index].second);
    // Each span runs from the area's left edge to its right.
    EXPECT_EQ(ends[index].first, PixelCentreOffset.x);
    EXPECT_EQ(ends[index + 1].first, 64 + PixelCentreOffset.y);
  }
  // Forty-eight distinct rows from 48 spans means that no row is drawn twice and none is missed,
  // from row 0 to row 47.
  EXPECT_EQ(rows.size(), 48u);
  EXPECT_EQ(*rows.begin(), 0.0f);
  EXPECT_EQ(*rows.rbegin(), 47.0f);
}

TEST_F(D3D9ShapeDrawTest, EllipsesNeedBothRadiiAndStepAlongTheLargerOne) {
  EXPECT_EQ(G_D3D_DrawOval(20, 20, 0, 5, MakeColorCode(255, 255, 255), 0, 0, 0), -1);
  EXPECT_EQ(G_D3D_DrawOval(20, 20, 5, 0, MakeColorCode(255, 255, 255), 1, 0, 0), -1);
  // Neither refused call reached the device.
  EXPECT_TRUE(Draws().empty());
  // Equal radii take the wide form: its extremes come left and right first.
  EXPECT_EQ(G_D3D_DrawOval(20, 20, 3, 3, MakeColorCode(255, 255, 255), 0, 0, 0), 0);
  const Points wide = LastChunk(2);
  EXPECT_EQ(wide, (Points{{17, 20}, {23, 20}}));
  // When the vertical radius is the larger, the first two points are the top and bottom extremes:
  // (20,16) and (20,24) for radius 4.
  EXPECT_EQ(G_D3D_DrawOval(20, 20, 2, 4, MakeColorCode(255, 255, 255), 0, 0, 0), 0);
  EXPECT_EQ(LastChunk(2), (Points{{20, 16}, {20, 24}}));
  // Negative radii count as their size.
  EXPECT_EQ(G_D3D_DrawOval(20, 20, -2, -4, MakeColorCode(255, 255, 255), 0, 0, 0), 0);
  EXPECT_EQ(LastChunk(2), (Points{{20, 16}, {20, 24}}));
}

TEST_F(D3D9ShapeDrawTest, ThickOutlinesNeedAThicknessOfTwo) {
  // A thickness of 1 is refused with -1, for circle and ellipse alike, before any device draw.
  EXPECT_EQ(Graphics_D3D9_DrawCircleThick(20, 20, 10, MakeColorCode(255, 255, 255), 1), -1);
  EXPECT_EQ(Graphics_D3D9_DrawOvalThick(20, 20, 10, 8, MakeColorCode(255, 255, 255), 1), -1);
  EXPECT_TRUE(Draws().empty());
}

TEST_F(D3D9ShapeDrawTest, WithoutADeviceNothingIsDrawn) {
  IDirect3DDevice9* device = D3D9Interfaces.device;
  // The device pointer is saved so it can be put back. The checks use EXPECT, not ASSERT, so that
  // no failure can return before the restore at the end.
  D3D9Interfaces.device = nullptr;
  const uint32_t c = MakeColorCode(255, 255, 255);
  EXPECT_EQ(Graphics_D3D9_DrawFilledBox(0, 0, 9, 9, c), -1);
  EXPECT_EQ(Graphics_D3D9_DrawLineSegment(0, 0, 9, 9, c), -1);
  EXPECT_EQ(G_D3D_DrawCircle(9, 9, 5, c, 1, 0, 0), -1);
  EXPECT_EQ(Graphics_D3D9_DrawCircleThick(9, 9, 5, c, 3), -1);
  D3D9Interfaces.device = device;
  // None of the refused calls left vertices in the batch.
  EXPECT_TRUE(PlainVertices().empty());
}

// ---- Pixels ----------------------------------------------------------------

class D3D9ShapePixelTest : public D3D9ShapeDrawTest {
 protected:
  void SetUp() override {
    D3D9ShapeDrawTest::SetUp();
    // Every pixel test starts on a 64 x 48 area cleared to opaque black.
    SetDrawArea(0, 0, 64, 48);
    ClearBackBuffer(0xFF000000u);
  }
  // Blend mode (1 alpha, 2 additive) at the parameter for the next shapes.
  static void Blend(int mode, int alpha) {
    GraphicsDrawState.blendMode = mode;
    // Marks the settings changed so that the new blend mode is taken up by the shapes that follow.
    GraphicsDrawState.settingsChanged = 1;
    // The alpha goes into the top byte, with white colour below it. For example, alpha 128 gives
    // drawColor 0x80FFFFFF.
    D3D9Batch.drawColor = static_cast<uint32_t>(alpha) << 24 | 0xFFFFFFu;
  }
  // (x, y) -> red of every pixel that is not black.
  static std::map<std::pair<int, int>, int> Lit() {
    // Queued vertices only reach the back buffer once flushed, so the flush comes before the read.
    Graphics_Hardware_FlushVertexBatch(0);
    int width = 0;
    const std::vector<uint32_t> pixels = BackBuffer(&width);
    std::map<std::pair<int, int>, int> lit;
    for (size_t at = 0; at < pixels.size(); ++at) {
      // Alpha is masked off, so the opaque black clear colour counts as unlit.
      if ((pixels[at] & 0xFFFFFF) == 0) continue;
      // Index to position: with width 64, index 130 maps to (2,2). The value stored is the red
      // byte.
      lit[{static_cast<int>(at) % width, static_cast<int>(at) / width}] =
          static_cast<int>(pixels[at] >> 16 & 0xFF);
    }
    return lit;
  }
};

TEST_F(D3D9ShapePixelTest, ABoxOutlineCoversEachBorderPixelOnce) {
  // With additive blending, a pixel drawn twice would read 80 instead of 40, so an exact map of
  // 40s shows single coverage.
  Blend(2, 255);
  EXPECT_EQ(Graphics_D3D9_DrawBoxOutline(0, 0, 3, 3, MakeColorCode(40, 0, 0)), 0);
  std::map<std::pair<int, int>, int> expected;
  // The outline from (0,0) to (3,3) lights pixels 0..2 in each direction, which makes the
  // eight-pixel ring around (1,1).
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x)
      if (x != 1 || y != 1) expected[{x, y}] = 40;
  EXPECT_EQ(Lit(), expected);
}

TEST_F(D3D9ShapePixelTest, ThickOutlinesCoverTheirSpanTablesPixelsOnce) {
  Blend(2, 255);
  EXPECT_EQ(Graphics_D3D9_DrawCircleThick(30, 24, 14, MakeColorCode(40, 0, 0), 5), 0);
  // The table the front end builds for it: one or two spans a..b per row.
  std::vector<short> rows(48 * kSpanRowShorts);
  Graphics_Draw_BuildCircleThicknessSpans(30, 24, 14, 5, rows.data());
  std::map<std::pair<int, int>, int> expected;
  for (int y = 0; y < 48; ++y) {
    const short* row = &rows[static_cast<size_t>(y * kSpanRowShorts)];
    if (row[kSpanFlags] == 0) continue;
    // A row has a hole only when one of the flag bits 0xC is set and its inner ends are in order.
    // Pixels strictly between the inner left and inner right then stay dark, while the inner ends
    // themselves are lit.
    const bool hole = (row[kSpanFlags] & 0xC) != 0 && row[kSpanInnerLeft] < row[kSpanInnerRight];
    for (int x = row[kSpanOuterLeft]; x <= row[kSpanOuterRight]; ++x)
      if (!hole || x <= row[kSpanInnerLeft] || x >= row[kSpanInnerRight]) expected[{x, y}] = 40;
  }
  // Guards against an empty table, which would make the comparison below pass with nothing drawn.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(Lit(), expected);
}

TEST_F(D3D9ShapePixelTest, FilledCirclesMatchTheSoftwareRendererRowByRowOnce) {
  // The offset the start-up probe settles on for this device.
  const PixelCentreProbeCalls saved = PixelCentreProbe;
  const PixelCentreOffsetRecord savedOffset = PixelCentreOffset;
  // The probe's hooks are pointed at real draws on this device, so the offset it settles on is the
  // one this renderer needs.
  PixelCentreProbe.drawCircleShape = [](int x, int y, int r, uint32_t color, int fill, int) {
    return G_D3D_DrawCircle(x, y, r, color, fill, 0, 0);
  };
  PixelCentreProbe.readDrawTargetPixel = [](int x, int y) {
    int width = 0;
    const std::vector<uint32_t> pixels = BackBuffer(&width);
    return static_cast<int>(pixels[static_cast<size_t>(y * width + x)]);
  };
  // Boxes only queue vertices in the batch, so this hook flushes at once. Circles draw to the
  // device themselves and need no flush.
  PixelCentreProbe.drawRectangle = [](int x1, int y1, int x2, int y2, uint32_t color, int) {
    const int result = Graphics_D3D9_DrawFilledBox(x1, y1, x2, y2, color);
    Graphics_Hardware_FlushVertexBatch(0);
    return result;
  };
  // The background is set to black, because the probe looks for a black pixel beside its circle.
  GraphicsScreen.backgroundRed = GraphicsScreen.backgroundGreen = GraphicsScreen.backgroundBlue = 0;
  Graphics_D3D9_FinishStartUp();
  // The hooks are restored right away. The offset itself is kept until the end, because the
  // circles below depend on it.
  PixelCentreProbe = saved;
  // The probe drew into the area, so the area is reset and the buffer cleared again.
  SetDrawArea(0, 0, 64, 48);
  ClearBackBuffer(0xFF000000u);

  // With half alpha, a pixel drawn twice would come out brighter than one drawn once. A single
  // shade over all lit pixels therefore means single coverage.
  Blend(1, 128);
  struct Case {
    int cx, cy, r, rightAdj, bottomAdj;
  } cases[] = {{20, 20, 9, 0, 0}, {40, 24, 6, 1, 1}, {10, 40, 12, 0, 0}};
  for (const Case& c : cases) {
    ClearBackBuffer(0xFF000000u);
    EXPECT_EQ(G_D3D_DrawCircle(c.cx, c.cy, c.r, MakeColorCode(255, 255, 255), 1, c.rightAdj,
                               c.bottomAdj),
              0);
    const std::map<std::pair<int, int>, int> lit = Lit();
    // The software renderer draws the same circle, with the same right and bottom adjustments,
    // into a canvas that records which pixels it touched.
    flat_shape_test::CountingCanvas canvas(64, 48);
    DrawMemImgCircle(canvas.get(), c.cx, c.cy, c.r, flat_shape_test::CountingCanvas::kColour, 1,
                     c.rightAdj, c.bottomAdj);
    std::set<std::pair<int, int>> soft;
    for (const auto& [pixel, count] : canvas.Counts()) soft.insert(pixel);
    std::set<std::pair<int, int>> hard;
    std::set<int> shades;
    for (const auto& [pixel, red] : lit) {
      hard.insert(pixel);
      shades.insert(red);
    }
    EXPECT_EQ(hard, soft) << "offset " << PixelCentreOffset.x << " circle " << c.cx << "," << c.cy;
    // Half-covered once everywhere: one shade.
    EXPECT_EQ(shades.size(), 1u);
  }
  // Restored only here, so that every case above ran with the probed offset.
  PixelCentreOffset = savedOffset;
}

}  // namespace
