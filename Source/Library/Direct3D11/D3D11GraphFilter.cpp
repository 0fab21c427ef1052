// The filter and blend bodies of Direct3D 11: each makes its shader on first
// use, writes its inputs into the filter constant buffer and draws its pass.
#include "Direct3D11/D3D11GraphFilter.h"

#include <initializer_list>
#include <utility>

#include "Direct3D11/D3D11ConstantBuffer.h"
#include "Direct3D11/D3D11Device.h"
#include "Direct3D11/D3D11GraphFilterPass.h"
#include "Direct3D11/D3D11Shader.h"
#include "Graphics/DrawState.h"
#include "Graphics/Graphs.h"
#include "Graphics/ShaderHandles.h"
#include "Image/ColorFormat.h"
#include "Image/GraphFilter.h"
#include "Image/GraphFilterShaders.h"
#include "Matrix.h"

namespace {

// The BT.601 luma weights; the fourth weight of 0 keeps alpha out of the brightness.
constexpr float kLuma[4] = {0.299f, 0.587f, 0.114f, 0.0f};

// How a body draws its pass.
struct PassSetup {
  int sampling = 0;
  int scale = 1;
  int extraGraph = -1;
  int extraView = 0;
  const float* vertices = nullptr;
  int thirdGraph = -1;
  int thirdTexture = 0;
};

int MakeShader(const FilterShader& shader) {
  // A packaged choice is built from the embedded code at its entry index; any other kind is
  // compiled by name.
  if (shader.kind == FilterShaderKind_Packaged) {
    const D3D11ShaderCode& code = D3D11ShaderPackages.filterBlend[shader.entry];
    return CreatePixelShaderFromMemImage(code.code, code.size);
  }
  return Graphics_D3D11_CreateFilterShader(shader.name, 1);
}

// MakeShader is handed over as the builder for the shader of a choice.
int ObtainShader(const FilterShader& shader) { return GraphFilter_ObtainShader(shader, MakeShader); }

// Floats from an offset of the filter constants.
void Put(int offset, std::initializer_list<float> values) {
  float* constants = Graphics_D3D11_FilterConstants();
  if (constants == nullptr) return;
  for (const float value : values) {
    if (offset >= 0 && offset < D3D11FilterConstantFloats) constants[offset] = value;
    ++offset;
  }
}

void PutFour(int offset, const float* values) {
  // values must hold at least four floats.
  Put(offset, {values[0], values[1], values[2], values[3]});
}

// The body's common end: the constants sent when it wrote any, the pass
// drawn. A pass the draw refused reports -1, so that the finish does not
// copy an output nothing was drawn into over the destination.
int Issue(int shader, GraphFilterJob* job, const PassSetup& setup, bool constantsWritten) {
  // A body that wrote no constants skips the upload.
  if (constantsWritten) Graphics_D3D11_UploadFilterConstants();
  return Graphics_D3D11_DrawFilterPass(shader, job, setup.sampling, setup.scale, setup.extraGraph,
                                       setup.extraView, setup.vertices, setup.thirdGraph,
                                       setup.thirdTexture);
}

// The shader of a choice, or -1 without a device or the shader.
int Start(const FilterShader& choice) {
  if (D3D11_HasDevice() == 0) return -1;
  return ObtainShader(choice);
}

// The pass source's texture size; 1 x 1 when it cannot be read, so that
// nothing divides by 0.
void SourceTextureSize(const GraphFilterJob& job, float* width, float* height) {
  *width = 1.0f;
  *height = 1.0f;
  // A graph is looked up first and a shadow map only if there is no graph. The size is the first
  // tile's texture size, not the image size.
  if (GraphRecord* graph = Graphics_Image_LookupGraphRecord(job.source, 0)) {
    if (graph->image != nullptr && graph->image->tiles != nullptr) {
      *width = static_cast<float>(graph->image->tiles[0].textureWidth);
      *height = static_cast<float>(graph->image->tiles[0].textureHeight);
    }
  } else if (ShadowMapRecord* shadowMap = Graphics_ShadowMap_LookupRecord(job.source, 0)) {
    *width = static_cast<float>(shadowMap->width);
    *height = static_cast<float>(shadowMap->height);
  }
  // A zero or negative size read from a record also falls back to 1.
  if (*width <= 0.0f) *width = 1.0f;
  if (*height <= 0.0f) *height = 1.0f;
}

float ByteUnit(uint32_t color, int shift) {
  // For example, 0x80 at the chosen shift gives 128 / 255, about 0.502.
  return static_cast<float>((color >> shift) & 0xFF) / 255.0f;
}

// Red, green, blue, alpha of 0xAARRGGBB as 0..1.
void PutColorCode(int offset, uint32_t color) {
  // 0xAARRGGBB is reordered to red, green, blue, alpha: 0xFF00FF00 becomes 0, 1, 0, 1.
  Put(offset, {ByteUnit(color, 16), ByteUnit(color, 8), ByteUnit(color, 0), ByteUnit(color, 24)});
}

int Resample(GraphFilterJob* job, const FilterShader& choice, int width, int height,
             float columnStep, std::initializer_list<float> columns,
             std::initializer_list<float> rows) {
  const int shader = Start(choice);
  if (shader < 0) return -1;
  float tw = 1.0f;
  float th = 1.0f;
  SourceTextureSize(*job, &tw, &th);
  // Constants 0..3 are texture width, texture height, columnStep divided by the width, and 0.
  // Bicubic with width 256 sends 256, th, 2/256, 0.
  Put(0, {tw, th, columnStep / tw, 0.0f});
  float vertices[4][D3D11ResampleVertexFloats];
  // The column and row offsets go in as pointer and count, so each list may have any length.
  Graphics_D3D11_MakeResampleVertices(vertices, width, height, tw, th, columns.begin(),
                                      static_cast<int>(columns.size()), rows.begin(),
                                      static_cast<int>(rows.size()));
  PassSetup setup;
  setup.vertices = &vertices[0][0];
  return Issue(shader, job, setup, true);
}

}  // namespace

int Graphics_D3D11_ApplyBlendFilter(GraphFilterJob* job) {
  // Start returns -1 both without a device and without the shader; every body below stops there.
  const int shader = Start(FilterShader_Blend(job->type));
  if (shader < 0) return -1;
  const float ratio = job->blendRatio;
  // The blend ratio fills all four floats of the first constant vector.
  Put(0, {ratio, ratio, ratio, ratio});
  PassSetup setup;
  setup.sampling = job->samplingFlag;
  return Issue(shader, job, setup, true);
}

int Graphics_D3D11_ApplyRGBAMixBlend(GraphFilterJob* job, int redSelect, int greenSelect,
                                     int blueSelect, int alphaSelect, int pma) {
  if (D3D11_HasDevice() == 0) return -1;
  // The selectors are taken by the plan, and the plan's own selectors are the ones sent to the
  // shader.
  const int selectors[4] = {redSelect, greenSelect, blueSelect, alphaSelect};
  const ChannelMixPlan plan =
      FilterShader_PlanChannelMix(*job, selectors, pma, FilterShader_ChannelMixSameSize(*job));
  int shader = -1;
  const bool packaged = plan.shader.kind == FilterShaderKind_Packaged;
  // A packaged choice whose code size is 0 leaves shader at -1.
  if (!packaged || D3D11ShaderPackages.filterBlend[plan.shader.entry].size > 0) {
    shader = ObtainShader(plan.shader);
    if (shader < 0) return -1;
  }
  // Without the packaged code the pass is issued without a shader: the draw
  // refuses it, nothing is drawn and the pass fails.
  Put(0, {plan.selectors[0] + 0.5f, plan.selectors[1] + 0.5f, plan.selectors[2] + 0.5f,
          plan.selectors[3] + 0.5f});
  PassSetup setup;
  setup.sampling = job->samplingFlag;
  // When the plan asks for it, the source and blend graphs trade places for the pass only.
  if (plan.swap != 0) std::swap(job->source, job->blendGraph);
  const int drawn = Issue(shader, job, setup, true);
  // The swap is undone even when the pass fails, so the job is unchanged when this returns.
  if (plan.swap != 0) std::swap(job->source, job->blendGraph);
  return drawn;
}

int Graphics_D3D11_ApplyBicubicScaling(GraphFilterJob* job, int width, int height) {
  // Bicubic uses a column step of 2 with two column offsets and four row offsets.
  return Resample(job, FilterShader_Bicubic(), width, height, 2.0f, {-1.5f, -0.5f},
                  {-1.5f, -0.5f, 0.5f, 1.5f});
}

int Graphics_D3D11_ApplyLanczos3Scaling(GraphFilterJob* job, int width, int height) {
  // Lanczos3 uses a column step of 1 with one column offset and six row offsets.
  return Resample(job, FilterShader_Lanczos3(), width, height, 1.0f, {-0.5f},
                  {-2.5f, -1.5f, -0.5f, 0.5f, 1.5f, 2.5f});
}

int Graphics_D3D11_ApplyBrightClip(GraphFilterJob* job, int compare, float clipLevel,
                                   int fillFlag, const float* fillColor, int pma) {
  const int shader = Start(FilterShader_BrightClip(compare, fillFlag, pma));
  if (shader < 0) return -1;
  Put(0, {clipLevel, clipLevel, clipLevel, clipLevel});
  PutFour(4, kLuma);
  // Without a fill colour, floats 8..11 are neither written nor cleared and keep what the buffer
  // held.
  if (fillColor != nullptr) PutFour(8, fillColor);
  return Issue(shader, job, PassSetup{}, true);
}

int Graphics_D3D11_ApplyBrightScale(GraphFilterJob* job, int minimum, int maximum, int pma) {
  const int shader = Start(FilterShader_BrightScale(pma));
  if (shader < 0) return -1;
  // The front end keeps the maximum above the minimum; a range of at least
  // one step keeps the scale finite all the same.
  const int range = maximum > minimum ? maximum - minimum : 1;
  // For example, minimum 16 and maximum 235 give range 219, which sends 16/255 ≈ 0.063 and 255/219
  // ≈ 1.164.
  Put(0, {static_cast<float>(minimum) / 255.0f, 255.0f / static_cast<float>(range), 0.0f, 0.0f});
  return Issue(shader, job, PassSetup{}, true);
}

int Graphics_D3D11_ApplyDownScale(GraphFilterJob* job, int factor) {
  const int shader = Start(FilterShader_DownScale(factor));
  if (shader < 0) return -1;
  float tw = 1.0f;
  float th = 1.0f;
  SourceTextureSize(*job, &tw, &th);
  // Factor 4 sends four diagonal offsets of one texel; with a 256 texture, each component is
  // ±1/256.
  if (factor == 4) {
    Put(0, {-1.0f / tw, -1.0f / th, 1.0f / tw, -1.0f / th, -1.0f / tw, 1.0f / th, 1.0f / tw,
            1.0f / th});
  } else if (factor == 8) {
    // Factor 8 sends a 4 x 4 grid of offsets at -3, -1, 1 and 3 texels, rows outermost. That is 16
    // pairs in floats 0..31.
    int offset = 0;
    for (const float y : {-3.0f, -1.0f, 1.0f, 3.0f}) {
      for (const float x : {-3.0f, -1.0f, 1.0f, 3.0f}) {
        Put(offset, {x / tw, y / th});
        offset += 2;
      }
    }
  } else {
    // Any other factor sends one zero offset.
    Put(0, {0.0f, 0.0f});
  }
  PassSetup setup;
  setup.sampling = 1;
  // The factor is passed as the pass's scale, with sampling 1.
  setup.scale = factor;
  return Issue(shader, job, setup, true);
}

int Graphics_D3D11_ApplyFloatColorScale(GraphFilterJob* job, const float* scale) {
  const int shader = Start(FilterShader_FloatColorScale());
  if (shader < 0) return -1;
  // A null scale writes nothing and, through Issue, uploads nothing.
  if (scale != nullptr) {
    PutFour(0, scale);
    PutFour(4, scale + 4);
  }
  return Issue(shader, job, PassSetup{}, scale != nullptr);
}

int Graphics_D3D11_ApplyGaussBlur(GraphFilterJob* job, int width, float, const float* weights) {
  const int shader = Start(FilterShader_Gauss(width));
  if (shader < 0) return -1;
  float tw = 1.0f;
  float th = 1.0f;
  SourceTextureSize(*job, &tw, &th);
  if (weights != nullptr) {
    // The 16 weights fill floats 0..15 in four PutFour calls.
    for (int i = 0; i < 16; i += 4) PutFour(i, weights + i);
  }
  // Pass 0 runs horizontally; any other pass index runs vertically.
  const bool horizontal = job->passIndex == 0;
  for (int tap = 0; tap < 16; ++tap) {
    // Between two texels from the second tap on: 0, 1.5, 3.5, ... 29.5.
    const float offset = tap == 0 ? 0.0f : static_cast<float>(tap * 2) - 0.5f;
    if (horizontal) {
      // Each tap's offset pair sits at 16 + 2 × tap, in texture units; with width 512, tap 1 gives
      // 1.5/512.
      Put(16 + tap * 2, {offset / tw, 0.0f});
    } else {
      Put(16 + tap * 2, {0.0f, offset / th});
    }
  }
  PassSetup setup;
  setup.sampling = 1;
  const int drawn = Issue(shader, job, setup, true);
  // The last-row step follows only a horizontal pass that drew.
  if (horizontal && drawn == 0) Graphics_D3D11_ExtendFilterLastRow(job);
  return drawn;
}

int Graphics_D3D11_ApplyGradientMap(GraphFilterJob* job, int gradientGraph, int reverse, int pma) {
  const int shader = Start(FilterShader_GradientMap(reverse, pma));
  if (shader < 0) return -1;
  PutFour(0, kLuma);
  PassSetup setup;
  // The gradient graph is bound as the extra graph.
  setup.extraGraph = gradientGraph;
  return Issue(shader, job, setup, true);
}

int Graphics_D3D11_ApplyHSBAdjust(GraphFilterJob* job, int mode, float hue, float saturation,
                                  float brightness, int pma) {
  const int shader = Start(FilterShader_HSB(2, mode, job->passIndex, pma));
  if (shader < 0) return -1;
  // Only a positive saturation is scaled by 5, so 0.2 becomes 1.0 while -0.5 stays -0.5.
  const float s = saturation > 0.0f ? saturation * 5.0f : saturation;
  // Floats 0..3 carry hue, saturation and brightness; 4..7 are all 0.5, and 8..11 are all 1.
  Put(0, {hue, s, brightness, 0.0f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f});
  return Issue(shader, job, PassSetup{}, true);
}

int Graphics_D3D11_ApplyInvert(GraphFilterJob* job, int pma) {
  const int shader = Start(FilterShader_Invert(pma));
  if (shader < 0) return -1;
  // These three bodies write no constants, so nothing is uploaded for them.
  return Issue(shader, job, PassSetup{}, false);
}

int Graphics_D3D11_ApplyPremultipliedAlpha(GraphFilterJob* job) {
  const int shader = Start(FilterShader_PremultipliedAlpha());
  if (shader < 0) return -1;
  return Issue(shader, job, PassSetup{}, false);
}

int Graphics_D3D11_ApplyInterpolatedAlpha(GraphFilterJob* job) {
  const int shader = Start(FilterShader_InterpolatedAlpha());
  if (shader < 0) return -1;
  return Issue(shader, job, PassSetup{}, false);
}

int Graphics_D3D11_ApplyLevelAdjust(GraphFilterJob* job, float minimum, float maximum, float,
                                    float outputMinimum, float outputMaximum, int pma) {
  const int shader = Start(FilterShader_Level(pma));
  if (shader < 0) return -1;
  // With minimum 0.2 and maximum 0.6, this sends 0.2 and 1/0.4 = 2.5. The gamma argument is not
  // used here.
  if (maximum > minimum) {
    Put(0, {minimum, 1.0f / (maximum - minimum), outputMinimum, outputMaximum});
  } else {
    // An empty input range is a step at its one value, as in software: the
    // minimum itself already maps to the top of the lookup.
    Put(0, {minimum - 0.5f / 255.0f, 65536.0f, outputMinimum, outputMaximum});
  }
  PassSetup setup;
  setup.sampling = 1;
  // The level lookup graph comes from the shared shader slots, not from the caller.
  setup.extraGraph = GraphFilterShaderSlots.levelGammaGraph;
  return Issue(shader, job, setup, true);
}

int Graphics_D3D11_ApplyMonoTone(GraphFilterJob* job, float cb, float cr) {
  const int shader = Start(FilterShader_Mono());
  if (shader < 0) return -1;
  PutFour(0, kLuma);
  // These are the YCbCr-to-RGB chroma terms; cb 0 and cr 0.1 give 0.1402, -0.0714 and 0.
  Put(4, {1.402f * cr, 0.34414f * cb - 0.71414f * cr, 1.772f * cb, 0.0f});
  return Issue(shader, job, PassSetup{}, true);
}

int Graphics_D3D11_ApplyColorReplacement(GraphFilterJob* job, uint32_t targetColor,
                                         uint32_t newColor, int pma) {
  const int shader = Start(FilterShader_Replacement(pma));
  if (shader < 0) return -1;
  // The target colour fills floats 0..3 and the new colour fills 4..7.
  PutColorCode(0, targetColor);
  PutColorCode(4, newColor);
  return Issue(shader, job, PassSetup{}, true);
}

int Graphics_D3D11_ApplySSAO(GraphFilterJob* job, int depthGraph, float p1, float p2, float p3,
                             float p4, int colorCode, float colorStrength, int colorGraph) {
  if (D3D11_HasDevice() == 0) return -1;
  const int pass = job->passIndex;
  // A pass index outside 0..2 reports 0 without drawing anything.
  if (pass < 0 || pass > 2) return 0;
  const int shader = ObtainShader(FilterShader_SSAO(pass));
  if (shader < 0) return -1;
  float tw = 1.0f;
  float th = 1.0f;
  SourceTextureSize(*job, &tw, &th);
  PassSetup setup;
  if (pass == 0) {
    const DrawState& state = GraphicsDrawState;
    // Pass 0 layout: 0..3 hold p1..p4, 4..5 near and far, 6..7 the texture size, 8..23 the
    // transposed projection, 24..39 its inverse, and 40.. the 64-sample kernel. Put drops any
    // float past the buffer's capacity.
    Put(0, {p1, p2, p3, p4, static_cast<float>(state.nearZ), static_cast<float>(state.farZ), tw,
            th});
    float* constants = Graphics_D3D11_FilterConstants();
    if (constants != nullptr) {
      Graphics_D3D11_WriteTransposed(constants + 8, state.projectionF);
      // A projection without an inverse sends the identity in its place.
      Matrix4 inverse{};
      if (MatrixInverse(&inverse, &state.projectionF) != 0) MatrixIdentity(&inverse);
      Graphics_D3D11_WriteTransposed(constants + 24, inverse);
      const float(&kernel)[64][4] = Graphics_D3D11_SSAOKernel();
      for (int i = 0; i < 64; ++i) PutFour(40 + i * 4, kernel[i]);
    }
    // Depth is bound as the extra view and the random graph as the third texture.
    setup.extraGraph = depthGraph;
    setup.extraView = 1;
    setup.thirdGraph = Graphics_Image_GetSSAORandomGraph();
    setup.thirdTexture = 1;
  } else if (pass == 1) {
    // Pass 1 sends 0.1 and the texture size at floats 4..5, with depth as the extra view.
    Put(0, {0.1f, 0.0f, 0.0f, 0.0f, tw, th, 0.0f, 0.0f});
    setup.extraGraph = depthGraph;
    setup.extraView = 1;
  } else {
    int red = 0;
    int green = 0;
    int blue = 0;
    // Pass 2 splits colorCode into 0..255 channels and sends each divided by 255, with
    // colorStrength at float 4.
    SplitColorCode(static_cast<uint32_t>(colorCode), &red, &green, &blue);
    Put(0, {red / 255.0f, green / 255.0f, blue / 255.0f, 0.0f, colorStrength});
    setup.extraGraph = colorGraph;
  }
  return Issue(shader, job, setup, true);
}

int Graphics_D3D11_ApplyTwoColor(GraphFilterJob* job, float threshold, const float* darkColor,
                                 const float* brightColor, int pma) {
  const int shader = Start(FilterShader_TwoColor(pma));
  if (shader < 0) return -1;
  // The threshold is scaled to 0..1, so 128 gives about 0.502. Dark and bright colours go to 4..7
  // and 8..11 only when given.
  Put(0, {kLuma[0], kLuma[1], kLuma[2], threshold / 255.0f});
  if (darkColor != nullptr) PutFour(4, darkColor);
  if (brightColor != nullptr) PutFour(8, brightColor);
  return Issue(shader, job, PassSetup{}, true);
}

int Graphics_D3D11_ApplyYUVToRGB(GraphFilterJob* job, int uvGraph) {
  const int shader = Start(FilterShader_YUVToRGB(job->type, uvGraph));
  if (shader < 0) return -1;
  const bool rra =
      job->type == GRAPH_FILTER_YUV_TO_RGB_RRA || job->type == GRAPH_FILTER_Y2UV1_TO_RGB_RRA;
  bool written = false;
  const GraphRecord* luma = Graphics_Image_LookupGraphRecord(job->source, 0);
  // Constants are written only when there is a UV graph or an RRA type, and the luma graph has a
  // tile; otherwise nothing is uploaded.
  if ((uvGraph >= 0 || rra) && luma != nullptr && luma->image != nullptr &&
      luma->image->tiles != nullptr) {
    const TextureTile& lumaTile = luma->image->tiles[0];
    // ry is the share of the texture the luma image covers: width 1920 in a 2048 texture gives
    // 0.9375.
    const float ry = static_cast<float>(luma->width) / static_cast<float>(lumaTile.textureWidth);
    const GraphRecord* uv = uvGraph >= 0 ? Graphics_Image_LookupGraphRecord(uvGraph, 0) : nullptr;
    if (uv != nullptr && uv->image != nullptr && uv->image->tiles != nullptr) {
      const TextureTile& uvTile = uv->image->tiles[0];
      const float ru = static_cast<float>(uv->width) / static_cast<float>(uvTile.textureWidth);
      const float rv = static_cast<float>(uv->height) / static_cast<float>(uvTile.textureHeight);
      const float ryh =
          static_cast<float>(luma->height) / static_cast<float>(lumaTile.textureHeight);
      // With a UV graph, floats 0..3 are the UV-to-luma coverage ratios across and down, then half
      // of ry and half of ru.
      Put(0, {ru / ry, rv / ryh, ry * 0.5f, ru * 0.5f});
    } else {
      // Without a usable UV graph, only half of ry is sent, at float 2.
      Put(0, {0.0f, 0.0f, ry * 0.5f, 0.0f});
    }
    written = true;
  }
  PassSetup setup;
  setup.extraGraph = uvGraph;
  return Issue(shader, job, setup, written);
}
