/*
 * Builds BMP files in memory from a BmpFileSpec through WriteBmpFile, reads them back with
 * ReadBmpImage through ReadImage, and checks the decoded image's width, height, pitch, colour
 * format, palette and row bytes. The small helpers at the top supply predictable pixel values, a
 * palette whose channels can be told apart, a ready spec with packed rows, and a field-by-field
 * format comparison. The cases cover palette, direct-colour, bit-field and run-length layouts,
 * info headers of several sizes, header-only reads (third ReadImage argument 1), and damaged or
 * impossible files, which must give -1 or decode without writing outside the image.
 */
#include <gtest/gtest.h>

#include <climits>

#include "Image/BaseImageOps.h"
#include "Image/ImageReaders.h"
#include "tests/fixtures/ImageWriters.h"
#include "tests/library/Image/ImageFileTestSupport.h"
#include "tests/library/Image/ImageTestSupport.h"

namespace {

using image_file_test::ReadImage;
using image_fixtures::BmpFileSpec;
using image_fixtures::EncodeBmpRle;
using image_fixtures::PackBmpRows;
using image_fixtures::WriteBmpFile;

// Value i is (7i + 3) mod modulo, so neighbours differ and a shifted pixel shows; count 4 with
// modulo 2 gives 1, 0, 1, 0.
std::vector<uint32_t> Ramp(int count, uint32_t modulo) {
  std::vector<uint32_t> values(count);
  for (int i = 0; i < count; ++i) values[i] = static_cast<uint32_t>(i * 7 + 3) % modulo;
  return values;
}

// With 1 << bits entries this is 2, 16 or 256 entries; entry 15 comes out as red 16, green 32,
// blue 48.
std::vector<uint32_t> GreyPalette(int entries) {
  std::vector<uint32_t> palette(entries);
  // Entry i: red i + 1, green 2 (i + 1), blue 3 (i + 1), each in 8 bits.
  for (uint32_t i = 0; i < static_cast<uint32_t>(entries); ++i) {
    // The masks wrap each channel into 8 bits: entry 255 has i + 1 = 256, so red, green and blue
    // are all 0, which the palette test below relies on.
    palette[i] = (((i + 1) & 0xFF) << 16) | ((2 * (i + 1) & 0xFF) << 8) | (3 * (i + 1) & 0xFF);
  }
  return palette;
}

// Only bit counts up to 8 get a palette, of 1 << bits entries. An empty pixel list leaves data
// empty, so run-length tests fill spec.data with their own code stream; every other field keeps
// its BmpFileSpec default.
BmpFileSpec Spec(int width, int height, int bits, std::vector<uint32_t> pixels) {
  BmpFileSpec spec;
  spec.width = width;
  spec.height = height;
  spec.bitCount = static_cast<uint16_t>(bits);
  if (bits <= 8) spec.palette = GreyPalette(1 << bits);
  if (!pixels.empty()) spec.data = PackBmpRows(pixels, width, height, bits);
  return spec;
}

// Compares the masks, sizes and colour positions; alpha position, palette and maxPaletteIndex are
// not part of the comparison.
bool SameFormat(const ColorFormat& a, const ColorFormat& b) {
  return a.colorBits == b.colorBits && a.bytesPerPixel == b.bytesPerPixel && a.redMask == b.redMask &&
         a.greenMask == b.greenMask && a.blueMask == b.blueMask && a.alphaMask == b.alphaMask &&
         a.unusedMask == b.unusedMask && a.redPosition == b.redPosition &&
         a.greenPosition == b.greenPosition && a.bluePosition == b.bluePosition;
}

// Files of 1, 4 and 8 bits per pixel all read back as one 8-bit palette index per byte.
TEST(BmpReader, PaletteImagesBecomeOneIndexPerByte) {
  struct Case {
    int bits;
    int width;
    // One byte per pixel rounded up to a multiple of 4: width 10 gives 12, widths 5 and 6 give 8.
    int pitch;
    // The reported highest index is 15 for both the 1-bit and the 4-bit file and 255 for the 8-bit
    // one.
    int highestIndex;
    int entries;
  };
  for (const Case& c : {Case{1, 10, 12, 15, 2}, Case{4, 5, 8, 15, 16}, Case{8, 6, 8, 255, 256}}) {
    SCOPED_TRACE(c.bits);
    // Three rows of indices, each reduced below the palette size so it is valid for the bit count.
    const std::vector<uint32_t> indices = Ramp(c.width * 3, 1u << c.bits);
    ReadImage read(ReadBmpImage, WriteBmpFile(Spec(c.width, 3, c.bits, indices)));
    ASSERT_EQ(read.result, 0);
    EXPECT_EQ(read.image.width, c.width);
    EXPECT_EQ(read.image.height, 3);
    EXPECT_EQ(read.image.pitch, c.pitch);
    EXPECT_EQ(read.image.format.colorBits, 8);
    EXPECT_EQ(read.image.format.maxPaletteIndex, c.highestIndex);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < c.width; ++x) EXPECT_EQ(read.Row(y)[x], indices[y * c.width + x]) << x << "," << y;
    }
    // The file's entries with a zero fourth byte; the others stay 0.
    const PaletteEntry& last = read.image.format.palette[c.entries - 1];
    // For 256 entries the cast gives 0, matching entry 255, whose channels wrap to 0 in
    // GreyPalette.
    EXPECT_EQ(last.red, static_cast<uint8_t>(c.entries));
    EXPECT_EQ(last.blue, static_cast<uint8_t>(3 * c.entries));
    EXPECT_EQ(last.alpha, 0);
    // Only a palette shorter than 256 leaves an entry past the file's entries to check.
    if (c.entries < 256) {
      EXPECT_EQ(read.image.format.palette[c.entries].red, 0);
    }
  }
}

// A positive height stores rows bottom-up and a negative one top-down; both must come out with row
// 0 at the top.
TEST(BmpReader, RowsComeOutTopToBottomInEitherOrder) {
  // 3 x 2, 24 bits: stored rows of 12 bytes.
  const std::vector<uint32_t> pixels = {0x010203, 0x040506, 0x070809, 0x0A0B0C, 0x0D0E0F, 0x101112};
  for (const int height : {2, -2}) {
    SCOPED_TRACE(height);
    const BmpFileSpec spec = Spec(3, height, 24, pixels);
    ReadImage read(ReadBmpImage, WriteBmpFile(spec));
    ASSERT_EQ(read.result, 0);
    EXPECT_EQ(read.image.pitch, 12);
    EXPECT_EQ(read.image.height, 2);
    EXPECT_TRUE(SameFormat(read.image.format, image_test::kRgb8));
    // Row 0 is the top row: the file's last stored row when bottom-up.
    const size_t topStored = height > 0 ? 12 : 0;
    EXPECT_EQ(read.RowBytes(0, 12),
              std::vector<uint8_t>(spec.data.begin() + topStored, spec.data.begin() + topStored + 12));
    // In both orders the top-left pixel is the list's first, 0x010203, with its bytes in blue,
    // green, red order.
    EXPECT_EQ(read.RowBytes(0, 3), (std::vector<uint8_t>{0x03, 0x02, 0x01}));
  }
}

// 16- and 32-bit files, without compression (0) and with bit fields (3), must get the expected
// format and keep their stored row bytes unchanged.
TEST(BmpReader, DirectColourLayoutsKeepTheirRows) {
  struct Case {
    int bits;
    uint32_t compression;
    std::array<uint32_t, 3> masks;
    ColorFormat expected;
  };
  const Case cases[] = {
      {16, 0, {}, image_test::kX1R5G5B5},
      {32, 0, {}, image_test::kArgb8},
      {32, 3, {0xFF000000, 0xFF0000, 0xFF00}, image_test::Packed(32, 0xFF000000, 0xFF0000, 0xFF00, 0)},
      {32, 3, {0xFF0000, 0xFF00, 0xFF}, image_test::kXrgb8},
      {16, 3, {0xF800, 0x7E0, 0x1F}, image_test::kR5G6B5},
      {16, 3, {0x7C00, 0x3E0, 0x1F}, image_test::kX1R5G5B5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " " << c.masks[0]);
    // The 0x10000 modulo keeps each 16-bit value within its two bytes.
    std::vector<uint32_t> pixels = Ramp(6, c.bits == 16 ? 0x10000u : 0xFFFFFFFFu);
    // Every byte of a 32-bit pixel in use.
    if (c.bits == 32) {
      // For example the value 3 becomes 0x03090F15, so the fourth byte is nonzero too, which keeps
      // the uncompressed 32-bit case expecting kArgb8.
      for (uint32_t& pixel : pixels) pixel *= 0x01030507u;
    }
    BmpFileSpec spec = Spec(3, 2, c.bits, pixels);
    spec.compression = c.compression;
    spec.masks = c.masks;
    ReadImage read(ReadBmpImage, WriteBmpFile(spec));
    ASSERT_EQ(read.result, 0);
    EXPECT_TRUE(SameFormat(read.image.format, c.expected));
    // Three pixels of 2 bytes pad from 6 to 8 bytes; of 4 bytes they fill exactly 12.
    const int rowBytes = c.bits == 16 ? 8 : 12;
    EXPECT_EQ(read.image.pitch, rowBytes);
    // The file is bottom-up with two rows, so image row 0 is the second stored row, at byte offset
    // rowBytes.
    EXPECT_EQ(read.RowBytes(0, rowBytes),
              std::vector<uint8_t>(spec.data.begin() + rowBytes, spec.data.begin() + 2 * rowBytes));
  }
}

TEST(BmpReader, ThirtyTwoBitsKeepTheirAlphaUnlessEveryFourthByteIsZero) {
  // One pixel with a fourth byte: every pixel keeps its alpha as stored.
  ReadImage alpha(ReadBmpImage, WriteBmpFile(Spec(3, 1, 32, {0x00FF0000, 0x8000FF00, 0x00000001})));
  ASSERT_EQ(alpha.result, 0);
  EXPECT_TRUE(SameFormat(alpha.image.format, image_test::kArgb8));
  // The pixels come out exactly as stored, with 0x80 as the fourth byte of the second pixel.
  EXPECT_EQ(alpha.RowBytes(0, 12), (std::vector<uint8_t>{0, 0, 0xFF, 0, 0, 0xFF, 0, 0x80, 1, 0, 0, 0}));
  // Zero in every fourth byte, on every row: an ordinary picture, opaque.
  ReadImage opaque(ReadBmpImage, WriteBmpFile(Spec(2, 2, 32, {0x00FF0000, 0x0000FF00, 0x00000001, 0})));
  ASSERT_EQ(opaque.result, 0);
  EXPECT_TRUE(SameFormat(opaque.image.format, image_test::kXrgb8));
  // The bytes are not rewritten to 0xFF; only the format changes to one without alpha.
  EXPECT_EQ(opaque.RowBytes(0, 8), (std::vector<uint8_t>{0, 0, 0xFF, 0, 0, 0xFF, 0, 0}));
}

// Compression 1 decodes 8-bit runs and compression 2 decodes 4-bit runs; pixels that no code
// writes read as 0.
TEST(BmpReader, RunLengthCodesOfBothKinds) {
  {
    // (3, 7), end of line, (2, 9), end of bitmap on a 4 x 2 bottom-up image.
    BmpFileSpec spec = Spec(4, 2, 8, {});
    spec.compression = 1;
    spec.data = {3, 7, 0, 0, 2, 9, 0, 1};
    ReadImage read(ReadBmpImage, WriteBmpFile(spec));
    ASSERT_EQ(read.result, 0);
    EXPECT_EQ(read.image.pitch, 4);
    EXPECT_EQ(read.image.format.maxPaletteIndex, 255);
    // The file is bottom-up, so the first decoded line, a run of three 7s, fills image row 1.
    EXPECT_EQ(read.RowBytes(1, 4), (std::vector<uint8_t>{7, 7, 7, 0}));
    EXPECT_EQ(read.RowBytes(0, 4), (std::vector<uint8_t>{9, 9, 0, 0}));
  }
  {
    // A run of 5 of 0x12 alternates the nibbles; then a 3-nibble literal.
    BmpFileSpec spec = Spec(9, -1, 4, {});
    spec.compression = 2;
    spec.data = {5, 0x12, 0, 3, 0xAB, 0xC0, 0, 1};
    ReadImage read(ReadBmpImage, WriteBmpFile(spec));
    ASSERT_EQ(read.result, 0);
    // Nine pixels, one byte each, pad to 12 bytes. As in the 8-bit case the highest index is 255,
    // unlike the 15 of an uncompressed 4-bit file.
    EXPECT_EQ(read.image.pitch, 12);
    EXPECT_EQ(read.image.format.maxPaletteIndex, 255);
    EXPECT_EQ(read.RowBytes(0, 9), (std::vector<uint8_t>{1, 2, 1, 2, 1, 0xA, 0xB, 0xC, 0}));
    // Entry 15 is the file's last palette entry (red 16); entry 16 lies past the file's 16 entries
    // and is 0.
    EXPECT_EQ(read.image.format.palette[15].red, 16);
    EXPECT_EQ(read.image.format.palette[16].red, 0);
  }
}

// Trace: the literal writes 1, 2, 3 and its pad byte 0 is skipped; the delta 0, 2, 1, 1 moves from
// (3, 0) to (4, 1); the run of two 8s fills x 4 and 5; end of line moves to (0, 2), where the run
// of one 5 lands; 0, 1 ends the bitmap.
TEST(BmpReader, RunLengthDeltasAndLiteralsWithPadding) {
  // 6 x 3 top-down: a 3-byte literal (padded), a delta of (1, 1), a run.
  BmpFileSpec spec = Spec(6, -3, 8, {});
  spec.compression = 1;
  spec.data = {0, 3, 1, 2, 3, 0, 0, 2, 1, 1, 2, 8, 0, 0, 1, 5, 0, 1};
  ReadImage read(ReadBmpImage, WriteBmpFile(spec));
  ASSERT_EQ(read.result, 0);
  EXPECT_EQ(read.RowBytes(0, 6), (std::vector<uint8_t>{1, 2, 3, 0, 0, 0}));
  EXPECT_EQ(read.RowBytes(1, 6), (std::vector<uint8_t>{0, 0, 0, 0, 8, 8}));
  EXPECT_EQ(read.RowBytes(2, 6), (std::vector<uint8_t>{5, 0, 0, 0, 0, 0}));
}

// Indices encoded by EncodeBmpRle, as 8-bit and as 4-bit runs, must decode back to the same 13 x 5
// indices.
TEST(BmpReader, EncodedImagesRoundTrip) {
  const int width = 13;
  const int height = 5;
  for (const int bits : {8, 4}) {
    SCOPED_TRACE(bits);
    std::vector<uint8_t> indices(width * height);
    // Even positions follow i / 3 and odd ones add i % 5, giving short runs mixed with changes;
    // the modulo keeps 4-bit values below 16 and 8-bit values below 200.
    for (int i = 0; i < width * height; ++i) indices[i] = static_cast<uint8_t>((i / 3 + i % 5 * (i % 2)) % (bits == 4 ? 16 : 200));
    BmpFileSpec spec = Spec(width, height, bits, {});
    spec.compression = bits == 8 ? 1 : 2;
    spec.data = EncodeBmpRle(indices, width, height, bits);
    // Read in place from memory, and through a stream of another kind.
    for (const bool otherStream : {false, true}) {
      ReadImage read(ReadBmpImage, WriteBmpFile(spec), 0, otherStream);
      ASSERT_EQ(read.result, 0);
      for (int y = 0; y < height; ++y) {
        EXPECT_EQ(read.RowBytes(y, width), std::vector<uint8_t>(indices.begin() + y * width, indices.begin() + (y + 1) * width));
      }
    }
  }
}

// Damaged streams must still decode with result 0 and leave only pixels inside the image written.
TEST(BmpReader, DamagedRunsAreCutAtTheirBounds) {
  // Runs past the row end, a delta past the image, a literal past the data,
  // and no end-of-bitmap code: every pixel is written inside the image.
  const std::vector<std::vector<uint8_t>> streams = {
      {255, 1, 255, 2, 0, 0, 255, 3, 0, 0, 255, 4, 0, 0, 255, 5},
      {2, 1, 0, 2, 255, 255, 3, 3},
      {0, 255, 1, 2, 3},
      {0, 2, 200, 0, 4, 4},
      {0, 0, 0, 0, 0, 0, 0, 0, 9, 9},
  };
  // Each stream is read as both compression 1 and compression 2 on the same 8-bit header.
  for (const uint32_t compression : {1u, 2u}) {
    for (const auto& data : streams) {
      BmpFileSpec spec = Spec(5, 3, 8, {});
      spec.compression = compression;
      spec.data = data;
      ReadImage read(ReadBmpImage, WriteBmpFile(spec));
      ASSERT_EQ(read.result, 0);
      image_file_test::TouchRows(read.image);
    }
  }
  // The first stream fills each row with its run, cut at 5 pixels.
  BmpFileSpec spec = Spec(5, -3, 8, {});
  spec.compression = 1;
  spec.data = streams[0];
  ReadImage read(ReadBmpImage, WriteBmpFile(spec));
  EXPECT_EQ(read.RowBytes(0, 5), (std::vector<uint8_t>{1, 1, 1, 1, 1}));
  EXPECT_EQ(read.RowBytes(2, 5), (std::vector<uint8_t>{4, 4, 4, 4, 4}));
}

// The image still gets one byte per pixel, so 8 pixels give pitch 8 and the run of eight 6s fits.
TEST(BmpReader, EncodedRowsAreNeverNarrowerThanTheImage) {
  // A 4-bit count declares 4-byte rows for 8 pixels; the indices still fit.
  BmpFileSpec spec = Spec(8, -1, 4, {});
  spec.compression = 1;
  spec.data = {8, 6, 0, 1};
  ReadImage read(ReadBmpImage, WriteBmpFile(spec));
  ASSERT_EQ(read.result, 0);
  EXPECT_EQ(read.image.pitch, 8);
  EXPECT_EQ(read.RowBytes(0, 8), std::vector<uint8_t>(8, 6));
}

// 16-bit fields of 4 bits a channel become 24-bit pixels with 3 bytes in blue, green, red order;
// two pixels give 6 bytes padded to pitch 8.
TEST(BmpReader, OtherLayoutsAreDrawnByThePlatformIntoTwentyFourBits) {
  // 16-bit bit fields of 4 bits a channel: each widens exactly.
  BmpFileSpec spec = Spec(2, 2, 16, {0x0F00, 0x00F0, 0x000F, 0x0888});
  spec.compression = 3;
  spec.masks = {0xF00, 0xF0, 0xF};
  ReadImage read(ReadBmpImage, WriteBmpFile(spec));
  ASSERT_EQ(read.result, 0);
  EXPECT_TRUE(SameFormat(read.image.format, image_test::kRgb8));
  EXPECT_EQ(read.image.pitch, 8);
  EXPECT_EQ(read.RowBytes(0, 6), (std::vector<uint8_t>{0, 0, 255, 0, 255, 0}));
  // 0x000F is full blue; 0x0888 has 8 in each channel, and 8 of 15 widens to 8 x 17 = 136.
  EXPECT_EQ(read.RowBytes(1, 6), (std::vector<uint8_t>{255, 0, 0, 136, 136, 136}));

  // Masks of the other pixel size are drawn too, rather than read with rows
  // of the wrong width.
  BmpFileSpec wide = Spec(2, 1, 32, {0x0000F800, 0x0000001F});
  wide.compression = 3;
  wide.masks = {0xF800, 0x7E0, 0x1F};
  ReadImage drawn(ReadBmpImage, WriteBmpFile(wide));
  ASSERT_EQ(drawn.result, 0);
  EXPECT_EQ(drawn.image.format.colorBits, 24);
  EXPECT_EQ(drawn.RowBytes(0, 6), (std::vector<uint8_t>{0, 0, 255, 255, 0, 0}));

  // The header-only pass reports 24 bits with pitch 0.
  ReadImage header(ReadBmpImage, WriteBmpFile(spec), 1);
  ASSERT_EQ(header.result, 0);
  EXPECT_EQ(header.image.pixels, nullptr);
  EXPECT_EQ(header.image.pitch, 0);
  EXPECT_EQ(header.image.width, 2);
  EXPECT_EQ(header.image.format.colorBits, 24);
}

// 2 bits per pixel, bit fields on 24 or 8 bits, compression 4, a red mask with gaps (0x0A08) and a
// bit count of 40 must all give -1.
TEST(BmpReader, LayoutsThePlatformRefusesAreRefused) {
  BmpFileSpec twoBit = Spec(4, 1, 2, {});
  twoBit.data = {0x1B, 0, 0, 0};
  BmpFileSpec fields24 = Spec(2, 1, 24, {1, 2});
  fields24.compression = 3;
  fields24.masks = {0xFF0000, 0xFF00, 0xFF};
  BmpFileSpec jpeg = Spec(2, 1, 24, {1, 2});
  jpeg.compression = 4;
  BmpFileSpec fields8 = Spec(2, 1, 8, {1, 2});
  fields8.compression = 3;
  BmpFileSpec gaps = Spec(2, 1, 16, {1, 2});
  gaps.compression = 3;
  gaps.masks = {0x0A08, 0xF0, 0x7};
  // Bit counts and compressions no DIB has are refused by the header alone.
  BmpFileSpec wide = Spec(2, 1, 24, {1, 2});
  wide.bitCount = 40;
  // These two already fail the header-only pass (third argument 1).
  for (const BmpFileSpec& spec : {wide, jpeg}) {
    EXPECT_EQ(ReadImage(ReadBmpImage, WriteBmpFile(spec), 1).result, -1) << spec.bitCount;
  }
  // A full read of every refused layout gives -1 and leaves no pixel buffer.
  for (const BmpFileSpec& spec : {twoBit, fields24, jpeg, fields8, gaps, wide}) {
    ReadImage read(ReadBmpImage, WriteBmpFile(spec));
    EXPECT_EQ(read.result, -1) << spec.bitCount << " " << spec.compression;
    EXPECT_EQ(read.image.pixels, nullptr);
  }
}

// Whatever the info header's size, the palette follows it and every entry and index must come
// back.
TEST(BmpReader, InfoHeadersOfOtherSizesKeepTheirPaletteBehindThem) {
  struct Case {
    uint32_t infoSize;
    int bits;
    uint32_t compression;
  };
  // Later header versions, and the OS/2 2.x headers of 16 to 36 bytes.
  for (const Case& c : {Case{108, 8, 0}, Case{124, 8, 0}, Case{124, 4, 0}, Case{124, 1, 0}, Case{56, 8, 0},
                        Case{124, 8, 1}, Case{108, 4, 2}, Case{16, 8, 0}, Case{16, 4, 0}, Case{16, 1, 0},
                        Case{20, 8, 1}, Case{24, 4, 2}, Case{36, 8, 0}}) {
    SCOPED_TRACE(testing::Message() << c.infoSize << " " << c.bits << " " << c.compression);
    const std::vector<uint32_t> indices = Ramp(12, 1u << c.bits);
    BmpFileSpec spec = Spec(6, 2, c.bits, indices);
    spec.infoSize = c.infoSize;
    if (c.compression != 0) {
      spec.compression = c.compression;
      // The compressed cases encode the same indices, so the pixel check below holds for them as
      // well.
      spec.data = EncodeBmpRle(std::vector<uint8_t>(indices.begin(), indices.end()), 6, 2, c.bits);
    }
    ReadImage read(ReadBmpImage, WriteBmpFile(spec));
    ASSERT_EQ(read.result, 0);
    for (int i = 0; i < (1 << c.bits); ++i) {
      const PaletteEntry& entry = read.image.format.palette[i];
      EXPECT_EQ(entry.red, static_cast<uint8_t>(i + 1)) << i;
      EXPECT_EQ(entry.green, static_cast<uint8_t>(2 * (i + 1))) << i;
      EXPECT_EQ(entry.blue, static_cast<uint8_t>(3 * (i + 1))) << i;
      // Every entry reads with alpha 0, whatever the header's size.
      EXPECT_EQ(entry.alpha, 0) << i;
    }
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 6; ++x) EXPECT_EQ(read.Row(y)[x], indices[y * 6 + x]) << x << "," << y;
    }
  }
  // A header that claims more than the file holds leaves no palette to read.
  std::vector<uint8_t> cut = WriteBmpFile(Spec(2, 1, 8, {0, 1}));
  // Byte 16 is the third byte of the little-endian info size that starts at offset 14.
  cut[16] = 0x01;  // 40 + 65536 bytes
  EXPECT_EQ(ReadImage(ReadBmpImage, cut).result, -1);
}

TEST(BmpReader, ShortOs2HeadersLeaveOutTheFieldsTheyDoNotHold) {
  // A 16-byte header has no compression field: the pixel bytes after it,
  // which would read as run-length encoding, are rows of 24 bits.
  // (The bottom row is stored first.)
  BmpFileSpec direct = Spec(2, 2, 24, {0x0A0B0C, 0x102030, 0x000001, 0x000000});
  direct.infoSize = 16;
  ReadImage read(ReadBmpImage, WriteBmpFile(direct));
  ASSERT_EQ(read.result, 0);
  EXPECT_EQ(read.image.format.colorBits, 24);
  // Two 3-byte pixels, 6 bytes, pad to 8.
  EXPECT_EQ(read.image.pitch, 8);
  EXPECT_EQ(read.RowBytes(0, 6), (std::vector<uint8_t>{0x0C, 0x0B, 0x0A, 0x30, 0x20, 0x10}));
  EXPECT_EQ(read.RowBytes(1, 6), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0}));

  // A file smaller than a 40-byte header: 16-byte header, two palette
  // entries and one row.
  BmpFileSpec small = Spec(1, 1, 1, {1});
  small.infoSize = 16;
  const std::vector<uint8_t> file = WriteBmpFile(small);
  // 14 bytes of file header, the 16-byte info header, 2 palette entries of 4 bytes, and one 1-bit
  // row padded to 4 bytes.
  ASSERT_EQ(file.size(), 14u + 16u + 8u + 4u);
  ReadImage tiny(ReadBmpImage, file);
  ASSERT_EQ(tiny.result, 0);
  EXPECT_EQ(tiny.Row(0)[0], 1);
  // Entry 1 of GreyPalette has red 2.
  EXPECT_EQ(tiny.image.format.palette[1].red, 2);
  // Cut inside that header, it is refused.
  EXPECT_EQ(ReadImage(ReadBmpImage, std::vector<uint8_t>(file.begin(), file.begin() + 14 + 12)).result, -1);
}

// Headers large enough to carry an alpha mask give an alpha format when the mask is usable and
// some pixel sets an alpha bit.
TEST(BmpReader, AlphaMasksOfLargerHeadersGiveTheirAlpha) {
  struct Case {
    uint32_t infoSize;
    int bits;
    std::array<uint32_t, 3> masks;
    uint32_t alphaMask;
    std::vector<uint32_t> pixels;
    ColorFormat expected;
  };
  const std::vector<uint32_t> argb = {0x80FF0000, 0x0000FF00, 0xFF000001};
  const std::vector<uint32_t> clear = {0x00FF0000, 0x0000FF00, 0x00000001};
  const Case cases[] = {
      {124, 32, {0xFF0000, 0xFF00, 0xFF}, 0xFF000000, argb, image_test::kArgb8},
      {56, 32, {0xFF0000, 0xFF00, 0xFF}, 0xFF000000, argb, image_test::kArgb8},
      {108, 32, {0xFF000000, 0xFF0000, 0xFF00}, 0xFF, {0xFF000080, 0x00FF0000, 1},
       image_test::Packed(32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF)},
      {124, 16, {0x7C00, 0x3E0, 0x1F}, 0x8000, {0xFC00, 0x03E0, 0x801F},
       image_test::Packed(16, 0x7C00, 0x3E0, 0x1F, 0x8000)},
      // A header without room for the mask, a mask over a colour, and no
      // pixel with an alpha bit: the colour masks alone, as ever.
      {52, 32, {0xFF0000, 0xFF00, 0xFF}, 0, argb, image_test::kXrgb8},
      {124, 32, {0xFF0000, 0xFF00, 0xFF}, 0xFFFF0000, argb, image_test::kXrgb8},
      {124, 32, {0xFF0000, 0xFF00, 0xFF}, 0xFF000000, clear, image_test::kXrgb8},
      {124, 16, {0x7C00, 0x3E0, 0x1F}, 0x8000, {0x7C00, 0x03E0, 0x001F}, image_test::kX1R5G5B5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.infoSize << " " << c.bits << " " << c.alphaMask);
    BmpFileSpec spec = Spec(3, 1, c.bits, c.pixels);
    spec.compression = 3;
    spec.infoSize = c.infoSize;
    spec.masks = c.masks;
    spec.alphaMask = c.alphaMask;
    ReadImage read(ReadBmpImage, WriteBmpFile(spec));
    ASSERT_EQ(read.result, 0);
    EXPECT_TRUE(SameFormat(read.image.format, c.expected));
    // The single row must keep its stored bytes: three pixels of bits / 8 bytes each.
    EXPECT_EQ(read.RowBytes(0, 3 * c.bits / 8), std::vector<uint8_t>(spec.data.begin(), spec.data.begin() + 3 * c.bits / 8));
  }
  // The first pixel's alpha of 0x80 comes through.
  BmpFileSpec spec = Spec(1, 1, 32, {0x80FF0000});
  spec.compression = 3;
  spec.infoSize = 124;
  spec.masks = {0xFF0000, 0xFF00, 0xFF};
  spec.alphaMask = 0xFF000000;
  ReadImage read(ReadBmpImage, WriteBmpFile(spec));
  int alpha = -1;
  // Reading the pixel back through GetBaseImagePixel returns 0 and gives the alpha as stored.
  EXPECT_EQ(GetBaseImagePixel(&read.image, 0, 0, nullptr, nullptr, nullptr, &alpha), 0);
  EXPECT_EQ(alpha, 0x80);
}

TEST(BmpReader, HeaderOnlyFillsSizesAndFormat) {
  // Header-only read of a top-down 5 x 3 24-bit file: height comes out as 3, and pitch 16 is 15
  // bytes rounded up to a multiple of 4.
  ReadImage read(ReadBmpImage, WriteBmpFile(Spec(5, -3, 24, Ramp(15, 0xFFFFFF))), 1);
  ASSERT_EQ(read.result, 0);
  EXPECT_EQ(read.image.pixels, nullptr);
  EXPECT_EQ(read.image.width, 5);
  EXPECT_EQ(read.image.height, 3);
  EXPECT_EQ(read.image.pitch, 16);
  EXPECT_EQ(read.image.format.colorBits, 24);
}

// Pixels 1 to 6 fill rows top first, two a row; stored rows are 8 bytes, bottom row first.
TEST(BmpReader, ShortFilesReadTheirMissingRowsAsZero) {
  BmpFileSpec spec = Spec(2, 3, 24, {1, 2, 3, 4, 5, 6});
  spec.data.resize(8 + 3);  // the first stored row and 3 bytes of the next
  ReadImage read(ReadBmpImage, WriteBmpFile(spec));
  ASSERT_EQ(read.result, 0);
  // The first stored row is the bottom one, row 2, and it is complete.
  EXPECT_EQ(read.RowBytes(2, 6), (std::vector<uint8_t>{5, 0, 0, 6, 0, 0}));
  // Only 3 bytes of row 1 are present: pixel 3, as bytes 3, 0, 0.
  EXPECT_EQ(read.RowBytes(1, 6), (std::vector<uint8_t>{3, 0, 0, 0, 0, 0}));
  EXPECT_EQ(read.RowBytes(0, 6), std::vector<uint8_t>(6, 0));
}

// Zero or negative width, zero height, INT_MIN height (which has no positive int32 counterpart), a
// width of 1 << 25 and a data offset past the end of the file must all give -1.
TEST(BmpReader, ImpossibleGeometryIsRefused) {
  struct Case {
    int32_t width;
    int32_t height;
    int64_t dataOffset;
  };
  for (const Case& c : {Case{0, 1, -1}, Case{-4, 1, -1}, Case{4, 0, -1}, Case{4, INT_MIN, -1},
                        Case{1 << 25, 1, -1}, Case{4, 1, 100000}}) {
    BmpFileSpec spec = Spec(1, 1, 24, {7});
    spec.width = c.width;
    spec.height = c.height;
    spec.dataOffset = c.dataOffset;
    ReadImage read(ReadBmpImage, WriteBmpFile(spec));
    EXPECT_EQ(read.result, -1) << c.width << " x " << c.height;
  }
  // Not a bitmap at all.
  ReadImage other(ReadBmpImage, {'B', 'N', 0, 0});
  EXPECT_EQ(other.result, -1);
}

// Each layout goes through a separate decoding path: 1-bit, top-down 4-bit, 8-bit runs, 16-bit
// fields drawn into 24 bits, and plain 32-bit.
TEST(BmpReader, TruncatedAndDamagedFilesStayInBounds) {
  BmpFileSpec rle = Spec(7, 4, 8, {});
  rle.compression = 1;
  rle.data = EncodeBmpRle(std::vector<uint8_t>(28, 3), 7, 4, 8);
  rle.palette.resize(4);  // a short palette keeps the file small
  BmpFileSpec fields = Spec(3, 2, 16, Ramp(6, 0x10000));
  fields.compression = 3;
  fields.masks = {0xF00, 0xF0, 0xF};
  for (const BmpFileSpec& spec : {Spec(7, 3, 1, Ramp(21, 2)), Spec(5, -2, 4, Ramp(10, 16)), rle, fields,
                                  Spec(3, 2, 32, Ramp(6, 0xFFFFFFFF))}) {
    image_file_test::ExpectDamageIsSafe(ReadBmpImage, WriteBmpFile(spec), 60);
  }
}

}  // namespace
