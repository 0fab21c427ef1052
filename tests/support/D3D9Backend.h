// The Direct3D 9 backend behind the graphics front end in tests: a device
// profile of the stand-in with only "d3d9.dll", the backend's table filled,
// and its records put back to those of a fresh process afterwards.
#pragma once

#include "Direct3D9/D3D9Batch.h"
#include "Direct3D9/D3D9Caps.h"
#include "Direct3D9/D3D9Device.h"
#include "Direct3D9/D3D9DrawTarget.h"
#include "Direct3D9/D3D9EntryPoints.h"
#include "Direct3D9/D3D9Present.h"
#include "Direct3D9/D3D9RenderState.h"
#include "Direct3D9/D3D9Setup.h"
#include "Direct3D9/D3D9ShaderConstant.h"
#include "Direct3D9/D3D9SysMemPool.h"
#include "Graphics/GraphicsBackend.h"
#include "platform/d3d/DeviceProfile.h"
#include "tests/platform/d3d/D3DTestSupport.h"

namespace d3d9_test {

// A card with or without programmable shaders that offers Direct3D 9 alone.
inline platform::DeviceProfile FrontEndProfile(bool shaders) {
  platform::DeviceProfile profile = d3d_test::TwoOutputProfile();
  profile.modules = {"d3d9.dll"};
  profile.d3d9 = platform::StandardD3D9Profile(shaders);
  return profile;
}

inline void FillTable() { Graphics_D3D9_FillBackendTable(&D3D9Backend); }

inline void FreshBackendRecords() {
  D3D9SurfacePool = SysMemSurfacePool{};
  D3D9TexturePool = SysMemTexturePool{};
  D3D9RenderState = D3D9RenderStateCache{};
  D3D9ShaderConstants.enabledMask = 0;
  D3D9Globals = D3D9BackendState{};
  D3D9DeviceCaps = D3D9DeviceCapsState{};
  D3D9Batch = D3D9VertexBatchRecord{};
  D3D9DrawSettings2D = D3D9DrawSettings2DRecord{};
  D3D9SubBackBuffer = D3D9SubBackBufferRecord{};
  D3D9ReadBack = {nullptr, -1};
  D3D9BorderRepaintCountdown = 0;
  PixelCentreOffset = {-0.5f, -0.5f};
  GraphicsCaps = GraphicsDeviceCaps{};
  ShaderAvailable = 0;
}

}  // namespace d3d9_test
