// The DDS reader: the pixel data stay as stored (block-compressed data
// compressed, packed and per-channel data in their layout) with the mip-level
// count and the cube-map flag, ready for a texture upload.
#include <algorithm>
#include <cstring>

#include "Image/ImageReadSupport.h"
#include "Image/ImageReaders.h"

namespace {

using namespace image_read;

// The size field at file offset 4 must equal this; the rest of the header is this size less the 4
// bytes of that field.
constexpr uint32_t kHeaderSize = 124;
constexpr uint32_t kHeaderFlagPitch = 0x8;
constexpr uint32_t kHeaderFlagMipCount = 0x20000;
constexpr uint32_t kPixelFlagFourCc = 0x4;
constexpr uint32_t kPixelFlagRgb = 0x40;
constexpr uint32_t kCapsComplex = 0x8;
constexpr uint32_t kCapsMipMap = 0x400000;
constexpr uint32_t kCaps2CubeMap = 0x200;
constexpr uint32_t kCaps2AllFaces = 0xFC00;
// These are format codes read from the first word of the 20-byte extended header, and they are the
// only extended formats the reader accepts.
constexpr uint32_t kDxgiBc7 = 98;
constexpr uint32_t kDxgiBc7Srgb = 99;

// Packs four characters with the first in the low byte, so the result compares directly with the
// word Le32 reads from the fourCC field.
constexpr uint32_t FourCc(const char (&code)[5]) {
  return uint32_t{static_cast<uint8_t>(code[0])} | (uint32_t{static_cast<uint8_t>(code[1])} << 8) |
         (uint32_t{static_cast<uint8_t>(code[2])} << 16) |
         (uint32_t{static_cast<uint8_t>(code[3])} << 24);
}

// A Direct3D 9 format code: packed (bit count and masks) or per-channel.
struct D3d9Format {
  // Compared with the header's fourCC word. A row with channels 0 is packed and uses bits and the
  // masks; any other row uses only channels, channelBits and isFloat.
  uint32_t code;
  int bits;
  uint32_t red, green, blue, alpha;
  int channels;
  int channelBits;
  int isFloat;
};

// ChooseFormat searches this table in order, and only when the pixel flags hold the fourCC bit
// alone. Each row goes unchanged into MakeColorFormat, so {36, 0, ..., 4, 16, 0} gives four 16-bit
// integer channels.
constexpr D3d9Format kD3d9Formats[] = {
    {20, 24, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
    {21, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0, 0, 0},
    {22, 32, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
    {23, 16, 0xF800, 0x7E0, 0x1F, 0, 0, 0, 0},
    {24, 16, 0x7C00, 0x3E0, 0x1F, 0, 0, 0, 0},
    {25, 16, 0x7C00, 0x3E0, 0x1F, 0x8000, 0, 0, 0},
    {26, 16, 0xF00, 0xF0, 0xF, 0xF000, 0, 0, 0},
    {27, 8, 0xE0, 0x1C, 0x3, 0, 0, 0, 0},
    {29, 16, 0xE0, 0x1C, 0x3, 0xFF00, 0, 0, 0},
    {30, 16, 0xF00, 0xF0, 0xF, 0, 0, 0, 0},
    {31, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000, 0, 0, 0},
    {32, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 0, 0, 0},
    {33, 32, 0xFF, 0xFF00, 0xFF0000, 0, 0, 0, 0},
    {34, 0, 0, 0, 0, 0, 2, 16, 0},
    {35, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000, 0, 0, 0},
    {36, 0, 0, 0, 0, 0, 4, 16, 0},
    {81, 0, 0, 0, 0, 0, 1, 16, 0},
    {111, 0, 0, 0, 0, 0, 1, 16, 1},
    {112, 0, 0, 0, 0, 0, 2, 16, 1},
    {113, 0, 0, 0, 0, 0, 4, 16, 1},
    {114, 0, 0, 0, 0, 0, 1, 32, 1},
    {115, 0, 0, 0, 0, 0, 2, 32, 1},
    {116, 0, 0, 0, 0, 0, 4, 32, 1},
};

struct DdsHeader {
  uint32_t flags, height, width, pitch, mipMapCount;
  uint32_t pixelFlags, fourCc, rgbBits, masks[4];
  uint32_t caps, caps2;
};

// Offsets here are 8 less than file offsets: width at rest + 8 is file offset 16, and the word at
// rest + 16 is skipped.
DdsHeader ParseHeader(const uint8_t* rest) {
  // `rest` starts at file offset 8, right after the size field.
  DdsHeader header;
  header.flags = Le32(rest + 0);
  header.height = Le32(rest + 4);
  header.width = Le32(rest + 8);
  header.pitch = Le32(rest + 12);
  header.mipMapCount = Le32(rest + 20);
  header.pixelFlags = Le32(rest + 72);
  header.fourCc = Le32(rest + 76);
  header.rgbBits = Le32(rest + 80);
  for (int i = 0; i < 4; ++i) header.masks[i] = Le32(rest + 84 + 4 * i);
  header.caps = Le32(rest + 100);
  header.caps2 = Le32(rest + 104);
  return header;
}

// Starts from the ARGB8 record so every field is set, then sets the kind and clears the channel
// fields. Colour bits are bits per pixel of block data: 8 bytes per 16 pixels gives 4 for DXT1,
// and 16 bytes gives 8.
void MakeBlockFormat(int kind, ColorFormat* format) {
  MakeColorFormatARGB8(format);
  format->kind = static_cast<uint8_t>(kind);
  format->channelCount = 0;
  format->channelBits = 0;
  format->floatFlag = 0;
  format->colorBits = kind == COLOR_FORMAT_KIND_DXT1 ? 4 : 8;
}

// The pixel format, first match wins; false for a format this reader does not know.
bool ChooseFormat(ImageStream* stream, const DdsHeader& header, ColorFormat* format) {
  // Only a flag word holding the fourCC bit alone reaches the table. A code not in the table falls
  // through to the DX10 and DXT tests, since the fourCC bit is still set.
  if (header.pixelFlags == kPixelFlagFourCc) {
    for (const D3d9Format& entry : kD3d9Formats) {
      if (entry.code != header.fourCc) continue;
      MakeColorFormat(format, entry.bits, entry.red, entry.green, entry.blue, entry.alpha,
                      entry.channels, entry.channelBits, entry.isFloat);
      return true;
    }
  }
  if ((header.pixelFlags & kPixelFlagFourCc) != 0) {
    if (header.fourCc == FourCc("DX10")) {
      // The extended header directly follows the main header, so it is consumed here, before the
      // pixel data. A DX10 file with any format but the two BC7 codes is rejected.
      uint8_t extended[20];
      if (!ReadExact(stream, extended, sizeof(extended))) return false;
      const uint32_t dxgi = Le32(extended);
      if (dxgi == kDxgiBc7 || dxgi == kDxgiBc7Srgb) {
        MakeBlockFormat(dxgi == kDxgiBc7 ? COLOR_FORMAT_KIND_BC7 : COLOR_FORMAT_KIND_BC7_SRGB, format);
        return true;
      }
      return false;
    }
    static constexpr uint32_t kDxtCodes[] = {FourCc("DXT1"), FourCc("DXT2"), FourCc("DXT3"),
                                             FourCc("DXT4"), FourCc("DXT5")};
    for (int i = 0; i < 5; ++i) {
      if (header.fourCc != kDxtCodes[i]) continue;
      // The codes are listed in kind order, so "DXT5" at index 4 gives kind DXT1 + 4.
      MakeBlockFormat(COLOR_FORMAT_KIND_DXT1 + i, format);
      return true;
    }
  }
  if ((header.pixelFlags & kPixelFlagRgb) == 0) return false;
  const uint32_t* masks = header.masks;
  // An 8-bit word with red mask 0xFF becomes one 8-bit channel, and a 16-bit word with red 0xFF00
  // and green 0xFF becomes two 8-bit channels, rather than packed masks.
  if (header.rgbBits == 8 && masks[0] == 0xFF) {
    MakeColorFormat(format, 0, 0, 0, 0, 0, 1, 8, 0);
  } else if (header.rgbBits == 16 && masks[0] == 0xFF00 && masks[1] == 0xFF) {
    MakeColorFormat(format, 0, 0, 0, 0, 0, 2, 8, 0);
  } else if (header.rgbBits == 8 || header.rgbBits == 16 || header.rgbBits == 24 ||
             header.rgbBits == 32) {
    MakeColorFormat(format, static_cast<int>(header.rgbBits), masks[0], masks[1], masks[2], masks[3]);
  } else {
    return false;
  }
  return true;
}

int64_t Half(int64_t side) { return side > 1 ? side / 2 : 1; }

// Block-compressed data of every level and face, read in one go.
uint8_t* ReadBlocks(ImageStream* stream, const ColorFormat& format, int64_t width, int64_t height,
                    int levels, int faces) {
  const int64_t blockBytes = format.kind == COLOR_FORMAT_KIND_DXT1 ? 8 : 16;
  const auto levelBytes = [blockBytes](int64_t w, int64_t h) {
    // Counts whole 4 x 4 blocks, rounding each side up: a 5 x 3 level is 2 x 1 blocks, which is 32
    // bytes at 16 bytes a block.
    return (w + 3) / 4 * ((h + 3) / 4) * blockBytes;
  };
  int64_t bytes = 0;
  if (levels < 2) {
    bytes = levelBytes(width, height);
  } else {
    // Sides are rounded up to 4, then halved: width 5 runs 8, 4, 2, 1. levelBytes then rounds each
    // level to whole blocks again.
    int64_t w = RoundUp4(width);
    int64_t h = RoundUp4(height);
    for (int level = 0; level < levels; ++level, w = Half(w), h = Half(h)) bytes += levelBytes(w, h);
  }
  bytes *= faces;
  if (bytes > StreamRemaining(stream)) return nullptr;
  OwnedBytes data(AllocBytes(bytes));
  if (!data || !ReadExact(stream, data.get(), static_cast<size_t>(bytes))) return nullptr;
  return data.Release();
}

int ReadDds(ImageStream* stream, BASEIMAGE* image, int headerOnly) {
  uint8_t start[8];
  if (!ReadExact(stream, start, sizeof(start))) return -1;
  if (start[0] != 'D' || start[1] != 'D' || start[2] != 'S') return -1;
  // Other header sizes would leave fields unread or run past the record.
  if (Le32(start + 4) != kHeaderSize) return -1;
  uint8_t rest[kHeaderSize - 4];
  if (!ReadExact(stream, rest, sizeof(rest))) return -1;
  const DdsHeader header = ParseHeader(rest);
  ColorFormat& format = image->format;
  if (!ChooseFormat(stream, header, &format)) return -1;
  if (!SidesAccepted(header.width, header.height)) return -1;
  const int64_t width = header.width;
  const int64_t height = header.height;

  int levels = 0;
  // A level count is taken only when the count flag and both the mip-map and complex caps bits are
  // set; otherwise levels stay 0 and one image is read.
  if ((header.flags & kHeaderFlagMipCount) != 0 && (header.caps & kCapsMipMap) != 0 &&
      (header.caps & kCapsComplex) != 0) {
    // No chain is longer than the halvings down to 1 x 1.
    int longest = 1;
    // For a longest side of 100 this counts 100, 50, 25, 12, 6, 3 and 1, so a larger count in the
    // file is cut to 7.
    for (int64_t side = std::max(width, height); side > 1; side /= 2) ++longest;
    levels = static_cast<int>(std::min<uint32_t>(header.mipMapCount, static_cast<uint32_t>(longest)));
  }
  // A cube map needs the cube bit and all six face bits; a file with only some faces is read as
  // one image.
  const bool cube = (header.caps2 & kCaps2CubeMap) != 0 && (header.caps2 & kCaps2AllFaces) == kCaps2AllFaces;
  const int faces = cube ? 6 : 1;
  image->width = static_cast<int32_t>(width);
  image->height = static_cast<int32_t>(height);
  image->mipCount = levels;
  image->cubeFlag = cube ? 6 : 0;
  image->pitch = 0;

  // Block data keep pitch 0. With headerOnly the call ends once format, sides, levels and cube
  // flag are set.
  if (IsBlockCompressed(format)) {
    if (headerOnly != 0) return 0;
    image->pixels = ReadBlocks(stream, format, width, height, levels, faces);
    return image->pixels != nullptr ? 0 : -1;
  }

  const int64_t bytesPerPixel = format.bytesPerPixel;
  const int64_t packedRow = width * bytesPerPixel;
  // The header pitch is used only when its flag is set. It may include row padding but must never
  // be shorter than the packed row.
  const int64_t pitch = (header.flags & kHeaderFlagPitch) != 0 ? header.pitch : packedRow;
  if (bytesPerPixel == 0 || pitch < packedRow) return -1;
  if (headerOnly != 0) return 0;

  if (levels < 2) {
    // One level per face with rows kept as stored, padding included, which is why the image gets
    // the file pitch here.
    const int64_t bytes = faces * pitch * height;
    if (bytes > StreamRemaining(stream)) return -1;
    OwnedBytes data(AllocBytes(bytes));
    if (!data || !ReadExact(stream, data.get(), static_cast<size_t>(bytes))) return -1;
    image->pitch = static_cast<int32_t>(pitch);
    image->pixels = data.Release();
    return 0;
  }

  // Levels are stored without row padding, each face's levels together. A
  // single image keeps the levels the file holds; a cube map needs them all.
  const int64_t remaining = StreamRemaining(stream);
  int64_t faceBytes = 0;
  int levelsHeld = 0;
  for (int64_t level = 0, w = width, h = height; level < levels; ++level, w = Half(w), h = Half(h)) {
    const int64_t bytes = w * bytesPerPixel * h;
    // Only a single image may stop early, at the first level that no longer fits. For 4 x 4 pixels
    // of 4 bytes and 3 levels, a face takes 64 + 16 + 4 = 84 bytes.
    if (faces == 1 && faceBytes + bytes > remaining) break;
    faceBytes += bytes;
    ++levelsHeld;
  }
  if (levelsHeld == 0 || faces * faceBytes > remaining) return -1;
  OwnedBytes data(AllocBytes(faces * faceBytes));
  if (!data || !ReadExact(stream, data.get(), static_cast<size_t>(faces * faceBytes))) return -1;
  image->mipCount = levelsHeld;
  // Levels are packed, so the pitch given is level 0's packed row; each later level's rows use
  // that level's own width.
  image->pitch = static_cast<int32_t>(packedRow);
  image->pixels = data.Release();
  return 0;
}

}  // namespace

// The reader's public entry. A non-zero headerOnly fills the description without reading pixels,
// and each result goes through ClearOnFailure with the image.
int ReadDdsImage(ImageStream* stream, BASEIMAGE* image, int headerOnly) {
  return ClearOnFailure(ReadDds(stream, image, headerOnly), image);
}
