// Pixel formats: the record that describes every pixel buffer of the library,
// its builders, and the colour codes through which callers name colours.
#pragma once

#include <cstdint>

enum ColorFormatKind : uint8_t {
  COLOR_FORMAT_KIND_UNCOMPRESSED = 0,
  COLOR_FORMAT_KIND_DXT1 = 1,
  COLOR_FORMAT_KIND_DXT2 = 2,
  COLOR_FORMAT_KIND_DXT3 = 3,
  COLOR_FORMAT_KIND_DXT4 = 4,
  COLOR_FORMAT_KIND_DXT5 = 5,
  COLOR_FORMAT_KIND_BC7 = 6,
  COLOR_FORMAT_KIND_BC7_SRGB = 7,
};

// Byte order of a palette entry as stored.
struct PaletteEntry {
  uint8_t blue;
  uint8_t green;
  uint8_t red;
  uint8_t alpha;  // alpha, or reserved
};

// A packed format describes its channels by masks; a palette format (kind 0,
// 8 colour bits) describes its entries that way and stores indices; a
// per-channel format sets channel count and bits per channel and nothing else;
// block-compressed kinds hold 4 x 4 blocks and use none of the channel fields.
struct ColorFormat {
  uint8_t kind;
  uint8_t channelCount;
  uint8_t channelBits;
  uint8_t floatFlag;
  uint8_t bytesPerPixel;
  uint8_t colorBits;
  uint8_t unusedPosition;
  uint8_t unusedWidth;
  uint8_t redWidth;
  uint8_t greenWidth;
  uint8_t blueWidth;
  uint8_t alphaWidth;
  uint8_t redPosition;
  uint8_t greenPosition;
  uint8_t bluePosition;
  uint8_t alphaPosition;
  uint32_t redMask;
  uint32_t greenMask;
  uint32_t blueMask;
  uint32_t alphaMask;
  // Pixel bits that no channel covers; writers set them to 1.
  uint32_t unusedMask;
  int32_t maxPaletteIndex;
  PaletteEntry palette[256];
};
static_assert(sizeof(ColorFormat) == 1064, "colour format record layout");

struct FloatColor {
  float r;
  float g;
  float b;
  float a;
};

// Builders: each fills the whole record and returns 0.
int MakeColorFormatARGB8(ColorFormat* format);
int MakeColorFormatXRGB8(ColorFormat* format);
int MakeColorFormatABGR8(ColorFormat* format);
int MakeColorFormatRGB8(ColorFormat* format);
int MakeColorFormatBGR8(ColorFormat* format);
int MakeColorFormatR5G6B5(ColorFormat* format);
int MakeColorFormatX1R5G5B5(ColorFormat* format);
// 3-3-2 palette; with the alpha flag the entries carry alpha 255.
int MakeColorFormatPAL8(ColorFormat* format, int alphaFlag);
// Palette format whose entries the caller fills; the palette is left as it is.
int MakeColorFormatPAL8Header(ColorFormat* format);
int MakeColorFormatGray8(ColorFormat* format);
// Per-channel when channel count and bits per channel are both non-zero,
// otherwise packed with widths and positions derived from the masks.
int MakeColorFormat(ColorFormat* format, int colorBits, uint32_t redMask, uint32_t greenMask,
                    uint32_t blueMask, uint32_t alphaMask, int channelCount = 0,
                    int channelBits = 0, int floatFlag = 0);
// Recomputes the unused mask from the widths and masks; position and width of
// the unused bits stay.
int UpdateColorFormatUnusedMask(ColorFormat* format);

// Kind and layout tests shared by the image modules.
inline bool IsBlockCompressed(const ColorFormat& format) { return format.kind != 0; }
inline bool IsPaletteFormat(const ColorFormat& format) {
  return format.kind == 0 && format.channelCount == 0 && format.colorBits == 8;
}
// Float or 16 bits per channel: the converters handle these apart.
inline bool IsWideChannelFormat(const ColorFormat& format) {
  return format.channelCount != 0 && (format.floatFlag != 0 || format.channelBits == 16);
}

// Pixel value of the format for 8-bit components: packed channels narrowed by
// truncation, palette formats the nearest entry.
uint32_t MakeFormatColorCode(const ColorFormat* format, int red, int green, int blue, int alpha);
// Components 0..255 of a pixel value; any output may be null. Alpha is left
// as the caller set it when all channels are 8 bits wide and there is no alpha.
int SplitFormatColorCode(const ColorFormat* format, uint32_t value, int* red, int* green, int* blue,
                         int* alpha);

// 0xAARRGGBB with the arguments masked to 8 bits, alpha unmasked.
uint32_t MakeARGB8ColorCode(int red, int green, int blue, int alpha);
FloatColor* MakeFloatColor(FloatColor* color, float red, float green, float blue, float alpha);

// Colour codes of the drawing calls: 0xFFRRGGBB on a hardware backend, a pixel
// value of the software screen's format under the software renderer.
uint32_t MakeColorCode(int red, int green, int blue);
int SplitColorCode(uint32_t code, int* red, int* green, int* blue);
