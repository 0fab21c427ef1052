// Blend and texture-stage application of the Direct3D 9 backend.
#include "Direct3D9/D3D9Blend.h"

#include <cmath>
#include <cstring>

#include "Direct3D9/D3D9Batch.h"
#include "Direct3D9/D3D9Caps.h"
#include "Direct3D9/D3D9Device.h"
#include "Direct3D9/D3D9RenderState.h"
#include "Direct3D9/D3D9Shader.h"
#include "Direct3D9/D3D9ShaderConstant.h"
#include "Direct3D9/D3D9Texture.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/Graphs.h"
#include "Model/ModelHooks.h"

using namespace platform;

namespace {

// The table's -1 leaves a factor as the device has it; SendState sends nothing for it unless
// forced.
constexpr int K = -1;  // keep the device value
constexpr int ZERO = D3DBLEND_ZERO, ONE = D3DBLEND_ONE, SRCC = D3DBLEND_SRCCOLOR,
              ISRCC = D3DBLEND_INVSRCCOLOR, SRCA = D3DBLEND_SRCALPHA,
              ISRCA = D3DBLEND_INVSRCALPHA, DSTA = D3DBLEND_DESTALPHA,
              IDSTA = D3DBLEND_INVDESTALPHA, DSTC = D3DBLEND_DESTCOLOR,
              IDSTC = D3DBLEND_INVDESTCOLOR;
constexpr int ADD = D3DBLENDOP_ADD, REVSUB = D3DBLENDOP_REVSUBTRACT;

}  // namespace

// One row per blend mode, picked by ChooseMode; mode 3 is swapped for 16 where the device
// subtracts natively, and mode 32 takes its enable, factors and operations from the custom blend
// instead of its row.
const D3D9BlendRow BlendModeTableD3D9[D3D9BlendModes] = {
    {K, K, ADD, K, K, ADD, 0, 0, 0, 1},                      // 0
    {SRCA, ISRCA, ADD, SRCA, ISRCA, ADD, 0, 1, 0, 1},        // 1
    {SRCA, ONE, ADD, SRCA, ONE, ADD, 0, 1, 0, 1},            // 2
    {IDSTC, ZERO, ADD, IDSTA, ZERO, ADD, 0, 1, 0, 1},        // 3
    {ZERO, SRCC, ADD, ZERO, SRCA, ADD, 0, 1, 0, 0},          // 4
    {SRCA, ONE, ADD, SRCA, ONE, ADD, 0, 1, 0, 1},            // 5
    {K, K, ADD, K, K, ADD, 0, 0, 0, 1},                      // 6
    {K, K, ADD, K, K, ADD, 0, 0, 0, 1},                      // 7
    {ZERO, ONE, ADD, ZERO, ONE, ADD, 0, 1, 0, 0},            // 8
    {IDSTC, ZERO, ADD, IDSTA, ZERO, ADD, 0, 1, 0, 0},        // 9
    {SRCA, ISRCA, ADD, SRCA, ISRCA, ADD, 2, 1, 0, 1},        // 10
    {ZERO, SRCC, ADD, ZERO, SRCA, ADD, 1, 1, 0, 1},          // 11
    {SRCA, ISRCA, ADD, SRCA, ISRCA, ADD, 3, 1, 0, 1},        // 12
    {SRCA, ONE, ADD, SRCA, ONE, ADD, 3, 1, 0, 1},            // 13
    {ONE, ZERO, ADD, ONE, ZERO, ADD, 0, 1, 0, 0},            // 14
    {ONE, ISRCA, ADD, ONE, ISRCA, ADD, 0, 1, 0, 0},          // 15
    {SRCA, ONE, REVSUB, SRCA, ONE, REVSUB, 0, 1, 0, 1},      // 16
    {ONE, ISRCA, ADD, ONE, ISRCA, ADD, 4, 1, 0, 1},          // 17
    {ONE, ONE, ADD, ONE, ONE, ADD, 4, 1, 0, 1},              // 18
    {ONE, ONE, REVSUB, ONE, ONE, REVSUB, 4, 1, 0, 1},        // 19
    {ONE, ISRCA, ADD, ONE, ISRCA, ADD, 5, 1, 0, 1},          // 20
    {ONE, ISRCA, ADD, ONE, ISRCA, ADD, 6, 1, 0, 1},          // 21
    {ONE, ONE, ADD, ONE, ONE, ADD, 6, 1, 0, 1},              // 22
    {ZERO, ZERO, ADD, ZERO, ZERO, ADD, 0, 1, 0, 0},          // 23
    {ONE, ISRCA, ADD, ONE, ISRCA, ADD, 0, 1, 0, 0},          // 24
    {ONE, ONE, ADD, ZERO, ONE, ADD, 0, 1, 0, 0},             // 25
    {DSTC, ISRCA, ADD, ZERO, ONE, ADD, 0, 1, 1, 0},          // 26
    {ZERO, ISRCC, ADD, ZERO, ISRCA, ADD, 0, 1, 1, 0},        // 27
    {SRCA, ISRCA, ADD, ONE, ISRCA, ADD, 0, 1, 1, 0},         // 28
    {SRCA, ONE, ADD, ONE, ONE, ADD, 0, 1, 1, 0},             // 29
    {DSTC, ISRCA, ADD, ISRCA, ISRCA, ADD, 0, 1, 1, 0},       // 30
    {ONE, ISRCC, ADD, ISRCC, ISRCC, ADD, 0, 1, 1, 0},        // 31
    {SRCA, ISRCA, ADD, SRCA, ISRCA, ADD, 0, 1, 0, 0},        // 32
    {ZERO, ONE, ADD, ONE, ZERO, ADD, 0, 1, 1, 0},            // 33
    {ZERO, ONE, ADD, IDSTA, ZERO, ADD, 0, 1, 1, 0},          // 34
    {ZERO, ONE, ADD, ZERO, SRCA, ADD, 0, 1, 1, 0},           // 35
    {ZERO, SRCA, ADD, IDSTA, ZERO, ADD, 0, 1, 1, 0},         // 36
    {ZERO, SRCA, ADD, ZERO, SRCA, ADD, 0, 1, 1, 0},          // 37
};

namespace {

// A stage value of L is never sent, so the device keeps whatever it had for that state.
constexpr uint16_t L = D3D9StageLeave;
constexpr uint16_t TEX = D3DTA_TEXTURE, DIF = D3DTA_DIFFUSE, TF = D3DTA_TFACTOR,
                   CUR = D3DTA_CURRENT, COMP = D3DTA_COMPLEMENT, AREP = D3DTA_ALPHAREPLICATE;
constexpr uint16_t DISABLE = D3DTOP_DISABLE, SEL1 = D3DTOP_SELECTARG1, SEL2 = D3DTOP_SELECTARG2,
                   MOD = D3DTOP_MODULATE, MOD2 = D3DTOP_MODULATE2X, MOD4 = D3DTOP_MODULATE4X,
                   OPADD = D3DTOP_ADD, SUB = D3DTOP_SUBTRACT,
                   BLENDDIF = D3DTOP_BLENDDIFFUSEALPHA, BLENDTF = D3DTOP_BLENDFACTORALPHA,
                   BLENDCUR = D3DTOP_BLENDCURRENTALPHA;

struct Op {
  uint16_t op, arg1, arg2;
};

// Built stages leave their result in CURRENT, the register the draw's colour
// comes from.
constexpr TextureStageEntry Stage(int coords, Op color, Op alpha) {
  // Texture field 0 and result 0 (CURRENT); the texture coordinate index is the one given.
  return {0, coords, 0, alpha.arg1, alpha.arg2, alpha.op, color.arg1, color.arg2, color.op};
}
// Index and result -1 are never sent, and both operations disabled end the stage chain at this
// stage.
constexpr TextureStageEntry kDisabledStage{0, -1, -1, L, L, DISABLE, L, L, DISABLE};

struct StageList {
  TextureStageEntry stages[D3D9MaxStages];
  int count;
  // Stages are appended in the order they run, and count is the number built.
  constexpr void Add(const TextureStageEntry& entry) { stages[count++] = entry; }
};

constexpr void Finish(D3D9StageArray& out, const StageList& list) {
  for (int s = 0; s < D3D9MaxStages; ++s) out[s] = s < list.count ? list.stages[s] : kDisabledStage;
  // Inside the table, the count travels in stage 0's texture field; CopyStages reads it back and
  // clears the field.
  out[0].texture = list.count;
}

// Stages after the texture work that give the variant its colour treatment,
// used where the texture stages leave the plain colour in CURRENT.
constexpr void AddVariantStages(StageList& list, int variant) {
  const Op keepAlpha{SEL1, CUR, L};
  // Each added stage reads the coordinates of its own stage number. Variant 1 blends toward the
  // factor colour by CURRENT's alpha, 2 and 5 complement the colour, 3 and 6 multiply by the
  // factor four times, and 4 to 6 also premultiply by the alpha, so 5 and 6 add two stages.
  const int coords = list.count;
  if (variant == 1) list.Add(Stage(coords, {BLENDCUR, CUR, TF}, keepAlpha));
  if (variant == 2 || variant == 5) list.Add(Stage(coords, {SEL1, uint16_t(CUR | COMP), L}, keepAlpha));
  if (variant == 3 || variant == 6) list.Add(Stage(coords, {MOD4, CUR, TF}, keepAlpha));
  if (variant >= 4) list.Add(Stage(coords, {MOD, CUR, uint16_t(CUR | AREP)}, keepAlpha));
}

// Texture without blend texture.
constexpr StageList PlainStages(int variant, int modulate, int parameter, int alphaMode) {
  StageList list{};
  // Alpha mode 0 takes the diffuse alpha (SEL2 picks DIF); the other modes take the texture's
  // alpha, multiplied by diffuse when the parameter flag is set.
  Op alpha{SEL2, TEX, DIF};
  if (alphaMode != 0) alpha = parameter != 0 ? Op{MOD, TEX, DIF} : Op{SEL1, TEX, DIF};
  // Variants 2 and 5 complement the texture colour inside stage 0, and 3 and 6 multiply by diffuse
  // four times whatever modulate says, so only variants 1 and 4 to 6 need a second stage.
  const bool inverted = variant == 2 || variant == 5;
  const uint16_t texture = inverted ? uint16_t(TEX | COMP) : TEX;
  Op color = modulate != 0 ? Op{MOD, texture, DIF} : Op{SEL1, texture, DIF};
  if (variant == 3 || variant == 6) color = {MOD4, TEX, DIF};
  list.Add(Stage(0, color, alpha));
  const Op keepAlpha{SEL1, CUR, L};
  if (variant == 1) list.Add(Stage(1, {BLENDCUR, CUR, TF}, keepAlpha));
  // Premultiplied by the alpha the pixel ends with.
  if (variant >= 4) list.Add(Stage(1, {MOD, CUR, uint16_t(CUR | AREP)}, keepAlpha));
  return list;
}

// Texture and blend texture of a kind; stage 0 samples coordinates 0 (the
// blend graph's pair) unless said otherwise.
constexpr StageList BlendStages(int variant, int kind, int modulate, int parameter, int alphaMode) {
  StageList list{};
  const bool scaled = modulate != 0 || parameter != 0;
  if (kind == 0) {
    // Kind 0 cross-fades: stage 0 takes the blend texture, stage 1 mixes it (weight: the factor's
    // alpha) with the image (weight: the rest), and a third stage multiplies by diffuse when
    // vertex colour or diffuse alpha is used.
    list.Add(Stage(0, {SEL1, TEX, L}, {SEL1, TEX, L}));
    list.Add(Stage(1, {BLENDTF, CUR, TEX}, {BLENDTF, CUR, TEX}));
    if (scaled) list.Add(Stage(2, {MOD, CUR, DIF}, {MOD, CUR, DIF}));
  } else if (kind == 1) {
    // The wipe's alpha; the blend texture's alpha moved by the factor. The
    // operations of stages 0 and 1 change at run time for wide ranges.
    list.Add(Stage(0, {SEL2, TEX, DIF}, {OPADD, TEX, TF}));
    // With the alpha channel, stage 1 has no texture and only multiplies the wipe's alpha by
    // diffuse; stage 2 samples the image on coordinates 1 and multiplies its alpha in, matching
    // imageStage 2 in PlanBlendTextured and RebindTexturesOnly.
    if (alphaMode == 1) {
      // The image's own alpha counts too: the image moves to stage 2.
      list.Add(Stage(1, {SEL1, CUR, L}, {MOD, CUR, DIF}));
      list.Add(Stage(1, modulate != 0 ? Op{MOD, TEX, CUR} : Op{SEL1, TEX, CUR}, {MOD, TEX, CUR}));
    } else {
      list.Add(Stage(1, modulate != 0 ? Op{MOD, TEX, DIF} : Op{SEL1, TEX, DIF}, {MOD, CUR, DIF}));
    }
  } else {
    // Kind 2 samples the image first, on coordinates 1, and then multiplies CURRENT's alpha by the
    // blend texture's alpha on coordinates 0.
    list.Add(Stage(1, {SEL1, TEX, L}, {SEL1, TEX, L}));
    list.Add(Stage(0, {SEL1, CUR, L}, {MOD, CUR, TEX}));
    if (scaled) list.Add(Stage(2, {MOD, CUR, DIF}, {MOD, CUR, DIF}));
  }
  AddVariantStages(list, variant);
  return list;
}

constexpr D3D9FixedFunctionStages BuildStageTable() {
  // 7 variants × 4 kinds (0 plain, 1 to 3 the blend kinds 0 to 2) × 2 × 2 × 3 alpha modes give 336
  // stage sets, all built at compile time.
  D3D9FixedFunctionStages table{};
  for (int variant = 0; variant < 7; ++variant)
    for (int kind = 0; kind < 4; ++kind)
      for (int modulate = 0; modulate < 2; ++modulate)
        for (int parameter = 0; parameter < 2; ++parameter)
          for (int alphaMode = 0; alphaMode < 3; ++alphaMode) {
            const StageList list =
                kind == 0 ? PlainStages(variant, modulate, parameter, alphaMode)
                          : BlendStages(variant, kind - 1, modulate, parameter, alphaMode);
            Finish(table.entries[variant][kind][modulate][parameter][alphaMode], list);
          }
  return table;
}

constexpr D3D9StageSet BuildSubtract() {
  // Mode 3 without native subtraction: one stage passes the diffuse colour and alpha, and row 3's
  // factors (inverse destination colour and zero) produce the result.
  D3D9StageSet set{};
  StageList list{};
  list.Add(Stage(0, {SEL1, DIF, L}, {SEL2, L, DIF}));
  Finish(set.stages, list);
  return set;
}

}  // namespace

// constinit makes both tables constant-initialised, so they are complete before any code reads
// them.
constinit const D3D9FixedFunctionStages FixedFunctionStageTable = BuildStageTable();
constinit const D3D9StageSet D3D9SubtractEmulationStages = BuildSubtract();

namespace {

// What one application sends, gathered before anything is sent.
struct BlendPlan {
  // True for the pixel-shader path, which binds a shader instead of sending texture stage
  // operations.
  bool programmable;
  int alphaTestEnable;
  int alphaRef;
  int alphaFunc;
  int blendEnable;
  int separateEnable;
  uint32_t factor;
  int srcBlend, destBlend, blendOp;
  int srcBlendAlpha, destBlendAlpha, blendOpAlpha;
  int stageCount;
  // Stages and textures from 0 up to this count are walked: one more than the stages built, so
  // that a disabled stage ends the chain.
  int process;  // stages to process
  int checkFrom;  // the unforced walk may stop from this stage on
  TextureStageEntry stages[D3D9MaxStages];
  IDirect3DBaseTexture9* textures[D3D9MaxStages];
  IDirect3DPixelShader9* shader;
};

D3D9RenderStateCache& Cache() { return D3D9RenderState; }
D3D9DrawSettings2DRecord& Settings() { return D3D9DrawSettings2D; }
bool Forced() { return D3D9RenderState.force != 0; }

int MapFactor(int code) {
  static constexpr int kFactors[11] = {ZERO, ONE, SRCC, ISRCC, SRCA, ISRCA,
                                       DSTC, IDSTC, DSTA, IDSTA, D3DBLEND_SRCALPHASAT};
  // Custom codes 0 to 10 map in table order, so 4 and 5 give source alpha and inverse source
  // alpha; any other code gives ZERO.
  return code >= 0 && code < 11 ? kFactors[code] : ZERO;
}
int MapOperation(int code) {
  static constexpr int kOperations[5] = {ADD, D3DBLENDOP_SUBTRACT, REVSUB, D3DBLENDOP_MIN,
                                         D3DBLENDOP_MAX};
  // Codes 0 to 4 map to add, subtract, reverse subtract, min and max; any other code adds.
  return code >= 0 && code < 5 ? kOperations[code] : ADD;
}

void CopyStages(BlendPlan& plan, const D3D9StageArray& stages) {
  std::memcpy(plan.stages, stages, sizeof plan.stages);
  // The count comes out of stage 0's texture field, which is then cleared so that it is not taken
  // for a texture.
  plan.stageCount = static_cast<int>(stages[0].texture);
  plan.stages[0].texture = 0;
}

// The batch's texture mode; the write position follows the new index.
void SetBatchTextureMode(int mode) {
  D3D9VertexBatchRecord& batch = D3D9Batch;
  batch.textureMode = mode;
  // Index 5 has no array, so the write position is left as it was; otherwise it lands vertexCount
  // strides into the new kind's array, e.g. 3 vertices of mode 2 put it at byte 120.
  const int index = Graphics_D3D9_BatchIndex(batch.dimension, mode);
  if (batch.arrays[index] != nullptr)
    batch.writePosition = batch.arrays[index] + batch.vertexCount * D3D9BatchKinds[index].stride;
}

void SendTexture(int stage, IDirect3DBaseTexture9* texture) {
  D3D9Dev_SetTexture(static_cast<DWORD>(stage), texture);
  // Stages 0 to 3 also bind the same texture to the matching vertex texture sampler, and the cache
  // records it either way.
  if (stage < 4) D3D9Dev_SetTexture(D3DVERTEXTEXTURESAMPLER0 + static_cast<DWORD>(stage), texture);
  Cache().stages[stage].texture = texture;
}
void RebindTexture(int stage, IDirect3DBaseTexture9* texture) {
  if (Cache().stages[stage].texture != texture) SendTexture(stage, texture);
}

// Step 3: only the textures changed.
void RebindTexturesOnly() {
  const D3D9DrawSettings2DRecord& settings = Settings();
  // Each texture goes to the stage PlanBlendTextured gives it for the same kind and alpha channel,
  // so the stages already built stay valid; a kind other than 0 or 1 takes the last branch, as
  // kind 2 does there.
  if (settings.blendTexture == nullptr) {
    RebindTexture(0, settings.texture);
  } else if (settings.blendGraphKind == 0) {
    RebindTexture(0, settings.blendTexture);
    RebindTexture(1, settings.texture);
  } else if (settings.blendGraphKind == 1) {
    RebindTexture(0, settings.blendTexture);
    RebindTexture(settings.useAlphaChannel == 1 ? 2 : 1, settings.texture);
  } else {
    RebindTexture(0, settings.texture);
    RebindTexture(1, settings.blendTexture);
  }
}

// The row's mode for the draw settings (step 4).
int ChooseMode() {
  const D3D9DrawSettings2DRecord& settings = Settings();
  // Out-of-range modes fall back to 0, and a draw target with alpha turns 0 into 14.
  int mode = settings.blendMode >= 0 && settings.blendMode < D3D9BlendModes ? settings.blendMode : 0;
  if (mode == 0 && settings.targetHasAlpha != 0) mode = 14;
  // Textured modes 0 and 14 switch to alpha blending (mode 1) for a wipe, for a cross-fade or
  // kind-2 blend with alpha test or alpha channel, and for a plain texture with an alpha channel;
  // e.g. mode 0 on an alpha target with such a texture goes 0, 14, then 1.
  if (settings.texture != nullptr && (mode == 0 || mode == 14)) {
    const bool blendTexture = settings.blendTexture != nullptr;
    const int kind = settings.blendGraphKind;
    const bool anyAlpha = settings.useAlphaTest == 1 || settings.useAlphaChannel == 1;
    if ((blendTexture && kind == 1) || (blendTexture && (kind == 0 || kind == 2) && anyAlpha) ||
        (!blendTexture && settings.useAlphaChannel == 1))
      mode = 1;
  }
  if (mode == 3 && D3D9DeviceCaps.nativeSubtractBlend != 0) mode = 16;
  return mode;
}

IDirect3DBaseTexture9* WhiteTexture() {
  // Opens the scene before fetching the white graph's texture, which may come back null.
  Graphics_D3D9_BeginSceneIfNeeded();
  return Graphics_D3D9_GraphTexture(Graphics_Image_GetWhiteGraph());
}

// Step 5: no texture.
void PlanUntextured(BlendPlan& plan, int mode, int variant) {
  SetBatchTextureMode(0);
  D3D9Batch.discard = 0;
  plan.alphaTestEnable = 0;
  // The shader path builds no stages; the variant alone picks the shader.
  if (plan.programmable) {
    plan.shader = D3D9Shaders.untextured[variant][0];
    plan.stageCount = 0;
    return;
  }
  // Mode 3 only arrives here without native subtraction, since ChooseMode turns it into 16
  // otherwise.
  if (mode == 3) {
    CopyStages(plan, D3D9SubtractEmulationStages.stages);
    return;
  }
  // Without a texture, the stage passes diffuse (SEL2 picks its second argument); each variant
  // reworks the diffuse colour in stage 0, and only variant 6 adds a second stage that
  // premultiplies.
  const Op alpha{SEL2, TEX, DIF};
  Op color{SEL2, TEX, DIF};
  IDirect3DBaseTexture9* white = nullptr;
  switch (variant) {
    case 1: color = {BLENDDIF, DIF, TF}; break;
    case 2: color = {SEL1, uint16_t(DIF | COMP), L}; break;
    case 3:
    case 6:
      // Without the white graph the factor colour (white) stands in for it.
      white = WhiteTexture();
      color = {MOD4, DIF, white != nullptr ? TEX : TF};
      break;
    case 4: color = {MOD, DIF, uint16_t(DIF | AREP)}; break;
    case 5: color = {MOD, uint16_t(DIF | COMP), uint16_t(DIF | AREP)}; break;
    default: break;
  }
  StageList list{};
  list.Add(Stage(0, color, alpha));
  if (variant == 6) list.Add(Stage(1, {MOD, CUR, uint16_t(DIF | AREP)}, {SEL1, CUR, L}));
  D3D9StageArray stages;
  Finish(stages, list);
  CopyStages(plan, stages);
  // Only variants 3 and 6 bind a texture here; the others leave stage 0 without one.
  plan.textures[0] = white;
}

// Colour argument 1 of the texture becomes the factor colour (step 6).
void IgnoreTextureColour(TextureStageEntry& stage) {
  // Only an argument 1 that selects the texture changes, and modifier bits such as complement
  // stay, so variants 2 and 5 invert the factor colour instead.
  if ((stage.colorArg1 & D3DTA_SELECTMASK) == TEX)
    stage.colorArg1 = static_cast<uint16_t>((stage.colorArg1 & ~D3DTA_SELECTMASK) | TF);
}

// Step 6: texture without blend texture.
void PlanTextured(BlendPlan& plan, const D3D9BlendRow& row, int variant) {
  const D3D9DrawSettings2DRecord& settings = Settings();
  SetBatchTextureMode(1);
  D3D9Batch.discard = 0;
  // Alpha mode 1 is for the alpha channel and 2 for an alpha test or depth testing; both take the
  // texture's alpha in the stages, while 0 keeps the diffuse alpha.
  int alphaMode = 0;
  if (settings.useAlphaChannel == 1) alphaMode = 1;
  else if (settings.useAlphaTest == 1 || Cache().zEnable != 0) alphaMode = 2;
  const int ignoreColour = settings.colorSwitch != 0 ? 1 : 0;
  if (plan.programmable) {
    // The shader set is indexed by variant, colour switch and whether alpha mode is 0, and one
    // stage is counted for the texture.
    plan.shader = D3D9Shaders.textured[0][variant][ignoreColour][alphaMode == 0 ? 1 : 0][0];
    plan.stageCount = 1;
  } else {
    const int modulate = settings.useVertexColor != 0 ? 1 : 0;
    const int parameter = settings.useDiffuseAlpha != 0 ? 1 : 0;
    CopyStages(plan, FixedFunctionStageTable.entries[variant][0][modulate][parameter][alphaMode]);
    if (ignoreColour != 0) IgnoreTextureColour(plan.stages[0]);
  }
  // An explicit alpha test drops pixels with alpha 16 or less; otherwise a blending row whose
  // alpha-test column is 1 drops only pixels with alpha 0.
  if (settings.useAlphaTest == 1) {
    plan.alphaTestEnable = 1;
    plan.alphaRef = 16;
    plan.alphaFunc = D3DCMP_GREATER;
  } else if (plan.blendEnable != 0 && row.alphaTest == 1) {
    plan.alphaTestEnable = 1;
    plan.alphaRef = 0;
    plan.alphaFunc = D3DCMP_GREATER;
  } else {
    plan.alphaTestEnable = 0;
  }
  plan.textures[0] = settings.texture;
}

// The stage of the draw texture ignores its colour under the wipe (step 7).
void WipeIgnoreColour(TextureStageEntry& stage) {
  // A plain selection of the image (or its complement) becomes CURRENT, the wipe's colour from
  // stage 0; a multiply of the image by another argument keeps only that argument.
  if (stage.colorOp == SEL1 && stage.colorArg1 == TEX) stage.colorArg1 = CUR;
  else if (stage.colorOp == SEL1 && stage.colorArg1 == uint16_t(TEX | COMP))
    stage.colorArg1 = uint16_t(CUR | COMP);
  else if ((stage.colorOp == MOD || stage.colorOp == MOD2 || stage.colorOp == MOD4) &&
           stage.colorArg1 == TEX)
    stage.colorOp = SEL2;
}

void AlphaTestOn(BlendPlan& plan, int reference, int function) {
  plan.alphaTestEnable = 1;
  plan.alphaRef = reference;
  plan.alphaFunc = function;
}

// Step 7: texture and blend texture (fixed function only).
void PlanBlendTextured(BlendPlan& plan, int variant) {
  const D3D9DrawSettings2DRecord& settings = Settings();
  SetBatchTextureMode(2);
  int alphaMode = 0;
  if (settings.useAlphaChannel == 1) alphaMode = 1;
  else if (settings.useAlphaTest == 1) alphaMode = 2;
  // Kinds outside 0 to 2 are treated as 2; the shader path never reaches here, since it requires
  // that there be no blend texture.
  const int kind = settings.blendGraphKind < 0 || settings.blendGraphKind > 2 ? 2 : settings.blendGraphKind;
  const int modulate = settings.useVertexColor != 0 ? 1 : 0;
  const int parameter = settings.useDiffuseAlpha != 0 ? 1 : 0;
  CopyStages(plan, FixedFunctionStageTable.entries[variant][kind + 1][modulate][parameter][alphaMode]);
  const bool ignoreColour = settings.colorSwitch != 0;
  plan.alphaTestEnable = 0;
  if (kind == 0) {
    D3D9Batch.discard = 0;
    // Cross-fades drop pixels with alpha 0 whenever alpha test, blending or the alpha channel is
    // on.
    if (settings.useAlphaTest == 1 || plan.blendEnable != 0 || settings.useAlphaChannel == 1)
      AlphaTestOn(plan, 0, D3DCMP_GREATER);
    // The factor's alpha carries the fade amount from the parameter's low byte only, so parameter
    // 128 gives 0x80FFFFFF.
    plan.factor = (static_cast<uint32_t>(settings.kind0Parameter & 0xFF) << 24) | 0xFFFFFFu;
    plan.textures[0] = settings.blendTexture;
    plan.textures[1] = settings.texture;
    // Ignoring the colour makes stage 0 pass diffuse and stages 1 and 2 pass CURRENT on, so only
    // the mixed alpha comes from the textures.
    if (ignoreColour) {
      plan.stages[0].colorOp = SEL1;
      plan.stages[0].colorArg1 = DIF;
      plan.stages[0].colorArg2 = L;
      for (int s = 1; s < 3 && s < plan.stageCount; ++s) {
        plan.stages[s].colorOp = SEL1;
        plan.stages[s].colorArg1 = CUR;
        plan.stages[s].colorArg2 = L;
      }
    }
    return;
  }
  if (kind == 1) {
    const int border = settings.borderParameter;
    const int range = settings.borderRange;
    // Border 255 draws nothing: the flush throws the batch away.
    D3D9Batch.discard = border == 255 ? 1 : 0;
    plan.textures[0] = settings.blendTexture;
    const int imageStage = settings.useAlphaChannel == 1 ? 2 : 1;
    plan.textures[imageStage] = settings.texture;
    // A range of 0 or 1 gives a hard edge: the alpha test keeps pixels whose wipe alpha reaches
    // the border, with blending off and factor alpha 0; border 0 becomes 1 when the image is
    // keyed, so its transparent pixels stay out.
    if (range <= 1) {
      const bool keyed = settings.useAlphaChannel == 1 || settings.useAlphaTest == 1;
      AlphaTestOn(plan, border == 0 && keyed ? 1 : border, D3DCMP_GREATEREQUAL);
      plan.blendEnable = 0;
      plan.factor = 0x00FFFFFFu;
    } else {
      plan.blendEnable = 1;
      // The wider the range, the less the stretch of the wipe's alpha.
      int base = 512, most = 255;
      uint16_t stretch = MOD;
      if (range <= 64) base = 1280, most = 64, stretch = MOD4;
      else if (range <= 128) base = 768, most = 128, stretch = MOD2;
      const int threshold = base - 256;
      // v runs from base at border 0 down to 0 at border 255. With range 200 (base 512, threshold
      // 256), border 0 gives v 512, so the factor is added with alpha (256 × 255) / 256 = 255;
      // border 128 gives v 512 − 257 = 255, below the threshold, so it is subtracted with alpha
      // 255 − 254 = 1.
      const int v = base - (border * base) / 255;
      int factorAlpha = 0;
      if (v < threshold) {
        plan.stages[0].alphaOp = SUB;
        factorAlpha = 255 - (v * 255) / threshold;
      } else {
        plan.stages[0].alphaOp = OPADD;
        factorAlpha = ((v - threshold) * most) / 256;
      }
      // Stage 1's alpha multiply becomes the stretch, and the factor's colour stays white.
      plan.stages[1].alphaOp = stretch;
      plan.factor = (static_cast<uint32_t>(factorAlpha & 0xFF) << 24) | 0xFFFFFFu;
    }
    // The image's stage is 2 with the alpha channel and 1 otherwise, so the colour edit goes where
    // the image was bound.
    if (ignoreColour) WipeIgnoreColour(plan.stages[imageStage]);
    return;
  }
  // Kind 2 never discards and drops pixels with alpha 0 while blending; ignoring the colour makes
  // stage 0 take diffuse in place of the image's colour.
  D3D9Batch.discard = 0;
  if (plan.blendEnable != 0) AlphaTestOn(plan, 0, D3DCMP_GREATER);
  plan.textures[0] = settings.texture;
  plan.textures[1] = settings.blendTexture;
  if (ignoreColour) plan.stages[0].colorArg1 = DIF;
}

// Step 8: what every draw-settings application adds.
void PlanTail(BlendPlan& plan) {
  D3D9RenderStateCache& cache = Cache();
  const D3D9DrawSettings2DRecord& settings = Settings();
  // A change in the number of stages re-sends the draw mode and anisotropy under force, so the
  // stages now in use get the sampler state those setters give; the caller's force is restored
  // afterwards.
  if (plan.stageCount != cache.stagesInUse) {
    cache.stagesInUse = plan.stageCount;
    const int saved = cache.force;
    cache.force = 1;
    Graphics_D3D9_RenderState_SetDrawMode(cache.drawMode);
    Graphics_D3D9_RenderState_SetAnisotropy(cache.anisotropyAll, -1);
    cache.force = saved;
  }
  // An alpha test set through Graphics_D3D9_DrawState_SetAlphaTest overrides what the planning
  // chose; -1 leaves the planned one.
  if (settings.alphaTestMode != -1) AlphaTestOn(plan, settings.alphaTestReference, settings.alphaTestMode);
  const DrawState& draw = GraphicsDrawState;
  if (draw.shadowMapSlotsUsed > 0) {
    // Shadow maps take stages 8 to 10 with clamped, linear sampling and no stage operations; the
    // walk is widened to reach the highest one found, and checkFrom moves with it so that the
    // unforced walk cannot stop before it.
    for (int k = 0; k < 3; ++k) {
      IDirect3DBaseTexture9* texture = Graphics_D3D9_ShadowMapTexture(draw.shadowMapSlots[k]);
      if (texture == nullptr) continue;
      const int stage = 8 + k;
      plan.textures[stage] = texture;
      plan.stages[stage] = kDisabledStage;
      Graphics_D3D9_RenderState_SetTextureAddressUVW(D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP,
                                                     D3DTADDRESS_CLAMP, stage);
      for (int kind = 16; kind <= 18; ++kind)  // magnification, minification, mip
        Graphics_D3D9_RenderState_SetSamplerFilter(stage, kind, D3DTEXF_LINEAR);
      if (plan.process < 9 + k) plan.process = 9 + k;
    }
    plan.checkFrom = plan.process;
  }
  // Keeping destination alpha turns on separate alpha blending with factors zero and one, so the
  // target's alpha is left as it was.
  if (settings.keepDestinationAlpha != 0) {
    plan.separateEnable = 1;
    plan.srcBlendAlpha = ZERO;
    plan.destBlendAlpha = ONE;
    plan.blendOpAlpha = ADD;
  }
}

// One render state: forced, or when it differs; a keep value re-sends the
// cached one only when forced and above 1.
void SendState(int* cached, int value, D3DRENDERSTATETYPE state) {
  if (value == -1) {
    if (Forced() && *cached > 1) D3D9Dev_SetRenderState(state, static_cast<DWORD>(*cached));
    return;
  }
  if (!Forced() && *cached == value) return;
  D3D9Dev_SetRenderState(state, static_cast<DWORD>(value));
  *cached = value;
}

void SendStageState(int stage, D3DTEXTURESTAGESTATETYPE type, uint16_t* cached, uint16_t value) {
  if (value == L) return;
  if (!Forced() && *cached == value) return;
  D3D9Dev_SetTextureStageState(static_cast<DWORD>(stage), type, value);
  *cached = value;
}

void SendStageOperations(int stage, const TextureStageEntry& entry) {
  D3D9StageCache& cached = Cache().stages[stage];
  // The result register is sent only where the device allows a temporary register and the entry
  // names one (-1 leaves it); 0 selects CURRENT and any other value TEMP.
  if (D3D9DeviceCaps.tssArgTemp != 0 && entry.resultTemp != -1 &&
      (Forced() || cached.resultTemp != entry.resultTemp)) {
    D3D9Dev_SetTextureStageState(static_cast<DWORD>(stage), D3DTSS_RESULTARG,
                                 entry.resultTemp != 0 ? D3DTA_TEMP : D3DTA_CURRENT);
    cached.resultTemp = entry.resultTemp;
  }
  // All six states go through SendStageState, so L values and unchanged values are skipped unless
  // forced.
  SendStageState(stage, D3DTSS_ALPHAOP, &cached.alphaOp, entry.alphaOp);
  SendStageState(stage, D3DTSS_ALPHAARG1, &cached.alphaArg1, entry.alphaArg1);
  SendStageState(stage, D3DTSS_ALPHAARG2, &cached.alphaArg2, entry.alphaArg2);
  SendStageState(stage, D3DTSS_COLOROP, &cached.colorOp, entry.colorOp);
  SendStageState(stage, D3DTSS_COLORARG1, &cached.colorArg1, entry.colorArg1);
  SendStageState(stage, D3DTSS_COLORARG2, &cached.colorArg2, entry.colorArg2);
}

void SendTexCoordIndex(int stage, int index) {
  D3D9StageCache& cached = Cache().stages[stage];
  if (!Forced() && cached.texCoordIndex == index) return;
  D3D9Dev_SetTextureStageState(static_cast<DWORD>(stage), D3DTSS_TEXCOORDINDEX,
                               static_cast<DWORD>(index));
  cached.texCoordIndex = index;
}

void SendFactorConstant(uint32_t factor) {
  D3D9RenderStateCache& cache = Cache();
  // The colour goes out lowest byte first and alpha last, each divided by 255, so 0x80FFFFFF gives
  // {1, 1, 1, 0.502}; it is compared as floats against the cache and then sent as pixel float
  // constant 5.
  const float values[4] = {static_cast<float>(factor & 0xFF) / 255.0f,
                           static_cast<float>((factor >> 8) & 0xFF) / 255.0f,
                           static_cast<float>((factor >> 16) & 0xFF) / 255.0f,
                           static_cast<float>(factor >> 24) / 255.0f};
  if (!Forced() && std::memcmp(values, cache.factorColor, sizeof values) == 0) return;
  std::memcpy(cache.factorColor, values, sizeof values);
  Graphics_D3D9_SetLibraryConstants(D3D9Const_PixelFloat, 5, values, 1);
}

void SendBlendStates(const BlendPlan& plan) {
  D3D9RenderStateCache& cache = Cache();
  SendState(&cache.alphaFunc, plan.alphaFunc, D3DRS_ALPHAFUNC);
  SendState(&cache.alphaRef, plan.alphaRef, D3DRS_ALPHAREF);
  SendState(&cache.alphaTestEnable, plan.alphaTestEnable, D3DRS_ALPHATESTENABLE);
  SendState(&cache.alphaBlendEnable, plan.blendEnable, D3DRS_ALPHABLENDENABLE);
  // The texture-factor render state is sent only without a shader, but the cached value is updated
  // on both paths; the shader constant below is sent in either case.
  if (Forced() || cache.textureFactor != plan.factor) {
    if (!plan.programmable) D3D9Dev_SetRenderState(D3DRS_TEXTUREFACTOR, plan.factor);
    cache.textureFactor = plan.factor;
  }
  SendFactorConstant(plan.factor);
  SendState(&cache.srcBlend, plan.srcBlend, D3DRS_SRCBLEND);
  SendState(&cache.destBlend, plan.destBlend, D3DRS_DESTBLEND);
  SendState(&cache.blendOp, plan.blendOp, D3DRS_BLENDOP);
  SendState(&cache.separateAlphaBlendEnable, plan.separateEnable, D3DRS_SEPARATEALPHABLENDENABLE);
  SendState(&cache.srcBlendAlpha, plan.srcBlendAlpha, D3DRS_SRCBLENDALPHA);
  SendState(&cache.destBlendAlpha, plan.destBlendAlpha, D3DRS_DESTBLENDALPHA);
  SendState(&cache.blendOpAlpha, plan.blendOpAlpha, D3DRS_BLENDOPALPHA);
}

const TextureStageEntry& PlannedStage(const BlendPlan& plan, int stage) {
  return plan.stages[stage];
}

// Forced: every stage's texture is sent, with null for those past process, and unprocessed stages
// get coordinate index 0.
void SendStagesForced(const BlendPlan& plan, int keepStageOps) {
  const int deviceStages = D3D9DeviceCaps.maxTextureBlendStages;
  for (int s = 0; s < D3D9MaxStages; ++s) {
    const bool processed = s < plan.process;
    SendTexture(s, processed ? plan.textures[s] : nullptr);
    if (plan.programmable) continue;
    const int index = processed ? PlannedStage(plan, s).texCoordIndex : 0;
    if (index != -1 && s < deviceStages) SendTexCoordIndex(s, index);
  }
  // With stage operations kept, neither the shader nor the operations are touched.
  if (keepStageOps != 0) return;
  if (plan.programmable) {
    Graphics_D3D9_RenderState_BindPixelShader(plan.shader, 1);
    return;
  }
  Graphics_D3D9_RenderState_ClearPixelShader(0);
  // Stages past process get both operations disabled, every argument 0 and the result back in
  // CURRENT.
  static constexpr TextureStageEntry kOff{0, -1, 0, 0, 0, DISABLE, 0, 0, DISABLE};
  for (int s = 0; s < D3D9MaxStages && s < deviceStages; ++s)
    SendStageOperations(s, s < plan.process ? PlannedStage(plan, s) : kOff);
}

void SendStagesUnforced(const BlendPlan& plan, int keepStageOps) {
  D3D9RenderStateCache& cache = Cache();
  const int deviceStages = D3D9DeviceCaps.maxTextureBlendStages;
  int s = 0;
  for (; s < plan.process; ++s) {
    // From checkFrom on, the walk stops at the first stage after a disabled alpha operation, or at
    // once on the shader path; by default stages 0 and 1 are always walked, and with stage
    // operations kept the whole range is.
    if (keepStageOps == 0 && s >= plan.checkFrom) {
      if (plan.programmable) break;
      if (PlannedStage(plan, s - 1).alphaOp == DISABLE) break;
    }
    const TextureStageEntry& entry = PlannedStage(plan, s);
    // Textures, coordinate indexes and operations are each sent only where the cache differs.
    if (cache.stages[s].texture != plan.textures[s]) SendTexture(s, plan.textures[s]);
    if (plan.programmable) continue;
    if (entry.texCoordIndex != -1 && s < deviceStages) SendTexCoordIndex(s, entry.texCoordIndex);
    if (keepStageOps == 0 && s < deviceStages) SendStageOperations(s, entry);
  }
  // Every stage after the walk loses its texture, so none stays bound from an earlier draw.
  for (; s < D3D9MaxStages; ++s) {
    if (cache.stages[s].texture != nullptr) SendTexture(s, nullptr);
  }
  if (keepStageOps != 0) return;
  if (plan.programmable) Graphics_D3D9_RenderState_BindPixelShader(plan.shader, 1);
  else Graphics_D3D9_RenderState_ClearPixelShader(0);
}

// The description's header and stages (step 2).
void PlanDescription(BlendPlan& plan, const TextureStageBlendDesc& description, int resolveHandles) {
  plan.alphaTestEnable = description.alphaTestEnable;
  plan.alphaRef = description.alphaRef;
  plan.alphaFunc = description.alphaFunc;
  plan.blendEnable = description.alphaBlendEnable;
  plan.separateEnable = description.separateAlphaBlendEnable;
  plan.factor = static_cast<uint32_t>(description.textureFactor);
  plan.srcBlend = description.srcBlend;
  plan.destBlend = description.destBlend;
  plan.blendOp = description.blendOp;
  plan.srcBlendAlpha = description.srcBlendAlpha;
  plan.destBlendAlpha = description.destBlendAlpha;
  plan.blendOpAlpha = description.blendOpAlpha;
  // The stage count is clamped to 0 to D3D9MaxStages; stages past it are disabled and get no
  // texture.
  plan.stageCount = description.stageCount < 0 ? 0 : description.stageCount > D3D9MaxStages ? D3D9MaxStages : description.stageCount;
  for (int s = 0; s < D3D9MaxStages; ++s) {
    plan.stages[s] = s < plan.stageCount ? description.stages[s] : kDisabledStage;
    if (s >= plan.stageCount) continue;
    const intptr_t field = description.stages[s].texture;
    // The texture field holds either a texture pointer or, with resolveHandles, a handle tried
    // first as a graph and then as a shadow map; a handle that matches neither binds null.
    if (resolveHandles == 0) {
      plan.textures[s] = reinterpret_cast<IDirect3DBaseTexture9*>(field);
      continue;
    }
    const int handle = static_cast<int>(field);
    IDirect3DBaseTexture9* texture = Graphics_D3D9_GraphTexture(handle);
    if (texture == nullptr) texture = Graphics_D3D9_ShadowMapTexture(handle);
    plan.textures[s] = texture;
  }
}

}  // namespace

int Graphics_D3D9_RenderState_ApplyBlendAndTextures(const void* description, int keepStageOps,
                                                    int resolveHandles, int allowShader) {
  // Returns -1 without a device, or when unforced with nothing pending; otherwise 0.
  if (D3D9_HasDevice() == 0) return -1;
  D3D9RenderStateCache& cache = Cache();
  D3D9DrawSettings2DRecord& settings = Settings();
  BlendPlan plan{};
  for (TextureStageEntry& stage : plan.stages) stage = kDisabledStage;
  plan.checkFrom = 2;
  // Starting from the cached alpha reference and function means a plan that leaves them alone
  // sends nothing for them.
  plan.alphaRef = cache.alphaRef;
  plan.alphaFunc = cache.alphaFunc;
  // A caller with a description that keeps the stage operations draws with
  // its own shaders; one that sends them has no shader of ours to bind, so
  // it is fixed function.
  plan.programmable = ShaderAvailable != 0 && allowShader != 0 &&
                      settings.blendTexture == nullptr &&
                      (description == nullptr || keepStageOps != 0);
  // With a description, the settings record only decides the shader path; the description gives
  // all states and stages, and PlanTail is skipped.
  if (description != nullptr) {
    PlanDescription(plan, *static_cast<const TextureStageBlendDesc*>(description), resolveHandles);
  } else {
    if (!Forced()) {
      // Unforced, with neither flag set, nothing is sent and -1 is returned; a texture change
      // alone only rebinds and marks the settings changed.
      if (cache.blendStatePending == 0 && cache.textureChanged == 0) return -1;
      if (cache.blendStatePending == 0) {
        RebindTexturesOnly();
        cache.textureChanged = 0;
        cache.settingsChanged = 1;
        return 0;
      }
    }
    cache.blendStatePending = 0;
    cache.textureChanged = 0;
    cache.settingsChanged = 1;
    const int mode = ChooseMode();
    const D3D9BlendRow& row = BlendModeTableD3D9[mode];
    plan.srcBlend = row.srcBlend;
    plan.destBlend = row.destBlend;
    plan.blendOp = row.blendOp;
    plan.srcBlendAlpha = row.srcBlendAlpha;
    plan.destBlendAlpha = row.destBlendAlpha;
    plan.blendOpAlpha = row.blendOpAlpha;
    plan.blendEnable = row.blending;
    plan.separateEnable = row.separateAlpha;
    // Mode 32 replaces the row's blend enable, factors and operations with the custom blend; e.g.
    // {1, 4, 5, 0, 4, 5, 0} is ordinary alpha blending on both colour and alpha.
    if (mode == 32) {
      const int* custom = settings.customBlend;
      plan.blendEnable = custom[0];
      plan.srcBlend = MapFactor(custom[1]);
      plan.destBlend = MapFactor(custom[2]);
      plan.blendOp = MapOperation(custom[3]);
      plan.srcBlendAlpha = MapFactor(custom[4]);
      plan.destBlendAlpha = MapFactor(custom[5]);
      plan.blendOpAlpha = MapOperation(custom[6]);
    }
    // The factor starts white, and only the blend-texture plans change it.
    plan.factor = 0xFFFFFFFFu;
    const int variant = row.variant;
    // The batch kind is chosen here as well: no texture uses texture mode 0, a texture 1, and a
    // texture with a blend texture 2.
    if (settings.texture == nullptr) PlanUntextured(plan, mode, variant);
    else if (settings.blendTexture == nullptr) PlanTextured(plan, row, variant);
    else PlanBlendTextured(plan, variant);
  }
  // One stage more than those built is processed, the disabled one that ends the chain: 2 built
  // stages give 3, capped at D3D9MaxStages.
  plan.process = plan.stageCount < D3D9MaxStages ? plan.stageCount + 1 : D3D9MaxStages;
  if (description == nullptr) PlanTail(plan);
  SendBlendStates(plan);
  // Forced sends everything; unforced sends only what differs from the cache.
  if (Forced()) SendStagesForced(plan, keepStageOps);
  else SendStagesUnforced(plan, keepStageOps);
  return 0;
}

int Graphics_D3D9_RenderState_SetUserBlend(const TextureStageBlendDesc* description,
                                           int keepStageOps, int resolveHandles, int allowShader) {
  // The batch and any pending model draw are drawn under the old state first.
  Graphics_Hardware_FlushVertexBatch(0);
  MDL_FlushPendingDraw();
  Graphics_D3D9_RenderState_ApplyBlendAndTextures(description, keepStageOps, resolveHandles,
                                                  allowShader);
  // All three flags are raised afterwards, so the next draw through the settings rebuilds the full
  // blend state over what the description set.
  D3D9RenderState.blendStatePending = 1;
  D3D9RenderState.textureChanged = 1;
  D3D9RenderState.settingsChanged = 1;
  return 0;
}
