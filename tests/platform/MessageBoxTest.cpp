/*
 * Tests the message box replacement through a hook that records each box and returns a chosen
 * answer instead of showing anything. SetUp installs the hook and TearDown removes it. The tests
 * check the button list and default button derived from the type flags, the fallbacks for a null
 * text or caption, and the answer of a box closed by an end request.
 */
#include "platform/MessageBox.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <vector>

#include "platform/EndSignals.h"

namespace platform {
namespace {

class MessageBoxTest : public ::testing::Test {
 protected:
  // The hook captures this, so TearDown must clear it before the fixture is destroyed.
  void SetUp() override {
    SetMessageBoxHook([this](const MessageBoxRecord& record) {
      shown_.push_back(record);
      return answer_;
    });
  }
  void TearDown() override { SetMessageBoxHook(nullptr); }

  std::vector<MessageBoxRecord> shown_;
  int answer_ = IDOK;
};

TEST_F(MessageBoxTest, RecordsExactTextsAndAnswersTheChosenButton) {
  // Set before the call because the hook reads answer_ when the box is shown.
  answer_ = IDNO;
  int result = MessageBoxW(nullptr, u"Game.iniに書き込めませんでした。\r\nアクセス権限などをご確認下さい。",
                           u"書き込みエラー", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
  EXPECT_EQ(result, IDNO);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].caption, "書き込みエラー");
  EXPECT_EQ(shown_[0].text, "Game.iniに書き込めませんでした。\r\nアクセス権限などをご確認下さい。");
  EXPECT_EQ(shown_[0].buttons, (std::vector<int>{IDYES, IDNO}));
  // MB_DEFBUTTON2 picks the second of Yes and No, so IDNO.
  EXPECT_EQ(shown_[0].defaultButton, IDNO);
}

TEST_F(MessageBoxTest, ButtonSetsAndNarrowTexts) {
  // With MB_DEFBUTTON3 on the two-button retry/cancel set, the expected default falls back to the
  // first button, IDRETRY.
  struct Case {
    UINT type;
    std::vector<int> buttons;
    int defaultButton;
  } cases[] = {
      {MB_OK, {IDOK}, IDOK},
      {MB_OKCANCEL, {IDOK, IDCANCEL}, IDOK},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, {IDABORT, IDRETRY, IDIGNORE}, IDIGNORE},
      {MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}, IDYES},
      {MB_RETRYCANCEL | MB_DEFBUTTON3, {IDRETRY, IDCANCEL}, IDRETRY},
  };
  for (const auto& c : cases) {
    shown_.clear();
    MessageBoxA(nullptr, "text", "Message", c.type);
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].caption, "Message");
    EXPECT_EQ(shown_[0].buttons, c.buttons) << c.type;
    EXPECT_EQ(shown_[0].defaultButton, c.defaultButton) << c.type;
  }
  // An unknown button set shows nothing and answers 0; no caption is "Error".
  shown_.clear();
  EXPECT_EQ(MessageBoxW(nullptr, u"x", u"y", 0x7), 0);
  EXPECT_TRUE(shown_.empty());
  MessageBoxW(nullptr, nullptr, nullptr, MB_OK);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].caption, "Error");
  EXPECT_EQ(shown_[0].text, "");
}

// A box the end request closes (here one asked for after it) answers as if
// closed, and its message, say a failed save during the orderly end, still
// reaches the player's terminal.
TEST(MessageBoxDeathTest, ABoxTheEndRequestClosesWritesItsMessageToStandardError) {
  // The block runs in a child process. Exit code 0 proves the box answered IDCANCEL, and the
  // pattern expects "caption: text" on stderr, with the final dot escaped.
  EXPECT_EXIT(
      {
        SetBoxesGiveWayToEnd(true);
        WatchEndSignals();
        raise(SIGTERM);
        const int answer = MessageBoxA(nullptr, "Game.ini could not be written.", "Write error",
                                       MB_OKCANCEL | MB_ICONWARNING);
        std::_Exit(answer == IDCANCEL ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "Write error: Game.ini could not be written\\.");
}

}  // namespace
}  // namespace platform
