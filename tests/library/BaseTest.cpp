/*
 * Checks the library's byte-block primitives, its 128-bit multiply and divide over arrays of
 * 32-bit words, the 65536-entry sine table, and its float and double conversion and math wrappers.
 * The helpers split native 64- and 128-bit integers into word arrays with word 0 least significant
 * and join them back, so each word-based result can be compared with unsigned __int128 arithmetic.
 * Divide wraps UInt128Divide, expects it to return 0, and rebuilds the 64-bit quotient from its
 * two words.
 */
#include "Base.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using u128 = unsigned __int128;

// Word 0 takes the low 32 bits and word 1 the high 32; for example 0x0000000100000002 becomes {2,
// 1}.
void SplitWords(uint64_t value, uint32_t* words) {
  words[0] = static_cast<uint32_t>(value);
  words[1] = static_cast<uint32_t>(value >> 32);
}

void SplitWords128(u128 value, uint32_t* words) {
  for (int word = 0; word < 4; ++word) words[word] = static_cast<uint32_t>(value >> (32 * word));
}

u128 JoinWords128(const uint32_t* words) {
  u128 value = 0;
  for (int word = 3; word >= 0; --word) value = (value << 32) | words[word];
  return value;
}

uint64_t Divide(u128 dividend, uint64_t divisor) {
  // The quotient starts nonzero so a routine that left it untouched would not pass by chance; with
  // only two words, only the low 64 bits of a quotient come back.
  uint32_t dividendWords[4], divisorWords[2], quotient[2] = {0xDEAD, 0xBEEF};
  SplitWords128(dividend, dividendWords);
  SplitWords(divisor, divisorWords);
  EXPECT_EQ(UInt128Divide(dividendWords, divisorWords, quotient), 0);
  return uint64_t{quotient[0]} | (uint64_t{quotient[1]} << 32);
}

// The signs are the reverse of memcmp: "abc" against "abd" gives 1. Size 0 compares nothing, size
// 2 stops before the differing byte, and 0x80 against 0x7f gives -1, which only holds if bytes
// compare unsigned.
TEST(BlockPrimitives, CompareOrdersTheOtherWayRoundAndTreatsBytesUnsigned) {
  struct Case {
    const char* a;
    const char* b;
    size_t size;
    int expected;
  } cases[] = {
      {"abc", "abd", 3, 1},         {"abd", "abc", 3, -1},       {"abc", "abc", 3, 0},
      {"abc", "xyz", 0, 0},         {"\x80", "\x7f", 1, -1},     {"abX", "abY", 2, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MemCompare(c.a, c.b, c.size), c.expected) << c.a << " vs " << c.b;
  }
}

TEST(BlockPrimitives, MoveHandlesOverlapInBothDirections) {
  unsigned char up[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // Moving 8 bytes two places up must copy from the end; a forward byte copy would repeat 1, 2
  // across the block instead of giving {1, 2, 1, 2, 3, ..., 8}.
  EXPECT_EQ(MemMoveBytes(up + 2, up, 8), 0);
  const unsigned char upExpected[10] = {1, 2, 1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(std::memcmp(up, upExpected, 10), 0);

  unsigned char down[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(MemMoveBytes(down, down + 2, 8), 0);
  const unsigned char downExpected[10] = {3, 4, 5, 6, 7, 8, 9, 10, 9, 10};
  EXPECT_EQ(std::memcmp(down, downExpected, 10), 0);
}

TEST(BlockPrimitives, FillsAndCopiesExactlyTheSizeGiven) {
  // Odd sizes and offsets exercise the word loop and the byte tail.
  for (size_t size : {0u, 1u, 3u, 4u, 5u, 11u}) {
    // Each size refills the buffer with 0xEE, so any byte changed outside [1, 1 + size) shows;
    // size 0 must change nothing.
    std::vector<unsigned char> buffer(16, 0xEE);
    MemFill(buffer.data() + 1, 0x1A5, size);  // only the low byte counts
    for (size_t index = 0; index < buffer.size(); ++index) {
      const bool inside = index >= 1 && index < 1 + size;
      EXPECT_EQ(buffer[index], inside ? 0xA5 : 0xEE) << "size " << size << " index " << index;
    }
  }
  uint32_t words[5] = {0, 0, 0, 0, 7};
  // The count is in words: 4 words are written and words[4] must keep its 7.
  FillInt32(words, 0xCAFEF00Du, 4);
  EXPECT_EQ(words[3], 0xCAFEF00Du);
  EXPECT_EQ(words[4], 7u);

  const char source[] = "library";
  char target[8] = "-------";
  MemCopy(target, source, 3);
  EXPECT_STREQ(target, "lib----");
}

TEST(Int128, MultiplyGivesTheExactProduct) {
  uint32_t a[2], b[2], product[4];
  // (2^64 - 1)^2 = 2^128 - 2^65 + 1, whose words from low to high are 1, 0, 0xFFFFFFFE,
  // 0xFFFFFFFF.
  SplitWords(~uint64_t{0}, a);
  UInt128Multiply(a, a, product);
  EXPECT_EQ(product[0], 0x00000001u);
  EXPECT_EQ(product[1], 0x00000000u);
  EXPECT_EQ(product[2], 0xFFFFFFFEu);
  EXPECT_EQ(product[3], 0xFFFFFFFFu);

  const uint64_t values[] = {0,          1,          0xFFFFFFFFull, 0x100000000ull, 1000000000ull,
                             3579545ull, 0x8000000000000000ull, 0x123456789ABCDEF0ull,
                             0xFFFFFFFF00000001ull};
  for (uint64_t x : values) {
    for (uint64_t y : values) {
      SplitWords(x, a);
      SplitWords(y, b);
      UInt128Multiply(a, b, product);
      EXPECT_TRUE(JoinWords128(product) == u128{x} * y) << x << " * " << y;
    }
  }
}

TEST(Int128, DivideKeepsTheLowSixtyFourBitsOfTheQuotient) {
  const u128 twoTo64 = u128{1} << 64;
  EXPECT_EQ(Divide(twoTo64, 2), 0x8000000000000000ull);
  EXPECT_EQ(Divide(twoTo64, 1), 0u);  // bit 64 is not kept
  EXPECT_EQ(Divide(5, 7), 0u);
  EXPECT_EQ(Divide(0, 3), 0u);

  struct Case {
    uint64_t a, b, divisor;
  } cases[] = {
      {123456789012345ull, 1000000ull, 3579545ull},
      {0xFFFFFFFFFFFFFFFFull, 1000000000ull, 10000000ull},
      {0x7FFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull},
      {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, 0x8000000000000001ull},
      {0x1234567890ull, 0x9876543210ull, 1ull},
  };
  for (const Case& c : cases) {
    // Dividends are products a * b, and the expected value is the native quotient cut to 64 bits;
    // for example (2^63 - 1)(2^64 - 1) / (2^64 - 1) gives 2^63 - 1 exactly.
    const u128 dividend = u128{c.a} * c.b;
    EXPECT_EQ(Divide(dividend, c.divisor), static_cast<uint64_t>(dividend / c.divisor))
        << c.a << " * " << c.b << " / " << c.divisor;
  }
}

TEST(Int128, DivideStaysExactAtTheTopOfTheRangeAndRefusesZero) {
  // A divisor shifted up to bit 127 must not wrap around and loop forever.
  const u128 top = ~u128{0};
  EXPECT_EQ(Divide(top, 1), ~uint64_t{0});
  EXPECT_EQ(Divide(top, 0xFFFFFFFFFFFFFFFFull), static_cast<uint64_t>(top / 0xFFFFFFFFFFFFFFFFull));
  EXPECT_EQ(Divide(u128{1} << 127, 3), static_cast<uint64_t>((u128{1} << 127) / 3));

  // The quotient starts at 9s so the test sees a zero divisor make the call return -1 and clear
  // both quotient words.
  uint32_t dividend[4] = {1, 2, 3, 4}, zero[2] = {0, 0}, quotient[2] = {9, 9};
  EXPECT_EQ(UInt128Divide(dividend, zero, quotient), -1);
  EXPECT_EQ(quotient[0], 0u);
  EXPECT_EQ(quotient[1], 0u);
}

TEST(SineTable, HoldsSinglePrecisionAnglesAndQuarterTurnValues) {
  // The table covers a full turn in 65536 entries, so 16384 is a quarter turn with a sine of
  // exactly 1 and 49152 gives -1; at 32768 the float angle is not exactly pi, hence the tolerance.
  EXPECT_EQ(InitSineTable(), 0);
  EXPECT_EQ(SineTable[0], 0.0f);
  EXPECT_EQ(SineTable[16384], 1.0f);
  EXPECT_NEAR(SineTable[32768], 0.0f, 1e-6f);
  EXPECT_EQ(SineTable[49152], -1.0f);

  // The angle is formed in single precision before the double sine.
  const float pi = static_cast<float>(M_PI);
  for (int index : {1, 2, 3, 4095, 8191, 12345, 30001, 65535}) {
    // The expected value repeats the float steps in the same order, index * pi * 2 / 65536, so
    // exact equality can hold.
    const float angle = static_cast<float>(index) * pi * 2.0f / 65536.0f;
    EXPECT_EQ(SineTable[index], static_cast<float>(std::sin(static_cast<double>(angle))))
        << "entry " << index;
    // An entry a quarter turn later approximates the cosine; 65535 + 16384 wraps to 16383.
    EXPECT_NEAR(SineTable[(index + 16384) % 65536], std::cos(2.0 * M_PI * index / 65536.0), 1e-6)
        << "cosine of entry " << index;
  }
}

TEST(MathWrappers, TruncateTowardZeroAndNarrowToFloat) {
  int rect[4];
  // Conversion truncates toward zero: -1.7 gives -1 and 2.999 gives 2; doubles out of int range or
  // NaN come back as the lowest int.
  RectFloatToInt(-1.7f, 1.7f, -0.5f, 2.999f, rect);
  EXPECT_EQ(rect[0], -1);
  EXPECT_EQ(rect[1], 1);
  EXPECT_EQ(rect[2], 0);
  EXPECT_EQ(rect[3], 2);
  RectDoubleToInt(-2147483648.9, 2147483647.9, 1e300, std::nan(""), rect);
  EXPECT_EQ(rect[0], std::numeric_limits<int>::min());
  EXPECT_EQ(rect[1], std::numeric_limits<int>::max());
  EXPECT_EQ(rect[2], std::numeric_limits<int>::min());  // out of range
  EXPECT_EQ(rect[3], std::numeric_limits<int>::min());  // NaN

  // -9007199254740993 is not representable as a double, so the literal already rounds to -2^53;
  // 1e19 is above int64 range and gives the lowest int64.
  EXPECT_EQ(DoubleToInt64(-9007199254740993.0), -9007199254740992);
  EXPECT_EQ(DoubleToInt64(1e19), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(DoubleToInt64(-2.5), -2);

  const struct {
    double value;
    int32_t expected;
  } truncations[] = {
      {1.9, 1},
      {-1.9, -1},
      {2147483647.9, 2147483647},
      {-2147483648.9, std::numeric_limits<int32_t>::min()},
      {2147483648.0, std::numeric_limits<int32_t>::min()},
      {-2147483649.0, std::numeric_limits<int32_t>::min()},
      {std::nan(""), std::numeric_limits<int32_t>::min()},
  };
  // 2147483647.9 truncates to the highest int32 and -2147483648.9 to the lowest, both in range,
  // while 2147483648.0 is one past and falls to the lowest value.
  for (const auto& truncation : truncations) {
    EXPECT_EQ(TruncateDoubleToInt(truncation.value), truncation.expected) << truncation.value;
  }

  float sine, cosine;
  SinCosFloat(0.5f, &sine, &cosine);
  EXPECT_EQ(sine, static_cast<float>(std::sin(0.5)));
  EXPECT_EQ(cosine, static_cast<float>(std::cos(0.5)));
  double sineD, cosineD;
  SinCosDouble(-1.0, &sineD, &cosineD);
  EXPECT_EQ(sineD, std::sin(-1.0));
  EXPECT_EQ(cosineD, std::cos(-1.0));

  EXPECT_EQ(PowFloat(2.0f, 10.0f), 1024.0f);
  EXPECT_EQ(SqrtFloat(2.0f), static_cast<float>(std::sqrt(2.0)));
  EXPECT_EQ(ExpFloat(1.0f), static_cast<float>(M_E));
  EXPECT_EQ(AcosFloat(-1.0f), static_cast<float>(M_PI));
  EXPECT_EQ(Atan2Double(-1.0, -1.0), -3.0 * M_PI / 4.0);
  EXPECT_EQ(Log10Double(1000.0), 3.0);
  EXPECT_TRUE(std::isnan(SqrtDouble(-1.0)));
}

}  // namespace
