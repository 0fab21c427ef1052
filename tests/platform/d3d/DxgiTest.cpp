// The DXGI stand-in: modules and interface versions by the profile,
// adapters and outputs, swap chains on both creation paths, presentation
// into the window and the capture list, resizing, full screen and the
// vertical blank on the test clock.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "platform/Modules.h"
#include "platform/TestClock.h"
#include "platform/Time.h"
#include "platform/d3d/StandInObject.h"
#include "platform/user/Displays.h"
#include "platform/user/Window.h"
#include "tests/platform/d3d/D3DTestSupport.h"
#include "tests/support/RecordingWindow.h"

namespace {

using namespace platform;
using d3d_test::D3DTest;

class Dxgi : public D3DTest {
 protected:
  // Module overrides, the test clock and any captured frames are undone or drained before the base
  // checks, so one test's leftovers cannot reach the next.
  void TearDown() override {
    ResetModuleOverrides();
    TestClockRelease();
    TakeCapturedFrames();
    D3DTest::TearDown();
  }

  IDXGIFactory1* Factory() {
    IDXGIFactory1* factory = nullptr;
    EXPECT_EQ(CreateDXGIFactory1(IID_IDXGIFactory1, reinterpret_cast<void**>(&factory)), S_OK);
    return factory;
  }

  // A swap chain through the factory-2 path, buffers of the given size (0: the client's).
  IDXGISwapChain1* SwapChain(IDXGIFactory1* factory, ID3D11Device* device, HWND window, UINT width,
                             UINT height) {
    // Returns null when the profile's factory does not answer IDXGIFactory2. The extra reference
    // from QueryInterface is dropped after creation.
    IDXGIFactory2* factory2 = nullptr;
    factory->QueryInterface(IID_IDXGIFactory2, reinterpret_cast<void**>(&factory2));
    if (factory2 == nullptr) return nullptr;
    const DXGI_SWAP_CHAIN_DESC1 desc{width,
                                     height,
                                     DXGI_FORMAT_R8G8B8A8_UNORM,
                                     FALSE,
                                     {1, 0},
                                     DXGI_USAGE_SHADER_INPUT | DXGI_USAGE_RENDER_TARGET_OUTPUT,
                                     2,
                                     DXGI_SCALING_STRETCH,
                                     DXGI_SWAP_EFFECT_DISCARD,
                                     DXGI_ALPHA_MODE_UNSPECIFIED,
                                     DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH};
    // Refresh 75/1, read back through GetDesc in the swap-chain test. The buffer count of 2 with
    // DISCARD and the mode-switch flag are what the full-screen and resize tests run on.
    const DXGI_SWAP_CHAIN_FULLSCREEN_DESC fullscreen{{75, 1}, 0, 0, TRUE};
    IDXGISwapChain1* swapChain = nullptr;
    EXPECT_EQ(
        factory2->CreateSwapChainForHwnd(device, window, &desc, &fullscreen, nullptr, &swapChain),
        S_OK);
    factory2->Release();
    return swapChain;
  }

  // A device on the first adapter, a factory and a swap chain for the
  // window; each released when the chain goes.
  struct Chain {
    // Members are destroyed in reverse order, so the swap chain is released first, then the
    // factory, context and device.
    ComRef<ID3D11Device> device;
    ComRef<ID3D11DeviceContext> context;
    ComRef<IDXGIFactory1> factory;
    ComRef<IDXGISwapChain1> swapChain;
  };
  // Adopt takes over each reference the maker returned without adding one. A null from any step is
  // adopted as it is, so the swap chain may be empty if creation failed.
  Chain MakeChain(HWND window, UINT width, UINT height) {
    Chain chain;
    ID3D11DeviceContext* context = nullptr;
    chain.device = ComRef<ID3D11Device>::Adopt(MakeDevice(&context));
    chain.context = ComRef<ID3D11DeviceContext>::Adopt(context);
    chain.factory = ComRef<IDXGIFactory1>::Adopt(Factory());
    chain.swapChain = ComRef<IDXGISwapChain1>::Adopt(
        SwapChain(chain.factory.get(), chain.device.get(), window, width, height));
    return chain;
  }

  // Any interface handed back is released, so a probe leaves no live object for TearDown's count.
  static bool Answers(IUnknown* object, const IID& iid) {
    IUnknown* answer = nullptr;
    const HRESULT result = object->QueryInterface(iid, reinterpret_cast<void**>(&answer));
    if (answer != nullptr) answer->Release();
    return result == S_OK;
  }

  static std::u16string Name(const WCHAR* text) { return std::u16string(text); }
};

TEST_F(Dxgi, ModulesAndEntriesFollowTheProfileAndTheTestsOverrides) {
  SetDeviceProfile(nullptr);
  EXPECT_EQ(LoadLibraryA("d3d11.dll"), nullptr);
  EXPECT_EQ(LoadLibraryA("dxgi.dll"), nullptr);

  DeviceProfile profile = d3d_test::TwoOutputProfile();
  profile.missingEntries = {"CreateDXGIFactory2"};
  Use(profile);
  HMODULE d3d11 = LoadLibraryA("d3d11.dll");
  // The upper-case name loads too, so module names match without regard to case.
  HMODULE dxgi = LoadLibraryA("DXGI.dll");
  ASSERT_NE(d3d11, nullptr);
  ASSERT_NE(dxgi, nullptr);
  EXPECT_EQ(GetProcAddress(d3d11, "D3D11CreateDevice"),
            reinterpret_cast<FARPROC>(&D3D11CreateDevice));
  // An entry listed in missingEntries is hidden even though the module loads.
  EXPECT_EQ(GetProcAddress(dxgi, "CreateDXGIFactory2"), nullptr);
  EXPECT_NE(GetProcAddress(dxgi, "CreateDXGIFactory1"), nullptr);
  // Overrides act on a module that is already loaded; ResetModuleOverrides in TearDown undoes
  // them.
  HideModuleEntry("dxgi.dll", "CreateDXGIFactory1");
  EXPECT_EQ(GetProcAddress(dxgi, "CreateDXGIFactory1"), nullptr);
  SetModulePresence("dxgi.dll", [](const std::string&) { return false; });
  EXPECT_EQ(LoadLibraryA("dxgi.dll"), nullptr);
  EXPECT_NE(LoadLibraryA("d3d11.dll"), nullptr);
  // d3d11.dll was loaded twice, so it is freed twice to balance.
  FreeLibrary(d3d11);
  FreeLibrary(d3d11);
  FreeLibrary(dxgi);
}

TEST_F(Dxgi, FactoriesAnswerTheVersionsTheProfileOffers) {
  struct Case {
    int version;
    bool one, two, six;
  };
  for (const Case& c : {Case{0, false, false, false}, Case{1, true, false, false},
                        Case{2, true, true, false}, Case{6, true, true, true}}) {
    DeviceProfile profile = d3d_test::TwoOutputProfile();
    // Versions 0, 1, 2 and 6 give, in turn, the base factory only, then Factory1, then up to
    // Factory2, then also Factory6.
    profile.factoryVersion = c.version;
    Use(profile);
    IDXGIFactory* factory = nullptr;
    ASSERT_EQ(CreateDXGIFactory(IID_IDXGIFactory, reinterpret_cast<void**>(&factory)), S_OK);
    EXPECT_EQ(Answers(factory, IID_IDXGIFactory1), c.one) << c.version;
    EXPECT_EQ(Answers(factory, IID_IDXGIFactory2), c.two) << c.version;
    EXPECT_EQ(Answers(factory, IID_IDXGIFactory6), c.six) << c.version;
    factory->Release();
    IDXGIFactory2* factory2 = nullptr;
    // Without Factory2 in the profile, CreateDXGIFactory2 fails with E_NOINTERFACE rather than
    // handing back a lower version.
    EXPECT_EQ(CreateDXGIFactory2(0, IID_IDXGIFactory2, reinterpret_cast<void**>(&factory2)),
              c.two ? S_OK : E_NOINTERFACE);
    if (factory2 != nullptr) factory2->Release();
  }
}

TEST_F(Dxgi, AdaptersAndOutputsDescribeTheProfile) {
  DeviceProfile profile = d3d_test::TwoOutputProfile();
  // adapterVersion 2 answers Adapter1 and Adapter2 but not 3 or 4. output1 false makes outputs
  // refuse IDXGIOutput1.
  profile.adapterVersion = 2;
  profile.output1 = false;
  Use(profile);
  IDXGIFactory1* factory = Factory();
  IDXGIAdapter* adapter = nullptr;
  ASSERT_EQ(factory->EnumAdapters(0, &adapter), S_OK);
  IDXGIAdapter* none = nullptr;
  EXPECT_EQ(factory->EnumAdapters(1, &none), DXGI_ERROR_NOT_FOUND);
  DXGI_ADAPTER_DESC desc{};
  ASSERT_EQ(adapter->GetDesc(&desc), S_OK);
  EXPECT_EQ(Name(desc.Description), u"Test adapter");
  EXPECT_EQ(desc.VendorId, 0x10DEu);
  EXPECT_EQ(desc.DedicatedVideoMemory >> 20, 256u);
  EXPECT_EQ(desc.AdapterLuid.LowPart, 0x42u);
  EXPECT_EQ(desc.AdapterLuid.HighPart, 1);
  EXPECT_TRUE(Answers(adapter, IID_IDXGIAdapter1));
  EXPECT_TRUE(Answers(adapter, IID_IDXGIAdapter2));
  EXPECT_FALSE(Answers(adapter, IID_IDXGIAdapter3));
  EXPECT_FALSE(Answers(adapter, IID_IDXGIAdapter4));

  IDXGIOutput* output = nullptr;
  ASSERT_EQ(adapter->EnumOutputs(1, &output), S_OK);
  DXGI_OUTPUT_DESC outputDesc{};
  ASSERT_EQ(output->GetDesc(&outputDesc), S_OK);
  EXPECT_EQ(Name(outputDesc.DeviceName), u"\\\\.\\DISPLAY2");
  EXPECT_EQ(outputDesc.DesktopCoordinates.left, 640);
  EXPECT_EQ(outputDesc.DesktopCoordinates.right, 1280);
  EXPECT_EQ(outputDesc.AttachedToDesktop, TRUE);
  EXPECT_FALSE(Answers(output, IID_IDXGIOutput1));
  output->Release();
  // An out-of-range index returns NOT_FOUND and nulls the out pointer.
  EXPECT_EQ(adapter->EnumOutputs(2, &output), DXGI_ERROR_NOT_FOUND);
  EXPECT_EQ(output, nullptr);

  // The device on this adapter asks for it by object.
  ID3D11Device* device = nullptr;
  // With an explicit adapter the driver type must be UNKNOWN: HARDWARE is refused with
  // E_INVALIDARG. A null level list with count 0 is accepted.
  EXPECT_EQ(D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                              D3D11_SDK_VERSION, &device, nullptr, nullptr),
            E_INVALIDARG);
  ASSERT_EQ(D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, nullptr, 0,
                              D3D11_SDK_VERSION, &device, nullptr, nullptr),
            S_OK);
  EXPECT_TRUE(Answers(device, IID_IDXGIDevice1));
  IDXGIDevice1* dxgiDevice = nullptr;
  device->QueryInterface(IID_IDXGIDevice1, reinterpret_cast<void**>(&dxgiDevice));
  // Latency 1 is stored and read back; 17 is refused.
  EXPECT_EQ(dxgiDevice->SetMaximumFrameLatency(1), S_OK);
  UINT latency = 0;
  dxgiDevice->GetMaximumFrameLatency(&latency);
  EXPECT_EQ(latency, 1u);
  EXPECT_EQ(dxgiDevice->SetMaximumFrameLatency(17), DXGI_ERROR_INVALID_CALL);
  dxgiDevice->Release();
  device->Release();
  adapter->Release();
  factory->Release();
}

TEST_F(Dxgi, GpuPreferenceOrdersAdaptersByTheirRanks) {
  DeviceProfile profile = d3d_test::TwoOutputProfile();
  // The first adapter is copied into three. The descriptions become "Adapter A/B/C", and ranks
  // A=2, B=0, C=1.
  profile.adapters.resize(3, profile.adapters[0]);
  const int ranks[] = {2, 0, 1};
  for (int i = 0; i < 3; ++i) {
    profile.adapters[i].description = std::u16string(u"Adapter ") + static_cast<char16_t>(u'A' + i);
    profile.adapters[i].performanceRank = ranks[i];
  }
  Use(profile);
  IDXGIFactory1* factory = Factory();
  IDXGIFactory6* factory6 = nullptr;
  ASSERT_EQ(factory->QueryInterface(IID_IDXGIFactory6, reinterpret_cast<void**>(&factory6)), S_OK);
  auto order = [&](DXGI_GPU_PREFERENCE preference) {
    std::u16string letters;
    IDXGIAdapter* adapter = nullptr;
    // Enumeration stops at the first call that does not return S_OK.
    for (UINT i = 0;
         factory6->EnumAdapterByGpuPreference(i, preference, IID_IDXGIAdapter,
                                              reinterpret_cast<void**>(&adapter)) == S_OK;
         ++i) {
      DXGI_ADAPTER_DESC desc{};
      adapter->GetDesc(&desc);
      // Index 8 is the letter after the eight characters of "Adapter ".
      letters += desc.Description[8];
      adapter->Release();
    }
    return letters;
  };
  // UNSPECIFIED keeps profile order. HIGH_PERFORMANCE sorts ranks ascending, B(0) C(1) A(2).
  // MINIMUM_POWER gives the reverse, A C B.
  EXPECT_EQ(order(DXGI_GPU_PREFERENCE_UNSPECIFIED), u"ABC");
  EXPECT_EQ(order(DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE), u"BCA");
  EXPECT_EQ(order(DXGI_GPU_PREFERENCE_MINIMUM_POWER), u"ACB");
  factory6->Release();
  factory->Release();
}

TEST_F(Dxgi, OutputsFromDisplaysFollowTheFakeDisplays) {
  std::vector<DisplayInfo> displays(2);
  displays[0].bounds = RECT{0, 0, 800, 600};
  displays[0].current = DisplayModeInfo{800, 600, 32, 50};
  displays[1].bounds = RECT{-1024, 0, 0, 768};
  displays[1].current = DisplayModeInfo{1024, 768, 32, 0};
  // The second display sits left of the first, at negative x. Monitors are collected in
  // enumeration order so output i can be matched to monitors[i].
  SetFakeDisplaysForTest(&displays);
  std::vector<HMONITOR> monitors;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, RECT*, LPARAM list) {
        reinterpret_cast<std::vector<HMONITOR>*>(list)->push_back(monitor);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&monitors));
  // The built-in profile takes its outputs from the fake displays in their order, naming each
  // DISPLAYn by index and carrying its bounds and monitor handle.
  Use(*BuiltInDeviceProfile("d3d11"));
  IDXGIFactory1* factory = Factory();
  IDXGIAdapter* adapter = nullptr;
  ASSERT_EQ(factory->EnumAdapters(0, &adapter), S_OK);
  for (UINT i = 0; i < 2; ++i) {
    IDXGIOutput* output = nullptr;
    ASSERT_EQ(adapter->EnumOutputs(i, &output), S_OK);
    DXGI_OUTPUT_DESC desc{};
    output->GetDesc(&desc);
    EXPECT_EQ(Name(desc.DeviceName), i == 0 ? u"\\\\.\\DISPLAY1" : u"\\\\.\\DISPLAY2");
    EXPECT_EQ(desc.DesktopCoordinates.left, displays[i].bounds.left);
    EXPECT_EQ(desc.DesktopCoordinates.bottom, displays[i].bounds.bottom);
    EXPECT_EQ(desc.Monitor, monitors[i]);
    output->Release();
  }
  IDXGIOutput* output = nullptr;
  EXPECT_EQ(adapter->EnumOutputs(2, &output), DXGI_ERROR_NOT_FOUND);
  adapter->Release();
  factory->Release();
  SetFakeDisplaysForTest(nullptr);
}

TEST_F(Dxgi, SwapChainsOnBothPathsNameTheirWindowAndOutput) {
  RecordingWindow window(WS_POPUP, 10, 20, 64, 48);
  ID3D11DeviceContext* context = nullptr;
  ID3D11Device* device = MakeDevice(&context);
  IDXGIFactory1* factory = Factory();

  DXGI_SWAP_CHAIN_DESC desc{};
  desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;  // width and height 0: the client's
  desc.SampleDesc = {1, 0};
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  desc.BufferCount = 2;
  desc.OutputWindow = window.get();
  desc.Windowed = TRUE;
  IDXGISwapChain* first = nullptr;
  ASSERT_EQ(factory->CreateSwapChain(device, &desc, &first), S_OK);
  DXGI_SWAP_CHAIN_DESC read{};
  first->GetDesc(&read);
  EXPECT_EQ(read.OutputWindow, window.get());
  // Width and height 0 took the window's 64 x 48 size.
  EXPECT_EQ(read.BufferDesc.Width, 64u);
  EXPECT_EQ(read.BufferDesc.Height, 48u);
  desc.BufferDesc.Format = DXGI_FORMAT_BC1_UNORM;
  IDXGISwapChain* refused = nullptr;
  // A block-compressed format cannot back a swap chain: the call is refused and the out pointer is
  // nulled.
  EXPECT_EQ(factory->CreateSwapChain(device, &desc, &refused), DXGI_ERROR_INVALID_CALL);
  EXPECT_EQ(refused, nullptr);

  IDXGISwapChain1* second = SwapChain(factory, device, window.get(), 32, 16);
  ASSERT_NE(second, nullptr);
  second->GetDesc(&read);
  EXPECT_EQ(read.OutputWindow, window.get());
  EXPECT_EQ(read.Windowed, TRUE);
  // 75 comes from the full-screen description's refresh rate.
  EXPECT_EQ(read.BufferDesc.RefreshRate.Numerator, 75u);
  ID3D11Texture2D* buffer = nullptr;
  ASSERT_EQ(second->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&buffer)), S_OK);
  D3D11_TEXTURE2D_DESC bufferDesc{};
  buffer->GetDesc(&bufferDesc);
  EXPECT_EQ(bufferDesc.Width, 32u);
  // Bind flags follow the buffer usage: render-target output plus shader input.
  EXPECT_EQ(bufferDesc.BindFlags, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
  buffer->Release();
  void* other = nullptr;
  // With DISCARD and two buffers, only buffer 0 is reachable; index 1 is refused.
  EXPECT_EQ(second->GetBuffer(1, IID_ID3D11Texture2D, &other), DXGI_ERROR_INVALID_CALL);

  auto outputName = [&] {
    IDXGIOutput* output = nullptr;
    if (second->GetContainingOutput(&output) != S_OK) return std::u16string(u"none");
    DXGI_OUTPUT_DESC outputDesc{};
    output->GetDesc(&outputDesc);
    output->Release();
    return Name(outputDesc.DeviceName);
  };
  EXPECT_EQ(outputName(), u"\\\\.\\DISPLAY1");
  // The window spans x 610..674: 30 pixels on the first output and 34 on the second.
  MoveWindow(window.get(), 610, 0, 64, 48, FALSE);  // mostly on the second output
  EXPECT_EQ(outputName(), u"\\\\.\\DISPLAY2");
  // Off both outputs, GetContainingOutput fails and the lambda reports "none".
  MoveWindow(window.get(), 5000, 5000, 64, 48, FALSE);
  EXPECT_EQ(outputName(), u"none");

  second->Release();
  first->Release();
  factory->Release();
  context->Release();
  device->Release();
}

// One pixel of a window's surface as red, green, blue.
std::vector<int> SurfacePixel(HWND window, int x, int y) {
  SDL_Surface* surface = SDL_GetWindowSurface(GetSdlWindow(window));
  Uint32 pixel = 0;
  // Assumes 4 bytes per pixel. SDL_GetRGB decodes in the surface's own format, so its channel
  // order does not matter here.
  std::memcpy(&pixel, static_cast<uint8_t*>(surface->pixels) + y * surface->pitch + x * 4, 4);
  Uint8 r = 0, g = 0, b = 0;
  SDL_GetRGB(pixel, surface->format, &r, &g, &b);
  return {r, g, b};
}

TEST_F(Dxgi, PresentStretchesBufferZeroIntoTheWindowAndTheCaptureList) {
  RecordingWindow window(WS_POPUP, 10, 20, 64, 48);
  Chain chain = MakeChain(window.get(), 2, 1);
  IDXGISwapChain1* swapChain = chain.swapChain.get();
  ID3D11Texture2D* buffer = nullptr;
  swapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&buffer));
  // A 2 x 1 R8G8B8A8 buffer: red then blue, row pitch 8 bytes.
  const uint8_t redBlue[8] = {0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0xFF};
  chain.context->UpdateSubresource(buffer, 0, nullptr, redBlue, 8, 0);
  buffer->Release();

  // The 2 x 1 buffer is stretched to the 64 x 48 window, so x 0..31 are red and x 32..63 are blue.
  // The captured frame has the window's size, not the buffer's.
  ASSERT_EQ(swapChain->Present(0, 0), S_OK);
  std::vector<CapturedFrame> frames = TakeCapturedFrames();
  ASSERT_EQ(frames.size(), 1u);
  const CapturedFrame& frame = frames[0];
  EXPECT_EQ(frame.window, window.get());
  ASSERT_EQ(frame.width, 64);
  ASSERT_EQ(frame.height, 48);
  auto at = [&](int x, int y) {
    const uint8_t* p = &frame.rgba[(size_t(y) * 64 + x) * 4];
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(at(0, 0), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(at(31, 47), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(at(32, 0), (std::vector<int>{0, 0, 255, 255}));
  EXPECT_EQ(at(63, 47), (std::vector<int>{0, 0, 255, 255}));
  EXPECT_EQ(SurfacePixel(window.get(), 31, 10), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(SurfacePixel(window.get(), 32, 10), (std::vector<int>{0, 0, 255}));

  // The list keeps the newest frames only.
  SetFrameCaptureLimit(2);
  for (int i = 0; i < 3; ++i) swapChain->Present(0, 0);
  frames = TakeCapturedFrames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[1].number, frames[0].number + 1);
  SetFrameCaptureLimit(8);
}

TEST_F(Dxgi, PresentReturnsTheProfilesCodeAndAnInjectedFaultFailsOneCall) {
  RecordingWindow window;
  DeviceProfile profile = d3d_test::TwoOutputProfile();
  profile.presentResult = DXGI_ERROR_DEVICE_REMOVED;
  Use(profile);
  {
    Chain chain = MakeChain(window.get(), 0, 0);
    // Present returns the profile's code and captures nothing.
    EXPECT_EQ(chain.swapChain->Present(0, 0), DXGI_ERROR_DEVICE_REMOVED);
    EXPECT_TRUE(TakeCapturedFrames().empty());
  }

  profile.presentResult = S_OK;
  // The fault fails the second Present once; the calls before and after it succeed.
  profile.faults = {DeviceFault{"IDXGISwapChain::Present", 2, DXGI_ERROR_DEVICE_RESET}};
  Use(profile);
  Chain chain = MakeChain(window.get(), 0, 0);
  IDXGISwapChain1* swapChain = chain.swapChain.get();
  EXPECT_EQ(swapChain->Present(0, 0), S_OK);
  EXPECT_EQ(swapChain->Present(0, 0), DXGI_ERROR_DEVICE_RESET);
  EXPECT_EQ(swapChain->Present(0, 0), S_OK);
  // A sync interval of 5 is refused. Only the two successful presents are captured.
  EXPECT_EQ(swapChain->Present(5, 0), DXGI_ERROR_INVALID_CALL);
  EXPECT_EQ(TakeCapturedFrames().size(), 2u);
}

TEST_F(Dxgi, ResizeBuffersWaitsForEveryReferenceAndTakesTheClientSize) {
  RecordingWindow window(WS_POPUP, 10, 20, 64, 48);
  Chain chain = MakeChain(window.get(), 16, 16);
  IDXGISwapChain1* swapChain = chain.swapChain.get();
  ID3D11DeviceContext* context = chain.context.get();
  ID3D11Texture2D* buffer = nullptr;
  swapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&buffer));
  ID3D11RenderTargetView* view = nullptr;
  chain.device->CreateRenderTargetView(buffer, nullptr, &view);
  context->OMSetRenderTargets(1, &view, nullptr);
  buffer->Release();
  view->Release();
  // The context still draws into it.
  EXPECT_EQ(swapChain->ResizeBuffers(2, 0, 0, DXGI_FORMAT_UNKNOWN, 0), DXGI_ERROR_INVALID_CALL);
  DXGI_SWAP_CHAIN_DESC desc{};
  swapChain->GetDesc(&desc);
  EXPECT_EQ(desc.BufferDesc.Width, 16u);
  context->OMSetRenderTargets(0, nullptr, nullptr);
  // A width and height of 0 take the 64 x 48 client size, and UNKNOWN keeps the existing format.
  ASSERT_EQ(swapChain->ResizeBuffers(2, 0, 0, DXGI_FORMAT_UNKNOWN, 0), S_OK);
  swapChain->GetDesc(&desc);
  EXPECT_EQ(desc.BufferDesc.Width, 64u);
  EXPECT_EQ(desc.BufferDesc.Height, 48u);
  EXPECT_EQ(desc.BufferDesc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
  // A count of 0 keeps the buffer count, while the size and format given here replace the old
  // ones.
  ASSERT_EQ(swapChain->ResizeBuffers(0, 40, 30, DXGI_FORMAT_B8G8R8A8_UNORM, 0), S_OK);
  swapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&buffer));
  D3D11_TEXTURE2D_DESC bufferDesc{};
  buffer->GetDesc(&bufferDesc);
  EXPECT_EQ(bufferDesc.Width, 40u);
  EXPECT_EQ(bufferDesc.Format, DXGI_FORMAT_B8G8R8A8_UNORM);
  buffer->Release();
  // One backing texture remains even with a buffer count of 2, and the buffers from earlier sizes
  // are gone.
  EXPECT_EQ(D3DLiveCount(D3DObjectKind::Texture2D), 1);
}

TEST_F(Dxgi, FullScreenTakesTheOutputAtTheBufferSizeAndGivesTheWindowBack) {
  // x 700 lies on the second output (640..1280), so going full screen moves the window to that
  // output's corner at the buffer's 320 x 240. Leaving full screen restores x 700 and width 64.
  RecordingWindow window(WS_POPUP, 700, 30, 64, 48);
  Chain chain = MakeChain(window.get(), 320, 240);
  IDXGISwapChain1* swapChain = chain.swapChain.get();
  ASSERT_EQ(swapChain->SetFullscreenState(TRUE, nullptr), S_OK);
  DXGI_SWAP_CHAIN_DESC desc{};
  swapChain->GetDesc(&desc);
  EXPECT_EQ(desc.Windowed, FALSE);
  RECT rect{};
  GetWindowRect(window.get(), &rect);
  EXPECT_EQ(rect.left, 640);  // the second output's corner
  EXPECT_EQ(rect.top, 0);
  EXPECT_EQ(rect.right - rect.left, 320);
  EXPECT_EQ(rect.bottom - rect.top, 240);
  ASSERT_EQ(swapChain->SetFullscreenState(FALSE, nullptr), S_OK);
  swapChain->GetDesc(&desc);
  EXPECT_EQ(desc.Windowed, TRUE);
  GetWindowRect(window.get(), &rect);
  EXPECT_EQ(rect.left, 700);
  EXPECT_EQ(rect.right - rect.left, 64);
}

uint64_t PresentTicks() {
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  return static_cast<uint64_t>(now.QuadPart);
}

TEST_F(Dxgi, VerticalBlanksFallOnTheTestClockAtTheRefreshRateOrThePattern) {
  IDXGIFactory1* factory = Factory();
  IDXGIAdapter* adapter = nullptr;
  factory->EnumAdapters(0, &adapter);
  IDXGIOutput* output = nullptr;  // 60 Hz
  adapter->EnumOutputs(0, &output);
  TestClockFreeze();
  TestClockSetSleepAdvances(true);
  const uint64_t start = PresentTicks();
  output->WaitForVBlank();
  const uint64_t first = PresentTicks();
  output->WaitForVBlank();
  const uint64_t second = PresentTicks();
  // Blank n falls at tick n x 10,000,000 / 60, rounded down.
  const uint64_t n = (first * 60 + 9999999) / 10000000;
  EXPECT_EQ(first, n * 10000000 / 60);
  EXPECT_GT(first, start);
  // At 60 Hz a blank interval is 166666.67 ticks, so the first wait ends at most one interval
  // after start.
  EXPECT_LE(first - start, 166667u);
  EXPECT_EQ(second, (n + 1) * 10000000 / 60);

  // A pattern of 16 ms and 17.5 ms repeats from the clock's start.
  DeviceProfile profile = d3d_test::TwoOutputProfile();
  // 16 ms and 17.5 ms are 160000 and 175000 ticks, a 335000-tick cycle counted from the clock's
  // start. Blanks therefore fall on a multiple of 335000 or 160000 past one.
  profile.vblankIntervalsMicroseconds = {16000, 17500};
  Use(profile);
  // This wait lands on the new pattern before any measurement is taken.
  output->WaitForVBlank();
  std::vector<uint64_t> blanks;
  for (int i = 0; i < 4; ++i) {
    output->WaitForVBlank();
    blanks.push_back(PresentTicks());
  }
  for (uint64_t blank : blanks) EXPECT_TRUE(blank % 335000 == 0 || blank % 335000 == 160000);
  // Two consecutive intervals make one cycle and differ from each other, and blanks two apart are
  // one full cycle apart.
  EXPECT_EQ(blanks[1] - blanks[0] + blanks[2] - blanks[1], 335000u);
  EXPECT_NE(blanks[1] - blanks[0], blanks[2] - blanks[1]);
  EXPECT_EQ(blanks[3] - blanks[1], 335000u);
  output->Release();
  adapter->Release();
  factory->Release();
}

TEST_F(Dxgi, PresentWaitsItsSyncIntervalInBlanks) {
  RecordingWindow window(WS_POPUP, 10, 20, 64, 48);
  Chain chain = MakeChain(window.get(), 0, 0);
  IDXGISwapChain1* swapChain = chain.swapChain.get();
  TestClockFreeze();
  TestClockSetSleepAdvances(true);
  // Sync interval 1 ends on blank n. Interval 2 then ends two blanks later, at n + 2, and interval
  // 0 returns without advancing the clock. Each captured frame records its interval.
  swapChain->Present(1, 0);
  const uint64_t first = PresentTicks();
  swapChain->Present(2, 0);
  const uint64_t later = PresentTicks();
  const uint64_t n = (first * 60 + 9999999) / 10000000;
  EXPECT_EQ(later, (n + 2) * 10000000 / 60);
  swapChain->Present(0, 0);
  EXPECT_EQ(PresentTicks(), later);
  std::vector<CapturedFrame> frames = TakeCapturedFrames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[1].syncInterval, 2u);
}

TEST_F(Dxgi, ACallOffTheSwapChainsThreadIsReported) {
  RecordingWindow window;
  Chain chain = MakeChain(window.get(), 0, 0);
  IDXGISwapChain1* swapChain = chain.swapChain.get();
  // GetDesc is called from another thread. Taking the violation here empties the list, so
  // TearDown's check passes.
  std::thread([&] {
    DXGI_SWAP_CHAIN_DESC desc{};
    swapChain->GetDesc(&desc);
  }).join();
  EXPECT_EQ(TakeD3DThreadViolations(),
            std::vector<std::string>{
                "IDXGISwapChain::GetDesc called off the thread that made the object"});
}

}  // namespace
