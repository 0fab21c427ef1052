// Graph filters and blends through the public calls and the dispatcher, on
// the software path and, with shaders usable, handed to the hardware steps.
#include <cstring>
#include <string>
#include <vector>

#include "GraphicsFixture.h"
#include "GraphPixels.h"
#include "Graphics/GraphicsQueries.h"
#include "Graphics/Graphs.h"
#include "Graphics/ShaderHandles.h"
#include "Image/BaseImageOps.h"
#include "Image/GraphFilter.h"
#include "Image/GraphFilterHardware.h"
#include "Sound/MovieHandle.h"
#include "platform/TestClock.h"
#include "tests/fixtures/MovieWriter.h"
#include "tests/support/TestMovie.h"

namespace {

using Pixels = std::vector<uint32_t>;

class GraphFilterTest : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    Graphics_Image_ResetCreateGraphSettings();
    GraphicsScreen.colorDepth = 32;
    ASSERT_EQ(StartGraphics(), 0);
    ClearRecordedCalls();
  }
  void TearDown() override {
    ShaderAvailable = 0;
    Graphics_Image_ResetCreateGraphSettings();
    GraphicsTest::TearDown();
  }

  // A graph with alpha of the given pixels (0xAARRGGBB, rows top to bottom).
  static int Graph(int width, int height, const Pixels& pixels) {
    BASEIMAGE image{};
    EXPECT_EQ(MakeBaseImageARGB8(width, height, &image), 0);
    for (int y = 0; y < height; ++y) {
      std::memcpy(static_cast<uint8_t*>(image.pixels) + y * image.pitch,
                  pixels.data() + static_cast<size_t>(y) * width, static_cast<size_t>(width) * 4);
    }
    const int graph = CreateGraphFromBaseImage(&image);
    ReleaseBaseImage(&image);
    EXPECT_GT(graph, 0);
    return graph;
  }
  static int Filled(int width, int height, uint32_t pixel) {
    return Graph(width, height, Pixels(static_cast<size_t>(width) * height, pixel));
  }

  // The graph's pixels (or a rectangle's) as 0xAARRGGBB.
  static Pixels Read(int graph, const int* rect = nullptr) { return ReadGraphPixels(graph, rect); }
  static uint32_t At(int graph, int x, int y) {
    int width = 0;
    GetGraphDimensions(graph, &width, nullptr);
    return Read(graph)[static_cast<size_t>(y) * width + x];
  }

  static int Blend(int source, int blendGraph, int destination, int ratio, int type, int x1, int y1,
                   int x2, int y2, int blendX, int blendY, int destX, int destY, ...) {
    const int extra[4] = {0, 0, 0, 0};
    va_list list;
    va_start(list, destY);
    const int result = RunGraphFilterOrBlend(1, source, blendGraph, destination, ratio, type, x1,
                                             y1, x2, y2, blendX, blendY, extra, destX, destY, list);
    va_end(list);
    return result;
  }
};

TEST_F(GraphFilterTest, ClippingMovesTheDestinationAndCutsTheRectangle) {
  // Source columns 0..3 hold 0x10 * (x + 1) in blue.
  const int source = Graph(4, 1, {0xFF000010, 0xFF000020, 0xFF000030, 0xFF000040});
  const int dest = Filled(16, 1, 0x00000000);
  // Invert of x1 = -10 lands 10 to the right and reads from column 0; the
  // right edge is cut to the source's width.
  EXPECT_EQ(ApplyGraphFilterRectBlt(source, dest, -10, 0, 3, 1, 0, 0, GRAPH_FILTER_INVERT), 0);
  Pixels expected(16, 0);
  expected[10] = 0xFFFFFFEF, expected[11] = 0xFFFFFFDF, expected[12] = 0xFFFFFFCF;
  EXPECT_EQ(Read(dest), expected);
  // A negative destination moves the start of the read instead.
  const int second = Filled(16, 1, 0);
  EXPECT_EQ(ApplyGraphFilterRectBlt(source, second, 0, 0, 100, 1, -2, 0, GRAPH_FILTER_INVERT), 0);
  Pixels cut(16, 0);
  cut[0] = 0xFFFFFFCF, cut[1] = 0xFFFFFFBF;
  EXPECT_EQ(Read(second), cut);
  // Past the destination's right edge nothing is drawn; an inverted
  // rectangle is refused.
  const int third = Filled(4, 1, 0x12345678);
  EXPECT_EQ(ApplyGraphFilterRectBlt(source, third, 0, 0, 4, 1, 4, 0, GRAPH_FILTER_INVERT), 0);
  EXPECT_EQ(ApplyGraphFilterRectBlt(source, third, 2, 0, 2, 1, 0, 0, GRAPH_FILTER_INVERT), -1);
  EXPECT_EQ(Read(third), Pixels(4, 0x12345678));
  // A destination narrower than the rectangle cuts it.
  const int narrow = Filled(2, 1, 0);
  EXPECT_EQ(ApplyGraphFilterBlt(source, narrow, GRAPH_FILTER_INVERT), 0);
  EXPECT_EQ(Read(narrow), (Pixels{0xFFFFFFEF, 0xFFFFFFDF}));
}

TEST_F(GraphFilterTest, DownScaleInPlaceLeavesTheBlockAndClearsTheRest) {
  const int graph = Filled(100, 60, 0xFF8040C0);
  EXPECT_EQ(ApplyGraphFilter(graph, GRAPH_FILTER_DOWN_SCALE, 4), 0);
  const Pixels pixels = Read(graph);
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 100; ++x) {
      const uint32_t want = x < 25 && y < 15 ? 0xFF8040C0 : 0;
      ASSERT_EQ(pixels[static_cast<size_t>(y) * 100 + x], want) << x << "," << y;
    }
  }
  // A rectangle in place is cleared where it lies, its block kept at the
  // destination point; the rest of the graph stays.
  const int part = Filled(32, 32, 0xFF8040C0);
  EXPECT_EQ(ApplyGraphFilterRectBlt(part, part, 8, 8, 24, 24, 8, 8, GRAPH_FILTER_DOWN_SCALE, 2), 0);
  const Pixels partPixels = Read(part);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const bool cleared = x >= 8 && x < 24 && y >= 8 && y < 24 && !(x < 16 && y < 16);
      ASSERT_EQ(partPixels[static_cast<size_t>(y) * 32 + x], cleared ? 0u : 0xFF8040C0u)
          << x << "," << y;
    }
  }
  // Divisor 3 acts as 4, 100 as 8; into another graph the source stays.
  const int source = Filled(16, 16, 0x80808080);
  const int dest = Filled(16, 16, 0);
  EXPECT_EQ(ApplyGraphFilterBlt(source, dest, GRAPH_FILTER_DOWN_SCALE, 100), 0);
  EXPECT_EQ(At(dest, 1, 1), 0x80808080u);
  EXPECT_EQ(At(dest, 2, 0), 0u);
  EXPECT_EQ(ApplyGraphFilterBlt(source, dest, GRAPH_FILTER_DOWN_SCALE, 3), 0);
  EXPECT_EQ(At(dest, 3, 3), 0x80808080u);
  EXPECT_EQ(At(dest, 4, 0), 0u);
  EXPECT_EQ(Read(source), Pixels(256, 0x80808080));
}

TEST_F(GraphFilterTest, RefusedTypesAndColourDifferenceSizes) {
  const int graph = Filled(12, 4, 0xFF102030);
  const int dest = Filled(12, 4, 0);
  EXPECT_EQ(ApplyGraphFilter(graph, 29), -1);
  EXPECT_EQ(ApplyGraphFilter(-1, GRAPH_FILTER_INVERT), -1);
  EXPECT_EQ(Blend(graph, graph, dest, 255, 34, 0, 0, 12, 4, 0, 0, 0, 0), -1);
  EXPECT_EQ(Blend(graph, -1, dest, 255, 0, 0, 0, 12, 4, 0, 0, 0, 0), -1);
  // Colour difference a third as wide: refused; half as wide: accepted.
  const int third = Filled(4, 4, 0xFF008080);
  const int half = Filled(6, 4, 0xFF008080);
  EXPECT_EQ(ApplyGraphFilterBlt(graph, dest, GRAPH_FILTER_Y2UV1_TO_RGB, third), -1);
  EXPECT_EQ(Read(dest), Pixels(48, 0));
  EXPECT_EQ(ApplyGraphFilterBlt(graph, dest, GRAPH_FILTER_Y2UV1_TO_RGB, half), 0);
  // Luminance 0x30 with neutral colour difference: grey 0x30, opaque.
  EXPECT_EQ(Read(dest), Pixels(48, 0xFF303030));
}

TEST_F(GraphFilterTest, SoftwarePathSkipsHardwareOnlyTypesAndRefusedBodies) {
  const int source = Filled(4, 4, 0xFF102030);
  const int dest = Filled(4, 4, 0x55555555);
  EXPECT_EQ(ApplyGraphFilterBlt(source, dest, GRAPH_FILTER_BICUBIC_SCALE, 8, 8), 0);
  EXPECT_EQ(ApplyGraphFilterBlt(source, dest, GRAPH_FILTER_LANCZOS3_SCALE, 8, 8), 0);
  EXPECT_EQ(ApplyGraphFilterBlt(source, dest, GRAPH_FILTER_SSAO, source, 1.0, 2.0, 3.0, 4.0, 0, 1.0), 0);
  EXPECT_EQ(ApplyGraphFilterBlt(source, dest, GRAPH_FILTER_FLOAT_COLOR_SCALE, 1.0, 1.0, 1.0, 1.0,
                                1.0, 1.0, 1.0, 1.0), 0);
  // A body that refuses its parameters or cannot read draws nothing, and
  // its result reaches nobody: bright clip with compare 3, YUV without a
  // colour-difference graph.
  EXPECT_EQ(ApplyGraphFilterBlt(source, dest, GRAPH_FILTER_BRIGHT_CLIP, 3, 100, 0, 0, 0), 0);
  EXPECT_EQ(ApplyGraphFilterBlt(source, dest, GRAPH_FILTER_YUV_TO_RGB_RRA), 0);
  EXPECT_EQ(Read(dest), Pixels(16, 0x55555555));
  // Nor does a rectangle of the alpha form that does not start at (0, 0).
  const int uv = Filled(4, 4, 0xFF008080);
  EXPECT_EQ(ApplyGraphFilterRectBlt(source, dest, 1, 0, 3, 4, 0, 0, GRAPH_FILTER_Y2UV1_TO_RGB_RRA, uv), 0);
  EXPECT_EQ(Read(dest), Pixels(16, 0x55555555));
  EXPECT_EQ(ApplyGraphFilterRectBlt(source, dest, 0, 0, 2, 4, 0, 0, GRAPH_FILTER_Y2UV1_TO_RGB_RRA, uv), 0);
  // Luminance 0x30 with V 0x80 gives alpha 0x30.
  EXPECT_EQ(At(dest, 0, 0), 0x30303030u);
  EXPECT_EQ(At(dest, 2, 0), 0x55555555u);
}

TEST_F(GraphFilterTest, BackScreenIsWrittenBySourceCopyAndTheBlendModeKept) {
  FillMemImg(&GraphicsSystem.mainScreen, nullptr, 0x808080);
  // Translucent and clear pixels would mix with the grey under alpha
  // blending; the screen takes their colour as it is.
  const int source = Graph(2, 2, {0x40102030, 0x00000000, 0x80FFFFFF, 0xFF123456});
  SetBlendMode(1, 100);
  EXPECT_EQ(ApplyGraphFilterRectBlt(source, -2, 0, 0, 2, 2, 5, 6, GRAPH_FILTER_INVERT), 0);
  int mode = -1;
  int param = -1;
  GetCurrentBlendMode(&mode, &param);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(param, 100);
  const int around[4] = {4, 5, 8, 9};
  const uint32_t g = 0xFF808080;
  EXPECT_EQ(Read(-2, around), (Pixels{g, g, g, g,
                                      g, 0xFFEFDFCF, 0xFFFFFFFF, g,
                                      g, 0xFF000000, 0xFFEDCBA9, g,
                                      g, g, g, g}));
}

// A device draws the result with source copy, then the caller's blend mode
// is back.
TEST_F(GraphFilterTest, DeviceBackScreenIsDrawnWithSourceCopy) {
  graphics_test::ResetGraphics();
  InstallRecordingBackend(1);
  GraphicsDeviceCaps caps{};
  caps.maxTextureWidth = caps.maxTextureHeight = caps.maxTextureSize = 4096;
  caps.renderTargetCount = 1;
  RecordingBackendControl().caps = caps;
  GraphicsScreen.colorDepth = 32;
  ASSERT_EQ(StartGraphics(), 0);
  SetDrawClipRect(0, 0, 640, 480);
  static std::vector<std::string> drawn;
  drawn.clear();
  D3D9Backend.Graphics_D3D9_DrawImage = [](int, int, int, float, float, GraphRecord* graph,
                                           GraphRecord*, int, int) {
    drawn.push_back(std::to_string(graph->width) + "x" + std::to_string(graph->height) +
                    " mode " + std::to_string(GraphicsDrawState.blendMode) + " param " +
                    std::to_string(GraphicsDrawState.blendParam));
    return 0;
  };
  SetBlendMode(1, 100);
  GraphFilterJob job{};
  job.destination = -2;
  job.destX = 7;
  job.destY = 9;
  ASSERT_EQ(MakeBaseImageARGB8(3, 2, &job.destImage), 0);
  EXPECT_EQ(GraphFilter_StoreResult(&job), 0);
  EXPECT_EQ(job.destImage.pixels, nullptr);
  EXPECT_EQ(drawn, std::vector<std::string>{"3x2 mode 14 param 255"});
  int mode = -1;
  int param = -1;
  GetCurrentBlendMode(&mode, &param);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(param, 100);
}

TEST_F(GraphFilterTest, AShadowMapSourceDoesNothingInSoftware) {
  const int map = AllocHandle(HandleTypeShadowMap, 0, -1);
  ASSERT_NE(map, -1);
  ShadowMapRecord* record = Graphics_ShadowMap_LookupRecord(map, 0);
  ASSERT_NE(record, nullptr);
  record->width = 4;
  record->height = 3;
  // Its size is the one its textures are made with, by either query.
  int width = 0;
  int height = 0;
  EXPECT_EQ(GetGraphDimensions(map, &width, &height), 0);
  EXPECT_EQ(width, 4);
  EXPECT_EQ(height, 3);
  width = height = 0;
  EXPECT_EQ(GetGraphTextureDimensions(map, &width, &height), 0);
  EXPECT_EQ(width, 4);
  EXPECT_EQ(height, 3);
  const int dest = Filled(4, 4, 0x55555555);
  // The shadow map gives the size, but its pixels cannot be read here: the
  // body draws nothing, and the call still succeeds.
  EXPECT_EQ(ApplyGraphFilterBlt(map, dest, GRAPH_FILTER_INVERT), 0);
  EXPECT_EQ(Read(dest), Pixels(16, 0x55555555));
}

TEST_F(GraphFilterTest, GaussRunsOncePerCallOnTheSoftwarePath) {
  Pixels pixels(41 * 41, 0);
  pixels[20 * 41 + 20] = 0xFFFFFFFF;
  const int graph = Graph(41, 41, pixels);
  // Begin plans two passes, but the software blur does both directions in one.
  EXPECT_EQ(ApplyGraphFilter(graph, GRAPH_FILTER_GAUSS, 8, 100000), 0);
  const Pixels out = Read(graph);
  for (int y = 0; y < 41; ++y) {
    for (int x = 0; x < 41; ++x) {
      const bool inside = x >= 14 && x <= 26 && y >= 14 && y <= 26;
      ASSERT_EQ(out[static_cast<size_t>(y) * 41 + x] != 0, inside) << x << "," << y;
    }
  }
}

TEST_F(GraphFilterTest, AMovieInTheSourceIsBroughtToItsCurrentFrameFirst) {
  ASSERT_EQ(SetupMovieHandleType(), 0);
  TheoraMovieSpec spec;
  spec.codedWidth = spec.codedHeight = 16;
  spec.pictureWidth = spec.pictureHeight = 16;
  const std::vector<uint8_t> bytes = WriteTheoraMovie(spec);
  const int graph = CreateGraphFromMemImage(bytes.data(), static_cast<int>(bytes.size()), nullptr, 0, 1, 0);
  ASSERT_GT(graph, 0);
  const int movie = Graphics_Image_LookupGraphRecord(graph, 0)->image->movie;
  platform::TestClockSetStepPerRead(0);
  ASSERT_EQ(PlayMovieHandle(movie, 3, 0), 0);
  platform::TestClockAdvance(120);  // frame 3 is due
  EXPECT_EQ(ApplyGraphFilter(graph, GRAPH_FILTER_INVERT), 0);
  EXPECT_EQ(Read(graph), Pixels(256, 0xFF000000 | (~TestMovieFrameRgb(3) & 0xFFFFFF)));
  EXPECT_EQ(DeleteGraphHandle(graph), 0);
  EndMovieHandleType();
}

TEST_F(GraphFilterTest, BlendsReadTheBlendGraphAtTheBlendPosition) {
  const int source = Filled(2, 1, 0xFF000000);
  const int blend = Graph(4, 1, {0xFF111111, 0xFF222222, 0xFFFFFFFF, 0xFF808080});
  const int dest = Filled(2, 1, 0);
  EXPECT_EQ(Blend(source, blend, dest, 255, GRAPH_BLEND_NORMAL, 0, 0, 2, 1, 2, 0, 0, 0), 0);
  EXPECT_EQ(Read(dest), (Pixels{0xFFFEFEFE, 0xFF7F7F7F}));
  // The RGBA mix takes its four selectors.
  EXPECT_EQ(Blend(source, blend, dest, 255, GRAPH_BLEND_RGBA_SELECT_MIX, 0, 0, 2, 1, 0, 0, 0, 0,
                  4, 1, 6, 3), 0);
  EXPECT_EQ(Read(dest), (Pixels{0xFF110011, 0xFF220022}));
}

// Without a device the steps still plan the software path's passes.
TEST_F(GraphFilterTest, WithoutADeviceBeginPlansTheSoftwarePasses) {
  struct Case {
    int blendFlag;
    int type;
    int x1;
    int destX;
    int passes;
    int work;
  };
  const Case cases[] = {
      {0, GRAPH_FILTER_GAUSS, 0, 0, 2, 1},  {0, GRAPH_FILTER_INVERT, 0, 0, 1, 0},
      {0, GRAPH_FILTER_HSB, 0, 0, 1, 0},    {0, GRAPH_FILTER_SSAO, 0, 0, 1, 0},
      {1, GRAPH_FILTER_GAUSS, 0, 0, 1, 0},  {0, GRAPH_FILTER_INVERT, 2, 0, 1, 1},
      {0, GRAPH_FILTER_MONO, 0, 3, 1, 1},
  };
  for (const Case& c : cases) {
    GraphFilterJob job{};
    job.blendFlag = c.blendFlag;
    job.type = c.type;
    job.x1 = c.x1;
    job.destX = c.destX;
    job.source = 5;
    job.destination = 9;
    EXPECT_EQ(Graphics_Hardware_BeginGraphFilter(&job, nullptr), 0);
    EXPECT_EQ(job.passCount, c.passes) << c.type;
    EXPECT_EQ(job.workFlag, c.work) << c.type << " " << c.x1 << " " << c.destX;
    int source = 5;
    int output = -1;
    EXPECT_EQ(Graphics_Hardware_PrepareFilterPass(&job, &source, &output), 0);
    EXPECT_EQ(source, 5);
    EXPECT_EQ(output, 9);
    EXPECT_EQ(Graphics_Hardware_EndGraphFilter(), 0);
    EXPECT_EQ(Graphics_Hardware_FinishGraphFilter(&job, 9, 0), 0);
  }
}

// With shaders usable but no device, every body goes to its dispatcher,
// which draws nothing.
TEST_F(GraphFilterTest, UsableShadersWithoutADeviceDrawNothing) {
  ShaderAvailable = 1;
  const int graph = Filled(8, 8, 0xFF102030);
  const int other = Filled(8, 8, 0);
  const auto run = [&](int type, std::vector<int> a) {
    switch (a.size()) {
      case 0: return ApplyGraphFilter(graph, type);
      case 1: return ApplyGraphFilter(graph, type, a[0]);
      case 2: return ApplyGraphFilter(graph, type, a[0], a[1]);
      case 4: return ApplyGraphFilter(graph, type, a[0], a[1], a[2], a[3]);
      case 5: return ApplyGraphFilter(graph, type, a[0], a[1], a[2], a[3], a[4]);
      default: return ApplyGraphFilter(graph, type, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
    }
  };
  EXPECT_EQ(run(0, {-400, 100}), 0);
  EXPECT_EQ(run(1, {16, 150}), 0);
  EXPECT_EQ(run(3, {5, 51, 1, 0x00FF00, 255}), 0);
  EXPECT_EQ(run(21, {2, 51, 0, 0, 0}), 0);
  EXPECT_EQ(run(22, {255, 255}), 0);
  EXPECT_EQ(run(5, {0, 200, 255, 51}), 0);
  EXPECT_EQ(run(23, {1, 90, -510, 0}), 0);
  EXPECT_EQ(run(6, {}), 0);
  EXPECT_EQ(run(25, {51, 102, 0, 0, 255}), 0);
  EXPECT_EQ(run(8, {51, 0xFF0000, 255, 0x0000FF, 0}), 0);
  EXPECT_EQ(run(27, {other, 1}), 0);
  EXPECT_EQ(run(10, {1, 2, 3, 4, 5, 6, 7, 8}), 0);
  EXPECT_EQ(run(11, {}), 0);
  EXPECT_EQ(run(12, {}), 0);
  EXPECT_EQ(run(13, {}), 0);
  EXPECT_EQ(run(16, {other}), 0);
  EXPECT_EQ(run(17, {16, 8}), 0);
  EXPECT_EQ(run(18, {16, 8}), 0);
  EXPECT_EQ(Blend(graph, other, graph, 255, 18, 0, 0, 8, 8, 0, 0, 0, 0, 4, 5, 6, 3), 0);
  EXPECT_EQ(Blend(graph, other, graph, 128, 20, 0, 0, 8, 8, 0, 0, 0, 0), 0);
  EXPECT_EQ(Read(graph), Pixels(64, 0xFF102030));
  // Down-scale in place: the source is still cleared after the first pass.
  EXPECT_EQ(run(2, {3}), 0);
  EXPECT_EQ(Read(graph), Pixels(64, 0));
}

}  // namespace
