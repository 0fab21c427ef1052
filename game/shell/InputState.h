// The input of this frame as the poll leaves it, once per frame before the
// updates. Main thread only.
#pragma once

#include <array>
#include <cstdint>

struct InputState {
  // Numeric-keypad layout: 1 to 9, 0 none.
  int32_t direction8 = 0;
  // 2, 4, 6 or 8; 0 none.
  int32_t direction4 = 0;
  uint8_t upHeld = 0;
  uint8_t downHeld = 0;
  uint8_t leftHeld = 0;
  uint8_t rightHeld = 0;
  // The repeated direction of menus: 2 down, 8 up, 0 none.
  int32_t menuDirection = 0;
  // Pressed in this frame.
  uint8_t confirmPressed = 0;
  uint8_t cancelPressed = 0;
  uint8_t extraKey1Pressed = 0;
  uint8_t extraKey2Pressed = 0;
  uint8_t confirmEnabled = 1;
  // Escape was pressed in this frame and is not disabled.
  uint8_t escapePressed = 0;
  // The Enter key is down in the raw key table.
  uint8_t enterHeld = 0;
  // The first pad's input bits (button 1 is 0x10, button 15 0x40000).
  int32_t padBits = 0;
  // In game-screen pixels.
  int32_t mouseX = 0;
  int32_t mouseY = 0;
  uint8_t leftClick = 0;
  uint8_t rightClick = 0;
  // Left, right, middle button: down now, and went down in this frame.
  std::array<uint8_t, 3> mouseHeld{};
  std::array<uint8_t, 3> mousePressed{};
  int32_t mouseWheel = 0;  // rotation of this frame
  // Movement since the previous frame, game pixels.
  int32_t mouseMoveX = 0;
  int32_t mouseMoveY = 0;
  // The three command keys held now; the sub key also as pressed in this
  // frame (confirm and cancel have theirs above).
  uint8_t confirmHeld = 0;
  uint8_t cancelHeld = 0;
  uint8_t subHeld = 0;
  uint8_t subPressed = 0;
  // The key-repeat pulses of confirm and cancel while held.
  uint8_t confirmRepeat = 0;
  uint8_t cancelRepeat = 0;
  // Directions that went down in this frame, in the layouts of the held ones;
  // vertical is 2, 8 or 0, horizontal 4, 6 or 0.
  int32_t direction8Pressed = 0;
  int32_t direction4Pressed = 0;
  int32_t verticalHeld = 0;
  int32_t verticalPressed = 0;
  int32_t horizontalHeld = 0;
  int32_t horizontalPressed = 0;
  uint8_t upPressed = 0;
  uint8_t downPressed = 0;
  uint8_t leftPressed = 0;
  uint8_t rightPressed = 0;
  // The first pad's values: the first stick pair, the second pair, then
  // three further values and three more.
  std::array<int32_t, 10> padValues{};
  // The pad's hat in hundredths of a degree, and its nearest of the four
  // directions; -1 centred.
  int32_t padHatAngle = -1;
  int32_t padHat4 = -1;
};

extern InputState gInputState;

// Input that the simulated-input command makes count for the next poll only;
// the poll uses it and clears it again.
constexpr int32_t kNoSimulatedValue = -1000;
constexpr int kKeySlotCount = 256;  // key codes 100 to 355

struct SimulatedInput {
  // Confirm, cancel, sub, up, down, left, right; 1 pressed.
  std::array<uint8_t, 7> buttons{};
  // By key code - 100; 1 down.
  std::array<uint8_t, kKeySlotCount> keys{};
  // Left, right, middle; 1 held.
  std::array<uint8_t, 3> mouseButtons{};
  // Window pixels before the screen-scale division.
  int32_t mouseX = kNoSimulatedValue;
  int32_t mouseY = kNoSimulatedValue;
  int32_t wheel = kNoSimulatedValue;
};

// Which real input the poll and the player read; kept until changed and
// saved with the game.
struct InputEnableSettings {
  // By key code - 100; 0 masks the key out of the keyboard state.
  std::array<uint8_t, kKeySlotCount> keys;
  // 0-2 confirm, cancel, sub and 3-6 up, down, left, right read by the poll;
  // 7 confirm starts events in front of the player; 8, 9 kept only; 10-13 up,
  // down, left, right move the player; 14 the mouse; 15 the joypad.
  std::array<uint8_t, 16> flags;

  InputEnableSettings() {
    keys.fill(1);
    flags.fill(1);
  }
};

extern SimulatedInput gSimulatedInput;
extern InputEnableSettings gInputEnable;
