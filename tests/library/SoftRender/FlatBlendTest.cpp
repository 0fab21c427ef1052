// Worked flat-colour pixels in every blend mode and both depths, each drawn
// by every shape onto one pixel; and the destinations and modes that draw
// nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>

#include "SoftRender/MemImgDrawState.h"
#include "SoftRender/MemImgShape.h"
#include "tests/library/SoftRender/SoftRenderTestSupport.h"

namespace {

using softrender_test::kWhite;

using softrender_test::GetPixel;
using softrender_test::Rgb16;
using softrender_test::Rgb32;
using softrender_test::ScopedMemImg;
using softrender_test::SetPixel;

// An expected value of all ones means the pixel must keep its starting value, so RunCase checks
// against the case's dest instead; as a result no case can expect a literal 0xFFFFFFFF result.
constexpr uint32_t kUntouched = 0xFFFFFFFFu;

// Each shape updating pixel (1, 1) of a 3 x 3 image exactly once.
struct OnePixelShape {
  const char* name;
  // Gets the image and the colour; each entry must touch pixel (1, 1) and nothing else, so that
  // one expected value fits every shape.
  std::function<void(MEMIMG*, uint32_t)> draw;
};

const OnePixelShape kShapes[] = {
    {"box",
     [](MEMIMG* image, uint32_t colour) {
       // Right and bottom are exclusive, as the Box helper's runs from left to right - 1 show, so
       // this covers only (1, 1).
       const platform::RECT box{1, 1, 2, 2};
       FillMemImgBox(image, &box, colour);
     }},
    {"line", [](MEMIMG* image, uint32_t colour) { DrawMemImgLine(image, 1, 1, 2, 1, colour); }},
    {"circle",
     [](MEMIMG* image, uint32_t colour) { DrawMemImgCircle(image, 1, 1, 0, colour, 1, 0, 0); }},
    {"oval centre",
     [](MEMIMG* image, uint32_t colour) { DrawMemImgOval(image, 1, 1, 1, 1, colour, 1, 0, 0); }},
};

// One worked pixel: every pixel of a fresh image of the given kind starts at dest, the draw state
// gets mode, param and bright, and the shape draws colour.
struct FlatCase {
  const char* name;
  int kind;
  int mode;
  int param;
  uint32_t bright;
  uint32_t colour;
  uint32_t dest;
  uint32_t expected;  // kUntouched: the pixel keeps its value
};

// Builds a new 3 x 3 image for each shape, so one shape's result never becomes the next shape's
// starting value. Only the centre pixel is checked; the draw area is the whole image, so no
// clipping takes part.
void RunCase(const FlatCase& c) {
  for (const OnePixelShape& shape : kShapes) {
    ScopedMemImg image;
    ASSERT_EQ(MakeMemImg(image.get(), 3, 3, c.kind), 0);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 3; ++x) SetPixel(image.image, x, y, c.dest);
    }
    softrender_test::SetDrawState({0, 0, 3, 3}, c.mode, c.param, c.bright);
    shape.draw(image.get(), c.colour);
    const uint32_t expected = c.expected == kUntouched ? c.dest : c.expected;
    EXPECT_EQ(GetPixel(image.image, 1, 1), expected) << c.name << " by " << shape.name;
  }
}

// Parameter 0 in the alpha, add, subtract, inverted and weighted multiply modes, and the modes 5,
// 9, 12 and -1, all expect the pixel untouched. Both 0xFFFFFFFF and 0x00FFFFFF as bright leave the
// colour as it is, while 0xFEFFFF changes it.
TEST(FlatBlend, WorkedPixels32) {
  const int k = MEMIMG_KIND_32BIT;
  const FlatCase cases[] = {
      {"alpha 128 toward white", k, 1, 128, kWhite, 0xFFFFFF, 0, Rgb32(127, 127, 127)},
      {"alpha 254", k, 1, 254, kWhite, 0xFFFFFF, 0, Rgb32(253, 253, 253)},
      {"alpha 255 writes the whole word", k, 1, 255, kWhite, 0xABFFFFFF, 0x12000000, 0xABFFFFFF},
      {"alpha keeps byte 3", k, 1, 128, kWhite, 0xFFFFFFFF, 0x55000000, Rgb32(127, 127, 127, 0x55)},
      {"plain writes byte 3", k, 0, 0, kWhite, 0x12345678, 0xAB000000, 0x12345678},
      {"add halves", k, 2, 255, kWhite, Rgb32(128, 128, 128), Rgb32(128, 128, 128),
       Rgb32(255, 255, 255, 1)},
      {"add ones", k, 2, 255, kWhite, Rgb32(1, 1, 1), Rgb32(1, 1, 1), Rgb32(1, 1, 2)},
      {"add scaled by the parameter", k, 2, 128, kWhite, Rgb32(0, 0, 200), Rgb32(0, 0, 10),
       Rgb32(0, 0, 110)},
      {"subtract a zero term", k, 3, 255, kWhite, 0, Rgb32(16, 32, 48, 171), Rgb32(17, 33, 48)},
      {"subtract 10s", k, 3, 255, kWhite, Rgb32(0x10, 0x10, 0x10), Rgb32(0x80, 0x80, 0x80),
       Rgb32(0x71, 0x71, 0x70)},
      {"multiply by white", k, 4, 0, kWhite, 0xFFFFFF, 0x7FFFFFFF, Rgb32(254, 254, 254, 0x7F)},
      {"inverted at 255", k, 10, 255, kWhite, Rgb32(55, 55, 55), Rgb32(100, 100, 100),
       Rgb32(199, 199, 199)},
      {"inverted at 0 leaves the value", k, 10, 0, kWhite, 0x123456, 0x89ABCDEF, kUntouched},
      {"weighted multiply", k, 11, 128, kWhite, Rgb32(128, 128, 128), Rgb32(200, 200, 200, 9),
       Rgb32(150, 150, 150, 9)},
      {"weighted multiply at 0", k, 11, 0, kWhite, 0x123456, 0x89ABCDEF, kUntouched},
      {"bright FEFFFF by a shift", k, 0, 0, 0xFEFFFF, 0x12FFFFFF, 0, 0x12FDFEFE},
      {"bright with a top byte is white", k, 0, 0, 0xFFFFFFFF, 0x12345678, 0, 0x12345678},
      {"bright 00FFFFFF is white", k, 0, 0, 0x00FFFFFF, 0x12345678, 0, 0x12345678},
      {"bright before the add", k, 2, 255, 0x808080, Rgb32(0, 0, 200), 0, Rgb32(0, 0, 100)},
      {"alpha at 0 draws nothing", k, 1, 0, kWhite, 0xFFFFFF, 0x123456, kUntouched},
      {"add at 0 draws nothing", k, 2, 0, kWhite, 0xFFFFFF, 0x123456, kUntouched},
      {"subtract at 0 draws nothing", k, 3, 0, kWhite, 0xFFFFFF, 0x123456, kUntouched},
      {"mode 5", k, 5, 255, kWhite, 0xFFFFFF, 0x123456, kUntouched},
      {"mode 9", k, 9, 255, kWhite, 0xFFFFFF, 0x123456, kUntouched},
      {"mode 12", k, 12, 255, kWhite, 0xFFFFFF, 0x123456, kUntouched},
      {"mode -1", k, -1, 255, kWhite, 0xFFFFFF, 0x123456, kUntouched},
  };
  for (const FlatCase& c : cases) RunCase(c);
}

// Rgb16 packs 5, 6 and 5 bit fields, so 31, 63 and 31 are the largest values of each. The cases
// with 0xFFFF0000 or 0xABCD0000 above the colour expect the same result as the low 16 bits alone.
TEST(FlatBlend, WorkedPixels16) {
  const int k = MEMIMG_KIND_16BIT;
  const FlatCase cases[] = {
      {"green up at 128", k, 1, 128, kWhite, Rgb16(0, 63, 0), 0, Rgb16(0, 31, 0)},
      {"green down at 128", k, 1, 128, kWhite, 0, Rgb16(0, 63, 0), Rgb16(0, 32, 0)},
      {"alpha 255 writes", k, 1, 255, kWhite, Rgb16(3, 4, 5), Rgb16(31, 63, 31), Rgb16(3, 4, 5)},
      {"bits above 15 are dropped", k, 0, 0, kWhite, 0xABCD0000u | Rgb16(1, 2, 3), 0xFFFF,
       Rgb16(1, 2, 3)},
      {"and never index past the tables", k, 2, 128, kWhite, 0xFFFF0000u | Rgb16(31, 0, 0),
       Rgb16(10, 0, 0), Rgb16(25, 0, 0)},
      {"subtract a zero term from white", k, 3, 255, kWhite, 0, Rgb16(31, 63, 31),
       Rgb16(31, 62, 31)},
      {"multiply by field widths", k, 4, 0, kWhite, Rgb16(16, 32, 31), Rgb16(31, 63, 10),
       Rgb16(15, 31, 9)},
      {"weighted multiply at 255", k, 11, 255, kWhite, Rgb16(31, 0, 0), Rgb16(20, 40, 5),
       Rgb16(19, 0, 0)},
      {"inverted black at 128", k, 10, 128, kWhite, 0, 0, Rgb16(15, 31, 15)},
      {"bright by a shift per field", k, 0, 0, 0x80FFFF, Rgb16(31, 63, 31), 0, Rgb16(15, 62, 30)},
      {"mode 6", k, 6, 255, kWhite, 0xFFFF, 0x1234, kUntouched},
  };
  for (const FlatCase& c : cases) RunCase(c);
}

// Palette images have single-byte pixels, alpha images wider ones than their
// kind, kinds 2 and 3 no colour channels: no shape draws on them.
TEST(FlatBlend, DestinationsThatAreNotDrawn) {
  // The three values are passed to SetupMemImg as its kind, palette and alpha arguments.
  struct Dest {
    const char* name;
    int kind, palette, alpha;
  };
  const Dest dests[] = {{"palette", MEMIMG_KIND_32BIT, 1, 0},
                        {"alpha 32", MEMIMG_KIND_32BIT, 0, 1},
                        {"alpha 16", MEMIMG_KIND_16BIT, 0, 1},
                        {"grey 8", MEMIMG_KIND_GRAY8, 0, 0},
                        {"grey 16", MEMIMG_KIND_GRAY16, 0, 0}};
  for (const Dest& dest : dests) {
    for (const OnePixelShape& shape : kShapes) {
      ScopedMemImg image;
      ASSERT_EQ(SetupMemImg(image.get(), 3, 3, -1, 0, dest.kind, dest.palette, dest.alpha, 0,
                            nullptr),
                0);
      // Pitch times the row count covers every byte of the three rows, padding included, so a
      // write anywhere in the buffer shows as a changed byte.
      const size_t bytes = static_cast<size_t>(image->base->pitch) * 3;
      std::memset(image->base->pixels, 0x5A, bytes);
      // Mode 0 with parameter 255 is the plain mode that writes the colour on the drawable kinds,
      // so an unchanged buffer here shows the destination itself was turned down.
      softrender_test::SetDrawState({0, 0, 3, 3}, 0, 255, kWhite);
      shape.draw(image.get(), 0);
      for (size_t i = 0; i < bytes; ++i) {
        ASSERT_EQ(image->base->pixels[i], 0x5A) << dest.name << " by " << shape.name;
      }
    }
  }
  // A zero-initialised image and a null pointer are also drawn on by every shape; the test asks
  // only that these calls return without touching memory.
  MEMIMG unset{};
  for (const OnePixelShape& shape : kShapes) shape.draw(&unset, 0);
  for (const OnePixelShape& shape : kShapes) shape.draw(nullptr, 0);
}

}  // namespace
