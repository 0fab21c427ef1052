// Worked pixels of the blend rules, one source pixel over one destination
// pixel, in both depths: every blend mode with bright, alpha, fade and the
// transparent flag. Each expected value is worked out by hand from the rules.
#include <gtest/gtest.h>

#include <cstdint>

#include "SoftRender/MemImgDraw.h"
#include "tests/library/SoftRender/SoftRenderTestSupport.h"

namespace {

using softrender_test::Rgb32;
using softrender_test::Rgb16;
using softrender_test::kWhite;

using softrender_test::GetPixel;
using softrender_test::ScopedMemImg;
using softrender_test::SetPaletteEntry;
using softrender_test::SetPixel;

// PixelForm picks how RunCase builds the source: ALPHA sets SetupMemImg's alpha argument, and
// PALETTE sets its palette argument, puts the case's colour in entry 5 and writes index 5 into the
// pixel.
enum PixelForm { PLAIN, ALPHA, PALETTE };
// A blendByte of kNoBlend means no grey blend image is made, so both draws get null.
constexpr int kNoBlend = -1;
// RunCase swaps kKeep for the case's dest before comparing, so a case cannot expect the literal
// value 0xFFFFFFFF.
constexpr uint32_t kKeep = 0xFFFFFFFFu;  // the destination is left as it was
// kSame is only the default of expectedStretched; RunCase resolves it to the plain draw's resolved
// value.
constexpr uint32_t kSame = 0xFFFFFFFEu;  // the stretched draw gives the plain draw's pixel

// One row of a table: the fields take the values in order, and expectedStretched may be left off
// when both draws must agree.
struct PixelCase {
  const char* name;
  // The kind goes to both SetupMemImg and MakeMemImg; the 32-bit table uses 1 and the 16-bit table
  // uses 0.
  int kind;
  PixelForm form;
  // mode, param and bright go to SetDrawState in that order.
  int mode;
  int param;
  uint32_t bright;
  uint32_t source;  // the pixel, or for palette sources the entry of index 5
  uint32_t dest;
  // It is written as the one pixel of a 1 x 1 GRAY8 image that both draws receive.
  int blendByte;  // under fade parameters (128, 0): 0 -> 0, 128 -> 128, 255 -> 255
  // The transparent flag is passed to both draws.
  int transparent;
  // expected is checked at (0, 0), the plain draw; expectedStretched is checked at (1, 0) and (2,
  // 0).
  uint32_t expected;
  uint32_t expectedStretched = kSame;
};



// Draws the 1 x 1 source plain at (0, 0) and stretched over (1, 0)-(3, 1) of
// a 3 x 1 destination whose pixels all start as the case's destination.
void RunCase(const PixelCase& c) {
  // All cases share one TEST, so the name tags each failure with the case it came from.
  SCOPED_TRACE(c.name);
  // blend stays empty unless the case sets blendByte.
  ScopedMemImg source, dest, blend;
  // The key never matches the source, so cases with the transparent flag set test alpha and blend
  // rules and not colour keying; palette sources hold index 5.
  const uint32_t key = c.form == PALETTE ? 7 : 0x5A5A;  // never the source here
  // If an ASSERT in this helper fails, only RunCase returns, so the loop goes on with the
  // remaining cases.
  ASSERT_EQ(SetupMemImg(source.get(), 1, 1, -1, key, c.kind, c.form == PALETTE, c.form == ALPHA, 0,
                        nullptr),
            0);
  // A palette source keeps the colour in entry 5 and the index in the pixel.
  if (c.form == PALETTE) {
    SetPaletteEntry(*source->base, 5, c.source);
    SetPixel(source.image, 0, 0, 5);
  } else {
    SetPixel(source.image, 0, 0, c.source);
  }
  // The destination is 3 x 1: pixel 0 takes the plain draw and pixels 1 and 2 take the stretched
  // one.
  ASSERT_EQ(MakeMemImg(dest.get(), 3, 1, c.kind), 0);
  for (int x = 0; x < 3; ++x) SetPixel(dest.image, x, 0, c.dest);
  // The grey image exists only when the case asks for a blend byte.
  if (c.blendByte != kNoBlend) {
    ASSERT_EQ(MakeMemImg(blend.get(), 1, 1, MEMIMG_KIND_GRAY8), 0);
    SetPixel(blend.image, 0, 0, static_cast<uint32_t>(c.blendByte));
  }
  // The draw area covers the whole destination, so no clipping takes part.
  softrender_test::SetDrawState({0, 0, 3, 1}, c.mode, c.param, c.bright);
  // These fade parameters are set for every case, so the mapping in blendByte's comment holds for
  // all rows.
  SetMemImgBlendImageParams(128, 0);
  const MEMIMG* blendImage = c.blendByte != kNoBlend ? blend.get() : nullptr;
  // The source is 1 x 1 at (0, 0), so only destination pixel 0 is written here.
  DrawMemImgPlain(dest.get(), source.get(), 0, 0, c.transparent, blendImage);
  // The stretched rectangle {1, 0, 3, 1} covers exactly pixels 1 and 2, which both must come out
  // equal.
  DrawMemImgStretched(dest.get(), source.get(), {1, 0, 3, 1}, c.transparent, blendImage);
  // Resolves the sentinels. For "alpha 0 without transparency" the plain value stays Rgb32(0x12,
  // 0x34, 0x56, 0), and the stretched kKeep becomes the dest 0xAABBCCDD.
  const uint32_t plain = c.expected == kKeep ? c.dest : c.expected;
  uint32_t stretched = c.expectedStretched == kSame ? plain : c.expectedStretched;
  // kKeep is checked again after kSame, because expectedStretched may name kKeep directly or
  // inherit it from expected.
  if (stretched == kKeep) stretched = c.dest;
  // Each pixel is compared as a whole value, so the fourth byte in 32-bit mode is checked as well.
  EXPECT_EQ(GetPixel(dest.image, 0, 0), plain);
  EXPECT_EQ(GetPixel(dest.image, 1, 0), stretched);
  EXPECT_EQ(GetPixel(dest.image, 2, 0), stretched);
}

// Kind 1, with Rgb32 taking a fourth byte as an optional last argument.
TEST(SoftPixelRules, ThirtyTwoBit) {
  // Worked example: alpha at 128 over black turns red 255 into 127, which is 255 * 128 = 32640
  // divided by 256, giving 127.5 truncated.
  const PixelCase cases[] = {
      {"alpha by half: 255 over 0", 1, PLAIN, 1, 128, kWhite, Rgb32(255, 0, 0), 0, kNoBlend, 0,
       Rgb32(127, 0, 0)},
      {"alpha by half keeps the fourth byte", 1, PLAIN, 1, 128, kWhite, Rgb32(0, 0, 0, 0x12),
       Rgb32(0x80, 0x40, 0x21, 0xAB), kNoBlend, 0, Rgb32(0x40, 0x20, 0x10, 0xAB)},
      {"none, white: all four bytes", 1, PLAIN, 0, 9, kWhite, 0x12345678, 0xAABBCCDD, kNoBlend, 0,
       0x12345678},
      {"none, bright 808080: scaled, fourth byte kept", 1, PLAIN, 0, 9, 0x808080,
       Rgb32(255, 0x80, 0x40, 0x12), Rgb32(0, 0, 0, 0xAA), kNoBlend, 0, Rgb32(128, 64, 32, 0xAA)},
      {"alpha 255 is none", 1, PLAIN, 1, 255, kWhite, 0x12345678, 0, kNoBlend, 0, 0x12345678},
      {"alpha 0 draws nothing", 1, PLAIN, 1, 0, kWhite, 0x12345678, 0xAABBCCDD, kNoBlend, 0, kKeep},
      {"add 80s to 80s", 1, PLAIN, 2, 255, kWhite, Rgb32(0x80, 0x80, 0x80), Rgb32(0x80, 0x80, 0x80),
       kNoBlend, 0, Rgb32(0xFF, 0xFF, 0xFF, 1)},
      {"add red 255 at half", 1, PLAIN, 2, 128, kWhite, Rgb32(255, 0, 0), 0, kNoBlend, 0,
       Rgb32(128, 0, 0)},
      {"add at 0 draws nothing", 1, PLAIN, 2, 0, kWhite, Rgb32(255, 0, 0), Rgb32(1, 2, 3, 4),
       kNoBlend, 0, kKeep},
      {"subtract blue 16 from blue 8", 1, PLAIN, 3, 255, kWhite, Rgb32(0, 0, 16), Rgb32(0, 0, 8),
       kNoBlend, 0, Rgb32(1, 0, 0)},
      {"subtract zero", 1, PLAIN, 3, 255, kWhite, 0, Rgb32(0x10, 0x20, 0x30, 0xAB), kNoBlend, 0,
       Rgb32(0x11, 0x21, 0x30)},
      {"multiply", 1, PLAIN, 4, 77, kWhite, Rgb32(0x80, 0x80, 0x80), Rgb32(0xFF, 0x40, 0xC8, 0xAA),
       kNoBlend, 0, Rgb32(0x7F, 0x20, 0x64, 0xAA)},
      {"multiply ignores the parameter", 1, PLAIN, 4, 0, kWhite, Rgb32(0x80, 0x80, 0x80),
       Rgb32(0xFF, 0x40, 0xC8, 0xAA), kNoBlend, 0, Rgb32(0x7F, 0x20, 0x64, 0xAA)},
      {"inverted source at half", 1, PLAIN, 10, 128, kWhite, Rgb32(255, 0, 0), 0, kNoBlend, 0,
       Rgb32(0, 127, 127)},
      {"multiply with alpha", 1, PLAIN, 11, 255, kWhite, Rgb32(0x80, 0x80, 0x80),
       Rgb32(255, 128, 64), kNoBlend, 0, Rgb32(127, 64, 32)},
      {"mode 9 draws nothing", 1, PLAIN, 9, 128, kWhite, Rgb32(255, 0, 0), 0x01020304, kNoBlend, 0,
       kKeep},
      {"mode 12 draws nothing", 1, PLAIN, 12, 128, kWhite, Rgb32(255, 0, 0), 0x01020304, kNoBlend,
       0, kKeep},
      {"bright 0: none gives black", 1, PLAIN, 0, 0, 0, Rgb32(9, 9, 9), Rgb32(1, 2, 3, 0xAA),
       kNoBlend, 0, Rgb32(0, 0, 0, 0xAA)},
      {"bright 0: alpha darkens", 1, PLAIN, 1, 128, 0, Rgb32(200, 9, 9), Rgb32(0x80, 0, 0),
       kNoBlend, 0, Rgb32(0x40, 0, 0)},
      {"bright 0: add adds nothing", 1, PLAIN, 2, 200, 0, Rgb32(200, 9, 9),
       Rgb32(0x10, 0x20, 0x30, 0xAA), kNoBlend, 0, Rgb32(0x10, 0x20, 0x30)},
      {"bright 0: multiply gives black", 1, PLAIN, 4, 200, 0, Rgb32(200, 9, 9),
       Rgb32(0x10, 0x20, 0x30, 0xAA), kNoBlend, 0, Rgb32(0, 0, 0, 0xAA)},
      {"white bright with a top byte", 1, PLAIN, 0, 0, 0x12FFFFFF, 0x12345678, 0, kNoBlend, 0,
       0x12345678},
      // Alpha sources.
      {"alpha 128, transparent", 1, ALPHA, 0, 0, kWhite, Rgb32(255, 0, 0, 128),
       Rgb32(0, 0, 255, 0xAA), kNoBlend, 1, Rgb32(127, 0, 127, 0xAA)},
      {"alpha 0, transparent", 1, ALPHA, 0, 0, kWhite, Rgb32(255, 0, 0, 0), 0xAABBCCDD, kNoBlend, 1,
       kKeep},
      {"alpha 255, transparent: all four bytes", 1, ALPHA, 0, 0, kWhite,
       Rgb32(0x12, 0x34, 0x56, 255), 0xAABBCCDD, kNoBlend, 1, Rgb32(0x12, 0x34, 0x56, 255)},
      {"alpha 0 without transparency: plain copies, stretched blends", 1, ALPHA, 0, 0, kWhite,
       Rgb32(0x12, 0x34, 0x56, 0), 0xAABBCCDD, kNoBlend, 0, Rgb32(0x12, 0x34, 0x56, 0), kKeep},
      {"alpha 128 without transparency, mode 1 at 255", 1, ALPHA, 1, 255, kWhite,
       Rgb32(255, 0, 0, 128), Rgb32(0, 0, 0, 0xAA), kNoBlend, 0, Rgb32(255, 0, 0, 128),
       Rgb32(127, 0, 0, 0xAA)},
      {"alpha without transparency, bright: blended", 1, ALPHA, 0, 0, 0xFFFF00,
       Rgb32(255, 0, 0, 128), Rgb32(0, 0, 0, 0xAA), kNoBlend, 0, Rgb32(127, 0, 0, 0xAA)},
      {"alpha 128 at half", 1, ALPHA, 1, 128, kWhite, Rgb32(255, 0, 0, 128), 0, kNoBlend, 1,
       Rgb32(63, 0, 0)},
      {"alpha 255 at half drops alpha", 1, ALPHA, 1, 128, kWhite, Rgb32(255, 0, 0, 255), 0,
       kNoBlend, 1, Rgb32(127, 0, 0)},
      {"multiply, alpha 0, transparent", 1, ALPHA, 4, 0, kWhite, Rgb32(1, 2, 3, 0),
       Rgb32(0x40, 0x50, 0x60, 0xAA), kNoBlend, 1, kKeep},
      {"multiply, alpha 0, not transparent", 1, ALPHA, 4, 0, kWhite, Rgb32(1, 2, 3, 0),
       Rgb32(0x40, 0x50, 0x60, 0xAA), kNoBlend, 0, Rgb32(0, 0, 0, 0xAA)},
      {"add with alpha 128 at 255", 1, ALPHA, 2, 255, kWhite, Rgb32(255, 0, 0, 128), 0, kNoBlend, 1,
       Rgb32(127, 0, 0)},
      // Blend image.
      {"fade 128, none", 1, PLAIN, 0, 0, kWhite, Rgb32(255, 0, 0), 0, 128, 0, Rgb32(127, 0, 0)},
      {"fade 255, none", 1, PLAIN, 0, 0, kWhite, Rgb32(255, 0, 0), 0, 255, 0, Rgb32(254, 0, 0)},
      {"fade 0, none", 1, PLAIN, 0, 0, kWhite, Rgb32(255, 0, 0), Rgb32(1, 2, 3, 4), 0, 0, kKeep},
      {"fade 0, alpha", 1, PLAIN, 1, 99, kWhite, Rgb32(255, 0, 0), Rgb32(1, 2, 3, 4), 0, 0, kKeep},
      {"fade 0, inverted", 1, PLAIN, 10, 99, kWhite, Rgb32(255, 0, 0), Rgb32(1, 2, 3, 4), 0, 0,
       kKeep},
      {"fade 0, multiply with alpha", 1, PLAIN, 11, 99, kWhite, Rgb32(255, 0, 0), Rgb32(1, 2, 3, 4),
       0, 0, kKeep},
      {"fade 0, add rewrites the pixel", 1, PLAIN, 2, 99, kWhite, Rgb32(255, 0, 0),
       Rgb32(0x10, 0x20, 0x30, 0xAB), 0, 0, Rgb32(0x10, 0x20, 0x30)},
      {"fade 0, subtract rewrites the pixel", 1, PLAIN, 3, 99, kWhite, Rgb32(255, 0, 0),
       Rgb32(0x10, 0x20, 0x30, 0xAB), 0, 0, Rgb32(0x11, 0x21, 0x30)},
      {"fade 0, multiply gives 0", 1, PLAIN, 4, 99, kWhite, Rgb32(255, 0, 0),
       Rgb32(0x10, 0x20, 0x30, 0xAB), 0, 0, Rgb32(0, 0, 0, 0xAB)},
      {"fade 128, alpha 128, half: three factors", 1, ALPHA, 1, 128, kWhite, Rgb32(255, 0, 0, 128),
       Rgb32(0, 255, 0), 128, 1, Rgb32(31, 223, 0)},
      {"fade 128, add at 255", 1, PLAIN, 2, 255, kWhite, Rgb32(200, 0, 0), 0, 128, 0,
       Rgb32(99, 0, 0)},
      // Colour key and palette.
      {"palette entry copied whole", 1, PALETTE, 0, 0, kWhite, 0x12ABCDEF, 0, kNoBlend, 1,
       0x12ABCDEF},
      {"palette at half", 1, PALETTE, 1, 128, kWhite, Rgb32(255, 0, 0), 0, kNoBlend, 1,
       Rgb32(127, 0, 0)},
  };
  // Each case builds fresh images in RunCase, so no case sees another's pixels.
  for (const PixelCase& c : cases) RunCase(c);
}

// Kind 0: the cases use red and blue up to 31 and green up to 63.
TEST(SoftPixelRules, SixteenBit) {
  // Worked example: red 31 at alpha 128 over 0 gives 31 * 128 / 256 = 15.5, truncated to 15. The
  // second row shows the same truncation with the destination as the moving term.
  const PixelCase cases[] = {
      {"alpha by half: red 31 over 0", 0, PLAIN, 1, 128, kWhite, Rgb16(31, 0, 0), 0, kNoBlend, 0,
       Rgb16(15, 0, 0)},
      {"alpha by half truncates toward zero", 0, PLAIN, 1, 128, kWhite, 0, Rgb16(31, 63, 0),
       kNoBlend, 0, Rgb16(16, 32, 0)},
      {"bright red 128", 0, PLAIN, 0, 0, 0x80FFFF, Rgb16(31, 63, 31), 0, kNoBlend, 0,
       Rgb16(15, 63, 31)},
      {"none, white", 0, PLAIN, 0, 0, kWhite, 0x1234, 0xFFFF, kNoBlend, 0, 0x1234},
      {"add green 62 twice", 0, PLAIN, 2, 255, kWhite, Rgb16(0, 62, 0), Rgb16(0, 62, 0), kNoBlend,
       0, Rgb16(1, 62, 0)},
      {"subtract 1 2 1 from 16 32 16", 0, PLAIN, 3, 255, kWhite, Rgb16(1, 2, 1), Rgb16(16, 32, 16),
       kNoBlend, 0, Rgb16(17, 30, 15)},
      {"multiply by a fraction of 32 and 64", 0, PLAIN, 4, 3, kWhite, Rgb16(31, 32, 31),
       Rgb16(16, 63, 10), kNoBlend, 0, Rgb16(15, 31, 9)},
      {"inverted source", 0, PLAIN, 10, 255, kWhite, Rgb16(31, 0, 0), 0, kNoBlend, 0,
       Rgb16(0, 63, 31)},
      {"multiply with alpha at 255", 0, PLAIN, 11, 255, kWhite, Rgb16(16, 32, 16),
       Rgb16(31, 63, 31), kNoBlend, 0, Rgb16(15, 31, 15)},
      {"multiply with alpha: green keeps its fraction", 0, ALPHA, 11, 255, kWhite,
       Rgb16(0, 1, 0) | 255u << 16, Rgb16(0, 63, 0), kNoBlend, 0, Rgb16(0, 1, 0)},
      {"multiply with alpha: alpha 255 uses the table", 0, ALPHA, 11, 255, kWhite,
       Rgb16(0, 1, 0) | 255u << 16, Rgb16(0, 63, 0), kNoBlend, 1, Rgb16(0, 0, 0)},
      {"alpha without transparency: plain copies the low 16 bits, stretched blends", 0, ALPHA, 0, 0,
       kWhite, 0x00AB1234, 0, kNoBlend, 0, 0x1234, Rgb16(1, 11, 13)},
      {"alpha 128, transparent", 0, ALPHA, 0, 0, kWhite, Rgb16(31, 0, 0) | 128u << 16, 0, kNoBlend,
       1, Rgb16(15, 0, 0)},
      {"alpha 255, transparent: the colour", 0, ALPHA, 0, 0, kWhite, 0x00FF4321, 0xFFFF, kNoBlend,
       1, 0x4321},
      {"add: alpha before the bright", 0, ALPHA, 2, 255, 0xC8FFFF, Rgb16(31, 0, 0) | 128u << 16, 0,
       kNoBlend, 1, Rgb16(11, 0, 0)},
      {"add with blend image: bright before fade", 0, PLAIN, 2, 255, 0xC8FFFF, Rgb16(31, 0, 0), 0,
       128, 0, Rgb16(12, 0, 0)},
      {"fade 128, none", 0, PLAIN, 0, 0, kWhite, Rgb16(31, 63, 31), 0, 128, 0, Rgb16(15, 31, 15)},
      {"mode 5 draws nothing", 0, PLAIN, 5, 128, kWhite, Rgb16(31, 63, 31), 0x1111, kNoBlend, 0,
       kKeep},
      {"palette entry", 0, PALETTE, 0, 0, kWhite, 0xBEEF, 0, kNoBlend, 1, 0xBEEF},
  };
  // The same runner serves both depths, and only the kind field differs.
  for (const PixelCase& c : cases) RunCase(c);
}

// A colour-keyed pixel is skipped only with the flag and a base that uses its
// transparent colour; a palette source compares the index.
TEST(SoftPixelRules, TransparentColour) {
  // The four nested loops cover all 16 mixes of depth, palette, use of the key, and the draw flag.
  for (int kind : {0, 1}) {
    for (int palette : {0, 1}) {
      for (int useKey : {0, 1}) {
        for (int flag : {0, 1}) {
          ScopedMemImg source, dest;
          // The key is palette index 5 or a colour in range for the kind's depth.
          const uint32_t key = palette ? 5 : (kind == 1 ? 0x00123456u : 0x1234u);
          ASSERT_EQ(SetupMemImg(source.get(), 2, 1, -1, key, kind, palette, 0, 0, nullptr), 0);
          // useTransparentColor is written straight onto the base after setup, so this loop alone
          // decides it.
          source->base->useTransparentColor = useKey;
          // Entries 5 and 6 hold the same nonzero colour, so the two pixels differ only by index
          // and either one, if drawn, leaves a nonzero pixel.
          if (palette) {
            SetPaletteEntry(*source->base, 5, 0x0000FFFF);
            SetPaletteEntry(*source->base, 6, 0x0000FFFF);
          }
          // Pixel 0 matches the key and pixel 1 differs from it by one bit or one index, so only
          // pixel 0 can be skipped.
          SetPixel(source.image, 0, 0, palette ? 5 : key);
          SetPixel(source.image, 1, 0, palette ? 6 : key ^ 1);
          // The destination starts at zero, so a skipped pixel reads 0 afterwards.
          ASSERT_EQ(MakeMemImg(dest.get(), 2, 1, kind), 0);
          SetPixel(dest.image, 0, 0, 0);
          SetPixel(dest.image, 1, 0, 0);
          // Mode 0 with white bright copies the pixel, so a drawn pixel can never read 0.
          softrender_test::SetDrawState({0, 0, 2, 1}, 0, 0, kWhite);
          DrawMemImgPlain(dest.get(), source.get(), 0, 0, flag, nullptr);
          // Only the flag and the base's key together skip the pixel; either one alone draws it.
          const bool skipped = flag && useKey;
          EXPECT_EQ(GetPixel(dest.image, 0, 0) == 0, skipped)
              << "kind " << kind << " palette " << palette << " use " << useKey << " flag " << flag;
          // Pixel 1 never matches the key, so it is drawn in all 16 mixes.
          EXPECT_NE(GetPixel(dest.image, 1, 0), 0u);
        }
      }
    }
  }
}

}  // namespace
