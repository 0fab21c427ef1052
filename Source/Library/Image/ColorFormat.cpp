/*
 * Builds ColorFormat descriptions of packed, palette and per-channel pixel layouts, and converts
 * colours to and from their pixel codes. The fixed layouts and MakeColorFormat's caller masks go
 * through FillPacked, which derives each channel's width and position from its mask. The
 * per-channel form records only the channel count, bits and a float flag. MakeFormatColorCode and
 * SplitFormatColorCode pack and unpack one value; one-byte formats pack to the nearest palette
 * entry. MakeColorCode and SplitColorCode work on screen colours through the current
 * ColorCodeContext, using either the fixed hardware layout or the soft screen format.
 */
#include "Image/ColorFormat.h"

#include <cstring>

#include "Image/ColorCodeContext.h"
#include "Image/PixelMath.h"

namespace {

struct MaskRun {
  uint8_t position;
  uint8_t width;
};

// Lowest set bit and the run of set bits from there; 0, 0 for no bits.
MaskRun FindMaskRun(uint32_t mask) {
  MaskRun run{0, 0};
  if (mask == 0) return run;
  while (((mask >> run.position) & 1) == 0) ++run.position;
  // Only the contiguous run counts: a mask of 0xF0F gives position 0 and width 4, and the upper
  // bits are ignored. The bound of 32 stops the scan at the top bit.
  while (run.position + run.width < 32 && ((mask >> (run.position + run.width)) & 1) != 0) {
    ++run.width;
  }
  return run;
}

// Shifting a 32-bit one by 32 is undefined, so 32 bits or more take the full mask.
uint32_t AllBitsOf(int colorBits) {
  return colorBits >= 32 ? 0xFFFFFFFFu : (uint32_t{1} << colorBits) - 1;
}

// The fixed packed layouts: colour bits, bytes, then per channel mask, width
// and position, and the unused bits.
struct PackedLayout {
  uint8_t colorBits;
  uint32_t masks[4];  // red, green, blue, alpha
  uint32_t unusedMask;
};

void FillPacked(ColorFormat* format, const PackedLayout& layout) {
  std::memset(format, 0, sizeof(*format));
  format->colorBits = layout.colorBits;
  // The byte count is the whole bits divided by 8: 32 gives 4, 24 gives 3, 16 gives 2.
  format->bytesPerPixel = static_cast<uint8_t>(layout.colorBits / 8);
  // Red, green, blue and alpha widths, positions and masks are each indexed as four consecutive
  // fields in that order, which ColorFormat's layout must keep.
  uint8_t* widths = &format->redWidth;
  uint8_t* positions = &format->redPosition;
  uint32_t* masks = &format->redMask;
  for (int i = 0; i < 4; ++i) {
    const MaskRun run = FindMaskRun(layout.masks[i]);
    masks[i] = layout.masks[i];
    widths[i] = run.width;
    positions[i] = run.position;
  }
  format->unusedMask = layout.unusedMask;
  const MaskRun unused = FindMaskRun(layout.unusedMask);
  format->unusedPosition = unused.position;
  format->unusedWidth = unused.width;
}

// FillPacked zeroes the whole format, so the palette is saved before it and restored after it. A
// palette format describes an 8-bit-per-channel RGB layout whose top byte is unused when there is
// no alpha.
void FillPaletteHeader(ColorFormat* format, uint32_t alphaMask) {
  PaletteEntry palette[256];
  std::memcpy(palette, format->palette, sizeof(palette));
  FillPacked(format, {8, {0xFF0000, 0xFF00, 0xFF, alphaMask}, alphaMask ? 0u : 0xFF000000u});
  std::memcpy(format->palette, palette, sizeof(palette));
  format->maxPaletteIndex = 255;
}

// A component 0..255 placed as a channel of the given width.
uint32_t PlaceComponent(int component, int width, int position) {
  return ByteToChannel(static_cast<uint32_t>(component) & 0xFF, width) << position;
}

}  // namespace

int MakeColorFormatARGB8(ColorFormat* format) {
  FillPacked(format, {32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 0});
  return 0;
}

int MakeColorFormatXRGB8(ColorFormat* format) {
  FillPacked(format, {32, {0xFF0000, 0xFF00, 0xFF, 0}, 0xFF000000});
  return 0;
}

int MakeColorFormatABGR8(ColorFormat* format) {
  FillPacked(format, {32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, 0});
  return 0;
}

int MakeColorFormatRGB8(ColorFormat* format) {
  FillPacked(format, {24, {0xFF0000, 0xFF00, 0xFF, 0}, 0});
  return 0;
}

int MakeColorFormatBGR8(ColorFormat* format) {
  FillPacked(format, {24, {0xFF, 0xFF00, 0xFF0000, 0}, 0});
  return 0;
}

int MakeColorFormatR5G6B5(ColorFormat* format) {
  FillPacked(format, {16, {0xF800, 0x7E0, 0x1F, 0}, 0});
  return 0;
}

int MakeColorFormatX1R5G5B5(ColorFormat* format) {
  FillPacked(format, {16, {0x7C00, 0x3E0, 0x1F, 0}, 0x8000});
  return 0;
}

int MakeColorFormatPAL8(ColorFormat* format, int alphaFlag) {
  FillPaletteHeader(format, alphaFlag ? 0xFF000000u : 0u);
  for (int i = 0; i < 256; ++i) {
    PaletteEntry& entry = format->palette[i];
    // Red and green take eight levels each, (n*255)/7, so 3 gives 109 and 7 gives 255. Blue takes
    // four levels in steps of 0x55.
    entry.red = static_cast<uint8_t>((i & 7) * 255 / 7);
    entry.green = static_cast<uint8_t>(((i >> 3) & 7) * 255 / 7);
    entry.blue = static_cast<uint8_t>(((i >> 5) & 3) * 0x55);
    entry.alpha = alphaFlag ? 255 : 0;
  }
  return 0;
}

// Sets only the palette layout; the palette entries already in format are kept.
int MakeColorFormatPAL8Header(ColorFormat* format) {
  FillPaletteHeader(format, 0);
  return 0;
}

int MakeColorFormatGray8(ColorFormat* format) {
  FillPaletteHeader(format, 0);
  for (int i = 0; i < 256; ++i) {
    const auto level = static_cast<uint8_t>(i);
    format->palette[i] = {level, level, level, 0};
  }
  return 0;
}

int MakeColorFormat(ColorFormat* format, int colorBits, uint32_t redMask, uint32_t greenMask,
                    uint32_t blueMask, uint32_t alphaMask, int channelCount, int channelBits,
                    int floatFlag) {
  std::memset(format, 0, sizeof(*format));
  // When both channelCount and channelBits are given, masks and colorBits are ignored. Example: 4
  // channels of 16 bits give 8 bytes per pixel.
  if (channelCount != 0 && channelBits != 0) {
    format->channelCount = static_cast<uint8_t>(channelCount);
    format->channelBits = static_cast<uint8_t>(channelBits);
    format->floatFlag = static_cast<uint8_t>(floatFlag);
    format->bytesPerPixel = static_cast<uint8_t>(channelCount * channelBits / 8);
    return 0;
  }
  PackedLayout layout{
      static_cast<uint8_t>(colorBits), {redMask, greenMask, blueMask, alphaMask}, 0};
  // The unused bits are the bits of colorBits outside the four masks. Example: X8R8G8B8 masks in
  // 32 bits leave 0xFF000000.
  layout.unusedMask = AllBitsOf(colorBits) & ~(redMask | greenMask | blueMask | alphaMask);
  FillPacked(format, layout);
  return 0;
}

int UpdateColorFormatUnusedMask(ColorFormat* format) {
  // When the widths add up to colorBits, no bits are unused (for R5G6B5, 5+6+5+0 = 16); otherwise
  // the mask is recomputed from the channel masks.
  const int widths = format->redWidth + format->greenWidth + format->blueWidth + format->alphaWidth;
  if (widths == format->colorBits) {
    format->unusedMask = 0;
  } else {
    format->unusedMask = AllBitsOf(format->colorBits) & ~(format->redMask | format->greenMask |
                                                          format->blueMask | format->alphaMask);
  }
  return 0;
}

uint32_t MakeFormatColorCode(const ColorFormat* format, int red, int green, int blue, int alpha) {
  // Eight-bit per-channel formats put red, green, blue and alpha in successive bytes from the
  // lowest, as many as channelCount up to 4.
  if (format->channelCount != 0 && format->channelBits == 8) {
    const uint32_t bytes[4] = {
        static_cast<uint32_t>(red) & 0xFF, static_cast<uint32_t>(green) & 0xFF,
        static_cast<uint32_t>(blue) & 0xFF, static_cast<uint32_t>(alpha) & 0xFF};
    uint32_t value = 0;
    for (int i = 0; i < format->channelCount && i < 4; ++i) value |= bytes[i] << (8 * i);
    return value;
  }
  // For packed formats the unused bits are set to ones, and alpha is placed only when the format
  // has an alpha channel.
  if (format->bytesPerPixel != 1) {
    uint32_t value = PlaceComponent(blue, format->blueWidth, format->bluePosition) |
                     PlaceComponent(green, format->greenWidth, format->greenPosition) |
                     PlaceComponent(red, format->redWidth, format->redPosition) |
                     format->unusedMask;
    if (format->alphaWidth != 0) {
      value |= PlaceComponent(alpha, format->alphaWidth, format->alphaPosition);
    }
    return value;
  }
  // Nearest palette entry; the first of equally near entries wins.
  uint32_t best = 0;
  int bestDistance = 0xFFFFFF;
  // Every one of the 256 entries is searched by squared RGB distance, whatever maxPaletteIndex
  // says; alpha plays no part.
  for (int i = 0; i < 256; ++i) {
    const PaletteEntry& entry = format->palette[i];
    const int db = entry.blue - blue;
    const int dg = entry.green - green;
    const int dr = entry.red - red;
    const int distance = db * db + dg * dg + dr * dr;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = static_cast<uint32_t>(i);
    }
  }
  return best;
}

int SplitFormatColorCode(const ColorFormat* format, uint32_t value, int* red, int* green, int* blue,
                         int* alpha) {
  const auto channel = [value](uint32_t mask, int position) { return (value & mask) >> position; };
  // When red, green and blue are all 8 bits wide, they are returned raw with no width scaling.
  // Alpha is written only if the format has it; otherwise *alpha is left untouched.
  if (format->redWidth == 8 && format->greenWidth == 8 && format->blueWidth == 8) {
    if (red) *red = static_cast<int>(channel(format->redMask, format->redPosition));
    if (green) *green = static_cast<int>(channel(format->greenMask, format->greenPosition));
    if (blue) *blue = static_cast<int>(channel(format->blueMask, format->bluePosition));
    if (alpha && format->alphaWidth != 0) {
      *alpha = static_cast<int>(
          ChannelToByte(channel(format->alphaMask, format->alphaPosition), format->alphaWidth));
    }
    return 0;
  }
  if (red) {
    *red = static_cast<int>(
        ChannelToByte(channel(format->redMask, format->redPosition), format->redWidth));
  }
  if (green) {
    *green = static_cast<int>(
        ChannelToByte(channel(format->greenMask, format->greenPosition), format->greenWidth));
  }
  if (blue) {
    *blue = static_cast<int>(
        ChannelToByte(channel(format->blueMask, format->bluePosition), format->blueWidth));
  }
  if (alpha) {
    *alpha = static_cast<int>(
        ChannelToByte(channel(format->alphaMask, format->alphaPosition), format->alphaWidth));
  }
  return 0;
}

uint32_t MakeARGB8ColorCode(int red, int green, int blue, int alpha) {
  // Shifting alpha left by 24 drops its higher bits, so every input keeps only its low byte.
  // Example: 255, 128, 0, 255 gives 0xFFFF8000.
  return (static_cast<uint32_t>(alpha) << 24) | ((static_cast<uint32_t>(red) & 0xFF) << 16) |
         ((static_cast<uint32_t>(green) & 0xFF) << 8) | (static_cast<uint32_t>(blue) & 0xFF);
}

FloatColor* MakeFloatColor(FloatColor* color, float red, float green, float blue, float alpha) {
  color->r = red;
  color->g = green;
  color->b = blue;
  color->a = alpha;
  return color;
}

uint32_t MakeColorCodeIn(const ColorCodeContext& context, int red, int green, int blue) {
  if (context.hardware) {
    // The components go in unmasked, as the hardware colour code always has.
    return 0xFF000000u | (static_cast<uint32_t>(red) << 16) | (static_cast<uint32_t>(green) << 8) |
           static_cast<uint32_t>(blue);
  }
  // Without a screen format, the 32-bit soft screen format is used.
  const ColorFormat* format =
      context.screenFormat ? context.screenFormat : GetSoftScreenColorFormat(32);
  // The unused bits are set to ones and no alpha is placed.
  return PlaceComponent(red, format->redWidth, format->redPosition) |
         PlaceComponent(green, format->greenWidth, format->greenPosition) |
         PlaceComponent(blue, format->blueWidth, format->bluePosition) | format->unusedMask;
}

int SplitColorCodeIn(const ColorCodeContext& context, uint32_t code, int* red, int* green,
                     int* blue) {
  if (context.hardware) {
    // The hardware code has fixed byte positions: red is byte 2, green byte 1, blue byte 0.
    if (red) *red = static_cast<int>((code >> 16) & 0xFF);
    if (green) *green = static_cast<int>((code >> 8) & 0xFF);
    if (blue) *blue = static_cast<int>(code & 0xFF);
    return 0;
  }
  const ColorFormat* format =
      context.screenFormat ? context.screenFormat : GetSoftScreenColorFormat(32);
  if (red) {
    *red = static_cast<int>(
        ChannelToByte((code & format->redMask) >> format->redPosition, format->redWidth));
  }
  if (green) {
    *green = static_cast<int>(
        ChannelToByte((code & format->greenMask) >> format->greenPosition, format->greenWidth));
  }
  if (blue) {
    *blue = static_cast<int>(
        ChannelToByte((code & format->blueMask) >> format->bluePosition, format->blueWidth));
  }
  return 0;
}

// Uses whatever context GetColorCodeContext returns at call time.
uint32_t MakeColorCode(int red, int green, int blue) {
  return MakeColorCodeIn(GetColorCodeContext(), red, green, blue);
}

int SplitColorCode(uint32_t code, int* red, int* green, int* blue) {
  return SplitColorCodeIn(GetColorCodeContext(), code, red, green, blue);
}
