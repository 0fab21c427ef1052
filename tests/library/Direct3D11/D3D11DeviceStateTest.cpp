// The Direct3D 11 device-state cache and its state objects on the stand-in
// device: what reaches the context (and when the batch is flushed) for
// equal, changed and forced values, and how many state objects exist.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "Graphics/GraphicsBackend.h"
#include "platform/d3d/StandInObject.h"
#include "tests/doubles/LogDouble.h"
#include "tests/library/Direct3D11/D3D11BackendFixture.h"

using namespace platform;
using d3d11_test::D3D11BackendTest;

namespace {

// The backend's batch flush, noted in the device's call log so that its
// order against the context calls shows.
int NoteFlush(int, int) {
  // Each flush is logged as a bare "flush" with no arguments, so it sits in the same ordered log
  // as the context calls. The 0 is what the backend gets back from every flush while the tests
  // run.
  NoteD3DCall("flush", "");
  return 0;
}

class D3D11DeviceStateTest : public D3D11BackendTest {
 protected:
  // Order matters here. The device and the built-in constant buffers must exist before any setter
  // writes into D3D11Constants. Logging is enabled only after the flush hook is swapped in, and
  // the log is drained at once, so the first Calls() in a test shows only that test's own calls. A
  // fatal ASSERT here skips the test body.
  void SetUp() override {
    D3D11BackendTest::SetUp();
    ASSERT_EQ(BringUpDevice(), 0);
    ASSERT_EQ(Graphics_D3D11_CreateBuiltinConstantBuffers(), 0);
    GraphicsBackendKind = 2;
    // The real flush pointer is kept so TearDown can put it back; otherwise NoteFlush would
    // outlive this fixture.
    savedFlush_ = D3D11Backend.Graphics_D3D11_FlushVertexBatch;
    D3D11Backend.Graphics_D3D11_FlushVertexBatch = &NoteFlush;
    SetD3DCallLogEnabled(true);
    TakeD3DCallLog();
  }

  // Undoes SetUp in reverse order: logging stops before the flush pointer is restored, and the
  // base teardown runs last.
  void TearDown() override {
    SetD3DCallLogEnabled(false);
    D3D11Backend.Graphics_D3D11_FlushVertexBatch = savedFlush_;
    GraphicsBackendKind = 0;
    D3D11BackendTest::TearDown();
  }

  // The calls since the last look, as "method arguments" with the
  // interface's name dropped.
  static std::vector<std::string> CallsWithArguments() {
    // Reading the log drains it, so every helper below also serves to discard calls nobody wants
    // to check.
    std::vector<std::string> calls;
    for (const D3DCall& call : TakeD3DCallLog()) {
      std::string method = call.method;
      // rfind takes the last "::", so every qualifier is dropped;
      // "ID3D11Device::CreateRasterizerState" becomes "CreateRasterizerState". A name without "::"
      // is kept whole.
      const size_t colons = method.rfind("::");
      if (colons != std::string::npos) method = method.substr(colons + 2);
      // A call with arguments becomes, for example, "PSSetSamplers 3 1"; a call without them, such
      // as the flush note, stays a bare "flush".
      calls.push_back(call.arguments.empty() ? method : method + " " + call.arguments);
    }
    return calls;
  }

  // The methods alone.
  static std::vector<std::string> Calls() {
    std::vector<std::string> calls = CallsWithArguments();
    // A call with no space stays whole, because find returns npos and substr(0, npos) keeps the
    // entire string.
    for (std::string& call : calls) call = call.substr(0, call.find(' '));
    return calls;
  }

  // Keeps the calls to one method, with their arguments, and drains the rest of the log.
  static std::vector<std::string> CallsNamed(const std::string& name) {
    std::vector<std::string> named;
    for (const std::string& call : CallsWithArguments()) {
      // rfind(..., 0) == 0 is a prefix test. The added space stops "PSSetSamplers" from matching a
      // longer method name, and it also drops calls to that method that have no arguments.
      if (call.rfind(name + " ", 0) == 0) named.push_back(call);
    }
    return named;
  }

  // Makes a texture that can be both a render target and a shader resource, with a view on it
  // returned through view. The caller owns both and releases them with the counted release
  // functions. A creation failure only records an EXPECT failure, so the texture may come back
  // null.
  static ID3D11Texture2D* MakeTarget(UINT width, UINT height, ID3D11RenderTargetView** view,
                                     UINT mipLevels = 1) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = mipLevels;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    ID3D11Texture2D* texture = nullptr;
    EXPECT_EQ(D3D11Dev_CreateTexture2D(&desc, nullptr, &texture), S_OK);
    EXPECT_EQ(D3D11Dev_CreateRenderTargetView(texture, nullptr, view), S_OK);
    return texture;
  }

  // The number of objects of this kind that are counted as alive right now; the state-object tests
  // compare it before and after commits.
  static int Count(D3D11CountedKind kind) { return D3D11ObjectCounts.count[kind]; }

  // Null until SetUp saves the backend's pointer into it.
  decltype(D3D11Backend.Graphics_D3D11_FlushVertexBatch) savedFlush_ = nullptr;
};

TEST_F(D3D11DeviceStateTest, AnEqualValueSendsNothingAChangeFlushesFirstAndForceSkipsTheFlush) {
  // The first set differs from the cache, so it flushes the batch before calling RSSetViewports.
  // Repeating the same value sends nothing at all.
  const D3D11_VIEWPORT viewport{0.0f, 0.0f, 64.0f, 48.0f, 0.0f, 1.0f};
  EXPECT_EQ(Graphics_D3D11_RenderState_SetViewport(&viewport), 0);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"flush", "RSSetViewports"}));
  EXPECT_EQ(Graphics_D3D11_RenderState_SetViewport(&viewport), 0);
  // Only the first four floats count.
  const D3D11_VIEWPORT deeper{0.0f, 0.0f, 64.0f, 48.0f, 0.5f, 0.75f};
  EXPECT_EQ(Graphics_D3D11_RenderState_SetViewport(&deeper), 0);
  EXPECT_EQ(Calls(), std::vector<std::string>{});
  EXPECT_EQ(D3D11State.viewport[4], 0.0f);
  // With force set, the value is sent even though it is equal, and no flush comes first. force is
  // cleared right after so later setters compare again.
  D3D11State.force = 1;
  EXPECT_EQ(Graphics_D3D11_RenderState_SetViewport(&viewport), 0);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"RSSetViewports"}));
  D3D11State.force = 0;

  // Z write compares the flag made 0 or 1; the alpha multiplier always runs.
  EXPECT_EQ(Graphics_D3D11_RenderState_SetZWriteEnable(1), 0);
  EXPECT_EQ(Graphics_D3D11_RenderState_SetZWriteEnable(5), 0);
  EXPECT_EQ(Graphics_D3D11_RenderState_SetAlphaMultiplyColor(1), 0);
  EXPECT_EQ(Graphics_D3D11_RenderState_SetAlphaMultiplyColor(1), 0);
  // Three flushes from four calls. SetZWriteEnable(5) becomes 1, equal to the value just set, so
  // it is skipped. Each SetAlphaMultiplyColor flushes, even the repeat.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"flush", "flush", "flush"}));
  EXPECT_EQ(D3D11State.depthStencilDesc.DepthWriteMask, 1u);
  // Z write only updates the cached description and raises the changed flag. The state object is
  // built later, at commit.
  EXPECT_EQ(D3D11State.depthStencilChanged, 1);

  // Fog start and end always flush and rewrite only what changed.
  D3D11Constants.common->changed = 0;
  // Presetting fogEnd to 1 makes (0, 1) match the cache. The call still flushes but leaves the
  // common buffer's changed flag at 0. (0, 2) then sets it to 1.
  D3D11State.fogEnd = 1.0f;
  EXPECT_EQ(Graphics_D3D11_RenderState_SetFogStartEnd(0.0f, 1.0f), 0);
  EXPECT_EQ(D3D11Constants.common->changed, 0);
  EXPECT_EQ(Graphics_D3D11_RenderState_SetFogStartEnd(0.0f, 2.0f), 0);
  EXPECT_EQ(D3D11Constants.common->changed, 1);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"flush", "flush"}));
}

TEST_F(D3D11DeviceStateTest, SettersAnswerTheirRangeAndDeviceChecks) {
  // A bad draw mode is refused after the flush, recording nothing.
  EXPECT_EQ(Graphics_D3D11_RenderState_SetDrawMode(1), 0);
  // Drains the flush from the valid draw mode so that only the refused call's log is checked next.
  Calls();
  // Draw mode 3 is rejected with -1 after the flush already happened. drawMode keeps 1, and every
  // sampler keeps the linear filter that mode 1 gave it.
  EXPECT_EQ(Graphics_D3D11_RenderState_SetDrawMode(3), -1);
  EXPECT_EQ(Calls(), std::vector<std::string>{"flush"});
  EXPECT_EQ(D3D11State.drawMode, 1);
  for (const D3D11_SAMPLER_DESC& desc : D3D11State.samplerDesc)
    EXPECT_EQ(desc.Filter, D3D11_FILTER_MIN_MAG_MIP_LINEAR);

  // The second argument is the sampler slot, and -2 and 16 both fall outside it. SetSamplerFilter,
  // by contrast, takes those same slots and applies the filter to every sampler. It also sets
  // drawMode to -1.
  EXPECT_EQ(Graphics_D3D11_RenderState_SetTextureAddressU(1, -2), -1);
  EXPECT_EQ(Graphics_D3D11_RenderState_SetTextureAddressU(1, 16), -1);
  EXPECT_EQ(Graphics_D3D11_RenderState_SetTextureAddress(1, 16), -1);
  EXPECT_EQ(Graphics_D3D11_RenderState_SetSamplerFilter(0x55, 16), 0);
  EXPECT_EQ(Graphics_D3D11_RenderState_SetSamplerFilter(0x55, -2), 0);
  for (const D3D11_SAMPLER_DESC& desc : D3D11State.samplerDesc)
    EXPECT_EQ(desc.Filter, D3D11_FILTER_ANISOTROPIC);
  EXPECT_EQ(D3D11State.drawMode, -1);
  // Each binder refuses an index outside its range: light 6, light -1, target slot 8, and a run of
  // two constant buffers starting at slot 13.
  EXPECT_EQ(Graphics_D3D11_RenderState_SetLight(6, &D3D11State.lights[0]), -1);
  EXPECT_EQ(Graphics_D3D11_RenderState_SetLightEnable(-1, 1), -1);
  EXPECT_EQ(Graphics_D3D11_RenderState_BindRenderTarget(nullptr, nullptr, 8), -1);
  ID3D11Buffer* buffers[2] = {};
  EXPECT_EQ(Graphics_D3D11_RenderState_SetVSConstantBuffers(13, 2, buffers), -1);

  // Anisotropy is clamped; a per-sampler value forgets the value for all.
  EXPECT_EQ(Graphics_D3D11_RenderState_SetAnisotropy(40, -1), 0);
  EXPECT_EQ(D3D11State.anisotropyForAll, 16);
  EXPECT_EQ(Graphics_D3D11_RenderState_SetAnisotropy(0, 2), 0);
  EXPECT_EQ(D3D11State.samplerDesc[2].MaxAnisotropy, 1u);
  EXPECT_EQ(D3D11State.anisotropyForAll, -1);

  // Without a device setters fail, but binders compare first.
  Calls();
  D3D11_ReleaseInterfaces();
  EXPECT_EQ(Graphics_D3D11_RenderState_SetFillMode(2), -1);
  EXPECT_EQ(Graphics_D3D11_RenderState_SetTopology(D3D11State.topology), 0);
  EXPECT_EQ(Graphics_D3D11_RenderState_SetTopology(5), -1);
  EXPECT_EQ(D3D11State.topology, 0);
}

TEST_F(D3D11DeviceStateTest, TheHighestEnabledLightMovesDownToTheNearestEnabledSlot) {
  // With lights 0 and 2 on, the highest is 2. Turning off 2 drops it to 0, the nearest enabled
  // slot below. Turning off 0 leaves it at 0, since nothing lies below.
  EXPECT_EQ(Graphics_D3D11_RenderState_SetLightEnable(0, 1), 0);
  EXPECT_EQ(Graphics_D3D11_RenderState_SetLightEnable(2, 1), 0);
  EXPECT_EQ(D3D11State.highestEnabledLight, 2);
  EXPECT_EQ(Graphics_D3D11_RenderState_SetLightEnable(2, 0), 0);
  EXPECT_EQ(D3D11State.highestEnabledLight, 0);
  EXPECT_EQ(Graphics_D3D11_RenderState_SetLightEnable(0, 0), 0);
  EXPECT_EQ(D3D11State.highestEnabledLight, 0);
  // Only a flag of exactly 1 raises it.
  EXPECT_EQ(Graphics_D3D11_RenderState_SetLightEnable(4, 2), 0);
  EXPECT_EQ(D3D11State.highestEnabledLight, 0);
  EXPECT_EQ(Graphics_D3D11_SetLightEnable(3, 1), 0);
  EXPECT_EQ(D3D11State.highestEnabledLight, 3);
}

TEST_F(D3D11DeviceStateTest, ATextureTransformInUseIsRewrittenEveryTime) {
  Matrix4 matrix{};
  MatrixIdentity(&matrix);
  matrix.m[3][0] = 0.5f;
  // At slot 0 nothing is sent, not even a flush.
  EXPECT_EQ(Graphics_D3D11_RenderState_SetTextureTransform(0, &matrix), 0);
  EXPECT_EQ(Calls(), std::vector<std::string>{});
  for (int time = 0; time < 2; ++time) {
    D3D11Constants.extraVertex->changed = 0;
    // At slot 1 the same matrix is written twice. Each time it flushes and marks the extra vertex
    // buffer changed, because the value is never compared.
    EXPECT_EQ(Graphics_D3D11_RenderState_SetTextureTransform(1, &matrix), 0);
    EXPECT_EQ(Calls(), std::vector<std::string>{"flush"});
    EXPECT_EQ(D3D11Constants.extraVertex->changed, 1);
  }
  EXPECT_EQ(D3D11State.textureTransform.m[3][0], 0.5f);
  // Going back to slot 0 clears the stored translation back to 0.
  EXPECT_EQ(Graphics_D3D11_RenderState_SetTextureTransform(0, &matrix), 0);
  EXPECT_EQ(D3D11State.textureTransform.m[3][0], 0.0f);
}

TEST_F(D3D11DeviceStateTest, TargetsOfDifferentSizesAreRecordedButNotSent) {
  ID3D11RenderTargetView* views[3] = {};
  ID3D11Texture2D* big = MakeTarget(64, 48, &views[0]);
  ID3D11Texture2D* small = MakeTarget(32, 32, &views[1]);
  ID3D11Texture2D* other = MakeTarget(64, 48, &views[2]);
  Calls();
  // Slot 0 is sent alone, as one OMSetRenderTargets call.
  EXPECT_EQ(Graphics_D3D11_RenderState_BindRenderTarget(big, views[0], 0), 0);
  EXPECT_EQ(CallsNamed("OMSetRenderTargets").size(), 1u);
  // The 32x32 target differs in size from slot 0's 64x48, so no call is made. Its view and
  // description are still stored in slot 1.
  EXPECT_EQ(Graphics_D3D11_RenderState_BindRenderTarget(small, views[1], 1), 0);
  EXPECT_EQ(CallsNamed("OMSetRenderTargets").size(), 0u);
  EXPECT_EQ(D3D11State.renderTargetViews[1], views[1]);
  EXPECT_EQ(D3D11State.renderTargetDescs[1].Width, 32u);
  // A 64x48 target matches slot 0, so the pair is sent.
  EXPECT_EQ(Graphics_D3D11_RenderState_BindRenderTarget(other, views[2], 1), 0);
  EXPECT_EQ(CallsNamed("OMSetRenderTargets").size(), 1u);
  // Slot 1 is unbound before slot 0, and both before the views and textures are released, so the
  // cache holds no released pointers. The counted release keeps the object counts balanced.
  Graphics_D3D11_RenderState_BindRenderTarget(nullptr, nullptr, 1);
  Graphics_D3D11_RenderState_BindRenderTarget(nullptr, nullptr, 0);
  for (ID3D11RenderTargetView* view : views) D3D11RTV_ReleaseCounted(view);
  for (ID3D11Texture2D* texture : {big, small, other}) D3D11Texture2D_ReleaseCounted(texture);
}

TEST_F(D3D11DeviceStateTest, TargetZeroAtAMipLevelSetsTheViewportToTheLevel) {
  D3D11_TEXTURE2D_DESC desc{64, 32, 3, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, 0,
                            D3D11_BIND_RENDER_TARGET, 0, 0};
  ID3D11Texture2D* texture = nullptr;
  ASSERT_EQ(D3D11Dev_CreateTexture2D(&desc, nullptr, &texture), S_OK);
  D3D11_RENDER_TARGET_VIEW_DESC viewDesc{};
  viewDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  viewDesc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
  viewDesc.Texture2D.MipSlice = 2;
  ID3D11RenderTargetView* view = nullptr;
  ASSERT_EQ(D3D11Dev_CreateRenderTargetView(texture, &viewDesc, &view), S_OK);
  // Mip 2 of 64x32 is 64>>2 by 32>>2, so the viewport becomes 16 by 8.
  EXPECT_EQ(Graphics_D3D11_RenderState_BindRenderTarget(texture, view, 0), 0);
  EXPECT_EQ(D3D11State.viewport[2], 16.0f);
  EXPECT_EQ(D3D11State.viewport[3], 8.0f);
  Graphics_D3D11_RenderState_BindRenderTarget(nullptr, nullptr, 0);
  D3D11RTV_ReleaseCounted(view);
  D3D11Texture2D_ReleaseCounted(texture);
}

TEST_F(D3D11DeviceStateTest, BindersSendOnlyWhatDiffersAndNeverFlush) {
  // A null layout or vertex buffer is recorded; the device keeps its own.
  EXPECT_EQ(Graphics_D3D11_RenderState_BindInputLayout(nullptr), 0);
  EXPECT_EQ(Graphics_D3D11_RenderState_BindVertexBuffer(nullptr, 28), 0);
  EXPECT_EQ(Calls(), std::vector<std::string>{});
  EXPECT_EQ(D3D11State.vertexStride, 28);

  // Views: the run from the first to the last differing slot, to the
  // pixel, vertex and geometry stages.
  D3D11_TEXTURE2D_DESC desc{4, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, 0,
                            D3D11_BIND_SHADER_RESOURCE, 0, 0};
  ID3D11Texture2D* texture = nullptr;
  ASSERT_EQ(D3D11Dev_CreateTexture2D(&desc, nullptr, &texture), S_OK);
  ID3D11ShaderResourceView* a = nullptr;
  ID3D11ShaderResourceView* b = nullptr;
  ASSERT_EQ(D3D11Dev_CreateShaderResourceView(texture, nullptr, &a), S_OK);
  ASSERT_EQ(D3D11Dev_CreateShaderResourceView(texture, nullptr, &b), S_OK);
  ID3D11ShaderResourceView* first[3] = {a, nullptr, a};
  // Binds a then null then a in slots 0 to 2, and drains the log so that only the next bind is
  // checked.
  EXPECT_EQ(Graphics_D3D11_RenderState_BindTextureViews(0, 3, first), 0);
  Calls();
  ID3D11ShaderResourceView* second[6] = {a, b, a, nullptr, b, nullptr};
  // Against {a, null, a, null, null, null}, slots 1 and 4 differ while 2 and 3 match. One run
  // still covers slots 1 to 4, so start is 1 and count is 4. The log names the run's first view,
  // b, and the same run goes to three stages.
  EXPECT_EQ(Graphics_D3D11_RenderState_BindTextureViews(0, 6, second), 0);
  const std::vector<std::string> calls = CallsWithArguments();
  const std::string run = " 1 4 " + LogName(b);
  EXPECT_EQ(calls, (std::vector<std::string>{"PSSetShaderResources" + run,
                                             "VSSetShaderResources" + run,
                                             "GSSetShaderResources" + run}));
  EXPECT_EQ(Graphics_D3D11_RenderState_BindTextureViews(0, 6, second), 0);
  EXPECT_EQ(Calls(), std::vector<std::string>{});
  ID3D11ShaderResourceView* none[6] = {};
  // Clears all six slots before the views are released.
  Graphics_D3D11_RenderState_BindTextureViews(0, 6, none);
  D3D11SRV_ReleaseCounted(a);
  D3D11SRV_ReleaseCounted(b);
  D3D11Texture2D_ReleaseCounted(texture);
}

TEST_F(D3D11DeviceStateTest, ADepthBiasIsOneOffAndGoingBackUsesTheCache) {
  // Before Initialize nothing is marked changed, so the commit creates no rasterizer.
  ASSERT_EQ(Graphics_D3D11_StateObject_CommitRasterizer(), 0);  // unchanged: nothing
  EXPECT_EQ(Count(D3D11CountRasterizerState), 0);
  Graphics_D3D11_RenderState_Initialize();
  const int cached = Count(D3D11CountRasterizerState);
  EXPECT_EQ(cached, 1);
  ID3D11RasterizerState* plain = D3D11State.rasterizerState;
  // A depth bias of 1 gives a one-off object, one more than the cached count.
  Graphics_D3D11_RenderState_SetDepthBias(1);
  EXPECT_EQ(Graphics_D3D11_CommitStateObjects(), 0);
  EXPECT_EQ(D3D11State.rasterizerOneOff, 1);
  EXPECT_EQ(Count(D3D11CountRasterizerState), cached + 1);
  // Bias 0 releases the one-off and binds the cached object again; the pointer is the same and the
  // count goes back down.
  Graphics_D3D11_RenderState_SetDepthBias(0);
  EXPECT_EQ(Graphics_D3D11_CommitStateObjects(), 0);
  EXPECT_EQ(D3D11State.rasterizerOneOff, 0);
  EXPECT_EQ(D3D11State.rasterizerState, plain);
  EXPECT_EQ(Count(D3D11CountRasterizerState), cached);

  // Outside the cache's index ranges: a one-off object, never an index.
  Graphics_D3D11_RenderState_SetCulling(1);
  // Writing the description directly skips the setter, so the changed flag has to be raised by
  // hand. DepthClipEnable 7 is neither 0 nor 1, and the result is a one-off.
  D3D11State.rasterizerDesc.DepthClipEnable = 7;
  D3D11State.rasterizerChanged = 1;
  EXPECT_EQ(Graphics_D3D11_CommitStateObjects(), 0);
  EXPECT_EQ(D3D11State.rasterizerOneOff, 1);
  const int noBlend[7] = {};
  // Blend mode 90 with an all-zero array also commits as a one-off object.
  Graphics_D3D11_RenderState_SetBlendDesc(90, noBlend, 0);
  EXPECT_EQ(Graphics_D3D11_CommitStateObjects(), 0);
  EXPECT_EQ(D3D11State.blendOneOff, 1);
}

TEST_F(D3D11DeviceStateTest, SamplersAreCachedForTheCommonAnisotropiesAndBoundInRuns) {
  Graphics_D3D11_RenderState_Initialize();
  Graphics_D3D11_CommitStateObjects();
  // All 16 samplers share one description after Initialize, so one object serves them all.
  EXPECT_EQ(Count(D3D11CountSamplerState), 1);  // 16 equal samplers, one object
  Calls();
  // Anisotropy 4 on sampler 3 is not cached. It is sent as a run of one slot starting at 3.
  Graphics_D3D11_RenderState_SetAnisotropy(4, 3);
  EXPECT_EQ(Graphics_D3D11_StateObject_CommitSamplers(), 0);
  EXPECT_EQ(CallsNamed("PSSetSamplers"), std::vector<std::string>{"PSSetSamplers 3 1"});
  EXPECT_EQ(D3D11State.samplerOneOff[3], 1);
  EXPECT_EQ(Count(D3D11CountSamplerState), 2);
  // 1, 2 and 16 are cached values. Committing 1 releases the one-off for 4 and creates 1; 2 is
  // created too; 16 already exists. The result is three objects, with sampler 3 no longer a
  // one-off.
  for (int anisotropy : {1, 2, 16}) {
    Graphics_D3D11_RenderState_SetAnisotropy(anisotropy, 3);
    Graphics_D3D11_StateObject_CommitSamplers();
    EXPECT_EQ(D3D11State.samplerOneOff[3], 0) << anisotropy;
  }
  EXPECT_EQ(Count(D3D11CountSamplerState), 3);  // 16 was cached already

  // Two separate changes: two runs.
  Calls();
  // Samplers 2 and 3 are adjacent and form one run. Sampler 9 is apart and forms a second run.
  Graphics_D3D11_RenderState_SetTextureAddressU(1, 2);
  Graphics_D3D11_RenderState_SetTextureAddressU(1, 3);
  Graphics_D3D11_RenderState_SetTextureAddressU(1, 9);
  Graphics_D3D11_StateObject_CommitSamplers();
  EXPECT_EQ(CallsNamed("PSSetSamplers"),
            (std::vector<std::string>{"PSSetSamplers 2 2", "PSSetSamplers 9 1"}));
}

TEST_F(D3D11DeviceStateTest, ObjectCountsStayFlatOverRepeatedFrames) {
  Graphics_D3D11_RenderState_Initialize();
  const int custom[7] = {1, 4, 5, 0, 1, 0, 0};
  const int noBlend[7] = {};
  int counts[D3D11CountedKindCount] = {};
  // Each frame cycles through blend, draw-mode and depth-test combinations, with the blend's third
  // argument alternating between frames.
  for (int frame = 0; frame < 4; ++frame) {
    for (int mode : {1, 32, 2, 32, -1}) {
      Graphics_D3D11_RenderState_SetBlendDesc(mode, mode == 32 ? custom : noBlend, frame % 2);
      Graphics_D3D11_RenderState_SetDrawMode(mode == 1 ? 1 : 0);
      Graphics_D3D11_RenderState_SetDepthTest(mode == 2);
      Graphics_D3D11_CommitStateObjects();
    }
    // Counts are taken after the second frame, when every cached object has been made. Frames 2
    // and 3 must leave every kind unchanged, so one-offs are released and cached objects are
    // reused.
    if (frame == 1) std::copy(std::begin(D3D11ObjectCounts.count), std::end(D3D11ObjectCounts.count), counts);
    if (frame > 1) {
      for (int kind = 0; kind < D3D11CountedKindCount; ++kind)
        EXPECT_EQ(D3D11ObjectCounts.count[kind], counts[kind]) << kind;
    }
  }
  // Mode 32 is made anew each time; mode -1 is one-off too.
  Graphics_D3D11_RenderState_SetBlendDesc(32, custom, 0);
  Graphics_D3D11_CommitStateObjects();
  ID3D11BlendState* first = D3D11State.blendState;
  EXPECT_EQ(D3D11State.blendOneOff, 1);
  D3D11_BLEND_DESC made{};
  first->GetDesc(&made);
  EXPECT_EQ(made.RenderTarget[7].SrcBlend, D3D11_BLEND_SRC_ALPHA);
  EXPECT_EQ(made.RenderTarget[7].DestBlend, D3D11_BLEND_INV_SRC_ALPHA);
  EXPECT_EQ(made.RenderTarget[7].SrcBlendAlpha, D3D11_BLEND_ONE);
}

TEST_F(D3D11DeviceStateTest, BlendDescriptionsFollowTheTableAndKeepDestinationAlpha) {
  const int noBlend[7] = {};
  D3D11_BLEND_DESC desc{};
  // MakeBlendDesc returns false for a mode it does not handle and writes the description into
  // desc. Mode 16 uses reverse subtract with source alpha.
  ASSERT_TRUE(Graphics_D3D11_MakeBlendDesc(16, noBlend, 0, D3D11State.freeBlendDesc, &desc));
  EXPECT_EQ(desc.RenderTarget[0].BlendOp, D3D11_BLEND_OP_REV_SUBTRACT);
  EXPECT_EQ(desc.RenderTarget[0].SrcBlend, D3D11_BLEND_SRC_ALPHA);
  // With the third argument at 1, the alpha factors on every target used here keep destination
  // alpha: zero for the source and one for the destination.
  ASSERT_TRUE(Graphics_D3D11_MakeBlendDesc(1, noBlend, 1, D3D11State.freeBlendDesc, &desc));
  EXPECT_EQ(desc.RenderTarget[3].DestBlend, D3D11_BLEND_INV_SRC_ALPHA);
  EXPECT_EQ(desc.RenderTarget[3].SrcBlendAlpha, D3D11_BLEND_ZERO);
  EXPECT_EQ(desc.RenderTarget[3].DestBlendAlpha, D3D11_BLEND_ONE);
  const int custom[7] = {1, 6, 10, 4, 8, 9, 2};
  // Mode 32 takes its factors and operations from the seven custom entries. The alpha factors then
  // follow those entries instead of keeping destination alpha.
  ASSERT_TRUE(Graphics_D3D11_MakeBlendDesc(32, custom, 1, D3D11State.freeBlendDesc, &desc));
  EXPECT_EQ(desc.RenderTarget[0].SrcBlend, D3D11_BLEND_DEST_COLOR);
  EXPECT_EQ(desc.RenderTarget[0].DestBlend, D3D11_BLEND_SRC_ALPHA_SAT);
  EXPECT_EQ(desc.RenderTarget[0].BlendOp, D3D11_BLEND_OP_MAX);
  EXPECT_EQ(desc.RenderTarget[0].SrcBlendAlpha, D3D11_BLEND_DEST_ALPHA);  // not kept
  EXPECT_EQ(desc.RenderTarget[0].DestBlendAlpha, D3D11_BLEND_INV_DEST_ALPHA);
  EXPECT_EQ(desc.RenderTarget[0].BlendOpAlpha, D3D11_BLEND_OP_REV_SUBTRACT);
  // Mode 38 yields false.
  EXPECT_FALSE(Graphics_D3D11_MakeBlendDesc(38, custom, 0, D3D11State.freeBlendDesc, &desc));
}

TEST_F(D3D11DeviceStateTest, AFailedCreationLogsItsPlaceAndLeavesTheGroupEmpty) {
  Graphics_D3D11_RenderState_Initialize();
  ClearLoggedTexts();
  // The first CreateRasterizerState call fails with E_FAIL. The commit returns -1 and logs one
  // line naming the object type and the place of the failure.
  AddD3DFault("ID3D11Device::CreateRasterizerState", 1, E_FAIL);
  Graphics_D3D11_RenderState_SetFillMode(2);
  EXPECT_EQ(Graphics_D3D11_StateObject_CommitRasterizer(), -1);
  EXPECT_EQ(LoggedText(), "ID3D11RasterizerState の作成に失敗しました　箇所２\n");
  // After the failure no object is bound, and the changed flag is cleared anyway.
  EXPECT_EQ(D3D11State.rasterizerState, nullptr);
  EXPECT_EQ(D3D11State.rasterizerChanged, 0);
  ClearLoggedTexts();
  const int custom[7] = {1, 4, 5, 0, 1, 0, 0};
  Graphics_D3D11_RenderState_SetBlendDesc(32, custom, 0);
  // The blend group fails in the same way, with its own type and place in the text.
  AddD3DFault("ID3D11Device::CreateBlendState", 1, E_FAIL);
  EXPECT_EQ(Graphics_D3D11_StateObject_CommitBlend(), -1);
  EXPECT_EQ(LoggedText(), "ID3D11BlendState の作成に失敗しました　箇所３\n");
}

TEST_F(D3D11DeviceStateTest, InitializeSendsTheDefaultsOnce) {
  // The screen size set here becomes the default viewport width and height.
  GraphicsScreen.width = 64;
  GraphicsScreen.height = 48;
  // Initialize leaves force at 0 once it finishes. It fills the defaults checked below: full depth
  // range, no culling, less-equal depth test, anisotropy 16, a triangle list, and constant buffer
  // slot 1 bound to the transform and pixel base buffers.
  EXPECT_EQ(Graphics_D3D11_RenderState_Initialize(), 0);
  EXPECT_EQ(D3D11State.force, 0);
  EXPECT_EQ(D3D11State.viewport[2], 64.0f);
  EXPECT_EQ(D3D11State.viewport[5], 1.0f);
  EXPECT_EQ(D3D11State.rasterizerDesc.CullMode, D3D11_CULL_NONE);
  EXPECT_EQ(D3D11State.depthStencilDesc.DepthFunc, D3D11_COMPARISON_LESS_EQUAL);
  EXPECT_EQ(D3D11State.anisotropyForAll, 16);
  EXPECT_EQ(D3D11State.topology, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  EXPECT_EQ(D3D11State.material.power, 20.0f);
  EXPECT_EQ(D3D11State.vsConstantBuffers[1], D3D11Constants.transform->buffer);
  EXPECT_EQ(D3D11State.psConstantBuffers[1], D3D11Constants.pixelBase->buffer);
  for (int slot = 0; slot < 16; ++slot) EXPECT_EQ(GraphicsDrawState.addressU[slot] != 0, true);
  // The groups re-sent after the base state are committed once more, then
  // everything recorded is on the device.
  Graphics_D3D11_CommitStateObjects();
  Calls();
  Graphics_D3D11_CommitStateObjects();
  EXPECT_EQ(Calls(), std::vector<std::string>{});
  // Rebuild returns 0 and also leaves force at 0.
  EXPECT_EQ(Graphics_D3D11_RenderState_Rebuild(), 0);
  EXPECT_EQ(D3D11State.force, 0);
}

}  // namespace
