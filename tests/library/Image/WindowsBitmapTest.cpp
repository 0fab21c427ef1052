/*
 * Checks conversions between DIBs and BASEIMAGE, and the making of DIB sections, on the platform's
 * GDI. Dib lays a header and 256 colour slots out as a BITMAPINFO does, with its rows in a
 * separate vector, so tests pass Info() and the rows apart. MakeBaseImageFromDIB either shares the
 * DIB's rows (result 0) or draws them into new top-down rows (result 1), and
 * ConvertBaseImageToDIBData goes the other way on the same terms. CreateDIBGraph, LoadDIBGraph and
 * LoadDIBGraphFromFile make sections, which SectionView reads back through GetObjectA. Images made
 * anew are freed with ReleaseBaseImage or TrackedFree.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Image/WindowsBitmap.h"
#include "Memory.h"
#include "platform/gdi/Gdi.h"
#include "tests/doubles/LogDouble.h"
#include "tests/fixtures/ImageWriters.h"
#include "tests/library/Image/ImageFileTestSupport.h"
#include "tests/library/Image/ImageTestSupport.h"

namespace {

using namespace platform;
using Bytes = std::vector<uint8_t>;

// A DIB: the header, then masks or palette (room for 256 entries), and its rows.
struct Dib {
  BITMAPINFOHEADER header{};
  // These slots follow the header directly, so Info() sees them as bmiColors or as the three
  // bit-field masks; 256 slots cover a full 8-bit palette.
  uint32_t extra[256] = {};
  Bytes bits;
  // This works only because header is the first member and extra comes right after it, as in
  // BITMAPINFO.
  const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(this); }
};

Dib MakeDib(int width, int height, int bitCount, DWORD compression, Bytes bits) {
  Dib dib;
  // biClrUsed stays 0, so an 8-bit DIB takes the full 256-entry palette from extra.
  dib.header.biSize = sizeof(BITMAPINFOHEADER);
  dib.header.biWidth = width;
  dib.header.biHeight = height;
  dib.header.biPlanes = 1;
  dib.header.biBitCount = static_cast<WORD>(bitCount);
  dib.header.biCompression = compression;
  dib.bits = std::move(bits);
  return dib;
}

Bytes Counting(size_t count) {
  Bytes bytes(count);
  // Bytes run 1, 2, 3 and so on, wrapping after 255.
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i + 1);
  return bytes;
}

Bytes ImageRow(const BASEIMAGE& image, int y, int count) {
  // Row y starts y * pitch bytes in, and count must stay within the row.
  const auto* row = static_cast<const uint8_t*>(image.pixels) + static_cast<ptrdiff_t>(y) * image.pitch;
  return Bytes(row, row + count);
}

// A section's rows as GetObject describes them.
struct SectionView {
  // Row relies on the bmBits and bmWidthBytes that GetObjectA fills for a DIB section, and reads
  // rows in memory order.
  explicit SectionView(HBITMAP section) { GetObjectA(section, sizeof(bitmap), &bitmap); }
  Bytes Row(int y, int count) const {
    const auto* row = static_cast<const uint8_t*>(bitmap.bmBits) + y * bitmap.bmWidthBytes;
    return Bytes(row, row + count);
  }
  BITMAP bitmap{};
};

TEST(MakeBaseImageFromDib, BottomUpDibsAreDrawnIntoTopDownRgb) {
  const Dib dib = MakeDib(3, 2, 24, BI_RGB, Counting(24));
  BASEIMAGE image;
  // A positive height means bottom-up. The 9-byte rows pad to 12, and image row 0 comes from the
  // DIB's second stored row, bytes 12 to 20. Result 1 means new rows were made, so they must be
  // released.
  EXPECT_EQ(MakeBaseImageFromDIB(dib.Info(), dib.bits.data(), &image, 0), 1);
  EXPECT_EQ(image.pitch, 12);
  EXPECT_EQ(image.format.colorBits, 24);
  EXPECT_EQ(image.format.redMask, 0xFF0000u);
  EXPECT_EQ(ImageRow(image, 0, 9), Bytes(dib.bits.begin() + 12, dib.bits.begin() + 21));
  ReleaseBaseImage(&image);

  // Palette DIBs too.
  Dib palette = MakeDib(2, -1, 8, BI_RGB, {1, 0, 0, 0});
  palette.extra[1] = 0x00ABCDEF;
  // Pixel 0 is index 1, whose entry 0x00ABCDEF is stored blue first as EF CD AB; pixel 1 is index
  // 0, whose entry is zero.
  EXPECT_EQ(MakeBaseImageFromDIB(palette.Info(), palette.bits.data(), &image, 0), 1);
  EXPECT_EQ(ImageRow(image, 0, 6), (Bytes{0xEF, 0xCD, 0xAB, 0, 0, 0}));
  ReleaseBaseImage(&image);

  // A DIB the platform cannot draw is refused, not handed back black.
  Dib gaps = MakeDib(2, 1, 16, BI_BITFIELDS, Counting(4));
  // The red mask 0x0A08 has gaps between its bits.
  const uint32_t masks[3] = {0x0A08, 0xF0, 0x7};
  std::memcpy(gaps.extra, masks, sizeof(masks));
  EXPECT_EQ(MakeBaseImageFromDIB(gaps.Info(), gaps.bits.data(), &image, 0), -1);
  // On refusal the image is left empty: no pixels and width 0.
  EXPECT_EQ(image.pixels, nullptr);
  EXPECT_EQ(image.width, 0);
}

TEST(MakeBaseImageFromDib, TopDownDirectColourIsTakenAsItIs) {
  struct Case {
    int bits;
    DWORD compression;
    uint32_t masks[3];
    ColorFormat expected;
    uint32_t unusedMask;
  };
  const Case cases[] = {
      {16, BI_BITFIELDS, {0xF800, 0x7E0, 0x1F}, image_test::kR5G6B5, 0},
      {16, BI_RGB, {}, image_test::kX1R5G5B5, 0x8000},
      {24, BI_RGB, {}, image_test::kRgb8, 0},
      {32, BI_BITFIELDS, {0xFF0000, 0xFF00, 0xFF}, image_test::kXrgb8, 0xFF000000},
  };
  for (const Case& c : cases) {
    // Each case is labelled bits * 10 + compression, with BI_RGB as 0 and BI_BITFIELDS as 3: 163,
    // 160, 240 and 323.
    SCOPED_TRACE(c.bits * 10 + static_cast<int>(c.compression));
    // A negative height is top-down, the order BASEIMAGE rows keep, so the rows can be shared as
    // they are.
    Dib dib = MakeDib(2, -2, c.bits, c.compression, Counting(16));
    std::memcpy(dib.extra, c.masks, sizeof(c.masks));
    BASEIMAGE shared;
    // Without the copy flag the result is 0 and pixels point into dib.bits, so nothing is released
    // here.
    EXPECT_EQ(MakeBaseImageFromDIB(dib.Info(), dib.bits.data(), &shared, 0), 0);
    EXPECT_EQ(shared.pixels, dib.bits.data());
    EXPECT_EQ(shared.format.redPosition, c.expected.redPosition);
    EXPECT_EQ(shared.format.redWidth, c.expected.redWidth);
    EXPECT_EQ(shared.format.greenPosition, c.expected.greenPosition);
    EXPECT_EQ(shared.format.blueMask, c.expected.blueMask);
    EXPECT_EQ(shared.format.alphaWidth, 0);
    // A plain 16-bit DIB is X1R5G5B5, so bit 15 shows as unused, as does the top byte left out of
    // the 32-bit masks.
    EXPECT_EQ(shared.format.unusedMask, c.unusedMask);
    // Rows are DWORD-aligned: two 16-bit pixels take 4 bytes, two 24-bit pixels 6 bytes padded to
    // 8, and two 32-bit pixels 8.
    EXPECT_EQ(shared.pitch, c.bits == 16 ? 4 : 8);
    BASEIMAGE copied;
    // With the copy flag the same rows go into memory the image owns, and the result is 1.
    EXPECT_EQ(MakeBaseImageFromDIB(dib.Info(), dib.bits.data(), &copied, 1), 1);
    EXPECT_NE(copied.pixels, dib.bits.data());
    EXPECT_EQ(ImageRow(copied, 1, copied.pitch), ImageRow(shared, 1, shared.pitch));
    ReleaseBaseImage(&copied);
  }
  const Dib argb = MakeDib(2, -2, 32, BI_RGB, Counting(16));
  BASEIMAGE image;
  // On this path a 32-bit BI_RGB DIB is refused and leaves pixels null; so are a null info and a
  // zero width below.
  EXPECT_EQ(MakeBaseImageFromDIB(argb.Info(), argb.bits.data(), &image, 0), -1);
  EXPECT_EQ(image.pixels, nullptr);
  EXPECT_EQ(MakeBaseImageFromDIB(nullptr, argb.bits.data(), &image, 0), -1);
  const Dib empty = MakeDib(0, -2, 24, BI_RGB, Counting(16));
  EXPECT_EQ(MakeBaseImageFromDIB(empty.Info(), empty.bits.data(), &image, 0), -1);
}

TEST(ConvertBaseImageToDibData, RgbRowsAreSharedWhenTheyFit) {
  image_test::OwnedImage rgb(4, 2, image_test::kRgb8, 9);
  uint8_t infoBytes[DibInfoBytes];
  auto* info = reinterpret_cast<BITMAPINFO*>(infoBytes);
  void* pixels = nullptr;
  // Four 24-bit pixels make 12 bytes, already a multiple of 4, so the rows are shared: the result
  // is 0 and pixels is the image's own pointer.
  EXPECT_EQ(ConvertBaseImageToDIBData(rgb.get(), info, &pixels, 0, 0), 0);
  EXPECT_EQ(pixels, rgb->pixels);
  EXPECT_EQ(info->bmiHeader.biSize, 40u);
  EXPECT_EQ(info->bmiHeader.biWidth, 4);
  // The height is negative, so the DIB is top-down like the image.
  EXPECT_EQ(info->bmiHeader.biHeight, -2);
  EXPECT_EQ(info->bmiHeader.biPlanes, 1);
  EXPECT_EQ(info->bmiHeader.biBitCount, 24);
  EXPECT_EQ(info->bmiHeader.biCompression, BI_RGB);
  // The fourth argument forces a copy; result 1 marks memory the caller frees with TrackedFree.
  EXPECT_EQ(ConvertBaseImageToDIBData(rgb.get(), info, &pixels, 1, 0), 1);
  EXPECT_NE(pixels, rgb->pixels);
  TrackedFree(pixels);

  // A view two pixels wide of rows 12 bytes apart: rows of 8 bytes are made.
  BASEIMAGE view;
  // The view starts at pixel 1 and keeps the parent's 12-byte pitch, but its 6-byte rows need only
  // 8 bytes each, so they cannot be shared.
  ASSERT_EQ(MakeBaseImageSubView(rgb.get(), 1, 0, 3, 2, &view), 0);
  // This is written after the view is made, and the view still sees it because it points into the
  // parent's rows.
  std::memset(rgb.Row(1), 5, 12);
  EXPECT_EQ(ConvertBaseImageToDIBData(&view, info, &pixels, 0, 0), 1);
  // Row 1 of the new rows starts at byte 8, and its 6 pixel bytes are the fives.
  EXPECT_EQ(Bytes(static_cast<uint8_t*>(pixels) + 8, static_cast<uint8_t*>(pixels) + 14), Bytes(6, 5));
  TrackedFree(pixels);
}

TEST(ConvertBaseImageToDibData, OtherImagesAreConvertedIntoNewRows) {
  image_test::OwnedImage argb(2, 1, image_test::kArgb8);
  const uint32_t values[2] = {0x80102030, 0xFF405060};
  std::memcpy(argb.Row(0), values, sizeof(values));
  uint8_t infoBytes[DibInfoBytes];
  auto* info = reinterpret_cast<BITMAPINFO*>(infoBytes);
  void* pixels = nullptr;
  EXPECT_EQ(ConvertBaseImageToDIBData(argb.get(), info, &pixels, 0, 0), 1);
  // Alpha is dropped: 0x80102030 is stored as 30 20 10 80 and becomes the 24-bit pixel 30 20 10.
  EXPECT_EQ(Bytes(static_cast<uint8_t*>(pixels), static_cast<uint8_t*>(pixels) + 6),
            (Bytes{0x30, 0x20, 0x10, 0x60, 0x50, 0x40}));
  TrackedFree(pixels);

  // A palette image of width 6: stride 8 and the palette after the header.
  image_test::OwnedImage palette(6, 2, image_test::Palette8(0), 3);
  // The rows are shared (result 0), and the 256 entries, 1,024 bytes, are copied into bmiColors.
  EXPECT_EQ(ConvertBaseImageToDIBData(palette.get(), info, &pixels, 0, 0), 0);
  EXPECT_EQ(info->bmiHeader.biBitCount, 8);
  EXPECT_EQ(std::memcmp(info->bmiColors, palette->format.palette, 1024), 0);
  EXPECT_EQ(pixels, palette->pixels);
  // Forced to 24 bits: the colours of the entries.
  EXPECT_EQ(ConvertBaseImageToDIBData(palette.get(), info, &pixels, 0, 1), 1);
  EXPECT_EQ(info->bmiHeader.biBitCount, 24);
  const PaletteEntry& entry = palette->format.palette[3];
  EXPECT_EQ(Bytes(static_cast<uint8_t*>(pixels), static_cast<uint8_t*>(pixels) + 3),
            (Bytes{entry.blue, entry.green, entry.red}));
  TrackedFree(pixels);

  // Block-compressed images are decoded first: opaque red.
  BASEIMAGE dxt1 = image_test::Compressed(1, 4, 4, {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0});
  EXPECT_EQ(ConvertBaseImageToDIBData(&dxt1, info, &pixels, 0, 0), 1);
  EXPECT_EQ(Bytes(static_cast<uint8_t*>(pixels), static_cast<uint8_t*>(pixels) + 3), (Bytes{0, 0, 255}));
  TrackedFree(pixels);
  ReleaseBaseImage(&dxt1);
}

TEST(CreateDibGraph, SectionsAreDrawnFromTheSource) {
  for (const int height : {2, -2}) {
    SCOPED_TRACE(height);
    const Dib dib = MakeDib(3, height, 24, BI_RGB, Counting(24));
    HBITMAP section = CreateDIBGraph(dib.Info(), dib.bits.data(), 0, nullptr);
    ASSERT_NE(section, nullptr);
    const SectionView view(section);
    EXPECT_EQ(view.bitmap.bmBitsPixel, 24);
    // Sections come out top-down, so for a bottom-up source the top row is the second stored row,
    // 12 bytes in.
    const size_t top = height > 0 ? 12 : 0;
    EXPECT_EQ(view.Row(0, 9), Bytes(dib.bits.begin() + top, dib.bits.begin() + top + 9));
    DeleteObject(section);

    // Mirrored left to right, still right side up.
    section = CreateDIBGraph(dib.Info(), dib.bits.data(), 1, nullptr);
    ASSERT_NE(section, nullptr);
    const SectionView mirrored(section);
    const Bytes& b = dib.bits;
    EXPECT_EQ(mirrored.Row(0, 9), (Bytes{b[top + 6], b[top + 7], b[top + 8], b[top + 3], b[top + 4], b[top + 5],
                                         b[top], b[top + 1], b[top + 2]}));
    DeleteObject(section);
  }
}

TEST(CreateDibGraph, PaletteSourcesAndWantedFormats) {
  Dib palette = MakeDib(2, -1, 8, BI_RGB, {1, 0, 0, 0});
  // Entry 0 is pure blue and entry 1 pure red, both stored blue first.
  palette.extra[0] = 0x000000FF;
  palette.extra[1] = 0x00FF0000;
  HBITMAP section = CreateDIBGraph(palette.Info(), palette.bits.data(), 0, nullptr);
  ASSERT_NE(section, nullptr);
  SectionView view(section);
  EXPECT_EQ(view.bitmap.bmBitsPixel, 8);
  // With no wanted format an 8-bit source stays 8-bit and keeps its indices, 1 then 0.
  EXPECT_EQ(view.Row(0, 2), (Bytes{1, 0}));
  DeleteObject(section);

  // A 16-bit wanted format packs by its masks; a 32-bit one with alpha by
  // bit fields; a 32-bit one from a 24-bit source becomes R8G8B8 and the
  // section 24-bit.
  ColorFormat wanted = image_test::kR5G6B5;
  section = CreateDIBGraph(palette.Info(), palette.bits.data(), 0, &wanted);
  ASSERT_NE(section, nullptr);
  view = SectionView(section);
  EXPECT_EQ(view.bitmap.bmBitsPixel, 16);
  // Pixel 0, red, packs to 0xF800 stored as 00 F8; pixel 1, blue, packs to 0x001F stored as 1F 00.
  EXPECT_EQ(view.Row(0, 4), (Bytes{0x00, 0xF8, 0x1F, 0x00}));
  DeleteObject(section);
  wanted = image_test::kArgb8;
  section = CreateDIBGraph(palette.Info(), palette.bits.data(), 0, &wanted);
  ASSERT_NE(section, nullptr);
  view = SectionView(section);
  EXPECT_EQ(view.bitmap.bmBitsPixel, 32);
  // The red pixel is written B G R A as 00 00 FF 00, with alpha 0.
  EXPECT_EQ(view.Row(0, 4), (Bytes{0x00, 0x00, 0xFF, 0x00}));
  // wanted is both read and written; with a palette source it comes back unchanged.
  EXPECT_EQ(std::memcmp(&wanted, &image_test::kArgb8, sizeof(wanted)), 0);
  DeleteObject(section);
  const Dib rgb = MakeDib(1, 1, 24, BI_RGB, {1, 2, 3, 0});
  section = CreateDIBGraph(rgb.Info(), rgb.bits.data(), 0, &wanted);
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(SectionView(section).bitmap.bmBitsPixel, 24);
  // A 24-bit source turns the wanted 32-bit format into kRgb8 and makes the section 24-bit.
  EXPECT_EQ(std::memcmp(&wanted, &image_test::kRgb8, sizeof(wanted)), 0);
  DeleteObject(section);
}

TEST(CreateDibGraph, AShortPaletteIsReadOnlyAsFarAsItGoes) {
  // An 8-bit DIB whose info holds two palette entries and nothing behind them.
  std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 2 * 4);
  BITMAPINFOHEADER header = MakeDib(2, -1, 8, BI_RGB, {}).header;
  // The buffer ends right after the two entries, so only biClrUsed keeps the palette within it; a
  // 256-entry read would run past the end.
  header.biClrUsed = 2;
  std::memcpy(info.data(), &header, sizeof(header));
  const uint32_t entries[2] = {0x000000FF, 0x00FF0000};
  std::memcpy(info.data() + sizeof(header), entries, sizeof(entries));
  const Bytes bits = {1, 0, 0, 0};
  HBITMAP section = CreateDIBGraph(reinterpret_cast<const BITMAPINFO*>(info.data()), bits.data(), 0, nullptr);
  ASSERT_NE(section, nullptr);
  const SectionView view(section);
  EXPECT_EQ(view.bitmap.bmBitsPixel, 8);
  EXPECT_EQ(view.Row(0, 2), (Bytes{1, 0}));
  DeleteObject(section);
}

TEST(CreateDibGraph, ASectionThePlatformRefusesIsLogged) {
  // Earlier output is cleared, so the comparison sees only what this call logs.
  ClearLoggedTexts();
  const Dib rle = MakeDib(2, 1, 8, BI_RLE8, {2, 1, 0, 1});
  // A run-length 8-bit DIB gets no section: the call returns null and logs the text checked below.
  EXPECT_EQ(CreateDIBGraph(rle.Info(), rle.bits.data(), 0, nullptr), nullptr);
  EXPECT_EQ(LoggedText(), "ＤＩＢの作成に失敗しました3\n");
}

TEST(LoadDibGraph, ImageFilesBecomeSections) {
  image_fixtures::BmpFileSpec spec;
  spec.width = 2;
  spec.height = 1;
  spec.bitCount = 32;
  spec.data = {1, 2, 3, 4, 5, 6, 7, 8};
  const Bytes file = image_fixtures::WriteBmpFile(spec);
  // A 32-bit file comes back as a 24-bit section, with the fourth byte of each pixel dropped.
  HBITMAP section = LoadDIBGraph(nullptr, file.data(), file.size(), 1, 0, nullptr);
  ASSERT_NE(section, nullptr);
  const SectionView view(section);
  EXPECT_EQ(view.bitmap.bmBitsPixel, 24);
  EXPECT_EQ(view.Row(0, 6), (Bytes{1, 2, 3, 5, 6, 7}));
  DeleteObject(section);

  image_file_test::ScratchFolder folder("dib_graph");
  folder.Write("pic.bmp", file);
  // The flag set here swaps the two pixels, while the load from memory above had its matching flag
  // at 0.
  section = LoadDIBGraphFromFile(folder.Wide("pic.bmp").c_str(), 1, nullptr);
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(SectionView(section).Row(0, 6), (Bytes{5, 6, 7, 1, 2, 3}));
  DeleteObject(section);
  // A missing file gives a null section, and so do three bytes of junk.
  EXPECT_EQ(LoadDIBGraphFromFile(folder.Wide("none.bmp").c_str(), 0, nullptr), nullptr);
  const Bytes junk = {1, 2, 3};
  EXPECT_EQ(LoadDIBGraph(nullptr, junk.data(), junk.size(), 1, 0, nullptr), nullptr);
}

}  // namespace
