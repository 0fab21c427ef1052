/*
 * Checks the BASEIMAGE builders, sub-views, data-size arithmetic and the manager's fixed tables.
 * Builders must round each row up to a multiple of four bytes, refuse sizes that are not positive
 * or that overflow, and leave pixels null when they fail. ReleaseBaseImage must clear the pointer
 * and the size. GetBaseImageDataSize is compared with sizes summed by hand over mip levels and
 * whole compression blocks.
 */
#include "Image/BaseImage.h"

#include <gtest/gtest.h>

#include <climits>

#include "tests/library/Image/ImageTestSupport.h"

namespace {

TEST(BaseImageBuilders, PitchIsRoundedToFourBytes) {
  struct Case {
    int (*build)(int, int, BASEIMAGE*);
    int width, height, pitch, bytes;
  };
  const Case cases[] = {
      {MakeBaseImageRGB8, 3, 1, 12, 3},  {MakeBaseImageRGB8, 4, 2, 12, 3},
      {MakeBaseImageARGB8, 5, 3, 20, 4}, {MakeBaseImageXRGB8, 1, 1, 4, 4},
      {MakeBaseImageARGBF32, 3, 2, 48, 16},
  };
  for (const Case& c : cases) {
    BASEIMAGE image;
    ASSERT_EQ(c.build(c.width, c.height, &image), 0);
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(image.pitch, c.pitch);
    EXPECT_EQ(image.format.bytesPerPixel, c.bytes);
    EXPECT_EQ(image.mipCount, 0);
    EXPECT_EQ(image.cubeFlag, 0);
    ASSERT_NE(image.pixels, nullptr);
    // Writing byte pitch * height - 1 checks that the buffer covers every row in full.
    static_cast<uint8_t*>(image.pixels)[c.pitch * c.height - 1] = 1;  // the whole buffer is ours
    ReleaseBaseImage(&image);
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.width, 0);
  }
}

TEST(BaseImageBuilders, FormatsOfTheSpecialBuilders) {
  BASEIMAGE image;
  ASSERT_EQ(MakeBaseImageARGBF32(2, 2, &image), 0);
  EXPECT_EQ(image.format.kind, 0);
  EXPECT_EQ(image.format.channelCount, 4);
  EXPECT_EQ(image.format.channelBits, 32);
  EXPECT_EQ(image.format.floatFlag, 1);
  EXPECT_EQ(image.format.colorBits, 0);
  ReleaseBaseImage(&image);

  // A last argument of 1 gives the palette format an alpha mask and makes entry 0 opaque. Width 7
  // rounds up to pitch 8.
  ASSERT_EQ(MakeBaseImagePAL8(7, 2, &image, 1), 0);
  EXPECT_EQ(image.pitch, 8);
  EXPECT_EQ(image.format.alphaMask, 0xFF000000u);
  EXPECT_EQ(image.format.palette[0].alpha, 255);
  ReleaseBaseImage(&image);

  ColorFormat format;
  MakeColorFormatR5G6B5(&format);
  ASSERT_EQ(MakeBaseImageOfFormat(3, 3, &format, &image), 0);
  EXPECT_EQ(image.pitch, 8);
  EXPECT_EQ(image.format.redMask, 0xF800u);
  ReleaseBaseImage(&image);
}

TEST(BaseImageBuilders, RefuseSizesThatAreNotPositiveOrDoNotFit) {
  // INT_MAX x 1 and 40000 x 40000 overflow the byte count at four bytes a pixel, so they must fail
  // like the zero and negative sizes.
  const int sizes[][2] = {{0, 5}, {5, 0}, {-1, 5}, {5, -3}, {INT_MAX, 1}, {40000, 40000}};
  for (const auto& size : sizes) {
    BASEIMAGE image;
    EXPECT_EQ(MakeBaseImageARGB8(size[0], size[1], &image), -1) << size[0] << "x" << size[1];
    // image is never initialised, so this checks that the builder itself sets the pointer to null
    // on failure.
    EXPECT_EQ(image.pixels, nullptr);
  }
}

TEST(BaseImageSubView, PointsIntoTheSourceAndRefusesBadRectangles) {
  BASEIMAGE image;
  ASSERT_EQ(MakeBaseImageARGB8(8, 6, &image), 0);
  BASEIMAGE view;
  // Arguments are left, top, right, bottom, with right and bottom exclusive, so 2..5 by 1..6 gives
  // 3 x 5. The view keeps the source pitch and starts 2 pixels of 4 bytes plus one row in.
  ASSERT_EQ(MakeBaseImageSubView(&image, 2, 1, 5, 6, &view), 0);
  EXPECT_EQ(view.width, 3);
  EXPECT_EQ(view.height, 5);
  EXPECT_EQ(view.pitch, image.pitch);
  EXPECT_EQ(view.pixels, static_cast<uint8_t*>(image.pixels) + 2 * 4 + 1 * image.pitch);

  // Each of these is refused: a negative left or top, an empty width (3 to 3) or height (2 to 2),
  // right past 8, and bottom past 6.
  const int bad[][4] = {{-1, 0, 2, 2}, {0, -1, 2, 2}, {3, 0, 3, 2}, {0, 2, 2, 2}, {0, 0, 9, 2}, {0, 0, 2, 7}};
  for (const auto& r : bad) EXPECT_EQ(MakeBaseImageSubView(&image, r[0], r[1], r[2], r[3], &view), -1);

  image.mipCount = 1;
  // One mip level is accepted; two levels, or a compressed kind, are refused.
  EXPECT_EQ(MakeBaseImageSubView(&image, 0, 0, 1, 1, &view), 0);
  image.mipCount = 2;
  EXPECT_EQ(MakeBaseImageSubView(&image, 0, 0, 1, 1, &view), -1);
  image.mipCount = 0;
  image.format.kind = COLOR_FORMAT_KIND_DXT1;
  EXPECT_EQ(MakeBaseImageSubView(&image, 0, 0, 1, 1, &view), -1);
  image.format.kind = 0;
  ReleaseBaseImage(&image);
}

BASEIMAGE Header(int kind, int width, int height, int mipCount, int pitch = 0) {
  // A header with no pixel data, used only for size arithmetic; the pitch counts only for kind 0.
  BASEIMAGE image = image_test::Compressed(kind, width, height, {}, mipCount);
  image.pitch = pitch;
  return image;
}

TEST(BaseImageDataSize, CountsWholeBlocksAndEveryLevel) {
  struct Case {
    BASEIMAGE image;
    int64_t size;
  };
  const Case cases[] = {
      {Header(0, 5, 3, 0, 20), 60},
      {Header(1, 64, 64, 7), 2048 + 512 + 128 + 32 + 8 + 8 + 8},
      {Header(1, 256, 256, 9), 32768 + 8192 + 2048 + 512 + 128 + 32 + 8 + 8 + 8},
      // Partial blocks count whole: 5 x 5 is 2 x 2 blocks.
      {Header(1, 5, 5, 0), 4 * 8},
      {Header(3, 5, 5, 0), 4 * 16},
      {Header(7, 4, 4, 1), 16},
      // The small levels of 16-byte kinds still take a whole block each.
      {Header(5, 8, 8, 4), 4 * 16 + 16 + 16 + 16},
      // Uncompressed levels past the top are stored unpadded: 4x4, 2x2, 1x1.
      {Header(0, 4, 4, 3, 16), 64 + 16 + 4},
      // Each side halves on its own: 8x1, 4x1.
      {Header(0, 8, 1, 2, 32), 32 + 16},
      // A huge level count past 1 x 1 adds one block per level.
      {Header(1, 4, 4, 1000000), 8000000},
  };
  for (const Case& c : cases) EXPECT_EQ(GetBaseImageDataSize(&c.image), c.size);
  BASEIMAGE unknown = Header(8, 4, 4, 0);
  // Kind 8 is not a known kind and gives -1.
  EXPECT_EQ(GetBaseImageDataSize(&unknown), -1);
}

TEST(BaseImageMaxPaletteIndex, ScansOneByteImagesOnly) {
  BASEIMAGE image;
  ASSERT_EQ(MakeBaseImagePAL8(3, 2, &image, 0), 0);
  auto* p = static_cast<uint8_t*>(image.pixels);
  p[0] = 4; p[1] = 9; p[2] = 2;
  p[image.pitch] = 7; p[image.pitch + 1] = 0; p[image.pitch + 2] = 1;
  p[3] = 200;  // row padding is not scanned
  EXPECT_EQ(GetBaseImageMaxPaletteIndex(&image), 9);
  p[image.pitch] = 255;
  EXPECT_EQ(GetBaseImageMaxPaletteIndex(&image), 255);
  ReleaseBaseImage(&image);
  ASSERT_EQ(MakeBaseImageRGB8(2, 2, &image), 0);
  // An image that is not one byte a pixel gives -1.
  EXPECT_EQ(GetBaseImageMaxPaletteIndex(&image), -1);
  ReleaseBaseImage(&image);
}

TEST(BaseImageManager, StartsOnceAndEndsOnce) {
  // A second start and a second end each return -1, so each start pairs with exactly one end.
  EXPECT_EQ(StartBaseImageManager(), 0);
  EXPECT_EQ(StartBaseImageManager(), -1);
  EXPECT_EQ(EndBaseImageManager(), 0);
  EXPECT_EQ(EndBaseImageManager(), -1);
}

TEST(BaseImageManager, Tables) {
  // ClampTable is read at ClampTableOffset + v for v from -512 to 767, and clamps v to 0..255.
  EXPECT_EQ(ClampTable[ClampTableOffset - 512], 0);
  EXPECT_EQ(ClampTable[ClampTableOffset - 1], 0);
  EXPECT_EQ(ClampTable[ClampTableOffset + 0], 0);
  EXPECT_EQ(ClampTable[ClampTableOffset + 137], 137);
  EXPECT_EQ(ClampTable[ClampTableOffset + 255], 255);
  EXPECT_EQ(ClampTable[ClampTableOffset + 767], 255);

  // Each entry is a fixed coefficient times the sample's distance from 128, or from 16 for luma.
  // For example, v = 255 is 127 above 128, and u = 0 is 128 below. The green tables hold the
  // negated product.
  EXPECT_EQ(YuvToRgbTables.vToRed[255], 26148 * 127);
  EXPECT_EQ(YuvToRgbTables.uToGreen[0], 6406 * 128);
  EXPECT_EQ(YuvToRgbTables.vToGreen[200], 13320 * -72);
  EXPECT_EQ(YuvToRgbTables.uToBlue[128], 0);
  EXPECT_EQ(YuvToRgbTables.luma[16], 0);
  EXPECT_EQ(YuvToRgbTables.luma[235], 19070 * 219);

  // PremultiplyTable[a * 256 + c] is a * c / 255, truncated; the two bytes can swap places.
  EXPECT_EQ(PremultiplyTable[200 * 256 + 128], 200 * 128 / 255);
  EXPECT_EQ(PremultiplyTable[128 * 256 + 200], 200 * 128 / 255);
  EXPECT_EQ(PremultiplyTable[255 * 256 + 255], 255);
  // UnpremultiplyTable is indexed by colour * 256 + alpha: colour 100 over alpha 200 gives 127,
  // colour 200 over alpha 100 clamps to 255, and alpha 0 gives 0.
  EXPECT_EQ(UnpremultiplyTable[100 * 256 + 0], 0);
  EXPECT_EQ(UnpremultiplyTable[100 * 256 + 200], 127);
  EXPECT_EQ(UnpremultiplyTable[200 * 256 + 100], 255);
}

}  // namespace
