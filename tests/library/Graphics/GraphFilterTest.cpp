// Graph filters and blends through the public calls and the dispatcher, on
// the software path and, with shaders usable, handed to the hardware steps.
#include <cstring>
#include <string>
#include <vector>

#include "GraphicsFixture.h"
#include "Graphics/Graphs.h"
#include "Graphics/ShaderHandles.h"
#include "Image/BaseImageOps.h"
#include "Image/GraphFilter.h"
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
  static Pixels Read(int graph, const int* rect = nullptr) {
    BASEIMAGE image{};
    EXPECT_EQ(ReadGraphToBaseImage(graph, &image, rect), 0);
    Pixels pixels;
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        uint32_t value;
        std::memcpy(&value, static_cast<uint8_t*>(image.pixels) + y * image.pitch + x * 4, 4);
        pixels.push_back(value);
      }
    }
    ReleaseBaseImage(&image);
    return pixels;
  }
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

  static std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const LoggedCall& call : LoggedCalls()) names.push_back(call.name);
    return names;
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
  // A body that refuses its parameters or cannot read fails the call and
  // draws nothing: bright clip with compare 3, YUV without a
  // colour-difference graph.
  EXPECT_EQ(ApplyGraphFilterBlt(source, dest, GRAPH_FILTER_BRIGHT_CLIP, 3, 100, 0, 0, 0), -1);
  EXPECT_EQ(ApplyGraphFilterBlt(source, dest, GRAPH_FILTER_YUV_TO_RGB_RRA), -1);
  EXPECT_EQ(Read(dest), Pixels(16, 0x55555555));
  // A rectangle of the alpha form that does not start at (0, 0) fails too.
  const int uv = Filled(4, 4, 0xFF008080);
  EXPECT_EQ(ApplyGraphFilterRectBlt(source, dest, 1, 0, 3, 4, 0, 0, GRAPH_FILTER_Y2UV1_TO_RGB_RRA, uv), -1);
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
  Graphics_ShadowMap_LookupRecord(map, 0)->textures[0] = Filled(4, 4, 0xFF102030);
  const int dest = Filled(4, 4, 0x55555555);
  // The shadow map gives the size, but its pixels cannot be read here: the
  // body fails and nothing is written.
  EXPECT_EQ(ApplyGraphFilterBlt(map, dest, GRAPH_FILTER_INVERT), -1);
  EXPECT_EQ(Read(dest), Pixels(16, 0x55555555));
}

TEST_F(GraphFilterTest, GaussRunsOncePerCallOnTheSoftwarePath) {
  Pixels pixels(41 * 41, 0);
  pixels[20 * 41 + 20] = 0xFFFFFFFF;
  const int graph = Graph(41, 41, pixels);
  ClearRecordedCalls();
  EXPECT_EQ(ApplyGraphFilter(graph, GRAPH_FILTER_GAUSS, 8, 100000), 0);
  // Begin plans two passes, but the software blur does both directions in one.
  EXPECT_EQ(RecordedCalls(),
            (Calls{RecordedCallText("Graphics_Hardware_BeginGraphFilter", 0, 1, 2),
                   RecordedCallText("Graphics_Hardware_PrepareFilterPass", graph, graph),
                   "Graphics_Hardware_EndGraphFilter",
                   RecordedCallText("Graphics_Hardware_FinishGraphFilter", graph, 0)}));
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

// With shaders usable every body hands its hardware dispatcher the final
// parameters, between the steps in their order.
TEST_F(GraphFilterTest, UsableShadersSendEveryBodyToItsHardwareDispatcher) {
  ShaderAvailable = 1;
  const int graph = Filled(8, 8, 0xFF102030);
  const int other = Filled(8, 8, 0);
  const auto run = [&](int type, std::vector<int> a) {
    ClearRecordedCalls();
    switch (a.size()) {
      case 0: ApplyGraphFilter(graph, type); break;
      case 1: ApplyGraphFilter(graph, type, a[0]); break;
      case 2: ApplyGraphFilter(graph, type, a[0], a[1]); break;
      case 4: ApplyGraphFilter(graph, type, a[0], a[1], a[2], a[3]); break;
      case 5: ApplyGraphFilter(graph, type, a[0], a[1], a[2], a[3], a[4]); break;
      default: ApplyGraphFilter(graph, type, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]); break;
    }
    const std::vector<std::string> calls = RecordedCalls();
    EXPECT_GE(calls.size(), 5u) << type;
    EXPECT_EQ(calls.front().rfind("Graphics_Hardware_BeginGraphFilter(", 0), 0u);
    EXPECT_EQ(calls[1].rfind("Graphics_Hardware_PrepareFilterPass(", 0), 0u);
    EXPECT_EQ(calls[calls.size() - 2], "Graphics_Hardware_EndGraphFilter");
    EXPECT_EQ(calls.back().rfind("Graphics_Hardware_FinishGraphFilter(", 0), 0u);
    return calls.size() >= 3 ? calls[2] : std::string();
  };
  EXPECT_EQ(run(0, {-400, 100}), "Graphics_Hardware_ApplyMonoTone(0,-0.5,0.196078)");
  EXPECT_EQ(run(3, {5, 51, 1, 0x00FF00, 255}),
            "Graphics_Hardware_ApplyBrightClip(0,5,0.2,1,[0 1 0 1],0)");
  EXPECT_EQ(run(21, {2, 51, 0, 0, 0}), "Graphics_Hardware_ApplyBrightClip(0,2,0.2,0,null,1)");
  EXPECT_EQ(run(22, {255, 255}), "Graphics_Hardware_ApplyBrightScale(0,254,255,1)");
  EXPECT_EQ(run(5, {0, 200, 255, 51}), "Graphics_Hardware_ApplyHSBAdjust(0,0,3,1,0.2,0)");
  EXPECT_EQ(run(23, {1, 90, -510, 0}), "Graphics_Hardware_ApplyHSBAdjust(0,1,1.5,-1,0,1)");
  EXPECT_EQ(run(6, {}), "Graphics_Hardware_ApplyInvert(0,0)");
  EXPECT_EQ(run(25, {51, 102, 0, 0, 255}),
            "Graphics_Hardware_ApplyLevelAdjust(0,0.2,0.4,0.001,0,1,1)");
  EXPECT_EQ(run(8, {51, 0xFF0000, 255, 0x0000FF, 0}),
            "Graphics_Hardware_ApplyTwoColor(0,51,[1 0 0 1],[0 0 1 0],0)");
  EXPECT_EQ(run(27, {other, 1}), RecordedCallText("Graphics_Hardware_ApplyGradientMap", 0, other, 1, 1));
  EXPECT_EQ(run(10, {1, 2, 3, 4, 5, 6, 7, 8}),
            RecordedCallText("Graphics_Hardware_ApplyColorReplacement", 0, 0x04010203u, 0x08050607u, 0));
  EXPECT_EQ(run(11, {}), "Graphics_Hardware_ApplyPremultipliedAlpha(0)");
  EXPECT_EQ(run(12, {}), "Graphics_Hardware_ApplyInterpolatedAlpha(0)");
  EXPECT_EQ(run(13, {}), "Graphics_Hardware_ApplyYUVToRGB(0,-1)");
  EXPECT_EQ(run(16, {other}), RecordedCallText("Graphics_Hardware_ApplyYUVToRGB", 0, other));
  EXPECT_EQ(run(17, {16, 8}), "Graphics_Hardware_ApplyBicubicScaling(0,16,8)");
  EXPECT_EQ(run(18, {16, 8}), "Graphics_Hardware_ApplyLanczos3Scaling(0,16,8)");
  // The blends.
  ClearRecordedCalls();
  EXPECT_EQ(Blend(graph, other, graph, 255, 18, 0, 0, 8, 8, 0, 0, 0, 0, 4, 5, 6, 3), 0);
  EXPECT_EQ(RecordedCalls()[2], "Graphics_Hardware_ApplyRGBAMixBlend(0,4,5,6,3,1)");
  ClearRecordedCalls();
  EXPECT_EQ(Blend(graph, other, graph, 128, 20, 0, 0, 8, 8, 0, 0, 0, 0), 0);
  EXPECT_EQ(RecordedCalls()[2], "Graphics_Hardware_ApplyBlendFilter(0,20)");
  // Nothing was drawn in software.
  EXPECT_EQ(Read(graph), Pixels(64, 0xFF102030));
  // Down-scale in place: the dispatcher clears the source after the first
  // pass; the finish step stores the hardware result.
  EXPECT_EQ(run(2, {3}), "Graphics_Hardware_ApplyDownScale(0,4)");
  EXPECT_EQ(Read(graph), Pixels(64, 0));
}

TEST_F(GraphFilterTest, UsableShadersRunEveryPassOfTheGaussBlurWithTheCachedKernel) {
  ShaderAvailable = 1;
  const int graph = Filled(8, 8, 0xFF102030);
  const auto weights = [&](int width, int strength) {
    ClearRecordedCalls();
    EXPECT_EQ(ApplyGraphFilter(graph, GRAPH_FILTER_GAUSS, width, strength), 0);
    const std::vector<LoggedCall> blurs = LoggedCallsNamed("Graphics_Hardware_ApplyGaussBlur");
    EXPECT_EQ(Names(), (std::vector<std::string>{
                           "Graphics_Hardware_BeginGraphFilter", "Graphics_Hardware_PrepareFilterPass",
                           "Graphics_Hardware_ApplyGaussBlur", "Graphics_Hardware_PrepareFilterPass",
                           "Graphics_Hardware_ApplyGaussBlur", "Graphics_Hardware_EndGraphFilter",
                           "Graphics_Hardware_FinishGraphFilter"}));
    EXPECT_EQ(blurs.size(), 2u);
    return blurs.empty() ? std::string() : blurs[0].arguments[1] + " " + blurs[0].arguments[3];
  };
  // Width 12 is blurred as 16, with the kernel normalised over both sides.
  const std::string first = weights(12, 150);
  EXPECT_EQ(first.substr(0, 3), "16 ");
  EXPECT_EQ(weights(16, 150), first);
  // A strength within 0.0002 of the cached one keeps the kernel; 1.51 does not.
  GraphFilterJob job{};
  job.type = GRAPH_FILTER_GAUSS;
  ClearRecordedCalls();
  ApplyGaussFilter(&job, 16, 1.5001f);
  EXPECT_EQ(LoggedCalls()[0].arguments[3], first.substr(3));
  EXPECT_NE(weights(16, 151), first);
  ClearRecordedCalls();
  ApplyGaussFilter(&job, 16, 1.5001f);
  const std::string fresh = LoggedCalls()[0].arguments[3];
  EXPECT_NE(fresh, first.substr(3));
  // Another width at the same strength computes anew.
  EXPECT_EQ(weights(100, 151).substr(0, 3), "32 ");
  EXPECT_EQ(weights(0, 151).substr(0, 2), "8 ");
}

}  // namespace
