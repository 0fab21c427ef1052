/*
 * Edits BASEIMAGE pixels in place and reads or writes single pixels. The bulk calls (fills,
 * circle, flips) first ask WritablePixelBytes, which admits only uncompressed pixels of 1 to 4
 * bytes; when it gives 0 the call leaves the image untouched. PixelAt and FillSpan then address
 * rows by pitch in 64-bit arithmetic. The single-pixel calls go through PixelForAccess, which
 * decodes a block-compressed image to ARGB8 for good, so even a read can change the image's format
 * and buffer. Float formats hold each channel as value / 255 in a 16-bit half or a 32-bit float,
 * converted by the two half-float routines at the end.
 */
#include "Image/BaseImageOps.h"

#include <climits>
#include <cstddef>
#include <cstring>

#include "Image/BlockDecode.h"
#include "Image/PixelMath.h"
#include "Memory.h"

namespace {

// Bytes per pixel of an image whose pixels can be written one by one, else 0.
// Compressed images say 4 bytes but hold blocks, so they never qualify.
int WritablePixelBytes(const BASEIMAGE& image) {
  const int bytes = image.format.bytesPerPixel;
  if (image.pixels == nullptr || IsBlockCompressed(image.format) || bytes < 1 || bytes > 4) {
    return 0;
  }
  return bytes;
}

// No bounds check, so every caller except GetBaseImagePixelARGB8 clips or checks first; the 64-bit
// y * pitch keeps the offset from overflowing int on large images.
uint8_t* PixelAt(const BASEIMAGE& image, int64_t x, int64_t y, int bytes) {
  return static_cast<uint8_t*>(image.pixels) + y * image.pitch + x * bytes;
}

// Writes one packed value into pixels [left, right) of row y; an empty or inverted range writes
// nothing, though the start address is still computed.
void FillSpan(const BASEIMAGE& image, int64_t left, int64_t right, int64_t y, int bytes,
              uint32_t value) {
  uint8_t* p = PixelAt(image, left, y, bytes);
  for (int64_t x = left; x < right; ++x, p += bytes) StorePixel(p, bytes, value);
}

// The fill value: one-byte formats take the red argument as the byte itself.
uint32_t FillValue(const BASEIMAGE& image, int bytes, int red, int green, int blue, int alpha) {
  if (bytes == 1) return static_cast<uint32_t>(red) & 0xFF;
  return MakeFormatColorCode(&image.format, red, green, blue, alpha);
}

// value * 255 for an int result: out-of-range values saturate, NaN gives 0.
int ScaleFloatComponent(float value) {
  const float scaled = value * 255.0f;
  // NaN is the only value that compares unequal to itself.
  if (scaled != scaled) return 0;
  // Values from 2^31 up, or down to -2^31, do not fit in int and converting them would be
  // undefined, so both ends saturate before the cast.
  if (scaled >= 2147483648.0f) return INT_MAX;
  if (scaled <= -2147483648.0f) return INT_MIN;
  return static_cast<int>(scaled);
}

// A channel at the top of an 8-bit field.
uint32_t TopOfByte(uint32_t value, uint32_t mask, int position, int width) {
  const uint32_t channel = (value & mask) >> position;
  if (width == 0) return 0;
  // Narrow channels move up and wide ones drop their low bits: a 5-bit 31 becomes 248, a 10-bit
  // 1023 becomes 255.
  return width <= 8 ? channel << (8 - width) : channel >> (width - 8);
}

// Shared checks of the single-pixel calls: the pixel, and for float formats
// the size of one channel; null when the call is refused.
uint8_t* PixelForAccess(BASEIMAGE* image, int x, int y, int* floatBytes) {
  // A block-compressed image is decoded to ARGB8 in place and its old blocks freed, so even a read
  // rewrites the record; an uncompressed image passes through unchanged.
  if (DecodeDXTBaseImage(image, 1) != 0 || image->pixels == nullptr) return nullptr;
  // The unsigned casts turn negative coordinates into huge values, so one comparison rejects both
  // sides.
  if (static_cast<unsigned>(x) >= static_cast<unsigned>(image->width) ||
      static_cast<unsigned>(y) >= static_cast<unsigned>(image->height)) {
    return nullptr;
  }
  const ColorFormat& format = image->format;
  *floatBytes = 0;
  if (format.floatFlag) {
    // Float pixels are readable only as 16-bit halves or 32-bit floats.
    if (format.channelBits != 16 && format.channelBits != 32) return nullptr;
    *floatBytes = format.channelBits / 8;
    // A record whose pixel is smaller than its channels would read the next pixel's.
    if (format.channelCount > 4 || format.channelCount * *floatBytes > format.bytesPerPixel) {
      return nullptr;
    }
  } else if (format.bytesPerPixel < 1 || format.bytesPerPixel > 4) {
    return nullptr;
  }
  return PixelAt(*image, x, y, format.bytesPerPixel);
}

}  // namespace

int FillBaseImage(BASEIMAGE* image, int red, int green, int blue, int alpha) {
  const int bytes = WritablePixelBytes(*image);
  // Formats that WritablePixelBytes rejects are left untouched yet still report success.
  if (bytes == 0) return 0;
  const uint32_t value = FillValue(*image, bytes, red, green, blue, alpha);
  for (int y = 0; y < image->height; ++y) FillSpan(*image, 0, image->width, y, bytes, value);
  return 0;
}

int FillBaseImageRect(BASEIMAGE* image, int x, int y, int width, int height, int red, int green,
                      int blue, int alpha) {
  // A rectangle starting left of or above the image is clipped rather than refused.
  if (x >= image->width || y >= image->height || width <= 0 || height <= 0) return -1;
  const int bytes = WritablePixelBytes(*image);
  if (bytes == 0) return 0;
  // Clipping in 64 bits keeps x + width from overflowing: x = -3, width = 5 on a 10-wide image
  // gives columns [0, 2). A rectangle ending at or before column 0 leaves right <= left and fills
  // nothing.
  const int64_t left = x < 0 ? 0 : x;
  const int64_t top = y < 0 ? 0 : y;
  const int64_t right = int64_t{x} + width > image->width ? image->width : int64_t{x} + width;
  const int64_t bottom = int64_t{y} + height > image->height ? image->height : int64_t{y} + height;
  const uint32_t value = FillValue(*image, bytes, red, green, blue, alpha);
  for (int64_t row = top; row < bottom; ++row) FillSpan(*image, left, right, row, bytes, value);
  return 0;
}

int DrawCircleOnBaseImage(BASEIMAGE* image, int centerX, int centerY, int radius, int red,
                          int green, int blue, int alpha, int fillFlag) {
  const int bytes = WritablePixelBytes(*image);
  if (bytes == 0) return 0;
  const uint32_t value = MakeFormatColorCode(&image->format, red, green, blue, alpha);
  const int64_t width = image->width;
  const int64_t height = image->height;
  const int64_t cx = centerX;
  const int64_t cy = centerY;
  // Midpoint circle from the top point (0, radius) along one octant to the diagonal; d starts at 3
  // - 2r, and a negative d keeps y while a non-negative one steps y down.
  int64_t x = 0;
  int64_t y = radius;
  int64_t d = 3 - 2 * int64_t{radius};

  if (!fillFlag) {
    const auto plot = [&](int64_t px, int64_t py) {
      if (px >= 0 && px < width && py >= 0 && py < height) {
        StorePixel(PixelAt(*image, px, py, bytes), bytes, value);
      }
    };
    // The four axis points are plotted here because the eight-way loop at x = 0 would hit each of
    // them twice; step() then starts the loop at x = 1. Radius 0 plots only the centre: d = 3
    // drops y to -1 and the loop never runs.
    plot(cx - y, cy);
    plot(cx + y, cy);
    plot(cx, cy + y);
    plot(cx, cy - y);
    const auto step = [&] {
      if (d < 0) {
        d += 4 * x + 6;
      } else {
        d += 4 * (x - y) + 10;
        --y;
      }
      ++x;
    };
    step();
    while (y >= x) {
      plot(cx + x, cy + y);
      plot(cx - x, cy + y);
      plot(cx + x, cy - y);
      plot(cx - x, cy - y);
      plot(cx + y, cy + x);
      plot(cx - y, cy + x);
      plot(cx + y, cy - x);
      plot(cx - y, cy - x);
      step();
    }
    return 0;
  }

  // Each row is filled once, by the first span that reaches it: its widest.
  auto* rowDone =
      static_cast<uint8_t*>(TrackedCalloc(static_cast<size_t>(height), __FILE__, __LINE__));
  if (rowDone == nullptr) return -1;
  // Fills the row from cx - half to cx + half inclusive, clamped to the image. Radius 2 gives rows
  // cy and cy ± 1 five pixels wide and cy ± 2 three wide: the x = 0 and x = 1 passes span half 2
  // at cy ± x, and the y step at x = 1 spans half 1 at cy ± 2.
  const auto span = [&](int64_t row, int64_t half) {
    if (row < 0 || row >= height || rowDone[row]) return;
    rowDone[row] = 1;
    const int64_t left = cx - half < 0 ? 0 : cx - half;
    const int64_t right = cx + half + 1 > width ? width : cx + half + 1;
    if (left < right) FillSpan(*image, left, right, row, bytes, value);
  };
  while (y >= x) {
    span(cy + x, y);
    span(cy - x, y);
    if (d < 0) {
      d += 4 * x + 6;
    } else {
      // Before y decreases, the rows at cy ± y get their span of half x; these are the upper and
      // lower caps that the cy ± x spans never reach.
      span(cy + y, x);
      span(cy - y, x);
      d += 4 * (x - y) + 10;
      --y;
    }
    ++x;
  }
  TrackedFree(rowDone);
  return 0;
}

int FlipBaseImageVertical(BASEIMAGE* image) {
  // Checked before WritablePixelBytes, which would otherwise turn a compressed image into a return
  // of 0.
  if (IsBlockCompressed(image->format)) return -1;
  const int bytes = WritablePixelBytes(*image);
  if (bytes == 0) return 0;
  const size_t rowBytes = static_cast<size_t>(image->width) * bytes;
  // Row i swaps with row height - 1 - i; an odd height leaves the middle row in place.
  for (int i = 0; i < image->height / 2; ++i) {
    uint8_t* top = PixelAt(*image, 0, i, bytes);
    uint8_t* bottom = PixelAt(*image, 0, image->height - 1 - i, bytes);
    for (size_t n = 0; n < rowBytes; ++n) {
      const uint8_t swap = top[n];
      top[n] = bottom[n];
      bottom[n] = swap;
    }
  }
  return 0;
}

int FlipBaseImageHorizontal(BASEIMAGE* image) {
  if (image->width <= 0 || image->height <= 0) return -1;
  const int bytes = WritablePixelBytes(*image);
  if (bytes == 0) return 0;
  for (int y = 0; y < image->height; ++y) {
    for (int i = 0; i < image->width / 2; ++i) {
      uint8_t* left = PixelAt(*image, i, y, bytes);
      uint8_t* right = PixelAt(*image, image->width - 1 - i, y, bytes);
      // Whole pixels are swapped through LoadPixel and StorePixel so multi-byte pixels keep their
      // byte order.
      const uint32_t swap = LoadPixel(left, bytes);
      StorePixel(left, bytes, LoadPixel(right, bytes));
      StorePixel(right, bytes, swap);
    }
  }
  return 0;
}

uint32_t GetBaseImagePixelARGB8(const BASEIMAGE* image, int x, int y) {
  const int bytes = WritablePixelBytes(*image);
  // One-byte images return 0, the same as rejected formats.
  if (bytes < 2) return 0;
  const ColorFormat& f = image->format;
  const uint32_t value = LoadPixel(PixelAt(*image, x, y, bytes), bytes);
  uint32_t result = TopOfByte(value, f.blueMask, f.bluePosition, f.blueWidth) |
                    (TopOfByte(value, f.greenMask, f.greenPosition, f.greenWidth) << 8) |
                    (TopOfByte(value, f.redMask, f.redPosition, f.redWidth) << 16);
  // A format without alpha leaves the top byte 0 rather than 255.
  if (f.alphaWidth != 0)
    result |= TopOfByte(value, f.alphaMask, f.alphaPosition, f.alphaWidth) << 24;
  return result;
}

int GetBaseImagePixel(BASEIMAGE* image, int x, int y, int* red, int* green, int* blue, int* alpha) {
  int floatBytes;
  const uint8_t* p = PixelForAccess(image, x, y, &floatBytes);
  if (p == nullptr) return -1;
  const ColorFormat& format = image->format;
  // Only the first channelCount outputs are written, each value * 255 saturated; later outputs
  // keep whatever they held.
  if (floatBytes != 0) {
    int* outputs[4] = {red, green, blue, alpha};
    for (int i = 0; i < format.channelCount; ++i) {
      const float value =
          floatBytes == 4 ? LoadF32(p + 4 * i) : ConvertHalfToFloat(LoadU16(p + 2 * i));
      if (outputs[i]) *outputs[i] = ScaleFloatComponent(value);
    }
    return 0;
  }
  // One-byte pixels are palette indices; the palette entry supplies all four components.
  if (format.bytesPerPixel == 1) {
    const PaletteEntry& entry = format.palette[p[0]];
    if (red) *red = entry.red;
    if (green) *green = entry.green;
    if (blue) *blue = entry.blue;
    if (alpha) *alpha = entry.alpha;
    return 0;
  }
  return SplitFormatColorCode(&format, LoadPixel(p, format.bytesPerPixel), red, green, blue, alpha);
}

int SetBaseImagePixel(BASEIMAGE* image, int x, int y, int red, int green, int blue, int alpha) {
  int floatBytes;
  uint8_t* p = PixelForAccess(image, x, y, &floatBytes);
  if (p == nullptr) return -1;
  const ColorFormat& format = image->format;
  if (floatBytes != 0) {
    const int components[4] = {red, green, blue, alpha};
    for (int i = 0; i < format.channelCount; ++i) {
      // Stored as component / 255, the inverse of ScaleFloatComponent: 255 becomes 1.0.
      const float value = static_cast<float>(components[i]) / 255.0f;
      if (floatBytes == 4) {
        StoreF32(p + 4 * i, value);
      } else {
        StoreU16(p + 2 * i, ConvertFloatToHalf(value));
      }
    }
    return 0;
  }
  StorePixel(p, format.bytesPerPixel, MakeFormatColorCode(&format, red, green, blue, alpha));
  return 0;
}

float ConvertHalfToFloat(uint16_t half) {
  if (half == 0) return 0.0f;
  // Moves the sign from bit 15 to 31, rebases the 5-bit exponent by 112 (127 - 15) and shifts the
  // 10-bit mantissa up 13 bits: 0x3C00 has exponent 15, which becomes 127, that is 1.0f.
  const uint32_t bits = (uint32_t{half} >> 15 << 31) |
                        ((((uint32_t{half} >> 10) & 31) + 112) << 23) |
                        ((uint32_t{half} & 0x3FF) << 13);
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

uint16_t ConvertFloatToHalf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  if (bits == 0) return 0;
  // A float exponent below 112 (magnitude under 2^-15) becomes 0 with its sign dropped; one above
  // 143 is held at 31. 1.0f (0x3F800000) gives exponent 15 and 0x3C00; the low 13 mantissa bits
  // are cut off.
  int exponent = static_cast<int>((bits >> 23) & 0xFF) - 112;
  if (exponent < 0) return 0;
  if (exponent > 31) exponent = 31;
  return static_cast<uint16_t>(((bits >> 31) << 15) | (static_cast<uint32_t>(exponent) << 10) |
                               ((bits >> 13) & 0x3FF));
}
