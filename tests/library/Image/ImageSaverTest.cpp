/*
 * Saves BASEIMAGE records in many pixel layouts through the BMP, DDS, PNG and JPEG savers into a
 * scratch folder of the fixture's own. It checks the written bytes at fixed offsets and reads
 * files back through ReadBmpImage and ReadDdsImage. Failure cases check that an earlier file
 * survives a refused format, a failed open or a failing rename. They also check that nothing extra
 * is left in the folder and what the saver logs. SetUp clears the log, so LoggedText holds only
 * the current test's messages.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "Image/BaseImageOps.h"
#include "Image/ImageReaders.h"
#include "Image/ImageSavers.h"
#include "tests/doubles/LogDouble.h"
#include "tests/library/Image/ImageFileTestSupport.h"
#include "tests/library/Image/ImageTestSupport.h"
#include "platform/Files.h"

namespace {

using image_file_test::ReadImage;
using image_file_test::ScratchFolder;
using image_test::OwnedImage;

using Bytes = std::vector<uint8_t>;
using Names = std::vector<std::string>;

uint32_t At32(const Bytes& bytes, size_t offset) { return image_test::Load32(bytes.data() + offset); }

// Fills every byte of an image with a pattern of its position.
void Pattern(BASEIMAGE* image, int seed = 0) {
  for (int y = 0; y < image->height; ++y) {
    auto* row = static_cast<uint8_t*>(image->pixels) + static_cast<ptrdiff_t>(y) * image->pitch;
    // The value wraps mod 256 and covers the whole pitch, padding included; at y 1, x 2, seed 0 it
    // is 37 + 22 = 59.
    for (int x = 0; x < image->pitch; ++x) row[x] = static_cast<uint8_t>(37 * y + 11 * x + seed);
  }
}

class ImageSavers : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so each test gets its own folder, removed when the
  // fixture goes.
  ImageSavers() : folder_("savers") {}
  void SetUp() override { ClearLoggedTexts(); }

  std::u16string Path(const std::string& name) const { return folder_.Wide(name); }
  int SaveBmp(const std::string& name, BASEIMAGE* image) { return SaveBaseImageAsBMP(Path(name).c_str(), image); }

  ScratchFolder folder_;
};

// Worked sizes: 3 pixels of 3 bytes make 9, padded to 12, and two rows after the 54-byte header
// make the 78 in the size field. The header then gives width 3, a positive height 2, one plane and
// 24 bits, and its last 24 bytes are zero.
TEST_F(ImageSavers, TwentyFourBitBmpFilesAreWrittenBottomUp) {
  OwnedImage image(3, 2, image_test::kXrgb8);
  const uint32_t pixels[6] = {0xFF010203, 0xFF040506, 0xFF070809, 0xFF0A0B0C, 0xFF0D0E0F, 0xFF101112};
  std::memcpy(image.Row(0), pixels, 12);
  std::memcpy(image.Row(1), pixels + 3, 12);
  ASSERT_EQ(SaveBmp("x.bmp", image.get()), 0);
  const Bytes file = folder_.Read("x.bmp");
  ASSERT_EQ(file.size(), 78u);
  const Bytes header = {'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0};
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 30), header);
  EXPECT_EQ(Bytes(file.begin() + 30, file.begin() + 54), Bytes(24, 0));
  // The bottom row first, padded to 12 bytes.
  EXPECT_EQ(Bytes(file.begin() + 54, file.begin() + 66), (Bytes{0x0C, 0x0B, 0x0A, 0x0F, 0x0E, 0x0D, 0x12, 0x11, 0x10, 0, 0, 0}));
  // The top row follows at 66; its first pixel 0xFF010203 comes out as 03 02 01 with the 0xFF byte
  // dropped.
  EXPECT_EQ(Bytes(file.begin() + 66, file.begin() + 69), (Bytes{0x03, 0x02, 0x01}));
  // Only x.bmp is in the folder, so the save left no other file behind.
  EXPECT_EQ(folder_.Names(), Names{"x.bmp"});
}

// Each one-pixel file is 58 bytes: 54 of header plus 3 pixel bytes padded to 4. In 5-6-5, 0xFFFF
// gives full channels moved up: 248, 252, 248. In 4-4-4-4, 0xF321 gives red 3, green 2, blue 1,
// each nibble moved up. The 2-10-10-10 word 0xC00003FF sets only its low ten bits, which come out
// as blue 0xFF.
TEST_F(ImageSavers, EveryDirectColourLayoutBecomesBlueGreenRed) {
  struct Case {
    const char* name;
    ColorFormat format;
    Bytes pixel;    // as stored in the image
    Bytes written;  // blue, green, red
  };
  const Case cases[] = {
      {"argb", image_test::kArgb8, {0x30, 0x20, 0x10, 0x80}, {0x30, 0x20, 0x10}},
      {"abgr", image_test::kAbgr8, {0x10, 0x20, 0x30, 0x80}, {0x30, 0x20, 0x10}},
      {"rgb", image_test::kRgb8, {0x30, 0x20, 0x10}, {0x30, 0x20, 0x10}},
      {"565", image_test::kR5G6B5, {0xFF, 0xFF}, {248, 252, 248}},
      {"4444", image_test::kA4R4G4B4, {0x21, 0xF3}, {0x10, 0x20, 0x30}},
      {"bgr", image_test::kBgr8, {0x10, 0x20, 0x30}, {0x30, 0x20, 0x10}},
      {"2101010", image_test::kA2R10G10B10, {0xFF, 0x03, 0x00, 0xC0}, {0xFF, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedImage image(1, 1, c.format);
    std::memcpy(image.Row(0), c.pixel.data(), c.pixel.size());
    ASSERT_EQ(SaveBmp("c.bmp", image.get()), 0);
    const Bytes file = folder_.Read("c.bmp");
    EXPECT_EQ(file.size(), 58u);
    EXPECT_EQ(Bytes(file.begin() + 54, file.begin() + 57), c.written);
  }
}

// Row 1 holds the values 1 to 5. The 54 header bytes and 256 four-byte palette entries put the
// pixels at 1078, and two 5-byte rows padded to 8 make 1094. Entries are written blue, green, red
// and a zero byte. The bottom row, row 1, comes first.
TEST_F(ImageSavers, PaletteImagesBecomeEightBitFiles) {
  OwnedImage image(5, 2, image_test::Palette8(1), 0);
  for (int x = 0; x < 5; ++x) image.Row(1)[x] = static_cast<uint8_t>(x + 1);
  ASSERT_EQ(SaveBmp("p.bmp", image.get()), 0);
  const Bytes file = folder_.Read("p.bmp");
  ASSERT_EQ(file.size(), 1078u + 16u);
  EXPECT_EQ(At32(file, 2), 1094u);
  EXPECT_EQ(At32(file, 10), 1078u);
  EXPECT_EQ(file[28], 8);
  for (int i = 0; i < 256; ++i) {
    const PaletteEntry& entry = image->format.palette[i];
    EXPECT_EQ(Bytes(file.begin() + 54 + 4 * i, file.begin() + 58 + 4 * i), (Bytes{entry.blue, entry.green, entry.red, 0}));
  }
  EXPECT_EQ(Bytes(file.begin() + 1078, file.begin() + 1086), (Bytes{1, 2, 3, 4, 5, 0, 0, 0}));
}

// Every direct layout reads back as 24 bits and the palette one as 8; the tolerance of 7 covers
// the three low bits a 5-bit channel lacks.
TEST_F(ImageSavers, BmpFilesReadBack) {
  for (const ColorFormat& format : {image_test::kR5G6B5, image_test::kX1R5G5B5, image_test::kRgb8,
                                    image_test::kArgb8, image_test::kXrgb8, image_test::Palette8(0)}) {
    SCOPED_TRACE(format.colorBits);
    OwnedImage image(5, 3, format);
    Pattern(image.get());
    ASSERT_EQ(SaveBmp("r.bmp", image.get()), 0);
    ReadImage read(ReadBmpImage, folder_.Read("r.bmp"));
    ASSERT_EQ(read.result, 0);
    EXPECT_EQ(read.image.format.colorBits, format.colorBits == 8 ? 8 : 24);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 5; ++x) {
        int expected[3], actual[3];
        GetBaseImagePixel(image.get(), x, y, &expected[0], &expected[1], &expected[2], nullptr);
        GetBaseImagePixel(&read.image, x, y, &actual[0], &actual[1], &actual[2], nullptr);
        // Narrow channels come back with their low bits 0.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(actual[c], expected[c], 7) << x << "," << y;
      }
    }
  }
}

TEST_F(ImageSavers, BlockCompressedImagesAreDecodedBeforeSaving) {
  // Both endpoint colours of this DXT1 block are 0xF800, full red in 5-6-5, and every index is 0.
  // So the first pixel is written blue 0, green 0, red 255.
  const Bytes block = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
  BASEIMAGE dxt1 = image_test::Compressed(1, 4, 4, block);
  // The copy keeps the pixel pointer and pitch to compare after the save.
  const BASEIMAGE before = dxt1;
  ASSERT_EQ(SaveBmp("d.bmp", &dxt1), 0);
  const Bytes file = folder_.Read("d.bmp");
  EXPECT_EQ(Bytes(file.begin() + 54, file.begin() + 57), (Bytes{0, 0, 255}));
  // The caller's image is saved, not changed: still the same compressed block.
  EXPECT_EQ(dxt1.format.kind, 1);
  EXPECT_EQ(dxt1.pixels, before.pixels);
  EXPECT_EQ(dxt1.pitch, before.pitch);
  EXPECT_EQ(Bytes(static_cast<uint8_t*>(dxt1.pixels), static_cast<uint8_t*>(dxt1.pixels) + 8), block);
  ReleaseBaseImage(&dxt1);
}

TEST_F(ImageSavers, AFailedSaveKeepsTheEarlierFile) {
  OwnedImage image(2, 2, image_test::kRgb8, 1);
  folder_.Write("keep.bmp", {'o', 'l', 'd'});
  // Marked read-only, the file will not be replaced.
  std::filesystem::permissions(folder_.File("keep.bmp"), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  // Opening fails, so the save returns -1, the old bytes stay and the BMP open-failure text is
  // logged.
  EXPECT_EQ(SaveBmp("keep.bmp", image.get()), -1);
  EXPECT_EQ(folder_.Read("keep.bmp"), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(LoggedText(), "ＢＭＰセーブ用ファイルのオープンに失敗しました\n");
  std::filesystem::permissions(folder_.File("keep.bmp"), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  // A successful save replaces it.
  EXPECT_EQ(SaveBmp("keep.bmp", image.get()), 0);
  // Two 6-byte rows padded to 8 after the 54-byte header.
  EXPECT_EQ(folder_.Read("keep.bmp").size(), 54u + 16u);
  EXPECT_EQ(folder_.Names(), Names{"keep.bmp"});
}

// Per-channel, float and 4-bit images have no BMP form: the saver writes
// nothing, keeps an earlier file and says it saved nothing.
TEST_F(ImageSavers, BmpOfAFormatItCannotHoldWritesNothingAndFails) {
  ColorFormat fourBit = image_test::Palette8(0);
  fourBit.colorBits = 4;
  const struct {
    const char* name;
    ColorFormat format;
  } cases[] = {
      {"float", image_test::PerChannel(4, 32, 1)},
      {"half", image_test::PerChannel(2, 16, 1)},
      {"16-bit channels", image_test::PerChannel(1, 16, 0)},
      {"8-bit channels", image_test::PerChannel(4, 8, 0)},
      {"4-bit", fourBit},
  };
  // The old keep.bmp is written once. Each format is tried on it and on a new name, and afterwards
  // the folder must hold only that old file, with nothing logged.
  folder_.Write("keep.bmp", {'o', 'l', 'd'});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> pixels(64, 0x5A);
    BASEIMAGE image{};
    image.format = c.format;
    image.width = 2;
    image.height = 2;
    image.pitch = 16;
    image.pixels = pixels.data();
    EXPECT_EQ(SaveBmp("keep.bmp", &image), -1);
    EXPECT_EQ(SaveBmp("new.bmp", &image), -1);
    EXPECT_EQ(folder_.Read("keep.bmp"), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(folder_.Names(), Names{"keep.bmp"});
    EXPECT_EQ(LoggedText(), "");
  }
}

// A file system that refuses the final rename: the earlier file stays whole,
// nothing is left beside it, and the saver says why.
TEST_F(ImageSavers, AFailedRenameKeepsTheEarlierFileAndIsLogged) {
  OwnedImage image(2, 2, image_test::kRgb8, 1);
  struct Case {
    const char* name;
    int (*save)(const char16_t*, BASEIMAGE*);
    const char* logged;
  };
  const Case cases[] = {
      {"keep.bmp", SaveBaseImageAsBMP, "ＢＭＰセーブ用ファイルのオープンに失敗しました\n"},
      {"keep.dds", [](const char16_t* path, BASEIMAGE* one) { return SaveBaseImageAsDDS(path, one, 0, 0); },
       "ＤＤＳセーブ用ファイルのオープンに失敗しました\n"},
      {"keep.png", [](const char16_t* path, BASEIMAGE* one) { return SaveBaseImageAsPNG(path, one, 6); }, ""},
      {"keep.jpg", [](const char16_t* path, BASEIMAGE* one) { return SaveBaseImageAsJPEG(path, one, 90, 0); }, ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ClearLoggedTexts();
    folder_.Write(test.name, {'o', 'l', 'd'});
    // The failure is set only around the save and cleared before the checks, so the folder helpers
    // run normally. Each file is removed, so the final empty listing proves that no saver left
    // anything beside it. PNG and JPEG log nothing.
    platform::SetRenameFailure(EIO);
    const int result = test.save(Path(test.name).c_str(), image.get());
    platform::SetRenameFailure(0);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(folder_.Read(test.name), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(LoggedText(), test.logged);
    std::filesystem::remove(folder_.File(test.name));
  }
  EXPECT_EQ(folder_.Names(), Names{});
}

// ---- DDS ----

TEST_F(ImageSavers, CubeMapsWithMipsAreWrittenFaceByFace) {
  // Images are ordered face by face, each face holding levels 4, 2 and 1 with its own pattern
  // seed. The call passes 1 and 3, and the file reads back as a 6-face cube with 3 levels.
  std::vector<BASEIMAGE> images;
  for (int face = 0; face < 6; ++face) {
    for (int size = 4; size >= 1; size /= 2) {
      BASEIMAGE image;
      MakeBaseImageARGB8(size, size, &image);
      Pattern(&image, face * 3 + size);
      images.push_back(image);
    }
  }
  ASSERT_EQ(SaveBaseImageAsDDS(Path("cube.dds").c_str(), images.data(), 1, 3), 0);
  const Bytes file = folder_.Read("cube.dds");
  // Each face takes 64 + 16 + 4 = 84 bytes for its 4x4, 2x2 and 1x1 ARGB8 levels, after the
  // 128-byte header.
  ASSERT_EQ(file.size(), 128u + 6u * (64 + 16 + 4));
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), (Bytes{'D', 'D', 'S', ' '}));
  EXPECT_EQ(At32(file, 4), 124u);
  EXPECT_EQ(At32(file, 8), 0x2100Fu);
  EXPECT_EQ(At32(file, 12), 4u);
  EXPECT_EQ(At32(file, 16), 4u);
  EXPECT_EQ(At32(file, 20), 16u);
  EXPECT_EQ(At32(file, 28), 3u);
  EXPECT_EQ(At32(file, 76), 32u);
  EXPECT_EQ(At32(file, 80), 0x41u);
  EXPECT_EQ(At32(file, 88), 32u);
  EXPECT_EQ(At32(file, 104), 0xFF000000u);
  EXPECT_EQ(At32(file, 108), 0x401008u | 2u);
  EXPECT_EQ(At32(file, 112), 0xFE00u);
  // Face 1's second level follows face 1's 64 bytes.
  EXPECT_EQ(file[128 + 84 + 64], static_cast<const uint8_t*>(images[4].pixels)[0]);

  // Read back, all 6 × 84 bytes after the header appear unchanged and in file order.
  ReadImage read(ReadDdsImage, file);
  ASSERT_EQ(read.result, 0);
  EXPECT_EQ(read.image.cubeFlag, 6);
  EXPECT_EQ(read.image.mipCount, 3);
  EXPECT_EQ(std::memcmp(read.image.pixels, file.data() + 128, 6 * 84), 0);
  for (BASEIMAGE& image : images) ReleaseBaseImage(&image);
}

TEST_F(ImageSavers, EveryPixelFormatRowReadsBack) {
  using image_test::PerChannel;
  struct Case {
    const char* name;
    ColorFormat format;
    uint32_t flags;
    uint32_t code;  // four-character code, or the bit count
  };
  const Case cases[] = {
      {"half 1", PerChannel(1, 16, 1), 4, 111},   {"half 2", PerChannel(2, 16, 1), 4, 112},
      {"half 4", PerChannel(4, 16, 1), 4, 113},   {"float 1", PerChannel(1, 32, 1), 4, 114},
      {"float 2", PerChannel(2, 32, 1), 4, 115},  {"float 4", PerChannel(4, 32, 1), 4, 116},
      {"int16 1", PerChannel(1, 16, 0), 4, 81},   {"int16 2", PerChannel(2, 16, 0), 4, 34},
      {"int16 4", PerChannel(4, 16, 0), 4, 36},   {"byte 1", PerChannel(1, 8, 0), 0x40, 8},
      {"byte 2", PerChannel(2, 8, 0), 0x40, 16},  {"byte 3", PerChannel(3, 8, 0), 0x40, 24},
      {"byte 4", PerChannel(4, 8, 0), 0x40, 32},  {"565", image_test::kR5G6B5, 0x40, 16},
      {"4444", image_test::kA4R4G4B4, 0x41, 16},  {"xrgb", image_test::kXrgb8, 0x40, 32},
      {"332", image_test::Packed(8, 0xE0, 0x1C, 0x3, 0), 0x40, 8},
      {"2101010", image_test::kA2R10G10B10, 0x41, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedImage image(3, 2, c.format);
    Pattern(image.get());
    ASSERT_EQ(SaveBaseImageAsDDS(Path("f.dds").c_str(), image.get(), 0, 0), 0);
    const Bytes file = folder_.Read("f.dds");
    // Rows are written unpadded, so the file is 128 + 2 × 3 × bytesPerPixel bytes. With flags 4
    // the code sits at 84, otherwise the bit count at 88. Only each row's first rowBytes are
    // compared, not the pattern's padding.
    const int rowBytes = 3 * c.format.bytesPerPixel;
    ASSERT_EQ(file.size(), 128u + 2u * rowBytes);
    EXPECT_EQ(At32(file, 80), c.flags);
    EXPECT_EQ(At32(file, c.flags == 4 ? 84 : 88), c.code);
    ReadImage read(ReadDdsImage, file);
    ASSERT_EQ(read.result, 0);
    EXPECT_EQ(read.image.format.bytesPerPixel, c.format.bytesPerPixel);
    for (int y = 0; y < 2; ++y) {
      EXPECT_EQ(read.RowBytes(y, rowBytes), Bytes(image.Row(y), image.Row(y) + rowBytes));
    }
    // Three and four 8-bit channels come back as packed layouts that name
    // the same bytes: red first.
    if (c.format.channelBits == 8 && c.format.channelCount >= 3) {
      const uint8_t* stored = image.At(2, 1);
      int red = 0, green = 0, blue = 0;
      GetBaseImagePixel(&read.image, 2, 1, &red, &green, &blue, nullptr);
      EXPECT_EQ(Bytes({static_cast<uint8_t>(red), static_cast<uint8_t>(green), static_cast<uint8_t>(blue)}),
                Bytes(stored, stored + 3));
    }
  }
}

// Each refusal comes before a file is made, some with a logged reason and some silently. A DXT5
// image is refused too.
TEST_F(ImageSavers, DdsFormatsItCannotDescribeAreRefusedBeforeTheFile) {
  struct Case {
    ColorFormat format;
    const char* logged;
  };
  using image_test::PerChannel;
  const Case cases[] = {
      {PerChannel(3, 16, 1), "ＤＤＳセーブエラー：非対応のfloat型チャンネル数です\n"},
      {PerChannel(2, 8, 1), "ＤＤＳセーブエラー：非対応のfloat型ビット数です\n"},
      {PerChannel(3, 16, 0), "ＤＤＳセーブエラー：非対応の整数型1チャンネル16ビットの型チャンネル数です\n"},
      {PerChannel(2, 32, 0), ""},
      {image_test::Palette8(0), ""},
  };
  for (const Case& c : cases) {
    ClearLoggedTexts();
    OwnedImage image(2, 2, c.format);
    EXPECT_EQ(SaveBaseImageAsDDS(Path("no.dds").c_str(), image.get(), 0, 0), -1);
    EXPECT_EQ(LoggedText(), c.logged);
    EXPECT_FALSE(std::filesystem::exists(folder_.File("no.dds")));
  }
  BASEIMAGE dxt5 = image_test::Compressed(5, 4, 4, Bytes(16, 0));
  EXPECT_EQ(SaveBaseImageAsDDS(Path("no.dds").c_str(), &dxt5, 0, 0), -1);
  ReleaseBaseImage(&dxt5);
  // Levels must halve from the first image.
  OwnedImage top(4, 4, image_test::kArgb8);
  OwnedImage wrong(3, 2, image_test::kArgb8);
  BASEIMAGE levels[2] = {*top, *wrong};
  // A 3x2 level under a 4x4 one is not half its size.
  EXPECT_EQ(SaveBaseImageAsDDS(Path("no.dds").c_str(), levels, 0, 2), -1);
  EXPECT_FALSE(std::filesystem::exists(folder_.File("no.dds")));
  ClearLoggedTexts();
  // Only a path into a missing folder gets as far as the open, and it logs the DDS open-failure
  // text.
  EXPECT_EQ(SaveBaseImageAsDDS(folder_.Wide("missing/x.dds").c_str(), top.get(), 0, 0), -1);
  EXPECT_EQ(LoggedText(), "ＤＤＳセーブ用ファイルのオープンに失敗しました\n");
}

TEST_F(ImageSavers, JpegAndPngGoThroughTheCodecs) {
  OwnedImage image(2, 2, image_test::kRgb8, 1);
  EXPECT_EQ(SaveBaseImageAsJPEG(Path("a.jpg").c_str(), image.get(), 85, 1), 0);
  EXPECT_EQ(SaveBaseImageAsPNG(Path("a.png").c_str(), image.get(), 6), 0);
  const Bytes jpeg = folder_.Read("a.jpg");
  const Bytes png = folder_.Read("a.png");
  // 0xFF 0xD8 starts every JPEG stream. PNG byte 25 follows 8 signature bytes, chunk length and
  // type, width, height and the bit-depth byte, so it is the colour type.
  ASSERT_GE(jpeg.size(), 2u);
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
  ASSERT_GE(png.size(), 26u);
  EXPECT_EQ(png[1], 'P');
  // 8-bit RGB: the image has no alpha.
  EXPECT_EQ(png[25], 2);
  EXPECT_EQ(folder_.Names().size(), 2u);
  // A path into a missing folder and a null path both fail with -1.
  EXPECT_EQ(SaveBaseImageAsPNG(folder_.Wide("missing/a.png").c_str(), image.get(), 6), -1);
  EXPECT_EQ(SaveBaseImageAsJPEG(nullptr, image.get(), 85, 1), -1);
}

}  // namespace
