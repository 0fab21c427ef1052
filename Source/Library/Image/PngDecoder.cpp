// The library's own PNG decoder: non-interlaced PNG files held in memory,
// inflated in one pass and unfiltered straight into the destination. 8- and
// 16-bit data is reconstructed channel by channel from the destination's own
// neighbours, so the channel order changes on the way and only the high byte
// of a 16-bit sample is ever computed. Smaller depths are reconstructed in the
// raw rows and then unpacked.
#include <zlib.h>

#include <cstdint>
#include <cstring>

#include "Image/ImageCodecs.h"
#include "Image/ImageReadSupport.h"

namespace {

using image_read::OwnedBytes;

constexpr uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

bool IsType(const uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

// One chunk as it lies in the image.
struct Chunk {
  const uint8_t* type;
  const uint8_t* data;
  uint32_t length;
};

// Walks the chunks from byte 8; stops at a chunk that would run past the end.
class ChunkWalk {
 public:
  ChunkWalk(const uint8_t* image, size_t size) : image_(image), size_(size) {}
  bool Next(Chunk* chunk) {
    if (size_ - offset_ < 12) return false;
    const uint32_t length = Be32(image_ + offset_);
    if (length > size_ - offset_ - 12) return false;
    chunk->type = image_ + offset_ + 4;
    chunk->data = image_ + offset_ + 8;
    chunk->length = length;
    offset_ += size_t{length} + 12;
    return true;
  }

 private:
  const uint8_t* image_;
  size_t size_;
  size_t offset_ = 8;
};

// What one call decodes into, beside the image record.
struct PngLayout {
  uint32_t width;
  uint32_t height;
  int depth;
  int colorType;
  int bitsPerPixel;
  bool keyed;
  uint8_t key[3];  // grey, or red, green, blue
};

// ---- Reconstruction of 8- and 16-bit rows in the destination ----

inline uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = p > a ? p - a : a - p;
  const int pb = p > b ? p - b : b - p;
  const int pc = p > c ? p - c : c - p;
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  if (pb <= pc) return static_cast<uint8_t>(b);
  return static_cast<uint8_t>(c);
}

// The destination layouts: where each raw channel goes, the pixel size, and
// what is filled in once a pixel's channels are known.
struct GreyOut {  // palette index or grey level as is
  static constexpr int kChannels = 1;
  static constexpr int kBytes = 1;
  static constexpr int kPos[1] = {0};
  static void Finish(uint8_t*, const uint8_t*) {}
};
struct GreyKeyedOut {
  static constexpr int kChannels = 1;
  static constexpr int kBytes = 4;
  static constexpr int kPos[1] = {0};
  static void Finish(uint8_t* p, const uint8_t* key) {
    p[1] = p[0];
    p[2] = p[0];
    p[3] = p[0] == key[0] ? 0 : 255;
  }
};
struct RgbOut {
  static constexpr int kChannels = 3;
  static constexpr int kBytes = 3;
  static constexpr int kPos[3] = {2, 1, 0};
  static void Finish(uint8_t*, const uint8_t*) {}
};
struct RgbKeyedOut {
  static constexpr int kChannels = 3;
  static constexpr int kBytes = 4;
  static constexpr int kPos[3] = {2, 1, 0};
  static void Finish(uint8_t* p, const uint8_t* key) {
    p[3] = p[2] == key[0] && p[1] == key[1] && p[0] == key[2] ? 0 : 255;
  }
};
struct GreyAlphaOut {
  static constexpr int kChannels = 2;
  static constexpr int kBytes = 4;
  static constexpr int kPos[2] = {0, 3};
  static void Finish(uint8_t* p, const uint8_t*) {
    p[1] = p[0];
    p[2] = p[0];
  }
};
struct RgbaOut {
  static constexpr int kChannels = 4;
  static constexpr int kBytes = 4;
  static constexpr int kPos[4] = {2, 1, 0, 3};
  static void Finish(uint8_t*, const uint8_t*) {}
};

// One row: `raw` after its filter byte, `up` the destination row above (zeros
// above the first). Predict(left, up, upper-left) gives the value added to
// the raw byte.
template <class Out, int kSampleBytes, class Predict>
void ReconstructRow(const uint8_t* raw, uint8_t* row, const uint8_t* up, uint32_t width,
                    const uint8_t* key, Predict predict) {
  constexpr int kRawPixel = Out::kChannels * kSampleBytes;
  // The first pixel has nothing to its left.
  for (int c = 0; c < Out::kChannels; ++c) {
    const int at = Out::kPos[c];
    row[at] = static_cast<uint8_t>(raw[c * kSampleBytes] + predict(0, up[at], 0));
  }
  Out::Finish(row, key);
  for (uint32_t x = 1; x < width; ++x) {
    uint8_t* pixel = row + size_t{x} * Out::kBytes;
    const uint8_t* left = pixel - Out::kBytes;
    const uint8_t* above = up + size_t{x} * Out::kBytes;
    const uint8_t* corner = above - Out::kBytes;
    const uint8_t* source = raw + size_t{x} * kRawPixel;
    for (int c = 0; c < Out::kChannels; ++c) {
      const int at = Out::kPos[c];
      pixel[at] = static_cast<uint8_t>(source[c * kSampleBytes] + predict(left[at], above[at], corner[at]));
    }
    Out::Finish(pixel, key);
  }
}

template <class Out, int kSampleBytes>
bool ReconstructRows(const uint8_t* raw, size_t rawRow, uint8_t* pixels, size_t pitch,
                     const uint8_t* zeros, const PngLayout& layout) {
  for (uint32_t y = 0; y < layout.height; ++y) {
    const uint8_t* source = raw + rawRow * y;
    uint8_t* row = pixels + pitch * y;
    const uint8_t* up = y > 0 ? row - pitch : zeros;
    const uint8_t* data = source + 1;
    switch (source[0]) {
      case 0:
        ReconstructRow<Out, kSampleBytes>(data, row, up, layout.width, layout.key,
                                          [](int, int, int) { return 0; });
        break;
      case 1:
        ReconstructRow<Out, kSampleBytes>(data, row, up, layout.width, layout.key,
                                          [](int left, int, int) { return left; });
        break;
      case 2:
        ReconstructRow<Out, kSampleBytes>(data, row, up, layout.width, layout.key,
                                          [](int, int above, int) { return above; });
        break;
      case 3:
        ReconstructRow<Out, kSampleBytes>(data, row, up, layout.width, layout.key,
                                          [](int left, int above, int) { return (left + above) >> 1; });
        break;
      case 4:
        ReconstructRow<Out, kSampleBytes>(data, row, up, layout.width, layout.key,
                                          [](int left, int above, int corner) { return Paeth(left, above, corner); });
        break;
      default:
        // An unknown filter would leave the row unwritten: the file is damaged.
        return false;
    }
  }
  return true;
}

// ---- Depths below 8: reconstructed in the raw rows, then unpacked ----

bool ReconstructPackedRows(uint8_t* raw, size_t rawRow, uint32_t height) {
  const size_t bytes = rawRow - 1;
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = raw + rawRow * y + 1;
    const uint8_t* up = y > 0 ? row - rawRow : nullptr;
    const uint8_t filter = row[-1];
    switch (filter) {
      case 0:
        break;
      case 1:
        for (size_t i = 1; i < bytes; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - 1]);
        break;
      case 2:
        if (up != nullptr) {
          for (size_t i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>(row[i] + up[i]);
        }
        break;
      case 3:
        for (size_t i = 0; i < bytes; ++i) {
          const int left = i > 0 ? row[i - 1] : 0;
          const int above = up != nullptr ? up[i] : 0;
          row[i] = static_cast<uint8_t>(row[i] + ((left + above) >> 1));
        }
        break;
      case 4:
        for (size_t i = 0; i < bytes; ++i) {
          const int left = i > 0 ? row[i - 1] : 0;
          const int above = up != nullptr ? up[i] : 0;
          const int corner = i > 0 && up != nullptr ? up[i - 1] : 0;
          row[i] = static_cast<uint8_t>(row[i] + Paeth(left, above, corner));
        }
        break;
      default:
        return false;
    }
  }
  return true;
}

// Samples most significant bits first; grey is scaled to 0-255, or keyed
// into A8R8G8B8 with the key compared to the unscaled sample.
template <int kDepth>
void UnpackRows(const uint8_t* raw, size_t rawRow, uint8_t* pixels, size_t pitch,
                const PngLayout& layout) {
  constexpr int kMask = (1 << kDepth) - 1;
  constexpr int kScale = kDepth == 1 ? 255 : kDepth == 2 ? 85 : 17;
  const bool grey = layout.colorType == 0;
  for (uint32_t y = 0; y < layout.height; ++y) {
    const uint8_t* source = raw + rawRow * y + 1;
    uint8_t* row = pixels + pitch * y;
    for (uint32_t x = 0; x < layout.width; ++x) {
      const size_t bit = size_t{x} * kDepth;
      const int sample = (source[bit >> 3] >> (8 - kDepth - (bit & 7))) & kMask;
      if (!grey) {
        row[x] = static_cast<uint8_t>(sample);
      } else if (!layout.keyed) {
        row[x] = static_cast<uint8_t>(sample * kScale);
      } else {
        uint8_t* pixel = row + size_t{x} * 4;
        const uint8_t level = static_cast<uint8_t>(sample * kScale);
        pixel[0] = level;
        pixel[1] = level;
        pixel[2] = level;
        pixel[3] = sample == layout.key[0] ? 0 : 255;
      }
    }
  }
}

template <int kSampleBytes>
bool ReconstructWide(const uint8_t* raw, size_t rawRow, uint8_t* pixels, size_t pitch,
                     const PngLayout& layout) {
  image_read::OwnedBytes zeros(image_read::AllocZeroed(static_cast<int64_t>(pitch)));
  if (!zeros) return false;
  switch (layout.colorType) {
    case 0:
      return layout.keyed ? ReconstructRows<GreyKeyedOut, kSampleBytes>(raw, rawRow, pixels, pitch, zeros.get(), layout)
                          : ReconstructRows<GreyOut, kSampleBytes>(raw, rawRow, pixels, pitch, zeros.get(), layout);
    case 2:
      return layout.keyed ? ReconstructRows<RgbKeyedOut, kSampleBytes>(raw, rawRow, pixels, pitch, zeros.get(), layout)
                          : ReconstructRows<RgbOut, kSampleBytes>(raw, rawRow, pixels, pitch, zeros.get(), layout);
    case 3:
      return ReconstructRows<GreyOut, kSampleBytes>(raw, rawRow, pixels, pitch, zeros.get(), layout);
    case 4:
      return ReconstructRows<GreyAlphaOut, kSampleBytes>(raw, rawRow, pixels, pitch, zeros.get(), layout);
    default:
      return ReconstructRows<RgbaOut, kSampleBytes>(raw, rawRow, pixels, pitch, zeros.get(), layout);
  }
}

bool Reconstruct(uint8_t* raw, size_t rawRow, uint8_t* pixels, size_t pitch, const PngLayout& layout) {
  switch (layout.depth) {
    case 8:
      return ReconstructWide<1>(raw, rawRow, pixels, pitch, layout);
    case 16:
      return ReconstructWide<2>(raw, rawRow, pixels, pitch, layout);
    default:
      break;
  }
  if (!ReconstructPackedRows(raw, rawRow, layout.height)) return false;
  if (layout.depth == 1) UnpackRows<1>(raw, rawRow, pixels, pitch, layout);
  if (layout.depth == 2) UnpackRows<2>(raw, rawRow, pixels, pitch, layout);
  if (layout.depth == 4) UnpackRows<4>(raw, rawRow, pixels, pitch, layout);
  return true;
}

// ---- Header ----

bool DepthAccepted(int colorType, int depth) {
  switch (colorType) {
    case 0:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6:
      return depth == 8 || depth == 16;
    default:
      return false;
  }
}

int ChannelCount(int colorType) {
  switch (colorType) {
    case 2:
      return 3;
    case 4:
      return 2;
    case 6:
      return 4;
    default:
      return 1;
  }
}

// The format, the key and the palette by the colour type. False for what the
// decoder does not take.
bool ChooseFormat(const Chunk* plte, const Chunk* trns, PngLayout* layout, ColorFormat* format) {
  if (!DepthAccepted(layout->colorType, layout->depth)) return false;
  layout->bitsPerPixel = ChannelCount(layout->colorType) * layout->depth;
  layout->keyed = false;
  // The key is the low byte of 8-bit values (and of small grey samples,
  // which compare unscaled) and the high byte of 16-bit ones.
  const int keyByte = layout->depth == 16 ? 0 : 1;
  switch (layout->colorType) {
    case 0:
      if (trns != nullptr) {
        if (trns->length < 2) return false;
        layout->keyed = true;
        layout->key[0] = trns->data[keyByte];
        return MakeColorFormatARGB8(format) == 0;
      }
      return MakeColorFormatGray8(format) == 0;
    case 2:
      if (trns != nullptr) {
        if (trns->length < 6) return false;
        layout->keyed = true;
        for (int i = 0; i < 3; ++i) layout->key[i] = trns->data[2 * i + keyByte];
        return MakeColorFormatARGB8(format) == 0;
      }
      return MakeColorFormatRGB8(format) == 0;
    case 3: {
      if (plte == nullptr) return false;
      const uint32_t entries = plte->length / 3 < 256 ? plte->length / 3 : 256;
      if (entries == 0) return false;
      MakeColorFormatPAL8(format, trns != nullptr ? 1 : 0);
      format->maxPaletteIndex = static_cast<int32_t>(entries) - 1;
      for (uint32_t i = 0; i < entries; ++i) {
        format->palette[i].red = plte->data[3 * i];
        format->palette[i].green = plte->data[3 * i + 1];
        format->palette[i].blue = plte->data[3 * i + 2];
      }
      const uint32_t alphas = trns == nullptr ? 0 : trns->length < 256 ? trns->length : 256;
      for (uint32_t i = 0; i < 256; ++i) {
        format->palette[i].alpha = trns == nullptr ? 0 : i < alphas ? trns->data[i] : 255;
      }
      return true;
    }
    default:
      return MakeColorFormatARGB8(format) == 0;
  }
}

// Every IDAT in file order through one inflate into the raw rows.
bool Inflate(const uint8_t* image, size_t size, uint8_t* raw, size_t rawBytes) {
  z_stream zlib{};
  if (inflateInit(&zlib) != Z_OK) return false;
  zlib.next_out = raw;
  zlib.avail_out = static_cast<uInt>(rawBytes);
  ChunkWalk walk(image, size);
  Chunk chunk;
  int result = Z_OK;
  while (result == Z_OK && walk.Next(&chunk)) {
    if (IsType(chunk.type, "IEND")) break;
    if (!IsType(chunk.type, "IDAT")) continue;
    zlib.next_in = const_cast<Bytef*>(chunk.data);
    zlib.avail_in = chunk.length;
    result = inflate(&zlib, Z_NO_FLUSH);
    // A full output buffer with input left is not an error yet: more input
    // must end the stream, which fails below.
    if (result == Z_BUF_ERROR && zlib.avail_out == 0) break;
    if (result == Z_BUF_ERROR && zlib.avail_in == 0) result = Z_OK;
  }
  const bool whole = result == Z_STREAM_END && zlib.total_out == rawBytes;
  inflateEnd(&zlib);
  return whole;
}

}  // namespace

int DecodePngImage(ImageStream* stream, BASEIMAGE* image, int headerOnly) {
  if (stream->ops.Read != MemoryOpsRead) return -1;
  const auto* memory = static_cast<const MemoryStream*>(stream->data);
  const auto* bytes = static_cast<const uint8_t*>(memory->image);
  const size_t size = memory->imageSize;
  if (bytes == nullptr || size <= 7 || std::memcmp(bytes, kSignature, 8) != 0) return -1;

  const Chunk* header = nullptr;
  const Chunk* plte = nullptr;
  const Chunk* trns = nullptr;
  Chunk chunks[3];
  bool hasData = false;
  ChunkWalk walk(bytes, size);
  Chunk chunk;
  while (walk.Next(&chunk)) {
    if (IsType(chunk.type, "IHDR")) {
      if (header != nullptr) return -1;
      chunks[0] = chunk;
      header = &chunks[0];
    } else if (IsType(chunk.type, "PLTE")) {
      if (plte != nullptr) return -1;
      chunks[1] = chunk;
      plte = &chunks[1];
    } else if (IsType(chunk.type, "tRNS")) {
      chunks[2] = chunk;
      trns = &chunks[2];
    } else if (IsType(chunk.type, "IDAT")) {
      hasData = true;
    } else if (IsType(chunk.type, "IEND")) {
      break;
    }
  }
  if (header == nullptr || !hasData || header->length < 13) return -1;
  const uint8_t* ihdr = header->data;
  if (ihdr[10] != 0 || ihdr[11] != 0 || ihdr[12] != 0) return -1;

  PngLayout layout{};
  layout.width = Be32(ihdr);
  layout.height = Be32(ihdr + 4);
  layout.depth = ihdr[8];
  layout.colorType = ihdr[9];
  if (!image_read::SidesAccepted(layout.width, layout.height)) return -1;
  ColorFormat format{};
  // Alpha is never keyed for the colour types that carry it.
  const Chunk* key = layout.colorType == 4 || layout.colorType == 6 ? nullptr : trns;
  if (!ChooseFormat(plte, key, &layout, &format)) return -1;

  const int64_t pitch = int64_t{format.bytesPerPixel} * layout.width;
  const int64_t rawRow = 1 + (int64_t{layout.width} * layout.bitsPerPixel + 7) / 8;
  const int64_t pixelBytes = pitch * layout.height;
  const int64_t rawBytes = rawRow * layout.height;
  if (pixelBytes > UINT32_MAX || rawBytes > UINT32_MAX) return -1;

  image->format = format;
  image->width = static_cast<int32_t>(layout.width);
  image->height = static_cast<int32_t>(layout.height);
  image->pitch = static_cast<int32_t>(pitch);
  if (headerOnly != 0) return 0;

  OwnedBytes pixels(image_read::AllocBytes(pixelBytes));
  OwnedBytes raw(image_read::AllocBytes(rawBytes));
  if (!pixels || !raw || !Inflate(bytes, size, raw.get(), static_cast<size_t>(rawBytes)) ||
      !Reconstruct(raw.get(), static_cast<size_t>(rawRow), pixels.get(), static_cast<size_t>(pitch),
                   layout)) {
    return image_read::ClearOnFailure(-1, image);
  }
  image->pixels = pixels.Release();
  return 0;
}
