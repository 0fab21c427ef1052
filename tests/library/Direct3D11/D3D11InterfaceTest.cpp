// The interface wrappers: live-object counts, forwarding to the main thread,
// the multisample fit, the count dump and the end of the interface set.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "AsyncLoad.h"
#include "Graphics/GraphicsBackend.h"
#include "Windows/Thread.h"
#include "tests/doubles/LogDouble.h"
#include "tests/library/Direct3D11/D3D11BackendFixture.h"
#include "tests/support/AsyncPool.h"

namespace {

using namespace platform;
using d3d11_test::D3D11BackendTest;

// Tests for the Direct3D11 wrapper layer, which works through two globals: the interface set
// D3D11Interfaces and the per-kind live counters D3D11ObjectCounts. The fixture's UseDevice places
// a device and context in the set, and the wrappers only call through once that is done.
// Successful creates raise their kind's counter, and the counted releases lower it. The Async
// wrappers hand their call to the main thread, but only when called from a loading worker. Each
// test either resets the counters it sets by hand or releases the set, so no count carries into
// the next test.
class D3D11Interface : public D3D11BackendTest {
 protected:
  // A device and context straight from the stand-in, as the set's own.
  void UseDevice() {
    // MakeDevice returns the device and fills the context through the pointer. Without this step
    // the wrappers find no device and return -1, as the last tests show.
    D3D11Interfaces.device = MakeDevice(&D3D11Interfaces.context);
    ASSERT_NE(D3D11Interfaces.device, nullptr);
  }
};

// A valid 64-byte constant buffer, so a create with it succeeds. The tests make it invalid by
// setting ByteWidth to 0.
D3D11_BUFFER_DESC ConstantDesc() {
  D3D11_BUFFER_DESC desc{};
  desc.ByteWidth = 64;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
  return desc;
}

// A buffer whose Release notes the buffer count at the moment it is called.
class WatchedBuffer final : public ID3D11Buffer {
 public:
  // AddRef and Release return fixed numbers, so a test can tell whether the wrapper passes
  // Release's result back unchanged.
  HRESULT QueryInterface(const IID&, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  // Release only records the counter and never changes it, so the recorded value shows what the
  // wrapper did before calling it.
  ULONG Release() override {
    countAtRelease = D3D11ObjectCounts.count[D3D11CountBuffer];
    return 7;
  }
  void GetDevice(ID3D11Device** device) override { *device = nullptr; }
  void GetType(D3D11_RESOURCE_DIMENSION* dimension) override {
    *dimension = D3D11_RESOURCE_DIMENSION_BUFFER;
  }
  void GetDesc(D3D11_BUFFER_DESC* desc) override { *desc = D3D11_BUFFER_DESC{}; }
  // -100 means Release has not been called yet.
  int countAtRelease = -100;
};

TEST_F(D3D11Interface, CountsFollowOnlyExactSuccessAndReleasesLowerFirst) {
  UseDevice();
  const D3D11_BUFFER_DESC desc = ConstantDesc();
  ID3D11Buffer* buffer = nullptr;
  // A successful create raises the buffer counter by exactly one.
  ASSERT_EQ(D3D11Dev_CreateBuffer(&desc, nullptr, &buffer), S_OK);
  EXPECT_EQ(D3D11ObjectCounts.count[D3D11CountBuffer], 1);
  // Good arguments without a result pointer: S_FALSE, nothing made, nothing counted.
  EXPECT_EQ(D3D11Dev_CreateBuffer(&desc, nullptr, nullptr), S_FALSE);
  EXPECT_EQ(D3D11ObjectCounts.count[D3D11CountBuffer], 1);
  D3D11_BUFFER_DESC bad = desc;
  bad.ByteWidth = 0;
  ID3D11Buffer* none = nullptr;
  // A zero ByteWidth fails, and the counter stays at 1.
  EXPECT_NE(D3D11Dev_CreateBuffer(&bad, nullptr, &none), S_OK);
  EXPECT_EQ(D3D11ObjectCounts.count[D3D11CountBuffer], 1);
  // A failure injected into the device is passed through, uncounted.
  AddD3DFault("ID3D11Device::CreateTexture2D", 1, E_OUTOFMEMORY);
  const D3D11_TEXTURE2D_DESC textureDesc = d3d_test::TextureDesc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM);
  ID3D11Texture2D* texture = nullptr;
  // The injected fault applies to the first CreateTexture2D call, and the wrapper returns its
  // E_OUTOFMEMORY unchanged.
  EXPECT_EQ(D3D11Dev_CreateTexture2D(&textureDesc, nullptr, &texture), E_OUTOFMEMORY);
  EXPECT_EQ(D3D11ObjectCounts.count[D3D11CountTexture2D], 0);

  // The returned 0 is the final reference count. The wrapper's counter and the live-object tracker
  // both drop to zero.
  EXPECT_EQ(D3D11Buffer_ReleaseCounted(buffer), 0u);
  EXPECT_EQ(D3D11ObjectCounts.count[D3D11CountBuffer], 0);
  EXPECT_EQ(D3DLiveCount(D3DObjectKind::Buffer), 0);

  WatchedBuffer watched;
  // With the counter set to 3, the watched buffer sees 2 inside Release. This shows the counter is
  // lowered before Release is called, and the 7 shows Release's result is passed back.
  D3D11ObjectCounts.count[D3D11CountBuffer] = 3;
  EXPECT_EQ(D3D11Buffer_ReleaseCounted(&watched), 7u);
  EXPECT_EQ(watched.countAtRelease, 2);
  // Reset by hand so the teardown and later tests do not see the leftover 2.
  D3D11ObjectCounts.count[D3D11CountBuffer] = 0;

  // Releasing the set also drops the device, so HasDevice reports 0.
  D3D11_ReleaseInterfaces();
  EXPECT_EQ(D3D11_HasDevice(), 0);
}

TEST_F(D3D11Interface, EachCountedCreateRaisesItsOwnKind) {
  UseDevice();
  D3D11_TEXTURE2D_DESC textureDesc = d3d_test::TextureDesc(
      4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET);
  ID3D11Texture2D* texture = nullptr;
  ASSERT_EQ(D3D11Dev_CreateTexture2D(&textureDesc, nullptr, &texture), S_OK);
  ID3D11ShaderResourceView* view = nullptr;
  ID3D11RenderTargetView* target = nullptr;
  ASSERT_EQ(D3D11Dev_CreateShaderResourceView(texture, nullptr, &view), S_OK);
  ASSERT_EQ(D3D11Dev_CreateRenderTargetView(texture, nullptr, &target), S_OK);
  D3D11_TEXTURE3D_DESC volumeDesc{
      4, 4, 4, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE,
      0, 0};
  ID3D11Texture3D* volume = nullptr;
  // With 0 as the last argument and called from the test's own thread, the Async create still
  // succeeds and is counted.
  ASSERT_EQ(D3D11Dev_CreateTexture3DAsync(&volumeDesc, nullptr, &volume, 0), S_OK);
  D3D11_SAMPLER_DESC samplerDesc{};
  samplerDesc.AddressU = samplerDesc.AddressV = samplerDesc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
  samplerDesc.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
  samplerDesc.MaxAnisotropy = 1;
  ID3D11SamplerState* sampler = nullptr;
  ASSERT_EQ(D3D11Dev_CreateSamplerState(&samplerDesc, &sampler), S_OK);

  // Every kind not created here is expected to stay at zero, so the loop also catches a create
  // that raised the wrong kind. The streamed index names the failing kind.
  int expected[D3D11CountedKindCount] = {};
  expected[D3D11CountTexture2D] = 1;
  expected[D3D11CountShaderResourceView] = 1;
  expected[D3D11CountRenderTargetView] = 1;
  expected[D3D11CountTexture3D] = 1;
  expected[D3D11CountSamplerState] = 1;
  for (int kind = 0; kind < D3D11CountedKindCount; ++kind) {
    EXPECT_EQ(D3D11ObjectCounts.count[kind], expected[kind]) << kind;
  }
  D3D11SRV_ReleaseCounted(view);
  D3D11RTV_ReleaseCounted(target);
  D3D11Texture2D_ReleaseCounted(texture);
  EXPECT_EQ(D3D11Texture3D_ReleaseAsync(volume, 0), 0);
  D3D11SamplerState_ReleaseCounted(sampler);
}

TEST_F(D3D11Interface, ForwardedWrappersRunOnTheMainThreadOnlyForWorkers) {
  UseDevice();
  // A pool with one loading worker, used by the second half of the test.
  TestASyncLoadPool pool(1);
  const D3D11_TEXTURE2D_DESC desc = d3d_test::TextureDesc(
      2, 2, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET);

  // From a thread that is no loading worker: -1, nothing made or called.
  ClearLoggedTexts();
  std::atomic<int> refused{0};
  ID3D11Texture2D* notMade = nullptr;
  // A plain std::thread is not a pool worker, so the forwarded create is refused. The output
  // pointer stays null, no texture exists, and a warning is logged.
  std::thread stranger(
      [&] { refused = D3D11Dev_CreateTexture2DAsync(&desc, nullptr, &notMade, 1); });
  stranger.join();
  EXPECT_EQ(refused, -1);
  EXPECT_EQ(notMade, nullptr);
  EXPECT_EQ(D3DLiveCount(D3DObjectKind::Texture2D), 0);
  EXPECT_EQ(D3D11ObjectCounts.count[D3D11CountTexture2D], 0);
  EXPECT_TRUE(LoggedLine("非同期読み込みスレッド以外からメインスレッドへの処理依頼が行われました"));

  // From a worker: made, cleared, mapped and released on the main thread
  // (the stand-in reports any call off the device's thread), and counted.
  std::atomic<bool> done{false};
  // -2 is neither the 0 of success nor the -1 of refusal, so a call that never ran shows up as its
  // own failure.
  std::atomic<int> results[6] = {-2, -2, -2, -2, -2, -2};
  ID3D11Texture2D* texture = nullptr;
  ID3D11RenderTargetView* target = nullptr;
  std::function<void()> load = [&] {
    // Each forwarded call has finished when it returns: the texture filled here is used by the
    // very next call.
    results[0] = D3D11Dev_CreateTexture2DAsync(&desc, nullptr, &texture, 1);
    results[1] = D3D11Dev_CreateRenderTargetViewAsync(texture, nullptr, &target, 1);
    const float color[4] = {1.0f, 0.0f, 0.0f, 1.0f};  // read on the main thread
    results[2] = D3D11Ctx_ClearRenderTargetViewAsync(target, color, 1);
    D3D11_BUFFER_DESC dynamic{
        16, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
    ID3D11Buffer* buffer = nullptr;
    // The result is not checked here. The Map below succeeds only if this buffer was made.
    D3D11Dev_CreateBufferAsync(&dynamic, nullptr, &buffer, 1);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    results[3] = D3D11Ctx_MapAsync(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped, 1);
    // The write through the mapped pointer happens on the worker thread, between the forwarded Map
    // and Unmap.
    if (mapped.pData != nullptr) static_cast<unsigned char*>(mapped.pData)[0] = 9;
    results[4] = D3D11Ctx_UnmapAsync(buffer, 0, 1);
    results[5] = D3D11Buffer_ReleaseAsync(buffer, 1);
    done = true;
  };
  // The worker runs the load function. The test thread serves the forwarded calls until the worker
  // sets done, and the assertion fails if that never happens.
  QueueBody(&load);
  ASSERT_TRUE(ServeUntil([&] { return done.load(); }));
  for (int result : {0, 1, 2, 3, 4, 5}) EXPECT_EQ(results[result], 0) << result;
  EXPECT_EQ(D3D11ObjectCounts.count[D3D11CountTexture2D], 1);
  EXPECT_EQ(D3D11ObjectCounts.count[D3D11CountRenderTargetView], 1);
  // The buffer was released through the Async wrapper, so its counter is back at 0. The texture
  // and view are still held.
  EXPECT_EQ(D3D11ObjectCounts.count[D3D11CountBuffer], 0);
  Rgba8Image pixels;
  // The clear colour (1, 0, 0, 1) reads back as the RGBA8 bytes 255, 0, _, 255.
  ASSERT_TRUE(ReadSubresourceRGBA8(texture, 0, &pixels));
  EXPECT_EQ(pixels.pixels[0], 255);
  EXPECT_EQ(pixels.pixels[1], 0);
  EXPECT_EQ(pixels.pixels[3], 255);

  // The overloads that serve a view: its description and its resource.
  D3D11_RENDER_TARGET_VIEW_DESC targetDesc{};
  EXPECT_EQ(DXGIAdapter_GetDesc(target, &targetDesc), 0);
  EXPECT_EQ(targetDesc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
  ID3D11Resource* viewed = nullptr;
  EXPECT_EQ(DXGIOutput_GetDesc(target, &viewed), 0);
  EXPECT_EQ(viewed, texture);
  // The returned resource is released here so the texture's live count can reach zero below.
  D3DObject_Release(viewed);

  D3D11RTV_ReleaseCounted(target);
  EXPECT_EQ(D3D11Texture2D_ReleaseAsync(texture, 0), 0);
  EXPECT_EQ(D3D11ObjectCounts.count[D3D11CountTexture2D], 0);
  EXPECT_EQ(D3DLiveCount(D3DObjectKind::Texture2D), 0);
}

// One fit case: the sample count and quality passed in, the strict flag, the expected return
// value, and the count and quality expected afterwards.
struct SampleCase {
  const char* name;
  UINT count;
  UINT quality;
  int strict;
  int result;
  UINT countAfter;
  UINT qualityAfter;
};

TEST_F(D3D11Interface, MultisampleFitLowersTheCountUntilColourAndDepthAccept) {
  DeviceProfile profile = d3d_test::TwoOutputProfile();
  FormatCaps& color = profile.formats[DXGI_FORMAT_R8G8B8A8_UNORM];
  // The levels are cleared first, so only the sample counts set here are supported. Any count not
  // listed has no quality levels.
  color.qualityLevels = {};
  color.qualityLevels[1] = 1;
  color.qualityLevels[2] = 6;
  color.qualityLevels[4] = 3;  // the colour format goes up to 4 samples
  FormatCaps& depth = profile.formats[DXGI_FORMAT_D16_UNORM];
  depth.qualityLevels = {};
  depth.qualityLevels[1] = 1;
  depth.qualityLevels[2] = 5;  // D16 up to 2
  Use(profile);
  UseDevice();
  // Worked cases: "two" keeps 2 samples, and quality 9 is capped at min(6, 5) - 1 = 4. "one" caps
  // quality at 1 - 1 = 0. In strict mode a count that does not fit returns -1, leaves the count as
  // it was and sets quality to 0.
  const SampleCase cases[] = {
      // 8 -> 4 by colour, -> 2 by D16; quality at most min(3, 5) - 1.
      {"eight", 8, 7, 0, 0, 2, 2},
      {"eight, low quality", 8, 1, 0, 0, 2, 1},
      {"two", 2, 9, 0, 0, 2, 4},
      {"one", 1, 3, 0, 0, 1, 0},
      {"strict colour", 8, 2, 1, -1, 8, 0},
      {"strict depth", 4, 2, 1, -1, 4, 0},
      {"strict fits", 2, 9, 1, 0, 2, 4},
  };
  for (const SampleCase& c : cases) {
    // Copies are used because the check writes its fitted values back through the pointers.
    UINT count = c.count;
    UINT quality = c.quality;
    EXPECT_EQ(
        D3D11Dev_CheckMultiSampleParam(DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, c.strict),
        c.result)
        << c.name;
    EXPECT_EQ(count, c.countAfter) << c.name;
    EXPECT_EQ(quality, c.qualityAfter) << c.name;
  }
  // A colour format without any multisampling ends at one sample.
  UINT count = 8;
  UINT quality = 3;
  // Without strict the call still returns 0, even though it lowered the count all the way to one
  // sample.
  EXPECT_EQ(D3D11Dev_CheckMultiSampleParam(DXGI_FORMAT_B4G4R4A4_UNORM, &count, &quality, 0), 0);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(quality, 0u);
}

TEST_F(D3D11Interface, TheDumpListsPositiveCountsAndTheirSum) {
  // The dump skips the -1 entry, both in its listing and in the total, so the total is 2 + 5 = 7.
  D3D11ObjectCounts.count[D3D11CountBuffer] = 2;
  D3D11ObjectCounts.count[D3D11CountTexture3D] = -1;
  D3D11ObjectCounts.count[D3D11CountSamplerState] = 5;
  EXPECT_EQ(D3D11_DumpLiveObjectCounts(), 0);
  EXPECT_EQ(Logged(),
            "Direct3D11 のオブジェクト数を出力\n"
            "ID3D11Buffer : 2\n"
            "ID3D11SamplerState : 5\n"
            "Direct3D11 のオブジェクト合計数 : 7\n");
  // With every counter at zero, the dump still prints its header and a total of 0.
  D3D11ObjectCounts = D3D11LiveObjectCounters{};
  ClearLoggedTexts();
  D3D11_DumpLiveObjectCounts();
  EXPECT_EQ(Logged(), "Direct3D11 のオブジェクト数を出力\nDirect3D11 のオブジェクト合計数 : 0\n");
}

TEST_F(D3D11Interface, AFullSetUpReleasedLeavesNothingCounted) {
  ASSERT_EQ(SetUpDevice(), 0);
  EXPECT_EQ(D3D11_HasDevice(), 1);
  EXPECT_EQ(D3D11ObjectCounts.count[D3D11CountTexture2D], 1);  // the window's buffer
  // The backend release must clear every member of the set. The pointers are cast to void* so that
  // the different types fit in one list and one comparison.
  d3d11_test::ReleaseBackend();
  const D3D11InterfaceSet& set = D3D11Interfaces;
  for (const void* member :
       {static_cast<const void*>(set.d3d11Module), static_cast<const void*>(set.dxgiModule),
        static_cast<const void*>(set.factory), static_cast<const void*>(set.factory1),
        static_cast<const void*>(set.factory2), static_cast<const void*>(set.factory6),
        static_cast<const void*>(set.adapter), static_cast<const void*>(set.adapter4),
        static_cast<const void*>(set.device), static_cast<const void*>(set.context),
        static_cast<const void*>(set.dxgiDevice)}) {
    EXPECT_EQ(member, nullptr);
  }
  EXPECT_EQ(D3DLiveTotal(), 0);
  ClearLoggedTexts();
  D3D11_DumpLiveObjectCounts();
  EXPECT_EQ(Logged(), "Direct3D11 のオブジェクト数を出力\nDirect3D11 のオブジェクト合計数 : 0\n");
}

TEST_F(D3D11Interface, WithoutADeviceWrappersRefuseInsteadOfCalling) {
  const D3D11_BUFFER_DESC desc = ConstantDesc();
  ID3D11Buffer* buffer = nullptr;
  // Without a device, the create returns -1 instead of calling anything.
  EXPECT_EQ(D3D11Dev_CreateBuffer(&desc, nullptr, &buffer), -1);
  // Draw reports 0 even without a device, unlike the creates.
  EXPECT_EQ(D3D11Ctx_Draw(3, 0), 0);
  UINT count = 4;
  UINT quality = 0;
  EXPECT_EQ(D3D11Dev_CheckMultiSampleParam(DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, 0), -1);
  EXPECT_EQ(DXGI_HasFactory(), 0);
  EXPECT_EQ(DXGISwapChain_Present(nullptr, 0, 0), -1);
  // Releasing a null buffer returns 0 and does not push the counter below zero.
  EXPECT_EQ(D3D11Buffer_ReleaseCounted(nullptr), 0u);
  EXPECT_EQ(D3D11ObjectCounts.count[D3D11CountBuffer], 0);
}

TEST_F(D3D11Interface, TheBackendFillsItsMembersOfTheFrontEndsTable) {
  D3D11BackendTable table{};
  // The table receives the backend's own function addresses. A call through the table therefore
  // sees the same global set that UseDevice fills.
  EXPECT_EQ(Graphics_D3D11_FillBackendTable(&table), 0);
  EXPECT_EQ(table.D3D11_HasDevice, &D3D11_HasDevice);
  EXPECT_EQ(table.Graphics_D3D11_EnsureSubBackBuffer, &Graphics_D3D11_EnsureSubBackBuffer);
  UseDevice();
  EXPECT_EQ(table.D3D11_HasDevice(), 1);
  D3D11_ReleaseInterfaces();
}

}  // namespace
