#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "game/shell/GameRecords.h"
#include "game/shell/InputPoll.h"
#include "game/shell/InputState.h"
#include "tests/game/interpreter/CommandTestSupport.h"

namespace {

constexpr int kEnter = 0x1C, kUp = 0xC8, kA = 0x1E;

int32_t Kind(int32_t kind, int32_t bits) { return kind << 28 | bits; }

class InputCommandsTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    gInputState = InputState();
    ForgetInputPollHistory();
  }
  void TearDown() override {
    gInputState = InputState();
    ForgetInputPollHistory();
    CommandTest::TearDown();
  }
  void Simulate(std::vector<int32_t> ints) {
    EXPECT_TRUE(Run(&EventInterpreter::ExecSimulateInputCommand, 125, std::move(ints)));
  }
  void Enable(std::vector<int32_t> ints) {
    EXPECT_TRUE(Run(&EventInterpreter::ExecInputEnableCommand, 126, std::move(ints)));
  }
  // One poll with exactly these keys down on the recorded keyboard.
  const InputState& Poll(std::vector<int> keys = {}) {
    graphics_.keyStates.fill(0);
    for (int key : keys) graphics_.keyStates[static_cast<size_t>(key)] = 1;
    PollInput(gInputState);
    return gInputState;
  }
  static int KeysOn() {
    const auto& keys = gInputState.keyEnabled;
    return static_cast<int>(std::count(keys.begin(), keys.end(), 1));
  }
  static std::array<uint8_t, 16> EnableFlags() {
    std::array<uint8_t, 16> flags{};
    for (int f = 0; f < 16; ++f) flags[static_cast<size_t>(f)] = InputEnableFlag(gInputState, f);
    return flags;
  }
};

TEST_F(InputCommandsTest, SimulatedButtonsFollowTheirBits) {
  // Bit 7 is up, bit 3 is not used.
  Simulate({Kind(0, 0x80 | 0x08 | 0x01)});
  const InputState& in = gInputState;
  EXPECT_EQ((std::array<uint8_t, 7>{in.forcedConfirm, in.forcedCancel, in.forcedSub, in.forcedUp,
                                     in.forcedDown, in.forcedLeft, in.forcedRight}),
            (std::array<uint8_t, 7>{1, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(in.forcedByCommand, 1);
  Simulate({Kind(0, 0x76)});
  EXPECT_EQ((std::array<uint8_t, 7>{in.forcedConfirm, in.forcedCancel, in.forcedSub, in.forcedUp,
                                     in.forcedDown, in.forcedLeft, in.forcedRight}),
            (std::array<uint8_t, 7>{1, 1, 1, 1, 1, 1, 1}));
}

TEST_F(InputCommandsTest, SimulatedKeysClampToTheFirstAndLastSlot) {
  SetVariable(3, 400);
  Simulate({Kind(1, 0), 50});
  Simulate({Kind(1, 0), kNormalBase + 3});
  Simulate({Kind(1, 0), 130});
  const auto& keys = gInputState.forcedKeys;
  EXPECT_EQ(keys[0], 1);
  EXPECT_EQ(keys[255], 1);
  EXPECT_EQ(keys[30], 1);
  EXPECT_EQ(std::count(keys.begin(), keys.end(), 1), 3);
}

TEST_F(InputCommandsTest, SimulatedMouse) {
  const InputState& in = gInputState;
  Simulate({Kind(2, 0x5), 0, 0});
  EXPECT_EQ(in.forcedMouseLeft, 1);
  EXPECT_EQ(in.forcedMouseRight, 0);
  EXPECT_EQ(in.forcedMouseMiddle, 1);
  EXPECT_EQ(in.forcedMouseX, InputState::kNotForced);
  // x stays "none" when the operand says so: only y is replaced.
  Simulate({Kind(2, 0x8), -1000, 20});
  EXPECT_EQ(in.forcedMouseX, InputState::kNotForced);
  EXPECT_EQ(in.forcedMouseY, 20);
  EXPECT_EQ(in.forcedWheelOn, 0);
  // Both bits: the second operand is the x and the wheel.
  Simulate({Kind(2, 0x18), 7, 9});
  EXPECT_EQ(in.forcedMouseX, 7);
  EXPECT_EQ(in.forcedMouseY, 9);
  EXPECT_EQ(in.forcedWheelOn, 1);
  EXPECT_EQ(in.forcedWheel, 7);
  // Unknown kinds do nothing.
  gInputState = InputState();
  Simulate({Kind(3, 0xFF), 1, 1});
  EXPECT_EQ(in.forcedMouseLeft, 0);
  EXPECT_EQ(in.forcedConfirm, 0);
  EXPECT_EQ(in.forcedByCommand, 0);
}

TEST_F(InputCommandsTest, CommandButtonsTakeTheirEnablePairs) {
  // Bit 8: confirm still reaches the poll but no longer acts for the player.
  Enable({Kind(0, 0x101)});
  EXPECT_EQ(gInputState.confirmEnabled, 1);
  EXPECT_EQ(gInputState.playerControl[0], 0);
  // Bit 9: up and right off for both.
  Enable({Kind(0, 0x200 | 0x80 | 0x40)});
  EXPECT_EQ(gInputState.upEnabled, 0);
  EXPECT_EQ(gInputState.playerControl[3], 0);
  EXPECT_EQ(gInputState.rightEnabled, 0);
  EXPECT_EQ(gInputState.playerControl[6], 0);
  EXPECT_EQ(gInputState.downEnabled, 1);
  // Neither bit: on again.
  Enable({Kind(0, 0x7F | 0x80)});
  const auto flags = EnableFlags();
  EXPECT_EQ(std::count(flags.begin(), flags.begin() + 14, 1), 14);
}

TEST_F(InputCommandsTest, DevicesSwitchKeysMouseAndPad) {
  Enable({Kind(1, 0x100 | 0), -1});  // every key off
  EXPECT_EQ(KeysOn(), 0);
  Enable({Kind(1, 0), 400});  // one key on, clamped to the last slot
  EXPECT_EQ(gInputState.keyEnabled[255], 1);
  EXPECT_EQ(KeysOn(), 1);
  Enable({Kind(1, 0x100 | 1)});
  EXPECT_EQ(gInputState.mouseEnabled, 0);
  Enable({Kind(1, 0x100 | 2)});
  EXPECT_EQ(gInputState.padEnabled, 0);
  // Bit 9 is not looked at for devices.
  Enable({Kind(1, 0x200 | 3)});
  EXPECT_EQ(KeysOn(), 256);
  EXPECT_EQ(gInputState.mouseEnabled, 1);
  EXPECT_EQ(gInputState.padEnabled, 1);
  Enable({Kind(1, 0x100 | 4)});
  Enable({Kind(2, 0x1FF)});
  EXPECT_EQ(KeysOn(), 256);
  const auto flags = EnableFlags();
  EXPECT_EQ(std::count(flags.begin(), flags.end(), 1), 16);
}

// From the command to what the next poll reports, and gone in the poll after.
TEST_F(InputCommandsTest, SimulatedInputReachesTheNextPollOnly) {
  Simulate({Kind(0, 0x01 | 0x80)});  // confirm and up
  Simulate({Kind(1, 0), 100 + kA});
  const InputState& first = Poll();
  EXPECT_EQ(first.confirmHeld, 1);
  EXPECT_EQ(first.confirmPressed, 1);
  EXPECT_EQ(first.direction8, 8);
  EXPECT_EQ(first.keys[kA], 1);
  EXPECT_EQ(first.forcedConfirm, 0);
  const InputState& second = Poll();
  EXPECT_EQ(second.confirmHeld, 0);
  EXPECT_EQ(second.direction8, 0);
  EXPECT_EQ(second.keys[kA], 0);

  // The mouse: a forced position is clamped like the real one, a forced
  // button is held although the cursor is outside, the wheel is replaced.
  graphics_.mousePosition = {10, 10};
  Simulate({Kind(2, 0x01 | 0x08), 900, 30});
  Simulate({Kind(2, 0x10), -3});
  const InputState& mouse = Poll();
  EXPECT_EQ(mouse.mouseX, 640);
  EXPECT_EQ(mouse.mouseY, 30);
  EXPECT_EQ(mouse.mouseHeld[0], 1);
  EXPECT_EQ(mouse.mouseWheel, -3);
  const InputState& after = Poll();
  EXPECT_EQ(after.mouseX, 10);
  EXPECT_EQ(after.mouseHeld[0], 0);
  EXPECT_EQ(after.mouseWheel, 0);
}

TEST_F(InputCommandsTest, SimulatedInputCountsThroughDisabledInputAndAnInactiveWindow) {
  Enable({Kind(0, 0x200 | 0x01)});      // confirm off
  Enable({Kind(1, 0x100 | 0), -1});     // every key off
  EXPECT_EQ(Poll({kEnter, kUp}).confirmHeld, 0);
  EXPECT_EQ(gInputState.upHeld, 0);
  Simulate({Kind(0, 0x01)});
  Simulate({Kind(1, 0), 100 + kUp});
  graphics_.windowActive = 0;
  const InputState& input = Poll();
  EXPECT_EQ(input.confirmHeld, 1);
  EXPECT_EQ(input.keys[kUp], 1);
}

TEST_F(InputCommandsTest, EnableSwitchesChangeWhatThePollReads) {
  EXPECT_EQ(Poll({kEnter}).confirmHeld, 1);
  Poll();
  Enable({Kind(0, 0x200 | 0x01)});
  EXPECT_EQ(Poll({kEnter}).confirmHeld, 0);
  // Bit 8 only keeps the button for the poll.
  Enable({Kind(0, 0x100 | 0x01)});
  EXPECT_EQ(Poll({kEnter}).confirmHeld, 1);

  Enable({Kind(1, 0x100 | 0), 100 + kUp});
  EXPECT_EQ(Poll({kUp}).upHeld, 0);
  Enable({Kind(1, 0), 100 + kUp});
  EXPECT_EQ(Poll({kUp}).upHeld, 1);

  graphics_.mousePosition = {50, 60};
  graphics_.mouseButtons = 1;
  Enable({Kind(1, 0x100 | 1)});
  EXPECT_EQ(Poll().mouseHeld[0], 0);
  EXPECT_EQ(gInputState.mouseX, 0);
  Enable({Kind(1, 1)});
  EXPECT_EQ(Poll().mouseHeld[0], 1);
  EXPECT_EQ(gInputState.mouseX, 50);

  graphics_.padConnected = true;
  graphics_.padBits = 0x10;
  // Pad button 1 confirms by default.
  Enable({Kind(1, 0x100 | 2)});
  EXPECT_EQ(Poll().padBits, 0);
  Enable({Kind(1, 2)});
  EXPECT_EQ(Poll().padBits, 0x10);
  EXPECT_EQ(gInputState.confirmHeld, 1);
}

// A key-input wait that starts while the key or button that closed a message
// is still held: a wait for any key or button ends only on a new press; a wait
// for a named key or button answers at once while it is down, unless the
// button is the one the wait was primed with.
TEST_F(InputCommandsTest, AKeyInputWaitForANamedKeyAnswersAtOnceAndElseOnANewPress) {
  constexpr int kZ = 0x2C;
  struct Case {
    const char* name;
    int32_t flags;
    int32_t operand;
    int key;          // held from before the wait, then pressed again
    int32_t pad;      // buttons held from before the wait
    int32_t padLeft;  // still held when the others are let go
    int32_t pressedPad;
    int32_t stored;
    bool atOnce;      // the first poll of the wait answers
  };
  const Case cases[] = {
      {"any key", 0x0180, 0, kZ, 0, 0, 0, 100 + kZ, false},
      {"the key Z", 0x1180, 100 + kZ, kZ, 0, 0, 0, 100 + kZ, true},
      {"any button", 0x0280, 0, 0, 0x10, 0, 0x10, 301, false},
      {"button 2 beside button 1", 0x1280, 302, 0, 0x30, 0, 0x20, 302, true},
      {"button 1, the one primed", 0x1280, 301, 0, 0x30, 0, 0x10, 301, false},
      {"any button, one of two let go", 0x0280, 0, 0, 0x30, 0x20, 0x20, 302, false},
  };
  graphics_.padConnected = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gInputState = InputState();
    ForgetInputPollHistory();
    std::vector<EventCommand> list(2);
    list[0].arguments = {123, kNormalBase + 1, c.flags, c.operand};
    interpreter_.commandList = &list;
    interpreter_.currentCommand = &list[0];
    interpreter_.line = 1;
    SetVariable(1, 99);
    auto frame = [&](bool key, int32_t pad) {
      graphics_.padBits = pad;
      Poll(key && c.key != 0 ? std::vector<int>{c.key} : std::vector<int>{});
    };
    frame(false, 0);
    frame(true, c.pad);  // the press that closed the message
    frame(true, c.pad);  // the next frame runs the command
    EXPECT_TRUE(interpreter_.ExecKeyInputCommand());
    interpreter_.PollKeyInput();  // the run loop tests the wait in the same frame
    if (c.atOnce) {
      EXPECT_EQ(gVariables.GetNumberVariable(kNormalBase + 1, 0, nullptr), c.stored);
      EXPECT_EQ(interpreter_.waitKey, 0);
      continue;
    }
    frame(true, c.pad);
    interpreter_.PollKeyInput();
    frame(false, c.padLeft);
    interpreter_.PollKeyInput();
    frame(false, 0);
    interpreter_.PollKeyInput();
    EXPECT_EQ(gVariables.GetNumberVariable(kNormalBase + 1, 0, nullptr), 99);
    EXPECT_EQ(interpreter_.waitKey, 1);
    frame(true, c.pressedPad);
    interpreter_.PollKeyInput();
    EXPECT_EQ(gVariables.GetNumberVariable(kNormalBase + 1, 0, nullptr), c.stored);
    EXPECT_EQ(interpreter_.waitKey, 0);
  }
}

// The position that 71 and 72 write is the one the next poll measures the
// mouse's movement (system properties 11 and 12) from.
TEST_F(InputCommandsTest, AMouseWriteIsWhereTheNextPollMeasuresTheMovementFrom) {
  graphics_.mousePosition = {200, 150};
  Poll();
  gVariables.SetSystemVariable(71, 100);
  gVariables.SetSystemVariable(72, 50);
  graphics_.mousePosition = {30, 20};
  EXPECT_EQ(Poll().mouseX, 30);
  auto property = [&](int32_t index) {
    EXPECT_TRUE(Run(&EventInterpreter::ExecExtendedVariableCommand, 124,
                    {kNormalBase + 1, 0x3000, index, 0}));
    return gVariables.GetNumberVariable(kNormalBase + 1, 0, nullptr);
  };
  EXPECT_EQ(property(11), -70);
  EXPECT_EQ(property(12), -30);
}

}  // namespace
