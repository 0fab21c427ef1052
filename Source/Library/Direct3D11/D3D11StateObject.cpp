/*
 * Turns the device-state cache's rasterizer, depth-stencil, blend and sampler descriptions into
 * Direct3D 11 objects and binds them. Each group has a changed flag, and a commit runs when that
 * flag or the shared force flag is set. A description that sets only the common fields maps to a
 * cache index: the object is created on the first use of that index and kept until the group is
 * released. Any other description gets a one-off object, which the group's next commit releases.
 * Graphics_D3D11_CommitStateObjects commits the flagged groups in a fixed order, then uploads the
 * built-in constant buffers.
 */
#include "Direct3D11/D3D11StateObject.h"

#include <cfloat>

#include "Direct3D11/D3D11ConstantBuffer.h"
#include "Direct3D11/D3D11Device.h"
#include "Direct3D11/D3D11DeviceState.h"
#include "Direct3D11/D3D11Shader.h"
#include "Log.h"

using namespace platform;

namespace {

// Every function here reads and writes the one device-state cache through this accessor; the
// flags, descriptions, bound objects and caches all live there.
D3D11DeviceState& State() { return D3D11State; }

// The group commit is due when its changed flag is set or force is.
bool Due(int changed) { return changed != 0 || State().force != 0; }

// Only descriptions with zero depth bias and scissor, antialiased-line and front-counter-clockwise
// all off are cacheable. The index packs cull mode (1 to 3), fill mode (2 or 3) and two booleans
// into 0 to 63. Back culling (3), solid fill (3), depth clip on and multisample off gives 3*16 +
// 3*4 + 2 + 0 = 62.
bool RasterizerIndex(const D3D11_RASTERIZER_DESC& desc, int* index) {
  if (desc.FrontCounterClockwise != 0 || desc.DepthBias != 0 || desc.DepthBiasClamp != 0.0f ||
      desc.SlopeScaledDepthBias != 0.0f || desc.ScissorEnable != 0 ||
      desc.AntialiasedLineEnable != 0) {
    return false;
  }
  // The multipliers keep indices apart only inside these ranges, so anything outside them is
  // refused and becomes a one-off object.
  if (desc.CullMode < 1 || desc.CullMode > 3 || desc.FillMode < 2 || desc.FillMode > 3 ||
      desc.DepthClipEnable > 1 || desc.MultisampleEnable > 1) {
    return false;
  }
  *index = static_cast<int>(desc.CullMode * 16 + desc.FillMode * 4 + desc.DepthClipEnable * 2 +
                            desc.MultisampleEnable);
  return true;
}

// True only for a face that keeps the stencil value on every outcome and always passes;
// DepthStencilIndex requires this on both faces.
bool KeepsAlways(const D3D11_DEPTH_STENCILOP_DESC& face) {
  return face.StencilFailOp == D3D11_STENCIL_OP_KEEP &&
         face.StencilDepthFailOp == D3D11_STENCIL_OP_KEEP &&
         face.StencilPassOp == D3D11_STENCIL_OP_KEEP && face.StencilFunc == D3D11_COMPARISON_ALWAYS;
}

// Cacheable only with stencil off, both masks 255 and default faces. The index is DepthEnable*18 +
// DepthWriteMask*9 + DepthFunc, from 0 to 35; depth on, write all (1) and less-equal (4) gives 18
// + 9 + 4 = 31.
bool DepthStencilIndex(const D3D11_DEPTH_STENCIL_DESC& desc, int* index) {
  if (desc.StencilEnable != 0 || desc.StencilReadMask != 255 || desc.StencilWriteMask != 255 ||
      !KeepsAlways(desc.FrontFace) || !KeepsAlways(desc.BackFace)) {
    return false;
  }
  if (desc.DepthEnable > 1 || desc.DepthWriteMask > 1 || desc.DepthFunc > 8) return false;
  *index = static_cast<int>(desc.DepthEnable * 18 + desc.DepthWriteMask * 9 + desc.DepthFunc);
  return true;
}

// Built on the first sampler commit and skipped while the ready flag stays set. Every filter value
// maps to -1 except the 18 listed, which map to their positions 0 to 17, so one lookup both
// rejects and numbers a filter.
void FillFilterIndexTable(D3D11DeviceState& state) {
  if (state.filterIndexReady != 0) return;
  static constexpr int kCodes[18] = {0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x15, 0x55,
                                     0x80, 0x81, 0x84, 0x85, 0x90, 0x91, 0x94, 0x95, 0xD5};
  for (int8_t& entry : state.filterIndex) entry = -1;
  for (int i = 0; i < 18; ++i) state.filterIndex[kCodes[i]] = static_cast<int8_t>(i);
  state.filterIndexReady = 1;
}

// A sampler is cacheable only with zero bias, comparison always, a zero border colour and the full
// LOD range. The index combines anisotropy (0 to 2), three address modes (0 to 5 each) and the
// filter position (0 to 17) in mixed radix, from 0 to 11663. Anisotropy 16, address 3 on every
// axis and filter position 0 gives 2 + 3*(3 + 6*(3 + 6*(3 + 0))) = 389.
bool SamplerIndex(const D3D11DeviceState& state, const D3D11_SAMPLER_DESC& desc, int* index) {
  if (desc.MipLODBias != 0.0f || desc.ComparisonFunc != D3D11_COMPARISON_ALWAYS ||
      desc.BorderColor[0] != 0.0f || desc.BorderColor[1] != 0.0f || desc.BorderColor[2] != 0.0f ||
      desc.BorderColor[3] != 0.0f || desc.MinLOD != -FLT_MAX || desc.MaxLOD != FLT_MAX) {
    return false;
  }
  int anisotropy = 0;
  // Only these three anisotropy levels have an index digit; any other level, 4 or 8 for instance,
  // gets a one-off object.
  switch (desc.MaxAnisotropy) {
    case 1: anisotropy = 0; break;
    case 2: anisotropy = 1; break;
    case 16: anisotropy = 2; break;
    default: return false;
  }
  // The bound is tested before the lookup, so a large filter value never reads past the table.
  if (desc.Filter >= D3D11FilterIndexTableSize || state.filterIndex[desc.Filter] < 0) return false;
  if (desc.AddressU > 5 || desc.AddressV > 5 || desc.AddressW > 5) return false;
  const int filter = state.filterIndex[desc.Filter];
  *index = anisotropy + 3 * (static_cast<int>(desc.AddressW) +
                             6 * (static_cast<int>(desc.AddressV) +
                                  6 * (static_cast<int>(desc.AddressU) + 6 * filter)));
  return true;
}

// Library blend codes to Direct3D 11 factors and operations; an unknown code
// gives one and add.
UINT BlendFactor(int code) {
  static constexpr UINT kFactors[11] = {
      D3D11_BLEND_ZERO,          D3D11_BLEND_ONE,           D3D11_BLEND_SRC_COLOR,
      D3D11_BLEND_INV_SRC_COLOR, D3D11_BLEND_SRC_ALPHA,     D3D11_BLEND_INV_SRC_ALPHA,
      D3D11_BLEND_DEST_COLOR,    D3D11_BLEND_INV_DEST_COLOR, D3D11_BLEND_DEST_ALPHA,
      D3D11_BLEND_INV_DEST_ALPHA, D3D11_BLEND_SRC_ALPHA_SAT};
  return code >= 0 && code < 11 ? kFactors[code] : D3D11_BLEND_ONE;
}

UINT BlendOperation(int code) {
  // Codes 0 to 4 become Direct3D operations 1 to 5 by adding one.
  return code >= 0 && code <= 4 ? static_cast<UINT>(code + 1) : D3D11_BLEND_OP_ADD;
}

// Steps shared by the three single groups: the old one-off object released,
// then the cache entry (made when empty) or a new one-off object, bound.
template <typename Object, typename Desc>
int CommitGroup(int& changed, Object*& current, int& oneOff, Object** cache, bool cacheable,
                int index, const Desc& desc, HRESULT (*create)(const Desc*, Object**),
                ULONG (*release)(Object*), const char16_t* oneOffFailure,
                const char16_t* cachedFailure) {
  // The flag is cleared before anything can fail, so a failed creation is not retried until the
  // group is flagged again or force is set.
  changed = 0;
  // The current slot owns only a one-off object; a cached one stays alive in the cache until
  // ReleaseGroup.
  if (current != nullptr && oneOff != 0) release(current);
  current = nullptr;
  oneOff = 0;
  if (cacheable) {
    // A cache miss creates the entry once; later commits of the same description reuse it without
    // a device call.
    if (cache[index] == nullptr && create(&desc, &cache[index]) != S_OK) {
      cache[index] = nullptr;
      LogAddUtf16(cachedFailure);
      return -1;
    }
    current = cache[index];
  } else {
    // On failure the current object stays null and the caller returns before binding.
    if (create(&desc, &current) != S_OK) {
      current = nullptr;
      LogAddUtf16(oneOffFailure);
      return -1;
    }
    oneOff = 1;
  }
  return 0;
}

// Frees the bound one-off object and every cache entry and clears the flag, leaving the group
// empty so the next commit rebuilds from scratch.
template <typename Object, size_t N>
void ReleaseGroup(int& changed, Object*& current, int& oneOff, Object* (&cache)[N],
                  ULONG (*release)(Object*)) {
  changed = 0;
  if (current != nullptr && oneOff != 0) release(current);
  current = nullptr;
  oneOff = 0;
  for (Object*& entry : cache) {
    if (entry != nullptr) release(entry);
    entry = nullptr;
  }
}

}  // namespace

// The fields left unset stay zero (no LOD bias, a zero border colour). Together with the values
// set here they pass every test in SamplerIndex, so the result is cacheable when the filter is in
// the table and the address mode is 0 to 5.
D3D11_SAMPLER_DESC Graphics_D3D11_MakeSamplerDesc(UINT filter, UINT address) {
  D3D11_SAMPLER_DESC desc{};
  desc.Filter = filter;
  desc.AddressU = desc.AddressV = desc.AddressW = address;
  desc.MaxAnisotropy = 16;
  desc.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
  desc.MinLOD = -FLT_MAX;
  desc.MaxLOD = FLT_MAX;
  return desc;
}

bool Graphics_D3D11_MakeBlendDesc(int mode, const int customValues[7], int keepDestinationAlpha,
                                  const D3D11_BLEND_DESC& freeDesc, D3D11_BLEND_DESC* desc) {
  if (mode == -1) {
    *desc = freeDesc;
    return true;
  }
  D3D11_RENDER_TARGET_BLEND_DESC entry{};
  if (mode == 32) {
    entry = {customValues[0],
             BlendFactor(customValues[1]),
             BlendFactor(customValues[2]),
             BlendOperation(customValues[3]),
             BlendFactor(customValues[4]),
             BlendFactor(customValues[5]),
             BlendOperation(customValues[6]),
             D3D11_COLOR_WRITE_ENABLE_ALL};
  } else if (mode >= 0 && mode < D3D11BlendModeCount) {
    const int* row = D3D11BlendTable[mode];
    // The row is read from element 1 onward: element 1 is the enable flag, elements 2 to 7 the
    // factors and operations, and element 8 the write mask.
    entry = {row[1],
             static_cast<UINT>(row[2]),
             static_cast<UINT>(row[3]),
             static_cast<UINT>(row[4]),
             static_cast<UINT>(row[5]),
             static_cast<UINT>(row[6]),
             static_cast<UINT>(row[7]),
             static_cast<UINT8>(row[8])};
    // Alpha becomes zero*source + one*destination, which leaves the target's alpha unchanged.
    if (keepDestinationAlpha != 0) {
      entry.SrcBlendAlpha = D3D11_BLEND_ZERO;
      entry.DestBlendAlpha = D3D11_BLEND_ONE;
      entry.BlendOpAlpha = D3D11_BLEND_OP_ADD;
    }
  } else {
    return false;
  }
  *desc = D3D11_BLEND_DESC{};
  // Every target gets the same entry. IndependentBlendEnable stays false from the zeroing, so
  // Direct3D reads only the first.
  for (D3D11_RENDER_TARGET_BLEND_DESC& target : desc->RenderTarget) target = entry;
  return true;
}

int Graphics_D3D11_StateObject_CommitRasterizer() {
  D3D11DeviceState& state = State();
  if (!Due(state.rasterizerChanged)) return 0;
  int index = 0;
  const bool cacheable = RasterizerIndex(state.rasterizerDesc, &index);
  if (CommitGroup(state.rasterizerChanged, state.rasterizerState, state.rasterizerOneOff,
                  state.rasterizerCache, cacheable, index, state.rasterizerDesc,
                  &D3D11Dev_CreateRasterizerState, &D3D11RasterizerState_ReleaseCounted,
                  u"ID3D11RasterizerState の作成に失敗しました　箇所１\n",
                  u"ID3D11RasterizerState の作成に失敗しました　箇所２\n") != 0) {
    return -1;
  }
  D3D11Ctx_RSSetState(state.rasterizerState);
  return 0;
}

int Graphics_D3D11_StateObject_CommitDepthStencil() {
  D3D11DeviceState& state = State();
  if (!Due(state.depthStencilChanged)) return 0;
  int index = 0;
  const bool cacheable = DepthStencilIndex(state.depthStencilDesc, &index);
  if (CommitGroup(state.depthStencilChanged, state.depthStencilState, state.depthStencilOneOff,
                  state.depthStencilCache, cacheable, index, state.depthStencilDesc,
                  &D3D11Dev_CreateDepthStencilState, &D3D11DepthStencilState_ReleaseCounted,
                  u"ID3D11DepthStencilState の作成に失敗しました　箇所１\n",
                  u"ID3D11DepthStencilState の作成に失敗しました　箇所２\n") != 0) {
    return -1;
  }
  D3D11Ctx_OMSetDepthStencilState(state.depthStencilState, 0);
  return 0;
}

int Graphics_D3D11_StateObject_CommitBlend() {
  D3D11DeviceState& state = State();
  if (!Due(state.blendChanged)) return 0;
  D3D11_BLEND_DESC desc{};
  int mode = state.blendMode;
  // A mode outside the table is drawn with the free description.
  if (!Graphics_D3D11_MakeBlendDesc(mode, state.blendValues, state.keepDestinationAlpha,
                                    state.freeBlendDesc, &desc)) {
    // A mode that is not -1, not 32 and not in the table falls back to the free description and is
    // treated as mode -1, that is, as a one-off.
    mode = -1;
    desc = state.freeBlendDesc;
  }
  // Modes -1 and 32 carry arbitrary factors and are never cached. Each table mode has two entries,
  // one for each keepDestinationAlpha value; mode 5 with keep set uses entry 5*2 + 1 = 11.
  const bool cacheable = mode >= 0 && mode != 32;
  const int index = cacheable ? mode * 2 + (state.keepDestinationAlpha != 0 ? 1 : 0) : 0;
  const char16_t* oneOffFailure = mode == 32
                                      ? u"ID3D11BlendState の作成に失敗しました　箇所３\n"
                                      : u"ID3D11BlendState の作成に失敗しました　箇所１\n";
  if (CommitGroup(state.blendChanged, state.blendState, state.blendOneOff, state.blendCache,
                  cacheable, index, desc, &D3D11Dev_CreateBlendState,
                  &D3D11BlendState_ReleaseCounted, oneOffFailure,
                  u"ID3D11BlendState の作成に失敗しました　箇所２\n") != 0) {
    return -1;
  }
  const float factor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  D3D11Ctx_OMSetBlendState(state.blendState, factor, D3D11_DEFAULT_SAMPLE_MASK);
  return 0;
}

int Graphics_D3D11_StateObject_CommitSamplers() {
  D3D11DeviceState& state = State();
  // Samplers have one any-changed flag plus one flag per slot. The loop visits every slot but
  // rebuilds only the flagged ones, unless force is set.
  if (!Due(state.anySamplerChanged)) return 0;
  FillFilterIndexTable(state);
  state.anySamplerChanged = 0;
  // Consecutive rebuilt slots are bound in one call: runStart marks the open run and bindRun(end)
  // binds runStart to end - 1. With slots 2, 3 and 5 changed, reaching slot 4 binds 2 and 3, and
  // the final call binds 5.
  int runStart = -1;
  auto bindRun = [&state, &runStart](int end) {
    if (runStart < 0) return;
    D3D11Ctx_PSSetSamplers(static_cast<UINT>(runStart), static_cast<UINT>(end - runStart),
                           &state.samplerStates[runStart]);
    runStart = -1;
  };
  for (int slot = 0; slot < D3D11SamplerSlots; ++slot) {
    if (state.samplerChanged[slot] == 0 && state.force == 0) {
      bindRun(slot);
      continue;
    }
    int index = 0;
    const bool cacheable = SamplerIndex(state, state.samplerDesc[slot], &index);
    if (CommitGroup(state.samplerChanged[slot], state.samplerStates[slot], state.samplerOneOff[slot],
                    state.samplerCache, cacheable, index, state.samplerDesc[slot],
                    &D3D11Dev_CreateSamplerState, &D3D11SamplerState_ReleaseCounted,
                    u"ID3D11SamplerState の作成に失敗しました　箇所１\n",
                    u"ID3D11SamplerState の作成に失敗しました　箇所２\n") != 0) {
      // The run before the failing slot is still bound. The failing slot stays null and unbound.
      // Later flagged slots keep their flags but wait until the any-changed flag is set again.
      bindRun(slot);
      return -1;
    }
    if (runStart < 0) runStart = slot;
  }
  bindRun(D3D11SamplerSlots);
  return 0;
}

// Only flagged groups are committed here, so force alone has no effect through this path. Group
// failures are logged inside and not passed on; the result is always 0.
int Graphics_D3D11_CommitStateObjects() {
  D3D11DeviceState& state = State();
  if (state.anySamplerChanged != 0) Graphics_D3D11_StateObject_CommitSamplers();
  if (state.rasterizerChanged != 0) Graphics_D3D11_StateObject_CommitRasterizer();
  if (state.depthStencilChanged != 0) Graphics_D3D11_StateObject_CommitDepthStencil();
  if (state.blendChanged != 0) Graphics_D3D11_StateObject_CommitBlend();
  const D3D11BuiltinConstantBuffers& constants = D3D11Constants;
  for (D3D11ConstantBuffer* record :
       {constants.common, constants.transform, constants.extraVertex, constants.localWorld,
        constants.pixelBase, constants.pixelShadow, constants.pixelFilter}) {
    // Buffers that are absent are skipped; each present one is uploaded after the state objects.
    if (record != nullptr) Graphics_D3D11_ConstantBuffer_Upload(record);
  }
  return 0;
}

int Graphics_D3D11_StateObject_ReleaseRasterizer() {
  D3D11DeviceState& state = State();
  ReleaseGroup(state.rasterizerChanged, state.rasterizerState, state.rasterizerOneOff,
               state.rasterizerCache, &D3D11RasterizerState_ReleaseCounted);
  return 0;
}

int Graphics_D3D11_StateObject_ReleaseDepthStencil() {
  D3D11DeviceState& state = State();
  ReleaseGroup(state.depthStencilChanged, state.depthStencilState, state.depthStencilOneOff,
               state.depthStencilCache, &D3D11DepthStencilState_ReleaseCounted);
  return 0;
}

int Graphics_D3D11_StateObject_ReleaseBlend() {
  D3D11DeviceState& state = State();
  ReleaseGroup(state.blendChanged, state.blendState, state.blendOneOff, state.blendCache,
               &D3D11BlendState_ReleaseCounted);
  return 0;
}

// Samplers keep a flag, an object and a one-off mark for each slot, so ReleaseGroup's
// single-object form doesn't fit. The same steps run for every slot, then the shared cache is
// emptied.
int Graphics_D3D11_StateObject_ReleaseSamplers() {
  D3D11DeviceState& state = State();
  state.anySamplerChanged = 0;
  for (int slot = 0; slot < D3D11SamplerSlots; ++slot) {
    state.samplerChanged[slot] = 0;
    if (state.samplerStates[slot] != nullptr && state.samplerOneOff[slot] != 0)
      D3D11SamplerState_ReleaseCounted(state.samplerStates[slot]);
    state.samplerStates[slot] = nullptr;
    state.samplerOneOff[slot] = 0;
  }
  for (ID3D11SamplerState*& entry : state.samplerCache) {
    if (entry != nullptr) D3D11SamplerState_ReleaseCounted(entry);
    entry = nullptr;
  }
  return 0;
}
