// Device capabilities and format tables: what the front end is told, the
// format of every image kind on cards that lack some formats, the read-back
// timing, and the colour-format records of device formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Direct3D9/D3D9Caps.h"
#include "Direct3D9/D3D9Device.h"
#include "Direct3D9/D3D9RenderState.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/GraphicsScreen.h"
#include "Image/ColorFormat.h"
#include "Window/WindowSettings.h"
#include "platform/TestClock.h"
#include "tests/doubles/LogDouble.h"
#include "tests/platform/d3d/D3DTestSupport.h"
#include "tests/support/RecordingWindow.h"

namespace {

using namespace platform;

// Two-output device profile that loads d3d9.dll, with the standard Direct3D 9 profile built with
// true.
DeviceProfile D3D9Profile() {
  DeviceProfile profile = d3d_test::TwoOutputProfile();
  profile.modules = {"d3d9.dll"};
  profile.d3d9 = StandardD3D9Profile(true);
  return profile;
}

// Removes every offered entry with each listed format, whatever its resource type.
void Withdraw(DeviceProfile* profile, std::initializer_list<D3DFORMAT> formats) {
  auto& offered = profile->d3d9->formats;
  for (D3DFORMAT format : formats) {
    offered.erase(std::remove_if(offered.begin(), offered.end(),
                                 [&](const D3D9FormatSupport& s) { return s.format == format; }),
                  offered.end());
  }
}

class D3D9CapsTest : public d3d_test::D3DTest {
 protected:
  // Windowed 64 x 48 screen at 32 bits. The log is cleared so Logged sees only this test's lines.
  void SetUp() override {
    D3DTest::SetUp();
    Use(D3D9Profile());
    WindowSettings.windowed = 1;
    GraphicsScreen.width = 64;
    GraphicsScreen.height = 48;
    GraphicsScreen.colorDepth = 32;
    ClearLoggedTexts();
  }
  void TearDown() override {
    // Releases the back buffer before the device and the device before the Direct3D object, then
    // resets every global the tests touch so the next test starts clean.
    if (backBuffer_ != nullptr) backBuffer_->Release();
    if (D3D9Interfaces.device != nullptr) D3D9Interfaces.device->Release();
    if (D3D9Interfaces.direct3d != nullptr) D3D9Interfaces.direct3d->Release();
    D3D9Interfaces = D3D9InterfaceSet{};
    D3D9DeviceCaps = D3D9DeviceCapsState{};
    D3D9RenderState = D3D9RenderStateCache{};
    std::fill(std::begin(D3D9TextureFormatTable), std::end(D3D9TextureFormatTable), 0u);
    GraphicsCaps = GraphicsDeviceCaps{};
    WindowSettings = WindowSettingsState{};
    GraphicsScreen = GraphicsScreenState{};
    TestClockRelease();
    // The Direct3D layer under test must have recorded no errors during the test.
    EXPECT_EQ(TakeD3DStandInErrors(), std::vector<std::string>{});
    D3DTest::TearDown();
  }

  // The set's object and a windowed device whose back buffer has `format`.
  void BringUp(D3DFORMAT format = D3DFMT_X8R8G8B8) {
    IDirect3D9Ex* direct3d = nullptr;
    ASSERT_EQ(Direct3DCreate9Ex(D3D_SDK_VERSION, &direct3d), D3D_OK);
    D3D9Interfaces.direct3d = direct3d;
    D3D9Interfaces.direct3d9Ex = direct3d;
    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferWidth = static_cast<UINT>(GraphicsScreen.width);
    parameters.BackBufferHeight = static_cast<UINT>(GraphicsScreen.height);
    parameters.BackBufferFormat = format;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.hDeviceWindow = window_.get();
    parameters.Windowed = TRUE;
    // A lockable back buffer is requested so the back buffer can be locked during the read-back
    // timing.
    parameters.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    IDirect3DDevice9Ex* device = nullptr;
    ASSERT_EQ(direct3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, window_.get(),
                                       D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters, nullptr,
                                       &device),
              D3D_OK);
    D3D9Interfaces.device = device;
    D3D9Interfaces.device9Ex = device;
    // backBuffer_ keeps this reference until TearDown releases it.
    ASSERT_EQ(D3D9Dev_GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer_), D3D_OK);
  }

  // Substring search over all text logged since the last clear.
  static bool Logged(const std::string& line) {
    return LoggedText().find(line) != std::string::npos;
  }

  RecordingWindow window_{WS_POPUP, 10, 20, 64, 48};
  IDirect3DSurface9* backBuffer_ = nullptr;
};

TEST_F(D3D9CapsTest, TheStandardCardGivesEveryKindItsFormat) {
  BringUp();
  ASSERT_EQ(Graphics_D3D9_ChooseFormats(backBuffer_), 0);
  const D3DFORMAT A = D3DFMT_A8R8G8B8, X = D3DFMT_X8R8G8B8;
  // The expected table is indexed by image kind. Kinds 0-5 follow the 32-bit screen, and kinds
  // 19-23 stay 0.
  const D3DFORMAT expected[D3D9ImageFormatKinds] = {
      X, X, A, A, A, A,                                             // 0-5 by the 32-bit screen
      D3DFMT_R5G6B5, X, D3DFMT_A4R4G4B4, A, D3DFMT_A1R5G5B5, A,     // 6-11
      D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5, A, A,  // 12-18
      0, 0, 0, 0, 0,                                                // 19-23 never set
      D3DFMT_A16B16G16R16, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F, A, D3DFMT_G16R16,
      D3DFMT_R16F, D3DFMT_R32F, A, D3DFMT_G16R16, D3DFMT_G16R16F, D3DFMT_G32R32F,  // 24-34
      D3DFMT_R5G6B5, X, A, D3DFMT_A16B16G16R16, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F,
      A, D3DFMT_G16R16, D3DFMT_R16F, D3DFMT_R32F, A, D3DFMT_G16R16, D3DFMT_G16R16F,
      D3DFMT_G32R32F,  // 35-48
      X, A,            // 49, 50
  };
  for (int kind = 0; kind < D3D9ImageFormatKinds; ++kind) {
    EXPECT_EQ(D3D9TextureFormatTable[kind], expected[kind]) << kind;
  }
  // The depth table holds the 16-, 24- and 32-bit depth formats in that order.
  EXPECT_EQ(D3D9DepthFormatTable[0], D3DFMT_D16);
  EXPECT_EQ(D3D9DepthFormatTable[1], D3DFMT_D24X8);
  EXPECT_EQ(D3D9DepthFormatTable[2], D3DFMT_D32);
  EXPECT_TRUE(Logged("画面のフォーマットは D3DFMT_X8R8G8B8 です"));
  EXPECT_TRUE(Logged("24bit Zバッファフォーマットは D3DFMT_D24X8 です"));
  EXPECT_TRUE(Logged("ＤＸＴ１テクスチャフォーマットはD3DFMT_DXT1 です"));
  EXPECT_TRUE(Logged("描画用 16bit カラーフォーマットは D3DFMT_R5G6B5 です"));
  EXPECT_TRUE(Logged("描画用１チャンネル整数 8 ビット型カラーフォーマットは D3DFMT_A8R8G8B8 です"));
}

TEST_F(D3D9CapsTest, MissingFormatsFallBackOrStayZero) {
  DeviceProfile profile = D3D9Profile();
  // Withdrawing the formats entirely lets the fallbacks show. Kind 12 must take kind 10's format,
  // and kind 29 stays 0 with a log line because nothing replaces it.
  Withdraw(&profile, {D3DFMT_DXT1, D3DFMT_R16F, D3DFMT_G16R16F, D3DFMT_A16B16G16R16F,
                      D3DFMT_A32B32G32R32F});
  // X8R8G8B8 stays a back-buffer format but is no texture.
  auto& offered = profile.d3d9->formats;
  offered.erase(std::remove_if(offered.begin(), offered.end(),
                               [](const D3D9FormatSupport& s) {
                                 return s.format == D3DFMT_X8R8G8B8 && s.type == D3DRTYPE_TEXTURE;
                               }),
                offered.end());
  Use(profile);
  BringUp();
  ASSERT_EQ(Graphics_D3D9_ChooseFormats(backBuffer_), 0);
  EXPECT_EQ(D3D9TextureFormatTable[12], D3D9TextureFormatTable[10]);
  EXPECT_TRUE(Logged("ＤＸＴ１テクスチャフォーマットは使えません"));
  EXPECT_EQ(D3D9TextureFormatTable[29], 0u);
  EXPECT_TRUE(Logged("使用できる１チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n"));
  // With X8R8G8B8 unusable as a texture, kind 7 falls to R5G6B5, and kind 0 on a 32-bit screen
  // copies kind 7.
  EXPECT_EQ(D3D9TextureFormatTable[7], D3DFMT_R5G6B5);
  EXPECT_TRUE(Logged("32bit カラーフォーマットは D3DFMT_R5G6B5 です"));
  EXPECT_EQ(D3D9TextureFormatTable[0], D3DFMT_R5G6B5);  // kind 7 on a 32-bit screen
}

TEST_F(D3D9CapsTest, ACardWithoutSixteenBitColourFailsSetUp) {
  DeviceProfile profile = D3D9Profile();
  // Without R5G6B5, choosing formats fails with -1 and a log line.
  Withdraw(&profile, {D3DFMT_R5G6B5});
  Use(profile);
  BringUp();
  EXPECT_EQ(Graphics_D3D9_ChooseFormats(backBuffer_), -1);
  EXPECT_TRUE(Logged("使用できる 16bit カラーフォーマットが見つかりませんでした\n"));
}

TEST_F(D3D9CapsTest, DrawableFormatsOnA16BitScreenNameX1R5G5B5ByItsOldName) {
  DeviceProfile profile = D3D9Profile();
  // X1R5G5B5 is offered as a render-target texture and surface, so the drawable kinds 35 and 49
  // can choose it on a 16-bit screen.
  for (D3DRESOURCETYPE type : {D3DRTYPE_TEXTURE, D3DRTYPE_SURFACE}) {
    profile.d3d9->formats.push_back({D3DFMT_X1R5G5B5, type, D3DUSAGE_RENDERTARGET});
  }
  Use(profile);
  GraphicsScreen.colorDepth = 16;
  BringUp(D3DFMT_X1R5G5B5);
  ASSERT_EQ(Graphics_D3D9_ChooseFormats(backBuffer_), 0);
  EXPECT_EQ(D3D9TextureFormatTable[35], D3DFMT_X1R5G5B5);
  EXPECT_EQ(D3D9TextureFormatTable[49], D3DFMT_X1R5G5B5);
  EXPECT_EQ(D3D9TextureFormatTable[0], D3DFMT_R5G6B5);
  EXPECT_TRUE(Logged("描画用 16bit カラーフォーマットは D3DFMT_R5G5B5 です"));
  EXPECT_TRUE(Logged("画面のフォーマットは D3DFMT_X1R5G5B5 です"));
}

// The profile sets 12 render targets, width 0, blend-op support plus the 0x400 bit, and
// power-of-two square-only textures, so each clamp and flag can be checked.
TEST_F(D3D9CapsTest, CapsReachTheFrontEndClampedAndTheAdapterIsStored) {
  DeviceProfile profile = D3D9Profile();
  profile.d3d9->caps.NumSimultaneousRTs = 12;
  profile.d3d9->caps.MaxTextureWidth = 0;
  profile.d3d9->caps.MaxTextureHeight = 4096;
  profile.d3d9->caps.PrimitiveMiscCaps = D3DPMISCCAPS_BLENDOP | 0x400;
  profile.d3d9->caps.TextureCaps = D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_SQUAREONLY;
  Use(profile);
  BringUp();
  // Sentinel values that reading the caps must overwrite.
  D3D9RenderState.useVertexDiffuse = 1;
  D3D9RenderState.useVertexSpecular = 0;
  D3D9RenderState.settingsChanged = 0;
  ASSERT_EQ(Graphics_D3D9_ReadDeviceCaps(), 0);
  // Both material sources unset on the new device, so the next draw sends them.
  EXPECT_EQ(D3D9RenderState.useVertexDiffuse, 255);
  EXPECT_EQ(D3D9RenderState.useVertexSpecular, 255);
  EXPECT_EQ(D3D9RenderState.settingsChanged, 1);
  // 12 render targets are clamped to 8. A width of 0 becomes 256 both for the front end and in the
  // stored caps, and maxTextureSize takes the smaller of 256 and 4096.
  EXPECT_EQ(GraphicsCaps.renderTargetCount, 8);
  EXPECT_EQ(GraphicsCaps.maxTextureWidth, 256);
  EXPECT_EQ(GraphicsCaps.maxTextureHeight, 4096);
  EXPECT_EQ(GraphicsCaps.maxTextureSize, 256);
  EXPECT_EQ(D3D9DeviceCaps.caps.MaxTextureWidth, 256u);
  EXPECT_EQ(GraphicsCaps.nativeSubtractBlend, 1);
  EXPECT_EQ(GraphicsCaps.separateAlphaBlend, 0);
  EXPECT_EQ(GraphicsCaps.powerOfTwoTextures, 1);
  EXPECT_EQ(GraphicsCaps.squareTexturesOnly, 1);
  EXPECT_EQ(GraphicsCaps.nonPowerOfTwoConditional, 0);
  EXPECT_EQ(GraphicsCaps.vertexColorArgb, 1);
  EXPECT_EQ(GraphicsCaps.movieColorConversion, 1);
  EXPECT_EQ(GraphicsCaps.vertexShaderVersion, D3DVS_VERSION(3, 0));
  EXPECT_EQ(GraphicsCaps.pixelShaderVersion, D3DPS_VERSION(3, 0));
  EXPECT_EQ(D3D9DeviceCaps.tssArgTemp, 1);
  EXPECT_EQ(D3D9DeviceCaps.vertexShader30, 1);
  EXPECT_EQ(D3D9DeviceCaps.pixelShader30, 1);
  EXPECT_STREQ(WindowSettings.graphicsDriver, "rurazd3d9.dll");
  EXPECT_STREQ(WindowSettings.graphicsDescription, "RuRaz Direct3D 9 stand-in");
  EXPECT_TRUE(Logged("Driver:rurazd3d9.dll  Description:RuRaz Direct3D 9 stand-in"));

  // The details log reports the device's own values, so it shows 12 render targets, not the
  // clamped 8.
  ClearLoggedTexts();
  Graphics_D3D9_LogDeviceDetails();
  EXPECT_TRUE(Logged("同時にレンダリングできるバッファの数:12"));
  EXPECT_TRUE(Logged("最大テクスチャサイズ　幅:256 高さ:4096"));
  EXPECT_TRUE(Logged("テクスチャステージテンポラリレジスタ：使用可"));
  EXPECT_TRUE(Logged("減算合成のハードウェア対応：ネイティブ"));
  EXPECT_TRUE(Logged("ハードウェア頂点シェーダーバージョンコード：300"));
  EXPECT_TRUE(Logged("エミュレーション頂点シェーダーバージョンコード：エミュレーション無し"));
  EXPECT_TRUE(Logged("ピクセルシェーダーバージョンコード：300"));
}

TEST_F(D3D9CapsTest, ReadBackTimingSkipsAntialiasingAndUsesSquaresThatFit) {
  GraphicsScreen.width = 200;
  GraphicsScreen.height = 150;
  BringUp();
  ASSERT_EQ(Graphics_D3D9_ChooseFormats(backBuffer_), 0);
  SetD3DCallLogEnabled(true);

  // With multisampling the back buffer cannot be locked: the lock is turned off with a log line
  // and no Direct3D call is made.
  GraphicsScreen.multiSampleCount = 4;
  TakeD3DCallLog();
  D3D9DeviceCaps.useBackBufferLock = 1;
  EXPECT_EQ(Graphics_D3D9_TimeBackBufferReadBack(backBuffer_), 0);
  EXPECT_EQ(D3D9DeviceCaps.useBackBufferLock, 0);
  EXPECT_TRUE(TakeD3DCallLog().empty());
  EXPECT_TRUE(Logged("フルシーンアンチエイリアスを使用する場合はバックバッファはロックできません\n"));

  // A frozen clock makes both paths take no time: the lock is not shorter.
  GraphicsScreen.multiSampleCount = 0;
  TestClockFreeze();
  ClearLoggedTexts();
  EXPECT_EQ(Graphics_D3D9_TimeBackBufferReadBack(backBuffer_), 0);
  int squares = 0;
  for (const D3DCall& call : TakeD3DCallLog()) {
    if (call.method == "IDirect3DDevice9::CreateOffscreenPlainSurface") {
      // Every temporary surface is a 128 x 128 square, which fits within the 200 x 150 screen.
      EXPECT_EQ(call.arguments.substr(0, 8), "128 128 ") << call.arguments;
      ++squares;
    }
  }
  EXPECT_EQ(squares, 6);
  // Both paths measure 0 ns, and the lock is only kept when it is faster, so a tie leaves it off.
  EXPECT_EQ(D3D9DeviceCaps.useBackBufferLock, 0);
  EXPECT_TRUE(Logged("バックバッファロック転送の時間:0nsec  一時的な描画可能バッファを使用した転送の時間:0nsec"));
  EXPECT_TRUE(Logged("バックバッファロックを使用しません\n"));
}

TEST_F(D3D9CapsTest, DeviceFormatsHaveTheirColourRecords) {
  // Device formats map to colour-format records with their byte size and masks.
  const ColorFormat* xrgb = Graphics_D3D9_ColorFormatOfD3DFormat(D3DFMT_X8R8G8B8);
  ASSERT_NE(xrgb, nullptr);
  EXPECT_EQ(xrgb->bytesPerPixel, 4);
  EXPECT_EQ(xrgb->redMask, 0xFF0000u);
  EXPECT_EQ(xrgb->alphaMask, 0u);
  const ColorFormat* r5g6b5 = Graphics_D3D9_ColorFormatOfD3DFormat(D3DFMT_R5G6B5);
  ASSERT_NE(r5g6b5, nullptr);
  EXPECT_EQ(r5g6b5->bytesPerPixel, 2);
  EXPECT_EQ(r5g6b5->greenMask, 0x7E0u);
  const ColorFormat* half = Graphics_D3D9_ColorFormatOfD3DFormat(D3DFMT_G16R16F);
  ASSERT_NE(half, nullptr);
  EXPECT_EQ(half->channelCount, 2);
  EXPECT_EQ(half->channelBits, 16);
  EXPECT_EQ(half->floatFlag, 1);
  // V8U8 and A8L8 share one record.
  EXPECT_EQ(Graphics_D3D9_ColorFormatOfD3DFormat(D3DFMT_V8U8),
            Graphics_D3D9_ColorFormatOfD3DFormat(D3DFMT_A8L8));
  // A repeated query returns the same pointer, so records are built once and reused.
  EXPECT_EQ(Graphics_D3D9_ColorFormatOfD3DFormat(D3DFMT_X8R8G8B8), xrgb);  // built once
  // Compressed and depth formats have no colour record and return nullptr.
  EXPECT_EQ(Graphics_D3D9_ColorFormatOfD3DFormat(D3DFMT_DXT1), nullptr);
  EXPECT_EQ(Graphics_D3D9_ColorFormatOfD3DFormat(D3DFMT_D16), nullptr);
}

}  // namespace
