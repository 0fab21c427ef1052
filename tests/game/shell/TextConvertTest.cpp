/*
 * Checks the text conversions between code-page bytes, UTF-8 and UTF-16, and how a locale string
 * picks its code page. Each row of a table is converted both ways through every path.
 * Unconvertible input becomes U+FFFD in Unicode output and '?' in code-page output.
 * CodePageTextToUtf8 leaves the 0x01 control sequences of game text in place. The conversion
 * functions return pointers into a ten-slot ring that each function keeps per thread, so a result
 * stays valid for nine further calls of the same function on the same thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "game/shell/RuntimeGlobals.h"
#include "game/shell/Text.h"

namespace {

// Code-page bytes and their UTF-8, written out by hand.
struct CodePageCase {
  // Handed unchanged to the conversion functions as their locale argument.
  const char* locale;
  std::string codePage;
  std::string utf8;
};

// Every row must convert exactly both ways. The "x.65001" row is UTF-8 on both sides, so its bytes
// pass through unchanged.
const CodePageCase kCodePageCases[] = {
    {"jpn_jpn.932", "\x93\xFA\x96\x7B", "日本"},
    {"jpn_jpn.932", "A\xB1 \x82\xA0", "Aｱ あ"},
    {"KOR_KOR.949", "\xB0\xA1", "가"},
    {"cht_hkg.950", "\xA4\xA4", "中"},
    {"chs_chn.936", "\xD6\xD0", "中"},
    {"ENU_USA.1252", "caf\xE9 \x80", "café €"},
    {"DEU_DEU.1252", "\xDF", "ß"},
    {"1252", "\xE9", "é"},
    // Code page 0, and the empty entries, mean the game's default 932.
    {"", "\x93\xFA", "日"},
    {"xyz.0", "\x93\xFA", "日"},
    {"x.65001", "\xE6\x97\xA5", "日"},
};

TEST(CodePageConversion, RoundTripsEachLocaleOfTheTable) {
  for (const CodePageCase& c : kCodePageCases) {
    SCOPED_TRACE(c.locale);
    int length = -1;
    // length receives the byte count of the UTF-8 result; for example, "日本" is 6 bytes.
    EXPECT_EQ(CodePageToUtf8(c.codePage.c_str(), c.locale, &length), c.utf8);
    EXPECT_EQ(length, static_cast<int>(c.utf8.size()));
    EXPECT_STREQ(Utf8ToCodePage(c.utf8.c_str(), c.locale), c.codePage.c_str());
    EXPECT_STREQ(WideToCodePage(Utf8ToWide(c.utf8.c_str()), c.locale), c.codePage.c_str());
  }
}

// Code pages are read from leading digits after the first dot, or from the whole string if it has
// no dot; trailing letters are ignored, as in "x.950y". The rows for "a.b.936", "x.", "x.1251" and
// the overlong number all give 932.
TEST(CodePageConversion, LocaleStringsSelectTheirCodePage) {
  const std::pair<const char*, int> cases[] = {
      {"jpn_jpn.932", 932}, {"ENU_USA.1252", 1252}, {"1252", 1252}, {"KOR_KOR.949", 949},
      {"a.b.936", 932},     {"x.950y", 950},        {"", 932},      {"x.", 932},
      {"x.1251", 932},      {"x.99999999999999", 932},
  };
  for (const auto& [locale, codePage] : cases) {
    EXPECT_EQ(LocaleCodePage(locale), codePage) << locale;
  }
}

// CurrentLocale returns LocaleTable[CharsetIndex], or an empty string when the index is out of the
// table.
TEST(CodePageConversion, LocaleTableIsIndexedByTheCharsetIndex) {
  EXPECT_STREQ(LocaleTable[1], "jpn_jpn.932");
  EXPECT_EQ(LocaleCodePage(LocaleTable[5]), 1252);
  for (int index = 7; index < kLocaleCount; ++index) EXPECT_STREQ(LocaleTable[index], "");

  // RuntimeSettings is saved here and restored at the end, so later tests see the same
  // CharsetIndex.
  RuntimeSettingsBlock saved = RuntimeSettings;
  EXPECT_STREQ(CurrentLocale(), "jpn_jpn.932") << "before Game.dat is read";
  RuntimeSettings.CharsetIndex = 5;
  EXPECT_STREQ(CurrentLocale(), "ENU_USA.1252");
  for (int index : {-1, 10, 127}) {
    RuntimeSettings.CharsetIndex = index;
    EXPECT_STREQ(CurrentLocale(), "") << index;
  }
  RuntimeSettings = saved;
}

TEST(CodePageConversion, WhatDoesNotConvertBecomesAReplacement) {
  // Unicode input: each invalid part is one U+FFFD.
  EXPECT_EQ(std::u16string(Utf8ToWide("a\x80z")), u"a\uFFFDz");
  EXPECT_EQ(std::u16string(Utf8ToWide("a\xC3")), u"a\uFFFD") << "cut by the terminator";
  // Each byte of the encoded surrogate gives its own U+FFFD: three bytes, three replacements.
  EXPECT_EQ(std::u16string(Utf8ToWide("\xED\xA0\x80!")), u"\uFFFD\uFFFD\uFFFD!");
  EXPECT_EQ(std::u16string(Utf8ToWide("\xC0\xAFz")), u"\uFFFD\uFFFDz") << "overlong";
  // Each lone surrogate becomes the three-byte UTF-8 form of U+FFFD, while a valid pair becomes
  // one four-byte sequence.
  EXPECT_STREQ(WideToUtf8(u"a\xD800z\xDC00"), "a\xEF\xBF\xBDz\xEF\xBF\xBD");
  EXPECT_STREQ(WideToUtf8(u"\xD83D\xDE00"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(std::u16string(Utf8ToWide("\xF0\x9F\x98\x80")), u"\xD83D\xDE00");

  // Code pages: '?' both ways, one per character.
  EXPECT_STREQ(Utf8ToCodePage("a‽😀b", "jpn_jpn.932"), "a??b");
  EXPECT_STREQ(Utf8ToCodePage("日", "ENU_USA.1252"), "?");
  EXPECT_EQ(CodePageToUtf8("a\x93", "jpn_jpn.932"), "a?") << "lead byte without its trail";
  // The lead byte takes the byte after it and both become one '?', so only "z" follows.
  EXPECT_EQ(CodePageToUtf8("\x82\x20z", "jpn_jpn.932"), "?z");
}

// A leading U+FEFF or U+FFFE is removed for code page 932. When the target is UTF-8 (65001), a
// byte order mark is kept as its three bytes.
TEST(CodePageConversion, ByteOrderMarkIsDroppedOnlyBeforeText) {
  EXPECT_STREQ(WideToCodePage(u"\uFEFFA", "jpn_jpn.932"), "A");
  EXPECT_STREQ(WideToCodePage(u"\uFFFEA", "jpn_jpn.932"), "A");
  EXPECT_STREQ(WideToCodePage(u"\uFEFF", "x.65001"), "\xEF\xBB\xBF");
  EXPECT_STREQ(Utf8ToCodePage("\xEF\xBB\xBF" "A", "x.65001"), "\xEF\xBB\xBF" "A");
}

// Empty input gives an empty result and a length of 0, not a null pointer.
TEST(CodePageConversion, EmptyTextsGiveEmptyResults) {
  int length = -1;
  EXPECT_EQ(CodePageToUtf8("", "jpn_jpn.932", &length), "");
  EXPECT_EQ(length, 0);
  EXPECT_STREQ(Utf8ToCodePage("", "jpn_jpn.932"), "");
  EXPECT_EQ(std::u16string(Utf8ToWide("")), u"");
  EXPECT_STREQ(WideToUtf8(u""), "");
  EXPECT_EQ(CodePageTextToUtf8("", "jpn_jpn.932"), "");
}

TEST(CodePageConversion, ControlSequencesSurviveTheConversion) {
  const char* locale = "jpn_jpn.932";
  // Inputs are built with explicit lengths, so zero bytes inside them count.
  const std::pair<std::string, std::string> cases[] = {
      {std::string("\x93\xFA\x01\x02\x01\x96\x7B", 7), "日\x01\x02\x01本"},
      {std::string("\x01\x04\x0C\x93\xFA\x93\xFA", 7), "\x01\x04\x0C\x93\xFA日"},
      // A length of 16 or more: the whole text converts plainly.
      {std::string("\x93\xFA\x01\x10\x01\x96\x7B", 7), "日\x01\x10\x01本"},
      // Cut short at the end: the bytes that are there are kept.
      {std::string("\x93\xFA\x01\x05\x02", 5), "日\x01\x05\x02"},
      {std::string("\x93\xFA\x01", 3), "日\x01"},
      // A zero argument byte ends the result.
      {std::string("\x93\xFA\x01\x03\x09\x00\x96\x7B", 8), "日\x01\x03\x09"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(CodePageTextToUtf8(input, locale), expected);
  }
}

// The ten calls fill Utf8ToWide's ring. The calls to WideToUtf8 and IntToText use their own rings
// and do not move it, so the eleventh call overwrites "aaa" with "kkk" while "bbb" through "jjj"
// survive.
TEST(ResultRings, AResultLastsNineFurtherCallsOfItsFunction) {
  std::vector<const char16_t*> results;
  for (char letter = 'a'; letter <= 'j'; ++letter) {
    results.push_back(Utf8ToWide(std::string(3, letter).c_str()));
  }
  // Other functions have rings of their own.
  WideToUtf8(u"other");
  IntToText(5);
  const char16_t* eleventh = Utf8ToWide("kkk");
  EXPECT_EQ(eleventh, results[0]) << "the eleventh call reuses the first slot";
  EXPECT_EQ(std::u16string(eleventh), u"kkk");
  for (size_t index = 1; index < results.size(); ++index) {
    EXPECT_EQ(std::u16string(results[index]), std::u16string(3, u'a' + index));
  }
}

TEST(ResultRings, IntToTextWritesDecimalText) {
  // INT_MIN comes out whole, with no overflow from negating it.
  EXPECT_STREQ(IntToText(INT_MIN), "-2147483648");
  EXPECT_STREQ(IntToText(INT_MAX), "2147483647");
  EXPECT_STREQ(IntToText(0), "0");
  EXPECT_STREQ(IntToText(-7), "-7");
}

// Each thread converts its own texts and keeps ten results of every ring
// while the other thread does the same.
TEST(ResultRings, EachThreadReadsItsOwnResults) {
  // The main thread starts first, as in the program: the library's tables are
  // loaded before the worker runs.
  CodePageToUtf8("\x93\xFA", "jpn_jpn.932");
  Utf8ToCodePage("日", "KOR_KOR.949");
  std::atomic<int> mismatches{0};
  auto work = [&](int thread) {
    for (int round = 0; round < 300; ++round) {
      const char16_t* wide[10];
      const char* narrow[10];
      const char* codePage[10];
      const char* numbers[10];
      std::string expected[10];
      for (int slot = 0; slot < 10; ++slot) {
        // Values never repeat across threads: thread 1, round 0, slot 3 gives 10003, and thread 2
        // gives 20003.
        int value = (thread * 1000 + round) * 10 + slot;
        expected[slot] = "日" + std::to_string(value);
        wide[slot] = Utf8ToWide(expected[slot].c_str());
        narrow[slot] = WideToUtf8(wide[slot]);
        codePage[slot] = Utf8ToCodePage(narrow[slot], "jpn_jpn.932");
        numbers[slot] = IntToText(value);
        // Checks the round trip at once, then the second loop checks that all ten kept pointers of
        // each ring still hold this thread's text.
        if (CodePageToUtf8(codePage[slot], "jpn_jpn.932") != expected[slot]) ++mismatches;
      }
      for (int slot = 0; slot < 10; ++slot) {
        int value = (thread * 1000 + round) * 10 + slot;
        std::string digits = std::to_string(value);
        std::u16string expectedWide = u"日" + std::u16string(digits.begin(), digits.end());
        // Each pointer is compared with a string by content, not by address.
        if (wide[slot] != expectedWide || narrow[slot] != expected[slot] ||
            codePage[slot] != "\x93\xFA" + digits || numbers[slot] != digits) {
          ++mismatches;
        }
      }
    }
  };
  std::thread first(work, 1);
  std::thread second(work, 2);
  first.join();
  second.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
