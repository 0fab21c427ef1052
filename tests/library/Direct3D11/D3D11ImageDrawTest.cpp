// Graph drawing on the Direct3D 11 backend, read back from the mapped 2D
// vertex batch, and the per-draw set-up it runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "Direct3D11/D3D11Buffer.h"
#include "Direct3D11/D3D11DepthTarget.h"
#include "Direct3D11/D3D11DrawSetup.h"
#include "Direct3D11/D3D11ImageDraw.h"
#include "Direct3D11/D3D11Texture.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/Graphs.h"
#include "Graphics/VertexRecords.h"
#include "Main/Windows/System.h"
#include "platform/d3d11/D3D11StandIn.h"
#include "tests/library/Direct3D11/D3D11BackendFixture.h"

using namespace platform;
using d3d11_test::D3D11BackendTest;

namespace {

struct Point {
  float x, y;
};

class D3D11ImageDrawTest : public D3D11BackendTest {
 protected:
  // Set-up runs in this order: the base fixture, then drawing bring-up, then format slot 3 (the
  // one MakeGraph's images name) is given an 8-bit RGBA format. Next the backend's flush entry is
  // swapped for the Direct3D 11 flush, a batch is started, and the 2D depth and the 0,0 to 640,480
  // draw area are set. TearDown undoes these in reverse.
  void SetUp() override {
    D3D11BackendTest::SetUp();
    ASSERT_EQ(BringUpDrawing(), 0);
    D3D11Formats.kinds[3] = DXGI_FORMAT_R8G8B8A8_UNORM;
    GraphicsBackendKind = 2;
    savedFlush_ = D3D11Backend.Graphics_D3D11_FlushVertexBatch;
    // The entry found here is kept in savedFlush_ and put back in TearDown, so later tests see the
    // backend as it was.
    D3D11Backend.Graphics_D3D11_FlushVertexBatch = &Graphics_D3D11_FlushVertexBatch;
    ASSERT_EQ(StartBatch(), 0);
    // Every 2D vertex written afterwards carries this z, which the first test reads back as 0.2.
    GraphicsDrawState.z2D = 0.2f;
    const int area[4] = {0, 0, 640, 480};
    // This rectangle is the clip area: a graph placed at x -16 loses its left 16 pixels at x 0.
    std::memcpy(GraphicsDrawState.drawArea, area, sizeof area);
    // Discards any draws recorded during set-up, so each test's draw list starts empty.
    TakeD3D11Draws();
  }

  void TearDown() override {
    // The pending batch is flushed while the textures it may refer to still exist; only then are
    // the pieces' textures released.
    Graphics_D3D11_FlushVertexBatch(0, 0);
    for (auto& piece : pieces_) Graphics_D3D11_ReleaseImageTextures(&piece->image);
    pieces_.clear();
    GraphicsBackendKind = 0;
    D3D11Backend.Graphics_D3D11_FlushVertexBatch = savedFlush_;
    D3D11BackendTest::TearDown();
  }

  // A graph of one tile: width x height pixels in a texture of the given
  // size, on the device.
  GraphRecord* MakeGraph(int width, int height, int textureWidth, int textureHeight) {
    // Each Piece owns the image, its tile, the texture storage and the bytes the GraphRecord is
    // built in. Holding pieces through unique_ptr keeps those addresses fixed while pieces_ grows.
    auto piece = std::make_unique<Piece>();
    // Index 3 is the format slot SetUp filled in.
    piece->image.formatIndex = 3;
    piece->image.desc.hardware = 1;
    piece->image.mipCount = 1;
    piece->image.textureCount = 1;
    piece->image.width = width;
    piece->image.height = height;
    piece->tile.texture = &piece->storage;
    piece->tile.usedWidth = width;
    piece->tile.usedHeight = height;
    piece->tile.textureWidth = textureWidth;
    piece->tile.textureHeight = textureHeight;
    piece->image.tiles = &piece->tile;
    // Device textures made here are released per piece in TearDown through
    // Graphics_D3D11_ReleaseImageTextures.
    EXPECT_EQ(Graphics_D3D11_CreateImageTextures(&piece->image, 0), 0);
    // The record is constructed in the piece's aligned byte buffer, so the returned pointer lives
    // as long as the piece does.
    GraphRecord* graph = new (piece->record) GraphRecord{};
    graph->image = &piece->image;
    graph->width = width;
    graph->height = height;
    graph->fwidth = static_cast<float>(width);
    graph->fheight = static_cast<float>(height);
    graph->drawTileCount = 1;
    DrawTile& tile = graph->DrawTiles()[0];
    tile = DrawTile{};
    tile.width = width;
    tile.height = height;
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    // u and v are the used fraction of the texture: a 32-wide graph in a 64-wide texture ends at u
    // = 0.5, the value the first test expects at its right edge.
    const float u = w / static_cast<float>(textureWidth);
    const float v = h / static_cast<float>(textureHeight);
    // Each corner is {x, y, u, v}, in the order top-left, top-right, bottom-left, bottom-right.
    const float corners[4][4] = {{0, 0, 0, 0}, {w, 0, u, 0}, {0, h, 0, v}, {w, h, u, v}};
    std::memcpy(tile.vertices, corners, sizeof corners);
    // The draw tile points at the piece's TextureTile, which the blend-graph test reads back
    // through Graphics_D3D11_TileTextures.
    tile.texture = &piece->tile;
    pieces_.push_back(std::move(piece));
    return graph;
  }

  static int Count() { return D3D11Batch.vertexCount; }
  // The mapped batch is read as plain 2D vertices; the blend tests cast it to VERTEX_BLENDTEX_2D
  // instead, once textureMode is 2.
  static const VERTEX2D* Vertices() { return reinterpret_cast<const VERTEX2D*>(D3D11Batch.mapped); }
  // The four corners of the last quad: top-left, top-right, bottom-left,
  // bottom-right.
  static std::vector<Point> LastQuad() {
    // A quad is six vertices, the corners first and then bottom-left and top-right again. The
    // batch must therefore hold at least six vertices.
    const VERTEX2D* v = Vertices() + Count() - 6;
    return {{v[0].x, v[0].y}, {v[1].x, v[1].y}, {v[2].x, v[2].y}, {v[3].x, v[3].y}};
  }

  struct Piece {
    SharedImageRecord image{};
    TextureTile tile{};
    BackendTextureRecord storage{};
    // kGraphRecordBytes of storage, aligned for GraphRecord, take the record and the draw tiles it
    // reaches through DrawTiles().
    alignas(GraphRecord) unsigned char record[kGraphRecordBytes]{};
  };
  // Filled by MakeGraph and emptied in TearDown after the textures are released.
  std::vector<std::unique_ptr<Piece>> pieces_;
  int (*savedFlush_)(int, int) = nullptr;
};

void ExpectPoint(const Point& point, float x, float y) {
  // A tolerance of 1e-4 allows float rounding; the label tells which coordinate failed.
  EXPECT_NEAR(point.x, x, 1e-4) << "x";
  EXPECT_NEAR(point.y, y, 1e-4) << "y";
}

TEST_F(D3D11ImageDrawTest, AGraphPartlyLeftOfTheAreaIsClippedOnItsVerticesAndCoordinates) {
  // A 32 by 32 graph in a 64 by 32 texture is placed at x -16, so its left half lies outside the
  // draw area. The clipped quad spans x 0 to 16 and u 16/64 = 0.25 to 32/64 = 0.5, while v still
  // reaches 32/32 = 1.
  GraphRecord* graph = MakeGraph(32, 32, 64, 32);
  ASSERT_EQ(Graphics_D3D11_DrawImage(-16, 0, -16.0f, 0.0f, graph, nullptr, 1, 1), 0);
  ASSERT_EQ(Count(), 6);
  const VERTEX2D* v = Vertices();
  EXPECT_EQ(v[0].x, 0.0f);
  EXPECT_FLOAT_EQ(v[0].u, 16.0f / 64.0f);
  EXPECT_EQ(v[1].x, 16.0f);
  EXPECT_FLOAT_EQ(v[1].u, 0.5f);
  EXPECT_EQ(v[2].x, 0.0f);
  EXPECT_FLOAT_EQ(v[2].v, 1.0f);
  EXPECT_FLOAT_EQ(v[0].z, 0.2f);
  EXPECT_EQ(v[0].rhw, 1.0f);
  EXPECT_EQ(v[0].color, 0xFFFFFFFFu);
  // Entirely outside: nothing is added.
  ASSERT_EQ(Graphics_D3D11_DrawImage(-40, 0, -40.0f, 0.0f, graph, nullptr, 1, 1), 0);
  EXPECT_EQ(Count(), 6);
}

TEST_F(D3D11ImageDrawTest, AnInsideGraphSitsOnPixelEdgesAndConsecutiveDrawsShareTheBatch) {
  // A 10 by 20 graph in a 16 by 32 texture ends at u 10/16 and v 20/32.
  GraphRecord* graph = MakeGraph(10, 20, 16, 32);
  ASSERT_EQ(Graphics_D3D11_DrawImage(5, 7, 5.0f, 7.0f, graph, nullptr, 0, 1), 0);
  // The float position is the one placed: the second quad runs from 50.25 to 60.25 across and 70
  // to 90 down.
  ASSERT_EQ(Graphics_D3D11_DrawImage(50, 70, 50.25f, 70.0f, graph, nullptr, 0, 1), 0);
  ASSERT_EQ(Count(), 12);
  const std::vector<Point> quad = LastQuad();
  ExpectPoint(quad[0], 50.25f, 70.0f);
  ExpectPoint(quad[3], 60.25f, 90.0f);
  const VERTEX2D* v = Vertices() + 6;
  EXPECT_FLOAT_EQ(v[3].u, 10.0f / 16.0f);
  EXPECT_FLOAT_EQ(v[3].v, 20.0f / 32.0f);
  // The order of the two triangles: TL, TR, BL, BR, BL, TR.
  EXPECT_EQ(v[4].x, v[2].x);
  EXPECT_EQ(v[5].y, v[1].y);
  // No draw was recorded, so both quads stayed in one batch without a flush in between.
  EXPECT_TRUE(TakeD3D11Draws().empty());
}

TEST_F(D3D11ImageDrawTest, AStretchedDrawMirrorsSwappedCornersAndRefusesAnEmptyRectangle) {
  GraphRecord* graph = MakeGraph(32, 32, 32, 32);
  // The left edge 100 lies right of the right edge 36, so the quad is mirrored: x 100 takes u 0
  // and x 36 takes u 1.
  ASSERT_EQ(Graphics_D3D11_DrawImageStretched(100, 10, 36, 74, 100.0f, 10.0f, 36.0f, 74.0f, graph,
                                              nullptr, 1, 1),
            0);
  ASSERT_EQ(Count(), 6);
  const VERTEX2D* v = Vertices();
  EXPECT_EQ(v[0].x, 100.0f);
  EXPECT_EQ(v[0].u, 0.0f);
  EXPECT_EQ(v[1].x, 36.0f);
  EXPECT_EQ(v[1].u, 1.0f);
  EXPECT_EQ(v[2].y, 74.0f);
  // A zero-width rectangle, 10 to 10, returns -1 and leaves the batch at six vertices.
  EXPECT_EQ(Graphics_D3D11_DrawImageStretched(10, 10, 10, 74, 10.0f, 10.0f, 10.0f, 74.0f, graph,
                                              nullptr, 1, 1),
            -1);
  EXPECT_EQ(Count(), 6);
  // Clipped at the left edge: u moves by a texel per two pixels at scale 2.
  ASSERT_EQ(Graphics_D3D11_DrawImageStretched(-8, 0, 56, 64, -8.0f, 0.0f, 56.0f, 64.0f, graph,
                                              nullptr, 1, 1),
                0);
  // The refused draw added nothing, so this quad starts at vertex 6. A 32-wide graph over 64
  // pixels has scale 2, and 8 clipped pixels are 4 texels: u = 4/32 = 0.125.
  const VERTEX2D* last = Vertices() + 6;
  EXPECT_EQ(last[0].x, 0.0f);
  EXPECT_FLOAT_EQ(last[0].u, 8.0f / (32.0f * 2.0f));
}

TEST_F(D3D11ImageDrawTest, AnOddUnscaledGraphAtAWholePixelCentreLandsOnWholePixels) {
  // An odd 31 by 31 graph has a half size of 15.5. At centre 100 that gives 84.5 to 115.5, which
  // is drawn half a pixel earlier, on 84 to 115.
  GraphRecord* graph = MakeGraph(31, 31, 32, 32);
  ASSERT_EQ(Graphics_D3D11_DrawImageRotated(100, 100, 100.0f, 100.0f, 1.0, 0.0, graph, nullptr, 1,
                                            0, 0, 1),
            0);
  std::vector<Point> quad = LastQuad();
  ExpectPoint(quad[0], 84.0f, 84.0f);
  ExpectPoint(quad[3], 115.0f, 115.0f);
  // A fractional centre snaps to the pixel's middle.
  ASSERT_EQ(Graphics_D3D11_DrawImageRotated(100, 100, 100.3f, 100.0f, 1.0, 0.0, graph, nullptr, 1,
                                            0, 0, 1),
            0);
  // A centre x of 100.3 snaps to 100.5, and 100.5 ± 15.5 gives 85 and 116. The y corners move to
  // 85 and 116 as well.
  quad = LastQuad();
  ExpectPoint(quad[0], 85.0f, 85.0f);
  ExpectPoint(quad[3], 116.0f, 116.0f);
  // A scale of 0 is refused with -1.
  EXPECT_EQ(Graphics_D3D11_DrawImageRotated(100, 100, 100.0f, 100.0f, 0.0, 0.0, graph, nullptr, 1,
                                            0, 0, 1),
            -1);
}

TEST_F(D3D11ImageDrawTest, AQuarterTurnOfAnOddWidthMovesTheColumnsHalfAPixel) {
  GraphRecord* graph = MakeGraph(31, 20, 32, 32);
  // A quarter turn, pi / 2 radians.
  const double quarter = 1.5707963267948966;
  ASSERT_EQ(Graphics_D3D11_DrawImageRotated(100, 100, 100.0f, 100.0f, 1.0, quarter, graph,
                                            nullptr, 1, 0, 0, 1),
            0);
  const std::vector<Point> quad = LastQuad();
  // hw 15, hh 10: the top-left corner (-15, -10) turns to (10, -15); the
  // top-left and top-right x coincide and are whole, so x moves by -0.5;
  // the even height keeps y.
  EXPECT_NEAR(quad[0].x, 109.5f, 1e-3);
  EXPECT_NEAR(quad[0].y, 85.0f, 1e-3);
  EXPECT_NEAR(quad[1].x, 109.5f, 1e-3);
  EXPECT_NEAR(quad[1].y, 116.0f, 1e-3);
  EXPECT_NEAR(quad[2].x, 89.5f, 1e-3);
  // Bilinear without whole-pixel placement adds no half pixels.
  GraphicsDrawState.textureFilterMode = 1;
  ASSERT_EQ(Graphics_D3D11_DrawImageRotated(100, 100, 100.0f, 100.0f, 1.0, quarter, graph,
                                            nullptr, 1, 0, 0, 0),
            0);
  // With no snapping, the top-left corner (-15.5, -10) turns to (10, -15.5), placed at 110 and
  // 84.5 around the centre 100.
  const std::vector<Point> plain = LastQuad();
  EXPECT_NEAR(plain[0].x, 110.0f, 1e-3);
  EXPECT_NEAR(plain[0].y, 84.5f, 1e-3);
}

TEST_F(D3D11ImageDrawTest, MirrorsFlipAboutTheCentreAndNegativeScaleWithBothMirrorsDoesNot) {
  GraphRecord* graph = MakeGraph(20, 10, 32, 16);
  // The horizontal mirror swaps the sides about the centre x 50. The top-left vertex lands at 60
  // and the top-right at 40, with y at 50 - 5 = 45.
  ASSERT_EQ(Graphics_D3D11_DrawImageRotatedFast(0, 0, 50.0f, 50.0f, 1.0f, 0.0f, graph, nullptr, 1,
                                                1, 0, 0),
            0);
  std::vector<Point> quad = LastQuad();
  ExpectPoint(quad[0], 60.0f, 45.0f);
  ExpectPoint(quad[1], 40.0f, 45.0f);
  // Scale -1 with both mirror arguments set gives the unmirrored quad: 40,45 to 60,55, with u
  // running from 0 to 20/32.
  ASSERT_EQ(Graphics_D3D11_DrawImageRotatedFast(0, 0, 50.0f, 50.0f, -1.0f, 0.0f, graph, nullptr, 1,
                                                1, 1, 0),
            0);
  quad = LastQuad();
  ExpectPoint(quad[0], 40.0f, 45.0f);
  ExpectPoint(quad[3], 60.0f, 55.0f);
  const VERTEX2D* v = Vertices() + Count() - 6;
  EXPECT_EQ(v[0].u, 0.0f);
  EXPECT_FLOAT_EQ(v[3].u, 20.0f / 32.0f);
}

TEST_F(D3D11ImageDrawTest, AParallelogramIsTwoTrianglesAndATrapezoidAGridDrawnAtOnce) {
  GraphRecord* graph = MakeGraph(32, 32, 32, 32);
  // These corners form a parallelogram, which is written as one quad of six vertices.
  ASSERT_EQ(Graphics_D3D11_DrawImageQuadF(10, 10, 42, 10, 20, 42, 52, 42, graph, nullptr, 1, 0),
            0);
  ASSERT_EQ(Count(), 6);
  const VERTEX2D* v = Vertices();
  // u is inset by a sixteenth of a texel from each edge, 0.0625/32, so the quad samples no texel
  // beyond the graph.
  EXPECT_FLOAT_EQ(v[0].u, 0.0625f / 32.0f);
  EXPECT_FLOAT_EQ(v[1].u, 1.0f - 0.0625f / 32.0f);
  EXPECT_EQ(v[1].x, 42.0f);  // standard order
  // Mirrored (top-right left of top-left): the other triangle order.
  ASSERT_EQ(Graphics_D3D11_DrawImageQuadF(42, 10, 10, 10, 52, 42, 20, 42, graph, nullptr, 1, 0),
            0);
  // With the top edge reversed, the second vertex is the bottom-right corner (52, 42) instead of
  // the top-right.
  const VERTEX2D* m = Vertices() + 6;
  EXPECT_EQ(m[1].x, 52.0f);
  EXPECT_EQ(m[1].y, 42.0f);
  // Discards any draw records so far, so only the trapezoid's draws are counted below.
  TakeD3D11Draws();
  // A trapezoid: the batch is drawn first, then the 8 x 8 grid as strips.
  ASSERT_EQ(Graphics_D3D11_DrawImageQuadF(10, 10, 42, 10, 0, 42, 52, 42, graph, nullptr, 1, 0), 0);
  // A bottom edge of 52 pixels under a top edge of 32 makes a trapezoid. The 12 batched vertices
  // are drawn unindexed first, then the grid is drawn as an indexed strip, topology 5.
  const std::vector<D3D11DrawRecord> draws = TakeD3D11Draws();
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_FALSE(draws[0].indexed);
  EXPECT_EQ(draws[0].count, 12u);
  EXPECT_TRUE(draws[1].indexed);
  EXPECT_EQ(draws[1].topology, 5u);
  EXPECT_EQ(draws[1].count, 7u * 16u + 6u + 6u);
  // The flush before the grid leaves the batch empty.
  EXPECT_EQ(Count(), 0);
}

// Tile corners are placed in double precision: P3 - P1 taken in float would
// put the corner halfway down at 50.500004 rather than 50.5.
TEST_F(D3D11ImageDrawTest, TileCornersOfAQuadArePlacedInDoublePrecision) {
  GraphRecord* graph = MakeGraph(32, 32, 32, 32);
  // The graph as two tiles, the top and the bottom half of one texture.
  DrawTile* tiles = graph->DrawTiles();
  // The second tile takes the first tile's size and texture; only the vertices then differ.
  tiles[1] = tiles[0];
  const float top[4][4] = {{0, 0, 0, 0}, {32, 0, 1, 0}, {0, 16, 0, 0.5f}, {32, 16, 1, 0.5f}};
  const float bottom[4][4] = {{0, 16, 0, 0.5f}, {32, 16, 1, 0.5f}, {0, 32, 0, 1}, {32, 32, 1, 1}};
  std::memcpy(tiles[0].vertices, top, sizeof top);
  std::memcpy(tiles[1].vertices, bottom, sizeof bottom);
  graph->drawTileCount = 2;
  ASSERT_EQ(Graphics_D3D11_DrawImageQuadF(0.7f, 0, 32.7f, 0, 100.3f, 64, 132.3f, 64, graph, nullptr,
                                          1, 0),
            0);
  // Two tiles give two quads, twelve vertices.
  ASSERT_EQ(Count(), 12);
  // The top tile's bottom-left corner, its third vertex in the standard order.
  EXPECT_EQ(Vertices()[2].x, 50.5f);
  EXPECT_EQ(Vertices()[2].y, 32.0f);
  // Puts back the one-tile count that MakeGraph set.
  graph->drawTileCount = 1;
}

TEST_F(D3D11ImageDrawTest, GridStripsSplitBeforeOneThousandIndicesAndRefuseWiderGrids) {
  std::vector<VERTEX2D> grid(300 * 4);
  // A grid 300 vertices wide and 4 rows tall gives three strips of 600 indices each, plus the
  // repeats that join one strip to the next.
  ASSERT_EQ(Graphics_D3D11_DrawGridStrips(grid.data(), 300, 4), 0);
  const std::vector<D3D11DrawRecord> draws = TakeD3D11Draws();
  // 602 indices a row: every row goes alone, the last without its repeat.
  ASSERT_EQ(draws.size(), 3u);
  // One row plus its single repeated index, 601, is drawn on its own, because a second row would
  // pass the limit. The last row has no repeat and draws 600.
  EXPECT_EQ(draws[0].count, 601u);
  EXPECT_EQ(draws[2].count, 600u);
  std::vector<VERTEX2D> wide(500 * 2);
  // A width of 500 needs 1000 indices for one strip and is refused. So is a grid of a single row,
  // which has no strip.
  EXPECT_EQ(Graphics_D3D11_DrawGridStrips(wide.data(), 500, 2), -1);
  EXPECT_EQ(Graphics_D3D11_DrawGridStrips(grid.data(), 1, 4), -1);
}

TEST_F(D3D11ImageDrawTest, TheSetUpChoosesAlphaUseAndClampsTheFirstSamplers) {
  GraphRecord* graph = MakeGraph(8, 8, 8, 8);
  // The image has an alpha channel, and blend mode 0 is set for the first draw.
  graph->image->desc.alphaChannel = 1;
  GraphicsDrawState.blendMode = 0;
  ASSERT_EQ(Graphics_D3D11_DrawImage(0, 0, 0.0f, 0.0f, graph, nullptr, 1, 1), 0);
  EXPECT_EQ(D3D11DrawSettings2D.useAlphaChannel, 1);
  EXPECT_EQ(D3D11DrawSettings2D.useAlphaTest, 0);
  // The four flags recorded here are the ones the set-up reported for this draw.
  EXPECT_EQ(D3D11DrawSettings2D.lastSetupFlags, 0x1u | 0x2u | 0x8000u | 0x10000u);
  for (int sampler = 0; sampler < 4; ++sampler) {
    // Address mode 3 is clamp in D3D11_TEXTURE_ADDRESS_MODE. Samplers 0 to 3 get it on both U and
    // V.
    EXPECT_EQ(D3D11State.samplerDesc[sampler].AddressU, 3u);
    EXPECT_EQ(D3D11State.samplerDesc[sampler].AddressV, 3u);
  }
  EXPECT_EQ(D3D11State.rasterizerDesc.CullMode, static_cast<UINT>(D3D11_CULL_NONE));
  // Not transparent: neither alpha use.
  ASSERT_EQ(Graphics_D3D11_DrawImage(0, 0, 0.0f, 0.0f, graph, nullptr, 0, 1), 0);
  // The same graph drawn with the transparency argument 0 uses no alpha channel.
  EXPECT_EQ(D3D11DrawSettings2D.useAlphaChannel, 0);
  // A transparent-colour image in blend mode 0 uses the alpha test; any
  // blending mode makes it use the channel.
  graph->image->desc.alphaChannel = 0;
  graph->image->desc.alphaTest = 1;
  ASSERT_EQ(Graphics_D3D11_DrawImage(0, 0, 0.0f, 0.0f, graph, nullptr, 1, 1), 0);
  EXPECT_EQ(D3D11DrawSettings2D.useAlphaTest, 1);
  EXPECT_EQ(D3D11DrawSettings2D.useAlphaChannel, 0);
  GraphicsDrawState.blendMode = 1;
  // The changed flag is raised together with the new mode, and the next draw's set-up then reports
  // blend mode 1.
  GraphicsDrawState.settingsChanged = 1;
  ASSERT_EQ(Graphics_D3D11_DrawImage(0, 0, 0.0f, 0.0f, graph, nullptr, 1, 1), 0);
  EXPECT_EQ(D3D11DrawSettings2D.useAlphaTest, 0);
  EXPECT_EQ(D3D11DrawSettings2D.useAlphaChannel, 1);
  EXPECT_EQ(D3D11DrawSettings2D.blendMode, 1);
}

TEST_F(D3D11ImageDrawTest, DroppingTheBlendGraphFlushesOnlyWhenOneWasBound) {
  GraphRecord* graph = MakeGraph(8, 8, 8, 8);
  GraphRecord* blend = MakeGraph(8, 8, 8, 8);
  ASSERT_EQ(Graphics_D3D11_DrawImage(0, 0, 0.0f, 0.0f, graph, nullptr, 1, 1), 0);
  // Both flags are cleared so the test can see whether dropping the blend graph sets them again.
  D3D11DrawSettings2D.setupPending = 0;
  D3D11DrawSettings2D.textureChanged = 0;
  ASSERT_EQ(Graphics_D3D11_SetBlendImage(nullptr, 0, nullptr), 0);
  // With no blend graph bound, dropping one neither flushes the six vertices nor marks a set-up
  // pending.
  EXPECT_EQ(Count(), 6);
  EXPECT_EQ(D3D11DrawSettings2D.setupPending, 0);
  const int parameters[2] = {128, 0};
  ASSERT_EQ(Graphics_D3D11_SetBlendImage(blend, 0, parameters), 0);
  // Binding a blend graph flushes the batch first.
  EXPECT_EQ(Count(), 0);
  EXPECT_EQ(D3D11DrawSettings2D.blendTexture, Graphics_D3D11_TileTextures(&pieces_[1]->tile)->texture);
  // 1 / 8 for the 8-pixel-wide blend graph.
  EXPECT_EQ(D3D11DrawSettings2D.reciprocalWidth, 0.125f);
  EXPECT_EQ(D3D11DrawSettings2D.kind0Parameter, 128);
  // With a blend graph index set, dropping it resets the index to -1, clears the texture and marks
  // both set-up and texture as changed.
  GraphicsDrawState.blendGraph = 5;
  ASSERT_EQ(Graphics_D3D11_SetBlendImage(nullptr, 0, nullptr), 0);
  EXPECT_EQ(GraphicsDrawState.blendGraph, -1);
  EXPECT_EQ(D3D11DrawSettings2D.blendTexture, nullptr);
  EXPECT_EQ(D3D11DrawSettings2D.setupPending, 1);
  EXPECT_EQ(D3D11DrawSettings2D.textureChanged, 1);
}

TEST_F(D3D11ImageDrawTest, ABlendedDrawCarriesBlendCoordinatesFromTheGraphCorners) {
  GraphRecord* graph = MakeGraph(16, 16, 16, 16);
  GraphRecord* blend = MakeGraph(32, 32, 32, 32);
  const int parameters[2] = {255, 0};
  ASSERT_EQ(Graphics_D3D11_SetBlendImage(blend, 0, parameters), 0);
  // Once a blend graph is bound, textureMode 2 makes the batch hold blend-texture vertices.
  ASSERT_EQ(Graphics_D3D11_DrawImage(-8, 4, -8.0f, 4.0f, graph, blend, 1, 1), 0);
  ASSERT_EQ(D3D11Batch.textureMode, 2);
  ASSERT_EQ(Count(), 6);
  const VERTEX_BLENDTEX_2D* v = reinterpret_cast<const VERTEX_BLENDTEX_2D*>(D3D11Batch.mapped);
  // The left corners clipped by 8 pixels move the blend u by 8 / 32.
  EXPECT_EQ(v[0].x, 0.0f);
  EXPECT_FLOAT_EQ(v[0].u1, 0.25f);
  // u1 follows the 32-wide blend graph (8/32) and u2 the 16-wide drawn graph (8/16). At the
  // bottom-right, 16/32 = 0.5 on both blend axes, taken from the graph corner, not the screen
  // position.
  EXPECT_FLOAT_EQ(v[0].u2, 0.5f);
  EXPECT_FLOAT_EQ(v[3].u1, 0.5f);
  EXPECT_FLOAT_EQ(v[3].v1, 0.5f);
  // Stretched twice as wide, 8 clipped screen pixels are 4 of the graph's.
  ASSERT_EQ(Graphics_D3D11_DrawImageStretched(-8, 4, 24, 20, -8.0f, 4.0f, 24.0f, 20.0f, graph,
                                               blend, 1, 1),
            0);
  // -8 to 24 is 32 pixels for 16, scale 2. 8 clipped pixels are 4 graph pixels, 4/32 = 0.125, and
  // the far corner stays at 16/32.
  v = reinterpret_cast<const VERTEX_BLENDTEX_2D*>(D3D11Batch.mapped) + D3D11Batch.vertexCount - 6;
  EXPECT_EQ(v[0].x, 0.0f);
  EXPECT_FLOAT_EQ(v[0].u1, 0.125f);
  EXPECT_FLOAT_EQ(v[3].u1, 0.5f);
}

TEST_F(D3D11ImageDrawTest, TheBlendGraphPositionMovesTheBlendCoordinates) {
  GraphRecord* graph = MakeGraph(16, 16, 16, 16);
  GraphRecord* blend = MakeGraph(32, 32, 64, 64);
  const int parameters[2] = {255, 0};
  ASSERT_EQ(Graphics_D3D11_SetBlendImage(blend, 0, parameters), 0);
  // The blend tile's bottom-right corner, which the attached textured quads
  // subtract corner by corner.
  blend->DrawTiles()[0].vertices[3][0] = 24.0f;
  // One 16 by 16 quad from (20, 10) to (36, 26), with u and v from 0 to 1.
  const QuadVertex quad[4] = {{20, 10, 0, 0}, {36, 10, 1, 0}, {20, 26, 0, 1}, {36, 26, 1, 1}};
  const TexturedQuadList list{1, quad, 0, 1};
  struct Case {
    int mode;
    float u;  // of the top-left vertex, at (20, 10)
    float v;
    float quadU;  // of the textured quad's bottom-right vertex, at (36, 26)
  };
  // Fixed to the screen: from the written position less (4, 2); attached to
  // the graph: from the graph's own corner plus (4, 2).
  const Case cases[] = {{1, 16.0f / 64, 8.0f / 64, 32.0f / 64},
                        {0, 4.0f / 64, 2.0f / 64, (16.0f - 24.0f + 4.0f) / 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Offset and mode are set anew on each pass before the draws that read them.
    GraphicsDrawState.blendGraphX = 4;
    GraphicsDrawState.blendGraphY = 2;
    GraphicsDrawState.blendGraphPositionMode = c.mode;
    // Mode 1: (20 - 4, 10 - 2) = (16, 8) over the 64-texel blend texture. Mode 0: the graph's own
    // corner (0, 0) plus (4, 2).
    ASSERT_EQ(Graphics_D3D11_DrawImage(20, 10, 20.0f, 10.0f, graph, blend, 1, 1), 0);
    ASSERT_EQ(D3D11Batch.textureMode, 2);
    const auto* v = reinterpret_cast<const VERTEX_BLENDTEX_2D*>(D3D11Batch.mapped) +
                    D3D11Batch.vertexCount - 6;
    EXPECT_EQ(v[0].x, 20.0f);
    EXPECT_FLOAT_EQ(v[0].u1, c.u);
    EXPECT_FLOAT_EQ(v[0].v1, c.v);
    // The quad list is drawn with the same graph and blend graph, added to the batch after the
    // image.
    ASSERT_EQ(Graphics_D3D11_DrawTexturedQuads(&list, graph, blend), 0);
    v = reinterpret_cast<const VERTEX_BLENDTEX_2D*>(D3D11Batch.mapped) + D3D11Batch.vertexCount - 6;
    EXPECT_EQ(v[3].x, 36.0f);
    EXPECT_FLOAT_EQ(v[3].u1, c.quadU);
  }
}

TEST_F(D3D11ImageDrawTest, TheSetUpTakesTheDrawStatesSwitchesMaterialAndSamplers) {
  DrawState& draw = GraphicsDrawState;
  // Each draw-state field is set away from its default to check that it is copied.
  draw.fillMode = D3D11_FILL_WIREFRAME;
  const int custom[7] = {1, 2, 1, 1, 5, 6, 1};
  std::memcpy(draw.blendCustom, custom, sizeof custom);
  draw.keepDestAlpha = 1;
  draw.colorSwitch = 1;
  draw.depth2DUse = 1;
  draw.depth2DBias = 7;
  draw.materialSourceDiffuse = 1;
  draw.material.diffuse[0] = 0.5f;
  draw.materialChanged = 1;
  draw.specularOff = 1;
  draw.addressU[5] = draw.addressV[5] = 1;
  draw.addressU[6] = 1;
  draw.addressV[6] = 2;
  // Four set-up flags are passed to the call below.
  const uint32_t flags = 0x8000 | 0x1000 | 0x400 | 0x1;
  // Sampler 6's W is read before the call, to show that its unequal U and V leave W alone.
  const UINT keptW = D3D11State.samplerDesc[6].AddressW;
  Graphics_D3D11_SetupDrawState(flags);
  EXPECT_EQ(D3D11State.rasterizerDesc.FillMode, static_cast<UINT>(D3D11_FILL_WIREFRAME));
  EXPECT_EQ(D3D11State.rasterizerDesc.DepthBias, 7);
  EXPECT_EQ(std::memcmp(D3D11DrawSettings2D.customBlend, custom, sizeof custom), 0);
  EXPECT_EQ(D3D11DrawSettings2D.keepDestinationAlpha, 1);
  EXPECT_EQ(D3D11DrawSettings2D.colorSwitch, 1);
  // Diffuse source 1 turns the vertex diffuse off and the vertex specular on.
  EXPECT_EQ(D3D11State.useVertexDiffuse, 0);
  EXPECT_EQ(D3D11State.useVertexSpecular, 1);
  EXPECT_EQ(D3D11State.specularEnable, 0);
  EXPECT_EQ(D3D11State.material.diffuse[0], 0.5f);
  // The material is copied and its change flag cleared.
  EXPECT_EQ(draw.materialChanged, 0);
  // Equal modes go in at once, W with them; unequal ones one by one.
  EXPECT_EQ(D3D11State.samplerDesc[5].AddressU, 1u);
  EXPECT_EQ(D3D11State.samplerDesc[5].AddressW, 1u);
  EXPECT_EQ(D3D11State.samplerDesc[6].AddressU, 1u);
  EXPECT_EQ(D3D11State.samplerDesc[6].AddressV, 2u);
  EXPECT_EQ(D3D11State.samplerDesc[6].AddressW, keptW);

  // A material change without its flag waits; specular follows its switch.
  draw.material.diffuse[0] = 0.25f;
  draw.specularOff = 0;
  // The same flags, but materialChanged is now 0, so the new diffuse of 0.25 is not taken.
  Graphics_D3D11_SetupDrawState(flags);
  EXPECT_EQ(D3D11State.material.diffuse[0], 0.5f);
  EXPECT_EQ(D3D11State.specularEnable, 1);
}

}  // namespace

namespace {

TEST_F(D3D11ImageDrawTest, TheDepthTargetIsAGivenViewsTextureOrTheScreensOwn) {
  D3D11_TEXTURE2D_DESC desc{64, 48, 1, 1, 45, {1, 0}, D3D11_USAGE_DEFAULT,
                            D3D11_BIND_DEPTH_STENCIL, 0, 0};
  ID3D11Texture2D* texture = nullptr;
  ASSERT_EQ(D3D11Dev_CreateTexture2D(&desc, nullptr, &texture), S_OK);
  D3D11_DEPTH_STENCIL_VIEW_DESC viewDesc{};
  viewDesc.Format = 45;
  viewDesc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
  ID3D11DepthStencilView* view = nullptr;
  ASSERT_EQ(D3D11Dev_CreateDepthStencilView(texture, &viewDesc, &view), S_OK);
  // The target is the back screen with no depth graph, so a null view binds the screen's own
  // depth.
  GraphicsDrawState.targets[0] = {TARGET_BACK_SCREEN, 0, 0};
  GraphicsDrawState.depthBufferGraph = -1;
  D3D11ScreenDepth = {texture, view, 64, 48};

  ASSERT_EQ(Graphics_D3D11_BindDepthForDrawTarget(nullptr), 0);
  EXPECT_EQ(D3D11State.depthTexture, texture);
  EXPECT_EQ(D3D11State.depthView, view);
  // Unbinds depth between the two cases.
  ASSERT_EQ(Graphics_D3D11_RenderState_BindDepthStencil(nullptr, nullptr), 0);
  // A given view binds the texture it views; GetResource's reference is
  // given back, so one release ends the texture.
  ASSERT_EQ(Graphics_D3D11_BindDepthForDrawTarget(view), 0);
  EXPECT_EQ(D3D11State.depthTexture, texture);
  ASSERT_EQ(Graphics_D3D11_RenderState_BindDepthStencil(nullptr, nullptr), 0);
  // Clearing the screen depth record leaves only the test's view and texture references.
  D3D11ScreenDepth = {};
  D3D11DSV_ReleaseCounted(view);
  // Releasing the view and then the texture leaves no reference. This holds only because the bind
  // gave back the reference it took.
  EXPECT_EQ(D3D11Texture2D_ReleaseCounted(texture), 0u);
}

TEST_F(D3D11ImageDrawTest, EmptyShadowMapSlotsFillTheirConstantsWithTheNeutralValues) {
  // With no shadow maps set, both constant blocks fill every one of their three slots.
  Graphics_D3D11_ApplyShadowMapParams();
  Graphics_D3D11_ApplyShadowMapMatrices();
  const auto* pixel = static_cast<const float*>(D3D11Constants.pixelShadow->data);
  const auto* vertex = static_cast<const float*>(D3D11Constants.extraVertex->data);
  for (int slot = 0; slot < 3; ++slot) {
    // Eight pixel-constant floats per slot begin 1, 0, 1. Sixteen vertex floats per slot, a 4 by 4
    // block, hold -1 at entries 3 and 15 and 0 at entry 0.
    EXPECT_EQ(pixel[slot * 8], 1.0f);
    EXPECT_EQ(pixel[slot * 8 + 1], 0.0f);
    EXPECT_EQ(pixel[slot * 8 + 2], 1.0f);
    EXPECT_EQ(vertex[slot * 16 + 3], -1.0f);
    EXPECT_EQ(vertex[slot * 16 + 15], -1.0f);
    EXPECT_EQ(vertex[slot * 16], 0.0f);
  }
  // Both blocks are marked changed after being filled.
  EXPECT_EQ(D3D11Constants.pixelShadow->changed, 1);
  EXPECT_EQ(D3D11Constants.extraVertex->changed, 1);
}

}  // namespace

namespace {

TEST_F(D3D11ImageDrawTest, AnIntRectangleQuadIsAStretchedDrawAndABlendedOneKeepsItsWinding) {
  GraphRecord* graph = MakeGraph(16, 16, 16, 16);
  // An upright integer rectangle goes through the stretched draw, and flag 0x2 is in the recorded
  // set-up flags.
  ASSERT_EQ(Graphics_D3D11_DrawImageQuad(10, 20, 42, 20, 10, 52, 42, 52, graph, nullptr, 1, 0), 0);
  std::vector<Point> quad = LastQuad();
  ExpectPoint(quad[0], 10.0f, 20.0f);
  ExpectPoint(quad[3], 42.0f, 52.0f);
  EXPECT_EQ(D3D11DrawSettings2D.lastSetupFlags & 0x2u, 0x2u);

  GraphRecord* blend = MakeGraph(16, 16, 16, 16);
  for (GraphRecord* record : {graph, blend})
    for (uint8_t& flag : record->DrawTiles()[0].cornerFlags) flag = 1;
  const int parameters[2] = {255, 0};
  ASSERT_EQ(Graphics_D3D11_SetBlendImage(blend, 0, parameters), 0);
  GraphicsDrawState.blendGraph = 7;
  // Mirrored: the top-right corner left of the top-left.
  ASSERT_EQ(Graphics_D3D11_DrawImageQuad(40, 0, 0, 0, 44, 30, 4, 30, graph, blend, 1, 0), 0);
  ASSERT_EQ(D3D11Batch.textureMode, 2);
  const auto* v = reinterpret_cast<const VERTEX_BLENDTEX_2D*>(D3D11Batch.mapped) +
                  D3D11Batch.vertexCount - 6;
  EXPECT_EQ(v[0].x, 40.0f);
  EXPECT_EQ(v[1].x, 44.0f);  // the bottom-left comes second
  EXPECT_EQ(v[1].y, 30.0f);
  EXPECT_EQ(v[2].x, 0.0f);
  // The bottom-left vertex carries the drawn graph's v of 1.
  EXPECT_FLOAT_EQ(v[1].v2, 1.0f);
}

TEST_F(D3D11ImageDrawTest, TexturedQuadsAreWrittenUnclippedForOneTileGraphsOnly) {
  GraphRecord* graph = MakeGraph(16, 16, 16, 16);
  const QuadVertex quads[8] = {{-5, 0, 0, 0},     {3, 0, 0.5f, 0},    {-5, 8, 0, 0.5f},
                               {3, 8, 0.5f, 0.5f}, {20, 20, 0.5f, 0.5f}, {28, 20, 1, 0.5f},
                               {20, 28, 0.5f, 1},  {28, 28, 1, 1}};
  const TexturedQuadList list{2, quads, 0, 1};
  // Two quads give twelve vertices, written as given even at x -5, outside the draw area.
  ASSERT_EQ(Graphics_D3D11_DrawTexturedQuads(&list, graph, nullptr), 0);
  ASSERT_EQ(Count(), 12);
  EXPECT_EQ(Vertices()[0].x, -5.0f);
  // Vertex 9 is the second quad's bottom-right corner, (28, 28) with u 1.
  EXPECT_EQ(Vertices()[9].x, 28.0f);
  EXPECT_EQ(Vertices()[9].u, 1.0f);
  graph->drawTileCount = 2;
  // The list is refused for a graph of two draw tiles; the count is put back to one afterwards.
  EXPECT_EQ(Graphics_D3D11_DrawTexturedQuads(&list, graph, nullptr), -1);
  graph->drawTileCount = 1;
  // A list without its vertices, or of a negative count, is refused.
  const TexturedQuadList empty{1, nullptr, 0, 1};
  EXPECT_EQ(Graphics_D3D11_DrawTexturedQuads(&empty, graph, nullptr), -1);
  const TexturedQuadList negative{-1, quads, 0, 1};
  EXPECT_EQ(Graphics_D3D11_DrawTexturedQuads(&negative, graph, nullptr), -1);
  // The refused lists added nothing to the batch.
  EXPECT_EQ(Count(), 12);
}

}  // namespace
