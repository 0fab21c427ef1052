// The Direct3D 9 interface wrappers: presence tests, forwarding of worker
// calls to the main thread, the buffer creators, the cooperative-level answer
// and the multisample fit.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "AsyncLoad.h"
#include "Direct3D9/D3D9Device.h"
#include "Graphics/GraphicsScreen.h"
#include "Window/WindowSettings.h"
#include "platform/d3d9/D3D9StandIn.h"
#include "tests/platform/d3d/D3DTestSupport.h"
#include "tests/support/AsyncPool.h"
#include "tests/support/RecordingWindow.h"

namespace {

using namespace platform;

// Takes the two-output test profile and narrows it to the d3d9 module and the standard Direct3D 9
// profile, so every test here, and each fit case after it clears the multisample table, starts
// from the same devices.
DeviceProfile D3D9Profile() {
  DeviceProfile profile = d3d_test::TwoOutputProfile();
  profile.modules = {"d3d9.dll"};
  profile.d3d9 = StandardD3D9Profile(true);
  return profile;
}

// Each test starts windowed on the Direct3D 9 profile; TearDown undoes whatever the test left in
// the shared interface set, window settings and screen state, so no test sees another's objects.
class D3D9Interface : public d3d_test::D3DTest {
 protected:
  void SetUp() override {
    D3DTest::SetUp();
    Use(D3D9Profile());
    WindowSettings.windowed = 1;
  }
  void TearDown() override {
    // The device goes before the Direct3D object that made it; the set is then emptied so a later
    // test's presence checks start at zero.
    if (D3D9Interfaces.device != nullptr) D3D9Interfaces.device->Release();
    if (D3D9Interfaces.direct3d != nullptr) D3D9Interfaces.direct3d->Release();
    D3D9Interfaces = D3D9InterfaceSet{};
    WindowSettings = WindowSettingsState{};
    GraphicsScreen = GraphicsScreenState{};
    EXPECT_EQ(TakeD3DStandInErrors(), std::vector<std::string>{});
    D3DTest::TearDown();
  }

  // The set's Direct3D object (9Ex), and with `device` its device.
  void UseDirect3D(bool device) {
    IDirect3D9Ex* direct3d = nullptr;
    ASSERT_EQ(Direct3DCreate9Ex(D3D_SDK_VERSION, &direct3d), D3D_OK);
    D3D9Interfaces.direct3d = direct3d;
    // One 9Ex object fills both pointers, so the plain and the 9Ex presence answers change
    // together.
    D3D9Interfaces.direct3d9Ex = direct3d;
    if (!device) return;
    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferWidth = 32;
    parameters.BackBufferHeight = 32;
    parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    // The device presents to the fixture's window, and its 32 by 32 back buffer is all the tests
    // here need.
    parameters.hDeviceWindow = window_.get();
    parameters.Windowed = TRUE;
    IDirect3DDevice9Ex* made = nullptr;
    ASSERT_EQ(direct3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, window_.get(),
                                       D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters, nullptr,
                                       &made),
              D3D_OK);
    D3D9Interfaces.device = made;
    D3D9Interfaces.device9Ex = made;
  }

  RecordingWindow window_{WS_POPUP, 10, 20, 32, 32};
};

// Each presence answer is 0 before the helper runs and 1 after it makes the Direct3D object and
// the device.
TEST_F(D3D9Interface, PresenceFollowsTheObjects) {
  EXPECT_EQ(D3D9_HasDirect3D(), 0);
  EXPECT_EQ(D3D9_HasDirect3D9Ex(), 0);
  EXPECT_EQ(D3D9_HasDevice(), 0);
  UseDirect3D(true);
  EXPECT_EQ(D3D9_HasDirect3D(), 1);
  EXPECT_EQ(D3D9_HasDirect3D9Ex(), 1);
  EXPECT_EQ(D3D9_HasDevice(), 1);
}

TEST_F(D3D9Interface, BufferCreatorsAnswerZeroOrMinusOneAndNeedTheDevice) {
  ResetD3DObservation();
  IDirect3DVertexBuffer9* vertices = nullptr;
  IDirect3DIndexBuffer9* indices = nullptr;
  // With no device both creators answer -1 and leave the out pointer null.
  EXPECT_EQ(D3D9Dev_CreateVertexBufferAsync(64, 0, D3DFVF_XYZ, D3DPOOL_DEFAULT, &vertices, 0), -1);
  EXPECT_EQ(D3D9Dev_CreateIndexBufferAsync(64, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &indices, 0),
            -1);
  EXPECT_EQ(vertices, nullptr);

  UseDirect3D(true);
  ASSERT_EQ(D3D9Dev_CreateVertexBufferAsync(64, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &vertices, 0), 0);
  ASSERT_EQ(D3D9Dev_CreateIndexBufferAsync(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, 0),
            0);
  // Lock and unlock reach the right interface for either kind.
  void* data = nullptr;
  ASSERT_EQ(D3D9Buffer_Lock(vertices, 0, 0, &data, 0), D3D_OK);
  // A lock size of 0 maps the whole buffer, so byte 63 is the last byte of the 64-byte vertex
  // buffer.
  static_cast<unsigned char*>(data)[63] = 5;
  EXPECT_EQ(D3D9Buffer_Unlock(vertices), D3D_OK);
  ASSERT_EQ(D3D9Buffer_LockAsync(indices, 0, 0, &data, 0, 0), D3D_OK);
  EXPECT_EQ(D3D9Buffer_UnlockAsync(indices, 0), D3D_OK);
  IDirect3DIndexBuffer9* refused = nullptr;
  // A zero-size index buffer is refused, and the creator turns the refusal into -1.
  EXPECT_EQ(D3D9Dev_CreateIndexBufferAsync(0, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &refused, 0),
            -1);
  // The answer is the count of references left, so 0 means the buffer was let go.
  EXPECT_EQ(D3D9_ReleaseAsync(vertices, 0), 0u);
  EXPECT_EQ(D3D9_ReleaseAsync(indices, 0), 0u);
  TakeD3DStandInErrors();
}

// Only an OK answer gives 0: a lost device and one that may be reset both give 1.
TEST_F(D3D9Interface, CooperativeLevelIsOneForAnyAnswerButOk) {
  UseDirect3D(true);
  EXPECT_EQ(D3D9Dev_TestCooperativeLevel(), 0);
  LoseD3D9Devices();
  EXPECT_EQ(D3D9Dev_TestCooperativeLevel(), 1);
  LetLostD3D9DevicesReset();
  EXPECT_EQ(D3D9Dev_TestCooperativeLevel(), 1);
}

TEST_F(D3D9Interface, WorkerCallsRunOnTheMainThread) {
  UseDirect3D(true);
  TestASyncLoadPool pool(1);
  std::atomic<bool> done{false};
  // Starting at -2 tells a call that never ran apart from one that answered -1.
  std::atomic<int> results[7] = {-2, -2, -2, -2, -2, -2, -2};
  std::atomic<unsigned> released{99};
  // Count 8 with quality 0 is offered by the standard profile, so the fit should leave both
  // unchanged.
  D3DMULTISAMPLE_TYPE count = 8;
  DWORD quality = 0;
  IDirect3DTexture9* texture = nullptr;
  std::function<void()> load = [&] {
    results[0] = D3D9Dev_CreateTextureAsync(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                            &texture, nullptr, 1);
    D3DLOCKED_RECT locked{};
    results[1] = D3D9Tex_LockRectAsync(texture, 0, &locked, nullptr, 0, 1);
    // Stored as A8R8G8B8, 0xFF102030 reads back as red 0x10, green 0x20 and blue 0x30, which the
    // checks after the body expect.
    if (locked.pBits != nullptr) static_cast<unsigned*>(locked.pBits)[0] = 0xFF102030u;
    results[2] = D3D9Tex_UnlockRectAsync(texture, 0, 1);
    IDirect3DSurface9* level = nullptr;
    results[3] = D3D9Tex_GetSurfaceLevelAsync(texture, 0, &level, 7);
    if (level != nullptr) D3D9_ReleaseAsync(level, 1);
    IDirect3DVertexBuffer9* buffer = nullptr;
    results[4] = D3D9Dev_CreateVertexBufferAsync(32, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &buffer, 1);
    results[5] = static_cast<int>(D3D9_ReleaseAsync(buffer, 1));
    results[6] = D3D9Obj_FitMultiSampleSettingAsync(D3DFMT_X8R8G8B8, &count, &quality, 0, 1);
    done = true;
  };
  // The body runs on the pool's worker; ServeUntil has this thread serve the forwarded calls until
  // the worker sets done, and returns false if it gives up.
  QueueBody(&load);
  ASSERT_TRUE(ServeUntil([&] { return done.load(); }));
  for (int result : {0, 1, 2, 3, 4, 5, 6}) EXPECT_EQ(results[result], 0) << result;
  EXPECT_EQ(count, 8u);
  EXPECT_EQ(quality, 0u);
  Rgba8Image pixels;
  ASSERT_TRUE(ReadD3D9TextureLevelRGBA8(texture, 0, 0, &pixels));
  EXPECT_EQ(pixels.pixels[0], 0x10);
  EXPECT_EQ(pixels.pixels[2], 0x30);
  D3D9_ReleaseAsync(texture, 0);
  // The device gone by the time the main thread serves the request: -1.
  IDirect3DDevice9* device = D3D9Interfaces.device;
  D3D9Interfaces.device = nullptr;
  done = false;
  std::function<void()> late = [&] {
    IDirect3DVertexBuffer9* buffer = nullptr;
    results[0] = D3D9Dev_CreateVertexBufferAsync(32, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &buffer, 1);
    done = true;
  };
  QueueBody(&late);
  ASSERT_TRUE(ServeUntil([&] { return done.load(); }));
  EXPECT_EQ(results[0], -1);
  D3D9Interfaces.device = device;
}

// Each case lists the multisample counts offered, with their quality levels, for the X8R8G8B8
// colour format and the D16 depth format, the count and quality asked for, the exact flag, and the
// expected answer and fitted pair.
struct FitCase {
  const char* name;
  std::vector<std::pair<D3DMULTISAMPLE_TYPE, DWORD>> color;  // counts offered, with levels
  std::vector<std::pair<D3DMULTISAMPLE_TYPE, DWORD>> depth;
  D3DMULTISAMPLE_TYPE count;
  DWORD quality;
  int exact;
  int result;
  D3DMULTISAMPLE_TYPE fittedCount;
  DWORD fittedQuality;
};

// As in "depth lower than colour": 8 and 4 are offered for colour but only 4 for depth, so 8 falls
// to 4 and quality 9 falls to the lower level count minus one, min(3, 2) - 1 = 1; an exact request
// both formats do not offer answers -1 and sets quality to 0.
TEST_F(D3D9Interface, FitLowersCountAndQualityToWhatBothFormatsOffer) {
  const FitCase cases[] = {
      {"count 1 unsupported", {}, {{1, 1}}, 1, 3, 0, 0, 0, 0},
      {"count 1 unsupported, exact", {}, {{1, 1}}, 1, 3, 1, -1, 1, 0},
      {"depth lower than colour", {{8, 4}, {4, 3}}, {{4, 2}}, 8, 9, 0, 0, 4, 1},
      {"colour lower, quality kept", {{2, 5}}, {{2, 8}}, 4, 3, 0, 0, 2, 3},
      {"exact and offered", {{4, 2}}, {{4, 2}}, 4, 1, 1, 0, 4, 1},
      {"exact refused by depth", {{4, 2}}, {{2, 2}}, 4, 1, 1, -1, 4, 0},
      {"depth offers none", {{4, 2}}, {}, 4, 1, 0, 0, 0, 0},
  };
  for (const FitCase& c : cases) {
    DeviceProfile profile = D3D9Profile();
    // Emptying the table first leaves only the case's own entries offered.
    profile.d3d9->multisampleLevels.clear();
    for (auto [count, levels] : c.color) {
      profile.d3d9->multisampleLevels[{D3DFMT_X8R8G8B8, count}] = levels;
    }
    for (auto [count, levels] : c.depth) {
      profile.d3d9->multisampleLevels[{D3DFMT_D16, count}] = levels;
    }
    Use(profile);
    UseDirect3D(false);
    D3DMULTISAMPLE_TYPE count = c.count;
    DWORD quality = c.quality;
    // A flag of 2 is no worker's: checked at once, with no pool to forward to.
    EXPECT_EQ(D3D9Obj_FitMultiSampleSettingAsync(D3DFMT_X8R8G8B8, &count, &quality, c.exact, 2),
              c.result)
        << c.name;
    EXPECT_EQ(count, c.fittedCount) << c.name;
    EXPECT_EQ(quality, c.fittedQuality) << c.name;
    // Each case makes its own Direct3D object, so it is released here before the next case's Use
    // and UseDirect3D overwrite the set.
    D3D9Interfaces.direct3d->Release();
    D3D9Interfaces = D3D9InterfaceSet{};
  }
}

// The logged arguments are adapter, device type, format (22 is X8R8G8B8), windowed flag and count;
// the windowed flag is 1 when windowed or in full-screen mode 0, and 0 in full-screen mode 1.
TEST_F(D3D9Interface, FitAsksWindowedOnlyWhenWindowedOrWithoutAFullScreenMode) {
  UseDirect3D(false);
  SetD3DCallLogEnabled(true);
  struct Mode {
    int windowed;
    int fullScreenMode;
    const char* arguments;
  };
  for (Mode mode : {Mode{1, 2, "0 1 22 1 4"}, Mode{0, 0, "0 1 22 1 4"}, Mode{0, 1, "0 1 22 0 4"}}) {
    WindowSettings.windowed = mode.windowed;
    GraphicsScreen.fullScreenMode = mode.fullScreenMode;
    // Taking the log before each fit leaves the fit's own query as calls[0].
    TakeD3DCallLog();
    D3DMULTISAMPLE_TYPE count = 4;
    DWORD quality = 0;
    D3D9Obj_FitMultiSampleSetting(D3DFMT_X8R8G8B8, &count, &quality, 0);
    const std::vector<D3DCall> calls = TakeD3DCallLog();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].method, "IDirect3D9::CheckDeviceMultiSampleType");
    EXPECT_EQ(calls[0].arguments, mode.arguments);
  }
}

}  // namespace
