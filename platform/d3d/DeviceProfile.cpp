#include "platform/d3d/DeviceProfile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/d3d/DeviceObservation.h"
#include "platform/d3d11/D3D11.h"

namespace platform {
namespace {

constexpr UINT kSampled = D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_TEXTURE3D |
                          D3D11_FORMAT_SUPPORT_TEXTURECUBE | D3D11_FORMAT_SUPPORT_SHADER_LOAD |
                          D3D11_FORMAT_SUPPORT_SHADER_SAMPLE | D3D11_FORMAT_SUPPORT_MIP |
                          D3D11_FORMAT_SUPPORT_CPU_LOCKABLE;
constexpr UINT kDrawable =
    kSampled | D3D11_FORMAT_SUPPORT_BUFFER | D3D11_FORMAT_SUPPORT_IA_VERTEX_BUFFER |
    D3D11_FORMAT_SUPPORT_RENDER_TARGET | D3D11_FORMAT_SUPPORT_BLENDABLE |
    D3D11_FORMAT_SUPPORT_MULTISAMPLE_RESOLVE | D3D11_FORMAT_SUPPORT_MULTISAMPLE_RENDERTARGET |
    D3D11_FORMAT_SUPPORT_MULTISAMPLE_LOAD;
constexpr UINT kDepth = D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_TEXTURECUBE |
                        D3D11_FORMAT_SUPPORT_MIP | D3D11_FORMAT_SUPPORT_DEPTH_STENCIL |
                        D3D11_FORMAT_SUPPORT_MULTISAMPLE_RENDERTARGET |
                        D3D11_FORMAT_SUPPORT_MULTISAMPLE_LOAD;
constexpr UINT kInteger = D3D11_FORMAT_SUPPORT_BUFFER | D3D11_FORMAT_SUPPORT_IA_VERTEX_BUFFER |
                          D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_SHADER_LOAD |
                          D3D11_FORMAT_SUPPORT_MIP | D3D11_FORMAT_SUPPORT_RENDER_TARGET |
                          D3D11_FORMAT_SUPPORT_CPU_LOCKABLE;

FormatCaps Caps(UINT support, bool multisampled) {
  FormatCaps caps;
  caps.support = support;
  caps.qualityLevels[1] = 1;
  if (multisampled) caps.qualityLevels[2] = caps.qualityLevels[4] = caps.qualityLevels[8] = 1;
  return caps;
}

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

struct BuiltIn {
  const char* name;
  DeviceProfile (*make)();
};

constexpr BuiltIn kBuiltIns[] = {
    {"d3d11", &BuiltInD3D11},
};

struct Choice {
  std::mutex lock;
  bool chosen = false;
  std::shared_ptr<const DeviceProfile> profile;
};

Choice& TheChoice() {
  static Choice choice;
  return choice;
}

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

bool OffersModule(const char* module) {
  std::shared_ptr<const DeviceProfile> profile = CurrentDeviceProfile();
  return profile != nullptr && std::find(profile->modules.begin(), profile->modules.end(),
                                         module) != profile->modules.end();
}

}  // namespace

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
  for (UINT format : {DXGI_FORMAT_R16_UINT, DXGI_FORMAT_R32_UINT}) {
    formats[format] = Caps(kInteger | D3D11_FORMAT_SUPPORT_IA_INDEX_BUFFER, false);
  }
  formats[DXGI_FORMAT_R32G32B32_FLOAT] =
      Caps(D3D11_FORMAT_SUPPORT_BUFFER | D3D11_FORMAT_SUPPORT_IA_VERTEX_BUFFER |
               D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_SHADER_LOAD |
               D3D11_FORMAT_SUPPORT_SHADER_SAMPLE | D3D11_FORMAT_SUPPORT_MIP |
               D3D11_FORMAT_SUPPORT_CPU_LOCKABLE,
           false);
  return formats;
}

std::optional<DeviceProfile> BuiltInDeviceProfile(const std::string& name) {
  for (const BuiltIn& builtIn : kBuiltIns) {
    if (name == builtIn.name) return builtIn.make();
  }
  return std::nullopt;
}

std::shared_ptr<const DeviceProfile> CurrentDeviceProfile() {
  Choice& choice = TheChoice();
  std::lock_guard<std::mutex> hold(choice.lock);
  if (!choice.chosen) {
    choice.profile = FromEnvironment();
    choice.chosen = true;
    if (choice.profile != nullptr) SetD3DCallLogEnabled(choice.profile->callLog);
  }
  return choice.profile;
}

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

void ReloadDeviceProfileFromEnvironment() {
  Choice& choice = TheChoice();
  std::lock_guard<std::mutex> hold(choice.lock);
  choice.chosen = false;
  choice.profile = nullptr;
}

bool ProfileOffersD3D11Module(const char*) { return OffersModule("d3d11.dll"); }

bool ProfileOffersDxgiModule(const char*) { return OffersModule("dxgi.dll"); }

bool ProfileOffersEntry(const char* entry) {
  std::shared_ptr<const DeviceProfile> profile = CurrentDeviceProfile();
  return profile != nullptr &&
         std::find(profile->missingEntries.begin(), profile->missingEntries.end(), entry) ==
             profile->missingEntries.end();
}

}  // namespace platform
