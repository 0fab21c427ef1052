// The mask layer's Direct3D 11 steps on the stand-in device: the layer bytes
// in the mask image, growth carrying both textures over, the finish drawing
// back only where the mask is open, and the render target switching.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Direct3D11/D3D11Mask.h"
#include "Direct3D11/D3D11StretchCopy.h"
#include "Graphics/DrawState.h"
#include "Graphics/MaskLayer.h"
#include "platform/d3d/DeviceObservation.h"
#include "platform/d3d11/D3D11StandIn.h"
#include "tests/library/Direct3D11/D3D11BackendFixture.h"

using namespace platform;
using d3d11_test::D3D11BackendTest;

namespace {

// Fixture for the mask steps. It brings up drawing and the stretch copy, points render target 0 at
// the back screen with a draw area of 0,0 to 8,4, and opens an 8 x 4 layer. It then gives the sub
// back buffer a real 8 x 4 texture with all three views. BeginDraw reads from that texture and
// FinishDraw writes back into it.
class D3D11MaskTest : public D3D11BackendTest {
 protected:
  // The base setup and both bring-ups must succeed before any texture is made. ASSERT_EQ inside
  // SetUp ends the test at the first failure instead of running the body against a half-made
  // device.
  void SetUp() override {
    D3D11BackendTest::SetUp();
    ASSERT_EQ(BringUpDrawing(), 0);
    ASSERT_EQ(Graphics_D3D11_StretchCopy_Initialize(), 0);
    // Step 1 makes the mask screen texture in this format. Setting it to zero makes step 1 fail,
    // as the last test shows.
    D3D11Formats.screen = DXGI_FORMAT_R8G8B8A8_UNORM;
    GraphicsDrawState.targets[0] = {TARGET_BACK_SCREEN, 0, 0};
    const int area[4] = {0, 0, 8, 4};
    for (int side = 0; side < 4; ++side) GraphicsDrawState.drawArea[side] = area[side];
    MakeLayer(8, 4);
    // The screen: a sub back buffer of 8 x 4.
    D3D11_TEXTURE2D_DESC desc{8, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                              D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE, 0, 0};
    // The sub back buffer is made by hand here rather than through
    // Graphics_D3D11_CreateSubBackBuffer, so its width and height are filled in below as well.
    D3D11SubBackBuffer& sub = D3D11SubBackBufferState;
    ASSERT_EQ(D3D11Dev_CreateTexture2D(&desc, nullptr, &sub.texture), S_OK);
    ASSERT_EQ(D3D11Dev_CreateShaderResourceView(sub.texture, nullptr, &sub.view), S_OK);
    ASSERT_EQ(D3D11Dev_CreateRenderTargetView(sub.texture, nullptr, &sub.target), S_OK);
    sub.width = 8;
    sub.height = 4;
  }

  // Releases the mask textures first, then resets both records to their defaults. It also empties
  // every render target slot, so that no slot still points at a view released here when the base
  // teardown runs.
  void TearDown() override {
    Mask_D3D11_ReleaseLayer();
    MaskD3D11 = MaskD3D11State{};
    MaskLayer = MaskLayerState{};
    D3D11DeviceState& state = D3D11State;
    for (int slot = 0; slot < D3D11RenderTargetSlots; ++slot) {
      state.renderTargetTextures[slot] = nullptr;
      state.renderTargetViews[slot] = nullptr;
    }
    D3D11BackendTest::TearDown();
  }

  // The layer bytes are owned by bytes_ and MaskLayer.buffer only borrows them. Whenever bytes_ is
  // reassigned, the pointer must be taken again, as the growth test does. Pitch equals width, and
  // the three flags mark the layer as created, in use and active.
  void MakeLayer(int width, int height) {
    bytes_.assign(static_cast<size_t>(width * height), 0);
    MaskLayer.buffer = bytes_.data();
    MaskLayer.pitch = width;
    MaskLayer.width = width;
    MaskLayer.height = height;
    MaskLayer.created = 1;
    MaskLayer.use = 1;
    MaskLayer.active = 1;
  }

  // Uploads one repeated 32-bit pixel with a row pitch of width * 4 bytes, so an 8-wide texture
  // gets 32 bytes per row.
  static void Fill(ID3D11Texture2D* texture, int width, int height, uint32_t pixel) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width * height), pixel);
    D3D11Ctx_UpdateSubresource(texture, 0, nullptr, pixels.data(), static_cast<UINT>(width * 4), 0);
  }

  // EXPECT rather than ASSERT, so a failed read returns an empty image and the failure is reported
  // while the test goes on.
  static Rgba8Image Read(ID3D11Texture2D* texture) {
    Rgba8Image image;
    EXPECT_TRUE(ReadSubresourceRGBA8(texture, 0, &image));
    return image;
  }

  std::vector<uint8_t> bytes_;
};

TEST_F(D3D11MaskTest, TheLayerBytesGoIntoTheMaskImageAndGrowthCarriesBothTexturesOver) {
  // Row 0 gets bytes 0, 10, ..., 70. The image texel at the same x should carry that byte in its
  // first channel, so texel 3 (byte offset 3 * 4) reads 30.
  for (int x = 0; x < 8; ++x) bytes_[x] = static_cast<uint8_t>(x * 10);
  ASSERT_EQ(Mask_D3D11_CreateLayerStep1(8, 4), 0);
  Rgba8Image image = Read(MaskD3D11.imageTexture);
  ASSERT_EQ(image.width, 8);
  EXPECT_EQ(image.pixels[3 * 4], 30);
  // The mask screen is filled red so that the growth step can be seen carrying it over. ApplyUse
  // binds the mask screen at slot 0 because the layer is active.
  Fill(MaskD3D11.screen.texture, 8, 4, 0xFF0000FFu);
  ASSERT_EQ(Mask_D3D11_ApplyUse(), 0);
  EXPECT_EQ(D3D11State.renderTargetViews[0], MaskD3D11.screen.target);

  // Growth to 16 x 8: the layer keeps its bytes at its new pitch.
  ID3D11RenderTargetView* oldTarget = MaskD3D11.screen.target;
  // Setting the layer aside before step 1 at the new size keeps the old screen texture. Step 2 is
  // then given the old size, 8 x 4, so it can copy that area across and release the old texture.
  ASSERT_EQ(Mask_D3D11_SetAsideLayer(), 0);
  std::vector<uint8_t> grown(16 * 8, 0);
  // Each old row y moves from offset y * 8 to offset y * 16. For example, byte (7, 0) = 70 stays
  // at index 7 and byte (0, 1) moves from 8 to 16.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) grown[y * 16 + x] = bytes_[y * 8 + x];
  bytes_ = grown;
  // bytes_ now holds 16 * 8 bytes, so the borrowed pointer is taken again before step 1 reads the
  // layer.
  MaskLayer.buffer = bytes_.data();
  MaskLayer.pitch = 16;
  MaskLayer.width = 16;
  MaskLayer.height = 8;
  ASSERT_EQ(Mask_D3D11_CreateLayerStep1(16, 8), 0);
  ASSERT_EQ(Mask_D3D11_CreateLayerStep2(8, 4), 0);
  EXPECT_NE(MaskD3D11.screen.target, oldTarget);
  EXPECT_EQ(D3D11State.renderTargetViews[0], MaskD3D11.screen.target);
  // Step 2 has released the set-aside screen and rebound slot 0 to the new target.
  EXPECT_EQ(MaskD3D11.oldScreen.texture, nullptr);
  image = Read(MaskD3D11.imageTexture);
  ASSERT_EQ(image.width, 16);
  // Texel 7 of row 0 still holds 70, read at the new pitch of 16.
  EXPECT_EQ(image.pixels[7 * 4], 70);
  Rgba8Image screen = Read(MaskD3D11.screen.texture);
  ASSERT_EQ(screen.width, 16);
  // Offset (3 * 16 + 7) * 4 = 220 is the bottom-right texel of the old 8 x 4 area. Its first
  // channel is 255 because the red fill came across.
  EXPECT_EQ(screen.pixels[(3 * 16 + 7) * 4], 255);      // red, carried over
  EXPECT_EQ(screen.pixels[(3 * 16 + 8) * 4 + 3], 0);    // outside the old area
}

// Layer bytes of 0xFF protect a pixel and 0 leaves it open. The 0x80 byte at (5, 2) is expected to
// protect as fully as 0xFF.
TEST_F(D3D11MaskTest, TheFinishDrawsBackOnlyWhereTheMaskIsOpen) {
  // The left half protected, and one pixel of the right half half-protected.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) bytes_[y * 8 + x] = 0xFF;
  bytes_[2 * 8 + 5] = 0x80;
  ASSERT_EQ(Mask_D3D11_CreateLayerStep1(8, 4), 0);
  // Written as a 32-bit value, 0xFFFF0000 lands in memory as 0, 0, 255, 255, which is blue with
  // full alpha.
  Fill(D3D11SubBackBufferState.texture, 8, 4, 0xFFFF0000u);  // blue
  // BeginDraw records the sub back buffer as the real target and copies it into the mask screen.
  // Byte 2 of texel 0 is therefore the blue 255.
  ASSERT_EQ(Mask_D3D11_BeginDraw(0, 0, 8, 4), 0);
  EXPECT_EQ(MaskD3D11.real.texture, D3D11SubBackBufferState.texture);
  Rgba8Image copied = Read(MaskD3D11.screen.texture);
  EXPECT_EQ(copied.pixels[2], 255);
  // What a masked draw left in the mask screen: red everywhere, of alpha 128
  // at (6, 2) and (5, 2).
  std::vector<uint32_t> drawn(8 * 4, 0xFF0000FFu);
  drawn[2 * 8 + 6] = drawn[2 * 8 + 5] = 0x800000FFu;
  // The row pitch 8 * 4 = 32 bytes matches the 8-wide mask screen.
  D3D11Ctx_UpdateSubresource(MaskD3D11.screen.texture, 0, nullptr, drawn.data(), 8 * 4, 0);
  ASSERT_EQ(Mask_D3D11_FinishDraw(0, 0, 8, 4), 0);
  const Rgba8Image result = Read(D3D11SubBackBufferState.texture);
  // Returns the four channels of texel (x, y) in the 8-wide result, as ints so the comparisons
  // read as plain numbers.
  const auto pixel = [&result](int x, int y) {
    const uint8_t* at = &result.pixels[static_cast<size_t>(y * 8 + x) * 4];
    return std::vector<int>(at, at + 4);
  };
  // Open: the drawn pixel as it is, its alpha too; anything else protected
  // keeps the blue, the half-open byte as well.
  EXPECT_EQ(pixel(6, 1), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(6, 2), (std::vector<int>{255, 0, 0, 128}));
  EXPECT_EQ(pixel(1, 1), (std::vector<int>{0, 0, 255, 255}));
  EXPECT_EQ(pixel(5, 2), (std::vector<int>{0, 0, 255, 255}));
  // Masking off: the real target is bound again.
  MaskLayer.active = 0;
  ASSERT_EQ(Mask_D3D11_ApplyUse(), 0);
  EXPECT_EQ(D3D11State.renderTargetViews[0], D3D11SubBackBufferState.target);
}

// Fill(1) sends the whole layer, all 0xFF, to the image. UpdateImage sends only its rectangle, so
// a byte cleared outside that rectangle keeps its old image value.
TEST_F(D3D11MaskTest, FillAndUpdateSendTheLayerAsItIsNow) {
  ASSERT_EQ(Mask_D3D11_CreateLayerStep1(8, 4), 0);
  for (uint8_t& byte : bytes_) byte = 0xFF;
  ASSERT_EQ(Mask_D3D11_Fill(1), 0);
  EXPECT_EQ(Read(MaskD3D11.imageTexture).pixels[(3 * 8 + 7) * 4], 255);
  bytes_[1 * 8 + 2] = 0;
  bytes_[3 * 8 + 7] = 0;
  // The rectangle starting at (2, 1) takes in the cleared byte there but not (7, 3), which still
  // reads 255.
  ASSERT_EQ(Mask_D3D11_UpdateImage(2, 1, 3, 2), 0);
  const Rgba8Image image = Read(MaskD3D11.imageTexture);
  EXPECT_EQ(image.pixels[(1 * 8 + 2) * 4], 0);
  EXPECT_EQ(image.pixels[(3 * 8 + 7) * 4], 255);  // outside the rectangle
  // A rectangle past the layer reads nothing beyond it.
  EXPECT_EQ(Mask_D3D11_UpdateImage(6, 2, 40, 30), 0);
  EXPECT_EQ(Read(MaskD3D11.imageTexture).pixels[(3 * 8 + 7) * 4], 0);
}

// Each row fails one device call in step 1, counted per method. The rows follow the creation
// order: image texture, its resource view, screen texture, its resource view, then the screen's
// target view. nth 2 therefore means the second call of that method within the step.
TEST_F(D3D11MaskTest, EachFailedStepIsLoggedWithItsOwnText) {
  const struct {
    const char* method;
    int nth;
    const char* logged;
  } cases[] = {
      {"ID3D11Device::CreateTexture2D", 1, "マスクイメージ用テクスチャの作成に失敗しました\n"},
      {"ID3D11Device::CreateShaderResourceView", 1, "マスクイメージテクスチャ用シェーダーリソースビューの作成に失敗しました\n"},
      {"ID3D11Device::CreateTexture2D", 2, "マスク用スクリーンテクスチャの作成に失敗しました\n"},
      {"ID3D11Device::CreateShaderResourceView", 2,
       "マスクスクリーンテクスチャ用シェーダーリソースビューの作成に失敗しました\n"},
      {"ID3D11Device::CreateRenderTargetView", 1, "マスクスクリーンテクスチャ用レンダーターゲットビューの作成に失敗しました\n"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.logged);
    // Each row starts from released, default state, so the method call counts and the logged text
    // belong to that row alone.
    Mask_D3D11_ReleaseLayer();
    MaskD3D11 = MaskD3D11State{};
    ClearLoggedTexts();
    AddD3DFault(row.method, row.nth, E_OUTOFMEMORY);
    EXPECT_EQ(Mask_D3D11_CreateLayerStep1(8, 4), -1);
    // Faults are cleared before the log is compared, so a failed expectation does not leave a
    // fault behind for the next row.
    ClearD3DFaults();
    EXPECT_EQ(LoggedText(), row.logged);
  }
}

// With no screen format, step 1 logs its line and returns -1. BeginDraw then returns 0 without
// recording a real target.
TEST_F(D3D11MaskTest, AMissingScreenFormatIsLoggedAndFails) {
  D3D11Formats.screen = 0;
  ClearLoggedTexts();
  EXPECT_EQ(Mask_D3D11_CreateLayerStep1(8, 4), -1);
  EXPECT_EQ(LoggedText(), "マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした\n");
  // Begin and finish do nothing without the textures.
  EXPECT_EQ(Mask_D3D11_BeginDraw(0, 0, 8, 4), 0);
  EXPECT_EQ(MaskD3D11.real.texture, nullptr);
}

}  // namespace
