// One Direct3D 9 body per graph filter and blend: pick the shader, write its
// pixel float registers into constant area 1 from c0, draw the pass quad and
// put the user's shader selection and registers back.
#include <cstring>

#include "Direct3D9/D3D9Device.h"
#include "Direct3D9/D3D9DrawSetup.h"
#include "Direct3D9/D3D9GraphFilter.h"
#include "Direct3D9/D3D9Shader.h"
#include "Direct3D9/D3D9ShaderConstant.h"
#include "Graphics/DrawState.h"
#include "Graphics/Graphs.h"
#include "Graphics/ShaderHandles.h"
#include "Graphics/ShaderSelection.h"
#include "Graphics/VertexRecords.h"
#include "Image/GraphFilter.h"
#include "Image/GraphFilterShaders.h"

using namespace platform;

namespace {

// Each Graphics_D3D9_Apply* body packs the filter's parameters into an array of four-float
// registers, describes the pass in a Pass record and hands it to RunPass. RunPass gets the shader
// through GraphFilter_ObtainShader, with MakeShader as the creation callback. It then saves the
// current shader selection, writes the registers as pixel float constants from c0 in area 1,
// selects the shader, optionally binds texture slot 1, draws the filter quad, and restores the
// selection and written registers in reverse. The two scaling bodies supply their own vertices
// built by ResampleQuad, and the Gauss blur adds a draw after its horizontal pass.
// kNoSecondTexture marks a pass that leaves texture slot 1 as it is.
constexpr int kNoSecondTexture = -3;

// One constant register of four floats; arrays of these are handed to SetArea as contiguous float
// data, one register per element.
struct Register {
  float v[4];
};

// Every lane the same value, e.g. Splat(0.5f) gives (0.5, 0.5, 0.5, 0.5).
Register Splat(float value) { return {{value, value, value, value}}; }
// The 0.299, 0.587, 0.114 luma weights with w zero, shared by several bodies as c0 or c1.
const Register kLuma = {{0.299f, 0.587f, 0.114f, 0.0f}};

// Copies four floats from color; a null pointer gives all zeros instead of reading it.
Register Color(const float* color) {
  Register r{};
  if (color != nullptr) std::memcpy(r.v, color, sizeof r.v);
  return r;
}

// 0xAARRGGBB as red, green, blue, alpha / 255.
Register ColorBytes(uint32_t color) {
  // Example: 0x80FF0000 gives (1, 0, 0, 128/255 ≈ 0.502), alpha moved from the top byte to the
  // last lane.
  return {{static_cast<float>((color >> 16) & 0xFF) / 255.0f,
           static_cast<float>((color >> 8) & 0xFF) / 255.0f,
           static_cast<float>(color & 0xFF) / 255.0f,
           static_cast<float>((color >> 24) & 0xFF) / 255.0f}};
}

// Packaged shaders are built from the numbered code table at their entry, returning -1 when that
// entry has no code; any other kind is created from its name.
int MakeShader(const FilterShader& shader) {
  if (shader.kind == FilterShaderKind_Packaged) {
    const uint8_t* code = D3D9ShaderPackages.numberedCode[shader.entry];
    if (code == nullptr) return -1;
    return CreatePixelShaderFromMemImage(code, D3D9ShaderPackages.numberedSize[shader.entry]);
  }
  return Graphics_D3D9_CreateFilterShader(shader.name, 1);
}

// Size of the graph's first draw-tile texture. Both outputs stay 1 when the graph, its tiles or
// the texture are missing or a dimension is not positive, so callers can divide by them.
void SourceTextureSize(int graph, int* width, int* height) {
  *width = 1;
  *height = 1;
  const GraphRecord* record = Graphics_Image_LookupGraphRecord(graph, 0);
  if (record == nullptr || record->drawTileCount <= 0) return;
  const TextureTile* tile = record->DrawTiles()[0].texture;
  if (tile == nullptr) return;
  if (tile->textureWidth > 0) *width = tile->textureWidth;
  if (tile->textureHeight > 0) *height = tile->textureHeight;
}

// One filter pass as RunPass reads it; a default Pass has no registers, saves one texture, leaves
// slot 1 alone, draws at scale 1 with the default quad.
struct Pass {
  FilterShader shader;
  bool bilinear = false;
  const Register* registers = nullptr;
  int registerCount = 0;
  // Count handed to SaveShaderSelection; bodies that use a second texture pass 2.
  int savedTextures = 1;
  int secondTexture = kNoSecondTexture;  // a handle, -1 to clear, or none
  // Passed to Graphics_D3D9_DrawFilterQuad; only the down-scale sets it above 1.
  int scale = 1;
  // Null draws the default quad; the scaling bodies point it at four ResampleVertex records.
  const void* customVertices = nullptr;
};

// The steps every body shares; `after` runs once the quad is drawn.
template <typename After>
int RunPass(GraphFilterJob* job, const Pass& pass, After after) {
  // Returns before any state is touched, so there is nothing to restore.
  if (D3D9_HasDevice() == 0) return -1;
  // Passes without bilinear set texture filter mode 0 first; bilinear passes keep the current
  // mode.
  if (!pass.bilinear) SetTextureFilterMode(0);
  int shader = -1;
  // A packaged shader with no code skips creation instead of failing, leaving shader at -1 so the
  // quad is drawn with pixel shader 0.
  const bool packagedMissing = pass.shader.kind == FilterShaderKind_Packaged &&
                               D3D9ShaderPackages.numberedCode[pass.shader.entry] == nullptr;
  if (!packagedMissing) {
    shader = GraphFilter_ObtainShader(pass.shader, &MakeShader);
    // A failed shader ends the pass before the selection is saved, so no restore is needed.
    if (shader < 0) return -1;
  }
  ShaderSelectionSave save{};
  // Saved before any constant, shader or texture change so the restore after the draw puts them
  // all back.
  Graphics_D3D9_SaveShaderSelection(&save, pass.savedTextures);
  Graphics_D3D9_ShaderConstSet_EnableAreas(3);
  // A register count of 0 writes nothing here and resets nothing below.
  if (pass.registerCount > 0) {
    Graphics_D3D9_ShaderConstSet_SetArea(&D3D9ShaderConstants, D3D9Const_PixelFloat, 1, 0,
                                         pass.registers, pass.registerCount, 1);
  }
  // Without the packaged code the pass runs with no pixel shader.
  SelectPixelShader(shader > 0 ? shader : 0);
  // Only a real handle or -1 changes slot 1; the kNoSecondTexture default leaves it.
  if (pass.secondTexture != kNoSecondTexture) SetShaderTextureSlot(1, pass.secondTexture);
  const int drawn = Graphics_D3D9_DrawFilterQuad(job, pass.scale, pass.customVertices);
  // The restore and the reset run whether or not the quad was drawn, and reset the same count that
  // was written.
  Graphics_D3D9_RestoreShaderSelection(&save);
  if (pass.registerCount > 0) {
    Graphics_D3D9_ShaderConstSet_ResetArea(&D3D9ShaderConstants, D3D9Const_PixelFloat, 1, 0,
                                           pass.registerCount);
  }
  // A pass the quad refused fails, so that the finish does not copy an
  // output nothing was drawn into over the destination.
  if (drawn != 0) return -1;
  // The follow-up runs only for a drawn pass, inside neither the saved selection nor the written
  // registers.
  after();
  return 0;
}

// For bodies with no follow-up draw.
int RunPass(GraphFilterJob* job, const Pass& pass) {
  return RunPass(job, pass, [] {});
}

// The resampling quad's vertex: position, colour and eight coordinate pairs.
struct ResampleVertex {
  // Pre-transformed position with rhw, as the half-pixel positions from ResampleQuad expect.
  float x, y, z, rhw;
  uint32_t diffuse;
  float uv[8][2];
};
// Four position floats, a 32-bit colour and sixteen coordinate floats make 21 four-byte values, 84
// bytes; the draw reads the quad from this layout through customVertices.
static_assert(sizeof(ResampleVertex) == 84, "resampling vertex layout");

// A quad over width x height from the output's top-left; each corner's sets
// hold the base coordinate shifted by (column, row) texels.
void ResampleQuad(int width, int height, int textureWidth, int textureHeight,
                  const float (*offsets)[2], int sets, ResampleVertex quad[4]) {
  // Bit 0 of k picks the right edge and bit 1 the bottom, so k = 0..3 are top-left, top-right,
  // bottom-left, bottom-right.
  for (int k = 0; k < 4; ++k) {
    ResampleVertex& vertex = quad[k];
    // Coordinate sets beyond `sets` stay zero.
    std::memset(&vertex, 0, sizeof vertex);
    const int right = k & 1;
    const int bottom = k >> 1;
    // Corners sit half a pixel back, e.g. width 100 spans x from -0.5 to 99.5.
    vertex.x = static_cast<float>(right != 0 ? width : 0) - 0.5f;
    vertex.y = static_cast<float>(bottom != 0 ? height : 0) - 0.5f;
    vertex.rhw = 1.0f;
    vertex.diffuse = 0xFFFFFFFFu;
    for (int s = 0; s < sets; ++s) {
      // The base coordinate runs 0 to 1 over the quad; an offset of -1.5 on a 256-wide texture
      // adds -1.5/256 ≈ -0.00586.
      vertex.uv[s][0] = static_cast<float>(right) + offsets[s][0] / textureWidth;
      vertex.uv[s][1] = static_cast<float>(bottom) + offsets[s][1] / textureHeight;
    }
  }
}

}  // namespace

int Graphics_D3D9_ApplyBlendFilter(GraphFilterJob* job) {
  // c0 is the blend ratio in every lane and c1 all ones.
  const Register registers[2] = {Splat(job->blendRatio), Splat(1.0f)};
  Pass pass;
  pass.shader = FilterShader_Blend(job->type);
  pass.bilinear = true;
  pass.registers = registers;
  pass.registerCount = 2;
  pass.savedTextures = 2;
  return RunPass(job, pass);
}

int Graphics_D3D9_ApplyRGBAMixBlend(GraphFilterJob* job, int redSelect, int greenSelect,
                                    int blueSelect, int alphaSelect, int pma) {
  const int selectors[4] = {redSelect, greenSelect, blueSelect, alphaSelect};
  // The plan picks the shader, rewrites the selectors and says whether source and blend graph must
  // trade places.
  const ChannelMixPlan plan =
      FilterShader_PlanChannelMix(*job, selectors, pma, FilterShader_ChannelMixSameSize(*job));
  Register registers[2] = {Splat(job->blendRatio), {}};
  // Half is added to each planned selector, e.g. selector 2 is written as 2.5.
  for (int i = 0; i < 4; ++i) registers[1].v[i] = static_cast<float>(plan.selectors[i]) + 0.5f;
  Pass pass;
  pass.shader = plan.shader;
  pass.registers = registers;
  pass.registerCount = 2;
  pass.savedTextures = 2;
  // Swaps job->source and job->blendGraph when the plan asks; run before and after the pass so the
  // job comes back as given even when the pass fails.
  const auto swap = [&] {
    if (plan.swap == 0) return;
    const int graph = job->source;
    job->source = job->blendGraph;
    job->blendGraph = graph;
  };
  // Checked here so that a missing device returns before the job is swapped.
  if (D3D9_HasDevice() == 0) return -1;
  swap();
  const int result = RunPass(job, pass);
  swap();
  return result;
}

int Graphics_D3D9_ApplyBicubicScaling(GraphFilterJob* job, int width, int height) {
  int tw = 1;
  int th = 1;
  SourceTextureSize(job->source, &tw, &th);
  // c0 holds the source texture size, c1.x two texels in u.
  const Register registers[2] = {{{static_cast<float>(tw), static_cast<float>(th), 0.0f, 0.0f}},
                                 {{2.0f / tw, 0.0f, 0.0f, 0.0f}}};
  // Rows outer, the two columns inner.
  float offsets[8][2];
  // Eight sets, rows outer and the columns -1.5 and -0.5 inner, e.g. set 5 is (-0.5, 0.5).
  const float rows[4] = {-1.5f, -0.5f, 0.5f, 1.5f};
  for (int r = 0; r < 4; ++r) {
    offsets[r * 2][0] = -1.5f, offsets[r * 2][1] = rows[r];
    offsets[r * 2 + 1][0] = -0.5f, offsets[r * 2 + 1][1] = rows[r];
  }
  ResampleVertex quad[4];
  // With the source texture size each offset becomes a whole-texel shift in u and v at every
  // corner.
  ResampleQuad(width, height, tw, th, offsets, 8, quad);
  Pass pass;
  pass.shader = FilterShader_Bicubic();
  pass.registers = registers;
  pass.registerCount = 2;
  pass.customVertices = quad;
  return RunPass(job, pass);
}

int Graphics_D3D9_ApplyLanczos3Scaling(GraphFilterJob* job, int width, int height) {
  int tw = 1;
  int th = 1;
  SourceTextureSize(job->source, &tw, &th);
  // c0 holds the source texture size, c1.x one texel in u.
  const Register registers[2] = {{{static_cast<float>(tw), static_cast<float>(th), 0.0f, 0.0f}},
                                 {{1.0f / tw, 0.0f, 0.0f, 0.0f}}};
  float offsets[6][2];
  // Six sets in column -0.5 at rows -2.5, -1.5, ..., 2.5.
  for (int r = 0; r < 6; ++r) offsets[r][0] = -0.5f, offsets[r][1] = static_cast<float>(r) - 2.5f;
  ResampleVertex quad[4];
  ResampleQuad(width, height, tw, th, offsets, 6, quad);
  Pass pass;
  pass.shader = FilterShader_Lanczos3();
  pass.registers = registers;
  pass.registerCount = 2;
  pass.customVertices = quad;
  return RunPass(job, pass);
}

int Graphics_D3D9_ApplyBrightClip(GraphFilterJob* job, int compare, float clipLevel, int fillFlag,
                                  const float* fillColor, int pma) {
  // Without a fill colour c2 is zeros rather than whatever was there.
  const Register registers[3] = {Splat(clipLevel), kLuma, Color(fillColor)};
  Pass pass;
  // The shader variant comes from the compare mode, fill flag and pma together.
  pass.shader = FilterShader_BrightClip(compare, fillFlag, pma);
  pass.registers = registers;
  pass.registerCount = 3;
  return RunPass(job, pass);
}

int Graphics_D3D9_ApplyBrightScale(GraphFilterJob* job, int minimum, int maximum, int pma) {
  // A maximum not above the minimum uses range 1 so the division stays finite.
  const int range = maximum > minimum ? maximum - minimum : 1;
  // Example: minimum 16, maximum 235 gives (16/255 ≈ 0.0627, 255/219 ≈ 1.164).
  const Register registers[1] = {
      {{static_cast<float>(minimum) / 255.0f, 255.0f / static_cast<float>(range), 0.0f, 0.0f}}};
  Pass pass;
  pass.shader = FilterShader_BrightScale(pma);
  pass.registers = registers;
  pass.registerCount = 1;
  return RunPass(job, pass);
}

int Graphics_D3D9_ApplyDownScale(GraphFilterJob* job, int factor) {
  int tw = 1;
  int th = 1;
  SourceTextureSize(job->source, &tw, &th);
  Register registers[16] = {};
  int count = 1;
  // Factors 4 and 8 get side by side tap offsets; any other factor writes one zero register.
  if (factor == 4 || factor == 8) {
    const int side = factor == 4 ? 2 : 4;
    count = side * side;
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        // Odd texel counts centred on zero: side 2 gives -1 and +1 over tw, side 4 gives -3, -1,
        // 1, 3 over tw, and likewise in v.
        registers[y * side + x].v[0] = static_cast<float>(2 * x - side + 1) / tw;
        registers[y * side + x].v[1] = static_cast<float>(2 * y - side + 1) / th;
      }
    }
  }
  Pass pass;
  pass.shader = FilterShader_DownScale(factor);
  pass.bilinear = true;
  pass.registers = registers;
  pass.registerCount = count;
  // A factor of zero or below draws at scale 1.
  pass.scale = factor > 0 ? factor : 1;
  return RunPass(job, pass);
}

int Graphics_D3D9_ApplyGaussBlur(GraphFilterJob* job, int width, float, const float* weights) {
  int tw = 1;
  int th = 1;
  SourceTextureSize(job->source, &tw, &th);
  // c0 is the texture size, c1..c4 the sixteen weights four to a register, c5..c20 the tap
  // offsets.
  Register registers[21] = {};
  registers[0].v[0] = static_cast<float>(tw);
  registers[0].v[1] = static_cast<float>(th);
  // Null weights leave c1..c4 zero.
  if (weights != nullptr) std::memcpy(&registers[1], weights, 16 * sizeof(float));
  // Pass index 0 is the horizontal pass, any other the vertical one.
  const bool vertical = job->passIndex != 0;
  for (int k = 0; k < 16; ++k) {
    // Tap 0 sits at 0 and tap k at 2k - 0.5 texels, e.g. k = 1 at 1.5 and k = 3 at 5.5, along v
    // for the vertical pass and u otherwise, the other lane 0.
    const float offset = k == 0 ? 0.0f : static_cast<float>(2 * k) - 0.5f;
    if (vertical) {
      registers[5 + k].v[1] = offset / th;
    } else {
      registers[5 + k].v[0] = offset / tw;
    }
  }
  Pass pass;
  pass.shader = FilterShader_Gauss(width);
  pass.bilinear = true;
  pass.registers = registers;
  pass.registerCount = 21;
  return RunPass(job, pass, [&] {
    if (vertical) return;
    // The horizontal pass repeats the block's last row down to the bottom of
    // its output texture, so the vertical taps below the block read it.
    GraphRecord* output = Graphics_Image_LookupGraphRecord(job->destination, 0);
    if (output == nullptr || output->drawTileCount <= 0) return;
    int otw = 1;
    int oth = 1;
    // The destination's texture size this time, since the strip is drawn into the output.
    SourceTextureSize(job->destination, &otw, &oth);
    const int w = job->x2 - job->x1;
    const int h = job->y2 - job->y1;
    const float left = static_cast<float>(job->destX) - 0.5f;
    const float right = static_cast<float>(job->destX + w) - 0.5f;
    // The strip starts at the block's bottom edge and runs down to the texture's last row.
    const float top = static_cast<float>(job->destY + h) - 0.5f;
    const float bottom = static_cast<float>(oth) - 0.5f;
    const float u0 = static_cast<float>(job->destX) / otw;
    const float u1 = static_cast<float>(job->destX + w) / otw;
    // The centre of the last row: its top edge would mix in the row above.
    const float v = (static_cast<float>(job->destY + h) - 0.5f) / oth;
    const VERTEX2D quad[4] = {{left, top, 0.0f, 1.0f, 0xFFFFFFFFu, u0, v},
                              {right, top, 0.0f, 1.0f, 0xFFFFFFFFu, u1, v},
                              {left, bottom, 0.0f, 1.0f, 0xFFFFFFFFu, u0, v},
                              {right, bottom, 0.0f, 1.0f, 0xFFFFFFFFu, u1, v}};
    // Drawn straight into the output record after the pass selection has been restored.
    Graphics_D3D9_DrawVertexList2D(quad, 4, D3DPT_TRIANGLESTRIP, output, 0, 0);
  });
}

int Graphics_D3D9_ApplyGradientMap(GraphFilterJob* job, int gradientGraph, int reverse, int pma) {
  const Register registers[1] = {kLuma};
  Pass pass;
  pass.shader = FilterShader_GradientMap(reverse, pma);
  pass.registers = registers;
  pass.registerCount = 1;
  pass.savedTextures = 2;
  // The gradient graph goes into slot 1, with c0 the luma weights.
  pass.secondTexture = gradientGraph;
  return RunPass(job, pass);
}

int Graphics_D3D9_ApplyHSBAdjust(GraphFilterJob* job, int mode, float hue, float saturation,
                                 float brightness, int pma) {
  // Positive saturation is multiplied by five, zero and negative values pass unchanged, e.g. 0.2
  // becomes 1.0.
  const float s = saturation > 0.0f ? saturation * 5.0f : saturation;
  const Register registers[3] = {{{hue, s, brightness, 0.0f}}, Splat(0.5f), Splat(1.0f)};
  Pass pass;
  // The shader depends on the mode and the pass index as well as pma.
  pass.shader = FilterShader_HSB(1, mode, job->passIndex, pma);
  pass.registers = registers;
  pass.registerCount = 3;
  return RunPass(job, pass);
}

int Graphics_D3D9_ApplyInvert(GraphFilterJob* job, int pma) {
  Pass pass;
  // No registers, so the pass writes and resets no constants.
  pass.shader = FilterShader_Invert(pma);
  return RunPass(job, pass);
}

int Graphics_D3D9_ApplyLevelAdjust(GraphFilterJob* job, float minimum, float maximum, float,
                                   float outputMinimum, float outputMaximum, int pma) {
  // c0 is (minimum, 1 / input range, output minimum, output maximum); e.g. minimum 0.2 and maximum
  // 0.6 give c0.y = 2.5.
  Register registers[1] = {{{minimum, 0.0f, outputMinimum, outputMaximum}}};
  if (maximum > minimum) {
    registers[0].v[1] = 1.0f / (maximum - minimum);
  } else {
    // An empty input range is a step at its one value, as in software:
    // values from the minimum up read the top of the lookup.
    registers[0].v[0] = minimum - 0.5f / 255.0f;
    // Half a step below the minimum times 510 is exactly 1: (0.5/255) × 510 = 1.
    registers[0].v[1] = 510.0f;
  }
  Pass pass;
  pass.shader = FilterShader_Level(pma);
  pass.bilinear = true;
  pass.registers = registers;
  pass.registerCount = 1;
  pass.savedTextures = 2;
  // The level lookup graph goes into slot 1 and is read with bilinear filtering.
  pass.secondTexture = GraphFilterShaderSlots.levelGammaGraph;
  return RunPass(job, pass);
}

int Graphics_D3D9_ApplyMonoTone(GraphFilterJob* job, float cb, float cr) {
  // c1 holds red, green and blue shifts from cb and cr, e.g. cb 0 and cr 0.1 give (0.1402,
  // -0.071414, 0).
  const Register registers[2] = {kLuma,
                                 {{1.402f * cr, 0.34414f * cb - 0.71414f * cr, 1.772f * cb, 0.0f}}};
  Pass pass;
  pass.shader = FilterShader_Mono();
  pass.registers = registers;
  pass.registerCount = 2;
  return RunPass(job, pass);
}

int Graphics_D3D9_ApplyPremultipliedAlpha(GraphFilterJob* job) {
  Pass pass;
  pass.shader = FilterShader_PremultipliedAlpha();
  return RunPass(job, pass);
}

int Graphics_D3D9_ApplyInterpolatedAlpha(GraphFilterJob* job) {
  Pass pass;
  pass.shader = FilterShader_InterpolatedAlpha();
  return RunPass(job, pass);
}

int Graphics_D3D9_ApplyColorReplacement(GraphFilterJob* job, uint32_t targetColor,
                                        uint32_t newColor, int pma) {
  // c0 is the colour to replace and c1 its replacement, each as red, green, blue, alpha in 0..1.
  const Register registers[2] = {ColorBytes(targetColor), ColorBytes(newColor)};
  Pass pass;
  pass.shader = FilterShader_Replacement(pma);
  pass.registers = registers;
  pass.registerCount = 2;
  return RunPass(job, pass);
}

int Graphics_D3D9_ApplyTwoColor(GraphFilterJob* job, float threshold, const float* darkColor,
                                const float* brightColor, int pma) {
  // The threshold rides in c0.w, scaled to 0..1, e.g. 128 gives ≈ 0.502; null colours become
  // zeros.
  const Register registers[3] = {{{0.299f, 0.587f, 0.114f, threshold / 255.0f}}, Color(darkColor),
                                 Color(brightColor)};
  Pass pass;
  pass.shader = FilterShader_TwoColor(pma);
  pass.registers = registers;
  pass.registerCount = 3;
  return RunPass(job, pass);
}

int Graphics_D3D9_ApplyYUVToRGB(GraphFilterJob* job, int uvGraph) {
  Register registers[1] = {};
  int count = 0;
  // The two RRA types may run without a uv graph.
  const bool rra = job->type == GRAPH_FILTER_YUV_TO_RGB_RRA ||
                   job->type == GRAPH_FILTER_Y2UV1_TO_RGB_RRA;
  const GraphRecord* luma = Graphics_Image_LookupGraphRecord(job->source, 0);
  const GraphRecord* uv = uvGraph != -1 ? Graphics_Image_LookupGraphRecord(uvGraph, 0) : nullptr;
  // Registers are written only with a luma graph and either a uv graph or an RRA type; otherwise
  // count stays 0 and no constant is written.
  if (luma != nullptr && (uv != nullptr || rra)) {
    int ytw = 1;
    int yth = 1;
    SourceTextureSize(job->source, &ytw, &yth);
    // Fraction of the luma texture the graph covers, e.g. 640 of 1024 gives 0.625 and c0.z =
    // 0.3125.
    const float ry = static_cast<float>(luma->width) / ytw;
    registers[0].v[2] = ry * 0.5f;
    if (uv != nullptr) {
      int utw = 1;
      int uth = 1;
      SourceTextureSize(uvGraph, &utw, &uth);
      const float ru = static_cast<float>(uv->width) / utw;
      const float rv = static_cast<float>(uv->height) / uth;
      // uv coverage over luma coverage, e.g. uv 320 of 512 (0.625) against luma 0.625 gives c0.x =
      // 1.
      registers[0].v[0] = ru / ry;
      registers[0].v[1] = rv / (static_cast<float>(luma->height) / yth);
      registers[0].v[3] = ru * 0.5f;
    }
    count = 1;
  }
  Pass pass;
  pass.shader = FilterShader_YUVToRGB(job->type, uvGraph);
  pass.registers = registers;
  pass.registerCount = count;
  pass.savedTextures = 2;
  // A uvGraph of -1 clears slot 1 rather than leaving it.
  pass.secondTexture = uvGraph;
  return RunPass(job, pass);
}
