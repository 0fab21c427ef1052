/*
 * Checks ReadTgaImage against files that WriteTgaFile builds from a TgaFileSpec, for uncompressed
 * and run-length true-colour and colour-mapped images. Helpers build numbered pixel bytes and
 * true-colour specs; each test writes a file, reads it through ReadImage, and compares the result
 * code, the format and the rows. The cases trace how the descriptor's origin bits reorder rows and
 * columns, how packets run across rows and stop at the image end or the data end, and how
 * colour-map entries land from the first index. They also check which headers are refused, for
 * both full and header-only reads.
 */
#include <gtest/gtest.h>

#include "Image/ImageReaders.h"
#include "tests/fixtures/ImageWriters.h"
#include "tests/library/Image/ImageFileTestSupport.h"
#include "tests/library/Image/ImageTestSupport.h"

namespace {

using image_file_test::ReadImage;
using image_fixtures::EncodeTgaRle;
using image_fixtures::TgaFileSpec;
using image_fixtures::WriteTgaFile;

using Bytes = std::vector<uint8_t>;

// Pixels of 3 bytes numbered from 1, stored in file order.
Bytes NumberedPixels(int count, int bytesPerPixel) {
  Bytes pixels;
  for (int i = 0; i < count; ++i) {
    // Byte b of pixel i is 16 * (i + 1) + b, so at 3 bytes pixel 0 is 16 17 18 and pixel 1 is 32
    // 33 34; bytes wrap modulo 256 from pixel 15 on.
    for (int b = 0; b < bytesPerPixel; ++b) pixels.push_back(static_cast<uint8_t>(16 * (i + 1) + b));
  }
  return pixels;
}

TgaFileSpec TrueColor(int width, int height, int depth, uint8_t descriptor, Bytes data) {
  TgaFileSpec spec;
  // Type 2 is uncompressed true colour; tests that need run-length data switch it to 10.
  spec.imageType = 2;
  spec.width = static_cast<uint16_t>(width);
  spec.height = static_cast<uint16_t>(height);
  spec.pixelDepth = static_cast<uint8_t>(depth);
  spec.descriptor = descriptor;
  spec.data = std::move(data);
  return spec;
}

Bytes Slice(const Bytes& bytes, size_t from, size_t count) {
  // Nothing is checked here, so callers keep from + count within bytes.
  return Bytes(bytes.begin() + from, bytes.begin() + from + count);
}

TEST(TgaReader, TheDescriptorTurnsRowsAndColumns) {
  // 2 x 2, 24 bits; stored pixels 1 2 / 3 4.
  const Bytes stored = NumberedPixels(4, 3);
  const Bytes p1 = Slice(stored, 0, 3), p2 = Slice(stored, 3, 3), p3 = Slice(stored, 6, 3), p4 = Slice(stored, 9, 3);
  const auto row = [](const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
  };
  struct Case {
    uint8_t descriptor;
    Bytes top;
    Bytes bottom;
  };
  // Bit 0x20 puts the first stored row on top, and bit 0x10 marks rows as stored right to left;
  // the reader always hands rows back top-down and left to right.
  const Case cases[] = {
      {0x00, row(p3, p4), row(p1, p2)},  // bottom to top
      {0x20, row(p1, p2), row(p3, p4)},  // as stored
      {0x30, row(p2, p1), row(p4, p3)},  // each row mirrored
      {0x10, row(p4, p3), row(p2, p1)},  // both
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.descriptor));
    ReadImage read(ReadTgaImage, WriteTgaFile(TrueColor(2, 2, 24, c.descriptor, stored)));
    ASSERT_EQ(read.result, 0);
    // Two 24-bit pixels make 6 bytes, and the pitch adds no padding.
    EXPECT_EQ(read.image.pitch, 6);
    EXPECT_EQ(read.RowBytes(0, 6), c.top);
    EXPECT_EQ(read.RowBytes(1, 6), c.bottom);
  }
}

TEST(TgaReader, DepthsGiveTheirFormats) {
  struct Case {
    int depth;
    ColorFormat format;
  };
  for (const Case& c : {Case{16, image_test::kX1R5G5B5}, Case{24, image_test::kRgb8}, Case{32, image_test::kArgb8}}) {
    // The leading 0xFF 0xFF makes the 16-bit pixel 0xFFFF, with its top bit set.
    const Bytes stored = {0xFF, 0xFF, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    const Bytes pixels = Slice(stored, 0, c.depth / 8);
    ReadImage read(ReadTgaImage, WriteTgaFile(TrueColor(1, 1, c.depth, 0x20, pixels)));
    ASSERT_EQ(read.result, 0);
    EXPECT_EQ(read.image.format.colorBits, c.depth);
    EXPECT_EQ(read.image.format.alphaMask, c.format.alphaMask);
    EXPECT_EQ(read.image.format.unusedMask, c.format.unusedMask);
    EXPECT_EQ(read.image.pitch, c.depth / 8);
    EXPECT_EQ(read.RowBytes(0, c.depth / 8), pixels);
  }
  // The top bit of a 16-bit pixel is no alpha.
  ReadImage read(ReadTgaImage, WriteTgaFile(TrueColor(1, 1, 16, 0x20, {0x00, 0x80})));
  EXPECT_EQ(read.image.format.alphaWidth, 0);
  EXPECT_EQ(read.image.format.unusedMask, 0x8000u);
}

TEST(TgaReader, RunLengthPacketsRunAcrossRows) {
  TgaFileSpec spec = TrueColor(3, 2, 24, 0x20, {});
  spec.imageType = 10;
  // Four equal pixels, then three raw ones, across the row end.
  spec.data = {0x83, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9};
  ReadImage read(ReadTgaImage, WriteTgaFile(spec));
  ASSERT_EQ(read.result, 0);
  EXPECT_EQ(read.RowBytes(0, 9), (Bytes{1, 2, 3, 1, 2, 3, 1, 2, 3}));
  EXPECT_EQ(read.RowBytes(1, 9), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}));

  // The encoder's packets decode back to the pixels, bottom-up and 32-bit.
  Bytes pixels = NumberedPixels(12, 4);
  // Bytes 8 to 23 are pixels 2 to 5, all set to 0x55, which gives the encoder a run to emit
  // between raw pixels.
  std::fill(pixels.begin() + 8, pixels.begin() + 24, 0x55);
  TgaFileSpec encoded = TrueColor(4, 3, 32, 0x00, {});
  encoded.imageType = 10;
  encoded.data = EncodeTgaRle(pixels, 4);
  ReadImage decoded(ReadTgaImage, WriteTgaFile(encoded));
  ASSERT_EQ(decoded.result, 0);
  // Descriptor 0 stores rows bottom-up, so image row 0 is the third stored row (bytes 32 to 47)
  // and row 2 is the first.
  EXPECT_EQ(decoded.RowBytes(0, 16), Slice(pixels, 32, 16));
  EXPECT_EQ(decoded.RowBytes(2, 16), Slice(pixels, 0, 16));
}

TEST(TgaReader, TheFooterIsNotReadAsPackets) {
  // One pixel's packet short of a 2 x 1 image, then the footer: the missing
  // pixel stays 0 with the footer, and is taken from the footer's bytes
  // when an extension offset makes it no footer.
  TgaFileSpec spec = TrueColor(2, 1, 24, 0x20, {0x00, 7, 8, 9});
  spec.imageType = 10;
  spec.footer = true;
  ReadImage read(ReadTgaImage, WriteTgaFile(spec));
  ASSERT_EQ(read.result, 0);
  // The raw packet 0x00 yields one pixel; the second stays zero because the trailing footer bytes
  // are not taken as packets.
  EXPECT_EQ(read.RowBytes(0, 6), (Bytes{7, 8, 9, 0, 0, 0}));
  spec.extensionOffset = 0x01010101;
  ReadImage taken(ReadTgaImage, WriteTgaFile(spec));
  ASSERT_EQ(taken.result, 0);
  // With this offset the trailing bytes are read as data: their first byte, 0x01, opens a raw
  // packet whose first pixel is 1 1 1.
  EXPECT_EQ(taken.RowBytes(0, 6), (Bytes{7, 8, 9, 1, 1, 1}));
  // Without a footer the last packet ends the file.
  spec.footer = false;
  // 0x80 is a run of one pixel, 4 5 6, which completes the row on the file's last byte.
  spec.data = {0x00, 7, 8, 9, 0x80, 4, 5, 6};
  ReadImage last(ReadTgaImage, WriteTgaFile(spec));
  ASSERT_EQ(last.result, 0);
  EXPECT_EQ(last.RowBytes(0, 6), (Bytes{7, 8, 9, 4, 5, 6}));
}

TEST(TgaReader, ColourMapsPlaceTheirEntriesFromTheFirstIndex) {
  TgaFileSpec spec;
  spec.colorMapType = 1;
  spec.imageType = 1;
  // Only entries 4 and 5 exist: index 4 maps to 1 2 3, index 5 to 4 5 6, and index 9, outside the
  // map, gives zeros.
  spec.firstEntry = 4;
  spec.mapLength = 2;
  spec.mapEntryBits = 24;
  spec.width = 3;
  spec.height = 1;
  spec.pixelDepth = 8;
  spec.descriptor = 0x20;
  spec.colorMap = {1, 2, 3, 4, 5, 6};
  spec.data = {4, 5, 9};
  ReadImage read(ReadTgaImage, WriteTgaFile(spec));
  ASSERT_EQ(read.result, 0);
  // Mapped pixels come back as the 24-bit colours of their entries, not as indices.
  EXPECT_EQ(read.image.format.colorBits, 24);
  EXPECT_EQ(read.RowBytes(0, 9), (Bytes{1, 2, 3, 4, 5, 6, 0, 0, 0}));

  // Encoded indices, and a map running past entry 255, whose extra entries
  // are dropped while the pixels after them are still found.
  spec.imageType = 9;
  spec.firstEntry = 254;
  spec.mapLength = 4;
  spec.colorMap = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4};
  // 0x81 repeats index 255 twice and 0x00 carries one raw index, 254. The map spans entries 254 to
  // 257; entries 256 and 257 are dropped, yet their 6 bytes are skipped so the indices are read
  // from the right offset.
  spec.data = {0x81, 255, 0x00, 254};
  ReadImage encoded(ReadTgaImage, WriteTgaFile(spec));
  ASSERT_EQ(encoded.result, 0);
  EXPECT_EQ(encoded.RowBytes(0, 9), (Bytes{2, 2, 2, 2, 2, 2, 1, 1, 1}));
}

TEST(TgaReader, DamagedPacketsAreCut) {
  TgaFileSpec spec = TrueColor(2, 2, 24, 0x20, {});
  spec.imageType = 10;
  // A run of 128 into 4 pixels, then more data than the image holds.
  spec.data = {0xFF, 1, 2, 3, 0x7F, 9, 9, 9};
  ReadImage run(ReadTgaImage, WriteTgaFile(spec));
  ASSERT_EQ(run.result, 0);
  EXPECT_EQ(run.RowBytes(1, 6), (Bytes{1, 2, 3, 1, 2, 3}));
  // A raw packet whose pixels the data do not hold.
  spec.data = {0x03, 1, 2, 3, 4};
  ReadImage cut(ReadTgaImage, WriteTgaFile(spec));
  ASSERT_EQ(cut.result, 0);
  EXPECT_EQ(cut.RowBytes(0, 6), (Bytes{1, 2, 3, 0, 0, 0}));
  EXPECT_EQ(cut.RowBytes(1, 6), Bytes(6, 0));
}

TEST(TgaReader, ImplausibleHeadersAreRefused) {
  const TgaFileSpec good = TrueColor(2, 1, 24, 0, NumberedPixels(2, 3));
  std::vector<TgaFileSpec> refused;
  // Only types 1, 2, 9 and 10 are read in these tests; each type listed here must be refused.
  for (const int type : {0, 3, 4, 8, 11, 12, 255}) {
    refused.push_back(good);
    refused.back().imageType = static_cast<uint8_t>(type);
  }
  // Depths 8, 15 and 0 are refused for a true-colour image.
  for (const int depth : {8, 15, 0}) {
    refused.push_back(good);
    refused.back().pixelDepth = static_cast<uint8_t>(depth);
  }
  refused.push_back(good);
  // A non-zero origin on either axis is refused.
  refused.back().xOrigin = 10;
  refused.push_back(good);
  refused.back().yOrigin = 1;
  refused.push_back(good);
  refused.back().width = 0;
  refused.push_back(good);
  refused.back().height = 0;
  refused.push_back(good);
  refused.back().width = 32769;
  TgaFileSpec mapped = good;
  mapped.imageType = 1;
  // A colour map with 8-bit entries is refused.
  mapped.mapEntryBits = 8;
  refused.push_back(mapped);
  for (const TgaFileSpec& spec : refused) {
    ReadImage read(ReadTgaImage, WriteTgaFile(spec));
    // The specs differ in one field each, so the messages print the type, depth and size to tell
    // the failing case apart.
    EXPECT_EQ(read.result, -1) << static_cast<int>(spec.imageType) << " " << static_cast<int>(spec.pixelDepth);
    // A header-only read agrees with the full read.
    EXPECT_EQ(ReadImage(ReadTgaImage, WriteTgaFile(spec), 1).result, -1) << spec.width << " x " << spec.height;
  }
  // A plain image whose pixels the file does not hold.
  TgaFileSpec shortFile = good;
  // One byte short of the 6 pixel bytes: the uncompressed read fails and leaves pixels null.
  shortFile.data.pop_back();
  ReadImage read(ReadTgaImage, WriteTgaFile(shortFile));
  EXPECT_EQ(read.result, -1);
  EXPECT_EQ(read.image.pixels, nullptr);
}

TEST(TgaReader, TheIdFieldIsSkippedAndHeaderOnlyReadsNoPixels) {
  TgaFileSpec spec = TrueColor(2, 1, 24, 0x20, NumberedPixels(2, 3));
  // Three ID bytes sit between the header and the pixels, and the reader must skip them.
  spec.id = {'a', 'b', 'c'};
  ReadImage read(ReadTgaImage, WriteTgaFile(spec));
  ASSERT_EQ(read.result, 0);
  EXPECT_EQ(read.RowBytes(0, 6), NumberedPixels(2, 3));
  ReadImage header(ReadTgaImage, WriteTgaFile(spec), 1);
  ASSERT_EQ(header.result, 0);
  EXPECT_EQ(header.image.pixels, nullptr);
  EXPECT_EQ(header.image.width, 2);
  // The header-only read still reports the geometry and the pitch, 2 * 3 = 6.
  EXPECT_EQ(header.image.pitch, 6);
}

TEST(TgaReader, TruncatedAndDamagedFilesStayInBounds) {
  TgaFileSpec rle = TrueColor(5, 3, 32, 0x10, {});
  rle.imageType = 10;
  // Right-to-left, bottom-up packets followed by a footer, so the damage can fall in the header,
  // the packets or the footer.
  rle.data = EncodeTgaRle(NumberedPixels(15, 4), 4);
  rle.footer = true;
  TgaFileSpec mapped = TrueColor(4, 2, 8, 0, {0, 1, 2, 3, 3, 2, 1, 0});
  mapped.imageType = 9;
  mapped.mapLength = 4;
  mapped.mapEntryBits = 16;
  mapped.colorMap = NumberedPixels(4, 2);
  // The second spec has 16-bit map entries and run-length indices; the third is a plain 16-bit
  // image.
  mapped.data = EncodeTgaRle({0, 1, 2, 3, 3, 3, 1, 0}, 1);
  for (const TgaFileSpec& spec : {rle, mapped, TrueColor(3, 2, 16, 0, NumberedPixels(6, 2))}) {
    image_file_test::ExpectDamageIsSafe(ReadTgaImage, WriteTgaFile(spec), 18);
  }
}

}  // namespace
