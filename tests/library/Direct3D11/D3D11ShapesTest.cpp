// Direct3D 11 shape geometry on the stand-in device: the vertices each draw
// hands the device, read from its vertex buffer as the draw happens.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "Direct3D11/D3D11Shapes.h"
#include "Graphics/DrawState.h"
#include "Graphics/VertexRecords.h"
#include "Image/ColorFormat.h"
#include "platform/d3d11/D3D11Objects.h"
#include "tests/library/Direct3D11/D3D11BackendFixture.h"

namespace {

using namespace platform;
using d3d11_test::D3D11BackendTest;

// One draw the device was handed.
struct Submitted {
  // Byte stride of the bound vertex buffer.
  int stride;
  int topology;
  // Number of vertices drawn.
  int count;
  // A copy of exactly the drawn bytes, so the buffer can be rewritten after the draw without
  // changing what is checked.
  std::vector<uint8_t> bytes;
  // Valid only for draws that used the untextured 2D vertex layout.
  const VERTEX_NOTEX_2D* Untextured() const {
    return reinterpret_cast<const VERTEX_NOTEX_2D*>(bytes.data());
  }
};

// Filled by Capture, cleared in SetUp and emptied by each Drawn call.
std::vector<Submitted> gDraws;

// Runs for each device draw; it reads vertex-buffer slot 0 and skips indexed draws and buffers
// with no body.
void Capture(const D3D11DrawCall& call, const D3D11ContextState& state) {
  const VertexBufferBinding& binding = state.vertexBuffers[0];
  D3D11ResourceBody* body = ResourceBodyOf(binding.buffer.get());
  if (body == nullptr || call.indexed) return;
  // The drawn range starts at the binding offset plus start times stride; e.g. offset 0, start 4
  // and stride 16 give byte 64, and a count of 2 takes 32 bytes.
  const size_t first = binding.offset + static_cast<size_t>(call.start) * binding.stride;
  const size_t size = static_cast<size_t>(call.count) * binding.stride;
  const auto& bytes = body->storage().bytes;
  // A range that runs past the buffer's end is dropped, so it shows up as a missing draw instead
  // of a read past the storage.
  if (first + size > bytes.size()) return;
  gDraws.push_back({static_cast<int>(binding.stride), static_cast<int>(state.topology),
                    static_cast<int>(call.count),
                    std::vector<uint8_t>(bytes.begin() + first, bytes.begin() + first + size)});
}

using Pixel = std::pair<int, int>;

// The rows of line-list spans, each with its first and last covered column.
std::map<int, std::vector<std::pair<int, int>>> SpanRows(const std::vector<Submitted>& draws) {
  // Takes the vertices in pairs, as a line list does. The row is the truncated y, the first column
  // is the first x, and the last column is the second x minus one, because the end is exclusive.
  // For example, x 10.1 to 11.1 at y 10.2 gives row 10 with span (10, 10). An odd trailing vertex
  // is ignored.
  std::map<int, std::vector<std::pair<int, int>>> rows;
  for (const Submitted& draw : draws) {
    const VERTEX_NOTEX_2D* v = draw.Untextured();
    for (int index = 0; index + 1 < draw.count; index += 2) {
      rows[static_cast<int>(v[index].y)].push_back(
          {static_cast<int>(v[index].x), static_cast<int>(v[index + 1].x) - 1});
    }
  }
  return rows;
}

// Each vertex is truncated to a pixel, and the set merges points that land on the same pixel.
std::set<Pixel> Points(const std::vector<Submitted>& draws) {
  std::set<Pixel> points;
  for (const Submitted& draw : draws) {
    for (int index = 0; index < draw.count; ++index) {
      points.insert({static_cast<int>(draw.Untextured()[index].x),
                     static_cast<int>(draw.Untextured()[index].y)});
    }
  }
  return points;
}

class D3D11ShapesTest : public D3D11BackendTest {
 protected:
  void SetUp() override {
    D3D11BackendTest::SetUp();
    // The backend must be drawing and a batch started before the 2D settings below take effect.
    ASSERT_EQ(BringUpDrawing(), 0);
    ASSERT_EQ(StartBatch(), 0);
    // The first shape runs the 2D set-up, which makes the batch untextured.
    D3D11DrawSettings2D.setupPending = 1;
    // Selects the channel order checked in the colour test: ARGB when 1, red and blue exchanged
    // when 0.
    GraphicsCaps.vertexColorArgb = 1;
    GraphicsDrawState.blendMode = 0;
    GraphicsDrawState.colorScale = 0xFFFFFF;
    // The area is left, top, right, bottom; tests below move the left and the right-bottom edges.
    const int area[4] = {0, 0, 640, 480};
    std::copy(area, area + 4, GraphicsDrawState.drawArea);
    gDraws.clear();
    // The handler is installed only after the capture list is cleared, so no earlier draw can
    // appear in it.
    SetD3D11DrawHandler(&Capture);
  }

  void TearDown() override {
    // Removed before the base teardown, so draws made while releasing do not reach the capture
    // list.
    SetD3D11DrawHandler(nullptr);
    D3D11BackendTest::TearDown();
  }

  // What the device drew, the batch flushed at the end.
  static std::vector<Submitted> Drawn() {
    // Flushing sends any vertices still in the batch to the device; the swap then leaves the
    // capture list empty for the next shape.
    Graphics_D3D11_FlushVertexBatch(0, 0);
    std::vector<Submitted> drawn;
    drawn.swap(gDraws);
    return drawn;
  }
};

TEST_F(D3D11ShapesTest, LinesSitOnPixelCentresAndStraightOnesArePulledBackATenth) {
  struct Case {
    int x1, y1, x2, y2;
    float fx1, fy1, fx2, fy2;
  };
  // Each end is moved 0.5 onto the pixel centre, except along the axis of a straight line, where
  // 0.1 is taken back against the direction of travel. For example, (10, 5)-(20, 5) gives x of
  // 10.4 and 20.4, and the reverse line gives 20.6 and 10.6. The diagonal case gets 0.5 on both
  // axes.
  const Case cases[] = {
      {10, 5, 20, 5, 10.4f, 5.5f, 20.4f, 5.5f},
      {20, 5, 10, 5, 20.6f, 5.5f, 10.6f, 5.5f},
      {5, 0, 5, 10, 5.5f, 0.4f, 5.5f, 10.4f},
      {3, 9, 3, 1, 3.5f, 9.6f, 3.5f, 1.6f},
      {0, 0, 4, 3, 0.5f, 0.5f, 4.5f, 3.5f},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Graphics_D3D11_DrawLineSegment(c.x1, c.y1, c.x2, c.y2, 0xFFFFFF), 0);
    const std::vector<Submitted> drawn = Drawn();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].topology, D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
    const VERTEX_NOTEX_2D* v = drawn[0].Untextured();
    EXPECT_FLOAT_EQ(v[0].x, c.fx1);
    EXPECT_FLOAT_EQ(v[0].y, c.fy1);
    EXPECT_FLOAT_EQ(v[1].x, c.fx2);
    EXPECT_FLOAT_EQ(v[1].y, c.fy2);
    EXPECT_EQ(v[0].rhw, 1.0f);
  }
  // A line of zero length draws nothing and still succeeds.
  EXPECT_EQ(Graphics_D3D11_DrawLineSegment(7, 7, 7, 7, 0xFFFFFF), 0);
  EXPECT_TRUE(Drawn().empty());
}

TEST_F(D3D11ShapesTest, ShapeColoursAreTheDrawColourTimesTheirChannelsInTheDevicesOrder) {
  const uint32_t code = MakeColorCode(255, 255, 128);
  D3D11Batch.drawColor = 0x80FF8040u;  // alpha 128, red 255, green 128, blue 64
  // The code's third channel is 128 and its others are 255, so only blue is roughly halved: 64
  // becomes 0x20 while red and green keep their values.
  EXPECT_EQ(Graphics_D3D11_ShapeColor(code), 0x80FF8020u);
  GraphicsCaps.vertexColorArgb = 0;
  D3D11Batch.drawColor = 0x804080FFu;  // the same colour, red and blue exchanged
  // With the other channel order the same product lands in the exchanged byte positions.
  EXPECT_EQ(Graphics_D3D11_ShapeColor(code), 0x802080FFu);
}

TEST_F(D3D11ShapesTest, BoxesKeepTheirCornersAndOutlinesExchangeBothPoints) {
  // The filled box orders each axis on its own.
  ASSERT_EQ(Graphics_D3D11_DrawFilledBox(10, 10, 5, 20, 0xFFFFFF), 0);
  // The outline exchanges both points: from (5, 20) to (10, 10).
  ASSERT_EQ(Graphics_D3D11_DrawBoxOutline(10, 10, 5, 20, 0xFFFFFF), 0);
  // Clipped away: nothing.
  ASSERT_EQ(Graphics_D3D11_DrawFilledBox(700, 0, 800, 10, 0xFFFFFF), 0);
  const std::vector<Submitted> drawn = Drawn();
  // The filled box and the outline share one batch and reach the device as one draw: six vertices
  // for the box plus four edge boxes of six, while the clipped box adds none.
  ASSERT_EQ(drawn.size(), 1u);
  ASSERT_EQ(drawn[0].count, 30);
  const VERTEX_NOTEX_2D* v = drawn[0].Untextured();
  // Two triangles that share the first and fourth vertices as opposite corners.
  const float filled[6][2] = {{5, 10}, {10, 10}, {5, 20}, {10, 20}, {5, 20}, {10, 10}};
  for (int index = 0; index < 6; ++index) {
    EXPECT_EQ(v[index].x, filled[index][0]) << index;
    EXPECT_EQ(v[index].y, filled[index][1]) << index;
  }
  // The top edge of the outline from (L, T) = (5, 20) to (R, T + 1) = (10, 21).
  EXPECT_EQ(v[6].x, 5.0f);
  EXPECT_EQ(v[6].y, 20.0f);
  EXPECT_EQ(v[9].x, 10.0f);
  EXPECT_EQ(v[9].y, 21.0f);
}

TEST_F(D3D11ShapesTest, ABoxOutlineCoversEachBorderPixelOnce) {
  ASSERT_EQ(Graphics_D3D11_DrawBoxOutline(0, 0, 4, 3, 0xFFFFFF), 0);
  const std::vector<Submitted> drawn = Drawn();
  ASSERT_EQ(drawn.size(), 1u);
  // Four edge boxes of six vertices each; within each box, vertices 0 and 3 are opposite corners.
  ASSERT_EQ(drawn[0].count, 24);
  std::multiset<Pixel> covered;
  const VERTEX_NOTEX_2D* v = drawn[0].Untextured();
  for (int box = 0; box < 24; box += 6) {
    const float left = std::min(v[box].x, v[box + 3].x);
    const float right = std::max(v[box].x, v[box + 3].x);
    const float top = std::min(v[box].y, v[box + 3].y);
    const float bottom = std::max(v[box].y, v[box + 3].y);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 4; ++x) {
        // A pixel counts as covered when its centre lies strictly inside a box; the multiset would
        // keep a pixel twice if two edges overlapped.
        if (x + 0.5f > left && x + 0.5f < right && y + 0.5f > top && y + 0.5f < bottom) {
          covered.insert({x, y});
        }
      }
    }
  }
  const std::multiset<Pixel> border = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1},
                                       {3, 1}, {0, 2}, {1, 2}, {2, 2}, {3, 2}};
  EXPECT_EQ(covered, border);
}

TEST_F(D3D11ShapesTest, FilledTrianglesAreOrderedByTheCullMode) {
  struct Case {
    int cull;
    int x3;  // (0, 0) (10, 0) (x3, 10): c = 10 * 10 - x3 * 0 > 0
    int y2;  // 0, or 20 for c < 0 with x3 = 20
    bool swapped;
  };
  // Swapped means the second and third vertices are exchanged. Mode 0 never reorders, mode 1
  // reorders only when c is negative, and mode 2 reorders when c is zero or more.
  const Case cases[] = {
      {0, 0, 0, false},   // never reordered
      {1, 0, 0, false},   // c > 0
      {2, 0, 0, true},    // c >= 0
      {1, 20, 20, true},  // c = 10 * 10 - 20 * 20 < 0
      {2, 20, 20, false},
  };
  for (const Case& c : cases) {
    GraphicsDrawState.cullMode = c.cull;
    ASSERT_EQ(Graphics_D3D11_DrawTriangleShape(0, 0, 10, c.y2, c.x3, 10, 0xFFFFFF, 1), 0);
    const std::vector<Submitted> drawn = Drawn();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].count, 3);
    EXPECT_EQ(drawn[0].Untextured()[1].x, c.swapped ? static_cast<float>(c.x3) : 10.0f)
        << c.cull << " " << c.x3;
  }
  // Unfilled, the triangle is three line segments, which gives six line-list vertices.
  ASSERT_EQ(Graphics_D3D11_DrawTriangleShape(0, 0, 10, 0, 0, 10, 0xFFFFFF, 0), 0);
  const std::vector<Submitted> outline = Drawn();
  ASSERT_EQ(outline.size(), 1u);
  EXPECT_EQ(outline[0].topology, D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
  EXPECT_EQ(outline[0].count, 6);
}

TEST_F(D3D11ShapesTest, QuadrilateralsAreFourLinesOrTwoTriangles) {
  ASSERT_EQ(Graphics_D3D11_DrawQuadShapeF(0, 0, 10, 0, 10, 10, 0, 10, 0xFFFFFF, 1), 0);
  std::vector<Submitted> drawn = Drawn();
  ASSERT_EQ(drawn.size(), 1u);
  ASSERT_EQ(drawn[0].count, 6);
  // Two triangles from the corners in the order 1, 2, 4, then 3, 4, 2.
  const float filled[6][2] = {{0, 0}, {10, 0}, {0, 10}, {10, 10}, {0, 10}, {10, 0}};
  for (int index = 0; index < 6; ++index) {
    EXPECT_EQ(drawn[0].Untextured()[index].x, filled[index][0]) << index;
    EXPECT_EQ(drawn[0].Untextured()[index].y, filled[index][1]) << index;
  }
  ASSERT_EQ(Graphics_D3D11_DrawQuadShapeF(0, 0, 10, 0, 10, 10, 0, 10, 0xFFFFFF, 0), 0);
  drawn = Drawn();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].count, 8);
  EXPECT_EQ(drawn[0].topology, D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
  // The outline's eighth vertex returns to the first corner and closes the shape.
  EXPECT_EQ(drawn[0].Untextured()[7].x, 0.0f);
  EXPECT_EQ(drawn[0].Untextured()[7].y, 0.0f);
}

TEST_F(D3D11ShapesTest, SmallCirclesAndTheirOffsets) {
  // Radius 0, filled: the one-pixel span of row 10 from 10.1 to 11.1.
  ASSERT_EQ(Graphics_D3D11_DrawCircle(10, 10, 0, 0xFFFFFF, 1, 0, 0), 0);
  std::vector<Submitted> drawn = Drawn();
  ASSERT_EQ(drawn.size(), 1u);
  ASSERT_EQ(drawn[0].count, 2);
  EXPECT_FLOAT_EQ(drawn[0].Untextured()[0].x, 10.1f);
  // The row sits at y + 0.2 and the span runs from x + 0.1 to x + 1.1, so SpanRows reads it as row
  // 10, columns 10 to 10.
  EXPECT_FLOAT_EQ(drawn[0].Untextured()[0].y, 10.2f);
  EXPECT_FLOAT_EQ(drawn[0].Untextured()[1].x, 11.1f);

  ASSERT_EQ(Graphics_D3D11_DrawCircle(50, 60, 1, 0xFFFFFF, 0, 0, 0), 0);
  drawn = Drawn();
  // Radius 1 unfilled gives only the four axis points, each moved 0.1 on both axes.
  EXPECT_EQ(Points(drawn), (std::set<Pixel>{{49, 60}, {51, 60}, {50, 59}, {50, 61}}));
  EXPECT_FLOAT_EQ(drawn[0].Untextured()[0].x, 49.1f);
  EXPECT_FLOAT_EQ(drawn[0].Untextured()[0].y, 60.1f);
  EXPECT_EQ(drawn[0].topology, D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);

  // With both adjust flags no axis points come first.
  ASSERT_EQ(Graphics_D3D11_DrawCircle(50, 60, 5, 0xFFFFFF, 0, 1, 1), 0);
  drawn = Drawn();
  ASSERT_FALSE(drawn.empty());
  // Without axis points every step adds eight mirrored points, so the count is a multiple of
  // eight.
  EXPECT_EQ(drawn[0].count % 8, 0);

  ASSERT_EQ(Graphics_D3D11_DrawOval(50, 60, 1, 1, 0xFFFFFF, 0, 0, 0), 0);
  EXPECT_EQ(Points(Drawn()), (std::set<Pixel>{{49, 60}, {51, 60}, {50, 59}, {50, 61}}));
  // A filled oval with a zero x radius is refused with -1.
  EXPECT_EQ(Graphics_D3D11_DrawOval(50, 60, 0, 4, 0xFFFFFF, 1, 0, 0), -1);
}

TEST_F(D3D11ShapesTest, AnEmptySpanStillTakesItsRow) {
  // Radius 1 with the right adjust: the first step's spans run from cx to
  // cx - 1 on rows 59 and 61. They are empty, but they take their rows, as
  // lines of no length.
  ASSERT_EQ(Graphics_D3D11_DrawCircle(50, 60, 1, 0xFFFFFF, 1, 1, 0), 0);
  const auto rows = SpanRows(Drawn());
  using Spans = std::vector<std::pair<int, int>>;
  // Each empty span is stored as a last column one below its first.
  EXPECT_EQ(rows, (std::map<int, Spans>{{59, {{50, 49}}}, {60, {{49, 50}}}, {61, {{50, 49}}}}));
  // A span wholly left of the area takes nothing.
  GraphicsDrawState.drawArea[0] = 60;
  ASSERT_EQ(Graphics_D3D11_DrawCircle(50, 60, 1, 0xFFFFFF, 1, 1, 0), 0);
  EXPECT_TRUE(Drawn().empty());
}

TEST_F(D3D11ShapesTest, FilledRoundShapesDrawEveryRowOnceInsideTheArea) {
  struct Case {
    const char* name;
    std::function<int()> draw;
    int top, bottom, left, right;
  };
  const Case cases[] = {
      {"circle", [] { return Graphics_D3D11_DrawCircle(100, 100, 30, 0xFFFFFF, 1, 0, 0); }, 70,
       130, 70, 130},
      {"adjusted circle",
       [] { return Graphics_D3D11_DrawCircle(100, 100, 30, 0xFFFFFF, 1, 1, 1); }, 70, 129, 70,
       129},
      {"tall ellipse",
       [] { return Graphics_D3D11_DrawOval(100, 100, 10, 40, 0xFFFFFF, 1, 0, 0); }, 60, 140, 90,
       110},
      {"wide ellipse",
       [] { return Graphics_D3D11_DrawOval(100, 100, 40, 10, 0xFFFFFF, 1, 0, 0); }, 90, 110, 60,
       140},
      // Larger than the area: only the rows inside, cut to it.
      {"clipped circle",
       [] { return Graphics_D3D11_DrawCircle(20, 20, 400, 0xFFFFFF, 1, 0, 0); }, 0, 419, 0, 419},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the clipped case has top 0, and it alone gets a 420 by 420 area, so its rows and
    // columns are cut to 0 through 419.
    const int area[4] = {0, 0, c.top == 0 ? 420 : 640, c.top == 0 ? 420 : 480};
    std::copy(area, area + 4, GraphicsDrawState.drawArea);
    ASSERT_EQ(c.draw(), 0);
    const auto rows = SpanRows(Drawn());
    ASSERT_FALSE(rows.empty());
    // The first and last rows and the row count together show that no row inside is missing; the
    // per-row check shows that none is drawn twice.
    EXPECT_EQ(rows.begin()->first, c.top);
    EXPECT_EQ(rows.rbegin()->first, c.bottom);
    EXPECT_EQ(static_cast<int>(rows.size()), c.bottom - c.top + 1);
    // Starting values that any span's columns replace.
    int left = 1 << 30;
    int right = -1;
    for (const auto& [row, spans] : rows) {
      EXPECT_EQ(spans.size(), 1u) << "row " << row;
      left = std::min(left, spans[0].first);
      right = std::max(right, spans[0].second);
    }
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(right, c.right);
  }
}

TEST_F(D3D11ShapesTest, ALargeOutlineIsDrawnTwoThousandPointsAtATime) {
  // Widening the area keeps the whole circle unclipped.
  GraphicsDrawState.drawArea[2] = 4000;
  GraphicsDrawState.drawArea[3] = 4000;
  ASSERT_EQ(Graphics_D3D11_DrawCircle(2000, 2000, 1000, 0xFFFFFF, 0, 0, 0), 0);
  const std::vector<Submitted> drawn = Drawn();
  ASSERT_GE(drawn.size(), 3u);
  int total = 0;
  for (size_t index = 0; index < drawn.size(); ++index) {
    EXPECT_LE(drawn[index].count, 2000);
    if (index + 1 < drawn.size()) {
      // Every draw except the last is full, so the points are sent in chunks of 2000.
      EXPECT_EQ(drawn[index].count, 2000);
    }
    total += drawn[index].count;
  }
  // Four axis points, then eight per step.
  EXPECT_EQ((total - 4) % 8, 0);
  const std::set<Pixel> points = Points(drawn);
  for (const auto& [x, y] : points) {
    // The points must be symmetric about 2000 on both axes, which the truncated coordinates keep
    // because each is offset the same 0.1.
    EXPECT_TRUE(points.count({4000 - x, y}) == 1 && points.count({x, 4000 - y}) == 1)
        << x << "," << y;
  }
}

TEST_F(D3D11ShapesTest, ThickOutlinesNeedAThicknessOfTwoAndSplitAroundTheHole) {
  // A thickness of 1 is refused; thickness 4 leaves a hole, so row 100 gets two spans, one on each
  // side of it.
  EXPECT_EQ(Graphics_D3D11_DrawCircleThick(100, 100, 20, 0xFFFFFF, 1), -1);
  ASSERT_EQ(Graphics_D3D11_DrawCircleThick(100, 100, 20, 0xFFFFFF, 4), 0);
  const auto rows = SpanRows(Drawn());
  ASSERT_EQ(rows.at(100).size(), 2u);
  // A thickness of 0 is refused for ovals too.
  EXPECT_EQ(Graphics_D3D11_DrawOvalThick(100, 100, 20, 10, 0xFFFFFF, 0), -1);
}

TEST_F(D3D11ShapesTest, UserVertexListsAreSwappedForTheDeviceAndGivenBackUnchanged) {
  VERTEX2D vertices[2] = {{1, 2, 0, 1, 0x11223344, 0, 0}, {3, 4, 0, 1, 0xAABBCCDD, 1, 1}};
  GraphicsCaps.vertexColorArgb = 0;
  ASSERT_EQ(Graphics_D3D11_DrawUserVertexList2D(vertices, 2, 2, nullptr, 0, 1), 0);
  // The vertex list reaches the device during the call itself, so the capture list is read without
  // a flush.
  ASSERT_EQ(gDraws.size(), 1u);
  EXPECT_EQ(gDraws[0].stride, static_cast<int>(sizeof(VERTEX2D)));
  VERTEX2D sent[2];
  std::memcpy(sent, gDraws[0].bytes.data(), sizeof(sent));
  // With the exchanged channel order, the second and fourth bytes trade places in the copy sent:
  // 0x11223344 becomes 0x11443322.
  EXPECT_EQ(sent[0].color, 0x11443322u);
  EXPECT_EQ(sent[1].color, 0xAADDCCBBu);
  // The caller's array keeps its original colours.
  EXPECT_EQ(vertices[0].color, 0x11223344u);
  EXPECT_EQ(vertices[1].color, 0xAABBCCDDu);
}

TEST_F(D3D11ShapesTest, WithoutADeviceEveryShapeFails) {
  // With the backend released, every entry point returns -1 before drawing.
  d3d11_test::ReleaseBackend();
  EXPECT_EQ(Graphics_D3D11_DrawFilledBox(0, 0, 1, 1, 0), -1);
  EXPECT_EQ(Graphics_D3D11_DrawBoxOutline(0, 0, 1, 1, 0), -1);
  EXPECT_EQ(Graphics_D3D11_DrawLineSegment(0, 0, 1, 1, 0), -1);
  EXPECT_EQ(Graphics_D3D11_DrawTriangleShape(0, 0, 1, 1, 0, 1, 0, 1), -1);
  EXPECT_EQ(Graphics_D3D11_DrawQuadShapeF(0, 0, 1, 0, 1, 1, 0, 1, 0, 1), -1);
  EXPECT_EQ(Graphics_D3D11_DrawCircle(5, 5, 2, 0, 1, 0, 0), -1);
  EXPECT_EQ(Graphics_D3D11_DrawOval(5, 5, 2, 3, 0, 1, 0, 0), -1);
  EXPECT_EQ(Graphics_D3D11_DrawCircleThick(5, 5, 2, 0, 2), -1);
  EXPECT_EQ(Graphics_D3D11_DrawUserVertexList2D(nullptr, 0, 2, nullptr, 0, 0), -1);
}

}  // namespace
