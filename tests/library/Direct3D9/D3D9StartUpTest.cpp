// Start-up and shut-down of the backend: the bring-up with its release on
// failure, the order of the end, and the pixel-centre probe through scripted
// draws.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Direct3D9/D3D9Caps.h"
#include "Direct3D9/D3D9Device.h"
#include "Direct3D9/D3D9DirectDraw.h"
#include "Direct3D9/D3D9Setup.h"
#include "Direct3D9/D3D9StartUp.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/GraphicsScreen.h"
#include "Window/WindowSettings.h"
#include "platform/TestClock.h"
#include "platform/d3d9/D3D9StandIn.h"
#include "tests/doubles/CallLog.h"
#include "tests/doubles/LogDouble.h"
#include "tests/platform/d3d/D3DTestSupport.h"
#include "tests/library/Direct3D9/D3D9BackendFixture.h"
#include "tests/support/RecordingWindow.h"

namespace {

using namespace platform;

class D3D9StartUpTest : public d3d9_test::D3D9BackendTest {
 protected:
  void SetUp() override {
    D3D9BackendTest::SetUp();
    PrepareBackend();
  }
  void TearDown() override {
    PixelCentreProbe = saved_;
    PixelCentreOffset = {-0.5f, -0.5f};
    D3D9BackendTest::TearDown();
  }

  static std::vector<std::string> Calls() {
    std::vector<std::string> texts;
    for (const LoggedCall& call : LoggedCalls()) texts.push_back(call.Text());
    return texts;
  }

  PixelCentreProbeCalls saved_ = PixelCentreProbe;
};

TEST_F(D3D9StartUpTest, StartUpBringsTheDeviceUpAndShutDownEndsEverythingInOrder) {
  ASSERT_EQ(Graphics_D3D9_StartUp(), 0);
  EXPECT_EQ(GraphicsSystem.deviceReady, 1);
  EXPECT_EQ(D3D9_HasDevice(), 1);
  EXPECT_NE(DDraw7_GetObject(), nullptr);
  EXPECT_NE(D3D9Globals.depthBuffer, nullptr);
  // The built-in shaders exist, and the constant set runs area 0 alone.
  EXPECT_EQ(ShaderAvailable, 1);
  EXPECT_NE(D3D9Shaders.vertex2D, nullptr);
  EXPECT_NE(D3D9VertexDeclarations.fixed[0], nullptr);
  EXPECT_EQ(D3D9ShaderConstants.enabledMask, 1u);
  // A sub back buffer made later ends with the backend.
  ASSERT_EQ(Graphics_D3D9_SetupSubBackBuffer(), 0);
  ASSERT_NE(Graphics_D3D9_SubBackBufferSurface(), nullptr);
  ClearLoggedTexts();
  EXPECT_EQ(Graphics_D3D9_ShutDown(), 0);
  EXPECT_EQ(Graphics_D3D9_SubBackBufferSurface(), nullptr);
  EXPECT_EQ(D3D9Shaders.vertex2D, nullptr);
  EXPECT_EQ(D3D9VertexDeclarations.fixed[0], nullptr);
  EXPECT_EQ(D3D9ShaderPackages.initialized, 0);
  EXPECT_NE(LoggedText().find("d3d9.dll の解放 1\n"), std::string::npos);
  EXPECT_EQ(D3D9_HasDevice(), 0);
  EXPECT_EQ(D3D9_HasDirect3D(), 0);
  EXPECT_EQ(DDraw7_GetObject(), nullptr);
  EXPECT_EQ(D3DLiveTotal(), 0);
}

TEST_F(D3D9StartUpTest, AFailedBringUpLeavesNothingAlive) {
  AddD3DFault("IDirect3DDevice9::CreateDepthStencilSurface", 1, E_OUTOFMEMORY);
  EXPECT_EQ(Graphics_D3D9_StartUp(), -1);
  EXPECT_NE(LoggedText().find("Ｚバッファの作成に失敗しました\n"), std::string::npos);
  EXPECT_EQ(GraphicsSystem.deviceReady, 0);
  EXPECT_EQ(D3D9_HasDevice(), 0);
  EXPECT_EQ(D3D9_HasDirect3D(), 0);
  EXPECT_EQ(D3D9Interfaces.module, nullptr);
  EXPECT_EQ(DDraw7_GetObject(), nullptr);
  EXPECT_EQ(D3DLiveTotal(), 0);

  // Without the module nothing is made at all.
  DeviceProfile none = d3d_test::TwoOutputProfile();
  Use(none);
  ClearLoggedTexts();
  EXPECT_EQ(Graphics_D3D9_StartUp(), -1);
  EXPECT_EQ(LoggedText(), "d3d9.dll の読み込みに失敗しました\n");
  EXPECT_EQ(D3DLiveTotal(), 0);
}

// Scripted draws: the pixel left of the circle turns white unless the offset
// is `fixedAt` (or any offset when fixedAt is 1); the right edge is drawn only
// when left is fine. Until then both show the background.
float gFixedAt = 0.0f;
bool gDrawn = false;
int gCircles = 0;
uint32_t gBackground = 0xFF000000u;
uint32_t gEdge = 0xFFFFFFFFu;

bool Correct() { return gFixedAt == 1.0f || PixelCentreOffset.x == gFixedAt; }
int ScriptedCircle(int, int, int, uint32_t, int, int) {
  gDrawn = true;
  ++gCircles;
  return 0;
}
int ScriptedPixel(int x, int) {
  if (!gDrawn) return static_cast<int>(gBackground);
  if (x == 5) return static_cast<int>(Correct() ? gBackground : 0xFFFFFFFFu);
  return static_cast<int>(Correct() ? gEdge : gBackground);
}
int ScriptedRectangle(int, int, int, int, uint32_t, int) {
  gDrawn = false;
  return 0;
}

TEST_F(D3D9StartUpTest, ThePixelCentreProbeSettlesTheOffset) {
  PixelCentreProbe = {&ScriptedCircle, &ScriptedPixel, &ScriptedRectangle};
  struct Case {
    float fixedAt;
    uint32_t background;
    uint32_t edge;
    float expected;
    int circles;
  };
  // The probe asks for a black pixel left of the circle and any colour at
  // its right edge: a grey edge passes, a background that is not black
  // fails both probes.
  for (Case c : {Case{1.0f, 0xFF000000u, 0xFFFFFFFFu, -0.5f, 1},
                 Case{1.0f, 0xFF000000u, 0xFF808080u, -0.5f, 1},
                 Case{-0.1f, 0xFF000000u, 0xFFFFFFFFu, -0.1f, 2},
                 Case{7.0f, 0xFF000000u, 0xFFFFFFFFu, 0.0f, 2},
                 Case{1.0f, 0xFF203040u, 0xFFFFFFFFu, 0.0f, 2}}) {
    gFixedAt = c.fixedAt;
    gBackground = c.background;
    gEdge = c.edge;
    gCircles = 0;
    ClearRecordedCalls();
    EXPECT_EQ(Graphics_D3D9_FinishStartUp(), 0);
    EXPECT_EQ(PixelCentreOffset.x, c.expected) << c.fixedAt;
    EXPECT_EQ(PixelCentreOffset.y, -0.5f);
    EXPECT_EQ(gCircles, c.circles) << c.fixedAt;
    EXPECT_EQ(Calls(), std::vector<std::string>{});  // no device: nothing is re-sent
  }
}

}  // namespace
