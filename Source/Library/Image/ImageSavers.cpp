// The image savers. Files are written through the platform's replacing
// writer: under a temporary name of its own, moved over the target once every
// byte is on the disk.
#include "Image/ImageSavers.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Image/BaseImageOps.h"
#include "Image/BlockDecode.h"
#include "Image/ImageCodecs.h"
#include "Image/ImageReadSupport.h"
#include "Log.h"
#include "Memory.h"
#include "Windows/PlatformFile.h"
#include "platform/Paths.h"
#include "platform/ReplacingWrite.h"

namespace {

using image_read::OwnedBytes;
using image_read::RoundUp4;

// Logs the message and returns -1, so error paths can return its result directly.
int LogAndFail(const char16_t* text) {
  LogAddUtf16(text);
  return -1;
}

// Writes little-endian, the byte order of BMP and DDS headers.
void Put16(std::vector<uint8_t>* bytes, uint32_t value) {
  bytes->push_back(static_cast<uint8_t>(value));
  bytes->push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(std::vector<uint8_t>* bytes, uint32_t value) {
  Put16(bytes, value & 0xFFFF);
  Put16(bytes, value >> 16);
}

// ---- BMP ----

constexpr uint32_t kBmpFileHeaderBytes = 14;
// A 40-byte info header, followed for palette images only by 256 entries of 4 bytes.
constexpr uint32_t kBmpInfoBytes = 40;
constexpr uint32_t kBmpPaletteBytes = 1024;

// Only the colour masks are compared; the alpha mask is not checked.
bool HasMasks(const ColorFormat& format, uint32_t red, uint32_t green, uint32_t blue) {
  return format.redMask == red && format.greenMask == green && format.blueMask == blue;
}

// A channel of a 16-bit pixel as 8 bits: its bits at the top of the byte.
uint8_t Narrow16BitChannel(uint32_t value, uint32_t mask, int position, int width) {
  // A channel missing from the format reads as 0.
  if (width == 0) return 0;
  const uint32_t channel = (value & mask) >> position;
  // For example, a 5-bit value of 31 becomes 31<<3 = 248, and a 10-bit value keeps its top 8 bits
  // (>>2).
  return static_cast<uint8_t>(width >= 8 ? channel >> (width - 8) : channel << (8 - width));
}

// The image's rows bottom-up as 24-bit rows of the given stride.
void FillBmp24Rows(BASEIMAGE* image, int64_t stride, uint8_t* rows) {
  const ColorFormat format = image->format;
  const int bytes = format.bytesPerPixel;
  for (int64_t y = 0; y < image->height; ++y) {
    const uint8_t* in = static_cast<const uint8_t*>(image->pixels) + y * image->pitch;
    // Row y goes to row height-1-y, since BMP rows run bottom-up. With height 100, the image's
    // first row is the file's last.
    uint8_t* out = rows + (image->height - 1 - y) * stride;
    // The padding after width*3 bytes is zeroed. For example, width 5 gives 15 pixel bytes in a
    // 16-byte stride, so one zero byte.
    std::memset(out + int64_t{image->width} * 3, 0, static_cast<size_t>(stride - int64_t{image->width} * 3));
    for (int x = 0; x < image->width; ++x, in += bytes, out += 3) {
      // 32 bits with red in the lowest byte: the bytes are swapped into the blue, green, red order
      // BMP stores.
      if (bytes == 4 && HasMasks(format, 0xFF, 0xFF00, 0xFF0000)) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
      } else if ((bytes == 4 || bytes == 3) && HasMasks(format, 0xFF0000, 0xFF00, 0xFF)) {
        std::memcpy(out, in, 3);
      } else if (bytes == 2) {
        // A 16-bit pixel is read little-endian, and each channel is widened using its own mask,
        // position and width.
        const uint32_t value = in[0] | (in[1] << 8);
        out[0] = Narrow16BitChannel(value, format.blueMask, format.bluePosition, format.blueWidth);
        out[1] = Narrow16BitChannel(value, format.greenMask, format.greenPosition, format.greenWidth);
        out[2] = Narrow16BitChannel(value, format.redMask, format.redPosition, format.redWidth);
      } else {
        int red = 0, green = 0, blue = 0;
        // Any other layout goes through the generic pixel getter, one call per pixel.
        GetBaseImagePixel(image, x, static_cast<int>(y), &red, &green, &blue, nullptr);
        out[0] = static_cast<uint8_t>(blue);
        out[1] = static_cast<uint8_t>(green);
        out[2] = static_cast<uint8_t>(red);
      }
    }
  }
}

// ---- DDS ----

constexpr uint32_t kDdsFlags = 0x100F;
// Added to the header flags only when two or more levels are written.
constexpr uint32_t kDdsFlagMipCount = 0x20000;
constexpr uint32_t kDdsPixelFourCc = 0x4;
constexpr uint32_t kDdsPixelRgb = 0x40;
constexpr uint32_t kDdsPixelAlpha = 0x1;
constexpr uint32_t kDdsCapsTexture = 0x1000;
constexpr uint32_t kDdsCapsMipMapped = 0x401008;
constexpr uint32_t kDdsCapsAlpha = 0x2;
// Written in the second caps field for a cube map, and 0 otherwise.
constexpr uint32_t kDdsCaps2Cube = 0xFE00;

struct DdsPixelFormat {
  uint32_t flags = 0;
  uint32_t fourCc = 0;
  uint32_t bits = 0;
  uint32_t masks[4] = {0, 0, 0, 0};
  // Set for packed formats with alpha; it adds the alpha pixel flag and the alpha caps bit.
  bool packedAlpha = false;
};

// Maps 1, 2 and 4 channels to table rows 0, 1 and 2; any other count gives -1.
int IndexOfChannelCount(int count) { return count == 1 ? 0 : count == 2 ? 1 : count == 4 ? 2 : -1; }

// The pixel format of the file; -1 for a format it cannot describe.
int DescribeDdsFormat(const ColorFormat& format, DdsPixelFormat* out) {
  // Block-compressed images are refused.
  if (format.kind != COLOR_FORMAT_KIND_UNCOMPRESSED) return -1;
  const int count = format.channelCount;
  // A per-channel format is one with both a channel count and channel bits set.
  if (count != 0 && format.channelBits != 0) {
    const int index = IndexOfChannelCount(count);
    // A float format needs 1, 2 or 4 channels of 16 or 32 bits; each such case is written as a
    // FourCC code, with the masks left at zero.
    if (format.floatFlag != 0) {
      if (index < 0) return LogAndFail(u"ＤＤＳセーブエラー：非対応のfloat型チャンネル数です\n");
      if (format.channelBits != 16 && format.channelBits != 32) {
        return LogAndFail(u"ＤＤＳセーブエラー：非対応のfloat型ビット数です\n");
      }
      static constexpr uint32_t kHalf[] = {111, 112, 113};
      static constexpr uint32_t kSingle[] = {114, 115, 116};
      out->flags = kDdsPixelFourCc;
      out->fourCc = format.channelBits == 16 ? kHalf[index] : kSingle[index];
      return 0;
    }
    // 16-bit integer channels also need 1, 2 or 4 channels and are written as a FourCC code.
    if (format.channelBits == 16) {
      if (index < 0) {
        return LogAndFail(u"ＤＤＳセーブエラー：非対応の整数型1チャンネル16ビットの型チャンネル数です\n");
      }
      static constexpr uint32_t kInteger[] = {81, 34, 36};
      out->flags = kDdsPixelFourCc;
      out->fourCc = kInteger[index];
      return 0;
    }
    // Otherwise only 8-bit channels are written, as RGB masks, and here 3 channels are allowed
    // too. For example, 3 channels give 24 bits with masks 0xFF, 0xFF00, 0xFF0000 and no alpha.
    if (format.channelBits != 8 || count > 4) return -1;
    // Bytes red, green, blue, alpha from the lowest. Two channels keep the
    // masks the reader takes back as two channels.
    static constexpr uint32_t kMasks[4][4] = {{0xFF, 0, 0, 0},
                                              {0xFF00, 0xFF, 0, 0},
                                              {0xFF, 0xFF00, 0xFF0000, 0},
                                              {0xFF, 0xFF00, 0xFF0000, 0xFF000000}};
    out->flags = kDdsPixelRgb;
    out->bits = 8 * static_cast<uint32_t>(count);
    std::memcpy(out->masks, kMasks[count - 1], sizeof(out->masks));
    return 0;
  }
  // Packed formats; a palette format's masks describe its entries, not its pixels.
  const int bits = format.colorBits;
  // The bits must be 8, 16, 24 or 32 and equal bytesPerPixel*8, so 24 bits in 4 bytes is refused.
  if ((bits != 8 && bits != 16 && bits != 24 && bits != 32) || format.bytesPerPixel * 8 != bits) {
    return -1;
  }
  // Every mask must fit in the pixel: with 16 bits the limit is 0x10000, so a mask of 0xFF0000 is
  // refused.
  const uint64_t limit = uint64_t{1} << bits;
  if (format.redMask >= limit || format.greenMask >= limit || format.blueMask >= limit ||
      format.alphaMask >= limit) {
    return -1;
  }
  out->packedAlpha = format.alphaWidth != 0;
  out->flags = kDdsPixelRgb | (out->packedAlpha ? kDdsPixelAlpha : 0);
  out->bits = static_cast<uint32_t>(bits);
  out->masks[0] = format.redMask;
  out->masks[1] = format.greenMask;
  out->masks[2] = format.blueMask;
  out->masks[3] = format.alphaMask;
  return 0;
}

std::vector<uint8_t> DdsHeader(const BASEIMAGE& first, const DdsPixelFormat& pixel, bool cube,
                               int levels) {
  std::vector<uint8_t> bytes = {'D', 'D', 'S', ' '};
  Put32(&bytes, 124);
  // The mip-count flag is set only for two or more levels.
  Put32(&bytes, levels >= 2 ? kDdsFlags | kDdsFlagMipCount : kDdsFlags);
  Put32(&bytes, static_cast<uint32_t>(first.height));
  Put32(&bytes, static_cast<uint32_t>(first.width));
  // The pitch field is width times bytes per pixel, the row length the writer uses, not the
  // image's own pitch.
  Put32(&bytes, static_cast<uint32_t>(first.width) * first.format.bytesPerPixel);
  Put32(&bytes, 0);
  Put32(&bytes, levels >= 2 ? static_cast<uint32_t>(levels) : 0);
  // 44 reserved zero bytes.
  bytes.resize(bytes.size() + 44, 0);
  // Start of the 32-byte pixel-format block.
  Put32(&bytes, 32);
  Put32(&bytes, pixel.flags);
  Put32(&bytes, pixel.fourCc);
  Put32(&bytes, pixel.bits);
  for (const uint32_t mask : pixel.masks) Put32(&bytes, mask);
  Put32(&bytes, (levels >= 2 ? kDdsCapsMipMapped : kDdsCapsTexture) | (pixel.packedAlpha ? kDdsCapsAlpha : 0));
  Put32(&bytes, cube ? kDdsCaps2Cube : 0);
  // The third and fourth caps fields and the final reserved field, all zero.
  bytes.resize(bytes.size() + 12, 0);
  return bytes;
}

}  // namespace

int SaveBaseImageAsBMP(const char16_t* path, BASEIMAGE* source) {
  if (path == nullptr || source == nullptr) return -1;
  // A block-compressed image is decoded into a copy: the caller's stays as it is.
  BASEIMAGE decoded = *source;
  // A failed decode returns before the guard below exists.
  if (DecodeDXTBaseImage(&decoded, 0) != 0) return -1;
  struct DecodedPixels {
    BASEIMAGE* image;
    const void* original;
    ~DecodedPixels() {
      // The copy is released only when decoding gave it a buffer of its own; pixels equal to the
      // source's belong to the caller.
      if (image->pixels != original) ReleaseBaseImage(image);
    }
  } owner{&decoded, source->pixels};
  BASEIMAGE* image = &decoded;
  // Checked on the decoded copy, so an image without pixels or with a non-positive side is refused
  // after decoding.
  if (image->pixels == nullptr || image->width <= 0 || image->height <= 0) return -1;
  const ColorFormat& format = image->format;
  // 8 bits with no channel count is a palette image and is written with its palette. Every other
  // accepted depth is written as 24 bits.
  const bool palette = format.colorBits == 8 && format.channelCount == 0;
  // Per-channel, float and 4-bit images have no form in this writer: nothing
  // is written and an earlier file stays. Nothing saved is no success.
  if (!palette && format.colorBits != 16 && format.colorBits != 24 && format.colorBits != 32) {
    return -1;
  }
  // Rows are rounded up to 4 bytes. A 10-pixel palette row takes 12 bytes; a 10-pixel 24-bit row
  // takes 32.
  const int64_t stride = RoundUp4(int64_t{image->width} * (palette ? 1 : 3));
  const uint32_t dataOffset = kBmpFileHeaderBytes + kBmpInfoBytes + (palette ? kBmpPaletteBytes : 0);
  // A 24-bit 10x10 image gives 54 + 32*10 = 374 bytes. A size above UINT32_MAX does not fit the
  // header field, so it is refused.
  const int64_t fileSize = dataOffset + stride * image->height;
  if (fileSize > UINT32_MAX) return -1;

  // One zeroed block holds the info header and the palette, so every field not written below stays
  // zero.
  OwnedBytes info(static_cast<uint8_t*>(TrackedCalloc(kBmpInfoBytes + kBmpPaletteBytes, __FILE__, __LINE__)));
  if (!info) return LogAndFail(u"BITMAPINFO構造体用メモリの確保に失敗しました\n");
  std::vector<uint8_t> header = {'B', 'M'};
  Put32(&header, static_cast<uint32_t>(fileSize));
  Put32(&header, 0);
  Put32(&header, dataOffset);
  std::vector<uint8_t> infoHeader;
  Put32(&infoHeader, kBmpInfoBytes);
  Put32(&infoHeader, static_cast<uint32_t>(image->width));
  // A positive height marks bottom-up rows, which is how the rows below are laid out.
  Put32(&infoHeader, static_cast<uint32_t>(image->height));
  Put16(&infoHeader, 1);
  Put16(&infoHeader, palette ? 8 : 24);
  std::memcpy(info.get(), infoHeader.data(), infoHeader.size());
  if (palette) {
    // All 256 entries are written, whatever the image uses, each with a zero fourth byte.
    for (int i = 0; i < 256; ++i) {
      const PaletteEntry& entry = format.palette[i];
      const uint8_t stored[4] = {entry.blue, entry.green, entry.red, 0};
      std::memcpy(info.get() + kBmpInfoBytes + 4 * i, stored, sizeof(stored));
    }
  }

  // AllocBytes also refuses a row area above kPixelByteLimit, and that is logged as an allocation
  // failure.
  OwnedBytes rows(image_read::AllocBytes(stride * image->height));
  if (!rows) return LogAndFail(u"グラフィック保存用メモリの確保に失敗しました\n");
  if (palette) {
    for (int64_t y = 0; y < image->height; ++y) {
      uint8_t* out = rows.get() + (image->height - 1 - y) * stride;
      // Palette rows are copied as index bytes, bottom row first, with their padding zeroed.
      std::memcpy(out, static_cast<const uint8_t*>(image->pixels) + y * image->pitch, static_cast<size_t>(image->width));
      std::memset(out + image->width, 0, static_cast<size_t>(stride - image->width));
    }
  } else {
    FillBmp24Rows(image, stride, rows.get());
  }

  // A file that cannot be made, written or put in the name's place is a file
  // that could not be opened as far as the caller knows.
  platform::ReplacingWriter file(platform::Utf16ToUtf8(path));
  // The single results of these writes are not looked at; success is taken from Commit alone.
  file.Write(header.data(), header.size());
  // Only the palette part that exists is written, which matches dataOffset.
  file.Write(info.get(), kBmpInfoBytes + (palette ? kBmpPaletteBytes : 0));
  file.Write(rows.get(), static_cast<size_t>(stride * image->height));
  return file.Commit() ? 0 : LogAndFail(u"ＢＭＰセーブ用ファイルのオープンに失敗しました\n");
}

int SaveBaseImageAsDDS(const char16_t* path, BASEIMAGE* images, int cubeFlag, int mipCount) {
  if (path == nullptr || images == nullptr) return -1;
  const BASEIMAGE& first = images[0];
  DdsPixelFormat pixel;
  // The first image's format decides the file's pixel format. The rest must share its byte size
  // and kind.
  if (DescribeDdsFormat(first.format, &pixel) != 0) return -1;
  // Images are laid out face by face, each face holding all its levels, at index
  // face*levels+level.
  const int faces = cubeFlag != 0 ? 6 : 1;
  // A mipCount below 2 means a single level.
  const int levels = mipCount >= 2 ? mipCount : 1;
  const int64_t bytesPerPixel = first.format.bytesPerPixel;
  // Every image must be its level's size, in the first image's layout.
  for (int face = 0; face < faces; ++face) {
    int64_t width = first.width;
    int64_t height = first.height;
    for (int level = 0; level < levels; ++level) {
      const BASEIMAGE& image = images[face * levels + level];
      if (image.pixels == nullptr || image.width != width || image.height != height || width <= 0 ||
          height <= 0 || image.format.bytesPerPixel != bytesPerPixel ||
          image.format.kind != first.format.kind || image.pitch < width * bytesPerPixel) {
        return -1;
      }
      // Each level halves each side down to 1: 8x2 runs 8x2, 4x1, 2x1, 1x1.
      width = width > 1 ? width / 2 : 1;
      height = height > 1 ? height / 2 : 1;
    }
  }
  // The header is built only after every image has passed, so a bad set writes nothing.
  const std::vector<uint8_t> header = DdsHeader(first, pixel, cubeFlag != 0, levels);
  platform::ReplacingWriter file(platform::Utf16ToUtf8(path));
  file.Write(header.data(), header.size());
  // Written in the same face-major order as the check above.
  for (int i = 0; i < faces * levels; ++i) {
    const BASEIMAGE& image = images[i];
    for (int y = 0; y < image.height; ++y) {
      // Each row is written without its pitch padding, so rows in the file are tightly packed.
      file.Write(static_cast<const uint8_t*>(image.pixels) + static_cast<int64_t>(y) * image.pitch,
                 static_cast<size_t>(image.width * bytesPerPixel));
    }
  }
  return file.Commit() ? 0 : LogAndFail(u"ＤＤＳセーブ用ファイルのオープンに失敗しました\n");
}

// The last argument is not used.
int SaveBaseImageAsJPEG(const char16_t* path, BASEIMAGE* image, int quality, int) {
  // The codec writes under the temporary name itself.
  return WriteJpegFile(path, nullptr, image, quality, 0);
}

// The compression level is passed through unchanged.
int SaveBaseImageAsPNG(const char16_t* path, BASEIMAGE* image, int compressionLevel) {
  return WritePngFile(path, nullptr, image, compressionLevel);
}
