// The clipboard stand-in over SDL's offscreen driver and in headless mode,
// the global memory blocks it hands over, and the Base64 encoder.
#include "platform/user/Clipboard.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/Crypt.h"
#include "platform/GlobalMemory.h"
#include "platform/Handles.h"
#include "platform/user/VideoSystem.h"

namespace {

using namespace platform;

// Copies the units into a movable block without adding a terminator, e.g. u"x" gives a 2-byte
// block, yet the tests still expect Get to read back every unit.
HGLOBAL BlockOf(const std::u16string& units) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, units.size() * sizeof(char16_t));
  std::memcpy(GlobalLock(block), units.data(), units.size() * sizeof(char16_t));
  GlobalUnlock(block);
  return block;
}

bool Put(const std::u16string& units) {
  // Fails without making a block when the clipboard cannot be opened; emptying first makes the new
  // text replace whatever was there.
  if (!OpenClipboard(nullptr)) return false;
  EmptyClipboard();
  // Only a non-null result means the clipboard accepted the block, and a later test shows it then
  // owns and frees it.
  bool set = SetClipboardData(CF_UNICODETEXT, BlockOf(units)) != nullptr;
  CloseClipboard();
  return set;
}

// The clipboard's text, or "<none>".
std::u16string Get() {
  // "<closed>" keeps a failed open apart from an empty clipboard.
  if (!OpenClipboard(nullptr)) return u"<closed>";
  std::u16string text = u"<none>";
  HANDLE block = GetClipboardData(CF_UNICODETEXT);
  if (auto* units = static_cast<const char16_t*>(GlobalLock(block))) {
    // The length drops one terminating unit from the block size, e.g. a 6-byte block holding "ab"
    // and its terminator gives 6 / 2 - 1 = 2 units.
    text.assign(units, GlobalSize(block) / sizeof(char16_t) - 1);
    GlobalUnlock(block);
  }
  CloseClipboard();
  return text;
}

TEST(StandInGlobalMemory, BlocksAreZeroedCountedAndChecked) {
  HGLOBAL block = GlobalAlloc(GMEM_FIXED, 10);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), 10u);
  auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
  ASSERT_NE(bytes, nullptr);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(bytes[i], 0);
  // A second lock returns the same pointer and needs its own unlock.
  EXPECT_EQ(GlobalLock(block), bytes);
  EXPECT_TRUE(GlobalUnlock(block));   // still locked once
  EXPECT_FALSE(GlobalUnlock(block));  // now unlocked
  // Both unlocks return false, so only the error code tells the last unlock apart from a failure.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
  // Freeing returns null on success and the handle itself on failure.
  EXPECT_EQ(GlobalFree(block), nullptr);
  // A freed or foreign handle fails instead of touching memory.
  EXPECT_EQ(GlobalFree(block), block);
  EXPECT_EQ(GlobalSize(block), 0u);
  EXPECT_EQ(GlobalLock(block), nullptr);
  int local = 0;
  // A pointer that never came from GlobalAlloc is not taken as a block.
  EXPECT_EQ(GlobalLock(&local), nullptr);
}

class StandInClipboard : public ::testing::Test {
 protected:
  // Headless mode is reset so that each test starts on the SDL clipboard.
  void TearDown() override { SetClipboardHeadless(false); }
};

TEST_F(StandInClipboard, TextCrossesToSdlAsUtf8) {
  // SDL's video system has to be up before its clipboard is used.
  ASSERT_TRUE(EnsureVideoSystem());
  ASSERT_TRUE(Put(u"日本 text 😀"));
  char* utf8 = SDL_GetClipboardText();
  EXPECT_STREQ(utf8, "日本 text 😀");
  SDL_free(utf8);
  // Text set through SDL shows up as CF_UNICODETEXT, converted back from UTF-8.
  SDL_SetClipboardText("é from elsewhere");
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_EQ(Get(), u"é from elsewhere");

  // Headless, the desktop's clipboard is left alone.
  SetClipboardHeadless(true);
  ASSERT_TRUE(Put(u"kept here"));
  EXPECT_EQ(Get(), u"kept here");
  utf8 = SDL_GetClipboardText();
  // SDL still holds the text it had before headless mode was turned on.
  EXPECT_STREQ(utf8, "é from elsewhere");
  SDL_free(utf8);
}

TEST_F(StandInClipboard, HeadlessClipboardKeepsTextExactly) {
  SetClipboardHeadless(true);
  // A lone surrogate survives, and a block without a terminator ends at its end.
  ASSERT_TRUE(Put(std::u16string(u"a\xD800z")));
  EXPECT_EQ(Get(), std::u16string(u"a\xD800z"));
  // Five units with a NUL in the middle; reading back gives only the part before the NUL.
  ASSERT_TRUE(Put(std::u16string(u"ab\0cd", 5)));
  EXPECT_EQ(Get(), u"ab");
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  // Emptying removes the text at once, while the clipboard is still open.
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
  EXPECT_TRUE(CloseClipboard());
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_EQ(Get(), u"<none>");
}

TEST_F(StandInClipboard, CallsNeedTheClipboardOpenHere) {
  SetClipboardHeadless(true);
  HGLOBAL block = BlockOf(u"x");
  EXPECT_FALSE(CloseClipboard());
  EXPECT_EQ(GetLastError(), ERROR_CLIPBOARD_NOT_OPEN);
  EXPECT_FALSE(EmptyClipboard());
  // A refused block is not taken, so the same block can be accepted later.
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, block), nullptr);
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_TRUE(OpenClipboard(nullptr));  // again from the same thread
  // Only CF_UNICODETEXT is accepted, and reading offers no conversion to CF_TEXT.
  EXPECT_EQ(SetClipboardData(CF_TEXT, block), nullptr);
  int local = 0;
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, &local), nullptr);
  EXPECT_NE(SetClipboardData(CF_UNICODETEXT, block), nullptr);
  EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);
  EXPECT_TRUE(CloseClipboard());
  // The clipboard took the block and freed it.
  EXPECT_EQ(GlobalSize(block), 0u);
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_EQ(Get(), u"x");
}

TEST(StandInCrypt, Base64SizeThenText) {
  const BYTE bytes[] = {'f', 'o', 'o', 'b'};
  const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCR | CRYPT_STRING_NOCRLF;
  DWORD length = 0;
  // Without a buffer the call reports the size it needs: four bytes make two three-byte groups, so
  // eight characters plus a terminator.
  ASSERT_TRUE(CryptBinaryToStringA(bytes, 4, flags, nullptr, &length));
  EXPECT_EQ(length, 9u);  // eight characters and the terminator
  char text[16];
  std::memset(text, '#', sizeof(text));
  length = 8;
  // Eight cannot hold the terminator as well, so the call fails.
  EXPECT_FALSE(CryptBinaryToStringA(bytes, 4, flags, text, &length));
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
  length = 9;
  ASSERT_TRUE(CryptBinaryToStringA(bytes, 4, flags, text, &length));
  // On success the length leaves out the terminator.
  EXPECT_EQ(length, 8u);
  EXPECT_STREQ(text, "Zm9vYg==");
  // Only the form without line breaks is offered.
  EXPECT_FALSE(CryptBinaryToStringA(bytes, 4, CRYPT_STRING_BASE64, nullptr, &length));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Missing input bytes are refused as well.
  EXPECT_FALSE(CryptBinaryToStringA(nullptr, 4, flags, nullptr, &length));
}

}  // namespace
