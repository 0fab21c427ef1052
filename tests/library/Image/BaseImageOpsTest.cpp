/*
 * Exercises the pixel operations on BASEIMAGE: whole and rectangular fills, circle drawing, flips,
 * pixel reads and writes, and the half-float conversions. OwnedImage allocates an image of a given
 * size and format with every byte set to a fill value, so any byte that still holds that value was
 * never written. Drawn shapes on palette images are compared as text pictures, row by row.
 * Compressed images get their own checks, because most operations return without writing to them
 * while the per-channel pixel reader decodes them in place first.
 */
#include "Image/BaseImageOps.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/library/Image/ImageTestSupport.h"

namespace {

using namespace image_test;

// The one-byte palette format used by the drawing tests; index 7 of this palette reads back as red
// 255 with alpha 0, which the nearest-colour checks rely on.
ColorFormat Pal8() {
  ColorFormat format;
  MakeColorFormatPAL8(&format, 0);
  return format;
}

// One-byte image drawn as text: '.' for 0, 'X' for anything else.
std::vector<std::string> Picture(OwnedImage& image) {
  std::vector<std::string> rows;
  for (int y = 0; y < image->height; ++y) {
    std::string row;
    for (int x = 0; x < image->width; ++x) row += *image.At(x, y) ? 'X' : '.';
    rows.push_back(row);
  }
  return rows;
}

TEST(FillBaseImage, EveryPixelGetsTheFormatsValue) {
  OwnedImage argb(3, 2, kArgb8, 0xEE);
  // Arguments are red, green, blue, alpha, and alpha takes the top byte, so 1, 2, 3, 4 becomes
  // 0x04010203.
  ASSERT_EQ(FillBaseImage(argb.get(), 1, 2, 3, 4), 0);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(Load32(argb.At(x, y)), 0x04010203u);
  }
  OwnedImage rgb(3, 2, kRgb8, 0xEE);
  ASSERT_EQ(FillBaseImage(rgb.get(), 0x10, 0x20, 0x30, 0), 0);
  // RGB8 stores blue first and red last, so byte 0 holds 0x30 and byte 2 holds 0x10.
  EXPECT_EQ(rgb.At(2, 1)[0], 0x30);
  EXPECT_EQ(rgb.At(2, 1)[2], 0x10);
  // Three pixels of three bytes use 9 bytes and the pitch rounds up to 12, so byte 9 of a row is
  // padding and must keep 0xEE.
  EXPECT_EQ(rgb.Row(1)[9], 0xEE);  // row padding is not a pixel
  // A palette image takes the red argument as the index itself.
  OwnedImage palette(4, 2, Pal8(), 0);
  ASSERT_EQ(FillBaseImage(palette.get(), 7, 200, 100, 50), 0);
  EXPECT_EQ(*palette.At(3, 1), 7);
  EXPECT_EQ(*palette.At(0, 0), 7);
}

TEST(FillBaseImage, RectanglesAreClippedAndBadOnesRefused) {
  OwnedImage image(4, 3, kR5G6B5, 0);
  // Arguments are x, y, width, height. x = -2 with width 4 covers -2..1 and clips to 0..1, and y =
  // 1 with height 10 clips to rows 1..2. White in 5-6-5 is 0xFFFF.
  ASSERT_EQ(FillBaseImageRect(image.get(), -2, 1, 4, 10, 255, 255, 255, 0), 0);
  const uint16_t expected[3][4] = {{0, 0, 0, 0}, {0xFFFF, 0xFFFF, 0, 0}, {0xFFFF, 0xFFFF, 0, 0}};
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(Load16(image.At(x, y)), expected[y][x]) << x << "," << y;
  }
  // A rectangle wholly right of or below the image, or one with zero or negative size, returns -1
  // instead of clipping to nothing.
  EXPECT_EQ(FillBaseImageRect(image.get(), 4, 0, 1, 1, 0, 0, 0, 0), -1);
  EXPECT_EQ(FillBaseImageRect(image.get(), 0, 3, 1, 1, 0, 0, 0, 0), -1);
  EXPECT_EQ(FillBaseImageRect(image.get(), 0, 0, 0, 1, 0, 0, 0, 0), -1);
  EXPECT_EQ(FillBaseImageRect(image.get(), 0, 0, 1, -1, 0, 0, 0, 0), -1);
  // The refused calls must leave the earlier fill as it was.
  EXPECT_EQ(Load16(image.At(0, 1)), 0xFFFF);
}

TEST(FillBaseImage, CompressedImagesAreLeftAlone) {
  // Blocks are not pixels: a fill by pixel would run past them.
  BASEIMAGE image = Compressed(COLOR_FORMAT_KIND_DXT1, 8, 8, std::vector<uint8_t>(32, 0));
  EXPECT_EQ(FillBaseImage(&image, 1, 2, 3, 4), 0);
  EXPECT_EQ(FillBaseImageRect(&image, 0, 0, 8, 8, 1, 2, 3, 4), 0);
  EXPECT_EQ(DrawCircleOnBaseImage(&image, 4, 4, 3, 1, 2, 3, 4, 1), 0);
  EXPECT_EQ(FlipBaseImageHorizontal(&image), 0);
  // Vertical flip is the only operation here that returns -1 on a compressed image; the others
  // return 0 without writing.
  EXPECT_EQ(FlipBaseImageVertical(&image), -1);
  // The ARGB8 reader does not decode blocks, so it returns 0 and the last block byte stays 0.
  EXPECT_EQ(GetBaseImagePixelARGB8(&image, 0, 0), 0u);
  EXPECT_EQ(static_cast<uint8_t*>(image.pixels)[31], 0);
  ReleaseBaseImage(&image);
}

struct CircleCase {
  int size, radius, fill;
  std::vector<std::string> picture;
};

TEST(DrawCircleOnBaseImage, OutlinesAndFills) {
  const CircleCase cases[] = {
      {3, 0, 0, {"...", ".X.", "..."}},
      {3, 1, 0, {".X.", "X.X", ".X."}},
      {5, 2, 0, {".XXX.", "X...X", "X...X", "X...X", ".XXX."}},
      {7, 3, 0, {"..XXX..", ".X...X.", "X.....X", "X.....X", "X.....X", ".X...X.", "..XXX.."}},
      {3, 0, 1, {"...", ".X.", "..."}},
      {3, 1, 1, {".X.", "XXX", ".X."}},
      {5, 2, 1, {".XXX.", "XXXXX", "XXXXX", "XXXXX", ".XXX."}},
      {7, 3, 1, {"..XXX..", ".XXXXX.", "XXXXXXX", "XXXXXXX", "XXXXXXX", ".XXXXX.", "..XXX.."}},
  };
  for (const CircleCase& c : cases) {
    OwnedImage image(c.size, c.size, Pal8(), 0);
    // The centre is the middle pixel, size / 2. White on the palette image lands on a nonzero
    // index, which Picture draws as X.
    ASSERT_EQ(DrawCircleOnBaseImage(image.get(), c.size / 2, c.size / 2, c.radius, 255, 255, 255, 0, c.fill), 0);
    EXPECT_EQ(Picture(image), c.picture) << "radius " << c.radius << " fill " << c.fill;
  }
}

TEST(DrawCircleOnBaseImage, CentreOutsideTheImageDrawsTheVisiblePart) {
  for (int fill = 0; fill < 2; ++fill) {
    OwnedImage image(4, 4, Pal8(), 0);
    // With the centre at x = -1 and radius 3, the right edge reaches x = 2, so only columns 0..2
    // are drawn, and the bottom row bends in to column 1.
    ASSERT_EQ(DrawCircleOnBaseImage(image.get(), -1, 1, 3, 255, 255, 255, 0, fill), 0);
    const std::vector<std::string> outline = {"..X.", "..X.", "..X.", ".X.."};
    const std::vector<std::string> filled = {"XXX.", "XXX.", "XXX.", "XX.."};
    EXPECT_EQ(Picture(image), fill ? filled : outline);
  }
  // The colour is the format's value; a one-byte image stores the nearest index.
  OwnedImage argb(3, 3, kArgb8, 0);
  // Radius 0 sets only the centre pixel, using the same channel layout as a fill: 0x04010203.
  ASSERT_EQ(DrawCircleOnBaseImage(argb.get(), 1, 1, 0, 1, 2, 3, 4, 0), 0);
  EXPECT_EQ(Load32(argb.At(1, 1)), 0x04010203u);
  OwnedImage palette(3, 3, Pal8(), 0);
  ASSERT_EQ(DrawCircleOnBaseImage(palette.get(), 1, 1, 0, 255, 0, 0, 0, 1), 0);
  EXPECT_EQ(*palette.At(1, 1), 7);
}

TEST(FlipBaseImage, SwapsRowsOrColumns) {
  // Each byte gets y * 16 + x * 4 + k, so its value tells which row, column and channel it started
  // in.
  OwnedImage image(3, 2, kRgb8, 0);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      for (int k = 0; k < 3; ++k) image.At(x, y)[k] = static_cast<uint8_t>(y * 16 + x * 4 + k);
    }
  }
  ASSERT_EQ(FlipBaseImageHorizontal(image.get()), 0);
  // Pixel (0,0) now holds old pixel (2,0), whose bytes are 8, 9, 10; the byte order inside a pixel
  // is kept.
  EXPECT_EQ(image.At(0, 0)[0], 8);
  EXPECT_EQ(image.At(0, 0)[2], 10);
  EXPECT_EQ(image.At(1, 0)[1], 5);
  EXPECT_EQ(image.At(2, 1)[0], 16);
  ASSERT_EQ(FlipBaseImageVertical(image.get()), 0);
  // The vertical flip swaps rows, so (0,0) gets what was at (0,1), the original (2,1): 16 + 8 =
  // 24.
  EXPECT_EQ(image.At(0, 0)[0], 24);
  EXPECT_EQ(image.At(2, 1)[0], 0);

  OwnedImage column(1, 3, kArgb8, 0x11);
  EXPECT_EQ(FlipBaseImageHorizontal(column.get()), 0);
  EXPECT_EQ(Load32(column.At(0, 2)), 0x11111111u);
  // Zero-initialised means null pixels and width 0, so the flip returns -1 even though a height is
  // set.
  BASEIMAGE empty{};
  MakeColorFormatARGB8(&empty.format);
  empty.height = 5;
  EXPECT_EQ(FlipBaseImageHorizontal(&empty), -1);
}

TEST(BaseImagePixelArgb8, PlacesChannelsAtTheTopOfTheirBytes) {
  struct Case {
    ColorFormat format;
    uint32_t pixel;
    uint32_t expected;
  };
  // Worked 2-10-10-10 case: 0xBFF01001 has alpha field 2, which becomes 0x80, and red 0x3FF, which
  // becomes 0xFF. Green 0x004 and blue 0x001 lose their low two bits and become 0x01 and 0.
  // Formats with no alpha mask read alpha 0.
  const Case cases[] = {
      {kR5G6B5, 0xF81F, 0x00F800F8},
      {Packed(16, 0xF00, 0xF0, 0xF, 0xF000), 0x8F31, 0x80F03010},
      {kXrgb8, 0xFF123456, 0x00123456},
      {kArgb8, 0x80123456, 0x80123456},
      {Packed(32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000), 0xBFF01001, 0x80FF0100},
  };
  for (const Case& c : cases) {
    OwnedImage image(2, 1, c.format, 0);
    std::memcpy(image.At(1, 0), &c.pixel, c.format.bytesPerPixel);
    EXPECT_EQ(GetBaseImagePixelARGB8(image.get(), 1, 0), c.expected);
  }
  OwnedImage palette(1, 1, Pal8(), 0);
  EXPECT_EQ(GetBaseImagePixelARGB8(palette.get(), 0, 0), 0u);
}

TEST(BaseImagePixel, ReadsEveryKindOfFormat) {
  int r, g, b, a;
  OwnedImage palette(2, 1, Pal8(), 0x07);
  ASSERT_EQ(GetBaseImagePixel(palette.get(), 1, 0, &r, &g, &b, &a), 0);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 0);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(a, 0);

  OwnedImage rgb(2, 1, kRgb8, 0);
  rgb.At(1, 0)[0] = 0x30;
  rgb.At(1, 0)[2] = 0x10;
  a = 99;
  // Null channel pointers are skipped. RGB8 has no alpha, so a keeps 99.
  ASSERT_EQ(GetBaseImagePixel(rgb.get(), 1, 0, &r, nullptr, &b, &a), 0);
  EXPECT_EQ(r, 0x10);
  EXPECT_EQ(b, 0x30);
  EXPECT_EQ(a, 99);

  // Float channels: x 255 truncated, out of range kept (saturated only at the
  // int limits), NaN read as 0.
  OwnedImage floats(1, 1, PerChannel(4, 32, 1), 0);
  const float values[4] = {2.0f, -0.5f, std::numeric_limits<float>::quiet_NaN(), 1e30f};
  std::memcpy(floats.At(0, 0), values, 16);
  ASSERT_EQ(GetBaseImagePixel(floats.get(), 0, 0, &r, &g, &b, &a), 0);
  // The floats multiply by 255: 2.0 gives 510, -0.5 gives -127.5 and truncates to -127, and 1e30
  // saturates to INT_MAX.
  EXPECT_EQ(r, 510);
  EXPECT_EQ(g, -127);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(a, INT_MAX);

  // Half floats; channels past the count are left alone.
  OwnedImage halves(1, 1, PerChannel(2, 16, 1), 0);
  const uint16_t half[2] = {0x3800, 0xBC00};
  std::memcpy(halves.At(0, 0), half, 4);
  b = a = 42;
  ASSERT_EQ(GetBaseImagePixel(halves.get(), 0, 0, &r, &g, &b, &a), 0);
  // 0x3800 is 0.5, so 127.5 truncates to 127; 0xBC00 is -1.0, so -255.
  EXPECT_EQ(r, 127);
  EXPECT_EQ(g, -255);
  EXPECT_EQ(b, 42);

  ColorFormat eightBitFloat = PerChannel(4, 8, 1);
  OwnedImage odd(1, 1, eightBitFloat, 0);
  EXPECT_EQ(GetBaseImagePixel(odd.get(), 0, 0, &r, &g, &b, &a), -1);
}

TEST(BaseImagePixel, RefusesPixelsOutsideTheImage) {
  OwnedImage image(3, 2, kArgb8, 0);
  int r;
  // x must lie in 0..width-1 and y in 0..height-1; the last pixel, (2,1), is accepted.
  EXPECT_EQ(GetBaseImagePixel(image.get(), -1, 0, &r, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(GetBaseImagePixel(image.get(), 3, 0, &r, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(GetBaseImagePixel(image.get(), 0, 2, &r, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(SetBaseImagePixel(image.get(), 0, -1, 1, 2, 3, 4), -1);
  EXPECT_EQ(GetBaseImagePixel(image.get(), 2, 1, &r, nullptr, nullptr, nullptr), 0);
}

TEST(BaseImagePixel, SetThenGet) {
  int r, g, b, a;
  OwnedImage argb(2, 2, kArgb8, 0);
  ASSERT_EQ(SetBaseImagePixel(argb.get(), 1, 1, 10, 20, 30, 40), 0);
  ASSERT_EQ(GetBaseImagePixel(argb.get(), 1, 1, &r, &g, &b, &a), 0);
  EXPECT_EQ(r, 10);
  EXPECT_EQ(g, 20);
  EXPECT_EQ(b, 30);
  EXPECT_EQ(a, 40);

  OwnedImage r5g6b5(2, 2, kR5G6B5, 0);
  ASSERT_EQ(SetBaseImagePixel(r5g6b5.get(), 0, 1, 200, 0, 0, 0), 0);
  ASSERT_EQ(GetBaseImagePixel(r5g6b5.get(), 0, 1, &r, &g, &b, &a), 0);
  // Red 200 keeps its top five bits, 25, and reads back as 25 * 255 / 31 = 205, so the round trip
  // is not exact.
  EXPECT_EQ(r, 205);

  OwnedImage palette(2, 1, Pal8(), 0);
  ASSERT_EQ(SetBaseImagePixel(palette.get(), 1, 0, 255, 0, 0, 0), 0);
  EXPECT_EQ(*palette.At(1, 0), 7);

  OwnedImage floats(1, 1, PerChannel(4, 32, 1), 0);
  ASSERT_EQ(SetBaseImagePixel(floats.get(), 0, 0, 51, 255, 0, 510), 0);
  float values[4];
  std::memcpy(values, floats.At(0, 0), 16);
  // Float writes divide by 255: 51 gives 0.2, and 510 gives 2.0 with no clamp.
  EXPECT_EQ(values[0], 51.0f / 255.0f);
  EXPECT_EQ(values[1], 1.0f);
  EXPECT_EQ(values[3], 2.0f);

  OwnedImage halves(1, 1, PerChannel(1, 16, 1), 0);
  ASSERT_EQ(SetBaseImagePixel(halves.get(), 0, 0, 255, 0, 0, 0), 0);
  EXPECT_EQ(Load16(halves.At(0, 0)), 0x3C00);
}

TEST(BaseImagePixel, CompressedImagesAreDecodedFirst) {
  BASEIMAGE image = Compressed(COLOR_FORMAT_KIND_DXT1, 4, 4, {0x1F, 0x00, 0x1F, 0x00, 0, 0, 0, 0});  // blue
  int r, g, b, a;
  ASSERT_EQ(GetBaseImagePixel(&image, 3, 3, &r, &g, &b, &a), 0);
  // The read replaces the image with its decoded form, so the format kind is 0 afterwards.
  EXPECT_EQ(image.format.kind, 0);
  EXPECT_EQ(b, 255);
  EXPECT_EQ(a, 255);
  ReleaseBaseImage(&image);
}

// Exponents 0 and 31 are handled like any other exponent: 0x7C00 is 65536 rather than infinity,
// 0x8000 is -2^-15, and 0x0001 is 2^-15 times (1 + 1/1024).
TEST(HalfFloat, RebasesTheExponentWithoutSpecialCases) {
  const struct {
    uint16_t half;
    float value;
  } toFloat[] = {{0x0000, 0.0f}, {0x3C00, 1.0f}, {0xC000, -2.0f}, {0x3800, 0.5f}, {0x8000, -std::ldexp(1.0f, -15)},
                 {0x7C00, 65536.0f}, {0x0001, std::ldexp(1.0f, -15) * (1.0f + 1.0f / 1024)}};
  for (const auto& c : toFloat) EXPECT_EQ(ConvertHalfToFloat(c.half), c.value) << std::hex << c.half;

  const struct {
    float value;
    uint16_t half;
  } toHalf[] = {{1.0f, 0x3C00}, {-2.0f, 0xC000}, {0.0f, 0x0000}, {-0.0f, 0x0000}, {std::ldexp(1.0f, -16), 0},
                {-std::ldexp(1.0f, -16), 0}, {65536.0f, 0x7C00}, {131072.0f, 0x7C00}, {0.1f, 0x2E66},
                {1.0f + 1.0f / 4096, 0x3C00}};
  for (const auto& c : toHalf) EXPECT_EQ(ConvertFloatToHalf(c.value), c.half) << c.value;
  for (uint32_t h = 1; h < 0x10000; ++h) {
    ASSERT_EQ(ConvertFloatToHalf(ConvertHalfToFloat(static_cast<uint16_t>(h))), h) << std::hex << h;
  }
}

}  // namespace
