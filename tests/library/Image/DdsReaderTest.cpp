/*
 * Tests for the DDS reader. Each test builds a file in memory with WriteDdsFile from a
 * DdsFileSpec, reads it back through ReadImage with ReadDdsImage, and compares the resulting
 * BASEIMAGE with the spec. CodeSpec, BlockSpec and RgbSpec fill in the header for
 * four-character-code files and for mask-described files. Every payload comes from Counting, so a
 * byte that is lost, dropped or shifted changes the comparison. A result of 0 means the file was
 * read and -1 means it was refused; a refused read must leave pixels null.
 */
#include <gtest/gtest.h>

#include "Image/ImageReaders.h"
#include "tests/fixtures/ImageWriters.h"
#include "tests/library/Image/ImageFileTestSupport.h"
#include "tests/library/Image/ImageTestSupport.h"

namespace {

using image_file_test::ReadImage;
using image_fixtures::DdsFileSpec;
using image_fixtures::FourCc;
using image_fixtures::WriteDdsFile;

using Bytes = std::vector<uint8_t>;

// Byte i is (i * 31 + i / 256) truncated to 8 bits. For example, i = 1 gives 31, and i = 256 gives
// 7937, which truncates to 1 rather than 0, so each 256-byte stretch differs from the one before
// it.
Bytes Counting(size_t count) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + i / 256);
  return bytes;
}

// Compares the whole ColorFormat byte for byte, so every field, including the ones a test does not
// name, must match.
bool SameDdsFormat(const ColorFormat& a, const ColorFormat& b) {
  return std::memcmp(&a, &b, sizeof(ColorFormat)) == 0;
}

// Only the first expected.size() bytes are compared, so the image may hold more data than
// expected.
bool SameBytes(const BASEIMAGE& image, const Bytes& expected) {
  return image.pixels != nullptr && std::memcmp(image.pixels, expected.data(), expected.size()) == 0;
}

// Builds a header whose pixel format is given by the code alone (pixel flags 0x4) and whose header
// flags are 0x1007, with dataBytes of counting data.
DdsFileSpec CodeSpec(uint32_t code, int width, int height, size_t dataBytes) {
  DdsFileSpec spec;
  spec.pixelFlags = 0x4;
  spec.fourCc = code;
  spec.width = static_cast<uint32_t>(width);
  spec.height = static_cast<uint32_t>(height);
  spec.flags = 0x1007;
  spec.data = Counting(dataBytes);
  return spec;
}

DdsFileSpec BlockSpec(const char* code, int width, int height, size_t dataBytes) {
  DdsFileSpec spec = CodeSpec(FourCc(code), width, height, dataBytes);
  return spec;
}

// The pixel flags gain the 0x1 bit only when the fourth (alpha) mask is non-zero, which gives 0x41
// for formats with alpha and 0x40 for those without.
DdsFileSpec RgbSpec(int bits, std::array<uint32_t, 4> masks, int width, int height, size_t dataBytes) {
  DdsFileSpec spec;
  spec.flags = 0x1007;
  spec.pixelFlags = masks[3] != 0 ? 0x41 : 0x40;
  spec.rgbBits = static_cast<uint32_t>(bits);
  spec.masks = masks;
  spec.width = static_cast<uint32_t>(width);
  spec.height = static_cast<uint32_t>(height);
  spec.data = Counting(dataBytes);
  return spec;
}

// Numeric codes are checked against the format each one should produce; the table is the single
// source of the expected values.
TEST(DdsReader, Direct3D9CodesGiveTheirFormats) {
  struct Case {
    uint32_t code;
    ColorFormat format;
  };
  using image_test::Packed;
  using image_test::PerChannel;
  const Case cases[] = {
      {20, Packed(24, 0xFF0000, 0xFF00, 0xFF, 0)},
      {21, Packed(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000)},
      {22, Packed(32, 0xFF0000, 0xFF00, 0xFF, 0)},
      {23, Packed(16, 0xF800, 0x7E0, 0x1F, 0)},
      {24, Packed(16, 0x7C00, 0x3E0, 0x1F, 0)},
      {25, Packed(16, 0x7C00, 0x3E0, 0x1F, 0x8000)},
      {26, Packed(16, 0xF00, 0xF0, 0xF, 0xF000)},
      {27, Packed(8, 0xE0, 0x1C, 0x3, 0)},
      {29, Packed(16, 0xE0, 0x1C, 0x3, 0xFF00)},
      {30, Packed(16, 0xF00, 0xF0, 0xF, 0)},
      {31, Packed(32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000)},
      {32, Packed(32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000)},
      {33, Packed(32, 0xFF, 0xFF00, 0xFF0000, 0)},
      {34, PerChannel(2, 16, 0)},
      {35, Packed(32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000)},
      {36, PerChannel(4, 16, 0)},
      {81, PerChannel(1, 16, 0)},
      {111, PerChannel(1, 16, 1)},
      {112, PerChannel(2, 16, 1)},
      {113, PerChannel(4, 16, 1)},
      {114, PerChannel(1, 32, 1)},
      {115, PerChannel(2, 32, 1)},
      {116, PerChannel(4, 32, 1)},
  };
  // Each case is 3 x 2 pixels with no padding, so it needs 6 pixels of data and a pitch of three
  // pixels' bytes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const int bytes = c.format.bytesPerPixel;
    ReadImage read(ReadDdsImage, WriteDdsFile(CodeSpec(c.code, 3, 2, 6 * bytes)));
    ASSERT_EQ(read.result, 0);
    EXPECT_TRUE(SameDdsFormat(read.image.format, c.format));
    EXPECT_EQ(read.image.pitch, 3 * bytes);
    EXPECT_TRUE(SameBytes(read.image, Counting(6 * bytes)));
    EXPECT_EQ(read.image.mipCount, 0);
    EXPECT_EQ(read.image.cubeFlag, 0);
  }
  // The same code with any other pixel-format flags is no code.
  DdsFileSpec withAlpha = CodeSpec(113, 1, 1, 8);
  // Adding a bit to the code flag turns a known code into a refusal rather than a different
  // format.
  withAlpha.pixelFlags = 0x5;
  EXPECT_EQ(ReadImage(ReadDdsImage, WriteDdsFile(withAlpha)).result, -1);
}

// Block formats keep their raw blocks, so pitch stays 0 and there are no channel counts.
TEST(DdsReader, BlockCompressedKindsStayCompressed) {
  struct Case {
    const char* code;
    int kind;
    int colorBits;
    size_t blockBytes;
  };
  // Each case gives the code, the expected kind, the colour bits and the bytes per 4 x 4 block.
  for (const Case& c : {Case{"DXT1", 1, 4, 8}, Case{"DXT2", 2, 8, 16}, Case{"DXT3", 3, 8, 16},
                        Case{"DXT4", 4, 8, 16}, Case{"DXT5", 5, 8, 16}}) {
    SCOPED_TRACE(c.code);
    // 5 x 9: 2 x 3 blocks.
    ReadImage read(ReadDdsImage, WriteDdsFile(BlockSpec(c.code, 5, 9, 6 * c.blockBytes)));
    ASSERT_EQ(read.result, 0);
    EXPECT_EQ(read.image.format.kind, c.kind);
    EXPECT_EQ(read.image.format.colorBits, c.colorBits);
    EXPECT_EQ(read.image.format.alphaMask, 0xFF000000u);
    EXPECT_EQ(read.image.format.channelCount, 0);
    EXPECT_EQ(read.image.pitch, 0);
    EXPECT_TRUE(SameBytes(read.image, Counting(6 * c.blockBytes)));
  }
  // With dx10 set, the format comes from the DXGI value: 98 gives kind 6, 99 gives kind 7, and 71
  // is refused. A 4 x 4 image is one 16-byte block.
  for (const uint32_t dxgi : {98u, 99u, 71u}) {
    DdsFileSpec spec = BlockSpec("DX10", 4, 4, 16);
    spec.dx10 = true;
    spec.dxgiFormat = dxgi;
    ReadImage read(ReadDdsImage, WriteDdsFile(spec));
    if (dxgi == 71) {
      EXPECT_EQ(read.result, -1);
      continue;
    }
    ASSERT_EQ(read.result, 0);
    EXPECT_EQ(read.image.format.kind, dxgi == 98 ? 6 : 7);
    EXPECT_TRUE(SameBytes(read.image, Counting(16)));
  }
}

TEST(DdsReader, MipChainsAreSummedFromBlockSizes) {
  // 256 x 256 DXT1 with 9 levels.
  const size_t total = 32768 + 8192 + 2048 + 512 + 128 + 32 + 8 + 8 + 8;
  DdsFileSpec spec = BlockSpec("DXT1", 256, 256, total);
  spec.flags |= 0x20000;
  spec.mipMapCount = 9;
  spec.caps = 0x401008;
  ReadImage read(ReadDdsImage, WriteDdsFile(spec));
  ASSERT_EQ(read.result, 0);
  EXPECT_EQ(read.image.mipCount, 9);
  EXPECT_EQ(read.image.pitch, 0);
  EXPECT_TRUE(SameBytes(read.image, Counting(total)));
  EXPECT_EQ(GetBaseImageDataSize(&read.image), static_cast<int64_t>(total));
  // One byte short of the chain is refused.
  spec.data.pop_back();
  EXPECT_EQ(ReadImage(ReadDdsImage, WriteDdsFile(spec)).result, -1);
  // Without the complex cap the count is not taken and one level is read.
  spec.caps = 0x400000;
  ReadImage single(ReadDdsImage, WriteDdsFile(spec));
  ASSERT_EQ(single.result, 0);
  EXPECT_EQ(single.image.mipCount, 0);
}

TEST(DdsReader, CubeMapsNeedAllSixFaces) {
  DdsFileSpec spec = BlockSpec("DXT5", 64, 64, 6 * 4096);
  // The 0xFE00 cube bits list all six faces, so the data holds six 64 x 64 DXT5 faces of 16 x 16
  // blocks x 16 bytes = 4096 bytes each.
  spec.caps2 = 0xFE00;
  ReadImage cube(ReadDdsImage, WriteDdsFile(spec));
  ASSERT_EQ(cube.result, 0);
  EXPECT_EQ(cube.image.cubeFlag, 6);
  EXPECT_TRUE(SameBytes(cube.image, Counting(6 * 4096)));
  // Some faces only: one image.
  spec.caps2 = 0x0600;
  ReadImage partial(ReadDdsImage, WriteDdsFile(spec));
  ASSERT_EQ(partial.result, 0);
  EXPECT_EQ(partial.image.cubeFlag, 0);
}

TEST(DdsReader, UncompressedMipLevelsAreReadAsFarAsTheFileHoldsThem) {
  // 4 x 4 A8R8G8B8, three levels of 64, 16 and 4 bytes.
  DdsFileSpec spec = RgbSpec(32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 4, 4, 84);
  spec.flags |= 0x20000;
  spec.mipMapCount = 3;
  spec.caps = 0x401008;
  ReadImage full(ReadDdsImage, WriteDdsFile(spec));
  ASSERT_EQ(full.result, 0);
  EXPECT_EQ(full.image.mipCount, 3);
  EXPECT_EQ(full.image.pitch, 16);
  EXPECT_TRUE(SameBytes(full.image, Counting(84)));
  EXPECT_TRUE(SameDdsFormat(full.image.format, image_test::kArgb8));
  // A padded pitch field does not describe the unpadded levels.
  DdsFileSpec pitched = spec;
  pitched.flags |= 0x8;
  pitched.pitchOrLinearSize = 32;
  ReadImage padded(ReadDdsImage, WriteDdsFile(pitched));
  ASSERT_EQ(padded.result, 0);
  EXPECT_EQ(padded.image.pitch, 16);
  EXPECT_TRUE(SameBytes(padded.image, Counting(84)));

  // 83 bytes hold the 64 + 16 bytes of the first two levels but not the 4 of the third, so two
  // levels are kept. 63 bytes cannot hold even the 64-byte top level.
  spec.data.resize(83);
  ReadImage shorter(ReadDdsImage, WriteDdsFile(spec));
  ASSERT_EQ(shorter.result, 0);
  EXPECT_EQ(shorter.image.mipCount, 2);
  spec.data.resize(63);
  EXPECT_EQ(ReadImage(ReadDdsImage, WriteDdsFile(spec)).result, -1);

  // More levels than halvings down to 1 x 1 are cut to those.
  spec.data = Counting(84);
  // A 4 x 4 image halves to 2 x 2 and then 1 x 1, which is three levels, so a count of 12 becomes
  // 3.
  spec.mipMapCount = 12;
  ReadImage capped(ReadDdsImage, WriteDdsFile(spec));
  ASSERT_EQ(capped.result, 0);
  EXPECT_EQ(capped.image.mipCount, 3);

  // A cube map with mips needs every face whole.
  spec.mipMapCount = 3;
  spec.caps2 = 0xFE00;
  spec.data = Counting(6 * 84);
  ReadImage cube(ReadDdsImage, WriteDdsFile(spec));
  ASSERT_EQ(cube.result, 0);
  EXPECT_EQ(cube.image.cubeFlag, 6);
  EXPECT_EQ(cube.image.mipCount, 3);
  EXPECT_TRUE(SameBytes(cube.image, Counting(6 * 84)));
  // Unlike the single image above, a cube map that is one byte short is refused rather than losing
  // levels.
  spec.data.pop_back();
  EXPECT_EQ(ReadImage(ReadDdsImage, WriteDdsFile(spec)).result, -1);
}

TEST(DdsReader, RgbMasksAndThePitch) {
  // One and two 8-bit channels by their masks; others packed.
  ReadImage one(ReadDdsImage, WriteDdsFile(RgbSpec(8, {0xFF, 0, 0, 0}, 2, 1, 2)));
  ASSERT_EQ(one.result, 0);
  // The single 8-bit mask becomes one 8-bit channel, and the pair 0xFF00/0xFF becomes two
  // channels.
  EXPECT_TRUE(SameDdsFormat(one.image.format, image_test::PerChannel(1, 8, 0)));
  ReadImage two(ReadDdsImage, WriteDdsFile(RgbSpec(16, {0xFF00, 0xFF, 0, 0}, 2, 1, 4)));
  ASSERT_EQ(two.result, 0);
  EXPECT_TRUE(SameDdsFormat(two.image.format, image_test::PerChannel(2, 8, 0)));
  ReadImage packed(ReadDdsImage, WriteDdsFile(RgbSpec(16, {0xF800, 0x7E0, 0x1F, 0}, 2, 1, 4)));
  ASSERT_EQ(packed.result, 0);
  EXPECT_EQ(packed.image.format.colorBits, 16);
  // A 5-6-5 layout is kept packed, and red's position 11 is the shift of the 0xF800 mask.
  EXPECT_EQ(packed.image.format.redPosition, 11);

  // A valid pitch is taken; one below the row is refused.
  DdsFileSpec pitched = RgbSpec(24, {0xFF0000, 0xFF00, 0xFF, 0}, 2, 2, 16);
  pitched.flags = 0x100F;
  pitched.pitchOrLinearSize = 8;
  ReadImage wide(ReadDdsImage, WriteDdsFile(pitched));
  ASSERT_EQ(wide.result, 0);
  EXPECT_EQ(wide.image.pitch, 8);
  pitched.pitchOrLinearSize = 5;
  EXPECT_EQ(ReadImage(ReadDdsImage, WriteDdsFile(pitched)).result, -1);
  // Bit counts that are not whole bytes of 1 to 4.
  EXPECT_EQ(ReadImage(ReadDdsImage, WriteDdsFile(RgbSpec(12, {0xF00, 0xF0, 0xF, 0}, 2, 1, 4))).result, -1);
}

TEST(DdsReader, HeadersItDoesNotKnowAreRefused) {
  const DdsFileSpec good = RgbSpec(32, {0xFF0000, 0xFF00, 0xFF, 0}, 1, 1, 4);
  // The fourth magic byte is not looked at.
  DdsFileSpec magic = good;
  // Changing the fourth byte is still read successfully, which shows that only the first three
  // magic bytes are checked.
  magic.magic = "DDSX";
  EXPECT_EQ(ReadImage(ReadDdsImage, WriteDdsFile(magic)).result, 0);
  // Nine copies of the good header, each broken in one field: the magic, two header sizes, no
  // pixel flags, an unknown code, zero width, zero height, an oversized width, and no pixel data.
  std::vector<DdsFileSpec> refused(9, good);
  refused[0].magic = "DDT ";
  refused[1].headerSize = 120;
  refused[2].headerSize = 128;
  refused[3].pixelFlags = 0;
  refused[4].pixelFlags = 0x4;
  refused[4].fourCc = FourCc("ATI2");
  refused[5].width = 0;
  refused[6].height = 0;
  refused[7].width = 1u << 30;
  refused[8].data.clear();
  for (size_t i = 0; i < refused.size(); ++i) {
    ReadImage read(ReadDdsImage, WriteDdsFile(refused[i]));
    EXPECT_EQ(read.result, -1) << i;
    EXPECT_EQ(read.image.pixels, nullptr);
  }
}

TEST(DdsReader, HeaderOnlyReportsWithoutPixels) {
  DdsFileSpec spec = RgbSpec(32, {0xFF0000, 0xFF00, 0xFF, 0}, 4, 4, 6 * 84);
  spec.flags |= 0x20000;
  spec.mipMapCount = 3;
  spec.caps = 0x401008;
  spec.caps2 = 0xFE00;
  // The trailing argument 1 asks for the header only: the sizes, mip count, cube flag and format
  // are still reported, but no pixel memory is set up and pitch stays 0.
  ReadImage read(ReadDdsImage, WriteDdsFile(spec), 1);
  ASSERT_EQ(read.result, 0);
  EXPECT_EQ(read.image.pixels, nullptr);
  EXPECT_EQ(read.image.pitch, 0);
  EXPECT_EQ(read.image.width, 4);
  EXPECT_EQ(read.image.mipCount, 3);
  EXPECT_EQ(read.image.cubeFlag, 6);
  EXPECT_EQ(read.image.format.colorBits, 32);
}

TEST(DdsReader, TruncatedAndDamagedFilesStayInBounds) {
  // 8 x 4 at 16 bits gives levels of 64, 16, 4 and 2 bytes. The DXT3 cube holds six faces of four
  // 16-byte blocks each.
  DdsFileSpec mips = RgbSpec(16, {0xF800, 0x7E0, 0x1F, 0}, 8, 4, 64 + 16 + 4 + 2);
  mips.flags |= 0x20000;
  mips.mipMapCount = 4;
  mips.caps = 0x401008;
  DdsFileSpec blocks = BlockSpec("DXT3", 8, 8, 4 * 16);
  blocks.caps2 = 0xFE00;
  blocks.data = Counting(6 * 4 * 16);
  for (const DdsFileSpec& spec : {mips, blocks}) {
    // Both a mip chain and a cube of blocks are handed to the shared damage helper along with the
    // value 128.
    image_file_test::ExpectDamageIsSafe(ReadDdsImage, WriteDdsFile(spec), 128);
  }
}

}  // namespace
