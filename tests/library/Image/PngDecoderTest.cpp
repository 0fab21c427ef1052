/*
 * Tests DecodePngImage, the library's own PNG decoder, mostly by comparing it with
 * LoadPngImageWithLibpng on files built with codec_fixtures. Files come either from a PngSpec,
 * which WritePng encodes from its samples, palette, key and filter, or from raw chunks and
 * hand-written filtered rows, so that damage can be placed exactly. ReadImage runs one loader over
 * the bytes and keeps its result and image, and PixelBytes and ExpectSameAsLibpng compare two such
 * reads. A randomized test checks the decoder's accept-or-reject answer against
 * WholeBufferInflateAccepts, a direct zlib model. For accepted files it then checks the pixels
 * against libpng reading the same rows from one IDAT.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

#include "Image/ImageCodecs.h"
#include "Image/ImageLoad.h"
#include "tests/fixtures/CodecImageWriters.h"
#include "tests/library/Image/ImageFileTestSupport.h"

namespace {

using codec_fixtures::Bytes;
using codec_fixtures::PngSpec;
using codec_fixtures::RawChunk;
using image_file_test::ReadImage;

// Every row's pixel bytes.
Bytes PixelBytes(const ReadImage& read) {
  // Only width × bytesPerPixel bytes of each row are taken, so row padding never enters a
  // comparison: 13 pixels of 3 bytes take 39 bytes per row.
  Bytes bytes;
  const int rowBytes = read.image.width * read.image.format.bytesPerPixel;
  for (int y = 0; y < read.image.height; ++y) {
    const Bytes row = read.RowBytes(y, rowBytes);
    bytes.insert(bytes.end(), row.begin(), row.end());
  }
  return bytes;
}

PngSpec PngPattern(uint32_t width, uint32_t height, int colorType, int depth, int filter, uint32_t seed = 1) {
  PngSpec spec;
  spec.width = width;
  spec.height = height;
  spec.colorType = colorType;
  spec.depth = depth;
  spec.filter = filter;
  spec.samples = codec_fixtures::PatternSamples(width, height, colorType, depth, seed);
  // A palette image gets 2^depth entries, so every index a pattern sample can hold has one. Entry
  // i is 0x405000 + i × 0x010203, so depth 2 gives 4 entries, the last being 0x435609.
  if (colorType == 3) {
    for (int i = 0; i < (1 << depth); ++i) spec.palette.push_back(0x010203u * static_cast<uint32_t>(i) + 0x405000u);
  }
  return spec;
}

// The own decoder and the libpng loader agree on everything they both fill.
void ExpectSameAsLibpng(const Bytes& file) {
  ReadImage own(DecodePngImage, file);
  ReadImage libpng(LoadPngImageWithLibpng, file);
  ASSERT_EQ(own.result, 0);
  ASSERT_EQ(libpng.result, 0);
  EXPECT_EQ(own.image.width, libpng.image.width);
  EXPECT_EQ(own.image.height, libpng.image.height);
  EXPECT_EQ(own.image.pitch, libpng.image.pitch);
  const ColorFormat& a = own.image.format;
  const ColorFormat& b = libpng.image.format;
  EXPECT_EQ(a.bytesPerPixel, b.bytesPerPixel);
  EXPECT_EQ(a.colorBits, b.colorBits);
  EXPECT_EQ(a.alphaWidth, b.alphaWidth);
  EXPECT_EQ(a.redMask, b.redMask);
  EXPECT_EQ(a.alphaMask, b.alphaMask);
  EXPECT_EQ(a.maxPaletteIndex, b.maxPaletteIndex);
  // Palettes are compared only for 8-bit colour formats, byte for byte, up to the own decoder's
  // maxPaletteIndex.
  for (int i = 0; i <= a.maxPaletteIndex && a.colorBits == 8; ++i) {
    EXPECT_EQ(std::memcmp(&a.palette[i], &b.palette[i], sizeof(PaletteEntry)), 0) << "entry " << i;
  }
  EXPECT_EQ(PixelBytes(own), PixelBytes(libpng));
}

TEST(PngDecoder, GivesTheLibpngLoadersPixelsForEveryTypeDepthAndFilter) {
  struct Type {
    int colorType;
    std::vector<int> depths;
  };
  // Each colour type is paired with the bit depths PNG allows for it.
  const Type types[] = {{0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
  for (const Type& type : types) {
    for (int depth : type.depths) {
      for (int filter = -1; filter <= 4; ++filter) {
        for (bool keyed : {false, true}) {
          // Types 4 and 6 carry an alpha channel of their own and take no tRNS key, so their keyed
          // pass is skipped.
          if (keyed && (type.colorType == 4 || type.colorType == 6)) continue;
          SCOPED_TRACE("type " + std::to_string(type.colorType) + " depth " + std::to_string(depth) + " filter " +
                       std::to_string(filter) + (keyed ? " keyed" : ""));
          // The seed depth + filter changes the pattern from pass to pass: depth 8 with filter 2
          // uses seed 10.
          PngSpec spec = PngPattern(13, 7, type.colorType, depth, filter, static_cast<uint32_t>(depth + filter));
          // The palette key gives index 0 alpha 255 - depth (251 at depth 4) and makes index 1
          // fully clear.
          if (keyed && type.colorType == 3) spec.paletteAlphas = {static_cast<uint8_t>(255 - depth), 0};
          // The key is the first pixel, so that some pixels match.
          if (keyed && type.colorType == 0) spec.key = {spec.samples[0]};
          if (keyed && type.colorType == 2) spec.key = {spec.samples[0], spec.samples[1], spec.samples[2]};
          ExpectSameAsLibpng(codec_fixtures::WritePng(spec));
        }
      }
    }
  }
}

Bytes Idat(const Bytes& rawRows) { return codec_fixtures::ZlibCompress(rawRows); }

// The raw rows must already start each row with its filter-type byte; `before` chunks go between
// IHDR and the single IDAT.
Bytes ChunkFile(const Bytes& header, const Bytes& rawRows, std::vector<RawChunk> before = {}) {
  std::vector<RawChunk> chunks = {{"IHDR", header}};
  chunks.insert(chunks.end(), before.begin(), before.end());
  chunks.push_back({"IDAT", Idat(rawRows)});
  chunks.push_back({"IEND", {}});
  return codec_fixtures::WritePngChunks(chunks);
}

TEST(PngDecoder, SmallGreyDepthsAreScaledAndTheAverageRowHalvesItsLeftByte) {
  // 1 bit: 0 and 255 in an 8-bit grey palette image.
  ReadImage oneBit(DecodePngImage, ChunkFile(codec_fixtures::PngHeader(10, 1, 1, 0), {0, 0xA5, 0x80}));
  ASSERT_EQ(oneBit.result, 0);
  EXPECT_EQ(oneBit.image.format.colorBits, 8);
  // The grey palette maps each index to its own level, checked here at entry 200.
  EXPECT_EQ(oneBit.image.format.palette[200].red, 200);
  // After filter byte 0, 0xA5 = 1010 0101 gives pixels 0 to 7, and the top two bits of 0x80 give
  // pixels 8 and 9; every 1 bit becomes 255.
  EXPECT_EQ(oneBit.RowBytes(0, 10), (Bytes{255, 0, 255, 0, 0, 255, 0, 255, 255, 0}));
  // 2 bits, first row Average: 0x1B stays, 0x40 + 0x1B / 2 = 0x4D.
  ReadImage twoBit(DecodePngImage, ChunkFile(codec_fixtures::PngHeader(8, 1, 2, 0), {3, 0x1B, 0x40}));
  ASSERT_EQ(twoBit.result, 0);
  // Two-bit levels are scaled by 85: 0x1B reads 0, 1, 2, 3 and 0x4D reads 1, 0, 3, 1.
  EXPECT_EQ(twoBit.RowBytes(0, 8), (Bytes{0, 85, 170, 255, 85, 0, 255, 85}));
  ReadImage libpng(LoadPngImageWithLibpng, ChunkFile(codec_fixtures::PngHeader(8, 1, 2, 0), {3, 0x1B, 0x40}));
  EXPECT_EQ(libpng.RowBytes(0, 8), twoBit.RowBytes(0, 8));
}

TEST(PngDecoder, SixteenBitPaethRowsKeepTheHighBytes) {
  // Two RGB16 pixels per row; row 1 Paeth over row 0.
  const Bytes rows = {0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
                      4, 0x01, 0xFF, 0x02, 0xFF, 0x03, 0xFF, 0x10, 0x00, 0x20, 0x00, 0x30, 0x00};
  ReadImage read(DecodePngImage, ChunkFile(codec_fixtures::PngHeader(2, 2, 16, 2), rows));
  ASSERT_EQ(read.result, 0);
  // Each 16-bit RGB pixel becomes 3 bytes, so two pixels make a pitch of 6.
  EXPECT_EQ(read.image.pitch, 6);
  // Row 0, B G R of the high bytes.
  EXPECT_EQ(read.RowBytes(0, 6), (Bytes{0x9A, 0x56, 0x12, 0x05, 0x03, 0x01}));
  // Row 1 pixel 0: Paeth(left 0, up, corner 0) = up. Pixel 1: a = pixel 0 of
  // row 1, b = up, c = corner; R: a 0x13, b 0x01, c 0x12 -> p = 0x02, nearest b.
  EXPECT_EQ(read.RowBytes(1, 6), (Bytes{0x9D, 0x58, 0x13, 0x35, 0x23, 0x11}));
  // G works the same way: a 0x58, b 0x03 and c 0x56 give p 0x05, the nearest is b, and 0x03 + 0x20
  // = 0x23. libpng must produce the same bytes.
  ReadImage libpng(LoadPngImageWithLibpng, ChunkFile(codec_fixtures::PngHeader(2, 2, 16, 2), rows));
  EXPECT_EQ(PixelBytes(libpng), PixelBytes(read));
}

TEST(PngDecoder, KeyedColoursAndPalettesTakeTheirAlphas) {
  PngSpec rgb;
  rgb.width = 3;
  rgb.samples = {255, 0, 255, 1, 2, 3, 255, 0, 254};
  rgb.key = {255, 0, 255};
  ReadImage keyed(DecodePngImage, codec_fixtures::WritePng(rgb));
  ASSERT_EQ(keyed.result, 0);
  EXPECT_EQ(keyed.image.format.alphaMask, 0xFF000000u);
  // Output is B, G, R, A. Only pixel 0 matches the key and gets alpha 0; pixel 2 differs from it
  // by one in blue and stays opaque.
  EXPECT_EQ(keyed.RowBytes(0, 12), (Bytes{255, 0, 255, 0, 3, 2, 1, 255, 254, 0, 255, 255}));

  // 16-bit keys compare whole samples: only the exact colour is clear, not
  // one that shares its high bytes. Both loaders, under every filter.
  PngSpec wide;
  wide.width = 3;
  wide.height = 2;
  wide.depth = 16;
  wide.samples = {0x1234, 0x0012, 0xFFFF, 0x12FF, 0x0000, 0xFF00, 0x1300, 0x0000, 0xFF00,
                  0x1234, 0x0012, 0xFFFE, 0x1234, 0x0012, 0xFFFF, 0x1235, 0x0012, 0xFFFF};
  wide.key = {0x1234, 0x0012, 0xFFFF};
  PngSpec grey;
  grey.width = 4;
  grey.colorType = 0;
  grey.depth = 16;
  grey.samples = {0x1234, 0x12FF, 0x0034, 0x1234};
  grey.key = {0x1234};
  // Both loaders must give the same answers under filters 0 to 4; the two specs are reused, and
  // only their filter changes on each pass.
  for (const ImageLoader loader : {DecodePngImage, LoadPngImageWithLibpng}) {
    for (int filter = 0; filter <= 4; ++filter) {
      SCOPED_TRACE(filter);
      wide.filter = filter;
      ReadImage rgb16(loader, codec_fixtures::WritePng(wide));
      ASSERT_EQ(rgb16.result, 0);
      // Row 0 pixel 1 has the key's high bytes 0x12, 0x00, 0xFF yet stays at 255, and row 1 pixel
      // 0 differs only in blue's low byte.
      EXPECT_EQ(rgb16.RowBytes(0, 12), (Bytes{0xFF, 0x00, 0x12, 0, 0xFF, 0x00, 0x12, 255, 0xFF, 0x00, 0x13, 255}));
      EXPECT_EQ(rgb16.RowBytes(1, 12), (Bytes{0xFF, 0x00, 0x12, 255, 0xFF, 0x00, 0x12, 0, 0xFF, 0x00, 0x12, 255}));
      grey.filter = filter;
      ReadImage grey16(loader, codec_fixtures::WritePng(grey));
      ASSERT_EQ(grey16.result, 0);
      // 0x12FF shares the key's high byte but stays opaque, and 0x0034 comes out as level 0 with
      // alpha 255.
      EXPECT_EQ(grey16.RowBytes(0, 16),
                (Bytes{0x12, 0x12, 0x12, 0, 0x12, 0x12, 0x12, 255, 0, 0, 0, 255, 0x12, 0x12, 0x12, 0}));
    }
  }

  PngSpec palette;
  palette.width = 4;
  palette.colorType = 3;
  palette.depth = 4;
  for (uint32_t i = 0; i < 16; ++i) palette.palette.push_back(i * 0x100000u + 0x0A0B0C);
  palette.paletteAlphas = {10, 20, 30, 40};
  palette.samples = {0, 3, 4, 15};
  ReadImage paletted(DecodePngImage, codec_fixtures::WritePng(palette));
  ASSERT_EQ(paletted.result, 0);
  const ColorFormat& format = paletted.image.format;
  EXPECT_EQ(format.maxPaletteIndex, 15);
  EXPECT_EQ(paletted.RowBytes(0, 4), (Bytes{0, 3, 4, 15}));
  // Entry 15 is 15 × 0x100000 + 0x0A0B0C = 0xFA0B0C.
  EXPECT_EQ(format.palette[15].red, 0xFA);
  EXPECT_EQ(format.palette[15].green, 0x0B);
  EXPECT_EQ(format.palette[15].blue, 0x0C);
  // tRNS gives alphas to its first 4 entries only; every other entry, including the unused ones
  // from 16 to 255, reads 255.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(format.palette[i].alpha, i < 4 ? 10 * (i + 1) : 255) << i;

  palette.paletteAlphas.clear();
  ReadImage plain(DecodePngImage, codec_fixtures::WritePng(palette));
  ASSERT_EQ(plain.result, 0);
  // With no tRNS at all, every entry's alpha is expected to read 0, not 255.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(plain.image.format.palette[i].alpha, 0) << i;
}

TEST(PngDecoder, SplitDataDecodesAsOneAndItsChecksumsAreNotRead) {
  const Bytes file = codec_fixtures::WritePng(PngPattern(16, 9, 6, 8, -1));
  ReadImage whole(DecodePngImage, file);
  ASSERT_EQ(whole.result, 0);
  // The same zlib stream cut into IDATs of 7 bytes with text between them.
  std::vector<RawChunk> split;
  Bytes data;
  for (const RawChunk& chunk : codec_fixtures::ReadPngChunks(file)) {
    // Joining every IDAT's payload in order rebuilds the single zlib stream.
    if (chunk.type == "IDAT") data.insert(data.end(), chunk.data.begin(), chunk.data.end());
  }
  for (const RawChunk& chunk : codec_fixtures::ReadPngChunks(file)) {
    if (chunk.type == "IDAT") continue;
    if (chunk.type == "IEND") {
      // The pieces go just before IEND and the original IDATs are skipped, so every other chunk
      // keeps its place. Each tEXt is marked true, like the wrong-CRC chunks further down.
      for (size_t at = 0; at < data.size(); at += 7) {
        split.push_back({"IDAT", Bytes(data.begin() + at, data.begin() + std::min(at + 7, data.size()))});
        split.push_back({"tEXt", {'a', 0, 'b'}, true});
      }
    }
    split.push_back(chunk);
  }
  ReadImage pieces(DecodePngImage, codec_fixtures::WritePngChunks(split));
  ASSERT_EQ(pieces.result, 0);
  EXPECT_EQ(PixelBytes(pieces), PixelBytes(whole));

  // One byte of zlib data short fails.
  std::vector<RawChunk> shortData;
  for (const RawChunk& chunk : codec_fixtures::ReadPngChunks(file)) {
    shortData.push_back(chunk);
    // Each IDAT loses its last byte. A zlib stream ends with its Adler-32 check, so the stream is
    // left unfinished even if every row could already be inflated.
    if (chunk.type == "IDAT") shortData.back().data.pop_back();
  }
  ReadImage cut(DecodePngImage, codec_fixtures::WritePngChunks(shortData));
  EXPECT_EQ(cut.result, -1);
  EXPECT_EQ(cut.image.pixels, nullptr);
}

TEST(PngDecoder, InterlacedFilesAndFileStreamsGoToTheNextLoader) {
  PngSpec spec = PngPattern(9, 9, 2, 8, 0);
  spec.interlaced = true;
  const Bytes interlaced = codec_fixtures::WritePng(spec);
  spec.interlaced = false;
  const Bytes plain = codec_fixtures::WritePng(spec);
  // The own decoder declines interlaced files, while libpng reads them to the same pixels as the
  // plain file.
  EXPECT_EQ(ReadImage(DecodePngImage, interlaced).result, -1);
  ReadImage libpng(LoadPngImageWithLibpng, interlaced);
  ASSERT_EQ(libpng.result, 0);
  EXPECT_EQ(PixelBytes(libpng), PixelBytes(ReadImage(DecodePngImage, plain)));

  // The trailing arguments (0, true) present the plain file as a file stream, which the decoder
  // also declines.
  ReadImage other(DecodePngImage, plain, 0, true);
  EXPECT_EQ(other.result, -1);
  EXPECT_EQ(other.image.pixels, nullptr);
}

TEST(PngDecoder, HeaderOnlyAllocatesNothing) {
  // The third argument 1 asks for the header only. A 16-bit grey-and-alpha image is reported as
  // 4-byte ARGB, so the pitch is 5 × 4 = 20 even though no pixels are made.
  ReadImage header(DecodePngImage, codec_fixtures::WritePng(PngPattern(5, 3, 4, 16, 0)), 1);
  ASSERT_EQ(header.result, 0);
  EXPECT_EQ(header.image.pixels, nullptr);
  EXPECT_EQ(header.image.width, 5);
  EXPECT_EQ(header.image.height, 3);
  EXPECT_EQ(header.image.pitch, 20);
  EXPECT_EQ(header.image.format.alphaMask, 0xFF000000u);
  EXPECT_EQ(header.image.format.bytesPerPixel, 4);
}

TEST(PngDecoder, DamagedHeadersAndRowsFail) {
  const Bytes row = {0, 1, 2, 3};
  const Bytes rgb = codec_fixtures::PngHeader(1, 1, 8, 2);
  Bytes shortHeader = rgb;
  shortHeader.pop_back();
  struct Case {
    const char* name;
    Bytes file;
  };
  // Each case changes one thing in a 1 × 1 file whose row is filter 0 and one RGB pixel. The grey
  // tRNS needs 2 bytes and the RGB one 6, and the last two cases add or drop one row byte.
  const Case cases[] = {
      {"short IHDR", ChunkFile(shortHeader, row)},
      {"zero width", ChunkFile(codec_fixtures::PngHeader(0, 1, 8, 2), {0})},
      {"zero height", ChunkFile(codec_fixtures::PngHeader(1, 0, 8, 2), {})},
      {"filter 5", ChunkFile(rgb, {5, 1, 2, 3})},
      {"short grey tRNS", ChunkFile(codec_fixtures::PngHeader(1, 1, 8, 0), {0, 1}, {{"tRNS", {0}}})},
      {"short RGB tRNS", ChunkFile(rgb, row, {{"tRNS", {0, 1, 0, 2, 0}}})},
      {"palette of 16 bits", ChunkFile(codec_fixtures::PngHeader(1, 1, 16, 3), {0, 0, 0}, {{"PLTE", {1, 2, 3}}})},
      {"palette of 3 bits", ChunkFile(codec_fixtures::PngHeader(1, 1, 3, 3), {0, 0}, {{"PLTE", {1, 2, 3}}})},
      {"palette without PLTE", ChunkFile(codec_fixtures::PngHeader(1, 1, 8, 3), {0, 0})},
      {"RGB of 4 bits", ChunkFile(codec_fixtures::PngHeader(1, 1, 4, 2), {0, 0, 0})},
      {"colour type 5", ChunkFile(codec_fixtures::PngHeader(1, 1, 8, 5), row)},
      {"compression 1", ChunkFile(codec_fixtures::PngHeader(1, 1, 8, 2, 0, 1), row)},
      {"two IHDR", ChunkFile(rgb, row, {{"IHDR", rgb}})},
      {"two PLTE", ChunkFile(codec_fixtures::PngHeader(1, 1, 8, 3), {0, 0}, {{"PLTE", {1, 2, 3}}, {"PLTE", {1, 2, 3}}})},
      {"no IDAT", codec_fixtures::WritePngChunks({{"IHDR", rgb}, {"IEND", {}}})},
      {"rows too long", ChunkFile(rgb, {0, 1, 2, 3, 4})},
      {"rows too short", ChunkFile(rgb, {0, 1, 2})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadImage read(DecodePngImage, c.file);
    EXPECT_EQ(read.result, -1);
    EXPECT_EQ(read.image.pixels, nullptr);
    // A rejected file must also leave the width at 0, not a half-filled image.
    EXPECT_EQ(read.image.width, 0);
  }
  // A wrong CRC is not read.
  ReadImage crc(DecodePngImage, codec_fixtures::WritePngChunks({{"IHDR", rgb, true}, {"IDAT", Idat(row), true}, {"IEND", {}}}));
  ASSERT_EQ(crc.result, 0);
  // The file still decodes, and the RGB pixel 1, 2, 3 comes out B, G, R.
  EXPECT_EQ(crc.RowBytes(0, 3), (Bytes{3, 2, 1}));
}

// Whether every IDAT in file order, inflated at once into a buffer of exactly
// the image's raw rows, ends its stream there: the decoder's condition for
// data it accepts, however it holds the rows while it works.
bool WholeBufferInflateAccepts(const Bytes& file, size_t rawBytes) {
  // avail_out stops inflate at rawBytes, so data longer than the rows ends with the buffer full
  // instead of running past it.
  Bytes raw(rawBytes + 1);
  z_stream zlib{};
  if (inflateInit(&zlib) != Z_OK) return false;
  zlib.next_out = raw.data();
  zlib.avail_out = static_cast<uInt>(rawBytes);
  int result = Z_OK;
  for (const RawChunk& chunk : codec_fixtures::ReadPngChunks(file)) {
    // The walk stops at IEND or at any result other than Z_OK, so IDATs after the stream's end or
    // after an error are never inflated.
    if (result != Z_OK || chunk.type == "IEND") break;
    // An empty IDAT gives inflate nothing to work on.
    if (chunk.type != "IDAT" || chunk.data.empty()) continue;
    zlib.next_in = const_cast<Bytef*>(chunk.data.data());
    zlib.avail_in = static_cast<uInt>(chunk.data.size());
    result = inflate(&zlib, Z_NO_FLUSH);
    // Z_BUF_ERROR with no output room left means the data runs past the raw rows; breaking keeps
    // that result, so the stream is not accepted.
    if (result == Z_BUF_ERROR && zlib.avail_out == 0) break;
    // Z_BUF_ERROR with the input used up only means this chunk ended in mid-stream, so the walk
    // goes on to the next IDAT.
    if (result == Z_BUF_ERROR && zlib.avail_in == 0) result = Z_OK;
  }
  // Only a finished stream that wrote exactly rawBytes is accepted: raw of 15 bytes where 16 are
  // expected ends with total_out 15 and is refused.
  const bool whole = result == Z_STREAM_END && zlib.total_out == rawBytes;
  inflateEnd(&zlib);
  return whole;
}

TEST(PngDecoder, AcceptsExactlyTheStreamsThatFillTheRawRowsWhole) {
  std::mt19937 random(115);
  const int types[] = {0, 2, 3, 4, 6};
  for (int round = 0; round < 300; ++round) {
    const uint32_t width = 1 + random() % 9;
    const uint32_t height = 1 + random() % 6;
    const int colorType = types[random() % 5];
    const int depth = colorType == 3 || colorType == 0 ? (random() % 2 != 0 ? 8 : 2) : (random() % 2 != 0 ? 8 : 16);
    // A raw row is the filter byte plus the packed samples, rounded up to whole bytes: width 5 RGB
    // at depth 8 gives 1 + 15 = 16, and width 3 grey at depth 2 gives 1 + (6 + 7) / 8 = 2.
    const size_t rawRow = 1 + (size_t{width} * codec_fixtures::PngChannels(colorType) * depth + 7) / 8;
    // Raw rows of valid filters, sometimes a few bytes short or long.
    const int change = static_cast<int>(random() % 7) - 3;
    // One round in three changes the length by -3 to 3, which shifts every row boundary after the
    // change.
    Bytes raw(rawRow * height + (random() % 3 == 0 ? change : 0));
    // Each byte that starts a row is a filter type from 0 to 4, and every other byte is random.
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i % rawRow == 0 ? random() % 5 : random());
    Bytes data = codec_fixtures::ZlibCompress(raw);
    // Case 0 drops 1 to 6 trailing bytes of the stream, case 1 flips bits in one byte, and the
    // other four cases leave the stream intact.
    switch (random() % 6) {
      case 0:
        data.resize(data.size() - 1 - random() % std::min<size_t>(data.size() - 1, 6));
        break;
      case 1:
        data[random() % data.size()] ^= static_cast<uint8_t>(1 + random() % 255);
        break;
      default:
        break;
    }
    // Cut into IDATs, some empty, with other chunks and trailing junk.
    std::vector<RawChunk> chunks = {{"IHDR", codec_fixtures::PngHeader(width, height, depth, colorType)}};
    if (colorType == 3) chunks.push_back({"PLTE", Bytes(768, 7)});
    for (size_t at = 0; at < data.size();) {
      // A quarter of the pieces are empty IDATs, and the rest hold 1 to 40 bytes.
      const size_t piece = random() % 4 == 0 ? 0 : 1 + random() % 40;
      const size_t end = std::min(at + piece, data.size());
      chunks.push_back({"IDAT", Bytes(data.begin() + at, data.begin() + end)});
      if (random() % 5 == 0) chunks.push_back({"tEXt", {'x', 0}});
      at = end;
    }
    // One round in three adds a junk IDAT after the stream's end, which the model never inflates.
    if (random() % 3 == 0) chunks.push_back({"IDAT", {1, 2, 3}});
    chunks.push_back({"IEND", {}});
    const Bytes file = codec_fixtures::WritePngChunks(chunks);
    SCOPED_TRACE(testing::Message() << "round " << round << ", " << width << " x " << height << " type "
                                    << colorType << " depth " << depth);
    ReadImage read(DecodePngImage, file);
    // The decoder must accept exactly the files the model accepts, no more and no fewer.
    EXPECT_EQ(read.result == 0, WholeBufferInflateAccepts(file, rawRow * height));
    if (read.result != 0) {
      EXPECT_EQ(read.image.pixels, nullptr);
      continue;
    }
    // The same rows in one IDAT give the same pixels.
    Bytes rows;
    for (const RawChunk& chunk : chunks) {
      if (chunk.type == "IDAT") rows.insert(rows.end(), chunk.data.begin(), chunk.data.end());
    }
    std::vector<RawChunk> single = {chunks[0]};
    if (colorType == 3) single.push_back(chunks[1]);
    // libpng reads the first rawRow × height bytes of raw from one freshly compressed IDAT, and
    // its pixels must match the decoder's.
    single.push_back({"IDAT", codec_fixtures::ZlibCompress(Bytes(raw.begin(), raw.begin() + rawRow * height))});
    single.push_back({"IEND", {}});
    ReadImage plain(LoadPngImageWithLibpng, codec_fixtures::WritePngChunks(single));
    ASSERT_EQ(plain.result, 0);
    EXPECT_EQ(PixelBytes(read), PixelBytes(plain));
  }
}

TEST(PngDecoder, DamagedFilesStayInBounds) {
  // One 2-bit palette file and one 16-bit grey file, each with its own damage count.
  image_file_test::ExpectDamageIsSafe(DecodePngImage, codec_fixtures::WritePng(PngPattern(6, 5, 3, 2, -1)), 80);
  image_file_test::ExpectDamageIsSafe(DecodePngImage, codec_fixtures::WritePng(PngPattern(4, 3, 0, 16, -1)), 60);
}

}  // namespace
