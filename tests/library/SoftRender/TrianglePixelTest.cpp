// Worked pixels of software triangles: one texel (or a flat colour) over one
// destination pixel, for each blend mode in both depths and the variants
// that change the result, and the transparent-colour and refusal rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>

#include "SoftRender/Triangle.h"
#include "tests/library/SoftRender/SoftRenderTestSupport.h"

namespace {

using softrender_test::GetPixel;
using softrender_test::MakeOneTexel;
using softrender_test::ScopedMemImg;
using softrender_test::SetDrawState;
using softrender_test::SetPaletteEntry;
using softrender_test::SetPixel;

enum class Texel { Flat, Plain, Alpha, Palette };

// Default transparent colour for cases that set none; no case's texel or palette entry equals it,
// so with the transparent flag on, nothing matches it.
constexpr uint32_t kNoKey = 0xDEADBEEF;
// Palette index that MakeOneTexel stores in the one texel; a palette key equal to it skips the
// texel, while a key equal to the entry's colour does not (see TransparentColours).
constexpr int kIndex = softrender_test::kOneTexelIndex;

// One worked case: how the source is built, the destination pixel's start value, the draw state,
// and the pixel (0, 0) the draw must leave. Aggregate order matters, since every table row fills
// the fields positionally.
struct OnePixel {
  const char* what;
  // 0 in the cases the names mark as 16-bit, 1 in the 32-bit ones; passed straight to MakeMemImg
  // and MakeOneTexel.
  int kind = 1;
  // Flat draws pass no source, and texel is handed to the draw as its colour.
  Texel form = Texel::Plain;
  uint32_t texel = 0;  // the stored texel, the palette entry, or the flat colour
  // Value every pixel of the 3x3 destination starts with.
  uint32_t dest = 0;
  // Blend mode and its parameter, set through SetDrawState before the draw.
  int mode = 0;
  int param = 255;
  // Per-channel draw brightness; 0xFFFFFF and 0xFFFFFFFF both leave the texel as it is in the
  // cases below.
  uint32_t bright = 0xFFFFFF;
  int fade = -1;  // the blend image's weight, or -1 for none
  // Passed as the triangle's transparent argument; whether it has any effect also depends on the
  // source (see the end of TransparentColours).
  bool transparent = false;
  // Transparent colour handed to MakeOneTexel for textured forms; flat cases ignore it.
  uint32_t key = kNoKey;
  uint32_t expected = 0;
};

// The texel drawn over destination pixel (0, 0) by a small triangle whose
// corners all map to texel (0, 0).
uint32_t Draw(const OnePixel& c) {
  // Each ScopedMemImg frees its image when Draw returns, so every case starts from fresh images.
  ScopedMemImg source, blend, dest;
  MakeMemImg(dest.get(), 3, 3, c.kind);
  FillMemImg(dest.get(), nullptr, c.dest);
  // Textured forms build the one-texel source, plus a blend image when fade is at least 0.
  if (c.form != Texel::Flat) {
    MakeOneTexel(source, blend, c.kind, c.form == Texel::Palette, c.form == Texel::Alpha, c.texel,
                 c.key, c.fade);
  } else if (c.fade >= 0) {
    MakeOneTexel(source, blend, c.kind, false, false, 0, 0, c.fade);
  }
  // The clip rectangle covers the whole 3x3 destination, so pixel (0, 0) is inside the draw area.
  SetDrawState({0, 0, 3, 3}, c.mode, c.param, c.bright);
  // Every corner has u = v = 0, so each covered pixel samples texel (0, 0) and the result shows
  // one texel over one destination pixel.
  const MemImgVertex corners[3] = {{0, 0, 0, 0}, {2, 0, 0, 0}, {0, 2, 0, 0}};
  // The texel field doubles as the flat colour; for textured draws the draw receives it too, but
  // the source is used.
  DrawMemImgTriangle(dest.get(), c.form == Texel::Flat ? nullptr : source.get(), corners,
                     c.transparent, c.fade >= 0 ? blend.get() : nullptr, c.texel);
  return GetPixel(dest.image, 0, 0);
}

// Runs every case with EXPECT, not ASSERT, so one failing row does not hide the others; the hex
// stream makes the printed values readable against the table.
void Check(const OnePixel* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    EXPECT_EQ(Draw(cases[i]), cases[i].expected) << std::hex << cases[i].what;
  }
}

// Short names keep the case rows within one or two lines.
constexpr Texel kPlain = Texel::Plain, kAlpha = Texel::Alpha, kPalette = Texel::Palette,
                kFlat = Texel::Flat;

// Mode 0 cases: W is the blend image's weight, A the texel's byte 3. "W-mix at 255 up" shows that
// a full weight over black reaches only 0xFE per channel, and 0xFF over full-weight alpha
// ("WA-mix") only 0xFD.
TEST(SoftTrianglePixels, PlainWrites) {
  // Row "palette bright copy" compares with the row above it: a bright other than white keeps the
  // destination's byte 3 (0xFF), while a plain palette copy writes the entry's 0.
  const OnePixel cases[] = {
      {"W-mix at 1", 1, kPlain, 0x00FF0000, 0x80808080, 0, 255, 0xFFFFFF, 1, false, kNoKey,
       0x80807F7F},
      {"W-mix at 255 up", 1, kPlain, 0x00FFFFFF, 0, 0, 255, 0xFFFFFF, 255, false, kNoKey,
       0x00FEFEFE},
      {"W-mix at 255 down", 1, kPlain, 0, 0x00FFFFFF, 0, 255, 0xFFFFFF, 255, false, kNoKey, 0},
      {"16-bit W-mix at 255", 0, kPlain, 0xFFFF, 0, 0, 255, 0xFFFFFF, 255, false, kNoKey, 0xF7DE},
      {"W = 0", 1, kPlain, 0x00FFFFFF, 0x11223344, 0, 255, 0xFFFFFF, 0, false, kNoKey, 0x11223344},
      {"WA-mix", 1, kAlpha, 0xFFFFFFFF, 0, 0, 255, 0xFFFFFF, 255, false, kNoKey, 0x00FDFDFD},
      {"WA at 255 transparent: W-mix", 1, kAlpha, 0xFFFFFFFF, 0, 0, 255, 0xFFFFFF, 255, true,
       kNoKey, 0x00FEFEFE},
      {"A-mix keeps byte 3", 1, kAlpha, 0xFFFFFFFF, 0x12000000, 0, 255, 0xFFFFFF, -1, false,
       kNoKey, 0x12FEFEFE},
      {"A 255 transparent: whole texel", 1, kAlpha, 0xFFFFFFFF, 0x12000000, 0, 255, 0xFFFFFF, -1,
       true, kNoKey, 0xFFFFFFFF},
      {"A 0 transparent: skipped", 1, kAlpha, 0x00FFFFFF, 0x12345678, 0, 255, 0xFFFFFF, -1, true,
       kNoKey, 0x12345678},
      {"A-mix at 0", 1, kAlpha, 0x00FFFFFF, 0x12345678, 0, 255, 0xFFFFFF, -1, false, kNoKey,
       0x12345678},
      {"palette copy: entry's byte 3", 1, kPalette, 0x00123456, 0xFF000000, 0, 255, 0xFFFFFF, -1,
       false, kNoKey, 0x00123456},
      {"palette bright copy: dest's byte 3", 1, kPalette, 0x00123456, 0xFF000000, 0, 255,
       0x00FFFFFE, -1, false, kNoKey, 0xFF123455},
      {"16-bit alpha copy: bits 0-15", 0, kAlpha, 0xABFF1234, 0, 0, 255, 0xFFFFFF, -1, true,
       kNoKey, 0x1234},
      {"16-bit bright 0xFFFFFE", 0, kPlain, 0xFFFF, 0, 0, 255, 0x00FFFFFE, -1, false, kNoKey,
       0xFFFE},
      {"32-bit bright 0xFFFFFE", 1, kPlain, 0x00FFFFFF, 0, 0, 255, 0x00FFFFFE, -1, false, kNoKey,
       0x00FFFFFE},
      {"bright 0xFF123456", 1, kPlain, 0x00FFFFFF, 0, 0, 255, 0xFF123456, -1, false, kNoKey,
       0x00123456},
      {"bright 0xFFFFFFFF is white", 1, kPlain, 0xAB123456, 0, 0, 255, 0xFFFFFFFF, -1, false,
       kNoKey, 0xAB123456},
      {"bright 0 keeps the alpha", 0, kAlpha, 0x0080FFFF, 0x07E0, 0, 255, 0, -1, false, kNoKey,
       31 << 5},
  };
  // Each row is checked on its own fresh images through Draw.
  Check(cases, std::size(cases));
}

// Mode 1 with P as its parameter. In "P 128", blue rises from 0 towards 0xFF and green falls from
// 0xFF towards 0, and both end at 0x7F, while the destination's byte 3 (0xAA) is kept.
TEST(SoftTrianglePixels, AlphaBlending) {
  // "alpha texel equal to the key is blended" shows that an alpha source is not skipped by a key
  // match: 0x80FFFFFF over black gives 0x7F per channel.
  const OnePixel cases[] = {
      {"P 128", 1, kPlain, 0x000000FF, 0xAA00FF00, 1, 128, 0xFFFFFF, -1, false, kNoKey,
       0xAA007F7F},
      {"P 1 down", 1, kPlain, 0, 0x00000064, 1, 1, 0xFFFFFF, -1, false, kNoKey, 0x00000063},
      {"P 1 up", 1, kPlain, 0x000000C8, 0x00000064, 1, 1, 0xFFFFFF, -1, false, kNoKey,
       0x00000064},
      {"16-bit P 1", 0, kPlain, 0, 0xFFFF, 1, 1, 0xFFFFFF, -1, false, kNoKey, 0xFFFF},
      {"16-bit P 254 up", 0, kPalette, 0xF800, 0, 1, 254, 0xFFFFFF, -1, false, kNoKey, 0xF000},
      {"16-bit P 254 down", 0, kPlain, 0, 0xF800, 1, 254, 0xFFFFFF, -1, false, kNoKey, 0x0800},
      {"W 255 P 254 up", 1, kPlain, 0x000000FF, 0, 1, 254, 0xFFFFFF, 255, false, kNoKey, 0xFC},
      {"W 255 P 254 down", 1, kPalette, 0, 0xFF, 1, 254, 0xFFFFFF, 255, false, kNoKey, 0x02},
      {"16-bit W 255 P 254 up", 0, kPlain, 0xF800, 0, 1, 254, 0xFFFFFF, 255, false, kNoKey,
       0xF000},
      {"16-bit W 255 P 254 down", 0, kPlain, 0, 0xF800, 1, 254, 0xFFFFFF, 255, false, kNoKey, 0},
      {"A 255 transparent", 1, kAlpha, 0xFF0000FF, 0, 1, 254, 0xFFFFFF, -1, true, kNoKey, 0xFD},
      {"A 255", 1, kAlpha, 0xFF0000FF, 0, 1, 254, 0xFFFFFF, -1, false, kNoKey, 0xFC},
      {"WA 255 transparent", 1, kAlpha, 0xFF0000FF, 0, 1, 254, 0xFFFFFF, 255, true, kNoKey,
       0xFC},
      {"WA 255", 1, kAlpha, 0xFF0000FF, 0, 1, 254, 0xFFFFFF, 255, false, kNoKey, 0xFB},
      {"16-bit A 255 transparent", 0, kAlpha, 0x00FF0000, 0x07E0, 1, 128, 0xFFFFFF, -1, true,
       kNoKey, 32 << 5},
      {"16-bit A 255", 0, kAlpha, 0x00FF0000, 0x07E0, 1, 128, 0xFFFFFF, -1, false, kNoKey,
       31 << 5},
      {"A 0", 1, kAlpha, 0x00FFFFFF, 0x55667788, 1, 200, 0xFFFFFF, -1, false, kNoKey, 0x55667788},
      {"alpha texel equal to the key is blended", 1, kAlpha, 0x80FFFFFF, 0, 1, 255, 0xFFFFFF, -1,
       true, 0x80FFFFFF, 0x007F7F7F},
      {"P 0", 1, kPlain, 0x00FFFFFF, 0x11223344, 1, 0, 0xFFFFFF, -1, false, kNoKey, 0x11223344},
      {"P 255 is mode 0", 1, kPlain, 0xAB123456, 0, 1, 255, 0xFFFFFF, -1, false, kNoKey,
       0xAB123456},
  };
  // P 0 leaves the destination and P 255 equals a mode 0 copy, the last two rows; the property
  // test relies on the same for mode 1.
  Check(cases, std::size(cases));
}

// Mode 2 cases. The carry rows show that two 0x80 channels leave more than one channel's bits:
// blue gives 0x1FF, and three channels give 0x01FFFFFF, reaching byte 3.
TEST(SoftTrianglePixels, AdditiveBlending) {
  // A black texel in 32-bit depth still changes the pixel, clearing byte 3 of 0xFF123456, while
  // the 16-bit black texel leaves 0x1234 as it was.
  const OnePixel cases[] = {
      {"P 0", 1, kPlain, 0x00FFFFFF, 0xFF123456, 2, 0, 0xFFFFFF, -1, false, kNoKey, 0xFF123456},
      {"black texel clears byte 3", 1, kPlain, 0, 0xFF123456, 2, 255, 0xFFFFFF, -1, false, kNoKey,
       0x00123456},
      {"16-bit black texel", 0, kPlain, 0, 0x1234, 2, 255, 0xFFFFFF, -1, false, kNoKey, 0x1234},
      {"blue 1 + 1", 1, kPlain, 0x00010101, 0x00010101, 2, 255, 0xFFFFFF, -1, false, kNoKey,
       0x00010102},
      {"blue carry", 1, kPalette, 0x80, 0x80, 2, 255, 0xFFFFFF, -1, false, kNoKey, 0x1FF},
      {"green carry", 1, kPlain, 0x8000, 0x8000, 2, 255, 0xFFFFFF, -1, false, kNoKey, 0x1FF00},
      {"red carry", 1, kPlain, 0x00808080, 0x00808080, 2, 255, 0xFFFFFF, -1, false, kNoKey,
       0x01FFFFFF},
      {"full", 1, kPlain, 0x00FFFFFF, 0x00FFFFFF, 2, 255, 0xFFFFFF, -1, false, kNoKey,
       0x01FFFFFF},
      {"16-bit ones", 0, kPlain, 0x0821, 0x0821, 2, 255, 0xFFFFFF, -1, false, kNoKey, 0x0822},
      {"16-bit green 62", 0, kPlain, 0x07C0, 0x07C0, 2, 255, 0xFFFFFF, -1, false, kNoKey, 0x0FC0},
      {"16-bit blue 16", 0, kPalette, 0x0010, 0x0010, 2, 255, 0xFFFFFF, -1, false, kNoKey,
       0x003F},
      {"16-bit full", 0, kPlain, 0xFFFF, 0xFFFF, 2, 255, 0xFFFFFF, -1, false, kNoKey, 0xFFFF},
      {"16-bit W 255", 0, kPlain, 0xFFFF, 0, 2, 255, 0xFFFFFF, 255, false, kNoKey, 0xF7DE},
      {"A 255 transparent", 1, kAlpha, 0xFF0000FF, 0, 2, 255, 0xFFFFFF, -1, true, kNoKey, 0xFF},
      {"A 255", 1, kAlpha, 0xFF0000FF, 0, 2, 255, 0xFFFFFF, -1, false, kNoKey, 0xFD},
      {"WA 255 transparent", 1, kAlpha, 0xFF0000FF, 0, 2, 255, 0xFFFFFF, 255, true, kNoKey, 0xFD},
      {"WA 255", 1, kAlpha, 0xFF0000FF, 0, 2, 255, 0xFFFFFF, 255, false, kNoKey, 0xFC},
      {"A 0 transparent", 1, kAlpha, 0x00FFFFFF, 0xFF123456, 2, 255, 0xFFFFFF, -1, true, kNoKey,
       0xFF123456},
      {"A 0 drawn with X = 0", 1, kAlpha, 0x00FFFFFF, 0xFF123456, 2, 255, 0xFFFFFF, -1, false,
       kNoKey, 0x00123456},
  };
  // The last two rows compare an alpha-0 texel: with the transparent flag it is skipped, without
  // it it is drawn with zero contribution, which clears byte 3.
  Check(cases, std::size(cases));
}

// Mode 3 cases. P 0 leaves a direct source's pixel, but a palette source is still drawn and gives
// the same 0x00112130 as the "zero term" row; the property test's refusal rule has the same
// exception.
TEST(SoftTrianglePixels, SubtractiveBlending) {
  // In the 16-bit rows, 0 minus 0 and full minus full both give 0x0800, while 0 minus full gives
  // 0, so the result depends on more than the difference.
  const OnePixel cases[] = {
      {"direct P 0", 1, kPlain, 0x00FFFFFF, 0xFF102030, 3, 0, 0xFFFFFF, -1, false, kNoKey,
       0xFF102030},
      {"16-bit direct P 0", 0, kAlpha, 0x00FFFFFF, 0x1234, 3, 0, 0xFFFFFF, -1, false, kNoKey,
       0x1234},
      {"palette P 0", 1, kPalette, 0x00FFFFFF, 0xFF102030, 3, 0, 0xFFFFFF, -1, false, kNoKey,
       0x00112130},
      {"16-bit palette P 0", 0, kPalette, 0xFFFF, 0x1234, 3, 0, 0xFFFFFF, -1, false, kNoKey,
       0x1A14},
      {"palette P 0, transparent texel", 1, kPalette, 0x00FFFFFF, 0xFF102030, 3, 0, 0xFFFFFF, -1,
       true, kIndex, 0xFF102030},
      {"16-bit 0 - 0", 0, kPlain, 0, 0, 3, 255, 0xFFFFFF, -1, false, kNoKey, 0x0800},
      {"16-bit full - full", 0, kPlain, 0xFFFF, 0xFFFF, 3, 255, 0xFFFFFF, -1, false, kNoKey,
       0x0800},
      {"16-bit 0 - full", 0, kPlain, 0xFFFF, 0, 3, 255, 0xFFFFFF, -1, false, kNoKey, 0},
      {"16-bit full - ones", 0, kPlain, 0x0841, 0xFFFF, 3, 255, 0xFFFFFF, -1, false, kNoKey,
       0xFF9E},
      {"half - half", 1, kPlain, 0x00808080, 0x00808080, 3, 255, 0xFFFFFF, -1, false, kNoKey,
       0x00010100},
      {"full - blue 1", 1, kPlain, 0x00010101, 0x00FFFFFF, 3, 255, 0xFFFFFF, -1, false, kNoKey,
       0x00FFFFFE},
      {"zero term", 1, kPlain, 0, 0xFF102030, 3, 255, 0xFFFFFF, -1, false, kNoKey, 0x00112130},
      {"WA 255 transparent: row 3", 1, kAlpha, 0xFF0000FF, 0xFF, 3, 255, 0xFFFFFF, 255, true,
       kNoKey, 0x00010102},
      {"WA 255: row 7", 1, kAlpha, 0xFF0000FF, 0xFF, 3, 255, 0xFFFFFF, 255, false, kNoKey,
       0x00010103},
  };
  // The row names "row 3" and "row 7" tell two alpha rows apart, which differ only in the
  // transparent flag: 0x00010102 against 0x00010103.
  Check(cases, std::size(cases));
}

// Mode 4 cases; the parameter does not refuse this mode, since 0 and 128 still draw (white over
// white at P 0 gives 0xF7DE in 16-bit).
TEST(SoftTrianglePixels, MultiplicativeBlending) {
  // Each weight or alpha of 255 takes one more step off a white result: 0xFE with neither, 0xFD
  // with one, 0xFC with both, in the 32-bit rows.
  const OnePixel cases[] = {
      {"16-bit white over white", 0, kPlain, 0xFFFF, 0xFFFF, 4, 0, 0xFFFFFF, -1, false, kNoKey,
       0xF7DE},
      {"16-bit black texel", 0, kPlain, 0, 0xFFFF, 4, 255, 0xFFFFFF, -1, false, kNoKey, 0},
      {"16-bit W 255", 0, kPalette, 0xFFFF, 0xFFFF, 4, 128, 0xFFFFFF, 255, false, kNoKey, 0xEFBD},
      {"16-bit WA 255 transparent", 0, kAlpha, 0x00FFFFFF, 0xFFFF, 4, 128, 0xFFFFFF, 255, true,
       kNoKey, 0xEFBD},
      {"16-bit A 255 transparent", 0, kAlpha, 0x00FFFFFF, 0xFFFF, 4, 128, 0xFFFFFF, -1, true,
       kNoKey, 0xF7DE},
      {"16-bit A 255", 0, kAlpha, 0x00FFFFFF, 0xFFFF, 4, 128, 0xFFFFFF, -1, false, kNoKey,
       0xEFBD},
      {"white over white", 1, kPlain, 0x00FFFFFF, 0xAAFFFFFF, 4, 255, 0xFFFFFF, -1, false, kNoKey,
       0xAAFEFEFE},
      {"W 255", 1, kPlain, 0x00FFFFFF, 0xAAFFFFFF, 4, 255, 0xFFFFFF, 255, false, kNoKey,
       0xAAFDFDFD},
      {"A 255 transparent", 1, kAlpha, 0xFFFFFFFF, 0xAAFFFFFF, 4, 255, 0xFFFFFF, -1, true, kNoKey,
       0xAAFEFEFE},
      {"A 255", 1, kAlpha, 0xFFFFFFFF, 0xAAFFFFFF, 4, 255, 0xFFFFFF, -1, false, kNoKey,
       0xAAFDFDFD},
      {"WA 255 transparent", 1, kAlpha, 0xFFFFFFFF, 0xAAFFFFFF, 4, 255, 0xFFFFFF, 255, true,
       kNoKey, 0xAAFDFDFD},
      {"WA 255", 1, kAlpha, 0xFFFFFFFF, 0xAAFFFFFF, 4, 255, 0xFFFFFF, 255, false, kNoKey,
       0xAAFCFCFC},
      {"W 0 turns black", 1, kPlain, 0x00FFFFFF, 0xAAFFFFFF, 4, 255, 0xFFFFFF, 0, false, kNoKey,
       0xAA000000},
      {"A 0 turns black, transparent", 1, kAlpha, 0x00FFFFFF, 0xAAFFFFFF, 4, 255, 0xFFFFFF, -1,
       true, kNoKey, 0xAA000000},
      {"16-bit A 0 turns black, transparent", 0, kAlpha, 0x0000FFFF, 0xFFFF, 4, 255, 0xFFFFFF, -1,
       true, kNoKey, 0},
      {"A 0 turns black", 1, kAlpha, 0x00FFFFFF, 0xAAFFFFFF, 4, 255, 0xFFFFFF, -1, false, kNoKey,
       0xAA000000},
      {"transparent texel untouched", 1, kPlain, 0x00FFFFFF, 0xAAFFFFFF, 4, 255, 0xFFFFFF, 0, true,
       0x00FFFFFF, 0xAAFFFFFF},
      {"bright 0", 1, kPlain, 0x00FFFFFF, 0xAAFFFFFF, 4, 255, 0, -1, false, kNoKey, 0xAA000000},
      {"bright 128", 1, kPlain, 0x00FFFFFF, 0xAAFFFFFF, 4, 255, 0x808080, -1, false, kNoKey,
       0xAA7F7F7F},
      {"16-bit bright 128", 0, kPlain, 0xFFFF, 0xFFFF, 4, 255, 0x808080, -1, false, kNoKey,
       0x73CE},
  };
  // A weight or alpha of 0 turns the channels black but keeps the destination's byte 3 (0xAA),
  // unless the texel is a transparent key match, which leaves the pixel untouched.
  Check(cases, std::size(cases));
}

// Mode 10 cases: a black texel pushes a black destination up to 0xFE, and a white texel pushes a
// white one down to 0, so the texel's inverse is what gets drawn.
TEST(SoftTrianglePixels, InvertedSourceBlending) {
  // In 16-bit, P 255 writes the inverse directly: black gives 0xFFFF and red 0xF800 gives 0x07FF,
  // whatever the destination held.
  const OnePixel cases[] = {
      {"P 255 up", 1, kPlain, 0, 0xAA000000, 10, 255, 0xFFFFFF, -1, false, kNoKey, 0xAAFEFEFE},
      {"P 255 down", 1, kPlain, 0x00FFFFFF, 0xAAFFFFFF, 10, 255, 0xFFFFFF, -1, false, kNoKey,
       0xAA000000},
      {"P 128 up and down", 1, kPalette, 0x00FF0000, 0x00FF0000, 10, 128, 0xFFFFFF, -1, false,
       kNoKey, 0x007F7F7F},
      {"16-bit P 128 up", 0, kPlain, 0x07FF, 0, 10, 128, 0xFFFFFF, -1, false, kNoKey, 15 << 11},
      {"16-bit P 128 down", 0, kPlain, 0xFFFF, 0xF800, 10, 128, 0xFFFFFF, -1, false, kNoKey,
       16 << 11},
      {"16-bit P 255 black texel", 0, kPlain, 0, 0x1234, 10, 255, 0xFFFFFF, -1, false, kNoKey,
       0xFFFF},
      {"16-bit P 255 red texel", 0, kPalette, 0xF800, 0xABCD, 10, 255, 0xFFFFFF, -1, false, kNoKey,
       0x07FF},
      {"16-bit W 255 up", 0, kPlain, 0x07FF, 0, 10, 255, 0xFFFFFF, 255, false, kNoKey, 30 << 11},
      {"16-bit W 255 down", 0, kPlain, 0xFFFF, 0xF800, 10, 255, 0xFFFFFF, 255, false, kNoKey, 0},
      {"bright 0", 1, kPlain, 0, 0x00FFFFFF, 10, 255, 0, -1, false, kNoKey, 0},
      {"bright 128", 1, kPlain, 0, 0, 10, 255, 0x808080, -1, false, kNoKey, 0x007F7F7F},
      {"A 255 transparent", 1, kAlpha, 0xFF000000, 0, 10, 255, 0xFFFFFF, -1, true, kNoKey,
       0x00FEFEFE},
      {"A 255", 1, kAlpha, 0xFF000000, 0, 10, 255, 0xFFFFFF, -1, false, kNoKey, 0x00FDFDFD},
      {"WA 255", 1, kAlpha, 0xFF000000, 0, 10, 255, 0xFFFFFF, 255, false, kNoKey, 0x00FCFCFC},
      {"WA 255 transparent", 1, kAlpha, 0xFF000000, 0, 10, 255, 0xFFFFFF, 255, true, kNoKey,
       0x00FDFDFD},
      {"16-bit A 0 transparent", 0, kAlpha, 0, 0x1234, 10, 255, 0xFFFFFF, -1, true, kNoKey,
       0x1234},
      {"P 0", 1, kPlain, 0, 0x11223344, 10, 0, 0xFFFFFF, -1, false, kNoKey, 0x11223344},
  };
  // P 0 leaves the destination, the last row.
  Check(cases, std::size(cases));
}

// Mode 11 cases: "128 over 200" gives 0x64 per channel, and "P 128" gives the same 0x64 from a
// black texel, so the parameter also moves the result.
TEST(SoftTrianglePixels, MultiplyWithAlpha) {
  // The two 16-bit green rows differ only in bright (0xFFFFFF against 0xFFFFFE), which turns
  // 0x0020 into 0.
  const OnePixel cases[] = {
      {"white over white", 1, kPlain, 0x00FFFFFF, 0xAAFFFFFF, 11, 255, 0xFFFFFF, -1, false, kNoKey,
       0xAAFEFEFE},
      {"black texel", 1, kPlain, 0, 0xAAFFFFFF, 11, 255, 0xFFFFFF, -1, false, kNoKey, 0xAA000000},
      {"128 over 200", 1, kPlain, 0x00808080, 0x00C8C8C8, 11, 255, 0xFFFFFF, -1, false, kNoKey,
       0x00646464},
      {"P 128", 1, kPalette, 0, 0x00C8C8C8, 11, 128, 0xFFFFFF, -1, false, kNoKey, 0x00646464},
      {"P 1 white", 1, kPlain, 0x00FFFFFF, 0x00FFFFFF, 11, 1, 0xFFFFFF, -1, false, kNoKey,
       0x00FEFEFE},
      {"P 1 black over 1", 1, kPlain, 0, 0x00010101, 11, 1, 0xFFFFFF, -1, false, kNoKey, 0},
      {"16-bit P 128", 0, kPlain, 0, 0xFFFF, 11, 128, 0xFFFFFF, -1, false, kNoKey, 0x8410},
      {"16-bit P 255", 0, kPlain, 0xFFFF, 0xFFFF, 11, 255, 0xFFFFFF, -1, false, kNoKey, 0xF7DE},
      {"16-bit P 4", 0, kPlain, 0, 0xFFFF, 11, 4, 0xFFFFFF, -1, false, kNoKey, 0xFFFF},
      {"W 255", 1, kPlain, 0, 0x00FFFFFF, 11, 255, 0xFFFFFF, 255, false, kNoKey, 0x00010101},
      {"A 255 transparent", 1, kAlpha, 0xFF000000, 0x00292929, 11, 200, 0xFFFFFF, -1, true,
       kNoKey, 0x00080808},
      {"A 255", 1, kAlpha, 0xFF000000, 0x00292929, 11, 200, 0xFFFFFF, -1, false, kNoKey,
       0x00090909},
      {"16-bit A 255 transparent", 0, kAlpha, 0x00FF0000, 0x0800, 11, 128, 0xFFFFFF, -1, true,
       kNoKey, 0x0800},
      {"16-bit A 255", 0, kAlpha, 0x00FF0000, 0x0800, 11, 128, 0xFFFFFF, -1, false, kNoKey, 0},
      {"WA 255 transparent", 1, kAlpha, 0xFF000000, 0x00565656, 11, 255, 0xFFFFFF, 255, true,
       kNoKey, 0},
      {"WA 255", 1, kAlpha, 0xFF000000, 0x00565656, 11, 255, 0xFFFFFF, 255, false, kNoKey,
       0x00010101},
      {"16-bit green keeps its fraction", 0, kAlpha, 0x00FF0020, 0x07E0, 11, 255, 0xFFFFFF, -1,
       false, kNoKey, 0x0020},
      {"16-bit green, bright", 0, kAlpha, 0x00FF0020, 0x07E0, 11, 255, 0xFFFFFE, -1, false, kNoKey,
       0},
      {"P 0", 1, kAlpha, 0x80000000, 0x11223344, 11, 0, 0xFFFFFF, -1, false, kNoKey, 0x11223344},
  };
  // With P 0 even an alpha texel leaves 0x11223344 as it was.
  Check(cases, std::size(cases));
}

// Flat triangles: texel carries the colour and no source is passed. In "16-bit bright 128", 0xFFFF
// becomes 0x7BEF: red 31·128/255 = 15, green 63·128/255 = 31, blue 15, rounded down.
TEST(SoftTrianglePixels, FlatColours) {
  // The last row passes fade 0 and the transparent flag, yet gives the same half blend of 0x123456
  // as mode 1 P 128 would; Draw builds a blend image for it, but a flat draw uses neither.
  const OnePixel cases[] = {
      {"mode 0 with byte 3", 1, kFlat, 0xAB123456, 0, 0, 0, 0xFFFFFF, -1, false, kNoKey,
       0xAB123456},
      {"bright 128", 1, kFlat, 0xFFFFFFFF, 0, 0, 0, 0x808080, -1, false, kNoKey, 0xFF808080},
      {"16-bit bright 128", 0, kFlat, 0xFFFF, 0, 0, 0, 0x808080, -1, false, kNoKey, 0x7BEF},
      {"16-bit high bits dropped", 0, kFlat, 0xFFFF001F, 0x1234, 0, 0, 0xFFFFFF, -1, false, kNoKey,
       0x001F},
      {"mode 1 P 128", 1, kFlat, 0x000000FF, 0xAA000000, 1, 128, 0xFFFFFF, -1, false, kNoKey,
       0xAA00007F},
      {"16-bit mode 1 P 128", 0, kFlat, 0x001F, 0, 1, 128, 0xFFFFFF, -1, false, kNoKey, 15},
      {"mode 1 P 255", 1, kFlat, 0xAB123456, 0, 1, 255, 0xFFFFFF, -1, false, kNoKey, 0xAB123456},
      {"mode 1 P 0", 1, kFlat, 0xAB123456, 0x11, 1, 0, 0xFFFFFF, -1, false, kNoKey, 0x11},
      {"mode 2 P 0", 1, kFlat, 0xFFFFFF, 0x11, 2, 0, 0xFFFFFF, -1, false, kNoKey, 0x11},
      {"mode 3 P 0", 1, kFlat, 0, 0xFF102030, 3, 0, 0xFFFFFF, -1, false, kNoKey, 0xFF102030},
      {"16-bit mode 2", 0, kFlat, 0x001F, 0x001F, 2, 255, 0xFFFFFF, -1, false, kNoKey, 0x003F},
      {"mode 2", 1, kFlat, 0x00FF0000, 0x00FF0000, 2, 255, 0xFFFFFF, -1, false, kNoKey,
       0x01FF0000},
      {"16-bit mode 3 black", 0, kFlat, 0, 0, 3, 255, 0xFFFFFF, -1, false, kNoKey, 0x0800},
      {"16-bit mode 3 white", 0, kFlat, 0, 0xFFFF, 3, 255, 0xFFFFFF, -1, false, kNoKey, 0xFFDF},
      {"mode 3 black", 1, kFlat, 0, 0, 3, 255, 0xFFFFFF, -1, false, kNoKey, 0x00010100},
      {"mode 3 white", 1, kFlat, 0, 0xFFFFFFFF, 3, 255, 0xFFFFFF, -1, false, kNoKey, 0x00FFFFFF},
      {"mode 3 blue 1", 1, kFlat, 1, 0, 3, 255, 0xFFFFFF, -1, false, kNoKey, 0x00010000},
      {"16-bit mode 4", 0, kFlat, 0xFFFF, 0x8410, 4, 0, 0xFFFFFF, -1, false, kNoKey, 0x7BEF},
      {"mode 4", 1, kFlat, 0x00FFFFFF, 0x80402010, 4, 0, 0xFFFFFF, -1, false, kNoKey, 0x803F1F0F},
      {"16-bit mode 10", 0, kFlat, 0xF800, 0xF800, 10, 128, 0xFFFFFF, -1, false, kNoKey,
       (16 << 11) | (31 << 5) | 15},
      {"mode 10", 1, kFlat, 0x000000FF, 0xAA0000FF, 10, 255, 0xFFFFFF, -1, false, kNoKey,
       0xAAFEFE00},
      {"16-bit mode 11", 0, kFlat, 0, 0xFFFF, 11, 128, 0xFFFFFF, -1, false, kNoKey, 0x8410},
      {"mode 11", 1, kFlat, 0x00808080, 0xAAC8C8C8, 11, 255, 0xFFFFFF, -1, false, kNoKey,
       0xAA646464},
      {"transparent flag and blend image ignored", 1, kFlat, 0x00123456, 0, 1, 128, 0xFFFFFF, 0,
       true, kNoKey, 0x00091A2B},
  };
  // The 16-bit colour's bits above 15 are dropped ("high bits dropped"), matching BrightFlatColour
  // in the property test.
  Check(cases, std::size(cases));
}

// Key rules: a palette key is compared with the index, not the colour; a 32-bit key must match
// byte 3 too; a 16-bit key above 16 bits matches nothing; without the flag no key is tested.
TEST(SoftTrianglePixels, TransparentColours) {
  const OnePixel cases[] = {
      {"palette key 300 matches nothing", 1, kPalette, 0x00FFFFFF, 0, 0, 255, 0xFFFFFF, -1, true,
       300, 0x00FFFFFF},
      {"palette key of the index", 1, kPalette, 0x00FFFFFF, 0, 0, 255, 0xFFFFFF, -1, true, kIndex,
       0},
      {"palette key of the colour", 1, kPalette, 0x00000006, 0, 0, 255, 0xFFFFFF, -1, true,
       0x00000006, 0x00000006},
      {"32-bit key with byte 3", 1, kPlain, 0xFFFF00FF, 0, 0, 255, 0xFFFFFF, -1, true, 0x00FF00FF,
       0xFFFF00FF},
      {"32-bit key", 1, kPlain, 0x00FF00FF, 0, 0, 255, 0xFFFFFF, -1, true, 0x00FF00FF, 0},
      {"16-bit key", 0, kPlain, 0x1234, 0, 0, 255, 0xFFFFFF, -1, true, 0x1234, 0},
      {"16-bit key above 16 bits", 0, kPlain, 0x1234, 0, 0, 255, 0xFFFFFF, -1, true, 0x11234,
       0x1234},
      {"no flag, no test", 0, kPlain, 0x1234, 0, 0, 255, 0xFFFFFF, -1, false, 0x1234, 0x1234},
  };
  // After the table, two hand-built draws check the palette rule on two texels and the source's
  // own transparent flag.
  Check(cases, std::size(cases));

  // Two palette entries of one colour: only the keyed index is skipped.
  ScopedMemImg source, dest;
  // A 2x1 palette source; the expectations below treat index 5 as its transparent colour.
  SetupMemImg(source.get(), 2, 1, -1, 5, MEMIMG_KIND_32BIT, 1, 0, 0, nullptr);
  // Both entries hold the same colour, so only the index can tell the two texels apart.
  SetPaletteEntry(*source->base, 5, 0x00ABCDEF);
  SetPaletteEntry(*source->base, 6, 0x00ABCDEF);
  // Texel 0 holds index 5 and texel 1 holds index 6.
  source->pixels[0] = 5;
  source->pixels[1] = 6;
  MakeMemImg(dest.get(), 4, 4, MEMIMG_KIND_32BIT);
  FillMemImg(dest.get(), nullptr, 0);
  SetDrawState({0, 0, 4, 4}, 0, 255, 0xFFFFFF);
  // u runs 0 to 2 across x, so pixel (0, 0) samples texel 0 (index 5) and pixel (1, 0) samples
  // texel 1 (index 6).
  const MemImgVertex corners[3] = {{0, 0, 0, 0}, {2, 0, 2, 0}, {0, 2, 0, 1}};
  DrawMemImgTriangle(dest.get(), source.get(), corners, 1, nullptr, 0);
  // Index 5 is skipped, leaving 0, while index 6, of the same colour, is drawn.
  EXPECT_EQ(GetPixel(dest.image, 0, 0), 0u);
  EXPECT_EQ(GetPixel(dest.image, 1, 0), 0x00ABCDEFu);

  // The source's own flag off: the caller's flag asks for nothing, and an
  // alpha source is drawn without the shortcuts.
  source->base->useTransparentColor = 0;
  DrawMemImgTriangle(dest.get(), source.get(), corners, 1, nullptr, 0);
  EXPECT_EQ(GetPixel(dest.image, 0, 0), 0x00ABCDEFu);
  ScopedMemImg alpha;
  // A 1x1 alpha source whose texel has alpha 255; with the flag on, the table's "A 255
  // transparent" row shows such a texel copied whole as 0xFFFFFFFF.
  SetupMemImg(alpha.get(), 1, 1, -1, 0, MEMIMG_KIND_32BIT, 0, 1, 0, nullptr);
  SetPixel(alpha.image, 0, 0, 0xFFFFFFFF);
  alpha->base->useTransparentColor = 0;
  FillMemImg(dest.get(), nullptr, 0);
  const MemImgVertex one[3] = {{0, 0, 0, 0}, {2, 0, 0, 0}, {0, 2, 0, 0}};
  DrawMemImgTriangle(dest.get(), alpha.get(), one, 1, nullptr, 0);
  // With the source's flag off, the result is 0xFEFEFE, the value of an alpha-255 texel drawn
  // without the transparent flag.
  EXPECT_EQ(GetPixel(dest.image, 0, 0), 0x00FEFEFEu);
}

// Draws that must not touch the destination: unknown modes, mismatched pixel kinds, and a blend
// image too small for the source.
TEST(SoftTrianglePixels, RefusedDrawsLeaveTheDestination) {
  // Modes 5, 9, 12 and -1 each leave the 0x11 destination unchanged, in textured, palette, 16-bit
  // and flat form.
  const OnePixel cases[] = {
      {"mode 5", 1, kPlain, 0x00FFFFFF, 0x11, 5, 255, 0xFFFFFF, -1, false, kNoKey, 0x11},
      {"mode 9", 1, kPalette, 0x00FFFFFF, 0x11, 9, 255, 0xFFFFFF, -1, false, kNoKey, 0x11},
      {"mode 12", 0, kPlain, 0xFFFF, 0x11, 12, 255, 0xFFFFFF, -1, false, kNoKey, 0x11},
      {"mode -1", 1, kFlat, 0x00FFFFFF, 0x11, -1, 255, 0xFFFFFF, -1, false, kNoKey, 0x11},
  };
  // Every refused row must still read 0x11 at pixel (0, 0).
  Check(cases, std::size(cases));

  // Three destinations: a plain 32-bit image, a 32-bit image with the palette flag, and one with
  // the alpha flag, each meeting sources it must refuse.
  ScopedMemImg source16, source32, dest32, paletteDest, alphaDest;
  MakeMemImg(source16.get(), 2, 2, MEMIMG_KIND_16BIT);
  MakeMemImg(source32.get(), 2, 2, MEMIMG_KIND_32BIT);
  // The sources are filled with white so any pixel drawn would differ from the black destinations.
  FillMemImg(source16.get(), nullptr, 0xFFFF);
  FillMemImg(source32.get(), nullptr, 0xFFFFFF);
  MakeMemImg(dest32.get(), 4, 4, MEMIMG_KIND_32BIT);
  SetupMemImg(paletteDest.get(), 4, 4, -1, 0, MEMIMG_KIND_32BIT, 1, 0, 0, nullptr);
  SetupMemImg(alphaDest.get(), 4, 4, -1, 0, MEMIMG_KIND_32BIT, 0, 1, 0, nullptr);
  // Every destination starts black, so 0 at (0, 0) afterwards means nothing was drawn.
  for (MEMIMG* dest : {dest32.get(), paletteDest.get(), alphaDest.get()}) {
    FillMemImg(dest, nullptr, 0);
  }
  SetDrawState({0, 0, 4, 4}, 0, 255, 0xFFFFFF);
  // A 3-wide triangle mapping u and v from 0 to 1, inside both the 2x2 sources and the 4x4
  // destinations.
  const MemImgVertex corners[3] = {{0, 0, 0, 0}, {3, 0, 1, 0}, {0, 3, 0, 1}};
  // A 16-bit source onto a 32-bit destination, then 32-bit sources onto the palette and alpha
  // destinations, then a flat white onto the alpha destination.
  DrawMemImgTriangle(dest32.get(), source16.get(), corners, 0, nullptr, 0);
  DrawMemImgTriangle(paletteDest.get(), source32.get(), corners, 0, nullptr, 0);
  DrawMemImgTriangle(alphaDest.get(), source32.get(), corners, 0, nullptr, 0);
  DrawMemImgTriangle(alphaDest.get(), nullptr, corners, 0, nullptr, 0xFFFFFF);
  for (MEMIMG* dest : {dest32.get(), paletteDest.get(), alphaDest.get()}) {
    EXPECT_EQ(GetPixel(*dest, 0, 0), 0u);
  }
  // A blend image smaller than the source is not used.
  ScopedMemImg small;
  // A 1x2 blend image is narrower than the 2x2 source.
  MakeMemImg(small.get(), 1, 2, MEMIMG_KIND_GRAY8);
  FillMemImg(small.get(), nullptr, 0);
  // Filled with 0, with fade entry 0 set to weight 0, this blend image would leave the black pixel
  // black if it were used (see "W = 0"). Getting 0xFFFFFF therefore shows it was skipped. This
  // writes the shared fade table.
  MemImgFadeTable[0] = 0;
  DrawMemImgTriangle(dest32.get(), source32.get(), corners, 0, small.get(), 0);
  EXPECT_EQ(GetPixel(dest32.image, 0, 0), 0x00FFFFFFu);
}

}  // namespace
