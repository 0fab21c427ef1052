// A Direct3D 9 backend brought up on the stand-in under a chosen profile,
// with the test clock frozen and the device's call log on; everything is
// ended and the backend's globals cleared afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Direct3D9/D3D9Caps.h"
#include "Direct3D9/D3D9Device.h"
#include "Direct3D9/D3D9EntryPoints.h"
#include "Direct3D9/D3D9Setup.h"
#include "Direct3D9/D3D9StartUp.h"
#include "Direct3D9/D3D9SysMemPool.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/GraphicsScreen.h"
#include "Window/WindowSettings.h"
#include "platform/TestClock.h"
#include "platform/d3d9/D3D9StandIn.h"
#include "tests/doubles/CallLog.h"
#include "tests/doubles/LogDouble.h"
#include "tests/platform/d3d/D3DTestSupport.h"
#include "tests/support/RecordingWindow.h"

namespace d3d9_test {

class D3D9BackendTest : public d3d_test::D3DTest {
 protected:
  // The profile, the main window and the frozen clock; the vertex-shader
  // version 0 keeps the standard card's.
  void PrepareBackend(bool shaders = true, platform::DWORD vertexShaderVersion = 0) {
    using namespace platform;
    // The front end's table as production fills it; tests of the graphics
    // front end empty it.
    Graphics_D3D9_FillBackendTable(&D3D9Backend);
    DeviceProfile profile = d3d_test::TwoOutputProfile();
    profile.modules = {"d3d9.dll"};
    profile.d3d9 = StandardD3D9Profile(shaders);
    if (vertexShaderVersion != 0) profile.d3d9->caps.VertexShaderVersion = vertexShaderVersion;
    profile.d3d9->caps.PrimitiveMiscCaps |= extraPrimitiveMiscCaps_;
    Use(profile);
    ResetD3D9CreateTries();
    WindowSettings.windowed = 1;
    WindowSettings.mainWindow = window_.get();
    GraphicsScreen.width = 64;
    GraphicsScreen.height = 48;
    GraphicsScreen.colorDepth = 32;
    TestClockFreeze();
    TestClockSetSleepAdvances(true);
    ClearLoggedTexts();
    ClearRecordedCalls();
  }

  void StartBackend(bool shaders = true, platform::DWORD vertexShaderVersion = 0) {
    PrepareBackend(shaders, vertexShaderVersion);
    ASSERT_EQ(Graphics_D3D9_StartUp(), 0);
    ClearRecordedCalls();
    platform::SetD3DCallLogEnabled(true);
    platform::TakeD3DCallLog();
  }

  void TearDown() override {
    using namespace platform;
    Graphics_D3D9_ReleaseSysMemPools();
    Graphics_D3D9_ShutDown();
    D3D9SurfacePool = SysMemSurfacePool{};
    D3D9TexturePool = SysMemTexturePool{};
    D3D9RenderState = D3D9RenderStateCache{};
    Graphics_D3D9_ShaderConstSet_Initialize();
    D3D9ShaderConstants.enabledMask = 0;
    D3D9Globals = D3D9BackendState{};
    D3D9DeviceCaps = D3D9DeviceCapsState{};
    GraphicsCaps = GraphicsDeviceCaps{};
    GraphicsDrawState = DrawState{};
    GraphicsSystem.deviceReady = 0;
    ShaderAvailable = 0;
    WindowSettings = WindowSettingsState{};
    GraphicsScreen = GraphicsScreenState{};
    TestClockRelease();
    ResetD3D9CreateTries();
    TakeD3DStandInErrors();
    SetD3DCallLogEnabled(false);
    D3DTest::TearDown();
  }

  // "method arguments" of the device calls whose method contains `part`.
  static std::vector<std::string> DeviceCalls(const std::string& part) {
    std::vector<std::string> texts;
    for (const platform::D3DCall& call : platform::TakeD3DCallLog()) {
      if (call.method.find(part) == std::string::npos) continue;
      const std::string method = call.method.substr(call.method.find("::") + 2);
      texts.push_back(call.arguments.empty() ? method : method + " " + call.arguments);
    }
    return texts;
  }

  static std::vector<float> PixelFloat(int reg) {
    std::vector<float> values(4);
    D3D9Interfaces.device->GetPixelShaderConstantF(static_cast<platform::UINT>(reg), values.data(), 1);
    return values;
  }
  static std::vector<float> VertexFloat(int reg) {
    std::vector<float> values(4);
    D3D9Interfaces.device->GetVertexShaderConstantF(static_cast<platform::UINT>(reg), values.data(), 1);
    return values;
  }

  RecordingWindow window_{platform::WS_POPUP, 10, 20, 64, 48};
  // D3DPMISCCAPS_* bits the card reports on top of the standard ones.
  platform::DWORD extraPrimitiveMiscCaps_ = 0;
};

}  // namespace d3d9_test
