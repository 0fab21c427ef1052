/*
 * Tests the colour-format builders and the colour-code conversions that use them. A table-driven
 * test checks that every named builder fills each field. Further tests cover palette contents,
 * channel widths, positions and unused bits derived from masks, and packing and splitting of codes
 * for packed, per-channel and palette formats. The last tests route codes through a
 * ColorCodeContext, either hardware or a software screen format, and through the default context.
 */
#include "Image/ColorFormat.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Image/ColorCodeContext.h"

namespace {

// One row of expected builder output. The four-element arrays run red, green, blue, alpha, and a
// zero mask and width mean the channel is absent.
struct BuilderCase {
  const char* name;
  int (*build)(ColorFormat*);
  int bytes, colorBits;
  uint32_t masks[4];
  int widths[4];
  int positions[4];
  uint32_t unusedMask;
  int unusedPosition, unusedWidth;
  int maxPaletteIndex;
};

// These wrappers fit the int(*)(ColorFormat*) slot, since MakeColorFormatPAL8 takes an extra flag.
// Per the table, flag 1 adds an 8-bit alpha at bit 24 and flag 0 leaves that byte unused.
int BuildPal8(ColorFormat* f) { return MakeColorFormatPAL8(f, 0); }
int BuildPal8Alpha(ColorFormat* f) { return MakeColorFormatPAL8(f, 1); }

// The palette and Gray8 rows describe their palette entries in ARGB layout while bytesPerPixel is
// 1. Only these rows expect maxPaletteIndex 255.
const BuilderCase kBuilders[] = {
    {"ARGB8", MakeColorFormatARGB8, 4, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {8, 8, 8, 8}, {16, 8, 0, 24}, 0, 0, 0, 0},
    {"XRGB8", MakeColorFormatXRGB8, 4, 32, {0xFF0000, 0xFF00, 0xFF, 0}, {8, 8, 8, 0}, {16, 8, 0, 0}, 0xFF000000, 24, 8, 0},
    {"ABGR8", MakeColorFormatABGR8, 4, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, {8, 8, 8, 8}, {0, 8, 16, 24}, 0, 0, 0, 0},
    {"RGB8", MakeColorFormatRGB8, 3, 24, {0xFF0000, 0xFF00, 0xFF, 0}, {8, 8, 8, 0}, {16, 8, 0, 0}, 0, 0, 0, 0},
    {"BGR8", MakeColorFormatBGR8, 3, 24, {0xFF, 0xFF00, 0xFF0000, 0}, {8, 8, 8, 0}, {0, 8, 16, 0}, 0, 0, 0, 0},
    {"R5G6B5", MakeColorFormatR5G6B5, 2, 16, {0xF800, 0x7E0, 0x1F, 0}, {5, 6, 5, 0}, {11, 5, 0, 0}, 0, 0, 0, 0},
    {"X1R5G5B5", MakeColorFormatX1R5G5B5, 2, 16, {0x7C00, 0x3E0, 0x1F, 0}, {5, 5, 5, 0}, {10, 5, 0, 0}, 0x8000, 15, 1, 0},
    {"PAL8", BuildPal8, 1, 8, {0xFF0000, 0xFF00, 0xFF, 0}, {8, 8, 8, 0}, {16, 8, 0, 0}, 0xFF000000, 24, 8, 255},
    {"PAL8alpha", BuildPal8Alpha, 1, 8, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {8, 8, 8, 8}, {16, 8, 0, 24}, 0, 0, 0, 255},
    {"PAL8Header", MakeColorFormatPAL8Header, 1, 8, {0xFF0000, 0xFF00, 0xFF, 0}, {8, 8, 8, 0}, {16, 8, 0, 0}, 0xFF000000, 24, 8, 255},
    {"Gray8", MakeColorFormatGray8, 1, 8, {0xFF0000, 0xFF00, 0xFF, 0}, {8, 8, 8, 0}, {16, 8, 0, 0}, 0xFF000000, 24, 8, 255},
};

TEST(ColorFormatBuilders, FillTheTableFields) {
  for (const BuilderCase& c : kBuilders) {
    SCOPED_TRACE(c.name);
    ColorFormat f;
    // Poisoning with 0xCD makes any field a builder skips fail the check instead of passing on a
    // chance zero.
    std::memset(&f, 0xCD, sizeof(f));
    ASSERT_EQ(c.build(&f), 0);
    EXPECT_EQ(f.kind, 0);
    EXPECT_EQ(f.channelCount, 0);
    EXPECT_EQ(f.channelBits, 0);
    EXPECT_EQ(f.floatFlag, 0);
    EXPECT_EQ(f.bytesPerPixel, c.bytes);
    EXPECT_EQ(f.colorBits, c.colorBits);
    EXPECT_EQ(f.redMask, c.masks[0]);
    EXPECT_EQ(f.greenMask, c.masks[1]);
    EXPECT_EQ(f.blueMask, c.masks[2]);
    EXPECT_EQ(f.alphaMask, c.masks[3]);
    EXPECT_EQ(f.redWidth, c.widths[0]);
    EXPECT_EQ(f.greenWidth, c.widths[1]);
    EXPECT_EQ(f.blueWidth, c.widths[2]);
    EXPECT_EQ(f.alphaWidth, c.widths[3]);
    EXPECT_EQ(f.redPosition, c.positions[0]);
    EXPECT_EQ(f.greenPosition, c.positions[1]);
    EXPECT_EQ(f.bluePosition, c.positions[2]);
    EXPECT_EQ(f.alphaPosition, c.positions[3]);
    EXPECT_EQ(f.unusedMask, c.unusedMask);
    EXPECT_EQ(f.unusedPosition, c.unusedPosition);
    EXPECT_EQ(f.unusedWidth, c.unusedWidth);
    EXPECT_EQ(f.maxPaletteIndex, c.maxPaletteIndex);
  }
}

TEST(ColorFormatBuilders, PalettesOfThePaletteBuilders) {
  ColorFormat f;
  MakeColorFormatPAL8(&f, 0);
  // Entry 0xB5 = 10110101: red 5 from bits 0-2, green 6 from bits 3-5, blue 1 from bits 5-6.
  EXPECT_EQ(f.palette[0xB5].red, 5 * 255 / 7);
  EXPECT_EQ(f.palette[0xB5].green, 6 * 255 / 7);
  // Blue steps by 0x55, so its top value 3 gives 255, as palette[255].blue confirms. Red and green
  // use integer 255/7 steps, so 5 * 255 / 7 = 182.
  EXPECT_EQ(f.palette[0xB5].blue, 1 * 0x55);
  EXPECT_EQ(f.palette[0xB5].alpha, 0);
  EXPECT_EQ(f.palette[255].red, 255);
  EXPECT_EQ(f.palette[255].blue, 255);
  // With the alpha flag, entries carry alpha 255 instead of 0.
  MakeColorFormatPAL8(&f, 1);
  EXPECT_EQ(f.palette[7].alpha, 255);

  MakeColorFormatGray8(&f);
  EXPECT_EQ(f.palette[200].red, 200);
  EXPECT_EQ(f.palette[200].green, 200);
  EXPECT_EQ(f.palette[200].blue, 200);
  EXPECT_EQ(f.palette[200].alpha, 0);

  // The header builder keeps what the caller put in the palette.
  f.palette[3] = {1, 2, 3, 4};
  // The aggregate fills blue, green, red, alpha in that order, so blue reads back 1 and alpha
  // reads back 4.
  MakeColorFormatPAL8Header(&f);
  EXPECT_EQ(f.palette[3].blue, 1);
  EXPECT_EQ(f.palette[3].alpha, 4);
}

TEST(ColorFormatBuilders, MakeColorFormatDerivesChannelsFromMasks) {
  ColorFormat f;
  // Bits of the 32-bit pixel covered by no mask become unusedMask. Its lowest set bit gives the
  // position and its bit count the width.
  MakeColorFormat(&f, 32, 0xFF0000, 0xFF00, 0xFF, 0);
  EXPECT_EQ(f.unusedMask, 0xFF000000u);
  EXPECT_EQ(f.unusedPosition, 24);
  EXPECT_EQ(f.unusedWidth, 8);
  EXPECT_EQ(f.bytesPerPixel, 4);

  // 0x3FF00000 spans bits 20 to 29, giving width 10 at position 20. All 32 bits are covered, so
  // the unused fields fall to zero.
  MakeColorFormat(&f, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000);
  EXPECT_EQ(f.redWidth, 10);
  EXPECT_EQ(f.redPosition, 20);
  EXPECT_EQ(f.alphaWidth, 2);
  EXPECT_EQ(f.alphaPosition, 30);
  EXPECT_EQ(f.unusedMask, 0u);
  EXPECT_EQ(f.unusedPosition, 0);

  // The unused mask stops at the pixel size: 16 bits less the 12 colour bits leaves 0xF000.
  MakeColorFormat(&f, 16, 0xF00, 0xF0, 0xF, 0);
  EXPECT_EQ(f.unusedMask, 0xF000u);
  EXPECT_EQ(f.unusedPosition, 12);
  EXPECT_EQ(f.unusedWidth, 4);

  // Per-channel: only the channel fields are set.
  MakeColorFormat(&f, 32, 0xFF0000, 0xFF00, 0xFF, 0, 4, 16, 1);
  EXPECT_EQ(f.channelCount, 4);
  EXPECT_EQ(f.channelBits, 16);
  EXPECT_EQ(f.floatFlag, 1);
  EXPECT_EQ(f.bytesPerPixel, 8);
  EXPECT_EQ(f.colorBits, 0);
  EXPECT_EQ(f.redMask, 0u);
}

TEST(ColorFormatBuilders, UpdateUnusedMaskFollowsTheWidths) {
  ColorFormat f;
  MakeColorFormatXRGB8(&f);
  f.alphaMask = 0xFF000000;
  f.alphaWidth = 8;
  // Only the mask is recomputed. unusedPosition keeps its old 24 even though no unused bits
  // remain.
  UpdateColorFormatUnusedMask(&f);
  EXPECT_EQ(f.unusedMask, 0u);
  EXPECT_EQ(f.unusedPosition, 24);  // not touched
  f.alphaWidth = 0;
  f.alphaMask = 0;
  UpdateColorFormatUnusedMask(&f);
  EXPECT_EQ(f.unusedMask, 0xFF000000u);
}

TEST(FormatColorCode, PackedFormatsNarrowAndAddUnusedBits) {
  ColorFormat f;
  MakeColorFormatR5G6B5(&f);
  // 255>>3 = 31, 127>>2 = 31 and 63>>3 = 7 give 0xF800 | 0x3E0 | 7. The 99 is dropped because
  // there is no alpha channel.
  EXPECT_EQ(MakeFormatColorCode(&f, 255, 127, 63, 99), 0xFBE7u);  // 31, 31, 7
  MakeColorFormatXRGB8(&f);
  EXPECT_EQ(MakeFormatColorCode(&f, 0x12, 0x34, 0x56, 0x00), 0xFF123456u);
  MakeColorFormatARGB8(&f);
  // Out-of-range arguments are masked to the channel, so 0x112 gives 0x12 and 0x178 gives 0x78.
  EXPECT_EQ(MakeFormatColorCode(&f, 0x112, 0x34, 0x56, 0x178), 0x78123456u);
  MakeColorFormatX1R5G5B5(&f);
  // Blue 8>>3 = 1, and the top unused bit is set.
  EXPECT_EQ(MakeFormatColorCode(&f, 255, 0, 8, 0), 0x8000u | 0x7C00u | 1u);
  // Channels wider than 8 bits take the byte rescaled.
  MakeColorFormat(&f, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000);
  // 255 rescales to the full 10-bit 0x3FF and the full 2-bit alpha 3.
  EXPECT_EQ(MakeFormatColorCode(&f, 255, 0, 0, 255), 0x3FF00000u | 0xC0000000u);
}

TEST(FormatColorCode, PerChannelBytesPackFromTheLowest) {
  ColorFormat f;
  MakeColorFormat(&f, 0, 0, 0, 0, 0, 2, 8, 0);
  // With two channels only red and green are packed, red in the low byte.
  EXPECT_EQ(MakeFormatColorCode(&f, 0x11, 0x22, 0x33, 0x44), 0x2211u);
  MakeColorFormat(&f, 0, 0, 0, 0, 0, 4, 8, 0);
  EXPECT_EQ(MakeFormatColorCode(&f, 0x11, 0x22, 0x33, 0x144), 0x44332211u);
}

TEST(FormatColorCode, PaletteGivesTheFirstNearestEntry) {
  ColorFormat f;
  MakeColorFormatPAL8Header(&f);
  std::memset(f.palette, 0, sizeof(f.palette));
  f.palette[10] = {0, 0, 100, 0};
  f.palette[20] = {0, 0, 120, 0};
  f.palette[0] = {255, 255, 255, 0};
  f.palette[1] = {255, 255, 255, 0};
  // 110 is as near to 100 as to 120: the lower index wins; alpha plays no part.
  for (int i = 2; i < 256; ++i) {
    if (i != 10 && i != 20) f.palette[i] = {255, 255, 255, 0};
  }
  // 110 is 10 from both 100 and 120, so the lower index 10 wins. The alpha of 255 is not compared.
  EXPECT_EQ(MakeFormatColorCode(&f, 110, 0, 0, 255), 10u);
  EXPECT_EQ(MakeFormatColorCode(&f, 119, 0, 0, 0), 20u);
  // Every white entry ties, so index 0, the first, is returned.
  EXPECT_EQ(MakeFormatColorCode(&f, 250, 250, 250, 0), 0u);
}

TEST(FormatColorCode, SplitScalesNarrowChannelsAndKeepsOrClearsAlpha) {
  ColorFormat f;
  MakeColorFormatXRGB8(&f);
  int r = -1, g = -1, b = -1, a = 77;
  SplitFormatColorCode(&f, 0xFF123456, &r, &g, &b, &a);
  EXPECT_EQ(r, 0x12);
  EXPECT_EQ(g, 0x34);
  EXPECT_EQ(b, 0x56);
  EXPECT_EQ(a, 77);  // no alpha: left as the caller set it

  MakeColorFormatR5G6B5(&f);
  a = 77;
  // 32 scales to 32 * 255 / 63 = 129 and 1 to 255 / 31 = 8. Unlike the XRGB8 case, alpha is
  // written as 0.
  SplitFormatColorCode(&f, 0xF800 | (32 << 5) | 1, &r, &g, &b, &a);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 32 * 255 / 63);
  EXPECT_EQ(b, 255 / 31);
  EXPECT_EQ(a, 0);

  // A4R4G4B4 through the scaled rule, alpha included; nulls are skipped.
  MakeColorFormat(&f, 16, 0xF00, 0xF0, 0xF, 0xF000);
  // 0x8F31 holds alpha 8, red F and blue 1. Four-bit values scale by 17, so 15 gives 255 and 8
  // gives 136. The null green pointer is not written.
  SplitFormatColorCode(&f, 0x8F31, &r, nullptr, &b, &a);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(b, 17);
  EXPECT_EQ(a, 8 * 17);

  // 8-bit colour with a narrow alpha: the alpha is scaled.
  MakeColorFormat(&f, 32, 0xFF0000, 0xFF00, 0xFF, 0x03000000);
  // The 2-bit alpha 2 scales to 2 * 255 / 3 = 170.
  SplitFormatColorCode(&f, 0x02FFFFFF, &r, &g, &b, &a);
  EXPECT_EQ(a, 170);
}

TEST(ColorCodes, HardwareCodesAreOpaqueRgbWithArgumentsUnmasked) {
  const ColorCodeContext hardware{1, nullptr};
  EXPECT_EQ(MakeColorCodeIn(hardware, 255, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(MakeColorCodeIn(hardware, 1, 2, 3), 0xFF010203u);
  // Hardware codes do not mask: 0x1FF spills its high bit into the green byte.
  EXPECT_EQ(MakeColorCodeIn(hardware, 0, 0, 0x1FF), 0xFF0001FFu);
  int r, g, b;
  // The top byte 0x7F is ignored when splitting.
  SplitColorCodeIn(hardware, 0x7F102030, &r, &g, &b);
  EXPECT_EQ(r, 0x10);
  EXPECT_EQ(g, 0x20);
  EXPECT_EQ(b, 0x30);
}

TEST(ColorCodes, SoftwareCodesArePixelsOfTheScreenFormat) {
  const ColorCodeContext screen32{0, GetSoftScreenColorFormat(32)};
  const ColorCodeContext screen16{0, GetSoftScreenColorFormat(16)};
  EXPECT_EQ(MakeColorCodeIn(screen16, 255, 0, 0), 0xF800u);
  // Arguments are masked to a byte first. 0x1FF gives 0xFF and so 31, 0x104 gives 4>>2 = 1, and
  // 8>>3 = 1.
  EXPECT_EQ(MakeColorCodeIn(screen16, 0x1FF, 0x104, 8), 0xF800u | (1u << 5) | 1u);
  EXPECT_EQ(MakeColorCodeIn(screen32, 1, 2, 0x103), 0xFF010203u);  // X bits set
  int r, g, b;
  SplitColorCodeIn(screen16, 0xF800 | (63 << 5) | 15, &r, &g, &b);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 255);
  // 15 * 255 / 31 = 123.
  EXPECT_EQ(b, 15 * 255 / 31);
  SplitColorCodeIn(screen32, 0xAB123456, &r, &g, &b);
  EXPECT_EQ(r, 0x12);
  EXPECT_EQ(b, 0x56);
}

TEST(ColorCodes, DefaultContextIsTheSoftwareRendererWithA32BitScreen) {
  EXPECT_EQ(GetColorCodeContext().hardware, 0);
  EXPECT_EQ(MakeColorCode(255, 128, 1), 0xFFFF8001u);
  int r, g, b;
  // The zero top byte of the code does not affect the split, which reports 0.
  EXPECT_EQ(SplitColorCode(0x00FF8001, &r, &g, &b), 0);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 128);
  EXPECT_EQ(b, 1);
}

TEST(ColorCodes, Argb8CodeAndFloatColor) {
  // Red is masked to 0x12 and alpha lands in the top byte.
  EXPECT_EQ(MakeARGB8ColorCode(0x112, 0x34, 0x56, 0x80), 0x80123456u);
  FloatColor color;
  // MakeFloatColor returns the pointer it was given.
  EXPECT_EQ(MakeFloatColor(&color, 0.25f, 0.5f, 0.75f, 1.0f), &color);
  EXPECT_EQ(color.g, 0.5f);
  EXPECT_EQ(color.a, 1.0f);
}

}  // namespace
