#include <gtest/gtest.h>

#include <string>

#include "game/shell/Text.h"

namespace {

std::string Bytes(const char* text, size_t length) { return std::string(text, length); }

TEST(TextChecks, IsValidUtf8ChecksLeadAndContinuationBytes) {
  const std::pair<const char*, bool> cases[] = {
      {"", true},
      {"plain", true},
      {"\xC3\xA9", true},
      {"\xC3", false},
      {"\x80", false},
      {"\xF0\x9F\x98\x80", true},
      {"\xED\xA0\x80", true},          // a surrogate is not checked
      {"\xC0\xAF", true},              // nor an overlong form
      {"\xE6\x97", false},             // cut by the terminator
      {"\xE6\x41\xA5", false},         // no continuation byte
      {"\xF8\x88\x80\x80\x80", false},  // five-byte lead
      {"a\xFF", false},
  };
  for (const auto& [text, valid] : cases) {
    EXPECT_EQ(IsValidUtf8(text), valid) << text;
  }
  EXPECT_FALSE(IsValidUtf8(nullptr));
}

TEST(TextChecks, DisplayWidthCountsHalfWidthUnits) {
  const std::pair<std::string, int> cases[] = {
      {"abc", 3},
      {"日本", 4},
      {"\xEF\xBD\xB1", 1},          // U+FF71 half-width katakana
      {"\xEF\xBD\xA1", 2},          // U+FF61 lies outside this function's range
      {"\xEF\xBF\x9F", 1},          // U+FFDF, its last half-width form
      {"\xEF\xBF\xA0", 2},
      {"a\r\nb", 2},
      {"a\n", 1},
      {"\x01\x02\x01z", 1},         // control bytes add nothing
      {"\x80\xC1\xF5\xFF", 0},
      {"\xC3\xA9", 2},
      {"\xF0\x9F\x98\x80", 2},
      {"a\xE6\x97", 3},             // cut short: counted with what is there
      {"a\xEF\xBD", 3},
      {Bytes("ab\0cd", 5), 2},
  };
  for (const auto& [text, width] : cases) {
    EXPECT_EQ(Utf8DisplayWidth(text), width) << text;
  }
}

TEST(TextChecks, TruncationKeepsWhatFitsTheWidth) {
  struct Case {
    std::string text;
    unsigned int width;
    bool dots;
    std::string expected;
  };
  const Case cases[] = {
      {"日本語x", 5, true, "日本.."},
      {"日本語", 5, true, "日本"},   // the last character ended the walk: no dots
      {"日本語", 6, true, "日本語"},
      {"abc", 0, true, ".."},
      {"abc", 0, false, ""},
      {"", 3, true, ""},
      {"ab\ncd", 3, false, "ab\nc"},
      {"ab\r\ncd", 3, true, "ab\r\nc.."},
      {"\xEF\xBD\xA1\xEF\xBD\xA1\xEF\xBD\xA1", 2, true, "\xEF\xBD\xA1\xEF\xBD\xA1.."},
      {"\xEF\xBF\x9Fz", 1, true, ".."},  // U+FFDF counts 2 here
      {"abc", 4000000000u, true, "abc"},
      {"a\xE6\x97", 3, true, "a\xE6\x97"},  // cut short: the bytes that are there
      {"a\xEF\xBD", 2, false, "a"},
      {"\x01\x02\x01x", 2, true, "\x01\x02.."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TruncateToDisplayWidth(c.text, c.width, c.dots), c.expected)
        << c.text << " " << c.width;
  }
}

TEST(TextEdits, ReplaceAllScansOnAfterEachReplacement) {
  EXPECT_EQ(ReplaceAll("aaa", "a", "aa"), "aaaaaa");
  EXPECT_EQ(ReplaceAll("abc", "x", "y"), "abc");
  EXPECT_EQ(ReplaceAll("<A><A>", "<A>", ""), "");
  EXPECT_EQ(ReplaceAll("aaaa", "aa", "b"), "bb");
  EXPECT_EQ(ReplaceAll("text", "", "x"), "text") << "an empty search ends at once";
  EXPECT_EQ(ReplaceAllWide(u"Data/Sub/", u"/", u".yorv"), u"Data.yorvSub.yorv");
  EXPECT_EQ(ReplaceAllWide(u"ab", u"", u"x"), u"ab");
}

TEST(ControlSequences, FindSkipsSequencesForShortNeedles) {
  struct Case {
    std::string text;
    std::string needle;
    int start;
    int expected;
  };
  const Case cases[] = {
      {"a,b", ",", 0, 1},
      {"a,b,c", ",", 2, 3},
      {"a,b", ",", 5, -1},
      {"a,b", ",", -3, 1},                        // a negative start searches from 0
      {"ab", "", 0, -1},
      {Bytes("\x01\x03\x09,b", 5), ",", 0, -1},    // the only comma is an argument
      {Bytes("\x01\x03\x09,b,", 6), ",", 0, 5},
      {Bytes("\x01\x03\x09,b", 5), "\x01\x03", 0, 0},  // needle beginning with 0x01
      {Bytes("x\x01\x03\x09,b", 6), "\x03\x09,", 0, -1},
      {Bytes("\x01\x03\x09,bc,d", 8), "c,", 0, 5},
      {Bytes("\x01\x03\x09,bcd", 7), ",bcd", 0, 3},  // four bytes: plain search
      {Bytes("\x01\xF0z,", 4), ",", 0, -1},        // a large length byte is unsigned
      {Bytes("ab\x01", 3), ",", 0, -1},            // cut short at the end
      {Bytes("ab\x01", 3), "b\x01", 0, 1},
      {"abc", "abc", 0, 0},
      {"ab", "abc", 0, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindSkippingCodes(c.text, c.needle, c.start), c.expected)
        << c.text << " / " << c.needle;
  }
}

TEST(ControlSequences, StripKeepsPlainText) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"", ""},
      {Bytes("\x01\x02\x01", 3), "\\"},
      {Bytes("a\x01\x02\x01z", 5), "a\\z"},
      {Bytes("\x01\x02\x09" "base,ruby]tail", 17), "basetail"},
      {Bytes("\x01\x02\x09" "base\x01\x02\x01,ruby", 15), "base\x01\x02\x01"},
      {Bytes("\x01\x02\x09" "no comma", 11), "no comma"},
      {Bytes("\x01\x02\x09" "base,ruby", 12), "base"},
      {Bytes("x\x01\x02\x17" "hidden]y", 12), "xy"},
      {Bytes("x\x01\x02\x22" "hidden", 10), "x"},
      {Bytes("a\x01\x04\x0C\x05\x06z", 7), "az"},
      // Cut short at the end: what is there of the sequence is dropped.
      {Bytes("ab\x01", 3), "ab"},
      {Bytes("ab\x01\x05", 4), "ab"},
      {Bytes("ab\x01\x06\x0C", 5), "ab"},
      {Bytes("ab\x01\x02\x09", 5), "ab"},
      {Bytes("a\x01\xFF\x05zz", 6), "a"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(StripControlCodes(text), expected) << text;
  }
}

}  // namespace
