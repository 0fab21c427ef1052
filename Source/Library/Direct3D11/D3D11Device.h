// The Direct3D 11 backend's interfaces: the one set of interface pointers the
// backend runs on, the live counts of the objects it made, and one thin
// wrapper per interface method it calls. Wrappers pass results through and
// never log; the callers decide.
//
// Counted creates raise their kind's count only on exactly S_OK; counted
// releases lower it before Release. The forms ending in Async take a last
// flag that is non-zero only on an asynchronous-loading worker: they then run
// the call on the main thread (CallOnMainThread) and return its result, or -1
// when the core refuses the request; with the flag 0 they act at once. A
// wrapper reached without its device, context or object returns -1 (a
// context call does nothing).
#pragma once

#include "platform/d3d11/D3D11.h"
#include "platform/dxgi/Dxgi.h"

struct D3D11BackendTable;

// Puts the backend's operations into the front end's table; the library
// does it for the front end's own table at program start. 0.
int Graphics_D3D11_FillBackendTable(D3D11BackendTable* table);

// All members null while the backend is down.
struct D3D11InterfaceSet {
  platform::HMODULE d3d11Module;
  platform::HMODULE dxgiModule;
  platform::IDXGIFactory* factory;
  // The factory itself when CreateDXGIFactory1 or 2 made it; never released apart.
  platform::IDXGIFactory1* factory1;
  platform::IDXGIFactory2* factory2;
  platform::IDXGIFactory6* factory6;  // null when the factory has none
  platform::IDXGIAdapter* adapter;
  // Each asked from the one before; null from the first the adapter lacks.
  platform::IDXGIAdapter1* adapter1;
  platform::IDXGIAdapter2* adapter2;
  platform::IDXGIAdapter3* adapter3;
  platform::IDXGIAdapter4* adapter4;
  platform::ID3D11Device* device;
  platform::ID3D11DeviceContext* context;  // the immediate context
  int featureLevel;
  platform::IDXGIDevice1* dxgiDevice;  // null when the device has none
};
extern D3D11InterfaceSet D3D11Interfaces;

// The kinds whose live objects are counted, in the order of the dump.
enum D3D11CountedKind : int {
  D3D11CountBuffer,
  D3D11CountTexture2D,
  D3D11CountTexture3D,
  D3D11CountShaderResourceView,
  D3D11CountRenderTargetView,
  D3D11CountDepthStencilView,
  D3D11CountInputLayout,
  D3D11CountVertexShader,
  D3D11CountPixelShader,
  D3D11CountBlendState,
  D3D11CountDepthStencilState,
  D3D11CountRasterizerState,
  D3D11CountSamplerState,
  D3D11CountedKindCount,
};

// Objects each counted create made and no counted release has released yet.
// Zero at program start and never reset.
struct D3D11LiveObjectCounters {
  int count[D3D11CountedKindCount];
};
extern D3D11LiveObjectCounters D3D11ObjectCounts;
// "ID3D11Buffer" and its siblings.
const char16_t* D3D11CountedKindLabel(int kind);

// Releases an uncounted interface, if any, and clears the pointer.
template <typename Interface>
void D3DReleaseAndClear(Interface*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

// 1 when the device exists, else 0.
int D3D11_HasDevice();
// Ends the set: the context cleared, flushed and released, then the DXGI
// device, the device, the adapters, the factory and factory 6. 0.
int D3D11_ReleaseInterfaces();
// The context (cleared and flushed), the DXGI device, the device and the
// adapters; the factory stays. 0.
int D3D11_ReleaseDevice();
// The count of every kind above 0 and their total, into the log. 0.
int D3D11_DumpLiveObjectCounts();

// Context wrappers, on the immediate context. Methods without a result give 0.
platform::HRESULT D3D11Ctx_ClearDepthStencilView(platform::ID3D11DepthStencilView* view,
                                                 platform::UINT flags, float depth,
                                                 platform::UINT8 stencil);
platform::HRESULT D3D11Ctx_ClearRenderTargetView(platform::ID3D11RenderTargetView* view,
                                                 const float color[4]);
platform::HRESULT D3D11Ctx_CopySubresourceRegion(platform::ID3D11Resource* destination,
                                               platform::UINT destinationSubresource,
                                               platform::UINT x, platform::UINT y,
                                               platform::UINT z, platform::ID3D11Resource* source,
                                               platform::UINT sourceSubresource,
                                               const platform::D3D11_BOX* box);
platform::HRESULT D3D11Ctx_CopyResource(platform::ID3D11Resource* destination,
                                        platform::ID3D11Resource* source);
platform::HRESULT D3D11Ctx_CSSetShader(platform::ID3D11ComputeShader* shader,
                                       platform::ID3D11ClassInstance* const* instances,
                                       platform::UINT count);
platform::HRESULT D3D11Ctx_DSSetShader(platform::ID3D11DomainShader* shader,
                                       platform::ID3D11ClassInstance* const* instances,
                                       platform::UINT count);
platform::HRESULT D3D11Ctx_HSSetShader(platform::ID3D11HullShader* shader,
                                       platform::ID3D11ClassInstance* const* instances,
                                       platform::UINT count);
platform::HRESULT D3D11Ctx_GSSetShader(platform::ID3D11GeometryShader* shader,
                                       platform::ID3D11ClassInstance* const* instances,
                                       platform::UINT count);
platform::HRESULT D3D11Ctx_VSSetShader(platform::ID3D11VertexShader* shader,
                                       platform::ID3D11ClassInstance* const* instances,
                                       platform::UINT count);
platform::HRESULT D3D11Ctx_PSSetShader(platform::ID3D11PixelShader* shader,
                                       platform::ID3D11ClassInstance* const* instances,
                                       platform::UINT count);
platform::HRESULT D3D11Ctx_Draw(platform::UINT vertexCount, platform::UINT startVertex);
platform::HRESULT D3D11Ctx_DrawIndexed(platform::UINT indexCount, platform::UINT startIndex,
                                       platform::INT baseVertex);
platform::HRESULT D3D11Ctx_GSSetShaderResources(platform::UINT startSlot, platform::UINT count,
                                                platform::ID3D11ShaderResourceView* const* views);
platform::HRESULT D3D11Ctx_VSSetShaderResources(platform::UINT startSlot, platform::UINT count,
                                                platform::ID3D11ShaderResourceView* const* views);
platform::HRESULT D3D11Ctx_PSSetShaderResources(platform::UINT startSlot, platform::UINT count,
                                                platform::ID3D11ShaderResourceView* const* views);
platform::HRESULT D3D11Ctx_IASetIndexBuffer(platform::ID3D11Buffer* buffer,
                                            platform::DXGI_FORMAT format, platform::UINT offset);
platform::HRESULT D3D11Ctx_IASetInputLayout(platform::ID3D11InputLayout* layout);
platform::HRESULT D3D11Ctx_IASetPrimitiveTopology(platform::D3D11_PRIMITIVE_TOPOLOGY topology);
platform::HRESULT D3D11Ctx_IASetVertexBuffers(platform::UINT startSlot, platform::UINT count,
                                              platform::ID3D11Buffer* const* buffers,
                                              const platform::UINT* strides,
                                              const platform::UINT* offsets);
platform::HRESULT D3D11Ctx_Map(platform::ID3D11Resource* resource, platform::UINT subresource,
                               platform::D3D11_MAP type, platform::UINT flags,
                               platform::D3D11_MAPPED_SUBRESOURCE* mapped);
platform::HRESULT D3D11Ctx_OMSetBlendState(platform::ID3D11BlendState* state,
                                           const float blendFactor[4], platform::UINT sampleMask);
platform::HRESULT D3D11Ctx_OMSetDepthStencilState(platform::ID3D11DepthStencilState* state,
                                                  platform::UINT stencilRef);
platform::HRESULT D3D11Ctx_OMSetRenderTargets(platform::UINT count,
                                              platform::ID3D11RenderTargetView* const* views,
                                              platform::ID3D11DepthStencilView* depthView);
platform::HRESULT D3D11Ctx_PSSetConstantBuffers(platform::UINT startSlot, platform::UINT count,
                                                platform::ID3D11Buffer* const* buffers);
platform::HRESULT D3D11Ctx_VSSetConstantBuffers(platform::UINT startSlot, platform::UINT count,
                                                platform::ID3D11Buffer* const* buffers);
platform::HRESULT D3D11Ctx_PSSetSamplers(platform::UINT startSlot, platform::UINT count,
                                         platform::ID3D11SamplerState* const* samplers);
platform::HRESULT D3D11Ctx_RSSetState(platform::ID3D11RasterizerState* state);
platform::HRESULT D3D11Ctx_RSSetViewports(platform::UINT count,
                                          const platform::D3D11_VIEWPORT* viewports);
platform::HRESULT D3D11Ctx_ResolveSubresource(platform::ID3D11Resource* destination,
                                              platform::UINT destinationSubresource,
                                              platform::ID3D11Resource* source,
                                              platform::UINT sourceSubresource,
                                              platform::DXGI_FORMAT format);
platform::HRESULT D3D11Ctx_UpdateSubresource(platform::ID3D11Resource* destination,
                                             platform::UINT subresource,
                                             const platform::D3D11_BOX* box, const void* data,
                                             platform::UINT rowPitch, platform::UINT depthPitch);

// Forwarded context wrappers. The clear colour is read on the main thread.
int D3D11Ctx_ClearDepthStencilViewAsync(platform::ID3D11DepthStencilView* view,
                                        platform::UINT flags, float depth, platform::UINT8 stencil,
                                        int asyncThread);
int D3D11Ctx_ClearRenderTargetViewAsync(platform::ID3D11RenderTargetView* view,
                                        const float color[4], int asyncThread);
platform::HRESULT D3D11Ctx_MapAsync(platform::ID3D11Resource* resource, platform::UINT subresource,
                                    platform::D3D11_MAP type, platform::UINT flags,
                                    platform::D3D11_MAPPED_SUBRESOURCE* mapped, int asyncThread);
int D3D11Ctx_UnmapAsync(platform::ID3D11Resource* resource, platform::UINT subresource,
                        int asyncThread);
int D3D11Ctx_UpdateSubresourceAsync(platform::ID3D11Resource* destination,
                                    platform::UINT subresource, const platform::D3D11_BOX* box,
                                    const void* data, platform::UINT rowPitch,
                                    platform::UINT depthPitch, int asyncThread);

// Device wrappers; the creates count their kind (geometry shaders excepted).
platform::HRESULT D3D11Dev_CheckFormatSupport(platform::DXGI_FORMAT format,
                                              platform::UINT* support);
// Fits a wanted sample count and quality to what the device offers for the
// colour format and for DXGI_FORMAT_D16_UNORM, lowering the count until both
// accept it; strict mode refuses instead (-1, quality 0). 0 or -1.
int D3D11Dev_CheckMultiSampleParam(platform::DXGI_FORMAT format, platform::UINT* count,
                                   platform::UINT* quality, int strict);
int D3D11Dev_CheckMultiSampleParamAsync(platform::DXGI_FORMAT format, platform::UINT* count,
                                        platform::UINT* quality, int strict, int asyncThread);
platform::HRESULT D3D11Dev_CreateBlendState(const platform::D3D11_BLEND_DESC* desc,
                                            platform::ID3D11BlendState** state);
platform::HRESULT D3D11Dev_CreateBuffer(const platform::D3D11_BUFFER_DESC* desc,
                                        const platform::D3D11_SUBRESOURCE_DATA* data,
                                        platform::ID3D11Buffer** buffer);
platform::HRESULT D3D11Dev_CreateBufferAsync(const platform::D3D11_BUFFER_DESC* desc,
                                             const platform::D3D11_SUBRESOURCE_DATA* data,
                                             platform::ID3D11Buffer** buffer, int asyncThread);
platform::HRESULT D3D11Dev_CreateDepthStencilState(const platform::D3D11_DEPTH_STENCIL_DESC* desc,
                                                   platform::ID3D11DepthStencilState** state);
platform::HRESULT D3D11Dev_CreateDepthStencilView(
    platform::ID3D11Resource* resource, const platform::D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
    platform::ID3D11DepthStencilView** view);
platform::HRESULT D3D11Dev_CreateDepthStencilViewAsync(
    platform::ID3D11Resource* resource, const platform::D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
    platform::ID3D11DepthStencilView** view, int asyncThread);
platform::HRESULT D3D11Dev_CreateGeometryShader(const void* code, platform::SIZE_T length,
                                                platform::ID3D11ClassLinkage* linkage,
                                                platform::ID3D11GeometryShader** shader);
platform::HRESULT D3D11Dev_CreateGeometryShaderAsync(const void* code, platform::SIZE_T length,
                                                     platform::ID3D11ClassLinkage* linkage,
                                                     platform::ID3D11GeometryShader** shader,
                                                     int asyncThread);
platform::HRESULT D3D11Dev_CreateInputLayout(const platform::D3D11_INPUT_ELEMENT_DESC* elements,
                                             platform::UINT count, const void* signature,
                                             platform::SIZE_T length,
                                             platform::ID3D11InputLayout** layout);
platform::HRESULT D3D11Dev_CreatePixelShader(const void* code, platform::SIZE_T length,
                                             platform::ID3D11ClassLinkage* linkage,
                                             platform::ID3D11PixelShader** shader);
platform::HRESULT D3D11Dev_CreatePixelShaderAsync(const void* code, platform::SIZE_T length,
                                                  platform::ID3D11ClassLinkage* linkage,
                                                  platform::ID3D11PixelShader** shader,
                                                  int asyncThread);
platform::HRESULT D3D11Dev_CreateRasterizerState(const platform::D3D11_RASTERIZER_DESC* desc,
                                                 platform::ID3D11RasterizerState** state);
platform::HRESULT D3D11Dev_CreateRenderTargetView(
    platform::ID3D11Resource* resource, const platform::D3D11_RENDER_TARGET_VIEW_DESC* desc,
    platform::ID3D11RenderTargetView** view);
platform::HRESULT D3D11Dev_CreateRenderTargetViewAsync(
    platform::ID3D11Resource* resource, const platform::D3D11_RENDER_TARGET_VIEW_DESC* desc,
    platform::ID3D11RenderTargetView** view, int asyncThread);
platform::HRESULT D3D11Dev_CreateSamplerState(const platform::D3D11_SAMPLER_DESC* desc,
                                              platform::ID3D11SamplerState** state);
platform::HRESULT D3D11Dev_CreateShaderResourceView(
    platform::ID3D11Resource* resource, const platform::D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
    platform::ID3D11ShaderResourceView** view);
platform::HRESULT D3D11Dev_CreateShaderResourceViewAsync(
    platform::ID3D11Resource* resource, const platform::D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
    platform::ID3D11ShaderResourceView** view, int asyncThread);
platform::HRESULT D3D11Dev_CreateTexture2D(const platform::D3D11_TEXTURE2D_DESC* desc,
                                           const platform::D3D11_SUBRESOURCE_DATA* data,
                                           platform::ID3D11Texture2D** texture);
platform::HRESULT D3D11Dev_CreateTexture2DAsync(const platform::D3D11_TEXTURE2D_DESC* desc,
                                                const platform::D3D11_SUBRESOURCE_DATA* data,
                                                platform::ID3D11Texture2D** texture,
                                                int asyncThread);
platform::HRESULT D3D11Dev_CreateTexture3DAsync(const platform::D3D11_TEXTURE3D_DESC* desc,
                                                const platform::D3D11_SUBRESOURCE_DATA* data,
                                                platform::ID3D11Texture3D** texture,
                                                int asyncThread);
platform::HRESULT D3D11Dev_CreateVertexShader(const void* code, platform::SIZE_T length,
                                              platform::ID3D11ClassLinkage* linkage,
                                              platform::ID3D11VertexShader** shader);
platform::HRESULT D3D11Dev_CreateVertexShaderAsync(const void* code, platform::SIZE_T length,
                                                   platform::ID3D11ClassLinkage* linkage,
                                                   platform::ID3D11VertexShader** shader,
                                                   int asyncThread);

// Release wrappers: Release's result (0 for a null object, nothing counted).
platform::ULONG D3D11Buffer_ReleaseCounted(platform::ID3D11Buffer* buffer);
platform::ULONG D3D11Texture2D_ReleaseCounted(platform::ID3D11Texture2D* texture);
platform::ULONG D3D11Texture3D_ReleaseCounted(platform::ID3D11Texture3D* texture);
platform::ULONG D3D11SRV_ReleaseCounted(platform::ID3D11ShaderResourceView* view);
platform::ULONG D3D11RTV_ReleaseCounted(platform::ID3D11RenderTargetView* view);
platform::ULONG D3D11DSV_ReleaseCounted(platform::ID3D11DepthStencilView* view);
platform::ULONG D3D11InputLayout_ReleaseCounted(platform::ID3D11InputLayout* layout);
platform::ULONG D3D11VertexShader_ReleaseCounted(platform::ID3D11VertexShader* shader);
platform::ULONG D3D11PixelShader_ReleaseCounted(platform::ID3D11PixelShader* shader);
platform::ULONG D3D11BlendState_ReleaseCounted(platform::ID3D11BlendState* state);
platform::ULONG D3D11DepthStencilState_ReleaseCounted(platform::ID3D11DepthStencilState* state);
platform::ULONG D3D11RasterizerState_ReleaseCounted(platform::ID3D11RasterizerState* state);
platform::ULONG D3D11SamplerState_ReleaseCounted(platform::ID3D11SamplerState* state);
platform::ULONG D3D11GeometryShader_Release(platform::ID3D11GeometryShader* shader);
// Any object, uncounted; the Direct3D 9 backend uses it too.
platform::ULONG D3DObject_Release(platform::IUnknown* object);
// Forwarded releases give 0 (or -1 when refused); with the flag 0, Release's result.
int D3D11Buffer_ReleaseAsync(platform::ID3D11Buffer* buffer, int asyncThread);
int D3D11Texture2D_ReleaseAsync(platform::ID3D11Texture2D* texture, int asyncThread);
int D3D11Texture3D_ReleaseAsync(platform::ID3D11Texture3D* texture, int asyncThread);
int D3D11DSV_ReleaseAsync(platform::ID3D11DepthStencilView* view, int asyncThread);
int D3D11VertexShader_ReleaseAsync(platform::ID3D11VertexShader* shader, int asyncThread);
int D3D11PixelShader_ReleaseAsync(platform::ID3D11PixelShader* shader, int asyncThread);

// DXGI and object wrappers.
platform::HRESULT DXGIFactory_EnumAdapters(platform::UINT index, platform::IDXGIAdapter** adapter);
platform::HRESULT DXGIFactory6_EnumAdapterByGpuPreference(platform::UINT index,
                                                          platform::DXGI_GPU_PREFERENCE preference,
                                                          platform::REFIID iid, void** adapter);
// On the set's device.
platform::HRESULT DXGIFactory_CreateSwapChain(platform::DXGI_SWAP_CHAIN_DESC* desc,
                                              platform::IDXGISwapChain** swapChain);
platform::HRESULT DXGIFactory2_CreateSwapChainForHwnd(
    platform::HWND window, const platform::DXGI_SWAP_CHAIN_DESC1* desc,
    const platform::DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreenDesc,
    platform::IDXGIOutput* restrictToOutput, platform::IDXGISwapChain1** swapChain);
platform::HRESULT DXGIFactory_MakeWindowAssociation(platform::HWND window, platform::UINT flags);
int DXGI_HasFactory();
int DXGI_HasFactory6();
platform::HRESULT DXGIAdapter_EnumOutputs(platform::IDXGIAdapter* adapter, platform::UINT index,
                                          platform::IDXGIOutput** output);
platform::HRESULT DXGIAdapter_GetDesc(platform::IDXGIAdapter* adapter,
                                      platform::DXGI_ADAPTER_DESC* desc);
platform::HRESULT DXGIAdapter_GetDesc(platform::ID3D11RenderTargetView* view,
                                      platform::D3D11_RENDER_TARGET_VIEW_DESC* desc);
platform::HRESULT DXGIOutput_GetDesc(platform::IDXGIOutput* output,
                                     platform::DXGI_OUTPUT_DESC* desc);
// The viewed resource, with a reference.
platform::HRESULT DXGIOutput_GetDesc(platform::ID3D11View* view,
                                     platform::ID3D11Resource** resource);
platform::HRESULT DXGIOutput_WaitForVBlank(platform::IDXGIOutput* output);
platform::HRESULT D3D11Texture2D_GetDesc(platform::ID3D11Texture2D* texture,
                                         platform::D3D11_TEXTURE2D_DESC* desc);
// Counted as a 2D texture.
platform::HRESULT DXGISwapChain_GetBuffer(platform::IDXGISwapChain* swapChain,
                                          platform::UINT buffer, platform::REFIID iid,
                                          void** surface);
platform::HRESULT DXGISwapChain_GetContainingOutput(platform::IDXGISwapChain* swapChain,
                                                    platform::IDXGIOutput** output);
// The Direct3D 9 backend adds its surface's overload.
platform::HRESULT D3DObject_GetDesc(platform::IDXGISwapChain* swapChain,
                                    platform::DXGI_SWAP_CHAIN_DESC* desc);
platform::HRESULT DXGISwapChain_Present(platform::IDXGISwapChain* swapChain,
                                        platform::UINT syncInterval, platform::UINT flags);
platform::HRESULT DXGISwapChain_ResizeBuffers(platform::IDXGISwapChain* swapChain,
                                              platform::UINT count, platform::UINT width,
                                              platform::UINT height, platform::DXGI_FORMAT format,
                                              platform::UINT flags);
platform::HRESULT DXGISwapChain_SetFullscreenState(platform::IDXGISwapChain* swapChain,
                                                   platform::BOOL fullscreen,
                                                   platform::IDXGIOutput* output);
