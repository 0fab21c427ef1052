// Random rectangles of random pixels converted between random formats, with
// random options and an optional alpha image. Every buffer is sized for the
// rectangle it serves, so any read or write outside it is the converter's.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Image/ColorConvert.h"
#include "fuzz/ByteSource.h"

namespace {

// A contiguous or scattered mask within the pixel's bits.
uint32_t RandomMask(FuzzByteSource& in, int bits) {
  // Kind modulo 4 picks no mask, an arbitrary word, or (1 and 2) one contiguous run of bits.
  const uint8_t kind = in.Byte();
  // A 32-bit pixel is special-cased because shifting a 32-bit value by 32 is undefined.
  const uint32_t all = bits >= 32 ? 0xFFFFFFFFu : (uint32_t{1} << bits) - 1;
  if (kind % 4 == 0) return 0;
  if (kind % 4 == 3) return in.Word() & all;
  // The width is 1 to bits and the position 0 to bits minus width, so the run always fits: with 16
  // bits, width 5 and position 11 give 0xF800.
  const int width = 1 + in.Byte() % bits;
  const int position = in.Byte() % (bits - width + 1);
  const uint32_t run = width >= 32 ? 0xFFFFFFFFu : ((uint32_t{1} << width) - 1);
  return (run << position) & all;
}

ColorFormat RandomFormat(FuzzByteSource& in, bool destination) {
  ColorFormat format;
  // Destinations have one more choice, 16, the 4-bit palette format of the default case; sources
  // and alpha images never get it.
  const uint8_t pick = in.Byte() % (destination ? 17 : 16);
  switch (pick) {
    case 0:
      MakeColorFormatARGB8(&format);
      break;
    case 1:
      MakeColorFormatXRGB8(&format);
      break;
    case 2:
      MakeColorFormatABGR8(&format);
      break;
    case 3:
      MakeColorFormatRGB8(&format);
      break;
    case 4:
      MakeColorFormatBGR8(&format);
      break;
    case 5:
      MakeColorFormatR5G6B5(&format);
      break;
    case 6:
      MakeColorFormatX1R5G5B5(&format);
      break;
    case 7:
      MakeColorFormatPAL8(&format, in.Byte() & 1);
      // Otherwise the palette keeps whatever MakeColorFormatPAL8 left in it.
      if (in.Byte() & 1)
        in.Fill(reinterpret_cast<uint8_t*>(format.palette), sizeof(format.palette));
      break;
    case 8:
      MakeColorFormatGray8(&format);
      break;
    case 9:
    case 10: {
      const int bits[] = {8, 16, 24, 32};
      const int colorBits = bits[in.Byte() % 4];
      // The four masks are drawn independently, so they may overlap or be empty.
      const uint32_t red = RandomMask(in, colorBits);
      const uint32_t green = RandomMask(in, colorBits);
      const uint32_t blue = RandomMask(in, colorBits);
      const uint32_t alpha = RandomMask(in, colorBits);
      MakeColorFormat(&format, colorBits, red, green, blue, alpha);
      break;
    }
    case 11:
      MakeColorFormat(&format, 0, 0, 0, 0, 0, 1 + in.Byte() % 4, 32, 1);
      break;
    case 12:
      MakeColorFormat(&format, 0, 0, 0, 0, 0, 1 + in.Byte() % 4, 16, 1);
      break;
    case 13:
      MakeColorFormat(&format, 0, 0, 0, 0, 0, 1 + in.Byte() % 4, 16, 0);
      break;
    case 14:
      MakeColorFormat(&format, 0, 0, 0, 0, 0, 1 + in.Byte() % 4, 8, 0);
      break;
    case 15: {
      // The single-channel blend formats of the software renderer.
      std::memset(&format, 0, sizeof(format));
      const int bytes = 1 + (in.Byte() & 1);
      format.bytesPerPixel = static_cast<uint8_t>(bytes);
      format.colorBits = static_cast<uint8_t>(8 * bytes);
      // Every channel spans the whole pixel with the same mask, one or two bytes wide.
      format.redWidth = format.greenWidth = format.blueWidth = format.alphaWidth = format.colorBits;
      format.redMask = format.greenMask = format.blueMask = format.alphaMask =
          bytes == 1 ? 0xFF : 0xFFFF;
      break;
    }
    default:
      MakeColorFormatPAL8(&format, 0);
      format.colorBits = 4;  // two indices per byte
      break;
  }
  return format;
}

// Bytes a row of `width` pixels needs: 4-bit formats take half a byte each.
size_t RowBytes(const ColorFormat& format, int width) {
  // Two indices share a byte, so 5 pixels take 3 bytes.
  if (format.channelCount == 0 && format.colorBits == 4) return static_cast<size_t>(width + 1) / 2;
  // At least one byte a pixel, so a format whose colorBits is below 8 still gets a row.
  const int bytes = format.channelCount ? format.bytesPerPixel : format.colorBits / 8;
  return static_cast<size_t>(width) * static_cast<size_t>(bytes > 0 ? bytes : 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzByteSource in(data, size);
  const ColorFormat source = RandomFormat(in, false);
  const ColorFormat dest = RandomFormat(in, true);
  const bool withAlpha = in.Byte() % 4 == 0;
  // The alpha format is read even when unused, so later choices sit at the same input bytes either
  // way.
  const ColorFormat alpha = RandomFormat(in, false);

  // Images up to 24 x 12; a rectangle inside the source placed inside the destination.
  const int sourceWidth = 1 + in.Byte() % 24;
  const int sourceHeight = 1 + in.Byte() % 12;
  // The rectangle stays inside the source: with a width of 10 and left 7, the width is 1 to 3.
  const int left = in.Byte() % sourceWidth;
  const int top = in.Byte() % sourceHeight;
  const int width = 1 + in.Byte() % (sourceWidth - left);
  const int height = 1 + in.Byte() % (sourceHeight - top);
  const int destX = in.Byte() % 16;
  const int destY = in.Byte() % 8;
  // The destination holds the placed rectangle with up to three spare columns and no spare rows.
  const int destWidth = destX + width + in.Byte() % 4;
  const int destHeight = destY + height;

  // Pitches are exactly one row, with no padding after it.
  const int sourcePitch = static_cast<int>(RowBytes(source, sourceWidth));
  const int alphaPitch = static_cast<int>(RowBytes(alpha, sourceWidth));
  const int destPitch = static_cast<int>(RowBytes(dest, destWidth));
  std::vector<uint8_t> sourcePixels(static_cast<size_t>(sourcePitch) * sourceHeight);
  std::vector<uint8_t> alphaPixels(static_cast<size_t>(alphaPitch) * sourceHeight);
  // The destination is not filled from the input; the vector starts it at zero.
  std::vector<uint8_t> destPixels(static_cast<size_t>(destPitch) * destHeight);
  in.Fill(sourcePixels.data(), sourcePixels.size());
  in.Fill(alphaPixels.data(), alphaPixels.size());

  const uint8_t flags = in.Byte();
  const uint8_t more = in.Byte();
  const uint32_t transparent = in.Word();
  // Left, top, right, bottom, with right and bottom one past the last pixel.
  const int rect[4] = {left, top, left + width, top + height};
  // The flag bits are split into single options, with bits 2 and 3 taken modulo 3 to give 0 to 2.
  ConvertColorFormatBlt(destPixels.data(), destPitch, &dest, sourcePixels.data(), sourcePitch,
                        &source, withAlpha ? alphaPixels.data() : nullptr, alphaPitch,
                        withAlpha ? &alpha : nullptr, destX, destY, rect, flags & 1,
                        (flags >> 1) & 1, transparent, (flags >> 2) % 3, (flags >> 4) & 1,
                        (flags >> 5) & 1, (flags >> 6) & 1, more & 1);

  // The half-size reduction over the same buffers, when the format and sizes allow it.
  if ((more & 2) && source.channelCount == 0 &&
      (source.colorBits == 16 || source.colorBits == 32)) {
    // Sizes are rounded down to even unless they are 1: a width of 7 becomes 6 and gives 3 output
    // columns, a width of 1 stays 1 and gives 1.
    const int halfWidth = width == 1 ? 1 : width & ~1;
    const int halfHeight = height == 1 ? 1 : height & ~1;
    // Tightly packed half-size rows plus four spare bytes.
    std::vector<uint8_t> half(
        RowBytes(source, (halfWidth + 1) / 2) * static_cast<size_t>((halfHeight + 1) / 2) + 4);
    // The reduction reads from the rectangle's top-left corner over at most the rectangle's own
    // size.
    DownsampleHalfBlt(&source, half.data(), static_cast<int>(RowBytes(source, (halfWidth + 1) / 2)),
                      sourcePixels.data(), sourcePitch, 0, 0, left, top, halfWidth, halfHeight);
  }
  return 0;
}
