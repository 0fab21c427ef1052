// The clipboard's text over the stand-in's clipboard kept in this process.
#include "Windows/Clipboard.h"

#include <gtest/gtest.h>

#include <string>

#include "Windows/ApiTable.h"
#include "platform/GlobalMemory.h"
#include "platform/user/Clipboard.h"

namespace {

// Saves the whole gApiTable so tests that redirect its entries get them back, and switches the
// platform clipboard to headless use before each test.
class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApiTableLoaded();
    saved_ = gApiTable;
    platform::SetClipboardHeadless(true);
  }
  void TearDown() override { gApiTable = saved_; }

  ApiTable saved_;
};

TEST_F(ClipboardTest, JapaneseTextMakesTheRoundTrip) {
  EXPECT_EQ(SetClipboardWide(u"日本語のテキスト"), 0);
  char16_t buffer[32] = {};
  EXPECT_EQ(GetClipboardWide(buffer, 32), 0);
  EXPECT_EQ(std::u16string(buffer), u"日本語のテキスト");
}

TEST_F(ClipboardTest, ANullBufferAsksForTheBlocksSizePlusOne) {
  ASSERT_EQ(WriteClipboardText(u"abc"), 0);
  // The stored block is "abc" plus terminator, 8 bytes, so the size query gives 9.
  EXPECT_EQ(ReadClipboardText(nullptr, 0), 9);
  // A bounded copy keeps room for the terminator; a negative size copies all.
  char16_t buffer[8];
  std::fill(std::begin(buffer), std::end(buffer), u'x');
  // The size counts characters with the terminator: 3 leaves room for "ab".
  EXPECT_EQ(ReadClipboardText(buffer, 3), 0);
  EXPECT_EQ(std::u16string(buffer), u"ab");
  EXPECT_EQ(ReadClipboardText(buffer, 0), 0);
  EXPECT_EQ(std::u16string(buffer), u"ab") << "no room: nothing written";
  EXPECT_EQ(ReadClipboardText(buffer, -1), 0);
  EXPECT_EQ(std::u16string(buffer), u"abc");
}

// A block without a terminator: 3 characters and nothing after them.
platform::HGLOBAL gUnterminated;

// Returns the unterminated block whatever format is asked for.
platform::HANDLE UnterminatedText(platform::UINT) { return gUnterminated; }

TEST_F(ClipboardTest, ANegativeSizeNeverReadsPastTheClipboardBlock) {
  ASSERT_EQ(WriteClipboardText(u"abc"), 0);
  // 6 bytes hold exactly three char16_t with no terminator after them.
  gUnterminated = platform::GlobalAlloc(platform::GMEM_FIXED, 6);
  auto* text = static_cast<char16_t*>(platform::GlobalLock(gUnterminated));
  text[0] = u'x';
  text[1] = u'y';
  text[2] = u'z';
  platform::GlobalUnlock(gUnterminated);
  gApiTable.GetClipboardData = &UnterminatedText;
  char16_t buffer[8];
  // The '#' fill would run on past "xyz" if the read did not stop at the block's end and terminate
  // the copy.
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  EXPECT_EQ(ReadClipboardText(buffer, -1), 0);
  EXPECT_EQ(std::u16string(buffer), u"xyz");
  platform::GlobalFree(gUnterminated);
}

platform::BOOL RefuseOpen(platform::HWND) { return platform::FALSE; }

TEST_F(ClipboardTest, WithoutAClipboardReadsFailAndWritesGiveUp) {
  ASSERT_EQ(WriteClipboardText(u"kept"), 0);
  gApiTable.OpenClipboard = &RefuseOpen;
  char16_t buffer[8] = {};
  // When opening fails, reads and size queries give -1, while a write returns 0 without replacing
  // the text, as the later read of "kept" shows.
  EXPECT_EQ(ReadClipboardText(buffer, 8), -1);
  EXPECT_EQ(ReadClipboardText(nullptr, 0), -1);
  EXPECT_EQ(WriteClipboardText(u"lost"), 0);
  gApiTable = saved_;
  EXPECT_EQ(ReadClipboardText(buffer, 8), 0);
  EXPECT_EQ(std::u16string(buffer), u"kept");

  // A clipboard without text.
  ASSERT_TRUE(platform::OpenClipboard(nullptr));
  platform::EmptyClipboard();
  platform::CloseClipboard();
  // An emptied clipboard holds no text, so the read fails.
  EXPECT_EQ(ReadClipboardText(buffer, 8), -1);
}

}  // namespace
