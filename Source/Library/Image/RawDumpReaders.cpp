// The library's two raw pixel dumps: "BGRA" (8 or 16 bits per channel behind
// a 16-byte header) and "DBIM" (a BASEIMAGE written field by field, its pixel
// data taken over unchanged).
#include <algorithm>
#include <cstring>

#include "Image/ImageReadSupport.h"
#include "Image/ImageReaders.h"

namespace {

using namespace image_read;

constexpr uint32_t kDepth8 = 0x08080808;
constexpr uint32_t kDepth16 = 0x10101010;

// The colour-format bytes 5 to 35 of a "DBIM" file, in record order.
constexpr size_t kFormatTailBytes = 31;

int ReadBgra(ImageStream* stream, BASEIMAGE* image, int headerOnly) {
  uint8_t header[16];
  if (!ReadExact(stream, header, sizeof(header)) || std::memcmp(header, "BGRA", 4) != 0) return -1;
  const uint32_t depth = Le32(header + 4);
  if (depth != kDepth8 && depth != kDepth16) return -1;
  const int64_t width = static_cast<int32_t>(Le32(header + 8));
  const int64_t height = static_cast<int32_t>(Le32(header + 12));
  if (!SidesAccepted(width, height)) return -1;
  const int64_t pitch = width * 4;
  if (pitch * height > kPixelByteLimit) return -1;
  MakeColorFormatARGB8(&image->format);
  image->width = static_cast<int32_t>(width);
  image->height = static_cast<int32_t>(height);
  image->pitch = static_cast<int32_t>(pitch);
  if (headerOnly != 0) return 0;

  const int64_t storedPixelBytes = depth == kDepth8 ? 4 : 8;
  if (width * height * storedPixelBytes > StreamRemaining(stream)) return -1;
  OwnedBytes pixels(AllocBytes(pitch * height));
  if (!pixels) return -1;
  if (depth == kDepth8) {
    if (!ReadExact(stream, pixels.get(), static_cast<size_t>(pitch * height))) return -1;
  } else {
    // Each channel keeps its high byte.
    OwnedBytes row(AllocBytes(width * 8));
    if (!row) return -1;
    for (int64_t y = 0; y < height; ++y) {
      if (!ReadExact(stream, row.get(), static_cast<size_t>(width * 8))) return -1;
      uint8_t* out = pixels.get() + y * pitch;
      for (int64_t i = 0; i < width * 4; ++i) out[i] = row.get()[2 * i + 1];
    }
  }
  image->pixels = pixels.Release();
  return 0;
}

// The bytes a "DBIM" image's pixels need: every level of every face, as the
// library's own sizes count them.
int64_t DbimNeededBytes(const BASEIMAGE& image) {
  const int faces = image.cubeFlag != 0 ? 6 : 1;
  int64_t perFace = GetBaseImageDataSize(&image);
  if (perFace < 0) return -1;
  if (image.format.kind == COLOR_FORMAT_KIND_UNCOMPRESSED) {
    perFace = std::max(perFace, int64_t{image.pitch} * image.height);
  }
  return faces * perFace;
}

// A packed format fills its 2 to 4 bytes per pixel; a palette format, of any
// depth up to 8 bits (the palette read is 4 x 2^depth bytes), keeps one byte
// per pixel, which the pixel readers take as an index into the 256 entries
// and the converters refuse below 8 bits. Either is taken when its channels
// are where its masks say, so that no reader shifts by more than a pixel holds.
bool DbimPackedFormatAccepted(const ColorFormat& format) {
  const bool palette = format.colorBits <= 8;
  const bool sized = palette ? format.colorBits >= 1 && format.bytesPerPixel == 1
                             : format.bytesPerPixel >= 2 && format.bytesPerPixel <= 4 &&
                                   format.colorBits == 8 * format.bytesPerPixel;
  if (!sized || format.unusedPosition >= 32) return false;
  ColorFormat derived;
  MakeColorFormat(&derived, format.colorBits, format.redMask, format.greenMask, format.blueMask,
                  format.alphaMask);
  return derived.redWidth == format.redWidth && derived.greenWidth == format.greenWidth &&
         derived.blueWidth == format.blueWidth && derived.alphaWidth == format.alphaWidth &&
         derived.redPosition == format.redPosition &&
         derived.greenPosition == format.greenPosition &&
         derived.bluePosition == format.bluePosition &&
         derived.alphaPosition == format.alphaPosition;
}

bool DbimGeometryAccepted(const BASEIMAGE& image) {
  const ColorFormat& format = image.format;
  if (!SidesAccepted(image.width, image.height) || format.kind > COLOR_FORMAT_KIND_BC7_SRGB) {
    return false;
  }
  // Longer chains than the halvings down to 1 x 1 hold nothing more.
  int longest = 1;
  for (int64_t side = std::max(image.width, image.height); side > 1; side /= 2) ++longest;
  if (image.mipCount < 0 || image.mipCount > longest || image.cubeFlag < 0) return false;
  if (format.kind != COLOR_FORMAT_KIND_UNCOMPRESSED) return true;
  if (format.channelCount != 0 && format.channelBits != 0) {
    const bool knownBits = format.channelBits == 8 || format.channelBits == 16 || format.channelBits == 32;
    if (format.channelCount > 4 || !knownBits ||
        format.bytesPerPixel != format.channelCount * format.channelBits / 8) {
      return false;
    }
  } else if (!DbimPackedFormatAccepted(format)) {
    return false;
  }
  return int64_t{image.pitch} >= int64_t{image.width} * format.bytesPerPixel;
}

int ReadDbim(ImageStream* stream, BASEIMAGE* image, int headerOnly) {
  uint8_t magic[4];
  if (!ReadExact(stream, magic, sizeof(magic)) || std::memcmp(magic, "DBIM", 4) != 0) return -1;
  std::memset(image, 0, sizeof(*image));
  uint8_t fields[37];
  if (!ReadExact(stream, fields, sizeof(fields))) return -1;
  image->width = static_cast<int32_t>(Le32(fields + 0));
  image->height = static_cast<int32_t>(Le32(fields + 4));
  image->pitch = static_cast<int32_t>(Le32(fields + 8));
  image->mipCount = static_cast<int32_t>(Le32(fields + 12));
  image->cubeFlag = static_cast<int32_t>(Le32(fields + 16));
  const int64_t dataOffset = Le32(fields + 20);
  const uint64_t dataSize = Le64(fields + 24);
  ColorFormat& format = image->format;
  format.kind = fields[32];
  format.channelCount = fields[33];
  format.channelBits = fields[34];
  format.floatFlag = fields[35];
  format.bytesPerPixel = fields[36];
  const bool packed = format.kind == COLOR_FORMAT_KIND_UNCOMPRESSED &&
                      (format.channelCount == 0 || format.channelBits == 0);
  if (packed) {
    uint8_t tail[kFormatTailBytes];
    if (!ReadExact(stream, tail, sizeof(tail))) return -1;
    format.colorBits = tail[0];
    format.unusedPosition = tail[1];
    format.unusedWidth = tail[2];
    format.redWidth = tail[3];
    format.greenWidth = tail[4];
    format.blueWidth = tail[5];
    format.alphaWidth = tail[6];
    format.redPosition = tail[7];
    format.greenPosition = tail[8];
    format.bluePosition = tail[9];
    format.alphaPosition = tail[10];
    format.redMask = Le32(tail + 11);
    format.greenMask = Le32(tail + 15);
    format.blueMask = Le32(tail + 19);
    format.alphaMask = Le32(tail + 23);
    format.unusedMask = Le32(tail + 27);
    if (format.colorBits <= 8) {
      uint8_t index[4];
      if (!ReadExact(stream, index, sizeof(index))) return -1;
      format.maxPaletteIndex = static_cast<int32_t>(Le32(index));
      if (format.maxPaletteIndex < 0 || format.maxPaletteIndex > 255) return -1;
      if (!ReadExact(stream, format.palette, size_t{4} << format.colorBits)) return -1;
    }
  }
  if (!DbimGeometryAccepted(*image)) return -1;
  const int64_t needed = DbimNeededBytes(*image);
  if (needed < 0 || dataSize < static_cast<uint64_t>(needed) ||
      dataSize > static_cast<uint64_t>(kPixelByteLimit)) {
    return -1;
  }
  if (headerOnly != 0) return 0;
  const auto bytes = static_cast<int64_t>(dataSize);
  if (!SeekTo(stream, dataOffset) || bytes > StreamRemaining(stream)) return -1;
  OwnedBytes pixels(AllocBytes(bytes));
  if (!pixels || !ReadExact(stream, pixels.get(), static_cast<size_t>(bytes))) return -1;
  image->pixels = pixels.Release();
  return 0;
}

}  // namespace

int ReadBgraImage(ImageStream* stream, BASEIMAGE* image, int headerOnly) {
  return ClearOnFailure(ReadBgra(stream, image, headerOnly), image);
}

int ReadDbimImage(ImageStream* stream, BASEIMAGE* image, int headerOnly) {
  return ClearOnFailure(ReadDbim(stream, image, headerOnly), image);
}
