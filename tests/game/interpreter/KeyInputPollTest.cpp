/*
 * Drives PollKeyInput one call at a time against a hand-set global InputState and checks what
 * lands in number variable 2000000. The input kind sits in the flag bits from 0x100 up, the accept
 * and sub-selection choices in the low bits. Poll fills that variable with a sentinel, runs a
 * one-command list and reads the variable back, so an unchanged sentinel means nothing was stored.
 * The wait bit switches from the command's own immediate read to the run loop's re-poll, where
 * mostly new presses count and a stored value clears waitKey.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "InterpreterTestSupport.h"
#include "game/shell/InputState.h"
#include "tests/doubles/RecordingGraphics.h"

namespace {

constexpr int32_t kTarget = 2000000;
// Written before each poll; reading 99 back means PollKeyInput stored nothing.
constexpr int32_t kUntouched = 99;
// With this flag bit Poll sets up a command that is already waiting for a key.
constexpr int32_t kWait = 0x80;

class KeyInputPollTest : public InterpreterTestBase {
 protected:
  void SetUp() override {
    InterpreterTestBase::SetUp();
    gInputState = InputState();
    saved_ = RuntimeSettings;
  }
  // Resets every global the cases change, so a later test sees no held key, altered window size or
  // leftover SaveJustLoaded.
  void TearDown() override {
    gInputState = InputState();
    RuntimeSettings = saved_;
    SaveJustLoaded = false;
    InterpreterTestBase::TearDown();
  }
  // Polls a key-input command with these flags (and operand 3) once, as the
  // command does (not waiting) or as the run loop does while it waits; the
  // stored value, or 99 when nothing was stored.
  int32_t Poll(int32_t flags, int32_t operand = 0) {
    const bool waiting = (flags & kWait) != 0;
    EventCommand command;
    command.arguments = {123, kTarget, flags, operand};
    commands_ = {command, EventCommand{}};
    interpreter_.commandList = &commands_;
    interpreter_.line = waiting ? 1 : 0;
    interpreter_.waitKey = waiting ? 1 : 0;
    gVariables.SetNumberVariable(kTarget, kUntouched, nullptr);
    interpreter_.PollKeyInput();
    return gVariables.GetNumberVariable(kTarget, 0, nullptr);
  }

  std::vector<EventCommand> commands_;
  EventInterpreter interpreter_;

 private:
  RuntimeSettingsBlock saved_;
};

// Held confirm counts only without a wait. While waiting, confirm needs confirmPressed, or
// confirmRepeat with interpreterValues[0] on; either stores 10 and clears waitKey.
TEST_F(KeyInputPollTest, WaitingForConfirmNeedsANewPressOrTheRepeatPulse) {
  gInputState.confirmHeld = 1;
  EXPECT_EQ(Poll(0x10), 10);  // not waiting: held counts
  EXPECT_EQ(Poll(kWait | 0x10), kUntouched);
  EXPECT_EQ(interpreter_.waitKey, 1);
  gInputState.confirmRepeat = 1;
  EXPECT_EQ(Poll(kWait | 0x10), kUntouched);  // repeat setting off
  gScreenState.interpreterValues[0] = 1;
  EXPECT_EQ(Poll(kWait | 0x10), 10);
  EXPECT_EQ(interpreter_.waitKey, 0);
  gInputState = InputState();
  gInputState.confirmPressed = 1;
  gScreenState.interpreterValues[0] = 0;
  EXPECT_EQ(Poll(kWait | 0x10), 10);
  // Without its accept bit confirm is not taken.
  EXPECT_EQ(Poll(kWait | 0x20), kUntouched);
}

// Accept bits are tested confirm, cancel, sub, answering 10, 11, 12: with cancel and sub both
// down, 0x70 gives 11, and only 0x40 alone lets 12 through.
TEST_F(KeyInputPollTest, ButtonsAreTestedInOrderAndARepeatingConfirmHoldsBackTheRest) {
  gInputState.cancelPressed = 1;
  gInputState.subPressed = 1;
  EXPECT_EQ(Poll(kWait | 0x70), 11);
  EXPECT_EQ(Poll(kWait | 0x40), 12);
  gInputState = InputState();
  gInputState.cancelHeld = 1;
  gInputState.subHeld = 1;
  EXPECT_EQ(Poll(0x60), 11);
  EXPECT_EQ(Poll(0x40), 12);

  // Confirm held with its repeat on: no cancel pulse and no directions.
  gInputState = InputState();
  gScreenState.interpreterValues = {1, 1};
  gInputState.confirmHeld = 1;
  gInputState.cancelRepeat = 1;
  gInputState.direction4Pressed = 6;
  // Flags 0x30 | 1 accept confirm, cancel and direction sub 1, yet the held, repeating confirm
  // blocks all three.
  EXPECT_EQ(Poll(kWait | 0x30 | 1), kUntouched);
  gInputState.confirmHeld = 0;
  EXPECT_EQ(Poll(kWait | 0x20), 11);
  // Cancel held with its repeat on holds back the directions too.
  gInputState.cancelRepeat = 0;
  gInputState.cancelHeld = 1;
  EXPECT_EQ(Poll(kWait | 0x20 | 1), kUntouched);
  gInputState.cancelHeld = 0;
  EXPECT_EQ(Poll(kWait | 0x20 | 1), 6);
}

// Sub 1 and 2 give the four- and eight-way values, 3, 4 and 5 test up, down and left as 8, 2 and
// 4, 7 and 8 pass the vertical and horizontal values, and 9 gives 0.
TEST_F(KeyInputPollTest, DirectionsByTheirSubSelection) {
  gInputState.direction4 = 4;
  gInputState.direction8 = 7;
  gInputState.leftHeld = 1;
  gInputState.upHeld = 1;
  gInputState.verticalHeld = 8;
  gInputState.horizontalHeld = 4;
  const std::vector<std::pair<int32_t, int32_t>> held = {
      {1, 4}, {2, 7}, {3, 8}, {4, 0}, {5, 4}, {6, 0}, {7, 8}, {8, 4}, {9, 0}};
  for (const auto& [sub, value] : held) EXPECT_EQ(Poll(sub), value) << sub;
  // Waiting: newly pressed values; a held key counts while any direction
  // went down in this frame.
  for (int32_t sub = 1; sub <= 8; ++sub) EXPECT_EQ(Poll(kWait | sub), kUntouched) << sub;
  gInputState.direction4Pressed = 2;
  gInputState.direction8Pressed = 3;
  gInputState.downPressed = 1;
  gInputState.verticalPressed = 2;
  const std::vector<std::pair<int32_t, int32_t>> pressed = {
      {1, 2}, {2, 3}, {3, 8}, {4, 2}, {5, 4}, {6, kUntouched}, {7, 2}, {8, kUntouched}};
  for (const auto& [sub, value] : pressed) EXPECT_EQ(Poll(kWait | sub), value) << sub;
}

// Under kind 0x300, 0x20 answers 21 for mouse button 1 and 0x40 answers 22 for button 2, lowest
// match first. Waiting, only mousePressed counts, so 0x70 skips held button 1 and stores 22.
TEST_F(KeyInputPollTest, MouseButtonsPositionAndWheel) {
  gInputState.mouseHeld = {0, 1, 1};
  gInputState.mousePressed = {0, 0, 1};
  gInputState.mouseX = 120;
  gInputState.mouseY = 45;
  gInputState.mouseWheel = -2;
  EXPECT_EQ(Poll(0x300 | 0x70), 21);
  EXPECT_EQ(Poll(0x300 | 0x10), 0);
  EXPECT_EQ(Poll(kWait | 0x300 | 0x70), 22);
  EXPECT_EQ(Poll(kWait | 0x300 | 0x20), kUntouched);
  EXPECT_EQ(Poll(0x301), 120);
  EXPECT_EQ(Poll(0x302), 45);
  EXPECT_EQ(Poll(0x303), -2);
}

// Sub 1 and 2 give the first pair's b and a, 3 its angle atan2(b, a) in tenths of a degree wrapped
// positive, 4 its length. For example (0, -100) gives 2700 and 100, and (300, 400) under 7 and 8
// gives 531 and 500. Subs 9 to 14 read padValues[4] to [9].
TEST_F(KeyInputPollTest, PadValuesAnglesAndLengths) {
  // First pair (a, b) = (0, -100); second (300, 400).
  gInputState.padValues = {0, -100, 300, 400, 9, 10, 11, 12, 13, 14};
  const std::vector<std::pair<int32_t, int32_t>> cases = {
      {1, -100}, {2, 0}, {3, 2700}, {4, 100}, {5, 400}, {6, 300}, {7, 531}, {8, 500},
      {9, 9}, {11, 11}, {12, 12}, {14, 14}, {15, 0}};
  for (const auto& [sub, value] : cases) EXPECT_EQ(Poll(0x400 | sub), value) << sub;
  gInputState.padValues[0] = -100;
  gInputState.padValues[1] = 0;
  EXPECT_EQ(Poll(0x403), 1800);
  gInputState.padValues[0] = 0;
  EXPECT_EQ(Poll(0x403), 0);  // at rest
}

// Subs 2 to 6 answer only at exact multiples of 4500 (10000 gives 0 under sub 2, 31600 under sub
// 5), while sub 7 works by range: 20000 counts as down and 1000 as up.
TEST_F(KeyInputPollTest, HatDirections) {
  struct Case {
    int32_t sub;
    int32_t angle;
    int32_t value;
  };
  const std::vector<Case> cases = {
      {2, 13500, 3}, {2, 10000, 0}, {2, 31500, 7}, {2, 0, 8},    {2, -1, 0},
      {3, 4500, 8},  {3, 31500, 8}, {3, 9000, 0},  {4, 13500, 2}, {4, 22500, 2},
      {5, 22500, 4}, {5, 31600, 0}, {6, 4500, 6},  {7, 20000, 2}, {7, 1000, 8},
      {7, 9000, 0},  {8, 27000, 4}, {8, 9000, 6},  {8, 0, 0},     {9, 0, 0},
      {3, -1, 0}};
  for (const Case& c : cases) {
    gInputState.padHatAngle = c.angle;
    EXPECT_EQ(Poll(0x500 | c.sub), c.value) << c.sub << " at " << c.angle;
  }
  // Sub 1 takes the record's four-way hat.
  const std::vector<std::pair<int32_t, int32_t>> fourWay = {
      {0, 8}, {9000, 6}, {18000, 2}, {27000, 4}, {4500, 0}, {-1, 0}};
  for (const auto& [hat, value] : fourWay) {
    gInputState.padHat4 = hat;
    EXPECT_EQ(Poll(0x501), value) << hat;
  }
  gInputState.padHatAngle = 13500;
  EXPECT_EQ(Poll(kWait | 0x502), 3);
  EXPECT_EQ(interpreter_.waitKey, 0);
}

// The operand picks the touch point: x 500 and y 900 come back as 250 and 450, x -40 as 0, the
// third field -7 as 7. Sub 4 or a missing point stores -1.
TEST_F(KeyInputPollTest, TouchPointsScaledToTheScreen) {
  RecordingGraphics graphics;
  graphics.touchPoints.push_back({500, 900, -7, 0, 0});
  graphics.touchPoints.push_back({-40, 20, 3, 0, 0});
  graphics.windowScaleX = 2.0;
  RuntimeSettings.WindowWidth = 640;
  RuntimeSettings.WindowHeight = 480;
  RuntimeSettings.ScreenScale = 1;
  EXPECT_EQ(Poll(0x601, 0), 250);
  EXPECT_EQ(Poll(0x602, 0), 450);
  EXPECT_EQ(Poll(0x603, 0), 7);
  EXPECT_EQ(Poll(0x601, 1), 0);
  EXPECT_EQ(Poll(0x604, 0), -1);
  EXPECT_EQ(Poll(0x601, 2), -1);  // no such point
  // A negative index names no point and is not asked for.
  graphics.ClearLines();
  EXPECT_EQ(Poll(0x601, -1), -1);
  EXPECT_TRUE(graphics.lines.empty());
  // A missing point ends a wait at once.
  EXPECT_EQ(Poll(kWait | 0x601, 5), -1);
  EXPECT_EQ(interpreter_.waitKey, 0);
}

TEST_F(KeyInputPollTest, NothingIsReadWhileATextEntryIsTypedOrASaveWasLoaded) {
  gInputState.confirmPressed = 1;
  gInputState.confirmHeld = 1;
  gScreenState.interpreterValue = 1;
  EXPECT_EQ(Poll(0x10), kUntouched);
  EXPECT_EQ(Poll(kWait | 0x10), kUntouched);
  EXPECT_EQ(interpreter_.waitKey, 1);
  gScreenState.interpreterValue = 0;
  SaveJustLoaded = true;
  EXPECT_EQ(Poll(0x10), kUntouched);
  SaveJustLoaded = false;
  EXPECT_EQ(Poll(0x10), 10);
  // Not waiting, nothing pressed stores 0; an unknown kind too.
  gInputState = InputState();
  EXPECT_EQ(Poll(0x10), 0);
  EXPECT_EQ(Poll(0x700), 0);
}

}  // namespace
