// The settings the system variables and the key configuration write are the
// ones the input poll reads.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "InterpreterTestSupport.h"
#include "game/interpreter/KeyConfig.h"
#include "game/presentation/ScreenState.h"
#include "game/shell/GameRecords.h"
#include "game/shell/InputPoll.h"
#include "game/shell/InputState.h"
#include "tests/doubles/RecordingGraphics.h"

namespace {

// Key indices into the graphics double's keyStates.
constexpr int kA = 0x1E, kDown = 0xD0;

class PollSettingsTest : public InterpreterTestBase {
 protected:
  void SetUp() override {
    InterpreterTestBase::SetUp();
    gInputState = InputState();
    // The poll history is cleared at both ends so that repeat timing does not carry over between
    // tests.
    ForgetInputPollHistory();
  }
  void TearDown() override {
    gInputState = InputState();
    ForgetInputPollHistory();
    InterpreterTestBase::TearDown();
  }
  // Presses only the listed keys, releases every other key, and runs one poll into the global
  // state.
  const InputState& Poll(std::vector<int> keys) {
    graphics_.keyStates.fill(0);
    for (int key : keys) graphics_.keyStates[static_cast<size_t>(key)] = 1;
    PollInput(gInputState);
    return gInputState;
  }

  RecordingGraphics graphics_;
};

TEST_F(PollSettingsTest, AConfiguredKeyPressesItsButton) {
  EXPECT_EQ(Poll({kA}).confirmHeld, 0);
  // Key configuration ids are 100 plus the key; button 0 is confirm. Setting button 1 below moves
  // the key to cancel and releases confirm.
  SetKeyConfig(100 + kA, 0, true, nullptr);
  EXPECT_EQ(Poll({kA}).confirmHeld, 1);
  SetKeyConfig(100 + kA, 1, true, nullptr);
  EXPECT_EQ(Poll({kA}).confirmHeld, 0);
  EXPECT_EQ(gInputState.cancelHeld, 1);
  // A pad button configured for sub.
  graphics_.padConnected = true;
  graphics_.padBits = 0x100;  // button 5
  EXPECT_EQ(Poll({}).subHeld, 0);
  // Id 305 is pad button 5 (bit 0x100 above), configured as button 2, sub.
  SetKeyConfig(305, 2, false, nullptr);
  EXPECT_EQ(Poll({}).subHeld, 1);
}

TEST_F(PollSettingsTest, TheRepeatTimingComesFromTheSystemVariables) {
  gVariables.SetSystemVariable(15, 3);
  gVariables.SetSystemVariable(16, 2);
  std::vector<int32_t> menu;
  for (int poll = 0; poll < 7; ++poll) menu.push_back(Poll({kDown}).menuDirection);
  // With down held, the direction shows on poll 0, again three polls later, and then every two
  // polls, matching system variables 15 and 16.
  EXPECT_EQ(menu, (std::vector<int32_t>{2, 0, 0, 2, 0, 2, 0}));
}

TEST_F(PollSettingsTest, TheStickOptionTurnsTheStickDirectionsOff) {
  graphics_.padConnected = true;
  graphics_.padState.y = 1000;
  EXPECT_EQ(Poll({}).downHeld, 1);
  // The stick at y 1000 reads as down until system variable 135 is set to 0.
  gVariables.SetSystemVariable(135, 0);
  EXPECT_EQ(Poll({}).downHeld, 0);
}

}  // namespace
