/*
 * Checks the JPEG, libpng and TIFF loaders and the PNG and JPEG savers against results obtained
 * another way. Each loader runs through image_file_test::ReadImage over bytes made by the
 * codec_fixtures writers. PixelsOf gathers its rows without pitch padding, and they are compared
 * with a bare decoder's output or with bytes rebuilt by rule in JpegAsStored and TiffExpected.
 * Colour rows come out in B, G, R order, with alpha as a fourth byte where the image has one, and
 * a third ReadImage argument of 1 asks only for the header. The saver tests write into a
 * ScratchFolder per test and read the files back, including around symlinks and read-only files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "Image/ImageCodecs.h"
#include "Image/ImageSavers.h"
#include "tests/fixtures/CodecImageWriters.h"
#include "tests/library/Image/ImageFileTestSupport.h"
#include "tests/library/Image/ImageTestSupport.h"

namespace {

using codec_fixtures::Bytes;
using image_file_test::ReadImage;
using image_file_test::ScratchFolder;

// Joins the first width × bytesPerPixel bytes of every row, dropping pitch padding, so the result
// lines up with a tightly packed decoder buffer.
Bytes PixelsOf(const ReadImage& read) {
  Bytes bytes;
  for (int y = 0; y < read.image.height; ++y) {
    const Bytes row = read.RowBytes(y, read.image.width * read.image.format.bytesPerPixel);
    bytes.insert(bytes.end(), row.begin(), row.end());
  }
  return bytes;
}

// Sample i is i × 7 + i / 13 cut to a byte, so neighbouring samples and channels differ: sample 13
// is 91 + 1 = 92.
Bytes Gradient(int width, int height, int components) {
  Bytes samples(size_t(width) * height * components);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 7 + i / 13);
  return samples;
}

TEST(JpegLoader, GreyRgbAndCmykBecomeGreyPalettesAndBgrRows) {
  int components = 0;
  // Grey: an 8-bit palette image with a grey ramp.
  const Bytes grey = codec_fixtures::WriteJpeg(16, 8, 1, Gradient(16, 8, 1), 90);
  // A result of 0 means the load worked; the checks after it rely on that.
  ReadImage greyRead(LoadJpegImage, grey);
  ASSERT_EQ(greyRead.result, 0);
  EXPECT_EQ(greyRead.image.format.colorBits, 8);
  EXPECT_EQ(greyRead.image.format.maxPaletteIndex, 255);
  // A grey JPEG gets a palette where entry i is grey level i, so the pixel bytes are the grey
  // levels themselves.
  EXPECT_EQ(greyRead.image.format.palette[77].red, 77);
  EXPECT_EQ(greyRead.image.format.palette[77].blue, 77);
  EXPECT_EQ(greyRead.image.pitch, 16);
  EXPECT_EQ(PixelsOf(greyRead), codec_fixtures::DecodeJpegBare(grey, &components));

  // RGB: B, G, R bytes of what libjpeg gives.
  const Bytes rgb = codec_fixtures::WriteJpeg(11, 5, 3, Gradient(11, 5, 3), 90);
  ReadImage rgbRead(LoadJpegImage, rgb);
  ASSERT_EQ(rgbRead.result, 0);
  EXPECT_EQ(rgbRead.image.format.colorBits, 24);
  // 11 pixels × 3 bytes is 33: the pitch is not padded to a multiple of four.
  EXPECT_EQ(rgbRead.image.pitch, 33);
  Bytes expected = codec_fixtures::DecodeJpegBare(rgb, &components);
  ASSERT_EQ(components, 3);
  // Swapping bytes 0 and 2 of each pixel turns libjpeg's R, G, B into the loader's B, G, R.
  for (size_t i = 0; i < expected.size(); i += 3) std::swap(expected[i], expected[i + 2]);
  EXPECT_EQ(PixelsOf(rgbRead), expected);

  // CMYK: R = C x K / 255 and so on, truncated.
  const Bytes cmyk = codec_fixtures::WriteJpeg(8, 8, 4, Gradient(8, 8, 4), 100);
  ReadImage cmykRead(LoadJpegImage, cmyk);
  ASSERT_EQ(cmykRead.result, 0);
  EXPECT_EQ(cmykRead.image.format.colorBits, 24);
  const Bytes inks = codec_fixtures::DecodeJpegBare(cmyk, &components);
  ASSERT_EQ(components, 4);
  Bytes fromInks;
  // Each CMYK pixel yields B, G, R from inks 2, 1 and 0, each times K over 255 with integer
  // division.
  for (size_t i = 0; i < inks.size(); i += 4) {
    const int k = inks[i + 3];
    fromInks.push_back(static_cast<uint8_t>(k * inks[i + 2] / 255));
    fromInks.push_back(static_cast<uint8_t>(k * inks[i + 1] / 255));
    fromInks.push_back(static_cast<uint8_t>(k * inks[i] / 255));
  }
  EXPECT_EQ(PixelsOf(cmykRead), fromInks);
  // A flat block at quality 100 comes back exactly: C 200, K 128 -> R 100.
  Bytes flat(8 * 8 * 4);
  for (size_t i = 0; i < flat.size(); i += 4) {
    flat[i] = 200;
    flat[i + 1] = 255;
    flat[i + 2] = 0;
    flat[i + 3] = 128;
  }
  ReadImage flatRead(LoadJpegImage, codec_fixtures::WriteJpeg(8, 8, 4, flat, 100));
  ASSERT_EQ(flatRead.result, 0);
  // The first pixel of row 3 is B = 0 × 128 / 255 = 0, G = 255 × 128 / 255 = 128 and R = 200 × 128
  // / 255 = 100.
  EXPECT_EQ(flatRead.RowBytes(3, 3), (Bytes{0, 128, 100}));
}

// libjpeg's own R, G, B (or grey) lines with red and blue swapped.
Bytes JpegAsStored(const Bytes& file) {
  int components = 0;
  Bytes expected = codec_fixtures::DecodeJpegBare(file, &components);
  // Grey lines are returned as decoded; only three-component lines are swapped.
  if (components == 3) {
    for (size_t i = 0; i < expected.size(); i += 3) std::swap(expected[i], expected[i + 2]);
  }
  return expected;
}

TEST(JpegLoader, EveryLayoutGivesLibjpegsLinesInBgrOrder) {
  // A fixed seed keeps the sizes, qualities and noise the same on every run.
  std::mt19937 random(117);
  const codec_fixtures::JpegLayout layouts[] = {
      {2, 2, false, false, 0}, {2, 1, false, false, 0}, {1, 1, false, false, 0}, {1, 2, false, false, 0},
      {2, 2, true, false, 0},  {1, 1, false, true, 0},  {2, 2, false, false, 1}, {1, 1, true, true, 2},
  };
  for (int round = 0; round < 48; ++round) {
    const codec_fixtures::JpegLayout& layout = layouts[round % 8];
    // Every sixth round, where round % 6 == 5, writes a grey file; the others are RGB.
    const int components = round % 6 == 5 ? 1 : 3;
    // Widths 1 to 53 and heights 1 to 37 include sizes that are not multiples of a JPEG block, and
    // qualities run from 30 to 100.
    const int width = 1 + static_cast<int>(random() % 53);
    const int height = 1 + static_cast<int>(random() % 37);
    const int quality = 30 + static_cast<int>(random() % 71);
    Bytes samples(size_t(width) * height * components);
    // Noise, flat black or flat white.
    const int kind = round % 3;
    for (uint8_t& sample : samples) sample = kind == 0 ? static_cast<uint8_t>(random()) : kind == 1 ? 0 : 255;
    SCOPED_TRACE(testing::Message() << "round " << round << ": " << width << " x " << height << ", " << components);
    const Bytes file = codec_fixtures::WriteJpeg(width, height, components, samples, quality, layout);
    ReadImage read(LoadJpegImage, file);
    ASSERT_EQ(read.result, 0);
    // Pitch is width × components for both grey and RGB, with no padding.
    EXPECT_EQ(read.image.pitch, width * components);
    EXPECT_EQ(PixelsOf(read), JpegAsStored(file));
  }
}

TEST(JpegLoader, AStreamCutAfterItsHeaderDecodesAndHeaderOnlyGivesTheSize) {
  const Bytes file = codec_fixtures::WriteJpeg(16, 16, 3, Gradient(16, 16, 3), 80);
  // Up to the end of the start-of-scan segment.
  size_t scan = 2;
  // Starts after the two-byte start-of-image marker and hops over each segment by its big-endian
  // length, until the 0xFF 0xDA marker. That length counts its own two bytes but not the marker.
  while (scan + 4 < file.size() && !(file[scan] == 0xFF && file[scan + 1] == 0xDA)) {
    scan += 2 + (size_t{file[scan + 2]} << 8 | file[scan + 3]);
  }
  // The cut keeps the start-of-scan header but none of the coded data after it; the loader still
  // reports success and the full 16 × 16 size.
  const size_t cut = scan + 2 + (size_t{file[scan + 2]} << 8 | file[scan + 3]);
  ReadImage read(LoadJpegImage, Bytes(file.begin(), file.begin() + static_cast<ptrdiff_t>(cut)));
  ASSERT_EQ(read.result, 0);
  EXPECT_EQ(read.image.width, 16);
  EXPECT_EQ(read.image.height, 16);
  image_file_test::TouchRows(read.image);

  // Header-only: the size is filled in while pitch, pixels and colour bits stay zero, unlike the
  // PNG and TIFF loaders, which report a pitch.
  ReadImage header(LoadJpegImage, file, 1);
  ASSERT_EQ(header.result, 0);
  EXPECT_EQ(header.image.width, 16);
  EXPECT_EQ(header.image.pitch, 0);
  EXPECT_EQ(header.image.pixels, nullptr);
  EXPECT_EQ(header.image.format.colorBits, 0);
}

TEST(JpegLoader, RefusesEmptyForeignAndOversizedStreams) {
  // An empty stream, a single 0xFF, a bare start-of-image marker and a PNG signature are all
  // refused with -1.
  EXPECT_EQ(ReadImage(LoadJpegImage, Bytes{}).result, -1);
  EXPECT_EQ(ReadImage(LoadJpegImage, Bytes{0xFF}).result, -1);
  EXPECT_EQ(ReadImage(LoadJpegImage, Bytes{0xFF, 0xD8}).result, -1);
  EXPECT_EQ(ReadImage(LoadJpegImage, Bytes{0x89, 'P', 'N', 'G'}).result, -1);
  // 60000 x 60000 x 3 bytes is past 2 GiB: declined before anything is decoded.
  Bytes huge = codec_fixtures::WriteJpeg(8, 8, 3, Gradient(8, 8, 3));
  // In a baseline start-of-frame segment the height sits at bytes 5 and 6 after the marker and the
  // width at 7 and 8, both big-endian.
  for (size_t at = 2; at + 9 < huge.size(); ++at) {
    if (huge[at] == 0xFF && huge[at + 1] == 0xC0) {
      huge[at + 5] = 0xEA;
      huge[at + 6] = 0x60;
      huge[at + 7] = 0xEA;
      huge[at + 8] = 0x60;
      break;
    }
  }
  // The header read still reports the width, so the size limit bites only once pixels are wanted.
  ReadImage header(LoadJpegImage, huge, 1);
  EXPECT_EQ(header.image.width, 60000);
  ReadImage refused(LoadJpegImage, huge);
  EXPECT_EQ(refused.result, -1);
  EXPECT_EQ(refused.image.pixels, nullptr);
  image_file_test::ExpectDamageIsSafe(LoadJpegImage, codec_fixtures::WriteJpeg(8, 8, 3, Gradient(8, 8, 3)), 40);
}

TEST(LibpngLoader, DepthsAndTransparencyRows) {
  // 2-bit grey: 0, 85, 170, 255.
  codec_fixtures::PngSpec grey;
  grey.width = 4;
  grey.colorType = 0;
  grey.depth = 2;
  // Samples 0 to 3 of a 2-bit image scale by 85 to 8-bit levels.
  grey.samples = {0, 1, 2, 3};
  ReadImage greyRead(LoadPngImageWithLibpng, codec_fixtures::WritePng(grey));
  ASSERT_EQ(greyRead.result, 0);
  EXPECT_EQ(greyRead.RowBytes(0, 4), (Bytes{0, 85, 170, 255}));
  EXPECT_EQ(greyRead.image.format.palette[85].green, 85);
  // The same with a key of 2: A8R8G8B8, level 170 clear.
  grey.key = {2};
  ReadImage keyedGrey(LoadPngImageWithLibpng, codec_fixtures::WritePng(grey));
  ASSERT_EQ(keyedGrey.result, 0);
  // Four pixels × 4 bytes = 16, each B, G, R, A; only the keyed level 170 gets alpha 0.
  EXPECT_EQ(keyedGrey.image.pitch, 16);
  EXPECT_EQ(keyedGrey.RowBytes(0, 16), (Bytes{0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 0, 255, 255, 255, 255}));

  // 16 bits become 8.
  codec_fixtures::PngSpec wide;
  wide.width = 1;
  wide.depth = 16;
  // Red 0x1234, green 0x5678 and blue 0x9ABC keep their high bytes and come out as B, G, R.
  wide.samples = {0x1234, 0x5678, 0x9ABC};
  ReadImage wideRead(LoadPngImageWithLibpng, codec_fixtures::WritePng(wide));
  ASSERT_EQ(wideRead.result, 0);
  EXPECT_EQ(wideRead.RowBytes(0, 3), (Bytes{0x9A, 0x56, 0x12}));

  // A palette of 5 with 3 alphas: 255 for the rest of the palette.
  codec_fixtures::PngSpec palette;
  palette.width = 2;
  palette.colorType = 3;
  // Palette entries are written as 0xRRGGBB: entry 4 reads back red 0xD0 and blue 0xF0.
  palette.palette = {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0};
  palette.paletteAlphas = {0, 64, 128};
  palette.samples = {4, 1};
  ReadImage paletteRead(LoadPngImageWithLibpng, codec_fixtures::WritePng(palette));
  ASSERT_EQ(paletteRead.result, 0);
  const ColorFormat& format = paletteRead.image.format;
  EXPECT_EQ(format.alphaMask, 0xFF000000u);
  EXPECT_EQ(format.maxPaletteIndex, 4);
  const uint8_t alphas[5] = {0, 64, 128, 255, 255};
  // Entries 3 and 4, past the three alphas given, are opaque.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(format.palette[i].alpha, alphas[i]);
  EXPECT_EQ(format.palette[4].red, 0xD0);
  EXPECT_EQ(format.palette[4].blue, 0xF0);
  // A palette image keeps its indexes as pixel bytes; alpha lives in the palette and alphaMask.
  EXPECT_EQ(paletteRead.RowBytes(0, 2), (Bytes{4, 1}));

  // Magenta keyed out of RGB; RGBA and grey with alpha as A8R8G8B8.
  codec_fixtures::PngSpec rgb;
  rgb.width = 2;
  rgb.samples = {255, 0, 255, 10, 20, 30};
  rgb.key = {255, 0, 255};
  ReadImage rgbRead(LoadPngImageWithLibpng, codec_fixtures::WritePng(rgb));
  ASSERT_EQ(rgbRead.result, 0);
  // The magenta pixel matches the key and gets alpha 0 with its colour kept; the other pixel comes
  // out 30, 20, 10 and opaque.
  EXPECT_EQ(rgbRead.RowBytes(0, 8), (Bytes{255, 0, 255, 0, 30, 20, 10, 255}));
  codec_fixtures::PngSpec greyAlpha;
  greyAlpha.colorType = 4;
  greyAlpha.samples = {90, 33};
  ReadImage greyAlphaRead(LoadPngImageWithLibpng, codec_fixtures::WritePng(greyAlpha));
  // Grey with alpha expands to the grey byte three times, then its alpha.
  EXPECT_EQ(greyAlphaRead.RowBytes(0, 4), (Bytes{90, 90, 90, 33}));
  codec_fixtures::PngSpec rgba;
  rgba.colorType = 6;
  rgba.samples = {1, 2, 3, 4};
  ReadImage rgbaRead(LoadPngImageWithLibpng, codec_fixtures::WritePng(rgba));
  EXPECT_EQ(rgbaRead.image.format.alphaMask, 0xFF000000u);
  EXPECT_EQ(rgbaRead.RowBytes(0, 4), (Bytes{3, 2, 1, 4}));
  ReadImage header(LoadPngImageWithLibpng, codec_fixtures::WritePng(rgba), 1);
  EXPECT_EQ(header.result, 0);
  EXPECT_EQ(header.image.pixels, nullptr);
  // One RGBA pixel: the header read reports pitch 4 though no pixels are allocated.
  EXPECT_EQ(header.image.pitch, 4);

  // A file shorter than its chunks claim is a read error.
  const Bytes whole = codec_fixtures::WritePng(rgba);
  ASSERT_GT(whole.size(), 20u);
  // Dropping the last 20 bytes leaves chunks shorter than their lengths say.
  EXPECT_EQ(ReadImage(LoadPngImageWithLibpng, Bytes(whole.begin(), whole.end() - 20)).result, -1);
}

// Builds an interleaved 8-bit spec filled with Gradient; callers set byte order, strips, tiles and
// orientation afterwards.
codec_fixtures::TiffSpec TiffOf(uint32_t width, uint32_t height, int samplesPerPixel) {
  codec_fixtures::TiffSpec spec;
  spec.width = width;
  spec.height = height;
  spec.samplesPerPixel = samplesPerPixel;
  spec.samples = Gradient(static_cast<int>(width), static_cast<int>(height), samplesPerPixel);
  return spec;
}

// The spec's samples as B, G, R, A rows, upright by the orientation as
// libtiff's RGBA reader turns it (5 to 8 as 1 to 4), premultiplied colours
// brought back to straight alpha: min(c x 255 / a, 255), 0 where a is 0.
Bytes TiffExpected(const codec_fixtures::TiffSpec& spec) {
  // 0 counts as 1, and (o − 1) % 4 + 1 folds 5 to 8 onto 1 to 4, so 6 becomes 2, which is
  // mirrored. 3 is both mirrored and upside down, and 4 only upside down.
  const int orientation = spec.orientation == 0 ? 1 : (spec.orientation - 1) % 4 + 1;
  const bool mirrored = orientation == 2 || orientation == 3;
  const bool upsideDown = orientation == 3 || orientation == 4;
  // Only a fourth sample marked with extraSample 1 is premultiplied; three-sample pixels are
  // opaque at alpha 255.
  const bool premultiplied = spec.samplesPerPixel == 4 && spec.extraSample == 1;
  Bytes bytes;
  for (uint32_t row = 0; row < spec.height; ++row) {
    const uint32_t y = upsideDown ? spec.height - 1 - row : row;
    for (uint32_t column = 0; column < spec.width; ++column) {
      const uint32_t x = mirrored ? spec.width - 1 - column : column;
      const uint8_t* pixel = spec.samples.data() + (size_t{y} * spec.width + x) * spec.samplesPerPixel;
      const int alpha = spec.samplesPerPixel == 4 ? pixel[3] : 255;
      for (const int channel : {2, 1, 0}) {
        const int colour = pixel[channel];
        // Premultiplied: colour 100 at alpha 128 gives 100 × 255 / 128 = 199, while 200 would give
        // 398, capped at 255.
        bytes.push_back(static_cast<uint8_t>(!premultiplied ? colour : alpha == 0 ? 0 : std::min(colour * 255 / alpha, 255)));
      }
      bytes.push_back(static_cast<uint8_t>(alpha));
    }
  }
  return bytes;
}

TEST(TiffLoader, BothByteOrdersAndEveryStripLayoutLoadTopDown) {
  struct Case {
    const char* name;
    bool bigEndian;
    uint32_t rowsPerStrip;
    int samples;
    bool planar = false;
  };
  // Rows per strip 0 leaves the tag out; 7 rows in strips of 3 leave a last strip of one row.
  const Case cases[] = {
      {"II one row per strip", false, 1, 4},
      {"MM three rows per strip", true, 3, 4},
      {"II RGB, last strip short", false, 3, 3},
      {"no RowsPerStrip", false, 0, 4},
      {"MM no RowsPerStrip", true, 0, 3},
      {"II planes", false, 3, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    codec_fixtures::TiffSpec spec = TiffOf(5, 7, c.samples);
    spec.bigEndian = c.bigEndian;
    spec.rowsPerStrip = c.rowsPerStrip;
    spec.planar = c.planar;
    const Bytes file = codec_fixtures::WriteTiff(spec);
    // The first header byte shows the writer used the byte order asked for.
    ASSERT_EQ(file[0], c.bigEndian ? 'M' : 'I');
    ReadImage read(LoadTiffImage, file);
    ASSERT_EQ(read.result, 0);
    EXPECT_EQ(read.image.width, 5);
    EXPECT_EQ(read.image.height, 7);
    // 5 × 4 = 20 even for RGB files: TIFF rows always come out with an alpha byte.
    EXPECT_EQ(read.image.pitch, 20);
    EXPECT_EQ(read.image.format.alphaMask, 0xFF000000u);
    EXPECT_EQ(PixelsOf(read), TiffExpected(spec));
  }
  Bytes mixed = codec_fixtures::WriteTiff(TiffOf(2, 2, 4));
  // 'I' followed by 'M' is no valid byte-order mark and is refused.
  mixed[1] = 'M';
  EXPECT_EQ(ReadImage(LoadTiffImage, mixed).result, -1);
  ReadImage header(LoadTiffImage, codec_fixtures::WriteTiff(TiffOf(3, 2, 4)), 1);
  EXPECT_EQ(header.result, 0);
  EXPECT_EQ(header.image.pixels, nullptr);
  // Header-only still reports pitch 3 × 4 = 12.
  EXPECT_EQ(header.image.pitch, 12);
  image_file_test::ExpectDamageIsSafe(LoadTiffImage, codec_fixtures::WriteTiff(TiffOf(3, 4, 4)), 24);
}

TEST(TiffLoader, TiledFilesLoadLikeStripsWithTheirEdgeTilesCut) {
  for (const bool bigEndian : {false, true}) {
    for (const int samples : {3, 4}) {
      SCOPED_TRACE(testing::Message() << bigEndian << " " << samples);
      // 37 × 20 in 16 × 16 tiles is 3 × 2 tiles; the right column holds 5 real columns and the
      // bottom row 4 real rows. Pitch is 37 × 4 = 148.
      codec_fixtures::TiffSpec spec = TiffOf(37, 20, samples);
      spec.bigEndian = bigEndian;
      spec.tileWidth = 16;
      spec.tileHeight = 16;
      ReadImage read(LoadTiffImage, codec_fixtures::WriteTiff(spec));
      ASSERT_EQ(read.result, 0);
      EXPECT_EQ(read.image.width, 37);
      EXPECT_EQ(read.image.height, 20);
      EXPECT_EQ(read.image.pitch, 148);
      EXPECT_EQ(PixelsOf(read), TiffExpected(spec));
    }
  }
  codec_fixtures::TiffSpec tiled = TiffOf(20, 17, 4);
  tiled.tileWidth = 16;
  tiled.tileHeight = 16;
  image_file_test::ExpectDamageIsSafe(LoadTiffImage, codec_fixtures::WriteTiff(tiled), 24);
}

TEST(TiffLoader, EveryOrientationComesOutUpright) {
  // Tile 0 means strips; every orientation runs with strips and tiles, and with 3 and 4 samples.
  for (const uint32_t tile : {0u, 16u}) {
    for (uint16_t orientation = 1; orientation <= 8; ++orientation) {
      for (const int samples : {3, 4}) {
        SCOPED_TRACE(testing::Message() << "orientation " << orientation << " tile " << tile << " samples "
                                        << samples);
        codec_fixtures::TiffSpec spec = TiffOf(3, 4, samples);
        spec.orientation = orientation;
        spec.tileWidth = tile;
        spec.tileHeight = tile;
        ReadImage read(LoadTiffImage, codec_fixtures::WriteTiff(spec));
        ASSERT_EQ(read.result, 0);
        EXPECT_EQ(PixelsOf(read), TiffExpected(spec));
      }
    }
  }
  // Bottom-left: the last stored row is the top one, and stays whole.
  codec_fixtures::TiffSpec spec = TiffOf(2, 3, 3);
  spec.orientation = 4;
  ReadImage read(LoadTiffImage, codec_fixtures::WriteTiff(spec));
  ASSERT_EQ(read.result, 0);
  // Rows are 2 × 3 = 6 samples, so the last stored row starts at sample 12. Its pixels come out as
  // samples 14, 13, 12 and 17, 16, 15, each followed by 255.
  EXPECT_EQ(read.RowBytes(0, 8), (Bytes{spec.samples[14], spec.samples[13], spec.samples[12], 255,
                                        spec.samples[17], spec.samples[16], spec.samples[15], 255}));
}

TEST(TiffLoader, AlphaComesOutStraight) {
  // Red 200, green 100, blue 50 at alpha 128, and the colour at alpha 0.
  struct Case {
    uint16_t extraSample;
    Bytes samples;
    Bytes expected;
  };
  // Second row: 100 × 255 / 128 = 199 and 50 × 255 / 128 = 99, while 200 × 255 / 128 = 398 is
  // capped at 255; the opaque pixel only swaps to B, G, R.
  const Case cases[] = {
      // Premultiplied: each colour over the alpha, at most 255.
      {1, {100, 50, 25, 128, 7, 7, 7, 0}, {49, 99, 199, 128, 0, 0, 0, 0}},
      {1, {200, 100, 50, 128, 1, 2, 3, 255}, {99, 199, 255, 128, 3, 2, 1, 255}},
      // Straight, kept as stored.
      {2, {200, 100, 50, 128, 7, 7, 7, 0}, {50, 100, 200, 128, 7, 7, 7, 0}},
      // A fourth sample of no stated kind is read as stored.
      {0, {200, 100, 50, 128, 7, 7, 7, 0}, {50, 100, 200, 128, 7, 7, 7, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extraSample);
    codec_fixtures::TiffSpec spec;
    spec.width = 2;
    spec.extraSample = c.extraSample;
    spec.samples = c.samples;
    ReadImage read(LoadTiffImage, codec_fixtures::WriteTiff(spec));
    ASSERT_EQ(read.result, 0);
    EXPECT_EQ(PixelsOf(read), c.expected);
  }
}

TEST(TiffLoader, EveryColourAndAlphaPairComesOutStraight) {
  // All 256 x 256 pairs of an 8-bit premultiplied colour and its alpha, over
  // two 128 x 128 files: long rows, read eight pixels at a time.
  for (const int half : {0, 1}) {
    SCOPED_TRACE(half);
    codec_fixtures::TiffSpec spec;
    spec.width = 128;
    spec.height = 128;
    spec.rowsPerStrip = 16;
    for (uint32_t p = 0; p < 128 * 128; ++p) {
      // p >> 8 steps from 0 to 63, while p cut to a byte gives every alpha 0 to 255 for each step.
      const uint32_t step = p >> 8;
      // In half 0 the channels span 0–63, 64–127 and 128–191, and in half 1 they span 192–255,
      // 64–127 and 0–63. Together the two files put every colour level against every alpha.
      for (const uint32_t colour : {step + 192 * half, step + 64, step + 128 - 128 * half}) {
        spec.samples.push_back(static_cast<uint8_t>(colour));
      }
      spec.samples.push_back(static_cast<uint8_t>(p));
    }
    ReadImage read(LoadTiffImage, codec_fixtures::WriteTiff(spec));
    ASSERT_EQ(read.result, 0);
    EXPECT_EQ(PixelsOf(read), TiffExpected(spec));
  }
}

TEST(TiffLoader, SixteenBitPremultipliedAlphaIsTakenOutBeforeTheSamplesAreCut) {
  // R, G, B, A at 16 bits: the colours are brought back to straight alpha
  // (min(c x 65535 / a, 65535), 0 where a is 0), then every sample becomes
  // (v + 128) / 257.
  const std::vector<uint16_t> first = {
      202,  102,    54,    257,    // straight (200, 101, 54) at alpha 1
      4660, 65535,  0,     65535,  // opaque: as stored
      500,  0,      0,     0,      // no alpha, no colour
      16384, 32768, 40000, 32768,  // half: 127, 255 and a colour over its alpha
  };
  // The first pixel's red comes back as 202 × 65535 / 257 = 51510, then (51510 + 128) / 257 = 200.
  // The fourth pixel's 16384 over 32768 gives 32767 and then 127.
  const Bytes expectedFirst = {54, 101, 200, 1, 0, 255, 18, 255, 0, 0, 0, 0, 255, 255, 127, 128};
  struct Case {
    const char* name;
    bool planar;
    uint32_t tile;
    bool bigEndian;
    uint16_t orientation;
  };
  const Case cases[] = {
      {"strips", false, 0, false, 0},       {"planes", true, 0, false, 0},
      {"tiles", false, 16, false, 0},       {"planar tiles", true, 16, true, 0},
      {"MM bottom-up", false, 0, true, 4},
  };
  constexpr uint32_t kWidth = 19;
  constexpr uint32_t kHeight = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    codec_fixtures::TiffSpec spec;
    spec.width = kWidth;
    spec.height = kHeight;
    spec.rowsPerStrip = 2;
    spec.bitsPerSample = 16;
    spec.planar = c.planar;
    spec.tileWidth = c.tile;
    spec.tileHeight = c.tile;
    spec.bigEndian = c.bigEndian;
    spec.orientation = c.orientation;
    spec.wideSamples = first;
    // Alpha i × 1021 stays under 65536 for i up to 56, and each colour alpha / (s + 2) + s stays
    // below its alpha. For example, i = 4 gives alpha 4084 with colours 2042, 1362 and 1023.
    for (uint32_t i = 4; i < kWidth * kHeight; ++i) {
      const auto alpha = static_cast<uint16_t>(i * 1021);
      for (uint32_t s = 0; s < 3; ++s) spec.wideSamples.push_back(static_cast<uint16_t>(alpha / (s + 2) + s));
      spec.wideSamples.push_back(alpha);
    }
    // The rest by the rule; a bottom-up file's last stored row is the top one.
    Bytes expected;
    for (uint32_t row = 0; row < kHeight; ++row) {
      const uint32_t y = c.orientation == 4 ? kHeight - 1 - row : row;
      for (uint32_t x = 0; x < kWidth; ++x) {
        const uint16_t* pixel = &spec.wideSamples[(y * kWidth + x) * 4];
        const uint32_t alpha = pixel[3];
        for (const int channel : {2, 1, 0}) {
          // 65535 × 65535 is 4294836225, under 2^32, so the product fits in uint32_t.
          const uint32_t straight = alpha == 0 ? 0 : std::min<uint32_t>(pixel[channel] * 65535u / alpha, 65535);
          expected.push_back(static_cast<uint8_t>((straight + 128) / 257));
        }
        expected.push_back(static_cast<uint8_t>((alpha + 128) / 257));
      }
    }
    // Holds the rule to the hand-written first pixels; in the bottom-up case the first stored row
    // is output last, at byte 2 × 19 × 4 = 152.
    ASSERT_EQ(Bytes(expected.begin() + (c.orientation == 4 ? 2 * kWidth * 4 : 0),
                    expected.begin() + (c.orientation == 4 ? 2 * kWidth * 4 : 0) + 16),
              expectedFirst);
    ReadImage read(LoadTiffImage, codec_fixtures::WriteTiff(spec));
    ASSERT_EQ(read.result, 0);
    EXPECT_EQ(read.image.width, static_cast<int>(kWidth));
    EXPECT_EQ(PixelsOf(read), expected);
  }
}

// Each test gets its own scratch folder to write into and read back from.
class CodecSavers : public ::testing::Test {
 protected:
  ScratchFolder folder_{"codec_savers"};
};

TEST_F(CodecSavers, PngKeepsAlphaOnlyWhenTheImageHasIt) {
  image_test::OwnedImage rgb(3, 2, image_test::kRgb8);
  image_test::OwnedImage argb(3, 2, image_test::kArgb8);
  for (int i = 0; i < 2 * rgb.get()->pitch; ++i) static_cast<uint8_t*>(rgb.get()->pixels)[i] = static_cast<uint8_t>(i * 11);
  for (int i = 0; i < 3 * 2 * 4; ++i) static_cast<uint8_t*>(argb.get()->pixels)[i] = static_cast<uint8_t>(i * 9);
  // One call passes a wide path and the other a narrow one, with the unused one as nullptr.
  ASSERT_EQ(WritePngFile(folder_.Wide("rgb.png").c_str(), nullptr, rgb.get(), 9), 0);
  ASSERT_EQ(WritePngFile(nullptr, folder_.File("argb.png").string().c_str(), argb.get(), 1), 0);
  const Bytes rgbFile = folder_.Read("rgb.png");
  const Bytes argbFile = folder_.Read("argb.png");
  ASSERT_GT(rgbFile.size(), 26u);
  // PNG bytes 24 and 25 are the IHDR bit depth and colour type: 8 bits, type 2 (RGB) for the image
  // without alpha and type 6 (RGBA) for the one with it.
  EXPECT_EQ(rgbFile[24], 8);
  EXPECT_EQ(rgbFile[25], 2);
  EXPECT_EQ(argbFile[25], 6);
  // The RGB file is read back by DecodePngImage and the ARGB file by libpng, so both decoders are
  // held to the saved rows.
  ReadImage rgbBack(DecodePngImage, rgbFile);
  ReadImage argbBack(LoadPngImageWithLibpng, argbFile);
  ASSERT_EQ(rgbBack.result, 0);
  ASSERT_EQ(argbBack.result, 0);
  for (int y = 0; y < 2; ++y) {
    const auto* rgbRow = static_cast<uint8_t*>(rgb.get()->pixels) + y * rgb.get()->pitch;
    const auto* argbRow = static_cast<uint8_t*>(argb.get()->pixels) + y * argb.get()->pitch;
    EXPECT_EQ(rgbBack.RowBytes(y, 9), Bytes(rgbRow, rgbRow + 9));
    EXPECT_EQ(argbBack.RowBytes(y, 12), Bytes(argbRow, argbRow + 12));
  }
  // Only the two PNGs remain: no temporaries are left behind.
  EXPECT_EQ(folder_.Names().size(), 2u);
}

TEST_F(CodecSavers, JpegRoundTripsFlatGrey) {
  image_test::OwnedImage image(16, 8, image_test::kXrgb8, 0);
  auto* pixels = static_cast<uint8_t*>(image.get()->pixels);
  // Left half 60 and right half 190 in all four bytes of each pixel, giving two flat grey blocks.
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) std::memset(pixels + y * image.get()->pitch + 4 * x, x < 8 ? 60 : 190, 4);
  }
  ASSERT_EQ(SaveBaseImageAsJPEG(folder_.Wide("a.jpg").c_str(), image.get(), 100, 0), 0);
  ReadImage back(LoadJpegImage, folder_.Read("a.jpg"));
  ASSERT_EQ(back.result, 0);
  EXPECT_EQ(back.image.format.colorBits, 24);
  // Row 5 bytes 0 to 5 are pixels 0 and 1 of the left block, and bytes 24 to 29 are pixels 8 and 9
  // of the right block, 3 bytes each.
  EXPECT_EQ(back.RowBytes(5, 6), (Bytes{60, 60, 60, 60, 60, 60}));
  EXPECT_EQ(Bytes(back.Row(5) + 24, back.Row(5) + 30), (Bytes{190, 190, 190, 190, 190, 190}));
  EXPECT_EQ(folder_.Names(), std::vector<std::string>{"a.jpg"});
}

// Screenshots are saved into a game's folder, which can hold links at the
// name and at names like its temporaries: none is written through.
TEST_F(CodecSavers, LinksAtTheNameAndTheTemporaryNameAreReplaced) {
  image_test::OwnedImage image(2, 2, image_test::kRgb8, 7);
  ScratchFolder outside{"codec_savers_outside"};
  outside.Write("kept.png", {1, 2, 3});
  // Links sit at the target name and at a name shaped like a temporary; a third link points at a
  // file that does not exist.
  for (const char* name : {"shot.png", "shot.png.0123456789abcdef.tmp"}) {
    std::filesystem::create_symlink(outside.File("kept.png"), folder_.File(name));
  }
  std::filesystem::create_symlink(outside.File("absent.png"), folder_.File("other.png.0123456789abcdef.tmp"));
  ASSERT_EQ(WritePngFile(folder_.Wide("shot.png").c_str(), nullptr, image.get(), 6), 0);
  ASSERT_EQ(WritePngFile(folder_.Wide("other.png").c_str(), nullptr, image.get(), 6), 0);
  // The linked file keeps its bytes and no absent.png appears outside; shot.png ends up as a
  // regular file holding a PNG.
  EXPECT_EQ(outside.Read("kept.png"), (Bytes{1, 2, 3}));
  EXPECT_EQ(outside.Names(), std::vector<std::string>{"kept.png"});
  EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::symlink_status(folder_.File("shot.png"))));
  ReadImage back(LoadPngImageWithLibpng, folder_.Read("shot.png"));
  EXPECT_EQ(back.result, 0);
}

TEST_F(CodecSavers, AFailedSaveKeepsThePreviousFile) {
  image_test::OwnedImage image(2, 2, image_test::kRgb8, 7);
  folder_.Write("keep.png", {1, 2, 3});
  folder_.Write("keep.jpg", {4, 5, 6});
  // Marked read-only, the files will not be replaced.
  for (const char* name : {"keep.png", "keep.jpg"}) {
    std::filesystem::permissions(folder_.File(name), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
  }
  // With the old files read-only, each save returns -1 and the bytes stay as they were.
  EXPECT_EQ(WritePngFile(folder_.Wide("keep.png").c_str(), nullptr, image.get(), 6), -1);
  EXPECT_EQ(WriteJpegFile(folder_.Wide("keep.jpg").c_str(), nullptr, image.get(), 80, 0), -1);
  EXPECT_EQ(folder_.Read("keep.png"), (Bytes{1, 2, 3}));
  EXPECT_EQ(folder_.Read("keep.jpg"), (Bytes{4, 5, 6}));
  // An empty image, no path at all and a folder that does not exist each fail with -1, and no
  // none.png is left.
  BASEIMAGE empty{};
  EXPECT_EQ(WritePngFile(folder_.Wide("none.png").c_str(), nullptr, &empty, 6), -1);
  EXPECT_EQ(WritePngFile(nullptr, nullptr, image.get(), 6), -1);
  EXPECT_EQ(WriteJpegFile(folder_.Wide("missing/a.jpg").c_str(), nullptr, image.get(), 80, 0), -1);
  EXPECT_FALSE(std::filesystem::exists(folder_.File("none.png")));
}

}  // namespace
