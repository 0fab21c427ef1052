// The draw state block, its reset and the setters of the plain settings.
// Each setter stores the value for both renderers: the software renderer's
// state at once, the hardware backends through their state caches.
#include "Graphics/DrawState.h"

#include <algorithm>
#include <numbers>

#include "Graphics/GraphicsBackend.h"
#include "Graphics/GraphicsScreen.h"
#include "Graphics/Graphs.h"
#include "Graphics/MaskLayer.h"
#include "Graphics/ShaderHandles.h"
#include "Graphics/Transforms.h"
#include "Image/ImageLoad.h"
#include "Model/ModelHooks.h"
#include "SoftRender/MemImgDrawState.h"
#include "Window/CallLock.h"
#include "Window/Window.h"
#include "Window/WindowSettings.h"

// The one draw state block, shared by these setters, the draw bracket, the snapshot code and the
// hardware backends.
DrawState GraphicsDrawState{};

namespace {

using F = BlendFactor;
using Op = BlendOp;

constexpr BlendModeInfo Plain(Op op, F src, F dest, int variant = 0) {
  // Colour and alpha use the same operation and factors, with 0 in the fourth field; the variant
  // goes in the eighth.
  return {op, src, dest, 0, op, src, dest, variant, 0, 0};
}
constexpr BlendModeInfo Split(Op op, F src, F dest, Op alphaOp, F alphaSrc, F alphaDest) {
  // Separate alpha: 1 in the fourth field, with its own operation and factors.
  return {op, src, dest, 1, alphaOp, alphaSrc, alphaDest, 0, 0, 0};
}
constexpr BlendModeInfo kNone = Plain(Op::None, F::One, F::Zero);
constexpr BlendModeInfo kAlpha = Plain(Op::Add, F::SrcAlpha, F::InvSrcAlpha);
constexpr BlendModeInfo kAdd = Plain(Op::Add, F::SrcAlpha, F::One);
constexpr BlendModeInfo kMul = Plain(Op::Add, F::Zero, F::SrcColor);
constexpr BlendModeInfo kPremulAlpha = Plain(Op::Add, F::One, F::InvSrcAlpha);

// Indexed by blend mode. Mode 5 repeats mode 2's additive entry, and it is the mode the
// subtractive emulation draws in; modes 6 and 7 repeat mode 0, and 15 and 24 repeat the
// premultiplied entry.
constexpr BlendModeInfo kBlendModes[kBlendModeCount] = {
    kNone,                                                     // 0
    kAlpha,                                                    // 1
    kAdd,                                                      // 2
    {Op::RevSubtract, F::SrcAlpha, F::One, 0, Op::RevSubtract, F::SrcAlpha, F::One, 0, 0, 1},  // 3
    kMul,                                                      // 4
    kAdd,                                                      // 5
    kNone,                                                     // 6
    kNone,                                                     // 7
    Plain(Op::Add, F::Zero, F::One),                           // 8
    Plain(Op::Add, F::InvDestColor, F::Zero),                  // 9
    Plain(Op::Add, F::SrcAlpha, F::InvSrcAlpha, 2),            // 10
    Plain(Op::Add, F::Zero, F::SrcColor, 1),                   // 11
    Plain(Op::Add, F::SrcAlpha, F::InvSrcAlpha, 3),            // 12
    Plain(Op::Add, F::SrcAlpha, F::One, 3),                    // 13
    Plain(Op::Add, F::One, F::Zero),                           // 14
    kPremulAlpha,                                              // 15
    Plain(Op::RevSubtract, F::SrcAlpha, F::One),               // 16
    Plain(Op::Add, F::One, F::InvSrcAlpha, 4),                 // 17
    Plain(Op::Add, F::One, F::One, 4),                         // 18
    Plain(Op::RevSubtract, F::One, F::One, 4),                 // 19
    Plain(Op::Add, F::One, F::InvSrcAlpha, 5),                 // 20
    Plain(Op::Add, F::One, F::InvSrcAlpha, 6),                 // 21
    Plain(Op::Add, F::One, F::One, 6),                         // 22
    Plain(Op::Add, F::Zero, F::Zero),                          // 23
    kPremulAlpha,                                              // 24
    Split(Op::Add, F::One, F::One, Op::Add, F::Zero, F::One),  // 25
    Split(Op::Add, F::DestColor, F::InvSrcAlpha, Op::Add, F::Zero, F::One),  // 26
    Split(Op::Add, F::Zero, F::InvSrcColor, Op::Add, F::Zero, F::InvSrcAlpha),  // 27
    Split(Op::Add, F::SrcAlpha, F::InvSrcAlpha, Op::Add, F::One, F::InvSrcAlpha),  // 28
    Split(Op::Add, F::SrcAlpha, F::One, Op::Add, F::One, F::One),  // 29
    Split(Op::Add, F::DestColor, F::InvSrcAlpha, Op::Add, F::InvSrcAlpha, F::InvSrcAlpha),  // 30
    Split(Op::Add, F::One, F::InvSrcColor, Op::Add, F::InvSrcAlpha, F::InvSrcAlpha),  // 31
    {Op::Add, F::SrcAlpha, F::InvSrcAlpha, 0, Op::Add, F::SrcAlpha, F::InvSrcAlpha, 0, 1, 0},  // 32
    Split(Op::Add, F::Zero, F::One, Op::Add, F::One, F::Zero),  // 33
    Split(Op::Add, F::Zero, F::One, Op::Add, F::InvDestAlpha, F::Zero),  // 34
    Split(Op::Add, F::Zero, F::One, Op::Add, F::Zero, F::SrcAlpha),  // 35
    Split(Op::Add, F::Zero, F::SrcAlpha, Op::Add, F::InvDestAlpha, F::Zero),  // 36
    Split(Op::Add, F::Zero, F::SrcAlpha, Op::Add, F::Zero, F::SrcAlpha),  // 37
};

// Backend kind 0 is the software renderer.
bool HardwareRuns() { return GraphicsBackendKind != 0; }

// The inactive wait of the setters: not while the window is active or an
// activation change is being handled.
void WaitIfInactive() {
  // Same rule as Graphics_Draw_WaitIfInactive in the bracket.
  if (GetWindowActiveState() == 0 && WindowSettings.inActivationChange == 0) WaitWhileInactive();
}

// E.g. 300 becomes 255 and -5 becomes 0.
int ClampByte(int value) { return std::clamp(value, 0, 255); }

// Fog values go to the hardware only when they change.
void ResetFog(DrawState& state) {
  // Reset sets fogMode and fogColor to 0 just before, so those two always reach the hardware with
  // their defaults.
  if (state.fogMode != 3) {
    state.fogMode = 3;
    Graphics_Hardware_ApplyFogMode(3);
  }
  if (state.fogColor != 0xFFFFFFFFu) {
    state.fogColor = 0xFFFFFFFFu;
    Graphics_Hardware_ApplyFogColor(0xFFFFFFFFu);
  }
  // The defaults are mode 3, colour 0xFFFFFFFF and range 0 to 1500.
  if (state.fogStart != 0.0f || state.fogEnd != 1500.0f) {
    state.fogStart = 0.0f;
    state.fogEnd = 1500.0f;
    Graphics_Hardware_ApplyFogRange(0.0f, 1500.0f);
  }
}

}  // namespace

const BlendModeInfo* GetBlendModeInfo(int mode) {
  // Null for any mode outside 0..kBlendModeCount-1, e.g. -1.
  return mode >= 0 && mode < kBlendModeCount ? &kBlendModes[mode] : nullptr;
}

int Graphics_DrawState_Reset() {
  DrawState& state = GraphicsDrawState;
  {
    int requested[4];
    // The requested area and the model setting are kept across the clear; every other field starts
    // from DrawState{}.
    std::copy_n(state.requestedArea, 4, requested);
    const int modelSetting = state.modelSetting;
    state = DrawState{};
    std::copy_n(requested, 4, state.requestedArea);
    state.modelSetting = modelSetting;
  }
  for (int sampler = 0; sampler < kDrawSamplerCount; ++sampler) {
    // Any address mode left at 0 becomes 3, for U, V and W of every sampler.
    if (state.addressU[sampler] == 0) state.addressU[sampler] = 3;
    if (state.addressV[sampler] == 0) state.addressV[sampler] = 3;
    if (state.addressW[sampler] == 0) state.addressW[sampler] = 3;
  }
  state.alphaTestMode = -1;
  state.blendGraph = -1;
  state.blendMode = 0;
  state.z2D = 0.2f;
  state.depth2DCompare = 4;
  state.depth3DCompare = 4;
  state.fillMode = 3;
  state.cullMode = 3;
  state.maxAnisotropy = 1;
  state.depthBufferGraph = -1;
  state.shadowMap = -1;
  state.fogMode = 0;
  state.fogColor = 0;
  ResetFog(state);
  SetCreateGraphAlphaTest(1);
  SetImageLoadTransparentToAlpha(1);

  // The block was cleared, so the scale always differs from white here.
  if (state.colorScale != 0xFFFFFFu) {
    // On hardware the draw colour is rebuilt from the state; on software the scale goes straight
    // to the software renderer.
    state.colorScale = 0xFFFFFFu;
    if (HardwareRuns()) {
      Graphics_Hardware_ApplyDrawColor();
    } else {
      SetMemImgDrawBright(0xFFFFFFu);
    }
  }
  SetDrawAdditiveColor(0, 0, 0);
  SetCreateGraphColorBits(0);
  Mask_ResetDrawState();

  // Slot 0 and the count are valid before SetDrawTarget runs on them.
  state.targets[0] = {TARGET_BACK_SCREEN, 0, 0};
  state.targetCount = 1;
  SetDrawTarget(TARGET_FRONT_SCREEN);

  // A second reset replaces the light rather than leaving one behind.
  Graphics_Light_DeleteDefaultLight();
  // The old default light is deleted first, so repeated resets keep only one.
  Lights.defaultLight = CreateDirectionalLight(1.0f, -1.0f, 1.0f);
  MatrixIdentityDouble(&state.world);
  MatrixIdentityDouble(&state.view);
  MatrixIdentityDouble(&state.projection);
  MatrixIdentityDouble(&state.viewport);
  MatrixIdentityDouble(&state.projectionSource);
  MatrixIdentityDouble(&state.cameraView);
  MatrixIdentity(&state.worldF);
  MatrixIdentity(&state.viewF);
  MatrixIdentity(&state.projectionF);
  MatrixIdentity(&state.viewportF);
  MatrixIdentity(&state.textureTransform);
  // Cleared so the combined matrices are rebuilt from the new identities.
  state.combinedValid = 0;
  state.projectionKind = 0;
  state.nearZ = 10.0;
  state.farZ = 10000.0;
  // Pi / 3, a 60 degree field of view.
  state.fieldOfView = std::numbers::pi / 3.0;
  state.orthoHeight = 1.0;
  state.dotAspect = 1.0;
  state.targetScale = 1.0;
  state.material = {{0.8f, 0.8f, 0.8f, 1.0f}, {0.8f, 0.8f, 0.8f, 0.0f}, {}, {}, 20.0f};
  // Both flags force the renderers to pick up the new material and settings on the next draw.
  state.materialChanged = 1;
  state.settingsChanged = 1;
  return 0;
}

int Graphics_Draw_FlushPending() {
  // Batched vertices and pending model draws are drawn now, under the settings in force when they
  // were queued.
  Graphics_Hardware_FlushVertexBatch(0);
  MDL_FlushPendingDraw();
  return 0;
}

int Graphics_DrawState_BlendFixedToScreen() {
  return GraphicsDrawState.blendGraphPositionMode == 1 ? 1 : 0;
}

void Graphics_DrawState_BlendCoords(float x, float y, float graphX, float graphY, float originX,
                                    float originY, float reciprocalWidth, float reciprocalHeight,
                                    float* u, float* v) {
  const float bx = static_cast<float>(GraphicsDrawState.blendGraphX);
  const float by = static_cast<float>(GraphicsDrawState.blendGraphY);
  // Screen-fixed subtracts the blend position from the screen point; otherwise it is added to the
  // graph point. E.g. screen-fixed, x 110, originX 0, blendGraphX 10, reciprocalWidth 1/100 gives
  // u 1.0.
  if (Graphics_DrawState_BlendFixedToScreen() != 0) {
    *u = (x - originX - bx) * reciprocalWidth;
    *v = (y - originY - by) * reciprocalHeight;
  } else {
    *u = (graphX - originX + bx) * reciprocalWidth;
    *v = (graphY - originY + by) * reciprocalHeight;
  }
}

int SetBlendMode(int mode, int param) {
  WaitIfInactive();
  DrawState& state = GraphicsDrawState;
  // Clamped before the compare, so 300 and 255 count as the same parameter.
  param = ClampByte(param);
  if (state.blendMode == mode && state.blendParam == param) return 0;
  // Only a mode change raises settingsChanged; a parameter change is carried by the draw colour.
  if (state.blendMode != mode) state.settingsChanged = 1;
  state.blendMode = mode;
  state.blendParam = param;
  SetMemImgBlendMode(mode, param);
  // The hardware draw colour carries the parameter as its alpha.
  if (HardwareRuns()) Graphics_Hardware_ApplyDrawColor();
  return 0;
}

int GetCurrentBlendMode(int* mode, int* param) {
  if (mode != nullptr) *mode = GraphicsDrawState.blendMode;
  if (param != nullptr) *param = GraphicsDrawState.blendParam;
  return 0;
}

int SetDrawColorScale(int red, int green, int blue) {
  // Packed 0xRRGGBB after clamping, e.g. (255,128,0) gives 0xFF8000.
  const uint32_t scale = (static_cast<uint32_t>(ClampByte(red)) << 16) |
                         (static_cast<uint32_t>(ClampByte(green)) << 8) |
                         static_cast<uint32_t>(ClampByte(blue));
  DrawState& state = GraphicsDrawState;
  // An unchanged scale returns without touching either renderer.
  if (state.colorScale == scale) return 0;
  state.colorScale = scale;
  if (HardwareRuns()) {
    Graphics_Hardware_ApplyDrawColor();
  } else {
    SetMemImgDrawBright(scale);
  }
  return 0;
}

int GetDrawColorScale(int* red, int* green, int* blue) {
  const uint32_t scale = GraphicsDrawState.colorScale;
  if (red != nullptr) *red = static_cast<int>((scale >> 16) & 0xFF);
  if (green != nullptr) *green = static_cast<int>((scale >> 8) & 0xFF);
  if (blue != nullptr) *blue = static_cast<int>(scale & 0xFF);
  return 0;
}

int SetAlphaTestMode(int mode, int reference) {
  WaitIfInactive();
  DrawState& state = GraphicsDrawState;
  // Only stored here; no renderer is called, and settingsChanged rises only on a mode change.
  reference = ClampByte(reference);
  if (state.alphaTestMode == mode && state.alphaTestRef == reference) return 0;
  if (state.alphaTestMode != mode) state.settingsChanged = 1;
  state.alphaTestMode = mode;
  state.alphaTestRef = reference;
  return 0;
}

int SetTextureFilterMode(int mode) {
  DrawState& state = GraphicsDrawState;
  if (state.textureFilterMode == mode) return 0;
  state.textureFilterMode = mode;
  state.settingsChanged = 1;
  // Pushed to the hardware only on a real change.
  Graphics_Hardware_ApplyTextureFilterMode(mode);
  return 0;
}

int SetDrawAdditiveColor(int red, int green, int blue) {
  DrawState& state = GraphicsDrawState;
  // The values are not clamped; the floats are the values divided by 255, e.g. 51 gives 0.2.
  if (state.addRed == red && state.addGreen == green && state.addBlue == blue) return 0;
  // Flushed before the change, so queued geometry keeps the old additive colour.
  Graphics_Draw_FlushPending();
  state.addRed = red;
  state.addGreen = green;
  state.addBlue = blue;
  state.addRedF = static_cast<float>(red) / 255.0f;
  state.addGreenF = static_cast<float>(green) / 255.0f;
  state.addBlueF = static_cast<float>(blue) / 255.0f;
  Graphics_Hardware_ApplyAddColor(red, green, blue);
  return 0;
}

int GetDrawAddColorRGB(int* red, int* green, int* blue) {
  if (red != nullptr) *red = GraphicsDrawState.addRed;
  if (green != nullptr) *green = GraphicsDrawState.addGreen;
  if (blue != nullptr) *blue = GraphicsDrawState.addBlue;
  return 0;
}

int SetFogActive(int on) {
  DrawState& state = GraphicsDrawState;
  // Compared as plain ints, so 1 and 2 count as different even though both mean on.
  if (state.fogEnabled == on) return 0;
  Graphics_Draw_FlushPending();
  state.fogEnabled = on;
  state.settingsChanged = 1;
  Graphics_Draw_ApplyFogEnable();
  return 0;
}

int SetDepthTestEnabled(int on) {
  DrawState& state = GraphicsDrawState;
  if (state.depthTest3D == on) return 0;
  Graphics_Draw_FlushPending();
  state.depthTest3D = on;
  state.settingsChanged = 1;
  return 0;
}

int SetLightingEnabled(int on) {
  DrawState& state = GraphicsDrawState;
  // No compare here: every call flags lights and settings and calls the hardware.
  state.lightingOff = on == 0 ? 1 : 0;
  Lights.changed = 1;
  state.settingsChanged = 1;
  Graphics_Hardware_SetLighting(on != 0 ? 1 : 0);
  return 0;
}

int SetSamplerAddressMode(int modeU, int modeV, int sampler) {
  DrawState& state = GraphicsDrawState;
  // Sampler -1 means all samplers; it returns early only if every sampler already has both modes.
  if (sampler == -1) {
    bool same = true;
    for (int index = 0; index < kDrawSamplerCount; ++index) {
      same = same && state.addressU[index] == modeU && state.addressV[index] == modeV;
    }
    if (same) return 0;
    Graphics_Draw_FlushPending();
    std::fill_n(state.addressU, kDrawSamplerCount, modeU);
    std::fill_n(state.addressV, kDrawSamplerCount, modeV);
  } else {
    // An out-of-range sampler is ignored and still returns 0.
    if (sampler < 0 || sampler >= kDrawSamplerCount) return 0;
    if (state.addressU[sampler] == modeU && state.addressV[sampler] == modeV) return 0;
    Graphics_Draw_FlushPending();
    state.addressU[sampler] = modeU;
    state.addressV[sampler] = modeV;
  }
  state.settingsChanged = 1;
  // The hardware gets the same sampler argument, including -1.
  Graphics_Hardware_ApplyTextureAddressUV(modeU, modeV, sampler);
  return 0;
}

int SelectBlendGraph(int graph, int borderParam, int borderRange) {
  WaitIfInactive();
  DrawState& state = GraphicsDrawState;
  GraphRecord* record = nullptr;
  // A graph of 0 or below deselects; an unknown handle returns -1 and keeps the previous
  // selection.
  if (graph > 0) {
    record = Graphics_Image_LookupGraphRecord(graph, 0);
    if (record == nullptr) return -1;
  }
  state.blendGraph = record != nullptr ? graph : -1;
  // Both border values are clamped to 0..255 before either renderer sees them.
  state.blendGraphBorderParam = ClampByte(borderParam);
  state.blendGraphBorderRange = ClampByte(borderRange);
  if (HardwareRuns()) {
    const int parameters[2] = {state.blendGraphBorderParam, state.blendGraphBorderRange};
    Graphics_Hardware_SetBlendImage(record, record != nullptr ? 1 : 0, parameters);
  } else {
    SetMemImgBlendImageParams(state.blendGraphBorderParam, state.blendGraphBorderRange);
    // The software renderer works on the record's software image, or on nothing when deselected.
    GraphicsSystem.blendImage = record != nullptr ? &record->image->softImage : nullptr;
  }
  return 0;
}

int Graphics_Image_CheckBlendGraphSize(const GraphRecord* graph) {
  // Always 0 on hardware. On software it is -1 when either record is missing or the blend graph is
  // narrower or shorter than the graph.
  if (HardwareRuns()) return 0;
  const GraphRecord* blend = Graphics_Image_LookupGraphRecord(GraphicsDrawState.blendGraph, 0);
  if (blend == nullptr || graph == nullptr) return -1;
  return blend->width < graph->width || blend->height < graph->height ? -1 : 0;
}

int Graphics_DrawState_IsLightingOn() { return GraphicsDrawState.lightingOff == 0 ? 1 : 0; }

void Graphics_DrawState_FlagSettingsChanged() { GraphicsDrawState.settingsChanged = 1; }

void Graphics_DrawState_ForgetUserShader(int shader) {
  for (int& slot : GraphicsDrawState.userShaders) {
    // Every slot that holds the shader is cleared.
    if (slot == shader) slot = 0;
  }
}

int Graphics_DrawState_ForgetShadowMap(int shadowMap) {
  DrawState& state = GraphicsDrawState;
  int cleared = 0;
  for (int& slot : state.shadowMapSlots) {
    // A shadow map of 0 never matches, so empty slots are not counted. The used count never goes
    // below 0.
    if (slot == shadowMap && shadowMap != 0) {
      slot = 0;
      if (state.shadowMapSlotsUsed > 0) state.shadowMapSlotsUsed -= 1;
      ++cleared;
    }
  }
  return cleared;
}

void Graphics_DrawState_ForgetDepthBufferGraph(int graph) {
  // -1 means no depth buffer graph, as after Reset.
  if (GraphicsDrawState.depthBufferGraph == graph) GraphicsDrawState.depthBufferGraph = -1;
}
