// The interface set and the wrappers of the Direct3D 9 methods the backend
// calls, with the hand-over of worker calls to the main thread.
#include "Direct3D9/D3D9Device.h"

#include <algorithm>

#include "Graphics/GraphicsScreen.h"
#include "MainThreadForward.h"
#include "Window/WindowSettings.h"

using namespace platform;

// Zero-initialised set of the Direct3D 9 interfaces. Every wrapper below reads it at call time, so
// the pointers it needs must be filled in before that wrapper runs. Only the two buffer-creation
// helpers test the device pointer for null; every other wrapper dereferences its pointer directly.
D3D9InterfaceSet D3D9Interfaces{};

namespace {

// Accessors that read the shared set on every call, so a device or interface swapped into
// D3D9Interfaces is picked up by the next wrapper call without any re-binding.
IDirect3D9* Direct3D() { return D3D9Interfaces.direct3d; }
IDirect3DDevice9* Device() { return D3D9Interfaces.device; }

// One pass of the fit: lowers the count until the format reports quality
// levels for it. False in exact mode when the first count fails.
bool FitPass(D3DFORMAT format, BOOL windowed, D3DMULTISAMPLE_TYPE* count, DWORD* levels,
             int exact) {
  // Each failed check lowers the sample count by one and retries. For example, a count of 8 that
  // fails at 8 and 7 but passes at 6 leaves *count at 6 and *levels at the reported quality-level
  // count. The checks always query adapter 0 with the hardware device type.
  while (*count != 0) {
    // Reset for each attempt, so a failed call never leaves a stale level count behind.
    DWORD reported = 0;
    // A non-negative HRESULT is success; the level count is taken only from a passing check.
    if (Direct3D()->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, format, windowed, *count,
                                               &reported) >= 0) {
      *levels = reported;
      return true;
    }
    // In exact mode, *count stays at the value that failed, and the caller sees false.
    if (exact != 0) return false;
    --*count;
  }
  // Reached only when every count down to 1 failed outside exact mode. The count is now 0, which
  // means no multisampling, and *levels keeps whatever the caller stored.
  return true;
}

// Gives RunOrForward a plain function to call with the UpdateSurface arguments, whichever thread
// ends up running it.
HRESULT UpdateSurfaceNow(IDirect3DSurface9* source, const RECT* sourceRect,
                         IDirect3DSurface9* destination, const POINT* destinationPoint) {
  return Device()->UpdateSurface(source, sourceRect, destination, destinationPoint);
}

// TexLockNow and TexUnlockNow are thin helpers for RunOrForward that lock and unlock one mip level
// of a 2D texture.
HRESULT TexLockNow(IDirect3DTexture9* texture, UINT level, D3DLOCKED_RECT* locked,
                   const RECT* rect, DWORD flags) {
  return texture->LockRect(level, locked, rect, flags);
}
HRESULT TexUnlockNow(IDirect3DTexture9* texture, UINT level) {
  return texture->UnlockRect(level);
}
// Cube-map counterparts of the texture helpers. The face selects one of the six surfaces before
// the mip level applies.
HRESULT CubeSurfaceNow(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level,
                       IDirect3DSurface9** surface) {
  return texture->GetCubeMapSurface(face, level, surface);
}
HRESULT CubeLockNow(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level,
                    D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  return texture->LockRect(face, level, locked, rect, flags);
}
HRESULT CubeUnlockNow(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level) {
  return texture->UnlockRect(face, level);
}
// Returns the reference count that Release reports after dropping one reference.
ULONG ReleaseNow(IUnknown* object) { return object->Release(); }

// Unlike the other device wrappers, this helper checks for a missing device first. It turns the
// HRESULT into 0 on success and -1 on any failure, including the no-device case.
int CreateVertexBufferNow(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                          IDirect3DVertexBuffer9** buffer) {
  if (Device() == nullptr) return -1;
  return Device()->CreateVertexBuffer(length, usage, fvf, pool, buffer, nullptr) < 0 ? -1 : 0;
}
// Same 0/-1 mapping as the vertex-buffer helper. The format selects 16- or 32-bit indices.
int CreateIndexBufferNow(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                         IDirect3DIndexBuffer9** buffer) {
  if (Device() == nullptr) return -1;
  return Device()->CreateIndexBuffer(length, usage, format, pool, buffer, nullptr) < 0 ? -1 : 0;
}

}  // namespace

// The three presence checks each report 1 when their interface pointer is set and 0 when it is
// null.
int D3D9_HasDirect3D() { return D3D9Interfaces.direct3d != nullptr ? 1 : 0; }
int D3D9_HasDirect3D9Ex() { return D3D9Interfaces.direct3d9Ex != nullptr ? 1 : 0; }
int D3D9_HasDevice() { return D3D9Interfaces.device != nullptr ? 1 : 0; }

// The D3D9Obj_ wrappers call the IDirect3D9 object directly, so D3D9Interfaces.direct3d must
// already be set when they are used.
HRESULT D3D9Obj_CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                  DWORD usage, D3DRESOURCETYPE resourceType,
                                  D3DFORMAT checkFormat) {
  return Direct3D()->CheckDeviceFormat(adapter, type, adapterFormat, usage, resourceType,
                                       checkFormat);
}

// Reports whether a depth-stencil format can be paired with a render-target format on the given
// adapter and device type.
HRESULT D3D9Obj_CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                       D3DFORMAT renderTargetFormat,
                                       D3DFORMAT depthStencilFormat) {
  return Direct3D()->CheckDepthStencilMatch(adapter, type, adapterFormat, renderTargetFormat,
                                            depthStencilFormat);
}

HRESULT D3D9Obj_GetAdapterIdentifier(UINT adapter, DWORD flags,
                                     D3DADAPTER_IDENTIFIER9* identifier) {
  return Direct3D()->GetAdapterIdentifier(adapter, flags, identifier);
}

HMONITOR D3D9Obj_GetAdapterMonitor(UINT adapter) { return Direct3D()->GetAdapterMonitor(adapter); }

HRESULT D3D9Obj_GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) {
  return Direct3D()->GetDeviceCaps(adapter, type, caps);
}

// Runs the colour format through FitPass first and then D16 depth, starting from the count the
// colour pass settled on. The final count therefore suits both, and the quality is capped by the
// smaller level count. It returns -1 with quality 0 only when exact mode rejects a count;
// otherwise it returns 0.
int D3D9Obj_FitMultiSampleSetting(D3DFORMAT format, D3DMULTISAMPLE_TYPE* count, DWORD* quality,
                                  int exact) {
  // The check counts as windowed when the window settings say windowed or the screen is not in
  // full-screen mode. The multisample checks depend on this flag.
  const BOOL windowed =
      WindowSettings.windowed != 0 || GraphicsScreen.fullScreenMode == 0 ? TRUE : FALSE;
  DWORD colorLevels = 0;
  // FitPass writes colorLevels only when a count passes, so it stays 0 if the count falls to zero.
  if (!FitPass(format, windowed, count, &colorLevels, exact)) {
    *quality = 0;
    return -1;
  }
  // No colour count passed, so multisampling is off. The depth check is skipped and quality is
  // forced to 0.
  if (*count == 0) {
    *quality = 0;
    return 0;
  }
  DWORD depthLevels = 0;
  // Depth support is checked against D16 whatever depth format the device ends up using.
  if (!FitPass(D3DFMT_D16, windowed, count, &depthLevels, exact)) {
    *quality = 0;
    return -1;
  }
  // The depth pass may lower the count further, even to zero. When it does, multisampling is off
  // in the same way as after the colour pass.
  if (*count == 0) {
    *quality = 0;
    return 0;
  }
  // Unsigned on purpose: a count reporting no levels allows any quality.
  const DWORD allowed = std::min(colorLevels, depthLevels) - 1;
  // For example, colour reports 4 levels and depth reports 2, so allowed is 1, and a requested
  // quality of 3 becomes 1. A request of 0 is left alone.
  if (*quality > allowed) *quality = allowed;
  return 0;
}

// Only an asyncThread of exactly 1 sends the fit to the main thread through ForwardToMainThread;
// any other value runs it on the calling thread. The caller's count and quality pointers are
// passed through, so both are updated in place either way.
int D3D9Obj_FitMultiSampleSettingAsync(D3DFORMAT format, D3DMULTISAMPLE_TYPE* count,
                                       DWORD* quality, int exact, int asyncThread) {
  if (asyncThread != 1) return D3D9Obj_FitMultiSampleSetting(format, count, quality, exact);
  return ForwardToMainThread<&D3D9Obj_FitMultiSampleSetting>(format, count, quality, exact);
}

// The D3D9Dev_ wrappers call the device without a null check, so a device must exist first.
// BeginScene and EndScene bracket the draw calls of a frame.
HRESULT D3D9Dev_BeginScene() { return Device()->BeginScene(); }
HRESULT D3D9Dev_EndScene() { return Device()->EndScene(); }

// A count of 0 with null rects clears the whole viewport. The flags choose which of target, depth
// and stencil get color, z and stencil.
HRESULT D3D9Dev_Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                      DWORD stencil) {
  return Device()->Clear(count, rects, flags, color, z, stencil);
}

HRESULT D3D9Dev_ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) {
  return Device()->ColorFill(surface, rect, color);
}
// The Async variants hand asyncThread and the arguments to RunOrForward, which decides where the
// plain wrapper runs. Out-pointers such as created interfaces are filled through the same pointers
// the caller passed.
HRESULT D3D9Dev_ColorFillAsync(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color,
                               int asyncThread) {
  return RunOrForward<&D3D9Dev_ColorFill>(asyncThread, surface, rect, color);
}

// Levels of 0 asks the device for a full mip chain. The new texture comes back through texture,
// and the caller holds its reference.
HRESULT D3D9Dev_CreateTexture(UINT width, UINT height, UINT levels, DWORD usage,
                              D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture,
                              HANDLE* shared) {
  return Device()->CreateTexture(width, height, levels, usage, format, pool, texture, shared);
}
HRESULT D3D9Dev_CreateTextureAsync(UINT width, UINT height, UINT levels, DWORD usage,
                                   D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture,
                                   HANDLE* shared, int asyncThread) {
  return RunOrForward<&D3D9Dev_CreateTexture>(asyncThread, width, height, levels, usage, format,
                                              pool, texture, shared);
}

// A cube texture has six square faces, each edge pixels wide, and shares one level count across
// faces.
HRESULT D3D9Dev_CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format,
                                  D3DPOOL pool, IDirect3DCubeTexture9** texture,
                                  HANDLE* shared) {
  return Device()->CreateCubeTexture(edge, levels, usage, format, pool, texture, shared);
}
HRESULT D3D9Dev_CreateCubeTextureAsync(UINT edge, UINT levels, DWORD usage, D3DFORMAT format,
                                       D3DPOOL pool, IDirect3DCubeTexture9** texture,
                                       HANDLE* shared, int asyncThread) {
  return RunOrForward<&D3D9Dev_CreateCubeTexture>(asyncThread, edge, levels, usage, format, pool,
                                                  texture, shared);
}

HRESULT D3D9Dev_CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels,
                                    DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                    IDirect3DVolumeTexture9** texture, HANDLE* shared) {
  return Device()->CreateVolumeTexture(width, height, depth, levels, usage, format, pool, texture,
                                       shared);
}

// Lockable and multisampled settings come straight from the caller. The multisample type and
// quality are usually the pair fitted by D3D9Obj_FitMultiSampleSetting.
HRESULT D3D9Dev_CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                   D3DMULTISAMPLE_TYPE samples, DWORD quality, BOOL lockable,
                                   IDirect3DSurface9** surface, HANDLE* shared) {
  return Device()->CreateRenderTarget(width, height, format, samples, quality, lockable, surface,
                                      shared);
}
HRESULT D3D9Dev_CreateRenderTargetAsync(UINT width, UINT height, D3DFORMAT format,
                                        D3DMULTISAMPLE_TYPE samples, DWORD quality,
                                        BOOL lockable, IDirect3DSurface9** surface,
                                        HANDLE* shared, int asyncThread) {
  return RunOrForward<&D3D9Dev_CreateRenderTarget>(asyncThread, width, height, format, samples,
                                                   quality, lockable, surface, shared);
}

// Discard lets the device drop depth contents after a present or a depth-surface change.
HRESULT D3D9Dev_CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                          D3DMULTISAMPLE_TYPE samples, DWORD quality,
                                          BOOL discard, IDirect3DSurface9** surface,
                                          HANDLE* shared) {
  return Device()->CreateDepthStencilSurface(width, height, format, samples, quality, discard,
                                             surface, shared);
}
HRESULT D3D9Dev_CreateDepthStencilSurfaceAsync(UINT width, UINT height, D3DFORMAT format,
                                               D3DMULTISAMPLE_TYPE samples, DWORD quality,
                                               BOOL discard, IDirect3DSurface9** surface,
                                               HANDLE* shared, int asyncThread) {
  return RunOrForward<&D3D9Dev_CreateDepthStencilSurface>(asyncThread, width, height, format,
                                                          samples, quality, discard, surface,
                                                          shared);
}

// Offscreen plain surfaces cannot be rendered to. They serve as copy sources and destinations for
// UpdateSurface and GetRenderTargetData.
HRESULT D3D9Dev_CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format,
                                            D3DPOOL pool, IDirect3DSurface9** surface,
                                            HANDLE* shared) {
  return Device()->CreateOffscreenPlainSurface(width, height, format, pool, surface, shared);
}
HRESULT D3D9Dev_CreateOffscreenPlainSurfaceAsync(UINT width, UINT height, D3DFORMAT format,
                                                 D3DPOOL pool, IDirect3DSurface9** surface,
                                                 HANDLE* shared, int asyncThread) {
  return RunOrForward<&D3D9Dev_CreateOffscreenPlainSurface>(asyncThread, width, height, format,
                                                            pool, surface, shared);
}

// Returns the helper's int result of 0 or -1 rather than an HRESULT. A missing device therefore
// shows up as -1 instead of a crash.
int D3D9Dev_CreateVertexBufferAsync(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                    IDirect3DVertexBuffer9** buffer, int asyncThread) {
  return RunOrForward<&CreateVertexBufferNow>(asyncThread, length, usage, fvf, pool, buffer);
}

// Like the vertex-buffer variant, this returns 0 or -1 rather than an HRESULT.
int D3D9Dev_CreateIndexBufferAsync(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                   IDirect3DIndexBuffer9** buffer, int asyncThread) {
  return RunOrForward<&CreateIndexBufferNow>(asyncThread, length, usage, format, pool, buffer);
}

// The function pointer is the compiled shader token stream. The created shader is returned through
// shader, and the caller holds its reference.
HRESULT D3D9Dev_CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) {
  return Device()->CreateVertexShader(function, shader);
}
HRESULT D3D9Dev_CreateVertexShaderAsync(const DWORD* function, IDirect3DVertexShader9** shader,
                                        int asyncThread) {
  return RunOrForward<&D3D9Dev_CreateVertexShader>(asyncThread, function, shader);
}

HRESULT D3D9Dev_CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) {
  return Device()->CreatePixelShader(function, shader);
}
HRESULT D3D9Dev_CreatePixelShaderAsync(const DWORD* function, IDirect3DPixelShader9** shader,
                                       int asyncThread) {
  return RunOrForward<&D3D9Dev_CreatePixelShader>(asyncThread, function, shader);
}

HRESULT D3D9Dev_CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                        IDirect3DVertexDeclaration9** declaration) {
  return Device()->CreateVertexDeclaration(elements, declaration);
}

// Routed through UpdateSurfaceNow, so the copy from a system-memory surface to a default-pool
// surface runs wherever RunOrForward chooses.
HRESULT D3D9Dev_UpdateSurfaceAsync(IDirect3DSurface9* source, const RECT* sourceRect,
                                   IDirect3DSurface9* destination, const POINT* destinationPoint,
                                   int asyncThread) {
  return RunOrForward<&UpdateSurfaceNow>(asyncThread, source, sourceRect, destination,
                                         destinationPoint);
}

// Copies the levels of a system-memory texture into a default-pool texture of matching format.
HRESULT D3D9Dev_UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination) {
  return Device()->UpdateTexture(source, destination);
}
HRESULT D3D9Dev_UpdateTextureAsync(IDirect3DBaseTexture9* source,
                                   IDirect3DBaseTexture9* destination, int asyncThread) {
  return RunOrForward<&D3D9Dev_UpdateTexture>(asyncThread, source, destination);
}

HRESULT D3D9Dev_StretchRect(IDirect3DSurface9* source, const RECT* sourceRect,
                            IDirect3DSurface9* destination, const RECT* destinationRect,
                            D3DTEXTUREFILTERTYPE filter) {
  return Device()->StretchRect(source, sourceRect, destination, destinationRect, filter);
}

// Copies a render target's contents into a system-memory surface of the same size and format. This
// is the copying path of screen read-back.
HRESULT D3D9Dev_GetRenderTargetData(IDirect3DSurface9* renderTarget,
                                    IDirect3DSurface9* destination) {
  return Device()->GetRenderTargetData(renderTarget, destination);
}

HRESULT D3D9Dev_GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                              IDirect3DSurface9** surface) {
  return Device()->GetBackBuffer(swapChain, index, type, surface);
}

HRESULT D3D9Dev_GetDepthStencilSurface(IDirect3DSurface9** surface) {
  return Device()->GetDepthStencilSurface(surface);
}
HRESULT D3D9Dev_SetDepthStencilSurface(IDirect3DSurface9* surface) {
  return Device()->SetDepthStencilSurface(surface);
}
HRESULT D3D9Dev_SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
  return Device()->SetRenderTarget(index, surface);
}
HRESULT D3D9Dev_GetDeviceCaps(D3DCAPS9* caps) { return Device()->GetDeviceCaps(caps); }

// The sense is inverted from the device call: the result is 1 for any result other than D3D_OK,
// such as a lost device, and 0 only when the device is usable.
int D3D9Dev_TestCooperativeLevel() { return Device()->TestCooperativeLevel() != D3D_OK ? 1 : 0; }

HRESULT D3D9Dev_SetDialogBoxMode(BOOL enable) { return Device()->SetDialogBoxMode(enable); }

// The state setters below pass their values straight to the device. Nothing here keeps a copy of
// the state or skips redundant calls.
HRESULT D3D9Dev_SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  return Device()->SetRenderState(state, value);
}
HRESULT D3D9Dev_SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
  return Device()->SetSamplerState(sampler, type, value);
}
HRESULT D3D9Dev_SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  return Device()->SetTextureStageState(stage, type, value);
}
HRESULT D3D9Dev_SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
  return Device()->SetTexture(stage, texture);
}
HRESULT D3D9Dev_SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
  return Device()->SetTransform(state, matrix);
}
HRESULT D3D9Dev_SetViewport(const D3DVIEWPORT9* viewport) {
  return Device()->SetViewport(viewport);
}
HRESULT D3D9Dev_SetScissorRect(const RECT* rect) { return Device()->SetScissorRect(rect); }
HRESULT D3D9Dev_SetMaterial(const D3DMATERIAL9* material) {
  return Device()->SetMaterial(material);
}
HRESULT D3D9Dev_GetMaterial(D3DMATERIAL9* material) { return Device()->GetMaterial(material); }
HRESULT D3D9Dev_SetLight(DWORD index, const D3DLIGHT9* light) {
  return Device()->SetLight(index, light);
}
HRESULT D3D9Dev_LightEnable(DWORD index, BOOL enable) {
  return Device()->LightEnable(index, enable);
}
HRESULT D3D9Dev_SetFVF(DWORD fvf) { return Device()->SetFVF(fvf); }
HRESULT D3D9Dev_SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
  return Device()->SetVertexDeclaration(declaration);
}
HRESULT D3D9Dev_SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset,
                                UINT stride) {
  return Device()->SetStreamSource(stream, buffer, offset, stride);
}
HRESULT D3D9Dev_SetIndices(IDirect3DIndexBuffer9* indices) {
  return Device()->SetIndices(indices);
}
HRESULT D3D9Dev_SetVertexShader(IDirect3DVertexShader9* shader) {
  return Device()->SetVertexShader(shader);
}
HRESULT D3D9Dev_SetPixelShader(IDirect3DPixelShader9* shader) {
  return Device()->SetPixelShader(shader);
}
// Count is in four-component registers starting at start, so data must hold 4 times count floats.
HRESULT D3D9Dev_SetVertexShaderConstantF(UINT start, const float* data, UINT count) {
  return Device()->SetVertexShaderConstantF(start, data, count);
}
// Integer constants also take four values per register, so data must hold 4 times count ints.
HRESULT D3D9Dev_SetVertexShaderConstantI(UINT start, const int* data, UINT count) {
  return Device()->SetVertexShaderConstantI(start, data, count);
}
HRESULT D3D9Dev_SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count) {
  return Device()->SetVertexShaderConstantB(start, data, count);
}
HRESULT D3D9Dev_SetPixelShaderConstantF(UINT start, const float* data, UINT count) {
  return Device()->SetPixelShaderConstantF(start, data, count);
}
HRESULT D3D9Dev_SetPixelShaderConstantI(UINT start, const int* data, UINT count) {
  return Device()->SetPixelShaderConstantI(start, data, count);
}
HRESULT D3D9Dev_SetPixelShaderConstantB(UINT start, const BOOL* data, UINT count) {
  return Device()->SetPixelShaderConstantB(start, data, count);
}
// The UP draws read vertices from caller memory instead of a bound stream, and the stride is the
// byte size of one vertex.
HRESULT D3D9Dev_DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitives, const void* vertices,
                                UINT stride) {
  return Device()->DrawPrimitiveUP(type, primitives, vertices, stride);
}
// Uses the stream and index buffer bound earlier by SetStreamSource and SetIndices. baseVertex is
// added to each index read.
HRESULT D3D9Dev_DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex,
                                     UINT vertices, UINT startIndex, UINT primitives) {
  return Device()->DrawIndexedPrimitive(type, baseVertex, minIndex, vertices, startIndex,
                                        primitives);
}
HRESULT D3D9Dev_DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertices,
                                       UINT primitives, const void* indices,
                                       D3DFORMAT indexFormat, const void* vertexData,
                                       UINT stride) {
  return Device()->DrawIndexedPrimitiveUP(type, minIndex, vertices, primitives, indices,
                                          indexFormat, vertexData, stride);
}

// The returned surface carries a reference that the caller must release.
HRESULT D3D9Tex_GetSurfaceLevel(IDirect3DTexture9* texture, UINT level,
                                IDirect3DSurface9** surface) {
  return texture->GetSurfaceLevel(level, surface);
}
HRESULT D3D9Tex_GetSurfaceLevelAsync(IDirect3DTexture9* texture, UINT level,
                                     IDirect3DSurface9** surface, int asyncThread) {
  return RunOrForward<&D3D9Tex_GetSurfaceLevel>(asyncThread, texture, level, surface);
}
// Locks and unlocks each go through RunOrForward separately, and the locked pointer is written
// into the caller's D3DLOCKED_RECT.
HRESULT D3D9Tex_LockRectAsync(IDirect3DTexture9* texture, UINT level, D3DLOCKED_RECT* locked,
                              const RECT* rect, DWORD flags, int asyncThread) {
  return RunOrForward<&TexLockNow>(asyncThread, texture, level, locked, rect, flags);
}
HRESULT D3D9Tex_UnlockRectAsync(IDirect3DTexture9* texture, UINT level, int asyncThread) {
  return RunOrForward<&TexUnlockNow>(asyncThread, texture, level);
}

// The cube wrappers follow the texture ones, with the face added to every call.
HRESULT D3D9CubeTex_GetCubeMapSurfaceAsync(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face,
                                           UINT level, IDirect3DSurface9** surface,
                                           int asyncThread) {
  return RunOrForward<&CubeSurfaceNow>(asyncThread, texture, face, level, surface);
}
HRESULT D3D9CubeTex_LockRectAsync(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face,
                                  UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                                  DWORD flags, int asyncThread) {
  return RunOrForward<&CubeLockNow>(asyncThread, texture, face, level, locked, rect, flags);
}
HRESULT D3D9CubeTex_UnlockRectAsync(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face,
                                    UINT level, int asyncThread) {
  return RunOrForward<&CubeUnlockNow>(asyncThread, texture, face, level);
}

// A null rect locks the whole surface. Pitch and bits come back in locked.
HRESULT D3D9Surface_LockRect(IDirect3DSurface9* surface, D3DLOCKED_RECT* locked,
                             const RECT* rect, DWORD flags) {
  return surface->LockRect(locked, rect, flags);
}
HRESULT D3D9Surface_LockRectAsync(IDirect3DSurface9* surface, D3DLOCKED_RECT* locked,
                                  const RECT* rect, DWORD flags, int asyncThread) {
  return RunOrForward<&D3D9Surface_LockRect>(asyncThread, surface, locked, rect, flags);
}
HRESULT D3D9Surface_UnlockRect(IDirect3DSurface9* surface) { return surface->UnlockRect(); }
HRESULT D3D9Surface_UnlockRectAsync(IDirect3DSurface9* surface, int asyncThread) {
  return RunOrForward<&D3D9Surface_UnlockRect>(asyncThread, surface);
}

// The resource type picks the cast. Anything that is not a vertex buffer is locked as an index
// buffer, so only those two kinds belong here.
HRESULT D3D9Buffer_Lock(IDirect3DResource9* buffer, UINT offset, UINT size, void** data,
                        DWORD flags) {
  if (buffer->GetType() == D3DRTYPE_VERTEXBUFFER) {
    return static_cast<IDirect3DVertexBuffer9*>(buffer)->Lock(offset, size, data, flags);
  }
  return static_cast<IDirect3DIndexBuffer9*>(buffer)->Lock(offset, size, data, flags);
}
HRESULT D3D9Buffer_LockAsync(IDirect3DResource9* buffer, UINT offset, UINT size, void** data,
                             DWORD flags, int asyncThread) {
  return RunOrForward<&D3D9Buffer_Lock>(asyncThread, buffer, offset, size, data, flags);
}
// Uses the same type test as D3D9Buffer_Lock to choose which Unlock to call.
HRESULT D3D9Buffer_Unlock(IDirect3DResource9* buffer) {
  if (buffer->GetType() == D3DRTYPE_VERTEXBUFFER) {
    return static_cast<IDirect3DVertexBuffer9*>(buffer)->Unlock();
  }
  return static_cast<IDirect3DIndexBuffer9*>(buffer)->Unlock();
}
HRESULT D3D9Buffer_UnlockAsync(IDirect3DResource9* buffer, int asyncThread) {
  return RunOrForward<&D3D9Buffer_Unlock>(asyncThread, buffer);
}

// Here any non-zero asyncThread forwards to the main thread, unlike
// D3D9Obj_FitMultiSampleSettingAsync, which forwards only on 1. The forwarded result is cast back
// to the remaining reference count.
ULONG D3D9_ReleaseAsync(IUnknown* object, int asyncThread) {
  if (asyncThread == 0) return ReleaseNow(object);
  return static_cast<ULONG>(ForwardToMainThread<&ReleaseNow>(object));
}
