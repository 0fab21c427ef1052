// Presentation on the Direct3D 9 backend: where the picture lands in the
// window, how the sub back buffer reaches the back buffer in each full-screen
// mode, the border repaint after a paint request, and a minimised window.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Direct3D9/D3D9EntryPoints.h"
#include "Direct3D9/D3D9Present.h"
#include "Direct3D9/D3D9RenderState.h"
#include "tests/library/Direct3D9/D3D9BackendFixture.h"

namespace {

using namespace platform;

class D3D9PresentTest : public d3d9_test::D3D9BackendTest {
 protected:
  void SetUp() override {
    D3D9BackendTest::SetUp();
    StartBackend();
    GraphicsBackendKind = 1;
    GraphicsScreen.graphModeWidth = 64;
    GraphicsScreen.graphModeHeight = 48;
  }
  void TearDown() override {
    GraphicsBackendKind = 0;
    D3D9BorderRepaintCountdown = 0;
    Graphics_Platform_FreeDisplayTable();
    D3D9BackendTest::TearDown();
  }

  static int Count(const std::vector<std::string>& calls, const std::string& prefix) {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const std::string& call) {
      return call.rfind(prefix, 0) == 0;
    }));
  }

  static uint32_t BackBufferPixel(int x, int y) {
    Rgba8Image image;
    if (!ReadD3D9SurfaceRGBA8(D3D9Globals.backBuffer, &image)) return 0;
    const uint8_t* p = &image.pixels[static_cast<size_t>((y * image.width + x) * 4)];
    return uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  }

  static std::vector<std::string> AllCalls() {
    std::vector<std::string> texts;
    for (const D3DCall& call : TakeD3DCallLog()) {
      texts.push_back(call.arguments.empty() ? call.method : call.method + " " + call.arguments);
    }
    return texts;
  }
};

TEST_F(D3D9PresentTest, ThePictureLandsScaledCentredAndSnappedInTheWindow) {
  struct Case {
    const char* name;
    double scale;
    int maximised;
    RECT client;
    int emulation;
    RECT source;
    RECT dest;
  } cases[] = {
      {"windowed scale", 2.0, 0, {}, 0, {0, 0, 64, 48}, {0, 0, 128, 96}},
      // The fitted scale leaves the client one pixel wider and higher than
      // the picture: those edges go to the client's.
      {"maximised snapped", 1.0, 1, {0, 0, 129, 97}, 0, {0, 0, 64, 48}, {0, 0, 129, 97}},
      {"maximised centred", 1.0, 1, {0, 0, 161, 97}, 0, {0, 0, 64, 48}, {16, 0, 144, 97}},
      {"320 x 240 doubled", 1.0, 0, {}, 1, {0, 0, 320, 240}, {0, 0, 640, 480}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowSettings.scaleX = WindowSettings.scaleY = c.scale;
    WindowSettings.maximizedState = c.maximised;
    WindowSettings.maximizedClientRect = c.client;
    GraphicsScreen.emulation320x240 = c.emulation;
    RECT source{};
    RECT dest{};
    Graphics_D3D9_PresentRects(&source, &dest);
    EXPECT_EQ(source.right, c.source.right);
    EXPECT_EQ(source.bottom, c.source.bottom);
    EXPECT_EQ(dest.left, c.dest.left);
    EXPECT_EQ(dest.top, c.dest.top);
    EXPECT_EQ(dest.right, c.dest.right);
    EXPECT_EQ(dest.bottom, c.dest.bottom);
  }
}

TEST_F(D3D9PresentTest, FullScreenModesCopyTheSubBackBufferByStretchOrByQuad) {
  ASSERT_EQ(Graphics_D3D9_SetupSubBackBuffer(), 0);
  ASSERT_NE(D3D9SubBackBuffer.texture, nullptr);
  EXPECT_EQ(D3D9RenderState.renderTargets[0], D3D9SubBackBuffer.surface);
  WindowSettings.windowed = 0;
  // Mode 3 fills the chosen display mode, here the screen's own size.
  GraphicsScreen.chosenMode = {64, 48, 32, 60};
  struct Case {
    int mode;
    int nearest;
    bool quad;
  } cases[] = {{2, 0, false}, {0, 1, true}, {1, 0, true}, {3, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    GraphicsScreen.fullScreenMode = c.mode;
    GraphicsScreen.fullScreenScaleFilter = c.nearest;
    D3D9Dev_ColorFill(D3D9SubBackBuffer.surface, nullptr, 0xFF00FF00u);
    D3D9Dev_ColorFill(D3D9Globals.backBuffer, nullptr, 0xFF000000u);
    AllCalls();
    GraphicsDrawState.drawCallCount = 0;
    ASSERT_EQ(Graphics_D3D9_PresentFrame(), 0);
    const std::vector<std::string> calls = AllCalls();
    EXPECT_EQ(Count(calls, "IDirect3DDevice9::DrawPrimitiveUP"), c.quad ? 1 : 0);
    // The quad is a draw of the frame.
    EXPECT_EQ(GraphicsDrawState.drawCallCount, c.quad ? 1 : 0);
    if (!c.quad) {
      // Unfiltered.
      EXPECT_EQ(Count(calls, "IDirect3DDevice9::StretchRect"), 1);
      EXPECT_NE(std::find_if(calls.begin(), calls.end(),
                             [](const std::string& call) {
                               return call.rfind("IDirect3DDevice9::StretchRect", 0) == 0 &&
                                      call.substr(call.size() - 2) == " 0";
                             }),
                calls.end());
    } else {
      // Scaling mode 1 samples the nearest texel.
      const std::string point = "IDirect3DDevice9::SetSamplerState 0 5 " +
                                std::to_string(c.nearest == 1 ? D3DTEXF_POINT : D3DTEXF_LINEAR);
      EXPECT_EQ(Count(calls, point), 1) << point;
    }
    EXPECT_EQ(Count(calls, "IDirect3DSwapChain9::Present"), 1);
    // The picture reached the back buffer, and drawing goes on into the sub
    // back buffer.
    EXPECT_EQ(BackBufferPixel(32, 24), 0xFF00FF00u);
    EXPECT_EQ(D3D9RenderState.renderTargets[0], D3D9SubBackBuffer.surface);
  }
}

// A card that refuses the texture: one line says so, and a plain render
// target takes its place.
TEST_F(D3D9PresentTest, ARefusedSubBackBufferTextureIsLoggedOnceAndATargetTakesItsPlace) {
  ClearLoggedTexts();
  AddD3DFault("IDirect3DDevice9::CreateTexture", 1, E_OUTOFMEMORY);
  ASSERT_EQ(Graphics_D3D9_SetupSubBackBuffer(), 0);
  EXPECT_EQ(D3D9SubBackBuffer.texture, nullptr);
  EXPECT_NE(D3D9SubBackBuffer.surface, nullptr);
  const std::string line = "サブバックバッファ用テクスチャの作成に失敗しました  Format:" +
                           std::to_string(D3D9DeviceCaps.displayFormat) +
                           "  SizeX:64  SizeY:48 \n";
  EXPECT_EQ(LoggedTexts(), std::vector<std::string>{line});
}

// A texture whose surface cannot be taken is let go with its line, each
// frame that tries; a frame that can take it keeps it.
TEST_F(D3D9PresentTest, ASubBackBufferTextureWithoutItsSurfaceIsLetGo) {
  const int textures = D3DLiveCount(D3DObjectKind::Texture9);
  for (int frame = 0; frame < 2; ++frame) {
    ClearLoggedTexts();
    AddD3DFault("IDirect3DTexture9::GetSurfaceLevel", 1, E_FAIL);
    EXPECT_EQ(Graphics_D3D9_SetupSubBackBuffer(), -1);
    EXPECT_EQ(LoggedTexts(), std::vector<std::string>{
                                 "サブバックバッファ用テクスチャのサーフェスアドレスの取得に失敗しました\n"});
    EXPECT_EQ(D3D9SubBackBuffer.texture, nullptr);
    EXPECT_EQ(D3D9SubBackBuffer.surface, nullptr);
    EXPECT_EQ(D3DLiveCount(D3DObjectKind::Texture9), textures) << frame;
  }
  ASSERT_EQ(Graphics_D3D9_SetupSubBackBuffer(), 0);
  EXPECT_NE(D3D9SubBackBuffer.surface, nullptr);
  EXPECT_EQ(D3DLiveCount(D3DObjectKind::Texture9), textures + 1);
}

TEST_F(D3D9PresentTest, APaintRequestRepaintsTheBordersOnThreeFlips) {
  WindowSettings.maximizedState = 1;
  WindowSettings.maximizedClientRect = {0, 0, 100, 60};
  WindowSettings.repaintPending = 1;
  std::vector<int> left;
  for (int flip = 0; flip < 4; ++flip) {
    ASSERT_EQ(Graphics_D3D9_FlipScreen(), 0);
    left.push_back(D3D9BorderRepaintCountdown);
  }
  EXPECT_EQ(left, (std::vector<int>{2, 1, 0, 0}));
  EXPECT_EQ(WindowSettings.repaintPending, 0);
}

TEST_F(D3D9PresentTest, AMinimisedWindowIsNotPresentedButKeepsItsPace) {
  WindowSettings.minimized = 1;
  WindowSettings.runWhileInactive = 1;
  AllCalls();
  for (int flip = 0; flip < 3; ++flip) ASSERT_EQ(Graphics_D3D9_FlipScreen(), 0);
  const std::vector<std::string> calls = AllCalls();
  EXPECT_EQ(Count(calls, "IDirect3DSwapChain9::Present"), 0);
  EXPECT_EQ(Count(calls, "IDirectDraw7::WaitForVerticalBlank"), 3);

  // Without run-while-inactive nothing waits either.
  WindowSettings.runWhileInactive = 0;
  ASSERT_EQ(Graphics_D3D9_FlipScreen(), 0);
  EXPECT_EQ(Count(AllCalls(), "IDirectDraw7::WaitForVerticalBlank"), 0);
}

}  // namespace
