// The BMP reader. Palette images of 1, 4 and 8 bits, plain or run-length
// encoded, become 8-bit palette images; 16, 24 and 32-bit images keep their
// rows; every other DIB is drawn by the platform into 24 bits. Rows come out
// top to bottom. A damaged file is cut at the bounds of what it holds.
// Headers of other sizes than 40 bytes keep their palette behind their own
// size: the later bitmap header versions, which may carry an alpha mask, and
// the shorter OS/2 2.x headers, whose missing fields are 0.
#include <climits>
#include <cstring>

#include "Image/ImageReadSupport.h"
#include "Image/ImageReaders.h"
#include "Image/WindowsBitmap.h"

namespace {

using namespace image_read;

constexpr size_t kFileHeaderBytes = 14;
constexpr size_t kInfoBytes = 40;
// The shortest OS/2 2.x header: size, width, height, planes and bit count.
constexpr uint32_t kShortestInfoBytes = 16;
// Headers from this size on hold an alpha mask after the colour masks.
constexpr uint32_t kAlphaMaskInfoBytes = 56;
// The copy of the info header: 40 bytes, then masks or a full palette.
constexpr size_t kInfoCopyBytes = 1068;

constexpr uint32_t kRle8 = 1;
constexpr uint32_t kRle4 = 2;
constexpr uint32_t kBitFields = 3;

struct BmpHeader {
  int64_t fileSize = 0;
  int64_t dataOffset = 0;
  int32_t width = 0;
  int32_t storedHeight = 0;
  int64_t height = 0;  // rows, always positive
  int bitCount = 0;
  uint32_t compression = 0;
  uint32_t infoSize = 0;  // as the file gives it
  uint32_t alphaMask = 0;
  bool bottomUp = false;
  alignas(8) uint8_t info[kInfoCopyBytes] = {};

  uint32_t Mask(int index) const { return Le32(info + kInfoBytes + 4 * index); }
  // Bytes of one stored row: whole 32-bit words.
  int64_t StoredRowBytes() const { return RoundUp4((int64_t{bitCount} * width + 7) / 8); }
};

bool ReadHeader(ImageStream* stream, BmpHeader* header) {
  header->fileSize = StreamSize(stream);
  if (!SeekTo(stream, 0)) return false;
  uint8_t fileHeader[kFileHeaderBytes];
  if (!ReadExact(stream, fileHeader, sizeof(fileHeader))) return false;
  if (fileHeader[0] != 'B' || fileHeader[1] != 'M') return false;
  header->dataOffset = Le32(fileHeader + 10);
  // The first 40 bytes of the info header and the 4 bytes after them; a
  // shorter header needs only its own bytes, which a small file may end with.
  const size_t read = ReadUpTo(stream, header->info, kInfoBytes + 4);
  if (read < 4) return false;
  header->infoSize = Le32(header->info);
  const bool shorterHeader = header->infoSize >= kShortestInfoBytes && header->infoSize < kInfoBytes;
  if (read < (shorterHeader ? header->infoSize : kInfoBytes + 4)) return false;
  // What a shorter header leaves out reads as 0; the bytes read there are
  // already its palette or its pixels.
  if (shorterHeader) std::memset(header->info + header->infoSize, 0, kInfoBytes + 4 - header->infoSize);
  header->width = static_cast<int32_t>(Le32(header->info + 4));
  header->storedHeight = static_cast<int32_t>(Le32(header->info + 8));
  header->bitCount = Le16(header->info + 14);
  header->compression = Le32(header->info + 16);
  // No DIB has more bits a pixel; such a count would only size absurd rows.
  if (header->bitCount > 32) return false;
  // A larger header keeps its colour masks where a 40-byte one is followed by
  // them, so those read alike; its palette follows the whole header, as a
  // shorter header's does.
  const bool largerHeader = header->infoSize > kInfoBytes;
  if (header->bitCount <= 8) {
    const size_t paletteBytes = size_t{4} << header->bitCount;
    if (largerHeader || shorterHeader) {
      if (!SeekTo(stream, int64_t{kFileHeaderBytes} + header->infoSize) ||
          !ReadExact(stream, header->info + kInfoBytes, paletteBytes)) {
        return false;
      }
    } else if (!ReadExact(stream, header->info + kInfoBytes + 4, paletteBytes - 4)) {
      return false;
    }
  } else if (header->compression == kBitFields) {
    if (!ReadExact(stream, header->info + kInfoBytes + 4, 8)) return false;
    if (header->infoSize >= kAlphaMaskInfoBytes) {
      uint8_t alpha[4];
      if (!ReadExact(stream, alpha, sizeof(alpha))) return false;
      header->alphaMask = Le32(alpha);
    }
  }
  // The copy is a 40-byte header followed by its palette or masks.
  const uint32_t infoSize = kInfoBytes;
  std::memcpy(header->info, &infoSize, sizeof(infoSize));

  if (header->storedHeight == INT_MIN) return false;
  header->bottomUp = header->storedHeight > 0;
  header->height = header->storedHeight < 0 ? -int64_t{header->storedHeight} : header->storedHeight;
  if (!SidesAccepted(header->width, header->height)) return false;
  return header->dataOffset <= header->fileSize;
}

// Palette entries from the info copy, their fourth byte 0; the rest stay 0.
void SetPaletteFormat(const BmpHeader& header, int entries, int highestIndex, ColorFormat* format) {
  std::memset(format, 0, sizeof(*format));
  MakeColorFormatPAL8Header(format);
  format->maxPaletteIndex = highestIndex;
  for (int index = 0; index < entries; ++index) {
    const uint8_t* entry = header.info + kInfoBytes + 4 * index;
    format->palette[index] = {entry[0], entry[1], entry[2], 0};
  }
}

// The stored data from the data offset to the end of the file: read in
// place from a file held in memory, otherwise into a buffer of their own.
struct StoredData {
  OwnedBytes bytes;
  const uint8_t* data = nullptr;
  int64_t size = 0;
};

bool ReadStoredData(ImageStream* stream, const BmpHeader& header, StoredData* data) {
  data->size = header.fileSize - header.dataOffset;
  if (data->size <= 0) {
    data->size = 0;
    return true;
  }
  if (stream->ops.Read == MemoryOpsRead) {
    const auto* memory = static_cast<const MemoryStream*>(stream->data);
    if (memory->image != nullptr && header.fileSize == memory->imageSize) {
      data->data = static_cast<const uint8_t*>(memory->image) + header.dataOffset;
      return true;
    }
  }
  data->bytes.Reset(AllocBytes(data->size));
  data->data = data->bytes.get();
  return data->bytes && SeekTo(stream, header.dataOffset) &&
         ReadExact(stream, data->bytes.get(), static_cast<size_t>(data->size));
}

// Run-length decoding into a zeroed top-down buffer. Runs, literals and
// deltas are cut at the row and the image; data that end without the
// end-of-bitmap code end the decoding.
void DecodeRle(const uint8_t* data, int64_t size, bool fourBit, const BmpHeader& header,
               uint8_t* pixels, int64_t pitch) {
  const int64_t width = header.width;
  const int64_t step = header.bottomUp ? -1 : 1;
  int64_t row = header.bottomUp ? header.height - 1 : 0;
  int64_t x = 0;
  int64_t at = 0;
  const auto put = [&](uint8_t index) {
    if (x < width) pixels[row * pitch + x] = index;
    ++x;
  };
  const auto nibble = [](uint8_t byte, int64_t i) {
    return static_cast<uint8_t>((i & 1) != 0 ? byte & 0x0F : byte >> 4);
  };
  while (at + 2 <= size && row >= 0 && row < header.height) {
    const uint8_t count = data[at];
    const uint8_t value = data[at + 1];
    at += 2;
    if (count > 0) {
      for (int64_t i = 0; i < count && x < width; ++i) put(fourBit ? nibble(value, i) : value);
      continue;
    }
    if (value == 0) {
      x = 0;
      row += step;
    } else if (value == 1) {
      return;
    } else if (value == 2) {
      if (at + 2 > size) return;
      x += data[at];
      row += step * data[at + 1];
      at += 2;
    } else {
      const int64_t bytes = fourBit ? (value + 1) / 2 : value;
      for (int64_t i = 0; i < value && x < width; ++i) {
        const int64_t byteAt = at + (fourBit ? i / 2 : i);
        if (byteAt >= size) return;
        put(fourBit ? nibble(data[byteAt], i) : data[byteAt]);
      }
      // Literals are padded to an even number of bytes.
      at += bytes + (bytes & 1);
    }
  }
}

int ReadRle(ImageStream* stream, const BmpHeader& header, bool fourBit, int headerOnly,
            BASEIMAGE* image) {
  // Indices take a byte each, so a row is never narrower than the image.
  const int64_t widthPitch = RoundUp4(header.width);
  const int64_t pitch = fourBit ? widthPitch : std::max(header.StoredRowBytes(), widthPitch);
  if (pitch * header.height > kPixelByteLimit) return -1;
  SetPaletteFormat(header, fourBit ? 16 : 256, 255, &image->format);
  if (headerOnly == 0) {
    StoredData data;
    if (!ReadStoredData(stream, header, &data)) return -1;
    uint8_t* pixels = AllocZeroed(pitch * header.height);
    if (pixels == nullptr) return -1;
    DecodeRle(data.data, data.size, fourBit, header, pixels, pitch);
    image->pixels = pixels;
  }
  image->pitch = static_cast<int32_t>(pitch);
  return 0;
}

// Reads the stored rows straight into their top-down places; rows the file
// does not hold are 0.
uint8_t* ReadRows(ImageStream* stream, const BmpHeader& header, int64_t rowBytes) {
  const int64_t total = rowBytes * header.height;
  uint8_t* pixels = AllocBytes(total);
  if (pixels == nullptr) return nullptr;
  const bool positioned = SeekTo(stream, header.dataOffset);
  if (!header.bottomUp) {
    const int64_t read = positioned ? static_cast<int64_t>(ReadUpTo(stream, pixels, static_cast<size_t>(total))) : 0;
    std::memset(pixels + read, 0, static_cast<size_t>(total - read));
    return pixels;
  }
  int64_t stored = 0;
  for (; positioned && stored < header.height; ++stored) {
    uint8_t* row = pixels + (header.height - 1 - stored) * rowBytes;
    const int64_t read = static_cast<int64_t>(ReadUpTo(stream, row, static_cast<size_t>(rowBytes)));
    if (read == rowBytes) continue;
    std::memset(row + read, 0, static_cast<size_t>(rowBytes - read));
    ++stored;
    break;
  }
  // The rows above the last one read.
  std::memset(pixels, 0, static_cast<size_t>((header.height - stored) * rowBytes));
  return pixels;
}

// 1 and 4-bit rows widened to one index a byte.
int ReadPackedIndices(ImageStream* stream, const BmpHeader& header, int headerOnly,
                      BASEIMAGE* image) {
  const int64_t pitch = RoundUp4(header.width);
  if (pitch * header.height > kPixelByteLimit) return -1;
  SetPaletteFormat(header, header.bitCount == 1 ? 2 : 16, 15, &image->format);
  image->pitch = static_cast<int32_t>(pitch);
  if (headerOnly != 0) return 0;
  const int64_t rowBytes = header.StoredRowBytes();
  OwnedBytes stored(ReadRows(stream, header, rowBytes));
  OwnedBytes pixels(AllocBytes(pitch * header.height));
  if (!stored || !pixels) return -1;
  for (int64_t y = 0; y < header.height; ++y) {
    const uint8_t* in = stored.get() + y * rowBytes;
    uint8_t* out = pixels.get() + y * pitch;
    for (int64_t x = 0; x < header.width; ++x) {
      out[x] = header.bitCount == 1 ? static_cast<uint8_t>((in[x >> 3] >> (7 - (x & 7))) & 1)
                                    : static_cast<uint8_t>((in[x >> 1] >> ((x & 1) != 0 ? 0 : 4)) & 0xF);
    }
    std::memset(out + header.width, 0, static_cast<size_t>(pitch - header.width));
  }
  image->pixels = pixels.Release();
  return 0;
}

int ReadStoredRows(ImageStream* stream, const BmpHeader& header, int headerOnly,
                   BASEIMAGE* image) {
  const int64_t rowBytes = header.StoredRowBytes();
  if (rowBytes * header.height > kPixelByteLimit) return -1;
  image->pitch = static_cast<int32_t>(rowBytes);
  if (headerOnly != 0) return 0;
  image->pixels = ReadRows(stream, header, rowBytes);
  return image->pixels != nullptr ? 0 : -1;
}

// The bit-field layouts read as they are; false for other masks, and for
// masks of a pixel size other than the file's (the rows would not match).
bool BitFieldFormat(const BmpHeader& header, ColorFormat* format) {
  const uint32_t red = header.Mask(0);
  const uint32_t green = header.Mask(1);
  const uint32_t blue = header.Mask(2);
  if (header.bitCount == 32) {
    if (red == 0xFF000000 && green == 0xFF0000 && blue == 0xFF00) {
      MakeColorFormat(format, 32, red, green, blue, 0);
      return true;
    }
    if (red == 0xFF0000 && green == 0xFF00 && blue == 0xFF) {
      MakeColorFormatXRGB8(format);
      return true;
    }
  } else if (header.bitCount == 16) {
    if (red == 0xF800 && green == 0x7E0 && blue == 0x1F) {
      MakeColorFormatR5G6B5(format);
      return true;
    }
    if (red == 0x7C00 && green == 0x3E0 && blue == 0x1F) {
      MakeColorFormatX1R5G5B5(format);
      return true;
    }
  }
  return false;
}

// The header's alpha mask when it is one run of bits in what the colour
// masks leave free; 0 otherwise.
uint32_t UsableAlphaMask(const BmpHeader& header, const ColorFormat& format) {
  const uint32_t alpha = header.alphaMask;
  const uint32_t pixelBits = header.bitCount == 32 ? 0xFFFFFFFFu : 0xFFFFu;
  if (alpha == 0 || (alpha & ~pixelBits) != 0) return 0;
  if ((alpha & (format.redMask | format.greenMask | format.blueMask)) != 0) return 0;
  const uint32_t lowest = alpha & (~alpha + 1);
  return ((alpha + lowest) & alpha) == 0 ? alpha : 0;
}

// True when no pixel has a bit of the mask set.
bool MaskClearEverywhere(const BASEIMAGE& image, uint32_t mask) {
  const int bytes = image.format.bytesPerPixel;
  for (int64_t y = 0; y < image.height; ++y) {
    const uint8_t* row = static_cast<const uint8_t*>(image.pixels) + y * image.pitch;
    uint32_t any = 0;
    if (bytes == 4) {
      for (int64_t x = 0; x < image.width; ++x) any |= Le32(row + 4 * x);
    } else {
      for (int64_t x = 0; x < image.width; ++x) any |= Le16(row + 2 * x);
    }
    if ((any & mask) != 0) return false;
  }
  return true;
}

// Rows whose pixels carry alpha: the alpha format, unless no pixel has any
// alpha bit set. Writers fill unused bits with 0, and such a file is meant
// to be seen, so it keeps the format without alpha.
int ReadRowsWithAlpha(ImageStream* stream, const BmpHeader& header, int headerOnly, uint32_t alphaMask,
                      const ColorFormat& withoutAlpha, BASEIMAGE* image) {
  const ColorFormat base = withoutAlpha;
  MakeColorFormat(&image->format, base.colorBits, base.redMask, base.greenMask, base.blueMask, alphaMask);
  const int result = ReadStoredRows(stream, header, headerOnly, image);
  if (result == 0 && headerOnly == 0) {
    image->width = header.width;
    image->height = static_cast<int32_t>(header.height);
    if (MaskClearEverywhere(*image, alphaMask)) image->format = base;
  }
  return result;
}

// Any other DIB: the platform draws it into 24 bits. It reads every row, so
// rows the file does not hold are given as 0.
int ReadThroughPlatform(ImageStream* stream, const BmpHeader& header, int headerOnly,
                        BASEIMAGE* image) {
  // Rows of other bit counts or compressions are no DIB at all: nothing to
  // read for a platform that refuses them.
  const int bits = header.bitCount;
  if ((bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) ||
      header.compression > kBitFields) {
    return -1;
  }
  if (headerOnly != 0) {
    MakeColorFormatRGB8(&image->format);
    image->pitch = 0;
    return 0;
  }
  const int64_t rowBytes = header.StoredRowBytes();
  if (rowBytes * header.height > kPixelByteLimit) return -1;
  OwnedBytes rows(AllocZeroed(rowBytes * header.height));
  if (!rows) return -1;
  if (SeekTo(stream, header.dataOffset)) {
    ReadUpTo(stream, rows.get(), static_cast<size_t>(rowBytes * header.height));
  }
  const auto* info = reinterpret_cast<const platform::BITMAPINFO*>(header.info);
  return DrawDibAs24BitImage(info, rows.get(), image);
}

}  // namespace

int ReadBmpImage(ImageStream* stream, BASEIMAGE* image, int headerOnly) {
  BmpHeader header;
  if (!ReadHeader(stream, &header)) return -1;
  int result = -1;
  if (header.compression == kRle4) {
    result = ReadRle(stream, header, true, headerOnly, image);
  } else if (header.compression == kRle8) {
    result = ReadRle(stream, header, false, headerOnly, image);
  } else if (header.compression == 0 && (header.bitCount == 1 || header.bitCount == 4)) {
    result = ReadPackedIndices(stream, header, headerOnly, image);
  } else if (header.compression == 0 && header.bitCount == 8) {
    SetPaletteFormat(header, 256, 255, &image->format);
    result = ReadStoredRows(stream, header, headerOnly, image);
  } else if (header.compression == 0 && header.bitCount == 24) {
    MakeColorFormatRGB8(&image->format);
    result = ReadStoredRows(stream, header, headerOnly, image);
  } else if (header.compression == 0 && header.bitCount == 32) {
    ColorFormat opaque;
    MakeColorFormatXRGB8(&opaque);
    result = ReadRowsWithAlpha(stream, header, headerOnly, 0xFF000000, opaque, image);
  } else if (header.compression == 0 && header.bitCount == 16) {
    MakeColorFormatX1R5G5B5(&image->format);
    result = ReadStoredRows(stream, header, headerOnly, image);
  } else if (header.compression == kBitFields && BitFieldFormat(header, &image->format)) {
    const uint32_t alphaMask = UsableAlphaMask(header, image->format);
    if (alphaMask != 0) {
      const ColorFormat withoutAlpha = image->format;
      result = ReadRowsWithAlpha(stream, header, headerOnly, alphaMask, withoutAlpha, image);
    } else {
      result = ReadStoredRows(stream, header, headerOnly, image);
    }
  } else {
    // The platform sets the whole record itself.
    std::memset(image, 0, sizeof(*image));
    result = ReadThroughPlatform(stream, header, headerOnly, image);
  }
  if (result != 0) {
    FreeBytes(image->pixels);
    std::memset(image, 0, sizeof(*image));
    return -1;
  }
  image->width = header.width;
  image->height = static_cast<int32_t>(header.height);
  return 0;
}
