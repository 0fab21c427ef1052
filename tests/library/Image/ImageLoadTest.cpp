/*
 * Checks the chain that turns image bytes into a BASEIMAGE and the load calls built on it. User
 * readers run first, then the built-in format readers, with the platform decoder either ahead of
 * them or last. LoadImageToBaseImageCore adds transparent-colour keying, premultiplying,
 * mirroring, header-only reads and handing out bitmap data. The ImageLoadChain fixture owns the
 * settings and one image record, and each load helper releases that record first, so a test may
 * load many times. Files built by the fixture writers or put in a ScratchFolder serve as input,
 * and wic_test::ScriptedComponent counts what reaches the platform decoder.
 */
#include <gtest/gtest.h>

#include <string>

#include "Image/ImageLoad.h"
#include "Image/ImageReaders.h"
#include "Image/WindowsBitmap.h"
#include "Memory.h"
#include "tests/fixtures/CodecImageWriters.h"
#include "tests/fixtures/ImageWriters.h"
#include "tests/library/Image/ImageFileTestSupport.h"
#include "tests/library/Image/ImageTestSupport.h"
#include "tests/library/Image/WicTestSupport.h"

namespace {

using image_file_test::ScratchFolder;
using namespace image_fixtures;

using Bytes = std::vector<uint8_t>;

// For 8 bits the first three palette entries are set and the rest zero-filled up to 256, so pixel
// values 0 to 2 index real colours. The height goes into the spec as given, negative values
// included.
Bytes SmallBmp(int bits, std::vector<uint32_t> pixels, int width, int height) {
  BmpFileSpec spec;
  spec.width = width;
  spec.height = height;
  spec.bitCount = static_cast<uint16_t>(bits);
  if (bits == 8) {
    spec.palette = {0x102030, 0x405060, 0x708090};
    spec.palette.resize(256);
  }
  spec.data = PackBmpRows(pixels, width, height, bits);
  return WriteBmpFile(spec);
}

Bytes SmallTga() {
  TgaFileSpec spec;
  spec.width = 1;
  spec.descriptor = 0x20;
  spec.data = {1, 2, 3};
  return WriteTgaFile(spec);
}

Bytes SmallDds() {
  DdsFileSpec spec;
  spec.flags = 0x1007;
  spec.masks = {0xFF0000, 0xFF00, 0xFF, 0};
  spec.data = {1, 2, 3, 4};
  return WriteDdsFile(spec);
}

Bytes SmallDbim() {
  DbimFileSpec spec;
  spec.format = DbimArgb8Format();
  spec.data = {1, 2, 3, 4};
  return WriteDbimFile(spec);
}

class ImageLoadChain : public ::testing::Test {
 protected:
  void SetUp() override {
    // As in a running library: the platform decoder comes last.
    SetPlatformImageDecoderLast(1);
    // The settings come from the library's state with headerOnly 0, and the order reset above
    // keeps an earlier test's order from leaking in.
    FillImageLoadParams(&settings_, 0);
  }
  void TearDown() override {
    SetPlatformImageDecoderLast(1);
    ReleaseBaseImage(&image_);
  }

  // Runs the chain over the bytes; the image stays in image_.
  int Run(const Bytes& bytes) {
    ReleaseBaseImage(&image_);
    MemoryStream* memory = NewMemoryStream(bytes.data(), bytes.size());
    ImageStream stream{*GetMemoryOps(), memory};
    const int result = RunImageLoaders(&settings_, &stream, &image_);
    MemoryOpsClose(memory);
    return result;
  }

  // Unlike Run, this goes through LoadImageToBaseImageCore, where mirror, keepTransparent and the
  // settings' keying and premultiply apply.
  int LoadFromMemory(const Bytes& bytes, int mirror = 0, int keepTransparent = 0) {
    ReleaseBaseImage(&image_);
    return LoadImageToBaseImageCore(&settings_, nullptr, bytes.data(), bytes.size(), 1, 0, mirror,
                                    keepTransparent, &image_, nullptr, nullptr);
  }

  ImageLoadSettings settings_{};
  BASEIMAGE image_{};
};

// With the platform decoder last, each known format is taken by its own reader and the declining
// component sees only the unknown bytes. Those bytes then fail with -1, no pixels and colorBits 0.
// The one-channel JPEG comes back as 8 bits.
TEST_F(ImageLoadChain, EachFileStopsAtItsReader) {
  // A component that declines everything shows which files reach it.
  wic_test::ScriptedComponent component;
  component.script.decodes = false;
  codec_fixtures::PngSpec png;
  png.samples = {1, 2, 3};
  codec_fixtures::PngSpec interlaced = png;
  interlaced.interlaced = true;
  codec_fixtures::TiffSpec tiff;
  tiff.samples = {1, 2, 3, 4};
  struct Case {
    const char* name;
    Bytes file;
    int result;
    int colorBits;
    int offered;
  };
  const Case cases[] = {
      {"bmp", SmallBmp(24, {0x112233}, 1, 1), 0, 24, 0},
      {"jpeg", codec_fixtures::WriteJpeg(1, 1, 1, {9}), 0, 8, 0},
      {"png", codec_fixtures::WritePng(png), 0, 24, 0},
      {"interlaced png", codec_fixtures::WritePng(interlaced), 0, 24, 0},
      {"tga", SmallTga(), 0, 24, 0},
      {"dds", SmallDds(), 0, 32, 0},
      {"tiff", codec_fixtures::WriteTiff(tiff), 0, 32, 0},
      {"bgra", WriteBgraFile(0x08080808, 1, 1, {1, 2, 3, 4}), 0, 32, 0},
      {"dbim", SmallDbim(), 0, 32, 0},
      {"unknown", {'?', '?', '?', '?', 0, 0, 0, 0}, -1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    component.script.offered = 0;
    EXPECT_EQ(Run(c.file), c.result);
    EXPECT_EQ(component.script.offered, c.offered);
    EXPECT_EQ(image_.pixels != nullptr, c.result == 0);
    EXPECT_EQ(image_.format.colorBits, c.colorBits);
  }
}

// With the decoder first, even a plain BMP is offered to the component. Once StartBaseImageManager
// runs, the order is last again and the BMP reader takes the file unoffered.
TEST_F(ImageLoadChain, ThePlatformDecoderComesFirstUntilTheManagerStarts) {
  wic_test::ScriptedComponent component;
  component.script.decodes = false;
  SetPlatformImageDecoderLast(0);
  EXPECT_EQ(Run(SmallBmp(24, {1}, 1, 1)), 0);
  EXPECT_EQ(component.script.offered, 1);
  // A component that takes the image wins over the BMP reader while first.
  component.script.decodes = true;
  component.script.pixels = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(Run(SmallBmp(24, {1}, 1, 1)), 0);
  // Width 2 comes from the component's scripted pixels, not from the one-pixel BMP, so it shows
  // which reader won.
  EXPECT_EQ(image_.width, 2);

  // The manager is ended only if it started, so a failed start leaves it unbalanced neither way.
  const bool running = StartBaseImageManager() == 0;
  EXPECT_EQ(GetPlatformImageDecoderLast(), 1);
  component.script.offered = 0;
  EXPECT_EQ(Run(SmallBmp(24, {1}, 1, 1)), 0);
  EXPECT_EQ(image_.width, 1);
  EXPECT_EQ(component.script.offered, 0);
  if (running) EndBaseImageManager();
}

// The WIC factory is recreated before and released after. Palette entry 0 is 0x0A0B0C and index 1
// is transparent, so the pixels come out blue, green, red, alpha: 0C 0B 0A FF, then FF FF FF 00.
TEST_F(ImageLoadChain, GifImagesLoadThroughThePlatformStandIn) {
  ReleaseWicFactory();
  CreateWicFactory();
  codec_fixtures::GifFrameSpec frame;
  frame.width = 2;
  frame.indices = {0, 1};
  frame.transparentIndex = 1;
  ASSERT_EQ(Run(codec_fixtures::WriteGif(2, 1, {0x0A0B0C, 0xFFFFFF}, {frame})), 0);
  EXPECT_EQ(image_.format.alphaMask, 0xFF000000u);
  EXPECT_EQ(Bytes(static_cast<uint8_t*>(image_.pixels), static_cast<uint8_t*>(image_.pixels) + 8),
            (Bytes{0x0C, 0x0B, 0x0A, 255, 0xFF, 0xFF, 0xFF, 0}));
  ReleaseWicFactory();
}

// User readers: each starts at the beginning with a zeroed record.
int gUserCalls = 0;
// Moves the stream one byte and dirties the record before declining, so a later reader would see
// both unless the chain rewinds and zeroes between readers.
int DirtyAndDecline(ImageStream* stream, BASEIMAGE* image) {
  ++gUserCalls;
  uint8_t byte;
  stream->ops.Read(&byte, 1, 1, stream->data);
  image->width = 99;
  return -1;
}
// Accepts only at position 0 with width 0, which holds only if the chain reset both after
// DirtyAndDecline.
int AcceptAtTheStart(ImageStream* stream, BASEIMAGE* image) {
  ++gUserCalls;
  if (stream->ops.Tell(stream->data) != 0 || image->width != 0) return -1;
  MakeBaseImageARGB8(1, 1, image);
  return 0;
}

TEST_F(ImageLoadChain, UserReadersComeFirst) {
  settings_.userLoaders[0] = DirtyAndDecline;
  settings_.userLoaders[1] = AcceptAtTheStart;
  settings_.userLoaderCount = 2;
  gUserCalls = 0;
  EXPECT_EQ(Run(SmallBmp(24, {1}, 1, 1)), 0);
  // Both user readers ran, and the 32 bits come from the ARGB8 record AcceptAtTheStart made, not
  // the 24-bit BMP reader.
  EXPECT_EQ(gUserCalls, 2);
  EXPECT_EQ(image_.format.colorBits, 32);
  // The built-in readers then start from the beginning too.
  settings_.userLoaders[1] = DirtyAndDecline;
  EXPECT_EQ(Run(SmallBmp(24, {1}, 1, 1)), 0);
  EXPECT_EQ(image_.format.colorBits, 24);
  EXPECT_EQ(image_.width, 1);
}

// 0x5A fills the record so that any write shows in memcmp. A null memory image with size 10 and a
// path that does not exist both fail with -1 without writing it.
TEST_F(ImageLoadChain, NothingIsTouchedForAMissingMemoryImageOrFile) {
  BASEIMAGE untouched;
  std::memset(&untouched, 0x5A, sizeof(untouched));
  BASEIMAGE out = untouched;
  EXPECT_EQ(LoadImageToBaseImageCore(&settings_, nullptr, nullptr, 10, 1, 0, 0, 0, &out, nullptr, nullptr), -1);
  EXPECT_EQ(std::memcmp(&out, &untouched, sizeof(out)), 0);
  ScratchFolder folder("chain_missing");
  const std::u16string missing = folder.Wide("none.bmp");
  EXPECT_EQ(LoadImageToBaseImageW(missing.c_str(), nullptr, 0, 0, 0, 0, 0, &out, nullptr, nullptr), -1);
  EXPECT_EQ(std::memcmp(&out, &untouched, sizeof(out)), 0);
}

TEST_F(ImageLoadChain, FilesLoadByPathAndMirrorOnRequest) {
  ScratchFolder folder("chain_path");
  folder.Write("pic.bmp", SmallBmp(24, {0x010203, 0x040506, 0x070809}, 3, 1));
  const std::u16string path = folder.Wide("pic.bmp");
  BASEIMAGE loaded{};
  ASSERT_EQ(LoadImageToBaseImageW(path.c_str(), nullptr, 0, 0, 0, 0, 0, &loaded, nullptr, nullptr), 0);
  EXPECT_EQ(loaded.width, 3);
  EXPECT_EQ(static_cast<const uint8_t*>(loaded.pixels)[0], 0x03);
  ReleaseBaseImage(&loaded);
  // The stored row is 03 02 01 06 05 04 09 08 07, blue first; mirroring reverses the pixel order
  // and gives 09 08 07 06 05 04 03 02 01.
  ASSERT_EQ(LoadImageToBaseImageW(path.c_str(), nullptr, 0, 0, 0, 1, 0, &loaded, nullptr, nullptr), 0);
  const Bytes mirrored(static_cast<const uint8_t*>(loaded.pixels), static_cast<const uint8_t*>(loaded.pixels) + 9);
  EXPECT_EQ(mirrored, (Bytes{9, 8, 7, 6, 5, 4, 3, 2, 1}));
  ReleaseBaseImage(&loaded);
}

TEST_F(ImageLoadChain, PremultipliedLoadsKeyTheTransparentColour) {
  settings_.premultiply = 1;
  settings_.transparentToAlpha = 1;
  settings_.transparentColor = 0xFF00FF;
  const Bytes file = SmallBmp(24, {0xFF00FF, 0x123456}, 2, 1);
  ASSERT_EQ(LoadFromMemory(file), 0);
  EXPECT_TRUE(std::memcmp(&image_.format, &image_test::kArgb8, sizeof(ColorFormat)) == 0);
  // The pixel matching 0xFF00FF comes out all zero, and the other pixel gains alpha 0xFF in ARGB8.
  EXPECT_EQ(image_test::Load32(static_cast<uint8_t*>(image_.pixels)), 0x00000000u);
  EXPECT_EQ(image_test::Load32(static_cast<uint8_t*>(image_.pixels) + 4), 0xFF123456u);

  // Kept transparency, or the mode off: an image without alpha stays as it is.
  ASSERT_EQ(LoadFromMemory(file, 0, 1), 0);
  EXPECT_EQ(image_.format.colorBits, 24);
  settings_.transparentToAlpha = 0;
  ASSERT_EQ(LoadFromMemory(file), 0);
  EXPECT_EQ(image_.format.colorBits, 24);

  // An image with alpha is premultiplied.
  ASSERT_EQ(LoadFromMemory(SmallBmp(32, {0x80FF4020}, 1, 1)), 0);
  // Each colour of 0x80FF4020 is scaled by alpha 0x80 out of 255: 0xFF becomes 0x80, 0x40 becomes
  // 0x20, 0x20 becomes 0x10.
  EXPECT_EQ(image_test::Load32(static_cast<uint8_t*>(image_.pixels)), 0x80802010u);
}

// Only the header is read, so the 2 by 3 size comes back without a pixel buffer.
TEST_F(ImageLoadChain, HeaderOnlyLoadsReturnTheRecordAsTheReaderLeftIt) {
  settings_.headerOnly = 1;
  ASSERT_EQ(LoadFromMemory(SmallBmp(24, {1, 2, 3, 4, 5, 6}, 2, 3)), 0);
  EXPECT_EQ(image_.pixels, nullptr);
  EXPECT_EQ(image_.width, 2);
  EXPECT_EQ(image_.height, 3);
}

// Here LoadImageToBaseImageCore hands out a BITMAPINFO and a pixel block instead of filling out.
// Both are freed with TrackedFree.
TEST_F(ImageLoadChain, BitmapDataAreHandedOut) {
  struct Case {
    Bytes file;
    int bitCount;
    int stride;
    Bytes firstRow;
  };
  const Case cases[] = {
      // R8G8B8 rows of whole words: the image's own rows.
      {SmallBmp(24, {0x010203, 0x040506, 0x070809, 0x0A0B0C}, 4, 1), 24, 12, {3, 2, 1, 6, 5, 4}},
      // Converted into 24 bits.
      {SmallBmp(32, {0xFF010203, 0x00040506}, 2, -1), 24, 8, {3, 2, 1, 6, 5, 4}},
      {SmallBmp(8, {2, 0, 1}, 3, 1), 8, 4, {2, 0, 1}},
  };
  for (const Case& c : cases) {
    platform::BITMAPINFO* info = nullptr;
    void* pixels = nullptr;
    // The out image is left as it was.
    BASEIMAGE untouched;
    std::memset(&untouched, 0x5A, sizeof(untouched));
    BASEIMAGE out = untouched;
    ASSERT_EQ(LoadImageToBaseImageCore(&settings_, nullptr, c.file.data(), c.file.size(), 1, 1, 0, 0, &out,
                                       &info, &pixels),
              0);
    ASSERT_NE(info, nullptr);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(std::memcmp(&out, &untouched, sizeof(out)), 0);
    EXPECT_EQ(info->bmiHeader.biSize, 40u);
    // Each header is 40 bytes and top-down with height -1. The 32-bit input becomes 24 bits, and
    // the 8-bit file keeps its palette, entry 2 having red 0x70.
    EXPECT_EQ(info->bmiHeader.biHeight, -1);
    EXPECT_EQ(info->bmiHeader.biBitCount, c.bitCount);
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(pixels), static_cast<uint8_t*>(pixels) + c.firstRow.size()), c.firstRow);
    if (c.bitCount == 8) {
      EXPECT_EQ(info->bmiColors[2].rgbRed, 0x70);
    }
    TrackedFree(info);
    TrackedFree(pixels);
  }
}

TEST_F(ImageLoadChain, AlphaImagesComeFromBesideTheFileOrFromMemory) {
  ScratchFolder folder("chain_alpha");
  const Bytes colour = SmallBmp(24, {0x102030}, 1, 1);
  const Bytes alpha = SmallBmp(24, {0x808080, 0x808080}, 2, 1);
  folder.Write("pic.bmp", colour);
  folder.Write("pic_a.bmp", alpha);
  folder.Write("lone.bmp", colour);
  const std::u16string pic = folder.Wide("pic.bmp");
  const std::u16string lone = folder.Wide("lone.bmp");
  BASEIMAGE alphaImage{};
  const auto load = [&](const std::u16string& path, int source, BASEIMAGE* alphaOut) {
    ReleaseBaseImage(&image_);
    ReleaseBaseImage(&alphaImage);
    return LoadBaseImageWithAlphaImage(&settings_, path.c_str(), nullptr, 0, 0, alpha.data(), alpha.size(),
                                       source, &image_, alphaOut, 0, 0);
  };
  // Results: 0 when pic_a.bmp lies beside pic.bmp or the alpha comes from memory, 1 for lone.bmp
  // without a partner, for source 2 or with no alpha record, and -1 for a missing colour file.
  EXPECT_EQ(load(pic, AlphaImageFromFile, &alphaImage), 0);
  EXPECT_EQ(alphaImage.width, 2);
  EXPECT_EQ(image_.width, 1);
  EXPECT_EQ(load(lone, AlphaImageFromFile, &alphaImage), 1);
  EXPECT_EQ(image_.width, 1);
  EXPECT_EQ(alphaImage.pixels, nullptr);
  EXPECT_EQ(load(lone, AlphaImageFromMemory, &alphaImage), 0);
  EXPECT_EQ(alphaImage.width, 2);
  EXPECT_EQ(load(lone, 2, &alphaImage), 1);
  EXPECT_EQ(load(pic, AlphaImageFromFile, nullptr), 1);
  EXPECT_EQ(load(folder.Wide("none.bmp"), AlphaImageFromFile, &alphaImage), -1);
  ReleaseBaseImage(&alphaImage);
}

// The _a suffix goes before the last point anywhere in the path, even one in a folder name as in
// a.b/pic, or at the end when there is none.
TEST(MakeAlphaImageFileName, TheSuffixGoesBeforeTheLastPointOfThePath) {
  struct Case {
    const char16_t* path;
    const char16_t* expected;
  };
  for (const Case& c : {Case{u"dir/pic.png", u"dir/pic_a.png"}, Case{u"pic", u"pic_a"},
                        Case{u"a.b/pic", u"a_a.b/pic"}, Case{u"x.tar.gz", u"x.tar_a.gz"},
                        Case{u"\u753B\u50CF.bmp", u"\u753B\u50CF_a.bmp"}}) {
    char16_t buffer[64];
    EXPECT_EQ(MakeAlphaImageFileName(c.path, buffer, sizeof(buffer)), 0);
    EXPECT_EQ(std::u16string(buffer), std::u16string(c.expected));
  }
  // Cut to the buffer.
  char16_t small[4];
  // The size is in bytes: 4 units are 8 bytes, enough for pic and its terminator.
  MakeAlphaImageFileName(u"pic.png", small, sizeof(small));
  EXPECT_EQ(std::u16string(small), u"pic");
}

TEST(ImageLoadSettings, TheSettingsComeFromTheLibrarysState) {
  SetImageLoadTransparentColor(0xFF123456);
  SetImageLoadTransparentToAlpha(1);
  ImageLoadSettings settings;
  // Filling with 0xFF first shows that FillImageLoadParams writes each checked field. The
  // transparent colour loses its top byte: 0xFF123456 gives 0x123456.
  std::memset(&settings, 0xFF, sizeof(settings));
  FillImageLoadParams(&settings, 1);
  EXPECT_EQ(settings.userLoaderCount, 0);
  EXPECT_EQ(settings.headerOnly, 1);
  EXPECT_EQ(settings.transparentColor, 0x123456u);
  EXPECT_EQ(settings.transparentToAlpha, 1);
  EXPECT_EQ(settings.premultiply, 0);
  EXPECT_EQ(settings.decodeCompressed, 0);
  EXPECT_EQ(settings.fileFunctions.Open, GetFileAccessTable()->Open);
  EXPECT_EQ(settings.memoryStreamFunctions.Read, GetMemoryOps()->Read);
  EXPECT_EQ(settings.fileStreamFunctions.Read, GetFileOps()->Read);
  SetImageLoadTransparentColor(0);
  SetImageLoadTransparentToAlpha(0);
}

}  // namespace
