// Worked pixels of rotated drawing: one texel over one destination pixel
// through the rotated path, for every blend mode in both depths and the
// variants that change the result, with the worked examples of each mode.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>

#include "SoftRender/Rotate.h"
#include "tests/library/SoftRender/SoftRenderTestSupport.h"

namespace {

using softrender_test::Rgb32;
using softrender_test::Rgb16;
using softrender_test::kWhite;

using softrender_test::GetPixel;
using softrender_test::MakeOneTexel;
using softrender_test::ScopedMemImg;
using softrender_test::SetDrawState;

// The source texel's form: DrawRotatedPixel turns Palette and Alpha into the palette and alpha
// flags it passes to MakeOneTexel, and Plain sets neither.
enum class TexelForm { Plain, Alpha, Palette };
constexpr TexelForm kPlain = TexelForm::Plain, kAlpha = TexelForm::Alpha,
                    kPalette = TexelForm::Palette;

// Key for cases whose key should match nothing; no texel in these tables equals it.
constexpr uint32_t kNoKey = 0xDEADBEEF;
// The palette index that MakeOneTexel gives the one texel; a palette case keyed with it and drawn
// transparent leaves the destination as it was.
constexpr int kPaletteIndex = softrender_test::kOneTexelIndex;

// One case: a single texel drawn over a single filled pixel, and the middle pixel expected after
// the draw.
struct RotatedPixel {
  const char* what;
  // Nonzero for 32-bit images, 0 for 16-bit; in 16-bit cases only the low 16 bits of dest and
  // expected take part.
  int kind;
  TexelForm form;
  uint32_t texel;  // the stored texel, or the palette entry
  uint32_t dest;
  // Blend mode passed to SetDrawState; the tests below use 0, 1, 2, 3, 4, 10 and 11, and param is
  // the "P" in their case names.
  int mode;
  int param;
  // Draw bright as 0xRRGGBB, kWhite leaving colours unscaled; "bright 0xFF000000" shows byte 3 is
  // read as well.
  uint32_t bright;
  int fade;  // the blend image's factor, or -1 for none
  // The transparent flag passed to DrawMemImgRotated; key is compared only when it is set.
  bool transparent;
  uint32_t key;
  uint32_t expected;
};



// A one-texel source turned by a quarter turn about the middle of a 3 x 3
// destination lands on the middle pixel only.
uint32_t DrawRotatedPixel(const RotatedPixel& c) {
  ScopedMemImg source, blend, dest;
  // A 3 x 3 destination gives the quarter turn about (1, 1) room to show any stray write in the
  // eight outer pixels.
  MakeMemImg(dest.get(), 3, 3, c.kind);
  // Every pixel starts as c.dest, and the loop below relies on the outer eight keeping that value.
  FillMemImg(dest.get(), nullptr, c.dest);
  MakeOneTexel(source, blend, c.kind, c.form == kPalette, c.form == kAlpha, c.texel, c.key, c.fade);
  // The draw area covers the whole destination, so clipping never hides a stray pixel.
  SetDrawState({0, 0, 3, 3}, c.mode, c.param, c.bright);
  // Angle 1.5707964 is a quarter turn, scales are 1 and both mirror flags are 0; the blend image
  // is passed only when the case gives a fade, so a fade of -1 tests drawing without one.
  DrawMemImgRotated(dest.get(), source.get(), 1, 1, 1.5707964f, 1.0f, 1.0f, c.transparent, 0, 0,
                    c.fade >= 0 ? blend.get() : nullptr);
  // Index 4 is (1, 1), the only pixel the draw may change.
  for (int i = 0; i < 9; ++i) {
    if (i == 4) continue;
    // A 16-bit image holds only the low 16 bits, so the filled 0x12345678 reads back as 0x5678.
    EXPECT_EQ(GetPixel(dest.image, i % 3, i / 3), c.dest & (c.kind ? ~0u : 0xFFFFu));
  }
  return GetPixel(dest.image, 1, 1);
}

// EXPECT_EQ does not stop the test on failure, so every case runs and each mismatch prints that
// case's name.
void CheckPixels(const RotatedPixel* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    EXPECT_EQ(DrawRotatedPixel(cases[i]), cases[i].expected) << std::hex << cases[i].what;
  }
}

TEST(SoftRotatePixels, UnblendedWriting) {
  // Mode 0 at P 255. A white bright copies the texel with its byte 3; any other bright scales the
  // colour (200 at 0x80 gives 100) and keeps the destination's byte 3. A fade of 255 turns 255
  // into 254, alpha and fade together give 253, and a fade of 0 leaves the pixel alone. Keys
  // compare all 32 bits, but an alpha source drawn transparent ignores them and is written whole.
  const RotatedPixel cases[] = {
      {"copy takes byte 3", 1, kPlain, 0xAB123456, 0, 0, 255, kWhite, -1, false, kNoKey,
       0xAB123456},
      {"bright 128 keeps byte 3", 1, kPlain, Rgb32(200, 200, 200, 0xAB), 0x12000000, 0, 255,
       0x808080, -1, false, kNoKey, Rgb32(100, 100, 100, 0x12)},
      {"bright 0", 1, kPlain, 0xFFFFFFFF, 0x12345678, 0, 255, 0, -1, false, kNoKey, 0x12000000},
      {"16-bit green 63 at bright 128", 0, kPlain, Rgb16(0, 63, 0), 0, 0, 255, 0xFF80FF, -1, false,
       kNoKey, Rgb16(0, 31, 0)},
      {"F 128", 1, kPlain, Rgb32(255, 0, 0), 0, 0, 255, kWhite, 128, false, kNoKey,
       Rgb32(127, 0, 0)},
      {"F 255", 1, kPlain, Rgb32(255, 0, 0), 0, 0, 255, kWhite, 255, false, kNoKey,
       Rgb32(254, 0, 0)},
      {"F 0", 1, kPlain, 0, 0x12345678, 0, 255, kWhite, 0, false, kNoKey, 0x12345678},
      {"F 255 down", 1, kPlain, 0, Rgb32(100, 0, 0), 0, 255, kWhite, 255, false, kNoKey, 0},
      {"16-bit F 128", 0, kPlain, Rgb16(31, 0, 0), 0, 0, 255, kWhite, 128, false, kNoKey,
       Rgb16(15, 0, 0)},
      {"A 128", 1, kAlpha, 0x80FF0000, 0, 0, 255, kWhite, -1, false, kNoKey, Rgb32(127, 0, 0)},
      {"A 255 transparent: whole texel", 1, kAlpha, 0xFFFF0000, 0, 0, 255, kWhite, -1, true, kNoKey,
       0xFFFF0000},
      {"A 255", 1, kAlpha, 0xFFFF0000, 0, 0, 255, kWhite, -1, false, kNoKey, Rgb32(254, 0, 0)},
      {"A 0 transparent", 1, kAlpha, 0x00FF0000, 0x12345678, 0, 255, kWhite, -1, true, kNoKey,
       0x12345678},
      {"A 0", 1, kAlpha, 0x00FF0000, 0x12345678, 0, 255, kWhite, -1, false, kNoKey, 0x12345678},
      {"F and A 255", 1, kAlpha, 0xFFFF0000, 0, 0, 255, kWhite, 255, false, kNoKey,
       Rgb32(253, 0, 0)},
      {"palette key 300", 1, kPalette, 0x00123456, 0, 0, 255, kWhite, -1, true, 300, 0x00123456},
      {"palette key 5", 1, kPalette, 0x00123456, 0, 0, 255, kWhite, -1, true, 5, 0},
      {"key differs in byte 3", 1, kPlain, 0x01123456, 0, 0, 255, kWhite, -1, true, 0x00123456,
       0x01123456},
      {"key", 1, kPlain, 0x01123456, 0, 0, 255, kWhite, -1, true, 0x01123456, 0},
      {"16-bit key", 0, kPlain, 0x1234, 0, 0, 255, kWhite, -1, true, 0x1234, 0},
  };
  // The cases share one table, so each one names itself in its failure message.
  CheckPixels(cases, std::size(cases));
}

TEST(SoftRotatePixels, AlphaBlending) {
  // Mode 1: P 0 leaves the destination and P 255 behaves as mode 0. Rounding falls short both
  // ways: 255 at P 254 over 0 gives 253, and 0 at P 1 over 100 gives 99. In 16 bits P 254 takes
  // red 31 down to 1, and a palette texel 0 at P 128 over white gives 0x8410, halfway in each
  // channel.
  const RotatedPixel cases[] = {
      {"P 0", 1, kPlain, 0x00FFFFFF, 0x12345678, 1, 0, kWhite, -1, false, kNoKey, 0x12345678},
      {"P 255 is mode 0", 1, kPlain, 0xAB123456, 0, 1, 255, kWhite, -1, false, kNoKey, 0xAB123456},
      {"P 254 up", 1, kPlain, Rgb32(255, 0, 0), 0, 1, 254, kWhite, -1, false, kNoKey,
       Rgb32(253, 0, 0)},
      {"P 1 up", 1, kPlain, Rgb32(255, 0, 0), 0, 1, 1, kWhite, -1, false, kNoKey, 0},
      {"P 1 down", 1, kPlain, 0, Rgb32(100, 0, 0), 1, 1, kWhite, -1, false, kNoKey,
       Rgb32(99, 0, 0)},
      {"bright 0", 1, kPalette, 0x00FFFFFF, Rgb32(200, 200, 200, 9), 1, 254, 0, -1, false, kNoKey,
       Rgb32(1, 1, 1, 9)},
      {"F 255", 1, kPlain, Rgb32(255, 0, 0), 0, 1, 254, kWhite, 255, false, kNoKey,
       Rgb32(252, 0, 0)},
      {"F, A and P", 1, kAlpha, Rgb32(128, 128, 128, 254), Rgb32(255, 255, 255), 1, 254, kWhite,
       255, false, kNoKey, Rgb32(130, 130, 130)},
      {"A 255 transparent", 1, kAlpha, 0xFFFF0000, 0, 1, 254, kWhite, -1, true, kNoKey,
       Rgb32(253, 0, 0)},
      {"A 255", 1, kAlpha, 0xFFFF0000, 0, 1, 254, kWhite, -1, false, kNoKey, Rgb32(252, 0, 0)},
      {"16-bit P 254", 0, kPlain, 0, Rgb16(31, 0, 0), 1, 254, kWhite, -1, false, kNoKey,
       Rgb16(1, 0, 0)},
      {"16-bit P 1", 0, kPlain, 0, Rgb16(31, 0, 0), 1, 1, kWhite, -1, false, kNoKey,
       Rgb16(31, 0, 0)},
      {"16-bit A 255", 0, kAlpha, 0x00FF0000, Rgb16(31, 0, 0), 1, 254, kWhite, -1, false, kNoKey,
       0},
      {"key", 0, kPalette, 0, 0xFFFF, 1, 128, kWhite, -1, true, kPaletteIndex, 0xFFFF},
      {"no flag, no key", 0, kPalette, 0, 0xFFFF, 1, 128, kWhite, -1, false, kPaletteIndex, 0x8410},
  };
  // As above, all cases run even when one fails.
  CheckPixels(cases, std::size(cases));
}

TEST(SoftRotatePixels, AdditiveBlending) {
  // Mode 2 adds each channel (0x40 + 0x10 = 0x50) and saturates at 0xFF, but the carry shows in
  // byte 3: 0x20 + 0xF0 gives 0x01FFFFFF. An alpha texel clears byte 3 even where its weight is 0,
  // and the key does not apply to it: 0x80FF0000 keyed with itself still adds 127.
  const RotatedPixel cases[] = {
      {"P 0", 0, kPalette, 0xFFFF, 0x1234, 2, 0, kWhite, -1, false, kNoKey, 0x1234},
      {"sum", 1, kPlain, Rgb32(0x40, 0x40, 0x40), Rgb32(0x10, 0x20, 0x30), 2, 255, kWhite, -1,
       false, kNoKey, Rgb32(0x50, 0x60, 0x70)},
      {"saturated, carry in byte 3", 1, kPlain, Rgb32(0x20, 0x20, 0x20), Rgb32(0xF0, 0xF0, 0xF0), 2,
       255, kWhite, -1, false, kNoKey, 0x01FFFFFF},
      {"F 255", 1, kPlain, Rgb32(255, 1, 0), 0, 2, 255, kWhite, 255, false, kNoKey,
       Rgb32(253, 0, 0)},
      {"16-bit F 255", 0, kPlain, Rgb16(31, 0, 0), 0, 2, 255, kWhite, 255, false, kNoKey,
       Rgb16(30, 0, 0)},
      {"A 255 transparent", 1, kAlpha, 0xFF102030, 0, 2, 255, kWhite, -1, true, kNoKey, 0x00102030},
      {"A 255", 1, kAlpha, 0xFFFF0000, 0, 2, 255, kWhite, -1, false, kNoKey, Rgb32(253, 0, 0)},
      {"16-bit A 255", 0, kAlpha, 0x00FFFFFF, 0, 2, 255, kWhite, -1, false, kNoKey,
       Rgb16(30, 62, 30)},
      {"alpha texel equal to the key", 1, kAlpha, 0x80FF0000, 0, 2, 255, kWhite, -1, true,
       0x80FF0000, Rgb32(127, 0, 0)},
      {"A 0 transparent", 1, kAlpha, 0x00FF0000, 0xAB102030, 2, 255, kWhite, -1, true, kNoKey,
       0xAB102030},
      {"A 0: zero terms", 1, kAlpha, 0x00FF0000, 0xAB102030, 2, 255, kWhite, -1, false, kNoKey,
       0x00102030},
      // Alpha before the bright: M[255][M[128][31 * 200 / 256]] = 12.
      {"16-bit alpha first", 0, kAlpha, 200u << 16 | Rgb16(31, 0, 0), 0, 2, 255, 0x80FFFF, -1,
       false, kNoKey, Rgb16(12, 0, 0)},
  };
  CheckPixels(cases, std::size(cases));
}

TEST(SoftRotatePixels, SubtractiveBlending) {
  // Mode 3 subtracts each channel down to 0; white from (0x10, 0x20, 0x30) gives black. P 0 leaves
  // a plain source's pixel alone but not a palette one's, unless the texel is keyed out.
  const RotatedPixel cases[] = {
      {"P 0", 1, kPlain, 0x00FFFFFF, 0xFF000000, 3, 0, kWhite, -1, false, kNoKey, 0xFF000000},
      {"16-bit P 0", 0, kAlpha, 0x00FFFFFF, 0x1234, 3, 0, kWhite, -1, false, kNoKey, 0x1234},
      // A palette source draws at 0: the zero terms still move the guards.
      {"palette P 0", 1, kPalette, 0x00FFFFFF, 0xFF000000, 3, 0, kWhite, -1, false, kNoKey,
       0x00010100},
      {"palette P 0 keyed", 1, kPalette, 0x00FFFFFF, 0xFF000000, 3, 0, kWhite, -1, true,
       kPaletteIndex, 0xFF000000},
      {"A 0: zero terms", 1, kAlpha, 0x00FFFFFF, 0xFF000000, 3, 255, kWhite, -1, false, kNoKey,
       0x00010100},
      {"A 0 transparent", 1, kAlpha, 0x00FFFFFF, 0xFF000000, 3, 255, kWhite, -1, true, kNoKey,
       0xFF000000},
      {"to 0", 1, kPlain, 0x00FFFFFF, Rgb32(0x10, 0x20, 0x30), 3, 255, kWhite, -1, false, kNoKey,
       0},
  };
  CheckPixels(cases, std::size(cases));
}

TEST(SoftRotatePixels, MultiplicativeBlending) {
  // Mode 4 multiplies and drops a little: white on white gives 0xFE per channel at P 128 and P 0
  // alike, so the parameter plays no part. A 16-bit 0xFFFF gives 0xF7DE, which is (30, 62, 30). A
  // black bright, alpha 0 or fade 0 give black and keep the destination's byte 3, while the key
  // still skips the pixel.
  const RotatedPixel cases[] = {
      {"white on white", 1, kPlain, 0x00FFFFFF, 0xAAFFFFFF, 4, 128, kWhite, -1, false, kNoKey,
       0xAAFEFEFE},
      {"P 0 draws", 1, kPlain, 0x00FFFFFF, 0xAAFFFFFF, 4, 0, kWhite, -1, false, kNoKey, 0xAAFEFEFE},
      {"16-bit white on white", 0, kPlain, 0xFFFF, 0xFFFF, 4, 0, kWhite, -1, false, kNoKey, 0xF7DE},
      {"F 255", 1, kPlain, 0x00FFFFFF, 0x00FFFFFF, 4, 0, kWhite, 255, false, kNoKey, 0x00FDFDFD},
      {"16-bit F 255", 0, kPlain, 0xFFFF, 0xFFFF, 4, 0, kWhite, 255, false, kNoKey,
       Rgb16(29, 61, 29)},
      {"bright 0x808080", 1, kPlain, 0x00FFFFFF, 0x00FFFFFF, 4, 0, 0x808080, -1, false, kNoKey,
       0x007F7F7F},
      {"16-bit bright 0x808080", 0, kPlain, Rgb16(0, 63, 0), Rgb16(0, 63, 0), 4, 0, 0x808080, -1,
       false, kNoKey, Rgb16(0, 30, 0)},
      {"bright 0xFF000000", 1, kPlain, 0x00FFFFFF, 0xAAFFFFFF, 4, 0, 0xFF000000, -1, false, kNoKey,
       0xAA000000},
      {"A 255 transparent", 1, kAlpha, 0xFFFFFFFF, 0x00FFFFFF, 4, 0, kWhite, -1, true, kNoKey,
       0x00FEFEFE},
      {"A 255", 1, kAlpha, 0xFFFFFFFF, 0x00FFFFFF, 4, 0, kWhite, -1, false, kNoKey, 0x00FDFDFD},
      {"F, A 255 transparent", 1, kAlpha, 0xFFFFFFFF, 0x00FFFFFF, 4, 0, kWhite, 255, true, kNoKey,
       0x00FDFDFD},
      {"F, A 255", 1, kAlpha, 0xFFFFFFFF, 0x00FFFFFF, 4, 0, kWhite, 255, false, kNoKey, 0x00FCFCFC},
      {"A 0 transparent: black", 1, kAlpha, 0x00FFFFFF, 0xAAFFFFFF, 4, 0, kWhite, -1, true, kNoKey,
       0xAA000000},
      {"A 0: black", 0, kAlpha, 0x0000FFFF, 0xFFFF, 4, 0, kWhite, -1, false, kNoKey, 0},
      {"F 0: black", 1, kPalette, 0x00FFFFFF, 0xAAFFFFFF, 4, 0, kWhite, 0, false, kNoKey,
       0xAA000000},
      {"key", 1, kPalette, 0, 0xAAFFFFFF, 4, 0, kWhite, -1, true, kPaletteIndex, 0xAAFFFFFF},
  };
  CheckPixels(cases, std::size(cases));
}

TEST(SoftRotatePixels, InvertedSourceBlending) {
  // Mode 10: black over black gives 0xFE per channel and white over white gives 0. At P 128 white
  // over red 201 gives 100, and in 16 bits white over white gives 0x8410. P 0 and alpha 0 leave
  // the pixel alone. Each factor of 255 moves a channel one step: a fade of 255 over black gives
  // 0xFD and over white gives 1.
  const RotatedPixel cases[] = {
      {"P 0", 1, kPlain, 0, 0x12345678, 10, 0, kWhite, -1, false, kNoKey, 0x12345678},
      {"black over black", 1, kPlain, 0, 0xAA000000, 10, 255, kWhite, -1, false, kNoKey,
       0xAAFEFEFE},
      {"white over white", 1, kPlain, 0x00FFFFFF, 0x00FFFFFF, 10, 255, kWhite, -1, false, kNoKey,
       0},
      {"P 128 down", 1, kPlain, 0x00FFFFFF, Rgb32(201, 0, 0), 10, 128, kWhite, -1, false, kNoKey,
       Rgb32(100, 0, 0)},
      {"16-bit P 128", 0, kPlain, Rgb16(31, 53, 31), Rgb16(0, 40, 0), 10, 128, kWhite, -1, false,
       kNoKey, Rgb16(0, 25, 0)},
      {"16-bit white over white", 0, kPalette, 0xFFFF, 0xFFFF, 10, 128, kWhite, -1, false, kNoKey,
       0x8410},
      {"F 255 black over black", 1, kPlain, 0, 0, 10, 255, kWhite, 255, false, kNoKey, 0x00FDFDFD},
      {"F 255 white over white", 1, kPlain, 0x00FFFFFF, 0x00FFFFFF, 10, 255, kWhite, 255, false,
       kNoKey, 0x00010101},
      {"16-bit F 255 black", 0, kPlain, 0, 0, 10, 255, kWhite, 255, false, kNoKey, 0xF7DE},
      {"16-bit F 255 white", 0, kPlain, 0xFFFF, 0xFFFF, 10, 255, kWhite, 255, false, kNoKey, 0},
      {"bright 128", 1, kPlain, 0, 0, 10, 255, 0x808080, -1, false, kNoKey, 0x007F7F7F},
      {"A 255 transparent", 1, kAlpha, 0xFF000000, 0, 10, 255, kWhite, -1, true, kNoKey,
       0x00FEFEFE},
      {"A 255", 1, kAlpha, 0xFF000000, 0, 10, 255, kWhite, -1, false, kNoKey, 0x00FDFDFD},
      {"A 0", 1, kAlpha, 0, 0x12345678, 10, 255, kWhite, -1, false, kNoKey, 0x12345678},
      {"16-bit A 0 transparent", 0, kAlpha, 0, 0x1234, 10, 255, kWhite, -1, true, kNoKey, 0x1234},
  };
  CheckPixels(cases, std::size(cases));
}

TEST(SoftRotatePixels, WeightedMultiplicativeBlending) {
  // Mode 11 at P 255: red over (200, 200, 0) gives (199, 0, 0) and keeps the destination's byte 3
  // of 0x66. P 128 brings red 255 down to 127, while in 16 bits P 128 brings 31 to 16. With black
  // at alpha 255, the transparent flag gives 0 and no flag gives 1, whether or not the key
  // matches.
  const RotatedPixel cases[] = {
      {"P 0", 1, kPlain, 0, 0x12345678, 11, 0, kWhite, -1, false, kNoKey, 0x12345678},
      {"P 255", 1, kPlain, Rgb32(255, 0, 0, 0x55), Rgb32(200, 200, 0, 0x66), 11, 255, kWhite, -1,
       false, kNoKey, Rgb32(199, 0, 0, 0x66)},
      {"P 128", 1, kPlain, 0, Rgb32(255, 0, 0), 11, 128, kWhite, -1, false, kNoKey,
       Rgb32(127, 0, 0)},
      {"16-bit P 128", 0, kPlain, 0, Rgb16(31, 0, 0), 11, 128, kWhite, -1, false, kNoKey,
       Rgb16(16, 0, 0)},
      {"16-bit P 255", 0, kPalette, 0xFFFF, Rgb16(0, 63, 0), 11, 255, kWhite, -1, false, kNoKey,
       Rgb16(0, 62, 0)},
      {"F 255", 1, kPlain, 0, Rgb32(255, 0, 0), 11, 255, kWhite, 255, false, kNoKey,
       Rgb32(1, 0, 0)},
      {"A 255 transparent", 1, kAlpha, 0xFF000000, Rgb32(255, 0, 0), 11, 255, kWhite, -1, true,
       kNoKey, 0},
      {"A 255", 1, kAlpha, 0xFF000000, Rgb32(255, 0, 0), 11, 255, kWhite, -1, false, kNoKey,
       Rgb32(1, 0, 0)},
      {"alpha texel equal to the key", 1, kAlpha, 0xFF000000, Rgb32(255, 0, 0), 11, 255, kWhite, -1,
       true, 0xFF000000, 0},
      {"A 0 transparent", 1, kAlpha, 0, Rgb32(255, 0, 0), 11, 255, kWhite, -1, true, kNoKey,
       Rgb32(255, 0, 0)},
      // Green keeps five more fraction bits with a white bright.
      {"16-bit alpha green", 0, kAlpha, 0x00FF0000 | Rgb16(0, 1, 0), Rgb16(0, 44, 0), 11, 255,
       kWhite, -1, false, kNoKey, Rgb16(0, 1, 0)},
      {"16-bit alpha green, bright", 0, kAlpha, 0x00FF0000 | Rgb16(0, 1, 0), Rgb16(0, 44, 0), 11,
       255, 0xFEFFFE, -1, false, kNoKey, Rgb16(0, 0, 0)},
  };
  // As above, each failing case reports itself.
  CheckPixels(cases, std::size(cases));
}

}  // namespace
