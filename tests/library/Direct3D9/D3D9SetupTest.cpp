// Device creation: 9Ex first and its fall-back to a plain device, vertex
// processing from the card's shader versions, the four tries, the depth
// buffer and the maximum-brightness volume.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Direct3D11/D3D11MaxBrightness.h"
#include "Direct3D9/D3D9Caps.h"
#include "Direct3D9/D3D9Device.h"
#include "Direct3D9/D3D9DirectDraw.h"
#include "Direct3D9/D3D9Setup.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/GraphicsScreen.h"
#include "Window/WindowSettings.h"
#include "platform/TestClock.h"
#include "platform/d3d9/D3D9StandIn.h"
#include "tests/doubles/LogDouble.h"
#include "tests/platform/d3d/D3DTestSupport.h"
#include "tests/support/RecordingWindow.h"

namespace {

using namespace platform;

DeviceProfile SetupProfile(bool shaders = true) {
  DeviceProfile profile = d3d_test::TwoOutputProfile();
  profile.modules = {"d3d9.dll"};
  profile.d3d9 = StandardD3D9Profile(shaders);
  return profile;
}

class D3D9SetupTest : public d3d_test::D3DTest {
 protected:
  // The create-try counter is reset both here and in TearDown, so no test starts with earlier
  // tries counted. The screen size matches the recording window.
  void SetUp() override {
    D3DTest::SetUp();
    Use(SetupProfile());
    ResetD3D9CreateTries();
    WindowSettings.windowed = 1;
    WindowSettings.mainWindow = window_.get();
    GraphicsScreen.width = 64;
    GraphicsScreen.height = 48;
    GraphicsScreen.colorDepth = 32;
    TestClockFreeze();
    TestClockSetSleepAdvances(true);
    ClearLoggedTexts();
  }
  void TearDown() override {
    // The surfaces and the volume are released before the device, the device before the Direct3D
    // object, and that before the DLL is freed. Only then are the globals returned to their
    // defaults.
    D3D9BackendState& state = D3D9Globals;
    if (state.depthBuffer != nullptr) state.depthBuffer->Release();
    if (state.backBuffer != nullptr) state.backBuffer->Release();
    if (state.maxBrightnessVolume != nullptr) state.maxBrightnessVolume->Release();
    D3D9_ReleaseDevice();
    D3D9_ReleaseDirect3D();
    D3D9_FreeLibrary();
    DDraw7_ReleaseObject();
    D3D9Globals = D3D9BackendState{};
    D3D9Interfaces = D3D9InterfaceSet{};
    D3D9DeviceCaps = D3D9DeviceCapsState{};
    GraphicsCaps = GraphicsDeviceCaps{};
    WindowSettings = WindowSettingsState{};
    GraphicsScreen = GraphicsScreenState{};
    TestClockRelease();
    ResetD3D9CreateTries();
    TakeD3DStandInErrors();
    D3DTest::TearDown();
  }

  // Searches for a substring over everything logged since the last ClearLoggedTexts, so a line
  // matches wherever it sits.
  static bool Logged(const std::string& line) {
    return LoggedText().find(line) != std::string::npos;
  }
  // Takes the whole call log and keeps, in call order, only methods containing ::CreateDevice, so
  // CreateDeviceEx counts too. Each is written as the method name, a space and its argument text.
  static std::vector<std::string> Creations() {
    std::vector<std::string> calls;
    for (const D3DCall& call : TakeD3DCallLog()) {
      if (call.method.find("::CreateDevice") != std::string::npos) {
        calls.push_back(call.method + " " + call.arguments);
      }
    }
    return calls;
  }

  RecordingWindow window_{WS_POPUP, 10, 20, 64, 48};
};

// With mixed and software processing both failing on the 9Ex object, setup returns -2 and sets
// noDirect3D9Ex. A second CreateDirect3D then honours that flag, and the plain device comes up
// with hardware processing, since only those two flags were made to fail.
TEST_F(D3D9SetupTest, ADriverRefusingEvery9ExDeviceEndsOnAPlainOne) {
  DeviceProfile profile = SetupProfile();
  profile.d3d9->createResults[D3DCREATE_MIXED_VERTEXPROCESSING] = {E_FAIL};
  profile.d3d9->createResults[D3DCREATE_SOFTWARE_VERTEXPROCESSING] = {E_FAIL};
  Use(profile);
  ASSERT_EQ(D3D9_LoadLibrary(), 0);
  ASSERT_EQ(D3D9_CreateDirect3D(), 0);
  EXPECT_EQ(D3D9_HasDirect3D9Ex(), 1);
  EXPECT_EQ(Graphics_D3D9_SetupDevice(), -2);
  EXPECT_TRUE(Logged("Direct3DDevice9Ex の作成に失敗しました\n"));
  EXPECT_EQ(D3D9Globals.noDirect3D9Ex, 1);

  // Clearing the log first lets the checks below prove that the second pass never mentions the Ex
  // interface.
  ClearLoggedTexts();
  ASSERT_EQ(D3D9_CreateDirect3D(), 0);
  EXPECT_EQ(D3D9_HasDirect3D9Ex(), 0);
  EXPECT_FALSE(Logged("IDirect3D9Ex"));
  EXPECT_TRUE(Logged("IDirect3D9 オブジェクトを取得します.... 成功\n"));
  ASSERT_EQ(Graphics_D3D9_SetupDevice(), 0);
  EXPECT_EQ(D3D9_HasDevice(), 1);
  EXPECT_EQ(D3D9Interfaces.device9Ex, nullptr);
  EXPECT_TRUE(Logged("IDirect3DDevice9 オブジェクトを取得します.... ハードウエア頂点演算を使用します\n"));
  EXPECT_NE(D3D9Globals.backBuffer, nullptr);
  EXPECT_EQ(D3D9TextureFormatTable[7], D3DFMT_X8R8G8B8);
  EXPECT_NE(DirectDrawVBlank.period, 0u);  // measured (or left unmeasured), never zero
  EXPECT_EQ(std::u16string(GraphicsCaps.apiName), u"DirectX 9");
}

// The profile without shaders reports vertex shader 1.1, so software processing is asked for at
// once and exactly one creation call is recorded.
TEST_F(D3D9SetupTest, VertexShader11CardsGetSoftwareProcessingOnTheFirstTry) {
  Use(SetupProfile(false));
  SetD3DCallLogEnabled(true);
  ASSERT_EQ(D3D9_LoadLibrary(), 0);
  ASSERT_EQ(D3D9_CreateDirect3D(), 0);
  TakeD3DCallLog();
  ASSERT_EQ(D3D9_CreateDevice(), 0);
  const std::vector<std::string> creations = Creations();
  ASSERT_EQ(creations.size(), 1u);
  // Adapter 0, the HAL, software vertex processing.
  EXPECT_EQ(creations[0], "IDirect3D9Ex::CreateDeviceEx 0 1 32");
  EXPECT_EQ(D3D9Globals.mixedVertexProcessing, 0);
  EXPECT_TRUE(Logged("ハードウエア頂点演算を使用します\n"));
  EXPECT_EQ(D3D9Globals.hardwareVertexShaderVersion, D3DVS_VERSION(1, 1));
  EXPECT_NE(D3D9Interfaces.swapChain, nullptr);
}

// Mixed processing fails, so two tries are recorded. The arguments are decimal: 0x80 plus 0x2 is
// 130, and 0x20 plus 0x2 is 34.
TEST_F(D3D9SetupTest, TheFpuPreserveSettingGoesWithEveryDeviceTry) {
  DeviceProfile profile = SetupProfile();
  profile.d3d9->createResults[D3DCREATE_MIXED_VERTEXPROCESSING] = {E_FAIL};
  Use(profile);
  SetD3DCallLogEnabled(true);
  ASSERT_EQ(D3D9_LoadLibrary(), 0);
  ASSERT_EQ(D3D9_CreateDirect3D(), 0);
  TakeD3DCallLog();
  WindowSettings.fpuPreserve = 1;
  ASSERT_EQ(D3D9_CreateDevice(), 0);
  // Mixed (0x80) and then software (0x20) processing, each with 0x2.
  EXPECT_EQ(Creations(), (std::vector<std::string>{"IDirect3D9Ex::CreateDeviceEx 0 1 130",
                                                   "IDirect3D9Ex::CreateDeviceEx 0 1 34"}));
}

// Only the mixed flag fails, so the retry succeeds on the same 9Ex object and
// mixedVertexProcessing stays 0.
TEST_F(D3D9SetupTest, AFailedMixedDeviceIsRetriedWithSoftwareProcessing) {
  DeviceProfile profile = SetupProfile();
  profile.d3d9->createResults[D3DCREATE_MIXED_VERTEXPROCESSING] = {E_FAIL};
  Use(profile);
  ASSERT_EQ(D3D9_LoadLibrary(), 0);
  ASSERT_EQ(D3D9_CreateDirect3D(), 0);
  ASSERT_EQ(D3D9_CreateDevice(), 0);
  EXPECT_EQ(D3D9Globals.mixedVertexProcessing, 0);
  EXPECT_TRUE(Logged("ソフトウエア頂点演算を使用します\n"));
  EXPECT_EQ(D3D9_HasDirect3D9Ex(), 1);
}

// Each side is rounded up to a power of two: 640 by 480 gives 1024 by 512, 1280 by 720 gives 2048
// by 1024, and 64 by 48 keeps 64 wide but rises to 64 high.
TEST_F(D3D9SetupTest, TheDepthBufferTakesPowersOfTwo) {
  ASSERT_EQ(D3D9_LoadLibrary(), 0);
  ASSERT_EQ(D3D9_CreateDirect3D(), 0);
  EXPECT_EQ(Graphics_D3D9_MakeDepthBuffer(), -1);  // no device yet
  ASSERT_EQ(D3D9_CreateDevice(), 0);
  // Forcing the first depth format makes the surface format predictable.
  D3D9DepthFormatTable[0] = D3DFMT_D16;
  struct Size {
    int width, height, depthWidth, depthHeight;
  };
  for (Size size : {Size{640, 480, 1024, 512}, Size{1280, 720, 2048, 1024}, Size{64, 48, 64, 64}}) {
    GraphicsScreen.width = size.width;
    GraphicsScreen.height = size.height;
    ClearLoggedTexts();
    ASSERT_EQ(Graphics_D3D9_MakeDepthBuffer(), 0);
    EXPECT_EQ(D3D9Globals.depthWidth, size.depthWidth);
    EXPECT_EQ(D3D9Globals.depthHeight, size.depthHeight);
    D3DSURFACE_DESC desc{};
    D3D9Globals.depthBuffer->GetDesc(&desc);
    EXPECT_EQ(desc.Width, static_cast<UINT>(size.depthWidth));
    EXPECT_EQ(desc.Format, D3DFMT_D16);
    EXPECT_EQ(LoggedText(), "Ｚバッファを作成します.... 成功\n");
  }
  // The last pass's depth buffer is still held, so at least one surface is alive.
  EXPECT_EQ(D3DLiveCount(D3DObjectKind::Surface9) >= 1, true);
}

// The volume is 128 texels on each side. It is read back as a 128-wide image whose rows stack the
// 128 slices, so texel (x, y, z) starts at byte ((z * 128 + y) * 128 + x) * 4, and only its first
// three bytes are compared.
TEST_F(D3D9SetupTest, TheMaxBrightnessVolumeHoldsScaledColoursAndWhiteNearBlack) {
  ASSERT_EQ(D3D9_LoadLibrary(), 0);
  ASSERT_EQ(D3D9_CreateDirect3D(), 0);
  ASSERT_EQ(D3D9_CreateDevice(), 0);
  ASSERT_EQ(Graphics_D3D9_MakeMaxBrightnessVolume(), 0);
  ASSERT_NE(D3D9Globals.maxBrightnessVolume, nullptr);
  D3DVOLUME_DESC desc{};
  D3D9Globals.maxBrightnessVolume->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 128u);
  EXPECT_EQ(desc.Depth, 128u);
  EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
  EXPECT_EQ(D3DLiveCount(D3DObjectKind::VolumeTexture9), 1);  // the source is gone
  // The texels read as red, green, blue: the colour of (red x, green y,
  // blue z) at full brightness, white for colours too dark to scale.
  Rgba8Image volume;
  ASSERT_TRUE(ReadD3D9TextureLevelRGBA8(D3D9Globals.maxBrightnessVolume, 0, 0, &volume));
  ASSERT_EQ(volume.width, 128);
  ASSERT_EQ(volume.height, 128 * 128);
  auto texel = [&volume](int x, int y, int z) {
    const size_t at = (static_cast<size_t>(z) * 128 * 128 + y * 128 + x) * 4;
    return std::vector<uint8_t>(volume.pixels.begin() + at, volume.pixels.begin() + at + 3);
  };
  const std::vector<uint8_t> white{255, 255, 255};
  EXPECT_EQ(texel(0, 0, 0), white);
  EXPECT_EQ(texel(7, 7, 7), white);
  EXPECT_EQ(texel(7, 3, 0), white);
  EXPECT_EQ(texel(20, 20, 20), white);
  // Scaling pushes the largest channel to 255. For example, (50, 25, 0) becomes (255, 127, 0),
  // since 25 * 255 / 50 is 127.5. (8, 0, 0) scales to pure red, while (7, 3, 0) and the greys
  // above come out white.
  EXPECT_EQ(texel(127, 0, 0), (std::vector<uint8_t>{255, 0, 0}));
  EXPECT_EQ(texel(50, 25, 0), (std::vector<uint8_t>{255, 127, 0}));
  EXPECT_EQ(texel(8, 0, 0), (std::vector<uint8_t>{255, 0, 0}));
  EXPECT_EQ(texel(0, 10, 10), (std::vector<uint8_t>{0, 255, 255}));

  // Failure to make the target: its line, nothing left alive.
  D3D9Globals.maxBrightnessVolume->Release();
  // Releasing and clearing the first volume means the zero live count afterwards measures only the
  // failed call, and TearDown does not release it again.
  D3D9Globals.maxBrightnessVolume = nullptr;
  AddD3DFault("IDirect3DDevice9::CreateVolumeTexture", 2, E_OUTOFMEMORY);
  ClearLoggedTexts();
  EXPECT_EQ(Graphics_D3D9_MakeMaxBrightnessVolume(), -1);
  EXPECT_TRUE(Logged("RGBカラーを輝度を最大にしたRGB値に変換するための転送元用ボリュームテクスチャの作成に失敗しました\n"));
  EXPECT_EQ(D3DLiveCount(D3DObjectKind::VolumeTexture9), 0);
}

// SetUseDirect3D9Ex stores the inverse of its argument in noDirect3D9Ex and returns 0. Leaving it
// at 0 before loading makes CreateDirect3D log only the plain IDirect3D9 line.
TEST_F(D3D9SetupTest, SetUseDirect3D9ExSetsTheNo9ExFlagBeforeStartUp) {
  EXPECT_EQ(SetUseDirect3D9Ex(0), 0);
  EXPECT_EQ(D3D9Globals.noDirect3D9Ex, 1);
  EXPECT_EQ(SetUseDirect3D9Ex(1), 0);
  EXPECT_EQ(D3D9Globals.noDirect3D9Ex, 0);
  EXPECT_EQ(SetUseDirect3D9Ex(0), 0);
  ASSERT_EQ(D3D9_LoadLibrary(), 0);
  ClearLoggedTexts();
  ASSERT_EQ(D3D9_CreateDirect3D(), 0);
  EXPECT_EQ(D3D9_HasDirect3D9Ex(), 0);
  EXPECT_EQ(LoggedText(), "IDirect3D9 オブジェクトを取得します.... 成功\n");
}

}  // namespace
