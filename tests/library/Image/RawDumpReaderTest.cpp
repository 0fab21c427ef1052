/*
 * Checks two readers of raw pixel dumps through ReadImage, which runs a reader over a byte buffer
 * built by the fixture writers and exposes the result code, the BASEIMAGE and its rows.
 * ReadBgraImage takes a tag, the geometry and the pixels, and yields A8R8G8B8. ReadDbimImage takes
 * a header, a format block, an optional palette and the data, and hands the format back as stored.
 * Each test writes a file, reads it either fully or header-only (a last ReadImage argument of 1),
 * and compares the result, format and bytes. Refused files must report -1 and leave pixels null.
 */
#include <gtest/gtest.h>

#include "Image/ImageReaders.h"
#include "tests/fixtures/ImageWriters.h"
#include "tests/library/Image/ImageFileTestSupport.h"
#include "tests/library/Image/ImageTestSupport.h"

namespace {

using image_file_test::ReadImage;
using image_fixtures::DbimFileSpec;
using image_fixtures::WriteBgraFile;
using image_fixtures::WriteDbimFile;

using Bytes = std::vector<uint8_t>;

// Bytes run start, start+3, start+6 and so on, wrapping modulo 256, so neighbouring bytes differ:
// Counting(4) is 1, 4, 7, 10 and Counting(1024)[4] is 13.
Bytes Counting(size_t count, uint8_t start = 1) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(start + 3 * i);
  return bytes;
}

// A "DBIM" of an A8R8G8B8 image of rows without padding.
DbimFileSpec Argb8Dbim(int width, int height) {
  DbimFileSpec spec;
  spec.width = width;
  spec.height = height;
  // The pitch is the exact row size, so the data are exactly width * height * 4 bytes; the refusal
  // test breaks one field at a time from this baseline.
  spec.pitch = 4 * width;
  spec.format = image_fixtures::DbimArgb8Format();
  spec.data = Counting(static_cast<size_t>(4 * width * height));
  return spec;
}

TEST(BgraReader, BothDepthsGiveA8R8G8B8) {
  const Bytes pixels = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};
  ReadImage eight(ReadBgraImage, WriteBgraFile(0x08080808, 2, 1, pixels));
  ASSERT_EQ(eight.result, 0);
  EXPECT_EQ(std::memcmp(&eight.image.format, &image_test::kArgb8, sizeof(ColorFormat)), 0);
  EXPECT_EQ(eight.image.pitch, 8);
  // Load32 reads the four stored bytes little-endian, so 10 20 30 40 comes back as 0x40302010:
  // under the 8-bit tag the pixels are copied byte for byte.
  EXPECT_EQ(image_test::Load32(eight.Row(0)), 0x40302010u);
  EXPECT_EQ(image_test::Load32(eight.Row(0) + 4), 0x80706050u);

  // Each 16-bit channel keeps its high byte, whatever the low byte is.
  Bytes wide;
  for (size_t i = 0; i < pixels.size(); ++i) {
    // Each channel becomes two bytes, a varying low byte first and the original byte second, so
    // the 2 x 1 image takes 16 bytes under the 0x10101010 tag.
    wide.push_back(static_cast<uint8_t>(0xA5 ^ i));
    wide.push_back(pixels[i]);
  }
  ReadImage sixteen(ReadBgraImage, WriteBgraFile(0x10101010, 2, 1, wide));
  ASSERT_EQ(sixteen.result, 0);
  EXPECT_EQ(sixteen.RowBytes(0, 8), pixels);
}

TEST(BgraReader, OtherTagsGeometryAndShortFilesAreRefused) {
  const Bytes pixels(16, 7);
  // An unknown tag is refused even though 16 bytes would cover a 2 x 2 image at one byte per
  // channel.
  EXPECT_EQ(ReadImage(ReadBgraImage, WriteBgraFile(0x20202020, 2, 2, pixels)).result, -1);
  EXPECT_EQ(ReadImage(ReadBgraImage, WriteBgraFile(0x08080808, 0, 2, pixels)).result, -1);
  EXPECT_EQ(ReadImage(ReadBgraImage, WriteBgraFile(0x08080808, 2, -2, pixels)).result, -1);
  EXPECT_EQ(ReadImage(ReadBgraImage, WriteBgraFile(0x08080808, 1 << 20, 1 << 20, pixels)).result, -1);
  // At two bytes per channel a 2 x 2 image needs 32 bytes, twice the 16 supplied, so the read
  // fails and no pixel buffer is left behind.
  ReadImage shortFile(ReadBgraImage, WriteBgraFile(0x10101010, 2, 2, pixels));
  EXPECT_EQ(shortFile.result, -1);
  EXPECT_EQ(shortFile.image.pixels, nullptr);
  // A header-only read needs no pixel bytes: an empty data block still succeeds, and it reports
  // the pitch 3 * 4 = 12 with pixels left null.
  ReadImage header(ReadBgraImage, WriteBgraFile(0x08080808, 3, 5, {}), 1);
  ASSERT_EQ(header.result, 0);
  EXPECT_EQ(header.image.pitch, 12);
  EXPECT_EQ(header.image.pixels, nullptr);
}

TEST(DbimReader, ImagesArriveAsTheyWereWritten) {
  const DbimFileSpec argb = Argb8Dbim(2, 2);
  const Bytes file = WriteDbimFile(argb);
  // 36 format bytes and no palette: the data start at byte 72.
  EXPECT_EQ(file.size(), 72u + 16u);
  ReadImage read(ReadDbimImage, file);
  ASSERT_EQ(read.result, 0);
  EXPECT_EQ(read.image.pitch, 8);
  EXPECT_EQ(read.image.format.alphaMask, 0xFF000000u);
  EXPECT_EQ(read.image.format.maxPaletteIndex, 0);
  // Row 1 starts 8 bytes in, so it holds the spec's data from offset 8 to the end.
  EXPECT_EQ(read.RowBytes(1, 8), Bytes(argb.data.begin() + 8, argb.data.end()));

  // A palette image adds the highest index and 1,024 palette bytes.
  DbimFileSpec palette;
  palette.width = 3;
  palette.height = 1;
  palette.pitch = 4;
  palette.format = image_fixtures::DbimPalette8Format(Counting(1024));
  // The highest index is reported as stored, 200, even though the pixels use only 0 to 2.
  palette.format.maxPaletteIndex = 200;
  palette.data = {0, 1, 2, 0};
  const Bytes paletteFile = WriteDbimFile(palette);
  EXPECT_EQ(paletteFile.size(), 72u + 4u + 1024u + 4u);
  ReadImage paletted(ReadDbimImage, paletteFile);
  ASSERT_EQ(paletted.result, 0);
  EXPECT_EQ(paletted.image.format.maxPaletteIndex, 200);
  // Entries take four bytes with blue first, so entry 1's blue is palette byte 4, Counting value 1
  // + 3 * 4 = 13.
  EXPECT_EQ(paletted.image.format.palette[1].blue, Counting(1024)[4]);
  EXPECT_EQ(paletted.image.format.colorBits, 8);

  // A 4-bit palette image: 4 x 2^4 palette bytes, one byte per pixel as the
  // library's images of that depth keep them.
  DbimFileSpec fourBit = palette;
  fourBit.format.colorBits = 4;
  fourBit.format.palette = Counting(64);
  fourBit.format.maxPaletteIndex = 15;
  fourBit.data = {15, 1, 0, 0};
  const Bytes fourBitFile = WriteDbimFile(fourBit);
  EXPECT_EQ(fourBitFile.size(), 72u + 4u + 64u + 4u);
  ReadImage sixteenColours(ReadDbimImage, fourBitFile);
  ASSERT_EQ(sixteenColours.result, 0);
  EXPECT_EQ(sixteenColours.image.format.colorBits, 4);
  EXPECT_EQ(sixteenColours.image.format.maxPaletteIndex, 15);
  // Entry 15 starts at byte 60 and red is its third byte, 62; entry 16 lies past the 16 entries of
  // a 4-bit palette and reads as 0.
  EXPECT_EQ(sixteenColours.image.format.palette[15].red, Counting(64)[62]);
  EXPECT_EQ(sixteenColours.image.format.palette[16].blue, 0);
  EXPECT_EQ(sixteenColours.RowBytes(0, 4), fourBit.data);

  // A DXT5 cube map with its mips stores only five format bytes.
  DbimFileSpec cube;
  cube.width = 8;
  cube.height = 8;
  cube.pitch = 0;
  cube.mipCount = 4;
  cube.cubeFlag = 6;
  cube.format = image_fixtures::DbimBlockFormat(5);
  // At 16 bytes per 4 x 4 block, rounded up: the 8 x 8 level is four blocks (64 bytes), and the 4
  // x 4, 2 x 2 and 1 x 1 levels take one block each, so six faces hold 6 * 112 = 672 bytes.
  cube.data = Counting(6 * (64 + 16 + 16 + 16));
  const Bytes cubeFile = WriteDbimFile(cube);
  // The 36 header bytes plus five format bytes put the data at byte 41.
  EXPECT_EQ(cubeFile.size(), 41u + cube.data.size());
  ReadImage blocks(ReadDbimImage, cubeFile);
  ASSERT_EQ(blocks.result, 0);
  EXPECT_EQ(blocks.image.format.kind, 5);
  EXPECT_EQ(blocks.image.format.colorBits, 0);
  EXPECT_EQ(blocks.image.mipCount, 4);
  EXPECT_EQ(blocks.image.cubeFlag, 6);
  EXPECT_EQ(std::memcmp(blocks.image.pixels, cube.data.data(), cube.data.size()), 0);
}

TEST(DbimReader, DataThatDoNotCoverTheImageAreRefused) {
  DbimFileSpec spec = Argb8Dbim(2, 2);
  std::vector<DbimFileSpec> refused(14, spec);
  refused[0].dataOffset = 72 + 16;  // at the end: nothing to read
  // 15 bytes fall one short of the 2 * 8 that the rows need.
  refused[1].dataSize = 15;
  // A pitch of 7 is less than the 8 bytes of a two-pixel A8R8G8B8 row.
  refused[2].pitch = 7;
  // Three rows of 8 bytes need 24 bytes, but only 16 are written.
  refused[3].height = 3;
  refused[4].width = 0;
  refused[5].mipCount = 2;  // the data hold one level
  refused[6].cubeFlag = 6;
  refused[7].dataSize = int64_t{1} << 40;
  // A channel position of 40 points past the 32 bits of a pixel.
  refused[8].format.positions = {40, 8, 0, 24};
  refused[9].format.kind = 8;
  refused[10].format = image_fixtures::DbimPalette8Format({});
  // Eight bits of index run from 0 to 255, so 256 cannot be the highest index.
  refused[10].format.maxPaletteIndex = 256;
  refused[11].format.bytesPerPixel = 3;
  // Palette formats keep one byte per pixel and have at least one bit.
  refused[12].format = image_fixtures::DbimPalette8Format({});
  refused[12].format.colorBits = 4;
  refused[12].format.bytesPerPixel = 2;
  refused[12].format.palette.resize(64);
  refused[13].format = image_fixtures::DbimPalette8Format({});
  refused[13].format.colorBits = 0;
  refused[13].format.palette.resize(4);
  // The case index in each failure message names the field that was broken.
  for (size_t i = 0; i < refused.size(); ++i) {
    ReadImage read(ReadDbimImage, WriteDbimFile(refused[i]));
    EXPECT_EQ(read.result, -1) << i;
    EXPECT_EQ(read.image.pixels, nullptr);
  }
  // More data than needed are all taken.
  spec.data = Counting(20);
  // 20 bytes exceed the 16 needed, and the read still succeeds.
  EXPECT_EQ(ReadImage(ReadDbimImage, WriteDbimFile(spec)).result, 0);
  // Per-channel formats need their bytes per pixel to match.
  DbimFileSpec floats = spec;
  floats.format = {};
  floats.format.channelCount = 4;
  floats.format.channelBits = 32;
  floats.format.floatFlag = 1;
  // Four 32-bit float channels make 16 bytes a pixel; a pitch of 32 covers two pixels, and 64
  // bytes cover two rows.
  floats.format.bytesPerPixel = 16;
  floats.pitch = 32;
  floats.data = Counting(64);
  EXPECT_EQ(ReadImage(ReadDbimImage, WriteDbimFile(floats)).result, 0);
  floats.format.bytesPerPixel = 4;
  EXPECT_EQ(ReadImage(ReadDbimImage, WriteDbimFile(floats)).result, -1);
}

TEST(DbimReader, HeaderOnlyLeavesThePixelsOut) {
  ReadImage read(ReadDbimImage, WriteDbimFile(Argb8Dbim(2, 1)), 1);
  ASSERT_EQ(read.result, 0);
  EXPECT_EQ(read.image.pixels, nullptr);
  EXPECT_EQ(read.image.width, 2);
  // Red sits at bit 16 in A8R8G8B8, so the header-only read still fills the channel layout.
  EXPECT_EQ(read.image.format.redPosition, 16);
}

TEST(RawDumpReaders, TruncatedAndDamagedFilesStayInBounds) {
  // 3 x 2 pixels at four channels of two bytes each make the 48 bytes.
  image_file_test::ExpectDamageIsSafe(ReadBgraImage, WriteBgraFile(0x10101010, 3, 2, Counting(48)), 16);
  DbimFileSpec palette;
  palette.width = 3;
  palette.height = 2;
  palette.pitch = 4;
  palette.format = image_fixtures::DbimPalette8Format(Counting(64));
  palette.format.colorBits = 8;
  // Eight bytes cover two rows with a pitch of 4, one index per pixel.
  palette.data = Counting(8);
  image_file_test::ExpectDamageIsSafe(ReadDbimImage, WriteDbimFile(palette), 80);
  // Two colour bits need 4 entries of 4 bytes each, so the palette is cut to 16 bytes.
  palette.format.colorBits = 2;
  palette.format.palette.resize(16);
  image_file_test::ExpectDamageIsSafe(ReadDbimImage, WriteDbimFile(palette), 80);
  DbimFileSpec blocks;
  blocks.width = 5;
  blocks.height = 5;
  blocks.pitch = 0;
  blocks.mipCount = 2;
  blocks.format = image_fixtures::DbimBlockFormat(1);
  // At 8 bytes per 4 x 4 block, the 5 x 5 level rounds up to 2 x 2 blocks (32 bytes) and the 2 x 2
  // level to one block (8 bytes), which makes the 40 bytes given.
  blocks.data = Counting(40);
  image_file_test::ExpectDamageIsSafe(ReadDbimImage, WriteDbimFile(blocks), 41);
}

}  // namespace
