#include "StringWrappers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "CharCode.h"

namespace {

class StringWrappers : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = CurrentCharCodeState; }
  void TearDown() override { CurrentCharCodeState = saved_; }
  CharCodeState saved_;
};

TEST_F(StringWrappers, NarrowCallsFollowTheCurrentCharCode) {
  SetCharCode(CharCodeShiftJis);
  // In Shift-JIS the trail byte 0x5C of "表" is not a separator and not a
  // character of its own; the copy and the length see two units.
  const char kHyou[] = "\x95\x5C";
  char buffer[8];
  MbStrCpyS(buffer, sizeof buffer, kHyou);
  EXPECT_STREQ(buffer, kHyou);
  EXPECT_EQ(MbStrLen(buffer), 2);
  MbStrCatS(buffer, 5, "abc");  // room for one more byte and the terminator
  EXPECT_STREQ(buffer, "\x95\x5C" "ab");
  EXPECT_LT(MbStrCmp("a", "b"), 0);
  char number[16];
  EXPECT_EQ(MbIToA(-255, number, 16), number);
  EXPECT_STREQ(number, "-ff");
}

TEST_F(StringWrappers, WideCallsUseTheWideCode) {
  char16_t buffer[8];
  WideStrCpyS(buffer, sizeof buffer, u"abc");
  WideStrCat(buffer, u"d");
  EXPECT_EQ(std::u16string(buffer), u"abcd");
  EXPECT_EQ(WideStrICmp(u"ABCD", buffer), 0);
  EXPECT_NE(WideStrCmp(u"ABCD", buffer), 0);
  // Only the low 16 bits of the character count.
  EXPECT_EQ(WideStrChr(buffer, 0x10063), buffer + 2);
  EXPECT_EQ(WideStrStr(buffer, u"cd"), buffer + 2);
  EXPECT_EQ(std::u16string(WideStrUpr(buffer)), u"ABCD");

  // A source that fills the count leaves no terminator.
  char16_t unterminated[4] = {u'x', u'x', u'x', u'x'};
  WideStrNCpyS(unterminated, sizeof unterminated, u"abcdef", 3);
  EXPECT_EQ(std::u16string(unterminated, 4), u"abcx");

  char16_t small[4];
  WideStrCpyS(small, sizeof small, u"abcdef");
  EXPECT_EQ(std::u16string(small), u"abc");
  WideStrCatS(small, sizeof small, u"z");
  EXPECT_EQ(std::u16string(small), u"abc");
}

}  // namespace
