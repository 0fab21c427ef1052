// Element layouts of the stand-in devices' formats, checked against bytes
// worked out by hand from the published layouts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/d3d/Formats.h"
#include "platform/dxgi/Dxgi.h"

namespace {

using namespace platform;

// One table row: the four float channels handed to EncodeColor in red, green, blue, alpha order,
// and the exact bytes one element must hold in memory order, with multi-byte fields little-endian.
struct EncodeCase {
  DXGI_FORMAT format;
  float rgba[4];
  std::vector<uint8_t> bytes;
};

// Worked rows: 0.2 in an 8-bit unorm channel is 0.2 x 255 = 51 = 0x33, and B8G8R8A8 stores blue
// first, so red's 0xFF moves to byte 2. B5G6R5 red is 0xF800, stored low byte first as 00 F8.
// B5G5R5A1 adds alpha bit 15 to red's 0x7C00, giving 0xFC00. R16 0.5 is 32767.5, which rounds to
// 0x8000. R8G8 clamps -3 and 7 to 0 and 255. 65504 is the largest finite half, 0x7BFF.
TEST(D3DFormats, ColoursEncodeToThePublishedBytes) {
  const EncodeCase cases[] = {
      {DXGI_FORMAT_R8G8B8A8_UNORM, {1.0f, 0.2f, 0.0f, 1.0f}, {0xFF, 0x33, 0x00, 0xFF}},
      {DXGI_FORMAT_B8G8R8A8_UNORM, {1.0f, 0.2f, 0.0f, 1.0f}, {0x00, 0x33, 0xFF, 0xFF}},
      {DXGI_FORMAT_B5G6R5_UNORM, {1.0f, 0.0f, 0.0f, 1.0f}, {0x00, 0xF8}},
      {DXGI_FORMAT_B5G5R5A1_UNORM, {1.0f, 0.0f, 0.0f, 1.0f}, {0x00, 0xFC}},
      {DXGI_FORMAT_B4G4R4A4_UNORM, {0.0f, 1.0f, 0.0f, 1.0f}, {0xF0, 0xF0}},
      {DXGI_FORMAT_B8G8R8X8_UNORM, {0.2f, 0.4f, 0.6f, 0.0f}, {0x99, 0x66, 0x33, 0xFF}},
      {DXGI_FORMAT_R16G16B16A16_UNORM,
       {1.0f, 0.5f, 0.0f, 1.0f},
       {0xFF, 0xFF, 0x00, 0x80, 0x00, 0x00, 0xFF, 0xFF}},
      {DXGI_FORMAT_R16G16B16A16_FLOAT,
       {1.0f, 0.5f, -2.0f, 0.0f},
       {0x00, 0x3C, 0x00, 0x38, 0x00, 0xC0, 0x00, 0x00}},
      {DXGI_FORMAT_R32G32B32A32_FLOAT,
       {1.0f, 0.0f, -1.0f, 0.5f},
       {0x00, 0x00, 0x80, 0x3F, 0, 0, 0, 0, 0x00, 0x00, 0x80, 0xBF, 0x00, 0x00, 0x00, 0x3F}},
      {DXGI_FORMAT_R8_UNORM, {0.5f, 1.0f, 1.0f, 1.0f}, {0x80}},
      {DXGI_FORMAT_R8G8_UNORM, {-3.0f, 7.0f, 0.0f, 0.0f}, {0x00, 0xFF}},
      {DXGI_FORMAT_R16_UNORM, {1.0f, 0.0f, 0.0f, 0.0f}, {0xFF, 0xFF}},
      {DXGI_FORMAT_R16G16_UNORM, {0.2f, 1.0f, 0.0f, 0.0f}, {0x33, 0x33, 0xFF, 0xFF}},
      {DXGI_FORMAT_R16_FLOAT, {65504.0f, 0.0f, 0.0f, 0.0f}, {0xFF, 0x7B}},
      {DXGI_FORMAT_R16G16_FLOAT, {0.5f, 1.0f, 0.0f, 0.0f}, {0x00, 0x38, 0x00, 0x3C}},
      {DXGI_FORMAT_R32_FLOAT, {0.25f, 0.0f, 0.0f, 0.0f}, {0x00, 0x00, 0x80, 0x3E}},
      {DXGI_FORMAT_R32G32_FLOAT,
       {1.0f, -1.0f, 0.0f, 0.0f},
       {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x80, 0xBF}},
  };
  // Each row is checked both ways: the encoding must match, and decoding then re-encoding must
  // give the same bytes, so a decoder that drops precision or swaps channels fails the second
  // check.
  for (const EncodeCase& c : cases) {
    // Prefilled with 0xAA so any byte the encoder leaves unwritten shows up as a mismatch instead
    // of passing as zero.
    std::vector<uint8_t> element(c.bytes.size(), 0xAA);
    // The message dereferences FindFormat's result, so every format in the table must be one
    // FindFormat knows.
    ASSERT_TRUE(EncodeColor(c.format, c.rgba, element.data())) << FindFormat(c.format)->name;
    EXPECT_EQ(element, c.bytes) << FindFormat(c.format)->name;
    // Reading the bytes back and writing them again gives the same bytes.
    float read[4];
    ASSERT_TRUE(DecodeColor(c.format, element.data(), read));
    // Zero-filled this time, so between the two passes both fill patterns must be fully
    // overwritten.
    std::vector<uint8_t> again(c.bytes.size(), 0);
    EncodeColor(c.format, read, again.data());
    EXPECT_EQ(again, c.bytes) << FindFormat(c.format)->name;
  }
  // Depth-stencil, block-compressed and typeless formats have no single colour element to write,
  // so EncodeColor must refuse each of them; four bytes is enough for the largest of them.
  uint8_t element[4] = {};
  const float red[4] = {1, 0, 0, 1};
  EXPECT_FALSE(EncodeColor(DXGI_FORMAT_D24_UNORM_S8_UINT, red, element));
  EXPECT_FALSE(EncodeColor(DXGI_FORMAT_BC1_UNORM, red, element));
  EXPECT_FALSE(EncodeColor(DXGI_FORMAT_R8G8B8A8_TYPELESS, red, element));
}

TEST(D3DFormats, DepthAndStencilKeepWhatIsNotCleared) {
  uint8_t d24[4] = {0x11, 0x22, 0x33, 0x44};
  // D24_UNORM_S8_UINT keeps depth in bytes 0..2 and stencil in byte 3. 0.5 x 16777215 = 8388607.5
  // rounds to 0x800000, giving 00 00 80. Stencil is not cleared, so byte 3 keeps 0x44.
  ASSERT_TRUE(EncodeDepthStencil(DXGI_FORMAT_D24_UNORM_S8_UINT, true, 0.5f, false, 9, d24));
  EXPECT_EQ(std::vector<uint8_t>(d24, d24 + 4), (std::vector<uint8_t>{0x00, 0x00, 0x80, 0x44}));
  // This time only stencil is cleared: the depth bytes from the previous call stay 00 00 80 and
  // byte 3 becomes 7.
  EncodeDepthStencil(DXGI_FORMAT_D24_UNORM_S8_UINT, false, 0.0f, true, 7, d24);
  EXPECT_EQ(std::vector<uint8_t>(d24, d24 + 4), (std::vector<uint8_t>{0x00, 0x00, 0x80, 0x07}));
  uint8_t d16[2] = {};
  // A clamped depth of 1.0 is 65535, which fills both bytes of the 16-bit element with 0xFF.
  EncodeDepthStencil(DXGI_FORMAT_D16_UNORM, true, 2.0f, true, 1, d16);  // depth clamps to 1
  EXPECT_EQ(d16[0], 0xFF);
  EXPECT_EQ(d16[1], 0xFF);
  uint8_t d32[4] = {};
  // D32_FLOAT stores the IEEE single 1.0f, 0x3F800000, low byte first.
  EncodeDepthStencil(DXGI_FORMAT_D32_FLOAT, true, 1.0f, false, 0, d32);
  EXPECT_EQ(std::vector<uint8_t>(d32, d32 + 4), (std::vector<uint8_t>{0x00, 0x00, 0x80, 0x3F}));
  // Read back as grey.
  uint8_t rgba[4] = {};
  // The d24 element read through its typeless family gives depth 0x800000 / 0xFFFFFF, about 0.5.
  // That becomes 128 in each colour channel with alpha 255, so the stencil value 7 does not show
  // in the result.
  ASSERT_TRUE(ElementToRGBA8(DXGI_FORMAT_R24G8_TYPELESS, d24, rgba));
  EXPECT_EQ(std::vector<uint8_t>(rgba, rgba + 4), (std::vector<uint8_t>{128, 128, 128, 255}));
}

TEST(D3DFormats, HalfFloatsRoundToNearestEven) {
  EXPECT_EQ(FloatToHalf(1.0f), 0x3C00);
  EXPECT_EQ(FloatToHalf(-0.0f), 0x8000);
  EXPECT_EQ(FloatToHalf(65520.0f), 0x7C00);  // halfway to the next step: rounds up to infinity
  EXPECT_EQ(FloatToHalf(std::ldexp(1.0f, -25)), 0x0000);         // half the smallest step: to even
  EXPECT_EQ(FloatToHalf(std::ldexp(3.0f, -25)), 0x0002);         // one and a half steps: to even
  EXPECT_EQ(FloatToHalf(std::ldexp(1.0f, -14)), 0x0400);         // smallest normal
  EXPECT_EQ(FloatToHalf(1.0f + std::ldexp(1.0f, -11)), 0x3C00);  // tie below: stays even
  EXPECT_EQ(FloatToHalf(1.0f + std::ldexp(3.0f, -11)), 0x3C02);  // tie above: up to even
  EXPECT_EQ(FloatToHalf(INFINITY), 0x7C00);
  // NaN must stay NaN: the exponent is all ones and the mantissa non-zero, so it cannot collapse
  // to infinity (0x7C00). Masks are used because the exact payload is not fixed.
  EXPECT_TRUE((FloatToHalf(NAN) & 0x7C00) == 0x7C00 && (FloatToHalf(NAN) & 0x3FF) != 0);
  // 0x0001 is the smallest subnormal half, 2^-24. 0x7BFF is the largest finite half, matching the
  // R16_FLOAT row above.
  EXPECT_EQ(HalfToFloat(0x0001), std::ldexp(1.0f, -24));
  EXPECT_EQ(HalfToFloat(0xC000), -2.0f);
  EXPECT_EQ(HalfToFloat(0x7BFF), 65504.0f);
  EXPECT_TRUE(std::isinf(HalfToFloat(0xFC00)));
}

TEST(D3DFormats, BlockCompressedTexelsDecode) {
  // BC1, four-colour mode: red and blue ends, texels 0..3 take indices 0..3.
  const uint8_t bc1[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0x00, 0x00, 0x00};
  uint8_t texels[64];
  // A BC1 block holds two 16-bit 565 end colours, then 2-bit indices with texel 0 in the lowest
  // bits. The ends here are 0xF800 (red) and 0x001F (blue). 0xE4 is 11 10 01 00, so texels 0..3
  // take indices 0..3. Index 2 is two thirds of the first end plus one third of the second, 255 x
  // 2/3 = 170 and 85, and index 3 is the mirror.
  ASSERT_TRUE(DecodeBlockToRGBA8(DXGI_FORMAT_BC1_UNORM, bc1, texels));
  EXPECT_EQ(
      std::vector<uint8_t>(texels, texels + 16),
      (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 255, 255, 170, 0, 85, 255, 85, 0, 170, 255}));
  // Three-colour mode (first end not above the second): index 3 is transparent black.
  const uint8_t bc1Transparent[8] = {0x1F, 0x00, 0x00, 0xF8, 0xC0, 0x00, 0x00, 0x00};
  // The ends are swapped, so the first (0x001F) is not above the second. 0xC0 gives texel 3 index
  // 3 and texels 0..2 index 0, so texel 0 shows the first end, blue.
  ASSERT_TRUE(DecodeBlockToRGBA8(DXGI_FORMAT_BC1_UNORM, bc1Transparent, texels));
  EXPECT_EQ(std::vector<uint8_t>(texels + 12, texels + 16), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(texels, texels + 4), (std::vector<uint8_t>{0, 0, 255, 255}));
  // BC3: alpha ends 255 and 0 in eight-value mode; texel 0 index 1 (0), texel 1 index 2 (218).
  uint8_t bc3[16] = {255, 0, 0x11, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
  // BC3 starts with two alpha end bytes, then six bytes of 3-bit indices. 0x11 is 010 001, so
  // texel 0 takes index 1 and texel 1 takes index 2. Index 2 is 6 x 255 / 7 = 218.57, with the
  // fraction dropped. Texel 2 has index 0, the first end, 255.
  ASSERT_TRUE(DecodeBlockToRGBA8(DXGI_FORMAT_BC3_UNORM, bc3, texels));
  EXPECT_EQ(texels[3], 0);
  EXPECT_EQ(texels[7], 218);
  EXPECT_EQ(texels[11], 255);
  // BC2: explicit 4-bit alpha.
  uint8_t bc2[16] = {0x5F, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
  // BC2 starts with eight bytes of 4-bit alpha, texel 0 in the low nibble of byte 0. 0x5F gives
  // texel 0 nibble F and texel 1 nibble 5. Each nibble is widened by multiplying by 17, so 0x5
  // becomes 0x55.
  ASSERT_TRUE(DecodeBlockToRGBA8(DXGI_FORMAT_BC2_UNORM, bc2, texels));
  EXPECT_EQ(texels[3], 0xFF);
  EXPECT_EQ(texels[7], 0x55);
  // BC7 is expected to fail, so a caller must check the result before reading the texels.
  EXPECT_FALSE(DecodeBlockToRGBA8(DXGI_FORMAT_BC7_UNORM, bc2, texels));
}

TEST(D3DFormats, FamiliesPairTypelessFormatsWithTheirMembers) {
  EXPECT_TRUE(SameFormatFamily(DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_D24_UNORM_S8_UINT));
  EXPECT_TRUE(SameFormatFamily(DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_R24_UNORM_X8_TYPELESS));
  EXPECT_TRUE(SameFormatFamily(DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_D32_FLOAT));
  EXPECT_TRUE(SameFormatFamily(DXGI_FORMAT_D16_UNORM, DXGI_FORMAT_R16_UNORM));
  // A matching element size is not enough for a family: both of these pairs differ in channel
  // layout and must stay apart.
  EXPECT_FALSE(SameFormatFamily(DXGI_FORMAT_B5G6R5_UNORM, DXGI_FORMAT_B5G5R5A1_UNORM));
  EXPECT_FALSE(SameFormatFamily(DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM));
  EXPECT_TRUE(IsTypelessFormat(DXGI_FORMAT_BC1_TYPELESS));
  // Despite its name this counts as typed; it is a member of the R24G8 family checked above, not
  // the family's typeless head.
  EXPECT_FALSE(IsTypelessFormat(DXGI_FORMAT_R24_UNORM_X8_TYPELESS));
  // BC1 blocks are 4 texels wide and 8 bytes each: width 10 needs ceil(10 / 4) = 3 blocks, 24
  // bytes.
  EXPECT_EQ(RowBytes(DXGI_FORMAT_BC1_UNORM, 10), 24u);  // three blocks
  // Rows are counted in blocks: height 5 needs ceil(5 / 4) = 2 block rows.
  EXPECT_EQ(RowCount(DXGI_FORMAT_BC3_UNORM, 5), 2u);
  EXPECT_EQ(std::string(FindFormat(DXGI_FORMAT_R8G8B8A8_UNORM)->name),
            "DXGI_FORMAT_R8G8B8A8_UNORM");
}

}  // namespace
