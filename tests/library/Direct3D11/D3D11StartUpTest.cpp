// Start-up, shut-down and the flip of the Direct3D 11 backend on the
// stand-in device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Direct3D11/D3D11DepthTarget.h"
#include "Direct3D11/D3D11MaxBrightness.h"
#include "Direct3D11/D3D11Present.h"
#include "Direct3D11/D3D11StartUp.h"
#include "Window/WindowMode.h"
#include "tests/doubles/LogDouble.h"
#include "tests/library/Direct3D11/D3D11BackendFixture.h"

namespace {

using namespace platform;
using d3d11_test::D3D11BackendTest;

class D3D11StartUpTest : public D3D11BackendTest {
 protected:
  static void ExpectNothingLeft() {
    for (int kind = 0; kind < D3D11CountedKindCount; ++kind) {
      EXPECT_EQ(D3D11ObjectCounts.count[kind], 0) << kind;
    }
    EXPECT_EQ(D3DLiveTotal(), 0);
    EXPECT_EQ(D3D11Interfaces.device, nullptr);
    EXPECT_EQ(D3D11Interfaces.context, nullptr);
    EXPECT_EQ(D3D11Interfaces.factory, nullptr);
    EXPECT_EQ(D3D11Interfaces.d3d11Module, nullptr);
    EXPECT_EQ(D3D11Interfaces.dxgiModule, nullptr);
    EXPECT_EQ(GraphicsSystem.deviceReady, 0);
  }

  // The logged lines, in order, that contain one of the texts.
  static std::vector<std::string> LinesWith(const std::vector<std::string>& texts) {
    std::vector<std::string> found;
    const std::string log = Logged();
    size_t at = 0;
    for (const std::string& text : texts) {
      const size_t next = log.find(text, at);
      if (next == std::string::npos) break;
      found.push_back(text);
      at = next + text.size();
    }
    return found;
  }
};

TEST_F(D3D11StartUpTest, StartUpMakesEveryObjectInOrderAndShutDownLeavesNothing) {
  ASSERT_EQ(Graphics_D3D11_StartUp(), 0);
  const std::vector<std::string> steps = {
      "標準描画用の頂点バッファの作成.... 成功\n",
      "シェーダーコード関係の初期化.... 成功\n",
      "各種シェーダー用定数バッファの作成.... 成功\n",
      "各種 ID3D11InputLayout の作成.... 成功\n",
      "画像の単純転送処理の初期化... 成功\n",
      "深度バッファを作成します.... 成功\n",
  };
  EXPECT_EQ(LinesWith(steps), steps);
  EXPECT_EQ(GraphicsSystem.deviceReady, 1);
  EXPECT_NE(D3D11Batch.batchBuffer, nullptr);
  EXPECT_NE(D3D11MaxBrightnessVolume.view, nullptr);
  // The depth buffer is the screen's size, bound and in use.
  EXPECT_EQ(D3D11ScreenDepth.width, 64);
  EXPECT_EQ(D3D11ScreenDepth.height, 48);
  EXPECT_EQ(D3D11State.depthView, D3D11ScreenDepth.view);
  // Windowed, the sub back buffer waits for its first use.
  EXPECT_EQ(D3D11SubBackBufferState.texture, nullptr);

  ASSERT_EQ(Graphics_D3D11_FinishStartUp(), 0);
  EXPECT_EQ(std::u16string(GraphicsCaps.apiName), u"DirectX 11");

  ClearLoggedTexts();
  EXPECT_EQ(Graphics_D3D11_ShutDown(), 0);
  EXPECT_TRUE(LoggedLine("Direct3D11 のオブジェクト合計数 : 0"));
  EXPECT_EQ(D3D11ScreenDepth.view, nullptr);
  ExpectNothingLeft();
}

TEST_F(D3D11StartUpTest, AFailureAtAnyStepReleasesEverythingMadeSoFar) {
  struct Case {
    const char* method;
    int nth;
  };
  const Case cases[] = {
      {"D3D11CreateDevice", 1},
      {"ID3D11Device::CreateBuffer", 1},            // the batch buffer
      {"ID3D11Device::CreateVertexShader", 1},      // the built-in shaders
      {"ID3D11Device::CreateBuffer", 2},            // the first constant buffer
      {"ID3D11Device::CreateBuffer", 8},            // the last constant buffer
      {"ID3D11Device::CreateInputLayout", 1},       // the vertex layouts
      {"ID3D11Device::CreateBlendState", 1},        // the stretch copy
      {"ID3D11Device::CreateDepthStencilView", 1},  // the depth buffer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.nth));
    AddD3DFault(c.method, c.nth, E_OUTOFMEMORY);
    EXPECT_EQ(Graphics_D3D11_StartUp(), -1);
    ClearD3DFaults();
    ExpectNothingLeft();
  }
  // The same backend then starts as if nothing had happened.
  ASSERT_EQ(Graphics_D3D11_StartUp(), 0);
  EXPECT_EQ(Graphics_D3D11_ShutDown(), 0);
  ExpectNothingLeft();
}

// The failed start-up still ends with the live-object dump.
TEST_F(D3D11StartUpTest, WithoutTheSystemModulesStartUpFailsWithNothingMade) {
  struct Case {
    const char* name;
    std::vector<std::string> modules;
    const char* loaded;
  };
  const Case cases[] = {
      {"no d3d11.dll", {}, "d3d11.dll の読み込み.... 失敗\n"},
      {"no dxgi.dll", {"d3d11.dll"}, "d3d11.dll の読み込み.... 成功\ndxgi.dll の読み込み.... 失敗\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceProfile profile = d3d_test::TwoOutputProfile();
    profile.modules = c.modules;
    Use(profile);
    ClearLoggedTexts();
    EXPECT_EQ(Graphics_D3D11_StartUp(), -1);
    EXPECT_EQ(Logged(), std::string(c.loaded) +
                            "Direct3D11 のオブジェクト数を出力\n"
                            "Direct3D11 のオブジェクト合計数 : 0\n");
    ExpectNothingLeft();
  }
}

TEST_F(D3D11StartUpTest, AFailedVolumeTextureAloneLeavesARunningBackend) {
  AddD3DFault("ID3D11Device::CreateTexture3D", 1, E_OUTOFMEMORY);
  ASSERT_EQ(Graphics_D3D11_StartUp(), 0);
  EXPECT_EQ(D3D11MaxBrightnessVolume.texture, nullptr);
  EXPECT_EQ(GraphicsSystem.deviceReady, 1);
  EXPECT_EQ(Graphics_D3D11_ShutDown(), 0);
  ExpectNothingLeft();
}

// The flip's rectangles: windowed with scale rates, maximised and centred,
// the 320 x 240 mode and full-screen modes, clipped to the buffer.
TEST_F(D3D11StartUpTest, TheFlipRectanglesFollowTheWindowAndTheFullScreenMode) {
  struct Case {
    const char* name;
    int windowed;
    double scale;
    int maximized;
    int scaleSet;  // the program set a scale
    int emulation;
    int fullScreenMode;
    int bufferWidth, bufferHeight;
    RECT source;
    RECT dest;
  };
  const Case cases[] = {
      {"1:1", 1, 1.0, 0, 0, 0, 0, 640, 480, {0, 0, 640, 480}, {0, 0, 640, 480}},
      {"scale 2", 1, 2.0, 0, 0, 0, 0, 1280, 960, {0, 0, 640, 480}, {0, 0, 1280, 960}},
      // 640 - (280 x 640 / 1280) = 500.
      {"scale 2 into 1000", 1, 2.0, 0, 0, 0, 0, 1000, 960, {0, 0, 500, 480}, {0, 0, 1000, 960}},
      {"scale 2 into 1000 x 700", 1, 2.0, 0, 0, 0, 0, 1000, 700, {0, 0, 500, 350}, {0, 0, 1000, 700}},
      // The maximised area (1401 x 961) fits a scale of 2, centred across.
      {"maximised", 1, 1.0, 1, 0, 0, 0, 1401, 961, {0, 0, 640, 480}, {60, 0, 1340, 960}},
      // A scale of the program's own keeps the picture in the corner.
      {"maximised, scale set", 1, 1.0, 1, 1, 0, 0, 1401, 961, {0, 0, 640, 480}, {0, 0, 1280, 960}},
      {"320 x 240", 1, 1.0, 0, 0, 1, 0, 640, 480, {0, 0, 320, 240}, {0, 0, 640, 480}},
      {"full screen 2", 0, 1.0, 0, 0, 0, 2, 1024, 768, {0, 0, 640, 480}, {0, 0, 640, 480}},
      {"full screen 4", 0, 1.0, 0, 0, 0, 4, 1024, 768, {0, 0, 640, 480}, {0, 0, 0, 0}},
  };
  GraphicsScreen.width = 640;
  GraphicsScreen.height = 480;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowSettings.windowed = c.windowed;
    WindowSettings.scaleX = WindowSettings.scaleY = c.scale;
    WindowSettings.maximizedState = c.maximized;
    WindowSettings.scaleSetByProgram = c.scaleSet;
    WindowSettings.maximizedClientRect = {0, 0, 1401, 961};
    GraphicsScreen.emulation320x240 = c.emulation;
    GraphicsScreen.fullScreenMode = c.fullScreenMode;
    const D3D11FlipRects rects = Graphics_D3D11_ComputeFlipRects(c.bufferWidth, c.bufferHeight);
    EXPECT_EQ(rects.source.left, c.source.left);
    EXPECT_EQ(rects.source.top, c.source.top);
    EXPECT_EQ(rects.source.right, c.source.right);
    EXPECT_EQ(rects.source.bottom, c.source.bottom);
    EXPECT_EQ(rects.dest.left, c.dest.left);
    EXPECT_EQ(rects.dest.top, c.dest.top);
    EXPECT_EQ(rects.dest.right, c.dest.right);
    EXPECT_EQ(rects.dest.bottom, c.dest.bottom);
  }
}

// The flip presents with interval 1 unless the vertical-sync wait is off,
// and clears the buffer to the background first when the sizes differ.
TEST_F(D3D11StartUpTest, TheFlipPresentsWithTheSyncIntervalAndClearsAroundAScaledScreen) {
  ASSERT_EQ(Graphics_D3D11_StartUp(), 0);
  ASSERT_EQ(Graphics_D3D11_FinishStartUp(), 0);
  GraphicsScreen.backgroundRed = 255;
  GraphicsScreen.backgroundGreen = 0;
  GraphicsScreen.backgroundBlue = 0;
  GraphicsScreen.backgroundAlpha = 255;
  TakeCapturedFrames();
  for (int off : {0, 1}) {
    GraphicsScreen.vsyncWaitOff = off;
    ASSERT_EQ(Graphics_D3D11_FlipScreen(), 0);
  }
  std::vector<CapturedFrame> frames = TakeCapturedFrames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].syncInterval, 1u);
  EXPECT_EQ(frames[1].syncInterval, 0u);
  ASSERT_NE(D3D11SubBackBufferState.texture, nullptr);

  // The window grows (the screen stays 64 x 48): new buffers before the copy, the border in the
  // background colour, the screen copied at 1:1 into the corner.
  WindowSettings.clientRect.right = WindowSettings.clientRect.left + 80;
  WindowSettings.clientRect.bottom = WindowSettings.clientRect.top + 60;
  ASSERT_EQ(Graphics_D3D11_FlipScreen(), 0);
  EXPECT_EQ(TakeCapturedFrames().size(), 1u);
  const D3D11OutputWindow& main = D3D11OutputWindows.slots[D3D11OutputWindows.mainIndex];
  EXPECT_EQ(main.bufferDesc.Width, 80u);
  EXPECT_EQ(main.bufferDesc.Height, 60u);
  Rgba8Image frame;
  ASSERT_TRUE(ReadSubresourceRGBA8(main.buffer, 0, &frame));
  ASSERT_EQ(frame.width, 80);
  const auto pixel = [&](int x, int y) {
    const uint8_t* at = &frame.pixels[(static_cast<size_t>(y) * frame.width + x) * 4];
    return static_cast<uint32_t>(at[0]) << 16 | static_cast<uint32_t>(at[1]) << 8 | at[2];
  };
  EXPECT_EQ(pixel(79, 59), 0xFF0000u);
  EXPECT_EQ(pixel(70, 10), 0xFF0000u);
  EXPECT_EQ(pixel(10, 55), 0xFF0000u);
  EXPECT_EQ(pixel(10, 10), 0u) << "the screen itself, copied 1:1";
  EXPECT_EQ(Graphics_D3D11_ShutDown(), 0);
}

// Whether the picture can go anywhere is the output window's own matter, not
// the library window's flag.
TEST_F(D3D11StartUpTest, TheFlipPresentsOnlyWhileTheOutputWindowExists) {
  ASSERT_EQ(Graphics_D3D11_StartUp(), 0);
  ASSERT_EQ(Graphics_D3D11_FinishStartUp(), 0);
  TakeCapturedFrames();
  WindowSettings.windowDestroyed = 1;
  ASSERT_EQ(Graphics_D3D11_FlipScreen(), 0);
  EXPECT_EQ(TakeCapturedFrames().size(), 1u);

  WindowSettings.windowDestroyed = 0;
  platform::DestroyWindow(Main());
  EXPECT_EQ(Graphics_D3D11_FlipScreen(), 0);
  EXPECT_EQ(TakeCapturedFrames().size(), 0u);
  EXPECT_EQ(Graphics_D3D11_ShutDown(), 0);
}

TEST_F(D3D11StartUpTest, WithoutADeviceTheFlipAndTheDrawTargetCallsFail) {
  EXPECT_EQ(Graphics_D3D11_FlipScreen(), -1);
  EXPECT_EQ(Graphics_D3D11_ReapplyDrawState(), -1);
  EXPECT_EQ(Graphics_D3D11_SetDrawTarget(0, 0, 0, nullptr, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(Graphics_D3D11_ClearDrawScreen(nullptr), 0);
}

}  // namespace
