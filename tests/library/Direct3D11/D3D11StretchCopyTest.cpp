// The Direct3D 11 stretch copy on the stand-in device: scaled pixels, the
// context given back as the device-state cache records it, and a copy that
// has no vertex buffer to use.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/d3d/StandInObject.h"
#include "platform/d3d11/D3D11StandIn.h"
#include "tests/doubles/LogDouble.h"
#include "tests/library/Direct3D11/D3D11BackendFixture.h"

using namespace platform;
using d3d11_test::D3D11BackendTest;

namespace {

// Each test starts with drawing brought up and the stretch copy set up once, then gets a 4 x 4
// source texture with a shader view and an 8 x 8 render target with its own view; TearDown
// releases these four objects through the counted releases before the base fixture's own checks
// run.
class D3D11StretchCopyTest : public D3D11BackendTest {
 protected:
  void SetUp() override {
    D3D11BackendTest::SetUp();
    ASSERT_EQ(BringUpDrawing(), 0);
    // The log is cleared first so that the exact-match check below sees only the line from this
    // Initialize call.
    ClearLoggedTexts();
    ASSERT_EQ(Graphics_D3D11_StretchCopy_Initialize(), 0);
    EXPECT_EQ(LoggedText(), "画像の単純転送処理の初期化... 成功\n");
    // A 4 x 4 source whose texels differ, and an 8 x 8 target.
    std::vector<uint8_t> texels(4 * 4 * 4);
    // Texel i (i = y x 4 + x) gets red i x 16, green 255 - i x 16, blue i and alpha 255; texel (1,
    // 1) is i = 5, giving 80, 175, 5, 255. No two texels match, so any sample taken from the wrong
    // place shows.
    for (int i = 0; i < 16; ++i) {
      texels[i * 4] = static_cast<uint8_t>(i * 16);
      texels[i * 4 + 1] = static_cast<uint8_t>(255 - i * 16);
      texels[i * 4 + 2] = static_cast<uint8_t>(i);
      texels[i * 4 + 3] = 255;
    }
    // Width 4, height 4, one level, one slice, no multisampling, default usage, bound only as a
    // shader resource.
    D3D11_TEXTURE2D_DESC desc{4, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, 0,
                              D3D11_BIND_SHADER_RESOURCE, 0, 0};
    // The row pitch of 16 bytes is four texels of four bytes.
    const D3D11_SUBRESOURCE_DATA data{texels.data(), 16, 0};
    ASSERT_EQ(D3D11Dev_CreateTexture2D(&desc, &data, &source_), S_OK);
    ASSERT_EQ(D3D11Dev_CreateShaderResourceView(source_, nullptr, &sourceView_), S_OK);
    // The target reuses the description at 8 x 8 and adds the render-target binding; it gets no
    // initial data, so it starts all zero, which the failing-copy test reads back.
    desc.Width = desc.Height = 8;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    ASSERT_EQ(D3D11Dev_CreateTexture2D(&desc, nullptr, &target_), S_OK);
    ASSERT_EQ(D3D11Dev_CreateRenderTargetView(target_, nullptr, &targetView_), S_OK);
  }

  void TearDown() override {
    D3D11SRV_ReleaseCounted(sourceView_);
    D3D11RTV_ReleaseCounted(targetView_);
    D3D11Texture2D_ReleaseCounted(source_);
    D3D11Texture2D_ReleaseCounted(target_);
    D3D11BackendTest::TearDown();
  }

  // Passing no rectangles copies the whole source onto the whole target, as the doubling test
  // shows; bilinear 0 samples by point.
  int Copy(const RECT* from, const RECT* to, int bilinear = 0) {
    return Graphics_D3D11_ShaderStretchBlt(source_, sourceView_, from, target_, targetView_, to,
                                           bilinear, 0, nullptr, nullptr, nullptr, nullptr,
                                           nullptr, nullptr, 0, nullptr, 0);
  }

  // The whole target is read back on every call, and the four RGBA bytes are picked at row stride
  // 8.
  std::vector<uint8_t> TargetPixel(int x, int y) {
    Rgba8Image image;
    EXPECT_TRUE(ReadSubresourceRGBA8(target_, 0, &image));
    const size_t at = (static_cast<size_t>(y) * 8 + x) * 4;
    return std::vector<uint8_t>(image.pixels.begin() + at, image.pixels.begin() + at + 4);
  }

  // The same formula the set-up used to fill the source, so expected values come from a texel's
  // place rather than from a table.
  static std::vector<uint8_t> SourceTexel(int x, int y) {
    const int i = y * 4 + x;
    return {static_cast<uint8_t>(i * 16), static_cast<uint8_t>(255 - i * 16),
            static_cast<uint8_t>(i), 255};
  }

  ID3D11Texture2D* source_ = nullptr;
  ID3D11ShaderResourceView* sourceView_ = nullptr;
  ID3D11Texture2D* target_ = nullptr;
  ID3D11RenderTargetView* targetView_ = nullptr;
};

TEST_F(D3D11StretchCopyTest, APointSampledDoublingGivesTwoByTwoBlocks) {
  ASSERT_EQ(Copy(nullptr, nullptr), 0);
  // A 4 x 4 source over an 8 x 8 target scales by 2, so pixel (5, 3) comes from texel (5 / 2, 3 /
  // 2) = (2, 1).
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(TargetPixel(x, y), SourceTexel(x / 2, y / 2)) << x << "," << y;
    }
  }
  // A part of the source into a part of the target.
  const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  D3D11Ctx_ClearRenderTargetView(targetView_, clear);
  // The 2 x 2 corner at (2, 2) is stretched into the 4 x 4 box at (4, 0), again by 2: (4, 0) takes
  // texel (2, 2) and (7, 3) takes texel (3, 3). Pixel (3, 0) lies left of the box and (4, 4) lies
  // below it, so both keep the clear colour.
  const RECT from{2, 2, 4, 4};
  const RECT to{4, 0, 8, 4};
  ASSERT_EQ(Copy(&from, &to), 0);
  EXPECT_EQ(TargetPixel(4, 0), SourceTexel(2, 2));
  EXPECT_EQ(TargetPixel(7, 3), SourceTexel(3, 3));
  EXPECT_EQ(TargetPixel(3, 0), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(TargetPixel(4, 4), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST_F(D3D11StretchCopyTest, ADrawAfterACopyFindsItsOwnBindingsWithoutAResend) {
  // The cache's own state, sent through it.
  Graphics_D3D11_RenderState_Initialize();
  ASSERT_EQ(Graphics_D3D11_RenderState_BindRenderTarget(target_, targetView_, 0), 0);
  Graphics_D3D11_RenderState_BindVertexShader(D3D11Shaders.vertex2D[1], 1);
  Graphics_D3D11_RenderState_BindPixelShader(D3D11Shaders.untextured[0], 1);
  Graphics_D3D11_RenderState_BindInputLayout(D3D11Shaders.vertexKind[1]);
  Graphics_D3D11_RenderState_SetDrawMode(1);
  Graphics_D3D11_RenderState_BindTextureViews(0, 1, &sourceView_);
  Graphics_D3D11_RenderState_SetViewportRect(1.0f, 2.0f, 5.0f, 6.0f);
  // The common vertex buffer needs at least 256 bytes before it is bound with a 28-byte stride.
  ASSERT_EQ(Graphics_D3D11_CommonVertexBuffer_Reserve(256), 0);
  Graphics_D3D11_RenderState_BindVertexBuffer(D3D11Batch.commonBuffer, 28);
  Graphics_D3D11_CommitStateObjects();
  // The whole cache record is copied by value; the byte comparison after the copy only passes if
  // the copy leaves every recorded field exactly as it found it.
  const D3D11DeviceState before = D3D11State;

  ASSERT_EQ(Graphics_D3D11_ShaderStretchBlt(source_, sourceView_, nullptr, target_, targetView_,
                                            nullptr, 1, 1, nullptr, nullptr, source_, sourceView_,
                                            nullptr, nullptr, 1, sourceView_, 1),
            0);
  EXPECT_EQ(std::memcmp(&before, &D3D11State, sizeof before), 0);

  TakeD3D11Draws();
  // The draw goes straight to the context, not through the cache, so its record shows what is
  // really bound after the copy.
  D3D11Ctx_Draw(3, 0);
  const std::vector<D3D11DrawRecord> draws = TakeD3D11Draws();
  ASSERT_EQ(draws.size(), 1u);
  const D3D11DrawRecord& draw = draws[0];
  EXPECT_EQ(draw.vertexShader, StandInId(D3D11Shaders.vertex2D[1]));
  EXPECT_EQ(draw.pixelShader, StandInId(D3D11Shaders.untextured[0]));
  EXPECT_EQ(draw.inputLayout, StandInId(D3D11Shaders.vertexKind[1]));
  EXPECT_EQ(draw.vertexBuffer, StandInId(D3D11Batch.commonBuffer));
  EXPECT_EQ(draw.vertexStride, 28u);
  EXPECT_EQ(draw.topology, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  EXPECT_EQ(draw.renderTargets[0], StandInId(targetView_));
  EXPECT_EQ(draw.pixelViews[0], StandInId(sourceView_));
  EXPECT_EQ(draw.pixelViews[1], 0u);
  EXPECT_EQ(draw.pixelViews[2], 0u);
  EXPECT_EQ(draw.viewport.TopLeftX, 1.0f);
  // The viewport was given as 1, 2, 5, 6, and the width of 4 (5 - 1) shows those numbers are
  // edges, not a size.
  EXPECT_EQ(draw.viewport.Width, 4.0f);
  // The cache's bindings of the fixture's target and source view are cleared before TearDown
  // releases those objects.
  Graphics_D3D11_RenderState_BindRenderTarget(nullptr, nullptr, 0);
  ID3D11ShaderResourceView* none = nullptr;
  Graphics_D3D11_RenderState_BindTextureViews(0, 1, &none);
}

// First the common buffer's Map fails; then the buffer is dropped and creating a new one fails.
// Both copies return -1, and neither one draws or writes to the target.
TEST_F(D3D11StretchCopyTest, ACopyWithoutAVertexBufferToUseDrawsNothing) {
  TakeD3D11Draws();
  AddD3DFault("ID3D11DeviceContext::Map", 1, E_FAIL);
  EXPECT_EQ(Copy(nullptr, nullptr), -1);
  AddD3DFault("ID3D11Device::CreateBuffer", 1, E_OUTOFMEMORY);
  // With the buffer released and its size zeroed, the next copy has to create a new buffer, and
  // that creation meets the CreateBuffer fault.
  D3D11Buffer_ReleaseCounted(D3D11Batch.commonBuffer);
  D3D11Batch.commonBuffer = nullptr;
  D3D11Batch.commonBufferSize = 0;
  EXPECT_EQ(Copy(nullptr, nullptr), -1);
  EXPECT_TRUE(TakeD3D11Draws().empty());
  EXPECT_EQ(TargetPixel(0, 0), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST_F(D3D11StretchCopyTest, ItsObjectsAreMadeOnceAndAFailureIsLogged) {
  // Three sampler states exist after set-up. A second Initialize leaves the count at 3, which
  // shows the objects are made only once.
  const int samplers = D3D11ObjectCounts.count[D3D11CountSamplerState];
  EXPECT_EQ(samplers, 3);
  EXPECT_EQ(Graphics_D3D11_StretchCopy_Initialize(), 0);
  EXPECT_EQ(D3D11ObjectCounts.count[D3D11CountSamplerState], 3);
  D3D11_SAMPLER_DESC desc{};
  D3D11StretchCopy.nearest->GetDesc(&desc);
  EXPECT_EQ(desc.AddressU, D3D11_TEXTURE_ADDRESS_CLAMP);
  D3D11StretchCopy.nearestWrap->GetDesc(&desc);
  EXPECT_EQ(desc.AddressW, D3D11_TEXTURE_ADDRESS_WRAP);
  // Release brings the sampler and blend-state counts back to zero, so the next Initialize makes
  // everything again.
  Graphics_D3D11_StretchCopy_Release();
  EXPECT_EQ(D3D11ObjectCounts.count[D3D11CountSamplerState], 0);
  EXPECT_EQ(D3D11ObjectCounts.count[D3D11CountBlendState], 0);
  ClearLoggedTexts();
  // Failing the second sampler creation gives the log line that names the bilinear sampler.
  AddD3DFault("ID3D11Device::CreateSamplerState", 2, E_FAIL);
  EXPECT_EQ(Graphics_D3D11_StretchCopy_Initialize(), -1);
  EXPECT_EQ(LoggedText(),
            "画像の単純転送処理の初期化... "
            "バイリニア補間単純転送用の ID3D11SamplerState の作成に失敗しました\n");
}

}  // namespace
