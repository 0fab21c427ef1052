// Graph drawing on the Direct3D 9 stand-in: the vertices each form writes
// into the batch (half-pixel offset, clipping, mirroring, rotation centres
// and snapping, quad routes and winding, blend tiles) and the pixels an
// unscaled draw leaves on both caps profiles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Direct3D9/D3D9ImageDraw.h"
#include "Direct3D9/D3D9VertexGrid.h"
#include "Main/Base.h"
#include "tests/library/Direct3D9/D3D9DrawFixture.h"

namespace {

using namespace platform;
using d3d9_test::D3D9DrawTest;
using d3d9_test::gDrawnBatches;
using d3d9_test::DrawnBatch;

struct Point {
  float x, y;
};

class D3D9ImageDrawTest : public D3D9DrawTest {
 protected:
  // The base fixture is set up first, then StartDrawing is called with its default argument. The
  // pixel fixture below passes its caps profile to StartDrawing instead.
  void SetUp() override {
    D3D9DrawTest::SetUp();
    StartDrawing();
  }

  // Keeps only x and y, so one draw's corner layout can be stored and later compared with another
  // draw's vertices through ExpectPositions.
  static std::vector<Point> Positions(const std::vector<VERTEX2D>& vertices) {
    std::vector<Point> points;
    for (const VERTEX2D& vertex : vertices) points.push_back({vertex.x, vertex.y});
    return points;
  }
  // The size check is an ASSERT, so a wrong count ends the test before the loop reads past either
  // vector. With the default tolerance of 0, EXPECT_NEAR demands an exact match. Each failure
  // names the vertex index.
  static void ExpectPositions(const std::vector<VERTEX2D>& vertices,
                              const std::vector<Point>& expected, float tolerance = 0.0f) {
    ASSERT_EQ(vertices.size(), expected.size());
    for (size_t index = 0; index < expected.size(); ++index) {
      EXPECT_NEAR(vertices[index].x, expected[index].x, tolerance) << "vertex " << index;
      EXPECT_NEAR(vertices[index].y, expected[index].y, tolerance) << "vertex " << index;
    }
  }
  // The six vertices of a quad in the standard order from its four corners.
  static std::vector<Point> Quad(Point topLeft, Point topRight, Point bottomLeft,
                                 Point bottomRight) {
    // This gives the triangles (top-left, top-right, bottom-left) and (bottom-right, bottom-left,
    // top-right). The mirrored-quad test expects the other winding instead.
    return {topLeft, topRight, bottomLeft, bottomRight, bottomLeft, topRight};
  }
  // Turns the blend graph on and binds the texture of the blend graph's tile 0 with that tile's
  // texture size. The graph must have at least one draw tile, because element 0 is read without a
  // check.
  void SelectBlendGraph(GraphRecord* blend) {
    GraphicsDrawState.blendGraph = 1;
    const TextureTile* tile = blend->DrawTiles()[0].texture;
    Graphics_D3D9_DrawState_BindBlendTexture(TextureOf(blend, 0), tile->textureWidth,
                                             tile->textureHeight);
  }
};

TEST_F(D3D9ImageDrawTest, AGraphPartlyLeftOfTheAreaIsClippedOnItsVerticesAndCoordinates) {
  GraphRecord* graph = MakeGraph(32, 32, 32, 32);
  ASSERT_EQ(Graphics_D3D9_DrawImage(-16, 0, -16.0f, 0.0f, graph, nullptr, 1, 1), 0);
  const std::vector<VERTEX2D> vertices = TexturedVertices();
  // x from -16.5 clamps to 0, y from -0.5 to 0; the far corners keep their place.
  ExpectPositions(vertices, Quad({0, 0}, {15.5f, 0}, {0, 31.5f}, {15.5f, 31.5f}));
  // 16.5 of the 32 texels fall left of the area, so u starts at 16.5/32. The top loses half a
  // texel, so v starts at 0.5/32.
  EXPECT_FLOAT_EQ(vertices[0].u, 16.5f / 32);
  EXPECT_FLOAT_EQ(vertices[0].v, 0.5f / 32);
  EXPECT_FLOAT_EQ(vertices[1].u, 1.0f);
  EXPECT_FLOAT_EQ(vertices[3].v, 1.0f);
  // Flat shading: the colour goes to each triangle's first vertex.
  EXPECT_EQ(vertices[0].color, 0xFFFFFFFFu);
  EXPECT_EQ(vertices[3].color, 0xFFFFFFFFu);
  EXPECT_FLOAT_EQ(vertices[0].z, 0.2f);
  EXPECT_EQ(D3D9DrawSettings2D.lastSetupFlags, 0x8003u);
}

TEST_F(D3D9ImageDrawTest, TheDrawAreaDecidesBetweenWholeClippedAndNothing) {
  GraphRecord* graph = MakeGraph(32, 32, 32, 32);
  // Each case gives a draw position, the vertex count expected in the batch and the first vertex's
  // x. At -32 or 640 across, or -32 or 480 down, the 32-pixel graph lies wholly outside the area
  // the cases assume and writes nothing. At 620 it crosses the right edge, so its first x is 619.5
  // and its right edge is held at 640.
  struct Case {
    int x, y;
    size_t vertices;
    float firstX;
  } cases[] = {
      {10, 20, 6, 9.5f},  {-32, 0, 0, 0},  {640, 0, 0, 0},
      {0, -32, 0, 0},     {0, 480, 0, 0},  {620, 0, 6, 619.5f},
  };
  for (const Case& c : cases) {
    // The batch is cleared for each case, so the vertex count belongs to this draw alone.
    ForgetDrawn();
    EXPECT_EQ(Graphics_D3D9_DrawImage(c.x, c.y, static_cast<float>(c.x), static_cast<float>(c.y),
                                      graph, nullptr, 0, 1),
              0);
    const std::vector<VERTEX2D> vertices = TexturedVertices();
    ASSERT_EQ(vertices.size(), c.vertices) << c.x << "," << c.y;
    if (c.vertices > 0) {
      EXPECT_FLOAT_EQ(vertices[0].x, c.firstX);
      // The right edge stops at the area's right edge.
      EXPECT_LE(vertices[1].x, 640.0f);
    }
  }
}

TEST_F(D3D9ImageDrawTest, StretchedDrawsScaleMirrorAndClipHalfAPixelOut) {
  GraphRecord* graph = MakeGraph(32, 32, 32, 32);
  // The right edge 68 lies left of the left edge 100, so the quad is mirrored in x. Each corner
  // still moves half a pixel up and left, and u still runs from 0 at the first vertex to 1 at the
  // second.
  EXPECT_EQ(Graphics_D3D9_DrawImageStretched(100, 10, 68, 42, 100, 10, 68, 42, graph, nullptr, 0, 1),
            0);
  std::vector<VERTEX2D> vertices = TexturedVertices();
  ExpectPositions(vertices, Quad({99.5f, 9.5f}, {67.5f, 9.5f}, {99.5f, 41.5f}, {67.5f, 41.5f}));
  EXPECT_FLOAT_EQ(vertices[0].u, 0.0f);
  EXPECT_FLOAT_EQ(vertices[1].u, 1.0f);

  ForgetDrawn();
  // Twice the size, 10 pixels left of the area: clamped to -0.5.
  EXPECT_EQ(Graphics_D3D9_DrawImageStretched(-10, 0, 54, 64, -10, 0, 54, 64, graph, nullptr, 0, 1),
            0);
  vertices = TexturedVertices();
  ASSERT_EQ(vertices.size(), 6u);
  EXPECT_FLOAT_EQ(vertices[0].x, -0.5f);
  EXPECT_FLOAT_EQ(vertices[0].y, -0.5f);
  // 10 of the 64 screen pixels are cut off, so u starts at 10/64. The top edge is already at -0.5
  // and is not clipped, so v stays 0.
  EXPECT_FLOAT_EQ(vertices[0].u, 10.0f / 64);
  EXPECT_FLOAT_EQ(vertices[0].v, 0.0f);

  ForgetDrawn();
  // A zero width or a zero height returns -1 and writes nothing to the batch.
  EXPECT_EQ(Graphics_D3D9_DrawImageStretched(10, 10, 10, 50, 10, 10, 10, 50, graph, nullptr, 0, 1), -1);
  EXPECT_EQ(Graphics_D3D9_DrawImageStretched(10, 10, 50, 10, 10, 10, 50, 10, graph, nullptr, 0, 1), -1);
  EXPECT_TRUE(TexturedVertices().empty());
}

TEST_F(D3D9ImageDrawTest, TheWholePixelBitOfAStretchedDrawIsDroppedUnderBilinearFiltering) {
  GraphRecord* graph = MakeGraph(32, 32, 32, 32);
  struct Case {
    int filter, wholePixel;
    uint32_t bit;
  } cases[] = {{0, 1, 0x2}, {1, 1, 0}, {2, 1, 0x2}, {0, 0, 0}};
  for (const Case& c : cases) {
    GraphicsDrawState.textureFilterMode = c.filter;
    EXPECT_EQ(Graphics_D3D9_DrawImageStretched(0, 0, 64, 64, 0, 0, 64, 64, graph, nullptr, 0,
                                               c.wholePixel),
              0);
    // Only the setup flags are checked, so the batch is not cleared between cases.
    EXPECT_EQ(D3D9DrawSettings2D.lastSetupFlags & 0x2u, c.bit) << c.filter << " " << c.wholePixel;
  }
}

TEST_F(D3D9ImageDrawTest, RotationCentresFollowTheGraphsParity) {
  GraphRecord* odd = MakeGraph(33, 33, 33, 64);
  GraphRecord* even = MakeGraph(32, 32, 32, 32);
  EXPECT_EQ(Graphics_D3D9_DrawImageRotated(100, 100, 100, 100, 1.0, 0.0, odd, nullptr, 0, 0, 0, 1), 0);
  // Both graphs are centred on (100, 100) and share the top-left corner 83.5. The 33-wide graph
  // reaches 116.5, and the 32-wide one stops a pixel short at 115.5.
  ExpectPositions(TexturedVertices(),
                  Quad({83.5f, 83.5f}, {116.5f, 83.5f}, {83.5f, 116.5f}, {116.5f, 116.5f}));
  ForgetDrawn();
  EXPECT_EQ(Graphics_D3D9_DrawImageRotated(100, 100, 100, 100, 1.0, 0.0, even, nullptr, 0, 0, 0, 1),
            0);
  ExpectPositions(TexturedVertices(),
                  Quad({83.5f, 83.5f}, {115.5f, 83.5f}, {83.5f, 115.5f}, {115.5f, 115.5f}));
  // A scale of 0 returns -1.
  EXPECT_EQ(Graphics_D3D9_DrawImageRotated(100, 100, 100, 100, 0.0, 1.0, even, nullptr, 0, 0, 0, 1),
            -1);
}

TEST_F(D3D9ImageDrawTest, AnUnrotatedScaledDrawLandsWhereTheStretchedDrawDoes) {
  GraphRecord* graph = MakeGraph(32, 32, 32, 32);
  GraphicsDrawState.textureFilterMode = 1;
  EXPECT_EQ(Graphics_D3D9_DrawImageRotated(0, 0, 100.0f, 80.0f, 2.0, 0.0, graph, nullptr, 0, 0, 0, 0),
            0);
  const std::vector<Point> rotated = Positions(TexturedVertices());
  ForgetDrawn();
  // Scale 2 about (100, 80) makes a 64-pixel square from 68 to 132 across and 48 to 112 down. That
  // is the rectangle handed to the stretched form here. Both calls use filter mode 1 and
  // whole-pixel drawing off.
  EXPECT_EQ(Graphics_D3D9_DrawImageStretched(68, 48, 132, 112, 68, 48, 132, 112, graph, nullptr, 0, 0),
            0);
  ExpectPositions(TexturedVertices(), rotated);
  ForgetDrawn();
  // Flipped in x: the same corners, left and right exchanged.
  EXPECT_EQ(Graphics_D3D9_DrawImageRotated(0, 0, 100.0f, 80.0f, 2.0, 0.0, graph, nullptr, 0, 1, 0, 0),
            0);
  ExpectPositions(TexturedVertices(),
                  Quad(rotated[1], rotated[0], rotated[3], rotated[2]));
}

TEST_F(D3D9ImageDrawTest, ARightAngleTurnOfAnOddGraphMovesHalfAPixelAndASmallTurnDoesNot) {
  GraphRecord* graph = MakeGraph(33, 33, 33, 64);
  // Exact corners: each texel corner is taken relative to the centre (16.5, 16.5), turned by the
  // angle and placed at (100, 100). At π/2, corner (0, 0) goes to (116.5, 83.5).
  const auto expected = [](double angle) {
    const float s = std::sin(static_cast<float>(angle));
    const float c = std::cos(static_cast<float>(angle));
    const auto place = [&](float tx, float ty) {
      const float px = tx - 16.5f;
      const float py = ty - 16.5f;
      return Point{px * c - py * s + 100.0f, py * c + px * s + 100.0f};
    };
    return Quad(place(0, 0), place(33, 0), place(0, 33), place(33, 33));
  };
  EXPECT_EQ(Graphics_D3D9_DrawImageRotated(100, 100, 100, 100, 1.0, M_PI / 2, graph, nullptr, 0, 0,
                                           0, 1),
            0);
  // At a right angle the draw lands half a pixel up and left of the exact corners. For example,
  // (116.5, 83.5) becomes (116, 83).
  std::vector<Point> snapped = expected(M_PI / 2);
  for (Point& point : snapped) {
    point.x -= 0.5f;
    point.y -= 0.5f;
  }
  ExpectPositions(TexturedVertices(), snapped, 0.001f);
  ForgetDrawn();
  EXPECT_EQ(Graphics_D3D9_DrawImageRotated(100, 100, 100, 100, 1.0, 0.1, graph, nullptr, 0, 0, 0, 1),
            0);
  // At 0.1 radians the exact corners are expected with no shift.
  ExpectPositions(TexturedVertices(), expected(0.1), 0.001f);
  ForgetDrawn();
  InitSineTable();
  // The fast form never snaps and centres half a pixel up and left.
  EXPECT_EQ(Graphics_D3D9_DrawImageRotatedFast(0, 0, 100.5f, 100.5f, 1.0f, static_cast<float>(M_PI / 2),
                                               graph, nullptr, 0, 0, 0),
            0);
  // InitSineTable is called before the fast form, and the fast form's corners are checked at the
  // looser tolerance of 0.01.
  ExpectPositions(TexturedVertices(), expected(M_PI / 2), 0.01f);
}

TEST_F(D3D9ImageDrawTest, QuadsPickTheStretchedPathTheBatchOrTheGrid) {
  GraphRecord* graph = MakeGraph(32, 32, 32, 32);
  // An axis-aligned rectangle: stretched, with the whole-pixel bit.
  EXPECT_EQ(Graphics_D3D9_DrawImageQuad(10, 10, 42, 10, 10, 42, 42, 42, graph, nullptr, 0, 0), 0);
  ExpectPositions(TexturedVertices(), Quad({9.5f, 9.5f}, {41.5f, 9.5f}, {9.5f, 41.5f}, {41.5f, 41.5f}));
  // The whole-pixel bit is expected here even though the call's last argument is 0.
  EXPECT_EQ(D3D9DrawSettings2D.lastSetupFlags & 0x2u, 0x2u);

  ForgetDrawn();
  // DeviceCalls is read here, so the empty check below sees only the calls made by the
  // parallelogram draw.
  DeviceCalls("");
  // A parallelogram: two triangles with a sixteenth of a texel inset.
  EXPECT_EQ(Graphics_D3D9_DrawImageQuadF(10, 10, 42, 20, 10, 42, 42, 52, graph, nullptr, 0, 0), 0);
  std::vector<VERTEX2D> vertices = TexturedVertices();
  ExpectPositions(vertices, Quad({10, 10}, {42, 20}, {10, 42}, {42, 52}));
  // The inset is a sixteenth of one of 32 texels: u runs from 0.0625/32 to 1 - 0.0625/32.
  EXPECT_FLOAT_EQ(vertices[0].u, 0.0625f / 32);
  EXPECT_FLOAT_EQ(vertices[1].u, 1.0f - 0.0625f / 32);
  EXPECT_TRUE(DeviceCalls("DrawIndexedPrimitiveUP").empty());

  ForgetDrawn();
  // A trapezoid: the 8 x 8 grid at once, nothing in the batch.
  EXPECT_EQ(Graphics_D3D9_DrawImageQuadF(20, 10, 40, 10, 10, 42, 50, 42, graph, nullptr, 0, 0), 0);
  EXPECT_TRUE(TexturedVertices().empty());
  const std::vector<std::string> grid = DeviceCalls("DrawIndexedPrimitiveUP");
  ASSERT_EQ(grid.size(), 1u);
  EXPECT_NE(grid[0].find("64"), std::string::npos) << grid[0];
}

TEST_F(D3D9ImageDrawTest, AMirroredQuadIsWrittenWithTheOtherWinding) {
  GraphRecord* graph = MakeGraph(32, 32, 32, 32);
  EXPECT_EQ(Graphics_D3D9_DrawImageQuadF(42, 10, 10, 10, 42, 42, 10, 42, graph, nullptr, 0, 0), 0);
  const std::vector<VERTEX2D> vertices = TexturedVertices();
  // (top-left, bottom-left, top-right), (bottom-right, top-right, bottom-left)
  ExpectPositions(vertices, {{42, 10}, {42, 42}, {10, 10}, {10, 42}, {10, 10}, {42, 42}});
  // Vertex 0 sits at screen x 42 and vertex 2 at x 10, yet u rises from 0 to 2. The texture is
  // therefore mirrored along with the corners.
  EXPECT_LT(vertices[0].u, vertices[2].u);
}

TEST_F(D3D9ImageDrawTest, AGridDrawJoinsRowPairsAndSplitsLongIndexLists) {
  std::vector<VERTEX2D> vertices(400 * 3);
  // Draws as (vertices, triangles), read from the device's call log.
  const auto draws = [] {
    std::vector<std::pair<int, int>> counts;
    for (const std::string& call : DeviceCalls("DrawIndexedPrimitiveUP")) {
      // The primitive type and minimum index are parsed so that the format matches, but only the
      // vertex and triangle counts are kept.
      int type = 0, minIndex = 0, vertexCount = 0, triangles = 0;
      EXPECT_EQ(std::sscanf(call.c_str(), "DrawIndexedPrimitiveUP %d %d %d %d", &type, &minIndex,
                            &vertexCount, &triangles),
                4)
          << call;
      counts.emplace_back(vertexCount, triangles);
    }
    return counts;
  };
  using Runs = std::vector<std::pair<int, int>>;
  // One row pair takes 800 indices and the repeated last one; the second
  // pair does not fit beside them.
  EXPECT_EQ(Graphics_D3D9_DrawVertexGrid(vertices.data(), 400, 3), 0);
  // 400 columns by 3 rows is 1200 vertices. The first run of 801 indices makes 799 triangles, and
  // the second pair's 800 indices make 798.
  EXPECT_EQ(draws(), (Runs{{1200, 799}, {1200, 798}}));
  // 166 columns: two pairs with their joins take 667 indices, and 667 + 332
  // + 2 passes 1000, so the third pair starts a second run.
  EXPECT_EQ(Graphics_D3D9_DrawVertexGrid(vertices.data(), 166, 4), 0);
  EXPECT_EQ(draws(), (Runs{{664, 665}, {664, 330}}));
  // A grid with fewer than 2 columns or fewer than 2 rows returns -1.
  EXPECT_EQ(Graphics_D3D9_DrawVertexGrid(vertices.data(), 1, 3), -1);
  EXPECT_EQ(Graphics_D3D9_DrawVertexGrid(vertices.data(), 3, 1), -1);
  std::vector<VERTEX2D> wide(500 * 2);
  // With 2 rows, 500 columns is refused and 499 is drawn. With 2 columns, 32769 rows is refused
  // and 32768 is drawn.
  EXPECT_EQ(Graphics_D3D9_DrawVertexGrid(wide.data(), 500, 2), -1);
  EXPECT_EQ(Graphics_D3D9_DrawVertexGrid(wide.data(), 499, 2), 0);
  std::vector<VERTEX2D> tall(2 * 32769);
  EXPECT_EQ(Graphics_D3D9_DrawVertexGrid(tall.data(), 2, 32769), -1);
  EXPECT_EQ(Graphics_D3D9_DrawVertexGrid(tall.data(), 2, 32768), 0);
}

TEST_F(D3D9ImageDrawTest, BlendTilesPairByCountOrAllUseTheFirst) {
  GraphRecord* graph = MakeGraph(64, 32, 32, 32);
  GraphRecord* pairs = MakeGraph(64, 32, 32, 32);
  // graph and pairs are built alike, while single is built with one larger tile. The cases check
  // that graph tile 1 is paired with blend tile 1 of pairs but with blend tile 0 of single.
  GraphRecord* single = MakeGraph(64, 32, 64, 64);
  struct Case {
    GraphRecord* blend;
    int second;  // the blend tile of graph tile 1
  } cases[] = {{pairs, 1}, {single, 0}};
  for (const Case& c : cases) {
    SelectBlendGraph(c.blend);
    ForgetDrawn();
    EXPECT_EQ(Graphics_D3D9_DrawImage(10, 10, 10, 10, graph, c.blend, 0, 1), 0);
    const std::vector<DrawnBatch>& drawn = Drawn();
    ASSERT_EQ(drawn.size(), 2u);
    // Texture mode 2 and a second texture are expected on each batch drawn with a blend graph.
    EXPECT_EQ(drawn[0].textureMode, 2);
    EXPECT_EQ(drawn[0].texture, TextureOf(graph, 0));
    EXPECT_EQ(drawn[0].blendTexture, TextureOf(c.blend, 0));
    EXPECT_EQ(drawn[1].texture, TextureOf(graph, 1));
    EXPECT_EQ(drawn[1].blendTexture, TextureOf(c.blend, c.second));
    ASSERT_EQ(drawn[1].blended.size(), 6u);
    // Attached to the graph: tile 1's left edge is 32 pixels into blend tile 0,
    // 0 into blend tile 1.
    const float size = static_cast<float>(c.blend->DrawTiles()[c.second].texture->textureWidth);
    // With the single blend tile, graph tile 1 starts 32 pixels into it, so u1 is 32 over that
    // tile's texture width. With paired tiles it starts at 0.
    EXPECT_FLOAT_EQ(drawn[1].blended[0].u1, c.second == 1 ? 0.0f : 32.0f / size);
    EXPECT_FLOAT_EQ(drawn[1].blended[0].u2, 0.0f);
  }
}

TEST_F(D3D9ImageDrawTest, TheBlendGraphPositionMovesTheBlendCoordinates) {
  GraphRecord* graph = MakeGraph(32, 32, 32, 32);
  GraphRecord* blend = MakeGraph(32, 32, 32, 64);
  SelectBlendGraph(blend);
  struct Case {
    int mode;
    float u;  // of the top-left vertex, drawn at (19.5, 9.5)
    float v;
  };
  // Fixed to the screen: from the written position less (4, 2); attached to
  // the graph: from the graph's own corner plus (4, 2).
  const Case cases[] = {{1, (19.5f - 4) / 64, (9.5f - 2) / 64}, {0, 4.0f / 64, 2.0f / 64}};
  DrawState& draw = GraphicsDrawState;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ForgetDrawn();
    draw.blendGraphX = 4;
    draw.blendGraphY = 2;
    draw.blendGraphPositionMode = c.mode;
    EXPECT_EQ(Graphics_D3D9_DrawImage(20, 10, 20, 10, graph, blend, 0, 1), 0);
    const std::vector<DrawnBatch>& drawn = Drawn();
    ASSERT_EQ(drawn.size(), 1u);
    ASSERT_EQ(drawn[0].blended.size(), 6u);
    EXPECT_FLOAT_EQ(drawn[0].blended[0].u1, c.u);
    EXPECT_FLOAT_EQ(drawn[0].blended[0].v1, c.v);
  }
  // GraphicsDrawState outlives the test, so the blend offsets and position mode are put back to 0
  // for the tests after it.
  draw.blendGraphX = draw.blendGraphY = draw.blendGraphPositionMode = 0;
}

TEST_F(D3D9ImageDrawTest, AQuadWithABlendGraphIsDrawnOnceThroughEitherForm) {
  GraphRecord* graph = MakeGraph(32, 32, 32, 32);
  GraphRecord* blend = MakeGraph(32, 32, 32, 32);
  SelectBlendGraph(blend);
  // The trapezoid that went to the grid without a blend graph is written here as one batch of six
  // blended vertices.
  EXPECT_EQ(Graphics_D3D9_DrawImageQuadF(20.7f, 10, 40, 10, 10, 42, 50, 42, graph, blend, 0, 0), 0);
  std::vector<DrawnBatch> drawn = Drawn();
  ASSERT_EQ(drawn.size(), 1u);
  ASSERT_EQ(drawn[0].blended.size(), 6u);
  // The float corners truncated, each moved half a pixel; colour on all six.
  EXPECT_FLOAT_EQ(drawn[0].blended[0].x, 19.5f);
  for (const VERTEX_BLENDTEX_2D& vertex : drawn[0].blended) EXPECT_EQ(vertex.color, 0xFFFFFFFFu);
  ForgetDrawn();
  // The integer form with the same trapezoid also ends as one batch of six vertices.
  EXPECT_EQ(Graphics_D3D9_DrawImageQuad(20, 10, 40, 10, 10, 42, 50, 42, graph, blend, 0, 0), 0);
  drawn = Drawn();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].blended.size(), 6u);
}

TEST_F(D3D9ImageDrawTest, QuadListsKeepTheirVerticesAndNeedAOneTileGraph) {
  GraphRecord* graph = MakeGraph(32, 32, 32, 32);
  const QuadVertex quads[8] = {{1, 2, 0, 0},     {9, 2, 0.25f, 0},    {1, 10, 0, 0.25f},
                               {9, 10, 0.25f, 0.25f}, {20, 2, 0.5f, 0}, {28, 2, 0.75f, 0},
                               {20, 10, 0.5f, 0.25f}, {28, 10, 0.75f, 0.25f}};
  TexturedQuadList list{2, quads, 0, 1};
  EXPECT_EQ(Graphics_D3D9_DrawImageQuadsF(&list, graph, nullptr), 0);
  const std::vector<VERTEX2D> vertices = TexturedVertices();
  // Two quads of four corners give six vertices each. Vertex 7 is the second quad's top-right
  // corner, (28, 2) with u 0.75. Its position and texture coordinates are copied as given, with no
  // half-pixel shift.
  ASSERT_EQ(vertices.size(), 12u);
  EXPECT_FLOAT_EQ(vertices[7].x, 28.0f);
  EXPECT_FLOAT_EQ(vertices[7].u, 0.75f);
  for (const VERTEX2D& vertex : vertices) EXPECT_EQ(vertex.color, 0xFFFFFFFFu);
  GraphRecord* wide = MakeGraph(64, 32, 32, 32);
  // A 64-wide graph built like the two-tile graph of the blend test is refused with -1.
  EXPECT_EQ(Graphics_D3D9_DrawImageQuadsF(&list, wide, nullptr), -1);
}

TEST_F(D3D9ImageDrawTest, WithoutADeviceNothingIsDrawn) {
  GraphRecord* graph = MakeGraph(32, 32, 32, 32);
  // The device is saved and put back before the checks end, so later code in the test and the
  // fixture get it again.
  IDirect3DDevice9* device = D3D9Interfaces.device;
  D3D9Interfaces.device = nullptr;
  EXPECT_EQ(Graphics_D3D9_DrawImage(0, 0, 0, 0, graph, nullptr, 0, 1), -1);
  EXPECT_EQ(Graphics_D3D9_DrawImageRotated(0, 0, 0, 0, 1.0, 0.0, graph, nullptr, 0, 0, 0, 1), -1);
  EXPECT_EQ(Graphics_D3D9_DrawImageQuadF(0, 0, 9, 0, 0, 9, 9, 9, graph, nullptr, 0, 0), -1);
  D3D9Interfaces.device = device;
  EXPECT_TRUE(TexturedVertices().empty());
}

// Texel (x, y) of the pixel tests: every texel different.
uint32_t Pattern(int x, int y) {
  // For x and y below 16, every channel stays under 256, so no channel spills into the next. For
  // example, Pattern(1, 2) is 0xFF102015.
  return 0xFF000000u | static_cast<uint32_t>(x * 16) << 16 | static_cast<uint32_t>(y * 16) << 8 |
         static_cast<uint32_t>((x + y) * 7);
}

// The bool parameter chooses the caps profile handed to StartDrawing. true is named Programmable
// and false FixedFunction.
class D3D9ImagePixelTest : public D3D9DrawTest, public testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    D3D9DrawTest::SetUp();
    StartDrawing(GetParam());
    // Start-up leaves the samplers as the device has them: the set-up sends
    // the nearest filter afresh.
    D3D9RenderState.drawMode = -1;
  }
};

TEST_P(D3D9ImagePixelTest, AnUnscaledNearestDrawAtAWholePositionCopiesEveryTexel) {
  GraphRecord* graph = MakeGraph(16, 16, 16, 16, &Pattern);
  // A 64 by 48 area is cleared to opaque black, so any pixel the draw misses keeps that value.
  SetDrawArea(0, 0, 64, 48);
  ClearBackBuffer(0xFF000000u);
  EXPECT_EQ(Graphics_D3D9_DrawImage(8, 4, 8.0f, 4.0f, graph, nullptr, 0, 1), 0);
  // The batch is flushed before the back buffer is read, so the quad has been sent to the device.
  Graphics_Hardware_FlushVertexBatch(0);
  int width = 0;
  const std::vector<uint32_t> pixels = BackBuffer(&width);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      ASSERT_EQ(pixels[static_cast<size_t>((y + 4) * width + x + 8)], Pattern(x, y)) << x << "," << y;
  // The row just above the graph and the column just right of it stay black, so the draw does not
  // spread past its 16 by 16 pixels.
  EXPECT_EQ(pixels[static_cast<size_t>(3 * width + 8)], 0xFF000000u);
  EXPECT_EQ(pixels[static_cast<size_t>(4 * width + 24)], 0xFF000000u);
}

// Each pixel test runs once per caps profile, named after the parameter.
INSTANTIATE_TEST_SUITE_P(CapsProfiles, D3D9ImagePixelTest, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Programmable")
                                             : std::string("FixedFunction");
                         });

}  // namespace
