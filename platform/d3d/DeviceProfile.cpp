#include "platform/d3d/DeviceProfile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/d3d/DeviceObservation.h"
#include "platform/d3d11/D3D11.h"

namespace platform {
namespace {

// Formats that can be sampled, loaded, mipmapped and locked by the CPU but never drawn into.
constexpr UINT kSampled = D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_TEXTURE3D |
                          D3D11_FORMAT_SUPPORT_TEXTURECUBE | D3D11_FORMAT_SUPPORT_SHADER_LOAD |
                          D3D11_FORMAT_SUPPORT_SHADER_SAMPLE | D3D11_FORMAT_SUPPORT_MIP |
                          D3D11_FORMAT_SUPPORT_CPU_LOCKABLE;
// Adds buffer and vertex-buffer use, render targets, blending and the multisample bits to the
// sampled set.
constexpr UINT kDrawable =
    kSampled | D3D11_FORMAT_SUPPORT_BUFFER | D3D11_FORMAT_SUPPORT_IA_VERTEX_BUFFER |
    D3D11_FORMAT_SUPPORT_RENDER_TARGET | D3D11_FORMAT_SUPPORT_BLENDABLE |
    D3D11_FORMAT_SUPPORT_MULTISAMPLE_RESOLVE | D3D11_FORMAT_SUPPORT_MULTISAMPLE_RENDERTARGET |
    D3D11_FORMAT_SUPPORT_MULTISAMPLE_LOAD;
// Depth formats can be bound as depth-stencil and multisampled but carry no shader-sample bit;
// reading them goes through the R24 typeless entry below.
constexpr UINT kDepth = D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_TEXTURECUBE |
                        D3D11_FORMAT_SUPPORT_MIP | D3D11_FORMAT_SUPPORT_DEPTH_STENCIL |
                        D3D11_FORMAT_SUPPORT_MULTISAMPLE_RENDERTARGET |
                        D3D11_FORMAT_SUPPORT_MULTISAMPLE_LOAD;
// Integer formats render and load but never sample, blend or multisample.
constexpr UINT kInteger = D3D11_FORMAT_SUPPORT_BUFFER | D3D11_FORMAT_SUPPORT_IA_VERTEX_BUFFER |
                          D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_SHADER_LOAD |
                          D3D11_FORMAT_SUPPORT_MIP | D3D11_FORMAT_SUPPORT_RENDER_TARGET |
                          D3D11_FORMAT_SUPPORT_CPU_LOCKABLE;

// qualityLevels is indexed by sample count, so 1 sample always answers one level; multisampled
// formats add counts 2, 4 and 8, and every other count stays 0, which means not offered.
FormatCaps Caps(UINT support, bool multisampled) {
  FormatCaps caps;
  caps.support = support;
  caps.qualityLevels[1] = 1;
  if (multisampled) caps.qualityLevels[2] = caps.qualityLevels[4] = caps.qualityLevels[8] = 1;
  return caps;
}

// The profile keeps DeviceProfile's defaults for modules (d3d11.dll and dxgi.dll), feature level
// and interface versions; the shifts by 20 turn the counts into mebibytes, 512 MiB dedicated and 1
// GiB shared.
DeviceProfile BuiltInD3D11() {
  DeviceProfile profile;
  profile.name = "d3d11";
  AdapterProfile adapter;
  adapter.description = u"RuRaz Direct3D 11 stand-in";
  adapter.dedicatedVideoMemory = SIZE_T{512} << 20;
  adapter.sharedSystemMemory = SIZE_T{1024} << 20;
  adapter.luid = LUID{0x1000, 0};
  adapter.outputsFromDisplays = true;
  profile.adapters.push_back(adapter);
  profile.formats = StandardFormatCaps();
  return profile;
}

// The module list is replaced by d3d9.dll alone, so the d3d11 and dxgi queries answer false for
// both Direct3D 9 built-ins.
DeviceProfile BuiltInD3D9(bool shaders) {
  DeviceProfile profile;
  profile.name = shaders ? "d3d9" : "d3d9-fixed";
  profile.modules = {"d3d9.dll"};
  AdapterProfile adapter;
  adapter.description = u"RuRaz Direct3D 9 stand-in";
  adapter.outputsFromDisplays = true;
  profile.adapters.push_back(adapter);
  profile.d3d9 = StandardD3D9Profile(shaders);
  return profile;
}

DeviceProfile BuiltInD3D9Shaders() { return BuiltInD3D9(true); }
DeviceProfile BuiltInD3D9Fixed() { return BuiltInD3D9(false); }

// Each factory builds a fresh profile, so callers can change what they get without touching the
// table.
struct BuiltIn {
  const char* name;
  DeviceProfile (*make)();
};

// Lookup compares these names exactly, so RURAZ_GPU_PROFILE must match one of them in case as
// well.
constexpr BuiltIn kBuiltIns[] = {
    {"d3d11", &BuiltInD3D11},
    {"d3d9", &BuiltInD3D9Shaders},
    {"d3d9-fixed", &BuiltInD3D9Fixed},
};

// chosen separates "not decided yet" from "decided on none" (a null profile), so an absent or
// unknown name is read, and reported, only once until the choice is reset.
struct Choice {
  std::mutex lock;
  bool chosen = false;
  std::shared_ptr<const DeviceProfile> profile;
};

// A function-local static is built on first use, so the choice exists before any static
// initializer elsewhere can query it.
Choice& TheChoice() {
  static Choice choice;
  return choice;
}

// Runs under the choice lock. An unset or empty variable yields null silently; only an unknown
// name writes the stderr line.
std::shared_ptr<const DeviceProfile> FromEnvironment() {
  const char* name = std::getenv("RURAZ_GPU_PROFILE");
  if (name == nullptr || *name == '\0') return nullptr;
  std::optional<DeviceProfile> profile = BuiltInDeviceProfile(name);
  if (!profile) {
    std::fprintf(stderr, "RURAZ_GPU_PROFILE: no device profile is called \"%s\"; none chosen\n",
                 name);
    return nullptr;
  }
  return std::make_shared<const DeviceProfile>(std::move(*profile));
}

// The name is compared exactly against the profile's list, which holds lower-case names, so
// callers pass lower case.
bool OffersModule(const char* module) {
  std::shared_ptr<const DeviceProfile> profile = CurrentDeviceProfile();
  return profile != nullptr && std::find(profile->modules.begin(), profile->modules.end(),
                                         module) != profile->modules.end();
}

}  // namespace

// Later writes overwrite an entry or OR bits into it, so the order matters: display support goes
// only to the two 8-bit UNORM formats named after the drawable loop has made them.
std::map<UINT, FormatCaps> StandardFormatCaps() {
  std::map<UINT, FormatCaps> formats;
  for (UINT format :
       {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, DXGI_FORMAT_B8G8R8A8_UNORM,
        DXGI_FORMAT_B8G8R8X8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM_SRGB, DXGI_FORMAT_R16G16B16A16_UNORM,
        DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R8_UNORM,
        DXGI_FORMAT_R8G8_UNORM, DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_R16G16_UNORM,
        DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R32_FLOAT,
        DXGI_FORMAT_R32G32_FLOAT, DXGI_FORMAT_B5G6R5_UNORM, DXGI_FORMAT_B5G5R5A1_UNORM}) {
    formats[format] = Caps(kDrawable, true);
  }
  formats[DXGI_FORMAT_R8G8B8A8_UNORM].support |= D3D11_FORMAT_SUPPORT_DISPLAY;
  formats[DXGI_FORMAT_B8G8R8A8_UNORM].support |= D3D11_FORMAT_SUPPORT_DISPLAY;
  formats[DXGI_FORMAT_B4G4R4A4_UNORM] = Caps(kSampled, false);
  for (UINT format :
       {DXGI_FORMAT_D16_UNORM, DXGI_FORMAT_D24_UNORM_S8_UINT, DXGI_FORMAT_D32_FLOAT}) {
    formats[format] = Caps(kDepth, true);
  }
  // The typeless depth view is the sampled set without 3D textures or CPU locking, which lets
  // depth textures be read in shaders.
  formats[DXGI_FORMAT_R24_UNORM_X8_TYPELESS] =
      Caps(kSampled & ~(D3D11_FORMAT_SUPPORT_TEXTURE3D | D3D11_FORMAT_SUPPORT_CPU_LOCKABLE), false);
  for (UINT format :
       {DXGI_FORMAT_BC1_UNORM, DXGI_FORMAT_BC1_UNORM_SRGB, DXGI_FORMAT_BC2_UNORM,
        DXGI_FORMAT_BC2_UNORM_SRGB, DXGI_FORMAT_BC3_UNORM, DXGI_FORMAT_BC3_UNORM_SRGB}) {
    formats[format] = Caps(kSampled, false);
  }
  for (UINT format : {DXGI_FORMAT_R8G8B8A8_UINT, DXGI_FORMAT_R32G32B32A32_UINT,
                      DXGI_FORMAT_R16G16B16A16_UINT, DXGI_FORMAT_R32G32_UINT,
                      DXGI_FORMAT_R16G16_UINT, DXGI_FORMAT_R8G8_UINT, DXGI_FORMAT_R8_UINT}) {
    formats[format] = Caps(kInteger, false);
  }
  // Only the 16- and 32-bit single-channel integer formats also serve as index buffers.
  for (UINT format : {DXGI_FORMAT_R16_UINT, DXGI_FORMAT_R32_UINT}) {
    formats[format] = Caps(kInteger | D3D11_FORMAT_SUPPORT_IA_INDEX_BUFFER, false);
  }
  // Three-channel float can be a vertex buffer and a sampled 2D texture but never a render target.
  formats[DXGI_FORMAT_R32G32B32_FLOAT] =
      Caps(D3D11_FORMAT_SUPPORT_BUFFER | D3D11_FORMAT_SUPPORT_IA_VERTEX_BUFFER |
               D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_SHADER_LOAD |
               D3D11_FORMAT_SUPPORT_SHADER_SAMPLE | D3D11_FORMAT_SUPPORT_MIP |
               D3D11_FORMAT_SUPPORT_CPU_LOCKABLE,
           false);
  return formats;
}

// The shaders flag changes only the shader versions, the simultaneous render-target count and the
// instruction limits; all other caps and every format entry are the same for both profiles.
D3D9Profile StandardD3D9Profile(bool shaders) {
  D3D9Profile profile;
  D3DCAPS9& caps = profile.caps;
  caps.DeviceType = D3DDEVTYPE_HAL;
  caps.Caps2 = D3DCAPS2_CANAUTOGENMIPMAP | D3DCAPS2_DYNAMICTEXTURES;
  caps.PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE |
                               D3DPRESENT_INTERVAL_TWO | D3DPRESENT_INTERVAL_THREE |
                               D3DPRESENT_INTERVAL_FOUR;
  caps.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
  caps.DevCaps2 = D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES;
  caps.PrimitiveMiscCaps =
      D3DPMISCCAPS_SEPARATEALPHABLEND | D3DPMISCCAPS_BLENDOP | D3DPMISCCAPS_COLORWRITEENABLE;
  caps.RasterCaps = D3DPRASTERCAPS_SCISSORTEST;
  caps.ZCmpCaps = caps.AlphaCmpCaps = 0xFF;
  caps.SrcBlendCaps = caps.DestBlendCaps = 0x3FFF;
  caps.TextureCaps = D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_MIPMAP | D3DPTEXTURECAPS_CUBEMAP |
                     D3DPTEXTURECAPS_VOLUMEMAP;
  caps.TextureFilterCaps = caps.CubeTextureFilterCaps = caps.VolumeTextureFilterCaps =
      D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
      D3DPTFILTERCAPS_MAGFLINEAR;
  caps.StretchRectFilterCaps = caps.TextureFilterCaps;
  caps.TextureAddressCaps = caps.VolumeTextureAddressCaps =
      D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
      D3DPTADDRESSCAPS_BORDER;
  caps.MaxTextureWidth = caps.MaxTextureHeight = 8192;
  caps.MaxVolumeExtent = 2048;
  caps.MaxTextureRepeat = 8192;
  caps.MaxTextureAspectRatio = 8192;
  caps.MaxAnisotropy = 16;
  caps.MaxVertexW = 1e10f;
  caps.TextureOpCaps = 0x3FFFFFF;
  caps.MaxTextureBlendStages = 8;
  caps.MaxSimultaneousTextures = 8;
  caps.VertexProcessingCaps = D3DVTXPCAPS_TEXGEN;
  caps.MaxActiveLights = 8;
  caps.MaxPointSize = 256.0f;
  caps.MaxPrimitiveCount = 0xFFFFF;
  caps.MaxVertexIndex = 0xFFFFFF;
  caps.MaxStreams = 16;
  caps.MaxStreamStride = 508;
  // The fixed-function profile reports vertex shader 1.1 and pixel shader 1.4, below the 2.0 that
  // shader paths need.
  caps.VertexShaderVersion = shaders ? D3DVS_VERSION(3, 0) : D3DVS_VERSION(1, 1);
  caps.MaxVertexShaderConst = 256;
  caps.PixelShaderVersion = shaders ? D3DPS_VERSION(3, 0) : D3DPS_VERSION(1, 4);
  caps.PixelShader1xMaxValue = 8.0f;
  caps.NumberOfAdaptersInGroup = 1;
  caps.DeclTypes = 0x3FF;
  caps.NumSimultaneousRTs = shaders ? 4 : 1;
  caps.MaxVShaderInstructionsExecuted = shaders ? 65535 : 0;
  caps.MaxPShaderInstructionsExecuted = shaders ? 65535 : 0;
  caps.MaxVertexShader30InstructionSlots = shaders ? 32768 : 0;
  caps.MaxPixelShader30InstructionSlots = shaders ? 32768 : 0;

  constexpr DWORD kQuery = D3DUSAGE_QUERY_FILTER | D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING |
                           D3DUSAGE_QUERY_WRAPANDMIP;
  constexpr DWORD kDrawable =
      D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC | D3DUSAGE_AUTOGENMIPMAP | kQuery;
  for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A1R5G5B5,
                           D3DFMT_A8B8G8R8, D3DFMT_A16B16G16R16, D3DFMT_A16B16G16R16F,
                           D3DFMT_A32B32G32R32F, D3DFMT_R16F, D3DFMT_R32F, D3DFMT_G16R16F,
                           D3DFMT_G32R32F, D3DFMT_G16R16}) {
    // Each colour format gets texture, cube-texture and surface entries with render-target usage,
    // while volume textures get dynamic use and the query bits only.
    for (D3DRESOURCETYPE type : {D3DRTYPE_TEXTURE, D3DRTYPE_CUBETEXTURE, D3DRTYPE_SURFACE}) {
      profile.formats.push_back({format, type, kDrawable});
    }
    profile.formats.push_back({format, D3DRTYPE_VOLUMETEXTURE, D3DUSAGE_DYNAMIC | kQuery});
    // A sample count of 0 is the non-multisampled case, so each of these formats answers one
    // quality level for 0, 2, 4 and 8 samples.
    profile.multisampleLevels[{format, 0}] = 1;
    for (UINT samples : {2u, 4u, 8u}) profile.multisampleLevels[{format, samples}] = 1;
  }
  // These formats have no multisample entries, so any multisample query on them finds nothing and
  // is not offered.
  for (D3DFORMAT format : {D3DFMT_A4R4G4B4, D3DFMT_A8, D3DFMT_L8, D3DFMT_A8L8, D3DFMT_DXT1,
                           D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5}) {
    for (D3DRESOURCETYPE type : {D3DRTYPE_TEXTURE, D3DRTYPE_CUBETEXTURE, D3DRTYPE_SURFACE}) {
      profile.formats.push_back({format, type, D3DUSAGE_DYNAMIC | kQuery});
    }
  }
  for (D3DFORMAT format : {D3DFMT_D16, D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D32}) {
    for (D3DRESOURCETYPE type : {D3DRTYPE_SURFACE, D3DRTYPE_TEXTURE}) {
      profile.formats.push_back({format, type, D3DUSAGE_DEPTHSTENCIL});
    }
    profile.multisampleLevels[{format, 0}] = 1;
    for (UINT samples : {2u, 4u, 8u}) profile.multisampleLevels[{format, samples}] = 1;
  }
  // Both display formats list the same four 60 Hz modes; the profile's current displayMode keeps
  // its default.
  for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}) {
    for (D3DDISPLAYMODE mode : {D3DDISPLAYMODE{640, 480, 60, format},
                                D3DDISPLAYMODE{800, 600, 60, format},
                                D3DDISPLAYMODE{1024, 768, 60, format},
                                D3DDISPLAYMODE{1280, 720, 60, format}}) {
      profile.modes[format].push_back(mode);
    }
  }
  return profile;
}

// A linear scan of kBuiltIns; an unknown name gives nullopt and no message.
std::optional<DeviceProfile> BuiltInDeviceProfile(const std::string& name) {
  for (const BuiltIn& builtIn : kBuiltIns) {
    if (name == builtIn.name) return builtIn.make();
  }
  return std::nullopt;
}

// The lock is held across the environment read, so concurrent first calls read it once. The shared
// pointer keeps the returned profile alive even if SetDeviceProfile replaces the choice meanwhile.
std::shared_ptr<const DeviceProfile> CurrentDeviceProfile() {
  Choice& choice = TheChoice();
  std::lock_guard<std::mutex> hold(choice.lock);
  if (!choice.chosen) {
    choice.profile = FromEnvironment();
    choice.chosen = true;
    // An environment choice sets only the call-log switch and installs no faults; when no profile
    // is chosen the switch is left as it was.
    if (choice.profile != nullptr) SetD3DCallLogEnabled(choice.profile->callLog);
  }
  return choice.profile;
}

// The profile is copied, so the caller's object may be destroyed afterwards. Faults are cleared
// even for null, and a null profile also turns the call log off.
void SetDeviceProfile(const DeviceProfile* profile) {
  Choice& choice = TheChoice();
  std::lock_guard<std::mutex> hold(choice.lock);
  choice.chosen = true;
  choice.profile = profile != nullptr ? std::make_shared<const DeviceProfile>(*profile) : nullptr;
  ClearD3DFaults();
  if (profile != nullptr) {
    for (const DeviceFault& fault : profile->faults)
      AddD3DFault(fault.method, fault.nth, fault.result);
  }
  SetD3DCallLogEnabled(profile != nullptr && profile->callLog);
}

// Leaves installed faults and the call-log switch as they are; only the next CurrentDeviceProfile
// call decides again.
void ReloadDeviceProfileFromEnvironment() {
  Choice& choice = TheChoice();
  std::lock_guard<std::mutex> hold(choice.lock);
  choice.chosen = false;
  choice.profile = nullptr;
}

// The asked path is not examined; the answer depends only on whether the current profile lists the
// module.
bool ProfileOffersD3D11Module(const char*) { return OffersModule("d3d11.dll"); }

bool ProfileOffersDxgiModule(const char*) { return OffersModule("dxgi.dll"); }

// Needs both a Direct3D 9 face and d3d9.dll in the module list; the built-in d3d11 profile has
// neither.
bool ProfileOffersD3D9Module(const char*) {
  std::shared_ptr<const DeviceProfile> profile = CurrentDeviceProfile();
  return profile != nullptr && profile->d3d9.has_value() && OffersModule("d3d9.dll");
}

// An entry point counts as present unless its exact name is in missingEntries; with no profile
// nothing is present.
bool ProfileOffersEntry(const char* entry) {
  std::shared_ptr<const DeviceProfile> profile = CurrentDeviceProfile();
  return profile != nullptr &&
         std::find(profile->missingEntries.begin(), profile->missingEntries.end(), entry) ==
             profile->missingEntries.end();
}

}  // namespace platform
