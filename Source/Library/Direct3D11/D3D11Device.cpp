// The interface set, the live-object counts and the wrappers of the
// Direct3D 11 and DXGI methods the backend calls.
#include "Direct3D11/D3D11Device.h"
#include "Direct3D11/D3D11EntryPoints.h"

#include "Direct3D11/D3D11Adapter.h"
#include "Direct3D11/D3D11Batch.h"
#include "Direct3D11/D3D11Buffer.h"
#include "Direct3D11/D3D11DeviceState.h"
#include "Direct3D11/D3D11Screen.h"
#include "Direct3D11/D3D11Shader.h"
#include "Direct3D11/D3D11Texture.h"
#include "Graphics/GraphicsBackend.h"
#include "Log.h"
#include "MainThreadForward.h"

using namespace platform;

// Both start zeroed, so D3D11_HasDevice gives 0, context wrappers do nothing and device creates
// fail with -1 until the interfaces are set.
D3D11InterfaceSet D3D11Interfaces{};
// count[kind] rises on each S_OK of a counted create and falls on each counted release, whatever
// reference count the object keeps.
D3D11LiveObjectCounters D3D11ObjectCounts{};

namespace {

// Filled at program start: this file always links, since the log asks
// whether the device exists.
const bool kTableFilled = [] {
  // Runs during this file's static initialization, before main, so the table is filled without any
  // call from the rest of the program.
  Graphics_D3D11_FillBackendTable(&D3D11Backend);
  return true;
}();

// Indexed by D3D11CountedKind: the dump and D3D11CountedKindLabel read kind k's label at index k,
// so this order must follow the kinds' order.
constexpr const char16_t* kCountedLabels[D3D11CountedKindCount] = {
    u"ID3D11Buffer",
    u"ID3D11Texture2D",
    u"ID3D11Texture3D",
    u"ID3D11ShaderResourceView",
    u"ID3D11RenderTargetView",
    u"ID3D11DepthStencilView",
    u"ID3D11InputLayout",
    u"ID3D11VertexShader",
    u"ID3D11PixelShader",
    u"ID3D11BlendState",
    u"ID3D11DepthStencilState",
    u"ID3D11RasterizerState",
    u"ID3D11SamplerState",
};

// Both read the global set at each call, so a wrapper called after D3D11_ReleaseDevice sees null
// and takes its no-device path.
ID3D11DeviceContext* Context() { return D3D11Interfaces.context; }
ID3D11Device* Device() { return D3D11Interfaces.device; }

// Only S_OK counts; any other result, a success code such as S_FALSE included, leaves the count
// unchanged.
HRESULT Counted(D3D11CountedKind kind, HRESULT result) {
  if (result == S_OK) ++D3D11ObjectCounts.count[kind];
  return result;
}

template <typename Object>
ULONG ReleaseCounted(D3D11CountedKind kind, Object* object) {
  // A null object gives 0 and leaves the count; otherwise the count drops by one before Release
  // even if other references keep the object alive, so the counts are counted creations minus
  // counted releases, not objects still alive.
  if (object == nullptr) return 0;
  --D3D11ObjectCounts.count[kind];
  return object->Release();
}

// Unmap returns nothing, so this gives 0 in the HRESULT shape of the other forwarded calls, and
// still 0 when there is no context.
HRESULT UnmapNow(ID3D11Resource* resource, UINT subresource) {
  if (Context() != nullptr) Context()->Unmap(resource, subresource);
  return 0;
}

// Reached only through D3D11Dev_CreateTexture3DAsync; -1 without a device, and the Texture3D count
// rises on S_OK.
HRESULT CreateTexture3DNow(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                           ID3D11Texture3D** texture) {
  if (Device() == nullptr) return -1;
  return Counted(D3D11CountTexture3D, Device()->CreateTexture3D(desc, data, texture));
}

// One pass of the multisample fit: lowers the count until the format reports
// quality levels for it. False in strict mode when the first count fails.
bool FitSampleCount(DXGI_FORMAT format, UINT* count, UINT* levels, int strict) {
  // The device is used unchecked, so the caller must have tested it. Example: count 8 with levels
  // reported only from 4 ends at count 4 with levels set in non-strict mode; strict mode returns
  // false at 8. Reaching count 1 returns true with levels untouched.
  while (*count > 1) {
    UINT found = 0;
    if (Device()->CheckMultisampleQualityLevels(format, *count, &found) == S_OK && found > 0) {
      *levels = found;
      return true;
    }
    if (strict != 0) return false;
    // Non-strict mode steps down by one per pass, so 8 tries 7, 6, 5 and then 4.
    --*count;
  }
  return true;
}

}  // namespace

// Each entry points at this backend's own function; the table is filled once at start-up through
// kTableFilled.
int Graphics_D3D11_FillBackendTable(D3D11BackendTable* table) {
  table->D3D11_HasDevice = &D3D11_HasDevice;
  table->Graphics_D3D11_EnsureSubBackBuffer = &Graphics_D3D11_EnsureSubBackBuffer;
  table->Graphics_D3D11_RenderState_Initialize = &Graphics_D3D11_RenderState_Initialize;
  table->Graphics_D3D11_RenderState_ApplyViewMatrix = &Graphics_D3D11_RenderState_ApplyViewMatrix;
  table->Graphics_D3D11_RenderState_ApplyWorldMatrix = &Graphics_D3D11_RenderState_ApplyWorldMatrix;
  table->Graphics_D3D11_RenderState_SetLighting = &Graphics_D3D11_RenderState_SetLighting;
  table->Graphics_D3D11_SetLightEnable = &Graphics_D3D11_SetLightEnable;
  table->Graphics_D3D11_SetLightState = &Graphics_D3D11_SetLightState;
  table->Graphics_D3D11_CreateShader = &Graphics_D3D11_CreateShader;
  table->Graphics_D3D11_ReleaseShader = &Graphics_D3D11_ReleaseShader;
  // A change of shaders or of shadow maps in use renews the 2D set-up.
  table->Graphics_D3D11_MarkShaderStateChanged = &Graphics_D3D11_InvalidateShadowMapUse;
  table->Graphics_D3D11_ReleaseUserConstantBuffer = &Graphics_D3D11_ReleaseUserConstantBuffer;
  table->Graphics_D3D11_FlushVertexBatch = &Graphics_D3D11_FlushVertexBatch;
  table->Graphics_D3D11_Buffer_UpdateRange = &Graphics_D3D11_Buffer_UpdateRange;
  table->Graphics_D3D11_IndexBuffer_Release = &Graphics_D3D11_IndexBuffer_Release;
  table->Graphics_D3D11_ReleaseShadowMap = &Graphics_D3D11_ReleaseShadowMap;
  table->Graphics_D3D11_CheckImageConversion = &Graphics_D3D11_CheckImageConversion;
  table->Graphics_D3D11_CreateImageTextures = &Graphics_D3D11_CreateImageTextures;
  table->Graphics_D3D11_ReleaseImageTextures = &Graphics_D3D11_ReleaseImageTextures;
  // Further entries come from Graphics_D3D11_FillEntryPoints, after the ones set above.
  Graphics_D3D11_FillEntryPoints(table);
  return 0;
}

// A kind that is negative or at least D3D11CountedKindCount gets an empty label instead of an
// index past the table.
const char16_t* D3D11CountedKindLabel(int kind) {
  return kind >= 0 && kind < D3D11CountedKindCount ? kCountedLabels[kind] : u"";
}

int D3D11_HasDevice() { return D3D11Interfaces.device != nullptr ? 1 : 0; }

// The device set is released before the DXGI factory.
int D3D11_ReleaseInterfaces() {
  D3D11_ReleaseDevice();
  DXGIFactory_Release();
  return 0;
}

int D3D11_ReleaseDevice() {
  D3D11InterfaceSet& set = D3D11Interfaces;
  if (set.context != nullptr) {
    // ClearState unbinds every shader, view, buffer and state from the pipeline, and Flush submits
    // the queued commands, both before the context itself is released.
    set.context->ClearState();
    set.context->Flush();
  }
  // Released in order: context, the DXGI device interface, the device, then every adapter
  // interface; the live-object counts are not reset here.
  D3DReleaseAndClear(set.context);
  D3DReleaseAndClear(set.dxgiDevice);
  D3DReleaseAndClear(set.device);
  D3DReleaseAndClear(set.adapter);
  D3DReleaseAndClear(set.adapter1);
  D3DReleaseAndClear(set.adapter2);
  D3DReleaseAndClear(set.adapter3);
  D3DReleaseAndClear(set.adapter4);
  return 0;
}

int D3D11_DumpLiveObjectCounts() {
  LogAddUtf16(u"Direct3D11 のオブジェクト数を出力\n");
  // Only kinds with a positive count are logged and summed; a count at or below zero is skipped
  // rather than subtracted from the total.
  int total = 0;
  for (int kind = 0; kind < D3D11CountedKindCount; ++kind) {
    const int count = D3D11ObjectCounts.count[kind];
    if (count <= 0) continue;
    LogFormatUtf16(u"%s : %d", kCountedLabels[kind], count);
    total += count;
  }
  LogFormatUtf16(u"Direct3D11 のオブジェクト合計数 : %d", total);
  return 0;
}

// Context wrappers.

#define CONTEXT_CALL(call)                     \
  do {                                         \
    if (Context() != nullptr) Context()->call; \
    return 0;                                  \
  } while (false)

// Each context wrapper gives 0 whether or not a context exists, so its result cannot tell a
// skipped call from a made one; Map is the one that fails.
HRESULT D3D11Ctx_ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, float depth,
                                       UINT8 stencil) {
  CONTEXT_CALL(ClearDepthStencilView(view, flags, depth, stencil));
}

HRESULT D3D11Ctx_ClearRenderTargetView(ID3D11RenderTargetView* view, const float color[4]) {
  CONTEXT_CALL(ClearRenderTargetView(view, color));
}

HRESULT D3D11Ctx_CopySubresourceRegion(ID3D11Resource* destination, UINT destinationSubresource,
                                       UINT x, UINT y, UINT z, ID3D11Resource* source,
                                       UINT sourceSubresource, const D3D11_BOX* box) {
  CONTEXT_CALL(CopySubresourceRegion(destination, destinationSubresource, x, y, z, source,
                                     sourceSubresource, box));
}

HRESULT D3D11Ctx_CopyResource(ID3D11Resource* destination, ID3D11Resource* source) {
  CONTEXT_CALL(CopyResource(destination, source));
}

HRESULT D3D11Ctx_CSSetShader(ID3D11ComputeShader* shader, ID3D11ClassInstance* const* instances,
                             UINT count) {
  CONTEXT_CALL(CSSetShader(shader, instances, count));
}

HRESULT D3D11Ctx_DSSetShader(ID3D11DomainShader* shader, ID3D11ClassInstance* const* instances,
                             UINT count) {
  CONTEXT_CALL(DSSetShader(shader, instances, count));
}

HRESULT D3D11Ctx_HSSetShader(ID3D11HullShader* shader, ID3D11ClassInstance* const* instances,
                             UINT count) {
  CONTEXT_CALL(HSSetShader(shader, instances, count));
}

HRESULT D3D11Ctx_GSSetShader(ID3D11GeometryShader* shader, ID3D11ClassInstance* const* instances,
                             UINT count) {
  CONTEXT_CALL(GSSetShader(shader, instances, count));
}

HRESULT D3D11Ctx_VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const* instances,
                             UINT count) {
  CONTEXT_CALL(VSSetShader(shader, instances, count));
}

HRESULT D3D11Ctx_PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const* instances,
                             UINT count) {
  CONTEXT_CALL(PSSetShader(shader, instances, count));
}

HRESULT D3D11Ctx_Draw(UINT vertexCount, UINT startVertex) {
  CONTEXT_CALL(Draw(vertexCount, startVertex));
}

HRESULT D3D11Ctx_DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) {
  CONTEXT_CALL(DrawIndexed(indexCount, startIndex, baseVertex));
}

HRESULT D3D11Ctx_GSSetShaderResources(UINT startSlot, UINT count,
                                      ID3D11ShaderResourceView* const* views) {
  CONTEXT_CALL(GSSetShaderResources(startSlot, count, views));
}

HRESULT D3D11Ctx_VSSetShaderResources(UINT startSlot, UINT count,
                                      ID3D11ShaderResourceView* const* views) {
  CONTEXT_CALL(VSSetShaderResources(startSlot, count, views));
}

HRESULT D3D11Ctx_PSSetShaderResources(UINT startSlot, UINT count,
                                      ID3D11ShaderResourceView* const* views) {
  CONTEXT_CALL(PSSetShaderResources(startSlot, count, views));
}

HRESULT D3D11Ctx_IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) {
  CONTEXT_CALL(IASetIndexBuffer(buffer, format, offset));
}

HRESULT D3D11Ctx_IASetInputLayout(ID3D11InputLayout* layout) {
  CONTEXT_CALL(IASetInputLayout(layout));
}

HRESULT D3D11Ctx_IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) {
  CONTEXT_CALL(IASetPrimitiveTopology(topology));
}

HRESULT D3D11Ctx_IASetVertexBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers,
                                    const UINT* strides, const UINT* offsets) {
  CONTEXT_CALL(IASetVertexBuffers(startSlot, count, buffers, strides, offsets));
}

HRESULT D3D11Ctx_Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                     D3D11_MAPPED_SUBRESOURCE* mapped) {
  // Unlike the other context wrappers this gives -1 without a context, so a caller testing the
  // result knows mapped was not filled.
  if (Context() == nullptr) return -1;
  return Context()->Map(resource, subresource, type, flags, mapped);
}

HRESULT D3D11Ctx_OMSetBlendState(ID3D11BlendState* state, const float blendFactor[4],
                                 UINT sampleMask) {
  CONTEXT_CALL(OMSetBlendState(state, blendFactor, sampleMask));
}

HRESULT D3D11Ctx_OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef) {
  CONTEXT_CALL(OMSetDepthStencilState(state, stencilRef));
}

HRESULT D3D11Ctx_OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                    ID3D11DepthStencilView* depthView) {
  CONTEXT_CALL(OMSetRenderTargets(count, views, depthView));
}

HRESULT D3D11Ctx_PSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) {
  CONTEXT_CALL(PSSetConstantBuffers(startSlot, count, buffers));
}

HRESULT D3D11Ctx_VSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) {
  CONTEXT_CALL(VSSetConstantBuffers(startSlot, count, buffers));
}

HRESULT D3D11Ctx_PSSetSamplers(UINT startSlot, UINT count, ID3D11SamplerState* const* samplers) {
  CONTEXT_CALL(PSSetSamplers(startSlot, count, samplers));
}

HRESULT D3D11Ctx_RSSetState(ID3D11RasterizerState* state) { CONTEXT_CALL(RSSetState(state)); }

HRESULT D3D11Ctx_RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) {
  CONTEXT_CALL(RSSetViewports(count, viewports));
}

HRESULT D3D11Ctx_ResolveSubresource(ID3D11Resource* destination, UINT destinationSubresource,
                                    ID3D11Resource* source, UINT sourceSubresource,
                                    DXGI_FORMAT format) {
  CONTEXT_CALL(
      ResolveSubresource(destination, destinationSubresource, source, sourceSubresource, format));
}

HRESULT D3D11Ctx_UpdateSubresource(ID3D11Resource* destination, UINT subresource,
                                   const D3D11_BOX* box, const void* data, UINT rowPitch,
                                   UINT depthPitch) {
  CONTEXT_CALL(UpdateSubresource(destination, subresource, box, data, rowPitch, depthPitch));
}

#undef CONTEXT_CALL

int D3D11Ctx_ClearDepthStencilViewAsync(ID3D11DepthStencilView* view, UINT flags, float depth,
                                        UINT8 stencil, int asyncThread) {
  // The async forms hand the synchronous wrapper and its arguments to RunOrForward with
  // asyncThread.
  return RunOrForward<&D3D11Ctx_ClearDepthStencilView>(asyncThread, view, flags, depth, stencil);
}

int D3D11Ctx_ClearRenderTargetViewAsync(ID3D11RenderTargetView* view, const float color[4],
                                        int asyncThread) {
  return RunOrForward<&D3D11Ctx_ClearRenderTargetView>(asyncThread, view, color);
}

HRESULT D3D11Ctx_MapAsync(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                          D3D11_MAPPED_SUBRESOURCE* mapped, int asyncThread) {
  return RunOrForward<&D3D11Ctx_Map>(asyncThread, resource, subresource, type, flags, mapped);
}

int D3D11Ctx_UnmapAsync(ID3D11Resource* resource, UINT subresource, int asyncThread) {
  // Unmap is forwarded through UnmapNow, since the context's Unmap returns nothing.
  return RunOrForward<&UnmapNow>(asyncThread, resource, subresource);
}

int D3D11Ctx_UpdateSubresourceAsync(ID3D11Resource* destination, UINT subresource,
                                    const D3D11_BOX* box, const void* data, UINT rowPitch,
                                    UINT depthPitch, int asyncThread) {
  return RunOrForward<&D3D11Ctx_UpdateSubresource>(asyncThread, destination, subresource, box, data,
                                                   rowPitch, depthPitch);
}

// Device wrappers.

#define DEVICE_CREATE(kind, call)         \
  do {                                    \
    if (Device() == nullptr) return -1;   \
    return Counted(kind, Device()->call); \
  } while (false)

HRESULT D3D11Dev_CheckFormatSupport(DXGI_FORMAT format, UINT* support) {
  // A query that creates nothing, so no count changes.
  if (Device() == nullptr) return -1;
  return Device()->CheckFormatSupport(format, support);
}

// count is in and out: the sample count asked for, lowered to one both the colour format and
// DXGI_FORMAT_D16_UNORM support. quality is in and out as well: clamped to the highest level both
// report.
int D3D11Dev_CheckMultiSampleParam(DXGI_FORMAT format, UINT* count, UINT* quality, int strict) {
  // A count of 0 or 1 means no multisampling: quality 0 and success without touching the device.
  if (*count <= 1) {
    *quality = 0;
    return 0;
  }
  if (Device() == nullptr) return -1;
  UINT colorLevels = 0;
  UINT depthLevels = 0;
  // The depth pass starts from the count the colour pass settled on, so it can only lower it
  // further; in strict mode either first count failing gives -1 with quality 0.
  if (!FitSampleCount(format, count, &colorLevels, strict) ||
      !FitSampleCount(DXGI_FORMAT_D16_UNORM, count, &depthLevels, strict)) {
    *quality = 0;
    return -1;
  }
  // Non-strict passes can end at count 1 with levels left at 0; returning here keeps the
  // subtraction below from wrapping.
  if (*count <= 1) {
    *quality = 0;
    return 0;
  }
  // Both level counts are at least 1 here. Example: colour 4 levels, depth 2 levels, quality 3
  // asked: highest is 1, so quality becomes 1; quality 0 asked stays 0.
  const UINT highest = (colorLevels < depthLevels ? colorLevels : depthLevels) - 1;
  if (*quality > highest) *quality = highest;
  return 0;
}

int D3D11Dev_CheckMultiSampleParamAsync(DXGI_FORMAT format, UINT* count, UINT* quality, int strict,
                                        int asyncThread) {
  return RunOrForward<&D3D11Dev_CheckMultiSampleParam>(asyncThread, format, count, quality, strict);
}

HRESULT D3D11Dev_CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) {
  // Each counted create gives -1 without a device, otherwise the device's own result, and raises
  // its kind's count only on S_OK.
  DEVICE_CREATE(D3D11CountBlendState, CreateBlendState(desc, state));
}

HRESULT D3D11Dev_CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                              ID3D11Buffer** buffer) {
  DEVICE_CREATE(D3D11CountBuffer, CreateBuffer(desc, data, buffer));
}

HRESULT D3D11Dev_CreateBufferAsync(const D3D11_BUFFER_DESC* desc,
                                   const D3D11_SUBRESOURCE_DATA* data, ID3D11Buffer** buffer,
                                   int asyncThread) {
  // The count is raised inside D3D11Dev_CreateBuffer wherever that call runs.
  return RunOrForward<&D3D11Dev_CreateBuffer>(asyncThread, desc, data, buffer);
}

HRESULT D3D11Dev_CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc,
                                         ID3D11DepthStencilState** state) {
  DEVICE_CREATE(D3D11CountDepthStencilState, CreateDepthStencilState(desc, state));
}

HRESULT D3D11Dev_CreateDepthStencilView(ID3D11Resource* resource,
                                        const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                        ID3D11DepthStencilView** view) {
  DEVICE_CREATE(D3D11CountDepthStencilView, CreateDepthStencilView(resource, desc, view));
}

HRESULT D3D11Dev_CreateDepthStencilViewAsync(ID3D11Resource* resource,
                                             const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                             ID3D11DepthStencilView** view, int asyncThread) {
  return RunOrForward<&D3D11Dev_CreateDepthStencilView>(asyncThread, resource, desc, view);
}

HRESULT D3D11Dev_CreateGeometryShader(const void* code, SIZE_T length, ID3D11ClassLinkage* linkage,
                                      ID3D11GeometryShader** shader) {
  // Geometry shaders have no counted kind: neither this create nor D3D11GeometryShader_Release
  // touches the counts, so the two stay balanced.
  if (Device() == nullptr) return -1;
  return Device()->CreateGeometryShader(code, length, linkage, shader);
}

HRESULT D3D11Dev_CreateGeometryShaderAsync(const void* code, SIZE_T length,
                                           ID3D11ClassLinkage* linkage,
                                           ID3D11GeometryShader** shader, int asyncThread) {
  return RunOrForward<&D3D11Dev_CreateGeometryShader>(asyncThread, code, length, linkage, shader);
}

HRESULT D3D11Dev_CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count,
                                   const void* signature, SIZE_T length,
                                   ID3D11InputLayout** layout) {
  DEVICE_CREATE(D3D11CountInputLayout,
                CreateInputLayout(elements, count, signature, length, layout));
}

HRESULT D3D11Dev_CreatePixelShader(const void* code, SIZE_T length, ID3D11ClassLinkage* linkage,
                                   ID3D11PixelShader** shader) {
  DEVICE_CREATE(D3D11CountPixelShader, CreatePixelShader(code, length, linkage, shader));
}

HRESULT D3D11Dev_CreatePixelShaderAsync(const void* code, SIZE_T length,
                                        ID3D11ClassLinkage* linkage, ID3D11PixelShader** shader,
                                        int asyncThread) {
  return RunOrForward<&D3D11Dev_CreatePixelShader>(asyncThread, code, length, linkage, shader);
}

HRESULT D3D11Dev_CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc,
                                       ID3D11RasterizerState** state) {
  DEVICE_CREATE(D3D11CountRasterizerState, CreateRasterizerState(desc, state));
}

HRESULT D3D11Dev_CreateRenderTargetView(ID3D11Resource* resource,
                                        const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                        ID3D11RenderTargetView** view) {
  DEVICE_CREATE(D3D11CountRenderTargetView, CreateRenderTargetView(resource, desc, view));
}

HRESULT D3D11Dev_CreateRenderTargetViewAsync(ID3D11Resource* resource,
                                             const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                             ID3D11RenderTargetView** view, int asyncThread) {
  return RunOrForward<&D3D11Dev_CreateRenderTargetView>(asyncThread, resource, desc, view);
}

HRESULT D3D11Dev_CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) {
  DEVICE_CREATE(D3D11CountSamplerState, CreateSamplerState(desc, state));
}

HRESULT D3D11Dev_CreateShaderResourceView(ID3D11Resource* resource,
                                          const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                          ID3D11ShaderResourceView** view) {
  DEVICE_CREATE(D3D11CountShaderResourceView, CreateShaderResourceView(resource, desc, view));
}

HRESULT D3D11Dev_CreateShaderResourceViewAsync(ID3D11Resource* resource,
                                               const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                               ID3D11ShaderResourceView** view, int asyncThread) {
  return RunOrForward<&D3D11Dev_CreateShaderResourceView>(asyncThread, resource, desc, view);
}

HRESULT D3D11Dev_CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc,
                                 const D3D11_SUBRESOURCE_DATA* data, ID3D11Texture2D** texture) {
  DEVICE_CREATE(D3D11CountTexture2D, CreateTexture2D(desc, data, texture));
}

HRESULT D3D11Dev_CreateTexture2DAsync(const D3D11_TEXTURE2D_DESC* desc,
                                      const D3D11_SUBRESOURCE_DATA* data, ID3D11Texture2D** texture,
                                      int asyncThread) {
  return RunOrForward<&D3D11Dev_CreateTexture2D>(asyncThread, desc, data, texture);
}

HRESULT D3D11Dev_CreateTexture3DAsync(const D3D11_TEXTURE3D_DESC* desc,
                                      const D3D11_SUBRESOURCE_DATA* data, ID3D11Texture3D** texture,
                                      int asyncThread) {
  return RunOrForward<&CreateTexture3DNow>(asyncThread, desc, data, texture);
}

HRESULT D3D11Dev_CreateVertexShader(const void* code, SIZE_T length, ID3D11ClassLinkage* linkage,
                                    ID3D11VertexShader** shader) {
  DEVICE_CREATE(D3D11CountVertexShader, CreateVertexShader(code, length, linkage, shader));
}

HRESULT D3D11Dev_CreateVertexShaderAsync(const void* code, SIZE_T length,
                                         ID3D11ClassLinkage* linkage, ID3D11VertexShader** shader,
                                         int asyncThread) {
  return RunOrForward<&D3D11Dev_CreateVertexShader>(asyncThread, code, length, linkage, shader);
}

#undef DEVICE_CREATE

// Release wrappers.

ULONG D3D11Buffer_ReleaseCounted(ID3D11Buffer* buffer) {
  // Each counted release gives the remaining reference count, or 0 for null; use it only on
  // objects from the counted create of the same kind, or that kind's count drifts.
  return ReleaseCounted(D3D11CountBuffer, buffer);
}
ULONG D3D11Texture2D_ReleaseCounted(ID3D11Texture2D* texture) {
  return ReleaseCounted(D3D11CountTexture2D, texture);
}
ULONG D3D11Texture3D_ReleaseCounted(ID3D11Texture3D* texture) {
  return ReleaseCounted(D3D11CountTexture3D, texture);
}
ULONG D3D11SRV_ReleaseCounted(ID3D11ShaderResourceView* view) {
  return ReleaseCounted(D3D11CountShaderResourceView, view);
}
ULONG D3D11RTV_ReleaseCounted(ID3D11RenderTargetView* view) {
  return ReleaseCounted(D3D11CountRenderTargetView, view);
}
ULONG D3D11DSV_ReleaseCounted(ID3D11DepthStencilView* view) {
  return ReleaseCounted(D3D11CountDepthStencilView, view);
}
ULONG D3D11InputLayout_ReleaseCounted(ID3D11InputLayout* layout) {
  return ReleaseCounted(D3D11CountInputLayout, layout);
}
ULONG D3D11VertexShader_ReleaseCounted(ID3D11VertexShader* shader) {
  return ReleaseCounted(D3D11CountVertexShader, shader);
}
ULONG D3D11PixelShader_ReleaseCounted(ID3D11PixelShader* shader) {
  return ReleaseCounted(D3D11CountPixelShader, shader);
}
ULONG D3D11BlendState_ReleaseCounted(ID3D11BlendState* state) {
  return ReleaseCounted(D3D11CountBlendState, state);
}
ULONG D3D11DepthStencilState_ReleaseCounted(ID3D11DepthStencilState* state) {
  return ReleaseCounted(D3D11CountDepthStencilState, state);
}
ULONG D3D11RasterizerState_ReleaseCounted(ID3D11RasterizerState* state) {
  return ReleaseCounted(D3D11CountRasterizerState, state);
}
ULONG D3D11SamplerState_ReleaseCounted(ID3D11SamplerState* state) {
  return ReleaseCounted(D3D11CountSamplerState, state);
}

ULONG D3D11GeometryShader_Release(ID3D11GeometryShader* shader) {
  // Uncounted, matching D3D11Dev_CreateGeometryShader.
  return shader != nullptr ? shader->Release() : 0;
}

// Releases any COM object without touching the counts, so a counted object released here leaves
// its kind's count raised.
ULONG D3DObject_Release(IUnknown* object) { return object != nullptr ? object->Release() : 0; }

namespace {

template <auto Release, typename Object>
int ReleaseGivingZero(Object* object) {
  // Drops Release's remaining count so the forwarded call returns the int 0.
  Release(object);
  return 0;
}

// The forwarded releases give the main thread's 0.
template <auto Release, typename Object>
int ReleaseOrForward(Object* object, int asyncThread) {
  // With asyncThread 0 the release runs here and the caller gets the remaining reference count;
  // otherwise it gets what RunOrForward returns for a target that gives 0, so the remaining count
  // is not seen.
  if (asyncThread == 0) return static_cast<int>(Release(object));
  return RunOrForward<&ReleaseGivingZero<Release, Object>>(asyncThread, object);
}

}  // namespace

int D3D11Buffer_ReleaseAsync(ID3D11Buffer* buffer, int asyncThread) {
  return ReleaseOrForward<&D3D11Buffer_ReleaseCounted>(buffer, asyncThread);
}
int D3D11Texture2D_ReleaseAsync(ID3D11Texture2D* texture, int asyncThread) {
  return ReleaseOrForward<&D3D11Texture2D_ReleaseCounted>(texture, asyncThread);
}
int D3D11Texture3D_ReleaseAsync(ID3D11Texture3D* texture, int asyncThread) {
  return ReleaseOrForward<&D3D11Texture3D_ReleaseCounted>(texture, asyncThread);
}
int D3D11DSV_ReleaseAsync(ID3D11DepthStencilView* view, int asyncThread) {
  return ReleaseOrForward<&D3D11DSV_ReleaseCounted>(view, asyncThread);
}
int D3D11VertexShader_ReleaseAsync(ID3D11VertexShader* shader, int asyncThread) {
  return ReleaseOrForward<&D3D11VertexShader_ReleaseCounted>(shader, asyncThread);
}
int D3D11PixelShader_ReleaseAsync(ID3D11PixelShader* shader, int asyncThread) {
  return ReleaseOrForward<&D3D11PixelShader_ReleaseCounted>(shader, asyncThread);
}

// DXGI and object wrappers.

HRESULT DXGIFactory_EnumAdapters(UINT index, IDXGIAdapter** adapter) {
  // Each factory wrapper gives -1 when its own factory interface is absent; factory, factory2 and
  // factory6 are checked separately.
  if (D3D11Interfaces.factory == nullptr) return -1;
  return D3D11Interfaces.factory->EnumAdapters(index, adapter);
}

HRESULT DXGIFactory6_EnumAdapterByGpuPreference(UINT index, DXGI_GPU_PREFERENCE preference,
                                                REFIID iid, void** adapter) {
  if (D3D11Interfaces.factory6 == nullptr) return -1;
  return D3D11Interfaces.factory6->EnumAdapterByGpuPreference(index, preference, iid, adapter);
}

HRESULT DXGIFactory_CreateSwapChain(DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain) {
  if (D3D11Interfaces.factory == nullptr) return -1;
  // The swap chain is made for the current device.
  return D3D11Interfaces.factory->CreateSwapChain(Device(), desc, swapChain);
}

HRESULT DXGIFactory2_CreateSwapChainForHwnd(HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                            const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreenDesc,
                                            IDXGIOutput* restrictToOutput,
                                            IDXGISwapChain1** swapChain) {
  if (D3D11Interfaces.factory2 == nullptr) return -1;
  return D3D11Interfaces.factory2->CreateSwapChainForHwnd(Device(), window, desc, fullscreenDesc,
                                                          restrictToOutput, swapChain);
}

HRESULT DXGIFactory_MakeWindowAssociation(HWND window, UINT flags) {
  if (D3D11Interfaces.factory == nullptr) return -1;
  return D3D11Interfaces.factory->MakeWindowAssociation(window, flags);
}

// 1 or 0, so a caller can test for an interface instead of reading the wrappers' -1.
int DXGI_HasFactory() { return D3D11Interfaces.factory != nullptr ? 1 : 0; }
int DXGI_HasFactory6() { return D3D11Interfaces.factory6 != nullptr ? 1 : 0; }

HRESULT DXGIAdapter_EnumOutputs(IDXGIAdapter* adapter, UINT index, IDXGIOutput** output) {
  // The adapter and output wrappers give -1 for null and otherwise the object's own result.
  if (adapter == nullptr) return -1;
  return adapter->EnumOutputs(index, output);
}

HRESULT DXGIAdapter_GetDesc(IDXGIAdapter* adapter, DXGI_ADAPTER_DESC* desc) {
  if (adapter == nullptr) return -1;
  return adapter->GetDesc(desc);
}

HRESULT DXGIAdapter_GetDesc(ID3D11RenderTargetView* view, D3D11_RENDER_TARGET_VIEW_DESC* desc) {
  if (view == nullptr) return -1;
  // GetDesc returns nothing, so 0 only means the view was non-null and desc was filled.
  view->GetDesc(desc);
  return 0;
}

HRESULT DXGIOutput_GetDesc(IDXGIOutput* output, DXGI_OUTPUT_DESC* desc) {
  if (output == nullptr) return -1;
  return output->GetDesc(desc);
}

HRESULT DXGIOutput_GetDesc(ID3D11View* view, ID3D11Resource** resource) {
  if (view == nullptr) return -1;
  // GetResource adds a reference to the resource it gives, which the caller must release; 0 only
  // means the view was non-null.
  view->GetResource(resource);
  return 0;
}

HRESULT DXGIOutput_WaitForVBlank(IDXGIOutput* output) {
  if (output == nullptr) return -1;
  // Blocks until the output's next vertical blank.
  return output->WaitForVBlank();
}

HRESULT D3D11Texture2D_GetDesc(ID3D11Texture2D* texture, D3D11_TEXTURE2D_DESC* desc) {
  if (texture == nullptr) return -1;
  // GetDesc returns nothing, so 0 only means the texture was non-null.
  texture->GetDesc(desc);
  return 0;
}

HRESULT DXGISwapChain_GetBuffer(IDXGISwapChain* swapChain, UINT buffer, REFIID iid,
                                void** surface) {
  if (swapChain == nullptr) return -1;
  // On S_OK the back buffer counts as a Texture2D, so release it through
  // D3D11Texture2D_ReleaseCounted to keep that count balanced.
  return Counted(D3D11CountTexture2D, swapChain->GetBuffer(buffer, iid, surface));
}

HRESULT DXGISwapChain_GetContainingOutput(IDXGISwapChain* swapChain, IDXGIOutput** output) {
  if (swapChain == nullptr) return -1;
  return swapChain->GetContainingOutput(output);
}

HRESULT D3DObject_GetDesc(IDXGISwapChain* swapChain, DXGI_SWAP_CHAIN_DESC* desc) {
  if (swapChain == nullptr) return -1;
  return swapChain->GetDesc(desc);
}

HRESULT DXGISwapChain_Present(IDXGISwapChain* swapChain, UINT syncInterval, UINT flags) {
  if (swapChain == nullptr) return -1;
  // The result is returned unchanged, status codes that are not failures included.
  return swapChain->Present(syncInterval, flags);
}

HRESULT DXGISwapChain_ResizeBuffers(IDXGISwapChain* swapChain, UINT count, UINT width, UINT height,
                                    DXGI_FORMAT format, UINT flags) {
  if (swapChain == nullptr) return -1;
  // A count of 0 and DXGI_FORMAT_UNKNOWN keep the existing buffer count and format.
  return swapChain->ResizeBuffers(count, width, height, format, flags);
}

HRESULT DXGISwapChain_SetFullscreenState(IDXGISwapChain* swapChain, BOOL fullscreen,
                                         IDXGIOutput* output) {
  if (swapChain == nullptr) return -1;
  return swapChain->SetFullscreenState(fullscreen, output);
}
