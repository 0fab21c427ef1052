// The machine the Direct3D stand-in modules pretend to be. Without a chosen
// profile "d3d11.dll" and "dxgi.dll" are absent and the library falls back to
// its software renderer, as on a machine without them. Tests set their own
// profile; RURAZ_GPU_PROFILE names a built-in one for a person who wants to
// run the hardware paths ("d3d11", "d3d9", "d3d9-fixed").
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/GdiTypes.h"
#include "platform/UserTypes.h"
#include "platform/WinTypes.h"
#include "platform/d3d9/D3D9.h"
#include "platform/dxgi/Dxgi.h"

namespace platform {

struct OutputProfile {
  std::u16string deviceName;  // "\\.\DISPLAY1"
  RECT desktop{};
  bool attached = true;
  int refreshRate = 60;  // Hz; 0: 60
  HMONITOR monitor = nullptr;
};

struct AdapterProfile {
  std::u16string description;
  UINT vendorId = 0;
  UINT deviceId = 0;
  UINT subSysId = 0;
  UINT revision = 0;
  SIZE_T dedicatedVideoMemory = 0;
  SIZE_T dedicatedSystemMemory = 0;
  SIZE_T sharedSystemMemory = 0;
  LUID luid{};
  std::vector<OutputProfile> outputs;
  // The outputs are the platform's displays (SDL's, or the tests' fake ones),
  // read each time they are listed; `outputs` is then not used.
  bool outputsFromDisplays = false;
  // Order for the high-performance preference: lower first; ties keep the
  // listed order. The minimum-power preference takes the reverse.
  int performanceRank = 0;
};

// What one format offers: support bits (D3D11_FORMAT_SUPPORT_*) and the
// quality levels for each sample count 1 to 32 (0: that count is not offered).
struct FormatCaps {
  UINT support = 0;
  std::array<UINT, 33> qualityLevels{};
};

// Fails the nth call (from 1) of a method ("ID3D11Device::CreateTexture2D",
// "IDXGISwapChain::Present", "D3D11CreateDevice") with `result`.
struct DeviceFault {
  std::string method;
  int nth = 1;
  HRESULT result = E_FAIL;
};

// What one Direct3D 9 format offers for one resource type: the usage bits
// (D3DUSAGE_*, the query bits included) CheckDeviceFormat accepts.
struct D3D9FormatSupport {
  D3DFORMAT format = 0;
  D3DRESOURCETYPE type = D3DRTYPE_TEXTURE;
  DWORD usage = 0;
};

// The Direct3D 9 face of the machine. Its adapters are the outputs of the
// profile's adapters, in order.
struct D3D9Profile {
  bool ex = true;  // Direct3DCreate9Ex and the 9Ex interfaces answer
  // CreateDevice(Ex) results by vertex-processing flag (D3DCREATE_*_
  // VERTEXPROCESSING): the nth try with the flag answers the nth entry;
  // tries past the list succeed.
  std::map<DWORD, std::vector<HRESULT>> createResults;
  D3DCAPS9 caps{};
  std::vector<D3D9FormatSupport> formats;
  // Render-target and depth formats that do not match; other pairs match.
  std::vector<std::pair<D3DFORMAT, D3DFORMAT>> depthMismatches;
  // Quality levels by (surface format, sample count); absent: not offered.
  std::map<std::pair<D3DFORMAT, UINT>, DWORD> multisampleLevels;
  D3DDISPLAYMODE displayMode{640, 480, 60, D3DFMT_X8R8G8B8};
  std::map<D3DFORMAT, std::vector<D3DDISPLAYMODE>> modes;
  std::string driver = "rurazd3d9.dll";
  std::string description = "RuRaz Direct3D 9 stand-in";
  bool lockableBackBuffer = true;
  UINT availableTextureMemory = 256u << 20;
};

struct DeviceProfile {
  std::string name;
  // Modules present (lower case) and entry points that are missing from them.
  std::vector<std::string> modules{"d3d11.dll", "dxgi.dll"};
  std::vector<std::string> missingEntries;
  // The newest IDXGIFactory answered: 0, 1, 2 or 6 (others between answer
  // as the one below them). The newest IDXGIAdapter: 0 to 4.
  int factoryVersion = 6;
  int adapterVersion = 4;
  bool output1 = true;      // outputs answer IDXGIOutput1
  bool dxgiDevice1 = true;  // devices answer IDXGIDevice1
  std::vector<AdapterProfile> adapters;
  UINT featureLevel = 0xb000;  // D3D_FEATURE_LEVEL_11_0; below it no device is made
  std::map<UINT, FormatCaps> formats;
  HRESULT presentResult = S_OK;
  // Vertical blanks: these intervals, repeated from the clock's start; empty:
  // the output's refresh rate.
  std::vector<uint32_t> vblankIntervalsMicroseconds;
  std::vector<DeviceFault> faults;
  bool callLog = false;
  // "d3d9.dll" answers with this when the modules list it.
  std::optional<D3D9Profile> d3d9;
};

// The Direct3D 9 face of a shader-model-3.0 card ("d3d9"), or of one
// without shader 2.0 that draws through the fixed-function stages only
// ("d3d9-fixed").
D3D9Profile StandardD3D9Profile(bool shaders);

// The formats of a Direct3D 11.0 card: every colour, depth and block format
// the library asks about, except BC7; 1, 2, 4 and 8 samples with one
// quality level each for the drawable and depth formats.
std::map<UINT, FormatCaps> StandardFormatCaps();
// A built-in profile by name: "d3d11" is both modules, feature level 11_0
// and one adapter whose outputs are the platform's displays.
std::optional<DeviceProfile> BuiltInDeviceProfile(const std::string& name);

// The chosen profile, or null. The first call without a profile set reads
// RURAZ_GPU_PROFILE; an unknown name writes one line to stderr and chooses none.
std::shared_ptr<const DeviceProfile> CurrentDeviceProfile();
// Tests: chooses a copy of the profile (null: none), installs its faults and
// its call-log switch. It holds until the next call.
void SetDeviceProfile(const DeviceProfile* profile);
// Tests: forgets the choice, so the next query reads the environment again.
void ReloadDeviceProfileFromEnvironment();

// The module table's rules for the modules a profile offers.
bool ProfileOffersD3D11Module(const char* askedPath);
bool ProfileOffersDxgiModule(const char* askedPath);
bool ProfileOffersD3D9Module(const char* askedPath);
bool ProfileOffersEntry(const char* entry);

}  // namespace platform
