// The DIB converter: every kind of DIB the platform accepts, in both row
// orders, into window-surface and DIB-section targets, stretched, mirrored
// and clipped; what it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "platform/gdi/Dib.h"

namespace {

using namespace platform;

// A DIB built in memory: the header, then masks or palette, and its bits.
struct TestDib {
  // info holds the header followed by the masks or palette entries, each as four bytes; Info views
  // those bytes as a BITMAPINFO.
  std::vector<uint8_t> info;
  std::vector<uint8_t> bits;
  const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(info.data()); }
};

// name labels failures; extra becomes the masks or palette; pixels and expected both run top row
// first, whichever row order Build lays out.
struct DibKind {
  const char* name;
  int bitCount;
  DWORD compression;
  std::vector<uint32_t> extra;  // masks, or palette entries as 0x00RRGGBB
  int width;
  int height;
  std::vector<uint32_t> pixels;  // raw values, rows from the top
  std::vector<uint32_t> expected;  // 0xRRGGBB, rows from the top
};

// ORs sub-byte values into the row, so the row must start zeroed. At 1 bit, pixel x takes bit 7 -
// x % 8 (x = 9 goes to byte 1, bit 6). At 4 bits, even x takes the high nibble. Wider depths write
// bitCount / 8 bytes, low byte first, so 24-bit 0x123456 becomes 56 34 12.
void PutPixel(uint8_t* row, int x, int bitCount, uint32_t value) {
  switch (bitCount) {
    case 1: row[x / 8] |= static_cast<uint8_t>((value & 1) << (7 - x % 8)); break;
    case 4: row[x / 2] |= static_cast<uint8_t>((value & 15) << (x % 2 == 0 ? 4 : 0)); break;
    default:
      for (int byte = 0; byte < bitCount / 8; ++byte) {
        row[x * bitCount / 8 + byte] = static_cast<uint8_t>(value >> (8 * byte));
      }
  }
}

// Builds a DIB in either row order from the same top-first pixel list. A negative height marks
// top-down. biClrUsed is set only for depths of 8 or less, to the number of palette entries.
TestDib Build(const DibKind& kind, bool topDown) {
  TestDib dib;
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(header);
  header.biWidth = kind.width;
  header.biHeight = topDown ? -kind.height : kind.height;
  header.biPlanes = 1;
  header.biBitCount = static_cast<WORD>(kind.bitCount);
  header.biCompression = kind.compression;
  if (kind.bitCount <= 8) header.biClrUsed = static_cast<DWORD>(kind.extra.size());
  dib.info.resize(sizeof(header));
  std::memcpy(dib.info.data(), &header, sizeof(header));
  // Each value is appended in host byte order; on little-endian that lays 0x00RRGGBB out as blue,
  // green, red, reserved, as an RGBQUAD is.
  for (uint32_t value : kind.extra) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&value);
    dib.info.insert(dib.info.end(), bytes, bytes + 4);
  }
  // DibRowBytes gives the padded stride; the bits are zeroed because PutPixel only ORs.
  const int rowBytes = DibRowBytes(kind.width, kind.bitCount);
  dib.bits.assign(static_cast<size_t>(rowBytes) * kind.height, 0);
  for (int y = 0; y < kind.height; ++y) {
    // A bottom-up DIB keeps the top row last in memory, so row y goes to height - 1 - y.
    uint8_t* row = dib.bits.data() + static_cast<size_t>(topDown ? y : kind.height - 1 - y) * rowBytes;
    for (int x = 0; x < kind.width; ++x) {
      PutPixel(row, x, kind.bitCount, kind.pixels[static_cast<size_t>(y) * kind.width + x]);
    }
  }
  return dib;
}

// A 32-bit X8R8G8B8 target of its own, filled with a marker.
struct Canvas {
  // Every pixel starts as the marker 0xAAAAAA, so pixels the converter skips can be told apart.
  std::vector<uint32_t> pixels;
  DibTarget target;
  Canvas(int width, int height) : pixels(static_cast<size_t>(width) * height, 0xAAAAAAu) {
    target.pixels = reinterpret_cast<uint8_t*>(pixels.data());
    target.width = width;
    target.height = height;
    target.pitch = width * 4;
  }
  // The top byte is masked off, so checks compare colour only.
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * target.width + x] & 0xFFFFFF; }
};

TEST(DibConvert, EveryKindOfDibConvertsExactlyInBothRowOrders) {
  // Worked cases: at 1 bit, index 1 reads 0xF0E0D0. At 8 bits, index 200 lies past the two colours
  // used and reads black. At 5-5-5, 0x7FFF gives 0xFFFFFF and 0x0421 gives 0x080808. At 4-4-4,
  // 0x0F80 gives 0xFF8800, and the F000 bits of 0xF008, outside every mask, are ignored. At 10
  // bits, blue 0x200 gives 0x80 and blue 1 gives 0. Plain 32-bit ignores the top byte.
  const DibKind kinds[] = {
      {"1 bit", 1, BI_RGB, {0x102030, 0xF0E0D0}, 10, 2,
       {1, 0, 0, 1, 1, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1},
       {0xF0E0D0, 0x102030, 0x102030, 0xF0E0D0, 0xF0E0D0, 0xF0E0D0, 0x102030, 0x102030, 0x102030,
        0xF0E0D0, 0x102030, 0xF0E0D0, 0xF0E0D0, 0x102030, 0x102030, 0x102030, 0x102030, 0x102030,
        0x102030, 0xF0E0D0}},
      {"4 bits", 4, BI_RGB,
       {0x000000, 0x112233, 0x445566, 0x778899, 0xAABBCC, 0xDDEEFF, 0x010203, 0x040506, 0x070809,
        0x0A0B0C, 0x0D0E0F, 0x101112, 0x131415, 0x161718, 0x191A1B, 0xFFFFFF},
       3, 2, {1, 15, 4, 2, 0, 13},
       {0x112233, 0xFFFFFF, 0xAABBCC, 0x445566, 0x000000, 0x161718}},
      {"8 bits, two colours used", 8, BI_RGB, {0x0000FF, 0x00FF00}, 2, 2, {0, 1, 1, 200},
       {0x0000FF, 0x00FF00, 0x00FF00, 0x000000}},
      {"16 bits 5-5-5", 16, BI_RGB, {}, 3, 1, {0x7FFF, 0x0421, 0x7C00},
       {0xFFFFFF, 0x080808, 0xFF0000}},
      {"16 bits 5-6-5", 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, 3, 1, {0xF800, 0x0020, 0x001F},
       {0xFF0000, 0x000400, 0x0000FF}},
      {"16 bits 4-4-4", 16, BI_BITFIELDS, {0x0F00, 0x00F0, 0x000F}, 2, 1, {0x0F80, 0xF008},
       {0xFF8800, 0x000088}},
      {"24 bits", 24, BI_RGB, {}, 3, 2, {0x123456, 0xABCDEF, 0x000001, 0xFF0000, 0x00FF00, 0x0000FF},
       {0x123456, 0xABCDEF, 0x000001, 0xFF0000, 0x00FF00, 0x0000FF}},
      {"32 bits", 32, BI_RGB, {}, 2, 1, {0xFF123456, 0x7FABCDEF}, {0x123456, 0xABCDEF}},
      {"32 bits blue in the high byte", 32, BI_BITFIELDS, {0x000000FF, 0x0000FF00, 0x00FF0000}, 2, 1,
       {0x00563412, 0x00EFCDAB}, {0x123456, 0xABCDEF}},
      {"32 bits of 10-bit channels", 32, BI_BITFIELDS, {0x3FF00000, 0x000FFC00, 0x000003FF}, 2, 1,
       {0x3FF00200, 0x000FFC01}, {0xFF0080, 0x00FF00}},
  };
  for (const DibKind& kind : kinds) {
    for (bool topDown : {false, true}) {
      // The call must report every scan as converted, which is the DIB's height.
      const TestDib dib = Build(kind, topDown);
      Canvas canvas(kind.width, kind.height);
      // The whole DIB: its first row in memory is the bottom one when bottom-up.
      ASSERT_EQ(ConvertDibBits(canvas.target, {0, 0, kind.width, kind.height}, dib.Info(),
                               dib.bits.data(), {0, 0, kind.width, kind.height}, DIB_RGB_COLORS),
                kind.height)
          << kind.name;
      for (int y = 0; y < kind.height; ++y) {
        for (int x = 0; x < kind.width; ++x) {
          EXPECT_EQ(canvas.At(x, y), kind.expected[static_cast<size_t>(y) * kind.width + x])
              << kind.name << (topDown ? " top-down" : " bottom-up") << " at " << x << "," << y;
        }
      }
    }
  }
}

// A 3 x 2 24-bit grid whose pixels are 1 to 6 in reading order, so each value shows which source
// pixel was read.
const DibKind kGrid{"3 x 2", 24, BI_RGB, {}, 3, 2,
                    {0x000001, 0x000002, 0x000003, 0x000004, 0x000005, 0x000006}, {}};

TEST(DibConvert, StretchingReadsTheNearestSourcePixel) {
  const TestDib dib = Build(kGrid, true);
  Canvas canvas(5, 4);
  ConvertDibBits(canvas.target, {0, 0, 5, 4}, dib.Info(), dib.bits.data(), {0, 0, 3, 2},
                 DIB_RGB_COLORS);
  // Column d reads floor(d x 3 / 5): 0 0 1 1 2; row r reads floor(r x 2 / 4).
  const uint32_t expected[4][5] = {{1, 1, 2, 2, 3}, {1, 1, 2, 2, 3}, {4, 4, 5, 5, 6}, {4, 4, 5, 5, 6}};
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 5; ++x) EXPECT_EQ(canvas.At(x, y), expected[y][x]) << x << "," << y;
  }
  // Shrinking skips columns.
  Canvas small(2, 1);
  ConvertDibBits(small.target, {0, 0, 2, 1}, dib.Info(), dib.bits.data(), {0, 0, 3, 1},
                 DIB_RGB_COLORS);
  // Shrinking 3 columns to 2 reads floor(d x 3 / 2), columns 0 and 1, so column 2 (value 3) is
  // skipped.
  EXPECT_EQ(small.At(0, 0), 1u);
  EXPECT_EQ(small.At(1, 0), 2u);
}

TEST(DibConvert, ANegativeSourceWidthMirrors) {
  const TestDib dib = Build(kGrid, true);
  Canvas canvas(3, 2);
  // The three columns left of x = 3, read from the right.
  ConvertDibBits(canvas.target, {0, 0, 3, 2}, dib.Info(), dib.bits.data(), {3, 0, -3, 2},
                 DIB_RGB_COLORS);
  // Mirrored, target column 0 reads source column 2 (value 3), and row 1 ends at source column 0
  // (value 4).
  EXPECT_EQ(canvas.At(0, 0), 3u);
  EXPECT_EQ(canvas.At(1, 0), 2u);
  EXPECT_EQ(canvas.At(2, 1), 4u);
  // Doubled and mirrored.
  Canvas wide(6, 1);
  ConvertDibBits(wide.target, {0, 0, 6, 1}, dib.Info(), dib.bits.data(), {3, 0, -3, 1},
                 DIB_RGB_COLORS);
  // Six target columns over three mirrored source columns read each source column twice, from the
  // right.
  const uint32_t row[6] = {3, 3, 2, 2, 1, 1};
  for (int x = 0; x < 6; ++x) EXPECT_EQ(wide.At(x, 0), row[x]) << x;
}

TEST(DibConvert, PixelsOutsideTheTargetOrTheDibAreLeftAlone) {
  const TestDib dib = Build(kGrid, true);
  // The 3 x 2 target rectangle at 2,1 fits only columns 2 and 3 of the 4 x 3 canvas. Target 3,2
  // reads source 1,1, which is 5.
  Canvas canvas(4, 3);
  ConvertDibBits(canvas.target, {2, 1, 3, 2}, dib.Info(), dib.bits.data(), {0, 0, 3, 2},
                 DIB_RGB_COLORS);
  EXPECT_EQ(canvas.At(1, 1), 0xAAAAAAu);
  EXPECT_EQ(canvas.At(2, 1), 1u);
  EXPECT_EQ(canvas.At(3, 2), 5u);
  // A source rectangle reaching past the DIB's right edge.
  Canvas partial(4, 1);
  ConvertDibBits(partial.target, {0, 0, 4, 1}, dib.Info(), dib.bits.data(), {1, 0, 4, 1},
                 DIB_RGB_COLORS);
  // Source columns 1 and 2 exist and land at target columns 0 and 1. The rest of the rectangle
  // lies past the DIB, so target column 2 keeps the marker.
  EXPECT_EQ(partial.At(0, 0), 2u);
  EXPECT_EQ(partial.At(1, 0), 3u);
  EXPECT_EQ(partial.At(2, 0), 0xAAAAAAu);
  // Scans that are not in the bits are skipped: only the DIB's second scan
  // (its top row, bottom-up) is given.
  const TestDib bottomUp = Build(kGrid, false);
  Canvas scans(3, 2);
  // A 3-pixel 24-bit row is 9 bytes padded to 12, so adding 12 points at the second scan in
  // memory. The last two arguments give scan 1 and a count of 1.
  ConvertDibBits(scans.target, {0, 0, 3, 2}, bottomUp.Info(), bottomUp.bits.data() + 12,
                 {0, 0, 3, 2}, DIB_RGB_COLORS, 1, 1);
  // In a bottom-up DIB that scan is the top row, so target row 0 gets value 1 and row 1 stays
  // untouched.
  EXPECT_EQ(scans.At(0, 0), 1u);
  EXPECT_EQ(scans.At(0, 1), 0xAAAAAAu);
}

TEST(DibConvert, TargetsOfOtherFormats) {
  const DibKind colours{"colours", 24, BI_RGB, {}, 2, 1, {0xFF8040, 0x0810F8}, {}};
  const TestDib dib = Build(colours, false);

  // 16 bits by their masks: narrowing truncates.
  uint16_t rgb565[2] = {};
  DibTarget target16;
  target16.pixels = reinterpret_cast<uint8_t*>(rgb565);
  target16.width = 2;
  target16.height = 1;
  // Two 16-bit pixels take 4 bytes, so the pitch is 4.
  target16.pitch = 4;
  target16.bitCount = 16;
  target16.redMask = 0xF800;
  target16.greenMask = 0x07E0;
  target16.blueMask = 0x001F;
  ConvertDibBits(target16, {0, 0, 2, 1}, dib.Info(), dib.bits.data(), {0, 0, 2, 1}, DIB_RGB_COLORS);
  // Each 8-bit channel is cut to its mask's width. 0xFF8040 gives red 31, green 32 and blue 8;
  // 0x0810F8 gives 1, 4 and 31.
  EXPECT_EQ(rgb565[0], (31 << 11) | (32 << 5) | 8);
  EXPECT_EQ(rgb565[1], (1 << 11) | (4 << 5) | 31);

  // A bottom-up 24-bit DIB section and a palette section of 8 bits.
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colors[3];
  } section{};
  // A positive height of 2 makes the section bottom-up; its 6-byte rows pad to 8.
  section.header = {sizeof(BITMAPINFOHEADER), 2, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  uint8_t bits24[16] = {};
  DibTarget target24 = DibTargetOf(reinterpret_cast<const BITMAPINFO*>(&section), bits24);
  ConvertDibBits(target24, {0, 0, 2, 1}, dib.Info(), dib.bits.data(), {0, 0, 2, 1}, DIB_RGB_COLORS);
  // The top row is the second in memory; blue, green, red.
  EXPECT_EQ(bits24[8], 0x40);
  EXPECT_EQ(bits24[9], 0x80);
  EXPECT_EQ(bits24[10], 0xFF);
  EXPECT_EQ(bits24[0], 0);

  // The same header now describes an 8-bit section with three palette entries; rows of 2 bytes pad
  // to 4, so the top row starts at byte 4.
  section.header.biBitCount = 8;
  section.header.biClrUsed = 3;
  section.colors[0] = {0, 0, 0, 0};
  section.colors[1] = {0x30, 0x80, 0xF0, 0};  // blue, green, red
  section.colors[2] = {0xF0, 0x10, 0x10, 0};
  uint8_t bits8[8] = {};
  DibTarget target8 = DibTargetOf(reinterpret_cast<const BITMAPINFO*>(&section), bits8);
  EXPECT_EQ(target8.paletteSize, 3);
  ConvertDibBits(target8, {0, 0, 2, 1}, dib.Info(), dib.bits.data(), {0, 0, 2, 1}, DIB_RGB_COLORS);
  // 0xFF8040 is nearest entry 1 (red F0, green 80, blue 30), and 0x0810F8 is nearest entry 2 (red
  // 10, green 10, blue F0).
  EXPECT_EQ(bits8[4], 1);  // the nearest entry
  EXPECT_EQ(bits8[5], 2);
}

// 32-bit 8-8-8 DIBs into 8-8-8 targets (the window's frame each present) take
// a row copy of their own; the general path writing a 24-bit target is its
// reference: the same colours, the top byte being the target's fill.
TEST(DibConvert, EightBitChannelCopiesMatchTheGeneralPath) {
  // A fixed seed makes the 300 rounds repeat exactly.
  std::mt19937 random(117);
  for (int round = 0; round < 300; ++round) {
    const int width = 1 + static_cast<int>(random() % 40);
    const int height = 1 + static_cast<int>(random() % 6);
    DibKind kind{"random", 32, round % 2 == 0 ? BI_RGB : BI_BITFIELDS, {}, width, height, {}, {}};
    if (kind.compression == BI_BITFIELDS) kind.extra = {0x00FF0000, 0x0000FF00, 0x000000FF};
    for (int i = 0; i < width * height; ++i) kind.pixels.push_back(static_cast<uint32_t>(random()));
    const TestDib dib = Build(kind, random() % 2 == 0);
    const int targetWidth = 1 + static_cast<int>(random() % 48);
    const int targetHeight = 1 + static_cast<int>(random() % 8);
    // Mostly 1:1 copies at any offset, some stretched.
    const bool stretched = round % 5 == 0;
    // The offsets range from -8 to 11 and -2 to 3, so the target rectangle may hang off any edge.
    const DibRect to{static_cast<int>(random() % 20) - 8, static_cast<int>(random() % 6) - 2,
                     stretched ? 1 + static_cast<int>(random() % 50) : width,
                     stretched ? 1 + static_cast<int>(random() % 8) : height};
    // sx runs from -1 to 2. Unstretched widths lose max(sx, 0) columns, so a positive sx keeps the
    // rectangle within the DIB, and -1 starts it one column to the left.
    const int sx = static_cast<int>(random() % 4) - 1;
    const DibRect from{sx, 0, stretched ? width : width - std::max(sx, 0), height};

    // The reference into 24 bits, twice over different contents: a pixel
    // written reads the same both times.
    std::vector<uint8_t> reference[2];
    // 24-bit rows are padded to a multiple of four bytes.
    const int pitch24 = (targetWidth * 3 + 3) / 4 * 4;
    for (int pass = 0; pass < 2; ++pass) {
      // The two passes start from 0x00 and 0xFF. A pixel the converter writes gets the same bytes
      // in both, while an untouched one differs, which separates written pixels from skipped ones.
      reference[pass].assign(static_cast<size_t>(pitch24) * targetHeight, pass == 0 ? 0x00 : 0xFF);
      DibTarget target24;
      target24.pixels = reference[pass].data();
      target24.width = targetWidth;
      target24.height = targetHeight;
      target24.pitch = pitch24;
      target24.bitCount = 24;
      ConvertDibBits(target24, to, dib.Info(), dib.bits.data(), from, DIB_RGB_COLORS);
    }
    std::vector<uint32_t> before(static_cast<size_t>(targetWidth) * targetHeight);
    // The 32-bit target starts from random contents, kept in before, so untouched pixels can be
    // checked.
    for (uint32_t& pixel : before) pixel = static_cast<uint32_t>(random());
    std::vector<uint32_t> pixels = before;
    DibTarget target;
    target.pixels = reinterpret_cast<uint8_t*>(pixels.data());
    target.width = targetWidth;
    target.height = targetHeight;
    target.pitch = targetWidth * 4;
    // Every third round sets a fill mask; a written pixel must equal the reference colour ORed
    // with it.
    target.fillMask = round % 3 == 0 ? 0xFF000000u : 0;
    ConvertDibBits(target, to, dib.Info(), dib.bits.data(), from, DIB_RGB_COLORS);
    for (int y = 0; y < targetHeight; ++y) {
      for (int x = 0; x < targetWidth; ++x) {
        const size_t at = static_cast<size_t>(y) * pitch24 + static_cast<size_t>(x) * 3;
        const bool written = std::equal(reference[0].begin() + static_cast<ptrdiff_t>(at),
                                        reference[0].begin() + static_cast<ptrdiff_t>(at + 3),
                                        reference[1].begin() + static_cast<ptrdiff_t>(at));
        // Stored blue, green, red, the three bytes form 0xRRGGBB.
        const uint32_t colour = reference[0][at] | (reference[0][at + 1] << 8) | (reference[0][at + 2] << 16);
        const size_t index = static_cast<size_t>(y) * targetWidth + x;
        ASSERT_EQ(pixels[index], written ? colour | target.fillMask : before[index])
            << "round " << round << " at " << x << "," << y;
      }
    }
  }
}

// Each unreadable input must convert no scans. These are palette-index colours, null bits, RLE8
// compression, a 2-bit depth and a zero height. The header is edited in place, and the earlier
// edits are undone so only one thing is wrong at a time.
TEST(DibConvert, DibsItCannotReadAreRefused) {
  Canvas canvas(3, 2);
  TestDib dib = Build(kGrid, true);
  EXPECT_EQ(ConvertDibBits(canvas.target, {0, 0, 3, 2}, dib.Info(), dib.bits.data(), {0, 0, 3, 2},
                           DIB_PAL_COLORS),
            0);
  EXPECT_EQ(ConvertDibBits(canvas.target, {0, 0, 3, 2}, dib.Info(), nullptr, {0, 0, 3, 2},
                           DIB_RGB_COLORS),
            0);
  auto* header = reinterpret_cast<BITMAPINFOHEADER*>(dib.info.data());
  header->biCompression = BI_RLE8;
  EXPECT_EQ(ConvertDibBits(canvas.target, {0, 0, 3, 2}, dib.Info(), dib.bits.data(), {0, 0, 3, 2},
                           DIB_RGB_COLORS),
            0);
  header->biCompression = BI_RGB;
  header->biBitCount = 2;
  EXPECT_EQ(ConvertDibBits(canvas.target, {0, 0, 3, 2}, dib.Info(), dib.bits.data(), {0, 0, 3, 2},
                           DIB_RGB_COLORS),
            0);
  header->biBitCount = 24;
  header->biHeight = 0;
  EXPECT_EQ(ConvertDibBits(canvas.target, {0, 0, 3, 2}, dib.Info(), dib.bits.data(), {0, 0, 3, 2},
                           DIB_RGB_COLORS),
            0);
  // No refused call may touch the target.
  EXPECT_EQ(canvas.At(0, 0), 0xAAAAAAu);
}

}  // namespace
