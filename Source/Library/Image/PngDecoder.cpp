// The library's own PNG decoder: non-interlaced PNG files held in memory,
// inflated in one pass a row at a time and unfiltered straight into the
// destination. 8- and 16-bit data is reconstructed channel by channel from the
// destination's own neighbours, so the channel order changes on the way and
// only the high byte of a 16-bit sample is ever computed. Smaller depths, and
// 16-bit data keyed by a transparent colour (matched on whole samples), are
// reconstructed in the raw rows and then converted.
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
  uint8_t key[3];     // grey, or red, green, blue, as the output compares them
  uint16_t key16[3];  // the whole 16-bit values, for 16-bit data
};

// ---- Inflation, one raw row at a time ----

// Every IDAT in file order through one inflate, handed out a row at a time
// so that only the rows in work are held.
class RowInflater {
 public:
  RowInflater(const uint8_t* image, size_t size) : walk_(image, size) {}
  ~RowInflater() {
    if (open_) inflateEnd(&zlib_);
  }
  RowInflater(const RowInflater&) = delete;
  RowInflater& operator=(const RowInflater&) = delete;

  bool Open() {
    open_ = inflateInit(&zlib_) == Z_OK;
    return open_;
  }

  // Fills `bytes` bytes; false when the data fail or end before.
  bool Read(uint8_t* out, size_t bytes) {
    if (ended_) return false;
    zlib_.next_out = out;
    zlib_.avail_out = static_cast<uInt>(bytes);
    while (zlib_.avail_out > 0) {
      if (zlib_.avail_in == 0 && !Feed()) return false;
      const int result = inflate(&zlib_, Z_NO_FLUSH);
      if (result == Z_STREAM_END) {
        ended_ = true;
        return zlib_.avail_out == 0;
      }
      // No progress only means more input is wanted.
      if (result != Z_OK && result != Z_BUF_ERROR) return false;
    }
    return true;
  }

  // True when the stream ends right after what was read, without a byte more.
  bool EndsHere() {
    uint8_t extra = 0;
    while (!ended_) {
      zlib_.next_out = &extra;
      zlib_.avail_out = 1;
      if (zlib_.avail_in == 0 && !Feed()) return false;
      const int result = inflate(&zlib_, Z_NO_FLUSH);
      if (zlib_.avail_out == 0) return false;
      if (result == Z_STREAM_END) ended_ = true;
      if (result != Z_OK && result != Z_BUF_ERROR && result != Z_STREAM_END) return false;
    }
    return true;
  }

 private:
  // The next IDAT's data as input; false at IEND or where the chunks end.
  bool Feed() {
    Chunk chunk;
    while (!exhausted_ && walk_.Next(&chunk)) {
      if (IsType(chunk.type, "IEND")) break;
      if (!IsType(chunk.type, "IDAT")) continue;
      zlib_.next_in = const_cast<Bytef*>(chunk.data);
      zlib_.avail_in = chunk.length;
      return true;
    }
    exhausted_ = true;
    return false;
  }

  z_stream zlib_{};
  ChunkWalk walk_;
  bool open_ = false;
  bool ended_ = false;
  bool exhausted_ = false;
};

// Two raw rows that take turns: the row being decoded and the one above it.
class RawRows {
 public:
  RawRows(RowInflater* inflater, uint8_t* rows, size_t rawRow)
      : inflater_(inflater), rows_{rows, rows + rawRow}, rawRow_(rawRow) {}
  // The next row, filter byte first; null when the data fail.
  uint8_t* Next() {
    current_ ^= 1;
    return inflater_->Read(rows_[current_], rawRow_) ? rows_[current_] : nullptr;
  }
  uint8_t* Previous() const { return rows_[current_ ^ 1]; }

 private:
  RowInflater* inflater_;
  uint8_t* rows_[2];
  size_t rawRow_;
  int current_ = 1;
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
bool ReconstructRows(RawRows* raw, uint8_t* pixels, size_t pitch, const uint8_t* zeros,
                     const PngLayout& layout) {
  for (uint32_t y = 0; y < layout.height; ++y) {
    const uint8_t* source = raw->Next();
    if (source == nullptr) return false;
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

// ---- Rows reconstructed in the raw rows, then converted ----

// Undoes the filter of one raw row in place (`row` after its filter byte),
// from the raw row above (null for the first); `left` is the distance to the
// same byte of the pixel before, one byte for depths below 8.
bool UnfilterRawRow(uint8_t* row, const uint8_t* up, size_t bytes, size_t left) {
  switch (row[-1]) {
    case 0:
      return true;
    case 1:
      for (size_t i = left; i < bytes; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - left]);
      return true;
    case 2:
      if (up != nullptr) {
        for (size_t i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>(row[i] + up[i]);
      }
      return true;
    case 3:
      for (size_t i = 0; i < bytes; ++i) {
        const int before = i >= left ? row[i - left] : 0;
        const int above = up != nullptr ? up[i] : 0;
        row[i] = static_cast<uint8_t>(row[i] + ((before + above) >> 1));
      }
      return true;
    case 4:
      for (size_t i = 0; i < bytes; ++i) {
        const int before = i >= left ? row[i - left] : 0;
        const int above = up != nullptr ? up[i] : 0;
        const int corner = i >= left && up != nullptr ? up[i - left] : 0;
        row[i] = static_cast<uint8_t>(row[i] + Paeth(before, above, corner));
      }
      return true;
    default:
      return false;
  }
}

// Each raw row unfiltered in place and handed to `convert` with its row of
// the destination.
template <class Convert>
bool UnfilterRows(RawRows* raw, size_t rawRow, uint8_t* pixels, size_t pitch, const PngLayout& layout,
                  Convert convert) {
  const size_t left = layout.bitsPerPixel < 8 ? 1 : static_cast<size_t>(layout.bitsPerPixel / 8);
  for (uint32_t y = 0; y < layout.height; ++y) {
    uint8_t* row = raw->Next();
    if (row == nullptr || !UnfilterRawRow(row + 1, y > 0 ? raw->Previous() + 1 : nullptr, rawRow - 1, left)) {
      return false;
    }
    convert(row + 1, pixels + pitch * y);
  }
  return true;
}

// Samples most significant bits first; grey is scaled to 0-255, or keyed
// into A8R8G8B8 with the key compared to the unscaled sample.
template <int kDepth>
void UnpackRow(const uint8_t* source, uint8_t* row, const PngLayout& layout) {
  constexpr int kMask = (1 << kDepth) - 1;
  constexpr int kScale = kDepth == 1 ? 255 : kDepth == 2 ? 85 : 17;
  const bool grey = layout.colorType == 0;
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

// Keyed 16-bit grey or RGB: the key is matched on whole samples, so these
// rows are reconstructed in full before their high bytes are kept.
void KeyWideRow(const uint8_t* source, uint8_t* row, const PngLayout& layout) {
  const auto sample = [source](size_t index) {
    return static_cast<uint16_t>(source[2 * index] << 8 | source[2 * index + 1]);
  };
  for (uint32_t x = 0; x < layout.width; ++x) {
    uint8_t* pixel = row + size_t{x} * 4;
    bool matches;
    if (layout.colorType == 0) {
      pixel[0] = pixel[1] = pixel[2] = source[2 * size_t{x}];
      matches = sample(x) == layout.key16[0];
    } else {
      const size_t first = size_t{x} * 3;
      pixel[0] = source[2 * first + 4];
      pixel[1] = source[2 * first + 2];
      pixel[2] = source[2 * first];
      matches = sample(first) == layout.key16[0] && sample(first + 1) == layout.key16[1] &&
                sample(first + 2) == layout.key16[2];
    }
    pixel[3] = matches ? 0 : 255;
  }
}

template <int kSampleBytes>
bool ReconstructWide(RawRows* raw, uint8_t* pixels, size_t pitch, const PngLayout& layout) {
  image_read::OwnedBytes zeros(image_read::AllocZeroed(static_cast<int64_t>(pitch)));
  if (!zeros) return false;
  switch (layout.colorType) {
    case 0:
      return layout.keyed ? ReconstructRows<GreyKeyedOut, kSampleBytes>(raw, pixels, pitch, zeros.get(), layout)
                          : ReconstructRows<GreyOut, kSampleBytes>(raw, pixels, pitch, zeros.get(), layout);
    case 2:
      return layout.keyed ? ReconstructRows<RgbKeyedOut, kSampleBytes>(raw, pixels, pitch, zeros.get(), layout)
                          : ReconstructRows<RgbOut, kSampleBytes>(raw, pixels, pitch, zeros.get(), layout);
    case 3:
      return ReconstructRows<GreyOut, kSampleBytes>(raw, pixels, pitch, zeros.get(), layout);
    case 4:
      return ReconstructRows<GreyAlphaOut, kSampleBytes>(raw, pixels, pitch, zeros.get(), layout);
    default:
      return ReconstructRows<RgbaOut, kSampleBytes>(raw, pixels, pitch, zeros.get(), layout);
  }
}

bool Reconstruct(RawRows* raw, size_t rawRow, uint8_t* pixels, size_t pitch, const PngLayout& layout) {
  const auto converted = [&](auto convert) { return UnfilterRows(raw, rawRow, pixels, pitch, layout, convert); };
  switch (layout.depth) {
    case 8:
      return ReconstructWide<1>(raw, pixels, pitch, layout);
    case 16:
      if (layout.keyed) {
        return converted([&layout](const uint8_t* source, uint8_t* row) { KeyWideRow(source, row, layout); });
      }
      return ReconstructWide<2>(raw, pixels, pitch, layout);
    case 1:
      return converted([&layout](const uint8_t* source, uint8_t* row) { UnpackRow<1>(source, row, layout); });
    case 2:
      return converted([&layout](const uint8_t* source, uint8_t* row) { UnpackRow<2>(source, row, layout); });
    default:
      return converted([&layout](const uint8_t* source, uint8_t* row) { UnpackRow<4>(source, row, layout); });
  }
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
  // which compare unscaled); 16-bit data compares whole values.
  const int keyByte = layout->depth == 16 ? 0 : 1;
  const auto key16 = [trns](int index) {
    return static_cast<uint16_t>(trns->data[2 * index] << 8 | trns->data[2 * index + 1]);
  };
  switch (layout->colorType) {
    case 0:
      if (trns != nullptr) {
        if (trns->length < 2) return false;
        layout->keyed = true;
        layout->key[0] = trns->data[keyByte];
        layout->key16[0] = key16(0);
        return MakeColorFormatARGB8(format) == 0;
      }
      return MakeColorFormatGray8(format) == 0;
    case 2:
      if (trns != nullptr) {
        if (trns->length < 6) return false;
        layout->keyed = true;
        for (int i = 0; i < 3; ++i) {
          layout->key[i] = trns->data[2 * i + keyByte];
          layout->key16[i] = key16(i);
        }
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

  // The rows are inflated one at a time into two raw rows, so no second
  // image-sized buffer is needed; the whole stream must still hold exactly
  // the image's rows.
  OwnedBytes pixels(image_read::AllocBytes(pixelBytes));
  OwnedBytes raw(image_read::AllocBytes(2 * rawRow));
  RowInflater inflater(bytes, size);
  RawRows rows(&inflater, raw.get(), static_cast<size_t>(rawRow));
  if (!pixels || !raw || !inflater.Open() ||
      !Reconstruct(&rows, static_cast<size_t>(rawRow), pixels.get(), static_cast<size_t>(pitch), layout) ||
      !inflater.EndsHere()) {
    return image_read::ClearOnFailure(-1, image);
  }
  image->pixels = pixels.Release();
  return 0;
}
