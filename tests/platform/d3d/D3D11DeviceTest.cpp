// The Direct3D 11 stand-in device: creation by the profile, resources with
// real bytes, the usage rules, copies, clears, resolves, bindings, draws,
// live counts, injected faults and the thread check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/Modules.h"
#include "platform/d3d/ShaderBlob.h"
#include "platform/d3d/ShaderCatalogue.h"
#include "platform/d3d11/D3D11Objects.h"
#include "tests/platform/d3d/D3DTestSupport.h"

namespace {

using namespace platform;
using d3d_test::D3DTest;
using d3d_test::ReadBack;
using d3d_test::TextureDesc;
using Bytes = std::vector<uint8_t>;

// Resource bytes come zeroed without a fill: a buffer made where a written
// one was freed still reads zero, at sizes from the heap and from fresh pages.
TEST(ResourceBytes, NewBuffersReadZeroWhereOldOnesWereWritten) {
  // The sizes cover empty, a single byte, one page and a megabyte, so both small heap blocks and
  // large fresh mappings are checked.
  for (size_t size : {size_t{0}, size_t{1}, size_t{4096}, size_t{1} << 20}) {
    // A second round at the same size asks for memory right after the first round's block was
    // filled with 0xA5 and freed, so a reused block would show those bytes if zeroing were
    // skipped.
    for (int round = 0; round < 2; ++round) {
      ZeroedBytes bytes(size);
      ASSERT_EQ(bytes.size(), size);
      ASSERT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; })) << size;
      std::fill(bytes.begin(), bytes.end(), uint8_t{0xA5});
    }
  }
  // Copying must carry the written byte along and keep the untouched bytes at zero.
  ZeroedBytes copied(16);
  copied[3] = 7;
  const ZeroedBytes copy = copied;
  EXPECT_EQ(copy[3], 7);
  EXPECT_EQ(copy[4], 0);
}

// Device creation, each test with its own profile.
class D3D11Creation : public D3DTest {};

// Each test gets a fresh device and immediate context from MakeDevice, and TearDown requires that
// no refusal is left untaken. A test that provokes refusals must therefore drain them itself with
// TakeD3DStandInErrors.
class D3D11Device : public D3DTest {
 protected:
  void SetUp() override {
    D3DTest::SetUp();
    device_ = MakeDevice(&context_);
    ASSERT_NE(device_, nullptr);
  }
  void TearDown() override {
    // ClearState runs before the release so the context drops every object still bound to it, and
    // their live counts can fall to zero.
    if (context_ != nullptr) {
      context_->ClearState();
      context_->Release();
    }
    if (device_ != nullptr) device_->Release();
    // Any refusal a test did not take fails the test here.
    EXPECT_EQ(TakeD3DStandInErrors(), std::vector<std::string>{}) << "unexpected refusals";
    D3DTest::TearDown();
  }

  // A failed creation is reported through EXPECT rather than ASSERT, so the caller gets a null
  // pointer back and the test goes on.
  ID3D11Texture2D* Texture(const D3D11_TEXTURE2D_DESC& desc,
                           const D3D11_SUBRESOURCE_DATA* data = nullptr) {
    ID3D11Texture2D* texture = nullptr;
    EXPECT_EQ(device_->CreateTexture2D(&desc, data, &texture), S_OK);
    return texture;
  }

  // The pitches in the subresource data stay zero because buffers have none. The data is passed
  // only when initial bytes are given, so a null initial makes an uninitialised buffer.
  ID3D11Buffer* Buffer(UINT bytes, D3D11_USAGE usage, UINT bind, UINT cpu,
                       const void* initial = nullptr) {
    D3D11_BUFFER_DESC desc{bytes, usage, bind, cpu, 0, 0};
    D3D11_SUBRESOURCE_DATA data{initial, 0, 0};
    ID3D11Buffer* buffer = nullptr;
    EXPECT_EQ(device_->CreateBuffer(&desc, initial != nullptr ? &data : nullptr, &buffer), S_OK);
    return buffer;
  }

  // The bytes of a whole buffer through a staging copy.
  Bytes BufferBytes(ID3D11Buffer* buffer) {
    D3D11_BUFFER_DESC desc{};
    buffer->GetDesc(&desc);
    // Staging with read access is the only kind of buffer the context maps for reading, so the
    // bytes are first copied into one.
    ID3D11Buffer* staging = Buffer(desc.ByteWidth, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ);
    context_->CopyResource(staging, buffer);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    Bytes bytes;
    if (context_->Map(staging, 0, D3D11_MAP_READ, 0, &mapped) == S_OK) {
      bytes.assign(static_cast<uint8_t*>(mapped.pData),
                   static_cast<uint8_t*>(mapped.pData) + desc.ByteWidth);
      context_->Unmap(staging, 0);
    }
    staging->Release();
    return bytes;
  }

  ID3D11Device* device_ = nullptr;
  ID3D11DeviceContext* context_ = nullptr;
};

// An explicit list yields its first level that the profile's level reaches. A profile below 11_0,
// or a list holding only 10.x levels, gives DXGI_ERROR_UNSUPPORTED. An empty list falls back to
// the default list, which here yields 11_0 even on an 11_1 profile.
TEST_F(D3D11Creation, DevicesAreMadeAtTheProfilesLevelAndNeverBelow11_0) {
  struct Case {
    D3D_FEATURE_LEVEL profileLevel;
    std::vector<D3D_FEATURE_LEVEL> asked;
    HRESULT result;
    D3D_FEATURE_LEVEL level;
  };
  const Case cases[] = {
      {D3D_FEATURE_LEVEL_11_1,
       {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0},
       S_OK,
       D3D_FEATURE_LEVEL_11_1},
      {D3D_FEATURE_LEVEL_11_0,
       {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0},
       S_OK,
       D3D_FEATURE_LEVEL_11_0},
      {D3D_FEATURE_LEVEL_10_1,
       {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0},
       DXGI_ERROR_UNSUPPORTED,
       0},
      {D3D_FEATURE_LEVEL_11_1,
       {D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0},
       DXGI_ERROR_UNSUPPORTED,
       0},
      {D3D_FEATURE_LEVEL_11_1, {}, S_OK, D3D_FEATURE_LEVEL_11_0},  // the default list
  };
  for (const Case& c : cases) {
    // Each case starts from the same two-output profile, changed only in its feature level, so the
    // level alone decides the outcome.
    DeviceProfile profile = d3d_test::TwoOutputProfile();
    profile.featureLevel = c.profileLevel;
    Use(profile);
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    D3D_FEATURE_LEVEL level = 0;
    // A null level array is passed for the empty case so the call uses its default list instead of
    // seeing zero entries.
    EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0,
                                c.asked.empty() ? nullptr : c.asked.data(),
                                static_cast<UINT>(c.asked.size()), D3D11_SDK_VERSION, &device,
                                &level, &context),
              c.result);
    // A failed creation must leave the device pointer null, and a successful one must fill it.
    EXPECT_EQ(device != nullptr, c.result == S_OK);
    if (device == nullptr) continue;
    EXPECT_EQ(level, c.level);
    EXPECT_EQ(device->GetFeatureLevel(), c.level);
    context->Release();
    device->Release();
  }
}

TEST_F(D3D11Creation, DeviceCreationChecksItsArguments) {
  ID3D11Device* device = nullptr;
  // Without an adapter the driver type says which; with one it must be UNKNOWN.
  EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, nullptr, 0,
                              D3D11_SDK_VERSION, &device, nullptr, nullptr),
            E_INVALIDARG);
  // With no adapter, WARP is a known driver type that this device still does not offer, so it is
  // unsupported rather than invalid.
  EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_WARP, nullptr, 0, nullptr, 0,
                              D3D11_SDK_VERSION, &device, nullptr, nullptr),
            DXGI_ERROR_UNSUPPORTED);
  // Any SDK version other than D3D11_SDK_VERSION is rejected as an invalid argument.
  EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, 6, &device,
                              nullptr, nullptr),
            E_INVALIDARG);
  // Good arguments without anything to return: S_FALSE and the level.
  D3D_FEATURE_LEVEL level = 0;
  EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                              D3D11_SDK_VERSION, nullptr, &level, nullptr),
            S_FALSE);
  EXPECT_EQ(level, D3D_FEATURE_LEVEL_11_0);
  // The device pointer is still null because none of the calls above succeeded.
  EXPECT_EQ(device, nullptr);
  // With no profile installed there is no hardware to create on, even with good arguments.
  SetDeviceProfile(nullptr);
  EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                              D3D11_SDK_VERSION, &device, nullptr, nullptr),
            DXGI_ERROR_UNSUPPORTED);
}

TEST_F(D3D11Creation, TheEnvironmentChoosesABuiltInProfile) {
  // Naming a built-in profile in the environment and reloading installs it, and it is read back
  // through CurrentDeviceProfile.
  setenv("RURAZ_GPU_PROFILE", "d3d11", 1);
  ReloadDeviceProfileFromEnvironment();
  std::shared_ptr<const DeviceProfile> profile = CurrentDeviceProfile();
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(profile->name, "d3d11");
  EXPECT_EQ(profile->featureLevel, D3D_FEATURE_LEVEL_11_0);
  ASSERT_EQ(profile->adapters.size(), 1u);
  EXPECT_TRUE(profile->adapters[0].outputsFromDisplays);
  // This built-in profile leaves out BC7. The texture and format-support tests below rely on that
  // when BC7 is refused.
  EXPECT_EQ(profile->formats.count(DXGI_FORMAT_BC7_UNORM), 0u);
  // With a profile present the module load succeeds, and the handle is released straight away.
  HMODULE module = LoadLibraryA("D3D11.DLL");
  EXPECT_NE(module, nullptr);
  FreeLibrary(module);

  // An unknown name leaves no profile at all; it does not fall back to another one.
  setenv("RURAZ_GPU_PROFILE", "no-such-card", 1);
  ReloadDeviceProfileFromEnvironment();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(CurrentDeviceProfile(), nullptr);
  EXPECT_EQ(CurrentDeviceProfile(), nullptr);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("no-such-card"), std::string::npos);
  // The profile is queried twice, yet exactly one line is written, so the unknown name is reported
  // once and not on every query.
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
  // Without a profile neither module can be loaded, whichever case the name is written in.
  EXPECT_EQ(LoadLibraryA("d3d11.dll"), nullptr);
  EXPECT_EQ(LoadLibraryA("dxgi.dll"), nullptr);
  // Unsetting the variable and reloading clears the profile, so later tests start from no profile.
  unsetenv("RURAZ_GPU_PROFILE");
  ReloadDeviceProfileFromEnvironment();
  EXPECT_EQ(CurrentDeviceProfile(), nullptr);
}

// Every case differs from a valid 16 x 16 RGBA8 texture in one rule only, so each E_INVALIDARG
// comes from that rule. A refused call must also leave the output null and add no texture to the
// live count.
TEST_F(D3D11Device, CreatorsRefuseBadDescriptionsAndMakeNothing) {
  struct Case {
    const char* what;
    D3D11_TEXTURE2D_DESC desc;
  };
  auto with = [](D3D11_TEXTURE2D_DESC desc, auto change) {
    change(desc);
    return desc;
  };
  // 16 x 16 allows at most five levels (16, 8, 4, 2, 1), which is why the case below with six mips
  // fails.
  const D3D11_TEXTURE2D_DESC good = TextureDesc(16, 16, DXGI_FORMAT_R8G8B8A8_UNORM);
  const Case cases[] = {
      {"zero width", with(good, [](auto& d) { d.Width = 0; })},
      {"too many mips", with(good, [](auto& d) { d.MipLevels = 6; })},
      {"dynamic render target",
       TextureDesc(16, 16, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET,
                   D3D11_USAGE_DYNAMIC, D3D11_CPU_ACCESS_WRITE)},
      {"bound staging", TextureDesc(16, 16, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE,
                                    D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ)},
      {"default with CPU access",
       with(good, [](auto& d) { d.CPUAccessFlags = D3D11_CPU_ACCESS_READ; })},
      {"quality beyond the profile", with(good,
                                          [](auto& d) {
                                            // Quality 1 at four samples is refused because the
                                            // profile reports one quality level for four samples,
                                            // so only quality 0 is valid (see
                                            // CheckMultisampleQualityLevels below).
                                            d.SampleDesc = {4, 1};
                                          })},
      {"multisampled mips", with(good,
                                 [](auto& d) {
                                   // Multisampled textures must have a single mip level.
                                   d.SampleDesc = {4, 0};
                                   d.MipLevels = 2;
                                 })},
      {"block not in whole blocks", TextureDesc(6, 8, DXGI_FORMAT_BC1_UNORM)},
      {"BC7 not offered", TextureDesc(16, 16, DXGI_FORMAT_BC7_UNORM)},
      {"shaders cannot read D16",
       TextureDesc(16, 16, DXGI_FORMAT_D16_UNORM,
                   D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE)},
      {"block render target", TextureDesc(16, 16, DXGI_FORMAT_BC3_UNORM, D3D11_BIND_RENDER_TARGET)},
      {"cube of non-square faces", with(good,
                                        [](auto& d) {
                                          // A cube needs square faces and six slices; here only
                                          // the squareness is broken.
                                          d.Height = 8;
                                          d.ArraySize = 6;
                                          d.MiscFlags = D3D11_RESOURCE_MISC_TEXTURECUBE;
                                        })},
      {"immutable without data", with(good, [](auto& d) { d.Usage = D3D11_USAGE_IMMUTABLE; })},
  };
  for (const Case& c : cases) {
    ID3D11Texture2D* texture = nullptr;
    // Passing no initial data is what makes the immutable case invalid, since an immutable texture
    // can never be written later.
    EXPECT_EQ(device_->CreateTexture2D(&c.desc, nullptr, &texture), E_INVALIDARG) << c.what;
    EXPECT_EQ(texture, nullptr) << c.what;
  }
  EXPECT_EQ(D3DLiveCount(D3DObjectKind::Texture2D), 0);
  // Good arguments and nowhere to put the result: S_FALSE, nothing made.
  EXPECT_EQ(device_->CreateTexture2D(&good, nullptr, nullptr), S_FALSE);
  EXPECT_EQ(D3DLiveCount(D3DObjectKind::Texture2D), 0);

  // A constant buffer's size must be a multiple of 16, so 24 bytes are refused while 32 would be
  // accepted.
  D3D11_BUFFER_DESC constants{24, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
  ID3D11Buffer* buffer = nullptr;
  EXPECT_EQ(device_->CreateBuffer(&constants, nullptr, &buffer), E_INVALIDARG);
  // The width is now valid, so only binding the constant buffer as a vertex buffer as well causes
  // this refusal.
  constants.ByteWidth = 32;
  constants.BindFlags |= D3D11_BIND_VERTEX_BUFFER;
  EXPECT_EQ(device_->CreateBuffer(&constants, nullptr, &buffer), E_INVALIDARG);
  EXPECT_EQ(buffer, nullptr);
}

TEST_F(D3D11Device, TypelessTexturesAreSeenThroughTheirFamilysFormats) {
  // The typeless depth family is created once and viewed twice: as D24_UNORM_S8_UINT for depth
  // writes and as R24_UNORM_X8_TYPELESS for shader reads.
  ID3D11Texture2D* depth = Texture(TextureDesc(
      4, 2, DXGI_FORMAT_R24G8_TYPELESS, D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE));
  D3D11_DEPTH_STENCIL_VIEW_DESC dsvDesc{};
  dsvDesc.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
  dsvDesc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
  ID3D11DepthStencilView* dsv = nullptr;
  ASSERT_EQ(device_->CreateDepthStencilView(depth, &dsvDesc, &dsv), S_OK);
  D3D11_SHADER_RESOURCE_VIEW_DESC srvDesc{};
  srvDesc.Format = DXGI_FORMAT_R24_UNORM_X8_TYPELESS;
  srvDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
  srvDesc.Texture2D = {0, 1};
  ID3D11ShaderResourceView* srv = nullptr;
  ASSERT_EQ(device_->CreateShaderResourceView(depth, &srvDesc, &srv), S_OK);
  // Outside the family, or without a format of its own: refused.
  srvDesc.Format = DXGI_FORMAT_R32_FLOAT;
  ID3D11ShaderResourceView* wrong = nullptr;
  EXPECT_EQ(device_->CreateShaderResourceView(depth, &srvDesc, &wrong), E_INVALIDARG);
  // A null view description is refused because a typeless resource has no format of its own for
  // the view to inherit.
  EXPECT_EQ(device_->CreateShaderResourceView(depth, nullptr, &wrong), E_INVALIDARG);
  EXPECT_EQ(wrong, nullptr);

  // The second clear writes only stencil, so depth keeps the 0.5 from the first clear while
  // stencil becomes 9.
  context_->ClearDepthStencilView(dsv, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 0.5f, 3);
  context_->ClearDepthStencilView(dsv, D3D11_CLEAR_STENCIL, 1.0f, 9);  // depth kept
  // Each 4-byte texel holds 24 bits of depth and then the stencil byte. 0.5 × (2^24 − 1) rounds to
  // 0x800000, which is stored little-endian as 00 00 80, followed by the stencil 0x09. The 4 x 2
  // texture gives eight such texels.
  EXPECT_EQ(ReadBack(device_, context_, depth, 0, 4),
            (Bytes{0x00, 0x00, 0x80, 0x09, 0x00, 0x00, 0x80, 0x09, 0x00, 0x00, 0x80,
                   0x09, 0x00, 0x00, 0x80, 0x09, 0x00, 0x00, 0x80, 0x09, 0x00, 0x00,
                   0x80, 0x09, 0x00, 0x00, 0x80, 0x09, 0x00, 0x00, 0x80, 0x09}));
  Rgba8Image image;
  ASSERT_TRUE(ReadSubresourceRGBA8(depth, 0, &image));
  // Converted to RGBA8, depth 0.5 reads as grey 128 with full alpha.
  EXPECT_EQ(Bytes(image.pixels.begin(), image.pixels.begin() + 4), (Bytes{128, 128, 128, 255}));
  ID3D11Resource* seen = nullptr;
  // GetResource returns the texture with a reference added, which is why it is released just after
  // the comparison.
  srv->GetResource(&seen);
  EXPECT_EQ(seen, static_cast<ID3D11Resource*>(depth));
  seen->Release();
  srv->Release();
  dsv->Release();
  depth->Release();
}

// Each expected texel is worked out from the clear colour. 0.2 × 255 = 51 = 0x33. For B5G6R5, R=31
// and G=round(0.2×63)=13 give 0xF800|0x1A0 = 0xF9A0, stored as A0 F9. For B5G5R5A1, A=1, R=31 and
// G=round(0.2×31)=6 give 0x8000|0x7C00|0xC0 = 0xFCC0. As a half, 1.0 is 0x3C00 and 0.2 is 0x3266.
// As a float, 0.2 is 0x3E4CCCCD. X8 formats store 0xFF in the unused byte.
TEST_F(D3D11Device, ClearsWriteEveryDrawableFormatsPublishedBytes) {
  // Each colour worked out by hand for (1.0, 0.2, 0.0, 1.0).
  struct Case {
    DXGI_FORMAT format;
    Bytes texel;
  };
  const Case cases[] = {
      {DXGI_FORMAT_R8G8B8A8_UNORM, {0xFF, 0x33, 0x00, 0xFF}},
      {DXGI_FORMAT_B8G8R8A8_UNORM, {0x00, 0x33, 0xFF, 0xFF}},
      {DXGI_FORMAT_B8G8R8X8_UNORM, {0x00, 0x33, 0xFF, 0xFF}},
      {DXGI_FORMAT_B5G6R5_UNORM, {0xA0, 0xF9}},
      {DXGI_FORMAT_B5G5R5A1_UNORM, {0xC0, 0xFC}},
      {DXGI_FORMAT_R16G16B16A16_UNORM, {0xFF, 0xFF, 0x33, 0x33, 0x00, 0x00, 0xFF, 0xFF}},
      {DXGI_FORMAT_R16G16B16A16_FLOAT, {0x00, 0x3C, 0x66, 0x32, 0x00, 0x00, 0x00, 0x3C}},
      {DXGI_FORMAT_R32G32B32A32_FLOAT,
       {0x00, 0x00, 0x80, 0x3F, 0xCD, 0xCC, 0x4C, 0x3E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80,
        0x3F}},
      {DXGI_FORMAT_R8_UNORM, {0xFF}},
      {DXGI_FORMAT_R8G8_UNORM, {0xFF, 0x33}},
      {DXGI_FORMAT_R16_UNORM, {0xFF, 0xFF}},
      {DXGI_FORMAT_R16G16_UNORM, {0xFF, 0xFF, 0x33, 0x33}},
      {DXGI_FORMAT_R16_FLOAT, {0x00, 0x3C}},
      {DXGI_FORMAT_R16G16_FLOAT, {0x00, 0x3C, 0x66, 0x32}},
      {DXGI_FORMAT_R32_FLOAT, {0x00, 0x00, 0x80, 0x3F}},
      {DXGI_FORMAT_R32G32_FLOAT, {0x00, 0x00, 0x80, 0x3F, 0xCD, 0xCC, 0x4C, 0x3E}},
  };
  const FLOAT color[4] = {1.0f, 0.2f, 0.0f, 1.0f};
  for (const Case& c : cases) {
    // A 3 x 2 target has six texels, and every one of them must hold the same bytes.
    ID3D11Texture2D* texture = Texture(TextureDesc(3, 2, c.format, D3D11_BIND_RENDER_TARGET));
    ASSERT_NE(texture, nullptr);
    ID3D11RenderTargetView* view = nullptr;
    ASSERT_EQ(device_->CreateRenderTargetView(texture, nullptr, &view), S_OK);
    context_->ClearRenderTargetView(view, color);
    Bytes expected;
    for (int i = 0; i < 6; ++i) expected.insert(expected.end(), c.texel.begin(), c.texel.end());
    EXPECT_EQ(ReadBack(device_, context_, texture, 0, static_cast<UINT>(c.texel.size())), expected)
        << "format " << c.format;
    view->Release();
    texture->Release();
  }
}

TEST_F(D3D11Device, AnUpdatedBoxComesBackThroughAStagingCopy) {
  ID3D11Texture2D* texture = Texture(TextureDesc(8, 4, DXGI_FORMAT_R8G8B8A8_UNORM));
  // A 3 x 2 box at (2, 1), given with a pitch wider than its rows.
  Bytes source(2 * 20, 0xEE);
  for (int y = 0; y < 2; ++y) {
    for (int i = 0; i < 12; ++i) source[y * 20 + i] = static_cast<uint8_t>(16 * y + i + 1);
  }
  // The box fields are left, top, front, right, bottom and back, so x runs 2..4 and y runs 1..2: 3
  // x 2 texels.
  const D3D11_BOX box{2, 1, 0, 5, 3, 1};
  context_->UpdateSubresource(texture, 0, &box, source.data(), 20, 0);

  ID3D11Texture2D* staging = Texture(
      TextureDesc(8, 4, DXGI_FORMAT_R8G8B8A8_UNORM, 0, D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ));
  context_->CopyResource(staging, texture);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  ASSERT_EQ(context_->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
  // A row must hold at least the 32 bytes of 8 RGBA8 texels. Its pitch may be padded, but always
  // to a multiple of 16.
  EXPECT_GE(mapped.RowPitch, 32u);
  EXPECT_EQ(mapped.RowPitch % 16, 0u);
  for (UINT y = 0; y < 4; ++y) {
    const auto* row = static_cast<const uint8_t*>(mapped.pData) + y * mapped.RowPitch;
    for (UINT x = 0; x < 8; ++x) {
      for (UINT c = 0; c < 4; ++c) {
        const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
        // For example, at texel (3, 2) with channel 1: 16×1 + 1×4 + 1 + 1 = 22, which is source[20
        // + 5], row 1 byte 5. Texels outside the box stay zero.
        const uint8_t want = inside ? static_cast<uint8_t>(16 * (y - 1) + (x - 2) * 4 + c + 1) : 0;
        ASSERT_EQ(row[x * 4 + c], want) << x << "," << y;
      }
    }
  }
  context_->Unmap(staging, 0);
  staging->Release();
  texture->Release();
}

TEST_F(D3D11Device, OneMipOfOneSliceCopiesOnItsOwn) {
  // 8 x 8, four mips, three slices; every texel holds its subresource's number.
  D3D11_TEXTURE2D_DESC desc = TextureDesc(8, 8, DXGI_FORMAT_R8_UNORM);
  desc.MipLevels = 4;
  desc.ArraySize = 3;
  std::vector<Bytes> levels;
  std::vector<D3D11_SUBRESOURCE_DATA> data;
  // Subresource numbers run mip-fastest: sub = mip + slice × 4. Each level is 8 >> mip on a side,
  // and every texel is filled with sub + 1 so any misplaced byte shows.
  for (UINT sub = 0; sub < 12; ++sub) {
    const UINT size = 8u >> (sub % 4);
    levels.emplace_back(size * size, static_cast<uint8_t>(sub + 1));
  }
  // The row pitch equals the level's width because R8 uses one byte per texel.
  for (UINT sub = 0; sub < 12; ++sub) data.push_back({levels[sub].data(), 8u >> (sub % 4), 0});
  ID3D11Texture2D* texture = Texture(desc, data.data());
  // Mip 2 of slice 1 is subresource 6: a 2 x 2 level of sevens.
  EXPECT_EQ(ReadBack(device_, context_, texture, 6, 1), (Bytes{7, 7, 7, 7}));
  // A box of it lands at (1, 0) of a 4 x 2 target.
  ID3D11Texture2D* target = Texture(TextureDesc(4, 2, DXGI_FORMAT_R8_UNORM));
  const D3D11_BOX box{0, 0, 0, 2, 1, 1};
  // Subresource 5 is slice 1, mip 1: a 4 x 4 level of sixes. Its 2 x 1 box is placed at x = 1, y =
  // 0, so row 0 of the target becomes 0, 6, 6, 0 and row 1 stays zero.
  context_->CopySubresourceRegion(target, 0, 1, 0, 0, texture, 5, &box);
  EXPECT_EQ(ReadBack(device_, context_, target, 0, 1), (Bytes{0, 6, 6, 0, 0, 0, 0, 0}));
  target->Release();
  texture->Release();
}

TEST_F(D3D11Device, RefusedCopiesChangeNothing) {
  // Every byte of the source is 1, so any copy that wrongly succeeded would show up as ones in the
  // destination.
  const Bytes ones(4 * 4 * 4, 1);
  D3D11_SUBRESOURCE_DATA data{ones.data(), 16, 0};
  ID3D11Texture2D* source = Texture(TextureDesc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM), &data);
  ID3D11Texture2D* smaller = Texture(TextureDesc(2, 4, DXGI_FORMAT_R8G8B8A8_UNORM));
  ID3D11Texture2D* other = Texture(TextureDesc(4, 4, DXGI_FORMAT_B8G8R8A8_UNORM));
  ID3D11Texture2D* immutable =
      Texture(TextureDesc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE,
                          D3D11_USAGE_IMMUTABLE),
              &data);
  // Each of these six calls is refused, one refusal apiece, and they are taken in this order below
  // so TearDown finds none left.
  context_->CopyResource(smaller, source);
  context_->CopyResource(other, source);
  context_->CopyResource(immutable, source);
  // The right edge at 5 passes the 4-texel width of the source.
  const D3D11_BOX outside{2, 0, 0, 5, 1, 1};
  context_->CopySubresourceRegion(smaller, 0, 0, 0, 0, source, 0, &outside);
  // The whole 4-wide source placed at x = 1 would need 5 texels in a destination only 2 wide.
  context_->CopySubresourceRegion(smaller, 0, 1, 0, 0, source, 0, nullptr);  // lands past the edge
  context_->UpdateSubresource(immutable, 0, nullptr, ones.data(), 16, 0);
  EXPECT_EQ(
      TakeD3DStandInErrors(),
      (std::vector<std::string>{
          "ID3D11DeviceContext::CopyResource: shapes differ",
          "ID3D11DeviceContext::CopyResource: formats of different families",
          "ID3D11DeviceContext::CopyResource: the destination is immutable",
          "ID3D11DeviceContext::CopySubresourceRegion: the region leaves a subresource",
          "ID3D11DeviceContext::CopySubresourceRegion: the region leaves a subresource",
          "ID3D11DeviceContext::UpdateSubresource: only default-usage resources are updated"}));
  // The refused destinations keep their zeroed bytes, and the immutable texture keeps its initial
  // ones.
  EXPECT_EQ(ReadBack(device_, context_, smaller, 0, 4), Bytes(2 * 4 * 4, 0));
  EXPECT_EQ(ReadBack(device_, context_, other, 0, 4), Bytes(4 * 4 * 4, 0));
  EXPECT_EQ(ReadBack(device_, context_, immutable, 0, 4), ones);
  for (ID3D11Texture2D* texture : {source, smaller, other, immutable}) texture->Release();
}

TEST_F(D3D11Device, MapsFollowTheUsageRules) {
  const Bytes initial(64, 5);
  ID3D11Buffer* plain =
      Buffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, initial.data());
  ID3D11Buffer* dynamic = Buffer(64, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER,
                                 D3D11_CPU_ACCESS_WRITE, initial.data());
  ID3D11Buffer* upload = Buffer(64, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_WRITE);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  // Only dynamic resources take WRITE_DISCARD, so a default buffer cannot be mapped this way.
  EXPECT_EQ(context_->Map(plain, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), E_INVALIDARG);
  // A dynamic buffer has write access only, so reading is refused. A write-only staging buffer
  // cannot be read either, and it cannot be discarded because it is not dynamic.
  EXPECT_EQ(context_->Map(dynamic, 0, D3D11_MAP_READ, 0, &mapped), E_INVALIDARG);
  EXPECT_EQ(context_->Map(upload, 0, D3D11_MAP_READ, 0, &mapped), E_INVALIDARG);
  EXPECT_EQ(context_->Map(upload, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), E_INVALIDARG);

  ASSERT_EQ(context_->Map(dynamic, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
  // Discarding gives memory whose old bytes are gone.
  EXPECT_EQ(static_cast<uint8_t*>(mapped.pData)[0], 0xCD);
  EXPECT_EQ(context_->Map(dynamic, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped),
            E_INVALIDARG);  // mapped already
  std::memset(mapped.pData, 9, 16);
  context_->Unmap(dynamic, 0);
  // NO_OVERWRITE keeps the current contents, so the 9s written under the discard map are still
  // there.
  ASSERT_EQ(context_->Map(dynamic, 0, D3D11_MAP_WRITE_NO_OVERWRITE, 0, &mapped), S_OK);
  EXPECT_EQ(static_cast<uint8_t*>(mapped.pData)[0], 9);
  context_->Unmap(dynamic, 0);
  // The second Unmap finds nothing mapped and is logged as a refusal, which is taken just below.
  context_->Unmap(dynamic, 0);
  EXPECT_EQ(TakeD3DStandInErrors(),
            std::vector<std::string>{"ID3D11DeviceContext::Unmap: the subresource is not mapped"});
  // A dynamic resource is not default usage, so UpdateSubresource is refused, adding exactly one
  // refusal.
  context_->UpdateSubresource(dynamic, 0, nullptr, initial.data(), 0, 0);
  EXPECT_EQ(TakeD3DStandInErrors().size(), 1u);
  // The default buffer still holds its initial bytes after the refused map above.
  EXPECT_EQ(BufferBytes(plain), initial);
  for (ID3D11Buffer* buffer : {plain, dynamic, upload}) buffer->Release();
}

TEST_F(D3D11Device, AMultisampledTargetResolvesToItsClearColour) {
  D3D11_TEXTURE2D_DESC desc =
      TextureDesc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
  // Four samples at quality 0, the only quality level the profile offers for four samples.
  desc.SampleDesc = {4, 0};
  ID3D11Texture2D* multisampled = Texture(desc);
  ID3D11RenderTargetView* view = nullptr;
  ASSERT_EQ(device_->CreateRenderTargetView(multisampled, nullptr, &view), S_OK);
  D3D11_RENDER_TARGET_VIEW_DESC viewDesc{};
  view->GetDesc(&viewDesc);
  // A view made without a description of a multisampled texture takes the multisampled dimension.
  EXPECT_EQ(viewDesc.ViewDimension, D3D11_RTV_DIMENSION_TEXTURE2DMS);
  const FLOAT color[4] = {0.0f, 1.0f, 0.0f, 1.0f};
  context_->ClearRenderTargetView(view, color);
  ID3D11Texture2D* plain = Texture(TextureDesc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM));
  context_->ResolveSubresource(plain, 0, multisampled, 0, DXGI_FORMAT_R8G8B8A8_UNORM);
  Bytes green;
  for (int i = 0; i < 16; ++i) green.insert(green.end(), {0x00, 0xFF, 0x00, 0xFF});
  EXPECT_EQ(ReadBack(device_, context_, plain, 0, 4), green);
  // A single-sampled source is refused; the destination keeps its bytes.
  ID3D11Texture2D* other = Texture(TextureDesc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM));
  // The source has one sample, so there is nothing to resolve; the call is refused and the green
  // from the first resolve stays.
  context_->ResolveSubresource(plain, 0, other, 0, DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(TakeD3DStandInErrors().size(), 1u);
  EXPECT_EQ(ReadBack(device_, context_, plain, 0, 4), green);
  other->Release();
  plain->Release();
  view->Release();
  multisampled->Release();
}

TEST_F(D3D11Device, CubeFacesAndVolumesHoldTheirOwnBytes) {
  D3D11_TEXTURE2D_DESC cube = TextureDesc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM,
                                          D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET);
  // 4 → 2 → 1 gives three levels. The subresource of face f and mip m is therefore f × 3 + m.
  cube.MipLevels = 0;  // the whole chain: 3 levels
  cube.ArraySize = 6;
  cube.MiscFlags = D3D11_RESOURCE_MISC_TEXTURECUBE;
  ID3D11Texture2D* texture = Texture(cube);
  D3D11_TEXTURE2D_DESC made{};
  texture->GetDesc(&made);
  EXPECT_EQ(made.MipLevels, 3u);
  D3D11_SHADER_RESOURCE_VIEW_DESC srvDesc{};
  srvDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  srvDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBE;
  // A mip count of all ones means every level from the most detailed one on, which GetDesc reports
  // as the concrete 3.
  srvDesc.TextureCube = {0, 0xffffffffu};
  ID3D11ShaderResourceView* srv = nullptr;
  ASSERT_EQ(device_->CreateShaderResourceView(texture, &srvDesc, &srv), S_OK);
  srv->GetDesc(&srvDesc);
  EXPECT_EQ(srvDesc.TextureCube.MipLevels, 3u);
  // Face 2, level 1 only.
  D3D11_RENDER_TARGET_VIEW_DESC rtvDesc{};
  rtvDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  rtvDesc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
  // The fields are MipSlice 1, FirstArraySlice 2 and ArraySize 1, so the view covers only face 2
  // at its 2 x 2 level.
  rtvDesc.Texture2DArray = {1, 2, 1};
  ID3D11RenderTargetView* rtv = nullptr;
  ASSERT_EQ(device_->CreateRenderTargetView(texture, &rtvDesc, &rtv), S_OK);
  const FLOAT white[4] = {1, 1, 1, 1};
  context_->ClearRenderTargetView(rtv, white);
  // Subresource 7 (face 2, mip 1) turns white. Its neighbours, face 2 at mip 0 and face 1 at mip
  // 1, stay zero.
  EXPECT_EQ(ReadBack(device_, context_, texture, 2 * 3 + 1, 4), Bytes(2 * 2 * 4, 0xFF));
  EXPECT_EQ(ReadBack(device_, context_, texture, 2 * 3 + 0, 4), Bytes(4 * 4 * 4, 0x00));
  EXPECT_EQ(ReadBack(device_, context_, texture, 1 * 3 + 1, 4), Bytes(2 * 2 * 4, 0x00));
  rtv->Release();
  srv->Release();
  texture->Release();

  // A 4 x 4 x 4 volume written whole with a box, its slices one below the other.
  D3D11_TEXTURE3D_DESC volumeDesc{
      4, 4, 4, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE,
      0, 0};
  ID3D11Texture3D* volume = nullptr;
  ASSERT_EQ(device_->CreateTexture3D(&volumeDesc, nullptr, &volume), S_OK);
  Bytes texels(4 * 4 * 4 * 4);
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<uint8_t>(i);
  const D3D11_BOX whole{0, 0, 0, 4, 4, 4};
  // The row pitch 16 is 4 texels × 4 bytes, and the depth pitch 64 is 4 rows × 16 bytes, so the
  // source is packed with no padding.
  context_->UpdateSubresource(volume, 0, &whole, texels.data(), 16, 64);
  Rgba8Image image;
  ASSERT_TRUE(ReadSubresourceRGBA8(volume, 0, &image));
  EXPECT_EQ(image.width, 4);
  // The readback stacks the four depth slices vertically: 4 slices of 4 rows give 16 rows, in the
  // same order as the packed source.
  EXPECT_EQ(image.height, 16);
  EXPECT_EQ(image.pixels, texels);
  ID3D11ShaderResourceView* volumeView = nullptr;
  // A null description is accepted here because the volume has a concrete format for the view to
  // take.
  EXPECT_EQ(device_->CreateShaderResourceView(volume, nullptr, &volumeView), S_OK);
  volumeView->Release();
  volume->Release();
}

TEST_F(D3D11Device, DrawsRecordWhatIsBoundAndOutputsUnbindTheirReaders) {
  ID3D11Texture2D* target = Texture(TextureDesc(
      8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE));
  ID3D11Texture2D* picture = Texture(TextureDesc(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM));
  ID3D11RenderTargetView* rtv = nullptr;
  ID3D11ShaderResourceView* targetView = nullptr;
  ID3D11ShaderResourceView* pictureView = nullptr;
  device_->CreateRenderTargetView(target, nullptr, &rtv);
  device_->CreateShaderResourceView(target, nullptr, &targetView);
  device_->CreateShaderResourceView(picture, nullptr, &pictureView);
  ShaderBlob vertexBlob, pixelBlob;
  ASSERT_TRUE(PackageEntryBlob(BlobPackage::D3D11Base, 0, &vertexBlob));
  ASSERT_TRUE(PackageEntryBlob(BlobPackage::D3D11Base, 8, &pixelBlob));
  const Bytes vertexCode = EncodeShaderBlob(vertexBlob);
  const Bytes pixelCode = EncodeShaderBlob(pixelBlob);
  ID3D11VertexShader* vs = nullptr;
  ID3D11PixelShader* ps = nullptr;
  ASSERT_EQ(device_->CreateVertexShader(vertexCode.data(), vertexCode.size(), nullptr, &vs), S_OK);
  ASSERT_EQ(device_->CreatePixelShader(pixelCode.data(), pixelCode.size(), nullptr, &ps), S_OK);
  // Each vertex is a 16-byte float4 position followed by a 4-byte colour at offset 16, which gives
  // the 20-byte stride used below.
  const D3D11_INPUT_ELEMENT_DESC elements[] = {
      {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"COLOR", 0, DXGI_FORMAT_B8G8R8A8_UNORM, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0}};
  ID3D11InputLayout* layout = nullptr;
  ASSERT_EQ(device_->CreateInputLayout(elements, 2, vertexCode.data(), vertexCode.size(), &layout),
            S_OK);
  ID3D11Buffer* vertices =
      Buffer(20 * 6, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE);

  ID3D11ShaderResourceView* views[] = {targetView, pictureView};
  // Slot 0 reads the texture that becomes a render target next, while slot 1 reads an unrelated
  // picture.
  context_->PSSetShaderResources(0, 2, views);
  context_->OMSetRenderTargets(1, &rtv, nullptr);     // the target's own view stops being read
  context_->PSSetShaderResources(2, 1, &targetView);  // and cannot be bound while drawn into
  const UINT stride = 20;
  const UINT offset = 0;
  context_->IASetVertexBuffers(0, 1, &vertices, &stride, &offset);
  context_->IASetInputLayout(layout);
  context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  context_->VSSetShader(vs, nullptr, 0);
  context_->PSSetShader(ps, nullptr, 0);
  const D3D11_VIEWPORT viewport{0, 0, 8, 8, 0, 1};
  context_->RSSetViewports(1, &viewport);
  // The handler runs during the draw and sees the call and the context state of that moment; it is
  // removed straight after the draw.
  SetD3D11DrawHandler([](const D3D11DrawCall& call, const D3D11ContextState& state) {
    EXPECT_EQ(call.count, 6u);
    EXPECT_NE(state.renderTargets[0].get(), nullptr);
  });
  // The log is enabled only around the draw, so the one logged call must be the draw with its
  // arguments written as text.
  SetD3DCallLogEnabled(true);
  context_->Draw(6, 0);
  SetD3D11DrawHandler(nullptr);
  const std::vector<D3DCall> calls = TakeD3DCallLog();
  SetD3DCallLogEnabled(false);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "ID3D11DeviceContext::Draw");
  EXPECT_EQ(calls[0].arguments, "6 0");

  const std::vector<D3D11DrawRecord> draws = TakeD3D11Draws();
  ASSERT_EQ(draws.size(), 1u);
  const D3D11DrawRecord& draw = draws[0];
  EXPECT_FALSE(draw.indexed);
  EXPECT_EQ(draw.count, 6u);
  EXPECT_EQ(draw.topology, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  EXPECT_EQ(draw.vertexShader, StandInId(vs));
  EXPECT_EQ(draw.pixelShader, StandInId(ps));
  EXPECT_EQ(draw.inputLayout, StandInId(layout));
  EXPECT_EQ(draw.vertexBuffer, StandInId(vertices));
  EXPECT_EQ(draw.vertexStride, 20u);
  EXPECT_EQ(draw.renderTargets[0], StandInId(rtv));
  // Slot 0 was cleared when its texture became an output, and slot 2 was never filled, so both
  // record zero. Only the picture in slot 1 remains bound.
  EXPECT_EQ(draw.pixelViews[0], 0u);
  EXPECT_EQ(draw.pixelViews[1], StandInId(pictureView));
  EXPECT_EQ(draw.pixelViews[2], 0u);
  EXPECT_EQ(draw.viewport.Width, 8.0f);

  // Bound objects live on in the context until it lets them go.
  picture->Release();
  pictureView->Release();
  EXPECT_EQ(D3DLiveCount(D3DObjectKind::ShaderResourceView), 2);
  EXPECT_EQ(D3DLiveCount(D3DObjectKind::Texture2D), 2);
  // ClearState lets go of the picture's view, and with it the picture, leaving only the target and
  // its view.
  context_->ClearState();
  EXPECT_EQ(D3DLiveCount(D3DObjectKind::ShaderResourceView), 1);
  EXPECT_EQ(D3DLiveCount(D3DObjectKind::Texture2D), 1);
  for (IUnknown* object :
       std::initializer_list<IUnknown*>{rtv, targetView, target, vs, ps, layout, vertices}) {
    object->Release();
  }
}

TEST_F(D3D11Device, StateObjectsKeepTheirDescriptions) {
  D3D11_SAMPLER_DESC sampler{
      D3D11_FILTER_MIN_MAG_MIP_LINEAR, 3, 3, 3, 0.0f, 16, 8, {0, 0, 0, 0}, -3.4e38f, 3.4e38f};
  ID3D11SamplerState* state = nullptr;
  ASSERT_EQ(device_->CreateSamplerState(&sampler, &state), S_OK);
  D3D11_SAMPLER_DESC read{};
  state->GetDesc(&read);
  EXPECT_EQ(std::memcmp(&read, &sampler, sizeof(read)), 0);
  state->Release();
  sampler.AddressU = 6;
  EXPECT_EQ(device_->CreateSamplerState(&sampler, &state), E_INVALIDARG);
  D3D11_RASTERIZER_DESC rasterizer{
      D3D11_FILL_SOLID, D3D11_CULL_BACK, FALSE, 0, 0, 0, TRUE, FALSE, FALSE, FALSE};
  ID3D11RasterizerState* raster = nullptr;
  EXPECT_EQ(device_->CreateRasterizerState(&rasterizer, nullptr), S_FALSE);
  rasterizer.CullMode = 0;
  EXPECT_EQ(device_->CreateRasterizerState(&rasterizer, &raster), E_INVALIDARG);
  D3D11_BLEND_DESC blend{};
  blend.RenderTarget[0] = {TRUE,
                           D3D11_BLEND_SRC_ALPHA,
                           D3D11_BLEND_INV_SRC_ALPHA,
                           D3D11_BLEND_OP_ADD,
                           D3D11_BLEND_SRC_COLOR,
                           D3D11_BLEND_ZERO,
                           D3D11_BLEND_OP_ADD,
                           15};
  ID3D11BlendState* blendState = nullptr;
  EXPECT_EQ(device_->CreateBlendState(&blend, &blendState),
            E_INVALIDARG);  // colour factor in alpha
  EXPECT_EQ(blendState, nullptr);
  UINT support = 0;
  EXPECT_EQ(device_->CheckFormatSupport(DXGI_FORMAT_BC7_UNORM, &support), E_FAIL);
  EXPECT_EQ(device_->CheckFormatSupport(DXGI_FORMAT_R24G8_TYPELESS, &support), S_OK);
  EXPECT_NE(support & D3D11_FORMAT_SUPPORT_DEPTH_STENCIL, 0u);
  UINT levels = 9;
  EXPECT_EQ(device_->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, 4, &levels), S_OK);
  EXPECT_EQ(levels, 1u);
  EXPECT_EQ(device_->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, 16, &levels), S_OK);
  EXPECT_EQ(levels, 0u);
}

// The fault names a method and a call number. Only the second CreateTexture2D fails, with the
// given result; the calls before and after it succeed.
TEST_F(D3D11Device, AnInjectedFaultFailsExactlyItsCall) {
  AddD3DFault("ID3D11Device::CreateTexture2D", 2, E_OUTOFMEMORY);
  const D3D11_TEXTURE2D_DESC desc = TextureDesc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM);
  ID3D11Texture2D* textures[3] = {};
  EXPECT_EQ(device_->CreateTexture2D(&desc, nullptr, &textures[0]), S_OK);
  EXPECT_EQ(device_->CreateTexture2D(&desc, nullptr, &textures[1]), E_OUTOFMEMORY);
  EXPECT_EQ(device_->CreateTexture2D(&desc, nullptr, &textures[2]), S_OK);
  EXPECT_EQ(textures[1], nullptr);
  // The failed call made nothing, so only the two successful textures are alive.
  EXPECT_EQ(D3DLiveCount(D3DObjectKind::Texture2D), 2);
  textures[0]->Release();
  textures[2]->Release();
}

TEST_F(D3D11Device, ACallOffTheDevicesThreadIsReported) {
  // The call is made and joined on another thread; it is only recorded, not refused, so TearDown
  // still finds no refusals.
  std::thread([&] {
    UINT support = 0;
    device_->CheckFormatSupport(DXGI_FORMAT_R8G8B8A8_UNORM, &support);
  }).join();
  EXPECT_EQ(TakeD3DThreadViolations(),
            std::vector<std::string>{
                "ID3D11Device::CheckFormatSupport called off the thread that made the object"});
}

TEST_F(D3D11Device, EverythingEndsWhenReleasedInAnyOrder) {
  ID3D11Texture2D* texture = Texture(TextureDesc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM));
  ID3D11ShaderResourceView* view = nullptr;
  device_->CreateShaderResourceView(texture, nullptr, &view);
  EXPECT_EQ(D3DLiveCount(D3DObjectKind::Device), 1);
  EXPECT_EQ(D3DLiveCount(D3DObjectKind::Context), 1);
  // The device goes first; what was made on it still works and ends later.
  context_->Release();
  context_ = nullptr;
  device_->Release();
  device_ = nullptr;
  EXPECT_EQ(D3DLiveCount(D3DObjectKind::Device), 0);
  EXPECT_EQ(D3DLiveCount(D3DObjectKind::Context), 0);
  // The view holds its own reference to the texture, so releasing the test's reference leaves one
  // texture alive.
  texture->Release();  // the view keeps it
  EXPECT_EQ(D3DLiveCount(D3DObjectKind::Texture2D), 1);
  // The pointer starts non-null so that reading null afterwards shows GetDevice wrote it: the
  // device is already gone.
  ID3D11Device* owner = reinterpret_cast<ID3D11Device*>(1);
  view->GetDevice(&owner);
  EXPECT_EQ(owner, nullptr);
  view->Release();
  // Releasing the view ends it and, with it, the last texture, so no object of any kind remains
  // alive.
  EXPECT_EQ(D3DLiveTotal(), 0);
}

}  // namespace
