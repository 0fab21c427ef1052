// The Direct3D 9 backend's interfaces: the one set of interface pointers the
// backend runs on and one thin wrapper per interface method it calls.
// Wrappers pass HRESULTs through and never log, and none tests its object for
// null: callers ask D3D9_HasDirect3D, D3D9_HasDirect3D9Ex or D3D9_HasDevice
// first.
//
// The forms ending in Async take a last flag that is non-zero only on an
// asynchronous-loading worker: they then run the call on the main thread
// (CallOnMainThread) and return its result; with the flag 0 they act at once.
#pragma once

#include "platform/d3d9/D3D9.h"

// All members null while the backend is down.
struct D3D9InterfaceSet {
  // The loaded library that the interface pointers below come from. The set comment says every
  // member is null while the backend is down, so a null module goes with null interfaces.
  platform::HMODULE module;  // "d3d9.dll"
  // The object of every adapter query and of device creation; the 9Ex object
  // itself when 9Ex is in use.
  platform::IDirect3D9* direct3d;
  // The Ex interfaces are only set when direct3d points at that same object. A non-null direct3d
  // with a null direct3d9Ex therefore means plain Direct3D 9.
  platform::IDirect3D9Ex* direct3d9Ex;  // null without 9Ex
  // The one device that every D3D9Dev_ wrapper calls into. D3D9_HasDevice reports whether it
  // exists, and callers must ask that before any device wrapper, since no wrapper tests for null.
  platform::IDirect3DDevice9* device;  // the 9Ex device itself when 9Ex is in use
  platform::IDirect3DDevice9Ex* device9Ex;  // null without 9Ex
  // Asking GetBackBuffer for swap chain 0 reaches the back buffers of this same chain.
  platform::IDirect3DSwapChain9* swapChain;  // swap chain 0, taken after creation
};
// The single shared set that every wrapper reads. Calls that must happen on the main thread while
// a worker is loading go through the Async forms rather than touching these pointers from the
// worker.
extern D3D9InterfaceSet D3D9Interfaces;

// 1 when the object exists, else 0.
int D3D9_HasDirect3D();
// Asked before any use of direct3d9Ex or device9Ex. When this gives 0, the plain pointers may
// still be set.
int D3D9_HasDirect3D9Ex();
// Asked before every D3D9Dev_ wrapper and every Async form that reaches the device. Example: a
// flag of 0 and no device means a null dereference, not an error code.
int D3D9_HasDevice();

// Direct3D object wrappers (adapter 0 and the HAL are the caller's arguments).
platform::HRESULT D3D9Obj_CheckDeviceFormat(platform::UINT adapter, platform::D3DDEVTYPE type,
                                            platform::D3DFORMAT adapterFormat,
                                            platform::DWORD usage,
                                            platform::D3DRESOURCETYPE resourceType,
                                            platform::D3DFORMAT checkFormat);
// Direct3D answers D3D_OK when the depth-stencil format can sit beside that render-target format
// under the given adapter format, and D3DERR_NOTAVAILABLE when it cannot. A depth format is
// usually first checked for existence with CheckDeviceFormat and only then matched here.
platform::HRESULT D3D9Obj_CheckDepthStencilMatch(platform::UINT adapter,
                                                 platform::D3DDEVTYPE type,
                                                 platform::D3DFORMAT adapterFormat,
                                                 platform::D3DFORMAT renderTargetFormat,
                                                 platform::D3DFORMAT depthStencilFormat);
// Fills the caller's identifier struct for the adapter; flags are passed to Direct3D unchanged.
platform::HRESULT D3D9Obj_GetAdapterIdentifier(platform::UINT adapter, platform::DWORD flags,
                                               platform::D3DADAPTER_IDENTIFIER9* identifier);
// Unlike its neighbours, this returns the monitor handle itself rather than an HRESULT, so it has
// no failure code to pass through.
platform::HMONITOR D3D9Obj_GetAdapterMonitor(platform::UINT adapter);
// Caps for an adapter and device type, readable before any device exists. Once the device exists,
// D3D9Dev_GetDeviceCaps gives the caps of that device instead.
platform::HRESULT D3D9Obj_GetDeviceCaps(platform::UINT adapter, platform::D3DDEVTYPE type,
                                        platform::D3DCAPS9* caps);
// Lowers a wanted sample count and quality to the highest setting that both
// the back-buffer format and D3DFMT_D16 offer on adapter 0. A count the
// colour or depth pass ends at 0 leaves quality 0. Exact mode refuses any
// lowering instead (-1, quality 0). 0 or -1. Callers pass a count of 1 or more.
int D3D9Obj_FitMultiSampleSetting(platform::D3DFORMAT format, platform::D3DMULTISAMPLE_TYPE* count,
                                  platform::DWORD* quality, int exact);
// Forwards only for a flag of exactly 1.
int D3D9Obj_FitMultiSampleSettingAsync(platform::D3DFORMAT format,
                                       platform::D3DMULTISAMPLE_TYPE* count,
                                       platform::DWORD* quality, int exact, int asyncThread);

// Device wrappers.
platform::HRESULT D3D9Dev_BeginScene();
// Closes the scene opened by D3D9Dev_BeginScene. Draw calls belong between the two, and each
// BeginScene needs exactly one EndScene before the next BeginScene.
platform::HRESULT D3D9Dev_EndScene();
// With a count of 0 and null rects, Direct3D clears the whole viewport. The flags pick which of
// target, z-buffer and stencil are cleared, so z and stencil only matter when their flags are set.
platform::HRESULT D3D9Dev_Clear(platform::DWORD count, const platform::D3DRECT* rects,
                                platform::DWORD flags, platform::D3DCOLOR color, float z,
                                platform::DWORD stencil);
// A null rect fills the whole surface. Direct3D only fills surfaces in D3DPOOL_DEFAULT.
platform::HRESULT D3D9Dev_ColorFill(platform::IDirect3DSurface9* surface,
                                    const platform::RECT* rect, platform::D3DCOLOR color);
// Same as D3D9Dev_ColorFill; on a worker the fill happens on the main thread before this returns.
platform::HRESULT D3D9Dev_ColorFillAsync(platform::IDirect3DSurface9* surface,
                                         const platform::RECT* rect, platform::D3DCOLOR color,
                                         int asyncThread);
// A levels value of 0 asks Direct3D for the full mip chain; for example, 256 by 64 gives 9 levels.
// On plain Direct3D 9 the shared handle must be null, because sharing is an Ex feature.
platform::HRESULT D3D9Dev_CreateTexture(platform::UINT width, platform::UINT height,
                                        platform::UINT levels, platform::DWORD usage,
                                        platform::D3DFORMAT format, platform::D3DPOOL pool,
                                        platform::IDirect3DTexture9** texture,
                                        platform::HANDLE* shared);
// Because a non-zero flag returns only after the main thread has made the call, the texture
// pointer and HRESULT are ready for the worker as soon as this returns.
platform::HRESULT D3D9Dev_CreateTextureAsync(platform::UINT width, platform::UINT height,
                                             platform::UINT levels, platform::DWORD usage,
                                             platform::D3DFORMAT format, platform::D3DPOOL pool,
                                             platform::IDirect3DTexture9** texture,
                                             platform::HANDLE* shared, int asyncThread);
// A single edge length serves all six faces, since cube faces are square.
platform::HRESULT D3D9Dev_CreateCubeTexture(platform::UINT edge, platform::UINT levels,
                                            platform::DWORD usage, platform::D3DFORMAT format,
                                            platform::D3DPOOL pool,
                                            platform::IDirect3DCubeTexture9** texture,
                                            platform::HANDLE* shared);
// The worker form of D3D9Dev_CreateCubeTexture, with the same arguments and the asyncThread flag
// last.
platform::HRESULT D3D9Dev_CreateCubeTextureAsync(platform::UINT edge, platform::UINT levels,
                                                 platform::DWORD usage,
                                                 platform::D3DFORMAT format,
                                                 platform::D3DPOOL pool,
                                                 platform::IDirect3DCubeTexture9** texture,
                                                 platform::HANDLE* shared, int asyncThread);
// Width, height and depth each halve per mip level down to 1, and a levels value of 0 again means
// the whole chain.
platform::HRESULT D3D9Dev_CreateVolumeTexture(platform::UINT width, platform::UINT height,
                                              platform::UINT depth, platform::UINT levels,
                                              platform::DWORD usage, platform::D3DFORMAT format,
                                              platform::D3DPOOL pool,
                                              platform::IDirect3DVolumeTexture9** texture,
                                              platform::HANDLE* shared);
// The samples and quality come from D3D9Obj_FitMultiSampleSetting, so that the pair is one the
// adapter offers. Direct3D refuses a lockable target that is also multisampled.
platform::HRESULT D3D9Dev_CreateRenderTarget(platform::UINT width, platform::UINT height,
                                             platform::D3DFORMAT format,
                                             platform::D3DMULTISAMPLE_TYPE samples,
                                             platform::DWORD quality, platform::BOOL lockable,
                                             platform::IDirect3DSurface9** surface,
                                             platform::HANDLE* shared);
// The worker form of D3D9Dev_CreateRenderTarget; the surface pointer is filled before return.
platform::HRESULT D3D9Dev_CreateRenderTargetAsync(platform::UINT width, platform::UINT height,
                                                  platform::D3DFORMAT format,
                                                  platform::D3DMULTISAMPLE_TYPE samples,
                                                  platform::DWORD quality,
                                                  platform::BOOL lockable,
                                                  platform::IDirect3DSurface9** surface,
                                                  platform::HANDLE* shared, int asyncThread);
// The sample count and quality must match those of the render target it is used with. With discard
// set, Direct3D may drop the contents once another depth surface is set or the frame is presented.
platform::HRESULT D3D9Dev_CreateDepthStencilSurface(platform::UINT width, platform::UINT height,
                                                    platform::D3DFORMAT format,
                                                    platform::D3DMULTISAMPLE_TYPE samples,
                                                    platform::DWORD quality,
                                                    platform::BOOL discard,
                                                    platform::IDirect3DSurface9** surface,
                                                    platform::HANDLE* shared);
// The worker form of D3D9Dev_CreateDepthStencilSurface.
platform::HRESULT D3D9Dev_CreateDepthStencilSurfaceAsync(
    platform::UINT width, platform::UINT height, platform::D3DFORMAT format,
    platform::D3DMULTISAMPLE_TYPE samples, platform::DWORD quality, platform::BOOL discard,
    platform::IDirect3DSurface9** surface, platform::HANDLE* shared, int asyncThread);
// A system-memory surface made here can serve as the destination of D3D9Dev_GetRenderTargetData or
// the source of D3D9Dev_UpdateSurfaceAsync.
platform::HRESULT D3D9Dev_CreateOffscreenPlainSurface(platform::UINT width,
                                                      platform::UINT height,
                                                      platform::D3DFORMAT format,
                                                      platform::D3DPOOL pool,
                                                      platform::IDirect3DSurface9** surface,
                                                      platform::HANDLE* shared);
// The worker form of D3D9Dev_CreateOffscreenPlainSurface.
platform::HRESULT D3D9Dev_CreateOffscreenPlainSurfaceAsync(
    platform::UINT width, platform::UINT height, platform::D3DFORMAT format,
    platform::D3DPOOL pool, platform::IDirect3DSurface9** surface, platform::HANDLE* shared,
    int asyncThread);
// Without a shared handle. 0 when the buffer was made; -1 when the call
// failed or, where the call is made, no device exists.
int D3D9Dev_CreateVertexBufferAsync(platform::UINT length, platform::DWORD usage,
                                    platform::DWORD fvf, platform::D3DPOOL pool,
                                    platform::IDirect3DVertexBuffer9** buffer, int asyncThread);
// Uses the same 0 or -1 convention as the vertex-buffer form, not an HRESULT. The format is
// D3DFMT_INDEX16 or D3DFMT_INDEX32, and length is in bytes; for example, 300 16-bit indices need
// 600.
int D3D9Dev_CreateIndexBufferAsync(platform::UINT length, platform::DWORD usage,
                                   platform::D3DFORMAT format, platform::D3DPOOL pool,
                                   platform::IDirect3DIndexBuffer9** buffer, int asyncThread);
// The function argument is a compiled shader token stream, which Direct3D reads up to its end
// token.
platform::HRESULT D3D9Dev_CreateVertexShader(const platform::DWORD* function,
                                             platform::IDirect3DVertexShader9** shader);
// The worker form; the shader pointer is written before return.
platform::HRESULT D3D9Dev_CreateVertexShaderAsync(const platform::DWORD* function,
                                                  platform::IDirect3DVertexShader9** shader,
                                                  int asyncThread);
// Takes the same kind of token stream as the vertex form, but compiled for a pixel-shader profile.
platform::HRESULT D3D9Dev_CreatePixelShader(const platform::DWORD* function,
                                            platform::IDirect3DPixelShader9** shader);
// The worker form of D3D9Dev_CreatePixelShader.
platform::HRESULT D3D9Dev_CreatePixelShaderAsync(const platform::DWORD* function,
                                                 platform::IDirect3DPixelShader9** shader,
                                                 int asyncThread);
// The element array must end with the D3DDECL_END marker, or Direct3D reads past it.
platform::HRESULT D3D9Dev_CreateVertexDeclaration(
    const platform::D3DVERTEXELEMENT9* elements,
    platform::IDirect3DVertexDeclaration9** declaration);
// Copies from a system-memory surface into a default-pool one. A null rect means the whole source,
// and a null point means the destination's top-left corner.
platform::HRESULT D3D9Dev_UpdateSurfaceAsync(platform::IDirect3DSurface9* source,
                                             const platform::RECT* sourceRect,
                                             platform::IDirect3DSurface9* destination,
                                             const platform::POINT* destinationPoint,
                                             int asyncThread);
// Copies a system-memory texture into a default-pool texture, and only its dirty regions.
platform::HRESULT D3D9Dev_UpdateTexture(platform::IDirect3DBaseTexture9* source,
                                        platform::IDirect3DBaseTexture9* destination);
// The worker form of D3D9Dev_UpdateTexture, run on the main thread when the flag is set.
platform::HRESULT D3D9Dev_UpdateTextureAsync(platform::IDirect3DBaseTexture9* source,
                                             platform::IDirect3DBaseTexture9* destination,
                                             int asyncThread);
// Both surfaces live in default-pool video memory. Null rects mean the whole surfaces, and the
// filter matters only when the two sizes differ.
platform::HRESULT D3D9Dev_StretchRect(platform::IDirect3DSurface9* source,
                                      const platform::RECT* sourceRect,
                                      platform::IDirect3DSurface9* destination,
                                      const platform::RECT* destinationRect,
                                      platform::D3DTEXTUREFILTERTYPE filter);
// The destination must be a system-memory surface with the same size and format as the render
// target; for example, 1024 by 768 in D3DFMT_X8R8G8B8 on both sides.
platform::HRESULT D3D9Dev_GetRenderTargetData(platform::IDirect3DSurface9* renderTarget,
                                              platform::IDirect3DSurface9* destination);
// Direct3D adds a reference to the surface it returns, so each call needs a matching release, for
// example through D3D9_ReleaseAsync.
platform::HRESULT D3D9Dev_GetBackBuffer(platform::UINT swapChain, platform::UINT index,
                                        platform::D3DBACKBUFFER_TYPE type,
                                        platform::IDirect3DSurface9** surface);
// Like D3D9Dev_GetBackBuffer, this adds a reference to the returned surface. It fails with
// D3DERR_NOTFOUND when no depth surface is set.
platform::HRESULT D3D9Dev_GetDepthStencilSurface(platform::IDirect3DSurface9** surface);
// Passing null unbinds the depth surface.
platform::HRESULT D3D9Dev_SetDepthStencilSurface(platform::IDirect3DSurface9* surface);
// Index 0 must never be given a null surface. Direct3D also resets the viewport to the new
// target's full size on this call.
platform::HRESULT D3D9Dev_SetRenderTarget(platform::DWORD index,
                                          platform::IDirect3DSurface9* surface);
// Gives the caps of the created device, which can differ from D3D9Obj_GetDeviceCaps for the same
// adapter.
platform::HRESULT D3D9Dev_GetDeviceCaps(platform::D3DCAPS9* caps);
// 1 for any answer other than D3D_OK (lost, not reset, ...), else 0.
int D3D9Dev_TestCooperativeLevel();
// Direct3D accepts this only for a device whose back buffer was made lockable.
platform::HRESULT D3D9Dev_SetDialogBoxMode(platform::BOOL enable);
platform::HRESULT D3D9Dev_SetRenderState(platform::D3DRENDERSTATETYPE state,
                                         platform::DWORD value);
// States set per sampler, such as filtering and addressing, for the given sampler index.
platform::HRESULT D3D9Dev_SetSamplerState(platform::DWORD sampler,
                                          platform::D3DSAMPLERSTATETYPE type,
                                          platform::DWORD value);
// Fixed-function texture-stage states. Shader pipelines read samplers instead.
platform::HRESULT D3D9Dev_SetTextureStageState(platform::DWORD stage,
                                               platform::D3DTEXTURESTAGESTATETYPE type,
                                               platform::DWORD value);
// Binding a null texture clears the stage.
platform::HRESULT D3D9Dev_SetTexture(platform::DWORD stage,
                                     platform::IDirect3DBaseTexture9* texture);
// Sets one of the world, view, projection or texture matrices, used only by the fixed-function
// pipeline.
platform::HRESULT D3D9Dev_SetTransform(platform::D3DTRANSFORMSTATETYPE state,
                                       const platform::D3DMATRIX* matrix);
platform::HRESULT D3D9Dev_SetViewport(const platform::D3DVIEWPORT9* viewport);
// Only takes effect while the D3DRS_SCISSORTESTENABLE render state is on.
platform::HRESULT D3D9Dev_SetScissorRect(const platform::RECT* rect);
platform::HRESULT D3D9Dev_SetMaterial(const platform::D3DMATERIAL9* material);
// Reads back the material last set with D3D9Dev_SetMaterial.
platform::HRESULT D3D9Dev_GetMaterial(platform::D3DMATERIAL9* material);
platform::HRESULT D3D9Dev_SetLight(platform::DWORD index, const platform::D3DLIGHT9* light);
// A light index must have been set with D3D9Dev_SetLight before being enabled, or Direct3D
// supplies a default light.
platform::HRESULT D3D9Dev_LightEnable(platform::DWORD index, platform::BOOL enable);
// Setting an FVF replaces the vertex declaration set by D3D9Dev_SetVertexDeclaration, and the
// reverse is also true.
platform::HRESULT D3D9Dev_SetFVF(platform::DWORD fvf);
platform::HRESULT D3D9Dev_SetVertexDeclaration(platform::IDirect3DVertexDeclaration9* declaration);
// Offset and stride are in bytes; for example, a 32-byte vertex starting at its 10th entry gives
// offset 320 and stride 32.
platform::HRESULT D3D9Dev_SetStreamSource(platform::UINT stream,
                                          platform::IDirect3DVertexBuffer9* buffer,
                                          platform::UINT offset, platform::UINT stride);
platform::HRESULT D3D9Dev_SetIndices(platform::IDirect3DIndexBuffer9* indices);
// Null returns vertex processing to the fixed-function pipeline.
platform::HRESULT D3D9Dev_SetVertexShader(platform::IDirect3DVertexShader9* shader);
// Null returns pixel processing to the fixed-function pipeline.
platform::HRESULT D3D9Dev_SetPixelShader(platform::IDirect3DPixelShader9* shader);
// The count is in four-float registers, so a 4 by 4 matrix at register 8 has a count of 4 and
// fills registers 8 to 11.
platform::HRESULT D3D9Dev_SetVertexShaderConstantF(platform::UINT start, const float* data,
                                                   platform::UINT count);
// The count is in four-int registers.
platform::HRESULT D3D9Dev_SetVertexShaderConstantI(platform::UINT start, const int* data,
                                                   platform::UINT count);
// The count is in single BOOL registers, one value each.
platform::HRESULT D3D9Dev_SetVertexShaderConstantB(platform::UINT start,
                                                   const platform::BOOL* data,
                                                   platform::UINT count);
// Pixel-shader float constants, counted in four-float registers like the vertex form.
platform::HRESULT D3D9Dev_SetPixelShaderConstantF(platform::UINT start, const float* data,
                                                  platform::UINT count);
// Pixel-shader int constants, counted in four-int registers.
platform::HRESULT D3D9Dev_SetPixelShaderConstantI(platform::UINT start, const int* data,
                                                  platform::UINT count);
// Pixel-shader bool constants, one per register.
platform::HRESULT D3D9Dev_SetPixelShaderConstantB(platform::UINT start,
                                                  const platform::BOOL* data,
                                                  platform::UINT count);
// Direct3D sets stream source 0 to null after this call, so any following indexed draw must bind
// its buffer again.
platform::HRESULT D3D9Dev_DrawPrimitiveUP(platform::D3DPRIMITIVETYPE type,
                                          platform::UINT primitives, const void* vertices,
                                          platform::UINT stride);
// The baseVertex value is added to every index read. The minIndex and vertices arguments bound the
// range of vertices used.
platform::HRESULT D3D9Dev_DrawIndexedPrimitive(platform::D3DPRIMITIVETYPE type,
                                               platform::INT baseVertex, platform::UINT minIndex,
                                               platform::UINT vertices, platform::UINT startIndex,
                                               platform::UINT primitives);
// Afterwards Direct3D sets both stream 0 and the index buffer to null. The indices are in
// indexFormat, either 16-bit or 32-bit.
platform::HRESULT D3D9Dev_DrawIndexedPrimitiveUP(platform::D3DPRIMITIVETYPE type,
                                                 platform::UINT minIndex, platform::UINT vertices,
                                                 platform::UINT primitives, const void* indices,
                                                 platform::D3DFORMAT indexFormat,
                                                 const void* vertexData, platform::UINT stride);

// Wrappers of a passed object: the object first.
platform::HRESULT D3D9Tex_GetSurfaceLevel(platform::IDirect3DTexture9* texture,
                                          platform::UINT level,
                                          platform::IDirect3DSurface9** surface);
// The worker form of D3D9Tex_GetSurfaceLevel. The returned surface carries a reference that must
// be released.
platform::HRESULT D3D9Tex_GetSurfaceLevelAsync(platform::IDirect3DTexture9* texture,
                                               platform::UINT level,
                                               platform::IDirect3DSurface9** surface,
                                               int asyncThread);
// A level locked here stays locked until D3D9Tex_UnlockRectAsync is called for that same level,
// which should use the same flag.
platform::HRESULT D3D9Tex_LockRectAsync(platform::IDirect3DTexture9* texture,
                                        platform::UINT level, platform::D3DLOCKED_RECT* locked,
                                        const platform::RECT* rect, platform::DWORD flags,
                                        int asyncThread);
// Unlocks the level that D3D9Tex_LockRectAsync locked; the locked pointer is invalid afterwards.
platform::HRESULT D3D9Tex_UnlockRectAsync(platform::IDirect3DTexture9* texture,
                                          platform::UINT level, int asyncThread);
// The worker form of getting one face and level of a cube texture as a surface, with a reference
// the caller must release.
platform::HRESULT D3D9CubeTex_GetCubeMapSurfaceAsync(platform::IDirect3DCubeTexture9* texture,
                                                     platform::D3DCUBEMAP_FACES face,
                                                     platform::UINT level,
                                                     platform::IDirect3DSurface9** surface,
                                                     int asyncThread);
// Locks one face and level; each face is locked and unlocked on its own.
platform::HRESULT D3D9CubeTex_LockRectAsync(platform::IDirect3DCubeTexture9* texture,
                                            platform::D3DCUBEMAP_FACES face, platform::UINT level,
                                            platform::D3DLOCKED_RECT* locked,
                                            const platform::RECT* rect, platform::DWORD flags,
                                            int asyncThread);
// Must name the same face and level that was locked.
platform::HRESULT D3D9CubeTex_UnlockRectAsync(platform::IDirect3DCubeTexture9* texture,
                                              platform::D3DCUBEMAP_FACES face,
                                              platform::UINT level, int asyncThread);
// A null rect locks the whole surface. The pitch in the locked struct can exceed width times bytes
// per pixel, so rows are stepped by pitch.
platform::HRESULT D3D9Surface_LockRect(platform::IDirect3DSurface9* surface,
                                       platform::D3DLOCKED_RECT* locked,
                                       const platform::RECT* rect, platform::DWORD flags);
// The worker form of D3D9Surface_LockRect, paired with D3D9Surface_UnlockRectAsync.
platform::HRESULT D3D9Surface_LockRectAsync(platform::IDirect3DSurface9* surface,
                                            platform::D3DLOCKED_RECT* locked,
                                            const platform::RECT* rect, platform::DWORD flags,
                                            int asyncThread);
// Ends the lock from D3D9Surface_LockRect.
platform::HRESULT D3D9Surface_UnlockRect(platform::IDirect3DSurface9* surface);
// The worker form of D3D9Surface_UnlockRect.
platform::HRESULT D3D9Surface_UnlockRectAsync(platform::IDirect3DSurface9* surface,
                                              int asyncThread);
// A vertex or an index buffer.
platform::HRESULT D3D9Buffer_Lock(platform::IDirect3DResource9* buffer, platform::UINT offset,
                                  platform::UINT size, void** data, platform::DWORD flags);
// The worker form of D3D9Buffer_Lock. For Direct3D, offset and size are in bytes, and a size of 0
// locks the whole buffer.
platform::HRESULT D3D9Buffer_LockAsync(platform::IDirect3DResource9* buffer,
                                       platform::UINT offset, platform::UINT size, void** data,
                                       platform::DWORD flags, int asyncThread);
// Ends a lock taken with D3D9Buffer_Lock on the same buffer.
platform::HRESULT D3D9Buffer_Unlock(platform::IDirect3DResource9* buffer);
// The worker form of D3D9Buffer_Unlock.
platform::HRESULT D3D9Buffer_UnlockAsync(platform::IDirect3DResource9* buffer, int asyncThread);
// Release of any object; the new reference count.
platform::ULONG D3D9_ReleaseAsync(platform::IUnknown* object, int asyncThread);
