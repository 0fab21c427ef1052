// Graph filters on the Direct3D 9 stand-in: the pass plans through work
// graphs, the registers each body writes, the state around a filter call and
// the shader that is missing. The filter archive is replaced by one of test
// shaders whose functors sample slot 0 and record their registers.
#include <array>
#include <cstdarg>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Archive.h"
#include "Direct3D9/D3D9Device.h"
#include "Direct3D9/D3D9DeviceObjects.h"
#include "Direct3D9/D3D9GraphFilter.h"
#include "Direct3D9/D3D9RenderState.h"
#include "Direct3D9/D3D9Shader.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphicsQueries.h"
#include "Graphics/ShaderHandles.h"
#include "Graphics/ShaderSelection.h"
#include "Graphics/ShapeDraw.h"
#include "Image/BaseImageOps.h"
#include "Image/GraphFilter.h"
#include "Image/GraphFilterHardware.h"
#include "Image/GraphFilterShaders.h"
#include "platform/d3d/DeviceObservation.h"
#include "platform/d3d/ShaderBlob.h"
#include "platform/d3d/ShaderFunctors.h"
#include "platform/d3d9/D3D9StandIn.h"
#include "tests/doubles/LogDouble.h"
#include "tests/fixtures/ArchiveWriter.h"
#include "tests/library/Graphics/DrawingFixture.h"
#include "tests/library/Graphics/GraphFilterMatch.h"
#include "tests/library/Graphics/GraphPixels.h"
#include "tests/library/Graphics/ShadowMapDrawing.h"
#include "tests/support/D3D9Backend.h"

namespace {

using Pixels = std::vector<uint32_t>;
using platform::Vec4;

// The registers a test shader saw, one entry per draw (taken at the
// output's pixel (0, 0), which every quad here covers).
std::vector<std::vector<float>> gDraws;

enum TestShader : uint16_t { kCopy = 201, kInvert = 202 };

platform::ShaderFunctor SamplingFunctor(bool invert) {
  platform::ShaderFunctor functor;
  functor.pixel = [invert](const platform::ShaderBindings& b, const platform::PixelContext& p,
                           std::array<Vec4, 8>* out) {
    Vec4 texel{0.0f, 0.0f, 0.0f, 0.0f};
    if (b.textures[0] != nullptr) {
      texel = platform::SampleTexture(*b.textures[0], b.samplers[0],
                                      p.varyings[platform::kVaryingTexCoord0], 0.0f);
    }
    if (invert) {
      for (int i = 0; i < 3; ++i) texel[i] = 1.0f - texel[i];
    }
    (*out)[0] = texel;
    if (p.x == 0 && p.y == 0) {
      const platform::ShaderConstants& c = b.pixelConstants[0];
      gDraws.emplace_back(c.data, c.data + (c.count < 84 ? c.count : 84));
    }
    return true;
  };
  return functor;
}

class D3D9GraphFilterTest : public DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    d3d9_test::FillTable();
    GraphicsScreen.colorDepth = 32;
    profile_ = d3d9_test::FrontEndProfile(true);
    platform::SetDeviceProfile(&profile_);
    ASSERT_EQ(StartWithWindow(), 0);
    ASSERT_EQ(GraphicsBackendKind, 1);
    ASSERT_EQ(ShaderAvailable, 1);
    platform::RegisterTestShaderFunctor(kCopy, SamplingFunctor(false));
    platform::RegisterTestShaderFunctor(kInvert, SamplingFunctor(true));
    gDraws.clear();
    ClearLoggedTexts();
  }

  void TearDown() override {
    if (replaced_) {
      ArchiveClose(&D3D9ShaderPackages.filterArchive);
      D3D9ShaderPackages.filterArchive = saved_;
    }
    platform::ClearTestShaderFunctors();
    graphics_test::ResetGraphics();
    if (WindowSettings.mainWindow != nullptr) TeardownMainWindow();
    ClearQuitRequested();
    EXPECT_EQ(platform::D3DLiveTotal(), 0);
    d3d9_test::FreshBackendRecords();
    platform::SetDeviceProfile(nullptr);
    platform::ResetD3DObservation();
    DrawingTest::TearDown();
  }

  // The filter archive holds these files, each a test shader of a slot.
  void UseFilterShaders(const std::vector<std::pair<std::string, uint16_t>>& files) {
    ArchiveWriter writer;
    for (const auto& [name, slot] : files) {
      platform::ShaderBlob blob;
      blob.stage = platform::BlobStage::Pixel;
      blob.api = 9;
      blob.family = platform::BlobFamily::Test;
      blob.slot = slot;
      writer.AddFile(name, platform::EncodeShaderBlob(blob));
    }
    archive_ = writer.Build();
    saved_ = D3D9ShaderPackages.filterArchive;
    ArchiveStateClear(&D3D9ShaderPackages.filterArchive);
    ASSERT_EQ(ArchiveOpenFromMemory(&D3D9ShaderPackages.filterArchive, archive_.data(),
                                    archive_.size(), 1, 0, nullptr, nullptr),
              0);
    replaced_ = true;
  }

  static Pixels Read(int graph, const int* rect = nullptr) { return ReadGraphPixels(graph, rect); }
  static Pixels PatternPixels(int width, int height, int dx = 0, int dy = 0, bool invert = false) {
    Pixels pixels;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const uint32_t rgb = drawing_test::Pattern(x + dx, y + dy);
        pixels.push_back(0xFF000000u | (invert ? ~rgb & 0xFFFFFFu : rgb));
      }
    }
    return pixels;
  }
  // A blend of the whole 8 x 8 graphs.
  static int Blend(int source, int blendGraph, int dest, int ratio, int type, ...) {
    const int extra[4] = {0, 0, 0, 0};
    va_list list;
    va_start(list, type);
    const int result = RunGraphFilterOrBlend(1, source, blendGraph, dest, ratio, type, 0, 0, 8, 8,
                                             0, 0, extra, 0, 0, list);
    va_end(list);
    return result;
  }
  static int WorkGraphsMade() {
    int count = 0;
    const int* entries = &D3D9GraphFilter.work.graphs[0][0][0][0][0];
    for (size_t i = 0; i < sizeof D3D9GraphFilter.work / sizeof(int); ++i) count += entries[i] >= 0;
    return count;
  }
  static int WorkGraph(int widthExponent, int heightExponent, int slot) {
    return D3D9GraphFilter.work.graphs[0][0][widthExponent][heightExponent][slot];
  }

  platform::DeviceProfile profile_;
  EncodedBytes archive_;
  ArchiveState saved_{};
  bool replaced_ = false;
};

TEST_F(D3D9GraphFilterTest, AFilterInPlaceDrawsIntoAWorkGraphThatIsCopiedBack) {
  UseFilterShaders({{"Invert.pso", kInvert}});
  const int pattern = drawing_test::MakePatternGraph(8, 6);
  const int graph = CreateDrawableGraph(8, 6, 1);
  ASSERT_GT(graph, 0);
  EXPECT_EQ(ApplyGraphFilterBlt(pattern, graph, GRAPH_FILTER_INVERT), 0);
  EXPECT_EQ(WorkGraphsMade(), 0);
  gDraws.clear();
  EXPECT_EQ(ApplyGraphFilter(graph, GRAPH_FILTER_INVERT), 0);
  EXPECT_EQ(Read(graph), PatternPixels(8, 6));
  // One pass, no ping: the 8 x 8 work graph of slot 1.
  EXPECT_EQ(WorkGraphsMade(), 1);
  EXPECT_GE(WorkGraph(3, 3, 1), 0);
  EXPECT_EQ(gDraws.size(), 1u);
}

TEST_F(D3D9GraphFilterTest, OnePassBetweenDrawableGraphsGoesStraightIntoTheDestination) {
  UseFilterShaders({{"Invert.pso", kInvert}});
  const int source = drawing_test::MakePatternGraph(8, 6);
  const int dest = CreateDrawableGraph(8, 6, 1);
  ASSERT_GT(dest, 0);
  EXPECT_EQ(ApplyGraphFilterBlt(source, dest, GRAPH_FILTER_INVERT), 0);
  EXPECT_EQ(Read(dest), PatternPixels(8, 6, 0, 0, true));
  EXPECT_EQ(WorkGraphsMade(), 0);
}

TEST_F(D3D9GraphFilterTest, GaussOnAPieceOfADividedImageCopiesItFirst) {
  UseFilterShaders({{"Gauss_16Pixel_PS.pso", kCopy}});
  const int whole = drawing_test::MakePatternGraph(16, 16);
  const int piece = DeriveGraphRegion(4, 2, 8, 8, whole);
  const int dest = CreateDrawableGraph(8, 8, 1);
  ASSERT_GT(piece, 0);
  ASSERT_GT(dest, 0);
  EXPECT_EQ(ApplyGraphFilterBlt(piece, dest, GRAPH_FILTER_GAUSS, 16, 100), 0);
  // The copy in slot 1, the horizontal pass into slot 0, the vertical one
  // into the destination: the copying shader leaves the piece as it was.
  EXPECT_GE(WorkGraph(3, 3, 1), 0);
  EXPECT_GE(WorkGraph(3, 3, 0), 0);
  EXPECT_EQ(WorkGraphsMade(), 2);
  EXPECT_EQ(Read(dest), PatternPixels(8, 8, 4, 2));
  ASSERT_EQ(gDraws.size(), 2u);
  for (int pass = 0; pass < 2; ++pass) {
    const std::vector<float>& c = gDraws[static_cast<size_t>(pass)];
    ASSERT_GE(c.size(), 84u);
    EXPECT_EQ(c[0], 8.0f);  // c0: the pass source's texture size
    EXPECT_EQ(c[1], 8.0f);
    // c1-c4: the caller's weights, symmetric kernel summing to 1.
    float sum = c[4];
    for (int k = 1; k < 8; ++k) sum += 2.0f * c[4 + static_cast<size_t>(k)];
    EXPECT_NEAR(sum, 1.0f, 1e-5f);
    // c5-c20: tap offsets 0, 1.5, 3.5 ... 29.5 texels along the pass's direction.
    for (int k = 0; k < 16; ++k) {
      const float offset = (k == 0 ? 0.0f : 2.0f * static_cast<float>(k) - 0.5f) / 8.0f;
      const size_t at = 20 + 4 * static_cast<size_t>(k);
      EXPECT_EQ(c[at + (pass == 0 ? 0u : 1u)], offset) << pass << " " << k;
      EXPECT_EQ(c[at + (pass == 0 ? 1u : 0u)], 0.0f) << pass << " " << k;
    }
  }
}

TEST_F(D3D9GraphFilterTest, TheHorizontalGaussPassRepeatsItsLastRowToTheTextureBottom) {
  UseFilterShaders({{"Gauss_16Pixel_PS.pso", kCopy}});
  const int source = drawing_test::MakePatternGraph(8, 6);
  const int dest = CreateDrawableGraph(8, 6, 1);
  platform::SetD3DCallLogEnabled(true);
  platform::TakeD3DCallLog();
  EXPECT_EQ(ApplyGraphFilterBlt(source, dest, GRAPH_FILTER_GAUSS, 16, 100), 0);
  int draws = 0;
  for (const platform::D3DCall& call : platform::TakeD3DCallLog()) {
    draws += call.method.find("DrawPrimitiveUP") != std::string::npos ? 1 : 0;
  }
  platform::SetD3DCallLogEnabled(false);
  // Two passes and the extension quad.
  EXPECT_EQ(draws, 3);
  EXPECT_EQ(Read(dest), PatternPixels(8, 6));
  // The horizontal pass's output: rows 6 and 7 repeat row 5.
  const int work = WorkGraph(3, 3, 0);
  ASSERT_GE(work, 0);
  const Pixels rows = Read(work);
  ASSERT_EQ(rows.size(), 64u);
  const Pixels pattern = PatternPixels(8, 6);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(rows[static_cast<size_t>(y * 8 + x)], pattern[static_cast<size_t>((y < 6 ? y : 5) * 8 + x)])
          << x << "," << y;
    }
  }
}

TEST_F(D3D9GraphFilterTest, TheGaussKernelIsKeptUntilTheStrengthOrWidthChanges) {
  UseFilterShaders({{"Gauss_16Pixel_PS.pso", kCopy}, {"Gauss_32Pixel_PS.pso", kCopy},
                    {"Gauss_08Pixel_PS.pso", kCopy}});
  const int graph = drawing_test::MakePatternGraph(8, 8);
  const auto weights = [&](int width, int strength) {
    gDraws.clear();
    EXPECT_EQ(ApplyGraphFilter(graph, GRAPH_FILTER_GAUSS, width, strength), 0);
    EXPECT_EQ(gDraws.size(), 2u);
    return gDraws.empty() ? std::vector<float>() : std::vector<float>(gDraws[0].begin() + 4,
                                                                      gDraws[0].begin() + 20);
  };
  // Width 12 is blurred as 16.
  const std::vector<float> first = weights(12, 150);
  EXPECT_EQ(weights(16, 150), first);
  EXPECT_NE(weights(16, 151), first);
  // Another width at the same strength computes anew: 8 weights of 16.
  const std::vector<float> narrow = weights(0, 151);
  float sum = narrow[0];
  for (int k = 1; k < 4; ++k) sum += 2.0f * narrow[static_cast<size_t>(k)];
  EXPECT_NEAR(sum, 1.0f, 1e-5f);
}

// Ending the drawing into a shadow map blurs it in place with the 8-pixel
// Gauss at its blur strength; a strength of 0 leaves it alone.
TEST_F(D3D9GraphFilterTest, EndingAShadowMapsDrawingBlursItByItsStrength) {
  UseFilterShaders({{"Gauss_08Pixel_PS.pso", kCopy}});
  const int graph = drawing_test::MakePatternGraph(8, 8);
  gDraws.clear();
  ASSERT_EQ(ApplyGraphFilter(graph, GRAPH_FILTER_GAUSS, 8, 250), 0);
  ASSERT_EQ(gDraws.size(), 2u);
  const std::vector<float> weights(gDraws[0].begin() + 4, gDraws[0].begin() + 20);

  const int map = AllocHandle(HandleTypeShadowMap, 0, -1);
  ShadowMapRecord* record = Graphics_ShadowMap_LookupRecord(map, 0);
  ASSERT_NE(record, nullptr);
  record->width = record->height = 8;
  record->depthBits = 16;
  ASSERT_EQ(Graphics_D3D9_CreateShadowMapObjects(record, 0), 0);
  for (const int strength : {0, 250}) {
    record->blurParam = strength;
    graphics_test::EnterShadowMapDrawing(map);
    gDraws.clear();
    ClearLoggedTexts();
    EXPECT_EQ(Graphics_ShadowMap_EndDraw(), 0);
    EXPECT_EQ(GraphicsDrawState.shadowMapDrawing, 0);
    EXPECT_EQ(LoggedText(), "");
    if (strength == 0) {
      EXPECT_TRUE(gDraws.empty());
      continue;
    }
    ASSERT_EQ(gDraws.size(), 2u);
    EXPECT_EQ(std::vector<float>(gDraws[0].begin() + 4, gDraws[0].begin() + 20), weights);
  }
  EXPECT_EQ(DeleteGraphHandle(map), 0);
}

TEST_F(D3D9GraphFilterTest, EachBodyWritesItsRegisters) {
  const std::vector<std::pair<std::string, uint16_t>> files = {
      {"Mono.pso", kCopy},         {"BrightClipLess_PMA.pso", kCopy}, {"BrightClipFillGreater.pso", kCopy},
      {"BrightnessScale.pso", kCopy}, {"Hsb_HSB_HLOCK.pso", kCopy}, {"Level.pso", kCopy},
      {"TwoColor.pso", kCopy},     {"Replacement.pso", kCopy},       {"DownScaleX4.pso", kCopy},
      {"DownScaleX2.pso", kCopy},  {"BasBF_Add_PMA.pso", kCopy},     {"RGBAMix_SRSRSRBA.pso", kCopy},
      {"Y2uv1ToRgb.pso", kCopy},   {"Bicubic.pso", kCopy},          {"Lanczos3.pso", kCopy}};
  UseFilterShaders(files);
  const int graph = drawing_test::MakePatternGraph(8, 8);
  const int dest = CreateDrawableGraph(8, 8, 1);
  const int other = drawing_test::MakePatternGraph(8, 8);
  const auto registers = [&](int count) {
    EXPECT_EQ(gDraws.size(), 1u);
    std::vector<float> c = gDraws.empty() ? std::vector<float>() : gDraws.back();
    c.resize(static_cast<size_t>(count) * 4);
    gDraws.clear();
    return c;
  };
  using F = std::vector<float>;
  const float luma[4] = {0.299f, 0.587f, 0.114f, 0.0f};
  // Mono: luma, then the tint from Cb = -0.5, Cr = 0.1.
  EXPECT_EQ(ApplyGraphFilterBlt(graph, dest, GRAPH_FILTER_MONO, -255, 51), 0);
  EXPECT_EQ(registers(2), (F{luma[0], luma[1], luma[2], 0.0f, 1.402f * 0.1f,
                             0.34414f * -0.5f - 0.71414f * 0.1f, 1.772f * -0.5f, 0.0f}));
  // Bright clip without a fill colour: c2 is zeros.
  EXPECT_EQ(ApplyGraphFilterBlt(graph, dest, 21, 2, 51, 0, 0, 0), 0);
  EXPECT_EQ(registers(3), (F{0.2f, 0.2f, 0.2f, 0.2f, luma[0], luma[1], luma[2], 0.0f, 0, 0, 0, 0}));
  EXPECT_EQ(ApplyGraphFilterBlt(graph, dest, GRAPH_FILTER_BRIGHT_CLIP, 5, 255, 1, 0x00FF00, 255), 0);
  EXPECT_EQ(registers(3), (F{1, 1, 1, 1, luma[0], luma[1], luma[2], 0.0f, 0, 1, 0, 1}));
  EXPECT_EQ(ApplyGraphFilterBlt(graph, dest, GRAPH_FILTER_BRIGHT_SCALE, 51, 102), 0);
  EXPECT_EQ(registers(1), (F{0.2f, 5.0f, 0, 0}));
  // HSB mode 1 in one pass; a positive saturation is scaled by 5.
  EXPECT_EQ(ApplyGraphFilterBlt(graph, dest, GRAPH_FILTER_HSB, 1, 90, 128, 50), 0);
  const F hsb = registers(3);
  EXPECT_FLOAT_EQ(hsb[0], 1.5f);
  EXPECT_NEAR(hsb[1], 128.0f / 255.0f * 5.0f, 1e-5f);
  EXPECT_NEAR(hsb[2], 50.0f / 255.0f, 1e-5f);
  EXPECT_EQ(F(hsb.begin() + 4, hsb.end()), (F{0.5f, 0.5f, 0.5f, 0.5f, 1, 1, 1, 1}));
  // Level, and an input range of nothing: a step, never a division by zero.
  EXPECT_EQ(ApplyGraphFilterBlt(graph, dest, GRAPH_FILTER_LEVEL, 51, 102, 100, 0, 255), 0);
  const F level = registers(1);
  EXPECT_FLOAT_EQ(level[0], 0.2f);
  EXPECT_FLOAT_EQ(level[1], 1.0f / (0.4f - 0.2f));
  EXPECT_EQ(ApplyGraphFilterBlt(graph, dest, GRAPH_FILTER_LEVEL, 102, 102, 100, 0, 255), 0);
  const F step = registers(1);
  EXPECT_FLOAT_EQ(step[0], 0.4f - 0.5f / 255.0f);
  EXPECT_FLOAT_EQ(step[1], 510.0f);
  EXPECT_GE(GraphFilterShaderSlots.levelGammaGraph, 0);
  EXPECT_EQ(ApplyGraphFilterBlt(graph, dest, GRAPH_FILTER_TWO_COLOR, 51, 0xFF0000, 255, 0x0000FF, 0),
            0);
  EXPECT_EQ(registers(3), (F{luma[0], luma[1], luma[2], 0.2f, 1, 0, 0, 1, 0, 0, 1, 0}));
  EXPECT_EQ(ApplyGraphFilterBlt(graph, dest, GRAPH_FILTER_REPLACEMENT, 255, 0, 51, 255, 0, 0, 0, 0),
            0);
  EXPECT_EQ(registers(2), (F{1, 0, 0.2f, 1, 0, 0, 0, 0}));
  // Down scale by 4: four offsets of a texel around the block's centre.
  EXPECT_EQ(ApplyGraphFilterBlt(graph, dest, GRAPH_FILTER_DOWN_SCALE, 4), 0);
  const float t = 1.0f / 8.0f;
  EXPECT_EQ(registers(4), (F{-t, -t, 0, 0, t, -t, 0, 0, -t, t, 0, 0, t, t, 0, 0}));
  EXPECT_EQ(ApplyGraphFilterBlt(graph, dest, GRAPH_FILTER_DOWN_SCALE, 1), 0);
  EXPECT_EQ(registers(1), (F{0, 0, 0, 0}));
  // A blend: the ratio in every component, then ones.
  EXPECT_EQ(Blend(graph, other, dest, 51, 21), 0);
  EXPECT_EQ(registers(2), (F{0.2f, 0.2f, 0.2f, 0.2f, 1, 1, 1, 1}));
  // The channel mix swaps the images for (4, 4, 4, 3) and sends the
  // selectors it ends with, plus a half.
  EXPECT_EQ(Blend(graph, other, dest, 51, GRAPH_BLEND_RGBA_SELECT_MIX, 4, 4, 4, 3), 0);
  EXPECT_EQ(registers(2), (F{0.2f, 0.2f, 0.2f, 0.2f, 0.5f, 0.5f, 0.5f, 7.5f}));
  // YUV with a colour-difference graph half as wide.
  const int uv = drawing_test::MakePatternGraph(4, 8);
  EXPECT_EQ(ApplyGraphFilterBlt(graph, dest, GRAPH_FILTER_Y2UV1_TO_RGB, uv), 0);
  EXPECT_EQ(registers(1), (F{1.0f, 1.0f, 0.5f, 0.5f}));
  // The resampling filters: the texture size, then the column step.
  EXPECT_EQ(ApplyGraphFilterBlt(graph, dest, GRAPH_FILTER_BICUBIC_SCALE, 4, 4), 0);
  EXPECT_EQ(registers(2), (F{8, 8, 0, 0, 0.25f, 0, 0, 0}));
  EXPECT_EQ(ApplyGraphFilterBlt(graph, dest, GRAPH_FILTER_LANCZOS3_SCALE, 4, 4), 0);
  EXPECT_EQ(registers(2), (F{8, 8, 0, 0, 0.125f, 0, 0, 0}));
}

// The channel mix compares the blend graph with the caller's source, not
// with the power-of-two work copy a piece of an image is read through.
TEST_F(D3D9GraphFilterTest, AChannelMixOfAPieceComparesTheBlendGraphWithThePiece) {
  UseFilterShaders({{"RGBAMix_SRSRSRBA.pso", kCopy}, {"RGBAMix_Base.pso", kCopy}});
  const int whole = drawing_test::MakePatternGraph(8, 8);
  const int piece = DeriveGraphRegion(1, 1, 6, 6, whole);
  const int blend = drawing_test::MakePatternGraph(6, 6);
  const int dest = CreateDrawableGraph(6, 6, 1);
  ASSERT_GT(piece, 0);
  ASSERT_GT(dest, 0);
  EXPECT_EQ(Blend(piece, blend, dest, 255, GRAPH_BLEND_RGBA_SELECT_MIX, 0, 0, 0, 7), 0);
  EXPECT_EQ(WorkGraphsMade(), 1);  // the 8 x 8 copy of the piece
  EXPECT_GE(GraphFilterShaderSlots.channelMixNamed[6], 0);
  EXPECT_EQ(GraphFilterShaderSlots.channelMixGeneric[0], -1);
}

// A body whose quad is refused (a blend graph or an output that is no
// graph) fails and draws nothing.
TEST_F(D3D9GraphFilterTest, ABodyWhoseQuadIsRefusedFails) {
  UseFilterShaders({{FilterShader_Blend(GRAPH_BLEND_ADD).name, kCopy}});
  const int source = drawing_test::MakePatternGraph(8, 8);
  const int blend = drawing_test::MakePatternGraph(8, 8);
  const int dest = CreateDrawableGraph(8, 8, 1);
  ASSERT_GT(dest, 0);
  GraphFilterJob job{};
  job.blendFlag = 1;
  job.type = GRAPH_BLEND_ADD;
  job.blendRatio = 1.0f;
  job.x2 = job.y2 = 8;
  job.scale = 1;
  job.source = source;
  struct Case {
    int blendGraph;
    int destination;
    int result;
  } cases[] = {{12345, dest, -1}, {blend, 12345, -1}, {blend, dest, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    gDraws.clear();
    job.blendGraph = c.blendGraph;
    job.destination = c.destination;
    EXPECT_EQ(Graphics_D3D9_ApplyBlendFilter(&job), c.result);
    EXPECT_EQ(gDraws.size(), c.result == 0 ? 1u : 0u);
  }
}

TEST_F(D3D9GraphFilterTest, AMissingShaderIsLoggedLeavesTheGraphAndIsTriedAgain) {
  // An archive that holds neither the invert shader nor the generic channel mix.
  UseFilterShaders({{"Copy.pso", kCopy}});
  const int graph = CreateDrawableGraph(8, 6, 1);
  ASSERT_EQ(SetDrawTarget(graph), 0);
  ASSERT_EQ(DrawFilledBox(0, 0, 8, 6, Code(0x40C0F8)), 0);
  ASSERT_EQ(SetDrawTarget(TARGET_BACK_SCREEN), 0);
  const Pixels before = Read(graph);
  ASSERT_EQ(before, Pixels(48, 0xFF40C0F8));
  // The log says so; the call itself still succeeds.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(ApplyGraphFilter(graph, GRAPH_FILTER_INVERT), 0);
    EXPECT_EQ(GraphFilterShaderSlots.invert[0], -1);
  }
  const std::string line = "フィルター用シェーダーの作成に失敗しました Invert.pso\n";
  const std::string logged = LoggedText();
  const size_t first = logged.find(line);
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(logged.find(line, first + 1), std::string::npos);
  // The undrawn work graph is not copied over the graph.
  EXPECT_EQ(Read(graph), before);
  // Channel-mix names say so.
  ClearLoggedTexts();
  const int square = drawing_test::MakePatternGraph(8, 8);
  EXPECT_EQ(Blend(square, square, square, 255, GRAPH_BLEND_RGBA_SELECT_MIX, 3, 3, 3, 7), 0);
  EXPECT_NE(LoggedText().find("RGBAMixS フィルター用シェーダーの作成に失敗しました RGBAMix_Base.pso\n"),
            std::string::npos);
  // Without the packaged code an all-source mix draws with no shader.
  if (D3D9ShaderPackages.numberedCode[54] == nullptr) {
    ClearLoggedTexts();
    EXPECT_EQ(Blend(square, square, square, 255, GRAPH_BLEND_RGBA_SELECT_MIX, 0, 1, 2, 3), 0);
    EXPECT_EQ(LoggedText().find("RGBAMixS"), std::string::npos);
    EXPECT_EQ(GraphFilterShaderSlots.channelMixPackaged[54], -1);
  }
}

TEST_F(D3D9GraphFilterTest, AWorkGraphThatCannotBeMadeStopsThePassesAndIsLogged) {
  UseFilterShaders({{"Invert.pso", kInvert}});
  const int graph = CreateDrawableGraph(6, 5, 1);
  ASSERT_EQ(SetDrawTarget(graph), 0);
  ASSERT_EQ(DrawFilledBox(0, 0, 6, 5, Code(0x40C0F8)), 0);
  ASSERT_EQ(SetDrawTarget(TARGET_BACK_SCREEN), 0);
  platform::AddD3DFault("IDirect3DDevice9::CreateTexture", 1, platform::E_OUTOFMEMORY);
  EXPECT_EQ(ApplyGraphFilter(graph, GRAPH_FILTER_INVERT), -1);
  platform::ClearD3DFaults();
  EXPECT_NE(LoggedText().find("作業用描画可能テクスチャの作成に失敗しました Size:8x8\n"),
            std::string::npos);
  EXPECT_EQ(WorkGraphsMade(), 0);
  EXPECT_EQ(Read(graph), Pixels(30, 0xFF40C0F8));
  // The next call makes it.
  EXPECT_EQ(ApplyGraphFilter(graph, GRAPH_FILTER_INVERT), 0);
  EXPECT_EQ(Read(graph), Pixels(30, 0xFFBF3F07));
}

TEST_F(D3D9GraphFilterTest, FilterWithoutABodyOnDirect3D9LeavesTheDestination) {
  const int source = drawing_test::MakePatternGraph(8, 8);
  const int dest = CreateDrawableGraph(8, 8, 1);
  const Pixels before = Read(dest);
  EXPECT_EQ(ApplyGraphFilterBlt(source, dest, GRAPH_FILTER_FLOAT_COLOR_SCALE, 1.0, 1.0, 1.0, 1.0,
                                1.0, 1.0, 1.0, 1.0),
            0);
  EXPECT_EQ(ApplyGraphFilterBlt(source, dest, GRAPH_FILTER_SSAO, source, 1.0, 2.0, 3.0, 4.0, 0,
                                1.0, -1),
            0);
  EXPECT_EQ(Read(dest), before);
  EXPECT_EQ(LoggedText().find("フィルター"), std::string::npos);
}

// With the device's shaders off a filter runs in software: it reads each
// texture of a graph larger than the largest texture, and a piece of such a
// graph from the textures that hold it, wherever the piece starts in them.
TEST_F(D3D9GraphFilterTest, WithoutShadersAFilterReadsEachTextureOfTheGraph) {
  ShaderAvailable = 0;
  const auto texel = [](int x, int y) {
    return static_cast<uint32_t>(x * 2) << 16 | static_cast<uint32_t>(y * 4) << 8 | 0x40u;
  };
  // The graph's pixels, inverted outside the rectangles (x1, y1, x2, y2).
  using Rects = std::vector<std::array<int, 4>>;
  const auto expected = [&](const Rects& kept) {
    Pixels pixels;
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 100; ++x) {
        bool inside = false;
        for (const auto& r : kept) inside |= x >= r[0] && x < r[2] && y >= r[1] && y < r[3];
        pixels.push_back(0xFF000000u | (inside ? texel(x, y) : ~texel(x, y) & 0xFFFFFFu));
      }
    }
    return pixels;
  };
  SetCreateGraphMaxTextureSize(64);
  const int graph = drawing_test::MakeGraph(100, 40, texel);
  SetCreateGraphMaxTextureSize(0);
  ASSERT_GT(graph, 0);
  const SharedImageRecord* image = Graphics_Image_LookupGraphRecord(graph, 0)->image;
  ASSERT_GE(image->textureCount, 2);
  ASSERT_EQ(image->tiles[1].x, 64);
  EXPECT_EQ(Read(graph), expected({{0, 0, 100, 40}}));
  EXPECT_EQ(ApplyGraphFilter(graph, GRAPH_FILTER_INVERT), 0);
  EXPECT_EQ(Read(graph), expected({}));
  // A piece whose only draw tile is the second texture.
  const int second = DeriveGraphRegion(64, 0, 20, 16, graph);
  ASSERT_GT(second, 0);
  ASSERT_EQ(Graphics_Image_LookupGraphRecord(second, 0)->DrawTiles()[0].texture, &image->tiles[1]);
  EXPECT_EQ(ApplyGraphFilter(second, GRAPH_FILTER_INVERT), 0);
  EXPECT_EQ(Read(graph), expected({{64, 0, 84, 16}}));
  // A piece across both textures, away from their origins.
  const int across = DeriveGraphRegion(56, 24, 16, 8, graph);
  ASSERT_GT(across, 0);
  EXPECT_EQ(ApplyGraphFilter(across, GRAPH_FILTER_INVERT), 0);
  EXPECT_EQ(Read(graph), expected({{64, 0, 84, 16}, {56, 24, 72, 32}}));
}

TEST_F(D3D9GraphFilterTest, HsbTakesOnePassInMode1AndTwoOtherwise) {
  for (int mode : {1, 0, 2}) {
    GraphFilterJob job{};
    job.type = mode == 2 ? 23 : GRAPH_FILTER_HSB;
    GraphFilterParams params{};
    params.hsbHueMode = mode;
    EXPECT_EQ(Graphics_Hardware_BeginGraphFilter(&job, &params), 0);
    EXPECT_EQ(job.passCount, mode == 1 ? 1 : 2);
    EXPECT_EQ(job.workFlag, 1);
    EXPECT_EQ(Graphics_Hardware_EndGraphFilter(), 0);
  }
}

TEST_F(D3D9GraphFilterTest, AFilterCallPutsTheDrawStateBack) {
  UseFilterShaders({{"Invert.pso", kInvert}});
  const int graph = drawing_test::MakePatternGraph(8, 8);
  const int target = CreateDrawableGraph(32, 32, 1);
  const int texture = drawing_test::MakePatternGraph(4, 4);
  ASSERT_EQ(SetDrawTarget(target), 0);
  SetDrawClipRect(2, 3, 20, 21);
  SetBlendMode(1, 100);
  SetAlphaTestMode(4, 7);
  SetTextureFilterMode(2);
  SetFogActive(1);
  SetDepthTestEnabled(1);
  ASSERT_EQ(SetShaderTextureSlot(0, texture), 0);
  ASSERT_EQ(SetShaderTextureSlot(1, texture), 0);
  Graphics_Draw_FlushPending();
  platform::IDirect3DSurface9* renderTarget = D3D9RenderState.renderTargets[0];
  const platform::D3DVIEWPORT9 viewport = D3D9RenderState.viewport;
  platform::IDirect3DSurface9* depth = nullptr;
  ASSERT_GE(D3D9Dev_GetDepthStencilSurface(&depth), 0);

  EXPECT_EQ(ApplyGraphFilter(graph, GRAPH_FILTER_INVERT), 0);
  EXPECT_EQ(ApplyGraphFilterBlt(graph, target, GRAPH_FILTER_INVERT), 0);

  const DrawState& draw = GraphicsDrawState;
  EXPECT_EQ(draw.blendMode, 1);
  EXPECT_EQ(draw.blendParam, 100);
  EXPECT_EQ(draw.alphaTestMode, 4);
  EXPECT_EQ(draw.alphaTestRef, 7);
  EXPECT_EQ(draw.textureFilterMode, 2);
  EXPECT_EQ(draw.fogEnabled, 1);
  EXPECT_EQ(draw.depthTest3D, 1);
  EXPECT_EQ(draw.shaderTextures[0], texture);
  EXPECT_EQ(draw.shaderTextures[1], texture);
  EXPECT_LE(draw.userShaders[0], 0);
  EXPECT_LE(draw.userShaders[1], 0);
  EXPECT_EQ(D3D9RenderState.renderTargets[0], renderTarget);
  EXPECT_EQ(D3D9RenderState.viewport.X, 2u);
  EXPECT_EQ(D3D9RenderState.viewport.Y, 3u);
  EXPECT_EQ(D3D9RenderState.viewport.Width, 18u);
  EXPECT_EQ(D3D9RenderState.viewport.Height, 18u);
  (void)viewport;
  platform::IDirect3DSurface9* after = nullptr;
  ASSERT_GE(D3D9Dev_GetDepthStencilSurface(&after), 0);
  EXPECT_EQ(after, depth);
  if (after != nullptr) after->Release();
  if (depth != nullptr) depth->Release();
  ASSERT_EQ(SetDrawTarget(TARGET_BACK_SCREEN), 0);
}

// With the backend's own filter shaders, every filter and blend gives what
// the software filters give for the same images.
TEST_F(D3D9GraphFilterTest, BlendsMatchTheSoftware) { filter_match::ExpectBlendsMatchTheSoftware(); }

TEST_F(D3D9GraphFilterTest, FiltersMatchTheSoftware) { filter_match::ExpectFiltersMatchTheSoftware(); }

TEST_F(D3D9GraphFilterTest, ResamplingKeepsARamp) { filter_match::ExpectResamplingKeepsARamp(); }

}  // namespace
