// The DIB converter: reads any DIB the platform accepts and writes it into a
// target by masks or palette, with nearest-neighbour stretching and mirroring.
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/gdi/Dib.h"

namespace platform {
namespace {

// A bit-field mask taken apart: shift is the position of its lowest set bit and width the number
// of set bits. A zero mask leaves both 0.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  int width = 0;
};

// For 0x07E0 this gives shift 5 and width 6.
Channel ChannelOf(uint32_t mask) {
  Channel channel;
  channel.mask = mask;
  if (mask == 0) return channel;
  channel.shift = std::countr_zero(mask);
  channel.width = std::popcount(mask);
  return channel;
}

// A channel value as 8 bits: narrow ones widen exactly, wide ones keep their top bits.
struct Widener {
  Channel channel;
  std::array<uint8_t, 256> table{};

  // For widths up to 8 the table maps every raw value to value x 255 / top. At width 5, top is 31
  // and raw 16 becomes 4080 / 31 = 131. Wider channels use no table.
  explicit Widener(uint32_t mask) : channel(ChannelOf(mask)) {
    if (channel.width == 0 || channel.width > 8) return;
    const uint32_t top = (1u << channel.width) - 1;
    for (uint32_t value = 0; value <= top; ++value) table[value] = static_cast<uint8_t>(value * 255 / top);
  }

  uint8_t operator()(uint32_t pixel) const {
    if (channel.width == 0) return 0;
    const uint32_t value = (pixel & channel.mask) >> channel.shift;
    // A 10-bit channel keeps its top 8 bits: 1023 >> 2 = 255.
    if (channel.width <= 8) return table[value];
    return static_cast<uint8_t>(value >> (channel.width - 8));
  }
};

// 8-bit channels placed into a target pixel by its masks.
struct Packer {
  std::array<uint32_t, 256> red{};
  std::array<uint32_t, 256> green{};
  std::array<uint32_t, 256> blue{};
  uint32_t fill = 0;

  static void Fill(std::array<uint32_t, 256>& table, uint32_t mask) {
    const Channel channel = ChannelOf(mask);
    if (channel.width == 0) return;
    // top is computed in 64 bits because a 32-bit-wide mask would overflow 1 << 32 in 32 bits.
    const uint64_t top = (uint64_t{1} << channel.width) - 1;
    for (uint32_t value = 0; value < 256; ++value) {
      const uint64_t narrowed =
          channel.width <= 8 ? value >> (8 - channel.width) : value * top / 255;
      table[value] = static_cast<uint32_t>(narrowed << channel.shift) & mask;
    }
  }

  explicit Packer(const DibTarget& target) : fill(target.fillMask) {
    Fill(red, target.redMask);
    Fill(green, target.greenMask);
    Fill(blue, target.blueMask);
  }

  uint32_t operator()(uint8_t r, uint8_t g, uint8_t b) const { return red[r] | green[g] | blue[b] | fill; }
};

struct Color {
  uint8_t r;
  uint8_t g;
  uint8_t b;
};

// What the converter knows of a source DIB.
struct Source {
  int width = 0;
  int height = 0;  // rows, always positive
  bool topDown = false;
  int bitCount = 0;
  int rowBytes = 0;
  const uint8_t* bits = nullptr;
  std::vector<Color> palette;
  uint32_t masks[3] = {0, 0, 0};
};

// The three masks follow the first 40 header bytes, 4 bytes each, whatever biSize says. memcpy
// reads them without assuming alignment.
uint32_t ReadMask(const BITMAPINFO* info, int index) {
  uint32_t mask = 0;
  std::memcpy(&mask, reinterpret_cast<const uint8_t*>(info) + 40 + 4 * index, sizeof(mask));
  return mask;
}

// Rejects a null header or bits, palette-index usage, a header under 40 bytes, a width of 0 or
// less and a height of 0. The most negative LONG is rejected too, since std::abs cannot negate it.
// Dimensions above 1 << 24 are also rejected.
bool DescribeSource(const BITMAPINFO* info, const void* bits, UINT usage, Source* source) {
  if (info == nullptr || bits == nullptr || usage != DIB_RGB_COLORS) return false;
  const BITMAPINFOHEADER& header = info->bmiHeader;
  if (header.biSize < 40 || header.biWidth <= 0 || header.biHeight == 0 ||
      header.biHeight == std::numeric_limits<LONG>::min()) {
    return false;
  }
  source->width = header.biWidth;
  source->height = std::abs(header.biHeight);
  source->topDown = header.biHeight < 0;
  source->bitCount = header.biBitCount;
  source->bits = static_cast<const uint8_t*>(bits);
  if (source->width > (1 << 24) || source->height > (1 << 24)) return false;
  const DWORD compression = header.biCompression;
  switch (source->bitCount) {
    case 1:
    case 4:
    case 8: {
      if (compression != BI_RGB) return false;
      const uint32_t maximum = 1u << source->bitCount;
      const uint32_t used = header.biClrUsed == 0 || header.biClrUsed > maximum ? maximum : header.biClrUsed;
      const auto* entries = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(info) + header.biSize);
      // The palette always has 2^bitCount entries, so any pixel index read is in range. Entries
      // past biClrUsed are black: a 4-bit DIB with biClrUsed 3 gets 3 colours from the header and
      // 13 black entries.
      source->palette.resize(maximum, Color{0, 0, 0});
      for (uint32_t index = 0; index < used; ++index) {
        source->palette[index] = {entries[index].rgbRed, entries[index].rgbGreen, entries[index].rgbBlue};
      }
      break;
    }
    case 16:
      if (compression == BI_BITFIELDS) {
        // 16-bit bit fields are cut to the low 16 bits and must be contiguous.
        for (int index = 0; index < 3; ++index) source->masks[index] = ReadMask(info, index) & 0xFFFF;
        if (!DibMasksContiguous(source->masks)) return false;
      } else if (compression == BI_RGB) {
        // Without bit fields, 16-bit pixels use five bits per channel with red highest.
        source->masks[0] = 0x7C00;
        source->masks[1] = 0x03E0;
        source->masks[2] = 0x001F;
      } else {
        return false;
      }
      break;
    case 24:
      if (compression != BI_RGB) return false;
      break;
    case 32:
      if (compression == BI_BITFIELDS) {
        for (int index = 0; index < 3; ++index) source->masks[index] = ReadMask(info, index);
        if (!DibMasksContiguous(source->masks)) return false;
      } else if (compression == BI_RGB) {
        source->masks[0] = 0x00FF0000;
        source->masks[1] = 0x0000FF00;
        source->masks[2] = 0x000000FF;
      } else {
        return false;
      }
      break;
    default: return false;
  }
  source->rowBytes = DibRowBytes(source->width, source->bitCount);
  return true;
}

// For each destination position of one axis, the source position it reads,
// or -1 where the destination is outside the target or the source outside
// the image. Positions are the rectangle's own, running from its start.
std::vector<int> AxisMap(int destStart, int destSize, int targetSize, int sourceStart,
                         int sourceSize, int imageSize) {
  const int64_t destCount = std::abs(static_cast<int64_t>(destSize));
  const int64_t sourceCount = std::abs(static_cast<int64_t>(sourceSize));
  std::vector<int> map;
  // A zero size on either side, or more than 1 << 24 destination steps, gives an empty map, which
  // the caller treats as nothing to draw.
  if (destCount == 0 || sourceCount == 0 || destCount > (1 << 24)) return map;
  // A negative size covers the positions before its start.
  const int64_t destFirst = destSize < 0 ? int64_t{destStart} + destSize : destStart;
  const int64_t sourceFirst = sourceSize < 0 ? int64_t{sourceStart} + sourceSize : sourceStart;
  const bool mirrored = (destSize < 0) != (sourceSize < 0);
  map.assign(static_cast<size_t>(targetSize > 0 ? targetSize : 0), -1);
  for (int64_t step = 0; step < destCount; ++step) {
    const int64_t dest = destFirst + step;
    if (dest < 0 || dest >= targetSize) continue;
    int64_t offset = step * sourceCount / destCount;
    if (mirrored) offset = sourceCount - 1 - offset;
    const int64_t position = sourceFirst + offset;
    if (position < 0 || position >= imageSize) continue;
    map[static_cast<size_t>(dest)] = static_cast<int>(position);
  }
  return map;
}

uint32_t ReadPixel(const uint8_t* row, int x, int bitCount) {
  switch (bitCount) {
    // 1-bit pixels are read most significant bit first and 4-bit pixels high nibble first. Wider
    // pixels are little-endian, so a 24-bit value holds blue in its low byte.
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
    case 8: return row[x];
    case 16: return static_cast<uint32_t>(row[2 * x]) | (static_cast<uint32_t>(row[2 * x + 1]) << 8);
    case 24:
      return static_cast<uint32_t>(row[3 * x]) | (static_cast<uint32_t>(row[3 * x + 1]) << 8) |
             (static_cast<uint32_t>(row[3 * x + 2]) << 16);
    default: {
      uint32_t value = 0;
      std::memcpy(&value, row + 4 * x, sizeof(value));
      return value;
    }
  }
}

void WritePixel(uint8_t* row, int x, int bitCount, uint32_t value) {
  switch (bitCount) {
    case 1: {
      const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
      // Only the pixel's own bits are replaced; neighbours sharing the byte are kept.
      row[x >> 3] = static_cast<uint8_t>((row[x >> 3] & ~bit) | ((value & 1) ? bit : 0));
      break;
    }
    case 4: {
      const int shift = (x & 1) ? 0 : 4;
      row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & ~(0xF << shift)) | ((value & 0xF) << shift));
      break;
    }
    case 8: row[x] = static_cast<uint8_t>(value); break;
    case 16:
      row[2 * x] = static_cast<uint8_t>(value);
      row[2 * x + 1] = static_cast<uint8_t>(value >> 8);
      break;
    case 24:
      row[3 * x] = static_cast<uint8_t>(value);
      row[3 * x + 1] = static_cast<uint8_t>(value >> 8);
      row[3 * x + 2] = static_cast<uint8_t>(value >> 16);
      break;
    default: std::memcpy(row + 4 * x, &value, sizeof(value)); break;
  }
}

// Decodes a source pixel value into 8-bit channels.
struct Decoder {
  const Source& source;
  Widener red;
  Widener green;
  Widener blue;

  explicit Decoder(const Source& from)
      : source(from), red(from.masks[0]), green(from.masks[1]), blue(from.masks[2]) {}

  // Palette sources look up their colour, 24-bit values split by bytes, and 16- and 32-bit values
  // go through the mask wideners.
  Color operator()(uint32_t pixel) const {
    switch (source.bitCount) {
      case 1:
      case 4:
      case 8: return source.palette[pixel];
      case 24:
        return {static_cast<uint8_t>(pixel >> 16), static_cast<uint8_t>(pixel >> 8),
                static_cast<uint8_t>(pixel)};
      default: return {red(pixel), green(pixel), blue(pixel)};
    }
  }
};

// Encodes 8-bit channels for the target.
struct Encoder {
  const DibTarget& target;
  Packer packer;

  explicit Encoder(const DibTarget& into) : target(into), packer(into) {}

  uint32_t operator()(const Color& color) const {
    if (target.bitCount == 24) {
      return static_cast<uint32_t>(color.b) | (static_cast<uint32_t>(color.g) << 8) |
             (static_cast<uint32_t>(color.r) << 16);
    }
    // Palette targets store the index of the nearest entry by squared RGB distance. The strict
    // comparison keeps the lower index on ties, and a palette of 0 entries yields index 0.
    if (target.bitCount <= 8) return NearestEntry(color);
    return packer(color.r, color.g, color.b);
  }

  uint32_t NearestEntry(const Color& color) const {
    uint32_t best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    for (int index = 0; index < target.paletteSize; ++index) {
      const RGBQUAD& entry = target.palette[index];
      const int dr = entry.rgbRed - color.r;
      const int dg = entry.rgbGreen - color.g;
      const int db = entry.rgbBlue - color.b;
      const int distance = dr * dr + dg * dg + db * db;
      if (distance < bestDistance) {
        bestDistance = distance;
        best = static_cast<uint32_t>(index);
      }
    }
    return best;
  }
};

// 16-bit R5G6B5 sources into 8-8-8 targets are the software screen's
// presentation: one table look-up per pixel.
const std::array<uint32_t, 65536>& Rgb565To888() {
  // The table is built once, on first use, and lives for the rest of the process. Pixel 0xF800
  // becomes 0x00FF0000 and 0x07E0 becomes 0x0000FF00.
  static const auto* table = [] {
    auto* made = new std::array<uint32_t, 65536>;
    for (uint32_t pixel = 0; pixel < 65536; ++pixel) {
      const uint32_t r = ((pixel >> 11) & 31) * 255 / 31;
      const uint32_t g = ((pixel >> 5) & 63) * 255 / 63;
      const uint32_t b = (pixel & 31) * 255 / 31;
      (*made)[pixel] = (r << 16) | (g << 8) | b;
    }
    return made;
  }();
  return *table;
}

// One row of 8-8-8 pixels into an 8-8-8 target, the top byte replaced by the
// target's fill: the whole window each frame, so written over pointers (a
// loop the compiler turns into vector steps, which an index with wrapping
// arithmetic keeps it from).
void CopyRow888(uint32_t* out, const uint32_t* in, int count, uint32_t fill) {
  for (const uint32_t* end = in + count; in != end; ++in, ++out) *out = (*in & 0x00FFFFFF) | fill;
}

bool Is888(uint32_t red, uint32_t green, uint32_t blue) {
  return red == 0x00FF0000 && green == 0x0000FF00 && blue == 0x000000FF;
}

}  // namespace

bool DibMasksContiguous(const uint32_t (&masks)[3]) {
  for (const uint32_t mask : masks) {
    // Shifting out the trailing zeros must leave exactly popcount ones at the bottom. 0x0F0
    // becomes 0xF with 4 ones, matching its popcount of 4. 0x0B0 becomes 0xB with 2 trailing ones
    // against 3 set bits, so it is refused.
    if (mask != 0 && std::popcount(mask) != std::countr_one(mask >> std::countr_zero(mask))) return false;
  }
  return true;
}

int DibRowBytes(int width, int bitCount) {
  // Rounds the row's bits up to whole 32-bit words: 3 pixels at 24 bits are 72 bits, which rounds
  // to 3 words, or 12 bytes.
  return static_cast<int>((static_cast<int64_t>(width) * bitCount + 31) / 32 * 4);
}

DibTarget DibTargetOf(const BITMAPINFO* info, void* bits) {
  DibTarget target;
  // With no header or bits the default target, with null pixels, is returned, which ConvertDibBits
  // writes nothing into.
  if (info == nullptr || bits == nullptr) return target;
  const BITMAPINFOHEADER& header = info->bmiHeader;
  target.width = header.biWidth;
  target.height = std::abs(header.biHeight);
  target.bitCount = header.biBitCount;
  const int rowBytes = DibRowBytes(target.width, target.bitCount);
  auto* base = static_cast<uint8_t*>(bits);
  if (header.biHeight < 0) {
    target.pixels = base;
    target.pitch = rowBytes;
  } else {
    // For a bottom-up DIB, pixels points at the last row in memory with a negative pitch, so
    // target row 0 is always the top of the picture.
    target.pixels = base + static_cast<ptrdiff_t>(rowBytes) * (target.height - 1);
    target.pitch = -rowBytes;
  }
  if (target.bitCount <= 8) {
    target.palette = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(info) + header.biSize);
    const int maximum = 1 << target.bitCount;
    target.paletteSize = header.biClrUsed == 0 || static_cast<int>(header.biClrUsed) > maximum
                             ? maximum
                             : static_cast<int>(header.biClrUsed);
  } else if (target.bitCount == 16) {
    if (header.biCompression == BI_BITFIELDS) {
      target.redMask = ReadMask(info, 0) & 0xFFFF;
      target.greenMask = ReadMask(info, 1) & 0xFFFF;
      target.blueMask = ReadMask(info, 2) & 0xFFFF;
    } else {
      target.redMask = 0x7C00;
      target.greenMask = 0x03E0;
      target.blueMask = 0x001F;
    }
  } else if (target.bitCount == 32 && header.biCompression == BI_BITFIELDS) {
    target.redMask = ReadMask(info, 0);
    target.greenMask = ReadMask(info, 1);
    target.blueMask = ReadMask(info, 2);
  }
  return target;
}

int ConvertDibBits(const DibTarget& target, const DibRect& destination, const BITMAPINFO* info,
                   const void* bits, const DibRect& source, UINT usage, int firstScan,
                   int scanCount) {
  Source from;
  if (!DescribeSource(info, bits, usage, &from)) return 0;
  // The row count is returned even when nothing is written, for example into an empty target or
  // when every row falls outside.
  const int covered = std::abs(source.height);
  if (target.pixels == nullptr || target.width <= 0 || target.height <= 0) return covered;
  switch (target.bitCount) {
    case 1:
    case 4:
    case 8:
      // A palette target without a palette cannot be encoded.
      if (target.palette == nullptr || target.paletteSize <= 0) return 0;
      break;
    case 16:
    case 24:
    case 32: break;
    default: return 0;
  }
  if (scanCount < 0) scanCount = from.height;
  // Source rows in top-down image order; y counts from the first row in memory.
  const int imageTop = from.topDown ? source.y : from.height - source.y - source.height;
  const DibRect topDownSource{source.x, imageTop, source.width, source.height};
  const std::vector<int> columns =
      AxisMap(destination.x, destination.width, target.width, topDownSource.x, topDownSource.width, from.width);
  // Vertically the picture turns over when the source runs bottom-up in its
  // rectangle: a positive height covers image rows downwards from imageTop.
  const std::vector<int> rows = AxisMap(destination.y, destination.height, target.height,
                                        topDownSource.y, topDownSource.height, from.height);
  if (columns.empty() || rows.empty()) return covered;
  // Trims the columns that read nothing from both ends. contiguous holds when consecutive columns
  // read consecutive source pixels (no stretching or mirroring), which lets CopyRow888 take a
  // whole row.
  int firstColumn = 0;
  while (firstColumn < target.width && columns[firstColumn] < 0) ++firstColumn;
  int endColumn = target.width;
  while (endColumn > firstColumn && columns[endColumn - 1] < 0) --endColumn;
  if (firstColumn >= endColumn) return covered;
  bool contiguous = true;
  for (int column = firstColumn; column < endColumn && contiguous; ++column) {
    contiguous = columns[column] == columns[firstColumn] + (column - firstColumn);
  }

  const Decoder decode(from);
  const Encoder encode(target);
  // Both fast paths write the target's 8-8-8 layout directly. 32-bit 8-8-8 sources keep their low
  // 24 bits, and 5-6-5 sources go through the table; the fill bits are ORed in either way.
  const bool fast32 = from.bitCount == 32 && target.bitCount == 32 &&
                      Is888(from.masks[0], from.masks[1], from.masks[2]) &&
                      Is888(target.redMask, target.greenMask, target.blueMask);
  const bool fast16 = from.bitCount == 16 && target.bitCount == 32 && from.masks[0] == 0xF800 &&
                      from.masks[1] == 0x07E0 && from.masks[2] == 0x001F &&
                      Is888(target.redMask, target.greenMask, target.blueMask);
  const uint32_t* table565 = fast16 ? Rgb565To888().data() : nullptr;
  const uint32_t fill = target.fillMask;

  // A row that reads the same source row as the one above it (stretched
  // upwards) is a copy of that row.
  const int targetBytes = target.bitCount / 8;
  int previousImageRow = -1;
  for (int y = 0; y < target.height; ++y) {
    const int imageRow = rows[y];
    if (imageRow < 0) continue;
    // scan counts rows in memory order. Only the band firstScan .. firstScan + scanCount - 1 is
    // present, and bits starts at firstScan, hence the offset.
    const int scan = from.topDown ? imageRow : from.height - 1 - imageRow;
    if (scan < firstScan || scan >= firstScan + scanCount) continue;
    const uint8_t* sourceRow = from.bits + static_cast<ptrdiff_t>(scan - firstScan) * from.rowBytes;
    uint8_t* targetRow = target.pixels + static_cast<ptrdiff_t>(y) * target.pitch;
    // A target row that reads the same image row as the row directly above it copies that written
    // row's span instead of converting again. 1- and 4-bit targets have targetBytes 0 and always
    // convert.
    const bool repeat = imageRow == previousImageRow && y > 0 && rows[y - 1] == imageRow;
    previousImageRow = imageRow;
    if (repeat && targetBytes > 0) {
      const ptrdiff_t offset = static_cast<ptrdiff_t>(firstColumn) * targetBytes;
      std::memcpy(targetRow + offset, targetRow - target.pitch + offset,
                  static_cast<size_t>(endColumn - firstColumn) * targetBytes);
      continue;
    }
    if (fast32) {
      auto* out = reinterpret_cast<uint32_t*>(targetRow);
      const auto* in = reinterpret_cast<const uint32_t*>(sourceRow);
      if (contiguous) {
        CopyRow888(out + firstColumn, in + columns[firstColumn], endColumn - firstColumn, fill);
        continue;
      }
      for (int x = firstColumn; x < endColumn; ++x) {
        // Fast path for stretched or mirrored rows: each column reads its own source pixel.
        if (columns[x] >= 0) out[x] = (in[columns[x]] & 0x00FFFFFF) | fill;
      }
      continue;
    }
    if (fast16) {
      auto* out = reinterpret_cast<uint32_t*>(targetRow);
      const auto* in = reinterpret_cast<const uint16_t*>(sourceRow);
      for (int x = firstColumn; x < endColumn; ++x) {
        if (columns[x] >= 0) out[x] = table565[in[columns[x]]] | fill;
      }
      continue;
    }
    // General path: decode to 8-bit channels, then encode by the target's masks, byte layout or
    // nearest palette entry.
    for (int x = firstColumn; x < endColumn; ++x) {
      if (columns[x] < 0) continue;
      const uint32_t pixel = ReadPixel(sourceRow, columns[x], from.bitCount);
      WritePixel(targetRow, x, target.bitCount, encode(decode(pixel)));
    }
  }
  return covered;
}

}  // namespace platform
