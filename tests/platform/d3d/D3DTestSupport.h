// A fixture for tests of the Direct3D stand-in: a profile of its own (one
// adapter with two outputs side by side), an observation that starts empty,
// and at the end no call off an object's thread and no object left alive.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/d3d/DeviceObservation.h"
#include "platform/d3d/DeviceProfile.h"
#include "platform/d3d11/D3D11.h"
#include "platform/d3d11/D3D11StandIn.h"
#include "platform/dxgi/Dxgi.h"

namespace d3d_test {

// The second output starts at x 640, exactly where the first ends, so a window's position decides
// which output contains it. The DXGI tests read the first output as 60 Hz, and 75 appears as the
// second output's refresh.
inline platform::DeviceProfile TwoOutputProfile() {
  using namespace platform;
  DeviceProfile profile;
  profile.name = "test";
  AdapterProfile adapter;
  adapter.description = u"Test adapter";
  adapter.vendorId = 0x10DE;
  adapter.dedicatedVideoMemory = SIZE_T{256} << 20;
  adapter.luid = LUID{0x42, 1};
  adapter.outputs.push_back(
      OutputProfile{u"\\\\.\\DISPLAY1", RECT{0, 0, 640, 480}, true, 60, nullptr});
  adapter.outputs.push_back(
      OutputProfile{u"\\\\.\\DISPLAY2", RECT{640, 0, 1280, 480}, true, 75, nullptr});
  profile.adapters.push_back(adapter);
  // The profile's format table comes from StandardFormatCaps, so format support is the same in
  // every test that uses this profile.
  profile.formats = StandardFormatCaps();
  return profile;
}

class D3DTest : public ::testing::Test {
 protected:
  // The observation is cleared and pending draws are taken and discarded before the profile is
  // installed, so counts and draws left by an earlier test are not seen.
  void SetUp() override {
    platform::ResetD3DObservation();
    platform::TakeD3D11Draws();
    Use(TwoOutputProfile());
  }

  // Checks are made before the profile is detached. The live-count loop walks every kind up to
  // D3DObjectKind::Count, so Count must stay the last enumerator for every kind to be checked.
  void TearDown() override {
    EXPECT_EQ(platform::TakeD3DThreadViolations(), std::vector<std::string>{});
    for (int kind = 0; kind < static_cast<int>(platform::D3DObjectKind::Count); ++kind) {
      EXPECT_EQ(platform::D3DLiveCount(static_cast<platform::D3DObjectKind>(kind)), 0)
          << platform::D3DObjectKindName(static_cast<platform::D3DObjectKind>(kind));
    }
    // profile_ dies with the fixture, so the global pointer to it is cleared before that happens.
    platform::SetDeviceProfile(nullptr);
    platform::ResetD3DObservation();
  }

  // The profile is copied into profile_ so the pointer handed to SetDeviceProfile stays valid
  // however short-lived the argument is, such as a local the test later changes. Calling Use again
  // replaces the active profile.
  void Use(const platform::DeviceProfile& profile) {
    profile_ = profile;
    platform::SetDeviceProfile(&profile_);
  }

  // A device on the profile's first adapter, or null.
  platform::ID3D11Device* MakeDevice(platform::ID3D11DeviceContext** context) {
    using namespace platform;
    ID3D11Device* device = nullptr;
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
    // The result code is not checked: on failure the device stays null. The caller owns a
    // reference to the device and to any context written through its pointer.
    D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr,
                      D3D11_CREATE_DEVICE_SINGLETHREADED, levels, 2, D3D11_SDK_VERSION, &device,
                      nullptr, context);
    return device;
  }

  platform::DeviceProfile profile_;
};

// A description of a plain 2D texture.
inline platform::D3D11_TEXTURE2D_DESC TextureDesc(
    platform::UINT width, platform::UINT height, platform::DXGI_FORMAT format,
    platform::UINT bind = platform::D3D11_BIND_SHADER_RESOURCE,
    platform::D3D11_USAGE usage = platform::D3D11_USAGE_DEFAULT, platform::UINT cpuAccess = 0) {
  // Zero-initialised, with one mip level, one array layer and a single sample, so only the
  // arguments vary.
  platform::D3D11_TEXTURE2D_DESC desc{};
  desc.Width = width;
  desc.Height = height;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = format;
  desc.SampleDesc = {1, 0};
  desc.Usage = usage;
  desc.BindFlags = bind;
  desc.CPUAccessFlags = cpuAccess;
  return desc;
}

// The texel bytes of subresource 0 of a texture, row by row, through a
// staging copy mapped for reading.
inline std::vector<uint8_t> ReadBack(platform::ID3D11Device* device,
                                     platform::ID3D11DeviceContext* context,
                                     platform::ID3D11Texture2D* texture, platform::UINT subresource,
                                     platform::UINT bytesPerTexel) {
  using namespace platform;
  D3D11_TEXTURE2D_DESC desc{};
  texture->GetDesc(&desc);
  // subresource % MipLevels is the mip level within an array slice. For example, a 64 x 48 texture
  // with 3 levels and subresource 4 is level 1, which is 32 x 24. The max keeps small mips at
  // least one texel.
  const UINT width = std::max(1u, desc.Width >> (subresource % desc.MipLevels));
  const UINT height = std::max(1u, desc.Height >> (subresource % desc.MipLevels));
  D3D11_TEXTURE2D_DESC staging =
      TextureDesc(width, height, desc.Format, 0, D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ);
  ID3D11Texture2D* copy = nullptr;
  if (device->CreateTexture2D(&staging, nullptr, &copy) != S_OK) return {};
  // A null box copies the whole source subresource into the staging texture's subresource 0 at its
  // origin.
  context->CopySubresourceRegion(copy, 0, 0, 0, 0, texture, subresource, nullptr);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  std::vector<uint8_t> bytes;
  if (context->Map(copy, 0, D3D11_MAP_READ, 0, &mapped) == S_OK) {
    for (UINT y = 0; y < height; ++y) {
      // Rows lie RowPitch apart, which can exceed width x bytesPerTexel, so each row is copied
      // separately and any padding is dropped. bytesPerTexel must match the format. If staging
      // creation or Map fails, the result is empty.
      const auto* row = static_cast<const uint8_t*>(mapped.pData) + size_t{y} * mapped.RowPitch;
      bytes.insert(bytes.end(), row, row + size_t{width} * bytesPerTexel);
    }
    context->Unmap(copy, 0);
  }
  // The staging texture is released whether or not Map succeeded, so TearDown's live-count check
  // does not see it.
  copy->Release();
  return bytes;
}

}  // namespace d3d_test
