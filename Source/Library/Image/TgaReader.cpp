// The TGA reader: colour-mapped and true-colour files, plain or run-length
// encoded, delivered top to bottom and left to right. TGA has no magic
// number, so a file is taken by the plausibility of its header.
#include <algorithm>
#include <cstring>

#include "Image/ImageReadSupport.h"
#include "Image/ImageReaders.h"

namespace {

using namespace image_read;

// The footer is a 4-byte extension-area offset, 4 more bytes, and then the 18-byte signature with
// its closing zero.
constexpr int kHeaderBytes = 18;
constexpr int kFooterBytes = 26;
constexpr char kFooterSignature[18] = "TRUEVISION-XFILE.";
constexpr int kMaxSide = 32768;

constexpr int kColorMapped = 1;
constexpr int kTrueColor = 2;
constexpr int kColorMappedRle = 9;
constexpr int kTrueColorRle = 10;

struct TgaHeader {
  int idLength;
  int imageType;
  int firstEntry;
  int mapLength;
  int mapEntryBits;
  int xOrigin;
  int yOrigin;
  int width;
  int height;
  int pixelDepth;
  int descriptor;
};

// Byte 1 is not read, so whether a colour map is present is judged from the image type alone.
TgaHeader ParseHeader(const uint8_t* bytes) {
  TgaHeader header;
  header.idLength = bytes[0];
  header.imageType = bytes[2];
  header.firstEntry = Le16(bytes + 3);
  header.mapLength = Le16(bytes + 5);
  header.mapEntryBits = bytes[7];
  header.xOrigin = Le16(bytes + 8);
  header.yOrigin = Le16(bytes + 10);
  header.width = Le16(bytes + 12);
  header.height = Le16(bytes + 14);
  header.pixelDepth = bytes[16];
  header.descriptor = bytes[17];
  return header;
}

bool IsColorMapped(int type) { return type == kColorMapped || type == kColorMappedRle; }

// The footer counts when its signature is there and it names no extension area.
bool HasFooter(ImageStream* stream, int64_t size) {
  // This leaves the stream at its end or at a failed seek, which is why ReadTga seeks back to 0
  // afterwards.
  if (size < kFooterBytes || !SeekTo(stream, size - kFooterBytes)) return false;
  uint8_t footer[kFooterBytes];
  if (!ReadExact(stream, footer, sizeof(footer))) return false;
  // The comparison covers the terminating zero of the signature as well. Le32(footer) is the
  // extension-area offset.
  return std::memcmp(footer + 8, kFooterSignature, sizeof(kFooterSignature)) == 0 &&
         Le32(footer) == 0;
}

// Packets until width x height pixels are out; a packet that would overrun
// the image is cut, and data that end early leave the rest as it is.
// Colour-mapped data hold index bytes, mapped through the colour map.
void DecodePackets(const uint8_t* data, int64_t size, const uint8_t* colorMap, int bytesPerPixel,
                   int64_t pixelCount, uint8_t* pixels) {
  // Colour-mapped data use a single index byte per pixel.
  const int64_t valueBytes = colorMap != nullptr ? 1 : bytesPerPixel;
  const auto store = [&](const uint8_t* value, int64_t at) {
    // Since the map always holds 256 entries, any index byte falls inside it.
    const uint8_t* source = colorMap != nullptr ? colorMap + *value * bytesPerPixel : value;
    std::memcpy(pixels + at * bytesPerPixel, source, static_cast<size_t>(bytesPerPixel));
  };
  int64_t out = 0;
  int64_t in = 0;
  while (out < pixelCount && in < size) {
    const uint8_t packet = data[in++];
    // The low 7 bits give 1 to 128 pixels, so 0x85 means 6. The count is cut to the pixels still
    // missing.
    const int64_t count = std::min<int64_t>((packet & 0x7F) + 1, pixelCount - out);
    // A run packet repeats one value count times, and the input advances past that single value
    // even when the run was cut.
    if ((packet & 0x80) != 0) {
      // Pixels not yet written keep the zeros of their buffer.
      if (in + valueBytes > size) return;
      for (int64_t i = 0; i < count; ++i) store(data + in, out++);
      in += valueBytes;
    } else {
      for (int64_t i = 0; i < count; ++i) {
        if (in + valueBytes > size) return;
        store(data + in, out++);
        in += valueBytes;
      }
    }
  }
}

// Turns the pixels to run top to bottom and left to right.
uint8_t* Orient(uint8_t* pixels, const TgaHeader& header, int64_t pitch, int bytesPerPixel) {
  // Descriptor bit 5 clear means the rows are stored bottom first, and bit 4 set means the columns
  // run right to left.
  const bool bottomUp = (header.descriptor & 0x20) == 0;
  const bool rightToLeft = (header.descriptor & 0x10) != 0;
  // The same buffer comes back when no turning is needed, so the caller compares pointers to tell.
  if (!bottomUp && !rightToLeft) return pixels;
  uint8_t* turned = AllocBytes(pitch * header.height);
  if (turned == nullptr) return nullptr;
  for (int64_t y = 0; y < header.height; ++y) {
    const uint8_t* in = pixels + (bottomUp ? header.height - 1 - y : y) * pitch;
    uint8_t* out = turned + y * pitch;
    if (!rightToLeft) {
      std::memcpy(out, in, static_cast<size_t>(pitch));
      continue;
    }
    for (int64_t x = 0; x < header.width; ++x) {
      std::memcpy(out + x * bytesPerPixel, in + (header.width - 1 - x) * bytesPerPixel,
                  static_cast<size_t>(bytesPerPixel));
    }
  }
  return turned;
}

// The rest of the file from the current position, less the footer.
bool ReadRest(ImageStream* stream, int64_t size, bool footer, OwnedBytes* data, int64_t* bytes) {
  // The data end before the footer when there is one. The count runs from the current position,
  // which lies past the header, the ID field and the colour map.
  const int64_t end = footer ? size - kFooterBytes : size;
  *bytes = end - stream->ops.Tell(stream->data);
  // With nothing left the data stay empty, and DecodePackets writes no pixel.
  if (*bytes <= 0) {
    *bytes = 0;
    return true;
  }
  data->Reset(AllocBytes(*bytes));
  return *data && ReadExact(stream, data->get(), static_cast<size_t>(*bytes));
}

int ReadTga(ImageStream* stream, BASEIMAGE* image, int headerOnly) {
  const int64_t size = StreamSize(stream);
  const bool footer = HasFooter(stream, size);
  uint8_t headerBytes[kHeaderBytes];
  if (!SeekTo(stream, 0) || !ReadExact(stream, headerBytes, sizeof(headerBytes))) return -1;
  const TgaHeader header = ParseHeader(headerBytes);
  // When the ID length is 0 the stream already stands at byte 18.
  if (header.idLength != 0 && !SeekTo(stream, kHeaderBytes + header.idLength)) return -1;
  const int type = header.imageType;
  if (type != kColorMapped && type != kTrueColor && type != kColorMappedRle &&
      type != kTrueColorRle) {
    return -1;
  }
  if (header.xOrigin != 0 || header.yOrigin != 0 || header.width == 0 || header.height == 0 ||
      header.width > kMaxSide || header.height > kMaxSide) {
    return -1;
  }
  // A colour-mapped image is sized by its map entries. Its indices are always read one byte per
  // pixel, whatever pixelDepth says.
  const int depth = IsColorMapped(type) ? header.mapEntryBits : header.pixelDepth;
  if (depth != 16 && depth != 24 && depth != 32) return -1;
  const int bytesPerPixel = depth / 8;
  const int64_t pitch = int64_t{header.width} * bytesPerPixel;
  const int64_t pixelCount = int64_t{header.width} * header.height;

  if (depth == 16) {
    MakeColorFormatX1R5G5B5(&image->format);
  } else if (depth == 24) {
    MakeColorFormatRGB8(&image->format);
  } else {
    MakeColorFormatARGB8(&image->format);
  }
  image->width = header.width;
  image->height = header.height;
  image->pitch = static_cast<int32_t>(pitch);
  // A header-only read stops before anything is allocated.
  if (headerOnly != 0) return 0;

  // A plain image the file cannot hold is refused before its buffer is made.
  const int64_t mapBytes = IsColorMapped(type) ? int64_t{header.mapLength} * bytesPerPixel : 0;
  // Run-length data may be shorter than their pixels, so only the map counts toward the check for
  // them. A 100 × 100 plain 24-bit image needs 30000 bytes remaining.
  const int64_t plainBytes = type == kColorMapped ? pixelCount : type == kTrueColor ? pitch * header.height : 0;
  if (mapBytes + plainBytes > StreamRemaining(stream)) return -1;
  // The buffer is zeroed so that pixels a short run-length stream never reaches stay 0.
  OwnedBytes pixels(AllocZeroed(pitch * header.height));
  if (!pixels) return -1;
  OwnedBytes colorMap;
  if (IsColorMapped(type)) {
    // Entries past the 256th do not fit the map and are dropped.
    colorMap.Reset(AllocZeroed(256 * bytesPerPixel));
    const int64_t storedBytes = int64_t{header.mapLength} * bytesPerPixel;
    OwnedBytes stored(AllocBytes(storedBytes));
    // A zero-length map may leave stored empty, so its allocation is tested only when bytes are
    // wanted.
    if (!colorMap || (storedBytes > 0 && !stored)) return -1;
    if (!ReadExact(stream, stored.get(), static_cast<size_t>(storedBytes))) return -1;
    // Only entries from firstEntry up to index 255 are kept. For example, firstEntry 250 with 20
    // entries keeps 6, and firstEntry 300 keeps none.
    const int64_t kept = std::max<int64_t>(0, std::min<int64_t>(header.mapLength, 256 - header.firstEntry));
    if (kept > 0) {
      // Stored entry i lands at index firstEntry + i.
      std::memcpy(colorMap.get() + int64_t{header.firstEntry} * bytesPerPixel, stored.get(),
                  static_cast<size_t>(kept * bytesPerPixel));
    }
  }
  if (type == kColorMapped) {
    OwnedBytes indices(AllocBytes(pixelCount));
    if (!indices || !ReadExact(stream, indices.get(), static_cast<size_t>(pixelCount))) return -1;
    for (int64_t i = 0; i < pixelCount; ++i) {
      std::memcpy(pixels.get() + i * bytesPerPixel, colorMap.get() + indices.get()[i] * bytesPerPixel,
                  static_cast<size_t>(bytesPerPixel));
    }
  } else if (type == kTrueColor) {
    // True-colour bytes are taken in file order, straight into the buffer.
    if (!ReadExact(stream, pixels.get(), static_cast<size_t>(pitch * header.height))) return -1;
  } else {
    OwnedBytes data;
    int64_t dataBytes = 0;
    if (!ReadRest(stream, size, footer, &data, &dataBytes)) return -1;
    DecodePackets(data.get(), dataBytes, colorMap.get(), bytesPerPixel, pixelCount, pixels.get());
  }
  uint8_t* oriented = Orient(pixels.get(), header, pitch, bytesPerPixel);
  if (oriented == nullptr) return -1;
  // A turned buffer replaces the decoded one, and an untouched one is kept as it is.
  if (oriented != pixels.get()) pixels.Reset(oriented);
  image->pixels = pixels.Release();
  return 0;
}

}  // namespace

int ReadTgaImage(ImageStream* stream, BASEIMAGE* image, int headerOnly) {
  return image_read::ClearOnFailure(ReadTga(stream, image, headerOnly), image);
}
