/*
 * Checks PollInput, which reads the keyboard, mouse, pad, hat and XInput state exposed by
 * RecordingGraphics into gInputState. From these it derives held and pressed flags, directions,
 * repeat pulses, clamped mouse coordinates, triggers and one-poll forced input, and it records or
 * replays the input through gReplay. Directions follow a keypad layout: 8 up, 2 down, 4 left and 6
 * right, with 9 and 1 for diagonals. SetUp clears the state, settings, poll history and replay,
 * and Poll then sets exactly the given keys for one call. PollInput keeps memory between polls,
 * such as the order of presses and the hold counts, so most tests check sequences of polls.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "game/presentation/ScreenState.h"
#include "game/shell/GameRecords.h"
#include "game/shell/InputPoll.h"
#include "game/shell/InputState.h"
#include "game/shell/Replay.h"
#include "game/shell/RuntimeGlobals.h"
#include "tests/doubles/RecordingGraphics.h"
#include "tests/support/KeptShellGlobals.h"

namespace {

// These index graphics.keyStates and the key arrays of gInputState.
constexpr int kUp = 0xC8, kDown = 0xD0, kLeft = 0xCB, kRight = 0xCD, kEnter = 0x1C;

class InputPollTest : public ::testing::Test {
 protected:
  KeptShellGlobals kept_;
  void SetUp() override {
    gInputState = InputState();
    gInputSettings = InputSettings();
    gScreenState = ScreenState();
    // Clears the memory that PollInput carries between polls, so earlier presses cannot set edges
    // or press order here.
    ForgetInputPollHistory();
    RuntimeSettings = RuntimeSettingsBlock();
    ReplayPlaying = false;
    ReplayFinished = false;
    gReplay = ReplayRecorder();
  }
  void TearDown() override {
    gInputState = InputState();
    ForgetInputPollHistory();
    ReplayPlaying = false;
    ReplayFinished = false;
  }

  // One poll with exactly these keys down.
  const InputState& Poll(std::initializer_list<int> keys = {}) {
    // Every key is released first, so keys from an earlier Poll never stay down.
    graphics.keyStates.fill(0);
    for (int key : keys) graphics.keyStates[static_cast<size_t>(key)] = 1;
    PollInput(gInputState);
    // The reference is to the global, so anything read after a later Poll shows that later poll.
    return gInputState;
  }

  RecordingGraphics graphics;
};

TEST_F(InputPollTest, TheNewestPressWinsTheFourWayAndTheAxes) {
  struct Step {
    std::vector<int> keys;
    int32_t direction4, direction8, vertical, horizontal;
  };
  // Each run is a sequence of polls from a fresh state; each step lists the keys down and the
  // expected direction4, direction8, vertical and horizontal values.
  const std::vector<std::vector<Step>> runs = {
      // Holding right, then pressing up; releasing up returns to right.
      {{{kRight}, 6, 6, 0, 6}, {{kRight, kUp}, 8, 9, 8, 6}, {{kRight}, 6, 6, 0, 6}},
      // Up and down together: the later press wins, releasing it falls back.
      {{{kUp}, 8, 8, 8, 0}, {{kUp, kDown}, 2, 2, 2, 0}, {{kUp}, 8, 8, 8, 0}, {{}, 0, 0, 0, 0}},
      // Left held, down pressed, left released: down alone.
      {{{kLeft}, 4, 4, 0, 4}, {{kLeft, kDown}, 2, 1, 2, 4}, {{kDown}, 2, 2, 2, 0}},
  };
  for (size_t run = 0; run < runs.size(); ++run) {
    // Calling SetUp again clears the press order and the state between runs, while graphics keeps
    // its fields.
    SetUp();
    for (size_t step = 0; step < runs[run].size(); ++step) {
      const Step& s = runs[run][step];
      graphics.keyStates.fill(0);
      for (int key : s.keys) graphics.keyStates[static_cast<size_t>(key)] = 1;
      PollInput(gInputState);
      const std::string where = "run " + std::to_string(run) + " step " + std::to_string(step);
      EXPECT_EQ(gInputState.direction4, s.direction4) << where;
      EXPECT_EQ(gInputState.direction8, s.direction8) << where;
      EXPECT_EQ(gInputState.verticalDirection, s.vertical) << where;
      EXPECT_EQ(gInputState.horizontalDirection, s.horizontal) << where;
    }
  }
}

TEST_F(InputPollTest, SimultaneousPressesGiveTheLastDirectionAsTheEdge) {
  // Up, left and right arrive in the same poll; right, read last, becomes both the edge and the
  // four-way direction.
  const InputState& input = Poll({kUp, kLeft, kRight});
  EXPECT_EQ(input.direction4Edge, 6);
  EXPECT_TRUE(input.upPressed && input.leftPressed && input.rightPressed);
  EXPECT_EQ(input.direction4, 6);
  // This is checked before the next Poll, because input and held name the same object.
  EXPECT_EQ(input.direction8Changed, input.direction8);
  // Holding the same keys gives no new edge and no change.
  const InputState& held = Poll({kUp, kLeft, kRight});
  EXPECT_EQ(held.direction4Edge, 0);
  EXPECT_EQ(held.direction8Changed, 0);
}

TEST_F(InputPollTest, TheLeftStickHoldsDirectionsFromLength50) {
  struct Case {
    int32_t x, y;
    bool up, down, left, right;
  };
  // The stick counts once its length reaches 50: 49 along x holds nothing, 50 holds right, and
  // negative y is up.
  const Case cases[] = {
      {700, -700, true, false, false, true},  // up-right
      {0, 1000, false, true, false, false},
      {-1000, 0, false, false, true, false},
      {49, 0, false, false, false, false},    // length 49
      {50, 0, false, false, false, true},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh state, so no earlier direction is held.
    SetUp();
    graphics.padConnected = true;
    graphics.padState.x = c.x;
    graphics.padState.y = c.y;
    const InputState& input = Poll();
    const std::string where = std::to_string(c.x) + "," + std::to_string(c.y);
    EXPECT_EQ(input.upHeld != 0, c.up) << where;
    EXPECT_EQ(input.downHeld != 0, c.down) << where;
    EXPECT_EQ(input.leftHeld != 0, c.left) << where;
    EXPECT_EQ(input.rightHeld != 0, c.right) << where;
  }
  // Clearing this flag stops the stick from holding right, even at full deflection.
  gScreenState.inputFlags[1] = 0;
  graphics.padState.x = 1000;
  graphics.padState.y = 0;
  EXPECT_EQ(Poll().rightHeld, 0);
}

TEST_F(InputPollTest, ADiagonalHatResolvesAwayFromTheLastCardinal) {
  graphics.padConnected = true;
  // Sets the hat angle and returns the resolved angle after one poll.
  const auto hat = [&](int32_t angle) {
    graphics.padState.pov[0] = angle;
    return Poll().hatResolved;
  };
  EXPECT_EQ(hat(0), 0);
  // A diagonal after up resolves to right, away from the last cardinal; after right, the same
  // diagonal resolves to up.
  EXPECT_EQ(hat(4500), 9000);
  EXPECT_EQ(hat(9000), 9000);
  EXPECT_EQ(hat(4500), 0);
  EXPECT_EQ(hat(-1), 0);  // centred: the resolution stays
  // The diagonal readings did not change the last cardinal; only the 9000 reading set it.
  EXPECT_EQ(gInputState.hatLastCardinal, 9000);
  // The diagonal holds both of its directions.
  hat(4500);
  EXPECT_TRUE(gInputState.upHeld && gInputState.rightHeld);
}

TEST_F(InputPollTest, AHatThatNeverCentredGivesNoDirections) {
  graphics.padConnected = true;
  graphics.padState.pov[0] = 9000;
  // An untrusted hat gives no directions until it has reported centred once; after -1, the same
  // 9000 holds right.
  gInputState.hatTrusted = 0;
  EXPECT_EQ(Poll().rightHeld, 0);
  graphics.padState.pov[0] = -1;
  Poll();
  graphics.padState.pov[0] = 9000;
  EXPECT_EQ(Poll().rightHeld, 1);
}

TEST_F(InputPollTest, HeldConfirmRepeatsAfterTheDelayEveryInterval) {
  // inputTiming[0] is the delay before repeats and inputTiming[1] the interval between them,
  // giving pulses at polls 24, 30 and 36.
  gScreenState.inputTiming[0] = 24;
  gScreenState.inputTiming[1] = 6;
  std::vector<int> pulses;
  for (int poll = 1; poll <= 40; ++poll) {
    if (Poll({kEnter}).confirmRepeat != 0) pulses.push_back(poll);
    // Only the first poll of the hold is a press, and the hold count rises by one each poll.
    EXPECT_EQ(gInputState.confirmPressed, poll == 1 ? 1 : 0);
    EXPECT_EQ(gInputState.confirmHoldCount, poll);
  }
  EXPECT_EQ(pulses, (std::vector<int>{24, 30, 36}));
  // Releasing the key resets the count to 0.
  EXPECT_EQ(Poll().confirmHoldCount, 0);
  // At 30 frames a second the frames count twice.
  RuntimeSettings.FramesPerTick = 2;
  pulses.clear();
  for (int poll = 1; poll <= 20; ++poll) {
    if (Poll({kEnter}).confirmRepeat != 0) pulses.push_back(poll);
  }
  // Counting two per poll reaches the delay of 24 at poll 12, and each interval of 6 then takes 3
  // polls.
  EXPECT_EQ(pulses, (std::vector<int>{12, 15, 18}));
}

TEST_F(InputPollTest, AHeldDirectionRepeatsIntoTheMenuDirection) {
  gScreenState.inputTiming[0] = 4;
  gScreenState.inputTiming[1] = 2;
  std::vector<int32_t> menu;
  // The first poll is the press and gives 2; after that, delay 4 and interval 2 give 2 at polls 4,
  // 6 and 8 (counting from 0), with 0 in between.
  for (int poll = 0; poll < 9; ++poll) menu.push_back(Poll({kDown}).menuDirection);
  EXPECT_EQ(menu, (std::vector<int32_t>{2, 0, 0, 0, 2, 0, 2, 0, 2}));
}

TEST_F(InputPollTest, AMousePressCountsWhenItStartsInsideTheWindow) {
  struct Step {
    int x, y, buttons;
    uint8_t held, pressed;
  };
  // Each step sets the position and button state; held and pressed are what mouseHeld[0] and
  // mousePressed[0] must show.
  const Step steps[] = {
      {700, 100, 1, 0, 0},  // pressed outside: ignored
      {700, 100, 1, 0, 0},  // still outside
      {100, 100, 0, 0, 0},
      {100, 100, 1, 1, 1},  // pressed inside
      {900, -50, 1, 1, 0},  // dragged out: still held
      {900, -50, 0, 0, 0},
  };
  for (const Step& s : steps) {
    graphics.mousePosition = {s.x, s.y};
    graphics.mouseButtons = s.buttons;
    const InputState& input = Poll();
    EXPECT_EQ(input.mouseHeld[0], s.held) << s.x << "," << s.y;
    EXPECT_EQ(input.mousePressed[0], s.pressed) << s.x << "," << s.y;
  }
  EXPECT_EQ(gInputState.mouseX, 640);  // clamped
  EXPECT_EQ(gInputState.mouseY, 0);
  // The raw coordinate keeps the unclamped 900.
  EXPECT_EQ(gInputState.rawMouseX, 900);
}

TEST_F(InputPollTest, AForcedInputLastsOnePoll) {
  graphics.mousePosition = {30, 40};
  // forcedMouseX replaces only x, so y still comes from the real position.
  gInputState.forcedMouseX = 5;
  gInputState.forcedConfirm = 1;
  gInputState.forcedKeys[kUp] = 1;
  const InputState& forced = Poll();
  EXPECT_EQ(forced.mouseX, 5);
  EXPECT_EQ(forced.mouseY, 40);
  EXPECT_EQ(forced.confirmPressed, 1);
  EXPECT_EQ(forced.upHeld, 1);
  // Once used, the forced value is reset to kNotForced, so it lasts one poll.
  EXPECT_EQ(forced.forcedMouseX, InputState::kNotForced);
  const InputState& next = Poll();
  EXPECT_EQ(next.mouseX, 30);
  // Movement is measured from the forced 5 to the real 30.
  EXPECT_EQ(next.mouseMoveX, 25);
  EXPECT_EQ(next.confirmHeld, 0);
  EXPECT_EQ(next.upHeld, 0);
}

TEST_F(InputPollTest, MaskedKeysAndDisabledButtonsDoNotCount) {
  // Masking the key hides it from the buttons, but rawKeys still shows it down.
  gInputState.keyEnabled[kEnter] = 0;
  EXPECT_EQ(Poll({kEnter}).confirmHeld, 0);
  EXPECT_EQ(gInputState.rawKeys[kEnter], 1);
  gInputState.keyEnabled[kEnter] = 1;
  // With confirm disabled, Enter still sets enterHeld but not confirmHeld.
  gInputState.confirmEnabled = 0;
  EXPECT_EQ(Poll({kEnter}).confirmHeld, 0);
  EXPECT_EQ(gInputState.enterHeld, 1);
}

TEST_F(InputPollTest, ConfiguredKeysAndPadMasksPressTheButtons) {
  gScreenState.extraKeys = {100 + 0x2C, 100 + 0x2D, 400, 16, 32, 64};  // Z, X, and a code out of range
  graphics.padConnected = true;
  graphics.padBits = 0x40;  // the sub mask
  // Pressing 0x2C holds confirm through the configured key, pad bit 0x40 holds sub, and cancel
  // stays off until 0x2D is pressed.
  const InputState& input = Poll({0x2C});
  EXPECT_EQ(input.confirmHeld, 1);
  EXPECT_EQ(input.cancelHeld, 0);
  EXPECT_EQ(input.subHeld, 1);
  EXPECT_EQ(input.padBits, 0x40);
  graphics.padBits = 0;
  EXPECT_EQ(Poll({0x2D}).cancelHeld, 1);
}

TEST_F(InputPollTest, AnInactiveWindowReadsAsNoInput) {
  graphics.mousePosition = {10, 10};
  graphics.mouseButtons = 1;
  // 0x3C is read as F2, as the second assertion checks.
  Poll({kEnter, kUp, 0x3C});
  ASSERT_EQ(gInputState.confirmHeld, 1);
  ASSERT_EQ(gInputState.f2.held, 1);
  // An inactive window clears every held state, the hold count and the mouse, and reads
  // leftTrigger as -1, yet rawKeys still records Enter.
  graphics.windowActive = 0;
  const InputState& input = Poll({kEnter, kUp, 0x3C});
  EXPECT_EQ(input.confirmHeld, 0);
  EXPECT_EQ(input.upHeld, 0);
  EXPECT_EQ(input.mouseHeld[0], 0);
  EXPECT_EQ(input.f2.held, 0);
  EXPECT_EQ(input.enterHeld, 0);
  EXPECT_EQ(input.confirmHoldCount, 0);
  EXPECT_EQ(input.rawKeys[kEnter], 1);
  EXPECT_EQ(input.leftTrigger, -1);
}

// Keys a game forces while its window is in the background press its
// buttons, but set no modifier or function key, so no hotkey acts on them.
TEST_F(InputPollTest, KeysForcedInTheBackgroundSetNoModifierOrFunctionKey) {
  constexpr int kF5 = 0x3F, kF12 = 0x58, kCtrl = 0x1D, kShift = 0x2A, kPrintScreen = 0xB7,
                kAlt = 0x38, kWindows = 0xDB;
  // Forced keys last one poll, so they are set again before each poll.
  auto force = [] {
    for (int key : {kF5, kF12, kCtrl, kShift, kPrintScreen, kAlt, kEnter}) {
      gInputState.forcedKeys[static_cast<size_t>(key)] = 1;
    }
  };
  graphics.windowActive = 0;
  force();
  // The live Windows key still counts while the window is inactive.
  const InputState& background = Poll({kWindows});
  EXPECT_EQ(background.f5.held, 0);
  EXPECT_EQ(background.f5.pressed, 0);
  EXPECT_EQ(background.f12.pressed, 0);
  EXPECT_EQ(background.ctrlHeld, 0);
  EXPECT_EQ(background.shiftHeld, 0);
  EXPECT_EQ(background.screenshotKey.held, 0);
  EXPECT_EQ(background.altHeld, 0);
  EXPECT_EQ(background.enterHeld, 0);
  // Forced Enter still holds confirm in the background, though enterHeld stays 0.
  EXPECT_EQ(background.confirmHeld, 1);
  EXPECT_EQ(background.windowsKeyHeld, 1);

  graphics.windowActive = 1;
  force();
  const InputState& active = Poll();
  // With the window active, the same forced keys set the function keys and modifiers.
  EXPECT_EQ(active.f5.pressed, 1);
  EXPECT_EQ(active.f12.pressed, 1);
  EXPECT_EQ(active.ctrlPressed, 1);
  EXPECT_EQ(active.shiftHeld, 1);
  EXPECT_EQ(active.screenshotKey.pressed, 1);
  EXPECT_EQ(active.altHeld, 1);
  EXPECT_EQ(active.enterPressed, 1);
}

TEST_F(InputPollTest, TheWheelCountsAfterTwoActivePolls) {
  // The delta is set before each poll because PollInput consumes it, as the last check shows; the
  // first two polls after SetUp give no wheel.
  graphics.wheelDelta = 3;
  EXPECT_EQ(Poll().mouseWheel, 0);
  graphics.wheelDelta = 3;
  EXPECT_EQ(Poll().mouseWheel, 0);
  graphics.wheelDelta = 3;
  EXPECT_EQ(Poll().mouseWheel, 3);
  EXPECT_EQ(graphics.wheelDelta, 0);
}

TEST_F(InputPollTest, FunctionKeysAndModifiers) {
  // 0x44 is F10, 0x1D is Ctrl and 0xDB is the Windows key.
  Poll({0x44, 0x1D, 0xDB});
  EXPECT_EQ(gInputState.f10.pressed, 1);
  EXPECT_EQ(gInputState.ctrlPressed, 1);
  EXPECT_EQ(gInputState.windowsKeyPressed, 1);
  // With only 0x9D down, F10 reports its release and Ctrl stays held but not pressed, so 0x9D
  // counts as the same Ctrl.
  Poll({0x9D});
  EXPECT_EQ(gInputState.f10Released, 1);
  EXPECT_EQ(gInputState.ctrlHeld, 1);
  EXPECT_EQ(gInputState.ctrlPressed, 0);
  // The Windows key is read unmasked.
  gInputState.keyEnabled[0xDB] = 0;
  EXPECT_EQ(Poll({0xDB}).windowsKeyHeld, 1);
}

TEST_F(InputPollTest, TriggersByPadKind) {
  graphics.padConnected = true;
  graphics.xinputConnected = true;
  // XInput triggers scale from 0..255 to 0..1000: 255 gives 1000, and 9 gives 35 (9000 / 255,
  // truncated).
  graphics.xinputState.leftTrigger = 255;
  graphics.xinputState.rightTrigger = 9;
  const InputState& xinput = Poll();
  EXPECT_EQ(xinput.leftTrigger, 1000);
  EXPECT_EQ(xinput.rightTrigger, 35);
  // With these trigger values, padBits reads 0x4000 and extra is held.
  EXPECT_EQ(xinput.padBits, 0x4000);
  EXPECT_EQ(xinput.extraHeld, 1);

  graphics.xinputConnected = false;
  // Without XInput and with the default mapping, the trigger reads -1.
  EXPECT_EQ(Poll().leftTrigger, -1);
  // With mapping 1 the result depends on padType: type 4 reads 600, type 7 reads 1000, and type 0
  // reads 1000 even with rx at rest.
  gInputSettings.triggerMapping = 1;
  graphics.padState.rx = 200;
  graphics.padState.buttons[6] = 0x80;  // button 7
  graphics.padCount = 1;
  graphics.padType = 4;
  EXPECT_EQ(Poll().leftTrigger, 600);
  EXPECT_EQ(gInputState.rightTrigger, 0);
  graphics.padType = 7;
  EXPECT_EQ(Poll().leftTrigger, 1000);
  graphics.padType = 0;
  graphics.padState.rx = 0;
  EXPECT_EQ(Poll().leftTrigger, 1000);  // down with the axis at rest
}

TEST_F(InputPollTest, TheInputByteIsRecordedAndPlayedBack) {
  Poll({kUp, kRight, kEnter});
  // Flushing writes the pending run so that its kind and value can be read; up, right and Enter
  // give the value 0x19.
  FlushReplayRun(gReplay);
  ASSERT_EQ(gReplay.kinds.size(), 2u);
  EXPECT_EQ(gReplay.kinds[1], 1);
  EXPECT_EQ(gReplay.values[1], 0x19);

  ReplayRecorder recorded = gReplay;
  // SetUp clears gReplay, so the recording is copied out, put back and rewound before playback.
  SetUp();
  gReplay = recorded;
  gReplay.cursor = 0;
  ReplayPlaying = true;
  const InputState& input = Poll({kDown});  // the live keys do not steer
  EXPECT_EQ(input.upHeld, 1);
  EXPECT_EQ(input.rightHeld, 1);
  EXPECT_EQ(input.downHeld, 0);
  EXPECT_EQ(input.confirmHeld, 1);
  EXPECT_EQ(input.confirmPressed, 1);
  EXPECT_EQ(input.cancelHeld, 0);
  EXPECT_EQ(input.direction8, 9);
  // The live confirm state stays off, because the only live key held is Down.
  EXPECT_EQ(input.liveConfirmHeld, 0);
  // Esc cancels live also during a replay.
  ReplayFinished = false;
  // The replay is restored and rewound again, so this poll plays the same first record.
  gReplay = recorded;
  gReplay.cursor = 0;
  EXPECT_EQ(Poll({0x01}).liveCancelHeld, 1);
}

TEST_F(InputPollTest, AFinishedReplayLeavesTheRecordAsItWas) {
  Poll({kUp});
  ReplayPlaying = true;
  ReplayFinished = true;
  graphics.ClearLines();
  // With the replay finished, the poll keeps up held from before, ignores Down, and logs no calls
  // to graphics.
  EXPECT_EQ(Poll({kDown}).upHeld, 1);
  EXPECT_TRUE(graphics.lines.empty());
}

TEST_F(InputPollTest, ResetKeepsWhatTheRestartDoesNotTouch) {
  gInputState.mouseX = 77;
  gInputState.keyEnabled[5] = 0;
  gInputState.forcedMouseY = 3;
  gInputState.hatRaw = 9000;
  // The reset keeps the mouse position, re-enables masked keys, drops forced values and sets the
  // hat to -1, the centred reading.
  ResetInputState(gInputState);
  EXPECT_EQ(gInputState.mouseX, 77);
  EXPECT_EQ(gInputState.keyEnabled[5], 1);
  EXPECT_EQ(gInputState.forcedMouseY, InputState::kNotForced);
  EXPECT_EQ(gInputState.hatRaw, -1);
}

}  // namespace
