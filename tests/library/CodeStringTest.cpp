/*
 * Tests an encoding-parameterised string library and the wide current-directory wrappers with
 * table-driven gtest cases. The library covers copying, appending, length, comparing, searching,
 * case change, and number parsing and writing. Each case fills a Buffer with a marker byte, makes
 * one call, and checks two things: the bytes written, and that every byte after them still holds
 * the marker. The encoding argument is a numeric code page, and the unknown page 12345 must make
 * every function do nothing. The CurrentDirectory fixture keeps the starting directory and a
 * per-process temporary folder, and puts both back after each test.
 */
#include "CodeString.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Memory.h"
#include "Windows/ApiTable.h"

namespace {

// Every byte the functions are expected to write here is a letter, a digit or zero, so none of
// them can be mistaken for this marker.
constexpr unsigned char Fill = 0xCC;

// A buffer prefilled with a marker byte, so writes past the expected end show.
struct Buffer {
  // Thirty-two bytes hold every expected output with room left over, so an overrun past the
  // expected end lands on marker bytes that untouchedFrom then reports.
  std::vector<unsigned char> bytes = std::vector<unsigned char>(32, Fill);
  unsigned char* data() { return bytes.data(); }
  // The count must not exceed the buffer's 32 bytes; the iterator arithmetic is not checked.
  std::vector<unsigned char> head(size_t count) const {
    return {bytes.begin(), bytes.begin() + count};
  }
  // An offset of 0 checks the whole buffer; an offset at or past the end gives true.
  bool untouchedFrom(size_t offset) const {
    for (size_t index = offset; index < bytes.size(); ++index) {
      if (bytes[index] != Fill) return false;
    }
    return true;
  }
};

using Bytes = std::vector<unsigned char>;

// The text's UTF-16LE bytes with the terminator.
Bytes Utf16(std::u16string_view text) {
  Bytes bytes;
  for (char16_t unit : text) {
    // The low byte comes first, so u'a' (0x0061) becomes 0x61 then 0x00.
    bytes.push_back(static_cast<unsigned char>(unit & 0xFF));
    bytes.push_back(static_cast<unsigned char>(unit >> 8));
  }
  // One zero unit of two bytes, so Utf16(u"abc") is eight bytes long.
  bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

TEST(CodeStringCopy, BoundedCopiesStopAtTheirSize) {
  struct Case {
    const char* name;
    CharEncoding encoding;
    Bytes source;  // terminated
    size_t size;
    Bytes expected;  // the bytes written; everything after stays untouched
  };
  // The size is in bytes, and only whole units fit in it. In "utf16 odd size", 5 bytes hold two
  // 2-byte units: 'a' and the terminator, with the fifth byte left alone. In "utf32 one unit", 7
  // bytes hold one 4-byte unit, which is spent on the terminator. A size smaller than one unit
  // writes nothing at all, not even a terminator.
  const Case cases[] = {
      {"one-byte cut to size", 932, {'a', 'b', 'c', 'd', 'e', 'f', 0}, 4, {'a', 'b', 'c', 0}},
      {"short source", 932, {'a', 0}, 4, {'a', 0}},
      {"utf16 cut", 1200, Utf16(u"abc"), 4, {'a', 0, 0, 0}},
      {"utf16 odd size", 1200, Utf16(u"abc"), 5, {'a', 0, 0, 0}},
      {"utf32 one unit", 32766, {'x', 0, 0, 0, 0, 0, 0, 0}, 7, {0, 0, 0, 0}},
      {"size of one unit", 932, {'a', 0}, 1, {0}},
      {"size below a unit", 1200, Utf16(u"a"), 1, {}},
      {"size zero", 932, {'a', 0}, 0, {}},
  };
  for (const Case& test : cases) {
    Buffer buffer;
    CodeStrCpyS(test.encoding, buffer.data(), test.size, test.source.data());
    EXPECT_EQ(buffer.head(test.expected.size()), test.expected) << test.name;
    EXPECT_TRUE(buffer.untouchedFrom(test.expected.size())) << test.name;
  }
}

TEST(CodeStringCopy, CountedCopiesPadOrLeaveUnterminated) {
  struct Case {
    const char* name;
    CharEncoding encoding;
    Bytes source;
    size_t size;  // 0: the unbounded CodeStrNCpy
    int count;
    Bytes expected;
  };
  // The unbounded form works like strncpy, in units. It pads with zero units up to the count, and
  // it writes no terminator when the source fills the count. A zero or negative count writes
  // nothing. The sized form first lowers the count to the whole units that fit in the size. For
  // example, 5 bytes in UTF-16 give 2 units, so "abcd" yields 'a','b' with no terminator.
  const Case cases[] = {
      {"pads with zero units", 932, {'a', 'b', 0}, 0, 5, {'a', 'b', 0, 0, 0}},
      {"full count has no terminator", 932, {'a', 'b', 'c', 'd', 'e', 'f', 0}, 0, 3,
       {'a', 'b', 'c'}},
      {"utf16 pads", 1200, Utf16(u"a"), 0, 2, {'a', 0, 0, 0}},
      {"count zero", 932, {'a', 0}, 0, 0, {}},
      {"negative count", 932, {'a', 0}, 0, -4, {}},
      {"sized: count lowered to the size", 932, {'a', 'b', 'c', 'd', 0}, 3, 10, {'a', 'b', 'c'}},
      {"sized: utf16 odd size", 1200, Utf16(u"abcd"), 5, 10, {'a', 0, 'b', 0}},
      {"sized: size below a unit", 1200, Utf16(u"ab"), 1, 10, {}},
  };
  for (const Case& test : cases) {
    Buffer buffer;
    // A size of 0 in a case selects the unbounded call, so no sized case can test a size of zero.
    if (test.size == 0) {
      CodeStrNCpy(test.encoding, buffer.data(), test.source.data(), test.count);
    } else {
      CodeStrNCpyS(test.encoding, buffer.data(), test.size, test.source.data(), test.count);
    }
    EXPECT_EQ(buffer.head(test.expected.size()), test.expected) << test.name;
    EXPECT_TRUE(buffer.untouchedFrom(test.expected.size())) << test.name;
  }
}

TEST(CodeStringCopy, AppendsWithinTheBuffer) {
  struct Case {
    const char* name;
    Bytes start;  // the buffer's first bytes
    size_t size;
    Bytes expected;
  };
  // The size is the whole buffer in bytes, and appending stops so that the terminator still fits.
  // For example, "a" plus "xyz" in 4 bytes leaves room for two letters and the zero. Nothing is
  // written when the text already fills size - 1, or when no terminator lies within size.
  const Case cases[] = {
      {"appends and cuts", {'a', 0}, 4, {'a', 'x', 'y', 0}},
      {"text fills size - 1: nothing", {'a', 'b', 'c', 0}, 4, {'a', 'b', 'c', 0}},
      {"room for one more", {'a', 'b', 0}, 4, {'a', 'b', 'x', 0}},
      {"unterminated within size: nothing", {'a', 'b', 'c', 'd'}, 4, {'a', 'b', 'c', 'd'}},
  };
  const unsigned char source[] = {'x', 'y', 'z', 0};
  for (const Case& test : cases) {
    Buffer buffer;
    // Only the start bytes are copied, so the "unterminated" case really has no zero within its 4
    // bytes; the marker follows them.
    std::memcpy(buffer.data(), test.start.data(), test.start.size());
    CodeStrCatS(932, buffer.data(), test.size, source);
    EXPECT_EQ(buffer.head(test.expected.size()), test.expected) << test.name;
    EXPECT_TRUE(buffer.untouchedFrom(test.expected.size())) << test.name;
  }

  // The unbounded append and copy trust the destination: 8 units hold "abcd" and its terminator.
  char16_t wide[8] = u"ab";
  CodeStrCat(1200, wide, u"cd");
  EXPECT_EQ(std::u16string(wide), u"abcd");
  char16_t copy[8];
  CodeStrCpy(1200, copy, wide);
  EXPECT_EQ(std::u16string(copy), u"abcd");
  EXPECT_EQ(CodeStrLen(1200, copy), 4);
  // The three bytes give 3, so the length is counted in code units, not characters.
  EXPECT_EQ(CodeStrLen(65001, "\xE3\x81\x82"), 3);
  const uint32_t utf32[] = {0x1F600, 'a', 0};
  // Units are 32 bits wide, so a value above 0xFFFF still counts as one unit.
  EXPECT_EQ(CodeStrLen(32767, utf32), 2);
}

TEST(CodeStringCompare, UnitComparisons) {
  struct Case {
    const char* a;
    const char* b;
    int count;  // -1: CodeStrCmp
    int expected;
  };
  // Results are exactly -1, 0 or 1. A proper prefix orders first. A count of 0 compares nothing,
  // and a count past both terminators stops at the terminators.
  const Case cases[] = {
      {"abc", "abc", -1, 0},   {"abc", "abd", -1, -1}, {"abd", "abc", -1, 1},
      {"ab", "abc", -1, -1},   {"abc", "ab", -1, 1},   {"", "", -1, 0},
      {"\x80", "a", -1, 1},  // units compare unsigned
      {"abX", "abY", 2, 0},    {"abX", "abY", 3, -1},  {"ab", "ab", 10, 0},
      {"x", "y", 0, 0},
  };
  for (const Case& test : cases) {
    int result = test.count < 0 ? CodeStrCmp(932, test.a, test.b)
                                : CodeStrNCmp(932, test.a, test.b, test.count);
    EXPECT_EQ(result, test.expected) << test.a << " / " << test.b << " / " << test.count;
  }
  // The 16-bit unit 0xFF00 orders above 'a', which is 0x61.
  EXPECT_EQ(CodeStrCmp(1200, u"\xFF00", u"a"), 1);
  // The narrow text is read one byte per unit against the wide text.
  EXPECT_EQ(CodeStrCmpAscii(1200, u"Game", "Game"), 0);
  EXPECT_EQ(CodeStrCmpAscii(1200, u"Gam", "Game"), -1);
  EXPECT_EQ(CodeStrCmpAscii(1200, u"Gamf", "Game"), 1);
  EXPECT_EQ(CodeStrCmpAscii(1200, u"\x00E9", "\xE9"), 0);  // the byte read unsigned
}

TEST(CodeStringCompare, CaseFoldingComparison) {
  struct Case {
    CharEncoding encoding;
    const char* a;
    const char* b;
    int expected;
  };
  // Only ASCII letters are folded. Other characters are compared whole, so in UTF-8 a multibyte
  // character is compared against a whole character rather than byte by byte.
  const Case cases[] = {
      {932, "abc", "ABD", -1},
      {932, "abc", "ABC", 0},
      {932, "ABC", "abc", 0},
      {932, "ab", "ABC", -1},
      {932, "[", "a", 1},  // 'a' folds to 'A', which orders before '['
      {65001, "\xC3\xA9", "z", 1},     // the longer character of a
      {65001, "z", "\xC3\xA9", -1},
      {65001, "\xC3\xA9", "\xC3\xA9", 0},
      {65001, "\xC3\xA9", "\xC3\x89", 1},  // no Latin-1 folding
      {65001, "\xC1\x81", "a", -1},        // an overlong 'A' is no character: a ends there
      {932, "\x83\x61", "\x83\x41", 1},    // trail bytes are not letters
  };
  for (const Case& test : cases) {
    EXPECT_EQ(CodeStrICmp(test.encoding, test.a, test.b), test.expected)
        << test.encoding << ": " << test.a << " / " << test.b;
  }
  EXPECT_EQ(CodeStrICmp(1200, u"Data\\Map", u"DATA\\MAP"), 0);
  // Units are stored high byte first. The second text's last zero unit comes from its literal's
  // own terminator following the trailing "\0".
  EXPECT_EQ(CodeStrICmp(1201, "\0a\0b\0\0", "\0A\0B\0"), 0);
}

TEST(CodeStringSearch, SubstringSearch) {
  const char* text = "abcabd";
  // The match is returned as a pointer into the searched text, not as an offset.
  EXPECT_EQ(CodeStrStr(932, text, "abd"), text + 3);
  EXPECT_EQ(CodeStrStr(932, text, "c"), text + 2);
  EXPECT_EQ(CodeStrStr(932, text, "abe"), nullptr);
  EXPECT_EQ(CodeStrStr(932, text, "bdx"), nullptr);  // runs into the end
  EXPECT_EQ(CodeStrStr(932, text, ""), text);
  EXPECT_EQ(CodeStrStr(932, "", ""), nullptr);
  EXPECT_EQ(CodeStrStr(932, "", "a"), nullptr);
  const char16_t* wide = u"folder\\file";
  // The pointer arithmetic is in 16-bit units: the backslash follows the six units of "folder".
  EXPECT_EQ(CodeStrStr(1200, wide, u"\\f"), wide + 6);
}

TEST(CodeStringSearch, CharacterSearchStepsWholeCharacters) {
  // In Shift-JIS a double-byte character is searched for as its lead byte times 256 plus its trail
  // byte. The search steps whole characters, so the trail byte 0x61 is never taken for 'a'.
  const char sjis[] = "\x83\x61\x61";  // one double-byte character, then 'a'
  EXPECT_EQ(CodeStrChr(932, sjis, 'a'), sjis + 2);
  EXPECT_EQ(CodeStrChr(932, sjis, 0x8361), sjis);
  EXPECT_EQ(CodeStrChr(932, sjis, 'b'), nullptr);
  // Unlike strchr, searching for 0 does not return the terminator.
  EXPECT_EQ(CodeStrChr(932, sjis, 0), nullptr);

  const char utf8[] = "\xE3\x81\x82x\xF0\x9F\x98\x80y";
  // The offsets count bytes: a three-byte character, then 'x' at 3, a four-byte character at 4,
  // and 'y' at 8.
  EXPECT_EQ(CodeStrChr(65001, utf8, 0x1F600), utf8 + 4);
  EXPECT_EQ(CodeStrChr(65001, utf8, 'y'), utf8 + 8);
  // An undecodable byte is stepped over one unit at a time.
  const char broken[] = "\x80\xFFq";
  EXPECT_EQ(CodeStrChr(65001, broken, 'q'), broken + 2);
  // A lead byte right before the terminator ends the text there.
  const char cut[] = "a\x83\0a";
  EXPECT_EQ(CodeStrChr(932, cut, 'a'), cut);
  // Starting at the lead byte, the text ends at once, so the 'a' after the embedded zero is never
  // reached.
  EXPECT_EQ(CodeStrChr(932, cut + 1, 'a'), nullptr);

  const char16_t pair[] = u"a\U0001F600b";
  // A surrogate pair is one character spanning units 1 and 2, so 'b' is found at unit 3.
  EXPECT_EQ(CodeStrChr(1200, pair, 0x1F600), pair + 1);
  EXPECT_EQ(CodeStrChr(1200, pair, 'b'), pair + 3);
}

TEST(CodeStringCase, ChangesOnlyAsciiLetters) {
  struct Case {
    CharEncoding encoding;
    bool upper;
    std::string text;
    std::string expected;
  };
  // The functions step whole characters and change ASCII letters only. Trail bytes, overlong forms
  // and bytes that cannot be decoded keep their values. Code page 1252's 0xC9 is not given a case
  // mapping.
  const Case cases[] = {
      {932, true, "\x83\x61\x61", "\x83\x61\x41"},  // the trail byte 0x61 stays
      {932, false, "\x82\x60Z", "\x82\x60z"},
      {936, true, "\x81\x61\x61", "\x81\x61\x41"},
      {65001, true, "\xC3\xA9z\xE3\x81\x82q", "\xC3\xA9Z\xE3\x81\x82Q"},
      {65001, false, "\xC1\x81Z", "\xC1\x81z"},  // an overlong form keeps its bytes
      {65001, true, "\x80\xFFq", "\x80\xFFQ"},
      {1252, false, "\xC9" "Ab", "\xC9" "ab"},
  };
  for (const Case& test : cases) {
    std::string text = test.text;
    void* result = test.upper ? CodeStrUpr(test.encoding, text.data())
                              : CodeStrLwr(test.encoding, text.data());
    // The functions change the text in place and return its own pointer.
    EXPECT_EQ(result, text.data());
    EXPECT_EQ(text, test.expected) << test.encoding << ": " << test.text;
  }
  char16_t wide[] = u"Game\U0001F600Data";
  CodeStrUpr(1200, wide);
  EXPECT_EQ(std::u16string(wide), u"GAME\U0001F600DATA");
  // With units stored high byte first, the letter sits in each unit's low, second byte.
  char big[] = "\0A\0b\0\0";
  CodeStrLwr(1201, big);
  EXPECT_EQ(std::memcmp(big, "\0a\0b\0\0", 6), 0);
}

TEST(CodeStringNumbers, ParsesLeadingDecimalNumbers) {
  struct Case {
    const char* text;
    int expected;
  };
  // The parser skips the six whitespace bytes and reads one optional sign, then decimal digits up
  // to the first non-digit. Results saturate at INT_MAX and INT_MIN. Leading zeros do not count
  // toward overflow, and full-width digits are not digits.
  const Case cases[] = {
      {"  -12abc", -12},
      {"+", 0},
      {"", 0},
      {"abc", 0},
      {"\t\n\v\f\r 7", 7},
      {"+42", 42},
      {"--3", 0},
      {"2147483647", 2147483647},
      {"2147483648", 2147483647},
      {"99999999999", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"-99999999999", -2147483647 - 1},
      {"000000000000042", 42},
      {"-000000000000000000000042", -42},
      {"\xEF\xBC\x91\xEF\xBC\x92", 0},  // full-width digits one and two
  };
  for (const Case& test : cases) {
    EXPECT_EQ(CodeAtoI(65001, test.text), test.expected) << test.text;
  }
  EXPECT_EQ(CodeAtoI(932, "\x82\x50\x82\x51"), 0);  // full-width digits in Shift-JIS
  EXPECT_EQ(CodeAtoI(1200, u" 31x"), 31);
  EXPECT_EQ(CodeAtoI(932, nullptr), 0);

  // Long texts and digit runs take working memory from the heap and give it back.
  int before = GetTrackedAllocCount();
  std::string zeros = std::string(600, '0') + "42";
  EXPECT_EQ(CodeAtoI(932, zeros.c_str()), 42);
  std::string longText = "17" + std::string(2000, 'x');
  EXPECT_EQ(CodeAtoI(932, longText.c_str()), 17);
  // An equal allocation count shows that every working buffer taken for the long inputs was
  // released.
  EXPECT_EQ(GetTrackedAllocCount(), before);
}

TEST(CodeStringNumbers, Parses64BitNumbersWithWrapping) {
  struct Case {
    std::string text;
    int64_t expected;
  };
  // Values wrap modulo 2^64 instead of saturating, so 2^64 + 1 gives 1. A run of 256 or more
  // digits gives -1, while 255 zeros still parse as 0.
  const Case cases[] = {
      {"  -12abc", -12},
      {"+", 0},
      {"9223372036854775807", INT64_MAX},
      {"18446744073709551617", 1},  // 2^64 + 1 wraps
      {"-5", -5},
      {std::string(300, '7'), -1},
      {std::string(255, '0') + "", 0},
      {std::string(256, '0'), -1},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(CodeAtoI64(932, test.text.c_str()), test.expected) << test.text;
  }
  EXPECT_EQ(CodeAtoI64(1200, u"123"), 123);
  EXPECT_EQ(CodeAtoI64(932, nullptr), 0);
}

TEST(CodeStringNumbers, WritesIntegersInEveryEncoding) {
  struct Case {
    int value;
    int radix;
    const char* expected;
  };
  // Digits are lowercase, and a negative value gets a minus sign in any radix. INT_MIN therefore
  // prints as -80000000 in hex, with its magnitude taken without overflow. A radix outside 2..36
  // writes only a terminator.
  const Case cases[] = {
      {0, 10, "0"},
      {255, 16, "ff"},
      {-7, 10, "-7"},
      {-2147483647 - 1, 10, "-2147483648"},
      {-2147483647 - 1, 16, "-80000000"},
      {2147483647, 2, "1111111111111111111111111111111"},
      {35, 36, "z"},
      {12, 0, ""},  // a radix that cannot count
      {12, 1, ""},
      {12, 37, ""},
  };
  for (const Case& test : cases) {
    char text[40];
    // The 'X' fill means EXPECT_STREQ passes only if a terminator was actually written.
    std::memset(text, 'X', sizeof(text));
    EXPECT_EQ(CodeIToA(932, test.value, text, test.radix), text);
    EXPECT_STREQ(text, test.expected) << test.value << " radix " << test.radix;
  }
  unsigned char wide[8];
  std::memset(wide, Fill, sizeof(wide));
  CodeIToA(1200, -7, wide, 10);
  // "-7" as two 16-bit units plus a zero unit fills six bytes, and the seventh byte keeps the
  // marker.
  EXPECT_EQ(Bytes(wide, wide + 7), (Bytes{'-', 0, '7', 0, 0, 0, Fill}));
  uint32_t utf32[4] = {9, 9, 9, 9};
  CodeIToA(32767, 5, utf32, 10);
  // Each 32-bit unit is written most significant byte first: the '5' unit, then the zero unit. The
  // last two elements keep their 9.
  EXPECT_EQ(std::memcmp(utf32, "\0\0\0" "5" "\0\0\0\0", 8), 0);
}

TEST(CodeStringUnsupported, UnitFunctionsWriteNothing) {
  Buffer buffer;
  CodeStrCpy(12345, buffer.data(), "abc");
  CodeStrCpyS(12345, buffer.data(), 8, "abc");
  CodeStrNCpy(12345, buffer.data(), "abc", 3);
  CodeStrCat(12345, buffer.data(), "abc");
  CodeIToA(12345, 5, buffer.data(), 10);
  EXPECT_TRUE(buffer.untouchedFrom(0));
  EXPECT_EQ(CodeStrLen(12345, "abc"), 0);
  // Comparison under the unknown encoding reports equal, not an ordering.
  EXPECT_EQ(CodeStrCmp(12345, "a", "b"), 0);
  EXPECT_EQ(CodeStrStr(12345, "abc", "b"), nullptr);
  EXPECT_EQ(CodeStrChr(12345, "abc", 'b'), nullptr);
  char text[] = "abc";
  CodeStrUpr(12345, text);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(CodeAtoI(12345, "12"), 0);
}

// The process's current directory, put back after each test.
class CurrentDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    start_ = std::filesystem::current_path();
    // The process id keeps concurrent runs apart. The inner folder's name is not plain ASCII, so
    // the UTF-16 path handed to the wrappers is not either.
    folder_ = std::filesystem::temp_directory_path() /
              ("codestring-" + std::to_string(getpid())) / "\xE3\x82\xBB\xE3\x83\xBC\xE3\x83\x96";
    std::filesystem::create_directories(folder_);
    // canonical resolves symbolic links in the temporary path, so the folder compares equal to
    // what current_path reports after a change.
    folder_ = std::filesystem::canonical(folder_);
  }
  void TearDown() override {
    // The starting directory is restored before the tree that contained the current directory is
    // removed.
    std::filesystem::current_path(start_);
    // Removing the parent takes away the per-process folder together with the folder inside it.
    std::filesystem::remove_all(folder_.parent_path());
  }

  // The folder as the platform gives paths back: UTF-16 with backslash separators.
  std::u16string PlatformForm(const std::filesystem::path& path) {
    std::u16string text = path.u16string();
    for (char16_t& unit : text) {
      if (unit == u'/') unit = u'\\';
    }
    return text;
  }

  std::filesystem::path start_;
  std::filesystem::path folder_;
};

TEST_F(CurrentDirectory, ChangesAndReadsTheCurrentFolder) {
  std::u16string path = folder_.u16string();
  ASSERT_EQ(WideSetCurrentDirectory(path.c_str()), 0);
  EXPECT_EQ(std::filesystem::current_path(), folder_);

  char16_t output[512];
  // The output size is given in bytes, here 1024, and the call returns the output pointer.
  EXPECT_EQ(WideGetCurrentDirectory(output, sizeof(output)), output);
  EXPECT_EQ(std::u16string(output), PlatformForm(folder_));

  // A short output gets the start of the path, terminated, and nothing more.
  std::fill(std::begin(output), std::end(output), u'#');
  // 4 units leave room for three units of the path plus the terminator at output[3].
  WideGetCurrentDirectory(output, 4 * sizeof(char16_t));
  EXPECT_EQ(std::u16string(output), PlatformForm(folder_).substr(0, 3));
  EXPECT_EQ(output[4], u'#');

  EXPECT_EQ(WideSetCurrentDirectory(u"/no/such/folder/anywhere"), -1);
  EXPECT_EQ(WideSetCurrentDirectory(nullptr), -1);
  // A failed change leaves the current directory where it was.
  EXPECT_EQ(std::filesystem::current_path(), folder_);
}

TEST_F(CurrentDirectory, RefusesAPathBeyondTheLimitInsteadOfCuttingIt) {
  // "<folder>/./././..." names the folder at any cut; the full text names a
  // folder that does not exist. Cutting it would change into the folder.
  std::u16string padded = folder_.u16string();
  // A doubled separator takes up an odd remainder, so "/." pairs fill exactly.
  if ((1023 - padded.size()) % 2 != 0) padded += u"/";
  while (padded.size() < 1023) padded += u"/.";
  // 1023 units plus the terminator make 1024, which is the largest text that is accepted.
  ASSERT_EQ(padded.size(), 1023u);

  // Starting from the original directory makes the change observable.
  std::filesystem::current_path(start_);
  EXPECT_EQ(WideSetCurrentDirectory(padded.c_str()), 0);  // 1023 units and a terminator fit
  EXPECT_EQ(std::filesystem::current_path(), folder_);

  std::filesystem::current_path(start_);
  std::u16string tooLong = padded + u"/missing";
  // The 1031-unit text is refused outright; if it were cut at the limit, it would still name the
  // existing folder.
  EXPECT_EQ(WideSetCurrentDirectory(tooLong.c_str()), -1);
  EXPECT_EQ(std::filesystem::current_path(), start_);
}

TEST_F(CurrentDirectory, AnUnreadableDirectoryGivesAnEmptyText) {
  // The table is loaded first, so the entry saved and later put back is the loaded one.
  EnsureApiTableLoaded();
  auto saved = gApiTable.GetCurrentDirectoryW;
  // A lambda without captures converts to the table's function pointer. Returning 0 stands for a
  // failed platform call.
  gApiTable.GetCurrentDirectoryW = [](platform::DWORD, platform::LPWSTR) -> platform::DWORD {
    return 0;
  };
  char16_t output[8];
  std::fill(std::begin(output), std::end(output), u'#');
  WideGetCurrentDirectory(output, sizeof(output));
  // The entry is restored right after the single call, so no later code sees the failing one.
  gApiTable.GetCurrentDirectoryW = saved;
  EXPECT_EQ(output[0], 0);
  // Only the first unit is set to zero; the rest of the output is left alone.
  EXPECT_EQ(output[1], u'#');
}

}  // namespace
