// The message and choice windows with the recording port's fixed-advance
// font: opening, typing, key waits, hold mode and closing with the waiting
// interpreter; the cursor frames and places; choices by keys and mouse with
// their branch results, the blink, the fade and the older layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "game/interpreter/EventInterpreter.h"
#include "game/presentation/ChoiceWindow.h"
#include "game/presentation/GameFonts.h"
#include "game/presentation/MessageWindow.h"
#include "game/presentation/TextWindowState.h"
#include "game/shell/GameRecords.h"
#include "game/shell/SoundManager.h"
#include "game/shell/InputState.h"
#include "tests/game/presentation/ImageFolderSupport.h"
#include "tests/game/presentation/PresentationTestSupport.h"

namespace {

// Three-byte control sequence that the tests put where typing must stop until confirm; its effect
// is read through text.keyWaitActive.
std::string KeyWait() { return std::string{'\x01', '\x02', '\x0F'}; }
// Differs from KeyWait only in its last byte; the tests use it to start a timed pause, seen as a
// positive text.waitCounter while confirm is ignored.
std::string ShortWait() { return std::string{'\x01', '\x02', '\x0E'}; }

// Fixture: points both data folders at a temporary image folder, sets data version 300 and font
// size 22, and writes the three window images before any test calls a Reset, so each window finds
// its images.
class TextWindowsTest : public PresentationTest {
 protected:
  void SetUp() override {
    PresentationTest::SetUp();
    DataFolder = data_.Path();
    DataFolderPath = data_.Path();
    // 300 gives the newer layout; the older-data tests lower this below 230 to switch layouts.
    gBasicInfo.shortSettings[kDataVersionSlot] = 300;
    gSystemState.osVersion.dwPlatformId = 2;
    gScreenState.fontSize = 22;
    // The font cache is rebuilt after the size is set, so the glyphs measured by the windows
    // follow the 22-point size.
    gFontFaces = FontHandleCache();
    SetupFontFaces();
    gInputState = InputState();
    // Worked sizes: the 20×30 cursor in 3 frames gives 10-pixel rows, the 48×48 frame gives
    // 16-pixel chips (48 / 3), and the 24×36 choice cursor in 2 frames gives 18-pixel rows, so
    // 6-pixel and 8-pixel chips (18 / 3, 24 / 3).
    GiveWindowImages("cursor.png", 3, "frame.png", "choice.png", 2);
    data_.WritePng("cursor.png", 20, 30);
    data_.WritePng("frame.png", 48, 48);
    data_.WritePng("choice.png", 24, 36);
  }
  // Fonts and input are global, so they are reset here to keep one test's state out of the next.
  void TearDown() override {
    gFontFaces = FontHandleCache();
    gInputState = InputState();
    PresentationTest::TearDown();
  }

  // Type 10 data 0 the message cursor, 1 the choice frame, 2 the choice
  // cursor; type 12 two colours.
  static void GiveWindowImages(const std::string& cursor, int cursorFrames,
                               const std::string& frame, const std::string& choiceCursor,
                               int choiceFrames) {
    // Replaces the whole system database; 13 types are made so that indices 10 and 12 exist.
    gSystemDatabase = Database();
    gSystemDatabase.kind = kSystemDBKind;
    gSystemDatabase.types.resize(13);
    DBType& windows = gSystemDatabase.types[10];
    // Each entry below is given one string and one number to match these two field codes.
    windows.fieldCodes = {2000, 1000};
    windows.entries.resize(3);
    windows.entries[0].strings = {cursor};
    windows.entries[0].numbers = {cursorFrames};
    windows.entries[1].strings = {frame};
    // The choice frame is a single frame, so its whole height is cut into the nine slices.
    windows.entries[1].numbers = {1};
    windows.entries[2].strings = {choiceCursor};
    // This count divides the choice cursor image into rows; the too-many-frames test passes 20
    // here for a 36-high image.
    windows.entries[2].numbers = {choiceFrames};
    DBType& colours = gSystemDatabase.types[12];
    colours.fieldCodes = {1000, 1001, 1002};
    colours.entries.resize(3);
    colours.entries[0].numbers = {255, 255, 255};
    colours.entries[1].numbers = {0, 0, 0};
    colours.entries[2].numbers = {255, 0, 0};
  }
  // A message handed over as the message command does.
  void Say(const std::string& text) {
    // Wait kind 1, waiter_.waitWindow 1 and the registered waiter are what closing the window
    // undoes, as the first message test checks.
    PendingMessageText() = text;
    MessageWaitKind() = 1;
    waiter_.waitWindow = 1;
    gSystemState.messageWaiter = &waiter_;
  }
  // Choices handed over as the choice command does; the count defaults to
  // the number of lines.
  void Ask(const std::string& lines, int32_t indent = 3, int32_t cancel = -1, int32_t count = -1) {
    // Example: "a\n\nc\nd" has 3 newlines and no trailing one, so the count is 4; "A\nB\nC\n"
    // gives 3, with no extra line after the last newline.
    if (count < 0) {
      count = static_cast<int32_t>(std::count(lines.begin(), lines.end(), '\n'));
      if (!lines.empty() && lines.back() != '\n') ++count;
    }
    PendingChoiceText() = lines;
    ChoiceCount() = count;
    ChoiceWaitIndent() = indent;
    ChoiceCancelResult() = cancel;
    waiter_.waitWindow = 1;
    // The same waiter_ serves the message and the choice, so a test can see which window still
    // holds the interpreter.
    gSystemState.choiceWaiter = &waiter_;
  }
  void Frame(MessageWindow& window, bool confirm = false) {
    // Confirm is held only for the update; input is cleared before drawing, so a key never carries
    // into the next frame.
    gInputState.confirmPressed = confirm ? 1 : 0;
    window.UpdateMessageWindow();
    gInputState = InputState();
    window.DrawMessageWindow();
  }
  // Updates until the choice is open and typed.
  void OpenChoice(ChoiceWindow& window) {
    // A fixed count with no check of state; tests that depend on the window being open assert it
    // afterwards.
    for (int i = 0; i < 8; ++i) window.UpdateChoiceWindow();
  }
  // The key is a member pointer into InputState, so one helper can press confirm, cancel or either
  // extra key; a null key gives a frame with only the direction. All input is cleared after the
  // single update.
  void Press(ChoiceWindow& window, uint8_t InputState::*key, int32_t direction = 0) {
    if (key != nullptr) gInputState.*key = 1;
    gInputState.menuDirection = direction;
    window.UpdateChoiceWindow();
    gInputState = InputState();
  }
  // Sound-effect entry 0 is a by-name ring entry here (first ring id 0), so
  // nothing is loaded and each request for it is queued.
  static void QueueSoundsOfEntryZero() {
    // One sound-effect entry in type 3; tests count gSoundManager.effectQueue.handles to see how
    // many sounds were requested.
    DBType& effects = gSystemDatabase.types[3];
    effects.fieldCodes = {2000, 1000, 1001, 1002};
    effects.entries.resize(1);
    effects.entries[0].strings = {"se.wav"};
    effects.entries[0].numbers = {0, 0, 0};
    gSoundManager = SoundManager();
    gSoundManager.midiPreloaded = 1;
  }
  // Returns the recorded draw calls starting with head, in the order they were recorded.
  std::vector<std::string> Lines(const std::string& head) const {
    std::vector<std::string> found;
    for (const std::string& line : graphics_.lines) {
      if (line.starts_with(head)) found.push_back(line);
    }
    return found;
  }

  ImageDataFolder data_;
  // Registered as the waiter by Say and Ask; its waitWindow and branchStates are what the tests
  // read back.
  EventInterpreter waiter_;
};

// ---- message window ----

TEST_F(TextWindowsTest, AMessageOpensPlacedTypesAndClosesOnConfirm) {
  MessageWindow window;
  window.ResetMessageWindow();
  EXPECT_EQ(window.cursorFrames, 3);
  EXPECT_EQ(window.cursorWidth, 20);
  EXPECT_TRUE(window.cursorLoaded);
  // At speed 30 one unit is typed per frame, so "abc" needs three typing frames after the open
  // delay.
  MessageTypingSpeed() = 30;
  Say("abc");
  Frame(window);
  EXPECT_TRUE(window.open);
  EXPECT_EQ(TextWindowBusy(), 1);
  EXPECT_EQ(window.text.originX, 16.0f);
  EXPECT_EQ(window.text.originY, 304.0f);
  // The first frame opens the window and leaves one frame of delay before typing begins.
  EXPECT_EQ(window.openDelay, 1);
  Frame(window);  // the open delay runs out
  // One unit per frame at speed 30: the confirm key does not skip the text.
  Frame(window, true);
  Frame(window, true);
  EXPECT_TRUE(window.open);
  EXPECT_FALSE(window.cursorVisible);
  Frame(window);
  // After the third typing frame all of "abc" is shown, and only then does the cursor appear.
  EXPECT_EQ(MessageFullyShown(), 1);
  EXPECT_TRUE(window.cursorVisible);
  EXPECT_EQ(waiter_.waitWindow, 1);
  // Confirm now closes the window, releases the waiter and resets every hand-over value checked
  // below.
  Frame(window, true);
  EXPECT_FALSE(window.open);
  EXPECT_EQ(waiter_.waitWindow, 0);
  EXPECT_TRUE(PendingMessageText().empty());
  EXPECT_EQ(MessageWaitKind(), -1);
  EXPECT_EQ(gSystemState.messageWaiter, nullptr);
  EXPECT_EQ(TextWindowBusy(), 0);
}

TEST_F(TextWindowsTest, KeyWaitsEndOnConfirmAndTimedWaitsBlockKeys) {
  MessageWindow window;
  window.ResetMessageWindow();
  // A speed this high types everything up to the next wait in one frame.
  MessageTypingSpeed() = 1000000;
  // With no open delay the first frame already types.
  TextWindowOpenDelay() = 0;
  Say("a" + KeyWait() + "b");
  Frame(window);
  Frame(window);
  EXPECT_TRUE(window.text.keyWaitActive);
  EXPECT_TRUE(window.cursorVisible);
  // Confirm ends the key wait, but "b" is still to be typed, so the window stays open.
  Frame(window, true);
  EXPECT_FALSE(window.text.keyWaitActive);
  EXPECT_TRUE(window.open);

  // Closed by hand so that the second message starts from a fresh layout.
  window.CloseMessageWindow();
  MessageTypingSpeed() = 30;
  Say("a" + ShortWait() + "bcdef");
  // Runs up to five frames, stopping as soon as the timed pause has begun.
  for (int i = 0; i < 5 && window.text.waitCounter <= 0; ++i) Frame(window);
  ASSERT_GT(window.text.waitCounter, 0);
  const double progress = window.text.typingProgress;
  // Confirm during the timed pause neither closes the window nor advances the typing.
  Frame(window, true);
  EXPECT_TRUE(window.open);
  EXPECT_EQ(window.text.typingProgress, progress);
}

TEST_F(TextWindowsTest, HoldModeHidesTheCursorAndWaitsForHoldClose) {
  MessageWindow window;
  window.ResetMessageWindow();
  MessageTypingSpeed() = 1000000;
  TextWindowOpenDelay() = 0;
  Say("ab");
  // With hold mode set, the confirm frames below neither close the window nor show the cursor,
  // even with a close request.
  MessageHoldMode() = 1;
  MessageCloseRequest() = 1;
  for (int i = 0; i < 3; ++i) Frame(window, true);
  EXPECT_TRUE(window.open);
  EXPECT_FALSE(window.cursorVisible);
  EXPECT_EQ(MessageFullyShown(), 1);
  // Only the hold-close flag ends a held message, and closing clears both hold mode and the close
  // request.
  MessageHoldClose() = 1;
  Frame(window);
  EXPECT_FALSE(window.open);
  EXPECT_EQ(MessageHoldMode(), 0);
  EXPECT_EQ(MessageCloseRequest(), 0);
}

TEST_F(TextWindowsTest, TheSameTextTwiceIsLaidOutAfresh) {
  MessageWindow window;
  window.ResetMessageWindow();
  MessageTypingSpeed() = 30;
  TextWindowOpenDelay() = 0;
  Say("ab");
  // Four frames at speed 30 finish "ab", so the confirm below closes the window.
  for (int i = 0; i < 4; ++i) Frame(window);
  Frame(window, true);
  ASSERT_FALSE(window.open);
  // Identical text must restart the typing rather than reuse the finished layout.
  Say("ab");
  Frame(window);
  EXPECT_TRUE(window.open);
  EXPECT_FALSE(window.text.IsFullyTyped());
}

TEST_F(TextWindowsTest, TheCursorShowsEachFrameForFiveUpdates) {
  MessageWindow window;
  window.ResetMessageWindow();
  std::vector<int32_t> frames;
  // The counter appears to run from 1 to 14 and wrap to 0 on the fifteenth update: divided by 5 it
  // shows frame 0 for four updates on the first pass, then frames 1 and 2 for five each.
  for (int i = 0; i < 16; ++i) {
    window.UpdateMessageWindow();
    frames.push_back(window.cursorCounter / 5);
  }
  EXPECT_EQ(frames, (std::vector<int32_t>{0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 0, 0}));
}

TEST_F(TextWindowsTest, TheCursorIsDrawnAtItsPlace) {
  struct Case {
    int scale, width, height, tile, messageY;
    std::string draw;
  };
  // x is the centre minus half the 20-pixel width, 320 − 10 = 310; with MessageY 100, y is 100 +
  // 137 = 237, doubled at scale 2 to 474. The source rectangle 0,10,20,10 is row 1 of the 10-pixel
  // rows, since a cursorCounter of 5 divided by 5 gives 1.
  const std::vector<Case> cases = {
      {1, 640, 480, 32, -1, "DrawGraphPart(310,454,0,10,20,10,graph1,1,0,0)"},
      {1, 640, 480, 32, 100, "DrawGraphPart(310,237,0,10,20,10,graph1,1,0,0)"},
      {2, 640, 480, 16, -1, "DrawGraphStretched(620,454,660,474,graph2,1)"},
      {2, 640, 480, 16, 100, "DrawGraphStretched(620,474,660,494,graph2,1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.draw);
    RuntimeSettings.ScreenScale = c.scale;
    RuntimeSettings.WindowWidth = c.width;
    RuntimeSettings.WindowHeight = c.height;
    RuntimeSettings.TileSize = c.tile;
    MessageY() = c.messageY;
    MessageCursorCentreX() = 320;
    MessageCursorOffsetY() = 137;
    RecordingGraphics graphics;
    MessageWindow window;
    window.ResetMessageWindow();
    window.cursorVisible = true;
    window.cursorCounter = 5;
    // These fields are set by hand so the cursor is drawn without running any update.
    window.openDelay = 1;
    graphics.ClearLines();
    window.DrawMessageWindow();
    ASSERT_FALSE(graphics.lines.empty());
    EXPECT_EQ(graphics.lines[0], "SetBlendMode(0,255)");
    const std::string head = c.scale == 1 ? "DrawGraphPart" : "DrawGraphStretched";
    std::string draw;
    for (const std::string& line : graphics.lines) {
      if (line.starts_with(head)) draw = line;
    }
    EXPECT_EQ(draw, c.draw);
    // Only one graph handle may still be alive after the draw.
    EXPECT_EQ(graphics.LiveGraphs(), 1);
  }
}

TEST_F(TextWindowsTest, TheSoftwareRendererBlendsTheCursorAndAMissingCursorDrawsNone) {
  // In software mode the first blend call is mode 1 at 254 instead of mode 0 at 255.
  SoftModeFlag = 1;
  MessageWindow window;
  window.ResetMessageWindow();
  window.cursorVisible = true;
  graphics_.ClearLines();
  window.DrawMessageWindow();
  EXPECT_EQ(graphics_.lines[0], "SetBlendMode(1,254)");
  SoftModeFlag = 0;

  // An image that is not in the folder, with 0 frames given; ResetMessageWindow leaves
  // cursorLoaded false and falls back to 1 frame.
  GiveWindowImages("none.png", 0, "frame.png", "choice.png", 1);
  window.ResetMessageWindow();
  EXPECT_FALSE(window.cursorLoaded);
  EXPECT_EQ(window.cursorFrames, 1);
  window.cursorVisible = true;
  graphics_.ClearLines();
  window.DrawMessageWindow();
  // With no cursor image, no draw call of any DrawGraph kind is made.
  EXPECT_TRUE(Lines("DrawGraph").empty());
  // The message still works.
  TextWindowOpenDelay() = 0;
  MessageTypingSpeed() = 1000000;
  Say("a");
  Frame(window);
  Frame(window, true);
  EXPECT_FALSE(window.open);
}

// ---- choice window ----

TEST_F(TextWindowsTest, ChoicesWrapAndPassOverEmptyLines) {
  // Sound requests are queued rather than played, so the four moves can be counted.
  QueueSoundsOfEntryZero();
  ChoiceMoveSound() = 0;
  ChoiceWindow window;
  window.ResetChoiceWindow();
  Ask("a\n\nc\nd");
  OpenChoice(window);
  ASSERT_TRUE(window.open);
  EXPECT_EQ(window.selected, 0);
  Press(window, nullptr, 8);
  EXPECT_EQ(window.selected, 3);
  Press(window, nullptr, 2);
  EXPECT_EQ(window.selected, 0);
  Press(window, nullptr, 2);
  EXPECT_EQ(window.selected, 2);
  Press(window, nullptr, 8);
  EXPECT_EQ(window.selected, 0);
  EXPECT_EQ(CurrentChoice(), 0);
  // Each move queued the move sound.
  EXPECT_EQ(gSoundManager.effectQueue.handles.size(), 4u);
  gSoundManager = SoundManager();
}

TEST_F(TextWindowsTest, ResultsGoToTheBranchStateOfTheIndent) {
  struct Case {
    const char* what;
    uint8_t InputState::*key;
    int32_t flags;
    int32_t cancel;
    int32_t result;
  };
  // The branch state receives the choice value plus 2: selection 1 gives 3, and cancel value 3
  // gives 5. The extra keys give 100 and 101 and need flag bits 1 and 2; with no cancel value,
  // cancel changes nothing.
  const std::vector<Case> cases = {
      {"confirm", &InputState::confirmPressed, 0, 3, 3},
      {"cancel", &InputState::cancelPressed, 0, 3, 5},
      {"cancel not allowed", &InputState::cancelPressed, 0, -1, -100},
      {"extra key 1", &InputState::subPressed, 1, -1, 100},
      {"extra key 2", &InputState::extraPressed, 2, -1, 101},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChoiceWindow window;
    window.ResetChoiceWindow();
    // Seeded with -100 so that an untouched state can be seen.
    waiter_.branchStates[3] = -100;
    ChoiceFlags() = c.flags;
    InitialChoice() = 1;
    Ask("a\nb\nc", 3, c.cancel);
    OpenChoice(window);
    Press(window, c.key);
    EXPECT_EQ(waiter_.branchStates[3], c.result);
    EXPECT_EQ(window.open, c.result == -100);
    EXPECT_EQ(waiter_.waitWindow, c.result == -100 ? 1 : 0);
    // The case where cancel is not allowed leaves the window open, so each case is closed by hand.
    window.CloseChoiceWindow();
  }
  // A close request with flag bit 2.
  ChoiceWindow window;
  window.ResetChoiceWindow();
  ChoiceFlags() = 4;
  Ask("a\nb");
  OpenChoice(window);
  // With flag bit 4 a close request yields 102 and also clears the wait indent to -1.
  ChoiceCloseRequest() = 1;
  window.UpdateChoiceWindow();
  EXPECT_EQ(waiter_.branchStates[3], 102);
  EXPECT_EQ(ChoiceWaitIndent(), -1);
}

// Every key of a frame is looked at in turn: the confirm closes with the line
// chosen, and the cancel after it still plays its sound and leaves its result
// as the current choice.
TEST_F(TextWindowsTest, EveryClosingKeyOfAFrameIsTakenInTurn) {
  QueueSoundsOfEntryZero();
  ChoiceDecideSound() = 0;
  ChoiceCancelSound() = 0;
  ChoiceWindow window;
  window.ResetChoiceWindow();
  waiter_.branchStates[3] = -100;
  Ask("a\nb", 3, 1);
  OpenChoice(window);
  // Cancel is set before Press adds confirm, so both keys are down in one update; Press clears
  // both afterwards.
  gInputState.cancelPressed = 1;
  Press(window, &InputState::confirmPressed);
  EXPECT_FALSE(window.open);
  EXPECT_EQ(waiter_.branchStates[3], 2);
  EXPECT_EQ(CurrentChoice(), 1);
  EXPECT_EQ(gSoundManager.effectQueue.handles.size(), 2u);
  gSoundManager = SoundManager();
}

// The command's count bounds the choices, whatever the lines of its text:
// more strings than the count, or a choice that expanded to two lines.
TEST_F(TextWindowsTest, TheChoiceCountBoundsTheLinesThatCanBeChosen) {
  struct Case {
    const char* what;
    std::string lines;
    int32_t initial, direction, selected;
  };
  const std::vector<Case> cases = {
      {"a third string opens clamped to the count", "A\nB\nC\n", 5, 0, 1},
      {"up from the first wraps at the count", "A\nB\nC\n", 0, 8, 1},
      {"down from the last wraps at the count", "Yes\nNo\nreally\n", 1, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChoiceWindow window;
    window.ResetChoiceWindow();
    InitialChoice() = c.initial;
    Ask(c.lines, 3, -1, 2);
    OpenChoice(window);
    Press(window, nullptr, c.direction);
    EXPECT_EQ(window.selected, c.selected);
    // The line heights are kept for the counted lines only.
    const std::vector<int32_t>& heights = window.text.lineHeights;
    for (size_t line = 2; line < heights.size(); ++line) EXPECT_EQ(heights[line], 0) << line;
    window.CloseChoiceWindow();
  }
  // The mouse over the third line chooses nothing.
  TextWindowMouseOperation() = 1;
  ChoiceWindow window;
  window.ResetChoiceWindow();
  Ask("aa\nbb\ncc\n", 3, -1, 2);
  OpenChoice(window);
  ASSERT_GE(window.text.lineTops.size(), 3u);
  gInputState.mouseX = window.x + 5;
  // 14 is the frame margin, and 5 more puts the pointer inside the third line, which lies beyond
  // the count.
  gInputState.mouseY = window.y + window.text.lineTops[2] + 14 + 5;
  window.UpdateChoiceWindow();
  EXPECT_EQ(window.selected, 0);
}

// A message with its choices: confirming the typed message closes it, and the
// interpreter goes on only with the answer in its branch state.
TEST_F(TextWindowsTest, AMessageShownWithItsChoicesLeavesTheWaitToTheChoice) {
  MessageWindow message;
  ChoiceWindow choice;
  message.ResetMessageWindow();
  choice.ResetChoiceWindow();
  MessageTypingSpeed() = 1000000;
  TextWindowOpenDelay() = 0;
  waiter_.branchStates[3] = 0;
  // The frame's order: the choice, then the message.
  auto frames = [&](int count) {
    for (int i = 0; i < count; ++i) {
      choice.UpdateChoiceWindow();
      Frame(message);
    }
  };
  Say("a");
  Ask("b\nc", 3);
  frames(8);
  ASSERT_EQ(MessageFullyShown(), 1);
  gInputState.confirmPressed = 1;
  choice.UpdateChoiceWindow();  // waits while the message is typed out
  message.UpdateMessageWindow();
  gInputState = InputState();
  EXPECT_FALSE(message.open);
  EXPECT_TRUE(choice.open);
  EXPECT_EQ(waiter_.waitWindow, 1);
  frames(8);  // the choice takes keys now that the message is gone
  // The direction is applied before confirm in the same update: the selection moves from 0 to 1,
  // and confirm yields 1 + 2 = 3.
  Press(choice, &InputState::confirmPressed, 2);
  EXPECT_FALSE(choice.open);
  EXPECT_EQ(waiter_.branchStates[3], 3);
  EXPECT_EQ(waiter_.waitWindow, 0);
}

TEST_F(TextWindowsTest, TheInitialSelectionIsClampedAndConsumed) {
  for (const std::array<int32_t, 2>& row :
       {std::array<int32_t, 2>{7, 2}, std::array<int32_t, 2>{-4, 0}, std::array<int32_t, 2>{1, 1}}) {
    SCOPED_TRACE(row[0]);
    ChoiceWindow window;
    window.ResetChoiceWindow();
    InitialChoice() = row[0];
    Ask("a\nb\nc");
    OpenChoice(window);
    EXPECT_EQ(window.selected, row[1]);
    // The initial choice is consumed at opening and set back to 0.
    EXPECT_EQ(InitialChoice(), 0);
    window.CloseChoiceWindow();
  }
}

TEST_F(TextWindowsTest, NoLinesCloseAtOnceWithTheCancelResult) {
  ChoiceWindow window;
  window.ResetChoiceWindow();
  // No lines gives a count of 0; cancel value 2 closes the window on the first update with 2 + 2 =
  // 4 in the branch state.
  Ask("", 3, 2);
  PendingChoiceText() = "\x01\x02\x0E";  // a text that lays out no line
  window.UpdateChoiceWindow();
  EXPECT_FALSE(window.open);
  EXPECT_EQ(waiter_.branchStates[3], 4);
  EXPECT_EQ(CurrentChoice(), 2);
}

TEST_F(TextWindowsTest, TheMouseChoosesInsideALineAndAClickAnywhereConfirms) {
  TextWindowMouseOperation() = 1;
  ChoiceWindow window;
  window.ResetChoiceWindow();
  Ask("aa\nbb\ncc");
  OpenChoice(window);
  // Second line: top 28 + margin 14 - 3 ... bottom 28 + 22 + 3 + 14.
  gInputState.mouseX = window.x + 5;
  // From the figures in the comment above, the second line spans 39 to 67 below y, so 28 + 14 + 5
  // = 47 lies inside it.
  gInputState.mouseY = window.y + 28 + 14 + 5;
  window.UpdateChoiceWindow();
  EXPECT_EQ(window.selected, 1);
  gInputState.mouseX = 0;
  gInputState.mouseY = 0;
  gInputState.mousePressed[0] = 1;
  window.UpdateChoiceWindow();
  EXPECT_EQ(waiter_.branchStates[3], 3);
}

// Brightness starts at 255 and falls by 3 on each update (255 − 3 × 22 = 186 at index 22), then
// reads 187 next. Over 140 updates 185 appears only at index 69 and 255 only at index 139.
TEST_F(TextWindowsTest, TheBlinkAndTheFadeFollowTheirSteps) {
  ChoiceWindow window;
  window.ResetChoiceWindow();
  std::vector<int32_t> blink;
  for (int i = 0; i < 140; ++i) {
    window.UpdateChoiceWindow();
    blink.push_back(window.brightness);
  }
  EXPECT_EQ(std::vector<int32_t>(blink.begin(), blink.begin() + 3),
            (std::vector<int32_t>{252, 249, 246}));
  EXPECT_EQ(blink[21], 189);
  EXPECT_EQ(blink[22], 186);
  EXPECT_EQ(blink[23], 187);
  EXPECT_EQ(std::count(blink.begin(), blink.end(), 185), 1);
  EXPECT_EQ(std::count(blink.begin(), blink.end(), 255), 1);
  EXPECT_EQ(blink[69], 185);
  EXPECT_EQ(blink[139], 255);

  // In fade mode the alpha rises by 64 for each step that changes it (64, 128, 192) and is capped
  // at 255; updates that leave it unchanged are skipped.
  ChoiceFadeMode() = 1;
  Ask("a\nb");
  std::vector<int32_t> alphas;
  window.UpdateChoiceWindow();  // opens
  for (int i = 0; i < 8 && alphas.size() < 4; ++i) {
    const int32_t before = window.alpha;
    window.UpdateChoiceWindow();
    if (window.alpha != before) alphas.push_back(window.alpha);
  }
  EXPECT_EQ(alphas, (std::vector<int32_t>{64, 128, 192, 255}));
}

TEST_F(TextWindowsTest, TheFrameAndCursorAreNineSlices) {
  ChoiceWindow window;
  window.ResetChoiceWindow();
  // 48 / 3 = 16 for the frame; 36 / 2 frames / 3 = 6 for the cursor.
  EXPECT_EQ(window.frameChipWidth, 16);
  EXPECT_EQ(window.cursorChipHeight, 6);
  ChoiceFadeMode() = 0;
  Ask("ab\ncd");
  OpenChoice(window);
  window.alpha = 255;
  graphics_.ClearLines();
  window.DrawChoiceWindow();
  const std::vector<std::string> draws = Lines("DrawGraphStretched");
  // 18 stretched draws: nine slices of the frame, then nine of the cursor.
  ASSERT_EQ(draws.size(), 18u);
  // The frame reaches 14 pixels past the text area on each side, so its left chip starts at x − 14
  // and its right chip ends at x + 14 + width.
  const int32_t l = window.x - 14;
  const int32_t r = window.x + 14 + window.width;
  const std::string expectFirst = "DrawGraphStretched(" + std::to_string(l) + "," +
                                  std::to_string(window.y) + "," + std::to_string(l + 16) + "," +
                                  std::to_string(window.y + 16) + ",";
  EXPECT_TRUE(draws[0].starts_with(expectFirst)) << draws[0];
  EXPECT_TRUE(draws[1].starts_with("DrawGraphStretched(" + std::to_string(r - 16) + ","))
      << draws[1];
  // The frame is drawn opaque, the cursor in mode 1 at the current brightness, and the blend mode
  // is then restored.
  EXPECT_EQ(Lines("SetBlendMode"),
            (std::vector<std::string>{"SetBlendMode(0,255)", "SetBlendMode(1," +
                                                                 std::to_string(window.brightness) +
                                                                 ")",
                                      "SetBlendMode(0,255)"}));
}

TEST_F(TextWindowsTest, OlderDataWidensTheTextArea) {
  for (int version : {300, 220}) {
    SCOPED_TRACE(version);
    gBasicInfo.shortSettings[kDataVersionSlot] = static_cast<int16_t>(version);
    ChoiceWindow window;
    window.ResetChoiceWindow();
    Ask("ab\ncdef");
    OpenChoice(window);
    const TextObject& text = window.text;
    ASSERT_EQ(text.lineTops.size(), 2u);
    // Data below version 230 adds 26 to both the width and the height of the text area.
    const int32_t extra = version < 230 ? 26 : 0;
    EXPECT_EQ(window.width, text.lineWidths[1] + extra);
    EXPECT_EQ(window.height, text.lineTops[1] + text.lineHeights[1] + extra);
  }
}

// The older layout at two tile sizes: "ab" and "cdef" in the 11-pixel
// advance measure 22 and 44, the text area 44 + 26 = 70 wide at x = tile × 10
// − 35; the text starts 2 + 0.4 × tile in, and the frame and the cursor end
// where their tile steps put them, past the end of the widest line.
TEST_F(TextWindowsTest, OlderDataPlacesTheFrameTextAndCursorByTheTileSize) {
  struct Case {
    int32_t tile, left, right, lastGlyphX, cursorLeft, cursorRight;
  };
  // Tile 32: x = 320 − 35 = 285, and the last glyph of "cdef" sits at 285 + (2 + 12.8) + 3 × 11 =
  // 332.8, drawn at 332. Tile 48: 445 + 21.2 + 33 = 499.2, drawn at 499.
  const std::vector<Case> cases = {
      {32, 285, 358, 332, 295, 346},
      {48, 445, 531, 499, 460, 517},
  };
  // 229 is just below the 230 threshold, so the older layout is used.
  gBasicInfo.shortSettings[kDataVersionSlot] = 229;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tile);
    RuntimeSettings.TileSize = c.tile;
    ChoiceWindow window;
    window.ResetChoiceWindow();
    ChoiceFadeMode() = 0;
    Ask("ab\ncdef");
    OpenChoice(window);
    ASSERT_EQ(window.width, 70);
    EXPECT_EQ(window.x, c.left);
    window.alpha = 255;
    graphics_.ClearLines();
    window.DrawChoiceWindow();
    const std::vector<std::string> pieces = Lines("DrawGraphStretched");
    ASSERT_EQ(pieces.size(), 18u);
    auto startsAt = [](const std::string& line, int32_t x) {
      return line.starts_with("DrawGraphStretched(" + std::to_string(x) + ",");
    };
    // Frame chips are 16 wide, cursor chips 8.
    EXPECT_TRUE(startsAt(pieces[0], c.left)) << pieces[0];
    // pieces[0] and pieces[1] are the frame's top-left and top-right chips; pieces[9] and
    // pieces[10] are the first two cursor chips.
    EXPECT_TRUE(startsAt(pieces[1], c.right - 16)) << pieces[1];
    EXPECT_TRUE(startsAt(pieces[9], c.cursorLeft)) << pieces[9];
    EXPECT_TRUE(startsAt(pieces[10], c.cursorRight - 8)) << pieces[10];
    const std::vector<std::string> glyphs = Lines("DrawTextToHandle(");
    ASSERT_FALSE(glyphs.empty());
    EXPECT_TRUE(glyphs.back().starts_with("DrawTextToHandle(" + std::to_string(c.lastGlyphX) + ","))
        << glyphs.back();
  }
}

TEST_F(TextWindowsTest, TooManyCursorFramesAreReportedOnce) {
  // Twenty frames on the 36-high choice cursor leave a chip height of 0, and the error window is
  // shown exactly once.
  GiveWindowImages("cursor.png", 1, "frame.png", "choice.png", 20);
  ChoiceWindow window;
  window.ResetChoiceWindow();
  EXPECT_EQ(window.cursorChipHeight, 0);
  ASSERT_EQ(LoggedCallsNamed("ShowErrorWindow").size(), 1u);
  // The second argument of the logged call must match this fixed text.
  EXPECT_EQ(LoggedCallsNamed("ShowErrorWindow")[0].arguments[1],
            "システムデータベース タイプ10「ウィンドウ画像」、データ2の");

  // A game without a choice cursor has no rows to divide: nothing to report.
  ClearRecordedCalls();
  // An empty name for the choice cursor loads no image, so the frame count is never checked.
  GiveWindowImages("cursor.png", 1, "frame.png", "", 20);
  window.ResetChoiceWindow();
  EXPECT_FALSE(window.cursorLoaded);
  EXPECT_TRUE(LoggedCallsNamed("ShowErrorWindow").empty());
}

TEST_F(TextWindowsTest, ClosingAChoiceClosesAHeldMessage) {
  ChoiceWindow window;
  window.ResetChoiceWindow();
  // A held message that is fully shown, standing beside the choice.
  MessageHoldMode() = 1;
  MessageFullyShown() = 1;
  Ask("a\nb");
  OpenChoice(window);
  Press(window, &InputState::confirmPressed);
  // Confirming the choice sets the hold-close flag, which the message window then acts on.
  EXPECT_EQ(MessageHoldClose(), 1);
}

}  // namespace
