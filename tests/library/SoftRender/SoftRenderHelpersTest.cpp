// The helpers the other software draws share: the packed saturating add and
// subtract, and the rectangle clip.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "tests/library/SoftRender/SoftRenderTestSupport.h"
#include "SoftRender/ClipRect.h"
#include "SoftRender/PackedPixel.h"

namespace {

using softrender_test::Rgb32;
using softrender_test::Rgb16;



// One hand-worked example: op is applied to dest and term, and the result, cut to 16 bits for the
// 16-bit operations, must equal expected.
struct PackedCase {
  const char* name;
  uint32_t (*op)(uint32_t, uint32_t);
  uint32_t dest;
  uint32_t term;
  uint32_t expected;
};

TEST(PackedPixel, WorkedExamples) {
  const PackedCase cases[] = {
      {"add 40s to 10 20 30", AddMemImgPixel32, Rgb32(0x10, 0x20, 0x30), Rgb32(0x40, 0x40, 0x40),
       Rgb32(0x50, 0x60, 0x70)},
      {"add 20s to F0s", AddMemImgPixel32, Rgb32(0xF0, 0xF0, 0xF0), Rgb32(0x20, 0x20, 0x20),
       Rgb32(0xFF, 0xFF, 0xFF, 1)},
      {"add 80s to 80s", AddMemImgPixel32, Rgb32(0x80, 0x80, 0x80), Rgb32(0x80, 0x80, 0x80),
       Rgb32(0xFF, 0xFF, 0xFF, 1)},
      {"add 01s to 01s", AddMemImgPixel32, Rgb32(1, 1, 1), Rgb32(1, 1, 1), Rgb32(1, 1, 2)},
      {"blue carry sets green's low bit", AddMemImgPixel32, Rgb32(0, 0, 0xFF), Rgb32(0, 0, 1),
       Rgb32(0, 1, 0xFF)},
      {"odd green stays", AddMemImgPixel32, Rgb32(0, 1, 0), Rgb32(0, 1, 0), Rgb32(0, 1, 0)},
      {"blue 80 on blue 80", AddMemImgPixel32, Rgb32(0, 0, 0x80), Rgb32(0, 0, 0x80),
       Rgb32(0, 1, 0xFF)},
      {"zero term clears the fourth byte", AddMemImgPixel32, Rgb32(0x12, 0x34, 0x56, 0xAB), 0,
       Rgb32(0x12, 0x34, 0x56)},
      {"16: green 62 twice", AddMemImgPixel16, Rgb16(0, 62, 0), Rgb16(0, 62, 0), Rgb16(1, 62, 0)},
      {"16: halves twice", AddMemImgPixel16, Rgb16(16, 32, 16), Rgb16(16, 32, 16),
       Rgb16(31, 63, 31)},
      {"16: blue carry", AddMemImgPixel16, Rgb16(0, 0, 31), Rgb16(0, 0, 1), Rgb16(0, 1, 31)},
      {"16: zero term", AddMemImgPixel16, Rgb16(7, 41, 3), 0, Rgb16(7, 41, 3)},
      {"80s minus 10s", SubtractMemImgPixel32, Rgb32(0x80, 0x80, 0x80), Rgb32(0x10, 0x10, 0x10),
       Rgb32(0x71, 0x71, 0x70)},
      {"blue borrow", SubtractMemImgPixel32, Rgb32(0, 0, 0x10), Rgb32(0, 0, 0x20), Rgb32(1, 0, 0)},
      {"blue 16 from blue 8", SubtractMemImgPixel32, Rgb32(0, 0, 8), Rgb32(0, 0, 16),
       Rgb32(1, 0, 0)},
      {"red FF from 10 20 30", SubtractMemImgPixel32, Rgb32(0x10, 0x20, 0x30), Rgb32(0xFF, 0, 0),
       Rgb32(0, 0x21, 0x30)},
      {"01s from FFs", SubtractMemImgPixel32, Rgb32(0xFF, 0xFF, 0xFF), Rgb32(1, 1, 1),
       Rgb32(0xFF, 0xFF, 0xFE)},
      {"zero from black", SubtractMemImgPixel32, 0, 0, Rgb32(1, 1, 0)},
      {"white from white", SubtractMemImgPixel32, Rgb32(0xFF, 0xFF, 0xFF), Rgb32(0xFF, 0xFF, 0xFF),
       Rgb32(1, 1, 0)},
      {"zero from 10 20 30 with fourth AB", SubtractMemImgPixel32, Rgb32(0x10, 0x20, 0x30, 0xAB), 0,
       Rgb32(0x11, 0x21, 0x30)},
      {"zero from 16 32 48", SubtractMemImgPixel32, Rgb32(16, 32, 48), 0, Rgb32(17, 33, 48)},
      {"16: zero from black", SubtractMemImgPixel16, 0, 0, Rgb16(1, 0, 0)},
      {"16: zero from 2 17 20", SubtractMemImgPixel16, Rgb16(2, 17, 20), 0, Rgb16(3, 16, 20)},
      {"16: zero from white", SubtractMemImgPixel16, Rgb16(31, 63, 31), 0, Rgb16(31, 62, 31)},
      {"16: white from white", SubtractMemImgPixel16, Rgb16(31, 63, 31), Rgb16(31, 63, 31),
       Rgb16(1, 0, 0)},
      {"16: green 1 from 63", SubtractMemImgPixel16, Rgb16(0, 63, 0), Rgb16(0, 1, 0),
       Rgb16(1, 62, 0)},
      {"16: 1 2 1 from 16 32 16", SubtractMemImgPixel16, Rgb16(16, 32, 16), Rgb16(1, 2, 1),
       Rgb16(17, 30, 15)},
      {"16: blue 17 from 16", SubtractMemImgPixel16, Rgb16(0, 0, 16), Rgb16(0, 0, 17),
       Rgb16(1, 0, 0)},
  };
  for (const PackedCase& c : cases) {
    // The width is taken from which function the row names, so a row needs no separate flag; only
    // these two pointers count as 16-bit.
    const bool sixteen = c.op == AddMemImgPixel16 || c.op == SubtractMemImgPixel16;
    // Bits above the 16-bit pixel are dropped before comparing, so whatever the 16-bit operations
    // leave there is never checked.
    const uint32_t result = c.op(c.dest, c.term) & (sixteen ? 0xFFFFu : 0xFFFFFFFFu);
    EXPECT_EQ(result, c.expected) << c.name;
  }
}

// The per-channel reading of each operation, channel by channel.
struct Channel {
  // Position of the channel's lowest bit in the pixel.
  uint32_t shift;
  uint32_t bits;
};

// Cuts one channel out of a pixel; for example, the 32-bit green field {8, 8} of 0x123456 is 0x34.
uint32_t Field(uint32_t pixel, Channel c) { return (pixel >> c.shift) & ((1u << c.bits) - 1); }

// Blue saturates at its maximum and reports a carry, while green and red are summed at half
// precision: each input loses its low bit, and the low bit is rebuilt from the carry below or from
// either input's low bit.
uint32_t ChannelAdd(uint32_t d, uint32_t w, bool sixteen) {
  const Channel blue{0, sixteen ? 5u : 8u};
  const Channel green{sixteen ? 5u : 8u, sixteen ? 6u : 8u};
  const Channel red{sixteen ? 11u : 16u, sixteen ? 5u : 8u};
  const uint32_t blueMax = (1u << blue.bits) - 1;
  // Blue 0xFF plus 1 gives 0x100, above 0xFF, so blue stays 0xFF and its carry sets green's low
  // bit, as in the "blue carry" example.
  const uint32_t blueSum = Field(d, blue) + Field(w, blue);
  const bool blueCarry = blueSum > blueMax;
  const uint32_t b = blueCarry ? blueMax : blueSum;
  const uint32_t g2 = Field(d, green) / 2 + Field(w, green) / 2;
  // The half sum overflows the channel once it reaches half the range: 128 for 8-bit green, 32 for
  // 6-bit green.
  const bool greenCarry = g2 >= (1u << (green.bits - 1));
  const uint32_t greenLow = blueCarry || ((Field(d, green) | Field(w, green)) & 1) ? 1 : 0;
  uint32_t g;
  if (sixteen) {
    // Saturated 16-bit green is 62 plus the low bit, not a fixed 63; for 62 + 62 with no blue
    // carry that gives 62, and red becomes 1 from green's carry.
    g = greenCarry ? 62 + greenLow : 2 * g2 + greenLow;
  } else {
    g = greenCarry ? 255 : 2 * g2 + greenLow;
  }
  const uint32_t r2 = Field(d, red) / 2 + Field(w, red) / 2;
  const bool redCarry = r2 >= (1u << (red.bits - 1));
  const uint32_t redLow = greenCarry || ((Field(d, red) | Field(w, red)) & 1) ? 1 : 0;
  // The input's fourth byte is never read, so a 32-bit result's fourth byte holds only red's
  // carry.
  const uint32_t r = redCarry ? (1u << red.bits) - 1 : 2 * r2 + redLow;
  uint32_t out = (r << red.shift) | (g << green.shift) | b;
  if (!sixteen && redCarry) out |= 1u << 24;
  return out;
}

// The mirror reading: blue stops at zero and reports a borrow, and green and red subtract halves,
// stopping at zero.
uint32_t ChannelSubtract(uint32_t d, uint32_t w, bool sixteen) {
  const Channel blue{0, sixteen ? 5u : 8u};
  const Channel green{sixteen ? 5u : 8u, sixteen ? 6u : 8u};
  const Channel red{sixteen ? 11u : 16u, sixteen ? 5u : 8u};
  const bool blueBorrow = Field(w, blue) > Field(d, blue);
  const uint32_t b = blueBorrow ? 0 : Field(d, blue) - Field(w, blue);
  const int g2 = static_cast<int>(Field(d, green) / 2) - static_cast<int>(Field(w, green) / 2);
  const bool greenBorrow = g2 < 0;
  uint32_t g = greenBorrow ? 0 : 2 * static_cast<uint32_t>(g2);
  // The 32-bit green gains its low bit unless green or blue borrowed, which leaves a 16-bit green
  // even; subtracting zero from black gives Rgb32(1, 1, 0) but Rgb16(1, 0, 0).
  if (!greenBorrow && !sixteen && !blueBorrow) g += 1;
  const int r2 = static_cast<int>(Field(d, red) / 2) - static_cast<int>(Field(w, red) / 2);
  // Red's low bit is set whenever green did not borrow, so even zero minus zero gives red 1.
  const uint32_t r = r2 < 0 ? 0 : 2 * static_cast<uint32_t>(r2) + (greenBorrow ? 0 : 1);
  return (r << red.shift) | (g << green.shift) | b;
}

// Random pairs from a fixed seed; ASSERT stops at the first mismatch and prints both inputs in
// hex.
TEST(PackedPixel, AgreesWithThePerChannelReading) {
  std::mt19937 random(116);
  for (int i = 0; i < 200000; ++i) {
    // The 32-bit inputs carry random fourth bytes, and the model reads none of them.
    const uint32_t d32 = random(), w32 = random();
    ASSERT_EQ(AddMemImgPixel32(d32, w32), ChannelAdd(d32, w32, false))
        << std::hex << d32 << " " << w32;
    ASSERT_EQ(SubtractMemImgPixel32(d32, w32), ChannelSubtract(d32, w32, false))
        << std::hex << d32 << " " << w32;
    // The 16-bit inputs are limited to their low 16 bits, the range the model reads.
    const uint32_t d16 = random() & 0xFFFF, w16 = random() & 0xFFFF;
    ASSERT_EQ(AddMemImgPixel16(d16, w16) & 0xFFFF, ChannelAdd(d16, w16, true))
        << std::hex << d16 << " " << w16;
    ASSERT_EQ(SubtractMemImgPixel16(d16, w16) & 0xFFFF, ChannelSubtract(d16, w16, true))
        << std::hex << d16 << " " << w16;
  }
}

// Each case gives the clipped rectangle expected for each edge.
TEST(ClipRect, ClampsEachEdgeInOrder) {
  struct Case {
    const char* name;
    platform::RECT rect;
    platform::RECT bounds;
    platform::RECT expected;
  };
  // A rectangle lying outside the bounds collapses onto the nearest bound, and a reversed one
  // collapses onto its left and top. With reversed bounds the result equals the bounds, so the
  // result itself can be reversed.
  const Case cases[] = {
      {"inside", {2, 3, 8, 9}, {0, 0, 10, 10}, {2, 3, 8, 9}},
      {"overlapping every edge", {-5, -5, 15, 15}, {0, 0, 10, 10}, {0, 0, 10, 10}},
      {"reversed becomes empty", {8, 9, 2, 3}, {0, 0, 10, 10}, {8, 9, 8, 9}},
      {"wholly left", {-9, 2, -4, 5}, {0, 0, 10, 10}, {0, 2, 0, 5}},
      {"wholly right", {12, 2, 20, 5}, {0, 0, 10, 10}, {10, 2, 10, 5}},
      {"wholly above", {2, -8, 5, -1}, {0, 0, 10, 10}, {2, 0, 5, 0}},
      {"wholly below", {2, 11, 5, 14}, {0, 0, 10, 10}, {2, 10, 5, 10}},
      {"reversed bounds: far bound first", {3, 3, 6, 6}, {5, 5, 4, 4}, {5, 5, 4, 4}},
      {"empty bounds", {1, 1, 9, 9}, {4, 6, 4, 6}, {4, 6, 4, 6}},
  };
  for (const Case& c : cases) {
    platform::RECT rect = c.rect;
    // The return is 0 in every listed case, empty results included, so it does not report
    // emptiness.
    EXPECT_EQ(ClipRectInPlace(rect, c.bounds), 0);
    EXPECT_EQ(rect.left, c.expected.left) << c.name;
    EXPECT_EQ(rect.top, c.expected.top) << c.name;
    EXPECT_EQ(rect.right, c.expected.right) << c.name;
    EXPECT_EQ(rect.bottom, c.expected.bottom) << c.name;
  }
}

}  // namespace
