// The one device-state cache record of the Direct3D 11 backend and its
// setters: an equal value sends and flushes nothing, a real change draws what
// is pending first, and force sends everything again.
#include "Direct3D11/D3D11DeviceState.h"

#include <cstring>

#include "Direct3D11/D3D11Batch.h"
#include "Direct3D11/D3D11ConstantBuffer.h"
#include "Direct3D11/D3D11Device.h"
#include "Direct3D11/D3D11Screen.h"
#include "Direct3D11/D3D11Shader.h"
#include "Direct3D11/D3D11StateObject.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/GraphicsScreen.h"
#include "Graphics/Graphs.h"
#include "Graphics/Transforms.h"
#include "Graphics/ShaderHandles.h"
#include "Image/GraphFilter.h"
#include "Model/ModelHooks.h"

using namespace platform;

// Keeps the one global D3D11DeviceState that mirrors what the Direct3D 11 context was last given,
// and sends every render-state change through it. Most setters call Begin. Begin refuses when
// there is no device and skips values already recorded. Otherwise it draws pending batched and
// model geometry before the record changes. Rasterizer, depth, blend and sampler descriptions are
// only recorded and flagged here. Constant-buffer values are written into mapped float arrays and
// marked changed, while shaders, buffers and views go straight to the context. Setting force makes
// every comparison fail, so Initialize, ApplyAll and Rebuild can push the whole record again
// through the same setters.
D3D11DeviceState D3D11State{};

namespace {

// Every function here reaches the global record through this accessor rather than naming
// D3D11State directly.
D3D11DeviceState& State() { return D3D11State; }

// Runs before a recorded setting changes, so queued vertices and a pending model draw are drawn
// under the state they were queued with rather than the new one.
void FlushPending() {
  Graphics_Hardware_FlushVertexBatch(0);
  MDL_FlushPendingDraw();
}

// The common steps of a setter: -1 without a device, 1 when the value is
// equal and not forced (nothing to do), else 0 after the flush.
int Begin(bool equal, bool flush = true) {
  if (D3D11_HasDevice() == 0) return -1;
  // While force is nonzero an equal value still proceeds. For example, during ApplyAll a fog flag
  // equal to the recorded one still returns 0 and is written again.
  if (State().force == 0 && equal) return 1;
  // Some callers pass false while forcing, so a full re-send does not flush once per setting.
  if (flush) FlushPending();
  return 0;
}

// Turns Begin's 1 for "equal, nothing to do" into success (0) and keeps -1 for a missing device.
// Callers therefore see 0 both when a value changed and when it was already set.
int Result(int begun) { return begun < 0 ? -1 : 0; }

// A missing constant-buffer record yields null, and every writer below then skips the write.
float* Floats(D3D11ConstantBuffer* record) {
  return record != nullptr ? static_cast<float*>(record->data) : nullptr;
}

// Flags the record so its CPU-side floats are known to differ from what was last uploaded.
void Touch(D3D11ConstantBuffer* record) {
  if (record != nullptr) record->changed = 1;
}

// The index is in floats, not bytes or registers. A null record silently drops the value.
void WriteFloat(D3D11ConstantBuffer* record, int at, float value) {
  if (float* floats = Floats(record)) {
    floats[at] = value;
    Touch(record);
  }
}

// Builds an identity matrix by value, so callers get a fresh copy each time.
Matrix4 Identity() {
  Matrix4 matrix{};
  MatrixIdentity(&matrix);
  return matrix;
}

// Sampler fields: all samplers (sampler < 0) or one.
template <typename Field>
int SetSamplerField(int sampler, Field field, UINT value) {
  D3D11DeviceState& state = State();
  if (sampler < 0) {
    // The all-slot call counts as equal only if every slot already holds the value. One differing
    // slot is enough to flush.
    bool equal = true;
    for (int slot = 0; slot < D3D11SamplerSlots; ++slot)
      equal = equal && field(state.samplerDesc[slot]) == value;
    if (const int begun = Begin(equal)) return Result(begun);
    for (int slot = 0; slot < D3D11SamplerSlots; ++slot) {
      // After the flush, slots that already match are left unflagged, so only slots that really
      // differ are rebuilt. Under force, every slot is rewritten and flagged.
      if (state.force == 0 && field(state.samplerDesc[slot]) == value) continue;
      field(state.samplerDesc[slot]) = value;
      state.samplerChanged[slot] = 1;
      state.anySamplerChanged = 1;
    }
  } else {
    // No range check here. Callers keep a nonnegative sampler below D3D11SamplerSlots before
    // calling.
    if (const int begun = Begin(field(state.samplerDesc[sampler]) == value)) return Result(begun);
    field(state.samplerDesc[sampler]) = value;
    state.samplerChanged[sampler] = 1;
    state.anySamplerChanged = 1;
  }
  // Set on every path that gets past Begin, including a forced call that changed no slot.
  state.settingsChanged = 1;
  return 0;
}

// Each accessor returns a reference to one UINT field, so SetSamplerField can both read and write
// that field through the same callable.
UINT& FilterOf(D3D11_SAMPLER_DESC& desc) { return desc.Filter; }
UINT& AnisotropyOf(D3D11_SAMPLER_DESC& desc) { return desc.MaxAnisotropy; }
UINT& AddressUOf(D3D11_SAMPLER_DESC& desc) { return desc.AddressU; }
UINT& AddressVOf(D3D11_SAMPLER_DESC& desc) { return desc.AddressV; }
UINT& AddressWOf(D3D11_SAMPLER_DESC& desc) { return desc.AddressW; }

// Unlike the filter and anisotropy setters, an address call with an index above the range returns
// -1 instead of 0. Any index below -1 is also rejected, while -1 selects all slots.
int SetAddressAxis(UINT& (*field)(D3D11_SAMPLER_DESC&), int mode, int sampler) {
  if (sampler < -1 || sampler >= D3D11SamplerSlots) return -1;
  return SetSamplerField(sampler, field, static_cast<UINT>(mode));
}

// The defaults are solid fill, no culling, depth clip and multisample on, and depth disabled.
// Because of the zero-initialised desc, DepthEnable and the write mask start at zero, and depth
// compares with less-equal. Stencil ops keep on both faces. Every blend target is off, with
// ONE/ZERO add and all channels written. Every sampler starts with point filtering and clamp
// addressing.
void DefaultDescriptions(D3D11DeviceState& state) {
  state.rasterizerDesc = D3D11_RASTERIZER_DESC{};
  state.rasterizerDesc.FillMode = D3D11_FILL_SOLID;
  state.rasterizerDesc.CullMode = D3D11_CULL_NONE;
  state.rasterizerDesc.DepthClipEnable = TRUE;
  state.rasterizerDesc.MultisampleEnable = TRUE;
  state.depthStencilDesc = D3D11_DEPTH_STENCIL_DESC{};
  state.depthStencilDesc.DepthFunc = D3D11_COMPARISON_LESS_EQUAL;
  state.depthStencilDesc.StencilReadMask = 255;
  state.depthStencilDesc.StencilWriteMask = 255;
  state.depthStencilDesc.FrontFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                      D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS};
  state.depthStencilDesc.BackFace = state.depthStencilDesc.FrontFace;
  state.freeBlendDesc = D3D11_BLEND_DESC{};
  for (D3D11_RENDER_TARGET_BLEND_DESC& entry : state.freeBlendDesc.RenderTarget) {
    entry = {FALSE,           D3D11_BLEND_ONE,  D3D11_BLEND_ZERO,  D3D11_BLEND_OP_ADD,
             D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_COLOR_WRITE_ENABLE_ALL};
  }
  for (D3D11_SAMPLER_DESC& desc : state.samplerDesc)
    desc = Graphics_D3D11_MakeSamplerDesc(D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_CLAMP);
}

// The mip level a render-target view draws into.
UINT ViewMipLevel(ID3D11RenderTargetView* view) {
  if (view == nullptr) return 0;
  D3D11_RENDER_TARGET_VIEW_DESC desc{};
  view->GetDesc(&desc);
  // Texture2D and Texture2DArray views carry a MipSlice. Every other dimension, and a null view,
  // counts as level 0.
  if (desc.ViewDimension == D3D11_RTV_DIMENSION_TEXTURE2D) return desc.Texture2D.MipSlice;
  if (desc.ViewDimension == D3D11_RTV_DIMENSION_TEXTURE2DARRAY)
    return desc.Texture2DArray.MipSlice;
  return 0;
}

}  // namespace

// Unlike the description setters, the viewport is sent to the context at once rather than only
// recorded.
int Graphics_D3D11_RenderState_SetViewport(const D3D11_VIEWPORT* viewport) {
  D3D11DeviceState& state = State();
  // Only position and size are compared. A call that changes just MinDepth or MaxDepth is skipped
  // unless forced.
  const bool equal = state.viewport[0] == viewport->TopLeftX &&
                     state.viewport[1] == viewport->TopLeftY &&
                     state.viewport[2] == viewport->Width && state.viewport[3] == viewport->Height;
  // A forced call does not flush, so ApplyAll can re-send the viewport without drawing anything
  // pending.
  if (const int begun = Begin(equal, state.force == 0)) return Result(begun);
  state.viewport[0] = viewport->TopLeftX;
  state.viewport[1] = viewport->TopLeftY;
  state.viewport[2] = viewport->Width;
  state.viewport[3] = viewport->Height;
  // Depth range is stored too, so ApplyAll can rebuild the full D3D11_VIEWPORT from the six
  // floats.
  state.viewport[4] = viewport->MinDepth;
  state.viewport[5] = viewport->MaxDepth;
  D3D11Ctx_RSSetViewports(1, viewport);
  return 0;
}

int Graphics_D3D11_RenderState_SetViewportRect(float left, float top, float right, float bottom) {
  // Edges become position and size. For example, left 10, top 20, right 110, bottom 70 gives x 10,
  // y 20, width 100, height 50, with depth 0 to 1.
  const D3D11_VIEWPORT viewport{left, top, right - left, bottom - top, 0.0f, 1.0f};
  return Graphics_D3D11_RenderState_SetViewport(&viewport);
}

int Graphics_D3D11_RenderState_SetCulling(int mode) {
  D3D11DeviceState& state = State();
  // Mode 1 selects back-face culling and mode 2 front-face culling. Any other value, including 0
  // or 7, means no culling. ApplyAll maps the stored CullMode back to these same numbers.
  const UINT cull = mode == 1 ? D3D11_CULL_BACK : mode == 2 ? D3D11_CULL_FRONT : D3D11_CULL_NONE;
  if (const int begun = Begin(state.rasterizerDesc.CullMode == cull)) return Result(begun);
  state.rasterizerDesc.CullMode = cull;
  state.rasterizerChanged = 1;
  state.settingsChanged = 1;
  return 0;
}

int Graphics_D3D11_RenderState_SetFillMode(int mode) {
  D3D11DeviceState& state = State();
  // The mode is stored as the raw D3D11_FILL_MODE value with no range check. Like the other
  // description setters, it is only recorded and flagged with rasterizerChanged.
  const UINT fill = static_cast<UINT>(mode);
  if (const int begun = Begin(state.rasterizerDesc.FillMode == fill)) return Result(begun);
  state.rasterizerDesc.FillMode = fill;
  state.rasterizerChanged = 1;
  state.settingsChanged = 1;
  return 0;
}

int Graphics_D3D11_RenderState_SetDepthBias(int bias) {
  D3D11DeviceState& state = State();
  // DepthBias is compared and stored as the plain integer bias. Nothing reaches the context until
  // the rasterizer description is committed elsewhere.
  if (const int begun = Begin(state.rasterizerDesc.DepthBias == bias)) return Result(begun);
  state.rasterizerDesc.DepthBias = bias;
  state.rasterizerChanged = 1;
  state.settingsChanged = 1;
  return 0;
}

int Graphics_D3D11_RenderState_SetDepthTest(int enable) {
  D3D11DeviceState& state = State();
  // The enable value is stored as given, so a caller passing 2 instead of 1 is seen as a change
  // even though both mean enabled.
  if (const int begun = Begin(state.depthStencilDesc.DepthEnable == enable)) return Result(begun);
  state.depthStencilDesc.DepthEnable = enable;
  state.depthStencilChanged = 1;
  state.settingsChanged = 1;
  return 0;
}

int Graphics_D3D11_RenderState_SetZWriteEnable(int flag) {
  D3D11DeviceState& state = State();
  // Any nonzero flag selects the ALL write mask and 0 selects ZERO. ApplyAll later passes the
  // stored mask back as the flag, and that stays nonzero exactly when writes were enabled.
  const UINT mask = flag != 0 ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO;
  if (const int begun = Begin(state.depthStencilDesc.DepthWriteMask == mask)) return Result(begun);
  state.depthStencilDesc.DepthWriteMask = mask;
  state.depthStencilChanged = 1;
  state.settingsChanged = 1;
  return 0;
}

int Graphics_D3D11_RenderState_SetZFunc(int function) {
  D3D11DeviceState& state = State();
  // The function is taken as a raw D3D11_COMPARISON_FUNC value. DefaultDescriptions starts it at
  // LESS_EQUAL.
  const UINT compare = static_cast<UINT>(function);
  if (const int begun = Begin(state.depthStencilDesc.DepthFunc == compare)) return Result(begun);
  state.depthStencilDesc.DepthFunc = compare;
  state.depthStencilChanged = 1;
  state.settingsChanged = 1;
  return 0;
}

int Graphics_D3D11_RenderState_SetBlendDesc(int mode, const int customValues[7],
                                            int keepDestinationAlpha) {
  D3D11DeviceState& state = State();
  // The custom values are compared and copied byte for byte over the whole size of blendValues.
  // The caller's array must be at least that long.
  const bool equal = state.blendMode == mode &&
                     std::memcmp(state.blendValues, customValues, sizeof state.blendValues) == 0 &&
                     state.keepDestinationAlpha == keepDestinationAlpha;
  if (const int begun = Begin(equal)) return Result(begun);
  // Only the request is recorded. blendChanged lets the blend state object be rebuilt from mode,
  // values and the keep-alpha flag later.
  state.blendMode = mode;
  std::memcpy(state.blendValues, customValues, sizeof state.blendValues);
  state.keepDestinationAlpha = keepDestinationAlpha;
  state.blendChanged = 1;
  state.settingsChanged = 1;
  return 0;
}

int Graphics_D3D11_RenderState_SetDrawMode(int mode) {
  D3D11DeviceState& state = State();
  // Like the viewport, a forced call skips the flush.
  if (const int begun = Begin(state.drawMode == mode, state.force == 0)) return Result(begun);
  // Mode 0 selects point filtering, mode 1 linear and mode 2 anisotropic. The same filter goes to
  // every sampler slot.
  static constexpr UINT kFilters[3] = {D3D11_FILTER_MIN_MAG_MIP_POINT,
                                       D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_FILTER_ANISOTROPIC};
  // The range is checked only after Begin, so an out-of-range mode can flush pending draws before
  // it returns -1.
  if (mode < 0 || mode > 2) return -1;
  for (int slot = 0; slot < D3D11SamplerSlots; ++slot) {
    if (state.force == 0 && state.samplerDesc[slot].Filter == kFilters[mode]) continue;
    state.samplerDesc[slot].Filter = kFilters[mode];
    state.samplerChanged[slot] = 1;
    state.anySamplerChanged = 1;
  }
  // drawMode is recorded even if every slot already had the filter. This is the value the equality
  // test above uses next time.
  state.drawMode = mode;
  state.settingsChanged = 1;
  return 0;
}

int Graphics_D3D11_RenderState_SetSamplerFilter(int filter, int sampler) {
  // A slot index past the end is ignored with success. A negative index means all slots.
  if (sampler >= D3D11SamplerSlots) return 0;
  if (D3D11_HasDevice() == 0) return -1;
  // The filter is a raw D3D11_FILTER code.
  const UINT code = static_cast<UINT>(filter);
  // SetDrawMode writes its own mode afterwards.
  if (sampler >= 0 || code == D3D11_FILTER_MIN_MAG_MIP_POINT ||
      code == D3D11_FILTER_MIN_MAG_MIP_LINEAR || code == D3D11_FILTER_ANISOTROPIC) {
    // Resetting drawMode to -1 makes the next SetDrawMode call differ from the recorded mode, so
    // it rewrites every slot. A per-slot call or any of the three draw-mode filters can leave the
    // slots out of step with the recorded mode.
    State().drawMode = -1;
  }
  return SetSamplerField(sampler, FilterOf, code);
}

int Graphics_D3D11_RenderState_SetAnisotropy(int value, int sampler) {
  if (sampler >= D3D11SamplerSlots) return 0;
  D3D11DeviceState& state = State();
  // The value is clamped to 1 to 16. For example, 0 becomes 1, 8 stays 8 and 32 becomes 16.
  const int clamped = value < 1 ? 1 : value > 16 ? 16 : value;
  if (D3D11_HasDevice() == 0) return -1;
  if (sampler < 0) {
    // An all-slot request equal to the last all-slot value returns early without inspecting the
    // slots.
    if (state.force == 0 && state.anisotropyForAll == clamped) return 0;
    state.anisotropyForAll = clamped;
  } else {
    // A per-slot change makes the slots no longer uniform. -1 therefore never matches a clamped
    // value, and the next all-slot call goes through.
    state.anisotropyForAll = -1;
  }
  return SetSamplerField(sampler, AnisotropyOf, static_cast<UINT>(clamped));
}

int Graphics_D3D11_RenderState_SetTextureAddressU(int mode, int sampler) {
  return SetAddressAxis(AddressUOf, mode, sampler);
}

int Graphics_D3D11_RenderState_SetTextureAddressV(int mode, int sampler) {
  return SetAddressAxis(AddressVOf, mode, sampler);
}

int Graphics_D3D11_RenderState_SetTextureAddressW(int mode, int sampler) {
  return SetAddressAxis(AddressWOf, mode, sampler);
}

int Graphics_D3D11_RenderState_SetTextureAddress(int mode, int sampler) {
  if (sampler >= D3D11SamplerSlots) return -1;
  D3D11DeviceState& state = State();
  const UINT address = static_cast<UINT>(mode);
  // A slot counts as matching only when all three axes already use this mode.
  auto same = [address](const D3D11_SAMPLER_DESC& desc) {
    return desc.AddressU == address && desc.AddressV == address && desc.AddressW == address;
  };
  // A negative sampler covers slots 0 through D3D11SamplerSlots - 1. Otherwise the range is the
  // single slot.
  const int first = sampler < 0 ? 0 : sampler;
  const int last = sampler < 0 ? D3D11SamplerSlots - 1 : sampler;
  bool equal = true;
  for (int slot = first; slot <= last; ++slot) equal = equal && same(state.samplerDesc[slot]);
  if (const int begun = Begin(equal)) return Result(begun);
  for (int slot = first; slot <= last; ++slot) {
    if (state.force == 0 && same(state.samplerDesc[slot])) continue;
    D3D11_SAMPLER_DESC& desc = state.samplerDesc[slot];
    desc.AddressU = desc.AddressV = desc.AddressW = address;
    state.samplerChanged[slot] = 1;
    state.anySamplerChanged = 1;
  }
  state.settingsChanged = 1;
  return 0;
}

// Each axis is set separately, so V and W may flush again. A -1 from any axis stops the rest. An
// unchanged axis returns 0 and the next axis still runs.
int Graphics_D3D11_RenderState_SetTextureAddressUVW(int modeU, int modeV, int modeW,
                                                    int sampler) {
  if (Graphics_D3D11_RenderState_SetTextureAddressU(modeU, sampler) != 0) return -1;
  if (Graphics_D3D11_RenderState_SetTextureAddressV(modeV, sampler) != 0) return -1;
  return Graphics_D3D11_RenderState_SetTextureAddressW(modeW, sampler) != 0 ? -1 : 0;
}

int Graphics_D3D11_RenderState_SetAlphaRef(int reference) {
  D3D11DeviceState& state = State();
  if (const int begun = Begin(state.alphaTestReference == reference)) return Result(begun);
  state.alphaTestReference = reference;
  // A reference of -1 turns alpha testing off. Any other value, including 0, turns it on.
  state.alphaTestEnabled = reference != -1 ? 1 : 0;
  state.alphaTestFullCompare =
      Graphics_D3D11_IsAlphaTestActive(state.alphaTestEnabled, state.alphaTestFunction);
  // The reference is scaled to 0..1 for the shader. For example, 128 becomes about 0.502 and 255
  // becomes 1.0. A reference of -1 stores about -0.0039.
  WriteFloat(D3D11Constants.pixelBase, D3D11Layout::kAlphaReference,
             static_cast<float>(reference) / 255.0f);
  return 0;
}

int Graphics_D3D11_RenderState_SetAlphaTestMode(int function) {
  D3D11DeviceState& state = State();
  // alphaTestFullCompare is recomputed from both the enable flag and the function. Both this
  // setter and SetAlphaRef must refresh it.
  if (const int begun = Begin(state.alphaTestFunction == function)) return Result(begun);
  state.alphaTestFunction = function;
  state.alphaTestFullCompare =
      Graphics_D3D11_IsAlphaTestActive(state.alphaTestEnabled, state.alphaTestFunction);
  if (float* floats = Floats(D3D11Constants.pixelBase)) {
    // The function is stored as an integer bit pattern in a float slot through WriteInt, not
    // converted to a float value.
    Graphics_D3D11_WriteInt(floats + D3D11Layout::kAlphaFunction, function);
    Touch(D3D11Constants.pixelBase);
  }
  return 0;
}

int Graphics_D3D11_RenderState_SetBlendFactorColor(const float color[4]) {
  float* floats = Floats(D3D11Constants.pixelBase);
  // Without a pixel constant buffer the value never counts as equal. The call flushes and then
  // writes nothing.
  const bool equal = floats != nullptr &&
                     std::memcmp(floats + D3D11Layout::kFactorColor, color, 4 * sizeof(float)) == 0;
  if (const int begun = Begin(equal)) return Result(begun);
  if (floats != nullptr) {
    std::memcpy(floats + D3D11Layout::kFactorColor, color, 4 * sizeof(float));
    Touch(D3D11Constants.pixelBase);
  }
  return 0;
}

int Graphics_D3D11_RenderState_SetAlphaMultiplyColor(int flag) {
  // Never equal: the constant is rewritten every time.
  if (const int begun = Begin(false)) return Result(begun);
  // The flag is stored as 1.0 or 0.0, and any nonzero flag counts as 1.0.
  WriteFloat(D3D11Constants.pixelBase, D3D11Layout::kAlphaMultiply, flag != 0 ? 1.0f : 0.0f);
  return 0;
}

int Graphics_D3D11_RenderState_SetFogEnable(int flag) {
  D3D11DeviceState& state = State();
  // Fog enable is only recorded. The shader setup reads it later through settingsChanged.
  if (const int begun = Begin(state.fogEnable == flag)) return Result(begun);
  state.fogEnable = flag;
  state.settingsChanged = 1;
  return 0;
}

int Graphics_D3D11_RenderState_SetFogMode(int mode) {
  D3D11DeviceState& state = State();
  // The fog mode is stored unchecked, and no constants are rewritten for it here.
  if (const int begun = Begin(state.fogMode == mode)) return Result(begun);
  state.fogMode = mode;
  state.settingsChanged = 1;
  return 0;
}

int Graphics_D3D11_RenderState_SetFogColor(uint32_t color) {
  D3D11DeviceState& state = State();
  if (const int begun = Begin(state.fogColor == color)) return Result(begun);
  state.fogColor = color;
  // The packed colour goes into the common constant buffer through WriteFogColor. With no common
  // buffer, only fogColor is recorded.
  if (float* floats = Floats(D3D11Constants.common)) {
    Graphics_D3D11_WriteFogColor(floats, color);
    Touch(D3D11Constants.common);
  }
  state.settingsChanged = 1;
  return 0;
}

int Graphics_D3D11_RenderState_SetFogStartEnd(float start, float end) {
  D3D11DeviceState& state = State();
  // Always flushes; only what differs is stored.
  if (const int begun = Begin(false)) return Result(begun);
  bool changed = false;
  // Start and end are compared separately. The fog constants are recomputed once if either changed
  // or if forced.
  if (state.force != 0 || state.fogStart != start) {
    state.fogStart = start;
    changed = true;
  }
  if (state.force != 0 || state.fogEnd != end) {
    state.fogEnd = end;
    changed = true;
  }
  if (changed) Graphics_D3D11_UpdateFogConstants();
  state.settingsChanged = 1;
  return 0;
}

int Graphics_D3D11_RenderState_SetFogDensity(float density) {
  D3D11DeviceState& state = State();
  // Any density change recomputes every fog constant, not only the density term.
  if (const int begun = Begin(state.fogDensity == density)) return Result(begun);
  state.fogDensity = density;
  Graphics_D3D11_UpdateFogConstants();
  state.settingsChanged = 1;
  return 0;
}

int Graphics_D3D11_RenderState_SetLighting(int flag) {
  D3D11DeviceState& state = State();
  // Lighting enable is only recorded. The light constants are not rewritten here.
  if (const int begun = Begin(state.lightingEnable == flag)) return Result(begun);
  state.lightingEnable = flag;
  state.settingsChanged = 1;
  return 0;
}

int Graphics_D3D11_RenderState_SetSpecular(int flag) {
  D3D11DeviceState& state = State();
  if (const int begun = Begin(state.specularEnable == flag)) return Result(begun);
  state.specularEnable = flag;
  // The specular flag is mirrored as 1.0 or 0.0 in the transform constant buffer as well as in the
  // record.
  WriteFloat(D3D11Constants.transform, D3D11Layout::kSpecularOn, flag != 0 ? 1.0f : 0.0f);
  state.settingsChanged = 1;
  return 0;
}

int Graphics_D3D11_RenderState_SetUseVertexDiffuse(int flag) {
  D3D11DeviceState& state = State();
  if (const int begun = Begin(state.useVertexDiffuse == flag)) return Result(begun);
  state.useVertexDiffuse = flag;
  // Like the specular flag, the flag is stored in the record and as 1.0 or 0.0 in the transform
  // constants.
  WriteFloat(D3D11Constants.transform, D3D11Layout::kUseVertexDiffuse, flag != 0 ? 1.0f : 0.0f);
  state.settingsChanged = 1;
  return 0;
}

int Graphics_D3D11_RenderState_SetUseVertexSpecular(int flag) {
  D3D11DeviceState& state = State();
  if (const int begun = Begin(state.useVertexSpecular == flag)) return Result(begun);
  state.useVertexSpecular = flag;
  // Any nonzero flag writes 1.0, so flags 1 and 2 give the same constant but still count as
  // different in the record.
  WriteFloat(D3D11Constants.transform, D3D11Layout::kUseVertexSpecular, flag != 0 ? 1.0f : 0.0f);
  state.settingsChanged = 1;
  return 0;
}

int Graphics_D3D11_RenderState_SetGlobalAmbient(const float color[4]) {
  D3D11DeviceState& state = State();
  // The four ambient floats are compared bitwise, so 0.0 and -0.0 count as different.
  const bool equal = std::memcmp(state.globalAmbient, color, sizeof state.globalAmbient) == 0;
  if (const int begun = Begin(equal)) return Result(begun);
  std::memcpy(state.globalAmbient, color, sizeof state.globalAmbient);
  Graphics_D3D11_UpdateLightConstants();
  state.settingsChanged = 1;
  return 0;
}

int Graphics_D3D11_RenderState_ApplyMaterial(const D3D11MaterialRecord* material) {
  D3D11DeviceState& state = State();
  // A copy: the flush may draw a pending model, which rewrites the words.
  int words[4];
  std::memcpy(words, GraphicsDrawState.materialExtra, sizeof words);
  // The material counts as equal only if both the record bytes and the four extra words match what
  // was last applied.
  const bool equal = std::memcmp(&state.material, material, sizeof state.material) == 0 &&
                     std::memcmp(state.materialSourceWords, words, sizeof words) == 0;
  if (const int begun = Begin(equal)) return Result(begun);
  state.material = *material;
  std::memcpy(state.materialSourceWords, words, sizeof words);
  // Material constants are written from the stored copies, not from the caller's pointer.
  if (float* floats = Floats(D3D11Constants.common)) {
    Graphics_D3D11_WriteMaterialConstants(floats, state.material, state.materialSourceWords);
    Touch(D3D11Constants.common);
  }
  // Light constants depend on the material, so they are recomputed after every real material
  // change.
  Graphics_D3D11_UpdateLightConstants();
  state.settingsChanged = 1;
  return 0;
}

int Graphics_D3D11_RenderState_SetLight(int slot, const D3D11LightRecord* light) {
  // The unsigned cast also rejects negative slots. For example, -1 becomes a huge value that fails
  // the check.
  if (static_cast<unsigned>(slot) >= D3D11LightSlots) return -1;
  D3D11DeviceState& state = State();
  // The comparison is bytewise over the whole record, padding included, so two lights with equal
  // fields can still differ.
  const bool equal = std::memcmp(&state.lights[slot], light, sizeof *light) == 0;
  if (const int begun = Begin(equal)) return Result(begun);
  state.lights[slot] = *light;
  if (float* floats = Floats(D3D11Constants.common)) {
    // Each light has its own block in the common buffer. Its placement uses the current view
    // matrix from GraphicsDrawState.
    Graphics_D3D11_WriteLightConstants(floats + D3D11Layout::LightBlock(slot), *light,
                                       GraphicsDrawState.viewF);
    Touch(D3D11Constants.common);
  }
  Graphics_D3D11_UpdateLightConstants();
  return 0;
}

int Graphics_D3D11_RenderState_SetLightEnable(int slot, int flag) {
  if (static_cast<unsigned>(slot) >= D3D11LightSlots) return -1;
  D3D11DeviceState& state = State();
  // The flag is compared and stored as given. Only the value 1 counts as enabling for
  // highestEnabledLight below.
  if (const int begun = Begin(state.lightEnabled[slot] == flag)) return Result(begun);
  state.lightEnabled[slot] = flag;
  if (flag == 1) {
    // Enabling slot 5 when the highest is 2 raises it to 5. Enabling a lower slot leaves it
    // unchanged.
    if (slot > state.highestEnabledLight) state.highestEnabledLight = slot;
  } else if (slot == state.highestEnabledLight) {
    // Disabling the highest slot scans downward from slot - 1 to 1. For example, with slots 2 and
    // 5 enabled, disabling 5 gives 2. If nothing from 1 upward is enabled the result is 0, and
    // slot 0 itself is never tested.
    int highest = 0;
    for (int below = slot - 1; below > 0; --below) {
      if (state.lightEnabled[below] != 0) {
        highest = below;
        break;
      }
    }
    state.highestEnabledLight = highest;
  }
  Graphics_D3D11_UpdateLightConstants();
  state.settingsChanged = 1;
  return 0;
}

// Plain forwarder to the RenderState version, with the same slot check and return values.
int Graphics_D3D11_SetLightEnable(int slot, int flag) {
  return Graphics_D3D11_RenderState_SetLightEnable(slot, flag);
}

int Graphics_D3D11_SetLightState(int slot, const LightParams* light) {
  // The two light structs must be the same size, because the parameters are copied byte for byte
  // with no field conversion.
  static_assert(sizeof(LightParams) == sizeof(D3D11LightRecord));
  D3D11LightRecord record{};
  std::memcpy(&record, light, sizeof record);
  return Graphics_D3D11_RenderState_SetLight(slot, &record);
}

// No Begin, so nothing is compared or flushed, and every call rewrites the constants.
int Graphics_D3D11_RenderState_ApplyViewMatrix(const Matrix4* matrix) {
  if (D3D11_HasDevice() == 0) return -1;
  D3D11DeviceState& state = State();
  // Light placement depends on the view, so every slot's block is rewritten from the stored light
  // records, including lights that are disabled.
  if (float* floats = Floats(D3D11Constants.common)) {
    for (int slot = 0; slot < D3D11LightSlots; ++slot) {
      Graphics_D3D11_WriteLightPlacement(floats + D3D11Layout::LightBlock(slot), state.lights[slot],
                                         *matrix);
    }
    Touch(D3D11Constants.common);
  }
  if (float* floats = Floats(D3D11Constants.transform)) {
    Graphics_D3D11_WriteColumns3(floats + D3D11Layout::kView, *matrix);
    Touch(D3D11Constants.transform);
  }
  return 0;
}

// The world matrix is written without a comparison or flush, and only the transform buffer is
// touched.
int Graphics_D3D11_RenderState_ApplyWorldMatrix(const Matrix4* matrix) {
  if (D3D11_HasDevice() == 0) return -1;
  if (float* floats = Floats(D3D11Constants.transform)) {
    Graphics_D3D11_WriteColumns3(floats + D3D11Layout::kWorld, *matrix);
    Touch(D3D11Constants.transform);
  }
  return 0;
}

// Stored transposed, unlike the view and world matrices, which go through WriteColumns3.
int Graphics_D3D11_RenderState_SetScreenToClipMatrix(const Matrix4* matrix) {
  if (D3D11_HasDevice() == 0) return -1;
  if (float* floats = Floats(D3D11Constants.transform)) {
    Graphics_D3D11_WriteTransposed(floats + D3D11Layout::kScreenToClip, *matrix);
    Touch(D3D11Constants.transform);
  }
  return 0;
}

// No device check beyond presence and no equality test. Each call rewrites the projection
// constants.
int Graphics_D3D11_RenderState_SetProjectionMatrix(const Matrix4* matrix) {
  if (D3D11_HasDevice() == 0) return -1;
  if (float* floats = Floats(D3D11Constants.transform)) {
    Graphics_D3D11_WriteTransposed(floats + D3D11Layout::kProjection, *matrix);
    Touch(D3D11Constants.transform);
  }
  return 0;
}

int Graphics_D3D11_RenderState_SetDrawConstantScalar(float value) {
  float* floats = Floats(D3D11Constants.transform);
  // Only the first of the four copies is compared. Without a transform buffer the call never
  // counts as equal and still flushes.
  const bool equal = floats != nullptr && floats[D3D11Layout::kDrawScalar] == value;
  if (const int begun = Begin(equal)) return Result(begun);
  if (floats != nullptr) {
    // The scalar is copied into four consecutive floats so a shader can read it as one vector.
    for (int i = 0; i < 4; ++i) floats[D3D11Layout::kDrawScalar + i] = value;
    Touch(D3D11Constants.transform);
  }
  return 0;
}

int Graphics_D3D11_RenderState_SetTextureTransform(int use, const Matrix4* matrix) {
  D3D11DeviceState& state = State();
  // The call counts as equal only when both the old and new use flags are 0. Any nonzero use
  // recomputes the constants even if matrix and flag are unchanged.
  if (const int begun = Begin(state.textureTransformUse == 0 && use == 0)) return Result(begun);
  state.textureTransformUse = use;
  // The matrix is taken only when use is exactly 1 and non-null. Any other use value stores
  // identity.
  state.textureTransform = use == 1 && matrix != nullptr ? *matrix : Identity();
  Graphics_D3D11_UpdateTextureTransformConstants();
  return 0;
}

int Graphics_D3D11_RenderState_BindTextureViews(int first, int count,
                                                ID3D11ShaderResourceView* const* views) {
  // A count of zero or less is a successful no-op. The bind range must lie inside
  // D3D11TextureViewSlots.
  if (count <= 0) return 0;
  if (first < 0 || first + count > D3D11TextureViewSlots) return -1;
  D3D11DeviceState& state = State();
  // The smallest run covering every changed view is found. For example, first 2, count 4, with
  // changes at slots 3 and 4, gives start 3 and run count 2.
  int firstDiffering = -1;
  int lastDiffering = -1;
  for (int i = 0; i < count; ++i) {
    if (state.force == 0 && state.textureViews[first + i] == views[i]) continue;
    if (firstDiffering < 0) firstDiffering = first + i;
    lastDiffering = first + i;
  }
  if (firstDiffering < 0) return 0;
  // The device is checked only after something differs, so an unchanged bind succeeds even with no
  // device. There is no flush here.
  if (D3D11_HasDevice() == 0) return -1;
  // All count entries are recorded, but only the changed run is sent. Unchanged views inside the
  // run are simply sent again.
  for (int i = 0; i < count; ++i) state.textureViews[first + i] = views[i];
  const UINT runCount = static_cast<UINT>(lastDiffering - firstDiffering + 1);
  ID3D11ShaderResourceView* const* run = &state.textureViews[firstDiffering];
  const UINT start = static_cast<UINT>(firstDiffering);
  D3D11Ctx_PSSetShaderResources(start, runCount, run);
  // The same views go to the pixel, vertex and geometry stages at the same slots.
  D3D11Ctx_VSSetShaderResources(start, runCount, run);
  D3D11Ctx_GSSetShaderResources(start, runCount, run);
  return 0;
}

int Graphics_D3D11_RenderState_BindVertexShader(ID3D11VertexShader* shader, int standard) {
  D3D11DeviceState& state = State();
  // This bind skips Begin, so changing the shader never flushes pending draws.
  if (state.force == 0 && state.vertexShader == shader) return 0;
  if (D3D11_HasDevice() == 0) return -1;
  D3D11Ctx_VSSetShader(shader, nullptr, 0);
  state.vertexShader = shader;
  state.vertexShaderStandard = standard;
  // Only a shader flagged as non-standard marks settingsChanged.
  if (standard == 0) state.settingsChanged = 1;
  return 0;
}

int Graphics_D3D11_RenderState_BindPixelShader(ID3D11PixelShader* shader, int standard) {
  D3D11DeviceState& state = State();
  if (state.force == 0 && state.pixelShader == shader) return 0;
  if (D3D11_HasDevice() == 0) return -1;
  D3D11Ctx_PSSetShader(shader, nullptr, 0);
  state.pixelShader = shader;
  state.pixelShaderStandard = standard;
  // As with the vertex shader, only a non-standard pixel shader sets settingsChanged.
  if (standard == 0) state.settingsChanged = 1;
  return 0;
}

int Graphics_D3D11_RenderState_BindGeometryShader(ID3D11GeometryShader* shader) {
  D3D11DeviceState& state = State();
  // The geometry shader has no standard flag, so every real change marks settingsChanged.
  if (state.force == 0 && state.geometryShader == shader) return 0;
  if (D3D11_HasDevice() == 0) return -1;
  D3D11Ctx_GSSetShader(shader, nullptr, 0);
  state.geometryShader = shader;
  state.settingsChanged = 1;
  return 0;
}

int Graphics_D3D11_RenderState_ClearGeometryShader() {
  D3D11DeviceState& state = State();
  // This returns early when no geometry shader is recorded, unless forced.
  if (state.force == 0 && state.geometryShader == nullptr) return 0;
  if (D3D11_HasDevice() == 0) return -1;
  D3D11Ctx_GSSetShader(nullptr, nullptr, 0);
  state.geometryShader = nullptr;
  state.settingsChanged = 1;
  return 0;
}

int Graphics_D3D11_RenderState_ClearVertexShader(int keepStandard) {
  D3D11DeviceState& state = State();
  if (state.force == 0) {
    // With keepStandard set, a bound standard vertex shader is left in place.
    if (keepStandard != 0 && state.vertexShaderStandard != 0 && state.vertexShader != nullptr)
      return 0;
    // Nothing is done when both the shader and the input layout are already cleared.
    if (state.vertexShader == nullptr && state.inputLayout == nullptr) return 0;
  }
  if (D3D11_HasDevice() == 0) return -1;
  // Each unbind is sent only for a piece that was set, or under force. The record is then cleared
  // either way.
  if (state.vertexShader != nullptr || state.force != 0) D3D11Ctx_VSSetShader(nullptr, nullptr, 0);
  if (state.inputLayout != nullptr || state.force != 0) D3D11Ctx_IASetInputLayout(nullptr);
  state.vertexShader = nullptr;
  state.inputLayout = nullptr;
  state.vertexShaderStandard = 0;
  state.settingsChanged = 1;
  return 0;
}

int Graphics_D3D11_RenderState_BindInputLayout(ID3D11InputLayout* layout) {
  D3D11DeviceState& state = State();
  if (state.force == 0 && state.inputLayout == layout) return 0;
  if (D3D11_HasDevice() == 0) return -1;
  // A null layout is only recorded: the device keeps the one it has.
  if (layout != nullptr) D3D11Ctx_IASetInputLayout(layout);
  state.inputLayout = layout;
  state.settingsChanged = 1;
  return 0;
}

// A null buffer is recorded but not sent, so the context keeps its previous index buffer.
int Graphics_D3D11_RenderState_BindIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format) {
  D3D11DeviceState& state = State();
  if (state.force == 0 && state.indexBuffer == buffer) return 0;
  if (D3D11_HasDevice() == 0) return -1;
  if (buffer != nullptr) D3D11Ctx_IASetIndexBuffer(buffer, format, 0);
  state.indexBuffer = buffer;
  // The format is recorded with the buffer, so ApplyAll can re-send both. A change of format
  // alone, with the same buffer, is skipped.
  state.indexFormat = format;
  return 0;
}

int Graphics_D3D11_RenderState_BindVertexBuffer(ID3D11Buffer* buffer, int stride) {
  D3D11DeviceState& state = State();
  // A change of stride alone also counts as different. A null buffer is recorded without reaching
  // the context.
  if (state.force == 0 && state.vertexBuffer == buffer && state.vertexStride == stride) return 0;
  if (D3D11_HasDevice() == 0) return -1;
  if (buffer != nullptr) {
    const UINT strides[1] = {static_cast<UINT>(stride)};
    const UINT offsets[1] = {0};
    // Always slot 0 with offset 0. Only one vertex stream is managed here.
    D3D11Ctx_IASetVertexBuffers(0, 1, &buffer, strides, offsets);
  }
  state.vertexBuffer = buffer;
  state.vertexStride = stride;
  return 0;
}

int Graphics_D3D11_RenderState_SetTopology(int topology) {
  D3D11DeviceState& state = State();
  if (state.force == 0 && state.topology == topology) return 0;
  if (D3D11_HasDevice() == 0) return -1;
  // The topology integer is cast directly to D3D11_PRIMITIVE_TOPOLOGY and sent without validation.
  D3D11Ctx_IASetPrimitiveTopology(static_cast<D3D11_PRIMITIVE_TOPOLOGY>(topology));
  state.topology = topology;
  return 0;
}

namespace {

// record is either the vertex or the pixel stage's cached buffer array, and send is the matching
// context call.
int SetConstantBuffers(ID3D11Buffer** record, int first, int count, ID3D11Buffer* const* buffers,
                       HRESULT (*send)(UINT, UINT, ID3D11Buffer* const*)) {
  if (first < 0 || count < 0 || first + count > D3D11ConstantBufferSlots) return -1;
  // Under force, equal starts false, so the buffers are always sent.
  bool equal = State().force == 0;
  for (int i = 0; equal && i < count; ++i) equal = record[first + i] == buffers[i];
  if (equal) return 0;
  if (D3D11_HasDevice() == 0) return -1;
  for (int i = 0; i < count; ++i) record[first + i] = buffers[i];
  // All count buffers are sent even if only one differed.
  send(static_cast<UINT>(first), static_cast<UINT>(count), buffers);
  return 0;
}

}  // namespace

int Graphics_D3D11_RenderState_SetVSConstantBuffers(int first, int count,
                                                    ID3D11Buffer* const* buffers) {
  // The vertex stage uses its own cached array, so vertex and pixel bindings are compared
  // separately.
  return SetConstantBuffers(State().vsConstantBuffers, first, count, buffers,
                            &D3D11Ctx_VSSetConstantBuffers);
}

int Graphics_D3D11_RenderState_SetPSConstantBuffers(int first, int count,
                                                    ID3D11Buffer* const* buffers) {
  // The pixel stage is compared against psConstantBuffers, independently of the vertex stage's
  // cache.
  return SetConstantBuffers(State().psConstantBuffers, first, count, buffers,
                            &D3D11Ctx_PSSetConstantBuffers);
}

int Graphics_D3D11_RenderState_BindRenderTarget(ID3D11Texture2D* texture,
                                                ID3D11RenderTargetView* view, int index) {
  // Only the index is range-checked. Texture and view may each be null.
  if (index < 0 || index >= D3D11RenderTargetSlots) return -1;
  D3D11DeviceState& state = State();
  const bool equal =
      state.renderTargetTextures[index] == texture && state.renderTargetViews[index] == view;
  if (const int begun = Begin(equal)) return Result(begun);
  state.renderTargetTextures[index] = texture;
  state.renderTargetViews[index] = view;
  // The desc is cleared first, so an unbound slot reads as zero size.
  state.renderTargetDescs[index] = D3D11_TEXTURE2D_DESC{};
  if (texture != nullptr) D3D11Texture2D_GetDesc(texture, &state.renderTargetDescs[index]);
  // Targets are committed right away. Commit sends nothing if the bound sizes disagree.
  Graphics_D3D11_RenderState_CommitRenderTargets();
  // Only target 0 adjusts the viewport. If its view renders into a mip level whose size differs
  // from the full texture, the viewport is set to that level's size.
  if (index == 0 && texture != nullptr) {
    const D3D11_TEXTURE2D_DESC& desc = state.renderTargetDescs[0];
    const UINT level = ViewMipLevel(view);
    int width = static_cast<int>(desc.Width);
    int height = static_cast<int>(desc.Height);
    Graphics_Image_MipLevelSize(width, height, static_cast<int>(level), &width, &height);
    if (width != static_cast<int>(desc.Width) || height != static_cast<int>(desc.Height)) {
      Graphics_D3D11_RenderState_SetViewportRect(0.0f, 0.0f, static_cast<float>(width),
                                                 static_cast<float>(height));
    }
  }
  return 0;
}

// Like render targets, the depth binding flushes on a real change and commits immediately.
int Graphics_D3D11_RenderState_BindDepthStencil(ID3D11Texture2D* texture,
                                                ID3D11DepthStencilView* view) {
  D3D11DeviceState& state = State();
  if (const int begun = Begin(state.depthTexture == texture && state.depthView == view))
    return Result(begun);
  state.depthTexture = texture;
  state.depthView = view;
  state.depthDesc = D3D11_TEXTURE2D_DESC{};
  if (texture != nullptr) D3D11Texture2D_GetDesc(texture, &state.depthDesc);
  return Graphics_D3D11_RenderState_CommitRenderTargets();
}

int Graphics_D3D11_RenderState_CommitRenderTargets() {
  const D3D11DeviceState& state = State();
  const D3D11_TEXTURE2D_DESC* reference = nullptr;
  // The first bound target sets the reference size. Any bound target of another size stops the
  // commit with success, and the context keeps its previous targets. For example, targets of
  // 800x600 and 1024x768 send nothing.
  for (int slot = 0; slot < D3D11RenderTargetSlots; ++slot) {
    if (state.renderTargetTextures[slot] == nullptr) continue;
    const D3D11_TEXTURE2D_DESC& desc = state.renderTargetDescs[slot];
    if (reference == nullptr) {
      reference = &desc;
    } else if (desc.Width != reference->Width || desc.Height != reference->Height) {
      return 0;
    }
  }
  // A bound depth texture must also match the reference size. With no colour targets bound, the
  // depth size is not checked.
  if (reference != nullptr && state.depthTexture != nullptr &&
      (state.depthDesc.Width != reference->Width || state.depthDesc.Height != reference->Height)) {
    return 0;
  }
  // Every slot, null views included, is sent together with the depth view in one call.
  D3D11Ctx_OMSetRenderTargets(D3D11RenderTargetSlots, state.renderTargetViews, state.depthView);
  return 0;
}

int Graphics_D3D11_RenderState_ResetBaseState() {
  if (D3D11_HasDevice() == 0) return -1;
  // Pending geometry is drawn before the state objects are committed again.
  FlushPending();
  // Hull, domain and compute shaders are always unbound. This record never tracks them.
  D3D11Ctx_HSSetShader(nullptr, nullptr, 0);
  D3D11Ctx_DSSetShader(nullptr, nullptr, 0);
  D3D11Ctx_CSSetShader(nullptr, nullptr, 0);
  Graphics_D3D11_StateObject_CommitSamplers();
  Graphics_D3D11_StateObject_CommitRasterizer();
  Graphics_D3D11_StateObject_CommitDepthStencil();
  Graphics_D3D11_StateObject_CommitBlend();
  return 0;
}

int Graphics_D3D11_RenderState_Initialize() {
  D3D11DeviceState& state = State();
  ResetGraphFilterShaderHandles();
  DefaultDescriptions(state);
  // With force set, every setter below writes and sends its value even when it matches.
  state.force = 1;
  for (int slot = 0; slot < kDrawSamplerCount; ++slot) {
    for (int* axis : {&GraphicsDrawState.addressU[slot], &GraphicsDrawState.addressV[slot],
                      &GraphicsDrawState.addressW[slot]}) {
      // Draw-state address entries left at 0 are replaced by 3, for every draw sampler.
      if (*axis == 0) *axis = 3;
    }
  }
  // Filter code 0 is D3D11_FILTER_MIN_MAG_MIP_POINT, which resets drawMode to -1 through
  // SetSamplerFilter. The next line then records mode 0 to match the point filter now in every
  // slot.
  if (state.drawMode != 0) Graphics_D3D11_RenderState_SetSamplerFilter(0, -1);
  state.drawMode = 0;
  // Starts all samplers at the maximum anisotropy, 16, and records 16 for the all-slot cache.
  Graphics_D3D11_RenderState_SetAnisotropy(16, -1);

  const Matrix4 identity = Identity();
  // Use 0 stores identity whatever matrix is passed.
  Graphics_D3D11_RenderState_SetTextureTransform(0, &identity);
  state.lightingEnable = 1;
  D3D11MaterialRecord material{};
  // The default material has diffuse and specular greys of 0.8, diffuse alpha 1 and specular power
  // 20. All other fields are zero.
  for (int i = 0; i < 3; ++i) material.diffuse[i] = material.specular[i] = 0.8f;
  material.diffuse[3] = 1.0f;
  material.power = 20.0f;
  Graphics_D3D11_RenderState_ApplyMaterial(&material);
  Graphics_D3D11_RenderState_SetUseVertexDiffuse(1);
  Graphics_D3D11_RenderState_SetUseVertexSpecular(1);
  Graphics_D3D11_RenderState_SetSpecular(1);
  // Fog enable, mode, start, end and density are stored directly and then pushed once through
  // UpdateFogConstants. Only the colour goes through its setter.
  state.fogEnable = 0;
  state.fogMode = 0;
  Graphics_D3D11_RenderState_SetFogColor(0);
  state.fogStart = 0.0f;
  state.fogEnd = 1.0f;
  state.fogDensity = 1.0f;
  Graphics_D3D11_UpdateFogConstants();
  const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  Graphics_D3D11_RenderState_SetGlobalAmbient(black);

  // The viewport covers the whole screen at its current width and height.
  Graphics_D3D11_RenderState_SetViewportRect(0.0f, 0.0f, static_cast<float>(GraphicsScreen.width),
                                             static_cast<float>(GraphicsScreen.height));

  D3D11DrawSettings2DRecord& settings = D3D11DrawSettings2D;
  settings.colorSwitch = settings.alphaSwitch = settings.integerSwitch = 0;
  settings.keepDestinationAlpha = 0;
  // The 2D switches are cleared in both the settings record and the pixel constants, so the two
  // agree before the first draw.
  if (float* floats = Floats(D3D11Constants.pixelBase)) {
    Graphics_D3D11_WriteInt(floats + D3D11Layout::kIntegerSwitch, 0);
    for (int i = 0; i < 4; ++i) floats[D3D11Layout::kColorSwitch + i] = 0.0f;
    Touch(D3D11Constants.pixelBase);
  }
  settings.setupPending = 1;

  // Target 0 starts as the first output window's back buffer and its render-target view.
  const D3D11OutputWindow& window = D3D11OutputWindows.slots[0];
  Graphics_D3D11_RenderState_BindRenderTarget(window.buffer, window.bufferTarget, 0);
  const int noBlend[7] = {};
  Graphics_D3D11_RenderState_SetBlendDesc(0, noBlend, 0);
  Graphics_D3D11_RenderState_SetTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  settings.alphaTestMode = -1;
  settings.alphaTestReference = 0;
  settings.blendTexture = nullptr;
  settings.blendTextureView = nullptr;
  settings.texture = nullptr;
  settings.textureView = nullptr;
  settings.blendGraphKind = 0;
  settings.borderParameter = -1;
  settings.useAlphaTest = 0;
  settings.useAlphaChannel = 0;

  // Force is cleared before ApplyAll, which sets and clears it itself.
  state.force = 0;
  Graphics_D3D11_RenderState_ApplyAll();

  // The vertex batch is emptied and mapped after the full apply, so no stale vertices from before
  // initialisation are drawn.
  D3D11VertexBatchRecord& batch = D3D11Batch;
  state.settingsChanged = 1;
  settings.setupPending = 1;
  batch.textureMode = 1;
  batch.vertexCount = 0;
  batch.suppressDrawing = 0;
  Graphics_D3D11_Batch_MapEmpty();
  return 0;
}

int Graphics_D3D11_RenderState_ApplyAll() {
  D3D11DeviceState& state = State();
  // Everything below is re-sent regardless of the record. settingsChanged makes the shader setup
  // run again too.
  state.force = 1;
  state.settingsChanged = 1;
  // The viewport is rebuilt from the six stored floats and is sent again near the end with the
  // same value.
  Graphics_D3D11_RenderState_SetFogEnable(state.fogEnable);
  const D3D11_VIEWPORT viewport{state.viewport[0], state.viewport[1], state.viewport[2],
                                state.viewport[3], state.viewport[4], state.viewport[5]};
  Graphics_D3D11_RenderState_SetViewport(&viewport);
  const D3D11DrawSettings2DRecord& settings = D3D11DrawSettings2D;
  Graphics_D3D11_DrawState_BindTexture(settings.texture, settings.textureView);
  // The reset flushes and commits every state object built from the descriptions before the
  // setters below refresh their records.
  Graphics_D3D11_RenderState_ResetBaseState();
  Graphics_D3D11_RenderState_SetDrawMode(state.drawMode);
  Graphics_D3D11_SetupStandard2DDraw();
  Graphics_D3D11_RenderState_SetDepthTest(state.depthStencilDesc.DepthEnable);
  Graphics_D3D11_RenderState_SetZWriteEnable(static_cast<int>(state.depthStencilDesc.DepthWriteMask));
  Graphics_D3D11_RenderState_SetZFunc(static_cast<int>(state.depthStencilDesc.DepthFunc));
  Graphics_D3D11_RenderState_SetDepthBias(state.rasterizerDesc.DepthBias);
  Graphics_D3D11_RenderState_SetFillMode(static_cast<int>(state.rasterizerDesc.FillMode));
  const UINT cull = state.rasterizerDesc.CullMode;
  // The stored CullMode is converted back to SetCulling's numbering: front is 2, back is 1,
  // anything else is 0.
  Graphics_D3D11_RenderState_SetCulling(cull == D3D11_CULL_FRONT ? 2
                                        : cull == D3D11_CULL_BACK ? 1
                                                                  : 0);
  // A copy is passed because ApplyMaterial assigns its argument into state.material after a flush,
  // so the argument must not be state.material itself.
  const D3D11MaterialRecord material = state.material;
  Graphics_D3D11_RenderState_ApplyMaterial(&material);
  Graphics_D3D11_RenderState_SetSpecular(state.specularEnable);
  Graphics_D3D11_RenderState_SetUseVertexDiffuse(state.useVertexDiffuse);
  Graphics_D3D11_RenderState_SetUseVertexSpecular(state.useVertexSpecular);
  // Pipeline objects are re-sent directly from the record. Null input layout, index buffer and
  // vertex buffer are not sent, while null shaders are, which unbinds them.
  D3D11Ctx_IASetPrimitiveTopology(static_cast<D3D11_PRIMITIVE_TOPOLOGY>(state.topology));
  if (state.inputLayout != nullptr) D3D11Ctx_IASetInputLayout(state.inputLayout);
  D3D11Ctx_VSSetShader(state.vertexShader, nullptr, 0);
  if (state.indexBuffer != nullptr) D3D11Ctx_IASetIndexBuffer(state.indexBuffer, state.indexFormat, 0);
  D3D11Ctx_GSSetShader(state.geometryShader, nullptr, 0);
  D3D11Ctx_PSSetShader(state.pixelShader, nullptr, 0);
  if (state.vertexBuffer != nullptr) {
    const UINT strides[1] = {static_cast<UINT>(state.vertexStride)};
    const UINT offsets[1] = {0};
    D3D11Ctx_IASetVertexBuffers(0, 1, &state.vertexBuffer, strides, offsets);
  }
  Graphics_D3D11_RenderState_CommitRenderTargets();
  D3D11Ctx_RSSetViewports(1, &viewport);
  D3D11BuiltinConstantBuffers& constants = D3D11Constants;
  // Each built-in constant buffer that exists is marked changed and uploaded, so the GPU copy
  // matches the CPU floats.
  for (D3D11ConstantBuffer* record :
       {constants.common, constants.transform, constants.extraVertex, constants.localWorld,
        constants.pixelBase, constants.pixelShadow, constants.pixelFilter}) {
    if (record == nullptr) continue;
    record->changed = 1;
    Graphics_D3D11_ConstantBuffer_Upload(record);
  }
  auto bufferOf = [](D3D11ConstantBuffer* record) {
    return record != nullptr ? record->buffer : nullptr;
  };
  // Fixed slot layout: vertex slots 0 to 3 hold common, transform, extraVertex and localWorld.
  // Pixel slots 0 to 3 hold common, pixelBase, pixelShadow and pixelFilter. A missing record binds
  // null.
  ID3D11Buffer* const vertexSlots[4] = {bufferOf(constants.common), bufferOf(constants.transform),
                                        bufferOf(constants.extraVertex),
                                        bufferOf(constants.localWorld)};
  ID3D11Buffer* const pixelSlots[4] = {bufferOf(constants.common), bufferOf(constants.pixelBase),
                                       bufferOf(constants.pixelShadow),
                                       bufferOf(constants.pixelFilter)};
  Graphics_D3D11_RenderState_SetVSConstantBuffers(0, 4, vertexSlots);
  Graphics_D3D11_RenderState_SetPSConstantBuffers(0, 4, pixelSlots);
  // Force must be cleared on exit, or every later setter would keep flushing and re-sending.
  state.force = 0;
  return 0;
}

int Graphics_D3D11_RenderState_Rebuild() {
  if (D3D11_HasDevice() == 0) return -1;
  D3D11DeviceState& state = State();
  D3D11DrawSettings2DRecord& settings = D3D11DrawSettings2D;
  // Force stays on while the settings are replayed through their setters, so each one is written
  // even if the record already holds it.
  state.force = 1;
  settings.textureChanged = 1;
  // A bound texture is dropped. setupPending is set only when one was bound, and the pending batch
  // is discarded by zeroing its count.
  if (settings.texture != nullptr) settings.setupPending = 1;
  settings.texture = nullptr;
  settings.textureView = nullptr;
  state.settingsChanged = 1;
  settings.useAlphaTest = 0;
  settings.useAlphaChannel = 0;
  D3D11Batch.vertexCount = 0;

  Graphics_D3D11_RenderState_SetDrawBlend(settings.blendMode, settings.customBlend, 0, 0);
  Graphics_D3D11_DrawState_SetColorSwitch(settings.colorSwitch);
  Graphics_D3D11_DrawState_SetAlphaSwitch(settings.alphaSwitch);
  Graphics_D3D11_DrawState_SetIntegerSwitch(settings.integerSwitch);
  Graphics_D3D11_DrawState_SetKeepDestAlpha(settings.keepDestinationAlpha);

  // If the last anisotropy call was per-slot, the stored -1 is clamped to 1 here and applied to
  // every slot.
  Graphics_D3D11_RenderState_SetAnisotropy(state.anisotropyForAll, -1);
  for (int slot = 0; slot < D3D11SamplerSlots; ++slot) {
    const D3D11_SAMPLER_DESC desc = state.samplerDesc[slot];
    // Each slot's three address modes are replayed in order. W is skipped if U or V fails.
    if (Graphics_D3D11_RenderState_SetTextureAddressU(static_cast<int>(desc.AddressU), slot) == 0 &&
        Graphics_D3D11_RenderState_SetTextureAddressV(static_cast<int>(desc.AddressV), slot) == 0) {
      Graphics_D3D11_RenderState_SetTextureAddressW(static_cast<int>(desc.AddressW), slot);
    }
  }
  // Matrices, lights and settings are copied before being passed, so no setter reads its argument
  // from the same storage it writes.
  const Matrix4 textureTransform = state.textureTransform;
  Graphics_D3D11_RenderState_SetTextureTransform(state.textureTransformUse, &textureTransform);

  Graphics_D3D11_RenderState_SetTopology(state.topology);
  Graphics_D3D11_RenderState_SetFogEnable(state.fogEnable);
  Graphics_D3D11_RenderState_SetFogMode(state.fogMode);
  Graphics_D3D11_RenderState_SetFogColor(state.fogColor);
  Graphics_D3D11_RenderState_SetFogStartEnd(state.fogStart, state.fogEnd);
  Graphics_D3D11_RenderState_SetFogDensity(state.fogDensity);

  // The four draw-state matrices are copied first and then fed back through the transform setters.
  // The projection is passed as a pointer to its first element.
  const Matrix4Double world = GraphicsDrawState.world;
  const Matrix4Double view = GraphicsDrawState.view;
  const Matrix4Double projection = GraphicsDrawState.projection;
  const Matrix4Double viewport = GraphicsDrawState.viewport;
  Graphics_Transform_SetWorldMatrix(&world);
  Graphics_Transform_SetViewMatrix(&view);
  Graphics_Transform_SetProjectionMatrix(&projection.m[0][0]);
  Graphics_Transform_SetViewportMatrix(&viewport);

  Graphics_D3D11_UpdateLightConstants();
  Graphics_D3D11_RenderState_SetLighting(state.lightingEnable);
  for (int slot = 0; slot < D3D11LightSlots; ++slot) {
    // Only light slots whose type is nonzero are replayed. Each replayed slot also has its enable
    // flag re-applied.
    if (state.lights[slot].type == 0) continue;
    const D3D11LightRecord light = state.lights[slot];
    Graphics_D3D11_RenderState_SetLight(slot, &light);
    Graphics_D3D11_RenderState_SetLightEnable(slot, state.lightEnabled[slot]);
  }
  // Force is cleared before ApplyAll, which forces once more and returns the final result.
  state.force = 0;
  return Graphics_D3D11_RenderState_ApplyAll();
}
