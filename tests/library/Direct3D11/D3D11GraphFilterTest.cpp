// Graph filters on the Direct3D 11 stand-in device: the filter constants
// each body writes (read from the buffer's memory and from what the shader
// saw), the work graphs, the pass plans with the copy back, the filter
// shaders' absence, and the draw state left as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Direct3D11/D3D11ConstantBuffer.h"
#include "Direct3D11/D3D11DeviceState.h"
#include "Direct3D11/D3D11GraphFilter.h"
#include "Direct3D11/D3D11GraphFilterPass.h"
#include "Direct3D11/D3D11Shader.h"
#include "Direct3D11/D3D11StartUp.h"
#include "Direct3D11/D3D11StateObject.h"
#include "Direct3D11/D3D11Texture.h"
#include "Graphics/DrawState.h"
#include "Graphics/ShaderHandles.h"
#include "Handle.h"
#include "Image/GraphFilter.h"
#include "Image/GraphFilterShaders.h"
#include "platform/d3d/ShaderBlob.h"
#include "platform/d3d/ShaderFunctors.h"
#include "platform/d3d/StandInObject.h"
#include "tests/doubles/LogDouble.h"
#include "tests/fixtures/ArchiveWriter.h"
#include "tests/library/Direct3D11/D3D11StartedFixture.h"
#include "tests/library/Graphics/ShadowMapDrawing.h"

using namespace platform;

namespace {

// Every archive entry's blob names this slot, so each filter shader file the backend loads runs
// the inverting functor registered under it in SetUp.
constexpr uint16_t kInvertSlot = 3001;

// What the test shader saw at its last draw: the filter constants and which
// texture slots were bound.
struct SeenByShader {
  // A copy of pixel constant buffer 3 as the shader last read it; the tests expect 320 floats, the
  // 1280 bytes they clear in the buffer.
  std::vector<float> constants;
  // True when texture slot 1 was bound at the last shaded pixel; `third` does the same for slot 2.
  bool second = false;
  bool third = false;
  // Raised once per draw that covers pixel (0, 0), not once per pixel.
  int draws = 0;
};
// File-scope so the capture-free pixel lambda can write it; SetUp and several tests reset it
// before the calls they check.
SeenByShader seen;

// The test shader: the source texel with its colour inverted.
ShaderFunctor InvertingShader() {
  ShaderFunctor functor;
  // Runs once per shaded pixel and writes colour output 0 only.
  functor.pixel = [](const ShaderBindings& b, const PixelContext& p, std::array<Vec4, 8>* out) {
    // Counting at a single pixel turns per-pixel calls into a draw count: a full-rectangle draw
    // adds exactly one.
    if (p.x == 0 && p.y == 0) ++seen.draws;
    // Slot 3 is where the filter constants are bound; AFilterLeavesTheCachedDrawStateAsItWas shows
    // it as the one binding a filter changes.
    const ShaderConstants& c = b.pixelConstants[3];
    // Copied at every pixel, so what remains is the last pixel's view of the buffer, which is the
    // same for the whole draw.
    seen.constants.assign(c.data, c.data + c.count);
    seen.second = b.textures[1] != nullptr;
    seen.third = b.textures[2] != nullptr;
    Vec4 texel{0.0f, 0.0f, 0.0f, 0.0f};
    if (b.textures[0] != nullptr) {
      // Sampler 0 at the first texture-coordinate varying, level 0; with no texture in slot 0 the
      // texel stays transparent black.
      texel = SampleTexture(*b.textures[0], b.samplers[0], p.varyings[kVaryingTexCoord0], 0.0f);
    }
    (*out)[0] = {1.0f - texel[0], 1.0f - texel[1], 1.0f - texel[2], texel[3]};
    return true;
  };
  return functor;
}

// A pixel-stage blob for API 11 in the test family that points at kInvertSlot; every archive file
// gets these same bytes.
std::vector<uint8_t> TestBlob() {
  ShaderBlob blob;
  blob.stage = BlobStage::Pixel;
  blob.api = 11;
  blob.family = BlobFamily::Test;
  blob.slot = kInvertSlot;
  return EncodeShaderBlob(blob);
}

// Every filter shader name the tests use, all with the inverting shader.
const char* const kShaderNames[] = {
    "Mono.pso", "Gauss_08Pixel_PS.pso", "Gauss_16Pixel_PS.pso", "DownScaleX2.pso",
    "DownScaleX4.pso", "DownScaleX8.pso", "BrightClipLess.pso", "BrightClipFillGreater.pso",
    "BrightnessScale.pso", "Hsb_HSB_HLOCK.pso", "Hsb_HSB_BASE_PMA.pso", "Invert.pso",
    "Level.pso", "TwoColor.pso", "GradientMap.pso", "Replacement.pso", "PremultipliedAlpha.pso",
    "InterpolatedAlpha.pso", "Y2uv2ToRgb.pso", "Y2uv1ToRgb.pso", "Y2uv2ToRgb_RRA.pso",
    "Bicubic.pso", "Lanczos3.pso", "SSAO.pso", "SSAO_Blur.pso", "SSAO_MIX.pso",
    "FloatColorScale.pso", "BasBF_Normal.pso", "BasBF_Add_PMA.pso", "RGBAMix_SRSRSRBA.pso",
    "RGBAMix_Base.pso"};

// The rectangle of a graph as A8R8G8B8 words (blue in the low byte).
std::vector<uint32_t> Pixels(int graph, int x1, int y1, int x2, int y2) {
  // The rectangle is x1, y1, x2, y2 with exclusive right and bottom: (0, 0, 3, 3) gives 9 words. A
  // failed read gives an empty vector.
  BASEIMAGE image{};
  const int rect[4] = {x1, y1, x2, y2};
  std::vector<uint32_t> pixels;
  if (ReadGraphToBaseImage(graph, &image, rect) != 0) return pixels;
  for (int y = 0; y < image.height; ++y) {
    // Rows sit `pitch` bytes apart, so each row is found from its own byte offset and only `width`
    // words are taken, skipping any padding.
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(image.pixels) +
                                                        static_cast<ptrdiff_t>(y) * image.pitch);
    pixels.insert(pixels.end(), row, row + image.width);
  }
  ReleaseBaseImage(&image);
  return pixels;
}

// 0xFF102030 becomes 0xFFEFDFCF: the alpha byte stays and the 24 colour bits flip.
uint32_t Inverted(uint32_t pixel) { return (pixel & 0xFF000000u) | (~pixel & 0x00FFFFFFu); }

// Takes the vector by value and returns the inverted copy, so callers can pass a fresh read
// straight in.
std::vector<uint32_t> Inverted(std::vector<uint32_t> pixels) {
  for (uint32_t& pixel : pixels) pixel = Inverted(pixel);
  return pixels;
}

// A started Direct3D 11 device whose filter archive holds only the inverting blob under every name
// the tests need.
class D3D11GraphFilterTest : public D3D11StartedTest {
 protected:
  void SetUp() override {
    D3D11StartedTest::SetUp();
    // The filter bodies need shader support; without it every later expectation would fail for an
    // unrelated reason.
    ASSERT_EQ(ShaderAvailable, 1);
    RegisterTestShaderFunctor(kInvertSlot, InvertingShader());
    UseArchive(kShaderNames, std::size(kShaderNames));
    // Cleared slots make each test build its filter shaders again from its own archive; several
    // tests check a slot for -1 afterwards.
    GraphFilter_ResetShaderSlots();
    seen = SeenByShader{};
    // Cleared so tests can expect an empty log from the calls they make.
    ClearLoggedTexts();
  }

  void TearDown() override {
    // The slots are cleared before the functors go, and before the started fixture's own teardown
    // runs.
    GraphFilter_ResetShaderSlots();
    ClearTestShaderFunctors();
    D3D11StartedTest::TearDown();
  }

  // The backend's filter archive replaced by one holding the names.
  static void UseArchive(const char* const* names, size_t count) {
    // An in-memory archive where each name maps to the same test blob; replaces whatever the
    // backend had opened.
    ArchiveWriter writer;
    const std::vector<uint8_t> blob = TestBlob();
    for (size_t i = 0; i < count; ++i) writer.AddFile(names[i], EncodedBytes(blob.begin(), blob.end()));
    EncodedBytes image = writer.Build();
    ArchiveState& archive = D3D11ShaderPackages.filterArchive;
    // The old archive is closed and cleared first because the new one opens into the same state
    // object.
    ArchiveCloseAndClear(&archive);
    ASSERT_EQ(ArchiveOpenFromMemory(&archive, image.data(), image.size(), 1, 0, nullptr, nullptr), 0);
  }

  // The CPU-side copy of the pixel filter constant buffer, read as floats; offsets in the tests
  // are in floats.
  static const float* Constants() {
    return static_cast<const float*>(D3D11Constants.pixelFilter->data);
  }

  // A graph of width x height whose texel (x, y) is opaque and differs from
  // its neighbours; drawable or not.
  static int PatternGraph(int width, int height, bool drawable) {
    BASEIMAGE image{};
    if (MakeBaseImageXRGB8(width, height, &image) != 0) return -1;
    for (int y = 0; y < height; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.pixels) +
                                              static_cast<ptrdiff_t>(y) * image.pitch);
      for (int x = 0; x < width; ++x) {
        // Red is x * 16, green is y * 16 and blue is 0x30 with alpha 0xFF, so in a 16 x 16 graph
        // every texel differs from its neighbours and red tops out at 240.
        row[x] = 0xFF000000u | static_cast<uint32_t>(x * 16) << 16 |
                 static_cast<uint32_t>(y * 16) << 8 | 0x30;
      }
    }
    int graph = -1;
    if (drawable) {
      // A drawable graph gets the pixels through a transfer after it is made; otherwise the graph
      // is built from the base image directly.
      graph = CreateDrawableGraph(width, height, 1);
      const platform::RECT whole{0, 0, width, height};
      if (graph >= 0) {
        Graphics_Image_TransferBaseImageToGraph(&whole, 0, 0, graph, &image, nullptr, 0, 0, 0, 0);
      }
    } else {
      graph = CreateGraphFromBaseImages(&image, nullptr, 0, 0);
    }
    // Released on both paths once the graph holds the pixels; -1 comes back when the base image
    // cannot be made.
    ReleaseBaseImage(&image);
    return graph;
  }

  // A job as the front end fills it for a filter of the whole source.
  static GraphFilterJob Job(int type, int source, int destination, int width, int height) {
    // Value-initialised, so the destination point and y1, x1 are 0: the job covers the source from
    // (0, 0) to (width, height) at scale 1 with no blend graph (-1).
    GraphFilterJob job{};
    job.samplingFlag = 1;
    job.type = type;
    job.source = source;
    job.destination = destination;
    job.blendGraph = -1;
    job.x2 = width;
    job.y2 = height;
    job.scale = 1;
    return job;
  }

  // Always 16 x 16 with the blend flag set; the blend graph and type come from the caller.
  static GraphFilterJob BlendJob(int type, int source, int blend, int destination) {
    GraphFilterJob job = Job(type, source, destination, 16, 16);
    job.blendFlag = 1;
    job.blendGraph = blend;
    return job;
  }

  // The front end's pass loop around one body; the output of every pass in
  // order, or fewer when a prepare failed.
  template <typename Body>
  static std::vector<int> Run(GraphFilterJob* job, Body body) {
    // Each pass is handed the original source and destination; Prepare swaps in that pass's input
    // and output, the body draws, and the output becomes the next pass's input.
    const int source = job->source;
    const int destination = job->destination;
    Graphics_D3D11_BeginGraphFilter(job, nullptr);
    std::vector<int> outputs;
    int passSource = source;
    int passOutput = destination;
    int result = 0;
    for (int pass = 0; pass < job->passCount; ++pass) {
      job->source = source;
      job->destination = destination;
      job->passIndex = pass;
      // A failed prepare ends the loop without recording that pass; Finish still runs with the
      // last output and result.
      if (Graphics_D3D11_PrepareFilterPass(job, &passSource, &passOutput) < 0) break;
      job->source = passSource;
      job->destination = passOutput;
      result = body(job);
      outputs.push_back(passOutput);
      passSource = passOutput;
    }
    // The job's own source and destination are put back before Finish, which copies the last
    // output to the destination when a work graph was used.
    job->source = source;
    job->destination = destination;
    // A failing result makes Finish skip the copy back:
    // APackagedChannelMixWithoutItsCodeFailsAndLeavesTheGraphInPlace checks the graph is
    // unchanged.
    Graphics_D3D11_FinishGraphFilter(job, passOutput, result);
    return outputs;
  }

  // Both Gauss passes with eight taps, the first weight 1.
  static std::vector<int> RunGauss(GraphFilterJob* job) {
    // The first weight is 1 and the other fifteen are 0.
    const float weights[16] = {1.0f};
    return Run(job, [&](GraphFilterJob* j) {
      return Graphics_D3D11_ApplyGaussBlur(j, 8, 100.0f, weights);
    });
  }

  static std::vector<float> Floats(std::initializer_list<float> values) { return values; }

  // `count` floats from float `offset` of the CPU-side filter constants.
  static std::vector<float> ConstantsAt(int offset, int count) {
    return std::vector<float>(Constants() + offset, Constants() + offset + count);
  }
};

// ---- Constant layouts ------------------------------------------------------

TEST_F(D3D11GraphFilterTest, EachBodyWritesItsConstantLayoutAndTheShaderSeesIt) {
  // A plain source and a drawable destination, both 16 x 16, shared by every case.
  const int source = PatternGraph(16, 16, false);
  const int destination = PatternGraph(16, 16, true);
  ASSERT_GE(source, 0);
  ASSERT_GE(destination, 0);
  const float fill[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  const float dark[4] = {0.0f, 0.25f, 0.5f, 1.0f};
  const float bright[4] = {1.0f, 0.75f, 0.5f, 0.0f};
  const float scale[8] = {1.5f, 2.0f, 2.5f, 3.0f, -0.1f, -0.2f, -0.3f, -0.4f};
  struct Case {
    const char* name;
    std::function<int(GraphFilterJob*)> body;
    std::vector<float> expected;  // from float 0
  } const cases[] = {
      {"mono", [](GraphFilterJob* j) { return Graphics_D3D11_ApplyMonoTone(j, 0.25f, -0.5f); },
       {0.299f, 0.587f, 0.114f, 0.0f, 1.402f * -0.5f, 0.34414f * 0.25f - 0.71414f * -0.5f,
        1.772f * 0.25f, 0.0f}},
      {"bright clip filled",
       [&](GraphFilterJob* j) { return Graphics_D3D11_ApplyBrightClip(j, 5, 0.5f, 1, fill, 0); },
       {0.5f, 0.5f, 0.5f, 0.5f, 0.299f, 0.587f, 0.114f, 0.0f, 0.1f, 0.2f, 0.3f, 0.4f}},
      {"bright scale", [](GraphFilterJob* j) { return Graphics_D3D11_ApplyBrightScale(j, 51, 102, 0); },
       {51.0f / 255.0f, 255.0f / 51.0f, 0.0f, 0.0f}},
      {"hsb raising saturation",
       [](GraphFilterJob* j) { return Graphics_D3D11_ApplyHSBAdjust(j, 1, 2.0f, 0.5f, 1.25f, 0); },
       {2.0f, 2.5f, 1.25f, 0.0f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f}},
      {"hsb lowering saturation",
       [](GraphFilterJob* j) { return Graphics_D3D11_ApplyHSBAdjust(j, 0, -1.0f, -0.5f, 1.0f, 1); },
       {-1.0f, -0.5f, 1.0f, 0.0f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f}},
      {"level",
       [](GraphFilterJob* j) {
         // Expected {0.25, 2.0, 0.1, 0.9}: the input minimum, then 1 / (0.75 - 0.25) = 2.0 as the
         // step, then the output minimum and maximum.
         return Graphics_D3D11_ApplyLevelAdjust(j, 0.25f, 0.75f, 1.0f, 0.1f, 0.9f, 0);
       },
       {0.25f, 2.0f, 0.1f, 0.9f}},
      {"two colour",
       [&](GraphFilterJob* j) { return Graphics_D3D11_ApplyTwoColor(j, 102.0f, dark, bright, 0); },
       {0.299f, 0.587f, 0.114f, 102.0f / 255.0f, 0.0f, 0.25f, 0.5f, 1.0f, 1.0f, 0.75f, 0.5f,
        0.0f}},
      {"gradient map", [&](GraphFilterJob* j) { return Graphics_D3D11_ApplyGradientMap(j, source, 0, 0); },
       {0.299f, 0.587f, 0.114f, 0.0f}},
      {"replacement",
       [](GraphFilterJob* j) {
         // 0x80FF3300 goes out as 255/255, 0x33/255 = 0.2, 0 and then alpha 128/255 last;
         // 0x00336699 as 0.2, 0.4, 0.6 and 0.
         return Graphics_D3D11_ApplyColorReplacement(j, 0x80FF3300u, 0x00336699u, 0);
       },
       {1.0f, 0.2f, 0.0f, 128.0f / 255.0f, 0.2f, 0.4f, 0.6f, 0.0f}},
      {"float colour scale",
       [&](GraphFilterJob* j) { return Graphics_D3D11_ApplyFloatColorScale(j, scale); },
       {1.5f, 2.0f, 2.5f, 3.0f, -0.1f, -0.2f, -0.3f, -0.4f}},
      {"down scale by 4",
       [](GraphFilterJob* j) { return Graphics_D3D11_ApplyDownScale(j, 4); },
       {-1.0f / 16, -1.0f / 16, 1.0f / 16, -1.0f / 16, -1.0f / 16, 1.0f / 16, 1.0f / 16,
        1.0f / 16}},
      {"bicubic", [](GraphFilterJob* j) { return Graphics_D3D11_ApplyBicubicScaling(j, 32, 8); },
       {16.0f, 16.0f, 2.0f / 16, 0.0f}},
      {"lanczos", [](GraphFilterJob* j) { return Graphics_D3D11_ApplyLanczos3Scaling(j, 8, 8); },
       {16.0f, 16.0f, 1.0f / 16, 0.0f}},
  };
  // Every case uses a mono-typed job, so the body alone decides the layout; e.g. bright scale
  // sends 51/255 and 255 / (102 - 51) = 5.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Zeroed first so floats a body does not write read 0, and one case cannot leak into the next.
    std::memset(D3D11Constants.pixelFilter->data, 0, 1280);
    seen = SeenByShader{};
    GraphFilterJob job = Job(GRAPH_FILTER_MONO, source, destination, 16, 16);
    ASSERT_EQ(c.body(&job), 0);
    // The buffer's memory and the shader's copy must agree, so the constants reached the device
    // and not just memory.
    EXPECT_EQ(ConstantsAt(0, static_cast<int>(c.expected.size())), c.expected);
    ASSERT_EQ(seen.constants.size(), 320u);
    EXPECT_EQ(std::vector<float>(seen.constants.begin(), seen.constants.begin() + c.expected.size()),
              c.expected);
  }
  // No body logs when its shader is there.
  EXPECT_EQ(LoggedText(), "");
}

TEST_F(D3D11GraphFilterTest, ALevelWithAnEmptyInputRangeSendsAFiniteStepAtItsMinimum) {
  const int source = PatternGraph(16, 16, false);
  const int destination = PatternGraph(16, 16, true);
  GraphFilterJob job = Job(GRAPH_FILTER_LEVEL, source, destination, 16, 16);
  // A 256 x 1 graph as the gamma lookup, which the body binds at texture slot 1.
  GraphFilterShaderSlots.levelGammaGraph = PatternGraph(256, 1, false);
  // Input minimum and maximum both 0.5: 1 / (max - min) would not be finite.
  ASSERT_EQ(Graphics_D3D11_ApplyLevelAdjust(&job, 0.5f, 0.5f, 1.0f, 0.0f, 1.0f, 0), 0);
  EXPECT_TRUE(seen.second);  // the gamma lookup
  const std::vector<float> c = ConstantsAt(0, 4);
  EXPECT_TRUE(std::isfinite(c[1]));
  // The minimum itself reaches the top of the lookup; one step below it
  // stays at the bottom, as the software filter steps.
  const auto level = [&](float value) {
    // The shader's step modelled on the CPU: clamp((value - c[0]) * c[1], 0, 1).
    return std::fmin(std::fmax((value - c[0]) * c[1], 0.0f), 1.0f);
  };
  // For 0.5 to reach 1 while 0.5 - 1/255 stays at 0, c[0] must lie in [0.5 - 1/255, 0.5) with a
  // step large enough to cover the remaining gap.
  EXPECT_EQ(level(0.5f), 1.0f);
  EXPECT_EQ(level(0.5f - 1.0f / 255.0f), 0.0f);
  EXPECT_EQ(c[2], 0.0f);
  EXPECT_EQ(c[3], 1.0f);
}

TEST_F(D3D11GraphFilterTest, FiltersWithoutInputsLeaveTheBufferAndYUVWritesOnlyWhenItNeedsTo) {
  const int source = PatternGraph(16, 16, false);
  const int destination = PatternGraph(16, 16, true);
  // Filled with 0x7F bytes so any write by the bodies below would show.
  std::memset(D3D11Constants.pixelFilter->data, 0x7F, 1280);
  const std::vector<float> before = ConstantsAt(0, 8);
  GraphFilterJob job = Job(GRAPH_FILTER_INVERT, source, destination, 16, 16);
  EXPECT_EQ(Graphics_D3D11_ApplyInvert(&job, 0), 0);
  EXPECT_EQ(Graphics_D3D11_ApplyPremultipliedAlpha(&job), 0);
  EXPECT_EQ(Graphics_D3D11_ApplyInterpolatedAlpha(&job), 0);
  job.type = GRAPH_FILTER_YUV_TO_RGB;
  // Plain YUV to RGB with no UV graph (-1) is the fourth body that writes nothing.
  EXPECT_EQ(Graphics_D3D11_ApplyYUVToRGB(&job, -1), 0);
  EXPECT_EQ(ConstantsAt(0, 8), before);
  // One draw per body: nothing wrote constants, yet all four drew.
  EXPECT_EQ(seen.draws, 4);

  // The "_RRA" form without a UV graph: the luminance graph's used width
  // over its texture width, halved.
  job.type = GRAPH_FILTER_YUV_TO_RGB_RRA;
  // 12 used columns in a texture that may be wider; with a 16-wide texture ry is 0.75 and float 2
  // gets 0.375.
  const int luma = PatternGraph(12, 16, false);
  job.source = luma;
  const auto textureSize = [](int graph) {
    const TextureTile& tile = Graphics_Image_LookupGraphRecord(graph, 0)->image->tiles[0];
    return std::pair<float, float>(static_cast<float>(tile.textureWidth),
                                   static_cast<float>(tile.textureHeight));
  };
  const float ry = 12.0f / textureSize(luma).first;
  EXPECT_EQ(Graphics_D3D11_ApplyYUVToRGB(&job, -1), 0);
  EXPECT_EQ(ConstantsAt(0, 4), Floats({0.0f, 0.0f, ry * 0.5f, 0.0f}));
  // With a UV graph of half the size.
  job.type = GRAPH_FILTER_Y2UV1_TO_RGB;
  const int uv = PatternGraph(6, 8, false);
  EXPECT_EQ(Graphics_D3D11_ApplyYUVToRGB(&job, uv), 0);
  const float ru = 6.0f / textureSize(uv).first;
  const float rv = 8.0f / textureSize(uv).second;
  // Floats 0 and 1 hold the UV graph's used fraction over the luminance graph's, per axis; floats
  // 2 and 3 each half-width fractions.
  EXPECT_EQ(ConstantsAt(0, 4),
            Floats({ru / ry, rv / (16.0f / textureSize(luma).second), ry * 0.5f, ru * 0.5f}));
  // The UV graph is bound at texture slot 1.
  EXPECT_TRUE(seen.second);
}

TEST_F(D3D11GraphFilterTest, GaussTapsRunAcrossThenDown) {
  const int source = PatternGraph(16, 8, false);
  const int destination = PatternGraph(16, 8, true);
  float weights[16];
  // Weights 0.01 to 0.16, so each weight's place in the buffer shows.
  for (int i = 0; i < 16; ++i) weights[i] = 0.01f * static_cast<float>(i + 1);
  GraphFilterJob job = Job(GRAPH_FILTER_GAUSS, source, destination, 16, 8);
  ASSERT_EQ(Graphics_D3D11_ApplyGaussBlur(&job, 16, 300.0f, weights), 0);
  EXPECT_EQ(ConstantsAt(0, 16), std::vector<float>(weights, weights + 16));
  // Tap 0 is the centre and tap i is 2i - 0.5 texels away; tap 2 goes out as 3.5 / 16 = 0.21875
  // across.
  const float taps[16] = {0.0f, 1.5f, 3.5f, 5.5f, 7.5f, 9.5f, 11.5f, 13.5f,
                          15.5f, 17.5f, 19.5f, 21.5f, 23.5f, 25.5f, 27.5f, 29.5f};
  for (int tap = 0; tap < 16; ++tap) {
    // Pass 0 runs across: x offsets over the width 16, y 0, in pairs from float 16.
    EXPECT_EQ(ConstantsAt(16 + tap * 2, 2), Floats({taps[tap] / 16.0f, 0.0f})) << tap;
  }
  // Pass 1 runs down: the same taps over the height 8 with x 0.
  job.passIndex = 1;
  ASSERT_EQ(Graphics_D3D11_ApplyGaussBlur(&job, 16, 300.0f, weights), 0);
  for (int tap = 0; tap < 16; ++tap) {
    EXPECT_EQ(ConstantsAt(16 + tap * 2, 2), Floats({0.0f, taps[tap] / 8.0f})) << tap;
  }
}

TEST_F(D3D11GraphFilterTest, DownScaleByEightSendsSixteenOffsetsAndShrinksTheOutput) {
  const int source = PatternGraph(16, 16, false);
  const int destination = CreateDrawableGraph(16, 16, 1);
  GraphFilterJob job = Job(GRAPH_FILTER_DOWN_SCALE, source, destination, 16, 16);
  // Scale 8 on a 16 x 16 source gives a 2 x 2 output.
  job.scale = 8;
  ASSERT_EQ(Graphics_D3D11_ApplyDownScale(&job, 8), 0);
  int at = 0;
  // Sixteen (x, y) pairs, x varying fastest, from the grid -3, -1, 1, 3 over the texture's 16; the
  // first is (-0.1875, -0.1875).
  for (const float y : {-3.0f, -1.0f, 1.0f, 3.0f}) {
    for (const float x : {-3.0f, -1.0f, 1.0f, 3.0f}) {
      EXPECT_EQ(ConstantsAt(at, 2), Floats({x / 16, y / 16}));
      at += 2;
    }
  }
  // A 2 x 2 output at the destination point; the rest untouched.
  const std::vector<uint32_t> pixels = Pixels(destination, 0, 0, 3, 3);
  ASSERT_EQ(pixels.size(), 9u);
  EXPECT_NE(pixels[0] & 0xFF000000u, 0u);
  EXPECT_NE(pixels[4] & 0xFF000000u, 0u);
  EXPECT_EQ(pixels[2], 0u);
  EXPECT_EQ(pixels[8], 0u);
}

TEST_F(D3D11GraphFilterTest, TheBlendRatioGoesOutFourTimesAndTheBlendGraphIsTheSecondTexture) {
  const int source = PatternGraph(16, 16, false);
  const int blend = PatternGraph(16, 16, false);
  const int destination = CreateDrawableGraph(16, 16, 1);
  GraphFilterJob job = BlendJob(GRAPH_BLEND_ADD + GRAPH_BLEND_PMA_FIRST, source, blend, destination);
  // Expected at floats 0 to 3 as four copies of 0.25.
  job.blendRatio = 0.25f;
  ASSERT_EQ(Graphics_D3D11_ApplyBlendFilter(&job), 0);
  EXPECT_EQ(ConstantsAt(0, 4), Floats({0.25f, 0.25f, 0.25f, 0.25f}));
  // Blend graph at slot 1, nothing at slot 2.
  EXPECT_TRUE(seen.second);
  EXPECT_FALSE(seen.third);
  // A blend graph that is no graph: nothing drawn, and the pass fails.
  seen = SeenByShader{};
  // 12345 is not a handle here: the body refuses before drawing and returns -1.
  job.blendGraph = 12345;
  EXPECT_EQ(Graphics_D3D11_ApplyBlendFilter(&job), -1);
  EXPECT_EQ(seen.draws, 0);
}

TEST_F(D3D11GraphFilterTest, AChannelMixTradesImagesForThePassAndBack) {
  const int source = PatternGraph(16, 16, false);
  const int blend = CreateDrawableGraph(16, 16, 1);
  // Blend graph filled with red 0x10, green 0x20, blue 0x30 and alpha 0xFF.
  Graphics_Image_FillGraph(blend, 0x10, 0x20, 0x30, 0xFF);
  const int destination = CreateDrawableGraph(16, 16, 1);
  GraphFilterJob job = BlendJob(GRAPH_BLEND_RGBA_SELECT_MIX, source, blend, destination);
  // (4, 4, 4, 3): the blend graph's red into colour, the source's alpha:
  // swapped, the selectors now (0, 0, 0, 7), the blend graph read first.
  ASSERT_EQ(Graphics_D3D11_ApplyRGBAMixBlend(&job, 4, 4, 4, 3, 0), 0);
  // Selectors go out as value + 0.5: (0, 0, 0, 7) becomes 0.5, 0.5, 0.5, 7.5.
  EXPECT_EQ(ConstantsAt(0, 4), Floats({0.5f, 0.5f, 0.5f, 7.5f}));
  // The swap lasts only for the pass: the job's source and blend graph are as given afterwards.
  EXPECT_EQ(job.source, source);
  EXPECT_EQ(job.blendGraph, blend);
  // Texture 0 is now the blend graph, so the inverting shader writes 0xFF102030 inverted,
  // 0xFFEFDFCF.
  EXPECT_EQ(Pixels(destination, 5, 5, 6, 6), std::vector<uint32_t>{Inverted(0xFF102030u)});
  EXPECT_GE(GraphFilterShaderSlots.channelMixNamed[6], 0);  // "RGBAMix_SRSRSRBA.pso"
  // A blend graph of another size: the generic shader, selectors as given.
  const int smaller = PatternGraph(8, 16, false);
  job.blendGraph = smaller;
  ASSERT_EQ(Graphics_D3D11_ApplyRGBAMixBlend(&job, 0, 1, 2, 3, 0), 0);
  // Selectors 0, 1, 2, 3 unchanged, plus 0.5 each.
  EXPECT_EQ(ConstantsAt(0, 4), Floats({0.5f, 1.5f, 2.5f, 3.5f}));
  EXPECT_GE(GraphFilterShaderSlots.channelMixGeneric[0], 0);
}

TEST_F(D3D11GraphFilterTest, APackagedChannelMixWithoutItsCodeFailsAndLeavesTheGraphInPlace) {
  // One graph as both source and destination, so the run needs a work graph.
  const int graph = PatternGraph(16, 16, true);
  const int blend = PatternGraph(16, 16, false);
  const std::vector<uint32_t> before = Pixels(graph, 0, 0, 16, 16);
  GraphFilterJob job = BlendJob(GRAPH_BLEND_RGBA_SELECT_MIX, graph, blend, graph);
  // The entry without its code, as when the packaged code is not loaded.
  const D3D11ShaderCode kept = D3D11ShaderPackages.filterBlend[54];
  D3D11ShaderPackages.filterBlend[54] = D3D11ShaderCode{};
  // Drains the recorded draws so the count below is only this run's.
  TakeD3D11Draws();
  int result = 0;
  const std::vector<int> outputs = Run(&job, [&](GraphFilterJob* j) {
    return result = Graphics_D3D11_ApplyRGBAMixBlend(j, 0, 1, 2, 3, 0);
  });
  D3D11ShaderPackages.filterBlend[54] = kept;
  EXPECT_EQ(result, -1);
  // The single pass's output is recorded even though the body failed.
  EXPECT_EQ(outputs.size(), 1u);  // through a work graph
  // Nothing drawn, and nothing copied back over the graph.
  EXPECT_EQ(TakeD3D11Draws().size(), 0u);
  EXPECT_EQ(Pixels(graph, 0, 0, 16, 16), before);
  // The packaged slot stays empty after the failure, and nothing is logged for it.
  EXPECT_EQ(GraphFilterShaderSlots.channelMixPackaged[54], -1);
  EXPECT_EQ(LoggedText(), "");
}

// ---- Ambient occlusion -----------------------------------------------------

TEST_F(D3D11GraphFilterTest, TheOcclusionKernelKeepsItsLengthsAndFixedRows) {
  // 64 rows of four floats built by the backend.
  const float(&kernel)[64][4] = Graphics_D3D11_SSAOKernel();
  for (int i = 0; i < 64; ++i) {
    const float length =
        std::sqrt(kernel[i][0] * kernel[i][0] + kernel[i][1] * kernel[i][1] + kernel[i][2] * kernel[i][2]);
    // Lengths grow as 0.1 + 0.9 (i / 64)^2: row 0 at 0.1, row 32 at 0.325, row 63 near 0.972.
    EXPECT_NEAR(length, 0.1 + 0.9 * (i / 64.0) * (i / 64.0), 2e-5) << i;
    // The third component is never negative and the fourth is always 1.
    EXPECT_GE(kernel[i][2], 0.0f) << i;
    EXPECT_EQ(kernel[i][3], 1.0f) << i;
  }
  const std::vector<float> row0(kernel[0], kernel[0] + 4);
  const std::vector<float> row1(kernel[1], kernel[1] + 4);
  const std::vector<float> row32(kernel[32], kernel[32] + 4);
  const std::vector<float> row63(kernel[63], kernel[63] + 4);
  // Exact rows pin the generated values, so any change in how the kernel is made shows here.
  EXPECT_EQ(row0, Floats({-0.079099f, 0.057714f, 0.020306f, 1.0f}));
  EXPECT_EQ(row1, Floats({-0.026312f, 0.096703f, 0.000505f, 1.0f}));
  EXPECT_EQ(row32, Floats({0.004501f, 0.324601f, 0.015450f, 1.0f}));
  EXPECT_EQ(row63, Floats({-0.230385f, 0.924516f, 0.192770f, 1.0f}));
}

TEST_F(D3D11GraphFilterTest, OcclusionPassesSendTheirOwnInputs) {
  const int source = PatternGraph(16, 16, true);
  const int destination = CreateDrawableGraph(16, 16, 1);
  // A drawable graph with its own depth buffer: the passes read its depth.
  CreateGraphSettings settings{};
  // A drawable 32-bit graph with its own 32-bit depth buffer, whose depth view the occlusion
  // passes read.
  Graphics_Image_InitDrawableGraphSettings(&settings, 32, 1);
  settings.depthBuffer = 1;
  settings.depthBufferBits = 32;
  const int depth = Graphics_Image_MakeEmptyGraphWithParam(&settings, 16, 16, 1, 0, 0, 0, 0);
  GraphRecord* depthRecord = Graphics_Image_LookupGraphRecord(depth, 0);
  ASSERT_NE(depthRecord, nullptr);
  const uint64_t depthView =
      StandInId(Graphics_D3D11_TileTextures(&depthRecord->image->tiles[0])->depthView);
  // A zero id would mean no depth view was made.
  ASSERT_NE(depthView, 0u);
  const int colors = PatternGraph(16, 16, false);
  TakeD3D11Draws();
  DrawState& state = GraphicsDrawState;
  // Near 2, far 500 and a projection with m[0][0] = 2, m[2][3] = 1, m[3][2] = -4 and m[3][3] = 0,
  // which has an inverse.
  state.nearZ = 2.0;
  state.farZ = 500.0;
  Matrix4 projection{};
  MatrixIdentity(&projection);
  projection.m[0][0] = 2.0f;
  projection.m[2][3] = 1.0f;
  projection.m[3][2] = -4.0f;
  projection.m[3][3] = 0.0f;
  state.projectionF = projection;
  GraphFilterJob job = Job(GRAPH_FILTER_SSAO, source, destination, 16, 16);

  ASSERT_EQ(Graphics_D3D11_ApplySSAO(&job, depth, 1.0f, 2.0f, 3.0f, 4.0f, 0x00FF8000, 0.75f, colors),
            0);
  // Floats 0 to 3 the four given values, 4 and 5 near and far, 6 and 7 the 16 x 16 size.
  EXPECT_EQ(ConstantsAt(0, 8), Floats({1.0f, 2.0f, 3.0f, 4.0f, 2.0f, 500.0f, 16.0f, 16.0f}));
  for (int r = 0; r < 4; ++r) {
    // The projection from float 8, transposed: float 8 + r * 4 + c holds m[c][r].
    for (int c = 0; c < 4; ++c) EXPECT_EQ(Constants()[8 + r * 4 + c], projection.m[c][r]);
  }
  Matrix4 inverse{};
  ASSERT_EQ(MatrixInverse(&inverse, &projection), 0);
  for (int r = 0; r < 4; ++r) {
    // Its inverse from float 24, transposed the same way.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(Constants()[24 + r * 4 + c], inverse.m[c][r]);
  }
  const float(&kernel)[64][4] = Graphics_D3D11_SSAOKernel();
  // The kernel's 256 floats from float 40, so they end at float 295.
  EXPECT_EQ(std::memcmp(Constants() + 40, kernel, sizeof kernel), 0);
  EXPECT_TRUE(seen.third);  // the random vectors
  // Float 295 is row 63's fourth component, which is 1.
  EXPECT_EQ(seen.constants[295], 1.0f);
  std::vector<D3D11DrawRecord> draws = TakeD3D11Draws();
  ASSERT_EQ(draws.size(), 1u);
  // One draw, with the depth graph's depth view at pixel slot 1.
  EXPECT_EQ(draws[0].pixelViews[1], depthView);

  // A projection without an inverse: the identity in its place.
  std::memset(&state.projectionF, 0, sizeof state.projectionF);
  ASSERT_EQ(Graphics_D3D11_ApplySSAO(&job, depth, 1.0f, 2.0f, 3.0f, 4.0f, 0, 0.0f, colors), 0);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(Constants()[24 + i], i % 5 == 0 ? 1.0f : 0.0f) << i;

  // Pass 1: 0.1, then the size 16 x 16 at floats 4 and 5; no random vectors at slot 2, the depth
  // view still at slot 1.
  job.passIndex = 1;
  ASSERT_EQ(Graphics_D3D11_ApplySSAO(&job, depth, 1.0f, 2.0f, 3.0f, 4.0f, 0, 0.0f, colors), 0);
  EXPECT_EQ(ConstantsAt(0, 8), Floats({0.1f, 0.0f, 0.0f, 0.0f, 16.0f, 16.0f, 0.0f, 0.0f}));
  EXPECT_FALSE(seen.third);
  draws = TakeD3D11Draws();
  ASSERT_FALSE(draws.empty());
  EXPECT_EQ(draws.back().pixelViews[1], depthView);

  // Pass 2: colour 0x00FF8000 as 1.0, 128/255, 0 and 0, then 0.75 at float 4; the colour graph's
  // view at slot 1.
  job.passIndex = 2;
  ASSERT_EQ(Graphics_D3D11_ApplySSAO(&job, depth, 1.0f, 2.0f, 3.0f, 4.0f, 0x00FF8000, 0.75f, colors),
            0);
  EXPECT_EQ(ConstantsAt(0, 5), Floats({1.0f, 128.0f / 255.0f, 0.0f, 0.0f, 0.75f}));
  EXPECT_TRUE(seen.second);
  draws = TakeD3D11Draws();
  ASSERT_FALSE(draws.empty());
  GraphRecord* colorRecord = Graphics_Image_LookupGraphRecord(colors, 0);
  EXPECT_EQ(draws.back().pixelViews[1],
            StandInId(Graphics_D3D11_TileTextures(&colorRecord->image->tiles[0])->view));

  // Pass 3 returns 0 and draws nothing.
  job.passIndex = 3;
  EXPECT_EQ(Graphics_D3D11_ApplySSAO(&job, depth, 1.0f, 2.0f, 3.0f, 4.0f, 0, 0.0f, colors), 0);
  EXPECT_TRUE(TakeD3D11Draws().empty());
}

// ---- Work graphs -----------------------------------------------------------

TEST_F(D3D11GraphFilterTest, WorkGraphsArePowersOfTwoKeptBySlotAndChannelsAndMadeAgainWhenGone) {
  // 20 x 9 rounds up to powers of two, 32 x 16, and the graph is drawable.
  const int work = Graphics_D3D11_GetFilterWorkTexture(0, 20, 9, 0);
  ASSERT_GE(work, 0);
  int width = 0;
  int height = 0;
  GetGraphDimensions(work, &width, &height);
  EXPECT_EQ(width, 32);
  EXPECT_EQ(height, 16);
  GraphRecord* record = Graphics_Image_LookupGraphRecord(work, 0);
  ASSERT_NE(record, nullptr);
  EXPECT_NE(record->image->desc.drawable, 0);
  // The same size class and slot: the same graph.
  EXPECT_EQ(Graphics_D3D11_GetFilterWorkTexture(0, 32, 16, 0), work);
  // 17 x 16 rounds to the same 32 x 16 class, so it returns the same graph.
  EXPECT_EQ(Graphics_D3D11_GetFilterWorkTexture(0, 17, 16, 0), work);
  // The last argument picks a slot: slot 1 of the same size is a separate graph.
  const int other = Graphics_D3D11_GetFilterWorkTexture(0, 20, 9, 1);
  EXPECT_NE(other, work);
  // A first argument of 1 gives a one-channel graph, kept apart from the four-channel one.
  const int oneChannel = Graphics_D3D11_GetFilterWorkTexture(1, 20, 9, 0);
  EXPECT_NE(oneChannel, work);
  EXPECT_EQ(Graphics_Image_LookupGraphRecord(oneChannel, 0)->image->desc.channelCount, 1);
  // Deleted: a new one.
  DeleteGraphHandle(work);
  const int again = Graphics_D3D11_GetFilterWorkTexture(0, 20, 9, 0);
  EXPECT_GE(again, 0);
  EXPECT_NE(Graphics_Image_LookupGraphRecord(again, 0), nullptr);
  EXPECT_EQ(LoggedText(), "");
}

TEST_F(D3D11GraphFilterTest, AWorkGraphThatCannotBeMadeIsLoggedWithItsSize) {
  // The next texture creation fails with out of memory.
  AddD3DFault("ID3D11Device::CreateTexture2D", 1, E_OUTOFMEMORY);
  EXPECT_EQ(Graphics_D3D11_GetFilterWorkTexture(0, 100, 3, 1), -1);
  ClearD3DFaults();
  // The log gives the rounded size: 100 x 3 becomes 128 x 4.
  EXPECT_NE(LoggedText().find("作業用描画可能テクスチャの作成に失敗しました Size:128x4\n"),
            std::string::npos)
      << LoggedText();
}

// ---- Pass plans ------------------------------------------------------------

TEST_F(D3D11GraphFilterTest, BeginPlansPassesAndWorkGraphs) {
  struct Case {
    int blend;
    int type;
    int destX;
    int passes;
    int work;
  } const cases[] = {
      {0, GRAPH_FILTER_MONO, 0, 1, 0},      {0, GRAPH_FILTER_GAUSS, 0, 2, 1},
      {0, GRAPH_FILTER_SSAO, 0, 3, 1},      {0, GRAPH_FILTER_HSB, 0, 1, 0},
      {1, GRAPH_FILTER_GAUSS, 0, 1, 0},     {0, GRAPH_FILTER_MONO, 3, 1, 1},
  };
  for (const Case& c : cases) {
    // An 8 x 8 job from handle 1 to handle 2; only the pass count and the work flag are checked.
    GraphFilterJob job = Job(c.type, 1, 2, 8, 8);
    job.blendFlag = c.blend;
    job.destX = c.destX;
    // One pass and no work graph for mono and HSB, two passes with one for Gauss, three with one
    // for occlusion; the blend flag drops Gauss to one pass, and a destination x of 3 alone asks
    // for a work graph.
    EXPECT_EQ(Graphics_D3D11_BeginGraphFilter(&job, nullptr), 0);
    EXPECT_EQ(job.passCount, c.passes) << c.type;
    EXPECT_EQ(job.workFlag, c.work) << c.type;
  }
}

TEST_F(D3D11GraphFilterTest, AFilterInPlaceGoesThroughAWorkGraphAndIsCopiedBack) {
  const int graph = PatternGraph(16, 16, true);
  const std::vector<uint32_t> before = Pixels(graph, 0, 0, 16, 16);
  GraphFilterJob job = Job(GRAPH_FILTER_INVERT, graph, graph, 16, 16);
  const std::vector<int> outputs =
      Run(&job, [](GraphFilterJob* j) { return Graphics_D3D11_ApplyInvert(j, 0); });
  ASSERT_EQ(outputs.size(), 1u);
  // A filter in place writes into the 16 x 16 work graph of slot 1.
  EXPECT_EQ(outputs[0], Graphics_D3D11_GetFilterWorkTexture(0, 16, 16, 1));
  // The copy back leaves the graph holding its own pixels inverted.
  EXPECT_EQ(Pixels(graph, 0, 0, 16, 16), Inverted(before));
}

TEST_F(D3D11GraphFilterTest, AOnePassFilterBetweenDrawableGraphsWritesTheDestinationStraight) {
  const int source = PatternGraph(16, 16, true);
  const int destination = CreateDrawableGraph(16, 16, 1);
  GraphFilterJob job = Job(GRAPH_FILTER_INVERT, source, destination, 16, 16);
  TakeD3D11Draws();
  const std::vector<int> outputs =
      Run(&job, [](GraphFilterJob* j) { return Graphics_D3D11_ApplyInvert(j, 0); });
  // Drawable source and destination with one pass: the pass writes the destination itself.
  EXPECT_EQ(outputs, std::vector<int>{destination});
  // One draw, the filter's: nothing copied at the finish.
  EXPECT_EQ(TakeD3D11Draws().size(), 1u);
  EXPECT_EQ(Pixels(destination, 0, 0, 16, 16), Inverted(Pixels(source, 0, 0, 16, 16)));
}

TEST_F(D3D11GraphFilterTest, AnUndrawableDestinationTakesAWorkGraphAndTheCopyBack) {
  const int source = PatternGraph(16, 16, true);
  const int destination = PatternGraph(16, 16, false);
  GraphFilterJob job = Job(GRAPH_FILTER_INVERT, source, destination, 16, 16);
  const std::vector<int> outputs =
      Run(&job, [](GraphFilterJob* j) { return Graphics_D3D11_ApplyInvert(j, 0); });
  ASSERT_EQ(outputs.size(), 1u);
  // An undrawable destination cannot be drawn on, so the pass writes a work graph and Finish
  // copies it back.
  EXPECT_NE(outputs[0], destination);
  EXPECT_EQ(Pixels(destination, 0, 0, 16, 16), Inverted(Pixels(source, 0, 0, 16, 16)));
}

TEST_F(D3D11GraphFilterTest, GaussOnACellOfADividedImageCopiesItFirst) {
  // A 32 x 16 image divided into two 16 x 16 cells; the filter reads the
  // right one.
  BASEIMAGE image{};
  ASSERT_EQ(MakeBaseImageXRGB8(32, 16, &image), 0);
  for (int y = 0; y < 16; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.pixels) +
                                            static_cast<ptrdiff_t>(y) * image.pitch);
    // Red is x * 8 across the 32 columns, so the two halves differ.
    for (int x = 0; x < 32; ++x) row[x] = 0xFF000000u | static_cast<uint32_t>(x * 8) << 16 | 0x20;
  }
  const int whole = CreateGraphFromBaseImages(&image, nullptr, 0, 0);
  ReleaseBaseImage(&image);
  ASSERT_GE(whole, 0);
  // The 16 x 16 cell at x 16 of the whole image, its right half.
  const int cell = Graphics_Image_DeriveGraphRegionWithParam(0, 16, 16.0f, 0, 0.0f, 16, 16.0f, 16, 16.0f, whole, 0);
  ASSERT_GE(cell, 0);
  const int destination = CreateDrawableGraph(16, 16, 1);
  GraphFilterJob job = Job(GRAPH_FILTER_GAUSS, cell, destination, 16, 16);
  TakeD3D11Draws();
  const std::vector<int> outputs = RunGauss(&job);
  const int slot0 = Graphics_D3D11_GetFilterWorkTexture(0, 16, 16, 0);
  const int slot1 = Graphics_D3D11_GetFilterWorkTexture(0, 16, 16, 1);
  // Pass 0 writes work slot 0, pass 1 the destination.
  EXPECT_EQ(outputs, (std::vector<int>{slot0, destination}));
  // The copy of the cell into slot 1, then the two passes (the block reaches
  // the bottom: no extension).
  const std::vector<D3D11DrawRecord> draws = TakeD3D11Draws();
  // Three draws: the cell copied into slot 1, then pass 0 into slot 0, then pass 1 into the
  // destination.
  ASSERT_EQ(draws.size(), 3u);
  const auto targetOf = [](int graph) {
    GraphRecord* record = Graphics_Image_LookupGraphRecord(graph, 0);
    return StandInId(Graphics_D3D11_TileTextures(&record->image->tiles[0])->targets[0]);
  };
  EXPECT_EQ(draws[0].renderTargets[0], targetOf(slot1));
  EXPECT_EQ(draws[1].renderTargets[0], targetOf(slot0));
  EXPECT_EQ(draws[2].renderTargets[0], targetOf(destination));
  // Inverted twice: the cell itself.
  EXPECT_EQ(Pixels(destination, 0, 0, 16, 16), Pixels(whole, 16, 0, 32, 16));
}

TEST_F(D3D11GraphFilterTest, TwoPassesToAnotherPointReadWhatTheFirstWrote) {
  const int source = PatternGraph(16, 16, true);
  const int destination = CreateDrawableGraph(32, 32, 1);
  // An 8 x 8 block written at (20, 22) in a 32 x 32 destination.
  GraphFilterJob job = Job(GRAPH_FILTER_GAUSS, source, destination, 8, 8);
  job.destX = 20;
  job.destY = 22;
  const std::vector<int> outputs = RunGauss(&job);
  ASSERT_EQ(outputs.size(), 2u);
  // The first pass's work graph reaches the destination point.
  int width = 0;
  int height = 0;
  GetGraphDimensions(outputs[0], &width, &height);
  // The block reaches 20 + 8 = 28 across and 22 + 8 = 30 down, both rounded up to 32.
  EXPECT_EQ(width, 32);
  EXPECT_EQ(height, 32);
  // Inverted twice: the source rectangle itself, at the point.
  EXPECT_EQ(Pixels(destination, 20, 22, 28, 30), Pixels(source, 0, 0, 8, 8));
}

TEST_F(D3D11GraphFilterTest, GaussExtendsTheSourcesLastRowBelowTheBlock) {
  const int source = PatternGraph(16, 16, true);
  const int destination = CreateDrawableGraph(16, 16, 1);
  float weights[16] = {1.0f};
  GraphFilterJob job = Job(GRAPH_FILTER_GAUSS, source, destination, 16, 16);
  // Source rows 2 to 9, an 8-row block in a 16-row output.
  job.y1 = 2;
  job.y2 = 10;
  ASSERT_EQ(Graphics_D3D11_ApplyGaussBlur(&job, 8, 100.0f, weights), 0);
  // Rows 8 to 15 of the output repeat row 9 of the source.
  const std::vector<uint32_t> lastRow = Pixels(source, 0, 9, 16, 10);
  for (int y = 8; y < 16; ++y) EXPECT_EQ(Pixels(destination, 0, y, 16, y + 1), lastRow) << y;
  // Row 7 is the last filtered row, source row 9 inverted; the extension rows below it are not
  // inverted.
  EXPECT_EQ(Pixels(destination, 0, 7, 16, 8), Inverted(lastRow));
}

TEST_F(D3D11GraphFilterTest, OcclusionWritesTheDestinationThenWorkSlotZeroThenTheDestination) {
  const int source = PatternGraph(16, 16, true);
  const int destination = CreateDrawableGraph(16, 16, 1);
  const int depth = CreateDrawableGraph(16, 16, 1);
  GraphFilterJob job = Job(GRAPH_FILTER_SSAO, source, destination, 16, 16);
  const std::vector<int> outputs = Run(&job, [&](GraphFilterJob* j) {
    return Graphics_D3D11_ApplySSAO(j, depth, 0.0f, 0.0f, 0.0f, 0.0f, 0, 1.0f, source);
  });
  // Pass 0 writes the destination, pass 1 work slot 0 and pass 2 the destination again, each with
  // one draw.
  EXPECT_EQ(outputs, (std::vector<int>{destination, Graphics_D3D11_GetFilterWorkTexture(0, 16, 16, 0),
                                       destination}));
  EXPECT_EQ(seen.draws, 3);
}

// ---- Missing shaders and handles -------------------------------------------

TEST_F(D3D11GraphFilterTest, AMissingShaderIsLoggedAndTriedAgainOnTheNextCall) {
  const char* const none[] = {"Other.pso"};
  // An archive without the mono or channel-mix files.
  UseArchive(none, 1);
  const int source = PatternGraph(16, 16, false);
  const int destination = CreateDrawableGraph(16, 16, 1);
  GraphFilterJob job = Job(GRAPH_FILTER_MONO, source, destination, 16, 16);
  TakeD3D11Draws();
  EXPECT_EQ(Graphics_D3D11_ApplyMonoTone(&job, 0.0f, 0.0f), -1);
  // The failure is not remembered: the second call looks again, fails again and logs again, and
  // the slot stays -1.
  EXPECT_EQ(Graphics_D3D11_ApplyMonoTone(&job, 0.0f, 0.0f), -1);
  EXPECT_EQ(GraphFilterShaderSlots.mono, -1);
  job.blendFlag = 1;
  job.blendGraph = source;
  // Selectors 0, 0, 0, 7 with the last argument 1 ask for the "_PMA" form, which is missing too.
  EXPECT_EQ(Graphics_D3D11_ApplyRGBAMixBlend(&job, 0, 0, 0, 7, 1), -1);
  EXPECT_EQ(LoggedText(),
            "フィルター用シェーダーの作成に失敗しました Mono.pso\n"
            "フィルター用シェーダーの作成に失敗しました Mono.pso\n"
            "RGBAMixS フィルター用シェーダーの作成に失敗しました RGBAMix_SRSRSRBA_PMA.pso\n");
  // No failed body draws.
  EXPECT_EQ(TakeD3D11Draws().size(), 0u);
  // Once the file is there the next call makes it.
  UseArchive(kShaderNames, std::size(kShaderNames));
  job.blendFlag = 0;
  EXPECT_EQ(Graphics_D3D11_ApplyMonoTone(&job, 0.0f, 0.0f), 0);
  EXPECT_GE(GraphFilterShaderSlots.mono, 0);
  // Deleting the shader empties its slot.
  DeleteGraphHandle(GraphFilterShaderSlots.mono);
  EXPECT_EQ(GraphFilterShaderSlots.mono, -1);
}

TEST_F(D3D11GraphFilterTest, ThePassRefusesHandlesOfTheWrongKind) {
  const int source = PatternGraph(16, 16, false);
  const int destination = CreateDrawableGraph(16, 16, 1);
  GraphFilterJob job = Job(GRAPH_FILTER_MONO, source, destination, 16, 16);
  ASSERT_EQ(Graphics_D3D11_ApplyMonoTone(&job, 0.0f, 0.0f), 0);
  const int shader = GraphFilterShaderSlots.mono;
  TakeD3D11Draws();
  // The mono shader with the job's own graphs draws, the one draw counted below.
  EXPECT_EQ(Graphics_D3D11_DrawFilterPass(shader, &job, 0, 1, -1, 0, nullptr, -1, 0), 0);
  // A graph handle in the shader's place is refused.
  EXPECT_EQ(Graphics_D3D11_DrawFilterPass(source, &job, 0, 1, -1, 0, nullptr, -1, 0), -1);
  // 777, in either of the two further handle positions, is refused.
  EXPECT_EQ(Graphics_D3D11_DrawFilterPass(shader, &job, 0, 1, 777, 0, nullptr, -1, 0), -1);
  EXPECT_EQ(Graphics_D3D11_DrawFilterPass(shader, &job, 0, 1, -1, 0, nullptr, 777, 0), -1);
  // A shader handle as the source is refused.
  job.source = shader;
  EXPECT_EQ(Graphics_D3D11_DrawFilterPass(shader, &job, 0, 1, -1, 0, nullptr, -1, 0), -1);
  job.source = source;
  job.destination = source;  // not drawable
  EXPECT_EQ(Graphics_D3D11_DrawFilterPass(shader, &job, 0, 1, -1, 0, nullptr, -1, 0), -1);
  EXPECT_EQ(TakeD3D11Draws().size(), 1u);
  // A prepare of a source that is no graph fails.
  job.source = shader;
  int passSource = shader;
  int output = -1;
  // Prepare fails too when the source is not a graph.
  EXPECT_EQ(Graphics_D3D11_PrepareFilterPass(&job, &passSource, &output), -1);
}

TEST_F(D3D11GraphFilterTest, AFilterLeavesTheCachedDrawStateAsItWas) {
  const int source = PatternGraph(16, 16, false);
  const int destination = CreateDrawableGraph(16, 16, 1);
  GraphFilterJob job = Job(GRAPH_FILTER_MONO, source, destination, 16, 16);
  // The first call makes the shader, so the compared call below does not include its creation.
  ASSERT_EQ(Graphics_D3D11_ApplyMonoTone(&job, 0.0f, 0.0f), 0);  // the shader made
  // Committed so the cached state objects are settled before the snapshot.
  Graphics_D3D11_CommitStateObjects();
  const D3D11DeviceState before = D3D11State;
  const DrawState drawBefore = GraphicsDrawState;
  ASSERT_EQ(Graphics_D3D11_ApplyMonoTone(&job, 0.0f, 0.0f), 0);
  D3D11DeviceState after = D3D11State;
  // Only the filter constants' binding is new.
  after.psConstantBuffers[3] = before.psConstantBuffers[3];
  // Compared byte for byte: anything the filter changed and did not restore would show.
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  // The pass's draw is counted for the frame; nothing else of the draw state changes.
  DrawState drawAfter = GraphicsDrawState;
  // The filter's one draw is counted, and that count is set back before the comparison.
  EXPECT_EQ(drawAfter.drawCallCount, drawBefore.drawCallCount + 1);
  drawAfter.drawCallCount = drawBefore.drawCallCount;
  EXPECT_EQ(std::memcmp(&drawBefore, &drawAfter, sizeof drawBefore), 0);
}

TEST(D3D11GraphFilterWithoutDevice, BodiesRefuseAndTheStepsStillPlan) {
  // A plain test with no started fixture, so no device exists.
  ASSERT_EQ(D3D11_HasDevice(), 0);
  GraphFilterJob job{};
  job.type = GRAPH_FILTER_GAUSS;
  EXPECT_EQ(Graphics_D3D11_ApplyMonoTone(&job, 0.0f, 0.0f), -1);
  EXPECT_EQ(Graphics_D3D11_ApplyInvert(&job, 0), -1);
  EXPECT_EQ(Graphics_D3D11_ApplySSAO(&job, -1, 0, 0, 0, 0, 0, 0, -1), -1);
  // Planning needs no device: Gauss still gets two passes and Finish returns 0.
  EXPECT_EQ(Graphics_D3D11_BeginGraphFilter(&job, nullptr), 0);
  EXPECT_EQ(job.passCount, 2);
  EXPECT_EQ(Graphics_D3D11_FinishGraphFilter(&job, -1, -1), 0);
}

// ---- Resampling vertices ---------------------------------------------------

TEST(D3D11GraphFilterVertices, ResamplingCornersCarryShiftedCoordinates) {
  // Four corners of D3D11ResampleVertexFloats floats each.
  float vertices[4][D3D11ResampleVertexFloats];
  const float columns[2] = {-1.5f, -0.5f};
  const float rows[4] = {-1.5f, -0.5f, 0.5f, 1.5f};
  // A 40 x 20 target over a 16 x 8 texture, with two column offsets and four row offsets.
  Graphics_D3D11_MakeResampleVertices(vertices, 40, 20, 16.0f, 8.0f, columns, 2, rows, 4);
  const float positions[4][2] = {{0, 0}, {40, 0}, {0, 20}, {40, 20}};
  for (int v = 0; v < 4; ++v) {
    // Corner order is top left, top right, bottom left, bottom right.
    EXPECT_EQ(vertices[v][0], positions[v][0]);
    EXPECT_EQ(vertices[v][1], positions[v][1]);
    // Every corner has z 0.2 and w 1.
    EXPECT_EQ(vertices[v][2], 0.2f);
    EXPECT_EQ(vertices[v][3], 1.0f);
    const float u = (v & 1) != 0 ? 1.0f : 0.0f;
    const float t = (v & 2) != 0 ? 1.0f : 0.0f;
    for (int set = 0; set < 8; ++set) {
      // Set s pairs column s % 2 with row s / 2, in texels over the texture size; for set 5 at the
      // bottom-right corner, u is 1 - 0.5 / 16 = 0.96875 and t is 1 + 0.5 / 8 = 1.0625.
      EXPECT_EQ(vertices[v][5 + set * 2], u + columns[set % 2] / 16.0f) << v << " " << set;
      EXPECT_EQ(vertices[v][6 + set * 2], t + rows[set / 2] / 8.0f) << v << " " << set;
    }
  }
}

// Ending the drawing into a shadow map blurs it in place, both Gauss passes
// reading and writing through the map's own textures: the 8-pixel Gauss at
// the map's strength, as a graph of its size gets it; a strength of 0 leaves
// it alone.
TEST_F(D3D11GraphFilterTest, EndingAShadowMapsDrawingBlursItByItsStrength) {
  // A reference run: the 8-pixel Gauss at strength 250 on a 16 x 16 graph, one draw per pass.
  ASSERT_EQ(ApplyGraphFilter(PatternGraph(16, 16, false), GRAPH_FILTER_GAUSS, 8, 250), 0);
  ASSERT_EQ(seen.draws, 2);
  // The 8-pixel kernel's four weights: another width or strength changes them.
  const auto weights = [] { return std::vector<float>(seen.constants.begin(), seen.constants.begin() + 4); };
  const std::vector<float> expected = weights();
  ASSERT_EQ(ApplyGraphFilter(PatternGraph(16, 16, false), GRAPH_FILTER_GAUSS, 16, 250), 0);
  // Width 16 or strength 251 give other weights, so matching `expected` later shows width 8 at
  // strength 250.
  ASSERT_NE(weights(), expected);
  ASSERT_EQ(ApplyGraphFilter(PatternGraph(16, 16, false), GRAPH_FILTER_GAUSS, 8, 251), 0);
  ASSERT_NE(weights(), expected);

  const int map = AllocHandle(HandleTypeShadowMap, 0, -1);
  ShadowMapRecord* record = Graphics_ShadowMap_LookupRecord(map, 0);
  ASSERT_NE(record, nullptr);
  // 16 x 16, the same size as the reference graph.
  record->width = record->height = 16;
  record->depthBits = 16;
  ASSERT_EQ(Graphics_D3D11_CreateShadowMapTextures(record, 0), 0);
  // Strength 0 draws nothing; 250 draws both passes with the reference weights.
  for (const int strength : {0, 250}) {
    SCOPED_TRACE(strength);
    record->blurParam = strength;
    graphics_test::EnterShadowMapDrawing(map);
    seen = SeenByShader{};
    EXPECT_EQ(Graphics_ShadowMap_EndDraw(), 0);
    // Ending the drawing clears the shadow-map drawing flag.
    EXPECT_EQ(GraphicsDrawState.shadowMapDrawing, 0);
    EXPECT_EQ(seen.draws, strength == 0 ? 0 : 2);
    EXPECT_EQ(LoggedText(), "");
    if (strength != 0) {
      EXPECT_EQ(weights(), expected);
    }
  }
  // The map's handle is deleted through the same call graphs use.
  EXPECT_EQ(DeleteGraphHandle(map), 0);
}

}  // namespace
