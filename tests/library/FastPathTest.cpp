// The fast paths of text conversion and formatting against the plain code
// they stand in for, on random inputs: every result and every byte of the
// destination, also past what was written, must be the same.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "CharCode.h"
#include "Format.h"
#include "tests/support/FormatHelpers.h"

namespace {

constexpr unsigned char kUnwritten = 0xCC;

// ---- UTF-8 to UTF-16 ----

void AppendCodePoint(std::string& text, uint32_t code, int length) {
  static const uint8_t kLeadMarks[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
  std::string bytes(length, '\0');
  for (int i = length - 1; i > 0; --i) {
    bytes[i] = static_cast<char>(0x80 | (code & 0x3F));
    code >>= 6;
  }
  bytes[0] = static_cast<char>(kLeadMarks[length] | code);
  text += bytes;
}

// Valid characters of every length, runs of ASCII long enough for the block
// path, and what a decoder must survive: surrogates and code points above
// U+10FFFF, 5 and 6-byte forms, overlong forms (of 0 too), stray trail bytes,
// 0xFE and 0xFF, characters cut short, and zero bytes.
std::string RandomUtf8(std::mt19937& random) {
  std::string text;
  const int pieces = static_cast<int>(random() % 24);
  for (int piece = 0; piece < pieces; ++piece) {
    switch (random() % 14) {
      case 0:
      case 1:
      case 2: {
        const int run = 1 + static_cast<int>(random() % 40);
        for (int i = 0; i < run; ++i) text += static_cast<char>(1 + random() % 0x7F);
        break;
      }
      case 3: AppendCodePoint(text, 0x80 + random() % 0x780, 2); break;
      case 4:
      case 5: AppendCodePoint(text, 0x800 + random() % 0xF800, 3); break;
      case 6: AppendCodePoint(text, 0xD800 + random() % 0x800, 3); break;
      case 7: AppendCodePoint(text, 0x10000 + random() % 0x100000, 4); break;
      case 8: AppendCodePoint(text, 0x110000 + random() % 0xF0000, 4); break;
      case 9: AppendCodePoint(text, random() % 0x4000000, 5 + static_cast<int>(random() % 2)); break;
      case 10: AppendCodePoint(text, random() % 0x80, 2 + static_cast<int>(random() % 3)); break;
      case 11: text += static_cast<char>(0x80 + random() % 0x40); break;
      case 12: {
        // A lead followed by too few trail bytes, or by none at all.
        const char leads[] = {'\xC3', '\xE3', '\xF0', '\xFE', '\xFF'};
        text += leads[random() % std::size(leads)];
        if (random() % 2) text += static_cast<char>(0x80 + random() % 0x40);
        break;
      }
      default: text += '\0'; break;
    }
  }
  return text;
}

TEST(Utf8ToUtf16FastPath, SameResultAndBytesAsThePlainConversion) {
  std::mt19937 random(2024);
  for (int round = 0; round < 4000; ++round) {
    const std::string text = RandomUtf8(random);
    SCOPED_TRACE("round " + std::to_string(round));
    // Up to the terminator, or a length that may stop inside a character, at
    // a zero byte or at the terminator.
    const int length = random() % 3 == 0 ? -1 : static_cast<int>(random() % (text.size() + 3));
    const size_t fullSize = 4 * text.size() + 8;
    const size_t sizes[] = {0, 1, 2, 3, 5, random() % fullSize, fullSize};
    for (size_t size : sizes) {
      std::vector<unsigned char> fast(fullSize + 16, kUnwritten);
      std::vector<unsigned char> plain(fullSize + 16, kUnwritten);
      const int fastResult =
          CodeStrConvert(text.c_str(), length, CharCodeUtf8, fast.data(), size, CharCodeUtf16LE);
      const int plainResult = CodeStrConvertPlain(text.c_str(), length, CharCodeUtf8, plain.data(),
                                                  size, CharCodeUtf16LE);
      ASSERT_EQ(fastResult, plainResult) << "size " << size;
      ASSERT_EQ(fast, plain) << "size " << size;
    }
    ASSERT_EQ(CodeStrConvert(text.c_str(), length, CharCodeUtf8, nullptr, 0, CharCodeUtf16LE),
              CodeStrConvertPlain(text.c_str(), length, CharCodeUtf8, nullptr, 0, CharCodeUtf16LE));
  }
}

// ---- 936, 949 and 950 to UTF-8 ----

// Pairs of every lead and trail (mapped or not), runs of ASCII long enough for
// the block path, lone bytes from 0x80 up, leads cut by a zero or by the end,
// and zero bytes.
std::string RandomDoubleByte(std::mt19937& random) {
  std::string text;
  const int pieces = static_cast<int>(random() % 30);
  for (int piece = 0; piece < pieces; ++piece) {
    switch (random() % 8) {
      case 0:
      case 1: {
        const int run = 1 + static_cast<int>(random() % 40);
        for (int i = 0; i < run; ++i) text += static_cast<char>(1 + random() % 0x7F);
        break;
      }
      case 2:
      case 3:
      case 4:
        text += static_cast<char>(0xA1 + random() % 0x5E);
        text += static_cast<char>(0xA1 + random() % 0x5E);
        break;
      case 5:
        text += static_cast<char>(0x80 + random() % 0x80);
        text += static_cast<char>(1 + random() % 0xFF);
        break;
      case 6: text += static_cast<char>(0x80 + random() % 0x80); break;
      default: text += '\0'; break;
    }
  }
  return text;
}

TEST(DoubleByteToUtf8FastPath, SameResultAndBytesAsThePlainConversion) {
  std::mt19937 random(936);
  for (const CharEncoding page : {CharEncoding{936}, CharEncoding{949}, CharEncoding{950}}) {
    for (int round = 0; round < 2000; ++round) {
      const std::string text = RandomDoubleByte(random);
      SCOPED_TRACE("page " + std::to_string(page) + " round " + std::to_string(round));
      const int length = random() % 3 == 0 ? -1 : static_cast<int>(random() % (text.size() + 3));
      const size_t fullSize = 2 * text.size() + 8;
      const size_t sizes[] = {0, 1, 2, 3, 4, 5, 6, random() % fullSize, random() % fullSize, fullSize};
      for (size_t size : sizes) {
        std::vector<unsigned char> fast(fullSize + 16, kUnwritten);
        std::vector<unsigned char> plain(fullSize + 16, kUnwritten);
        const int fastResult = CodeStrConvert(text.c_str(), length, page, fast.data(), size, CharCodeUtf8);
        const int plainResult = CodeStrConvertPlain(text.c_str(), length, page, plain.data(), size, CharCodeUtf8);
        ASSERT_EQ(fastResult, plainResult) << "size " << size;
        ASSERT_EQ(fast, plain) << "size " << size;
      }
      ASSERT_EQ(CodeStrConvert(text.c_str(), length, page, nullptr, 0, CharCodeUtf8),
                CodeStrConvertPlain(text.c_str(), length, page, nullptr, 0, CharCodeUtf8));
    }
  }
}

// ---- both fast paths ----

// An empty text may come as a null pointer with length 0, as every other pair
// of encodings accepts it: only the terminator is written.
TEST(TextConversionFastPaths, EmptyTextWithoutBytes) {
  const CharEncoding pages[] = {CharCodeUtf8, 936, 949, 950};
  for (const CharEncoding page : pages) {
    const CharEncoding to = page == CharCodeUtf8 ? CharCodeUtf16LE : CharCodeUtf8;
    SCOPED_TRACE("page " + std::to_string(page));
    std::vector<unsigned char> fast(8, kUnwritten);
    std::vector<unsigned char> plain(8, kUnwritten);
    EXPECT_EQ(CodeStrConvert(nullptr, 0, page, fast.data(), fast.size(), to),
              CodeStrConvertPlain(nullptr, 0, page, plain.data(), plain.size(), to));
    EXPECT_EQ(fast, plain);
    EXPECT_EQ(CodeStrConvert(nullptr, 0, page, nullptr, 0, to), CodeUnitSize(to));
  }
}

// ---- character code arrays ----

TEST(CodeArrayFastPath, SameCodesAsThePlainDecoding) {
  std::mt19937 random(77);
  const CharEncoding encodings[] = {932,   936,   949,   950,  1252, 32764,
                                    32765, 65001, 1200, 1201, 32766, 32767};
  for (int round = 0; round < 2000; ++round) {
    // Mostly ASCII, with any byte now and then; a whole number of four-byte
    // units, then four zero bytes, end it in every unit size.
    std::string text;
    const int length = 4 * static_cast<int>(random() % 16);
    for (int i = 0; i < length; ++i) {
      text += static_cast<char>(random() % 4 == 0 ? random() % 256 : 1 + random() % 0x7F);
    }
    text.append(4, '\0');
    for (CharEncoding encoding : encodings) {
      SCOPED_TRACE("round " + std::to_string(round) + " in " + std::to_string(encoding));
      const int bytes = CodeStrToCodeArray(text.data(), encoding, nullptr);
      ASSERT_EQ(bytes, CodeStrToCodeArrayPlain(text.data(), encoding, nullptr));
      std::vector<int32_t> fast(bytes / 4, -1);
      std::vector<int32_t> plain(bytes / 4, -1);
      CodeStrToCodeArray(text.data(), encoding, fast.data());
      CodeStrToCodeArrayPlain(text.data(), encoding, plain.data());
      ASSERT_EQ(fast, plain);
    }
  }
}

// ---- formatting ----

// Formats with both engines from the same arguments.
void ExpectSameFormatting(int code, int wideFlag, size_t units, const void* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const size_t bytes = (units + 4) * UnitSizeOf(code);
  std::vector<unsigned char> fast(bytes, kUnwritten);
  std::vector<unsigned char> plain(bytes, kUnwritten);
  const int fastResult =
      CodeVFormat(code, wideFlag, kCharArgCode, kWideArgCode, fast.data(), units, format, args);
  const int plainResult = CodeVFormatPlain(code, wideFlag, kCharArgCode, kWideArgCode,
                                           plain.data(), units, format, copy);
  va_end(copy);
  va_end(args);
  EXPECT_EQ(fastResult, plainResult);
  EXPECT_EQ(fast, plain);
}

struct Directive {
  std::string text;
  int stars = 0;  // '*' arguments in front of the value
};

Directive RandomDirective(std::mt19937& random, char conversion) {
  Directive directive{"%"};
  static const char kFlags[] = "-+ #0";
  for (int i = static_cast<int>(random() % 4); i > 0; --i) directive.text += kFlags[random() % 5];
  switch (random() % 4) {
    case 0: directive.text += std::to_string(random() % 40); break;
    case 1:
      directive.text += '*';
      ++directive.stars;
      break;
    default: break;
  }
  switch (random() % 5) {
    case 0: directive.text += '.'; break;
    case 1: directive.text += "." + std::to_string(random() % 24); break;
    case 2: directive.text += "." + std::to_string(random() % 60); break;
    case 3:
      directive.text += ".*";
      ++directive.stars;
      break;
    default: break;
  }
  static const char* const kSizes[] = {"", "", "", "h", "hh", "l", "ll", "I64", "I32", "w", "I"};
  directive.text += kSizes[random() % std::size(kSizes)];
  directive.text += conversion;
  return directive;
}

// Any double now and then; mostly values whose digits and halves matter:
// binary fractions (exact halves at some precision), decimals, and wide
// ranges of magnitude.
double RandomDouble(std::mt19937_64& random) {
  switch (random() % 6) {
    case 0: {
      double value;
      const uint64_t bits = random();
      std::memcpy(&value, &bits, sizeof value);
      return value;
    }
    case 1: return static_cast<double>(static_cast<int64_t>(random() % 2000001) - 1000000) /
                   std::ldexp(1.0, static_cast<int>(random() % 24));
    case 2: return static_cast<double>(random() % 100000) / 1000.0 + 0.5;
    case 3: return std::ldexp(static_cast<double>(random() % (uint64_t{1} << 53)),
                              static_cast<int>(random() % 140) - 120);
    case 4: return (static_cast<double>(random() % 2000000) - 1e6) *
                   std::pow(10.0, static_cast<double>(random() % 60) - 30);
    default: return static_cast<double>(static_cast<int>(random() % 21) - 10);
  }
}

template <typename Value>
void FormatBothWays(int code, int wideFlag, size_t units, const Directive& directive,
                    std::mt19937& random, Value value) {
  // Literal runs around the field, cut by small buffers too.
  const std::string formatText = std::string("literal text before", random() % 19) + "<" +
                                 directive.text + ">" + std::string("and after", random() % 10);
  SCOPED_TRACE(formatText + " in " + std::to_string(code) + " into " + std::to_string(units));
  const std::vector<unsigned char> format = Encode(formatText, code);
  const int first = static_cast<int>(random() % 50) - 10;
  const int second = static_cast<int>(random() % 50) - 10;
  switch (directive.stars) {
    case 0: ExpectSameFormatting(code, wideFlag, units, format.data(), value); break;
    case 1: ExpectSameFormatting(code, wideFlag, units, format.data(), first, value); break;
    default: ExpectSameFormatting(code, wideFlag, units, format.data(), first, second, value); break;
  }
}

TEST(FormatFastPath, SameTextAsThePlainEngineForEveryConversion) {
  std::mt19937 random(99);
  std::mt19937_64 random64(99);
  static const char kConversions[] = "diouxXpcCsSeEfffgGaAnZy%";
  static const char* const kNarrowTexts[] = {"", "a", "text of some length", "\xE3\x81\x82\xE3\x81\x84"};
  static const char16_t* const kWideTexts[] = {u"", u"w", u"wide text", u"\u3042\u3044"};
  for (int round = 0; round < 6000; ++round) {
    const int code = std::vector<int>{65001, 932, 1200, 32766}[random() % 4];
    const int wideFlag = static_cast<int>(random() % 2);
    const size_t units = random() % 3 == 0 ? 1 + random() % 24 : 600;
    const char conversion = kConversions[random() % (std::size(kConversions) - 1)];
    const Directive directive = RandomDirective(random, conversion);
    const bool longInteger = directive.text.find("ll") != std::string::npos ||
                             directive.text.find("I64") != std::string::npos;
    switch (conversion) {
      case 'e': case 'E': case 'f': case 'g': case 'G': case 'a': case 'A':
        FormatBothWays(code, wideFlag, units, directive, random, RandomDouble(random64));
        break;
      case 'p':
        FormatBothWays(code, wideFlag, units, directive, random,
                       reinterpret_cast<void*>(static_cast<uintptr_t>(random64())));
        break;
      case 's': case 'S': {
        const bool narrow = (conversion == 's') != (wideFlag != 0);
        const size_t pick = random() % 5;
        if (pick == 4) {
          FormatBothWays(code, wideFlag, units, directive, random, static_cast<const void*>(nullptr));
        } else if (narrow) {
          FormatBothWays(code, wideFlag, units, directive, random, kNarrowTexts[pick]);
        } else {
          FormatBothWays(code, wideFlag, units, directive, random, kWideTexts[pick]);
        }
        break;
      }
      default:
        if (longInteger) {
          FormatBothWays(code, wideFlag, units, directive, random, static_cast<long long>(random64()));
        } else {
          const int edges[] = {0, -1, INT32_MIN, INT32_MAX, static_cast<int>(random())};
          FormatBothWays(code, wideFlag, units, directive, random, edges[random() % 5]);
        }
        break;
    }
  }
}

}  // namespace
