// The Direct3D 9 stand-in: the module by the profile, creation per
// vertex-processing flag and try, the queries, resources with the pool and
// usage rules, locks, the copies between pools, device loss, live counts and
// the thread check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/Modules.h"
#include "platform/d3d/ShaderBlob.h"
#include "platform/d3d/ShaderFunctors.h"
#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/D3D9StandIn.h"
#include "platform/gdi/Dib.h"
#include "platform/user/Displays.h"
#include "tests/platform/d3d/D3DTestSupport.h"
#include "tests/support/RecordingWindow.h"

namespace {

using namespace platform;
using d3d_test::D3DTest;
using Bytes = std::vector<uint8_t>;

// Checks the Direct3D 9 interfaces the platform serves when the active DeviceProfile offers
// d3d9.dll: module loading, object and device creation, adapter queries, resource pools and locks,
// copies, device loss, state ranges, fixed-function and shader drawing, GDI contexts and swap
// chains. D3D9Test installs the profile before each test and clears module overrides and captured
// frames after it. D3D9Device adds a Direct3D object and a windowed device, and at teardown it
// demands that the logged refusals equal expectedRefusals_ in order. D3D9Draw renders into a 34 x
// 34 target inside an open scene and reads pixels back through system memory. D3D9SmallScreen
// rebuilds the device on a 128 x 96 display.
DeviceProfile D3D9Profile() {
  // Starting from the two-output profile gives the adapter count of 2 and the second adapter's
  // DISPLAY2 name that the query test reads; only d3d9.dll is offered as a module.
  DeviceProfile profile = d3d_test::TwoOutputProfile();
  profile.modules = {"d3d9.dll"};
  // Passing false instead, as the shader-refusal test does, builds the card that runs no shader
  // 2.0 code; every other test uses this true form.
  profile.d3d9 = StandardD3D9Profile(true);
  return profile;
}

// The default 32 x 32 matches every RecordingWindow these tests create. The full-screen test
// passes other sizes and then sets Windowed to FALSE on the result.
D3DPRESENT_PARAMETERS WindowedParameters(HWND window, UINT width = 32, UINT height = 32) {
  D3DPRESENT_PARAMETERS parameters{};
  parameters.BackBufferWidth = width;
  parameters.BackBufferHeight = height;
  parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
  parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
  parameters.hDeviceWindow = window;
  parameters.Windowed = TRUE;
  parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  return parameters;
}

class D3D9Test : public D3DTest {
 protected:
  void SetUp() override {
    D3DTest::SetUp();
    // The base set-up runs first, then this profile is installed; a test may replace it with
    // another Use call before creating objects.
    Use(D3D9Profile());
  }
  void TearDown() override {
    // Hidden module entries must not outlive the test, or a later test's GetProcAddress would miss
    // an export.
    ResetModuleOverrides();
    // Frames left over from any Present are drained so the next test's TakeCapturedFrames starts
    // empty.
    TakeCapturedFrames();
    D3DTest::TearDown();
  }

  // Uses EXPECT rather than ASSERT because gtest's fatal assertions only work in functions
  // returning void. A refused creation therefore returns nullptr, and callers follow with
  // ASSERT_NE. Each call builds fresh 32 x 32 windowed parameters, and the flags pick the
  // vertex-processing mode, hardware by default.
  IDirect3DDevice9Ex* MakeDevice(IDirect3D9Ex* direct3d, HWND window,
                                 DWORD flags = D3DCREATE_HARDWARE_VERTEXPROCESSING) {
    D3DPRESENT_PARAMETERS parameters = WindowedParameters(window);
    IDirect3DDevice9Ex* device = nullptr;
    EXPECT_EQ(direct3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, window, flags, &parameters, nullptr,
                                       &device),
              D3D_OK);
    return device;
  }
};

// A device on a window, for the resource tests.
class D3D9Device : public D3D9Test {
 protected:
  void SetUp() override {
    D3D9Test::SetUp();
    // The Ex entry point is used so device_ is an IDirect3DDevice9Ex, which Ex calls such as
    // SetMaximumFrameLatency need.
    ASSERT_EQ(Direct3DCreate9Ex(D3D_SDK_VERSION, &direct3d_), D3D_OK);
    device_ = MakeDevice(direct3d_, window_.get());
    ASSERT_NE(device_, nullptr);
  }
  void TearDown() override {
    // The device goes before the Direct3D object that made it. Either may be null if SetUp stopped
    // early, or if a test released device_ and cleared it itself.
    if (device_ != nullptr) device_->Release();
    if (direct3d_ != nullptr) direct3d_->Release();
    // The refusal log gathers every logged refusal of the test and must match expectedRefusals_
    // exactly and in call order. A test that provokes a logged refusal has to list it, and an
    // empty list demands that nothing was logged.
    EXPECT_EQ(TakeD3DStandInErrors(), expectedRefusals_);
    D3D9Test::TearDown();
  }

  // On a refused creation the failure is recorded and nullptr is returned.
  IDirect3DSurface9* Plain(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool) {
    IDirect3DSurface9* surface = nullptr;
    EXPECT_EQ(device_->CreateOffscreenPlainSurface(width, height, format, pool, &surface, nullptr),
              D3D_OK);
    return surface;
  }
  // Creates a single-sample render target that is not lockable (the FALSE argument). Its pixels
  // are read only by copying into a SYSTEMMEM surface with GetRenderTargetData.
  IDirect3DSurface9* Target(UINT width, UINT height, D3DFORMAT format = D3DFMT_A8R8G8B8) {
    IDirect3DSurface9* surface = nullptr;
    EXPECT_EQ(device_->CreateRenderTarget(width, height, format, D3DMULTISAMPLE_NONE, 0, FALSE,
                                          &surface, nullptr),
              D3D_OK);
    return surface;
  }
  // Writes `bytes` row by row into a lockable surface.
  static void Fill(IDirect3DSurface9* surface, const Bytes& bytes, UINT rowBytes) {
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), D3D_OK);
    // Source rows are packed at rowBytes, while destination rows step by the lock's Pitch, which
    // may be wider. The loop runs while a row starts inside `bytes`, so callers pass a multiple of
    // rowBytes. Example: a 64-byte pattern at 16 bytes a row fills the four rows of a 4 x 4
    // A8R8G8B8 surface.
    for (size_t row = 0; row * rowBytes < bytes.size(); ++row) {
      std::memcpy(static_cast<uint8_t*>(locked.pBits) + row * locked.Pitch,
                  bytes.data() + row * rowBytes, rowBytes);
    }
    surface->UnlockRect();
  }
  // Reads `rows` rows of `rowBytes` each into one packed vector, dropping any padding the Pitch
  // adds. A refused read-only lock yields an empty vector and records nothing here.
  static Bytes Contents(IDirect3DSurface9* surface, UINT rowBytes, UINT rows) {
    D3DLOCKED_RECT locked{};
    Bytes bytes;
    if (surface->LockRect(&locked, nullptr, D3DLOCK_READONLY) != D3D_OK) return bytes;
    for (UINT row = 0; row < rows; ++row) {
      // size_t{row} widens before the multiply, so the offset is computed in size_t.
      const auto* start = static_cast<const uint8_t*>(locked.pBits) + size_t{row} * locked.Pitch;
      bytes.insert(bytes.end(), start, start + rowBytes);
    }
    surface->UnlockRect();
    return bytes;
  }
  // Byte i is i x 7 + 1 modulo 256, so neighbouring bytes differ and bytes 0 to 72 are never zero.
  // An untouched zeroed pixel therefore cannot pass for copied data. Example: bytes 0 to 3 are 1,
  // 8, 15 and 22, and byte 37 wraps from 260 to 4.
  static Bytes Counting(size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    return bytes;
  }

  // A 32 x 32 popup at (10, 20). The front-buffer test finds the device's picture at exactly this
  // place on the screen, from (10, 20) to (41, 51).
  RecordingWindow window_{WS_POPUP, 10, 20, 32, 32};
  IDirect3D9Ex* direct3d_ = nullptr;
  IDirect3DDevice9Ex* device_ = nullptr;
  // Set by a test, usually at its end, to the refusal messages it expects in order; TearDown
  // checks it.
  std::vector<std::string> expectedRefusals_;
};

TEST_F(D3D9Test, TheModuleAnswersOnlyForAProfileThatOffersIt) {
  // With no profile at all the module does not load, and a profile without the d3d9 entry refuses
  // it too.
  SetDeviceProfile(nullptr);
  EXPECT_EQ(LoadLibraryA("d3d9.dll"), nullptr);
  DeviceProfile withoutD3D9 = d3d_test::TwoOutputProfile();
  Use(withoutD3D9);
  EXPECT_EQ(LoadLibraryA("d3d9.dll"), nullptr);

  Use(D3D9Profile());
  HMODULE module = LoadLibraryA("d3d9.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_NE(GetProcAddress(module, "Direct3DCreate9"), nullptr);
  EXPECT_NE(GetProcAddress(module, "Direct3DCreate9Ex"), nullptr);
  // Hiding one export leaves the other visible; TearDown's ResetModuleOverrides removes the hiding
  // for later tests.
  HideModuleEntry("d3d9.dll", "Direct3DCreate9Ex");
  EXPECT_EQ(GetProcAddress(module, "Direct3DCreate9Ex"), nullptr);
  EXPECT_NE(GetProcAddress(module, "Direct3DCreate9"), nullptr);
  FreeLibrary(module);

  // Any version other than D3D_SDK_VERSION makes Direct3DCreate9 return nullptr; the right one
  // yields an object.
  EXPECT_EQ(Direct3DCreate9(31), nullptr);
  IDirect3D9* direct3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(direct3d, nullptr);
  direct3d->Release();
}

TEST_F(D3D9Test, NineExFollowsTheProfileAndOneObjectAnswersBothInterfaces) {
  IDirect3D9Ex* ex = nullptr;
  ASSERT_EQ(Direct3DCreate9Ex(D3D_SDK_VERSION, &ex), D3D_OK);
  IDirect3D9* plain = nullptr;
  // QueryInterface for IID_IDirect3D9 hands back the same object, so the pointer equals the Ex
  // pointer cast to its base. The reference it adds is dropped by plain->Release before ex's own.
  ASSERT_EQ(ex->QueryInterface(IID_IDirect3D9, reinterpret_cast<void**>(&plain)), S_OK);
  EXPECT_EQ(static_cast<IDirect3D9*>(ex), plain);
  plain->Release();
  ex->Release();

  DeviceProfile profile = D3D9Profile();
  // With ex switched off, the Ex entry point fails with D3DERR_NOTAVAILABLE and writes nullptr. A
  // plain object then answers E_NOINTERFACE for the Ex interface, so only Direct3DCreate9 still
  // yields an object.
  profile.d3d9->ex = false;
  Use(profile);
  EXPECT_EQ(Direct3DCreate9Ex(D3D_SDK_VERSION, &ex), D3DERR_NOTAVAILABLE);
  EXPECT_EQ(ex, nullptr);
  IDirect3D9* direct3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(direct3d, nullptr);
  EXPECT_EQ(direct3d->QueryInterface(IID_IDirect3D9Ex, reinterpret_cast<void**>(&ex)),
            E_NOINTERFACE);
  direct3d->Release();
}

TEST_F(D3D9Test, CreationFollowsTheProfilePerFlagAndTry) {
  DeviceProfile profile = D3D9Profile();
  // createResults maps a vertex-processing flag to a queue of results handed out one per creation
  // try with that flag; once a queue is used up, creation with that flag succeeds. Trace: hardware
  // gives NOTAVAILABLE, mixed gives INVALIDCALL, and hardware again gives OUTOFVIDEOMEMORY.
  // Software has no queue and succeeds. The later hardware-with-pure-device try and the second
  // mixed try succeed once their queues are spent.
  profile.d3d9->createResults[D3DCREATE_HARDWARE_VERTEXPROCESSING] = {D3DERR_NOTAVAILABLE,
                                                                      D3DERR_OUTOFVIDEOMEMORY};
  profile.d3d9->createResults[D3DCREATE_MIXED_VERTEXPROCESSING] = {D3DERR_INVALIDCALL};
  Use(profile);
  RecordingWindow window(WS_POPUP, 0, 0, 32, 32);
  IDirect3D9* direct3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(direct3d, nullptr);
  auto create = [&](DWORD flags) {
    D3DPRESENT_PARAMETERS parameters = WindowedParameters(window.get());
    IDirect3DDevice9* device = nullptr;
    const HRESULT result =
        direct3d->CreateDevice(0, D3DDEVTYPE_HAL, window.get(), flags, &parameters, &device);
    // A device pointer must come back exactly when the result is D3D_OK, so a failed try never
    // leaves a device behind.
    EXPECT_EQ(result == D3D_OK, device != nullptr);
    if (device != nullptr) device->Release();
    return result;
  };
  EXPECT_EQ(create(D3DCREATE_HARDWARE_VERTEXPROCESSING), D3DERR_NOTAVAILABLE);
  EXPECT_EQ(create(D3DCREATE_MIXED_VERTEXPROCESSING), D3DERR_INVALIDCALL);
  EXPECT_EQ(create(D3DCREATE_HARDWARE_VERTEXPROCESSING), D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(create(D3DCREATE_SOFTWARE_VERTEXPROCESSING), D3D_OK);
  EXPECT_EQ(create(D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE), D3D_OK);
  EXPECT_EQ(create(D3DCREATE_MIXED_VERTEXPROCESSING), D3D_OK);
  // Exactly one processing flag.
  EXPECT_EQ(create(0), D3DERR_INVALIDCALL);
  EXPECT_EQ(create(D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_SOFTWARE_VERTEXPROCESSING),
            D3DERR_INVALIDCALL);
  direct3d->Release();
}

TEST_F(D3D9Test, QueriesAnswerFromTheProfile) {
  DeviceProfile profile = D3D9Profile();
  // A depth mismatch pair makes CheckDepthStencilMatch refuse that render-target and depth format
  // pair. The A8R8G8B8 target with the same depth format still matches below.
  profile.d3d9->depthMismatches.push_back({D3DFMT_R5G6B5, D3DFMT_D24S8});
  Use(profile);
  IDirect3D9* direct3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(direct3d, nullptr);
  // Two adapters, one per output of the two-output profile.
  EXPECT_EQ(direct3d->GetAdapterCount(), 2u);

  D3DADAPTER_IDENTIFIER9 identifier{};
  // Adapter 1 reports the second output's GDI device name. Ordinal 2 is one past the last adapter
  // and is refused.
  ASSERT_EQ(direct3d->GetAdapterIdentifier(1, 0, &identifier), D3D_OK);
  EXPECT_STREQ(identifier.Description, "RuRaz Direct3D 9 stand-in");
  EXPECT_STREQ(identifier.DeviceName, "\\\\.\\DISPLAY2");
  EXPECT_EQ(identifier.VendorId, 0x10DEu);
  EXPECT_EQ(direct3d->GetAdapterIdentifier(2, 0, &identifier), D3DERR_INVALIDCALL);

  D3DCAPS9 caps{};
  ASSERT_EQ(direct3d->GetDeviceCaps(1, D3DDEVTYPE_HAL, &caps), D3D_OK);
  EXPECT_EQ(caps.AdapterOrdinal, 1u);
  EXPECT_EQ(caps.PixelShaderVersion, D3DPS_VERSION(3, 0));
  EXPECT_EQ(caps.MaxTextureWidth, 8192u);
  // Only the HAL device type is offered; REF gives D3DERR_NOTAVAILABLE.
  EXPECT_EQ(direct3d->GetDeviceCaps(0, D3DDEVTYPE_REF, &caps), D3DERR_NOTAVAILABLE);

  struct FormatCase {
    DWORD usage;
    D3DRESOURCETYPE type;
    D3DFORMAT format;
    HRESULT expected;
  };
  // Each row checks one usage, resource type and format on adapter 0 with an X8R8G8B8 display.
  // DXT1 cannot be a render target, though plain DXT5 textures are fine, and P8 is not offered.
  // The format and usage are streamed to label any failing row.
  for (const FormatCase& c : {
           FormatCase{D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
           FormatCase{D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_DXT1, D3DERR_NOTAVAILABLE},
           FormatCase{0, D3DRTYPE_TEXTURE, D3DFMT_DXT5, D3D_OK},
           FormatCase{D3DUSAGE_QUERY_FILTER, D3DRTYPE_TEXTURE, D3DFMT_A16B16G16R16F, D3D_OK},
           FormatCase{0, D3DRTYPE_VOLUMETEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
           FormatCase{D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24S8, D3D_OK},
           FormatCase{0, D3DRTYPE_TEXTURE, D3DFMT_P8, D3DERR_NOTAVAILABLE},
       }) {
    EXPECT_EQ(direct3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.usage, c.type,
                                          c.format),
              c.expected)
        << c.format << " " << c.usage;
  }
  // levels starts at 9 so the test sees it overwritten: 1 quality level where 4 samples are
  // offered, and 0 when 16 samples are refused.
  DWORD levels = 9;
  EXPECT_EQ(direct3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, TRUE, 4,
                                                 &levels),
            D3D_OK);
  EXPECT_EQ(levels, 1u);
  EXPECT_EQ(direct3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, TRUE, 16,
                                                 &levels),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(levels, 0u);
  EXPECT_EQ(direct3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8,
                                             D3DFMT_D24S8),
            D3D_OK);
  EXPECT_EQ(direct3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,
                                             D3DFMT_D24S8),
            D3DERR_NOTAVAILABLE);

  // Four modes are listed for X8R8G8B8 and none for A8R8G8B8. Mode indexes run 0 to 3, so index 4
  // is refused; index 2 is 1024 wide.
  EXPECT_EQ(direct3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 4u);
  EXPECT_EQ(direct3d->GetAdapterModeCount(0, D3DFMT_A8R8G8B8), 0u);
  D3DDISPLAYMODE mode{};
  ASSERT_EQ(direct3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 2, &mode), D3D_OK);
  EXPECT_EQ(mode.Width, 1024u);
  EXPECT_EQ(direct3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 4, &mode), D3DERR_INVALIDCALL);
  // The current adapter mode is reported in X8R8G8B8.
  ASSERT_EQ(direct3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
  EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
  direct3d->Release();
}

TEST_F(D3D9Device, ColorFillWritesThePublishedLayouts) {
  struct Case {
    D3DFORMAT format;
    UINT element;
    UINT bytes;  // compared; X8R8G8B8's fourth byte may be anything
    Bytes expected;
  };
  // The fill colour 0x80FF4020 is alpha 0x80, red 0xFF, green 0x40 and blue 0x20; each case lists
  // its little-endian bytes. R5G6B5: 31 << 11 | (0x40 >> 2) << 5 | 0x20 >> 3 = 0xF800 | 0x200 | 4
  // = 0xFA04, stored 04 FA. A1R5G5B5: 0x8000 | 31 << 10 | 8 << 5 | 4 = 0xFD04, stored 04 FD.
  for (const Case& c : {Case{D3DFMT_A8R8G8B8, 4, 4, {0x20, 0x40, 0xFF, 0x80}},
                        Case{D3DFMT_X8R8G8B8, 4, 3, {0x20, 0x40, 0xFF}},
                        Case{D3DFMT_R5G6B5, 2, 2, {0x04, 0xFA}},
                        Case{D3DFMT_A1R5G5B5, 2, 2, {0x04, 0xFD}}}) {
    IDirect3DSurface9* surface = Plain(4, 2, c.format, D3DPOOL_DEFAULT);
    ASSERT_NE(surface, nullptr);
    // RECT right and bottom are exclusive, so this is the single pixel (1, 1).
    const RECT rect{1, 1, 2, 2};
    EXPECT_EQ(device_->ColorFill(surface, &rect, 0x80FF4020), D3D_OK);
    // Two rows of four pixels. The byte offset of (1, 1) is (4 + 1) x element: 20 for four-byte
    // formats and 10 for two-byte ones.
    const Bytes bytes = Contents(surface, 4 * c.element, 2);
    const size_t at = (4 + 1) * c.element;
    EXPECT_EQ(Bytes(bytes.begin() + at, bytes.begin() + at + c.bytes), c.expected) << c.format;
    // Pixel (0, 0) must stay zero, which relies on a new DEFAULT plain surface reading back as
    // zeros.
    EXPECT_EQ(bytes[0], 0) << "outside the rectangle";
    surface->Release();
  }
}

TEST_F(D3D9Device, DefaultTexturesLockOnlyWhenDynamicAndRefusalsChangeNothing) {
  IDirect3DTexture9* fixed = nullptr;
  IDirect3DTexture9* dynamic = nullptr;
  ASSERT_EQ(device_->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &fixed, nullptr),
            D3D_OK);
  ASSERT_EQ(device_->CreateTexture(8, 8, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                   &dynamic, nullptr),
            D3D_OK);
  D3DLOCKED_RECT locked{};
  // A DEFAULT texture without D3DUSAGE_DYNAMIC refuses every lock. A dynamic one locks with
  // DISCARD, and 8 pixels of 4 bytes give a Pitch of 32.
  EXPECT_EQ(fixed->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
  ASSERT_EQ(dynamic->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD), D3D_OK);
  EXPECT_EQ(locked.Pitch, 32);
  // Locks do not nest: a second lock before UnlockRect is refused, as is an unlock with no lock
  // outstanding.
  EXPECT_EQ(dynamic->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL) << "locked twice";
  EXPECT_EQ(dynamic->UnlockRect(0), D3D_OK);
  EXPECT_EQ(dynamic->UnlockRect(0), D3DERR_INVALIDCALL);
  // The right edge of 9 exceeds the level's width of 8, so the lock is refused.
  const RECT outside{4, 4, 9, 8};
  EXPECT_EQ(dynamic->LockRect(0, &locked, &outside, 0), D3DERR_INVALIDCALL);

  // Usage and pool pairs the platform refuses.
  IDirect3DTexture9* refused = nullptr;
  // Render-target and dynamic usage are both refused in MANAGED, and the out pointer stays null.
  // Unlike the lock refusals, these creation refusals add nothing to the refusal log, which lists
  // only four entries.
  EXPECT_EQ(device_->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                   D3DPOOL_MANAGED, &refused, nullptr),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->CreateTexture(8, 8, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                   &refused, nullptr),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(refused, nullptr);

  // A level count of 0 makes the whole chain; levels halve down to 1 x 1.
  IDirect3DTexture9* chain = nullptr;
  // 8 x 2 halves to 4 x 1, 2 x 1 and 1 x 1, because each dimension stops at 1. That makes 4
  // levels, with index 3 the 1 x 1.
  ASSERT_EQ(device_->CreateTexture(8, 2, 0, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &chain, nullptr),
            D3D_OK);
  EXPECT_EQ(chain->GetLevelCount(), 4u);
  D3DSURFACE_DESC desc{};
  ASSERT_EQ(chain->GetLevelDesc(3, &desc), D3D_OK);
  EXPECT_EQ(desc.Width, 1u);
  EXPECT_EQ(desc.Height, 1u);
  // DXT1 stores 8 bytes per 4 x 4 block, so an 8-wide level has two blocks a row and a Pitch of
  // 16, even though its height of 2 is under one block.
  ASSERT_EQ(chain->LockRect(0, &locked, nullptr, 0), D3D_OK);
  EXPECT_EQ(locked.Pitch, 16) << "two DXT1 blocks a row";
  chain->UnlockRect(0);
  chain->Release();
  fixed->Release();
  dynamic->Release();
  // Listed in the order the refused calls were made.
  expectedRefusals_ = {"IDirect3DTexture9::LockRect: the resource does not lock",
                       "IDirect3DTexture9::LockRect: already locked",
                       "IDirect3DTexture9::UnlockRect: not locked",
                       "IDirect3DTexture9::LockRect: the rectangle is outside the level"};
}

TEST_F(D3D9Device, CopiesGoBetweenThePoolsTheyMayAndAreByteExact) {
  // 64 counting bytes: a 4 x 4 A8R8G8B8 image at 16 bytes a row.
  const Bytes pattern = Counting(4 * 4 * 4);
  IDirect3DSurface9* system = Plain(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM);
  IDirect3DSurface9* target = Target(4, 4);
  IDirect3DSurface9* back = Plain(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM);
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device_->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                   D3DPOOL_DEFAULT, &texture, nullptr),
            D3D_OK);
  IDirect3DSurface9* level = nullptr;
  ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
  // system is SYSTEMMEM and lockable, so it takes the pattern directly. The DEFAULT render-target
  // level cannot be locked and gets its data only by copies.
  Fill(system, pattern, 16);

  // SYSTEMMEM to DEFAULT, then back through GetRenderTargetData.
  const RECT part{1, 1, 3, 3};
  // Source rows 1 and 2, columns 1 and 2, land at destination columns 2 and 3 of rows 0 and 1. In
  // bytes, source offset 16 + 4 = 20 goes to destination offset 8, and source offset 32 + 4 = 36
  // goes to 16 + 8 = 24. Byte 0 stays zero.
  const POINT at{2, 0};
  EXPECT_EQ(device_->UpdateSurface(system, &part, level, &at), D3D_OK);
  EXPECT_EQ(device_->GetRenderTargetData(level, back), D3D_OK);
  const Bytes copied = Contents(back, 16, 4);
  EXPECT_EQ(Bytes(copied.begin() + 8, copied.begin() + 16),
            Bytes(pattern.begin() + 20, pattern.begin() + 28));
  EXPECT_EQ(Bytes(copied.begin() + 24, copied.begin() + 32),
            Bytes(pattern.begin() + 36, pattern.begin() + 44));
  EXPECT_EQ(copied[0], 0);

  // The wrong way round, or between shapes that differ: refused, nothing changes.
  EXPECT_EQ(device_->UpdateSurface(level, nullptr, system, nullptr), D3DERR_INVALIDCALL);
  // GetRenderTargetData needs a single-sample render target as its source and a destination of the
  // same shape, so system and the 2 x 2 small are refused. Like the reversed UpdateSurface just
  // before, these refusals change no surface, as the snapshots below show.
  EXPECT_EQ(device_->GetRenderTargetData(system, back), D3DERR_INVALIDCALL);
  IDirect3DSurface9* small = Plain(2, 2, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM);
  EXPECT_EQ(device_->GetRenderTargetData(target, small), D3DERR_INVALIDCALL);
  EXPECT_EQ(Contents(system, 16, 4), pattern);
  EXPECT_EQ(Contents(back, 16, 4), copied);

  // UpdateTexture takes the source's levels from the one the sizes match.
  IDirect3DTexture9* source = nullptr;
  IDirect3DTexture9* destination = nullptr;
  // The source is an 8 x 8 full chain (8, 4, 2, 1) in SYSTEMMEM, and the destination's top level
  // is 4 x 4. Source level 1, also 4 x 4, therefore feeds destination level 0, which is why the
  // pattern is written into level 1.
  ASSERT_EQ(device_->CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &source,
                                   nullptr),
            D3D_OK);
  ASSERT_EQ(device_->CreateTexture(4, 4, 2, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                   D3DPOOL_DEFAULT, &destination, nullptr),
            D3D_OK);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(source->LockRect(1, &locked, nullptr, 0), D3D_OK);
  // The single 64-byte copy writes level 1 as one block, which takes its Pitch to be the packed 16
  // bytes of four A8R8G8B8 pixels.
  std::memcpy(locked.pBits, pattern.data(), pattern.size());
  source->UnlockRect(1);
  EXPECT_EQ(device_->UpdateTexture(source, destination), D3D_OK);
  IDirect3DSurface9* top = nullptr;
  ASSERT_EQ(destination->GetSurfaceLevel(0, &top), D3D_OK);
  EXPECT_EQ(device_->GetRenderTargetData(top, back), D3D_OK);
  EXPECT_EQ(Contents(back, 16, 4), pattern);
  // Reversed, from DEFAULT to SYSTEMMEM, the copy is refused.
  EXPECT_EQ(device_->UpdateTexture(destination, source), D3DERR_INVALIDCALL);

  for (IUnknown* object : std::initializer_list<IUnknown*>{system, target, back, texture, level,
                                                           small, source, destination, top}) {
    object->Release();
  }
  expectedRefusals_ = {
      "IDirect3DDevice9::UpdateSurface: the copy goes from SYSTEMMEM to DEFAULT only",
      "IDirect3DDevice9::GetRenderTargetData: the source is not a single-sample render target",
      "IDirect3DDevice9::GetRenderTargetData: shapes differ",
      "IDirect3DDevice9::UpdateTexture: the copy goes from SYSTEMMEM to DEFAULT only"};
}

TEST_F(D3D9Device, StretchRectFiltersAndRefusesWhatThePlatformRefuses) {
  IDirect3DSurface9* source = Plain(2, 2, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
  IDirect3DSurface9* target = Target(4, 4);
  IDirect3DSurface9* back = Plain(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM);
  // Source pixel i holds bytes 4i + 1 to 4i + 4, so every byte of the 2 x 2 source is distinct.
  const Bytes pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  Fill(source, pixels, 8);
  // A 2 x 2 source stretched to 4 x 4 with point filtering repeats each texel in a 2 x 2 block:
  // destination (x, y) reads source (x / 2, y / 2). The loop's `from` turns that into a byte
  // offset; (3, 1), for example, reads source pixel 1 at byte 4.
  ASSERT_EQ(device_->StretchRect(source, nullptr, target, nullptr, D3DTEXF_POINT), D3D_OK);
  ASSERT_EQ(device_->GetRenderTargetData(target, back), D3D_OK);
  const Bytes stretched = Contents(back, 16, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      const size_t from = (size_t(y / 2) * 2 + x / 2) * 4;
      EXPECT_EQ(Bytes(stretched.begin() + (y * 4 + x) * 4, stretched.begin() + (y * 4 + x) * 4 + 4),
                Bytes(pixels.begin() + from, pixels.begin() + from + 4))
          << x << "," << y;
    }
  }
  // Linear: the pixel at (1, 0) lies a quarter of the way from texel 0 to texel 1.
  ASSERT_EQ(device_->StretchRect(source, nullptr, target, nullptr, D3DTEXF_LINEAR), D3D_OK);
  // Destination pixel 1's centre, 1.5 of 4, maps to 0.75 in source texels. That is 0.25 past texel
  // 0's centre at 0.5, hence the quarter weight.
  ASSERT_EQ(device_->GetRenderTargetData(target, back), D3D_OK);
  EXPECT_EQ(Contents(back, 16, 4)[4], 2);  // 1 + (5 - 1) / 4

  // Snapshot of the linear result; none of the refused stretches below may change the target.
  const Bytes before = Contents(back, 16, 4);
  // Refused in turn: no source, a SYSTEMMEM destination, an anisotropic filter, and a source
  // rectangle whose right edge of 3 is past the source width of 2. Each logs one message in that
  // order.
  EXPECT_EQ(device_->StretchRect(nullptr, nullptr, target, nullptr, D3DTEXF_NONE),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->StretchRect(source, nullptr, back, nullptr, D3DTEXF_NONE),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->StretchRect(source, nullptr, target, nullptr, D3DTEXF_ANISOTROPIC),
            D3DERR_INVALIDCALL);
  const RECT outside{0, 0, 3, 2};
  EXPECT_EQ(device_->StretchRect(source, &outside, target, nullptr, D3DTEXF_NONE),
            D3DERR_INVALIDCALL);
  ASSERT_EQ(device_->GetRenderTargetData(target, back), D3D_OK);
  EXPECT_EQ(Contents(back, 16, 4), before);
  source->Release();
  target->Release();
  back->Release();
  expectedRefusals_ = {"IDirect3DDevice9::StretchRect: a surface is missing or foreign",
                       "IDirect3DDevice9::StretchRect: a surface is not in DEFAULT",
                       "IDirect3DDevice9::StretchRect: unknown filter",
                       "IDirect3DDevice9::StretchRect: a rectangle is outside its surface"};
}

// A texture level that is not a render target stretches into a render
// target on a device that says it can, and is refused on one that cannot.
TEST_F(D3D9Test, StretchRectReadsATextureLevelOnlyWhereTheDeviceCan) {
  RecordingWindow window{WS_POPUP, 0, 0, 32, 32};
  // The same steps run on a capable and an incapable device. The refusal log is taken only after
  // both, so it holds the messages of both passes.
  for (const bool capable : {true, false}) {
    SCOPED_TRACE(capable);
    DeviceProfile profile = D3D9Profile();
    // Clearing DevCaps2 makes StretchRect refuse a texture level that is not a render target as
    // its source.
    if (!capable) profile.d3d9->caps.DevCaps2 = 0;
    Use(profile);
    IDirect3D9Ex* direct3d = nullptr;
    ASSERT_EQ(Direct3DCreate9Ex(D3D_SDK_VERSION, &direct3d), D3D_OK);
    IDirect3DDevice9Ex* device = MakeDevice(direct3d, window.get());
    ASSERT_NE(device, nullptr);
    IDirect3DTexture9* texture = nullptr;
    IDirect3DSurface9* level = nullptr;
    IDirect3DSurface9* upload = nullptr;
    IDirect3DSurface9* target = nullptr;
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture,
                                    nullptr),
              D3D_OK);
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
    ASSERT_EQ(device->CreateOffscreenPlainSurface(2, 1, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                  &upload, nullptr),
              D3D_OK);
    ASSERT_EQ(device->CreateOffscreenPlainSurface(2, 1, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                  &back, nullptr),
              D3D_OK);
    ASSERT_EQ(device->CreateRenderTarget(2, 1, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                         &target, nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(upload->LockRect(&locked, nullptr, 0), D3D_OK);
    const uint32_t pixels[2] = {0x11223344u, 0x55667788u};
    std::memcpy(locked.pBits, pixels, sizeof(pixels));
    upload->UnlockRect();
    // The DEFAULT texture has no dynamic usage and cannot be locked, so the two texels reach it
    // only by UpdateSurface from the SYSTEMMEM upload surface.
    ASSERT_EQ(device->UpdateSurface(upload, nullptr, level, nullptr), D3D_OK);

    // On success the target is read back and compared byte for byte with the two uploaded texels.
    EXPECT_EQ(device->StretchRect(level, nullptr, target, nullptr, D3DTEXF_NONE),
              capable ? D3D_OK : D3DERR_INVALIDCALL);
    if (capable) {
      ASSERT_EQ(device->GetRenderTargetData(target, back), D3D_OK);
      ASSERT_EQ(back->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
      EXPECT_EQ(std::memcmp(locked.pBits, pixels, sizeof(pixels)), 0);
      back->UnlockRect();
    }
    // Never into a plain surface, whatever the device.
    EXPECT_EQ(device->StretchRect(level, nullptr, upload, nullptr, D3DTEXF_NONE),
              D3DERR_INVALIDCALL);
    for (IUnknown* object : std::initializer_list<IUnknown*>{level, texture, upload, target, back}) {
      object->Release();
    }
    device->Release();
    direct3d->Release();
  }
  // The capable pass logs one not-in-DEFAULT refusal for the plain destination. The incapable pass
  // logs the texture-level refusal, then the same not-in-DEFAULT one.
  const std::string notDefault = "IDirect3DDevice9::StretchRect: a surface is not in DEFAULT";
  EXPECT_EQ(TakeD3DStandInErrors(),
            (std::vector<std::string>{
                notDefault,
                "IDirect3DDevice9::StretchRect: the source is a texture level that is not a render "
                "target",
                notDefault}));
}

TEST_F(D3D9Device, VolumesAndCubesLockWithTheirOwnPitches) {
  IDirect3DVolumeTexture9* volume = nullptr;
  // R5G6B5 takes 2 bytes a texel, so a 4-wide row is 8 bytes and a 3-row slice is 24. A MANAGED
  // volume locks with no usage flags.
  ASSERT_EQ(device_->CreateVolumeTexture(4, 3, 2, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &volume,
                                         nullptr),
            D3D_OK);
  D3DLOCKED_BOX box{};
  // D3DBOX lists left, top, right, bottom, front and back. This box starts at (1, 1, 1), pBits
  // points at that texel, and the pitches stay those of the whole volume.
  const D3DBOX part{1, 1, 3, 3, 1, 2};
  ASSERT_EQ(volume->LockBox(0, &box, &part, 0), D3D_OK);
  EXPECT_EQ(box.RowPitch, 8);
  EXPECT_EQ(box.SlicePitch, 24);
  static_cast<uint8_t*>(box.pBits)[0] = 0xAB;
  volume->UnlockBox(0);
  IDirect3DVolume9* level = nullptr;
  ASSERT_EQ(volume->GetVolumeLevel(0, &level), D3D_OK);
  ASSERT_EQ(level->LockBox(&box, nullptr, D3DLOCK_READONLY), D3D_OK);
  // The byte written at the box's origin sits at slice 1, row 1, column 1 of the whole level: 24 +
  // 8 + 2 = 34.
  EXPECT_EQ(static_cast<uint8_t*>(box.pBits)[24 + 8 + 2], 0xAB);
  level->UnlockBox();
  level->Release();
  volume->Release();

  IDirect3DCubeTexture9* cube = nullptr;
  ASSERT_EQ(device_->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr),
            D3D_OK);
  D3DLOCKED_RECT locked{};
  // Face 3, level 0; a 4-wide A8R8G8B8 face reads 16 bytes a row.
  ASSERT_EQ(cube->LockRect(3, 0, &locked, nullptr, 0), D3D_OK);
  static_cast<uint8_t*>(locked.pBits)[0] = 0x5A;
  cube->UnlockRect(3, 0);
  IDirect3DSurface9* face = nullptr;
  ASSERT_EQ(cube->GetCubeMapSurface(3, 0, &face), D3D_OK);
  EXPECT_EQ(Contents(face, 16, 1)[0], 0x5A);
  face->Release();
  // Face 2 still reads zero, so each face has storage of its own. Face indexes run 0 to 5, so 6 is
  // refused.
  ASSERT_EQ(cube->GetCubeMapSurface(2, 0, &face), D3D_OK);
  EXPECT_EQ(Contents(face, 16, 1)[0], 0);
  face->Release();
  EXPECT_EQ(cube->GetCubeMapSurface(6, 0, &face), D3DERR_INVALIDCALL);
  cube->Release();
}

TEST_F(D3D9Device, BuffersLockByRangeAndDescribeThemselves) {
  IDirect3DVertexBuffer9* vertices = nullptr;
  // The FVF value is kept as given and reported back by GetDesc, with the format
  // D3DFMT_VERTEXDATA.
  ASSERT_EQ(device_->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY, 0x144, D3DPOOL_DEFAULT, &vertices,
                                        nullptr),
            D3D_OK);
  void* data = nullptr;
  // Offset 16 plus 16 bytes stays inside 64 bytes. Offset 60 plus 8 bytes would end at 68 and is
  // refused.
  ASSERT_EQ(vertices->Lock(16, 16, &data, 0), D3D_OK);
  vertices->Unlock();
  EXPECT_EQ(vertices->Lock(60, 8, &data, 0), D3DERR_INVALIDCALL);
  D3DVERTEXBUFFER_DESC desc{};
  ASSERT_EQ(vertices->GetDesc(&desc), D3D_OK);
  EXPECT_EQ(desc.Size, 64u);
  EXPECT_EQ(desc.FVF, 0x144u);
  EXPECT_EQ(desc.Format, D3DFMT_VERTEXDATA);
  vertices->Release();
  IDirect3DIndexBuffer9* indices = nullptr;
  // An index buffer with a colour format is refused. This creation refusal is not logged, so only
  // the lock-range refusal appears in the list.
  EXPECT_EQ(device_->CreateIndexBuffer(64, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &indices, nullptr),
            D3DERR_INVALIDCALL);
  expectedRefusals_ = {"IDirect3DVertexBuffer9::Lock: the range is outside the buffer"};
}

TEST_F(D3D9Device, GettersAddAReferenceAndStatesKeepTheirValues) {
  IDirect3DSurface9* back = nullptr;
  // No render target was set here, so render target 0 is the swap chain's back buffer, and both
  // getters return the same object.
  ASSERT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  IDirect3DSurface9* target = nullptr;
  ASSERT_EQ(device_->GetRenderTarget(0, &target), D3D_OK);
  EXPECT_EQ(back, target);
  // AddRef returns the new count, which the message breaks down. The two Release calls on back
  // drop this AddRef and GetBackBuffer's reference, and target's Release drops GetRenderTarget's.
  EXPECT_EQ(back->AddRef(), 5u) << "the swap chain, the binding, two getters and this";
  back->Release();
  back->Release();
  target->Release();
  // Slot 1 has no render target bound, which gives D3DERR_NOTFOUND rather than INVALIDCALL.
  EXPECT_EQ(device_->GetRenderTarget(1, &target), D3DERR_NOTFOUND);

  DWORD value = 0;
  // By default stage 0's colour operation modulates and stage 1's is disabled.
  EXPECT_EQ(device_->GetTextureStageState(0, D3DTSS_COLOROP, &value), D3D_OK);
  EXPECT_EQ(value, D3DTOP_MODULATE);
  EXPECT_EQ(device_->GetTextureStageState(1, D3DTSS_COLOROP, &value), D3D_OK);
  EXPECT_EQ(value, D3DTOP_DISABLE);
  // Vertex texture samplers are addressed from D3DVERTEXTEXTURESAMPLER0 and keep what is set; a
  // plain sampler index of 16 is refused.
  EXPECT_EQ(device_->SetSamplerState(D3DVERTEXTEXTURESAMPLER0 + 3, D3DSAMP_MAGFILTER, 2), D3D_OK);
  EXPECT_EQ(device_->GetSamplerState(D3DVERTEXTEXTURESAMPLER0 + 3, D3DSAMP_MAGFILTER, &value),
            D3D_OK);
  EXPECT_EQ(value, 2u);
  EXPECT_EQ(device_->SetSamplerState(16, D3DSAMP_MAGFILTER, 2), D3DERR_INVALIDCALL);

  const float constants[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Starting at 254 with two registers uses 254 and 255. Starting at 255 with two would reach 256,
  // so the whole call is refused, and register 255 keeps 5 to 8 from the first call. Pixel
  // constants stop sooner: 223 takes one register and 224 is refused.
  EXPECT_EQ(device_->SetVertexShaderConstantF(254, constants, 2), D3D_OK);
  EXPECT_EQ(device_->SetVertexShaderConstantF(255, constants, 2), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->SetPixelShaderConstantF(223, constants, 1), D3D_OK);
  EXPECT_EQ(device_->SetPixelShaderConstantF(224, constants, 1), D3DERR_INVALIDCALL);
  float read[4] = {};
  EXPECT_EQ(device_->GetVertexShaderConstantF(255, read, 1), D3D_OK);
  EXPECT_EQ(read[3], 8.0f);

  D3DMATRIX matrix{};
  // Texture transforms start as the identity, so m[3][3] is 1.
  EXPECT_EQ(device_->GetTransform(D3DTS_TEXTURE7, &matrix), D3D_OK);
  EXPECT_EQ(matrix.m[3][3], 1.0f);
  EXPECT_EQ(device_->SetMaximumFrameLatency(1), D3D_OK);
  UINT latency = 0;
  EXPECT_EQ(device_->GetMaximumFrameLatency(&latency), D3D_OK);
  EXPECT_EQ(latency, 1u);
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_POINT;
  // Light index 255 is accepted and 256 is refused. Like the sampler and constant range refusals
  // above, this adds nothing to the refusal log, which TearDown expects to be empty here.
  EXPECT_EQ(device_->SetLight(255, &light), D3D_OK);
  EXPECT_EQ(device_->SetLight(256, &light), D3DERR_INVALIDCALL);
}

TEST_F(D3D9Device, ALostDeviceFailsPresentUntilItIsResetAndNewDevicesWork) {
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  // After LoseD3D9Devices the existing device is lost: Present, TestCooperativeLevel and Reset all
  // answer D3DERR_DEVICELOST.
  LoseD3D9Devices();
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICELOST);
  D3DPRESENT_PARAMETERS parameters = WindowedParameters(window_.get());
  EXPECT_EQ(device_->Reset(&parameters), D3DERR_DEVICELOST);

  // A device made after the loss is not lost and presents normally.
  IDirect3DDevice9Ex* fresh = MakeDevice(direct3d_, window_.get());
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->TestCooperativeLevel(), D3D_OK);
  EXPECT_EQ(fresh->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  fresh->Release();

  // Allowing the reset moves the lost device to D3DERR_DEVICENOTRESET. Reset then succeeds, and
  // the device presents again.
  LetLostD3D9DevicesReset();
  EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  // The swap chain taken before Reset keeps its own reference and outlives the device.
  IDirect3DSwapChain9* before = nullptr;
  ASSERT_EQ(device_->GetSwapChain(0, &before), D3D_OK);
  EXPECT_EQ(device_->Reset(&parameters), D3D_OK);
  EXPECT_EQ(device_->TestCooperativeLevel(), D3D_OK);
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  // The chain from before the reset outlives the device without presenting.
  device_->Release();
  // Cleared so TearDown does not release the device a second time.
  device_ = nullptr;
  EXPECT_EQ(before->Present(nullptr, nullptr, nullptr, nullptr, 0), D3DERR_INVALIDCALL);
  before->Release();
}

TEST_F(D3D9Device, PresentShowsTheBackBufferAndACallOffTheThreadIsReported) {
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  // The colour 0xFF102030 is red 0x10, green 0x20 and blue 0x30. Captured frames store RGBA, so
  // their first pixel reads 10 20 30 FF, unlike the blue-first byte order of the surfaces.
  EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0), D3D_OK);
  // Draining first leaves only this Present's frame: exactly one, 32 wide like the back buffer.
  TakeCapturedFrames();
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  const std::vector<CapturedFrame> frames = TakeCapturedFrames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].width, 32);
  EXPECT_EQ(Bytes(frames[0].rgba.begin(), frames[0].rgba.begin() + 4),
            (Bytes{0x10, 0x20, 0x30, 0xFF}));
  back->Release();

  // The call from another thread is recorded as a thread violation and not logged as a refusal, so
  // TearDown's empty refusal list still holds.
  std::thread([&] { device_->GetAvailableTextureMem(); }).join();
  EXPECT_EQ(TakeD3DThreadViolations(),
            std::vector<std::string>{
                "IDirect3DDevice9::GetAvailableTextureMem called off the thread that made the object"});
}

// Draws into a render target of their own, read back through system memory.
class D3D9Draw : public D3D9Device {
 protected:
  void SetUp() override {
    D3D9Device::SetUp();
    ASSERT_NE(device_, nullptr);
    // target_ replaces the back buffer as render target 0 for every draw. readBack_ is the
    // lockable SYSTEMMEM surface of the same size that GetRenderTargetData copies it into.
    target_ = Target(kSize, kSize);
    readBack_ = Plain(kSize, kSize, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM);
    ASSERT_EQ(device_->SetRenderTarget(0, target_), D3D_OK);
    // The target is cleared to all-zero bytes so untouched pixels read 0, 0, 0, 0; a scene is then
    // begun for the draws.
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
  }
  // Ends the scene, binds the back buffer to slot 0 again and unbinds all eight texture stages
  // before target_ and texture_ are released, so the device no longer refers to them when their
  // references are dropped.
  void TearDown() override {
    if (device_ != nullptr) {
      device_->EndScene();
      IDirect3DSurface9* back = nullptr;
      device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
      device_->SetRenderTarget(0, back);
      back->Release();
      for (DWORD stage = 0; stage < 8; ++stage) device_->SetTexture(stage, nullptr);
    }
    // texture_ is null unless a test created one.
    for (IUnknown* object : {static_cast<IUnknown*>(target_), static_cast<IUnknown*>(readBack_),
                             static_cast<IUnknown*>(texture_)}) {
      if (object != nullptr) object->Release();
    }
    D3D9Device::TearDown();
  }

  // Pixel (x, y) as bytes blue, green, red, alpha.
  Bytes Pixel(int x, int y) {
    // Each call copies the whole target, so a pixel is read as it stands after the latest draw.
    // Bytes are blue, green, red, alpha, and pixel (x, y) starts at byte (y x 34 + x) x 4.
    EXPECT_EQ(device_->GetRenderTargetData(target_, readBack_), D3D_OK);
    const Bytes all = Contents(readBack_, kSize * 4, kSize);
    const size_t at = (size_t(y) * kSize + x) * 4;
    return Bytes(all.begin() + at, all.begin() + at + 4);
  }

  // A 2 x 1 texture: left texel, right texel (ARGB).
  void BindTexture(DWORD left, DWORD right) {
    // Each ARGB DWORD is copied as it lies in memory, so on little-endian Windows its bytes land
    // as blue, green, red, alpha. Stages 0 and 1 both get the texture so multi-stage cases can
    // sample it.
    ASSERT_EQ(device_->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture_,
                                     nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture_->LockRect(0, &locked, nullptr, 0), D3D_OK);
    std::memcpy(locked.pBits, &left, 4);
    std::memcpy(static_cast<uint8_t*>(locked.pBits) + 4, &right, 4);
    texture_->UnlockRect(0);
    ASSERT_EQ(device_->SetTexture(0, texture_), D3D_OK);
    ASSERT_EQ(device_->SetTexture(1, texture_), D3D_OK);
  }

  // A pre-transformed quad from (x0, y0) to (x1, y1) with diffuse, specular
  // and two coordinate sets (u 0.25 and 0.75).
  void Quad(float x0, float y0, float x1, float y1, DWORD diffuse, DWORD specular) {
    struct Vertex {
      float x, y, z, rhw;
      DWORD diffuse, specular;
      float u0, v0, u1, v1;
    };
    // Strip order is top-left, top-right, bottom-left, bottom-right. On a 2-texel texture, u 0.25
    // is the centre of the left texel and u 0.75 the centre of the right, so set 0 samples the
    // left texel and set 1 the right one.
    const Vertex quad[4] = {{x0, y0, 0.5f, 1.0f, diffuse, specular, 0.25f, 0.5f, 0.75f, 0.5f},
                            {x1, y0, 0.5f, 1.0f, diffuse, specular, 0.25f, 0.5f, 0.75f, 0.5f},
                            {x0, y1, 0.5f, 1.0f, diffuse, specular, 0.25f, 0.5f, 0.75f, 0.5f},
                            {x1, y1, 0.5f, 1.0f, diffuse, specular, 0.25f, 0.5f, 0.75f, 0.5f}};
    // The XYZRHW position gives screen pixels directly, with z fixed at 0.5 and rhw at 1.
    ASSERT_EQ(device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2),
              D3D_OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
  }

  // 34 is even, so clip space splits into 17 pixels on each side of the centre. The edge test
  // draws a 32-pixel quad and checks that column and row 32 stay clear.
  static constexpr UINT kSize = 34;
  IDirect3DSurface9* target_ = nullptr;
  IDirect3DSurface9* readBack_ = nullptr;
  IDirect3DTexture9* texture_ = nullptr;
};

TEST_F(D3D9Draw, ClearFillsItsRectanglesInsideTheScissor) {
  // The second rectangle runs past the 34-pixel target. Cut to the scissor's x below 30 and y from
  // 1 to 32, it fills columns 20 to 29 of rows 1 to 32.
  const D3DRECT rects[] = {{2, 3, 9, 5}, {20, 0, 40, 40}};
  const RECT scissor{0, 1, 30, 33};
  ASSERT_EQ(device_->SetScissorRect(&scissor), D3D_OK);
  ASSERT_EQ(device_->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE), D3D_OK);
  // 0x80102030 is stored as bytes 30 20 10 80. The scissor limits Clear here because the scissor
  // test is enabled.
  ASSERT_EQ(device_->Clear(2, rects, D3DCLEAR_TARGET, 0x80102030, 1.0f, 0), D3D_OK);
  ASSERT_EQ(device_->GetRenderTargetData(target_, readBack_), D3D_OK);
  const Bytes all = Contents(readBack_, kSize * 4, kSize);
  for (int y = 0; y < static_cast<int>(kSize); ++y) {
    for (int x = 0; x < static_cast<int>(kSize); ++x) {
      // The first rectangle covers columns 2 to 8 of rows 3 and 4, wholly inside the scissor.
      const bool inside = y >= 1 && y < 33 && x < 30 &&
                          ((x >= 2 && x < 9 && y >= 3 && y < 5) || x >= 20);
      const Bytes expected = inside ? Bytes{0x30, 0x20, 0x10, 0x80} : Bytes{0, 0, 0, 0};
      ASSERT_EQ(Bytes(all.begin() + (y * kSize + x) * 4, all.begin() + (y * kSize + x) * 4 + 4), expected)
          << x << ", " << y;
    }
  }
}

TEST_F(D3D9Draw, APreTransformedQuadCoversWholePixelsFromItsHalfPixelEdges) {
  // The first quad uses the default stage state. The second, with stage 0 disabled, passes the
  // diffuse green through and overwrites the same pixels, so only its colour is checked.
  Quad(-0.5f, -0.5f, 31.5f, 31.5f, 0xFF00FF00, 0);
  ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE), D3D_OK);
  Quad(-0.5f, -0.5f, 31.5f, 31.5f, 0xFF00FF00, 0);
  const Bytes green{0x00, 0xFF, 0x00, 0xFF};
  const Bytes none{0, 0, 0, 0};
  // With edges at -0.5 and 31.5, pixel centres 0 to 31 lie inside and 32 lies beyond, so exactly
  // 32 pixels are covered in each direction.
  EXPECT_EQ(Pixel(0, 0), green);
  EXPECT_EQ(Pixel(31, 31), green);
  EXPECT_EQ(Pixel(31, 0), green);
  EXPECT_EQ(Pixel(32, 31), none);
  EXPECT_EQ(Pixel(31, 32), none);
}

TEST_F(D3D9Draw, TheStageCombinerGivesEachOperationAndArgumentForm) {
  // Diffuse A80 RFF G80 B00, texture (left) AFF R80 G80 BFF, factor A40 R00 GFF B80,
  // specular R20 G20 B20.
  BindTexture(0xFF8080FF, 0xFF000000);
  ASSERT_EQ(device_->SetRenderState(D3DRS_TEXTUREFACTOR, 0x4000FF80), D3D_OK);
  struct StageState {
    DWORD stage, type, value;
  };
  struct Case {
    const char* name;
    std::vector<StageState> states;
    Bytes expected;  // blue, green, red, alpha
  };
  // Worked, in B G R A bytes. Modulate: red 0x80 x 0xFF / 255 = 0x80; green 0x80 x 0x80 / 255 =
  // 64.25, stored 0x40. Add specular makes green 0x80 + 0x20 = 0xA0, and blue saturates at 0xFF.
  // Subtract gives 0xFF - 0x20 = 0xDF. Blend by factor alpha 0x40 (0.251) gives red 0x80 x 0.251 +
  // 0xFF x 0.749 = 223 = 0xDF. The complement of texture green 0x80 is 0x7F.
  const std::vector<Case> cases = {
      {"select texture", {{0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}}, {0xFF, 0x80, 0x80, 0xFF}},
      {"select diffuse as arg2",
       {{0, D3DTSS_COLOROP, D3DTOP_SELECTARG2}, {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE}},
       {0x00, 0x80, 0xFF, 0xFF}},
      {"modulate",
       {{0, D3DTSS_COLOROP, D3DTOP_MODULATE}, {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE}},
       {0x00, 0x40, 0x80, 0xFF}},
      {"modulate 2x",
       {{0, D3DTSS_COLOROP, D3DTOP_MODULATE2X}, {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE}},
       {0x00, 0x81, 0xFF, 0xFF}},
      {"modulate 4x",
       {{0, D3DTSS_COLOROP, D3DTOP_MODULATE4X}, {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE}},
       {0x00, 0xFF, 0xFF, 0xFF}},
      {"add specular",
       {{0, D3DTSS_COLOROP, D3DTOP_ADD}, {0, D3DTSS_COLORARG2, D3DTA_SPECULAR}},
       {0xFF, 0xA0, 0xA0, 0xFF}},
      {"subtract specular",
       {{0, D3DTSS_COLOROP, D3DTOP_SUBTRACT}, {0, D3DTSS_COLORARG2, D3DTA_SPECULAR}},
       {0xDF, 0x60, 0x60, 0xFF}},
      {"blend by diffuse alpha",
       {{0, D3DTSS_COLOROP, D3DTOP_BLENDDIFFUSEALPHA}, {0, D3DTSS_COLORARG2, D3DTA_TFACTOR}},
       {0xC0, 0xBF, 0x40, 0xFF}},
      {"blend by texture alpha",
       {{0, D3DTSS_COLOROP, D3DTOP_BLENDTEXTUREALPHA},
        {0, D3DTSS_COLORARG1, D3DTA_DIFFUSE},
        {0, D3DTSS_COLORARG2, D3DTA_TFACTOR}},
       {0x00, 0x80, 0xFF, 0xFF}},
      {"blend by factor alpha",
       {{0, D3DTSS_COLOROP, D3DTOP_BLENDFACTORALPHA}, {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE}},
       {0x40, 0x80, 0xDF, 0xFF}},
      {"blend by current alpha",
       {{0, D3DTSS_COLOROP, D3DTOP_SELECTARG1},
        {0, D3DTSS_COLORARG1, D3DTA_DIFFUSE},
        {0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR},
        {1, D3DTSS_COLOROP, D3DTOP_BLENDCURRENTALPHA},
        {1, D3DTSS_COLORARG2, D3DTA_DIFFUSE},
        {1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
        {1, D3DTSS_ALPHAARG1, D3DTA_CURRENT}},
       {0x40, 0x80, 0xDF, 0x40}},
      {"complement",
       {{0, D3DTSS_COLOROP, D3DTOP_SELECTARG1},
        {0, D3DTSS_COLORARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT}},
       {0x00, 0x7F, 0x7F, 0xFF}},
      {"alpha replicate",
       {{0, D3DTSS_COLOROP, D3DTOP_SELECTARG1},
        {0, D3DTSS_COLORARG1, D3DTA_TFACTOR | D3DTA_ALPHAREPLICATE}},
       {0x40, 0x40, 0x40, 0xFF}},
      {"specular",
       {{0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {0, D3DTSS_COLORARG1, D3DTA_SPECULAR}},
       {0x20, 0x20, 0x20, 0xFF}},
      {"temp",
       {{0, D3DTSS_COLOROP, D3DTOP_SELECTARG1},
        {0, D3DTSS_RESULTARG, D3DTA_TEMP},
        {1, D3DTSS_COLOROP, D3DTOP_MODULATE},
        {1, D3DTSS_COLORARG1, D3DTA_TEMP},
        {1, D3DTSS_COLORARG2, D3DTA_CURRENT}},
       {0x00, 0x40, 0x80, 0x80}},
      {"disabled", {{0, D3DTSS_COLOROP, D3DTOP_DISABLE}}, {0x00, 0x80, 0xFF, 0x80}},
      {"coordinate index",
       {{0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {0, D3DTSS_TEXCOORDINDEX, 1}},
       {0x00, 0x00, 0x00, 0xFF}},
  };
  // Before each case both stages return to a known base: stage 0 modulates texture by current with
  // the texture's alpha, and stage 1 is disabled, so no state from one case reaches the next. In
  // the temp case stage 0 writes to the temp register, so stage 1's current is still the diffuse
  // colour. Texture x diffuse gives 00 40 80, and the pixel keeps the diffuse alpha 0x80.
  for (const Case& c : cases) {
    for (DWORD stage = 0; stage < 2; ++stage) {
      device_->SetTextureStageState(stage, D3DTSS_COLOROP,
                                    stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE);
      device_->SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
      device_->SetTextureStageState(stage, D3DTSS_COLORARG2, D3DTA_CURRENT);
      device_->SetTextureStageState(stage, D3DTSS_ALPHAOP,
                                    stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE);
      device_->SetTextureStageState(stage, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
      device_->SetTextureStageState(stage, D3DTSS_RESULTARG, D3DTA_CURRENT);
      device_->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, 0);
    }
    for (const StageState& state : c.states) {
      ASSERT_EQ(device_->SetTextureStageState(state.stage, state.type, state.value), D3D_OK);
    }
    // The quad covers only pixel (0, 0), with diffuse alpha 0x80, red 0xFF, green 0x80, blue 0,
    // and specular 0x20 in each colour. Each case overwrites the same pixel because nothing here
    // enables blending.
    Quad(-0.5f, -0.5f, 0.5f, 0.5f, 0x80FF8000, 0x00202020);
    EXPECT_EQ(Pixel(0, 0), c.expected) << c.name;
  }
}

TEST_F(D3D9Draw, AlphaTestAndSeparateAlphaBlending) {
  ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE), D3D_OK);
  ASSERT_EQ(device_->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE), D3D_OK);
  ASSERT_EQ(device_->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER), D3D_OK);
  // With D3DCMP_GREATER and a reference of 0x80, alpha 0x80 fails the test and leaves the cleared
  // pixel, while 0x81 passes.
  ASSERT_EQ(device_->SetRenderState(D3DRS_ALPHAREF, 0x80), D3D_OK);
  Quad(-0.5f, -0.5f, 0.5f, 0.5f, 0x80FFFFFF, 0);  // alpha 0x80 is not greater
  Quad(0.5f, -0.5f, 1.5f, 0.5f, 0x81FFFFFF, 0);
  EXPECT_EQ(Pixel(0, 0), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(Pixel(1, 0), (Bytes{0xFF, 0xFF, 0xFF, 0x81}));

  // Colour: source x source alpha + destination; alpha: zero + destination.
  ASSERT_EQ(device_->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE), D3D_OK);
  ASSERT_EQ(device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE), D3D_OK);
  ASSERT_EQ(device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA), D3D_OK);
  ASSERT_EQ(device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE), D3D_OK);
  ASSERT_EQ(device_->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, TRUE), D3D_OK);
  ASSERT_EQ(device_->SetRenderState(D3DRS_SRCBLENDALPHA, D3DBLEND_ZERO), D3D_OK);
  ASSERT_EQ(device_->SetRenderState(D3DRS_DESTBLENDALPHA, D3DBLEND_ONE), D3D_OK);
  // Pixel (1, 0) already holds white with alpha 0x81. Adding blue 0x80 weighted by alpha 0x80
  // keeps blue at the 0xFF ceiling, and the alpha equation adds zero, so nothing changes.
  Quad(0.5f, -0.5f, 1.5f, 0.5f, 0x80000080, 0);
  EXPECT_EQ(Pixel(1, 0), (Bytes{0xFF, 0xFF, 0xFF, 0x81}));
  // On the cleared pixel (0, 0), blue is 0x80 x alpha 1 + 0 = 0x80 and alpha is 0 x 0xFF + 0 = 0,
  // which shows the alpha channel follows its own factors.
  Quad(-0.5f, -0.5f, 0.5f, 0.5f, 0xFF000080, 0);
  EXPECT_EQ(Pixel(0, 0), (Bytes{0x80, 0x00, 0x00, 0x00}));
}

TEST_F(D3D9Draw, EveryVertexFormatDraws) {
  // Unlit: the vertex colour reaches the stages as it is.
  ASSERT_EQ(device_->SetRenderState(D3DRS_LIGHTING, FALSE), D3D_OK);
  ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
  ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE), D3D_OK);
  ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE), D3D_OK);
  DWORD eightSets = D3DFVF_TEX8;
  // D3DFVF_TEX8 with a four-float size for every set gives the largest vertex; its size bits fill
  // the upper 16 bits of the FVF.
  for (int i = 0; i < 8; ++i) eightSets |= D3DFVF_TEXCOORDSIZE4(i);
  for (DWORD fvf : {0x42u, 0x44u, 0x142u, 0x144u, 0x2C4u, 0x2D2u, 0x844u, 0xD2u,
                    0xD2u | eightSets}) {
    // Pre-transformed formats place vertices in target pixels; the others use clip space under the
    // transforms the test leaves at their defaults.
    const bool screen = (fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW;
    // The vertex bytes, element by element, for corners (-1, -1) to (1, 1)
    // of clip space or of the 34-pixel target.
    Bytes vertices;
    auto put = [&](const void* data, size_t size) {
      const auto* bytes = static_cast<const uint8_t*>(data);
      vertices.insert(vertices.end(), bytes, bytes + size);
    };
    UINT stride = 0;
    for (int corner = 0; corner < 4; ++corner) {
      const size_t start = vertices.size();
      // Corner bit 0 picks the right side and bit 1 the bottom, giving strip order top-left,
      // top-right, bottom-left, bottom-right. In screen space, (x + 1) x 17 - 0.5 maps -1 to -0.5
      // and 1 to 33.5, covering all 34 pixel centres.
      const float x = corner & 1 ? 1.0f : -1.0f, y = corner & 2 ? -1.0f : 1.0f;
      const float position[4] = {screen ? (x + 1) * 17 - 0.5f : x, screen ? (1 - y) * 17 - 0.5f : y,
                                 0.5f, 1.0f};
      // XYZRHW positions are four floats and the others three. A normal, when present, reuses the
      // position's first 12 bytes as filler.
      put(position, screen ? 16 : 12);
      if (fvf & D3DFVF_NORMAL) put(position, 12);
      // Diffuse and specular carry the FVF value itself with alpha forced to 0xFF, so each format
      // draws its own colour. The expected pixel is the FVF's low three bytes in blue, green, red
      // order.
      const DWORD diffuse = 0xFF000000 | fvf;
      if (fvf & D3DFVF_DIFFUSE) put(&diffuse, 4);
      if (fvf & D3DFVF_SPECULAR) put(&diffuse, 4);
      // Each set's float count comes from its two size bits at bit 16 + 2 x set: codes 0, 1, 2 and
      // 3 mean 2, 3, 4 and 1 floats, the D3DFVF_TEXCOORDSIZE encoding. The coordinate values do
      // not matter because no stage samples a texture.
      const UINT sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
      for (UINT set = 0; set < sets; ++set) {
        const UINT sizes[] = {2, 3, 4, 1};
        const float coords[4] = {0.5f, 0.5f, 0.0f, 1.0f};
        put(coords, sizes[(fvf >> (16 + set * 2)) & 3] * 4);
      }
      // Every corner has the same layout, so the stride measured on the last corner holds for all
      // four.
      stride = static_cast<UINT>(vertices.size() - start);
    }
    // Cleared for each format so a pixel left by the previous format cannot pass for this one.
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device_->SetFVF(fvf), D3D_OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices.data(), stride), D3D_OK);
    const Bytes expected{static_cast<uint8_t>(fvf), static_cast<uint8_t>(fvf >> 8),
                         static_cast<uint8_t>(fvf >> 16), 0xFF};
    // The opposite corners (0, 0) and (33, 33) show the quad reaches both edges of the target.
    EXPECT_EQ(Pixel(0, 0), expected) << std::hex << fvf;
    EXPECT_EQ(Pixel(33, 33), expected) << std::hex << fvf;
  }
}

TEST_F(D3D9Draw, XyzVerticesGoThroughWorldViewAndProjection) {
  ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE), D3D_OK);
  ASSERT_EQ(device_->SetRenderState(D3DRS_LIGHTING, FALSE), D3D_OK);
  D3DMATRIX half{};  // world: half size; projection: moved right by half the target
  half.m[0][0] = half.m[1][1] = half.m[2][2] = 0.5f;
  half.m[3][3] = 1.0f;
  D3DMATRIX shift{};
  for (int i = 0; i < 4; ++i) shift.m[i][i] = 1.0f;
  // Row vectors put the translation in row 3, so m[3][0] moves clip x.
  shift.m[3][0] = 0.5f;
  ASSERT_EQ(device_->SetTransform(D3DTS_WORLD, &half), D3D_OK);
  ASSERT_EQ(device_->SetTransform(D3DTS_PROJECTION, &shift), D3D_OK);
  struct Vertex {
    float x, y, z;
    DWORD diffuse;
  };
  // Corners at plus or minus 1 become plus or minus 0.5 after the half-size world, and the
  // projection shifts x to 0 to 1. The view transform stays at its default.
  const Vertex quad[4] = {{-1, 1, 0.5f, 0xFFFF0000}, {1, 1, 0.5f, 0xFFFF0000},
                          {-1, -1, 0.5f, 0xFFFF0000}, {1, -1, 0.5f, 0xFFFF0000}};
  ASSERT_EQ(device_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE), D3D_OK);
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
  // x from 0 to 1 in clip space: pixels 17 to 33; y from -0.5 to 0.5: rows 9 to 25.
  const Bytes red{0x00, 0x00, 0xFF, 0xFF};
  // Clip x 0 to 1 maps to screen 17 to 34, so column 16 is outside. Clip y 0.5 to -0.5 maps to 8.5
  // to 25.5, so row 26 is outside.
  EXPECT_EQ(Pixel(17, 9), red);
  EXPECT_EQ(Pixel(33, 24), red);
  EXPECT_EQ(Pixel(16, 16), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(Pixel(20, 26), (Bytes{0, 0, 0, 0}));
}

// Untransformed quads for the fixed-function stages: the whole target at eye
// depth z (identity world, view and projection unless a test sets them),
// facing the viewer.
struct LitVertex {
  // Position, then the normal; every quad here uses (0, 0, -1), facing the viewer.
  float x, y, z;
  float nx, ny, nz;
};
// Draws a quad of half-width `size` at one depth with no vertex colours, so lighting, fog or the
// white default decides its colour. Size 1 spans clip space under identity transforms; a larger
// size keeps the quad over the centre pixel after a perspective divide.
void DrawLitQuad(IDirect3DDevice9Ex* device, float z, float size = 1.0f) {
  const LitVertex quad[4] = {{-size, size, z, 0, 0, -1},
                             {size, size, z, 0, 0, -1},
                             {-size, -size, z, 0, 0, -1},
                             {size, -size, z, 0, 0, -1}};
  ASSERT_EQ(device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL), D3D_OK);
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(LitVertex)), D3D_OK);
}

// Bytes blue, green, red, alpha of colour channels 0..1, truncated as the
// target stores them (within one level).
void ExpectColour(const Bytes& pixel, float red, float green, float blue, const char* what) {
  // The wanted channels are reordered to the pixel's blue, green, red bytes and clamped to 0 to 1
  // before scaling, so an overbright sum such as 1.2 expects 255. Alpha is not compared.
  const float wanted[3] = {blue, green, red};
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(pixel[c], std::clamp(wanted[c], 0.0f, 1.0f) * 255.0f, 1.0f) << what << " " << c;
  }
}

TEST_F(D3D9Draw, LightingAddsAmbientDiffuseAndSpecularOfEachLight) {
  ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE), D3D_OK);
  // Material colours are red, green, blue, alpha. Power 8 only shapes the specular, which at N.H =
  // 1 is the full light specular whatever the power.
  D3DMATERIAL9 material{};
  material.Diffuse = {0.5f, 1.0f, 0.75f, 1.0f};
  material.Ambient = {0.5f, 0.5f, 1.0f, 1.0f};
  material.Specular = {1.0f, 1.0f, 1.0f, 1.0f};
  material.Emissive = {0.125f, 0.0f, 0.0f, 0.0f};
  material.Power = 8.0f;
  ASSERT_EQ(device_->SetMaterial(&material), D3D_OK);
  ASSERT_EQ(device_->SetRenderState(D3DRS_AMBIENT, 0x00404040), D3D_OK);  // 0.251

  // A directional light straight onto the quad: N.L = 1. With a distant
  // viewer the half vector is the normal too, so the specular is the whole
  // light's.
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = {0.5f, 0.5f, 0.25f, 1.0f};
  light.Ambient = {0.25f, 0.0f, 0.0f, 0.0f};
  light.Specular = {0.0f, 0.25f, 0.0f, 0.0f};
  light.Direction = {0.0f, 0.0f, 1.0f};
  ASSERT_EQ(device_->SetLight(0, &light), D3D_OK);
  ASSERT_EQ(device_->LightEnable(0, TRUE), D3D_OK);
  ASSERT_EQ(device_->SetRenderState(D3DRS_SPECULARENABLE, TRUE), D3D_OK);
  // LOCALVIEWER off gives the distant viewer the comment above relies on, so the half vector
  // equals the normal.
  ASSERT_EQ(device_->SetRenderState(D3DRS_LOCALVIEWER, FALSE), D3D_OK);
  DrawLitQuad(device_, 0.5f);
  // Worked: ga = 64 / 255 = 0.251. Red is 0.5 x (0.251 + 0.25) + 0.25 + 0.125 = 0.626. Green is
  // 0.5 x 0.251 + 0.5 + the light's specular 0.25 = 0.876. Blue is 1 x 0.251 + 0.75 x 0.25 =
  // 0.438.
  const float ga = 64.0f / 255.0f;
  // ambient x (global + light ambient) + diffuse x light diffuse + emissive, then + specular
  ExpectColour(Pixel(16, 16), 0.5f * (ga + 0.25f) + 0.5f * 0.5f + 0.125f,
               0.5f * ga + 1.0f * 0.5f + 0.25f, 1.0f * ga + 0.75f * 0.25f, "directional");

  // Without lighting the vertex colour (white here) passes unlit.
  ASSERT_EQ(device_->SetRenderState(D3DRS_LIGHTING, FALSE), D3D_OK);
  // The quad carries no vertex colour, so with lighting off it comes out white. Lighting is then
  // turned back on, and specular off, for the point light.
  DrawLitQuad(device_, 0.5f);
  EXPECT_EQ(Pixel(16, 16), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
  ASSERT_EQ(device_->SetRenderState(D3DRS_LIGHTING, TRUE), D3D_OK);
  ASSERT_EQ(device_->SetRenderState(D3DRS_SPECULARENABLE, FALSE), D3D_OK);

  // A point light before the quad's centre: every corner is sqrt(3) from it
  // and sees it at N.L = 1 / sqrt(3); attenuation 1 / (0.5 + 0.5 d).
  D3DLIGHT9 point{};
  // Worked: d = sqrt(3) = 1.732, N.L = 1 / 1.732 = 0.577, and the attenuation is 1 / (0.5 + 0.866)
  // = 0.732, so lit = 0.423. The expected colour is red 0.211, green 0.423 and blue 0.317. The
  // light's ambient is zero, and the global ambient and emissive are cleared below, so only the
  // diffuse term remains.
  point.Type = D3DLIGHT_POINT;
  point.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
  point.Position = {0.0f, 0.0f, -0.5f};
  point.Range = 10.0f;
  point.Attenuation0 = 0.5f;
  point.Attenuation1 = 0.5f;
  ASSERT_EQ(device_->SetLight(0, &point), D3D_OK);
  ASSERT_EQ(device_->SetRenderState(D3DRS_AMBIENT, 0), D3D_OK);
  material.Emissive = {0.0f, 0.0f, 0.0f, 0.0f};
  ASSERT_EQ(device_->SetMaterial(&material), D3D_OK);
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
  DrawLitQuad(device_, 0.5f);
  const float d = std::sqrt(3.0f);
  const float lit = (1.0f / d) / (0.5f + 0.5f * d);
  ExpectColour(Pixel(16, 16), 0.5f * lit, 1.0f * lit, 0.75f * lit, "point");
  // Out of range it gives nothing.
  point.Range = 1.5f;
  // Every corner is 1.732 from the light, beyond a range of 1.5, so no vertex is lit and the pixel
  // is black.
  ASSERT_EQ(device_->SetLight(0, &point), D3D_OK);
  DrawLitQuad(device_, 0.5f);
  ExpectColour(Pixel(16, 16), 0.0f, 0.0f, 0.0f, "out of range");
  ASSERT_EQ(device_->LightEnable(0, FALSE), D3D_OK);
}

TEST_F(D3D9Draw, FogBlendsTowardTheFogColourByVertexOrTableMode) {
  ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE), D3D_OK);
  ASSERT_EQ(device_->SetRenderState(D3DRS_LIGHTING, FALSE), D3D_OK);
  ASSERT_EQ(device_->SetRenderState(D3DRS_FOGENABLE, TRUE), D3D_OK);
  ASSERT_EQ(device_->SetRenderState(D3DRS_FOGCOLOR, 0x00FF0000), D3D_OK);
  // Fog start, end and density are float render states passed as their bit patterns; memcpy copies
  // the float's bytes into the DWORD.
  const auto word = [](float value) {
    DWORD bits;
    std::memcpy(&bits, &value, 4);
    return bits;
  };
  // At the test depth of 0.5, density x depth is 1, so EXP gives e^-1 and EXP2 gives e^-(1^2), the
  // same factor.
  ASSERT_EQ(device_->SetRenderState(D3DRS_FOGSTART, word(0.0f)), D3D_OK);
  ASSERT_EQ(device_->SetRenderState(D3DRS_FOGEND, word(2.0f)), D3D_OK);
  ASSERT_EQ(device_->SetRenderState(D3DRS_FOGDENSITY, word(2.0f)), D3D_OK);
  struct Case {
    DWORD vertexMode, tableMode;
    float f;  // the share of the white quad at depth 0.5
  };
  const float e1 = std::exp(-1.0f);
  // Worked at depth 0.5: LINEAR gives (2 - 0.5) / 2 = 0.75, EXP gives e^(-2 x 0.5) = 0.368, and
  // EXP2 gives e^(-(2 x 0.5)^2) = 0.368. The pixel is f x white + (1 - f) x red fog, so red stays
  // 1 while green and blue equal f.
  for (Case c : {Case{D3DFOG_LINEAR, D3DFOG_NONE, 0.75f}, Case{D3DFOG_EXP, D3DFOG_NONE, e1},
                 Case{D3DFOG_EXP2, D3DFOG_NONE, e1}, Case{D3DFOG_NONE, D3DFOG_LINEAR, 0.75f},
                 Case{D3DFOG_EXP, D3DFOG_EXP2, e1}}) {
    ASSERT_EQ(device_->SetRenderState(D3DRS_FOGVERTEXMODE, c.vertexMode), D3D_OK);
    ASSERT_EQ(device_->SetRenderState(D3DRS_FOGTABLEMODE, c.tableMode), D3D_OK);
    DrawLitQuad(device_, 0.5f);
    ExpectColour(Pixel(16, 16), 1.0f, c.f, c.f, "fog");
  }
  // Table fog under a perspective projection counts eye depth: a quad at
  // eye depth 1.5 keeps (2 - 1.5) / 2 = 0.25 of its white.
  D3DMATRIX perspective{};
  // m[2][3] = 1 makes w the eye z, and m[2][2] = 0.5 makes z / w = 0.5 at every depth. Linear fog
  // on that value would keep 0.75, so the expected 0.25 shows table fog counting eye depth 1.5
  // instead.
  perspective.m[0][0] = perspective.m[1][1] = 1.0f;
  perspective.m[2][2] = 0.5f;
  perspective.m[2][3] = 1.0f;
  ASSERT_EQ(device_->SetTransform(D3DTS_PROJECTION, &perspective), D3D_OK);
  ASSERT_EQ(device_->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR), D3D_OK);
  // Size 2 at depth 1.5 divides to corners at plus or minus 1.33, which still cover the centre
  // pixel.
  DrawLitQuad(device_, 1.5f, 2.0f);
  ExpectColour(Pixel(16, 16), 1.0f, 0.25f, 0.25f, "eye-depth fog");
  // Fog off: white again.
  ASSERT_EQ(device_->SetRenderState(D3DRS_FOGENABLE, FALSE), D3D_OK);
  DrawLitQuad(device_, 1.5f, 2.0f);
  EXPECT_EQ(Pixel(16, 16), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(D3D9Draw, VertexBlendingWeighsTheWorldMatricesPlainOrIndexed) {
  ASSERT_EQ(device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE), D3D_OK);
  ASSERT_EQ(device_->SetRenderState(D3DRS_LIGHTING, FALSE), D3D_OK);
  // A row-vector identity with an x translation in row 3.
  const auto shifted = [](float x) {
    D3DMATRIX m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    m.m[3][0] = x;
    return m;
  };
  // The quad spans clip x -0.5 to 0.5 (pixels 8.5 to 25.5 of 34); its
  // weights move it by 0.75 x 0.5 + 0.25 x -0.5 = 0.25 (4.25 pixels).
  struct Plain {
    float x, y, z, weight;
  };
  const Plain quad[4] = {{-0.5f, 0.5f, 0.5f, 0.75f}, {0.5f, 0.5f, 0.5f, 0.75f},
                         {-0.5f, -0.5f, 0.5f, 0.75f}, {0.5f, -0.5f, 0.5f, 0.75f}};
  // World moves right by 0.5 and the matrix set at 257 moves left by 0.5. With one blend weight,
  // the world takes 0.75 and the matrix at 257 the remaining 0.25.
  const D3DMATRIX right = shifted(0.5f), left = shifted(-0.5f);
  ASSERT_EQ(device_->SetTransform(D3DTS_WORLD, &right), D3D_OK);
  ASSERT_EQ(device_->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(257), &left), D3D_OK);
  ASSERT_EQ(device_->SetRenderState(D3DRS_VERTEXBLEND, 1), D3D_OK);
  ASSERT_EQ(device_->SetFVF(D3DFVF_XYZB1), D3D_OK);
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Plain)), D3D_OK);
  const Bytes white{0xFF, 0xFF, 0xFF, 0xFF};
  const Bytes none{0, 0, 0, 0};
  // The moved quad spans screen 8.5 + 4.25 = 12.75 to 25.5 + 4.25 = 29.75, covering pixel centres
  // 13 to 29.
  EXPECT_EQ(Pixel(12, 16), none);
  EXPECT_EQ(Pixel(13, 16), white);
  EXPECT_EQ(Pixel(29, 16), white);
  EXPECT_EQ(Pixel(30, 16), none);

  // Indexed: the last beta's bytes pick matrices 3 and 7.
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
  struct Indexed {
    float x, y, z, weight;
    uint8_t indices[4];
  };
  // Each vertex has one float weight followed by four index bytes read as the last beta. The first
  // two bytes name the matrices that take the weight 0.75 and the remaining 0.25.
  const Indexed indexed[4] = {{-0.5f, 0.5f, 0.5f, 0.75f, {3, 7, 0, 0}},
                              {0.5f, 0.5f, 0.5f, 0.75f, {3, 7, 0, 0}},
                              {-0.5f, -0.5f, 0.5f, 0.75f, {3, 7, 0, 0}},
                              {0.5f, -0.5f, 0.5f, 0.75f, {3, 7, 0, 0}}};
  // Slots 3 and 7 get the left and right shifts, the reverse of the plain case, so the indexed
  // quad moves left.
  ASSERT_EQ(device_->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(256 + 3), &left), D3D_OK);
  ASSERT_EQ(device_->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(256 + 7), &right), D3D_OK);
  ASSERT_EQ(device_->SetRenderState(static_cast<D3DRENDERSTATETYPE>(167), TRUE), D3D_OK);
  ASSERT_EQ(device_->SetFVF(D3DFVF_XYZB2 | D3DFVF_LASTBETA_UBYTE4), D3D_OK);
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, indexed, sizeof(Indexed)), D3D_OK);
  // 0.75 x -0.5 + 0.25 x 0.5 = -0.25: from pixel 4.25 to 21.25.
  EXPECT_EQ(Pixel(4, 16), none);
  EXPECT_EQ(Pixel(5, 16), white);
  EXPECT_EQ(Pixel(21, 16), white);
  EXPECT_EQ(Pixel(22, 16), none);
}

TEST_F(D3D9Draw, ShadersAndDeclarationsDrawThroughTheirFunctorsAndConstants) {
  // The vertex functor scales x by c0.x; the pixel functor multiplies the
  // colour by its c1.
  ShaderFunctor vertex;
  // Inputs arrive in the declaration's order, position then colour; the functor writes a clip
  // position with w = 1 and passes the colour on.
  vertex.vertex = [](const ShaderBindings& b, const Vec4* in, RasterVertex* out) {
    out->position = {in[0][0] * b.vertexConstants[0].At(0), in[0][1], in[0][2], 1.0f};
    out->varyings[kVaryingColor0] = in[1];
  };
  ShaderFunctor pixel;
  // The colour goes to output 0, which the test reads from render target 0.
  pixel.pixel = [](const ShaderBindings& b, const PixelContext& p, std::array<Vec4, 8>* out) {
    for (int i = 0; i < 4; ++i) (*out)[0][i] = p.varyings[kVaryingColor0][i] * b.pixelConstants[0].At(4 + i);
    return true;
  };
  // The functors are registered under slots 91 and 92, the slots the blobs name.
  // ClearTestShaderFunctors at the end removes them so other tests see none.
  RegisterTestShaderFunctor(91, vertex);
  RegisterTestShaderFunctor(92, pixel);
  ShaderBlob blob;
  blob.api = 9;
  blob.family = BlobFamily::Test;
  blob.slot = 91;
  // One blob is reused for each encoding. The pixel blob changes stage, slot and signature, and
  // the foreign blob differs from the pixel blob only in api 11.
  blob.signature = {{"POSITION", 0, 4}, {"COLOR", 0, 4}};
  const std::vector<uint8_t> vertexCode = EncodeShaderBlob(blob);
  blob.stage = BlobStage::Pixel;
  blob.slot = 92;
  blob.signature.clear();
  const std::vector<uint8_t> pixelCode = EncodeShaderBlob(blob);
  blob.api = 11;
  const std::vector<uint8_t> foreignCode = EncodeShaderBlob(blob);
  // Code is read as whole words.
  auto words = [](const std::vector<uint8_t>& code) {
    // Pads to whole DWORDs and adds one zero word at the end: a 10-byte code becomes (10 + 3) / 4
    // + 1 = 4 words.
    std::vector<DWORD> out((code.size() + 3) / 4 + 1, 0);
    std::memcpy(out.data(), code.data(), code.size());
    return out;
  };
  IDirect3DVertexShader9* vs = nullptr;
  IDirect3DPixelShader9* ps = nullptr;
  // words(...) makes a temporary that lives to the end of the full expression, so its data stays
  // valid through the create call.
  ASSERT_EQ(device_->CreateVertexShader(words(vertexCode).data(), &vs), D3D_OK);
  ASSERT_EQ(device_->CreatePixelShader(words(pixelCode).data(), &ps), D3D_OK);
  IDirect3DPixelShader9* refused = nullptr;
  // Refused in turn: a blob for api 11, a vertex-stage blob given as a pixel shader, and words
  // that form no blob. All three log the same message, and refused stays null.
  EXPECT_EQ(device_->CreatePixelShader(words(foreignCode).data(), &refused), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->CreatePixelShader(words(vertexCode).data(), &refused), D3DERR_INVALIDCALL);
  const DWORD garbage[4] = {0x12345678, 0, 0, 0};
  EXPECT_EQ(device_->CreatePixelShader(garbage, &refused), D3DERR_INVALIDCALL);
  EXPECT_EQ(refused, nullptr);
  UINT size = 0;
  // GetFunction with a null buffer reports the size in bytes of the encoded code, without the
  // padding words.
  ASSERT_EQ(vs->GetFunction(nullptr, &size), D3D_OK);
  EXPECT_EQ(size, vertexCode.size());

  const D3DVERTEXELEMENT9 elements[] = {
      {0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0},
      {0, 16, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
      D3DDECL_END};
  IDirect3DVertexDeclaration9* declaration = nullptr;
  ASSERT_EQ(device_->CreateVertexDeclaration(elements, &declaration), D3D_OK);
  UINT count = 0;
  // The count includes the D3DDECL_END terminator, so two elements give 3.
  ASSERT_EQ(declaration->GetDeclaration(nullptr, &count), D3D_OK);
  EXPECT_EQ(count, 3u);
  // POSITION index 0 appearing twice is refused and logged.
  const D3DVERTEXELEMENT9 twice[] = {elements[0], elements[0], D3DDECL_END};
  IDirect3DVertexDeclaration9* bad = nullptr;
  EXPECT_EQ(device_->CreateVertexDeclaration(twice, &bad), D3DERR_INVALIDCALL);

  ASSERT_EQ(device_->SetVertexDeclaration(declaration), D3D_OK);
  ASSERT_EQ(device_->SetVertexShader(vs), D3D_OK);
  ASSERT_EQ(device_->SetPixelShader(ps), D3D_OK);
  // c0.x = 0.5 halves x. The pixel constants set c0 to zeros and c1 to (1, 0.5, 1, 1), the tint
  // the functor reads.
  const float scale[4] = {0.5f, 0, 0, 0};
  const float tint[8] = {0, 0, 0, 0, 1.0f, 0.5f, 1.0f, 1.0f};
  ASSERT_EQ(device_->SetVertexShaderConstantF(0, scale, 1), D3D_OK);
  ASSERT_EQ(device_->SetPixelShaderConstantF(0, tint, 2), D3D_OK);
  struct Vertex {
    float x, y, z, w;
    DWORD color;
  };
  const Vertex quad[4] = {{-1, 1, 0.5f, 1, 0xFFFFFFFF}, {1, 1, 0.5f, 1, 0xFFFFFFFF},
                          {-1, -1, 0.5f, 1, 0xFFFFFFFF}, {1, -1, 0.5f, 1, 0xFFFFFFFF}};
  // White x (1, 0.5, 1, 1) gives bytes blue 0xFF, green 0x80, red 0xFF. Halving x moves the edges
  // to screen 8.5 and 25.5, so column 8 and column 26 stay clear.
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
  // Half as wide: columns 9 to 25; green halved.
  EXPECT_EQ(Pixel(9, 0), (Bytes{0xFF, 0x80, 0xFF, 0xFF}));
  EXPECT_EQ(Pixel(8, 0), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(Pixel(26, 33), (Bytes{0, 0, 0, 0}));

  // Shaders and the declaration are unbound before release so the device keeps no reference to
  // them.
  device_->SetVertexShader(nullptr);
  device_->SetPixelShader(nullptr);
  device_->SetVertexDeclaration(nullptr);
  declaration->Release();
  vs->Release();
  ps->Release();
  ClearTestShaderFunctors();
  expectedRefusals_ = {
      "IDirect3DDevice9::CreatePixelShader: not a Direct3D 9 blob of the stage with a functor",
      "IDirect3DDevice9::CreatePixelShader: not a Direct3D 9 blob of the stage with a functor",
      "IDirect3DDevice9::CreatePixelShader: not a Direct3D 9 blob of the stage with a functor",
      "IDirect3DDevice9::CreateVertexDeclaration: a usage appears twice"};
}

TEST_F(D3D9Draw, TheModelFamiliesPlaceByTheBoneRegistersAndLightByTheLightRegisters) {
  // Slot 10: one directional light (the combination (3, 0, 0)).
  ShaderBlob blob;
  blob.api = 9;
  blob.family = BlobFamily::ModelVertex9;
  blob.slot = 10;
  // The signature lists the vertex inputs in the same order as the declaration below.
  blob.signature = {{"POSITION", 0, 3}, {"BLENDINDICES", 0, 4}, {"BLENDWEIGHT", 0, 4},
                    {"NORMAL", 0, 3}};
  const std::vector<uint8_t> vertexCode = EncodeShaderBlob(blob);
  blob.stage = BlobStage::Pixel;
  blob.family = BlobFamily::ModelPixel9;
  blob.slot = 0;
  blob.signature.clear();
  const std::vector<uint8_t> pixelCode = EncodeShaderBlob(blob);
  auto words = [](const std::vector<uint8_t>& code) {
    // Same padding as in the previous test: whole DWORDs plus one zero word.
    std::vector<DWORD> out((code.size() + 3) / 4 + 1, 0);
    std::memcpy(out.data(), code.data(), code.size());
    return out;
  };
  IDirect3DVertexShader9* vs = nullptr;
  IDirect3DPixelShader9* ps = nullptr;
  ASSERT_EQ(device_->CreateVertexShader(words(vertexCode).data(), &vs), D3D_OK);
  ASSERT_EQ(device_->CreatePixelShader(words(pixelCode).data(), &ps), D3D_OK);
  const D3DVERTEXELEMENT9 elements[] = {
      {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
      {0, 12, D3DDECLTYPE_UBYTE4, 0, D3DDECLUSAGE_BLENDINDICES, 0},
      {0, 16, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_BLENDWEIGHT, 0},
      {0, 32, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
      D3DDECL_END};
  IDirect3DVertexDeclaration9* declaration = nullptr;
  ASSERT_EQ(device_->CreateVertexDeclaration(elements, &declaration), D3D_OK);
  ASSERT_EQ(device_->SetVertexDeclaration(declaration), D3D_OK);
  ASSERT_EQ(device_->SetVertexShader(vs), D3D_OK);
  ASSERT_EQ(device_->SetPixelShader(ps), D3D_OK);

  // Projection and view (transposed) the identity; bone 0 at c94 the
  // identity, bone 1 at c97 moving x by 0.25 (4.25 pixels); ambient term
  // 0.125; material diffuse (1, 0.5, 0.25); a light of diffuse 0.5 shining
  // along +z onto quads that face -z.
  const auto set = [this](UINT first, std::vector<float> values) {
    // The register count is values.size() / 4, so each list holds whole four-float registers. The
    // bone list's 24 floats are six registers, three per bone, and the second bone's first
    // register carries 0.25 in its fourth float.
    ASSERT_EQ(device_->SetVertexShaderConstantF(first, values.data(),
                                                static_cast<UINT>(values.size() / 4)),
              D3D_OK);
  };
  set(1, {0.125f, 0.125f, 0.125f, 0.0f});
  set(2, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  set(6, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  set(11, {1.0f, 0.5f, 0.25f, 1.0f, 0, 0, 0, 0, 0, 0, 0, 0});
  set(14, {0, 0, 0, 1, 0, 0, 1, 0, 0.5f, 0.5f, 0.5f, 1, 0, 0, 0, 0, 0, 0, 0, 0,
           1e9f, 1, 1, 0, 0, 0, 0, 0});
  set(43, {0, 0, 0, 0});
  set(94, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0.25f, 0, 1, 0, 0, 0, 0, 1, 0});
  // Pixel constant 5 is set to ones, and the checks below expect the lit colour unchanged.
  const float factor[4] = {1, 1, 1, 1};
  ASSERT_EQ(device_->SetPixelShaderConstantF(5, factor, 1), D3D_OK);
  struct Vertex {
    float x, y, z;
    uint8_t indices[4];
    float weights[4];
    float nx, ny, nz;
  };
  // The upper quad carries no weights (c94 alone), the lower one is bone 1's
  // (register offset 3).
  const Vertex upper[4] = {{-0.5f, 0.5f, 0.5f, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0, -1},
                           {0.5f, 0.5f, 0.5f, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0, -1},
                           {-0.5f, 0.0f, 0.5f, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0, -1},
                           {0.5f, 0.0f, 0.5f, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0, -1}};
  // The lower quad is the upper one moved down by 0.5, with index 0 pointing at register offset 3
  // and weight 1, so bone 1 alone places it.
  Vertex lower[4];
  for (int i = 0; i < 4; ++i) {
    lower[i] = upper[i];
    lower[i].y -= 0.5f;
    lower[i].indices[0] = 3;
    lower[i].weights[0] = 1.0f;
  }
  // Upper quad: y 0 to 0.5 is screen rows 8.5 to 17, and x from -0.5 to 0.5 is columns 9 to 25.
  // Lower quad: rows 17 to 25.5, moved 4.25 pixels right to columns 13 to 29.
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, upper, sizeof(Vertex)), D3D_OK);
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, lower, sizeof(Vertex)), D3D_OK);
  // Worked: ambient 0.125 plus material diffuse (1, 0.5, 0.25) x light 0.5 x N.L 1 gives red
  // 0.625, green 0.375 and blue 0.25 for both quads.
  const Bytes none{0, 0, 0, 0};
  // Ambient plus diffuse by the light's half.
  ExpectColour(Pixel(9, 12), 0.625f, 0.375f, 0.25f, "rigid");
  ExpectColour(Pixel(25, 12), 0.625f, 0.375f, 0.25f, "rigid");
  EXPECT_EQ(Pixel(8, 12), none);
  EXPECT_EQ(Pixel(26, 12), none);
  ExpectColour(Pixel(13, 20), 0.625f, 0.375f, 0.25f, "bone 1");
  ExpectColour(Pixel(29, 20), 0.625f, 0.375f, 0.25f, "bone 1");
  EXPECT_EQ(Pixel(12, 20), none);
  EXPECT_EQ(Pixel(30, 20), none);

  device_->SetVertexShader(nullptr);
  device_->SetPixelShader(nullptr);
  device_->SetVertexDeclaration(nullptr);
  declaration->Release();
  vs->Release();
  ps->Release();
}

// Code words of a Direct3D 9 test blob of the stage whose functor is `slot`.
std::vector<DWORD> TestShaderWords(BlobStage stage, uint16_t slot) {
  // The blob has no signature; stage and slot are the only fields that vary.
  ShaderBlob blob;
  blob.api = 9;
  blob.stage = stage;
  blob.family = BlobFamily::Test;
  blob.slot = slot;
  const std::vector<uint8_t> code = EncodeShaderBlob(blob);
  // Same padding as the tests' words lambdas: whole DWORDs plus a zero word.
  std::vector<DWORD> words((code.size() + 3) / 4 + 1, 0);
  std::memcpy(words.data(), code.data(), code.size());
  return words;
}

TEST_F(D3D9Test, ACardWithoutShader2RefusesShadersExceptSoftwareVertexShaders) {
  DeviceProfile fixed = D3D9Profile();
  // false gives the card without shader 2.0 support.
  fixed.d3d9 = StandardD3D9Profile(false);
  Use(fixed);
  ShaderFunctor vertex;
  vertex.vertex = [](const ShaderBindings&, const Vec4*, RasterVertex*) {};
  ShaderFunctor pixel;
  pixel.pixel = [](const ShaderBindings&, const PixelContext&, std::array<Vec4, 8>*) {
    return true;
  };
  RegisterTestShaderFunctor(93, vertex);
  RegisterTestShaderFunctor(94, pixel);
  const std::vector<DWORD> vertexCode = TestShaderWords(BlobStage::Vertex, 93);
  const std::vector<DWORD> pixelCode = TestShaderWords(BlobStage::Pixel, 94);
  RecordingWindow window{WS_POPUP, 0, 0, 32, 32};
  IDirect3D9Ex* direct3d = nullptr;
  ASSERT_EQ(Direct3DCreate9Ex(D3D_SDK_VERSION, &direct3d), D3D_OK);
  struct Case {
    DWORD flags;
    HRESULT vertex;
  };
  for (const Case& c : {Case{D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DERR_INVALIDCALL},
                        Case{D3DCREATE_MIXED_VERTEXPROCESSING, D3DERR_INVALIDCALL},
                        Case{D3DCREATE_SOFTWARE_VERTEXPROCESSING, D3D_OK}}) {
    SCOPED_TRACE(c.flags);
    IDirect3DDevice9Ex* device = MakeDevice(direct3d, window.get(), c.flags);
    ASSERT_NE(device, nullptr);
    // Both pointers start non-null so the checks below prove that a refused creation writes
    // nullptr.
    IDirect3DVertexShader9* vs = reinterpret_cast<IDirect3DVertexShader9*>(1);
    IDirect3DPixelShader9* ps = reinterpret_cast<IDirect3DPixelShader9*>(1);
    // Hardware and mixed processing refuse vertex shaders on this card, while software processing
    // takes them; pixel shaders are refused on each of the three devices.
    EXPECT_EQ(device->CreateVertexShader(vertexCode.data(), &vs), c.vertex);
    EXPECT_EQ(vs != nullptr, c.vertex == D3D_OK);
    EXPECT_EQ(device->CreatePixelShader(pixelCode.data(), &ps), D3DERR_INVALIDCALL);
    EXPECT_EQ(ps, nullptr);
    if (vs != nullptr) vs->Release();
    device->Release();
  }
  direct3d->Release();
  ClearTestShaderFunctors();
  const std::string noVertex =
      "IDirect3DDevice9::CreateVertexShader: the card runs no shader 2.0";
  const std::string noPixel = "IDirect3DDevice9::CreatePixelShader: the card runs no shader 2.0";
  // Hardware and mixed each log a vertex and a pixel refusal, and software logs only the pixel
  // one: five messages in all.
  EXPECT_EQ(TakeD3DStandInErrors(),
            (std::vector<std::string>{noVertex, noPixel, noVertex, noPixel, noPixel}));
}

TEST_F(D3D9Test, FullScreenDevicesSwitchTheDisplayModeAndGiveItBack) {
  // One fake 640 x 480 display at 32 bits and 60 Hz, listing three modes. It replaces the display
  // list until it is set back to nullptr at the end, which must happen before the local vector
  // goes out of scope.
  std::vector<DisplayInfo> displays(1);
  displays[0].bounds = displays[0].usable = RECT{0, 0, 640, 480};
  displays[0].current = displays[0].desktop = DisplayModeInfo{640, 480, 32, 60};
  displays[0].modes = {DisplayModeInfo{640, 480, 32, 60}, DisplayModeInfo{800, 600, 32, 60},
                       DisplayModeInfo{640, 480, 16, 60}};
  SetFakeDisplaysForTest(&displays);
  // Empties the display-change log so the list checked later holds only this test's changes.
  ClearDisplayChangesForTest();
  RecordingWindow window{WS_POPUP, 0, 0, 32, 32};
  IDirect3D9Ex* direct3d = nullptr;
  ASSERT_EQ(Direct3DCreate9Ex(D3D_SDK_VERSION, &direct3d), D3D_OK);
  // Builds full-screen parameters from the windowed ones, with the size, format and refresh rate
  // given.
  auto fullScreen = [&](UINT width, UINT height, D3DFORMAT format, UINT rate) {
    D3DPRESENT_PARAMETERS parameters = WindowedParameters(window.get(), width, height);
    parameters.BackBufferFormat = format;
    parameters.Windowed = FALSE;
    parameters.FullScreen_RefreshRateInHz = rate;
    return parameters;
  };
  // Returns adapter 0's current width, height, refresh rate and format as one comparable vector.
  auto mode = [&] {
    D3DDISPLAYMODE now{};
    EXPECT_EQ(direct3d->GetAdapterDisplayMode(0, &now), D3D_OK);
    return std::vector<UINT>{now.Width, now.Height, now.RefreshRate, now.Format};
  };
  const std::vector<UINT> desktop{640, 480, 60, D3DFMT_X8R8G8B8};

  // Refused: a size, rate or format the adapter does not list, a windowed
  // rate, another adapter. Nothing changes.
  struct Refusal {
    D3DPRESENT_PARAMETERS parameters;
    UINT adapter;
  };
  // A windowed device given a full-screen refresh rate is refused.
  D3DPRESENT_PARAMETERS windowedRate = WindowedParameters(window.get());
  windowedRate.FullScreen_RefreshRateInHz = 60;
  // Refused: 700 x 500 is not listed, 800 x 600 is not listed at 75 Hz, the format is not listed,
  // the windowed rate, and adapter 1. Only the adapter-1 case logs a message, and none of them
  // touches the display.
  for (Refusal r : {Refusal{fullScreen(700, 500, D3DFMT_X8R8G8B8, 0), 0},
                    Refusal{fullScreen(800, 600, D3DFMT_X8R8G8B8, 75), 0},
                    Refusal{fullScreen(800, 600, D3DFMT_A16B16G16R16, 0), 0},
                    Refusal{windowedRate, 0},
                    Refusal{fullScreen(800, 600, D3DFMT_X8R8G8B8, 0), 1}}) {
    IDirect3DDevice9* device = nullptr;
    EXPECT_EQ(direct3d->CreateDevice(r.adapter, D3DDEVTYPE_HAL, window.get(),
                                     D3DCREATE_HARDWARE_VERTEXPROCESSING, &r.parameters, &device),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(device, nullptr);
  }
  EXPECT_EQ(DisplayChangesForTest(), std::vector<std::string>{});
  EXPECT_EQ(mode(), desktop);

  // An A8R8G8B8 back buffer runs on an X8R8G8B8 display mode, and the display itself switches to
  // 800 x 600.
  D3DPRESENT_PARAMETERS parameters = fullScreen(800, 600, D3DFMT_A8R8G8B8, 60);
  IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, window.get(),
                                   D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters, &device),
            D3D_OK);
  EXPECT_EQ(mode(), (std::vector<UINT>{800, 600, 60, D3DFMT_X8R8G8B8}));
  EXPECT_EQ(QueryDisplays()[0].current.width, 800);
  IDirect3DSwapChain9* chain = nullptr;
  ASSERT_EQ(device->GetSwapChain(0, &chain), D3D_OK);
  D3DDISPLAYMODE chainMode{};
  ASSERT_EQ(chain->GetDisplayMode(&chainMode), D3D_OK);
  EXPECT_EQ(chainMode.RefreshRate, 60u);
  chain->Release();
  // The display is this device's while it holds it.
  IDirect3DDevice9* second = nullptr;
  // A second full-screen device on the same display is refused while the first holds it, and the
  // refusal is logged.
  D3DPRESENT_PARAMETERS again = fullScreen(800, 600, D3DFMT_X8R8G8B8, 0);
  EXPECT_EQ(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, window.get(),
                                   D3DCREATE_HARDWARE_VERTEXPROCESSING, &again, &second),
            D3DERR_INVALIDCALL);

  // Windowed again: the desktop's mode comes back; full screen at 16 bits
  // without a rate; released: back again.
  D3DPRESENT_PARAMETERS windowed = WindowedParameters(window.get());
  // Resetting to windowed brings back the desktop mode and logs a reset. Resetting to 16-bit full
  // screen with rate 0 switches again, and the adapter reports the listed 60 Hz.
  ASSERT_EQ(device->Reset(&windowed), D3D_OK);
  EXPECT_EQ(mode(), desktop);
  D3DPRESENT_PARAMETERS sixteen = fullScreen(640, 480, D3DFMT_R5G6B5, 0);
  ASSERT_EQ(device->Reset(&sixteen), D3D_OK);
  EXPECT_EQ(QueryDisplays()[0].current.bitsPerPixel, 16);
  EXPECT_EQ(mode(), (std::vector<UINT>{640, 480, 60, D3DFMT_R5G6B5}));
  // Releasing the full-screen device restores the desktop at 32 bits and logs a second reset.
  device->Release();
  EXPECT_EQ(mode(), desktop);
  EXPECT_EQ(QueryDisplays()[0].current.bitsPerPixel, 32);

  // A mode the adapter lists but the display refuses.
  D3DPRESENT_PARAMETERS unlisted = fullScreen(1024, 768, D3DFMT_X8R8G8B8, 0);
  // 1024 x 768 is among the adapter's modes but not the fake display's. The switch is attempted
  // and logged, then refused with D3DERR_NOTAVAILABLE, and no reset is logged after it.
  EXPECT_EQ(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, window.get(),
                                   D3DCREATE_HARDWARE_VERTEXPROCESSING, &unlisted, &device),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(DisplayChangesForTest(),
            (std::vector<std::string>{"800x600x32@60 4", "reset", "640x480x16@0 4", "reset",
                                      "1024x768x32@0 4"}));
  EXPECT_EQ(mode(), desktop);
  direct3d->Release();
  // Must run before `displays` is destroyed at the end of the test.
  SetFakeDisplaysForTest(nullptr);
  EXPECT_EQ(TakeD3DStandInErrors(),
            (std::vector<std::string>{
                "IDirect3D9::CreateDevice: full screen is offered on the primary display only",
                "IDirect3D9::CreateDevice: another device holds the display in full screen"}));
}

TEST_F(D3D9Draw, AutoGeneratedMipmapsShowOneLevelAndRemakeTheRestFromIt) {
  IDirect3DTexture9* refused = nullptr;
  for (auto [levels, pool] : {std::pair{2u, D3DPOOL_MANAGED}, std::pair{0u, D3DPOOL_SYSTEMMEM}}) {
    EXPECT_EQ(device_->CreateTexture(4, 4, levels, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, pool,
                                     &refused, nullptr),
              D3DERR_INVALIDCALL);
  }
  IDirect3DVolumeTexture9* volume = nullptr;
  EXPECT_EQ(device_->CreateVolumeTexture(4, 4, 4, 0, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8,
                                         D3DPOOL_MANAGED, &volume, nullptr),
            D3DERR_INVALIDCALL);
  // A format the card makes no mipmaps for: one level, and a success code.
  IDirect3DTexture9* block = nullptr;
  // DXT1 gets no generated levels: creation returns the success code D3DOK_NOAUTOGEN, with one
  // level and no filter that can be set.
  ASSERT_EQ(device_->CreateTexture(8, 8, 0, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_DXT1, D3DPOOL_MANAGED,
                                   &block, nullptr),
            D3DOK_NOAUTOGEN);
  EXPECT_EQ(block->GetLevelCount(), 1u);
  EXPECT_EQ(block->GetAutoGenFilterType(), D3DTEXF_NONE);
  EXPECT_EQ(block->SetAutoGenFilterType(D3DTEXF_POINT), D3DERR_INVALIDCALL);
  block->Release();

  // The texture shows one level but keeps sub-levels it hides: level 1 can be neither fetched nor
  // locked, and the default filter is linear.
  ASSERT_EQ(device_->CreateTexture(4, 4, 0, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8,
                                   D3DPOOL_MANAGED, &texture_, nullptr),
            D3D_OK);
  EXPECT_EQ(texture_->GetLevelCount(), 1u);
  IDirect3DSurface9* hidden = nullptr;
  EXPECT_EQ(texture_->GetSurfaceLevel(1, &hidden), D3DERR_INVALIDCALL);
  D3DLOCKED_RECT locked{};
  EXPECT_EQ(texture_->LockRect(1, &locked, nullptr, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(texture_->GetAutoGenFilterType(), D3DTEXF_LINEAR);
  // Grey levels of the top 4 x 4 level, row by row.
  const uint8_t grey[16] = {0, 255, 10, 20, 255, 255, 30, 41, 0, 0, 100, 100, 0, 1, 100, 100};
  ASSERT_EQ(texture_->LockRect(0, &locked, nullptr, 0), D3D_OK);
  for (int i = 0; i < 16; ++i) {
    // grey x 0x010101 copies the grey value into red, green and blue, and the top byte sets alpha
    // to 0xFF.
    const DWORD texel = 0xFF000000u | grey[i] * 0x010101u;
    std::memcpy(static_cast<uint8_t*>(locked.pBits) + (i / 4) * locked.Pitch + (i % 4) * 4,
                &texel, 4);
  }
  ASSERT_EQ(texture_->UnlockRect(0), D3D_OK);
  // Reads one level through ReadD3D9TextureLevelRGBA8 and keeps the first byte of each four-byte
  // pixel.
  auto level = [&](UINT index) {
    Rgba8Image image;
    EXPECT_TRUE(ReadD3D9TextureLevelRGBA8(texture_, 0, index, &image));
    Bytes reds;
    for (size_t i = 0; i < image.pixels.size(); i += 4) reds.push_back(image.pixels[i]);
    return reds;
  };
  // Worked, linear: the 2 x 2 blocks average to (0 + 255 + 255 + 255) / 4 = 191.25, (10 + 20 + 30
  // + 41) / 4 = 25.25, (0 + 0 + 0 + 1) / 4 = 0.25 and 100, stored as 191, 25, 0 and 100. Level 2
  // averages those stored values to 79.
  texture_->GenerateMipSubLevels();
  EXPECT_EQ(level(1), (Bytes{191, 25, 0, 100}));  // 191.25, 25.25, 0.25, 100
  EXPECT_EQ(level(2), (Bytes{79}));               // (191 + 25 + 0 + 100) / 4
  // None, anisotropic and the raw value 4 are refused; point is accepted just below.
  for (D3DTEXTUREFILTERTYPE filter : {D3DTEXF_NONE, D3DTEXF_ANISOTROPIC, D3DTEXTUREFILTERTYPE{4}}) {
    EXPECT_EQ(texture_->SetAutoGenFilterType(filter), D3DERR_INVALIDCALL);
  }
  // Point keeps each block's top-left texel: 0, 10, 0 and 100 for level 1, and level 1's top-left
  // 0 for level 2.
  ASSERT_EQ(texture_->SetAutoGenFilterType(D3DTEXF_POINT), D3D_OK);
  EXPECT_EQ(texture_->GetAutoGenFilterType(), D3DTEXF_POINT);
  EXPECT_EQ(level(1), (Bytes{0, 10, 0, 100}));
  EXPECT_EQ(level(2), (Bytes{0}));

  // A new top level reaches the sub-levels by the time a draw samples them.
  ASSERT_EQ(texture_->LockRect(0, &locked, nullptr, 0), D3D_OK);
  // Only texel (0, 0) of the top level turns white. After the unlock, level 1 still shows the old
  // values; the draw through stage 0 brings its first texel to 255 by point filtering.
  const DWORD white = 0xFFFFFFFF;
  std::memcpy(locked.pBits, &white, 4);
  ASSERT_EQ(texture_->UnlockRect(0), D3D_OK);
  EXPECT_EQ(level(1), (Bytes{0, 10, 0, 100}));
  ASSERT_EQ(device_->SetTexture(0, texture_), D3D_OK);
  Quad(-0.5f, -0.5f, 0.5f, 0.5f, 0xFFFFFFFF, 0);
  EXPECT_EQ(level(1), (Bytes{255, 10, 0, 100}));
}

// A top-down 32-bit DIB header.
const BITMAPINFO& Header32(LONG width, LONG height) {
  // One static BITMAPINFO is reset and refilled on each call, so the returned reference holds its
  // values only until the next call. Each use here passes it straight into one SetDIBitsToDevice.
  static BITMAPINFO info;
  info = BITMAPINFO{};
  // A negative height marks the DIB as top-down, so its first row is the top row. 40 is the
  // header's size, and BI_RGB means no compression.
  info.bmiHeader = BITMAPINFOHEADER{40, width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  return info;
}

TEST_F(D3D9Device, GdiDrawsIntoASurfaceThroughItsDeviceContext) {
  IDirect3DSurface9* surface = Plain(8, 4, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM);
  // The surface starts with counting bytes so pixels GDI does not touch can be told apart from
  // written ones.
  Fill(surface, Counting(8 * 4 * 4), 8 * 4);
  HDC dc = nullptr;
  // While the device context is out, the surface counts as locked: a second GetDC and a LockRect
  // are both refused and logged.
  ASSERT_EQ(surface->GetDC(&dc), D3D_OK);
  ASSERT_NE(dc, nullptr);
  // While the context is out the surface is locked.
  HDC second = nullptr;
  EXPECT_EQ(surface->GetDC(&second), D3DERR_INVALIDCALL);
  D3DLOCKED_RECT locked{};
  EXPECT_EQ(surface->LockRect(&locked, nullptr, 0), D3DERR_INVALIDCALL);
  // A 3 x 2 block of 0x112233 copied in at (2, 1).
  const DWORD block[6] = {0x112233, 0x112233, 0x112233, 0x112233, 0x112233, 0x112233};
  // Copies the 3 x 2 block to destination (2, 1); the call returns the 2 scan lines it set.
  // 0x112233 lands as bytes 33 22 11.
  ASSERT_EQ(SetDIBitsToDevice(dc, 2, 1, 3, 2, 0, 0, 0, 2, block, &Header32(3, 2), DIB_RGB_COLORS),
            2);
  // ReleaseDC accepts only the handle GetDC gave out, and only once.
  EXPECT_EQ(surface->ReleaseDC(reinterpret_cast<HDC>(0x1234)), D3DERR_INVALIDCALL);
  ASSERT_EQ(surface->ReleaseDC(dc), D3D_OK);
  EXPECT_EQ(surface->ReleaseDC(dc), D3DERR_INVALIDCALL);
  const Bytes before = Counting(8 * 4 * 4);
  const Bytes after = Contents(surface, 8 * 4, 4);
  ASSERT_EQ(after.size(), before.size());
  // Only columns 2 to 4 of rows 1 and 2 change. The fourth byte of each X8R8G8B8 pixel is not
  // compared.
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) {
      const size_t at = (size_t(y) * 8 + x) * 4;
      const Bytes pixel(after.begin() + at, after.begin() + at + 3);
      const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
      EXPECT_EQ(pixel, inside ? Bytes({0x33, 0x22, 0x11})
                              : Bytes(before.begin() + at, before.begin() + at + 3))
          << x << "," << y;
    }
  }
  surface->Release();

  // 16 bits: 5-6-5 and 1-5-5-5 (with alpha on this 9Ex device); formats
  // GDI cannot draw on have no context.
  struct Case {
    D3DFORMAT format;
    uint16_t red;
  };
  // Pure red 0xFF0000 is 31 << 11 = 0xF800 in 5-6-5 and 31 << 10 = 0x7C00 in 1-5-5-5, with the top
  // bit clear even for A1R5G5B5.
  for (Case c : {Case{D3DFMT_R5G6B5, 0xF800}, Case{D3DFMT_X1R5G5B5, 0x7C00},
                 Case{D3DFMT_A1R5G5B5, 0x7C00}}) {
    IDirect3DSurface9* wide = Plain(4, 2, c.format, D3DPOOL_SYSTEMMEM);
    ASSERT_EQ(wide->GetDC(&dc), D3D_OK);
    const DWORD red[8] = {0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000,
                          0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000};
    ASSERT_EQ(SetDIBitsToDevice(dc, 0, 0, 4, 2, 0, 0, 0, 2, red, &Header32(4, 2), DIB_RGB_COLORS),
              2);
    ASSERT_EQ(wide->ReleaseDC(dc), D3D_OK);
    const Bytes bytes = Contents(wide, 8, 2);
    // Bytes 0 and 1 are pixel (0, 0); bytes 14 and 15 are the last pixel of row 1, at 8 + 6.
    EXPECT_EQ(bytes[0] | (bytes[1] << 8), c.red) << c.format;
    EXPECT_EQ(bytes[14] | (bytes[15] << 8), c.red) << c.format;
    wide->Release();
  }
  IDirect3DSurface9* noGdi = Plain(4, 4, D3DFMT_A4R4G4B4, D3DPOOL_SYSTEMMEM);
  // dc starts non-null so the check shows that a refused GetDC writes nullptr.
  dc = reinterpret_cast<HDC>(1);
  EXPECT_EQ(noGdi->GetDC(&dc), D3DERR_INVALIDCALL);
  EXPECT_EQ(dc, nullptr);
  noGdi->Release();
  // A plain Direct3D 9 device gives no context for formats with alpha.
  IDirect3D9* plain = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(plain, nullptr);
  // This device comes from a plain Direct3D 9 object but shares the refusal log, so its two GetDC
  // refusals end the expected list.
  D3DPRESENT_PARAMETERS parameters = WindowedParameters(window_.get());
  IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(plain->CreateDevice(0, D3DDEVTYPE_HAL, window_.get(),
                                D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters, &device),
            D3D_OK);
  for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5, D3DFMT_X8R8G8B8}) {
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(4, 4, format, D3DPOOL_SYSTEMMEM, &surface,
                                                  nullptr),
              D3D_OK);
    EXPECT_EQ(surface->GetDC(&dc), format == D3DFMT_X8R8G8B8 ? D3D_OK : D3DERR_INVALIDCALL);
    // A refused GetDC writes nullptr, so only the X8R8G8B8 pass releases a context.
    if (dc != nullptr) {
      EXPECT_EQ(surface->ReleaseDC(dc), D3D_OK);
    }
    surface->Release();
  }
  device->Release();
  plain->Release();
  expectedRefusals_ = {"IDirect3DSurface9::GetDC: the surface is locked or multisampled",
                       "IDirect3DSurface9::LockRect: already locked",
                       "IDirect3DSurface9::ReleaseDC: not the surface's device context",
                       "IDirect3DSurface9::ReleaseDC: not the surface's device context",
                       "IDirect3DSurface9::GetDC: no device context for the format",
                       "IDirect3DSurface9::GetDC: no device context for the format",
                       "IDirect3DSurface9::GetDC: no device context for the format"};
}

// A screen of 128 x 96, so the front buffer's copies stay small.
class D3D9SmallScreen : public D3D9Device {
 protected:
  // Drops the device and object made by D3D9Device::SetUp, installs a profile whose display mode
  // is 128 x 96, and makes both again, so the new object and device see the small mode.
  void SetUp() override {
    D3D9Device::SetUp();
    device_->Release();
    direct3d_->Release();
    DeviceProfile small = D3D9Profile();
    small.d3d9->displayMode = D3DDISPLAYMODE{128, 96, 60, D3DFMT_X8R8G8B8};
    Use(small);
    ASSERT_EQ(Direct3DCreate9Ex(D3D_SDK_VERSION, &direct3d_), D3D_OK);
    device_ = MakeDevice(direct3d_, window_.get());
    ASSERT_NE(device_, nullptr);
  }
};

TEST_F(D3D9SmallScreen, AdditionalSwapChainsPresentToTheirWindowAndTheFrontBufferReadsBack) {
  RecordingWindow other{WS_POPUP, 60, 40, 16, 8};
  // Width, height and format are left at zero for the chain to fill. The chain uses the COPY swap
  // effect and window `other`, a 16 x 8 popup at (60, 40).
  D3DPRESENT_PARAMETERS parameters{};
  parameters.SwapEffect = D3DSWAPEFFECT_COPY;
  parameters.hDeviceWindow = other.get();
  parameters.Windowed = TRUE;
  parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  D3DPRESENT_PARAMETERS fullScreen = parameters;
  fullScreen.Windowed = FALSE;
  IDirect3DSwapChain9* chain = nullptr;
  // A full-screen extra chain on a windowed device is refused and logged.
  EXPECT_EQ(device_->CreateAdditionalSwapChain(&fullScreen, &chain), D3DERR_INVALIDCALL);
  ASSERT_EQ(device_->CreateAdditionalSwapChain(&parameters, &chain), D3D_OK);
  // The window's size and the display's format fill what was left open.
  D3DPRESENT_PARAMETERS filled{};
  ASSERT_EQ(chain->GetPresentParameters(&filled), D3D_OK);
  EXPECT_EQ(filled.BackBufferWidth, 16u);
  EXPECT_EQ(filled.BackBufferHeight, 8u);
  EXPECT_EQ(filled.BackBufferFormat, D3DFMT_X8R8G8B8);
  // The device's own chain is index 0 and the new one index 1. GetSwapChain adds a reference,
  // which is released at once.
  EXPECT_EQ(device_->GetNumberOfSwapChains(), 2u);
  IDirect3DSwapChain9* second = nullptr;
  ASSERT_EQ(device_->GetSwapChain(1, &second), D3D_OK);
  EXPECT_EQ(second, chain);
  second->Release();

  IDirect3DSurface9* back = nullptr;
  // Chain 1's back buffer gets 0xFF102030 and chain 0's gets 0xFF405060, so each front buffer can
  // be matched to its chain.
  ASSERT_EQ(device_->GetBackBuffer(1, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  ASSERT_EQ(device_->ColorFill(back, nullptr, 0xFF102030), D3D_OK);
  back->Release();
  ASSERT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  ASSERT_EQ(device_->ColorFill(back, nullptr, 0xFF405060), D3D_OK);
  back->Release();
  TakeCapturedFrames();
  // Only chain 1 presents here, giving one 16-pixel-wide frame in RGBA order: 10 20 30 FF.
  ASSERT_EQ(chain->Present(nullptr, nullptr, nullptr, nullptr, 0), D3D_OK);
  const std::vector<CapturedFrame> frames = TakeCapturedFrames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].width, 16);
  EXPECT_EQ(Bytes(frames[0].rgba.begin(), frames[0].rgba.begin() + 4),
            (Bytes{0x10, 0x20, 0x30, 0xFF}));
  // Chain 0 presents too, so it has a last picture for GetFrontBufferData; TearDown drains its
  // frame.
  ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

  // Each chain's front buffer: its last picture at its window's place on a
  // black screen, as A8R8G8B8.
  IDirect3DSurface9* screen = Plain(128, 96, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM);
  // Copies the whole screen surface on each call and returns pixel (x, y) as blue, green, red,
  // alpha.
  auto pixel = [&](int x, int y) {
    const Bytes all = Contents(screen, 128 * 4, 96);
    return Bytes(all.begin() + (y * 128 + x) * 4, all.begin() + (y * 128 + x) * 4 + 4);
  };
  const Bytes black{0, 0, 0, 0xFF};
  // Chain 1's 16 x 8 picture covers x 60 to 75 and y 40 to 47. (59, 40), (76, 47) and (60, 48) lie
  // just outside and read black with alpha 0xFF.
  ASSERT_EQ(device_->GetFrontBufferData(1, screen), D3D_OK);
  EXPECT_EQ(pixel(60, 40), (Bytes{0x30, 0x20, 0x10, 0xFF}));
  EXPECT_EQ(pixel(75, 47), (Bytes{0x30, 0x20, 0x10, 0xFF}));
  EXPECT_EQ(pixel(59, 40), black);
  EXPECT_EQ(pixel(76, 47), black);
  EXPECT_EQ(pixel(60, 48), black);
  // Chain 0's 32 x 32 picture covers x 10 to 41 and y 20 to 51, and chain 1's region is black in
  // it, so each front buffer holds only its own chain's picture.
  ASSERT_EQ(device_->GetFrontBufferData(0, screen), D3D_OK);
  EXPECT_EQ(pixel(10, 20), (Bytes{0x60, 0x50, 0x40, 0xFF}));
  EXPECT_EQ(pixel(41, 51), (Bytes{0x60, 0x50, 0x40, 0xFF}));
  EXPECT_EQ(pixel(9, 20), black);
  EXPECT_EQ(pixel(60, 40), black);
  // Only a screen-sized A8R8G8B8 memory surface takes it.
  IDirect3DSurface9* small = Plain(16, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM);
  IDirect3DSurface9* opaque = Plain(128, 96, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM);
  // A 16 x 8 surface and an X8R8G8B8 surface are refused and logged. Chain index 2 does not exist
  // and is refused without a log entry.
  EXPECT_EQ(chain->GetFrontBufferData(small), D3DERR_INVALIDCALL);
  EXPECT_EQ(chain->GetFrontBufferData(opaque), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->GetFrontBufferData(2, screen), D3DERR_INVALIDCALL);
  small->Release();
  opaque->Release();
  screen->Release();

  // Releasing the last reference to chain 1 removes it from the device, which is back to one
  // chain.
  chain->Release();
  EXPECT_EQ(device_->GetNumberOfSwapChains(), 1u);
  EXPECT_EQ(device_->GetSwapChain(1, &second), D3DERR_INVALIDCALL);
  const std::string wrong =
      "IDirect3DSwapChain9::GetFrontBufferData: the target is not a screen-sized A8R8G8B8 memory "
      "surface";
  expectedRefusals_ = {
      "IDirect3DDevice9::CreateAdditionalSwapChain: additional swap chains are windowed beside a "
      "windowed device",
      wrong, wrong};
}

}  // namespace
