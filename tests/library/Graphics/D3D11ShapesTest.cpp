// The Direct3D 11 shape geometry on a recording device: the vertices that
// reach the 2D batch and the one-off draws, checked point by point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "DrawingFixture.h"
#include "Graphics/D3D11Shapes.h"
#include "Graphics/ShapeDraw.h"
#include "Graphics/VertexRecords.h"

namespace {

// One draw the device was handed.
struct Submitted {
  // Index into kVertexKindSizes; it sets how many bytes were copied, and the tests compare it with
  // VERTEX_KIND_2D or VERTEX_KIND_NOTEX_2D.
  int kind;
  int topology;
  // A copy of count vertices of that kind's size, so a record keeps its contents after gBatchBytes
  // is overwritten by later shapes.
  std::vector<unsigned char> bytes;
  int count;
  // Views the copy as untextured 2D vertices; records of VERTEX2D are read with memcpy into
  // VERTEX2D arrays instead.
  const VERTEX_NOTEX_2D* Untextured() const {
    return reinterpret_cast<const VERTEX_NOTEX_2D*>(bytes.data());
  }
};

// Storage behind the fake batch: the shape code writes vertices here and FlushBatch copies them
// from the front.
unsigned char gBatchBytes[65536];
// Every field after the buffer starts at zero, so the batch starts empty; SetUp puts it back to
// this state before each test.
D3D11VertexBatch gBatch{gBatchBytes, 0, 0, 0};
// Every draw the device received, in order: batch flushes and shared-buffer draws alike.
std::vector<Submitted> gDraws;

D3D11VertexBatch* Batch() { return &gBatch; }

// Both arguments are ignored. An empty batch records nothing; otherwise count times the kind's
// vertex size is copied, e.g. 12 vertices give 12 * kVertexKindSizes[kind] bytes.
int FlushBatch(int, int) {
  if (gBatch.count > 0) {
    const size_t bytes = static_cast<size_t>(gBatch.count) * kVertexKindSizes[gBatch.kind];
    gDraws.push_back({gBatch.kind, gBatch.topology,
                      std::vector<unsigned char>(gBatchBytes, gBatchBytes + bytes), gBatch.count});
  }
  // Only the count is reset, even when nothing was recorded; kind and topology stay, which is why
  // a test can preload them directly.
  gBatch.count = 0;
  return 0;
}

// One-off draws skip the batch and are recorded at once, copied so the record stays valid after
// the call returns.
int DrawShared(int kind, int topology, const void* vertices, int count, int) {
  const auto* bytes = static_cast<const unsigned char*>(vertices);
  gDraws.push_back({kind, topology,
                    std::vector<unsigned char>(bytes, bytes + count * kVertexKindSizes[kind]), count});
  return 0;
}

using Pixel = std::pair<int, int>;

// The pixels whose centres the triangles of axis-aligned boxes cover (every
// six vertices one box, as the geometry lays them out).
std::set<Pixel> CoveredByBoxes(const Submitted& draw) {
  std::set<Pixel> covered;
  const VERTEX_NOTEX_2D* v = draw.Untextured();
  // Each six vertices make one box; a trailing group of fewer than six is dropped. The 24 vertices
  // of an outline give four boxes.
  for (int box = 0; box + 6 <= draw.count; box += 6) {
    // The box's bounds are seeded from its first vertex and widened over all six.
    float left = v[box].x, right = v[box].x, top = v[box].y, bottom = v[box].y;
    for (int index = box; index < box + 6; ++index) {
      left = std::min(left, v[index].x);
      right = std::max(right, v[index].x);
      top = std::min(top, v[index].y);
      bottom = std::max(bottom, v[index].y);
    }
    // Pixel centres are tested half-open against a 640 x 480 screen: bounds 10 to 11 cover column
    // 10 only, since 10.5 lies inside and 11.5 does not.
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        const float cx = static_cast<float>(x) + 0.5f;
        const float cy = static_cast<float>(y) + 0.5f;
        if (cx >= left && cx < right && cy >= top && cy < bottom) covered.insert({x, y});
      }
    }
  }
  return covered;
}

// The rows of line-list spans, each with its first and last covered column.
std::map<int, std::vector<std::pair<int, int>>> SpanRows(const std::vector<Submitted>& draws) {
  std::map<int, std::vector<std::pair<int, int>>> rows;
  for (const Submitted& draw : draws) {
    const VERTEX_NOTEX_2D* v = draw.Untextured();
    // Each pair of vertices is one span. The second vertex's x is exclusive, so x of 70 and 131
    // gives columns 70 to 130; casts truncate, so 49.1 becomes 49.
    for (int index = 0; index + 1 < draw.count; index += 2) {
      rows[static_cast<int>(v[index].y)].push_back(
          {static_cast<int>(v[index].x), static_cast<int>(v[index + 1].x) - 1});
    }
  }
  return rows;
}

// Every vertex as a pixel by truncation; vertices that truncate to the same pixel collapse into
// one entry.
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

}  // namespace

class D3D11ShapesTest : public DrawingTest {
 protected:
  // The fakes are assigned after the install, so they are the last values written to those three
  // slots.
  void SetUp() override {
    DrawingTest::SetUp();
    StartHardware(1, 2);
    Graphics_D3D11_InstallShapeDrawing(&D3D11Backend);
    D3D11Backend.Graphics_D3D11_GetVertexBatch = &Batch;
    D3D11Backend.Graphics_D3D11_FlushVertexBatch = &FlushBatch;
    D3D11Backend.Graphics_D3D11_SharedVertexBuffer_Draw = &DrawShared;
    // Selects the colour byte order that the colour test shows as ARGB; setting it to 0 swaps the
    // red and blue bytes.
    GraphicsCaps.vertexColorArgb = 1;
    // The batch and draw log are namespace globals shared by every test, so each test starts from
    // an empty batch and an empty log.
    gBatch = {gBatchBytes, 0, 0, 0};
    gDraws.clear();
  }

  // What the device drew, the batch flushed at the end.
  std::vector<Submitted> Drawn() {
    // Flushes first so vertices still waiting in the batch appear as the last draw.
    FlushBatch(0, 0);
    return gDraws;
  }
};

// Each end point gets 0.5 for the pixel centre and is pulled back 0.1 against the direction of
// travel: (10,5) to (20,5) starts at 10 + 0.5 - 0.1 = 10.4, while the reversed line starts at 20 +
// 0.5 + 0.1 = 20.6. The diagonal gets the half-pixel offset only.
TEST_F(D3D11ShapesTest, StraightLinesArePulledBackATenthAlongTheirDirection) {
  struct Case {
    int x1, y1, x2, y2;
    float fx1, fy1, fx2, fy2;
  };
  const Case cases[] = {
      {10, 5, 20, 5, 10.4f, 5.5f, 20.4f, 5.5f},
      {20, 5, 10, 5, 20.6f, 5.5f, 10.6f, 5.5f},
      {3, 1, 3, 9, 3.5f, 1.4f, 3.5f, 9.4f},
      {3, 9, 3, 1, 3.5f, 9.6f, 3.5f, 1.6f},
      {0, 0, 4, 3, 0.5f, 0.5f, 4.5f, 3.5f},
  };
  for (const Case& c : cases) {
    gDraws.clear();
    ASSERT_EQ(Graphics_Hardware_DrawLineSegment(c.x1, c.y1, c.x2, c.y2, 0xFFFFFF), 0);
    const std::vector<Submitted> drawn = Drawn();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].topology, 2);
    const VERTEX_NOTEX_2D* v = drawn[0].Untextured();
    EXPECT_FLOAT_EQ(v[0].x, c.fx1);
    EXPECT_FLOAT_EQ(v[0].y, c.fy1);
    EXPECT_FLOAT_EQ(v[1].x, c.fx2);
    EXPECT_FLOAT_EQ(v[1].y, c.fy2);
    EXPECT_EQ(v[0].z, GraphicsDrawState.z2D);
    EXPECT_EQ(v[0].rhw, 1.0f);
  }
  gDraws.clear();
  // A zero-length segment still returns 0 but sends nothing.
  EXPECT_EQ(Graphics_Hardware_DrawLineSegment(7, 7, 7, 7, 0xFFFFFF), 0);
  EXPECT_TRUE(Drawn().empty());
}

// Red 255 * 255 / 255 = 0xFF, green 255 * 128 / 255 = 0x80, blue 128 * 64 / 255 = 0x20; the alpha
// byte is 0x80, the same value as the blend parameter 128.
TEST_F(D3D11ShapesTest, ShapeColoursAreTheDrawColourTimesTheirChannelsInTheDevicesOrder) {
  SetBlendMode(1, 128);
  SetDrawColorScale(255, 128, 64);
  const uint32_t code = MakeColorCode(255, 255, 128);
  EXPECT_EQ(Graphics_D3D11_ShapeColor(code), 0x80FF8020u);
  GraphicsCaps.vertexColorArgb = 0;
  EXPECT_EQ(Graphics_D3D11_ShapeColor(code), 0x802080FFu);
}

TEST_F(D3D11ShapesTest, ABoxOutlineCoversExactlyTheSoftwareOutline) {
  ASSERT_EQ(Graphics_Hardware_DrawBoxOutline(10, 10, 20, 20, 0xFFFFFF), 0);
  const std::vector<Submitted> drawn = Drawn();
  ASSERT_EQ(drawn.size(), 1u);
  ASSERT_EQ(drawn[0].count, 24);
  const std::set<Pixel> device = CoveredByBoxes(drawn[0]);
  // A 10 x 10 outline covers 4 * 10 - 4 = 36 pixels.
  EXPECT_EQ(device.size(), 36u);

  graphics_test::ResetGraphics();
  StartSoftware(32);
  // Only pixel positions are compared below; colours are not.
  ASSERT_EQ(DrawBoxFrame(10, 10, 20, 20, Code(0xF8FCF8)), 0);
  std::set<Pixel> software;
  for (const auto& lit : Lit()) software.insert(lit.first);
  EXPECT_EQ(device, software);
}

TEST_F(D3D11ShapesTest, FilledBoxesAreClippedAndShareTheBatchUntilTheTopologyChanges) {
  // The corners are given reversed and run past the left edge, so the box becomes x 0 to 30, y 10
  // to 20.
  ASSERT_EQ(Graphics_Hardware_DrawFilledBox(30, 20, -5, 10, 0xFFFFFF), 0);
  ASSERT_EQ(Graphics_Hardware_DrawFilledBox(1, 1, 2, 2, 0xFFFFFF), 0);
  // Two boxes of six vertices wait in the batch, and nothing has been drawn yet.
  EXPECT_EQ(gBatch.count, 12);
  EXPECT_TRUE(gDraws.empty());
  // A box wholly right of the 640-wide area adds no vertices.
  ASSERT_EQ(Graphics_Hardware_DrawFilledBox(700, 0, 800, 10, 0xFFFFFF), 0);
  EXPECT_EQ(gBatch.count, 12);
  // The line's different topology forces the twelve box vertices out as the only draw so far.
  ASSERT_EQ(Graphics_Hardware_DrawLineSegment(0, 0, 5, 5, 0xFFFFFF), 0);
  ASSERT_EQ(gDraws.size(), 1u);
  const VERTEX_NOTEX_2D* v = gDraws[0].Untextured();
  // Two triangles: (0,10) (30,10) (0,20), then (30,20) (0,20) (30,10).
  const float expected[6][2] = {{0, 10}, {30, 10}, {0, 20}, {30, 20}, {0, 20}, {30, 10}};
  for (int index = 0; index < 6; ++index) {
    EXPECT_EQ(v[index].x, expected[index][0]) << index;
    EXPECT_EQ(v[index].y, expected[index][1]) << index;
  }
  // A batch of textured vertices is drawn before shapes join it.
  FlushBatch(0, 0);
  gDraws.clear();
  // Fakes pending textured vertices; the box has to flush them under their own kind before it
  // switches the batch to untextured.
  gBatch.kind = VERTEX_KIND_2D;
  gBatch.topology = 4;
  gBatch.count = 3;
  ASSERT_EQ(Graphics_Hardware_DrawFilledBox(0, 0, 1, 1, 0xFFFFFF), 0);
  ASSERT_EQ(gDraws.size(), 1u);
  EXPECT_EQ(gDraws[0].kind, VERTEX_KIND_2D);
  EXPECT_EQ(gBatch.kind, VERTEX_KIND_NOTEX_2D);
}

// A swap is seen as the second vertex holding the third point's x. Cull modes 0 and 1 swap and 2
// and 3 do not; with (20,10) the cross is 10 * 10 - 0 * 20 = 100, positive as well.
TEST_F(D3D11ShapesTest, TrianglesSwapTheirLastTwoPointsAsTheCullModeWants) {
  struct Case {
    int cull;
    int x3;  // (0,0) (10,0) (x3,10): positive cross for x3 = 0
    bool swapped;
  };
  const Case cases[] = {{0, 0, true}, {1, 0, true}, {2, 0, false}, {1, 20, true},
                        {3, 0, false}};
  for (const Case& c : cases) {
    gDraws.clear();
    GraphicsDrawState.cullMode = c.cull;
    ASSERT_EQ(Graphics_Hardware_DrawTriangleShape(0, 0, 10, 0, c.x3, 10, 0xFFFFFF, 1), 0);
    const std::vector<Submitted> drawn = Drawn();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].Untextured()[1].x, c.swapped ? static_cast<float>(c.x3) : 10.0f) << c.cull;
  }
  gDraws.clear();
  ASSERT_EQ(Graphics_Hardware_DrawTriangleShape(0, 0, 10, 0, 0, 10, 0xFFFFFF, 0), 0);
  const std::vector<Submitted> outline = Drawn();
  ASSERT_EQ(outline.size(), 1u);
  EXPECT_EQ(outline[0].topology, 2);
  // The unfilled form sends its three edges as six vertices, two per edge.
  EXPECT_EQ(outline[0].count, 6);
}

TEST_F(D3D11ShapesTest, SmallCirclesTouchTheCentreOrItsFourNeighbours) {
  // Filled with radius 0: a single span covering only column 50 on row 60.
  ASSERT_EQ(Graphics_Hardware_DrawCircle(50, 60, 0, 0xFFFFFF, 1, 0, 0), 0);
  auto rows = SpanRows(Drawn());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[60], (std::vector<std::pair<int, int>>{{50, 50}}));

  gDraws.clear();
  ASSERT_EQ(Graphics_Hardware_DrawCircle(50, 60, 0, 0xFFFFFF, 0, 0, 0), 0);
  EXPECT_EQ(Points(Drawn()), (std::set<Pixel>{{50, 60}}));

  gDraws.clear();
  ASSERT_EQ(Graphics_Hardware_DrawCircle(50, 60, 1, 0xFFFFFF, 0, 0, 0), 0);
  EXPECT_EQ(Points(Drawn()), (std::set<Pixel>{{49, 60}, {51, 60}, {50, 59}, {50, 61}}));
  const VERTEX_NOTEX_2D first = gDraws[0].Untextured()[0];
  // Points are placed 0.1 into their pixel rather than at its centre.
  EXPECT_FLOAT_EQ(first.x, 49.1f);
  EXPECT_FLOAT_EQ(first.y, 60.1f);
  EXPECT_EQ(gDraws[0].topology, 1);

  // An ellipse of radii 1 has the same outline.
  gDraws.clear();
  ASSERT_EQ(Graphics_Hardware_DrawOval(50, 60, 1, 1, 0xFFFFFF, 0, 0, 0), 0);
  EXPECT_EQ(Points(Drawn()), (std::set<Pixel>{{49, 60}, {51, 60}, {50, 59}, {50, 61}}));
  // An ellipse with a zero radius is refused.
  EXPECT_EQ(Graphics_Hardware_DrawOval(50, 60, 0, 4, 0xFFFFFF, 1, 0, 0), -1);
}

// Circle of radius 30: rows 70 to 130 are 61 rows. The adjusted form ends one row and one column
// earlier, 60 x 60; likewise the adjusted ellipse spans 80 columns by 20 rows.
TEST_F(D3D11ShapesTest, FilledRoundShapesDrawEveryRowOnceAndAdjustedOnesFillEvenSquares) {
  struct Case {
    const char* name;
    std::function<int()> draw;
    int top, bottom, left, right;
  };
  const Case cases[] = {
      {"circle", [] { return Graphics_Hardware_DrawCircle(100, 100, 30, 0xFFFFFF, 1, 0, 0); }, 70, 130, 70, 130},
      {"adjusted circle", [] { return Graphics_Hardware_DrawCircle(100, 100, 30, 0xFFFFFF, 1, 1, 1); }, 70, 129, 70, 129},
      {"tall ellipse", [] { return Graphics_Hardware_DrawOval(100, 100, 10, 40, 0xFFFFFF, 1, 0, 0); }, 60, 140, 90, 110},
      {"wide ellipse", [] { return Graphics_Hardware_DrawOval(100, 100, 40, 10, 0xFFFFFF, 1, 0, 0); }, 90, 110, 60, 140},
      {"adjusted ellipse", [] { return Graphics_Hardware_DrawOval(100, 100, 40, 10, 0xFFFFFF, 1, 1, 1); }, 90, 109, 60, 139},
  };
  for (const Case& c : cases) {
    gDraws.clear();
    ASSERT_EQ(c.draw(), 0) << c.name;
    const auto rows = SpanRows(Drawn());
    ASSERT_FALSE(rows.empty()) << c.name;
    EXPECT_EQ(rows.begin()->first, c.top) << c.name;
    EXPECT_EQ(rows.rbegin()->first, c.bottom) << c.name;
    EXPECT_EQ(static_cast<int>(rows.size()), c.bottom - c.top + 1) << c.name;
    // Seeded past any real column, so the first span replaces both bounds.
    int left = 1 << 30;
    int right = -1;
    for (const auto& [row, spans] : rows) {
      EXPECT_EQ(spans.size(), 1u) << c.name << " row " << row;
      left = std::min(left, spans[0].first);
      right = std::max(right, spans[0].second);
    }
    EXPECT_EQ(left, c.left) << c.name;
    EXPECT_EQ(right, c.right) << c.name;
  }
}

TEST_F(D3D11ShapesTest, ManyPointsAreDrawnTwoThousandAtATimeWithNoneLost) {
  // Widens the draw area so a radius-1000 circle centred at 2000 fits whole.
  GraphicsDrawState.drawArea[2] = 4000;
  GraphicsDrawState.drawArea[3] = 4000;
  ASSERT_EQ(Graphics_Hardware_DrawCircle(2000, 2000, 1000, 0xFFFFFF, 0, 0, 0), 0);
  const std::vector<Submitted> drawn = Drawn();
  ASSERT_GE(drawn.size(), 3u);
  int total = 0;
  for (size_t index = 0; index < drawn.size(); ++index) {
    if (index + 1 < drawn.size()) {
      // Only the last chunk may hold fewer than 2000 points.
      EXPECT_EQ(drawn[index].count, 2000);
    }
    total += drawn[index].count;
  }
  // Four axis points, then eight per step.
  EXPECT_EQ((total - 4) % 8, 0);
  const std::set<Pixel> points = Points(drawn);
  for (const auto& [x, y] : points) {
    // With the centre at 2000, mirroring x across the centre gives 4000 - x; every point must have
    // both mirrors.
    EXPECT_TRUE(points.count({4000 - x, y}) == 1 && points.count({x, 4000 - y}) == 1) << x << "," << y;
  }
  EXPECT_EQ(points.count({1000, 2000}), 1u);
  EXPECT_EQ(points.count({2000, 3000}), 1u);
}

TEST_F(D3D11ShapesTest, ThickOutlinesCoverTheSoftwareRenderersPixels) {
  // A thickness of 1 is refused by the thick form.
  EXPECT_EQ(Graphics_Hardware_DrawCircleThick(100, 100, 20, 0xFFFFFF, 1), -1);
  ASSERT_EQ(Graphics_Hardware_DrawCircleThick(100, 100, 20, 0xFFFFFF, 4), 0);
  const std::vector<Submitted> circle = Drawn();
  gDraws.clear();
  ASSERT_EQ(Graphics_Hardware_DrawOvalThick(300, 200, 30, 15, 0xFFFFFF, 3), 0);
  const std::vector<Submitted> oval = Drawn();
  // Expands each span's inclusive columns into single pixels.
  auto covered = [](const std::vector<Submitted>& draws) {
    std::set<Pixel> pixels;
    for (const auto& [row, spans] : SpanRows(draws)) {
      for (const auto& [first, last] : spans) {
        for (int x = first; x <= last; ++x) pixels.insert({x, row});
      }
    }
    return pixels;
  };
  // Through the middle two spans around the hole.
  EXPECT_EQ(SpanRows(circle).at(100).size(), 2u);

  graphics_test::ResetGraphics();
  StartSoftware(32);
  ASSERT_EQ(DrawCircleShape(100, 100, 20, Code(0xF8FCF8), 0, 4), 0);
  ASSERT_EQ(DrawEllipse(300, 200, 30, 15, Code(0xF8FCF8), 0, 3), 0);
  std::set<Pixel> software;
  for (const auto& lit : Lit()) software.insert(lit.first);
  std::set<Pixel> device = covered(circle);
  const std::set<Pixel> ovalPixels = covered(oval);
  device.insert(ovalPixels.begin(), ovalPixels.end());
  EXPECT_EQ(device, software);
}

TEST_F(D3D11ShapesTest, UserVertexListsKeepTheCallersColoursAndQuadsBecomeTwoTriangles) {
  const VERTEX2D vertices[2] = {{1, 2, 0, 1, 0x11223344, 0, 0}, {3, 4, 0, 1, 0xAABBCCDD, 1, 1}};
  // With this order the device receives red and blue swapped: 0x11223344 is sent as 0x11443322.
  GraphicsCaps.vertexColorArgb = 0;
  ASSERT_EQ(Graphics_Hardware_DrawUserVertexList2D(vertices, 2, 2, nullptr, 0, 1), 0);
  ASSERT_EQ(gDraws.size(), 1u);
  EXPECT_EQ(gDraws[0].kind, VERTEX_KIND_2D);
  VERTEX2D sent[2];
  std::memcpy(sent, gDraws[0].bytes.data(), sizeof(sent));
  EXPECT_EQ(sent[0].color, 0x11443322u);
  EXPECT_EQ(sent[1].color, 0xAADDCCBBu);
  // The caller's array is left as given; only the sent copy is reordered.
  EXPECT_EQ(vertices[0].color, 0x11223344u);

  const int graph = drawing_test::MakePatternGraph(8, 8);
  GraphRecord* record = Graphics_Image_LookupGraphRecord(graph, 0);
  ASSERT_EQ(record->image->textureCount, 1);
  const QuadVertex quad[4] = {{0, 0, 0, 0}, {8, 0, 1, 0}, {0, 8, 0, 1}, {8, 8, 1, 1}};
  const TexturedQuadList list{1, quad, graph, 0};
  gDraws.clear();
  ASSERT_EQ(Graphics_Hardware_DrawImageQuadsF(&list, record, nullptr), 0);
  const std::vector<Submitted> drawn = Drawn();
  ASSERT_EQ(drawn.size(), 1u);
  ASSERT_EQ(drawn[0].count, 6);
  VERTEX2D corners[6];
  std::memcpy(corners, drawn[0].bytes.data(), sizeof(corners));
  // The four corners become two triangles, 0 1 2 and 3 2 1, which share the edge from corner 1 to
  // corner 2.
  const int order[6] = {0, 1, 2, 3, 2, 1};
  for (int index = 0; index < 6; ++index) {
    EXPECT_EQ(corners[index].x, quad[order[index]].x) << index;
    EXPECT_EQ(corners[index].v, quad[order[index]].v) << index;
  }
  // Without a graph record the quads are refused.
  EXPECT_EQ(Graphics_Hardware_DrawImageQuadsF(&list, nullptr, nullptr), -1);
}
