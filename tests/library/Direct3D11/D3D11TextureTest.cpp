// Textures and views of hardware images on the stand-in device, the
// conversion check and the colour formats of texture formats.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Direct3D11/D3D11Texture.h"
#include "Graphics/Graphs.h"
#include "Image/ColorFormat.h"
#include "platform/d3d/DeviceObservation.h"
#include "platform/d3d/StandInObject.h"
#include "platform/d3d11/D3D11StandIn.h"
#include "tests/doubles/LogDouble.h"
#include "tests/library/Direct3D11/D3D11BackendFixture.h"

using namespace platform;
using d3d11_test::D3D11BackendTest;

namespace {

// Each test starts with a device but no drawing. Entry 3 of the format table is set to R8G8B8A8
// and the first two depth entries get fixed values, so each test sees the same formats. TearDown
// releases the image's textures and the common transfer buffer.
class D3D11TextureTest : public D3D11BackendTest {
 protected:
  void SetUp() override {
    D3D11BackendTest::SetUp();
    ASSERT_EQ(BringUpDevice(), 0);
    D3D11Formats.kinds[3] = DXGI_FORMAT_R8G8B8A8_UNORM;
    D3D11Formats.depth[0] = {55, 0, 55};
    D3D11Formats.depth[1] = {44, 45, 45};
    ClearLoggedTexts();
  }

  void TearDown() override {
    Graphics_D3D11_ReleaseImageTextures(&image_);
    Graphics_D3D11_Texture_FreeCommonBuffer();
    D3D11BackendTest::TearDown();
  }

  // A one-tile 16 x 8 image of format index 3.
  void MakeImage(bool drawable, int samples, bool cube, int levels) {
    // Image, tile and backend record are all reset on each call. The image points at the single
    // tile and the tile at storage_, whose address stays the same after the reset.
    image_ = SharedImageRecord{};
    image_.formatIndex = 3;
    image_.desc.hardware = 1;
    image_.desc.drawable = drawable ? 1 : 0;
    image_.desc.cubeMap = cube ? 1 : 0;
    image_.desc.multiSampleCount = static_cast<uint8_t>(samples);
    image_.mipCount = levels;
    image_.textureCount = 1;
    tile_ = TextureTile{};
    tile_.texture = &storage_;
    tile_.usedWidth = tile_.textureWidth = 16;
    tile_.usedHeight = tile_.textureHeight = 8;
    image_.tiles = &tile_;
    storage_ = BackendTextureRecord{};
  }

  // The backend's record reached through the tile, returned by reference; a caller that keeps the
  // reference sees the fields that a later release clears.
  D3D11ImageTextures& Textures() { return *Graphics_D3D11_TileTextures(&tile_); }

  // GetResource adds a reference, which is given back here; only the id is kept, so views can be
  // matched to textures by identity.
  static uint64_t ResourceOf(ID3D11View* view) {
    ID3D11Resource* resource = nullptr;
    view->GetResource(&resource);
    const uint64_t id = StandInId(resource);
    resource->Release();
    return id;
  }

  SharedImageRecord image_{};
  TextureTile tile_{};
  BackendTextureRecord storage_{};
};

TEST_F(D3D11TextureTest, AMultisampledDrawableRendersIntoItsMultisampleTexture) {
  // A drawable image asking for 4 samples renders into a separate multisample texture, while the
  // plain texture gives the shader view.
  MakeImage(true, 4, false, 1);
  ASSERT_EQ(Graphics_D3D11_CreateImageTextures(&image_, 0), 0) << LoggedText();
  D3D11ImageTextures& textures = Textures();
  ASSERT_NE(textures.multiSampleTexture, nullptr);
  ASSERT_NE(textures.texture, nullptr);
  ASSERT_NE(textures.targets, nullptr);
  EXPECT_EQ(ResourceOf(textures.targets[0]), StandInId(textures.multiSampleTexture));
  EXPECT_EQ(ResourceOf(textures.view), StandInId(textures.texture));
  D3D11_TEXTURE2D_DESC desc{};
  textures.multiSampleTexture->GetDesc(&desc);
  EXPECT_GT(desc.SampleDesc.Count, 1u);
  // The screen is not multisampled: the image has its own depth buffer,
  // without a shader view in the 16-bit format.
  ASSERT_NE(textures.depthTexture, nullptr);
  ASSERT_NE(textures.depthViews, nullptr);
  EXPECT_NE(textures.depthViews[0], nullptr);
  // A depth texture and its target view exist, but no depth shader view does.
  EXPECT_EQ(textures.depthView, nullptr);
  // The reference taken earlier still points at the record, so it shows the released fields as
  // null.
  EXPECT_EQ(Graphics_D3D11_ReleaseImageTextures(&image_), 0);
  EXPECT_EQ(textures.texture, nullptr);
  EXPECT_EQ(textures.targets, nullptr);
  EXPECT_EQ(textures.depthViews, nullptr);
}

TEST_F(D3D11TextureTest, AnImageThatBringsItsTextureDrawsFromItAndKeepsIt) {
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = 16;
  desc.Height = 8;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  desc.SampleDesc = {1, 0};
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
  ID3D11Texture2D* own = nullptr;
  ASSERT_EQ(D3D11Interfaces.device->CreateTexture2D(&desc, nullptr, &own), S_OK);
  // The live Texture2D count is taken before the image exists, so any texture made for the image
  // would change it.
  const int texturesBefore = D3DLiveCount(D3DObjectKind::Texture2D);

  // The table has no format for the image's kind: the texture's own serves,
  // and multisampling is not asked for.
  MakeImage(true, 4, false, 1);
  // Table entry 5 is never set, so the image's format comes from the supplied texture.
  image_.formatIndex = 5;
  image_.suppliedTexture = own;
  ASSERT_EQ(Graphics_D3D11_CreateImageTextures(&image_, 0), 0) << LoggedText();
  D3D11ImageTextures& textures = Textures();
  EXPECT_EQ(textures.texture, own);
  EXPECT_EQ(textures.multiSampleTexture, nullptr);
  ASSERT_NE(textures.view, nullptr);
  EXPECT_EQ(ResourceOf(textures.view), StandInId(own));
  ASSERT_NE(textures.targets, nullptr);
  EXPECT_EQ(ResourceOf(textures.targets[0]), StandInId(own));
  D3D11_SHADER_RESOURCE_VIEW_DESC view{};
  textures.view->GetDesc(&view);
  EXPECT_EQ(view.Format, DXGI_FORMAT_B8G8R8A8_UNORM);
  // No Texture2D was added: the supplied texture stands in for both the plain and the multisample
  // texture.
  EXPECT_EQ(D3DLiveCount(D3DObjectKind::Texture2D), texturesBefore);

  EXPECT_EQ(Graphics_D3D11_ReleaseImageTextures(&image_), 0);
  EXPECT_EQ(textures.texture, nullptr);
  EXPECT_EQ(textures.view, nullptr);
  // Still the owner's: one reference, released by it.
  EXPECT_EQ(D3DLiveCount(D3DObjectKind::Texture2D), texturesBefore);
  EXPECT_EQ(own->Release(), 0u);
  EXPECT_EQ(D3DLiveCount(D3DObjectKind::Texture2D), texturesBefore - 1);
}

TEST_F(D3D11TextureTest, ACubeMapGetsFaceMajorViewsPerLevel) {
  MakeImage(true, 1, true, 3);
  // A height of 16 makes each face square at 16 x 16.
  tile_.usedHeight = tile_.textureHeight = 16;
  ASSERT_EQ(Graphics_D3D11_CreateImageTextures(&image_, 0), 0) << LoggedText();
  D3D11ImageTextures& textures = Textures();
  EXPECT_EQ(textures.multiSampleTexture, nullptr);
  EXPECT_EQ(textures.depthTexture, nullptr);
  // 6 faces of 3 levels give 18 targets, stored face-major: face 2, level 1 is targets[2 x 3 + 1]
  // = targets[7], with FirstArraySlice 2 and MipSlice 1.
  for (int face = 0; face < 6; ++face) {
    for (int level = 0; level < 3; ++level) {
      D3D11_RENDER_TARGET_VIEW_DESC desc{};
      textures.targets[face * 3 + level]->GetDesc(&desc);
      EXPECT_EQ(desc.ViewDimension, D3D11_RTV_DIMENSION_TEXTURE2DARRAY);
      EXPECT_EQ(desc.Texture2DArray.MipSlice, static_cast<UINT>(level));
      EXPECT_EQ(desc.Texture2DArray.FirstArraySlice, static_cast<UINT>(face));
      EXPECT_EQ(desc.Texture2DArray.ArraySize, 1u);
    }
  }
  D3D11_SHADER_RESOURCE_VIEW_DESC view{};
  textures.view->GetDesc(&view);
  EXPECT_EQ(view.ViewDimension, D3D11_SRV_DIMENSION_TEXTURECUBE);
  EXPECT_EQ(view.TextureCube.MipLevels, 3u);
}

TEST_F(D3D11TextureTest, FailuresAreLoggedAndLeaveWhatWasMadeForTheRelease) {
  // Format index 4 has no entry, so creation fails before any object is made and logs that no
  // texture format fits.
  MakeImage(false, 1, false, 1);
  image_.formatIndex = 4;
  EXPECT_EQ(Graphics_D3D11_CreateImageTextures(&image_, 0), -1);
  EXPECT_EQ(LoggedText(), "指定のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");

  MakeImage(false, 1, false, 1);
  ClearLoggedTexts();
  // With the shader view failing, the log gives the format (28, the R8G8B8A8 entry from SetUp) and
  // the 16 x 8 size. The texture already made stays in the record for TearDown to release.
  AddD3DFault("ID3D11Device::CreateShaderResourceView", 1, E_OUTOFMEMORY);
  EXPECT_EQ(Graphics_D3D11_CreateImageTextures(&image_, 0), -1);
  EXPECT_EQ(LoggedText(),
            "テクスチャ用シェーダーリソースビューの作成に失敗しました  Format:28  SizeX:16  "
            "SizeY:8 \n");
  EXPECT_NE(Textures().texture, nullptr);

  // Not on the device: nothing to make.
  image_.desc.hardware = 0;
  EXPECT_EQ(Graphics_D3D11_CreateImageTextures(&image_, 0), 0);
}

TEST_F(D3D11TextureTest, TheConversionCheckFollowsTheDevicesBlockFormat) {
  MakeImage(false, 1, false, 1);
  struct Case {
    int hardware;
    DXGI_FORMAT format;
    int kind;
    int convert;
  };
  // Each case gives the hardware flag, the format put in entry 3, the kind and the expected
  // convert flag. The same format can depend on the kind: 71 gives 0 for kind 1 and 1 for kind 2.
  // An image off the device with 71 and kind 1 gives 1.
  const Case cases[] = {
      {1, 71, 1, 0}, {1, 28, 1, 1}, {1, 71, 2, 1}, {1, 74, 3, 0}, {1, 74, 4, 1}, {1, 77, 5, 0},
      {1, 98, 6, 0}, {1, 98, 7, 1}, {1, 99, 7, 0}, {1, 28, 0, 0}, {0, 71, 1, 1}, {0, 28, 8, 0},
  };
  for (const Case& c : cases) {
    image_.desc.hardware = static_cast<uint8_t>(c.hardware);
    D3D11Formats.kinds[3] = c.format;
    // Both outputs start at -1, so the checks prove the call wrote them.
    int convert = -1;
    int alphaConvert = -1;
    EXPECT_EQ(Graphics_D3D11_CheckImageConversion(&image_, c.kind, &convert, 0, &alphaConvert), 0);
    EXPECT_EQ(convert, c.convert) << c.hardware << " " << c.format << " " << c.kind;
    EXPECT_EQ(alphaConvert, 0);
  }
}

TEST_F(D3D11TextureTest, TextureFormatsDescribeTheirChannels) {
  // Format 85 maps to 16 bits with red in the top five bits and no alpha. 28 and 87 differ only in
  // where red sits: the low byte in 28, the third byte in 87.
  const ColorFormat* rgb565 = Graphics_D3D11_ColorFormatOfTextureFormat(85);
  ASSERT_NE(rgb565, nullptr);
  EXPECT_EQ(rgb565->colorBits, 16);
  EXPECT_EQ(rgb565->redMask, 0xF800u);
  EXPECT_EQ(rgb565->alphaMask, 0u);
  const ColorFormat* abgr = Graphics_D3D11_ColorFormatOfTextureFormat(28);
  ASSERT_NE(abgr, nullptr);
  EXPECT_EQ(abgr->redMask, 0x000000FFu);
  EXPECT_EQ(abgr->alphaMask, 0xFF000000u);
  const ColorFormat* argb = Graphics_D3D11_ColorFormatOfTextureFormat(87);
  ASSERT_NE(argb, nullptr);
  EXPECT_EQ(argb->redMask, 0x00FF0000u);
  EXPECT_EQ(argb->alphaMask, 0xFF000000u);
  // 41 has one 32-bit float channel and 35 has two 16-bit integer channels. 71 has no colour
  // format, so the lookup returns null.
  const ColorFormat* r32f = Graphics_D3D11_ColorFormatOfTextureFormat(41);
  ASSERT_NE(r32f, nullptr);
  EXPECT_EQ(r32f->channelCount, 1);
  EXPECT_EQ(r32f->channelBits, 32);
  EXPECT_EQ(r32f->floatFlag, 1);
  const ColorFormat* rg16 = Graphics_D3D11_ColorFormatOfTextureFormat(35);
  ASSERT_NE(rg16, nullptr);
  EXPECT_EQ(rg16->channelCount, 2);
  EXPECT_EQ(rg16->channelBits, 16);
  EXPECT_EQ(rg16->floatFlag, 0);
  EXPECT_EQ(Graphics_D3D11_ColorFormatOfTextureFormat(71), nullptr);
}

TEST_F(D3D11TextureTest, TheCommonTransferBufferOnlyGrows) {
  // A request for 32 after 64 keeps the same block. Only the request for 128 may replace it, so
  // that check only asks for a block.
  ASSERT_EQ(Graphics_D3D11_Texture_SetupCommonBuffer(64), 0);
  void* first = Graphics_D3D11_Texture_CommonBuffer();
  ASSERT_EQ(Graphics_D3D11_Texture_SetupCommonBuffer(32), 0);
  EXPECT_EQ(Graphics_D3D11_Texture_CommonBuffer(), first);
  ASSERT_EQ(Graphics_D3D11_Texture_SetupCommonBuffer(128), 0);
  EXPECT_NE(Graphics_D3D11_Texture_CommonBuffer(), nullptr);
}

}  // namespace

namespace {

// The same fixture under its own name, so the upload tests are grouped in their own suite.
class D3D11TextureUploadTest : public D3D11TextureTest {};

// Only a 100 x 60 part of the 128 x 64 texture is used. The upload also copies column 99 into
// column 100 and row 59 into row 60, and leaves everything past that zero.
TEST_F(D3D11TextureUploadTest, AnImageSmallerThanItsTextureRepeatsItsLastColumnAndRow) {
  MakeImage(false, 1, false, 1);
  tile_.textureWidth = 128;
  tile_.textureHeight = 64;
  tile_.usedWidth = 100;
  tile_.usedHeight = 60;
  ASSERT_EQ(Graphics_D3D11_CreateImageTextures(&image_, 0), 0);
  // An ARGB image whose pixels tell their place.
  BASEIMAGE color{};
  MakeColorFormatARGB8(&color.format);
  color.width = 100;
  color.height = 60;
  // Four bytes for each of 100 pixels.
  color.pitch = 400;
  std::vector<uint32_t> pixels(100 * 60);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 100; ++x) pixels[y * 100 + x] = 0xFF000000u | (x << 8) | y;
  color.pixels = pixels.data();
  const RECT source{0, 0, 100, 60};
  ASSERT_EQ(Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(&source, &source, &tile_, &color,
                                                                  nullptr, 0, 0, 0),
            0);
  Rgba8Image image;
  ASSERT_TRUE(ReadSubresourceRGBA8(Textures().texture, 0, &image));
  auto at = [&image](int x, int y) {
    const uint8_t* p = &image.pixels[(y * image.width + x) * 4];
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(at(5, 7), (std::vector<int>{0, 5, 7, 255}));
  // Column 100 repeats column 99 and row 60 repeats row 59; the corner (100, 60) repeats (99, 59).
  EXPECT_EQ(at(100, 7), (std::vector<int>{0, 99, 7, 255}));
  EXPECT_EQ(at(5, 60), (std::vector<int>{0, 5, 59, 255}));
  EXPECT_EQ(at(100, 60), (std::vector<int>{0, 99, 59, 255}));
  // Only one extra column and row are filled; column 101 and row 61 stay at zero.
  EXPECT_EQ(at(101, 7), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(at(5, 61), (std::vector<int>{0, 0, 0, 0}));
}

TEST_F(D3D11TextureUploadTest, ABlockImageIntoPartOfATextureLogsAndChangesNothing) {
  MakeImage(false, 1, false, 1);
  D3D11Formats.kinds[3] = 71;  // BC1
  // With entry 3 set to the block format, the texture is created blockwise, while the image below
  // is an ordinary 8 x 8 one.
  ASSERT_EQ(Graphics_D3D11_CreateImageTextures(&image_, 0), 0);
  BASEIMAGE color{};
  color.format.kind = 1;
  color.format.colorBits = 4;
  color.width = 8;
  color.height = 8;
  std::vector<uint8_t> blocks(32, 0xFF);
  color.pixels = blocks.data();
  const RECT source{0, 0, 8, 8};
  Rgba8Image before;
  ASSERT_TRUE(ReadSubresourceRGBA8(Textures().texture, 0, &before));
  ClearLoggedTexts();
  // The call returns 0 but only logs; the texture bytes read before and after match.
  ASSERT_EQ(Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(&source, &source, &tile_, &color,
                                                                  nullptr, 0, 0, 0),
            0);
  EXPECT_EQ(LoggedText(), "DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n");
  Rgba8Image image;
  ASSERT_TRUE(ReadSubresourceRGBA8(Textures().texture, 0, &image));
  EXPECT_EQ(image.pixels, before.pixels);
}

}  // namespace

namespace {

TEST_F(D3D11TextureUploadTest, ALevelOfASliceIsReadThroughAPlainTexture) {
  // Two slices of three levels; slice 1, level 1 is 8 x 4.
  D3D11_TEXTURE2D_DESC desc{16, 8, 3, 2, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0},
                            D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
  ID3D11Texture2D* texture = nullptr;
  ASSERT_EQ(D3D11Dev_CreateTexture2D(&desc, nullptr, &texture), S_OK);
  std::vector<uint32_t> level(8 * 4);
  // The value at index i of the level is y x 8 + x, so each pixel's low byte names its place.
  for (int i = 0; i < 32; ++i) level[i] = 0xFF000000u | static_cast<uint32_t>(i);
  D3D11Ctx_UpdateSubresource(texture, 1 + 1 * 3, nullptr, level.data(), 32, 0);

  // The rectangle from (2, 1) to (5, 3) gives a 3 x 2 image. Its first pixel is (2, 1) = 1 x 8 + 2
  // = 10, and row 1, column 2 is (4, 2) = 2 x 8 + 4 = 20.
  const RECT rect{2, 1, 5, 3};
  BASEIMAGE image{};
  ID3D11Texture2D* staging = nullptr;
  ASSERT_EQ(Graphics_D3D11_MapTextureForRead(texture, 1, 1, &rect, &image, &staging), 0);
  ASSERT_NE(staging, nullptr);
  EXPECT_EQ(image.width, 3);
  EXPECT_EQ(image.height, 2);
  // The red mask in the low byte follows from the R8G8B8A8 texture.
  EXPECT_EQ(image.format.redMask, 0x000000FFu);
  const auto* pixels = static_cast<const uint32_t*>(image.pixels);
  EXPECT_EQ(pixels[0], 0xFF000000u | 10u);
  EXPECT_EQ(pixels[image.pitch / 4 + 2], 0xFF000000u | 20u);
  // The staging texture is handed to the caller, which has to unmap and release it.
  D3D11Ctx_UnmapAsync(staging, 0, 0);
  D3D11Texture2D_ReleaseCounted(staging);

  // A rectangle past the level is refused before anything is made.
  const RECT outside{6, 0, 9, 2};
  // A right edge of 9 is past the level's width of 8. The counted Texture2D total stays at 1, the
  // source alone, so no staging texture was made.
  EXPECT_EQ(Graphics_D3D11_MapTextureForRead(texture, 1, 1, &outside, &image, &staging), -1);
  EXPECT_EQ(D3D11ObjectCounts.count[D3D11CountTexture2D], 1);
  D3D11Texture2D_ReleaseCounted(texture);
}

}  // namespace

namespace {

// An ARGB image of width x height with `levels` stored levels (and `faces`
// faces), each pixel's blue byte its face x 16 + level, green its x, red
// its y.
struct StoredImage {
  // The pixels live in the struct, so image.pixels stays valid as long as the object does. It is
  // set only after the last push_back, because push_back may move the vector's storage.
  BASEIMAGE image{};
  std::vector<uint32_t> pixels;
  StoredImage(int width, int height, int levels, int faces) {
    MakeColorFormatARGB8(&image.format);
    image.width = width;
    image.height = height;
    image.pitch = width * 4;
    image.mipCount = levels;
    // Only six faces mark a cube; any other count gives a flat image.
    image.cubeFlag = faces == 6 ? 6 : 0;
    // Storage runs face by face, with every level of a face before the next face. Blue is face x
    // 16 + level, green x and red y.
    for (int face = 0; face < faces; ++face) {
      int w = width;
      int h = height;
      for (int level = 0; level < levels; ++level) {
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            pixels.push_back(0xFF000000u | static_cast<uint32_t>(y) << 16 |
                             static_cast<uint32_t>(x) << 8 |
                             static_cast<uint32_t>(face * 16 + level));
        // Each level halves both sides down to 1: 16, 8, 4, 2, 1.
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
      }
    }
    image.pixels = pixels.data();
  }
};

TEST_F(D3D11TextureUploadTest, StoredLevelsOfACubeGoToFaceTimesLevelsPlusLevel) {
  // A 16 x 16 cube with 5 levels. Its subresources are numbered face x 5 + level, so face 2, level
  // 3 is 13, sized 16 >> 3 = 2.
  MakeImage(false, 1, true, 5);
  tile_.usedHeight = tile_.textureHeight = 16;
  ASSERT_EQ(Graphics_D3D11_CreateImageTextures(&image_, 0), 0) << LoggedText();
  StoredImage stored(16, 16, 5, 6);
  const RECT rect{0, 0, 16, 16};
  ASSERT_EQ(Graphics_D3D11_TransferImageToTexture(&rect, 0, 0, &stored.image, nullptr, &tile_, 0,
                                                  0),
            0);
  // Face 2, level 3 (2 x 2) is subresource 13.
  Rgba8Image level;
  ASSERT_TRUE(ReadSubresourceRGBA8(Textures().texture, 13, &level));
  ASSERT_EQ(level.width, 2);
  // The ARGB levels in the texture's RGBA: blue holds face and level.
  EXPECT_EQ(level.pixels[2], 2 * 16 + 3);
  EXPECT_EQ(level.pixels[4 * 1 + 1], 1);  // pixel (1, 0): its x in green
  EXPECT_EQ(level.pixels[4 * 3 + 0], 1);  // pixel (1, 1): its y in red
  EXPECT_EQ(level.pixels[4 * 3 + 3], 255);
}

// 8-, 16- and 24-bit stored levels on a 32-bit texture: every level is
// converted to the texture's pixels, reading no byte past the image's own.
TEST_F(D3D11TextureUploadTest, StoredLevelsOfNarrowerPixelsAreConverted) {
  // Each format has a maker that fills in its colour-format description.
  const struct {
    const char* name;
    int (*make)(ColorFormat*);
  } formats[] = {{"gray 8", MakeColorFormatGray8},
                 {"R5G6B5", MakeColorFormatR5G6B5},
                 {"RGB 8", MakeColorFormatRGB8}};
  for (const auto& format : formats) {
    SCOPED_TRACE(format.name);
    // MakeImage resets the records on each pass, so each format gets fresh textures, and they are
    // released at the end of the pass.
    MakeImage(false, 1, false, 3);
    ASSERT_EQ(Graphics_D3D11_CreateImageTextures(&image_, 0), 0) << LoggedText();
    // Levels of 16 x 8, 8 x 4 and 4 x 2 in a block of exactly their size;
    // pixel (x, y) of level k is white when x + y + k is odd, else black.
    BASEIMAGE color{};
    format.make(&color.format);
    const int bytes = color.format.bytesPerPixel;
    color.width = 16;
    color.height = 8;
    color.pitch = 16 * bytes;
    color.mipCount = 3;
    // The buffer holds exactly 16 x 8 + 8 x 4 + 4 x 2 = 168 pixels of the format's size. An upload
    // reading past the last level would read outside the vector.
    std::vector<uint8_t> pixels((16 * 8 + 8 * 4 + 4 * 2) * static_cast<size_t>(bytes));
    auto white = [](int x, int y, int level) { return (x + y + level) % 2 == 1; };
    size_t at = 0;
    for (int level = 0, w = 16, h = 8; level < 3; ++level, w /= 2, h /= 2)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          for (int b = 0; b < bytes; ++b) pixels[at++] = white(x, y, level) ? 0xFF : 0x00;
    color.pixels = pixels.data();
    const RECT rect{0, 0, 16, 8};
    ASSERT_EQ(Graphics_D3D11_TransferImageToTexture(&rect, 0, 0, &color, nullptr, &tile_, 0, 0),
              0);
    for (int level = 0; level < 3; ++level) {
      Rgba8Image read;
      ASSERT_TRUE(ReadSubresourceRGBA8(Textures().texture, static_cast<UINT>(level), &read));
      // The level widths are 16, 8 and 4.
      ASSERT_EQ(read.width, 16 >> level);
      for (int y = 0; y < read.height; ++y)
        for (int x = 0; x < read.width; ++x) {
          const uint8_t* pixel = &read.pixels[(static_cast<size_t>(y) * read.width + x) * 4];
          const uint8_t value = white(x, y, level) ? 255 : 0;
          ASSERT_EQ(std::vector<uint8_t>(pixel, pixel + 4),
                    (std::vector<uint8_t>{value, value, value, 255}))
              << "level " << level << " pixel " << x << ", " << y;
        }
    }
    Graphics_D3D11_ReleaseImageTextures(&image_);
  }
}

TEST_F(D3D11TextureUploadTest, LevelsAreMadeByHalvingWhenTheImageHoldsNone) {
  MakeImage(false, 1, false, 3);
  // The colour image below has mipCount 0, so the texture's three levels are made by halving level
  // 0.
  ASSERT_EQ(Graphics_D3D11_CreateImageTextures(&image_, 0), 0) << LoggedText();
  // A 16 x 8 image: black left half, white right half.
  BASEIMAGE color{};
  MakeColorFormatARGB8(&color.format);
  color.width = 16;
  color.height = 8;
  color.pitch = 64;
  std::vector<uint32_t> pixels(16 * 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) pixels[y * 16 + x] = x < 8 ? 0xFF000000u : 0xFFFFFFFFu;
  color.pixels = pixels.data();
  const RECT rect{0, 0, 16, 8};
  ASSERT_EQ(Graphics_D3D11_TransferImageToTexture(&rect, 0, 0, &color, nullptr, &tile_, 0, 0), 0);
  Rgba8Image level;
  // Level 2 is 4 x 2, and each of its pixels covers four source columns. Pixel 0 averages columns
  // 0 to 3, all black, and pixel 3 averages columns 12 to 15, all white.
  ASSERT_TRUE(ReadSubresourceRGBA8(Textures().texture, 2, &level));
  ASSERT_EQ(level.width, 4);
  ASSERT_EQ(level.height, 2);
  EXPECT_EQ(level.pixels[0], 0);
  // Byte 3 is pixel 0's alpha, byte 12 is pixel 3's red.
  EXPECT_EQ(level.pixels[3], 255);
  EXPECT_EQ(level.pixels[4 * 3], 255);
  // Part of the texture: the level boxes shift with the destination.
  const RECT part{0, 0, 4, 4};
  ASSERT_EQ(Graphics_D3D11_TransferImageToTexture(&part, 8, 4, &color, nullptr, &tile_, 0, 0), 0);
  ASSERT_TRUE(ReadSubresourceRGBA8(Textures().texture, 1, &level));
  ASSERT_EQ(level.width, 8);
  EXPECT_EQ(level.pixels[(2 * 8 + 4) * 4], 0);    // (4, 2) now from the black part
  EXPECT_EQ(level.pixels[(0 * 8 + 4) * 4], 255);  // (4, 0) untouched
}

// A common buffer that cannot be had fails the upload; only the upload
// that makes levels names the buffer in the log.
TEST_F(D3D11TextureUploadTest, ACommonBufferBeyondItsLimitFailsTheUpload) {
  BASEIMAGE color{};
  MakeColorFormatARGB8(&color.format);
  color.width = 16;
  color.height = 8;
  color.pitch = 64;
  std::vector<uint32_t> pixels(16 * 8);
  color.pixels = pixels.data();
  // 40,000 x 20,000 pixels of four bytes: past the two-gigabyte limit.
  const RECT huge{0, 0, 40000, 20000};
  struct Case {
    const char* name;
    int levels;
    // The two upload functions share this signature, so each case picks one to call.
    int (*upload)(const RECT*, const RECT*, TextureTile*, const BASEIMAGE*, const BASEIMAGE*, int,
                  uint32_t, int);
    std::string logged;
  };
  const Case cases[] = {
      {"no levels", 1, &Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt, ""},
      {"levels", 2, &Graphics_D3D11_BltBmpOrBaseImageToGraph3_MipMapBlt,
       "テクスチャに画像を転送するためのメモリの確保に失敗しました"
       "[Graphics_D3D11_Texture_SetupCommonBuffer]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeImage(false, 1, false, c.levels);
    ASSERT_EQ(Graphics_D3D11_CreateImageTextures(&image_, 0), 0);
    ClearLoggedTexts();
    EXPECT_EQ(c.upload(&huge, &huge, &tile_, &color, nullptr, 0, 0, 0), -1);
    EXPECT_EQ(LoggedText(), c.logged);
    Graphics_D3D11_ReleaseImageTextures(&image_);
  }
}

// The colour keyed into alpha is the image's own, whatever the setting for
// graphs made later says.
TEST_F(D3D11TextureUploadTest, TheImagesOwnTransparentColourBecomesAlpha) {
  MakeImage(false, 1, false, 1);
  // The image keys green, while the setting below asks for blue. Pixel 1, in blue, has to stay
  // opaque.
  image_.transparentColor = 0x00FF00;
  ASSERT_EQ(Graphics_D3D11_CreateImageTextures(&image_, 0), 0);
  // The global setting is set to blue so that a transfer using the setting's colour would make
  // pixel 1, not pixel 0, transparent.
  ASSERT_EQ(SetTransparentColorRGB(0, 0, 255), 0);
  BASEIMAGE color{};
  MakeColorFormatXRGB8(&color.format);
  color.width = 16;
  color.height = 8;
  color.pitch = 64;
  std::vector<uint32_t> pixels(16 * 8, 0x00FF00u);
  pixels[1] = 0x0000FFu;
  color.pixels = pixels.data();
  const RECT rect{0, 0, 16, 8};
  const int keyed = Graphics_D3D11_TransferImageToTexture(&rect, 0, 0, &color, nullptr, &tile_, 2, 0);
  // The setting is restored before the assertion, so a failing check cannot leave the changed
  // colour in place for later tests.
  SetTransparentColorRGB(255, 0, 255);
  ASSERT_EQ(keyed, 0);
  Rgba8Image read;
  ASSERT_TRUE(ReadSubresourceRGBA8(Textures().texture, 0, &read));
  EXPECT_EQ(read.pixels[3], 0) << "the image's colour";
  EXPECT_EQ(read.pixels[4 + 3], 255) << "the setting's colour";
}

TEST_F(D3D11TextureUploadTest, AnImagePartThatLeavesTheImageIsRefused) {
  MakeImage(false, 1, false, 1);
  ASSERT_EQ(Graphics_D3D11_CreateImageTextures(&image_, 0), 0);
  StoredImage small(4, 4, 1, 1);
  // The rectangle reaches (8, 8) in a 4 x 4 image, so the transfer returns -1.
  const RECT rect{2, 2, 8, 8};
  EXPECT_EQ(Graphics_D3D11_TransferImageToTexture(&rect, 0, 0, &small.image, nullptr, &tile_, 0, 0),
            -1);
}

}  // namespace
