// Memory device contexts and DIB sections: which headers make a section,
// what GetObject reports, selecting and deleting, and DIBs drawn into a
// section unscaled and mirrored.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gdi/Dib.h"
#include "platform/gdi/Gdi.h"

namespace {

using namespace platform;

// A header with room for three masks or a palette behind it.
struct SectionInfo {
  // Placed first so that Info() can reinterpret the whole object as a BITMAPINFO, with extra lying
  // where the palette or the bit-field masks are read.
  BITMAPINFOHEADER header{};
  // 256 entries hold the largest palette, that of an 8-bit DIB; zero unless a test fills masks or
  // entries.
  uint32_t extra[256] = {};
  const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(this); }
};

// Sets only biSize, one plane and the fields the tests vary; biSizeImage, biClrUsed and the masks
// stay zero. A negative height asks for top-down rows, a positive one for bottom-up rows.
SectionInfo MakeInfo(int width, int height, int bits, DWORD compression) {
  SectionInfo info;
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = width;
  info.header.biHeight = height;
  info.header.biPlanes = 1;
  info.header.biBitCount = static_cast<WORD>(bits);
  info.header.biCompression = compression;
  return info;
}

// A memory context with a section selected, undone at scope end.
class SectionInDc {
 public:
  // dc is declared first, so it is set before the body creates the section against it; selecting
  // the section displaces the context's own bitmap, which is kept in previous.
  explicit SectionInDc(const SectionInfo& info) : dc(CreateCompatibleDC(nullptr)) {
    section = CreateDIBSection(dc, info.Info(), DIB_RGB_COLORS, &bits, nullptr, 0);
    previous = SelectObject(dc, section);
  }
  // The section is selected out before it is deleted, because DeleteObject fails on a bitmap that
  // is still selected into a context.
  ~SectionInDc() {
    SelectObject(dc, previous);
    DeleteObject(section);
    DeleteDC(dc);
  }
  const uint8_t* Bytes() const { return static_cast<const uint8_t*>(bits); }

  HDC dc;
  HBITMAP section = nullptr;
  HGDIOBJ previous = nullptr;
  // Set by CreateDIBSection to the section's pixel memory, or to null when creation is refused.
  void* bits = nullptr;
};

// For width 5, rows pad to a multiple of four bytes: 1 bit gives 5 bits, so 4 bytes; 16 bits gives
// 10 bytes, so 12; 24 bits gives 15 bytes, so 16. GetObject reports a height of 3 whether the
// header asked for 3 or -3.
TEST(DibSection, AcceptedHeadersMakeZeroedSectionsInEitherRowOrder) {
  struct Case {
    int bits;
    DWORD compression;
    int rowBytes;
  };
  for (const Case& c : {Case{1, BI_RGB, 4}, Case{4, BI_RGB, 4}, Case{8, BI_RGB, 8}, Case{16, BI_RGB, 12},
                        Case{16, BI_BITFIELDS, 12}, Case{24, BI_RGB, 16}, Case{32, BI_RGB, 20},
                        Case{32, BI_BITFIELDS, 20}}) {
    for (const int height : {3, -3}) {
      SCOPED_TRACE(testing::Message() << c.bits << " " << c.compression << " " << height);
      // Preset to a non-null value, so the asserts show that CreateDIBSection wrote the pointer.
      void* bits = reinterpret_cast<void*>(1);
      const SectionInfo info = MakeInfo(5, height, c.bits, c.compression);
      HBITMAP section = CreateDIBSection(nullptr, info.Info(), DIB_RGB_COLORS, &bits, nullptr, 0);
      ASSERT_NE(section, nullptr);
      ASSERT_NE(bits, nullptr);
      // Three rows of rowBytes each, so the whole section, padding included, must come back
      // zeroed.
      const std::vector<uint8_t> zeros(static_cast<size_t>(c.rowBytes) * 3, 0);
      EXPECT_EQ(std::memcmp(bits, zeros.data(), zeros.size()), 0);
      BITMAP bitmap{};
      EXPECT_EQ(GetObjectW(section, sizeof(bitmap), &bitmap), static_cast<int>(sizeof(BITMAP)));
      EXPECT_EQ(bitmap.bmWidth, 5);
      EXPECT_EQ(bitmap.bmHeight, 3);
      EXPECT_EQ(bitmap.bmWidthBytes, c.rowBytes);
      EXPECT_EQ(bitmap.bmBitsPixel, c.bits);
      EXPECT_EQ(bitmap.bmPlanes, 1);
      EXPECT_EQ(bitmap.bmBits, bits);
      EXPECT_TRUE(DeleteObject(section));
    }
  }
}

TEST(DibSection, OtherHeadersAreRefused) {
  // Refused: 2-bit pixels, bit fields on 24 or 8 bits, RLE compression, an unknown compression, a
  // zero width or height, a negative width, and a 2^20 by 2^20 image at 32 bits, which would need
  // 4 TiB.
  std::vector<SectionInfo> refused = {MakeInfo(4, 4, 2, BI_RGB),        MakeInfo(4, 4, 24, BI_BITFIELDS),
                                      MakeInfo(4, 4, 8, BI_BITFIELDS),  MakeInfo(4, 4, 8, BI_RLE8),
                                      MakeInfo(4, 4, 32, 4),            MakeInfo(0, 4, 24, BI_RGB),
                                      MakeInfo(4, 0, 24, BI_RGB),       MakeInfo(-4, 4, 24, BI_RGB),
                                      MakeInfo(1 << 20, 1 << 20, 32, BI_RGB)};
  for (const SectionInfo& info : refused) {
    // Every refusal must also set the bits pointer to null, hence the non-null preset.
    void* bits = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateDIBSection(nullptr, info.Info(), DIB_RGB_COLORS, &bits, nullptr, 0), nullptr)
        << info.header.biBitCount << " " << info.header.biCompression << " " << info.header.biWidth;
    EXPECT_EQ(bits, nullptr);
  }
  // Bit fields are one run of bits each.
  SectionInfo gaps = MakeInfo(4, 4, 32, BI_BITFIELDS);
  gaps.extra[0] = 0xA08;
  gaps.extra[1] = 0xF0;
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(CreateDIBSection(nullptr, gaps.Info(), DIB_RGB_COLORS, &none, nullptr, 0), nullptr);
  const SectionInfo good = MakeInfo(4, 4, 24, BI_RGB);
  void* bits = nullptr;
  // A header that is otherwise accepted is refused with palette-index colours, and again with a
  // non-null section handle.
  EXPECT_EQ(CreateDIBSection(nullptr, good.Info(), DIB_PAL_COLORS, &bits, nullptr, 0), nullptr);
  int mapping = 0;
  EXPECT_EQ(CreateDIBSection(nullptr, good.Info(), DIB_RGB_COLORS, &bits, &mapping, 0), nullptr);
}

TEST(DibSection, GetObjectAnswersOnlyForBitmaps) {
  const SectionInfo info = MakeInfo(2, 2, 24, BI_RGB);
  HBITMAP section = CreateDIBSection(nullptr, info.Info(), DIB_RGB_COLORS, nullptr, nullptr, 0);
  ASSERT_NE(section, nullptr);
  BITMAP bitmap{};
  // A null buffer with size 0 asks only for the size needed, that of BITMAP.
  EXPECT_EQ(GetObjectA(section, 0, nullptr), static_cast<int>(sizeof(BITMAP)));
  // A buffer one byte short of a BITMAP gets nothing, and the call returns 0.
  EXPECT_EQ(GetObjectA(section, sizeof(bitmap) - 1, &bitmap), 0);
  EXPECT_EQ(GetObjectA(GetStockObject(WHITE_BRUSH), sizeof(bitmap), &bitmap), 0);
  EXPECT_TRUE(DeleteObject(section));
  // A deleted handle is no longer known.
  EXPECT_EQ(GetObjectA(section, sizeof(bitmap), &bitmap), 0);
}

TEST(DibSection, ASelectedSectionIsNotDeletedAndOnlyMemoryContextsTakeBitmaps) {
  const SectionInfo info = MakeInfo(2, 2, 24, BI_RGB);
  HBITMAP section = CreateDIBSection(nullptr, info.Info(), DIB_RGB_COLORS, nullptr, nullptr, 0);
  HDC screen = GetDC(nullptr);
  // The screen's context refuses a bitmap and returns null instead of a previous object.
  EXPECT_EQ(SelectObject(screen, section), nullptr);
  ReleaseDC(nullptr, screen);
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  // A new context holds a one-bit 1 x 1 bitmap.
  HGDIOBJ original = SelectObject(dc, section);
  BITMAP bitmap{};
  ASSERT_EQ(GetObjectA(original, sizeof(bitmap), &bitmap), static_cast<int>(sizeof(BITMAP)));
  EXPECT_EQ(bitmap.bmWidth, 1);
  EXPECT_EQ(bitmap.bmBitsPixel, 1);
  // Deleting fails while the section is selected; selecting the original back returns the section,
  // which can then be deleted.
  EXPECT_FALSE(DeleteObject(section));
  EXPECT_EQ(SelectObject(dc, original), section);
  EXPECT_TRUE(DeleteObject(section));
  EXPECT_TRUE(DeleteDC(dc));
  // A second DeleteDC on the same handle fails.
  EXPECT_FALSE(DeleteDC(dc));
}

TEST(DibSection, DibsAreDrawnIntoTheSelectedSection) {
  // A bottom-up 8-bit 2 x 2 DIB of three palette entries into a top-down
  // 24-bit section.
  SectionInfo source = MakeInfo(2, 2, 8, BI_RGB);
  source.header.biClrUsed = 3;
  // Read as little-endian RGBQUADs, 0x112233 is blue 0x33, green 0x22 and red 0x11, which is why
  // the section's bytes read 33 22 11.
  source.extra[0] = 0x112233;
  source.extra[1] = 0x445566;
  source.extra[2] = 0x778899;
  // Each 8-bit row of two pixels pads to 4 bytes. The bottom row holds indices 2 and 1, which give
  // 99 88 77 and 66 55 44; the top row holds 0 and 1, which give 33 22 11 and 66 55 44.
  const uint8_t rows[8] = {2, 1, 0, 0, 0, 1, 0, 0};  // bottom row first
  // The section is top-down, so its top row starts at offset 0; a 24-bit row of two pixels is 6
  // bytes padded to 8, so the bottom row starts at offset 8.
  SectionInDc target(MakeInfo(2, -2, 24, BI_RGB));
  EXPECT_EQ(SetDIBitsToDevice(target.dc, 0, 0, 2, 2, 0, 0, 0, 2, rows, source.Info(), DIB_RGB_COLORS), 2);
  const uint8_t top[6] = {0x33, 0x22, 0x11, 0x66, 0x55, 0x44};
  const uint8_t bottom[6] = {0x99, 0x88, 0x77, 0x66, 0x55, 0x44};
  EXPECT_EQ(std::memcmp(target.Bytes(), top, 6), 0);
  EXPECT_EQ(std::memcmp(target.Bytes() + 8, bottom, 6), 0);

  // Mirrored: the source read from its right edge leftwards.
  SectionInDc mirrored(MakeInfo(2, -2, 24, BI_RGB));
  // Source x 2 with width -2 reads pixel 1 and then pixel 0, so the top row becomes index 1
  // followed by index 0.
  EXPECT_NE(StretchDIBits(mirrored.dc, 0, 0, 2, 2, 2, 0, -2, 2, rows, source.Info(), DIB_RGB_COLORS, SRCCOPY), 0);
  const uint8_t mirroredTop[6] = {0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
  EXPECT_EQ(std::memcmp(mirrored.Bytes(), mirroredTop, 6), 0);

  // DIBs the converter cannot read set nothing.
  const SectionInfo twoBit = MakeInfo(2, 2, 2, BI_RGB);
  // A 2-bit source gets 0 lines set.
  EXPECT_EQ(SetDIBitsToDevice(target.dc, 0, 0, 2, 2, 0, 0, 0, 2, rows, twoBit.Info(), DIB_RGB_COLORS), 0);
  SectionInfo gaps = MakeInfo(2, 2, 16, BI_BITFIELDS);
  gaps.extra[0] = 0x0A08;
  EXPECT_EQ(SetDIBitsToDevice(target.dc, 0, 0, 2, 2, 0, 0, 0, 2, rows, gaps.Info(), DIB_RGB_COLORS), 0);
  // A context without a section draws nowhere.
  HDC empty = CreateCompatibleDC(nullptr);
  // The call still reports 2 lines, although no section receives them.
  EXPECT_EQ(SetDIBitsToDevice(empty, 0, 0, 2, 2, 0, 0, 0, 2, rows, source.Info(), DIB_RGB_COLORS), 2);
  DeleteDC(empty);
}

TEST(DibSection, SixteenBitFieldSectionsPackByTheirMasks) {
  SectionInfo info = MakeInfo(1, -1, 16, BI_BITFIELDS);
  // 5-6-5 masks: red in the top five bits, green in the middle six, blue in the low five.
  info.extra[0] = 0xF800;
  info.extra[1] = 0x7E0;
  info.extra[2] = 0x1F;
  SectionInDc target(info);
  SectionInfo source = MakeInfo(1, 1, 24, BI_RGB);
  // A 24-bit pixel is stored blue, green, red, so FF 00 FF is full blue and full red; the fourth
  // byte pads the row to 4 bytes.
  const uint8_t pixel[4] = {0xFF, 0x00, 0xFF, 0};  // magenta
  SetDIBitsToDevice(target.dc, 0, 0, 1, 1, 0, 0, 0, 1, pixel, source.Info(), DIB_RGB_COLORS);
  uint16_t value;
  std::memcpy(&value, target.Bytes(), 2);
  // Full red fills 0xF800 and full blue fills 0x1F, while green stays 0, so the packed value is
  // 0xF81F.
  EXPECT_EQ(value, 0xF81F);
}

}  // namespace
