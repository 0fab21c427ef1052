// The steps around every draw: refusals and the empty draw area, the graph
// and blend-graph checks, the movie frame, the mask bracket over each call's
// rectangle, the path each call takes on the recording Direct3D 9 backend,
// and the subtractive-blend emulation.
#include <array>
#include <map>
#include <string>
#include <vector>

#include "DrawingFixture.h"
#include "Graphics/DrawBracket.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphDraw.h"
#include "Graphics/GraphicsScreen.h"
#include "Graphics/ShapeDraw.h"
#include "Graphics/SoftDrawPath.h"
#include "Graphics/MaskLayer.h"
#include "Graphics/VertexRecords.h"
#include "tests/doubles/CallLog.h"
#include "tests/fixtures/ImageWriters.h"
#include "tests/support/ScratchFolder.h"

namespace {

// The names of the recorded calls that start with prefix, in order.
std::vector<std::string> NamesStartingWith(const std::string& prefix) {
  std::vector<std::string> names;
  for (const std::string& call : CallsStartingWith({prefix})) names.push_back(call.substr(0, call.find('(')));
  return names;
}

using DrawBracketTest = DrawingTest;

TEST_F(DrawBracketTest, AnEmptyAreaAnswersZeroBeforeTheHandleCheck) {
  StartSoftware(32);
  const int graph = drawing_test::MakePatternGraph(8, 6);
  UseDrawArea(10, 10, 10, 50);
  EXPECT_EQ(DrawGraphAt(0, 0, 0x7FFF, 0), 0);
  EXPECT_EQ(DrawGraphStretchedF(0, 0, 5, 5, 0x7FFF, 0), 0);
  EXPECT_EQ(DrawGraphRotatedF(0, 0, 1.0, 1.0, 0x7FFF, 0, 0, 0), 0);
  EXPECT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
  EXPECT_EQ(DrawFilledBox(0, 0, 20, 20, Code(0xFFFFFF)), 0);
  // The tiled draw has no such step.
  EXPECT_EQ(DrawGraphTiled(0, 0, 20, 20, 0, 0, 1.0, 0.0, 0x7FFF, 0), -1);
  EXPECT_TRUE(Lit().empty());
  UseDrawArea(0, 0, 640, 480);
  EXPECT_EQ(DrawGraphAt(0, 0, 0x7FFF, 0), -1);
  EXPECT_EQ(DrawGraphFlipped(0, 0, 0x7FFF, 0, 1, 0), -1);
}

TEST_F(DrawBracketTest, TheIntegerPlacedDrawAndTexturedQuadsWaitForStartUp) {
  StartSoftware(32);
  const int graph = drawing_test::MakePatternGraph(8, 6);
  const QuadVertex quad[4] = {{0, 0, 0, 0}, {4, 0, 1, 0}, {0, 4, 0, 1}, {4, 4, 1, 1}};
  const TexturedQuadList quads{1, quad, graph, 0};
  LibraryFrame.started = 0;
  EXPECT_EQ(DrawGraphAt(0, 0, graph, 0), -1);
  EXPECT_EQ(Graphics_Draw_DrawTexturedQuadsF(&quads), -1);
  EXPECT_TRUE(Lit().empty());
  EXPECT_EQ(DrawGraphAtF(0, 0, graph, 0), 0);
  EXPECT_EQ(Px(7, 5), Rgb(drawing_test::Pattern(7, 5)));
  LibraryFrame.started = 1;
  // Started, the quads pass the bracket and have no software form.
  EXPECT_EQ(Graphics_Draw_DrawTexturedQuadsF(&quads), 0);
}

TEST_F(DrawBracketTest, ANarrowerBlendGraphFailsOnlyOnSoftware) {
  ScratchFolder folder{"bracket"};
  image_fixtures::BmpFileSpec spec;
  spec.width = 4;
  spec.height = 8;
  spec.bitCount = 24;
  spec.data = image_fixtures::PackBmpRows(std::vector<uint32_t>(32, 0x808080), 4, 8, 24);
  const std::string path = folder.Write("blend.bmp", image_fixtures::WriteBmpFile(spec)).string();
  for (int hardware = 0; hardware < 2; ++hardware) {
    if (hardware != 0) {
      graphics_test::ResetGraphics();
      StartHardware(1);
    } else {
      StartSoftware(32);
    }
    const int graph = drawing_test::MakePatternGraph(8, 6);
    const int narrow = drawing_test::MakePatternGraph(4, 6);
    const int blend = LoadBlendGraphFromFile(path.c_str());
    ASSERT_GT(blend, 0);
    ASSERT_EQ(SelectBlendGraph(blend, 128, 64), 0);
    EXPECT_EQ(DrawGraphAt(0, 0, graph, 0), hardware != 0 ? 0 : -1) << hardware;
    EXPECT_EQ(DrawGraphAt(0, 0, narrow, 0), 0) << hardware;
    // The one-call form puts the previous blend graph back.
    ASSERT_EQ(SelectBlendGraph(0, 0, 0), 0);
    EXPECT_EQ(DrawGraphWithBlendGraph(0, 0, graph, 0, blend, 10, 20), 0);
    EXPECT_EQ(GraphicsDrawState.blendGraph, -1);
  }
}

// Each call's rectangle as the mask bracket hands it to the device, clipped
// to the draw area; an empty one is not finished.
TEST_F(DrawBracketTest, TheMaskBracketGetsEachCallsRectangle) {
  StartHardware(1);
  const int graph = drawing_test::MakePatternGraph(8, 6);
  ASSERT_EQ(CreateMaskLayer(), 0);
  const uint32_t c = Code(0xF8F8F8);
  struct Case {
    const char* name;
    std::function<int()> draw;
    std::string rect;
    bool finished = true;
  };
  const Case cases[] = {
      {"at, sticking out left", [&] { return DrawGraphAt(-5, 10, graph, 0); }, "0,10,3,16"},
      {"at, wholly outside", [&] { return DrawGraphAt(700, 10, graph, 0); }, "640,10,640,16", false},
      {"stretched, reversed", [&] { return DrawGraphStretched(30, 40, 20, 35, graph, 0); }, "20,35,30,40"},
      {"rotated", [&] { return DrawGraphRotatedF(100.5f, 100.0f, 1.0, 0.0, graph, 0, 0, 0); }, "91,92,109,108"},
      {"quad, not clamped",
       [&] { return DrawGraphQuadF(-10.5f, 5.0f, 20.0f, 5.0f, 20.0f, 30.9f, -10.5f, 30.9f, graph, 0); },
       "0,5,20,30"},
      {"tiled", [&] { return DrawGraphTiled(600, 400, 700, 500, 0, 0, 1.0, 0.0, graph, 0); }, "600,400,640,480"},
      {"box", [&] { return DrawFilledBox(5, 6, 7, 8, c); }, "5,6,7,8"},
      {"frame", [&] { return DrawBoxFrame(5, 6, 7, 8, c); }, "5,6,7,8"},
      {"line", [&] { return DrawLineSegment(30, 25, 10, 20, c, 1); }, "9,19,32,27"},
      {"circle", [&] { return DrawCircleShape(50, 60, 5, c, 1, 2); }, "44,54,56,66"},
      {"ellipse", [&] { return DrawEllipse(50, 60, 7, 3, c, 1, 1); }, "42,56,58,64"},
      {"triangle, all negative", [&] { return DrawTriangleShape(-5, -5, -1, -9, -3, -2, c, 1); }, "0,0,0,0", false},
  };
  for (const Case& test : cases) {
    ClearRecordedCalls();
    EXPECT_EQ(test.draw(), 0) << test.name;
    std::vector<std::string> expected{"Mask_D3D9_BeginDraw(" + test.rect + ")"};
    if (test.finished) expected.push_back("Mask_D3D9_FinishDraw(" + test.rect + ")");
    EXPECT_EQ(CallsStartingWith({"Mask_D3D9_BeginDraw", "Mask_D3D9_FinishDraw"}), expected) << test.name;
  }
  // A thick line bypasses the mask.
  ClearRecordedCalls();
  EXPECT_EQ(DrawLineSegment(10, 10, 40, 30, c, 4), 0);
  EXPECT_TRUE(CallsStartingWith({"Mask_D3D9_BeginDraw"}).empty());
}

TEST_F(DrawBracketTest, EachCallReachesItsHardwareOperation) {
  StartHardware(1);
  const int graph = drawing_test::MakePatternGraph(8, 6);
  const uint32_t c = 0xFF102030u;
  struct Case {
    std::function<int()> draw;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {[&] { return DrawGraphAt(1, 2, graph, 1); }, {"Graphics_D3D9_DrawImage"}},
      {[&] { return DrawGraphStretchedF(1, 2, 30, 40, graph, 1); }, {"Graphics_D3D9_DrawImageStretched"}},
      {[&] { return DrawGraphRotatedF(1, 2, 1.0, 0.5, graph, 1, 0, 0); }, {"Graphics_D3D9_DrawImageRotated"}},
      {[&] { return DrawGraphRotatedFastF(1, 2, 1.0f, 0.5f, graph, 1, 0, 0); },
       {"Graphics_D3D9_DrawImageRotatedFast"}},
      {[&] { return DrawGraphQuadF(0, 0, 8, 0, 8, 6, 0, 6, graph, 1); }, {"Graphics_D3D9_DrawImageQuadF"}},
      {[&] { return DrawFilledBox(1, 2, 3, 4, c); }, {"Graphics_D3D9_DrawFilledBox"}},
      {[&] { return DrawBoxFrame(1, 2, 3, 4, c); }, {"Graphics_D3D9_DrawBoxOutline"}},
      {[&] { return DrawLineSegment(1, 2, 3, 4, c, 1); }, {"Graphics_D3D9_DrawLineSegment"}},
      {[&] { return DrawLineSegment(1, 2, 30, 4, c, 2); }, {"Graphics_D3D9_DrawQuadShapeF"}},
      {[&] { return DrawCircleShape(10, 10, 5, c, 1, 1); }, {"G_D3D_DrawCircle"}},
      {[&] { return DrawCircleShape(10, 10, 5, c, 1, 3); }, {"Graphics_D3D9_DrawCircleThick"}},
      {[&] { return DrawEllipse(10, 10, 5, 3, c, 1, 1); }, {"G_D3D_DrawOval"}},
      {[&] { return DrawEllipse(10, 10, 5, 3, c, 1, 0); }, {"Graphics_D3D9_DrawOvalThick"}},
      {[&] { return DrawTriangleShape(1, 2, 3, 4, 5, 0, c, 1); }, {"Graphics_D3D9_DrawTriangleShape"}},
  };
  for (const Case& test : cases) {
    ClearRecordedCalls();
    EXPECT_EQ(test.draw(), 0);
    EXPECT_EQ(NamesStartingWith("Graphics_D3D9_Draw").size() + NamesStartingWith("G_D3D_Draw").size(), 1u);
    std::vector<std::string> names = NamesStartingWith("Graphics_D3D9_Draw");
    for (const std::string& name : NamesStartingWith("G_D3D_Draw")) names.push_back(name);
    EXPECT_EQ(names, test.names);
  }
  // The tiled draw: 3 x 3 quads of the graph's size over an 8 x 6 rectangle.
  ClearRecordedCalls();
  EXPECT_EQ(DrawGraphTiled(0, 0, 8, 6, 0, 0, 1.0, 0.0, graph, 1), 0);
  EXPECT_EQ(NamesStartingWith("Graphics_D3D9_DrawImageQuadF").size(), 9u);
  // A scale of 0 or less asks for no quads at all.
  ClearRecordedCalls();
  EXPECT_EQ(DrawGraphTiled(0, 0, 640, 480, 0, 0, 0.0, 0.0, graph, 1), 0);
  EXPECT_EQ(DrawGraphTiled(0, 0, 640, 480, 0, 0, -2.0, 0.5, graph, 1), 0);
  EXPECT_TRUE(NamesStartingWith("Graphics_D3D9_DrawImageQuadF").empty());
  ClearRecordedCalls();
  DrawCircleShape(10, 20, 5, c, 1, 1);
  EXPECT_EQ(CallsStartingWith({"G_D3D_DrawCircle"}),
            (std::vector<std::string>{"G_D3D_DrawCircle(10,20,5,4279246896,1,0,0)"}));
}

// The corners of every quad the device is handed, in call order.
std::vector<std::array<float, 8>>& Quads() {
  static std::vector<std::array<float, 8>> quads;
  return quads;
}

TEST_F(DrawBracketTest, AnUnturnedHardwareTilingKeepsItsRowsAligned) {
  StartHardware(1);
  D3D9Backend.Graphics_D3D9_DrawImageQuadF = [](float x1, float y1, float x2, float y2, float x3,
                                                float y3, float x4, float y4, GraphRecord*,
                                                GraphRecord*, int, int) {
    Quads().push_back({x1, y1, x2, y2, x3, y3, x4, y4});
    return 0;
  };
  const int graph = drawing_test::MakePatternGraph(64, 48);
  Quads().clear();
  ASSERT_EQ(DrawGraphTiled(0, 0, 640, 480, 5, 3, 1.0, 0.0, graph, 1), 0);
  // Every row's tiles start at the very x of the first row's: the step to
  // the next row goes straight down, not a hair to the side.
  std::map<float, std::vector<float>> rows;
  for (const std::array<float, 8>& q : Quads()) {
    EXPECT_EQ(q[4] - q[0], 0.0f);
    EXPECT_EQ(q[6] - q[2], 0.0f);
    rows[q[1]].push_back(q[0]);
  }
  ASSERT_GT(rows.size(), 5u);
  for (const auto& [top, lefts] : rows) EXPECT_EQ(lefts, rows.begin()->second) << "row at " << top;
}

// The hardware tiling hands the device no quads for tiles far below a pixel,
// and one quad a tile for tiles of a pixel.
TEST_F(DrawBracketTest, AHardwareTilingOfTilesBelowAPixelHandsTheDeviceNothing) {
  StartHardware(1);
  static int64_t quads = 0;
  D3D9Backend.Graphics_D3D9_DrawImageQuadF = [](float, float, float, float, float, float, float,
                                                float, GraphRecord*, GraphRecord*, int, int) {
    ++quads;
    return 0;
  };
  const int graph = drawing_test::MakePatternGraph(8, 6);
  for (double scale : {0.001, 0.01}) {
    quads = 0;
    EXPECT_EQ(DrawGraphTiled(0, 0, 640, 480, 0, 0, scale, 0.0, graph, 1), 0);
    EXPECT_EQ(quads, 0) << scale;
  }
  // 8 x 6 at a sixth: 1.33 x 1 pixels.
  quads = 0;
  EXPECT_EQ(DrawGraphTiled(0, 0, 640, 480, 0, 0, 1.0 / 6.0, 0.0, graph, 1), 0);
  EXPECT_GT(quads, 640 * 480 / 2);
}

// The screen size and the draw target size the walk's budget comes from (the
// draw target, also the part of the rectangle that is walked, of the screen's
// size unless given); restored at scope end.
class ScreenSizeForTest {
 public:
  ScreenSizeForTest(int width, int height) : ScreenSizeForTest(width, height, width, height) {}
  ScreenSizeForTest(int width, int height, int targetWidth, int targetHeight)
      : width_(GraphicsScreen.width),
        height_(GraphicsScreen.height),
        targetWidth_(GraphicsDrawState.targetWidth),
        targetHeight_(GraphicsDrawState.targetHeight) {
    GraphicsScreen.width = width;
    GraphicsScreen.height = height;
    GraphicsDrawState.targetWidth = targetWidth;
    GraphicsDrawState.targetHeight = targetHeight;
  }
  ~ScreenSizeForTest() {
    GraphicsScreen.width = width_;
    GraphicsScreen.height = height_;
    GraphicsDrawState.targetWidth = targetWidth_;
    GraphicsDrawState.targetHeight = targetHeight_;
  }

 private:
  int width_;
  int height_;
  int targetWidth_;
  int targetHeight_;
};

// The lattice both paths walk: square tiles of a pixel are planned at any
// angle and on any rectangle, only its part on the draw target walked;
// tiles far below a pixel over a large rectangle are not.
TEST(TileLatticeTest, IsPlannedOnlyForAWalkAFrameCanAfford) {
  const ScreenSizeForTest screen(640, 480);
  const double angles[] = {0.0, 0.1, 0.5236, 0.7854, 1.0, 1.5708, 2.5, -0.7, 3.9};
  const int rects[][4] = {{0, 0, 640, 480}, {10, 10, 11, 11}, {0, 0, 640, 1}, {5, 0, 6, 480},
                          {-3000, -3000, 3000, 3000}};
  TileLattice lattice{};
  for (bool mixed : {false, true}) {
    for (const auto& r : rects) {
      for (double angle : angles) {
        EXPECT_TRUE(Graphics_Draw_PlanTileLattice(r[0], r[1], r[2], r[3], 3, 2, 0.125, angle, 8,
                                                  8, mixed, &lattice))
            << r[2] - r[0] << "x" << r[3] - r[1] << " at " << angle << (mixed ? " mixed" : "");
        EXPECT_TRUE(Graphics_Draw_PlanTileLattice(r[0], r[1], r[2], r[3], 0, 0, 1.0, angle, 8, 6,
                                                  mixed, &lattice));
      }
    }
    for (double angle : angles) {
      for (double scale : {0.001, 0.01, 0.05}) {
        EXPECT_FALSE(Graphics_Draw_PlanTileLattice(0, 0, 640, 480, 0, 0, scale, angle, 8, 6, mixed,
                                                   &lattice))
            << scale << " at " << angle;
      }
    }
  }
  // A 1024 x 1 graph at a 64th turned 45 degrees: tiles 16 pixels long but
  // a 64th of a pixel high.
  EXPECT_FALSE(Graphics_Draw_PlanTileLattice(0, 0, 640, 480, 0, 0, 1.0 / 64, 0.7854, 1024, 1, false,
                                             &lattice));
  // A rectangle wholly off the draw target has nothing to walk.
  EXPECT_FALSE(Graphics_Draw_PlanTileLattice(700, 0, 800, 480, 0, 0, 1.0, 0.0, 8, 6, false,
                                             &lattice));
}

// The budget is the screen's or the draw target's, whichever has more pixels,
// not the rectangle's: a small rectangle of tiny tiles is planned, and a walk
// a screen cannot afford is planned when the screen or the draw target is four
// times its size.
TEST(TileLatticeTest, TheWalksBudgetComesFromTheLargerOfScreenAndDrawTarget) {
  TileLattice lattice{};
  {
    const ScreenSizeForTest screen(640, 480);
    for (double angle : {0.0, 0.3, 0.7854, 2.5}) {
      for (bool mixed : {false, true}) {
        // 8 x 6 at a thousandth: tiles of 0.008 x 0.006 pixels, over 4 x 2.
        ASSERT_TRUE(Graphics_Draw_PlanTileLattice(10, 10, 14, 12, 0, 0, 0.001, angle, 8, 6, mixed,
                                                  &lattice))
            << angle << (mixed ? " mixed" : "");
        EXPECT_GT((lattice.rowLast - lattice.rowFirst + 1) * (lattice.colLast - lattice.colFirst + 1),
                  2 * (4 + 16) * (4 + 16));
      }
    }
    // 8 x 6 at a twentieth over the screen: tiles of 0.4 x 0.3 pixels.
    EXPECT_FALSE(Graphics_Draw_PlanTileLattice(0, 0, 640, 480, 0, 0, 0.05, 0.0, 8, 6, false, &lattice));
  }
  struct Sizes {
    int screenWidth, screenHeight, targetWidth, targetHeight;
  };
  for (const Sizes& sizes : {Sizes{1280, 960, 1280, 960}, Sizes{640, 480, 1280, 960},
                             Sizes{1280, 960, 640, 480}}) {
    const ScreenSizeForTest screen(sizes.screenWidth, sizes.screenHeight, sizes.targetWidth,
                                   sizes.targetHeight);
    EXPECT_TRUE(Graphics_Draw_PlanTileLattice(0, 0, 640, 480, 0, 0, 0.05, 0.0, 8, 6, false, &lattice))
        << "screen " << sizes.screenWidth << " target " << sizes.targetWidth;
    // Tiles far below a pixel over all of it stay refused.
    for (double angle : {0.0, 0.7854}) {
      EXPECT_FALSE(Graphics_Draw_PlanTileLattice(0, 0, 1280, 960, 0, 0, 0.001, angle, 8, 6, false,
                                                 &lattice))
          << "screen " << sizes.screenWidth << " target " << sizes.targetWidth << " at " << angle;
    }
  }
}

// What the blend state was at each filled box and image draw.
struct DrawSeen {
  std::string what;
  int mode;
  int param;
  uint32_t scale;
  bool operator==(const DrawSeen&) const = default;
};
void PrintTo(const DrawSeen& seen, std::ostream* out) {
  *out << seen.what << " mode " << seen.mode << " param " << seen.param << " scale " << std::hex
       << seen.scale;
}
std::vector<DrawSeen>& Seen() {
  static std::vector<DrawSeen> seen;
  return seen;
}
void See(const std::string& what) {
  Seen().push_back({what, GraphicsDrawState.blendMode, GraphicsDrawState.blendParam,
                    GraphicsDrawState.colorScale});
}

TEST_F(DrawBracketTest, SubtractWithoutNativeSupportIsInvertAddInvert) {
  StartHardware(0);
  const int graph = drawing_test::MakePatternGraph(8, 6);
  D3D9Backend.Graphics_D3D9_DrawFilledBox = [](int x1, int y1, int x2, int y2, uint32_t color) {
    See("box " + std::to_string(x1) + "," + std::to_string(y1) + "," + std::to_string(x2) + "," +
        std::to_string(y2) + " " + std::to_string(color));
    return 0;
  };
  D3D9Backend.Graphics_D3D9_DrawImage = [](int, int, int, float, float, GraphRecord*, GraphRecord*,
                                           int, int) {
    See("image");
    return 0;
  };
  SetBlendMode(3, 200);
  SetDrawColorScale(128, 64, 32);
  Seen().clear();
  EXPECT_EQ(DrawGraphAt(-4, 20, graph, 0), 0);
  const std::string box = "box 0,20,4,26 4294967295";
  EXPECT_EQ(Seen(), (std::vector<DrawSeen>{{box, 3, 255, 0xFFFFFF},
                                           {"image", 5, 200, 0x804020},
                                           {box, 3, 255, 0xFFFFFF}}));
  int mode = 0;
  int param = 0;
  GetCurrentBlendMode(&mode, &param);
  EXPECT_EQ(mode, 3);
  EXPECT_EQ(param, 200);
  EXPECT_EQ(GraphicsDrawState.colorScale, 0x804020u);
  // Shapes too; other modes draw once.
  Seen().clear();
  EXPECT_EQ(DrawFilledBox(1, 2, 3, 4, 0xFF00FF00u), 0);
  EXPECT_EQ(Seen().size(), 3u);
  SetBlendMode(1, 200);
  Seen().clear();
  EXPECT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
  EXPECT_EQ(Seen(), (std::vector<DrawSeen>{{"image", 1, 200, 0x804020}}));
}

TEST_F(DrawBracketTest, ADeviceThatSubtractsDrawsOnce) {
  for (int kind : {1, 2}) {
    graphics_test::ResetGraphics();
    StartHardware(1, kind);
    const int graph = drawing_test::MakePatternGraph(8, 6);
    SetBlendMode(3, 255);
    ClearRecordedCalls();
    EXPECT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    EXPECT_TRUE(CallsStartingWith({"Graphics_D3D9_DrawFilledBox", "Graphics_D3D11_DrawFilledBox"}).empty());
    EXPECT_EQ(CallsStartingWith({"Graphics_D3D9_DrawImage(", "Graphics_D3D11_DrawImage("}).size(), 1u);
  }
}

}  // namespace

namespace {

// The quad list the device is handed, as count, graph, transparency and
// every corner's x, y, u, v.
int RecordQuadList(const TexturedQuadList* list, GraphRecord*, GraphRecord*) {
  std::vector<std::string> arguments = {RecordedArgument(list->count),
                                        RecordedArgument(list->graph),
                                        RecordedArgument(list->transparent)};
  for (int index = 0; index < list->count * 4; ++index) {
    const QuadVertex& v = list->vertices[index];
    for (float value : {v.x, v.y, v.u, v.v}) arguments.push_back(RecordedArgument(value));
  }
  LogCall("Graphics_D3D9_DrawImageQuadsF", arguments);
  return 0;
}

TEST_F(DrawBracketTest, APartOfAOneTextureGraphIsOneTexturedQuad) {
  StartHardware(1);
  D3D9Backend.Graphics_D3D9_DrawImageQuadsF = &RecordQuadList;
  const int graph = drawing_test::MakePatternGraph(8, 8);
  const GraphRecord* record = Graphics_Image_LookupGraphRecord(graph, 0);
  ASSERT_EQ(record->drawTileCount, 1);
  const TextureTile* texture = record->DrawTiles()[0].texture;
  ASSERT_EQ(texture->textureWidth, 8);
  ASSERT_EQ(texture->textureHeight, 8);
  ClearRecordedCalls();
  EXPECT_EQ(DrawGraphPartF(10.5f, 20.0f, 2, 1, 4, 4, graph, 1, 1, 0), 0);
  // Corners top-left, top-right, bottom-left, bottom-right; x mirrored.
  EXPECT_EQ(CallsStartingWith({"Graphics_D3D9_DrawImageQuadsF"}),
            (std::vector<std::string>{"Graphics_D3D9_DrawImageQuadsF(1," + std::to_string(graph) +
                                      ",1,14.5,20,0.25,0.125,10.5,20,0.75,0.125,14.5,24,0.25,0.625,"
                                      "10.5,24,0.75,0.625)"}));
  EXPECT_EQ(DrawGraphPartStretchedF(0, 0, 10, 10, 0, 0, 0, 4, graph, 0), -1);
}

TEST_F(DrawBracketTest, HardwareGraphsAreFilledByTransferAndTargetsClearedByTheDevice) {
  StartHardware(1);
  const int graph = drawing_test::MakePatternGraph(8, 6);
  ClearRecordedCalls();
  EXPECT_EQ(FillGraphRect(graph, 1, 1, 2, 2, 10, 20, 30, 40), 0);
  EXPECT_EQ(NamesStartingWith("Graphics_D3D9_TransferImageToTexture").size(), 1u);
  ClearRecordedCalls();
  const int rect[4] = {1, 2, 3, 4};
  EXPECT_EQ(ClearDrawTargetRect(rect), 0);
  EXPECT_EQ(CallsStartingWith({"Graphics_D3D9_ClearDrawScreen"}).size(), 1u);
}

}  // namespace
