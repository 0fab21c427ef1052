/*
 * Checks that block-compressed images and YUV video frames decode to 32-bit pixels. The block
 * tests build 4 x 4 blocks by hand, decode them in place and read the pixels back as 0xAARRGGBB.
 * They cover both DXT1 colour modes, explicit and interpolated alpha, and the undoing of
 * premultiplied alpha. The video tests describe each YUV layout by its chroma cell size, a writer
 * for a test frame, and its decode and split functions. They compare every pixel with a reference
 * conversion in 15-bit fixed point.
 */
#include "Image/BlockDecode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "tests/library/Image/ImageTestSupport.h"

namespace {

using namespace image_test;

// The 16 decoded pixels of a one-block image, as 0xAARRGGBB.
std::vector<uint32_t> DecodeOneBlock(int kind, const std::vector<uint8_t>& block) {
  // The bytes become a one-block image. Decoding replaces its pixels, which are then read row by
  // row through the new pitch. An empty result means the decode failed.
  BASEIMAGE image = Compressed(kind, 4, 4, block);
  std::vector<uint32_t> pixels;
  if (DecodeDXTBaseImage(&image, 1) == 0) {
    for (int i = 0; i < 16; ++i) {
      pixels.push_back(Load32(static_cast<uint8_t*>(image.pixels) + (i / 4) * image.pitch + (i % 4) * 4));
    }
  }
  ReleaseBaseImage(&image);
  return pixels;
}

std::vector<uint8_t> ColorBlock(uint16_t c0, uint16_t c1, uint32_t indices) {
  // Little-endian: colour 0, then colour 1, then the 32 index bits with pixel 0 in the lowest two.
  return {static_cast<uint8_t>(c0), static_cast<uint8_t>(c0 >> 8), static_cast<uint8_t>(c1),
          static_cast<uint8_t>(c1 >> 8), static_cast<uint8_t>(indices), static_cast<uint8_t>(indices >> 8),
          static_cast<uint8_t>(indices >> 16), static_cast<uint8_t>(indices >> 24)};
}

std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Interpolated alpha block: two alphas and 16 three-bit indices.
std::vector<uint8_t> AlphaBlock(uint8_t a0, uint8_t a1, const int (&indices)[16]) {
  uint64_t bits = 0;
  // Pixel i takes bits 3i..3i+2, so 16 indices fill 48 bits, stored as 6 little-endian bytes after
  // the two alphas.
  for (int i = 0; i < 16; ++i) bits |= uint64_t(indices[i]) << (3 * i);
  std::vector<uint8_t> block = {a0, a1};
  for (int i = 0; i < 6; ++i) block.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  return block;
}

// Pixel i uses colour index i mod 4.
constexpr uint32_t kIndexRamp = 0xE4E4E4E4;

TEST(DecodeDXT, Dxt1ThreeColourModeWhenColour0IsNotAbove1) {
  // Equal endpoints select the three-colour mode. Indices 0 to 2 give opaque red, and index 3
  // gives red with alpha 0, keeping the colour.
  const auto pixels = DecodeOneBlock(COLOR_FORMAT_KIND_DXT1, ColorBlock(0xF800, 0xF800, kIndexRamp));
  ASSERT_EQ(pixels.size(), 16u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(pixels[i], i % 4 == 3 ? 0x00FF0000u : 0xFFFF0000u) << i;
  // Black and white: colour 2 is the halfway grey, colour 3 that grey transparent.
  const auto grey = DecodeOneBlock(COLOR_FORMAT_KIND_DXT1, ColorBlock(0x0000, 0xFFFF, kIndexRamp));
  EXPECT_EQ(grey[0], 0xFF000000u);
  EXPECT_EQ(grey[1], 0xFFFFFFFFu);
  // Colour 2 is the average (0 + 255) / 2 = 127.
  EXPECT_EQ(grey[2], 0xFF7F7F7Fu);
  EXPECT_EQ(grey[3], 0x007F7F7Fu);
}

TEST(DecodeDXT, Dxt1FourColourModeInterpolatesThirds) {
  const auto pixels = DecodeOneBlock(COLOR_FORMAT_KIND_DXT1, ColorBlock(0xF800, 0x001F, kIndexRamp));
  EXPECT_EQ(pixels[0], 0xFFFF0000u);
  EXPECT_EQ(pixels[1], 0xFF0000FFu);
  // Colour 2 is (2 * c0 + c1) / 3: red 2 * 255 / 3 = 170 and blue 255 / 3 = 85. Colour 3 swaps the
  // weights.
  EXPECT_EQ(pixels[2], 0xFFAA0055u);
  EXPECT_EQ(pixels[3], 0xFF5500AAu);
  // 5- and 6-bit colours expand by x * 255 / 31 and x * 255 / 63.
  const auto dark = DecodeOneBlock(COLOR_FORMAT_KIND_DXT1, ColorBlock(0x0841, 0x0000, 0));
  // 0x0841 holds red 1, green 2, blue 1; 255 / 31 and 2 * 255 / 63 both truncate to 8.
  EXPECT_EQ(dark[0], 0xFF080808u);
}

TEST(DecodeDXT, Dxt3ExplicitAlpha) {
  std::vector<uint8_t> alpha(8);
  // Pixel i gets nibble i, the low nibble for even pixels and the high for odd. Each nibble n
  // expands to n * 17.
  for (int i = 0; i < 16; ++i) alpha[i / 2] |= static_cast<uint8_t>(i << (4 * (i % 2)));
  const auto pixels = DecodeOneBlock(COLOR_FORMAT_KIND_DXT3, Join(alpha, ColorBlock(0xFFFF, 0x0000, 0)));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(pixels[i], uint32_t(i * 17) << 24 | 0xFFFFFFu) << i;
  // The colour block always has four colours, even with colour 0 below colour 1.
  const auto four = DecodeOneBlock(COLOR_FORMAT_KIND_DXT3, Join(alpha, ColorBlock(0x0000, 0xFFFF, kIndexRamp)));
  // Index 3 is (0 + 2 * 255) / 3 = 170, where DXT1 with this colour order would give a transparent
  // pixel.
  EXPECT_EQ(four[3] & 0xFFFFFF, 0xAAAAAAu);
}

TEST(DecodeDXT, Dxt5InterpolatedAlphaTables) {
  const int ramp[16] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7};
  // When alpha 0 is not above alpha 1, indices 2 to 5 step by fifths of 255, and indices 6 and 7
  // are fixed at 0 and 255.
  const uint8_t sixValue[8] = {0, 255, 51, 102, 153, 204, 0, 255};
  auto pixels = DecodeOneBlock(COLOR_FORMAT_KIND_DXT5, Join(AlphaBlock(0, 255, ramp), ColorBlock(0xFFFF, 0, 0)));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(pixels[i] >> 24, sixValue[i % 8]) << i;
  // When alpha 0 is above alpha 1, indices 2 to 7 blend the endpoints in sevenths, truncated: 6 *
  // 255 / 7 = 218 down to 255 / 7 = 36.
  const uint8_t eightValue[8] = {255, 0, 218, 182, 145, 109, 72, 36};
  pixels = DecodeOneBlock(COLOR_FORMAT_KIND_DXT5, Join(AlphaBlock(255, 0, ramp), ColorBlock(0xFFFF, 0, 0)));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(pixels[i], uint32_t(eightValue[i % 8]) << 24 | 0xFFFFFFu) << i;
  // DXT5 keeps colour as decoded whatever the alpha.
  const int zeros[16] = {};
  pixels = DecodeOneBlock(COLOR_FORMAT_KIND_DXT5, Join(AlphaBlock(0, 0, zeros), ColorBlock(0x0200, 0, 0)));
  // Colour 0x0200 is green 16 of 63, which expands to 0x40 and stays there under alpha 0.
  EXPECT_EQ(pixels[0], 0x00004000u);
}

TEST(DecodeDXT, PremultipliedKindsAreUnpremultiplied) {
  // Green 16 of 63 expands to 64; alpha 128 brings it back to 64 * 255 / 128 = 127.
  const int zeros[16] = {};
  auto pixels = DecodeOneBlock(COLOR_FORMAT_KIND_DXT4, Join(AlphaBlock(128, 128, zeros), ColorBlock(0x0200, 0, 0)));
  EXPECT_EQ(pixels[0], 0x80007F00u);
  // DXT4 clamps, and keeps the colour where alpha is 0.
  pixels = DecodeOneBlock(COLOR_FORMAT_KIND_DXT4, Join(AlphaBlock(17, 17, zeros), ColorBlock(0xFFFF, 0, 0)));
  // White over alpha 17 would be 255 * 255 / 17 = 3825, which clamps to 255.
  EXPECT_EQ(pixels[0], 0x11FFFFFFu);
  pixels = DecodeOneBlock(COLOR_FORMAT_KIND_DXT4, Join(AlphaBlock(0, 0, zeros), ColorBlock(0x0200, 0, 0)));
  EXPECT_EQ(pixels[0], 0x00004000u);

  // DXT2: alpha 136 (nibble 8) gives 64 * 255 / 136 = 120; colour over alpha
  // clamps to 255 rather than wrapping; alpha 0 clears the colour.
  std::vector<uint8_t> alpha = {0x18, 0, 0, 0, 0, 0, 0, 0};  // pixel 0: 8, pixel 1: 1
  // Index bits 0x4 give pixel 1 colour 1, white; every other pixel takes colour 0.
  pixels = DecodeOneBlock(COLOR_FORMAT_KIND_DXT2, Join(alpha, ColorBlock(0x0200, 0xFFFF, 0x4)));
  EXPECT_EQ(pixels[0], 0x88007800u);
  EXPECT_EQ(pixels[1], 0x11FFFFFFu);
  EXPECT_EQ(pixels[2], 0x00000000u);
}

TEST(DecodeDXT, ImageLayoutAfterDecoding) {
  // 5 x 5 is 2 x 2 blocks: pitch 32 and 8 rows; the size stays 5 x 5.
  std::vector<uint8_t> blocks;
  const uint16_t colors[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
  // Blocks are stored row by row: red top-left, green top-right, blue bottom-left, white
  // bottom-right, each with every index 0.
  for (uint16_t color : colors) blocks = Join(blocks, ColorBlock(color, 0, 0));
  BASEIMAGE image = Compressed(COLOR_FORMAT_KIND_DXT1, 5, 5, blocks, 0);
  ASSERT_EQ(DecodeDXTBaseImage(&image, 1), 0);
  EXPECT_EQ(image.pitch, 32);
  EXPECT_EQ(image.width, 5);
  EXPECT_EQ(image.height, 5);
  EXPECT_EQ(image.format.kind, 0);
  // The decoded image has an alpha mask even when the source is DXT1.
  EXPECT_EQ(image.format.alphaMask, 0xFF000000u);
  const auto* p = static_cast<uint8_t*>(image.pixels);
  EXPECT_EQ(Load32(p + 0), 0xFFFF0000u);
  // x = 4 falls in the second block. Row 7 at x = 3 and x = 7 falls in the bottom blocks, past the
  // 5 x 5 picture but inside the decoded buffer.
  EXPECT_EQ(Load32(p + 4 * 4), 0xFF00FF00u);
  EXPECT_EQ(Load32(p + 7 * 32 + 3 * 4), 0xFF0000FFu);
  EXPECT_EQ(Load32(p + 7 * 32 + 7 * 4), 0xFFFFFFFFu);
  ReleaseBaseImage(&image);
}

TEST(DecodeDXT, CubeFacesStartOneStoredFaceApart) {
  // Each face stores a 4 x 4 top level and a 2 x 2 level; only top levels are kept.
  std::vector<uint8_t> blocks;
  const uint16_t colors[6] = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0x0000, 0xF81F};
  // Each face is a top-level block in its own colour, then one 0x1234 block for its 2 x 2 level,
  // which the decoder must skip.
  for (uint16_t color : colors) blocks = Join(Join(blocks, ColorBlock(color, 0, 0)), ColorBlock(0x1234, 0, 0));
  BASEIMAGE image = Compressed(COLOR_FORMAT_KIND_DXT1, 4, 4, blocks, 2, 6);
  ASSERT_EQ(DecodeDXTBaseImage(&image, 1), 0);
  EXPECT_EQ(image.cubeFlag, 6);
  EXPECT_EQ(image.mipCount, 0);
  const uint32_t expected[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF000000, 0xFFFF00FF};
  for (int face = 0; face < 6; ++face) {
    // Faces are stacked vertically, 4 rows each; row 3 is the last row of each face.
    EXPECT_EQ(Load32(static_cast<uint8_t*>(image.pixels) + face * 4 * image.pitch + 3 * image.pitch), expected[face])
        << face;
  }
  ReleaseBaseImage(&image);
}

TEST(DecodeDXT, RefusesBc7AndLeavesUncompressedImages) {
  BASEIMAGE bc7 = Compressed(COLOR_FORMAT_KIND_BC7, 4, 4, std::vector<uint8_t>(16, 0));
  void* before = bc7.pixels;
  // BC7 is refused, and the format kind and pixel pointer are both left as they were.
  EXPECT_EQ(DecodeDXTBaseImage(&bc7, 1), -1);
  EXPECT_EQ(bc7.format.kind, COLOR_FORMAT_KIND_BC7);
  EXPECT_EQ(bc7.pixels, before);
  bc7.format.kind = 8;
  EXPECT_EQ(DecodeDXTBaseImage(&bc7, 1), -1);
  ReleaseBaseImage(&bc7);

  OwnedImage plain(2, 2, Built(MakeColorFormatXRGB8), 0x5A);
  before = plain->pixels;
  // An uncompressed image succeeds with its pixels untouched.
  EXPECT_EQ(DecodeDXTBaseImage(plain.get(), 1), 0);
  EXPECT_EQ(plain->pixels, before);
}

// Samples of a test frame: luma by pixel, chroma by cell.
int LumaAt(int x, int y) { return (16 + 23 * x + 41 * y) % 256; }
int UAt(int cx, int cy) { return (60 + 40 * cx + 30 * cy) % 256; }
int VAt(int cx, int cy) { return (200 - 30 * cx - 20 * cy + 256) % 256; }

uint32_t Rgb(int y, int u, int v) {
  // 32768 is 1.0. Sums below 0 become 0, sums above 255 * 32768 = 8355840 become 255, and the rest
  // shift down by 15, truncating.
  const auto clamp = [](int s) { return s < 0 ? 0u : s > 8355840 ? 255u : uint32_t(s >> 15); };
  return 0xFF000000u | clamp(y * 32768 + 45940 * (v - 128)) << 16 |
         clamp(y * 32768 - 11272 * (u - 128) - 23396 * (v - 128)) << 8 | clamp(y * 32768 + 58064 * (u - 128));
}

struct Layout {
  const char* name;
  // How many pixels across and rows down share one U, V pair.
  int cellWidth, cellHeight;
  std::function<std::vector<uint8_t>(int, int)> write;  // the frame of a W x H picture
  int (*decode)(const uint8_t*, int, int, BASEIMAGE*);
  int (*split)(const uint8_t*, int, int, uint8_t*, uint8_t*);
  // Bytes in one interleaved chroma row: width / 4 pairs for four-pixel cells, width / 2 pairs
  // otherwise.
  int chromaRowBytes(int width) const { return cellWidth == 4 ? width / 2 : width; }
  int chromaRows(int height) const { return cellHeight == 2 ? height / 2 : height; }
};

std::vector<uint8_t> LumaPlane(int width, int height) {
  std::vector<uint8_t> bytes;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) bytes.push_back(static_cast<uint8_t>(LumaAt(x, y)));
  }
  return bytes;
}

// Interleaved chroma of `cells` pairs per row, `rows` rows, `stride` bytes apart.
std::vector<uint8_t> PairPlane(int cells, int rows, int stride) {
  // Only the first 2 * cells bytes of each stride are written; any rest stays 0.
  std::vector<uint8_t> bytes(static_cast<size_t>(stride) * rows, 0);
  for (int cy = 0; cy < rows; ++cy) {
    for (int cx = 0; cx < cells; ++cx) {
      bytes[cy * stride + 2 * cx] = static_cast<uint8_t>(UAt(cx, cy));
      bytes[cy * stride + 2 * cx + 1] = static_cast<uint8_t>(VAt(cx, cy));
    }
  }
  return bytes;
}

std::vector<uint8_t> WritePacked(int width, int height, const int (&order)[4]) {
  // Two bytes a pixel: each 4-byte group holds two luma samples that share one U and one V, each
  // put at the position that order gives.
  std::vector<uint8_t> bytes(static_cast<size_t>(width) * 2 * height, 0);
  for (int y = 0; y < height; ++y) {
    for (int pair = 0; pair < width / 2; ++pair) {
      const int samples[4] = {LumaAt(2 * pair, y), UAt(pair, y), LumaAt(2 * pair + 1, y), VAt(pair, y)};
      for (int k = 0; k < 4; ++k) bytes[y * width * 2 + pair * 4 + order[k]] = static_cast<uint8_t>(samples[k]);
    }
  }
  return bytes;
}

std::vector<Layout> Layouts() {
  return {
      {"NV11", 4, 1,
       [](int w, int h) { return Join(LumaPlane(w, h), PairPlane(w / 4, h, w / 2)); },
       DecodeNV11ToBaseImage, SplitNV11ToPlanes},
      {"NV12", 2, 2,
       [](int w, int h) { return Join(LumaPlane(w, h), PairPlane(w / 2, h / 2, w)); },
       DecodeNV12ToBaseImage, SplitNV12ToPlanes},
      {"YV12", 2, 2,
       [](int w, int h) {
         std::vector<uint8_t> v, u;
         for (int cy = 0; cy < h / 2; ++cy) {
           for (int cx = 0; cx < w / 2; ++cx) {
             v.push_back(static_cast<uint8_t>(VAt(cx, cy)));
             u.push_back(static_cast<uint8_t>(UAt(cx, cy)));
           }
         }
         // The luma plane comes first, then the whole V plane, then the U plane, each chroma plane
         // being w / 2 by h / 2.
         return Join(Join(LumaPlane(w, h), v), u);
       },
       DecodeYV12ToBaseImage, SplitYV12ToPlanes},
      // Byte positions of Y0, U, Y1, V in each pair.
      {"YUY2", 2, 1, [](int w, int h) { return WritePacked(w, h, {0, 1, 2, 3}); }, DecodeYUY2ToBaseImage,
       SplitYUY2ToPlanes},
      {"UYVY", 2, 1, [](int w, int h) { return WritePacked(w, h, {1, 0, 3, 2}); }, DecodeUYVYToBaseImage,
       SplitUYVYToPlanes},
      {"YVYU", 2, 1, [](int w, int h) { return WritePacked(w, h, {0, 3, 2, 1}); }, DecodeYVYUToBaseImage,
       SplitYVYUToPlanes},
  };
}

TEST(VideoFrames, EachLayoutDecodesToItsPixels) {
  for (const Layout& layout : Layouts()) {
    SCOPED_TRACE(layout.name);
    const int width = 8, height = 4;
    const std::vector<uint8_t> frame = layout.write(width, height);
    // A wider, taller image: its pitch is honoured and the rest stays untouched.
    OwnedImage image(10, 5, Built(MakeColorFormatXRGB8), 0xEE);
    ASSERT_EQ(layout.decode(frame.data(), width, height, image.get()), 0);
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 10; ++x) {
        // Pixel (x, y) takes its chroma from cell (x / cellWidth, y / cellHeight); pixels beyond
        // the 8 x 4 frame must keep 0xEE.
        const uint32_t expected = x < width && y < height
                                      ? Rgb(LumaAt(x, y), UAt(x / layout.cellWidth, y / layout.cellHeight),
                                            VAt(x / layout.cellWidth, y / layout.cellHeight))
                                      : 0xEEEEEEEEu;
        EXPECT_EQ(Load32(image.At(x, y)), expected) << x << "," << y;
      }
    }
  }
}

TEST(VideoFrames, EachLayoutSplitsIntoLumaAndInterleavedChroma) {
  for (const Layout& layout : Layouts()) {
    SCOPED_TRACE(layout.name);
    const int width = 8, height = 4;
    const std::vector<uint8_t> frame = layout.write(width, height);
    std::vector<uint8_t> luma(width * height, 0xEE);
    const int rowBytes = layout.chromaRowBytes(width);
    const int rows = layout.chromaRows(height);
    // One spare 0xEE byte past the chroma plane catches a write that runs over.
    std::vector<uint8_t> chroma(rowBytes * rows + 1, 0xEE);
    ASSERT_EQ(layout.split(frame.data(), width, height, luma.data(), chroma.data()), 0);
    EXPECT_EQ(luma, LumaPlane(width, height));
    // YV12's separate planes must come out interleaved as U, V pairs, like the other layouts.
    std::vector<uint8_t> expected = PairPlane(width / layout.cellWidth, rows, rowBytes);
    expected.push_back(0xEE);
    EXPECT_EQ(chroma, expected);
  }
}

TEST(VideoFrames, ColourVectors) {
  // Full-range BT.601 in 15-bit fixed point, luma not offset.
  const struct {
    uint8_t y, u, v;
    uint32_t rgb;
  } cases[] = {{255, 128, 128, 0xFFFFFFFF}, {0, 128, 255, 0xFFB20000}, {100, 50, 200, 0xFFC84B00},
               {128, 0, 0, 0xFF00FF00}, {60, 255, 128, 0xFF3C10FF}};
  for (const auto& c : cases) {
    // One YUY2 pair, so both pixels share the chroma and must match.
    const std::vector<uint8_t> frame = {c.y, c.u, c.y, c.v};
    OwnedImage image(2, 1, Built(MakeColorFormatXRGB8), 0);
    ASSERT_EQ(DecodeYUY2ToBaseImage(frame.data(), 2, 1, image.get()), 0);
    EXPECT_EQ(Load32(image.At(0, 0)), c.rgb);
    EXPECT_EQ(Load32(image.At(1, 0)), c.rgb);
  }
}

TEST(VideoFrames, LeftoverRowsAndColumnsAreNotWritten) {
  for (const Layout& layout : Layouts()) {
    SCOPED_TRACE(layout.name);
    // One more than whole units in each direction that has units.
    const int width = layout.cellWidth * 2 + 1;
    const int height = layout.cellHeight == 2 ? 5 : 2;
    std::vector<uint8_t> frame = layout.write(width, height);
    // Extra zero bytes keep the decoder's reads inside the buffer at these odd sizes.
    frame.resize(frame.size() + 64, 0);
    OwnedImage image(width, height, Built(MakeColorFormatXRGB8), 0xEE);
    ASSERT_EQ(layout.decode(frame.data(), width, height, image.get()), 0);
    for (int y = 0; y < height; ++y) EXPECT_EQ(Load32(image.At(width - 1, y)), 0xEEEEEEEEu) << y;
    if (layout.cellHeight == 2) {
      EXPECT_EQ(Load32(image.At(0, height - 1)), 0xEEEEEEEEu);
    }
    EXPECT_NE(Load32(image.At(0, 0)), 0xEEEEEEEEu);
  }
}

TEST(VideoFrames, DecodeRefusesAnImageTooSmallForTheFrame) {
  const std::vector<uint8_t> frame(64, 128);
  OwnedImage small(3, 4, Built(MakeColorFormatXRGB8), 0xEE);
  // A 3-wide image cannot hold a 4-wide frame, and an RGB8 target is refused as well.
  EXPECT_EQ(DecodeYUY2ToBaseImage(frame.data(), 4, 4, small.get()), -1);
  OwnedImage rgb(4, 4, Built(MakeColorFormatRGB8), 0xEE);
  EXPECT_EQ(DecodeNV12ToBaseImage(frame.data(), 4, 4, rgb.get()), -1);
  // A refused decode must leave the image untouched.
  EXPECT_EQ(*small.At(0, 0), 0xEE);
}

}  // namespace
