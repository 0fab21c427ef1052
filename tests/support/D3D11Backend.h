// The Direct3D 11 backend in tests: torn down the way its destruction does
// it, and its records put back to those of a fresh process.
#pragma once

#include "Direct3D11/D3D11Adapter.h"
#include "Direct3D11/D3D11Batch.h"
#include "Direct3D11/D3D11Buffer.h"
#include "Direct3D11/D3D11ConstantBuffer.h"
#include "Direct3D11/D3D11Device.h"
#include "Direct3D11/D3D11DeviceState.h"
#include "Direct3D11/D3D11MaxBrightness.h"
#include "Direct3D11/D3D11Screen.h"
#include "Direct3D11/D3D11Shader.h"
#include "Direct3D11/D3D11StateObject.h"
#include "Direct3D11/D3D11StretchCopy.h"

namespace d3d11_test {

// Whatever a test left standing: full screen left, sub back buffer, output
// windows, built-in constant buffers, interfaces, factory and modules.
inline void ReleaseBackend() {
  // Swap chains still in exclusive full screen are set back to windowed one by one, before the
  // windows that own them are removed below.
  for (D3D11OutputWindow& slot : D3D11OutputWindows.slots) {
    if (slot.swapChain != nullptr && slot.exclusiveFullScreen != 0) {
      DXGISwapChain_SetFullscreenState(slot.swapChain, platform::FALSE, nullptr);
    }
  }
  // Then the table-wide full-screen flag, if still set, is applied as state 0.
  if (D3D11OutputWindows.exclusiveFullScreen != 0) Graphics_D3D11_ApplyFullscreenState(0);
  Graphics_D3D11_ReleaseSubBackBuffer();
  // Every slot index from 0 to D3D11OutputWindowMax - 1 is removed, with no window passed, so no
  // slot is left standing.
  for (int index = 0; index < D3D11OutputWindowMax; ++index) {
    Graphics_D3D11_RemoveOutputWindow(nullptr, index);
  }
  // Objects made from the device are let go here, before the device interfaces they came from are
  // released at the end.
  Graphics_D3D11_DeleteBuiltinConstantBuffers();
  Graphics_D3D11_StateObject_ReleaseSamplers();
  Graphics_D3D11_StateObject_ReleaseRasterizer();
  Graphics_D3D11_StateObject_ReleaseDepthStencil();
  Graphics_D3D11_StateObject_ReleaseBlend();
  Graphics_D3D11_BuiltinShaders_Release();
  Graphics_D3D11_VertexKindLayouts_Release();
  Graphics_D3D11_ModelLayouts_Release();
  Graphics_D3D11_ReleaseMaxBrightnessVolume();
  Graphics_D3D11_StretchCopy_Release();
  // Each batch pointer is set to null after its release, so a second call skips it.
  if (D3D11Batch.commonBuffer != nullptr) D3D11Buffer_ReleaseCounted(D3D11Batch.commonBuffer);
  D3D11Batch.commonBuffer = nullptr;
  Graphics_D3D11_CommonIndexBuffer_Release(57);
  Graphics_D3D11_CommonIndexBuffer_Release(42);
  // The batch buffer is unmapped before it is released.
  if (D3D11Batch.mapped != nullptr) D3D11Ctx_UnmapAsync(D3D11Batch.batchBuffer, 0, 0);
  D3D11Batch.mapped = nullptr;
  if (D3D11Batch.batchBuffer != nullptr) D3D11Buffer_ReleaseCounted(D3D11Batch.batchBuffer);
  D3D11Batch.batchBuffer = nullptr;
  // Interfaces, then the factory, then the modules last, once everything made from them is gone.
  D3D11_ReleaseInterfaces();
  DXGIFactory_Release();
  D3D11_FreeLibrary();
  DXGI_FreeLibrary(0);
}

// Each record is overwritten with a value-initialised one without releasing what it holds, so
// ReleaseBackend goes first while the records still point at live objects.
inline void FreshBackendRecords() {
  D3D11OutputWindows = D3D11OutputWindowTable{};
  D3D11SubBackBufferState = D3D11SubBackBuffer{};
  D3D11Adapters = D3D11AdapterTable{};
  D3D11Formats = D3D11TextureFormatTable{};
  D3D11State = D3D11DeviceState{};
  D3D11Shaders = D3D11ShaderObjects{};
  D3D11Batch = D3D11VertexBatchRecord{};
  D3D11DrawSettings2D = D3D11DrawSettings2DRecord{};
  D3D11MaxBrightnessVolume = D3D11MaxBrightnessVolumeRecord{};
  D3D11ObjectCounts = D3D11LiveObjectCounters{};
}

}  // namespace d3d11_test
