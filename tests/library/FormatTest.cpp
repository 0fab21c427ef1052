/*
 * Tests CodeSNPrintf and its companions for integers, pointers, characters, strings and buffer
 * handling. The call takes the format's code, a flag that swaps the narrow and wide string
 * directives, the codes of narrow and wide arguments, the buffer and its size in units, then the
 * format and its arguments. It returns the number of units stored before the terminator. A row
 * table is checked in several encodings by a shared helper. Other tests cover cutting at the
 * buffer and at character boundaries, conversion between encodings, random agreement with
 * snprintf, UInt64Mod, and the wrappers that format in the current codes, which SetCharCode
 * changes for every later test in the process.
 */
#include "Format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "CharCode.h"
#include "FormatWrappers.h"
#include "tests/support/FormatHelpers.h"

namespace {

// %hd of 70000 keeps the low 16 bits, 70000 - 65536 = 4464, and when h and l are both given the
// last letter decides. Zero prints as 0 even at precision 0, and %#x prints it as 0x0. A negative
// * width gives no padding, while a negative * precision counts as none. %+u and %#d ignore their
// flag, and the zero flag also pads %c and %s. %p writes 16 uppercase hex digits. Abandoned
// directives use no argument: in "%Zx|%n%d" only %d takes the 5.
const Row kRows[] = {
    // Integers: conversions, flags, width, precision.
    {"%d|%i", "42|-42", ARGS(42, -42)},
    {"%05d|%-5d|", "-0005|-5   |", ARGS(-5, -5)},
    {"%+d|% d|%+ d|% d", "+5| 5|+5|-5", ARGS(5, 5, 5, -5)},
    {"%.0d|%5.3d|%d|%.d", "0|  000|0|0", ARGS(0, 0, 0, 0)},
    {"%.3d|%08.3d|%-6.3d|", "007|     007|007   |", ARGS(7, 7, 7)},
    {"%#x|%#o|%+u|% u", "0x0|010|5|5", ARGS(0, 8, 5, 5)},
    {"%x|%X|%#X|%o|%#d", "ff|FF|0XFF|10|5", ARGS(255, 255, 255, 8, 5)},
    {"%#08x|%08x|%-#8x|", "0x0000ff|000000ff|0xff    |", ARGS(255, 255, 255)},
    {"%u|%d|%x", "4294967295|-2147483648|80000000", ARGS(-1, INT_MIN, INT_MIN)},
    {"%*d|%*d|%-*d|", "    42|42|42    |", ARGS(6, 42, -6, 42, 6, 42)},
    {"%.*d|%.*d|%*.*d", "0|005|   05", ARGS(-1, 0, 3, 5, 5, 2, 5)},
    // Size letters: h takes 16 bits, l w I I32 take 32, ll I64 take 64; the last counts.
    {"%hd|%hd|%hu|%hx", "4464|-25536|65535|ffff", ARGS(70000, 40000, -1, -1)},
    {"%hhd|%lhd|%hld", "4464|4464|70000", ARGS(70000, 70000, 70000)},
    {"%ld|%lu|%wd|%Id|%I32d|%I32x", "-3|4294967295|3|-3|-3|fffffffd",
     ARGS(-3, 4294967295u, 3, -3, -3, -3)},
    {"%lld|%llu", "-9223372036854775808|18446744073709551615",
     ARGS(static_cast<long long>(INT64_MIN), static_cast<unsigned long long>(UINT64_MAX))},
    {"%I64x|%I64X|%I64o", "123456789abcdef0|FEDCBA9876543210|1777777777777777777777",
     ARGS(0x123456789abcdef0LL, 0xFEDCBA9876543210ULL, -1LL)},
    {"%lld %d|%d %I64d %d", "1099511627776 7|1 -2 3", ARGS(1LL << 40, 7, 1, -2LL, 3)},
    {"%p|%20p|%#p|%-18p|", "0000000000001234|    0000000000001234|0X0000000000001234|0000000000001234  |",
     ARGS(reinterpret_cast<void*>(0x1234), reinterpret_cast<void*>(0x1234),
          reinterpret_cast<void*>(0x1234), reinterpret_cast<void*>(0x1234))},
    {"%p", "FFFFFFFFFFFFFFFF", ARGS(reinterpret_cast<void*>(UINTPTR_MAX))},
    // Characters and strings.
    {"%c|%5c|%-5c|%05c", "a|    a|a    |0000a", ARGS('a', 'a', 'a', 'a')},
    {"%C|%3C", "b|  b", ARGS(u'b', u'b')},
    {"%.2s|%s|%5s|%-5s|", "ab||   ab|ab   |",
     ARGS("abcdef", static_cast<const char*>(nullptr), "ab", "ab")},
    {"%05s|%-05s|%5.1s|%.*s", "000ab|ab   |    x|abc", ARGS("ab", "ab", "xyz", 3, "abcdef")},
    {"%S|%.3S|%6S", "wide|wid|  wide", ARGS(u"wide", u"wide", u"wide")},
    {"%s %d %S %d", "x 1 y 2", ARGS("x", 1, u"y", 2)},
    // Abandoned directives write nothing; the abandoning character is a literal.
    {"%h5d|%I6d", "5d|6d", ARGS()},
    {"ab%5", "ab", ARGS()},
    {"%y|%F|%5-d|%.5+d|%l.2d|%l*d", "y|F|-d|+d|.2d|*d", ARGS()},
    {"%%|100%%|%5%d", "%|100%|%d", ARGS()},
    {"%Zx|%n%d|%", "x|5|", ARGS(5)},
};

TEST(FormatTable, EveryRowInShiftJisUtf8AndUtf16) { ExpectRowsInEveryEncoding(kRows, 256); }

TEST(FormatBuffer, OutputStopsAtTheBufferAndIsTerminated) {
  for (int code : {932, 1200, 32766}) {
    int unit = UnitSizeOf(code);
    std::vector<unsigned char> format = Encode("%d", code);
    // The buffer is sized in units of each code and filled with 0xCC, so any stray write shows.
    std::vector<unsigned char> buffer(16 * unit, 0xCC);
    // A 4-unit buffer takes three digits of 123456 plus the terminator, and the call returns 3.
    EXPECT_EQ(CodeSNPrintf(code, 0, kCharArgCode, kWideArgCode, buffer.data(), 4, format.data(),
                           123456),
              3);
    EXPECT_EQ(Decode(buffer.data(), 4, code), std::string("123") + '\0');
    // The unit just past the given size is untouched.
    EXPECT_EQ(buffer[4 * unit], 0xCC) << code;

    // Room for the terminator only; no room at all.
    buffer.assign(16 * unit, 0xCC);
    // Size 1 stores only the terminator; size 0 stores nothing at all.
    EXPECT_EQ(CodeSNPrintf(code, 0, kCharArgCode, kWideArgCode, buffer.data(), 1, format.data(), 5), 0);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[unit], 0xCC);
    buffer.assign(16 * unit, 0xCC);
    EXPECT_EQ(CodeSNPrintf(code, 0, kCharArgCode, kWideArgCode, buffer.data(), 0, format.data(), 5), 0);
    EXPECT_EQ(buffer[0], 0xCC);
  }
  std::vector<unsigned char> format = Encode("%d", 65001);
  // A null buffer returns 0.
  EXPECT_EQ(CodeSNPrintf(65001, 0, kCharArgCode, kWideArgCode, nullptr, 16, format.data(), 5), 0);
  char buffer[8] = "xxxxxxx";
  // An unknown code (12345) and a null format both return 0, and afterwards the buffer starts with
  // a terminator.
  EXPECT_EQ(CodeSNPrintf(12345, 0, kCharArgCode, kWideArgCode, buffer, 8, format.data(), 5), 0);
  EXPECT_EQ(CodeSNPrintf(65001, 0, kCharArgCode, kWideArgCode, buffer, 8, nullptr), 0);
  EXPECT_EQ(buffer[0], 0);
}

// Long fields are cut at the end of an exactly sized heap buffer, so the
// sanitizer sees any write past it.
TEST(FormatBuffer, HugeFieldsNeverPassTheBuffer) {
  // 1e308 under %.0f is 309 digits, so 400 chars are enough.
  char integerDigits[400];
  std::snprintf(integerDigits, sizeof integerDigits, "%.0f", 1e308);  // exact in the C library
  // full is the expected text of the first three fields and their bars: 309 + 1 + 1000 + 1 + 5001
  // + 5001 = 11313 characters. That is longer than the largest buffer tried, so every cut lands
  // inside it and the %s and %e fields are never reached.
  std::string full = std::string(integerDigits) + "." + std::string(1000, '0') + "|" +
                     std::string(4999, ' ') + "1|" + std::string(4999, '0') + "2|";
  for (int code : {65001, 1200}) {
    // Sizes run from 1 unit, the terminator only, up to 9000 units.
    for (size_t units : {1u, 2u, 40u, 700u, 9000u}) {
      std::vector<unsigned char> format = Encode("%.1000f|%5000d|%.5000d|%-3000s|%.4000e", code);
      std::vector<unsigned char> buffer(units * UnitSizeOf(code));
      int written = CodeSNPrintf(code, 0, kCharArgCode, kWideArgCode, buffer.data(), units,
                                 format.data(), 1e308, 1, 2, "s", 1.0);
      // Each cut stores exactly units - 1 units, since every character here is one unit wide.
      ASSERT_EQ(written, static_cast<int>(units) - 1);
      EXPECT_EQ(Decode(buffer.data(), written, code), full.substr(0, written));
      // The unit right after the text is the terminator.
      EXPECT_EQ(Decode(buffer.data() + written * UnitSizeOf(code), 1, code), std::string(1, '\0'));
    }
  }
  // All of it, with room to spare.
  std::vector<char> buffer(20000);
  // 20000 chars take the whole text: %-3000s pads "s" with 2999 spaces, and %.3000a of 1.0 writes
  // 3000 zero digits.
  int written = CodeSNPrintf(65001, 0, kCharArgCode, kWideArgCode, buffer.data(), buffer.size(),
                             "%.1000f|%5000d|%.5000d|%-3000s|%.3000a", 1e308, 1, 2, "s", 1.0);
  std::string expected = full + "s" + std::string(2999, ' ') + "|0x1." + std::string(3000, '0') + "p+0";
  ASSERT_EQ(written, static_cast<int>(expected.size()));
  EXPECT_EQ(std::string(buffer.data()), expected);
}

TEST(FormatBuffer, CutsAtACharacterBoundary) {
  // "a", HIRAGANA A, "b": the three-byte character does not fit beside the terminator.
  char utf8[8];
  // Size 4 leaves three bytes beside the terminator, one short of "a" plus the three-byte
  // character. Only "a" is stored, and the later "b" is not written either.
  EXPECT_EQ(CodeSNPrintf(65001, 0, 65001, 1200, utf8, 4, "a\xE3\x81\x82" "b"), 1);
  EXPECT_STREQ(utf8, "a");
  // Size 5 fits the character, but "b" still does not.
  EXPECT_EQ(CodeSNPrintf(65001, 0, 65001, 1200, utf8, 5, "a\xE3\x81\x82" "b"), 4);
  EXPECT_STREQ(utf8, "a\xE3\x81\x82");
  // A string argument is cut the same way.
  EXPECT_EQ(CodeSNPrintf(65001, 0, 65001, 1200, utf8, 4, "%s", "a\xE3\x81\x82"), 1);
  EXPECT_STREQ(utf8, "a");
  // Shift-JIS: a double-byte character needs two bytes beside the terminator.
  char sjis[8];
  // "a", the two-byte character and the terminator need 4 bytes, one more than given.
  EXPECT_EQ(CodeSNPrintf(932, 0, 932, 1200, sjis, 3, "a\x82\xA0" "b"), 1);
  EXPECT_STREQ(sjis, "a");
  // The Shift-JIS string argument is copied into the Shift-JIS format as its two bytes, then the
  // bar and z, 4 in all.
  EXPECT_EQ(CodeSNPrintf(932, 0, 932, 1200, sjis, 8, "%s|%c", "\x82\xA0", 'z'), 4);
  EXPECT_STREQ(sjis, "\x82\xA0|z");
  // UTF-16: a surrogate pair is two units, written whole or not at all.
  char16_t wide[8];
  // "a", the pair and the terminator need 4 units; with only 3, the pair is dropped whole.
  EXPECT_EQ(CodeSNPrintf(1200, 1, 65001, 1200, wide, 3, u"a\U0001F600"), 1);
  EXPECT_EQ(std::u16string(wide), u"a");
  EXPECT_EQ(CodeSNPrintf(1200, 1, 65001, 1200, wide, 4, u"a\U0001F600"), 3);
  EXPECT_EQ(std::u16string(wide), u"a\U0001F600");
}

TEST(FormatEncodings, StringAndCharacterArgumentsAreConverted) {
  char16_t wide[32];
  // UTF-8 text in a UTF-16 format: the result counts 16-bit units.
  EXPECT_EQ(CodeSNPrintf(1200, 0, 65001, 1200, wide, 32, u"[%s]", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), 6);
  EXPECT_EQ(std::u16string(wide), u"[\u00E9\u20AC\U0001F600]");
  // The wide flag exchanges the roles of %s and %S, and of %c and %C.
  EXPECT_EQ(CodeSNPrintf(1200, 1, 65001, 1200, wide, 32, u"%s|%S|%c|%C", u"w", "n", u'\u3042', 'c'), 7);
  EXPECT_EQ(std::u16string(wide), u"w|n|\u3042|c");
  // UTF-16 and Shift-JIS arguments into a UTF-8 format.
  char utf8[32];
  // Narrow arguments are read as Shift-JIS (code 932), and each of the three characters becomes
  // three UTF-8 bytes, 9 in all.
  EXPECT_EQ(CodeSNPrintf(65001, 0, 932, 1200, utf8, 32, "%S%s%C", u"\u3042", "\x82\xA2", u'\u3046'), 9);
  EXPECT_STREQ(utf8, "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86");
  // UTF-8 into Shift-JIS; a character Shift-JIS lacks is left out.
  char sjis[32];
  // U+3042 becomes the two Shift-JIS bytes shown. U+0E01 has no Shift-JIS form, so nothing appears
  // between the brackets and the count is 4.
  EXPECT_EQ(CodeSNPrintf(932, 0, 65001, 1200, sjis, 32, "%s[%C]", "\xE3\x81\x82", u'\u0E01'), 4);
  EXPECT_STREQ(sjis, "\x82\xA0[]");
  // UTF-32 arguments; %c takes only the unit width of its encoding.
  EXPECT_EQ(CodeSNPrintf(65001, 0, 32765, 32766, utf8, 32, "%C%c", U'\U0001F600', 0x1E9), 6);
  EXPECT_STREQ(utf8, "\xF0\x9F\x98\x80\xC3\xA9");
}

TEST(FormatEncodings, WidthAndPrecisionCountUnitsOfTheFormat) {
  char utf8[32];
  // HIRAGANA A and I are three bytes each in UTF-8.
  EXPECT_EQ(CodeSNPrintf(65001, 0, 65001, 1200, utf8, 32, "%.3s|%5s", "\xE3\x81\x82\xE3\x81\x84",
                         "\xE3\x81\x82"), 9);
  EXPECT_STREQ(utf8, "\xE3\x81\x82|  \xE3\x81\x82");
  char16_t wide[32];
  // In a UTF-16 format the UTF-8 argument converts first, so U+3042 counts as one unit: %3s pads
  // two spaces and %.1s drops the z, so 3 + 1 + 1 = 5.
  EXPECT_EQ(CodeSNPrintf(1200, 0, 65001, 1200, wide, 32, u"%3s|%.1s", "\xE3\x81\x82", "\xE3\x81\x82z"), 5);
  EXPECT_EQ(std::u16string(wide), u"  \u3042|\u3042");
}

TEST(FormatEncodings, LiteralTextKeepsEveryCharacter) {
  char utf8[64];
  // Literal characters are copied whole: two bytes, the digit, then four bytes, seven in all.
  EXPECT_EQ(CodeSNPrintf(65001, 0, 65001, 1200, utf8, 64, "\xC3\xA9%d\xF0\x9F\x98\x80", 7), 7);
  EXPECT_STREQ(utf8, "\xC3\xA9" "7\xF0\x9F\x98\x80");
  char32_t utf32[16];
  // In code 32766 U+1F600, U+00E9 and the digit take one unit each.
  EXPECT_EQ(CodeSNPrintf(32766, 0, 65001, 1200, utf32, 16, U"\U0001F600%s%d", "\xC3\xA9", 3), 3);
  EXPECT_EQ(std::u32string(utf32), U"\U0001F600\u00E93");
  char16_t bigEndian[16];
  // The 1201 output is checked as raw unit values: two units are stored and the third unit is the
  // terminator.
  EXPECT_EQ(CodeSNPrintf(1201, 0, 65001, 1200, bigEndian, 16, u"\x6100\x2500\x6400", 5), 2);
  EXPECT_EQ(bigEndian[0], 0x6100);
  EXPECT_EQ(bigEndian[1], 0x3500);
  EXPECT_EQ(bigEndian[2], 0);
}

TEST(FormatLongFormat, FormatsPastTheStackCopy) {
  for (int code : {65001, 1200}) {
    // 3000 literal characters come before the directives, which still take their arguments in
    // order: 3000 + 2 + 3 = 3005.
    std::string ascii(3000, 'x');
    ascii += "%d%s";
    std::vector<unsigned char> format = Encode(ascii, code);
    std::vector<unsigned char> buffer(4000 * UnitSizeOf(code));
    int written = CodeSNPrintf(code, 0, kCharArgCode, kWideArgCode, buffer.data(), 4000, format.data(),
                               42, "end");
    ASSERT_EQ(written, 3005);
    EXPECT_EQ(Decode(buffer.data(), written, code), std::string(3000, 'x') + "42end");
  }
}

TEST(FormatSizeless, SPrintfAndVSPrintfWriteEverything) {
  char text[64];
  // No size is passed, so text must be big enough for the whole result, here six chars.
  EXPECT_EQ(CodeSPrintf(65001, 0, 65001, 1200, text, "%s-%03d", "id", 7), 6);
  EXPECT_STREQ(text, "id-007");
  // viaList forwards its variadic arguments as a va_list to CodeVSPrintf, between va_start and
  // va_end.
  auto viaList = [](char* out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int written = CodeVSPrintf(65001, 0, 65001, 1200, out, format, args);
    va_end(args);
    return written;
  };
  EXPECT_EQ(viaList(text, "%x/%s", 255, "ok"), 5);
  EXPECT_STREQ(text, "ff/ok");
}

TEST(FormatIntegers, AgreeWithTheCLibraryForOrdinaryValues) {
  std::mt19937_64 random(12345);
  const char* flagSets[] = {"", "-", "+", " ", "0", "-+", "+0", " 0", "-0"};
  const char conversions[] = {'d', 'i', 'u', 'x', 'X', 'o'};
  // 4000 random integer directives are compared with snprintf. Hex gets '#' one time in three, and
  // each directive may get a width of 0 to 24, a precision of 1 to 20 and ll.
  for (int trial = 0; trial < 4000; ++trial) {
    char conversion = conversions[random() % 6];
    std::string format = "%";
    format += flagSets[random() % 9];
    bool hexadecimal = conversion == 'x' || conversion == 'X';
    if (hexadecimal && random() % 3 == 0) format += '#';
    if (random() % 2) format += std::to_string(random() % 25);
    // The precision starts at 1, and zero values are replaced below, which avoids the zero cases
    // where the table expects other text than the C library.
    if (random() % 2) format += "." + std::to_string(1 + random() % 20);
    bool wide64 = random() % 2;
    if (wide64) format += "ll";
    format += conversion;
    // Shifting a random draw right by 0 to 62 bits spreads magnitudes over all bit lengths,
    // negative values included.
    long long value = static_cast<long long>(random()) >> (random() % 63);
    if (value == 0) value = 1;  // %#x and %.0d of zero differ from the C library on purpose
    char ours[128];
    char theirs[128];
    if (wide64) {
      CodeSNPrintf(65001, 0, 65001, 1200, ours, sizeof ours, format.c_str(), value);
      std::snprintf(theirs, sizeof theirs, format.c_str(), value);
    } else {
      // Without ll the value is cut to int, so both sides see the same 32-bit argument.
      CodeSNPrintf(65001, 0, 65001, 1200, ours, sizeof ours, format.c_str(), static_cast<int>(value));
      std::snprintf(theirs, sizeof theirs, format.c_str(), static_cast<int>(value));
    }
    ASSERT_STREQ(ours, theirs) << format << " of " << value;
  }
}

TEST(FormatStrings, AgreeWithTheCLibraryForOrdinaryValues) {
  std::mt19937 random(777);
  for (int trial = 0; trial < 2000; ++trial) {
    // Up to 11 printable ASCII characters, with optional left alignment, a width of 0 to 15 and a
    // precision of 0 to 13.
    std::string text(random() % 12, ' ');
    for (char& c : text) c = static_cast<char>(' ' + random() % 95);
    std::string format = random() % 2 ? "%-" : "%";
    if (random() % 2) format += std::to_string(random() % 16);
    if (random() % 2) format += "." + std::to_string(random() % 14);
    format += "s|";
    char ours[64];
    char theirs[64];
    CodeSNPrintf(65001, 0, 65001, 1200, ours, sizeof ours, format.c_str(), text.c_str());
    std::snprintf(theirs, sizeof theirs, format.c_str(), text.c_str());
    ASSERT_STREQ(ours, theirs) << format << " of '" << text << "'";
  }
}

TEST(UInt64ModTest, RemainderOfSixtyFourBits) {
  uint64_t value = 18446744073709551615ull;
  // 2^64 - 1 = 18446744073709551615 ends in 5 and its low 16 bits are all ones. The value pointed
  // to is left unchanged, and a zero divisor gives 0.
  EXPECT_EQ(UInt64Mod(&value, 10), 5u);
  EXPECT_EQ(UInt64Mod(&value, 0x10000), 0xFFFFu);
  EXPECT_EQ(value, 18446744073709551615ull);
  EXPECT_EQ(UInt64Mod(&value, 0), 0u);
}

// The current-code wrappers. The first one applies the system's default codes.
TEST(FormatWrappers, MbSNPrintfAppliesTheDefaultCodesFirst) {
  // SetCharCode in the next test changes the codes for the whole process, so this check means
  // something only while no char set has been chosen yet.
  if (CurrentCharCodeState.charSet != 0) GTEST_SKIP() << "codes were set earlier in this process";
  char text[16];
  // The first wrapper call sets a nonzero char code and 1200 (UTF-16) as the wide code.
  EXPECT_EQ(MbSNPrintf(text, sizeof text, "%s%d", "ab", 12), 4);
  EXPECT_STREQ(text, "ab12");
  EXPECT_NE(CurrentCharCodeState.charCode, 0);
  EXPECT_EQ(CurrentCharCodeState.wideCode, 1200);
}

TEST(FormatWrappers, FormatInTheCurrentCodes) {
  // Every later test in the process sees UTF-8 as the current char code.
  SetCharCode(65001);
  char narrow[32];
  // %s takes UTF-8 text and %S UTF-16 text in the current codes: 2 + 1 + 1 + 1 + 3 = 8 bytes.
  EXPECT_EQ(MbSNPrintf(narrow, sizeof narrow, "%s=%d %S", "\xC3\xA9", 5, u"\u3042"), 8);
  EXPECT_STREQ(narrow, "\xC3\xA9=5 \xE3\x81\x82");
  // The wrapper cuts at a 4-byte buffer the same way CodeSNPrintf does.
  EXPECT_EQ(MbSNPrintf(narrow, 4, "%d", 123456), 3);
  EXPECT_STREQ(narrow, "123");

  // Wide formatting: %s takes wide text and %S narrow text in the char code.
  char16_t wide[32];
  // "w" and U+3042 are 2 units, é is 1, -1 is 2, plus two bars: 7.
  EXPECT_EQ(WideSNPrintf(wide, 32, u"%s|%S|%d", u"w\u3042", "\xC3\xA9", -1), 7);
  EXPECT_EQ(std::u16string(wide), u"w\u3042|\u00E9|-1");
  EXPECT_EQ(WideSNPrintf(wide, 4, u"%d", 123456), 3);
  EXPECT_EQ(std::u16string(wide), u"123");
  // 12.25 is an exact half at one decimal, so it truncates to 12.2. Width 5 adds a space and %% a
  // percent sign, 6 units in all.
  EXPECT_EQ(WideSPrintf(wide, u"%5.1f%%", 12.25), 6);
  EXPECT_EQ(std::u16string(wide), u" 12.2%");

  // After the switch to Shift-JIS, %S in the wide format and in the narrow one converts between
  // the two bytes shown and U+3042.
  SetCharCode(932);
  EXPECT_EQ(WideSNPrintf(wide, 32, u"%S", "\x82\xA0"), 1);
  EXPECT_EQ(std::u16string(wide), u"\u3042");
  EXPECT_EQ(MbSNPrintf(narrow, sizeof narrow, "%S", u"\u3042"), 2);
  EXPECT_STREQ(narrow, "\x82\xA0");
}

}  // namespace
