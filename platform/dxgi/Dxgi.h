// DXGI as the library uses it: the factory that lists adapters and makes swap
// chains, adapters and their outputs, swap chains, and the DXGI face of a
// Direct3D 11 device. "dxgi.dll" answers only while a device profile offers
// it (platform/d3d/DeviceProfile.h); adapters, outputs and the interface
// versions each object answers follow the profile.
#pragma once

#include "platform/GdiTypes.h"
#include "platform/UserTypes.h"
#include "platform/WinTypes.h"
#include "platform/com/ComTypes.h"
#include "platform/com/Unknown.h"

namespace platform {

using DXGI_FORMAT = UINT;
// Only some formats are declared. The numbers are DXGI's own enumeration values, so gaps such as
// 4, 7 and 8 are formats that are left out.
constexpr DXGI_FORMAT DXGI_FORMAT_UNKNOWN = 0;
constexpr DXGI_FORMAT DXGI_FORMAT_R32G32B32A32_TYPELESS = 1;
constexpr DXGI_FORMAT DXGI_FORMAT_R32G32B32A32_FLOAT = 2;
constexpr DXGI_FORMAT DXGI_FORMAT_R32G32B32A32_UINT = 3;
constexpr DXGI_FORMAT DXGI_FORMAT_R32G32B32_TYPELESS = 5;
constexpr DXGI_FORMAT DXGI_FORMAT_R32G32B32_FLOAT = 6;
constexpr DXGI_FORMAT DXGI_FORMAT_R16G16B16A16_TYPELESS = 9;
constexpr DXGI_FORMAT DXGI_FORMAT_R16G16B16A16_FLOAT = 10;
constexpr DXGI_FORMAT DXGI_FORMAT_R16G16B16A16_UNORM = 11;
constexpr DXGI_FORMAT DXGI_FORMAT_R16G16B16A16_UINT = 12;
constexpr DXGI_FORMAT DXGI_FORMAT_R32G32_TYPELESS = 15;
constexpr DXGI_FORMAT DXGI_FORMAT_R32G32_FLOAT = 16;
constexpr DXGI_FORMAT DXGI_FORMAT_R32G32_UINT = 17;
constexpr DXGI_FORMAT DXGI_FORMAT_R8G8B8A8_TYPELESS = 27;
constexpr DXGI_FORMAT DXGI_FORMAT_R8G8B8A8_UNORM = 28;
constexpr DXGI_FORMAT DXGI_FORMAT_R8G8B8A8_UNORM_SRGB = 29;
constexpr DXGI_FORMAT DXGI_FORMAT_R8G8B8A8_UINT = 30;
constexpr DXGI_FORMAT DXGI_FORMAT_R16G16_TYPELESS = 33;
constexpr DXGI_FORMAT DXGI_FORMAT_R16G16_FLOAT = 34;
constexpr DXGI_FORMAT DXGI_FORMAT_R16G16_UNORM = 35;
constexpr DXGI_FORMAT DXGI_FORMAT_R16G16_UINT = 36;
constexpr DXGI_FORMAT DXGI_FORMAT_R32_TYPELESS = 39;
constexpr DXGI_FORMAT DXGI_FORMAT_D32_FLOAT = 40;
constexpr DXGI_FORMAT DXGI_FORMAT_R32_FLOAT = 41;
constexpr DXGI_FORMAT DXGI_FORMAT_R32_UINT = 42;
constexpr DXGI_FORMAT DXGI_FORMAT_R24G8_TYPELESS = 44;
constexpr DXGI_FORMAT DXGI_FORMAT_D24_UNORM_S8_UINT = 45;
constexpr DXGI_FORMAT DXGI_FORMAT_R24_UNORM_X8_TYPELESS = 46;
constexpr DXGI_FORMAT DXGI_FORMAT_X24_TYPELESS_G8_UINT = 47;
constexpr DXGI_FORMAT DXGI_FORMAT_R8G8_TYPELESS = 48;
constexpr DXGI_FORMAT DXGI_FORMAT_R8G8_UNORM = 49;
constexpr DXGI_FORMAT DXGI_FORMAT_R8G8_UINT = 50;
constexpr DXGI_FORMAT DXGI_FORMAT_R16_TYPELESS = 53;
constexpr DXGI_FORMAT DXGI_FORMAT_R16_FLOAT = 54;
constexpr DXGI_FORMAT DXGI_FORMAT_D16_UNORM = 55;
constexpr DXGI_FORMAT DXGI_FORMAT_R16_UNORM = 56;
constexpr DXGI_FORMAT DXGI_FORMAT_R16_UINT = 57;
constexpr DXGI_FORMAT DXGI_FORMAT_R8_TYPELESS = 60;
constexpr DXGI_FORMAT DXGI_FORMAT_R8_UNORM = 61;
constexpr DXGI_FORMAT DXGI_FORMAT_R8_UINT = 62;
constexpr DXGI_FORMAT DXGI_FORMAT_BC1_TYPELESS = 70;
constexpr DXGI_FORMAT DXGI_FORMAT_BC1_UNORM = 71;
constexpr DXGI_FORMAT DXGI_FORMAT_BC1_UNORM_SRGB = 72;
constexpr DXGI_FORMAT DXGI_FORMAT_BC2_TYPELESS = 73;
constexpr DXGI_FORMAT DXGI_FORMAT_BC2_UNORM = 74;
constexpr DXGI_FORMAT DXGI_FORMAT_BC2_UNORM_SRGB = 75;
constexpr DXGI_FORMAT DXGI_FORMAT_BC3_TYPELESS = 76;
constexpr DXGI_FORMAT DXGI_FORMAT_BC3_UNORM = 77;
constexpr DXGI_FORMAT DXGI_FORMAT_BC3_UNORM_SRGB = 78;
constexpr DXGI_FORMAT DXGI_FORMAT_B5G6R5_UNORM = 85;
constexpr DXGI_FORMAT DXGI_FORMAT_B5G5R5A1_UNORM = 86;
constexpr DXGI_FORMAT DXGI_FORMAT_B8G8R8A8_UNORM = 87;
constexpr DXGI_FORMAT DXGI_FORMAT_B8G8R8X8_UNORM = 88;
constexpr DXGI_FORMAT DXGI_FORMAT_B8G8R8A8_TYPELESS = 90;
constexpr DXGI_FORMAT DXGI_FORMAT_B8G8R8A8_UNORM_SRGB = 91;
constexpr DXGI_FORMAT DXGI_FORMAT_B8G8R8X8_TYPELESS = 92;
constexpr DXGI_FORMAT DXGI_FORMAT_B8G8R8X8_UNORM_SRGB = 93;
constexpr DXGI_FORMAT DXGI_FORMAT_BC7_TYPELESS = 97;
constexpr DXGI_FORMAT DXGI_FORMAT_BC7_UNORM = 98;
constexpr DXGI_FORMAT DXGI_FORMAT_BC7_UNORM_SRGB = 99;
constexpr DXGI_FORMAT DXGI_FORMAT_B4G4R4A4_UNORM = 115;

using DXGI_USAGE = UINT;
// Usage values are bits and may be ORed together, for example 0x30 for a buffer that is both a
// shader input and a render target.
constexpr DXGI_USAGE DXGI_USAGE_SHADER_INPUT = 0x10;
constexpr DXGI_USAGE DXGI_USAGE_RENDER_TARGET_OUTPUT = 0x20;

using DXGI_SWAP_EFFECT = UINT;
// Discard is 0, so a zero-filled swap chain description asks for the discard effect.
constexpr DXGI_SWAP_EFFECT DXGI_SWAP_EFFECT_DISCARD = 0;
constexpr DXGI_SWAP_EFFECT DXGI_SWAP_EFFECT_SEQUENTIAL = 1;

constexpr UINT DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH = 0x2;

// With this flag, Present shows nothing and only reports whether presenting would succeed.
constexpr UINT DXGI_PRESENT_TEST = 0x1;

using DXGI_SCALING = UINT;
// As with the other zero constants here, a zero-filled description selects this value: stretch
// scaling, unspecified alpha, and unspecified scanline order and scaling.
constexpr DXGI_SCALING DXGI_SCALING_STRETCH = 0;

using DXGI_ALPHA_MODE = UINT;
constexpr DXGI_ALPHA_MODE DXGI_ALPHA_MODE_UNSPECIFIED = 0;

using DXGI_MODE_SCANLINE_ORDER = UINT;
constexpr DXGI_MODE_SCANLINE_ORDER DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED = 0;
using DXGI_MODE_SCALING = UINT;
constexpr DXGI_MODE_SCALING DXGI_MODE_SCALING_UNSPECIFIED = 0;
using DXGI_MODE_ROTATION = UINT;
// Identity rotation is 1, not 0, so an output description filled with zeros does not read as
// unrotated.
constexpr DXGI_MODE_ROTATION DXGI_MODE_ROTATION_IDENTITY = 1;

using DXGI_GPU_PREFERENCE = UINT;
// These are the preferences that EnumAdapterByGpuPreference takes.
constexpr DXGI_GPU_PREFERENCE DXGI_GPU_PREFERENCE_UNSPECIFIED = 0;
constexpr DXGI_GPU_PREFERENCE DXGI_GPU_PREFERENCE_MINIMUM_POWER = 1;
constexpr DXGI_GPU_PREFERENCE DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE = 2;

// These are bits for MakeWindowAssociation and may be combined, for example 0x3 to refuse both
// window changes and Alt+Enter.
constexpr UINT DXGI_MWA_NO_WINDOW_CHANGES = 0x1;
constexpr UINT DXGI_MWA_NO_ALT_ENTER = 0x2;
constexpr UINT DXGI_MWA_NO_PRINT_SCREEN = 0x4;

// The severity bit is clear here, so this status counts as success under SUCCEEDED, unlike the
// error codes below it.
constexpr HRESULT DXGI_STATUS_OCCLUDED = 0x087A0001;
// The error codes have bit 31 set, so each one is written as an unsigned literal and cast, which
// makes the HRESULT negative.
constexpr HRESULT DXGI_ERROR_INVALID_CALL = static_cast<HRESULT>(0x887A0001u);
constexpr HRESULT DXGI_ERROR_NOT_FOUND = static_cast<HRESULT>(0x887A0002u);
constexpr HRESULT DXGI_ERROR_UNSUPPORTED = static_cast<HRESULT>(0x887A0004u);
constexpr HRESULT DXGI_ERROR_DEVICE_REMOVED = static_cast<HRESULT>(0x887A0005u);
constexpr HRESULT DXGI_ERROR_DEVICE_RESET = static_cast<HRESULT>(0x887A0007u);
constexpr HRESULT DXGI_ERROR_NOT_CURRENTLY_AVAILABLE = static_cast<HRESULT>(0x887A0022u);

// {7b7166ec-21c7-44ae-b21a-c9ae321ae369}
inline constexpr IID IID_IDXGIFactory = {
    0x7b7166ec, 0x21c7, 0x44ae, {0xb2, 0x1a, 0xc9, 0xae, 0x32, 0x1a, 0xe3, 0x69}};
// Each interface version is requested by its own IID through QueryInterface; the class derivation
// further down does not link these values together.
inline constexpr IID IID_IDXGIFactory1 = {
    0x770aae78, 0xf26f, 0x4dba, {0xa8, 0x29, 0x25, 0x3c, 0x83, 0xd1, 0xb3, 0x87}};
inline constexpr IID IID_IDXGIFactory2 = {
    0x50c83a1c, 0xe072, 0x4c48, {0x87, 0xb0, 0x36, 0x30, 0xfa, 0x36, 0xa6, 0xd0}};
inline constexpr IID IID_IDXGIFactory6 = {
    0xc1b6694f, 0xff09, 0x44a9, {0xb0, 0x3c, 0x77, 0x90, 0x0a, 0x0a, 0x1d, 0x17}};
inline constexpr IID IID_IDXGIAdapter = {
    0x2411e7e1, 0x12ac, 0x4ccf, {0xbd, 0x14, 0x97, 0x98, 0xe8, 0x53, 0x4d, 0xc0}};
inline constexpr IID IID_IDXGIAdapter1 = {
    0x29038f61, 0x3839, 0x4626, {0x91, 0xfd, 0x08, 0x68, 0x79, 0x01, 0x1a, 0x05}};
inline constexpr IID IID_IDXGIAdapter2 = {
    0x0aa1ae0a, 0xfa0e, 0x4b84, {0x86, 0x44, 0xe0, 0x5f, 0xf8, 0xe5, 0xac, 0xb5}};
inline constexpr IID IID_IDXGIAdapter3 = {
    0x645967a4, 0x1392, 0x4310, {0xa7, 0x98, 0x80, 0x53, 0xce, 0x3e, 0x93, 0xfd}};
inline constexpr IID IID_IDXGIAdapter4 = {
    0x3c8d99d1, 0x4fbf, 0x4181, {0xa8, 0x2c, 0xaf, 0x66, 0xbf, 0x7b, 0xd2, 0x4e}};
inline constexpr IID IID_IDXGIOutput = {
    0xae02eedb, 0xc735, 0x4690, {0x8d, 0x52, 0x5a, 0x8d, 0xc2, 0x02, 0x13, 0xaa}};
inline constexpr IID IID_IDXGIOutput1 = {
    0x00cddea8, 0x939b, 0x4b83, {0xa3, 0x40, 0xa6, 0x85, 0x22, 0x66, 0x66, 0xcc}};
inline constexpr IID IID_IDXGISwapChain = {
    0x310d36a0, 0xd2e7, 0x4c0a, {0xaa, 0x04, 0x6a, 0x9d, 0x23, 0xb8, 0x88, 0x6a}};
inline constexpr IID IID_IDXGISwapChain1 = {
    0x790a45f7, 0x0d42, 0x4876, {0x98, 0x3a, 0x0a, 0x55, 0xcf, 0xe6, 0xf4, 0xaa}};
inline constexpr IID IID_IDXGIDevice = {
    0x54ec77fa, 0x1377, 0x44e6, {0x8c, 0x32, 0x88, 0xfd, 0x5f, 0x44, 0xc8, 0x4c}};
inline constexpr IID IID_IDXGIDevice1 = {
    0x77db970f, 0x6276, 0x48ba, {0xba, 0x28, 0x07, 0x01, 0x43, 0xb4, 0x39, 0x2c}};

// This identifies an adapter by a 64-bit value, split into an unsigned low half and a signed high
// half.
struct LUID {
  DWORD LowPart;
  LONG HighPart;
};

// A rate is the fraction of the two fields: 60 Hz can be written 60/1, and 59.94 Hz as 60000/1001.
struct DXGI_RATIONAL {
  UINT Numerator;
  UINT Denominator;
};

struct DXGI_MODE_DESC {
  UINT Width;
  UINT Height;
  DXGI_RATIONAL RefreshRate;
  DXGI_FORMAT Format;
  DXGI_MODE_SCANLINE_ORDER ScanlineOrdering;
  DXGI_MODE_SCALING Scaling;
};

// A count of 1 with quality 0 means one sample per pixel, which is no multisampling.
struct DXGI_SAMPLE_DESC {
  UINT Count;
  UINT Quality;
};

// BufferDesc gives the buffer size, format and refresh rate together. OutputWindow and Windowed
// tie the chain to a window here, and not as separate arguments.
struct DXGI_SWAP_CHAIN_DESC {
  DXGI_MODE_DESC BufferDesc;
  DXGI_SAMPLE_DESC SampleDesc;
  DXGI_USAGE BufferUsage;
  UINT BufferCount;
  HWND OutputWindow;
  BOOL Windowed;
  DXGI_SWAP_EFFECT SwapEffect;
  UINT Flags;
};

// Unlike DXGI_SWAP_CHAIN_DESC, this has no window, refresh rate or windowed flag.
// CreateSwapChainForHwnd takes those as its window argument and its full-screen description.
struct DXGI_SWAP_CHAIN_DESC1 {
  UINT Width;
  UINT Height;
  DXGI_FORMAT Format;
  BOOL Stereo;
  DXGI_SAMPLE_DESC SampleDesc;
  DXGI_USAGE BufferUsage;
  UINT BufferCount;
  DXGI_SCALING Scaling;
  DXGI_SWAP_EFFECT SwapEffect;
  DXGI_ALPHA_MODE AlphaMode;
  UINT Flags;
};

struct DXGI_SWAP_CHAIN_FULLSCREEN_DESC {
  DXGI_RATIONAL RefreshRate;
  DXGI_MODE_SCANLINE_ORDER ScanlineOrdering;
  DXGI_MODE_SCALING Scaling;
  BOOL Windowed;
};

// The description is a fixed array of 128 UTF-16 units. The three memory sizes are byte counts
// held in SIZE_T.
struct DXGI_ADAPTER_DESC {
  WCHAR Description[128];
  UINT VendorId;
  UINT DeviceId;
  UINT SubSysId;
  UINT Revision;
  SIZE_T DedicatedVideoMemory;
  SIZE_T DedicatedSystemMemory;
  SIZE_T SharedSystemMemory;
  LUID AdapterLuid;
};

// The desktop coordinates are the output's rectangle on the desktop, and Monitor is the handle the
// user functions know it by.
struct DXGI_OUTPUT_DESC {
  WCHAR DeviceName[32];
  RECT DesktopCoordinates;
  BOOL AttachedToDesktop;
  DXGI_MODE_ROTATION Rotation;
  HMONITOR Monitor;
};

class IDXGIOutput : public IUnknown {
 public:
  virtual HRESULT GetDesc(DXGI_OUTPUT_DESC* desc) = 0;
  // Blocks until the output's next vertical blank (platform/d3d/VerticalBlank.h).
  virtual HRESULT WaitForVBlank() = 0;
};

// This adds no methods here, so an IDXGIOutput1 pointer is used only through IDXGIOutput's
// methods.
class IDXGIOutput1 : public IDXGIOutput {};

class IDXGIAdapter : public IUnknown {
 public:
  // DXGI_ERROR_NOT_FOUND past the last output. The output comes with a reference.
  virtual HRESULT EnumOutputs(UINT index, IDXGIOutput** output) = 0;
  // This fills in the caller's structure; it returns no reference.
  virtual HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) = 0;
};

// Each later adapter version here adds no methods. They differ only in the IID that QueryInterface
// answers.
class IDXGIAdapter1 : public IDXGIAdapter {};
class IDXGIAdapter2 : public IDXGIAdapter1 {};
class IDXGIAdapter3 : public IDXGIAdapter2 {};
class IDXGIAdapter4 : public IDXGIAdapter3 {};

class IDXGISwapChain : public IUnknown {
 public:
  // Shows buffer 0 in the window: the profile's result, after waiting for
  // `syncInterval` vertical blanks.
  virtual HRESULT Present(UINT syncInterval, UINT flags) = 0;
  // Buffer 0 only (the discard effect keeps the others to itself), with a reference.
  virtual HRESULT GetBuffer(UINT buffer, REFIID iid, void** surface) = 0;
  // `target` picks the output that full screen is shown on.
  virtual HRESULT SetFullscreenState(BOOL fullscreen, IDXGIOutput* target) = 0;
  // This copies the description into the caller's structure.
  virtual HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc) = 0;
  // A width or height of 0 takes the window's client size, a count of 0 and
  // an unknown format keep theirs. DXGI_ERROR_INVALID_CALL while a reference
  // to a buffer (a view, GetBuffer's) is held.
  virtual HRESULT ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format,
                                UINT flags) = 0;
  // The output that shows most of the window, with a reference.
  virtual HRESULT GetContainingOutput(IDXGIOutput** output) = 0;
};

// This adds no methods. CreateSwapChainForHwnd hands out this type.
class IDXGISwapChain1 : public IDXGISwapChain {};

class IDXGIFactory : public IUnknown {
 public:
  // DXGI_ERROR_NOT_FOUND past the last adapter. The adapter comes with a reference.
  virtual HRESULT EnumAdapters(UINT index, IDXGIAdapter** adapter) = 0;
  // `flags` is a combination of the DXGI_MWA_ bits above.
  virtual HRESULT MakeWindowAssociation(HWND window, UINT flags) = 0;
  // `device` is the Direct3D 11 device the buffers are made on.
  virtual HRESULT CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc,
                                  IDXGISwapChain** swapChain) = 0;
};

// IDXGIFactory1 and IDXGIFactory2 can be told apart only by their IIDs and, for version 2,
// CreateSwapChainForHwnd.
class IDXGIFactory1 : public IDXGIFactory {};

class IDXGIFactory2 : public IDXGIFactory1 {
 public:
  // A null full-screen description means windowed; the restricting output is not used.
  virtual HRESULT CreateSwapChainForHwnd(IUnknown* device, HWND window,
                                         const DXGI_SWAP_CHAIN_DESC1* desc,
                                         const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreenDesc,
                                         IDXGIOutput* restrictToOutput,
                                         IDXGISwapChain1** swapChain) = 0;
};

// Unlike EnumAdapters, this takes the IID of the adapter version it should return and writes that
// interface to `adapter`.
class IDXGIFactory6 : public IDXGIFactory2 {
 public:
  // Adapters in the profile's order for the preference (high performance: its ranking).
  virtual HRESULT EnumAdapterByGpuPreference(UINT index, DXGI_GPU_PREFERENCE preference, REFIID iid,
                                             void** adapter) = 0;
};

// This declares no methods of its own. It is the interface a Direct3D 11 device is asked for
// before moving on to IDXGIDevice1.
class IDXGIDevice : public IUnknown {};

class IDXGIDevice1 : public IDXGIDevice {
 public:
  // 0 restores the default of 3; above 16: DXGI_ERROR_INVALID_CALL.
  virtual HRESULT SetMaximumFrameLatency(UINT latency) = 0;
  // This writes the current limit, for example 3 after SetMaximumFrameLatency(0).
  virtual HRESULT GetMaximumFrameLatency(UINT* latency) = 0;
};

// The module's entries. Each makes a factory and asks it for the interface.
HRESULT CreateDXGIFactory(REFIID iid, void** factory);
// The version-1 entry takes the same arguments as CreateDXGIFactory.
HRESULT CreateDXGIFactory1(REFIID iid, void** factory);
// This entry differs only in taking `flags` first.
HRESULT CreateDXGIFactory2(UINT flags, REFIID iid, void** factory);

}  // namespace platform
