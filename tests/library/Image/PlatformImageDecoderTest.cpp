/*
 * Tests LoadImageWithWic, the loader that decodes through a WIC imaging factory, by running it on
 * in-memory files with ReadImage. The fixture releases the factory and creates it again before
 * each test, and releases it afterwards. The GIF tests go through the registered default
 * component. The layout test uses wic_test::ScriptedComponent to set the frame's pixel layout,
 * size and bytes, and checks which layouts are copied unchanged and which pass through the format
 * converter. Another test unregisters the factory class and checks that the loader declines and
 * that the last-place flag is set.
 */
#include <gtest/gtest.h>

#include "Image/ImageCodecs.h"
#include "Image/ImageLoad.h"
#include "Image/PlatformImageDecoder.h"
#include "tests/fixtures/CodecImageWriters.h"
#include "tests/library/Image/ImageFileTestSupport.h"
#include "tests/library/Image/WicTestSupport.h"

namespace {

using codec_fixtures::Bytes;
using codec_fixtures::GifFrameSpec;
using image_file_test::ReadImage;

// The stand-in's factory, started as the base-image manager starts it.
class StandInComponent : public ::testing::Test {
 protected:
  void SetUp() override {
    // Releasing first discards any factory an earlier test left behind, so every test sees a newly
    // created one.
    ReleaseWicFactory();
    CreateWicFactory();
  }
  void TearDown() override { ReleaseWicFactory(); }
};

// Two frames; the first leaves the screen's right column uncovered and marks
// index 2 transparent.
Bytes TwoFrameGif(bool interlaced) {
  // The first frame is 2 × 9 on a 3 × 9 screen, and its 18 indices cycle 0, 1, 2. The second frame
  // covers all 27 pixels with index 1, so any pixel of index 1 in the third column would show that
  // frame was used.
  GifFrameSpec first;
  first.width = 2;
  first.height = 9;
  first.interlaced = interlaced;
  first.transparentIndex = 2;
  for (int i = 0; i < 18; ++i) first.indices.push_back(static_cast<uint8_t>(i % 3));
  GifFrameSpec second;
  second.width = 3;
  second.height = 9;
  second.indices.assign(27, 1);
  return codec_fixtures::WriteGif(3, 9, {0x112233, 0x445566, 0x778899}, {first, second});
}

TEST_F(StandInComponent, AGifLoadsItsFirstFrameThroughTheConverter) {
  for (bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "progressive");
    ReadImage read(LoadImageWithWic, TwoFrameGif(interlaced));
    ASSERT_EQ(read.result, 0);
    EXPECT_EQ(read.image.width, 3);
    EXPECT_EQ(read.image.height, 9);
    // 12 is 3 pixels × 4 bytes, because the result is 32-bit ARGB whatever the GIF holds.
    EXPECT_EQ(read.image.pitch, 12);
    EXPECT_EQ(read.image.format.alphaMask, 0xFF000000u);
    EXPECT_EQ(read.image.format.redMask, 0xFF0000u);
    EXPECT_EQ(read.image.mipCount, 0);
    for (int y = 0; y < 9; ++y) {
      // Indices 0, 1, 2 run on across the rows; the uncovered column is clear.
      const int a = (2 * y) % 3;
      // Each frame row holds two pixels, so row y starts at index 2y: row 1 gives a = 2 and b = 0.
      const int b = (2 * y + 1) % 3;
      // Each entry is B, G, R, A, so palette colour 0x112233 becomes 0x33 0x22 0x11. Index 2 has
      // alpha 0 because it is the transparent index, and the uncovered third column is expected to
      // read as that same clear entry.
      const uint8_t colours[3][4] = {{0x33, 0x22, 0x11, 255}, {0x66, 0x55, 0x44, 255}, {0x99, 0x88, 0x77, 0}};
      Bytes expected(colours[a], colours[a] + 4);
      expected.insert(expected.end(), colours[b], colours[b] + 4);
      expected.insert(expected.end(), colours[2], colours[2] + 4);
      EXPECT_EQ(read.RowBytes(y, 12), expected) << "row " << y;
    }
  }
}

TEST_F(StandInComponent, OtherImagesAndFileStreamsAreDeclined) {
  codec_fixtures::PngSpec png;
  png.samples = {1, 2, 3};
  const Bytes pngFile = codec_fixtures::WritePng(png);
  // A PNG is declined, and so is a GIF cut to 30 bytes; the cut file must also leave no pixels
  // behind.
  EXPECT_EQ(ReadImage(LoadImageWithWic, pngFile).result, -1);
  Bytes cut = TwoFrameGif(false);
  cut.resize(30);
  ReadImage damaged(LoadImageWithWic, cut);
  EXPECT_EQ(damaged.result, -1);
  EXPECT_EQ(damaged.image.pixels, nullptr);

  const Bytes gif = TwoFrameGif(false);
  EXPECT_EQ(ReadImage(LoadImageWithWic, gif).result, 0);
  // The trailing arguments (0, true) pass the same bytes as a file stream, which the loader
  // declines even though it accepts them from memory.
  ReadImage fileStream(LoadImageWithWic, gif, 0, true);
  EXPECT_EQ(fileStream.result, -1);
  EXPECT_EQ(fileStream.image.pixels, nullptr);
  image_file_test::ExpectDamageIsSafe(LoadImageWithWic, gif, 40);
}

TEST(PlatformImageDecoder, WithoutTheClassTheLoaderDeclinesAndStillComesLast) {
  // With the class unregistered, CreateWicFactory returns 0 yet still sets the last-place flag
  // from 0 to 1. The loader then declines, and release returns 0 because nothing is held.
  platform::UnregisterComClass(platform::CLSID_WICImagingFactory);
  ReleaseWicFactory();
  SetPlatformImageDecoderLast(0);
  EXPECT_EQ(CreateWicFactory(), 0);
  EXPECT_EQ(GetPlatformImageDecoderLast(), 1);
  EXPECT_EQ(ReadImage(LoadImageWithWic, TwoFrameGif(false)).result, -1);
  EXPECT_EQ(ReleaseWicFactory(), 0);
  // Registering the class again restores it for the tests that follow; no factory was created, so
  // the release below still returns 0.
  platform::RegisterComClass(platform::CLSID_WICImagingFactory, wic_test::StandInFactory);
  // Nothing to release twice.
  EXPECT_EQ(ReleaseWicFactory(), 0);
}

TEST(PlatformImageDecoder, FramesInTheLibrarysLayoutsAreCopiedAndOthersConverted) {
  using namespace platform;
  struct Case {
    const char* name;
    WICPixelFormatGUID layout;
    int bytesPerPixel;
    uint32_t redMask;
    uint32_t alphaMask;
  };
  // RGB-ordered layouts give redMask 0xFF and BGR-ordered ones 0xFF0000; the 32-bit layouts
  // without A, like the 24-bit ones, give no alpha mask.
  const Case cases[] = {
      {"32bppBGRA", GUID_WICPixelFormat32bppBGRA, 4, 0xFF0000, 0xFF000000},
      {"32bppRGBA", GUID_WICPixelFormat32bppRGBA, 4, 0xFF, 0xFF000000},
      {"32bppBGR", GUID_WICPixelFormat32bppBGR, 4, 0xFF0000, 0},
      {"32bppRGB", GUID_WICPixelFormat32bppRGB, 4, 0xFF, 0},
      {"24bppBGR", GUID_WICPixelFormat24bppBGR, 3, 0xFF0000, 0},
      {"24bppRGB", GUID_WICPixelFormat24bppRGB, 3, 0xFF, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wic_test::ScriptedComponent component;
    component.script.layout = c.layout;
    component.script.width = 3;
    component.script.height = 2;
    for (int i = 0; i < 3 * 2 * c.bytesPerPixel; ++i) component.script.pixels.push_back(static_cast<BYTE>(i + 1));
    // The file's 5 bytes only pass through to the component, and script.sizes shows they arrived
    // in one piece.
    ReadImage read(LoadImageWithWic, Bytes{1, 2, 3, 4, 5});
    ASSERT_EQ(read.result, 0);
    EXPECT_EQ(component.script.sizes, std::vector<DWORD>{5});
    EXPECT_EQ(read.image.format.bytesPerPixel, c.bytesPerPixel);
    EXPECT_EQ(read.image.format.redMask, c.redMask);
    EXPECT_EQ(read.image.format.alphaMask, c.alphaMask);
    EXPECT_EQ(read.image.pitch, 3 * c.bytesPerPixel);
    // The pitch equals width × bytesPerPixel, so row 1 must be exactly the scripted bytes after
    // the first row, unchanged.
    EXPECT_EQ(read.RowBytes(1, 3 * c.bytesPerPixel),
              Bytes(component.script.pixels.begin() + 3 * c.bytesPerPixel, component.script.pixels.end()));
  }
  // Any other layout goes through the converter, or is declined without one.
  wic_test::ScriptedComponent component;
  component.script.layout = GUID_WICPixelFormat8bppIndexed;
  component.script.width = 1;
  component.script.height = 2;
  // converted holds the converter's output: 1 × 2 pixels of 4 bytes each, so row 1 is its second
  // group of 4 bytes.
  component.script.converted = {1, 2, 3, 4, 5, 6, 7, 8};
  ReadImage converted(LoadImageWithWic, Bytes{9});
  ASSERT_EQ(converted.result, 0);
  EXPECT_EQ(converted.image.format.alphaMask, 0xFF000000u);
  EXPECT_EQ(converted.RowBytes(1, 4), (Bytes{5, 6, 7, 8}));
  // With conversion refused, the 8-bit indexed layout has no other route, so the load fails and
  // leaves no pixels.
  component.script.convertible = false;
  ReadImage refused(LoadImageWithWic, Bytes{9});
  EXPECT_EQ(refused.result, -1);
  EXPECT_EQ(refused.image.pixels, nullptr);
}

}  // namespace
