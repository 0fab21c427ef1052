/*
 * Creates, views, measures and releases BASEIMAGE pixel buffers, and builds constant lookup tables
 * for clamping, YUV conversion and alpha premultiplication. Every Make function sets the image's
 * format first and then goes through AllocateBaseImage, which derives pitch and size from
 * bytesPerPixel. ReleaseBaseImage frees the pixels and zeroes the record. A sub-view points into
 * its source's pixels rather than copying them, so the source must outlive it.
 * StartBaseImageManager and EndBaseImageManager create and release the decoder factory, guarded by
 * a running flag, so the two calls must alternate.
 */
#include "Image/BaseImage.h"

#include <climits>
#include <cstring>

#include "Image/PlatformImageDecoder.h"
#include "Memory.h"

namespace {

int managerRunning = 0;

// Fills pitch and pixels of an image whose format is set.
int AllocateBaseImage(int width, int height, BASEIMAGE* image) {
  // Every field is reset first, so a size check that fails leaves an empty image with null pixels.
  image->pixels = nullptr;
  image->mipCount = 0;
  image->cubeFlag = 0;
  image->width = 0;
  image->height = 0;
  image->pitch = 0;
  if (width <= 0 || height <= 0) return -1;
  // Rows are padded to a multiple of 4 bytes: 3 pixels of 3 bytes give 9, padded to 12.
  const int64_t pitch = (int64_t{width} * image->format.bytesPerPixel + 3) / 4 * 4;
  const int64_t size = pitch * height;
  // The sizes are worked out in 64 bits, and anything above INT_MAX fails before any field is set.
  if (pitch > INT_MAX || size > INT_MAX) return -1;
  image->width = width;
  image->height = height;
  image->pitch = static_cast<int32_t>(pitch);
  image->pixels = TrackedAlloc(static_cast<size_t>(size), __FILE__, __LINE__);
  // When the allocation fails, width, height and pitch stay set but pixels is null.
  return image->pixels ? 0 : -1;
}

// DXT1 blocks take 8 bytes; every other compressed kind takes 16.
int64_t BlockBytes(int kind) { return kind == COLOR_FORMAT_KIND_DXT1 ? 8 : 16; }

// One level of data, and the sum of `count` levels halving from (w, h), each
// side at least 1; levels past 1 x 1 all cost the same.
template <typename LevelSize>
int64_t SumOfLevels(int64_t width, int64_t height, int count, LevelSize levelSize) {
  int64_t total = 0;
  for (int level = 0; level < count; ++level) {
    total += levelSize(width, height);
    // e.g. 4 x 4 at 1 byte with 5 levels: 16, then 4, then 1 at 1 x 1, and the 2 remaining levels
    // add 1 each, for 23.
    if (width == 1 && height == 1) {
      total += levelSize(1, 1) * (count - 1 - level);
      break;
    }
    width = width > 1 ? width / 2 : 1;
    height = height > 1 ? height / 2 : 1;
  }
  return total;
}

constexpr std::array<uint8_t, 1280> MakeClampTable() {
  std::array<uint8_t, 1280> table{};
  // Entries below the offset clamp to 0 and those past 255 clamp to 255.
  for (int i = -ClampTableOffset; i < 1280 - ClampTableOffset; ++i) {
    table[i + ClampTableOffset] = static_cast<uint8_t>(i < 0 ? 0 : i > 255 ? 255 : i);
  }
  return table;
}

constexpr YuvToRgbTableSet MakeYuvToRgbTables() {
  YuvToRgbTableSet tables{};
  for (int i = 0; i < 256; ++i) {
    // Chroma inputs are centred on 128 and luma on 16, so those inputs map to 0.
    tables.vToRed[i] = 26148 * (i - 128);
    tables.uToGreen[i] = 6406 * (128 - i);
    tables.vToGreen[i] = 13320 * (128 - i);
    tables.uToBlue[i] = 33062 * (i - 128);
    tables.luma[i] = 19070 * (i - 16);
  }
  return tables;
}

constexpr std::array<uint8_t, 65536> MakePremultiplyTable() {
  std::array<uint8_t, 65536> table{};
  for (int c = 0; c < 256; ++c) {
    // Index c * 256 + a holds c * a / 255, truncated: c 200 with a 128 gives 100.
    for (int a = 0; a < 256; ++a) table[c * 256 + a] = static_cast<uint8_t>(c * a / 255);
  }
  return table;
}

constexpr std::array<uint8_t, 65536> MakeUnpremultiplyTable() {
  std::array<uint8_t, 65536> table{};
  for (int c = 0; c < 256; ++c) {
    // The column for a = 0 stays 0; larger results are capped, so c 100 with a 50 gives 510,
    // stored as 255.
    for (int a = 1; a < 256; ++a) {
      const int value = c * 255 / a;
      table[c * 256 + a] = static_cast<uint8_t>(value > 255 ? 255 : value);
    }
  }
  return table;
}

}  // namespace

constexpr std::array<uint8_t, 1280> ClampTable = MakeClampTable();
constexpr YuvToRgbTableSet YuvToRgbTables = MakeYuvToRgbTables();
constexpr std::array<uint8_t, 65536> PremultiplyTable = MakePremultiplyTable();
constexpr std::array<uint8_t, 65536> UnpremultiplyTable = MakeUnpremultiplyTable();

int MakeBaseImageARGB8(int width, int height, BASEIMAGE* image) {
  MakeColorFormatARGB8(&image->format);
  return AllocateBaseImage(width, height, image);
}

int MakeBaseImageXRGB8(int width, int height, BASEIMAGE* image) {
  MakeColorFormatXRGB8(&image->format);
  return AllocateBaseImage(width, height, image);
}

int MakeBaseImageRGB8(int width, int height, BASEIMAGE* image) {
  MakeColorFormatRGB8(&image->format);
  return AllocateBaseImage(width, height, image);
}

int MakeBaseImagePAL8(int width, int height, BASEIMAGE* image, int alphaFlag) {
  MakeColorFormatPAL8(&image->format, alphaFlag);
  return AllocateBaseImage(width, height, image);
}

int MakeBaseImageARGBF32(int width, int height, BASEIMAGE* image) {
  // Unlike the other Make functions, this one zeroes the whole record and fills in the float
  // format by hand.
  std::memset(image, 0, sizeof(*image));
  image->format.channelCount = 4;
  image->format.channelBits = 32;
  image->format.floatFlag = 1;
  image->format.bytesPerPixel = 16;
  return AllocateBaseImage(width, height, image);
}

int MakeBaseImageOfFormat(int width, int height, const ColorFormat* format, BASEIMAGE* image) {
  // The copy is skipped when the format is the image's own, since memcpy must not overlap.
  if (format != &image->format) std::memcpy(&image->format, format, sizeof(*format));
  return AllocateBaseImage(width, height, image);
}

int MakeBaseImageSubView(const BASEIMAGE* source, int x1, int y1, int x2, int y2, BASEIMAGE* view) {
  // Rejects an empty or out-of-bounds rectangle, a block-compressed format and a chain of two or
  // more levels.
  if (x1 < 0 || y1 < 0 || x1 >= x2 || y1 >= y2 || x2 > source->width || y2 > source->height ||
      IsBlockCompressed(source->format) || source->mipCount >= 2) {
    return -1;
  }
  BASEIMAGE result = *source;
  result.width = x2 - x1;
  result.height = y2 - y1;
  // The view keeps the source's pitch: x1 = 2 and y1 = 3 at 4 bytes per pixel with a pitch of 256
  // start 8 + 768 = 776 bytes in.
  result.pixels = static_cast<uint8_t*>(source->pixels) +
                  int64_t{x1} * source->format.bytesPerPixel + int64_t{y1} * source->pitch;
  *view = result;
  return 0;
}

int ReleaseBaseImage(BASEIMAGE* image) {
  if (image == nullptr) return 0;
  if (image->pixels) TrackedFree(image->pixels);
  // Zeroing nulls the pixels, so a second release frees nothing.
  std::memset(image, 0, sizeof(*image));
  return 0;
}

int64_t GetBaseImageDataSize(const BASEIMAGE* image) {
  const int kind = image->format.kind;
  if (kind > COLOR_FORMAT_KIND_BC7_SRGB || image->width <= 0 || image->height <= 0) return -1;
  const int levels = image->mipCount >= 2 ? image->mipCount : 1;
  if (kind == COLOR_FORMAT_KIND_UNCOMPRESSED) {
    // A single level counts the row padding held in pitch.
    if (levels == 1) return int64_t{image->pitch} * image->height;
    // Levels past the top are stored without row padding.
    const int64_t bytes = image->format.bytesPerPixel;
    return SumOfLevels(image->width, image->height, levels,
                       [bytes](int64_t w, int64_t h) { return w * bytes * h; });
  }
  // Whole 4 x 4 blocks, the levels halving from the size rounded up to blocks.
  const int64_t blockBytes = BlockBytes(kind);
  const auto blocks = [blockBytes](int64_t w, int64_t h) {
    return (w + 3) / 4 * ((h + 3) / 4) * blockBytes;
  };
  if (levels == 1) return blocks(image->width, image->height);
  // e.g. DXT1 at 10 x 6 rounds up to 12 x 8, which is 3 x 2 blocks of 8 bytes, or 48; the next
  // level, 6 x 4, is 2 x 1 blocks, or 16.
  return SumOfLevels((int64_t{image->width} + 3) / 4 * 4, (int64_t{image->height} + 3) / 4 * 4,
                     levels, blocks);
}

int GetBaseImageMaxPaletteIndex(const BASEIMAGE* image) {
  const ColorFormat& format = image->format;
  // Works only on kind 0 with one byte per pixel; a pixel of 255 ends the scan at once.
  if (format.kind != 0 || format.bytesPerPixel != 1 || image->pixels == nullptr) return -1;
  int highest = 0;
  const auto* row = static_cast<const uint8_t*>(image->pixels);
  for (int y = 0; y < image->height; ++y, row += image->pitch) {
    for (int x = 0; x < image->width; ++x) {
      if (row[x] > highest) {
        highest = row[x];
        if (highest == 255) return highest;
      }
    }
  }
  return highest;
}

int StartBaseImageManager() {
  if (managerRunning) return -1;
  // The flag is set only after the factory has been created.
  if (CreateWicFactory() != 0) return -1;
  managerRunning = 1;
  return 0;
}

int EndBaseImageManager() {
  if (!managerRunning) return -1;
  // When the release fails, the flag stays set.
  if (ReleaseWicFactory() != 0) return -1;
  managerRunning = 0;
  return 0;
}
