/*
 * Tests ConvertColorFormatBlt, the routine that converts a rectangle of pixels from one
 * ColorFormat into another, along with DownsampleHalfBlt, BlitBaseImage, ClearBaseImageRect and
 * ConvertBaseImageToPremultipliedAlpha. Convert wraps the routine's long argument list, taking its
 * options from a Call whose fields default to off. PairCases pins exact bytes for single rows of
 * many format pairs. Reference writes the packed-format rule out per pixel, and two randomised
 * tests compare the routine's output against it: one across source kinds and options, one over
 * widths and byte offsets around the routine's wide steps. The later tests work on whole images
 * built with OwnedImage, Compressed and the image_test formats.
 */
#include "Image/ColorConvert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Image/PixelMath.h"
#include "tests/library/Image/ImageTestSupport.h"

namespace {

using namespace image_test;

const ColorFormat kA1R5G5B5 = Packed(16, 0x7C00, 0x3E0, 0x1F, 0x8000);
// A PerChannel third argument of 1 marks the float and half formats, as the float comparisons and
// the half cases below show.
const ColorFormat kArgbF32 = PerChannel(4, 32, 1);
const ColorFormat kR32F = PerChannel(1, 32, 1);
const ColorFormat kHalf4 = PerChannel(4, 16, 1);
const ColorFormat kR16F = PerChannel(1, 16, 1);
const ColorFormat kU16x4 = PerChannel(4, 16, 0);
const ColorFormat kU16x2 = PerChannel(2, 16, 0);
const ColorFormat kL8 = PerChannel(1, 8, 0);
const ColorFormat kA8L8 = PerChannel(2, 8, 0);

// Changes one entry of a Palette8 format and passes alphaFlag through to it.
ColorFormat PaletteWithEntry(int index, PaletteEntry entry, int alphaFlag) {
  ColorFormat format = Palette8(alphaFlag);
  format.palette[index] = entry;
  return format;
}

// The options of one call; all off by default.
struct Call {
  int destX = 0;
  int destY = 0;
  int mirror = 0;
  int keyToAlpha = 0;
  // With keyToAlpha the key is read as 0xRRGGBB (Reference::Convert splits it that way); with skip
  // it is compared against the raw source pixel or palette index.
  uint32_t key = 0;
  // A CONVERT_DITHER_* mode, as in the dither test.
  int dither = 0;
  int alphaOnly = 0;
  int redToAlpha = 0;
  int skip = 0;
  int remap = 0;
  // An optional separate alpha image in alphaFormat; its red gives the destination alpha.
  const std::vector<uint8_t>* alpha = nullptr;
  const ColorFormat* alphaFormat = nullptr;
  int alphaPitch = 0;
};

// Converts a source of `rows` rows, all its pixels, into a destination filled
// with 0xEE that is `destPixels` pixels wide.
int Convert(std::vector<uint8_t>& dest, const ColorFormat& destFormat, int destPitch,
        const std::vector<uint8_t>& source, const ColorFormat& sourceFormat, int width, int rows,
        const Call& call = {}) {
  // The source pitch is the buffer size divided by rows, so a source must hold whole rows with no
  // trailing bytes: three ARGB8 pixels on one row give a pitch of 12.
  const int sourcePitch = static_cast<int>(source.size()) / rows;
  // The rectangle is left, top, right, bottom: a right at or before the left, or a bottom at the
  // top, is empty.
  const int rect[4] = {0, 0, width, rows};
  return ConvertColorFormatBlt(dest.data(), destPitch, &destFormat, source.data(), sourcePitch,
                               &sourceFormat, call.alpha ? call.alpha->data() : nullptr,
                               call.alphaPitch, call.alphaFormat, call.destX, call.destY, rect,
                               call.mirror, call.keyToAlpha, call.key, call.dither, call.alphaOnly,
                               call.redToAlpha, call.skip, call.remap);
}

// One row: every source pixel converted, the destination bytes compared.
struct PairCase {
  std::string name;
  ColorFormat source;
  ColorFormat dest;
  std::vector<uint8_t> sourceBytes;
  std::vector<uint8_t> expected;
};

std::vector<PairCase> PairCases() {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Expected bytes show narrowing drops low bits and widening scales with truncation: ARGB8 0x7F
  // green to 6 bits is 0x7F >> 2 = 31, while 5-bit blue 16 widens to 16 x 255 / 31 = 131 (0x83).
  // Float channels are stored red, green, blue, alpha; out-of-range floats clamp and NaN gives 0.
  return {
      {"R5G6B5 to ARGB8", kR5G6B5, kArgb8, BytesOf<uint16_t>({0xFFFF, 0xF800, 0x07E0, 0x0010}),
       BytesOf<uint32_t>({0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00, 0xFF000083})},
      {"ARGB8 to R5G6B5", kArgb8, kR5G6B5, BytesOf<uint32_t>({0x80FF7F3F, 0x00000000, 0xFF080408}),
       BytesOf<uint16_t>({0xFBE7, 0x0000, 0x0821})},
      {"XRGB8 to ARGB8", kXrgb8, kArgb8, BytesOf<uint32_t>({0x00123456, 0xAB000000}),
       BytesOf<uint32_t>({0xFF123456, 0xFF000000})},
      {"ARGB8 to XRGB8", kArgb8, kXrgb8, BytesOf<uint32_t>({0x40123456}), BytesOf<uint32_t>({0xFF123456})},
      {"RGB8 to ARGB8", kRgb8, kArgb8, Bytes24({0x123456}), BytesOf<uint32_t>({0xFF123456})},
      {"ARGB8 to RGB8", kArgb8, kRgb8, BytesOf<uint32_t>({0x80123456}), Bytes24({0x123456})},
      {"ARGB8 to BGR8", kArgb8, kBgr8, BytesOf<uint32_t>({0x80123456}), Bytes24({0x563412})},
      {"ARGB8 to ABGR8", kArgb8, kAbgr8, BytesOf<uint32_t>({0x80123456}), BytesOf<uint32_t>({0x80563412})},
      {"X1R5G5B5 to R5G6B5", kX1R5G5B5, kR5G6B5, BytesOf<uint16_t>({0x7FFF, 0x0200, 0x8000}),
       BytesOf<uint16_t>({0xFFFF, 0x0400, 0x0000})},
      {"R5G6B5 to X1R5G5B5", kR5G6B5, kX1R5G5B5, BytesOf<uint16_t>({0x07E0}), BytesOf<uint16_t>({0x83E0})},
      {"A4R4G4B4 to ARGB8", kA4R4G4B4, kArgb8, BytesOf<uint16_t>({0x8F31}), BytesOf<uint32_t>({0x88FF3311})},
      {"ARGB8 to A1R5G5B5", kArgb8, kA1R5G5B5, BytesOf<uint32_t>({0x80FFFFFF, 0x7F000000}),
       BytesOf<uint16_t>({0xFFFF, 0x0000})},
      {"A2R10G10B10 to ARGB8", kA2R10G10B10, kArgb8, BytesOf<uint32_t>({0xFFF80001}),
       BytesOf<uint32_t>({0xFFFF8000})},
      {"ARGB8 to A2R10G10B10", kArgb8, kA2R10G10B10, BytesOf<uint32_t>({0x40FF8001}),
       BytesOf<uint32_t>({0x7FF80404})},
      {"PAL8 to R5G6B5", Palette8(0), kR5G6B5, {0xFF, 0x07, 0x38}, BytesOf<uint16_t>({0xFFFF, 0xF800, 0x07EA})},
      {"PAL8 to X1R5G5B5", Palette8(0), kX1R5G5B5, {0x07}, BytesOf<uint16_t>({0xFC00})},
      {"PAL8 to ARGB8", Palette8(0), kArgb8, {0x01}, BytesOf<uint32_t>({0xFF240000})},
      {"PAL8 alpha entries to ARGB8", PaletteWithEntry(5, {1, 2, 3, 0x80}, 1), kArgb8, {0, 5},
       BytesOf<uint32_t>({0xFF000000, 0x80030201})},
      {"Gray8 to RGB8", kGray8, kRgb8, {200}, {200, 200, 200}},
      {"float to ARGB8", kArgbF32, kArgb8, BytesOf<float>({0.5f, 1.5f, -1.0f, nan}),
       BytesOf<uint32_t>({0x007FFF00})},
      {"float to 16 per channel", kArgbF32, kU16x4, BytesOf<float>({0.5f, 1.5f, 0.0f, 1.0f}),
       BytesOf<uint16_t>({32767, 65535, 0, 65535})},
      {"ARGB8 to float", kArgb8, kArgbF32, BytesOf<uint32_t>({0x33FF0080}),
       BytesOf<float>({1.0f, 0.0f, 128.0f / 255.0f, 51.0f / 255.0f})},
      {"R5G6B5 to float, missing alpha full", kR5G6B5, kArgbF32, BytesOf<uint16_t>({0xF800}),
       BytesOf<float>({1.0f, 0.0f, 0.0f, 1.0f})},
      {"16 per channel to ARGB8", kU16x4, kArgb8, BytesOf<uint16_t>({0x1234, 0xFFFF, 0x00FF, 0x8000}),
       BytesOf<uint32_t>({0x8012FF00})},
      {"ARGB8 to two 16-bit channels", kArgb8, kU16x2, BytesOf<uint32_t>({0x00FF8000}),
       BytesOf<uint16_t>({0xFFFF, 0x8080})},
      {"16 per channel to float", kU16x2, kArgbF32, BytesOf<uint16_t>({65535, 0}),
       BytesOf<float>({1.0f, 0.0f, 1.0f, 1.0f})},
      {"half to ARGB8", kHalf4, kArgb8, BytesOf<uint16_t>({0x3800, 0x3C00, 0x0000, 0x3C00}),
       BytesOf<uint32_t>({0xFF7FFF00})},
      {"ARGB8 to half", kArgb8, kHalf4, BytesOf<uint32_t>({0xFF00FF00}),
       BytesOf<uint16_t>({0x0000, 0x3C00, 0x0000, 0x3C00})},
      {"one float channel, missing channels full", kR32F, kArgb8, BytesOf<float>({0.2f}),
       BytesOf<uint32_t>({0xFF33FFFF})},
      {"half to float", kR16F, kR32F, BytesOf<uint16_t>({0xC000}), BytesOf<float>({-2.0f})},
      {"float to half", kR32F, kR16F, BytesOf<float>({1.0f}), BytesOf<uint16_t>({0x3C00})},
      {"float copy keeps the bits", kArgbF32, kArgbF32, BytesOf<float>({nan, -0.0f, 2.5f, 1e30f}),
       BytesOf<float>({nan, -0.0f, 2.5f, 1e30f})},
      {"L8 to L8", kL8, kL8, {1, 2, 3}, {1, 2, 3}},
      {"L8 to two channels", kL8, kA8L8, {7, 9}, {7, 7, 9, 9}},
      {"L8 to ARGB8", kL8, kArgb8, {0x5A}, {0x5A, 0x5A, 0x5A, 0x5A}},
      {"two channels to ABGR8", kA8L8, kAbgr8, {0x10, 0x20}, {0x10, 0x20, 0x10, 0x20}},
      {"L8 to R5G6B5 by its red", kL8, kR5G6B5, {0xFF}, BytesOf<uint16_t>({0xF800})},
  };
}

// Each case converts one row and must write exactly the expected bytes and nothing past them.
TEST(ConvertColorFormatBlt, FormatPairsGiveExactBytes) {
  for (const PairCase& c : PairCases()) {
    SCOPED_TRACE(c.name);
    // Per-channel formats give their bytesPerPixel; the others give colorBits / 8, which is 1 for
    // the palette formats.
    const int sourceBytes = c.source.channelCount ? c.source.bytesPerPixel : c.source.colorBits / 8;
    const int width = static_cast<int>(c.sourceBytes.size()) / sourceBytes;
    // Four spare 0xEE bytes follow the row to catch a write past its end; with one row the pitch
    // is just the buffer size.
    std::vector<uint8_t> dest(c.expected.size() + 4, 0xEE);
    ASSERT_EQ(Convert(dest, c.dest, static_cast<int>(dest.size()), c.sourceBytes, c.source, width, 1), 0);
    std::vector<uint8_t> written(dest.begin(), dest.begin() + c.expected.size());
    // Float destinations with 32-bit channels are checked channel by channel.
    if (c.dest.floatFlag && c.dest.channelBits == 32) {
      // Compare as floats so NaN payloads need not match.
      for (size_t i = 0; i < written.size(); i += 4) {
        float got, want;
        std::memcpy(&got, &written[i], 4);
        std::memcpy(&want, &c.expected[i], 4);
        if (std::isnan(want)) {
          EXPECT_TRUE(std::isnan(got));
        } else {
          EXPECT_EQ(got, want) << "channel " << i / 4;
        }
      }
    } else {
      EXPECT_EQ(written, c.expected);
    }
    EXPECT_EQ(dest[c.expected.size()], 0xEE) << "wrote past the row";
  }
}

// Empty rectangles, a DXT1 format on either side and a 12-bit packed format must give -1.
TEST(ConvertColorFormatBlt, RefusesEmptyRectanglesAndFormatsItCannotRead) {
  std::vector<uint8_t> dest(64, 0), source(64, 0);
  const int empty[][4] = {{0, 0, 0, 1}, {0, 0, 1, 0}, {2, 0, 1, 1}};
  for (const auto& rect : empty) {
    EXPECT_EQ(ConvertColorFormatBlt(dest.data(), 16, &kArgb8, source.data(), 16, &kArgb8, nullptr, 0,
                                    nullptr, 0, 0, rect, 0, 0, 0, 0, 0, 0, 0, 0),
              -1);
  }
  ColorFormat dxt1 = kArgb8;
  dxt1.kind = COLOR_FORMAT_KIND_DXT1;
  EXPECT_EQ(Convert(dest, kArgb8, 16, source, dxt1, 2, 1), -1);
  EXPECT_EQ(Convert(dest, dxt1, 16, source, kArgb8, 2, 1), -1);
  ColorFormat twelveBits = Packed(12, 0xF00, 0xF0, 0xF, 0);
  EXPECT_EQ(Convert(dest, kArgb8, 16, source, twelveBits, 2, 1), -1);
  // None of the refused calls may write to the destination.
  EXPECT_EQ(dest, std::vector<uint8_t>(64, 0));
}

// destX 10 is byte 40 for 4-byte pixels and byte 20 for 2-byte ones.
TEST(ConvertColorFormatBlt, MirrorWritesRowsRightToLeft) {
  // ABC at x = 10 becomes C, B, A at 10, 11, 12: a plain copy and a conversion.
  const std::vector<uint8_t> source = BytesOf<uint32_t>({0xFF0000AA, 0xFF0000BB, 0xFF0000CC});
  std::vector<uint8_t> dest(16 * 4, 0);
  Call call;
  call.destX = 10;
  call.mirror = 1;
  ASSERT_EQ(Convert(dest, kArgb8, 64, source, kArgb8, 3, 1, call), 0);
  EXPECT_EQ(Load32(&dest[40]), 0xFF0000CCu);
  EXPECT_EQ(Load32(&dest[44]), 0xFF0000BBu);
  EXPECT_EQ(Load32(&dest[48]), 0xFF0000AAu);
  std::vector<uint8_t> dest16(16 * 2, 0);
  ASSERT_EQ(Convert(dest16, kR5G6B5, 32, source, kArgb8, 3, 1, call), 0);
  // The mirrored first destination pixel is source C; its blue 0xCC narrows to 0xCC >> 3 and red
  // and green are 0.
  EXPECT_EQ(Load16(&dest16[20]), 0xCC >> 3);
  EXPECT_EQ(Load16(&dest16[24]), 0xAA >> 3);
  // Float rows are mirrored too.
  const std::vector<uint8_t> floats = BytesOf<float>({1, 2, 3});
  std::vector<uint8_t> destFloats(12, 0);
  call.destX = 0;
  ASSERT_EQ(Convert(destFloats, kR32F, 12, floats, kR32F, 3, 1, call), 0);
  EXPECT_EQ(destFloats, BytesOf<float>({3, 2, 1}));
}

// Pixels matching the key get alpha 0 and the rest get full alpha.
TEST(ConvertColorFormatBlt, TransparentColourBecomesAlpha) {
  Call call;
  call.keyToAlpha = 1;
  call.key = 0xFF00FF;
  // X bits do not take part in the comparison.
  const std::vector<uint8_t> xrgb = BytesOf<uint32_t>({0x00FF00FF, 0xFFFF00FF, 0x00FF00FE, 0x00000000});
  std::vector<uint8_t> dest(16, 0);
  ASSERT_EQ(Convert(dest, kArgb8, 16, xrgb, kXrgb8, 4, 1, call), 0);
  EXPECT_EQ(dest, BytesOf<uint32_t>({0x00FF00FF, 0x00FF00FF, 0xFFFF00FE, 0xFF000000}));

  // A 16-bit source compares in its own units: magenta is 0xF81F, and 0xF81E is not.
  const std::vector<uint8_t> r5g6b5 = BytesOf<uint16_t>({0xF81F, 0xF81E});
  ASSERT_EQ(Convert(dest, kArgb8, 16, r5g6b5, kR5G6B5, 2, 1, call), 0);
  EXPECT_EQ(Load32(&dest[0]), 0x00FF00FFu);
  // Blue 30 of 31 widens to 30 x 255 / 31 = 246, 0xF6.
  EXPECT_EQ(Load32(&dest[4]), 0xFFFF00F6u);
  ASSERT_EQ(Convert(dest, kA1R5G5B5, 16, r5g6b5, kR5G6B5, 2, 1, call), 0);
  EXPECT_EQ(Load16(&dest[0]), 0x7C1F);
  // Key red 31 and blue 31 with alpha bit clear, 0x7C1F; blue 30 keeps the alpha bit, 0xFC1E.
  EXPECT_EQ(Load16(&dest[2]), 0xFC1E);

  // A palette source: the colour of the entry nearest the key is transparent.
  ColorFormat palette = Built(MakeColorFormatPAL8Header);
  for (PaletteEntry& entry : palette.palette) entry = {255, 255, 255, 0};
  // PaletteEntry braces give blue, green, red, alpha, as {1, 2, 3, 0x80} reading as 0x80030201
  // above shows.
  palette.palette[3] = {80, 0, 255, 0};
  palette.palette[4] = {81, 0, 255, 0};
  const std::vector<uint8_t> indices = {3, 4, 0};
  call.key = 0xFF0050;
  ASSERT_EQ(Convert(dest, kArgb8, 16, indices, palette, 3, 1, call), 0);
  // Key blue 0x50 is entry 3 exactly. dest is reused: only three indices are converted, so its
  // fourth pixel keeps the 0xFF000000 of the first call.
  EXPECT_EQ(dest, BytesOf<uint32_t>({0x00FF0050, 0xFFFF0051, 0xFFFFFFFF, 0xFF000000}));
  call.key = 0xFF0052;
  ASSERT_EQ(Convert(dest, kArgb8, 16, indices, palette, 3, 1, call), 0);
  // Key blue 0x52 is nearer entry 4 (81) than entry 3 (80), so the transparency moves to index 4.
  EXPECT_EQ(dest, BytesOf<uint32_t>({0xFFFF0050, 0x00FF0051, 0xFFFFFFFF, 0xFF000000}));
}

// A source alpha or redToAlpha takes precedence over the key; the key has no effect without a
// destination alpha or with float formats.
TEST(ConvertColorFormatBlt, TransparentToAlphaYieldsToOtherAlphaSources) {
  Call call;
  call.keyToAlpha = 1;
  call.key = 0x123456;
  std::vector<uint8_t> dest(4, 0);
  // The source's own alpha wins.
  ASSERT_EQ(Convert(dest, kArgb8, 4, BytesOf<uint32_t>({0x40123456}), kArgb8, 1, 1, call), 0);
  EXPECT_EQ(Load32(dest.data()), 0x40123456u);
  // Red-to-alpha wins.
  call.redToAlpha = 1;
  ASSERT_EQ(Convert(dest, kArgb8, 4, BytesOf<uint32_t>({0x00123456}), kXrgb8, 1, 1, call), 0);
  EXPECT_EQ(Load32(dest.data()), 0x12123456u);
  // A destination without alpha has nothing to set.
  call.redToAlpha = 0;
  ASSERT_EQ(Convert(dest, kR5G6B5, 4, BytesOf<uint32_t>({0x00123456}), kXrgb8, 1, 1, call), 0);
  // The key matches, but R5G6B5 has no alpha, so the pixel is narrowed by shifts as usual.
  EXPECT_EQ(Load16(dest.data()), (0x12 >> 3) << 11 | (0x34 >> 2) << 5 | (0x56 >> 3));
  // Float sides turn it off.
  ASSERT_EQ(Convert(dest, kR16F, 2, BytesOf<uint16_t>({0x3C00}), kR16F, 1, 1, call), 0);
  EXPECT_EQ(Load16(dest.data()), 0x3C00);
}

// With skip, source pixels equal to the key leave the destination as it was.
TEST(ConvertColorFormatBlt, TransparentSkipLeavesMatchingPixels) {
  Call call;
  call.skip = 1;
  call.key = 0x00FF00FF;
  const std::vector<uint8_t> source = BytesOf<uint32_t>({0xAAFF00FF, 0x00FF00FF, 0x00000001});
  // Same layout: the whole 32-bit pixel is compared.
  std::vector<uint8_t> dest(12, 0xEE);
  ASSERT_EQ(Convert(dest, kXrgb8, 12, source, kXrgb8, 3, 1, call), 0);
  // 0xAAFF00FF differs from the key in its X byte, so with the same layout it is written;
  // 0x00FF00FF is skipped and keeps 0xEE.
  EXPECT_EQ(dest, BytesOf<uint32_t>({0xAAFF00FF, 0xEEEEEEEE, 0x00000001}));
  // Converting: only the channel bits are compared, so the X byte is ignored.
  std::vector<uint8_t> dest16(6, 0xEE);
  ASSERT_EQ(Convert(dest16, kR5G6B5, 6, source, kXrgb8, 3, 1, call), 0);
  // Both key-coloured pixels are skipped; blue 1 narrows to 0.
  EXPECT_EQ(dest16, BytesOf<uint16_t>({0xEEEE, 0xEEEE, 0x0000}));
  // With the mirror flag nothing is skipped.
  call.mirror = 1;
  ASSERT_EQ(Convert(dest16, kR5G6B5, 6, source, kXrgb8, 3, 1, call), 0);
  // Mirrored, the row is reversed and the two magenta pixels are written as 0xF81F.
  EXPECT_EQ(dest16, BytesOf<uint16_t>({0x0000, 0xF81F, 0xF81F}));
  // A palette source compares its index.
  call.mirror = 0;
  call.key = 0x107;
  std::vector<uint8_t> dest32(8, 0xEE);
  // Only the key's low 8 bits, 0x07, take part for a palette source, so index 7 is skipped and
  // index 8 is written.
  ASSERT_EQ(Convert(dest32, kArgb8, 8, {0x07, 0x08}, Palette8(0), 2, 1, call), 0);
  EXPECT_EQ(Load32(&dest32[0]), 0xEEEEEEEEu);
  EXPECT_NE(Load32(&dest32[4]), 0xEEEEEEEEu);
}

TEST(ConvertColorFormatBlt, AlphaOnlyAndRedToAlpha) {
  std::vector<uint8_t> dest(8, 0);
  Call call;
  call.alphaOnly = 1;
  ASSERT_EQ(Convert(dest, kArgb8, 8, BytesOf<uint32_t>({0x80123456, 0xFFFFFFFF}), kArgb8, 2, 1, call), 0);
  // Only the alpha is kept; the colour bits come out as 0.
  EXPECT_EQ(dest, BytesOf<uint32_t>({0x80000000, 0xFF000000}));
  // Red goes to alpha in source units: 5-bit red 31 stays 31.
  call = {};
  call.redToAlpha = 1;
  ASSERT_EQ(Convert(dest, kArgb8, 8, BytesOf<uint16_t>({0xF800, 0x0841}), kR5G6B5, 2, 1, call), 0);
  // 0x0841 has red 1, green 2, blue 1: alpha 1, and each channel widens to 8.
  EXPECT_EQ(dest, BytesOf<uint32_t>({0x1FFF0000, 0x01080808}));
}

// The 8-bit and 16-bit single-channel destinations receive the source's red without widening.
TEST(ConvertColorFormatBlt, AlphaOnlyWithRedToAlphaFillsSingleChannelImages) {
  // The software renderer's blend images: the one channel is the source's red.
  Call call;
  call.alphaOnly = 1;
  call.redToAlpha = 1;
  const ColorFormat channel8 = SingleChannel(1);
  const ColorFormat channel16 = SingleChannel(2);
  std::vector<uint8_t> dest(4, 0xEE);
  ASSERT_EQ(Convert(dest, channel8, 4, BytesOf<uint32_t>({0x11AA2233, 0xFF00FFFF, 0x007F0000}), kArgb8, 3, 1, call), 0);
  EXPECT_EQ(dest, std::vector<uint8_t>({0xAA, 0x00, 0x7F, 0xEE}));
  ASSERT_EQ(Convert(dest, channel8, 4, {0, 128, 255}, kGray8, 3, 1, call), 0);
  EXPECT_EQ(dest, std::vector<uint8_t>({0, 128, 255, 0xEE}));
  ASSERT_EQ(Convert(dest, channel8, 4, Bytes24({0x405060, 0xFF0000}), kRgb8, 2, 1, call), 0);
  // Only two RGB8 pixels are converted, so the third byte keeps the 255 of the previous call.
  EXPECT_EQ(dest, std::vector<uint8_t>({0x40, 0xFF, 255, 0xEE}));
  ASSERT_EQ(Convert(dest, channel8, 4, BytesOf<uint16_t>({0xF800, 0x0800}), kR5G6B5, 2, 1, call), 0);
  // 5-bit reds 31 and 1 are stored as they are, not widened.
  EXPECT_EQ(dest, std::vector<uint8_t>({31, 1, 255, 0xEE}));
  std::vector<uint8_t> dest16(4, 0xEE);
  ASSERT_EQ(Convert(dest16, channel16, 4, BytesOf<uint32_t>({0x00AB0000, 0x00010000}), kXrgb8, 2, 1, call), 0);
  EXPECT_EQ(dest16, BytesOf<uint16_t>({0x00AB, 0x0001}));
}

// The alpha image's red becomes the destination alpha; its pitch covers one row of the alpha
// image.
TEST(ConvertColorFormatBlt, AlphaImageSuppliesAlphaFromItsRed) {
  const std::vector<uint8_t> source = BytesOf<uint32_t>({0x00102030, 0x00405060});
  const std::vector<uint8_t> grey = {0x80, 0xFF};
  const std::vector<uint8_t> r5g6b5 = BytesOf<uint16_t>({0x8000, 0xF800});
  std::vector<uint8_t> dest(8, 0);
  Call call;
  call.alpha = &grey;
  call.alphaFormat = &kGray8;
  call.alphaPitch = 2;
  ASSERT_EQ(Convert(dest, kArgb8, 8, source, kXrgb8, 2, 1, call), 0);
  EXPECT_EQ(dest, BytesOf<uint32_t>({0x80102030, 0xFF405060}));
  // Widened from 5 bits; it also wins over the source's own alpha.
  call.alpha = &r5g6b5;
  call.alphaFormat = &kR5G6B5;
  call.alphaPitch = 4;
  ASSERT_EQ(Convert(dest, kArgb8, 8, BytesOf<uint32_t>({0x11102030, 0x22405060}), kArgb8, 2, 1, call), 0);
  // 5-bit red 16 widens to 16 x 255 / 31 = 131, 0x83, taking the place of the source's 0x11.
  EXPECT_EQ(dest, BytesOf<uint32_t>({0x83102030, 0xFF405060}));
  // Narrowed into a one-bit alpha.
  std::vector<uint8_t> dest16(4, 0);
  ASSERT_EQ(Convert(dest16, kA1R5G5B5, 4, source, kXrgb8, 2, 1, call), 0);
  // 0x80 of the grey alpha image sets the one-bit alpha.
  EXPECT_EQ(Load16(&dest16[0]) & 0x8000, 0x8000);
  // Into floats: red over its maximum.
  std::vector<uint8_t> destFloat(32, 0);
  call.alpha = &grey;
  call.alphaFormat = &kGray8;
  call.alphaPitch = 2;
  ASSERT_EQ(Convert(destFloat, kArgbF32, 32, source, kXrgb8, 2, 1, call), 0);
  float a;
  std::memcpy(&a, &destFloat[12], 4);
  EXPECT_EQ(a, 128.0f / 255.0f);
}

// 0x84 is 132: 132 >> 3 = 16, with 4 of the 8 units a step dropped. Destination pitch 8 is four
// 2-byte pixels a row.
TEST(ConvertColorFormatBlt, DitherModesRoundNarrowedChannels) {
  // Red 0x84 narrows to 16 with 4 of 8 units dropped, on a 4 x 2 area.
  // Ordered: one unit more where the matrix value is below 8 (rows 0 8 2 10
  // and 12 4 14 6). Carry: the dropped bits add up to a unit every second
  // pixel, each row afresh.
  struct Case {
    int mode;
    int expected[8];
  };
  const Case cases[] = {{CONVERT_DITHER_ORDERED, {17, 16, 17, 16, 16, 17, 16, 17}},
                        {CONVERT_DITHER_CARRY, {16, 17, 16, 17, 16, 17, 16, 17}}};
  std::vector<uint8_t> source;
  for (int i = 0; i < 8; ++i) {
    const auto pixel = BytesOf<uint32_t>({0xFF840000});
    source.insert(source.end(), pixel.begin(), pixel.end());
  }
  for (const Case& c : cases) {
    std::vector<uint8_t> dest(16, 0);
    Call call;
    call.dither = c.mode;
    ASSERT_EQ(Convert(dest, kR5G6B5, 8, source, kArgb8, 4, 2, call), 0);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Load16(&dest[2 * i]) >> 11, c.expected[i]) << c.mode << " " << i;
    // A full channel stays full.
    ASSERT_EQ(Convert(dest, kR5G6B5, 8, BytesOf<uint32_t>({0xFFFFFFFF}), kArgb8, 1, 1, call), 0);
    // Dithering must not carry a full 31 red, or any full channel, past its maximum.
    EXPECT_EQ(Load16(&dest[0]), 0xFFFF);
  }
}

// Between palette formats the indices are copied and the return value is the highest index
// written.
TEST(ConvertColorFormatBlt, PaletteToPalette) {
  const ColorFormat palette = Palette8(0);
  std::vector<uint8_t> dest(4, 0xEE);
  // Identical palettes: indices copied and the highest returned.
  EXPECT_EQ(Convert(dest, palette, 4, {3, 200, 7}, palette, 3, 1), 200);
  EXPECT_EQ(dest, std::vector<uint8_t>({3, 200, 7, 0xEE}));
  // Different palettes with the remap flag: nearest entries of the destination.
  Call call;
  call.remap = 1;
  EXPECT_EQ(Convert(dest, kGray8, 4, {0xFF, 0x00, 0x07}, palette, 3, 1, call), 0);
  // White, black and the red entry 0x07 map to the nearest grey entries 255, 0 and 85.
  EXPECT_EQ(dest, std::vector<uint8_t>({255, 0, 85, 0xEE}));
  // Without it the indices are copied.
  EXPECT_EQ(Convert(dest, kGray8, 4, {0xFF, 0x00, 0x07}, palette, 3, 1), 255);
  // An 8-bit source that is no palette format is refused.
  ColorFormat oneChannel = PerChannel(1, 8, 0);
  oneChannel.colorBits = 8;
  // The same colorBits of 8 on a format that is not a palette is refused with -1.
  EXPECT_EQ(Convert(dest, palette, 4, {1, 2}, oneChannel, 2, 1), -1);
}

TEST(ConvertColorFormatBlt, TrueColourIntoAPaletteTakesTheNearestEntry) {
  std::vector<uint8_t> dest(4, 0xEE);
  ASSERT_EQ(Convert(dest, kGray8, 4, BytesOf<uint32_t>({0xFF646464, 0x00FFFFFF, 0x00000000}), kXrgb8, 3, 1), 0);
  // The X byte does not matter: 0xFF646464 still maps to grey 100.
  EXPECT_EQ(dest, std::vector<uint8_t>({100, 255, 0, 0xEE}));
  ASSERT_EQ(Convert(dest, Palette8(0), 4, BytesOf<uint16_t>({0xF800, 0x001F}), kR5G6B5, 2, 1), 0);
  EXPECT_EQ(dest[0], 0x07);
  EXPECT_EQ(dest[1], 0x40);  // blue 170 with green 0 is nearer than blue 255 with green 145
}

// Two 4-bit indices a byte; the even pixel takes the low nibble.
TEST(ConvertColorFormatBlt, FourBitDestinationPacksTwoIndicesPerByte) {
  ColorFormat fourBit = Palette8(0);
  fourBit.colorBits = 4;
  std::vector<uint8_t> dest(4, 0xEE);
  Call call;
  call.destX = 2;
  ASSERT_EQ(Convert(dest, fourBit, 4, {1, 2, 3}, Palette8(0), 3, 1, call), 0);
  // destX 2 starts at byte 1: indices 1 and 2 make 0x21, and index 3 takes the low nibble of byte
  // 2, which comes out as 0x03.
  EXPECT_EQ(dest, std::vector<uint8_t>({0xEE, 0x21, 0x03, 0xEE}));
  call.destX = 3;
  // An odd destX, which starts in the middle of a byte, is refused.
  EXPECT_EQ(Convert(dest, fourBit, 4, {1, 2}, Palette8(0), 2, 1, call), -1);
  call.destX = 0;
  // A true-colour source into a 4-bit destination is refused too.
  EXPECT_EQ(Convert(dest, fourBit, 4, BytesOf<uint16_t>({1}), kR5G6B5, 1, 1, call), -1);
}

// The conversion rule for packed formats, written out per pixel, for
// comparing every path of the routine on random data.
struct Reference {
  // The members are references, so a Reference must not outlive the formats and Call it was built
  // from.
  const ColorFormat& source;
  const ColorFormat& dest;
  const Call& call;

  // Extracts a channel: (0xF81F & 0x7E0) >> 5 is 0.
  static uint32_t Field(uint32_t value, uint32_t mask, int position) { return (value & mask) >> position; }

  // Any option that changes alpha rules out copying the pixel as it is, even between equal
  // layouts.
  bool SameLayout() const {
    return !call.keyToAlpha && !call.alphaOnly && !call.redToAlpha && source.colorBits == dest.colorBits &&
           source.redMask == dest.redMask && source.greenMask == dest.greenMask &&
           source.blueMask == dest.blueMask && source.alphaMask == dest.alphaMask;
  }

  // The value read for a pixel (the palette entry of an index).
  uint32_t Read(uint32_t raw) const {
    // Only an 8-bit source is read through a palette.
    if (source.colorBits != 8) return raw;
    const PaletteEntry& e = source.palette[raw];
    // Packs the entry with alpha, red, green and blue from the high byte to the low.
    return e.blue | e.green << 8 | e.red << 16 | uint32_t{e.alpha} << 24;
  }

  // False when the pixel is skipped.
  bool Convert(uint32_t raw, uint32_t* out) const {
    const int bytes = source.colorBits / 8;
    if (SameLayout()) {
      // Same layout: the whole pixel width is compared, as the key's low 16 bits for a 16-bit
      // format.
      if (call.skip && !call.mirror && raw == (call.key & ChannelMax(8 * bytes))) return false;
      *out = raw;
      return true;
    }
    // The comparison covers the index's 8 bits or the four masks together, so X bits are ignored,
    // as in the skip test.
    const uint32_t bits = source.colorBits == 8
                              ? 0xFF
                              : source.redMask | source.greenMask | source.blueMask | source.alphaMask;
    if (call.skip && !call.mirror && (raw & bits) == (call.key & bits)) return false;
    const uint32_t v = Read(raw);
    const uint32_t r = Field(v, source.redMask, source.redPosition);
    const uint32_t g = Field(v, source.greenMask, source.greenPosition);
    const uint32_t b = Field(v, source.blueMask, source.bluePosition);
    // Without another source of alpha the destination alpha is full.
    uint32_t a = ChannelMax(dest.alphaWidth);
    // The order here sets the precedence the routine keeps: red to alpha, then the source alpha,
    // then the key.
    if (call.redToAlpha) {
      a = r;
    } else if (source.alphaWidth) {
      a = ConvertChannelWidth(Field(v, source.alphaMask, source.alphaPosition), source.alphaWidth, dest.alphaWidth);
    } else if (call.keyToAlpha) {
      // The key is turned into a source pixel code, and for a palette source into an index whose
      // entry is read, so the channels compare in source units: 0xFF00FF becomes 0xF81F in R5G6B5.
      uint32_t key = MakeFormatColorCode(&source, (call.key >> 16) & 0xFF, (call.key >> 8) & 0xFF, call.key & 0xFF, 0);
      if (source.colorBits == 8) key = Read(key);
      if (r == Field(key, source.redMask, source.redPosition) && g == Field(key, source.greenMask, source.greenPosition) &&
          b == Field(key, source.blueMask, source.bluePosition)) {
        a = 0;
      }
    }
    uint32_t value = 0;
    if (!call.alphaOnly) {
      value |= ConvertChannelWidth(r, source.redWidth, dest.redWidth) << dest.redPosition;
      value |= ConvertChannelWidth(g, source.greenWidth, dest.greenWidth) << dest.greenPosition;
      value |= ConvertChannelWidth(b, source.blueWidth, dest.blueWidth) << dest.bluePosition;
    }
    // The mask keeps an alpha wider than the destination's alpha field out of the other bits.
    if (dest.alphaWidth) value |= (a << dest.alphaPosition) & dest.alphaMask;
    // Unused bits come out set except in 24-bit formats, which is how R5G6B5 0x07E0 becomes
    // X1R5G5B5 0x83E0.
    if (dest.colorBits != 24) value |= dest.unusedMask;
    *out = value;
    return true;
  }
};

// Every entry, alpha included, gets random bytes.
ColorFormat RandomPalette(std::mt19937& random, int alphaFlag) {
  ColorFormat format = Palette8(alphaFlag);
  for (PaletteEntry& e : format.palette) {
    e = {static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
         static_cast<uint8_t>(random())};
  }
  return format;
}

// A fixed seed makes the 1500 rounds repeatable; palette sources are mixed in, but destinations
// are packed only.
TEST(ConvertColorFormatBlt, EveryPathAgreesWithThePerPixelRuleOnRandomPixels) {
  std::mt19937 random(77);
  const std::vector<ColorFormat> packed = {
      kArgb8, kXrgb8, kAbgr8, kRgb8, kBgr8, kR5G6B5, kX1R5G5B5, kA1R5G5B5, kA4R4G4B4, kA2R10G10B10,
      Packed(16, 0xF00, 0xF0, 0xF, 0), Packed(16, 0xE0, 0x1C, 0x3, 0xFF00),
      Packed(32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF), Packed(32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000),
      Packed(24, 0xFC0000, 0x3F000, 0xFC0, 0x3F)};
  std::vector<ColorFormat> sources = packed;
  sources.push_back(RandomPalette(random, 0));
  sources.push_back(RandomPalette(random, 1));
  constexpr int kWidth = 7;
  constexpr int kRows = 3;
  for (int round = 0; round < 1500; ++round) {
    const ColorFormat& source = sources[random() % sources.size()];
    const ColorFormat& dest = packed[random() % packed.size()];
    const int sourceBytes = source.colorBits / 8;
    const int destBytes = dest.colorBits / 8;
    std::vector<uint8_t> pixels(kWidth * kRows * sourceBytes);
    for (uint8_t& byte : pixels) byte = static_cast<uint8_t>(random());
    Call call;
    call.mirror = random() % 4 == 0;
    call.alphaOnly = random() % 6 == 0;
    call.redToAlpha = random() % 6 == 0;
    call.keyToAlpha = random() % 3 == 0;
    call.skip = random() % 3 == 0;
    // A key taken from one of the pixels, so that some of them match.
    const uint32_t someRaw = LoadPixel(&pixels[sourceBytes * (random() % (kWidth * kRows))], sourceBytes);
    call.key = call.skip ? someRaw : 0;
    // Without skip, the key becomes that pixel's 0xRRGGBB so keyToAlpha can match it.
    if (call.keyToAlpha && !call.skip) {
      int r, g, b;
      const uint32_t value = Reference{source, dest, call}.Read(someRaw);
      ColorFormat entryFormat = source;
      // A palette entry read back is a packed 32-bit value, so it is split as a 32-bit format.
      if (source.colorBits == 8) entryFormat.colorBits = 32;
      SplitFormatColorCode(&entryFormat, value, &r, &g, &b, nullptr);
      call.key = static_cast<uint32_t>(r << 16 | g << 8 | b);
    }
    // The destination starts random, so a skipped pixel shows up as its old value.
    std::vector<uint8_t> dest0(kWidth * kRows * destBytes);
    for (uint8_t& byte : dest0) byte = static_cast<uint8_t>(random());
    std::vector<uint8_t> got = dest0;
    ASSERT_EQ(Convert(got, dest, kWidth * destBytes, pixels, source, kWidth, kRows, call), 0);
    const Reference reference{source, dest, call};
    for (int y = 0; y < kRows; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const uint32_t raw = LoadPixel(&pixels[(y * kWidth + x) * sourceBytes], sourceBytes);
        const int column = call.mirror ? kWidth - 1 - x : x;
        const size_t at = (y * kWidth + column) * destBytes;
        uint32_t expected;
        // A skipped pixel must keep the destination's earlier bytes.
        if (!reference.Convert(raw, &expected)) expected = LoadPixel(&dest0[at], destBytes);
        // Only the destination's own bytes are compared.
        ASSERT_EQ(LoadPixel(&got[at], destBytes), expected & ChannelMax(8 * destBytes))
            << "round " << round << " pixel " << x << "," << y << " bits " << int(source.colorBits) << "->"
            << int(dest.colorBits) << " mirror " << call.mirror << " alphaOnly " << call.alphaOnly
            << " red " << call.redToAlpha << " key " << call.keyToAlpha << " skip " << call.skip;
      }
    }
  }
}

// 32-bit to 16-bit rows run eight or sixteen pixels a step: rows of every
// length around those steps, starting at any byte, from a source rectangle
// inside a wider image, give the per-pixel rule's bytes and touch nothing
// past the row.
TEST(ConvertColorFormatBlt, WideStepsFrom32To16BitsAgreeWithThePerPixelRule) {
  std::mt19937 random(565);
  const ColorFormat sources[] = {kXrgb8, kArgb8, kAbgr8, kA2R10G10B10};
  const ColorFormat dests[] = {kR5G6B5, kX1R5G5B5, kA1R5G5B5, kA4R4G4B4};
  for (const ColorFormat& source : sources) {
    for (const ColorFormat& dest : dests) {
      for (int width : {1, 7, 8, 9, 15, 16, 17, 23, 24, 31, 33, 47, 130}) {
        for (int offset : {0, 1, 2, 3}) {
          constexpr int kRows = 3;
          constexpr int kLeft = 2;
          // Rows wider than the rectangle, plus offset bytes, so rows start at unaligned
          // addresses.
          const int sourcePitch = 4 * (width + kLeft + 1) + offset;
          // The extra offset bytes cover the pointer being moved forward by offset.
          std::vector<uint8_t> pixels(static_cast<size_t>(sourcePitch * kRows + offset));
          for (uint8_t& byte : pixels) byte = static_cast<uint8_t>(random());
          // Six spare bytes and the offset after each row stay 0xEE, and the whole-buffer
          // comparison checks them.
          const int destPitch = 2 * width + 6 + offset;
          std::vector<uint8_t> got(static_cast<size_t>(destPitch * kRows), 0xEE);
          const int rect[4] = {kLeft, 0, kLeft + width, kRows};
          ASSERT_EQ(ConvertColorFormatBlt(got.data() + offset, destPitch, &dest, pixels.data() + offset, sourcePitch,
                                          &source, nullptr, 0, nullptr, 0, 0, rect, 0, 0, 0, 0, 0, 0, 0, 0),
                    0);
          const Call call;
          const Reference reference{source, dest, call};
          std::vector<uint8_t> expected(got.size(), 0xEE);
          for (int y = 0; y < kRows; ++y) {
            for (int x = 0; x < width; ++x) {
              uint32_t value = 0;
              ASSERT_TRUE(reference.Convert(
                  LoadPixel(&pixels[static_cast<size_t>(offset + y * sourcePitch + 4 * (kLeft + x))], 4), &value));
              const size_t at = static_cast<size_t>(offset + y * destPitch + 2 * x);
              // 16-bit pixels are stored low byte first.
              expected[at] = static_cast<uint8_t>(value);
              expected[at + 1] = static_cast<uint8_t>(value >> 8);
            }
          }
          ASSERT_EQ(got, expected) << "masks " << std::hex << source.redMask << "->" << dest.redMask << std::dec
                                   << " width " << width << " offset " << offset;
        }
      }
    }
  }
}

TEST(DownsampleHalfBlt, AveragesEachChannelByTruncation) {
  // Reds 31, 31, 31, 0 make 23; green and blue of the same block average apart.
  const std::vector<uint8_t> block = BytesOf<uint16_t>({0xF800 | 63 << 5, 0xF800, 0xF801, 0x0003});
  std::vector<uint8_t> dest(2, 0);
  // Arguments: format, destination and pitch, source and pitch, destination x and y, source x and
  // y, then the source area's width and height.
  ASSERT_EQ(DownsampleHalfBlt(&kR5G6B5, dest.data(), 2, block.data(), 4, 0, 0, 0, 0, 2, 2), 0);
  EXPECT_EQ(Load16(dest.data()), 23 << 11 | 15 << 5 | 1);

  // Bits outside the four masks become 0.
  const std::vector<uint8_t> xrgb = BytesOf<uint32_t>({0xFF0000FF, 0xFF000001});
  std::vector<uint8_t> dest32(4, 0);
  ASSERT_EQ(DownsampleHalfBlt(&kXrgb8, dest32.data(), 4, xrgb.data(), 8, 0, 0, 0, 0, 2, 1), 0);
  // Blues 255 and 1 average to 128; the X byte, outside the masks, becomes 0.
  EXPECT_EQ(Load32(dest32.data()), 0x00000080u);
  ASSERT_EQ(DownsampleHalfBlt(&kArgb8, dest32.data(), 4, xrgb.data(), 8, 0, 0, 0, 0, 2, 1), 0);
  // With kArgb8 the high byte is alpha, so 0xFF and 0xFF average to 0xFF.
  EXPECT_EQ(Load32(dest32.data()), 0xFF000080u);
}

TEST(DownsampleHalfBlt, SinglePixelColumnsRowsAndRefusals) {
  // A 4 x 4 source of distinct pixels; the column 1 pixels pair up vertically.
  std::vector<uint8_t> source(4 * 4 * 4);
  for (int i = 0; i < 16; ++i) {
    const uint32_t v = static_cast<uint32_t>(i * 0x10);
    std::memcpy(&source[4 * i], &v, 4);
  }
  std::vector<uint8_t> dest(4 * 4 * 4, 0);
  // A 1 x 4 source column gives two destination pixels, each the average of two vertically
  // adjacent pixels.
  ASSERT_EQ(DownsampleHalfBlt(&kArgb8, dest.data(), 16, source.data(), 16, 1, 0, 1, 0, 1, 4), 0);
  EXPECT_EQ(Load32(&dest[4]), (0x10u + 0x50u) / 2);
  EXPECT_EQ(Load32(&dest[20]), (0x90u + 0xD0u) / 2);
  // A 4 x 1 source row at y 2 goes to destination row 3 as two pixels.
  ASSERT_EQ(DownsampleHalfBlt(&kArgb8, dest.data(), 16, source.data(), 16, 0, 3, 0, 2, 4, 1), 0);
  EXPECT_EQ(Load32(&dest[48]), (0x80u + 0x90u) / 2);
  EXPECT_EQ(Load32(&dest[52]), (0xA0u + 0xB0u) / 2);
  // 1 x 1 copies the pixel as it is.
  ASSERT_EQ(DownsampleHalfBlt(&kXrgb8, dest.data(), 16, source.data(), 16, 0, 0, 3, 3, 1, 1), 0);
  EXPECT_EQ(Load32(&dest[0]), 0xF0u);

  // An odd width or height, other than 1, gives -1.
  EXPECT_EQ(DownsampleHalfBlt(&kArgb8, dest.data(), 16, source.data(), 16, 0, 0, 0, 0, 3, 2), -1);
  EXPECT_EQ(DownsampleHalfBlt(&kArgb8, dest.data(), 16, source.data(), 16, 0, 0, 0, 0, 2, 3), -1);
  // 24-bit pixels are refused, except for a 1 x 1 area, which returns 0 without writing.
  EXPECT_EQ(DownsampleHalfBlt(&kRgb8, dest.data(), 16, source.data(), 16, 0, 0, 0, 0, 2, 2), -1);
  const std::vector<uint8_t> before = dest;
  EXPECT_EQ(DownsampleHalfBlt(&kRgb8, dest.data(), 16, source.data(), 16, 0, 0, 0, 0, 1, 1), 0);
  EXPECT_EQ(dest, before);
}

// Arguments: source x and y, width, height, destination x and y, then source and destination.
TEST(BlitBaseImage, ClipsBothSidesAndConverts) {
  OwnedImage source(4, 3, kArgb8);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      // Each source pixel is 0xFF000000 with y in the high nibble and x in the low.
      const uint32_t v = 0xFF000000u | static_cast<uint32_t>(y << 4 | x);
      std::memcpy(source.At(x, y), &v, 4);
    }
  }
  OwnedImage dest(3, 3, kXrgb8, 0);
  // Negative source x: one column less, the destination moves right by one.
  ASSERT_EQ(BlitBaseImage(-1, 0, 3, 1, 0, 0, source.get(), dest.get()), 0);
  EXPECT_EQ(Load32(dest.At(0, 0)), 0u);
  EXPECT_EQ(Load32(dest.At(1, 0)), 0xFF000000u);
  EXPECT_EQ(Load32(dest.At(2, 0)), 0xFF000001u);
  // Negative destination y: the source moves down; then cut to both sizes.
  ASSERT_EQ(BlitBaseImage(2, 0, 5, 5, 1, -1, source.get(), dest.get()), 0);
  EXPECT_EQ(Load32(dest.At(1, 0)), 0xFF000012u);
  EXPECT_EQ(Load32(dest.At(2, 0)), 0xFF000013u);
  EXPECT_EQ(Load32(dest.At(1, 1)), 0xFF000022u);
  EXPECT_EQ(Load32(dest.At(0, 1)), 0u);
  // Nothing left: 0 without writing.
  EXPECT_EQ(BlitBaseImage(4, 0, 2, 2, 0, 0, source.get(), dest.get()), 0);
  EXPECT_EQ(BlitBaseImage(0, 0, 2, 2, 3, 0, source.get(), dest.get()), 0);
  // Placed at -3, -2, the source's pixel (3, 2) lands at the destination's corner.
  EXPECT_EQ(CopyBaseImageAt(-3, -2, source.get(), dest.get()), 0);
  EXPECT_EQ(Load32(dest.At(0, 0)), 0xFF000023u);
}

TEST(BlitBaseImage, DecodesCompressedImagesAndRemapsPalettes) {
  // One DXT1 block whose two colours are both 0xF800 and whose indices are all 0.
  BASEIMAGE compressed = Compressed(COLOR_FORMAT_KIND_DXT1, 4, 4, {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0});  // all red
  OwnedImage dest(4, 4, kR5G6B5, 0);
  ASSERT_EQ(BlitBaseImage(0, 0, 4, 4, 0, 0, &compressed, dest.get()), 0);
  // The source is decoded in place and left with format kind 0, so it still has to be released.
  EXPECT_EQ(compressed.format.kind, 0);
  EXPECT_EQ(Load16(dest.At(3, 3)), 0xF800);
  ReleaseBaseImage(&compressed);

  compressed = Compressed(COLOR_FORMAT_KIND_BC7, 4, 4, std::vector<uint8_t>(16, 0));
  EXPECT_EQ(BlitBaseImage(0, 0, 4, 4, 0, 0, &compressed, dest.get()), -1);
  ReleaseBaseImage(&compressed);

  OwnedImage palette(2, 1, Palette8(0), 0x07);
  OwnedImage grey(2, 1, kGray8, 0);
  ASSERT_EQ(BlitBaseImage(0, 0, 2, 1, 0, 0, palette.get(), grey.get()), 0);
  // A blit between palette and grey picks the nearest grey without any remap flag.
  EXPECT_EQ(*grey.At(0, 0), 85);  // nearest grey to pure red
}

TEST(BlitBaseImage, CopiesWithinOneImageFromTheOriginalPixels) {
  // Shifting a row right by one inside the same image: each pixel moves once.
  OwnedImage image(5, 1, kArgb8);
  const std::vector<uint8_t> pixels = BytesOf<uint32_t>({1, 2, 3, 4, 5});
  std::memcpy(image.Row(0), pixels.data(), 20);
  // The result 1, 1, 2, 3, 4 shows each pixel read before it was overwritten, not 1, 1, 1, 1, 1.
  ASSERT_EQ(BlitBaseImage(0, 0, 4, 1, 1, 0, image.get(), image.get()), 0);
  EXPECT_EQ(std::vector<uint8_t>(image.Row(0), image.Row(0) + 20), BytesOf<uint32_t>({1, 1, 2, 3, 4}));
  // A view of the same buffer counts as the same image.
  BASEIMAGE view;
  ASSERT_EQ(MakeBaseImageSubView(image.get(), 1, 0, 5, 1, &view), 0);
  ASSERT_EQ(BlitBaseImage(0, 0, 4, 1, 0, 0, &view, image.get()), 0);
  // The view starts one pixel into the row, so its four pixels shift left by one into the same
  // buffer.
  EXPECT_EQ(std::vector<uint8_t>(image.Row(0), image.Row(0) + 20), BytesOf<uint32_t>({1, 2, 3, 4, 4}));
}

TEST(ClearBaseImageRect, ClipsToTheImage) {
  OwnedImage image(10, 3, kR5G6B5, 0xAB);
  // The rectangle is x, y, width, height; this one clips to the whole of row 1.
  EXPECT_EQ(ClearBaseImageRect(image.get(), -5, 1, 20, 1), 0);
  for (int x = 0; x < 10; ++x) {
    EXPECT_EQ(Load16(image.At(x, 1)), 0) << x;
    EXPECT_EQ(Load16(image.At(x, 0)), 0xABAB) << x;
    EXPECT_EQ(Load16(image.At(x, 2)), 0xABAB) << x;
  }
  // Only (9, 2) lies inside the image.
  EXPECT_EQ(ClearBaseImageRect(image.get(), 9, 2, 5, 5), 0);
  EXPECT_EQ(Load16(image.At(9, 2)), 0);
  EXPECT_EQ(Load16(image.At(8, 2)), 0xABAB);
  // A start past the right or bottom edge, or a zero or negative size, gives -1.
  EXPECT_EQ(ClearBaseImageRect(image.get(), 10, 0, 1, 1), -1);
  EXPECT_EQ(ClearBaseImageRect(image.get(), 0, 3, 1, 1), -1);
  EXPECT_EQ(ClearBaseImageRect(image.get(), 0, 0, 0, 1), -1);
  EXPECT_EQ(ClearBaseImageRect(image.get(), 0, 0, 1, -1), -1);
  // A rectangle wholly left of the image returns 0 and writes nothing.
  EXPECT_EQ(ClearBaseImageRect(image.get(), -5, 0, 3, 1), 0);  // clipped away
  EXPECT_EQ(Load16(image.At(0, 0)), 0xABAB);
}

TEST(PremultipliedAlpha, MultipliesColourByAlpha) {
  OwnedImage image(2, 1, kArgb8);
  const std::vector<uint8_t> pixels = BytesOf<uint32_t>({0x80FF4020, 0x00FFFFFF});
  std::memcpy(image.Row(0), pixels.data(), 8);
  ASSERT_EQ(ConvertBaseImageToPremultipliedAlpha(image.get()), 0);
  // Each colour channel becomes channel x alpha / 255, truncated; alpha 0 clears the pixel.
  EXPECT_EQ(Load32(image.At(0, 0)), 0x80000000u | (255 * 128 / 255) << 16 | (0x40 * 128 / 255) << 8 | (0x20 * 128 / 255));
  EXPECT_EQ(Load32(image.At(1, 0)), 0x00000000u);

  OwnedImage opaque(1, 1, kXrgb8, 0x77);
  ASSERT_EQ(ConvertBaseImageToPremultipliedAlpha(opaque.get()), 0);
  // Without an alpha channel the pixel, X byte included, is left as it was.
  EXPECT_EQ(Load32(opaque.At(0, 0)), 0x77777777u);
}

TEST(PremultipliedAlpha, OtherLayoutsBecomeArgb8First) {
  OwnedImage image(2, 1, kA4R4G4B4);
  const std::vector<uint8_t> pixels = BytesOf<uint16_t>({0x8F31, 0xFFFF});
  std::memcpy(image.Row(0), pixels.data(), 4);
  ASSERT_EQ(ConvertBaseImageToPremultipliedAlpha(image.get()), 0);
  EXPECT_EQ(image->format.colorBits, 32);
  EXPECT_EQ(image->format.alphaMask, 0xFF000000u);
  // After conversion to ARGB8, two 4-byte pixels give pitch 8.
  EXPECT_EQ(image->pitch, 8);
  // 0x8F31 widens to 0x88FF3311, and the channels are then multiplied by 136 / 255.
  EXPECT_EQ(Load32(image.At(0, 0)), 0x88000000u | (255 * 136 / 255) << 16 | (0x33 * 136 / 255) << 8 | (0x11 * 136 / 255));
  EXPECT_EQ(Load32(image.At(1, 0)), 0xFFFFFFFFu);
}

}  // namespace
