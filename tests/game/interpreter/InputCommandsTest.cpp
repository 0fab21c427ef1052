#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "game/shell/InputState.h"
#include "tests/game/interpreter/CommandTestSupport.h"

namespace {

int32_t Kind(int32_t kind, int32_t bits) { return kind << 28 | bits; }

class InputCommandsTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    gSimulatedInput = SimulatedInput();
    gInputEnable = InputEnableSettings();
  }
  void Simulate(std::vector<int32_t> ints) {
    EXPECT_TRUE(Run(&EventInterpreter::ExecSimulateInputCommand, 125, std::move(ints)));
  }
  void Enable(std::vector<int32_t> ints) {
    EXPECT_TRUE(Run(&EventInterpreter::ExecInputEnableCommand, 126, std::move(ints)));
  }
  static int KeysOn() {
    return static_cast<int>(std::count(gInputEnable.keys.begin(), gInputEnable.keys.end(), 1));
  }
};

TEST_F(InputCommandsTest, SimulatedButtonsFollowTheirBits) {
  // Bit 7 is up, bit 3 is not used.
  Simulate({Kind(0, 0x80 | 0x08 | 0x01)});
  EXPECT_EQ(gSimulatedInput.buttons, (std::array<uint8_t, 7>{1, 0, 0, 1, 0, 0, 0}));
  Simulate({Kind(0, 0x76)});
  EXPECT_EQ(gSimulatedInput.buttons, (std::array<uint8_t, 7>{1, 1, 1, 1, 1, 1, 1}));
}

TEST_F(InputCommandsTest, SimulatedKeysClampToTheFirstAndLastSlot) {
  SetVariable(3, 400);
  Simulate({Kind(1, 0), 50});
  Simulate({Kind(1, 0), kNormalBase + 3});
  Simulate({Kind(1, 0), 130});
  EXPECT_EQ(gSimulatedInput.keys[0], 1);
  EXPECT_EQ(gSimulatedInput.keys[255], 1);
  EXPECT_EQ(gSimulatedInput.keys[30], 1);
  EXPECT_EQ(std::count(gSimulatedInput.keys.begin(), gSimulatedInput.keys.end(), 1), 3);
}

TEST_F(InputCommandsTest, SimulatedMouse) {
  Simulate({Kind(2, 0x5), 0, 0});
  EXPECT_EQ(gSimulatedInput.mouseButtons, (std::array<uint8_t, 3>{1, 0, 1}));
  EXPECT_EQ(gSimulatedInput.mouseX, kNoSimulatedValue);
  // x stays "none" when the operand says so: only y is replaced.
  Simulate({Kind(2, 0x8), -1000, 20});
  EXPECT_EQ(gSimulatedInput.mouseX, kNoSimulatedValue);
  EXPECT_EQ(gSimulatedInput.mouseY, 20);
  EXPECT_EQ(gSimulatedInput.wheel, kNoSimulatedValue);
  // Both bits: the second operand is the x and the wheel.
  Simulate({Kind(2, 0x18), 7, 9});
  EXPECT_EQ(gSimulatedInput.mouseX, 7);
  EXPECT_EQ(gSimulatedInput.mouseY, 9);
  EXPECT_EQ(gSimulatedInput.wheel, 7);
  // Unknown kinds do nothing.
  const SimulatedInput before = gSimulatedInput;
  Simulate({Kind(3, 0xFF), 1, 1});
  EXPECT_EQ(gSimulatedInput.mouseButtons, before.mouseButtons);
  EXPECT_EQ(gSimulatedInput.buttons, before.buttons);
}

TEST_F(InputCommandsTest, CommandButtonsTakeTheirEnablePairs) {
  // Bit 8: confirm still reaches the poll but no longer starts events.
  Enable({Kind(0, 0x101)});
  EXPECT_EQ(gInputEnable.flags[0], 1);
  EXPECT_EQ(gInputEnable.flags[7], 0);
  // Bit 9: up and right off for both.
  Enable({Kind(0, 0x200 | 0x80 | 0x40)});
  EXPECT_EQ(gInputEnable.flags[3], 0);
  EXPECT_EQ(gInputEnable.flags[10], 0);
  EXPECT_EQ(gInputEnable.flags[6], 0);
  EXPECT_EQ(gInputEnable.flags[13], 0);
  EXPECT_EQ(gInputEnable.flags[4], 1);
  // Neither bit: on again.
  Enable({Kind(0, 0x7F | 0x80)});
  EXPECT_EQ(std::count(gInputEnable.flags.begin(), gInputEnable.flags.begin() + 14, 1), 14);
}

TEST_F(InputCommandsTest, DevicesSwitchKeysMouseAndPad) {
  Enable({Kind(1, 0x100 | 0), -1});  // every key off
  EXPECT_EQ(KeysOn(), 0);
  Enable({Kind(1, 0), 400});  // one key on, clamped to the last slot
  EXPECT_EQ(gInputEnable.keys[255], 1);
  EXPECT_EQ(KeysOn(), 1);
  Enable({Kind(1, 0x100 | 1)});
  EXPECT_EQ(gInputEnable.flags[14], 0);
  Enable({Kind(1, 0x100 | 2)});
  EXPECT_EQ(gInputEnable.flags[15], 0);
  // Bit 9 is not looked at for devices.
  Enable({Kind(1, 0x200 | 3)});
  EXPECT_EQ(KeysOn(), 256);
  EXPECT_EQ(gInputEnable.flags[14], 1);
  EXPECT_EQ(gInputEnable.flags[15], 1);
  Enable({Kind(1, 0x100 | 4)});
  Enable({Kind(2, 0x1FF)});
  EXPECT_EQ(KeysOn(), 256);
  EXPECT_EQ(std::count(gInputEnable.flags.begin(), gInputEnable.flags.end(), 1), 16);
}

}  // namespace
