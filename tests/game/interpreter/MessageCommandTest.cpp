/*
 * Runs the message (101) and choice (102) commands through an InterpreterHarness over a scratch
 * game folder, with message boxes answered automatically. It checks what the commands leave in the
 * shared window state: pending and last texts, choice count and flags, waiter pointers, and the
 * interpreter's line and branch states. Most cases start a script on the main interpreter and step
 * frames. They then close a window through a fixture-owned MessageWindow or ChoiceWindow and step
 * again, so kMark's write shows the list went on. Because that state is shared, an open message or
 * a pending choice holds a new message back.
 */
#include "game/interpreter/MessageCommand.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/presentation/ChoiceWindow.h"
#include "game/presentation/MessageWindow.h"
#include "game/presentation/TextWindowState.h"
#include "game/shell/InputState.h"
#include "game/shell/PathUtils.h"
#include "game/shell/RuntimeGlobals.h"
#include "platform/MessageBox.h"
#include "platform/user/Clipboard.h"
#include "tests/support/InterpreterHarness.h"
#include "tests/support/ScratchFolder.h"

namespace {

// 121 is a variable operation; 104 and 105 raise the choice and message close requests.
constexpr int32_t kMessage = 101;
constexpr int32_t kChoice = 102;
// Sets variable 0 to 1: shows whether the list went on past the windows.
const std::vector<int32_t> kMark = {2000000, 1, 0, 0};

class MessageCommandTest : public ::testing::Test {
 protected:
  // The hook answers every message box with IDOK so none blocks a test; the per-version test
  // repeats the reset and SceneMode steps after building its own harness.
  void SetUp() override {
    platform::SetMessageBoxHook([](const platform::MessageBoxRecord&) { return platform::IDOK; });
    harness_ = std::make_unique<InterpreterHarness>((folder_.Path() / "game").string());
    ASSERT_TRUE(harness_->loaded);
    gSystemState = SystemState();
    gSystemState.SceneMode = 1;
  }
  // The harness is dropped while the hook is still installed. gSystemState is reset so waiter
  // pointers, which may point at a test's local interpreter, do not reach the next test.
  void TearDown() override {
    harness_.reset();
    gSystemState = SystemState();
    platform::SetMessageBoxHook(nullptr);
  }
  static EventInterpreter& Main() { return gScreenState.mainInterpreter; }
  static bool Marked() { return InterpreterHarness::Number(2000000) == 1; }
  // The choice window closes with this choice (0 the first).
  void Choose(int32_t choice) {
    choiceWindow_.selected = choice;
    // Tests read the outcome from Main().branchStates at the choice's indent: choice 1 at indent 0
    // leaves 3 there.
    choiceWindow_.CloseChoiceWindow();
  }

  // Declared before harness_, so the folder outlives the harness built on its game path.
  ScratchFolder folder_{"message-command"};
  std::unique_ptr<InterpreterHarness> harness_;
  // Closing these releases the waiting interpreter, as the first test shows by stepping once more.
  MessageWindow messageWindow_;
  ChoiceWindow choiceWindow_;
};

TEST_F(MessageCommandTest, AMessageIsHandedToTheWindowAndHoldsTheInterpreterUntilItCloses) {
  gScreenState.stringA = "<";
  gScreenState.stringB = ">";
  harness_->StartMain(ScriptBuilder().Add(kMessage, {}, {"mid"}).Add(121, kMark).Build(), 12, 3);
  harness_->RunFrames(2);
  EXPECT_EQ(PendingMessageText(), "<mid>");
  EXPECT_EQ(LastMessageText(), "<mid>");
  EXPECT_EQ(MessageWaitKind(), 1);
  EXPECT_EQ(gSystemState.messageWaiter, &Main());
  EXPECT_EQ(MessageSourceEvent(), 12);
  EXPECT_EQ(MessageSourceCommon(), 3);
  EXPECT_EQ(MessageSourceLine(), 0);
  EXPECT_EQ(Main().line, 1);
  EXPECT_FALSE(Marked());
  messageWindow_.CloseMessageWindow();
  harness_->StepFrame();
  EXPECT_TRUE(Marked());

  // Text that expands to nothing shows a single space.
  gScreenState.stringA.clear();
  gScreenState.stringB.clear();
  harness_->StartMain(ScriptBuilder().Add(kMessage, {}, {""}).Build());
  harness_->StepFrame();
  EXPECT_EQ(PendingMessageText(), " ");
  // Only the pending text gets the space; the last and second texts stay empty.
  EXPECT_EQ(LastMessageText(), "");
  EXPECT_EQ(SecondMessageText(), "");
}

// Each case rebuilds the harness before writing the data version, so no typing state carries over.
// In both versions a wait of 5 moves the first typed frame from 1 to 6.
TEST_F(MessageCommandTest, TheMessageWaitOfSystemVariableTenDelaysTheTypingInEveryDataVersion) {
  struct Case {
    int16_t version;
    int32_t wait;
    int typedOn;  // the first frame with typed text; the message opens on 0
  };
  const Case cases[] = {{314, 0, 1}, {314, 5, 6}, {315, 0, 1}, {315, 5, 6}};
  // Restored at the end so later tests see the version the folder loaded.
  const int16_t loadedVersion = gBasicInfo.shortSettings[kDataVersionSlot];
  for (const Case& c : cases) {
    harness_.reset();
    harness_ = std::make_unique<InterpreterHarness>((folder_.Path() / "game").string());
    gSystemState = SystemState();
    gSystemState.SceneMode = 1;
    gBasicInfo.shortSettings[kDataVersionSlot] = c.version;
    // Variable operation: system variable 10 = the wait, then the message.
    harness_->StartMain(
        ScriptBuilder().Add(121, {9000010, c.wait, 0, 0}).Add(kMessage, {}, {"Hi"}).Build());
    MessageWindow& message = harness_->scene.messageWindow;
    int typedOn = -1;
    for (int frame = 0; frame < 10 && typedOn < 0; ++frame) {
      harness_->StepFrame();
      message.UpdateMessageWindow();
      if (message.text.typingProgress > 0) typedOn = frame;
    }
    EXPECT_EQ(typedOn, c.typedOn) << "version " << c.version << ", wait " << c.wait;
    message.CloseMessageWindow();
  }
  gBasicInfo.shortSettings[kDataVersionSlot] = loadedVersion;
}

// The clipboard is emptied before each case so an earlier copy cannot pass. Of the three cases
// only use 2 with main text 1 copies, and the \c[2] code is gone from the copy.
TEST_F(MessageCommandTest, TheMessageGoesToTheClipboardWhenBothSettingsAreOn) {
  platform::SetClipboardHeadless(true);
  const int savedUse = RuntimeSettings.ClipBoard_Use;
  const int savedMainText = MainText_to_ClipBoard;
  struct Case {
    int use;
    int mainText;
    std::u16string copied;
  };
  for (const Case& c : {Case{1, 0, u""}, Case{0, 1, u""}, Case{2, 1, u"Hi there"}}) {
    ASSERT_TRUE(platform::OpenClipboard(nullptr));
    platform::EmptyClipboard();
    platform::CloseClipboard();
    RuntimeSettings.ClipBoard_Use = c.use;
    MainText_to_ClipBoard = c.mainText;
    harness_->StartMain(ScriptBuilder().Add(kMessage, {}, {"\\c[2]Hi there"}).Build());
    harness_->StepFrame();
    EXPECT_EQ(PasteTextFromClipboard(), c.copied) << c.use << c.mainText;
    messageWindow_.CloseMessageWindow();
  }
  RuntimeSettings.ClipBoard_Use = savedUse;
  MainText_to_ClipBoard = savedMainText;
  platform::SetClipboardHeadless(false);
}

TEST_F(MessageCommandTest, AMessageFollowedByAChoiceShowsBothAndWaitsOnce) {
  harness_->StartMain(ScriptBuilder()
                          .Add(kMessage, {}, {"Hi"})
                          .Add(kChoice, {0x0322}, {"Yes", "No"})
                          .Add(121, kMark)
                          .Build());
  harness_->StepFrame();
  EXPECT_EQ(PendingMessageText(), "Hi");
  EXPECT_EQ(PendingChoiceText(), "Yes\nNo\n");
  EXPECT_EQ(MessageHoldMode(), 1);
  EXPECT_EQ(ChoiceCount(), 2);
  EXPECT_EQ(ChoiceCancelResult(), 0);
  EXPECT_EQ(ChoiceFlags(), 3);
  EXPECT_EQ(ChoiceWaitIndent(), 0);
  EXPECT_EQ(gSystemState.choiceWaiter, &Main());
  EXPECT_EQ(Main().line, 2);
  EXPECT_EQ(MessageSourceLine(), 0) << "the message's line, not the choice's";
  harness_->StepFrame();
  EXPECT_FALSE(Marked());
  Choose(1);
  EXPECT_EQ(Main().branchStates[0], 3);
  harness_->StepFrame();
  EXPECT_TRUE(Marked());
}

// The typing speed lets twelve idle frames type the text out with both windows open. Direction 2
// moves to choice 1, then 2 and 8 return there. Confirm closes the choice and the message with it.
TEST_F(MessageCommandTest, ChoicesBesideAMessageTakeTheKeysOnceTheMessageIsTypedOut) {
  harness_->StartMain(ScriptBuilder()
                          .Add(kMessage, {}, {"Hi"})
                          .Add(kChoice, {0x0303}, {"Yes", "No", "Later"})
                          .Add(121, kMark)
                          .Build());
  MessageTypingSpeed() = 1000000;
  gScreenState.fontSize = 22;
  MessageWindow& message = harness_->scene.messageWindow;
  ChoiceWindow& choice = harness_->scene.choiceWindow;
  // The frame's order: interpreters, the choice, then the message.
  auto frame = [&](int32_t direction, bool confirm) {
    InputState input;
    input.menuDirection = direction;
    input.confirmPressed = confirm ? 1 : 0;
    // Input is keyed by the harness frame number, so it feeds the frame about to be stepped.
    harness_->input[harness_->frame] = input;
    harness_->StepFrame();
    choice.UpdateChoiceWindow();
    message.UpdateMessageWindow();
  };
  for (int i = 0; i < 12; ++i) frame(0, false);
  ASSERT_TRUE(message.open);
  ASSERT_TRUE(choice.open);
  frame(2, false);
  EXPECT_EQ(CurrentChoice(), 1);
  frame(2, false);
  frame(8, false);
  EXPECT_EQ(CurrentChoice(), 1);
  EXPECT_TRUE(message.open) << "held beside the choice";
  frame(0, true);
  EXPECT_FALSE(choice.open);
  EXPECT_FALSE(message.open) << "closed with the choice";
  EXPECT_EQ(Main().branchStates[0], 3);
  frame(0, false);
  EXPECT_TRUE(Marked());
}

// Choices whose texts are all empty show nothing. The command takes its cancel setting at once
// into branchStates at its indent, 1 here (the last Add argument), and raises ChoiceCloseRequest.
TEST_F(MessageCommandTest, AllEmptyChoicesAreAnsweredAtOnceWithTheCancelSetting) {
  harness_->StartMain(
      ScriptBuilder().Add(kChoice, {0x32}, {"", ""}, 1).Add(121, kMark).Build());
  harness_->StepFrame();
  EXPECT_TRUE(Marked());
  EXPECT_EQ(Main().branchStates[1], 3);
  EXPECT_EQ(PendingChoiceText(), "");
  EXPECT_EQ(ChoiceCloseRequest(), 1);

  // After a message: the message shows, but nothing waits for it.
  gVariables.SetNumberVariable(2000000, 0, nullptr);
  // With a message before it, hold mode stays 0, the list runs on and branchStates[0] takes 4.
  harness_->StartMain(ScriptBuilder()
                          .Add(kMessage, {}, {"Hi"})
                          .Add(kChoice, {0x41}, {""})
                          .Add(121, kMark)
                          .Build());
  harness_->StepFrame();
  EXPECT_TRUE(Marked());
  EXPECT_EQ(PendingMessageText(), "Hi");
  EXPECT_EQ(MessageHoldMode(), 0);
  EXPECT_EQ(Main().branchStates[0], 4);
}

// Here the cancel result is -1; with no message first, hold mode is 0 and the interpreter waits on
// waitWindow.
TEST_F(MessageCommandTest, TheCancelSettingOneForbidsCancelling) {
  harness_->StartMain(ScriptBuilder().Add(kChoice, {0x13}, {"a", "b", "c"}).Build());
  harness_->StepFrame();
  EXPECT_EQ(ChoiceCancelResult(), -1);
  EXPECT_EQ(MessageHoldMode(), 0);
  EXPECT_EQ(Main().waitWindow, 1);
}

// The count and the shown text keep all twelve, but the kept list ends at the tenth, c9, which
// string system variable 49 also returns.
TEST_F(MessageCommandTest, OnlyTenChoiceTextsAreKeptButAllAreShown) {
  std::vector<std::string> texts;
  for (int i = 0; i < 12; ++i) texts.push_back("c" + std::to_string(i));
  harness_->StartMain(ScriptBuilder().Add(kChoice, {0x0C}, texts).Build());
  harness_->StepFrame();
  EXPECT_EQ(ChoiceCount(), 12);
  EXPECT_EQ(ChoiceTexts()[9], "c9");
  EXPECT_EQ(PendingChoiceText(), "c0\nc1\nc2\nc3\nc4\nc5\nc6\nc7\nc8\nc9\nc10\nc11\n");
  std::string out;
  EXPECT_EQ(gVariables.GetStringSystemVariable(out, 49), "c9");
}

TEST_F(MessageCommandTest, ASecondMessageWaitsUntilTheFirstHasClosed) {
  std::vector<EventCommand> first = ScriptBuilder().Add(kMessage, {}, {"A"}).Build();
  std::vector<EventCommand> second = ScriptBuilder().Add(kMessage, {}, {"B"}).Build();
  EventInterpreter a;
  EventInterpreter b;
  a.commandList = &first;
  b.commandList = &second;
  RunEventInterpreter(a);
  RunEventInterpreter(b);
  EXPECT_EQ(PendingMessageText(), "A");
  EXPECT_EQ(b.line, 0);
  EXPECT_EQ(b.waitWindow, 0);
  RunEventInterpreter(b);
  EXPECT_EQ(b.line, 0);
  messageWindow_.CloseMessageWindow();
  EXPECT_EQ(a.waitWindow, 0);
  RunEventInterpreter(b);
  EXPECT_EQ(PendingMessageText(), "B");
  EXPECT_EQ(gSystemState.messageWaiter, &b);
  messageWindow_.CloseMessageWindow();
  // A pending choice holds a message back too.
  PendingChoiceText() = "x\n";
  harness_->StartMain(ScriptBuilder().Add(kMessage, {}, {"C"}).Build());
  harness_->StepFrame();
  // Pending choice text blocks the message: the line stays 0 and nothing is queued.
  EXPECT_EQ(Main().line, 0);
  EXPECT_EQ(PendingMessageText(), "");
}

// Both requests are zeroed first; 104 sets only ChoiceCloseRequest and lets the list run on.
TEST_F(MessageCommandTest, CloseRequestsAreSetForTheWindows) {
  MessageCloseRequest() = 0;
  ChoiceCloseRequest() = 0;
  harness_->StartMain(ScriptBuilder().Add(104).Add(121, kMark).Build());
  harness_->StepFrame();
  EXPECT_EQ(ChoiceCloseRequest(), 1);
  EXPECT_EQ(MessageCloseRequest(), 0);
  EXPECT_TRUE(Marked());
  harness_->StartMain(ScriptBuilder().Add(105).Build());
  harness_->StepFrame();
  EXPECT_EQ(MessageCloseRequest(), 1);
}

// The fourth Add argument is the indent, so the copy must come back with 3.
TEST_F(MessageCommandTest, ACopiedCommandKeepsEveryList) {
  EventCommand command = ScriptBuilder().Add(kChoice, {1, 2}, {"a"}, 3).Build()[0];
  command.secondStrings = {"b"};
  command.jumps = {4};
  const EventCommand copy = CopyConstructEventCommand(command);
  EXPECT_EQ(copy.arguments, command.arguments);
  EXPECT_EQ(copy.strings, command.strings);
  EXPECT_EQ(copy.secondStrings, command.secondStrings);
  EXPECT_EQ(copy.jumps, command.jumps);
  EXPECT_EQ(copy.indent, 3);
}

}  // namespace
