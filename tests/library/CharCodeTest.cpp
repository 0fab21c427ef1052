/*
 * Checks conversion between the library's character encodings: whole strings through
 * CodeStrConvert, single codes through CodeCharConvert, reading and writing one character, unit
 * sizes, counting and indexing characters, and the defaults chosen from the platform's OEM code
 * page. Convert places guard bytes after a destination of exactly the given size, checks they
 * survive, and takes the written bytes as those before the first guard. Table-driven cases pair
 * source bytes, encodings and size with the expected return and bytes, and the round-trip test
 * walks every code of each code page through UTF-16 and back. The CharCodeDefaults fixture saves
 * and restores the global CurrentCharCodeState and the OEM code page entry of gApiTable so tests
 * can replace them.
 */
#include "CharCode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Windows/ApiTable.h"

namespace {

using ByteText = std::string;

// Written bytes are taken as those before the first 0xCC, so an expected output containing 0xCC
// would be cut short there.
constexpr unsigned char kGuard = 0xCC;

// sourceLength -1 reads the source up to its terminator, while a smaller value stops earlier;
// result is the return expected, and written the bytes expected before the first guard.
struct ConvertCase {
  const char* name;
  ByteText source;
  int sourceLength;
  CharEncoding from;
  size_t size;
  CharEncoding to;
  int result;
  ByteText written;
};

// Converts into a buffer of exactly `size` bytes followed by guard bytes.
int Convert(const ConvertCase& c, ByteText* written) {
  // Eight guard bytes past the given size catch a write that ignores it.
  std::vector<unsigned char> buffer(c.size + 8, kGuard);
  int result = CodeStrConvert(c.source.data(), c.sourceLength, c.from, buffer.data(), c.size, c.to);
  for (size_t i = c.size; i < buffer.size(); ++i) {
    EXPECT_EQ(buffer[i], kGuard) << "written past the size at " << i;
  }
  size_t end = 0;
  while (end < c.size && buffer[end] != kGuard) ++end;
  written->assign(reinterpret_cast<const char*>(buffer.data()), end);
  return result;
}

// Keeps embedded zero bytes, which the const char* constructor of std::string would stop at.
ByteText B(const char* bytes, size_t count) { return ByteText(bytes, count); }

// result counts bytes written including the terminator: "ab\0" into 2 bytes gives "a\0" and 2, and
// UTF-16 into 5 bytes fits only two whole units, so 4. An unsupported source writes just a
// terminator, an unsupported destination writes nothing and returns 0, and both unsupported give
// -1.
TEST(CharCode, StringConversions) {
  // Decoding rules the table fixes: invalid UTF-8 ends the text with a terminator instead of being
  // skipped, a lone UTF-16 trail unit is skipped, a lead unit joins whatever unit follows, and a
  // character the destination cannot hold is usually left out while later ones continue, as in
  // "not held by sjis".
  const ConvertCase cases[] = {
      {"same encoding fits", B("ab\0", 3), -1, 932, 3, 932, 3, B("ab\0", 3)},
      {"same encoding cut", B("ab\0", 3), -1, 932, 2, 932, 2, B("a\0", 2)},
      {"same encoding no room", B("ab\0", 3), -1, 932, 0, 932, 0, ""},
      {"same encoding odd size", B("a\0b\0c\0\0\0", 8), -1, 1200, 5, 1200, 4, B("a\0\0\0", 4)},
      {"same encoding length", B("abc\0", 4), 2, 65001, 8, 65001, 3, B("ab\0", 3)},
      {"same unsupported", B("ab\0", 3), -1, 1234, 8, 1234, -1, ""},
      {"sjis to utf16", B("\x82\xA0\0", 3), -1, 932, 8, 1200, 4, B("\x42\x30\0\0", 4)},
      {"utf8 four bytes to pair", B("\xF0\x9F\x98\x80\0", 5), -1, 65001, 8, 1200, 6,
       B("\x3D\xD8\x00\xDE\0\0", 6)},
      {"pair to utf8", B("\x3D\xD8\x00\xDE\0\0", 6), -1, 1200, 8, 65001, 5,
       B("\xF0\x9F\x98\x80\0", 5)},
      {"pair big endian", B("\xD8\x3D\xDE\x00\0\0", 6), -1, 1201, 8, 32766, 8,
       B("\x00\xF6\x01\x00\0\0\0\0", 8)},
      {"lone trail unit has no utf8 form", B("\x00\xDCz\0\0\0", 6), -1, 1200, 8, 65001, 2,
       B("z\0", 2)},
      {"lead unit takes any next", B("\x00\xD8\x41\x00\0\0", 6), -1, 1200, 8, 65001, 5,
       B("\xF0\x90\x81\x81\0", 5)},
      {"lead unit before terminator", B("a\0\x00\xD8\0\0", 6), -1, 1200, 8, 65001, 2, B("a\0", 2)},
      {"lead unit cut by length", B("a\0\x00\xD8\x41\0\0\0", 8), 2, 1200, 8, 65001, 2,
       B("a\0", 2)},
      {"five-byte form", B("\xF8\x88\x80\x80\x80\0", 6), -1, 65001, 8, 32766, 8,
       B("\x00\x00\x20\x00\0\0\0\0", 8)},
      {"six-byte form", B("\xFD\xBF\xBF\xBF\xBF\xBF\0", 7), -1, 65001, 8, 32767, 8,
       B("\x7F\xFF\xFF\xFF\0\0\0\0", 8)},
      {"largest utf8 out", B("\xFF\xFF\xFF\x7F\0\0\0\0", 8), -1, 32766, 8, 65001, 7,
       B("\xFD\xBF\xBF\xBF\xBF\xBF\0", 7)},
      {"bit 31 dropped", B("\x00\x00\x00\x80\x41\0\0\0\0\0\0\0", 12), -1, 32766, 8, 65001, 2,
       B("A\0", 2)},
      {"above utf16 dropped", B("\xF8\x88\x80\x80\x80z\0", 7), -1, 65001, 8, 1200, 4,
       B("z\0\0\0", 4)},
      // Not UTF-8: an overlong form, a surrogate, a byte that is no
      // continuation. Each ends the text, so "../" is never read from them.
      {"overlong ends text", B("a\xC1\x81z\0", 5), -1, 65001, 8, 1200, 4, B("a\0\0\0", 4)},
      {"overlong dots and slash", B("\xC0\xAE\xC0\xAE\xC0\xAFx\0", 8), -1, 65001, 8, 1200, 2,
       B("\0\0", 2)},
      {"overlong three bytes", B("a\xE0\x80\xAF\0", 5), -1, 65001, 8, 32766, 8,
       B("a\0\0\0\0\0\0\0", 8)},
      {"overlong five bytes", B("a\xF8\x80\x80\x80\xAF\0", 7), -1, 65001, 8, 32766, 8,
       B("a\0\0\0\0\0\0\0", 8)},
      {"surrogate ends text", B("a\xED\xA0\x80z\0", 6), -1, 65001, 8, 1200, 4, B("a\0\0\0", 4)},
      {"no continuation ends text", B("a\xC3/z\0", 5), -1, 65001, 8, 32765, 2, B("a\0", 2)},
      {"fast path stops at overlong", B("abcdefgh\xC0\xAFijklmnop\0", 19), -1, 65001, 64, 1200,
       18, B("a\0b\0c\0d\0e\0f\0g\0h\0\0\0", 18)},
      {"undecodable ends text", B("a\x80z\0", 4), -1, 65001, 8, 1200, 4, B("a\0\0\0", 4)},
      {"utf8 cut by terminator", B("a\xE3\x81\0", 4), -1, 65001, 8, 1200, 4, B("a\0\0\0", 4)},
      {"utf8 cut by length", B("a\xE3\x81\x82\0", 5), 3, 65001, 8, 1200, 4, B("a\0\0\0", 4)},
      {"sjis lead without trail", B("a\x82\0", 3), -1, 932, 8, 65001, 2, B("a\0", 2)},
      {"sjis unmapped written as zero", B("a\x85\x40z\0", 5), -1, 932, 8, 65001, 4,
       B("a\0z\0", 4)},
      {"sjis unmapped dropped generally", B("a\x85\x40z\0", 5), -1, 932, 8, 936, 3,
       B("az\0", 3)},
      {"utf16 room", B("abc\0", 4), -1, 65001, 5, 1200, 4, B("a\0\0\0", 4)},
      {"utf32 odd size", B("abc\0", 4), -1, 65001, 7, 32766, 4, B("\0\0\0\0", 4)},
      {"too long skipped", B("a\xE3\x81\x82z\0", 6), -1, 65001, 3, 932, 3, B("az\0", 3)},
      {"not held by sjis", B("a\xC3\xA9z\0", 5), -1, 65001, 8, 932, 3, B("az\0", 3)},
      {"not held by ascii", B("\x01\x00\x00\xE9\0\0", 6), -1, 1201, 8, 32765, 2, B("\xE9\0", 2)},
      {"ascii to utf8", B("\xE9\0", 2), -1, 32765, 8, 65001, 3, B("\xC3\xA9\0", 3)},
      {"not held by 1252", B("a\xE3\x81\x82\0", 5), -1, 65001, 8, 1252, 2, B("a\0", 2)},
      {"general stops at first misfit", B("\xC3\xA9z\0", 4), -1, 65001, 2, 936, 1, B("\0", 1)},
      {"euro decodes twice", B("\xA4\x80\0", 3), -1, 32764, 16, 65001, 7,
       B("\xE2\x82\xAC\xE2\x82\xAC\0", 7)},
      {"euro and currency sign", B("\xE2\x82\xAC\xC2\xA4\0", 6), -1, 65001, 8, 32764, 3,
       B("\xA4\xA4\0", 3)},
      {"euro in 1252", B("\xE2\x82\xAC\0", 4), -1, 65001, 8, 1252, 2, B("\x80\0", 2)},
      {"gbk", B("\xD6\xD0\0", 3), -1, 936, 8, 65001, 4, B("\xE4\xB8\xAD\0", 4)},
      {"uhc", B("\xEA\xB0\x80\0", 4), -1, 65001, 8, 949, 3, B("\xB0\xA1\0", 3)},
      {"big5", B("\xA4\xA4\0", 3), -1, 950, 8, 1201, 4, B("\x4E\x2D\0\0", 4)},
      {"gbk to sjis", B("\xA4\xA2\0", 3), -1, 936, 8, 932, 3, B("\x82\xA0\0", 3)},
      {"unsupported source", B("ab\0", 3), -1, 1234, 8, 1200, 2, B("\0\0", 2)},
      {"unsupported destination", B("ab\0", 3), -1, 932, 8, 1234, 0, ""},
  };
  // SCOPED_TRACE puts the case name on every failure inside the loop.
  for (const ConvertCase& c : cases) {
    SCOPED_TRACE(c.name);
    ByteText written;
    EXPECT_EQ(Convert(c, &written), c.result);
    EXPECT_EQ(written, c.written);
  }
}

TEST(CharCode, NullDestinationGivesFullSize) {
  const char* utf8 = "a\xE3\x81\x82\xF0\x9F\x98\x80";
  // With no destination the size is ignored and the full size comes back, terminator included: one
  // ASCII byte, a three-byte and a four-byte UTF-8 sequence take 2 + 2 + 4 bytes in UTF-16 plus a
  // 2-byte terminator.
  EXPECT_EQ(CodeStrConvert(utf8, -1, 65001, nullptr, 1, 1200), 2 + 2 + 4 + 2);
  // 932 has no form for the four-byte character, so it is left out: 1 + 2 bytes plus terminator.
  EXPECT_EQ(CodeStrConvert(utf8, -1, 65001, nullptr, 0, 932), 1 + 2 + 1);
  EXPECT_EQ(CodeStrConvert(utf8, -1, 65001, nullptr, 0, 65001), 9);
  EXPECT_EQ(CodeStrConvert(utf8, -1, 65001, nullptr, 0, 936), 1 + 2 + 1);
}

// A code with no mapping, or an unsupported encoding, gives 0; converting between the same
// encoding returns the code unchanged, even for 1234.
TEST(CharCode, CharacterConversions) {
  struct Case {
    uint32_t code;
    CharEncoding from, to;
    uint32_t expected;
  } cases[] = {
      {0xE9, 932, 32765, 0xE9},      {0x3042, 1200, 32765, 0},   {0x12345678, 32765, 65001, 0x12345678},
      {0x12345678, 1234, 1234, 0x12345678},  {0x41, 1234, 1200, 0}, {0x82A0, 932, 65001, 0x3042},
      {0x3042, 65001, 932, 0x82A0},  {0x1F600, 65001, 932, 0},   {0x1F600, 32766, 1201, 0x1F600},
      {0x82A0, 932, 936, 0xA4A2},    {0x82A0, 932, 1234, 0},     {0xA4, 32764, 1200, 0x20AC},
      {0x80, 32764, 1200, 0x20AC},   {0x20AC, 1200, 32764, 0xA4}, {0xA4, 1200, 32764, 0xA4},
      {0x20AC, 1200, 1252, 0x80},    {0xE9, 1252, 32764, 0xE9},
      // several codes for one character: the highest wins
      {0x2170, 1200, 932, 0xFA40},   {0xFFE2, 1200, 932, 0xFA54}, {0xEEEF, 932, 1200, 0x2170},
      {0x2550, 1200, 950, 0xF9F9},   {0xA2A4, 950, 1200, 0x2550},
      // the platform's private-use and single-byte mappings, both ways
      {0xAAA1, 936, 1200, 0xE000},   {0xE000, 1200, 936, 0xAAA1}, {0xA2AB, 936, 65001, 0xE766},
      {0xE4C6, 65001, 936, 0xA140},  {0xF8F5, 1200, 936, 0xFF},   {0xC9A1, 949, 1200, 0xE000},
      {0xE000, 1200, 949, 0xC9A1},   {0xF8F7, 1200, 949, 0xFF},   {0x80, 949, 1200, 0x80},
      {0x8140, 950, 1200, 0xEEB8},   {0xEEB8, 1200, 950, 0x8140}, {0xF6B1, 1200, 950, 0xC6A1},
      {0xFF, 950, 1200, 0xF8F8},     {0xE000, 1200, 950, 0xFA40}, {0xAAA1, 936, 949, 0xC9A1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CodeCharConvert(c.code, c.from, c.to), c.expected)
        << std::hex << c.code << " " << std::dec << c.from << " -> " << c.to;
  }
}

// Each string's count includes its own terminator byte. bytes is what was consumed, units what is
// added to the counter, and charBytes what CodeCharBytes reports; a UTF-16 pair is 4 bytes but 2
// units, a four-byte-unit character 1 unit.
TEST(CharCode, ReadAndWriteOneCharacter) {
  struct ReadCase {
    ByteText text;
    CharEncoding encoding;
    uint32_t code;
    int bytes;
    int units;
    int charBytes;
  } reads[] = {
      {B("\x82\xA0", 3), 932, 0x82A0, 2, 2, 2},
      {B("\xA1", 2), 932, 0xA1, 1, 1, 1},
      {B("\x82", 2), 932, 0, 0, 0, 1},  // lead byte before the terminator
      {B("\x81\x40", 3), 936, 0x8140, 2, 2, 2},
      {B("\xE9", 2), 1252, 0xE9, 1, 1, 1},
      {B("", 1), 65001, 0, 1, 1, 1},
      {B("\xFC\x84\x80\x80\x80\x80", 7), 65001, 0x4000000, 6, 6, 6},
      {B("\xBF", 2), 65001, 0, 0, 0, -1},
      {B("\x3D\xD8\x00\xDE\0", 6), 1200, 0x1F600, 4, 2, 4},
      {B("\xD8\x3D\xDE\x00\0", 6), 1201, 0x1F600, 4, 2, 4},
      {B("\x00\xD8\0\0", 4), 1200, 0, 0, 0, 2},
      {B("\0\0", 2), 1201, 0, 2, 1, 2},
      {B("\xFF\xFF\xFF\xFF\0\0\0", 8), 32766, 0xFFFFFFFF, 4, 1, 4},
      {B("\x00\x01\x02\x03\0\0\0", 8), 32767, 0x00010203, 4, 1, 4},
      {B("a", 2), 1234, 0, 0, 0, -1},
  };
  for (const ReadCase& c : reads) {
    SCOPED_TRACE(testing::Message() << c.encoding << " " << c.text);
    int bytes = -1;
    // The counter starts at 10 to show it is increased by the units read, not set.
    int counter = 10;
    EXPECT_EQ(CodeReadCharCounted(c.text.data(), c.encoding, &bytes, &counter), c.code);
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(counter, 10 + c.units);
    EXPECT_EQ(CodeReadChar(c.text.data(), c.encoding, nullptr), c.code);
    // A failed read gives code 0 and 0 bytes, yet CodeCharBytes still reports a lead byte's
    // length, and -1 for a stray continuation byte or an unsupported encoding.
    EXPECT_EQ(CodeCharBytes(c.encoding, c.text.data()), c.charBytes);
    EXPECT_EQ(CodeCharBytesAt(c.text.data(), c.encoding), c.charBytes);
  }

  // 1252 writes the low byte of any code, UTF-8 goes up to six-byte forms with none for
  // 0x80000000, and UTF-16 writes a lone trail unit as it is but nothing above 0x10FFFF.
  struct WriteCase {
    uint32_t code;
    CharEncoding encoding;
    ByteText bytes;  // empty: cannot be written
  } writes[] = {
      {0x82A0, 932, B("\x82\xA0", 2)},   {0x41, 949, "A"},         {0x1234E9, 1252, "\xE9"},
      {0x7FF, 65001, "\xDF\xBF"},        {0xFFFF, 65001, "\xEF\xBF\xBF"},
      {0x1FFFFF, 65001, "\xF7\xBF\xBF\xBF"}, {0x200000, 65001, "\xF8\x88\x80\x80\x80"},
      {0x3FFFFFF, 65001, "\xFB\xBF\xBF\xBF\xBF"}, {0x4000000, 65001, "\xFC\x84\x80\x80\x80\x80"},
      {0x80000000, 65001, ""},           {0x1F600, 1200, B("\x3D\xD8\x00\xDE", 4)},
      {0xDC00, 1201, B("\xDC\x00", 2)},  {0x110000, 1200, ""},
      {0x41, 32767, B("\0\0\0A", 4)},    {0x41, 1234, ""},
  };
  for (const WriteCase& c : writes) {
    SCOPED_TRACE(testing::Message() << std::hex << c.code << " " << std::dec << c.encoding);
    int size = static_cast<int>(c.bytes.size());
    char out[8] = {};
    // With no buffer CodeWriteChar only reports the size needed.
    EXPECT_EQ(CodeWriteChar(c.code, c.encoding, nullptr, 8), size);
    EXPECT_EQ(CodeWriteCharUnbounded(c.code, c.encoding, out), size);
    EXPECT_EQ(ByteText(out, size), c.bytes);
    if (size > 0) {
      char tight[8];
      std::memset(tight, 'x', sizeof(tight));
      // One byte short, nothing is written and 0 comes back; the 'x' fill shows the first byte
      // untouched.
      EXPECT_EQ(CodeWriteChar(c.code, c.encoding, tight, size - 1), 0);
      EXPECT_EQ(tight[0], 'x');
    }
  }
}

// Unit sizes are in bytes; encodings outside the supported set give -1.
TEST(CharCode, UnitSizes) {
  for (CharEncoding e : {932, 936, 949, 950, 1252, 32764, 32765, 65001}) EXPECT_EQ(CodeUnitSize(e), 1);
  for (CharEncoding e : {1200, 1201}) EXPECT_EQ(CodeUnitSize(e), 2);
  for (CharEncoding e : {32766, 32767}) EXPECT_EQ(CodeUnitSize(e), 4);
  for (CharEncoding e : {0, 437, 1234, 65000}) EXPECT_EQ(CodeUnitSize(e), -1);
}

TEST(CharCode, CharacterCountsPointersAndArrays) {
  const char* text = "a\xE3\x81\x82\xF0\x9F\x98\x80";
  // Counting stops at an undecodable byte, so "ab\x80z" counts 2.
  EXPECT_EQ(CodeStrCharCount(text, 65001), 3);
  EXPECT_EQ(CodeStrCharCount("ab\x80z", 65001), 2);
  // Index 2 points past the one-byte and three-byte characters; the index equal to the count
  // points at the terminator, and anything beyond, or past an undecodable byte, gives null.
  EXPECT_EQ(CodeStrCharPtr(text, 65001, 2), text + 4);
  EXPECT_EQ(CodeStrCharPtr(text, 65001, 3), text + 8);
  EXPECT_EQ(CodeStrCharPtr(text, 65001, 4), nullptr);
  EXPECT_EQ(CodeStrCharPtr("a\x80", 65001, 1), nullptr);

  int32_t codes[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  // Each of the three characters and the terminator take four bytes, 16 in all; codes[4] keeps its
  // -1.
  EXPECT_EQ(CodeStrToCodeArray(text, 65001, nullptr), 16);
  EXPECT_EQ(CodeStrToCodeArray(text, 65001, codes), 16);
  EXPECT_EQ(codes[0], 'a');
  EXPECT_EQ(codes[1], 0x3042);
  EXPECT_EQ(codes[2], 0x1F600);
  EXPECT_EQ(codes[3], 0);
  EXPECT_EQ(codes[4], -1);
  // An undecodable byte ends the array.
  EXPECT_EQ(CodeStrToCodeArray("\x82\xA0z\x82", 932, codes), 12);
  // codes[2] is the terminator, written where the trailing lead byte stood.
  EXPECT_EQ(codes[0], 0x82A0);
  EXPECT_EQ(codes[2], 0);
}

// Every code of each code page goes to UTF-16 and back; where several codes
// share a character, the way back gives the highest of them.
TEST(CharCode, CodePageRoundTrips) {
  for (CharEncoding page : {932, 936, 949, 950, 1252, 32764}) {
    SCOPED_TRACE(page);
    // Codes rise through the loop, so each unit ends up mapped to the highest code giving it.
    std::map<uint32_t, uint32_t> highest;
    std::vector<std::pair<uint32_t, uint32_t>> mapped;
    for (uint32_t code = 1; code < 65536; ++code) {
      uint32_t unit = CodeCharConvert(code, page, 1200);
      if (unit == 0) continue;
      mapped.emplace_back(code, unit);
      highest[unit] = code;
    }
    // Lower bounds on the mapped count keep an empty or broken table from passing.
    EXPECT_GT(mapped.size(), page == 1252 || page == 32764 ? 250u : 8000u);
    int failures = 0;
    for (auto [code, unit] : mapped) {
      // In these pages every byte from 0x80 is a lead byte, so the table's
      // single-byte entries there are not characters of a string.
      bool leadOnly = (page == 936 || page == 949 || page == 950) && code >= 0x80 && code <= 0xFF;
      if (leadOnly) continue;
      char text[3] = {};
      // Codes above 255 go in as two bytes, high byte first.
      int length = code > 255 ? 2 : 1;
      text[0] = static_cast<char>(length == 2 ? code >> 8 : code);
      text[1] = static_cast<char>(length == 2 ? code & 0xFF : 0);
      char16_t wide[4] = {};
      char back[4] = {};
      int wideSize = CodeStrConvert(text, -1, page, wide, sizeof(wide), 1200);
      int backSize = CodeStrConvert(wide, -1, 1200, back, sizeof(back), page);
      uint32_t expected = highest[unit];
      // A back size of 3 means two bytes plus terminator.
      uint32_t got = backSize == 3 ? (uint8_t(back[0]) << 8 | uint8_t(back[1])) : uint8_t(back[0]);
      if (wideSize != 4 || wide[0] != unit || got != expected) {
        // Only the first four failures are printed; the count still catches the rest.
        if (++failures < 5) ADD_FAILURE() << std::hex << code << " -> " << uint32_t{wide[0]} << " -> " << got;
      }
    }
    EXPECT_EQ(failures, 0);
  }
}

// Saves the global charset state and the OEM code page entry of gApiTable, zeroes the state so
// defaults are worked out again, and restores both afterwards.
class CharCodeDefaults : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = CurrentCharCodeState;
    CurrentCharCodeState = {};
    EnsureApiTableLoaded();
    savedGetOEMCP_ = gApiTable.GetOEMCP;
  }
  void TearDown() override {
    gApiTable.GetOEMCP = savedGetOEMCP_;
    CurrentCharCodeState = saved_;
  }
  // Static, because the plain function pointer put in gApiTable cannot carry state.
  static platform::UINT oemCodePage;
  static platform::UINT FakeGetOEMCP() { return oemCodePage; }

 private:
  CharCodeState saved_{};
  decltype(gApiTable.GetOEMCP) savedGetOEMCP_ = nullptr;
};
platform::UINT CharCodeDefaults::oemCodePage = 0;

// OEM pages outside the supported set, such as 437 and 65001, fall back to 932 with charset 1; the
// wide code is 1200 in each case.
TEST_F(CharCodeDefaults, TakenFromTheOemCodePage) {
  struct Case {
    platform::UINT oem;
    CharEncoding charCode;
    int charSet;
  } cases[] = {
      {437, 932, 1}, {932, 932, 1}, {949, 949, 2}, {950, 950, 3},
      {936, 936, 4}, {1252, 1252, 5}, {32764, 32764, 6}, {65001, 932, 1},
  };
  gApiTable.GetOEMCP = &FakeGetOEMCP;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.oem);
    CurrentCharCodeState = {};
    oemCodePage = c.oem;
    EXPECT_EQ(GetCurrentCharCode(), c.charCode);
    EXPECT_EQ(GetCurrentCharSet(), c.charSet);
    EXPECT_EQ(GetCurrentWideCode(), 1200);
    // Once the charset is set, nothing changes.
    oemCodePage = 949;
    InitDefaultCodes();
    EXPECT_EQ(GetCurrentCharCode(), c.charCode);
  }
}

TEST_F(CharCodeDefaults, SetCharCode) {
  // Setting 1200 gives charset 1 and wide code 1200; 65001 gives charset 7, and the unsupported
  // 1234 is stored as it is with charset 7 too.
  EXPECT_EQ(SetCharCode(1200), 0);
  EXPECT_EQ(CurrentCharCodeState.charCode, 1200);
  EXPECT_EQ(GetCurrentCharSet(), 1);
  EXPECT_EQ(CurrentCharCodeState.wideCode, 1200);
  SetCharCode(65001);
  EXPECT_EQ(GetCurrentCharSet(), 7);
  SetCharCode(1234);
  EXPECT_EQ(CurrentCharCodeState.charCode, 1234);
  EXPECT_EQ(GetCurrentCharSet(), 7);
  // The runtime's early switch to UTF-8 survives the library's start.
  InitDefaultCodes();
  EXPECT_EQ(GetCurrentCharCode(), 1234);
}

}  // namespace
