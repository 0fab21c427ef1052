// The Direct3D 11 backend under test: the stand-in's two-output profile (or
// one of a test's own), a main window on SDL's offscreen driver, a 64 x 48
// windowed screen, and at the end everything the backend made released, the
// records back to those of a fresh process and no object left alive.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Direct3D11/D3D11Adapter.h"
#include "Direct3D11/D3D11ConstantBuffer.h"
#include "Direct3D11/D3D11Device.h"
#include "Direct3D11/D3D11DeviceState.h"
#include "Direct3D11/D3D11Screen.h"
#include "Graphics/GraphicsScreen.h"
#include "Window/WindowSettings.h"
#include "platform/Modules.h"
#include "platform/user/Window.h"
#include "tests/doubles/CallLog.h"
#include "tests/doubles/LogDouble.h"
#include "tests/platform/d3d/D3DTestSupport.h"
#include "tests/support/D3D11Backend.h"
#include "tests/support/GraphicsTestSupport.h"
#include "tests/support/RecordingWindow.h"

namespace d3d11_test {

// The window's client area in desktop coordinates.
inline platform::RECT ClientOnDesktop(platform::HWND window) {
  platform::RECT client{};
  platform::GetClientRect(window, &client);
  platform::POINT corner{0, 0};
  platform::ClientToScreen(window, &corner);
  return {corner.x, corner.y, corner.x + client.right, corner.y + client.bottom};
}

class D3D11BackendTest : public d3d_test::D3DTest {
 protected:
  void SetUp() override {
    D3DTest::SetUp();
    graphics_test::FreshWindowLayer();
    graphics_test::ResetGraphics();
    FreshBackendRecords();
    window_ = std::make_unique<RecordingWindow>(platform::WS_POPUP, 10, 20, 64, 48);
    WindowSettings.mainWindow = window_->get();
    WindowSettings.windowed = 1;
    WindowSettings.clientRect = ClientOnDesktop(window_->get());
    GraphicsScreen.width = 64;
    GraphicsScreen.height = 48;
    GraphicsScreen.colorDepth = 32;
    ClearLoggedTexts();
    ClearRecordedCalls();
  }

  void TearDown() override {
    ReleaseBackend();
    EXPECT_EQ(platform::TakeD3DStandInErrors(), std::vector<std::string>{});
    for (int kind = 0; kind < D3D11CountedKindCount; ++kind) {
      EXPECT_EQ(D3D11ObjectCounts.count[kind], 0) << kind;
    }
    FreshBackendRecords();
    window_.reset();
    WindowSettings = WindowSettingsState{};
    graphics_test::ResetGraphics();
    platform::ResetModuleOverrides();
    platform::SetFakeDisplaysForTest(nullptr);
    platform::TestClockRelease();
    D3DTest::TearDown();
  }

  // Modules, factory, adapter table and device, as the device set-up makes
  // them, without the main output window. 0 or -1.
  static int BringUpDevice() {
    if (D3D11_LoadLibrary() != 0 || DXGI_LoadLibrary(1) != 0) return -1;
    if (DXGIFactory_Create(1) != 0 || Graphics_D3D11_EnumerateAdapters() != 0) return -1;
    return D3D11_CreateDevice();
  }

  // The device with what 2D drawing needs: the built-in constant buffers,
  // shaders and vertex layouts. 0 or -1.
  static int BringUpDrawing() {
    if (BringUpDevice() != 0 || Graphics_D3D11_CreateBuiltinConstantBuffers() != 0) return -1;
    if (Graphics_D3D11_BuiltinShaders_Create() != 0) return -1;
    return Graphics_D3D11_VertexKindLayouts_Create();
  }

  // The 2D batch as the device start-up leaves it: its 65,536-byte buffer
  // mapped by a flush, texture mode 1, triangle lists, white vertices.
  static int StartBatch() {
    platform::D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = 65536;
    desc.Usage = platform::D3D11_USAGE_DYNAMIC;
    desc.BindFlags = platform::D3D11_BIND_VERTEX_BUFFER;
    desc.CPUAccessFlags = platform::D3D11_CPU_ACCESS_WRITE;
    if (D3D11Dev_CreateBuffer(&desc, nullptr, &D3D11Batch.batchBuffer) != platform::S_OK) return -1;
    D3D11Batch.textureMode = 1;
    D3D11Batch.topology = 4;
    D3D11Batch.drawColor = 0xFFFFFFFF;
    return Graphics_D3D11_FlushVertexBatch(0, 0);
  }

  // The whole device set-up, main output window included. 0 or -1.
  static int SetUpDevice() {
    if (D3D11_LoadLibrary() != 0 || DXGI_LoadLibrary(1) != 0) return -1;
    return Graphics_D3D11_SetupDevice();
  }

  // The lines logged, joined.
  static std::string Logged() { return LoggedText(); }
  static bool LoggedLine(const std::string& line) {
    return LoggedText().find(line) != std::string::npos;
  }

  platform::HWND Main() const { return window_->get(); }

  std::unique_ptr<RecordingWindow> window_;
};

}  // namespace d3d11_test
