// Output windows and swap chains, resizing with the render target kept,
// exclusive full screen and the sub back buffer.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/doubles/LogDouble.h"
#include "tests/library/Direct3D11/D3D11BackendFixture.h"

namespace {

using namespace platform;
using d3d11_test::D3D11BackendTest;

// Only the device is brought up, and the log is cleared afterwards, so each test compares just the
// lines its own calls wrote.
class D3D11OutputWindowTest : public D3D11BackendTest {
 protected:
  void SetUp() override {
    D3D11BackendTest::SetUp();
    ASSERT_EQ(BringUpDevice(), 0);
    ClearLoggedTexts();
  }

  static const D3D11OutputWindow& Slot(int index) { return D3D11OutputWindows.slots[index]; }

  // Reads the description back from the swap chain itself. slot.desc holds what the backend asked
  // for; this shows what the chain reports, for example Windowed after a full-screen switch.
  static DXGI_SWAP_CHAIN_DESC ChainDesc(int index) {
    DXGI_SWAP_CHAIN_DESC desc{};
    D3DObject_GetDesc(Slot(index).swapChain, &desc);
    return desc;
  }
};

// A profile whose colour and depth formats offer up to 2 samples.
DeviceProfile TwoSampleProfile() {
  DeviceProfile profile = d3d_test::TwoOutputProfile();
  for (UINT format : {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_D16_UNORM}) {
    // Quality levels are cleared for every sample count, then counts 1 and 2 each get a single
    // level. A request for 4 samples is therefore fitted down to 2 samples at quality 0.
    profile.formats[format].qualityLevels = {};
    profile.formats[format].qualityLevels[1] = 1;
    profile.formats[format].qualityLevels[2] = 1;
  }
  return profile;
}

TEST_F(D3D11OutputWindowTest, TheMainWindowGetsAWindowedSwapChainOfTheScreenSize) {
  // Taking the log once discards earlier calls, so only calls made by AddOutputWindow are scanned
  // below.
  SetD3DCallLogEnabled(true);
  TakeD3DCallLog();
  ASSERT_EQ(Graphics_D3D11_AddOutputWindow(Main(), 1), 0);
  // The window keeps its own mode changes and Alt+Enter.
  std::vector<std::string> associations;
  for (const D3DCall& call : TakeD3DCallLog()) {
    if (call.method == "IDXGIFactory::MakeWindowAssociation")
      associations.push_back(call.arguments);
  }
  // Exactly one window association is made, and its arguments are recorded as the text 3.
  EXPECT_EQ(associations, std::vector<std::string>{"3"});
  SetD3DCallLogEnabled(false);
  const D3D11OutputWindow& slot = Slot(0);
  EXPECT_EQ(slot.inUse, 1);
  EXPECT_EQ(slot.mainTarget, 1);
  EXPECT_EQ(slot.exclusiveFullScreen, 0);
  EXPECT_EQ(D3D11OutputWindows.count, 1);
  EXPECT_EQ(slot.desc.OutputWindow, Main());
  EXPECT_EQ(slot.desc.Windowed, TRUE);
  // 64 x 48 is the screen size. The log's corners follow from the window origin (10, 20) plus that
  // size: (10 + 64, 20 + 48) = (74, 68).
  EXPECT_EQ(slot.desc.BufferDesc.Width, 64u);
  EXPECT_EQ(slot.desc.BufferDesc.Height, 48u);
  EXPECT_EQ(slot.desc.BufferDesc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(slot.desc.BufferDesc.RefreshRate.Numerator, 60u);
  EXPECT_EQ(slot.desc.BufferUsage, DXGI_USAGE_SHADER_INPUT | DXGI_USAGE_RENDER_TARGET_OUTPUT);
  EXPECT_EQ(slot.desc.BufferCount, 2u);
  EXPECT_EQ(slot.desc.SwapEffect, DXGI_SWAP_EFFECT_DISCARD);
  EXPECT_EQ(slot.desc.Flags, DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH);
  EXPECT_EQ(slot.bufferDesc.Width, 64u);
  ASSERT_NE(slot.output, nullptr);
  EXPECT_NE(slot.output1, nullptr);
  DXGI_OUTPUT_DESC output{};
  DXGIOutput_GetDesc(slot.output, &output);
  EXPECT_EQ(std::u16string(output.DeviceName), u"\\\\.\\DISPLAY1");
  EXPECT_NE(slot.bufferView, nullptr);
  EXPECT_NE(slot.bufferTarget, nullptr);
  // Only one 2D texture is counted, the swap chain's buffer.
  EXPECT_EQ(D3D11ObjectCounts.count[D3D11CountTexture2D], 1);
  // The default profile leaves the sample count at 1.
  EXPECT_EQ(GraphicsScreen.multiSampleCount, 1);
  EXPECT_EQ(Logged(),
            "[ウインドウモード 64x48 ( 10, 20 )-( 74, 68 )]\n"
            "IDXGISwapChain2 を作成します.... 成功\n"
            "IDXGIFactory2->CreateSwapChainForHwnd の戻り値：0x00000000\n"
            "IDXGIOutput を取得します.... 成功\n");
}

// A factory of version 1 without output1 takes the first creation path. The log names
// IDXGISwapChain and CreateSwapChain, and slot.output1 stays null.
TEST_F(D3D11OutputWindowTest, WithoutFactoryTwoTheFirstCreationPathIsTaken) {
  d3d11_test::ReleaseBackend();
  DeviceProfile profile = d3d_test::TwoOutputProfile();
  profile.factoryVersion = 1;
  profile.output1 = false;
  Use(profile);
  ASSERT_EQ(BringUpDevice(), 0);
  // Set after bring-up, the refresh rate of 75 reaches the swap chain description.
  GraphicsScreen.refreshRate = 75;
  ClearLoggedTexts();
  // A window at x = 700 lies on the profile's second output, DISPLAY2. With mainTarget 0 the log
  // line gets the Not Main Target tag, and its corners are (700, 30)-(740, 60).
  RecordingWindow other(WS_POPUP, 700, 30, 40, 30);
  ASSERT_EQ(Graphics_D3D11_AddOutputWindow(other.get(), 0), 0);
  const D3D11OutputWindow& slot = Slot(0);
  EXPECT_EQ(slot.desc.BufferDesc.Width, 40u);  // the window's client size
  EXPECT_EQ(slot.desc.BufferDesc.RefreshRate.Numerator, 75u);
  EXPECT_EQ(slot.output1, nullptr);
  DXGI_OUTPUT_DESC output{};
  DXGIOutput_GetDesc(slot.output, &output);
  EXPECT_EQ(std::u16string(output.DeviceName), u"\\\\.\\DISPLAY2");
  EXPECT_EQ(Logged(),
            "[ウインドウモード 40x30 ( 700, 30 )-( 740, 60 ) Not Main Target]\n"
            "IDXGISwapChain を作成します.... 成功\n"
            "IDXGIFactory->CreateSwapChain の戻り値：0x00000000\n"
            "IDXGIOutput を取得します.... 成功\n");
}

TEST_F(D3D11OutputWindowTest, SlotsAreKeptPerWindowSweptWhenGoneAndLimitedTo256) {
  ASSERT_EQ(Graphics_D3D11_AddOutputWindow(Main(), 1), 0);
  // Held in a unique_ptr so the window can be destroyed halfway through the test.
  auto second = std::make_unique<RecordingWindow>(WS_POPUP, 100, 20, 32, 32);
  RecordingWindow third(WS_POPUP, 200, 20, 32, 32);
  ASSERT_EQ(Graphics_D3D11_AddOutputWindow(second->get(), 0), 1);
  ASSERT_EQ(Graphics_D3D11_AddOutputWindow(third.get(), 0), 2);
  // The same window: the same slot, no second swap chain.
  const int chains = D3DLiveCount(D3DObjectKind::SwapChain);
  EXPECT_EQ(Graphics_D3D11_AddOutputWindow(second->get(), 0), 1);
  EXPECT_EQ(D3DLiveCount(D3DObjectKind::SwapChain), chains);
  EXPECT_EQ(D3D11OutputWindows.count, 3);

  // A destroyed window's slot is swept at the next add and taken again.
  second.reset();
  RecordingWindow fourth(WS_POPUP, 300, 20, 32, 32);
  EXPECT_EQ(Graphics_D3D11_AddOutputWindow(fourth.get(), 0), 1);
  EXPECT_EQ(D3D11OutputWindows.count, 3);
  EXPECT_EQ(D3DLiveCount(D3DObjectKind::SwapChain), chains);

  // Removal by window and by index; a second removal finds nothing.
  EXPECT_EQ(Graphics_D3D11_RemoveOutputWindow(fourth.get(), -1), 0);
  EXPECT_EQ(Graphics_D3D11_RemoveOutputWindow(fourth.get(), -1), -1);
  EXPECT_EQ(Graphics_D3D11_RemoveOutputWindow(nullptr, 2), 0);
  EXPECT_EQ(Graphics_D3D11_RemoveOutputWindow(nullptr, 2), -1);
  EXPECT_EQ(Graphics_D3D11_RemoveOutputWindow(nullptr, 256), -1);
  EXPECT_EQ(D3D11OutputWindows.count, 1);
  EXPECT_EQ(Slot(1).swapChain, nullptr);

  // With all 256 in use the next window is refused.
  D3D11OutputWindowTable saved = D3D11OutputWindows;
  for (D3D11OutputWindow& slot : D3D11OutputWindows.slots) {
    if (slot.inUse == 0) {
      slot.inUse = 1;
      slot.desc.OutputWindow = third.get();  // still a window, so nothing is swept
    }
  }
  D3D11OutputWindows.count = 256;
  EXPECT_EQ(Graphics_D3D11_AddOutputWindow(fourth.get(), 0), -1);
  EXPECT_EQ(D3DLiveCount(D3DObjectKind::SwapChain), 1);
  D3D11OutputWindows = saved;
}

// When CreateSwapChainForHwnd fails, the log line carries the error code, and the slot is neither
// marked in use nor counted.
TEST_F(D3D11OutputWindowTest, AFailedSwapChainIsLoggedAndLeavesTheSlotFree) {
  AddD3DFault("IDXGIFactory2::CreateSwapChainForHwnd", 1, E_OUTOFMEMORY);
  EXPECT_EQ(Graphics_D3D11_AddOutputWindow(Main(), 1), -1);
  EXPECT_TRUE(LoggedLine("IDXGISwapChain2 を作成します.... 失敗 エラーコード：0x8007000e\n"));
  EXPECT_EQ(Slot(0).inUse, 0);
  EXPECT_EQ(D3D11OutputWindows.count, 0);

  // No containing output: everything the slot got is released.
  ClearLoggedTexts();
  // The swap chain is made before the output lookup fails, and it is released again, so none is
  // live afterwards.
  AddD3DFault("IDXGISwapChain::GetContainingOutput", 1, DXGI_ERROR_NOT_FOUND);
  EXPECT_EQ(Graphics_D3D11_AddOutputWindow(Main(), 1), -1);
  EXPECT_TRUE(LoggedLine("IDXGIOutput を取得します.... 失敗 エラーコード：0x887a0002\n"));
  EXPECT_EQ(D3DLiveCount(D3DObjectKind::SwapChain), 0);

  // A buffer view that cannot be made.
  ClearLoggedTexts();
  // When the buffer's target view fails, the buffer texture and its resource view are released
  // too, so both counts drop to 0.
  AddD3DFault("ID3D11Device::CreateRenderTargetView", 1, E_FAIL);
  EXPECT_EQ(Graphics_D3D11_AddOutputWindow(Main(), 1), -1);
  EXPECT_TRUE(
      LoggedLine("スワップチェインのバッファの ID3D11RenderTargetView の作成に失敗しました\n"));
  EXPECT_EQ(D3DLiveCount(D3DObjectKind::Texture2D), 0);
  EXPECT_EQ(D3D11ObjectCounts.count[D3D11CountShaderResourceView], 0);
}

// The render-target commits the context saw since the log was last taken.
int TargetCommits() {
  // Taking the log also empties it, so each call counts only the commits since the previous take.
  int commits = 0;
  for (const D3DCall& call : TakeD3DCallLog()) {
    if (call.method == "ID3D11DeviceContext::OMSetRenderTargets") ++commits;
  }
  return commits;
}

TEST_F(D3D11OutputWindowTest, AResizeKeepsTheRenderTargetThatHeldTheBuffer) {
  ASSERT_EQ(Graphics_D3D11_AddOutputWindow(Main(), 1), 0);
  ID3D11Texture2D* before = Slot(0).buffer;
  // The window's buffer is bound at slot 0, so the resize has a binding to carry over.
  ASSERT_EQ(Graphics_D3D11_RenderState_BindRenderTarget(before, Slot(0).bufferTarget, 0), 0);

  // A minimised window's zero width changes nothing.
  EXPECT_EQ(Graphics_D3D11_ResizeOutputWindow(0, 0, 48), -1);
  EXPECT_EQ(Graphics_D3D11_ResizeOutputWindow(0, 64, 0), -1);
  EXPECT_EQ(Graphics_D3D11_ResizeOutputWindow(256, 64, 48), -1);
  EXPECT_EQ(Slot(0).buffer, before);
  EXPECT_EQ(D3D11State.renderTargetTextures[0], before);

  SetD3DCallLogEnabled(true);
  TakeD3DCallLog();
  // The resize to 100 x 80 puts the new buffer and its target view back at slot 0. The stored
  // description width follows as 100.
  ASSERT_EQ(Graphics_D3D11_ResizeOutputWindow(0, 100, 80), 0);
  EXPECT_EQ(Slot(0).bufferDesc.Width, 100u);
  EXPECT_EQ(Slot(0).bufferDesc.Height, 80u);
  EXPECT_EQ(D3D11State.renderTargetTextures[0], Slot(0).buffer);
  EXPECT_EQ(D3D11State.renderTargetViews[0], Slot(0).bufferTarget);
  EXPECT_EQ(D3D11State.renderTargetDescs[0].Width, 100u);
  // Unbound from the old buffer, then bound to the new one.
  EXPECT_EQ(TargetCommits(), 2);
  // One 2D texture remains, so the old buffer was released and not kept beside the new one.
  EXPECT_EQ(D3D11ObjectCounts.count[D3D11CountTexture2D], 1);

  // A buffer not bound anywhere is resized without binding.
  ASSERT_EQ(Graphics_D3D11_RenderState_BindRenderTarget(nullptr, nullptr, 0), 0);
  TakeD3DCallLog();
  ASSERT_EQ(Graphics_D3D11_ResizeOutputWindow(0, 32, 16), 0);
  EXPECT_EQ(TargetCommits(), 0);
  SetD3DCallLogEnabled(false);
  EXPECT_EQ(D3D11State.renderTargetTextures[0], nullptr);

  // A failing resize keeps the old buffers, with their views and binding.
  ASSERT_EQ(Graphics_D3D11_RenderState_BindRenderTarget(Slot(0).buffer, Slot(0).bufferTarget, 3),
            0);
  AddD3DFault("IDXGISwapChain::ResizeBuffers", 1, E_FAIL);
  ClearLoggedTexts();
  EXPECT_EQ(Graphics_D3D11_ResizeOutputWindow(0, 50, 50), -1);
  EXPECT_EQ(Logged(), "バックバッファのサイズ変更に失敗しました\n");
  EXPECT_EQ(Slot(0).bufferDesc.Width, 32u);
  EXPECT_NE(Slot(0).bufferTarget, nullptr);
  EXPECT_EQ(D3D11State.renderTargetTextures[3], Slot(0).buffer);
}

TEST_F(D3D11OutputWindowTest, ARecreatedSwapChainIsBoundAgain) {
  ASSERT_EQ(Graphics_D3D11_AddOutputWindow(Main(), 1), 0);
  ASSERT_EQ(Graphics_D3D11_RenderState_BindRenderTarget(Slot(0).buffer, Slot(0).bufferTarget, 1),
            0);
  IDXGISwapChain* before = Slot(0).swapChain;
  // The recreated chain takes the screen width of 80. Its new buffer is bound again at slot 1, and
  // only one swap chain is live, so the old one was released.
  GraphicsScreen.width = 80;
  ASSERT_EQ(Graphics_D3D11_RecreateOutputWindow(0), 0);
  EXPECT_NE(Slot(0).swapChain, nullptr);
  EXPECT_EQ(Slot(0).inUse, 1);
  EXPECT_EQ(Slot(0).bufferDesc.Width, 80u);
  EXPECT_EQ(D3D11State.renderTargetTextures[1], Slot(0).buffer);
  EXPECT_EQ(D3DLiveCount(D3DObjectKind::SwapChain), 1);
  (void)before;
  // 300 is past the last slot, so the call returns -1.
  EXPECT_EQ(Graphics_D3D11_RecreateOutputWindow(300), -1);
}

TEST_F(D3D11OutputWindowTest, MultisamplingIsFittedOnceForSwapChainSettingAndSubBackBuffer) {
  d3d11_test::ReleaseBackend();
  Use(TwoSampleProfile());
  ASSERT_EQ(BringUpDevice(), 0);
  // 4 samples at quality 3 are asked for, but the profile offers at most 2 with one quality level.
  // The fitted 2 and 0 go into the swap chain and are also written back into GraphicsScreen.
  GraphicsScreen.multiSampleCount = 4;
  GraphicsScreen.multiSampleQuality = 3;
  ASSERT_EQ(Graphics_D3D11_AddOutputWindow(Main(), 1), 0);
  EXPECT_EQ(Slot(0).desc.SampleDesc.Count, 2u);
  EXPECT_EQ(Slot(0).desc.SampleDesc.Quality, 0u);
  EXPECT_EQ(GraphicsScreen.multiSampleCount, 2);
  EXPECT_EQ(GraphicsScreen.multiSampleQuality, 0);

  // The count is raised to 4 again so the sub back buffer is seen fitting it on its own, down to
  // 2.
  GraphicsScreen.multiSampleCount = 4;  // asked again, fitted again
  ASSERT_EQ(Graphics_D3D11_CreateSubBackBuffer(), 0);
  const D3D11SubBackBuffer& sub = D3D11SubBackBufferState;
  // A multisampled sub back buffer has two textures: a 2-sample one that takes the render target
  // view, and a single-sample one that the resource view reads.
  ASSERT_NE(sub.multisampled, nullptr);
  D3D11_TEXTURE2D_DESC desc{};
  sub.multisampled->GetDesc(&desc);
  EXPECT_EQ(desc.SampleDesc.Count, 2u);
  sub.texture->GetDesc(&desc);
  EXPECT_EQ(desc.SampleDesc.Count, 1u);
  D3D11_RENDER_TARGET_VIEW_DESC targetDesc{};
  DXGIAdapter_GetDesc(sub.target, &targetDesc);
  EXPECT_EQ(targetDesc.ViewDimension, D3D11_RTV_DIMENSION_TEXTURE2DMS);
  ID3D11Resource* viewed = nullptr;
  DXGIOutput_GetDesc(sub.view, &viewed);
  EXPECT_EQ(viewed, sub.texture);
  // The resource handed back by the view is released here, so the test leaves no extra reference
  // behind.
  D3DObject_Release(viewed);
  // Drawing goes into the multisampled texture, so that texture is at slot 0.
  EXPECT_EQ(D3D11State.renderTargetTextures[0], sub.multisampled);
}

TEST_F(D3D11OutputWindowTest, ExclusiveFullScreenOnlyForTheMainTargetInAScaledMode) {
  // One fake display of 640 x 480 supplies the mode that exclusive full screen picks.
  graphics_test::UseFakeDisplays({graphics_test::FakeDisplay(0, 0, 640, 480)});
  WindowSettings.windowed = 0;
  GraphicsScreen.requestedFullScreenMode = 0;
  GraphicsScreen.fullScreenMode = 0;
  // Mode 0: a windowed swap chain of the screen size.
  ASSERT_EQ(Graphics_D3D11_AddOutputWindow(Main(), 1), 0);
  EXPECT_EQ(Slot(0).exclusiveFullScreen, 0);
  EXPECT_EQ(Slot(0).desc.Windowed, TRUE);
  EXPECT_EQ(Slot(0).desc.BufferDesc.Width, 64u);
  Graphics_D3D11_RemoveOutputWindow(nullptr, 0);

  GraphicsScreen.requestedFullScreenMode = 1;
  GraphicsScreen.fullScreenMode = 1;
  ClearLoggedTexts();
  // Mode 1 makes the main target exclusive. The chain itself reports Windowed FALSE and its buffer
  // takes the display's 640 width.
  ASSERT_EQ(Graphics_D3D11_AddOutputWindow(Main(), 1), 0);
  EXPECT_EQ(Slot(0).exclusiveFullScreen, 1);
  EXPECT_EQ(D3D11OutputWindows.exclusiveFullScreen, 1);
  EXPECT_EQ(ChainDesc(0).Windowed, FALSE);
  EXPECT_EQ(Slot(0).desc.BufferDesc.Width, 640u);  // the chosen display mode
  EXPECT_TRUE(LoggedLine("[フルスクリーンモード 640x480]\n"));

  // Another window stays windowed, and says so for the backend too.
  RecordingWindow other(WS_POPUP, 100, 100, 32, 32);
  // A second window stays windowed, and the table-wide flag drops back to 0.
  ASSERT_EQ(Graphics_D3D11_AddOutputWindow(other.get(), 0), 1);
  EXPECT_EQ(Slot(1).exclusiveFullScreen, 0);
  EXPECT_EQ(ChainDesc(1).Windowed, TRUE);
  EXPECT_EQ(D3D11OutputWindows.exclusiveFullScreen, 0);
}

TEST_F(D3D11OutputWindowTest, TheFullScreenSwitchFollowsActivationOnlyWhenItChanges) {
  // Without a main swap chain there is nothing to switch.
  EXPECT_EQ(Graphics_D3D11_ApplyFullscreenState(1), 0);
  EXPECT_EQ(D3D11OutputWindows.exclusiveFullScreen, 0);

  ASSERT_EQ(Graphics_D3D11_AddOutputWindow(Main(), 1), 0);
  SetD3DCallLogEnabled(true);
  TakeD3DCallLog();
  // Asking for the state the chain is already in makes no switch. Of the four calls, only 0 to 1
  // and 1 to 0 reach SetFullscreenState, which gives 2.
  EXPECT_EQ(Graphics_D3D11_ApplyFullscreenState(0), 0);
  EXPECT_EQ(Graphics_D3D11_ApplyFullscreenState(1), 0);
  EXPECT_EQ(D3D11OutputWindows.exclusiveFullScreen, 1);
  EXPECT_EQ(ChainDesc(0).Windowed, FALSE);
  EXPECT_EQ(Graphics_D3D11_ApplyFullscreenState(1), 0);
  EXPECT_EQ(Graphics_D3D11_ApplyFullscreenState(0), 0);
  EXPECT_EQ(ChainDesc(0).Windowed, TRUE);
  int switches = 0;
  for (const D3DCall& call : TakeD3DCallLog()) {
    if (call.method == "IDXGISwapChain::SetFullscreenState") ++switches;
  }
  EXPECT_EQ(switches, 2);
  SetD3DCallLogEnabled(false);
}

TEST_F(D3D11OutputWindowTest, TheSubBackBufferTakesOverThePictureAndRenderTargetZero) {
  // Without a device: -1.
  d3d11_test::ReleaseBackend();
  EXPECT_EQ(Graphics_D3D11_CreateSubBackBuffer(), -1);
  ASSERT_EQ(BringUpDevice(), 0);
  ASSERT_EQ(Graphics_D3D11_BuiltinShaders_Create(), 0);
  ASSERT_EQ(Graphics_D3D11_VertexKindLayouts_Create(), 0);
  ASSERT_EQ(Graphics_D3D11_StretchCopy_Initialize(), 0);
  GraphicsScreen.width = 96;  // wider than the window's buffer
  GraphicsScreen.height = 40;
  RecordingWindow other(WS_POPUP, 300, 20, 80, 60);
  // The window's buffer is 80 x 60 and the screen is 96 x 40. The copied corner is the overlap,
  // min(96, 80) x min(40, 60) = 80 x 40.
  ASSERT_EQ(Graphics_D3D11_AddOutputWindow(other.get(), 0), 0);
  const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  // The window's buffer is cleared red, so the copy can be seen in the new texture.
  D3D11Ctx_ClearRenderTargetView(Slot(0).bufferTarget, red);

  ClearRecordedCalls();
  ASSERT_EQ(Graphics_D3D11_CreateSubBackBuffer(), 0);
  const D3D11SubBackBuffer& sub = D3D11SubBackBufferState;
  EXPECT_EQ(sub.width, 96);
  EXPECT_EQ(sub.height, 40);
  EXPECT_EQ(sub.format, static_cast<int>(DXGI_FORMAT_R8G8B8A8_UNORM));
  EXPECT_EQ(sub.multisampled, nullptr);
  D3D11_TEXTURE2D_DESC desc{};
  sub.texture->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 96u);
  EXPECT_EQ(desc.BindFlags, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
  // The window's 80 x 40 corner was copied, red, the rest is clear.
  Rgba8Image copied;
  ASSERT_TRUE(ReadSubresourceRGBA8(sub.texture, 0, &copied));
  auto pixel = [&copied](int x, int y) {
    // Byte offset of texel (x, y) in the 96-wide copy, for example (80, 0) at 320.
    const size_t at = (static_cast<size_t>(y) * 96 + x) * 4;
    return std::vector<uint8_t>(copied.pixels.begin() + at, copied.pixels.begin() + at + 4);
  };
  EXPECT_EQ(pixel(0, 0), (std::vector<uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(79, 39), (std::vector<uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(80, 0), (std::vector<uint8_t>{0, 0, 0, 0}));
  // The window's buffer is cleared once its picture moved.
  Rgba8Image pixels;
  ASSERT_TRUE(ReadSubresourceRGBA8(Slot(0).buffer, 0, &pixels));
  EXPECT_EQ(pixels.pixels[0], 0);
  EXPECT_EQ(pixels.pixels[3], 0);
  // The sub back buffer takes slot 0 from the window's buffer, and the force flag is left at 0.
  EXPECT_EQ(D3D11State.renderTargetTextures[0], sub.texture);
  EXPECT_EQ(D3D11State.renderTargetViews[0], sub.target);
  EXPECT_EQ(D3D11State.force, 0);

  // Made once.
  ID3D11Texture2D* made = sub.texture;
  // A second call keeps the existing texture. Release empties it, leaving only the window's buffer
  // counted.
  EXPECT_EQ(Graphics_D3D11_CreateSubBackBuffer(), 0);
  EXPECT_EQ(sub.texture, made);
  EXPECT_EQ(Graphics_D3D11_ReleaseSubBackBuffer(), 0);
  EXPECT_EQ(sub.texture, nullptr);
  EXPECT_EQ(D3D11ObjectCounts.count[D3D11CountTexture2D], 1);  // the window's buffer
}

TEST_F(D3D11OutputWindowTest, ASubBackBufferThatCannotBeMadeLeavesNothing) {
  ASSERT_EQ(Graphics_D3D11_AddOutputWindow(Main(), 1), 0);
  const struct {
    const char* fault;
    const char* line;
  } cases[] = {
      {"ID3D11Device::CreateTexture2D",
       "サブバックバッファ用テクスチャの作成に失敗しました  Format:28  SizeX:64  SizeY:48 \n"},
      {"ID3D11Device::CreateRenderTargetView",
       "サブバックバッファ用レンダーターゲットビューの作成に失敗しました  Format:28  SizeX:64  "
       "SizeY:48 \n"},
      {"ID3D11Device::CreateShaderResourceView",
       "サブバックバッファ用シェーダーリソースビューの作成に失敗しました  Format:28  SizeX:64  "
       "SizeY:48 \n"},
  };
  // Each case fails one creation: texture, then target view, then resource view. The log line
  // gives format and size, nothing is kept, and the counts stay at the window's one texture and
  // one target view.
  for (const auto& c : cases) {
    AddD3DFault(c.fault, 1, E_OUTOFMEMORY);
    ClearLoggedTexts();
    EXPECT_EQ(Graphics_D3D11_CreateSubBackBuffer(), -1) << c.fault;
    EXPECT_TRUE(LoggedLine(c.line)) << c.fault;
    EXPECT_EQ(D3D11SubBackBufferState.texture, nullptr) << c.fault;
    EXPECT_EQ(D3D11ObjectCounts.count[D3D11CountTexture2D], 1) << c.fault;
    EXPECT_EQ(D3D11ObjectCounts.count[D3D11CountRenderTargetView], 1) << c.fault;
  }
}

TEST_F(D3D11OutputWindowTest, TheSubBackBufferIsEnsuredOnlyInAScaledFullScreen) {
  ASSERT_EQ(Graphics_D3D11_AddOutputWindow(Main(), 1), 0);
  // Windowed, and then full-screen mode 0, each leave the sub back buffer unmade. Only mode 3
  // makes it.
  EXPECT_EQ(Graphics_D3D11_EnsureSubBackBuffer(), 0);
  EXPECT_EQ(D3D11SubBackBufferState.texture, nullptr);
  WindowSettings.windowed = 0;
  GraphicsScreen.fullScreenMode = 0;
  EXPECT_EQ(Graphics_D3D11_EnsureSubBackBuffer(), 0);
  EXPECT_EQ(D3D11SubBackBufferState.texture, nullptr);
  GraphicsScreen.fullScreenMode = 3;
  EXPECT_EQ(Graphics_D3D11_EnsureSubBackBuffer(), 0);
  EXPECT_NE(D3D11SubBackBufferState.texture, nullptr);
}

}  // namespace
