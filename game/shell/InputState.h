// The input of this frame as the poll leaves it, once per frame before the
// updates, and the settings the poll reads. Bytes are 0/1 flags; "new" means
// pressed in this poll and not in the previous one. Main thread only.
#pragma once

#include <array>
#include <cstdint>

#include "Window/Input.h"

// A key or button: down now, and went down in this poll.
struct HeldNew {
  uint8_t held = 0;
  uint8_t pressed = 0;
};

struct InputState {
  // Mouse left, right, middle held in the previous poll.
  std::array<uint8_t, 3> mousePreviousHeld{};
  // Effective directions: from the devices, or from the replay while one plays.
  uint8_t upHeld = 0;
  uint8_t downHeld = 0;
  uint8_t leftHeld = 0;
  uint8_t rightHeld = 0;
  uint8_t ctrlHeld = 0;
  uint8_t shiftHeld = 0;
  uint8_t ctrlPressed = 0;
  uint8_t shiftPressed = 0;
  uint8_t altHeld = 0;
  uint8_t upPressed = 0;
  uint8_t downPressed = 0;
  uint8_t leftPressed = 0;
  uint8_t rightPressed = 0;
  // Of each axis the most recently pressed direction is the active one.
  uint8_t upActive = 0;
  uint8_t downActive = 0;
  uint8_t leftActive = 0;
  uint8_t rightActive = 0;
  // Four-way: exactly one set while any direction is held; the newest wins.
  uint8_t fourUp = 0;
  uint8_t fourDown = 0;
  uint8_t fourLeft = 0;
  uint8_t fourRight = 0;
  // Left, right, middle button: down now, and went down in this poll.
  std::array<uint8_t, 3> mouseHeld{};
  std::array<uint8_t, 3> mousePressed{};
  // In game-screen pixels.
  int32_t mouseX = 0;
  int32_t mouseY = 0;
  // Numeric-keypad layout: 1 to 9, 0 none.
  int32_t direction8 = 0;
  // 2, 4, 6 or 8; 0 none.
  int32_t direction4 = 0;
  int32_t direction4Edge = 0;      // the direction newly pressed in this poll
  int32_t direction4Repeat = 0;
  int32_t direction8Changed = 0;   // direction8 when it changed in this poll
  int32_t direction8Repeat = 0;
  int32_t mouseWheel = 0;          // rotation of this poll
  // Movement since the previous poll, game pixels.
  int32_t mouseMoveX = 0;
  int32_t mouseMoveY = 0;
  int32_t verticalDirection = 0;   // 8, 2 or 0
  int32_t verticalEdge = 0;
  // The vertical direction with key repeat: what menus move by.
  int32_t menuDirection = 0;
  int32_t horizontalDirection = 0;  // 4, 6 or 0
  int32_t horizontalEdge = 0;
  int32_t horizontalRepeat = 0;
  // Read from the devices also while a replay plays.
  uint8_t liveConfirmHeld = 0;
  uint8_t liveCancelHeld = 0;
  uint8_t liveSubHeld = 0;
  uint8_t liveExtraHeld = 0;
  uint8_t liveConfirmPressed = 0;
  uint8_t liveCancelPressed = 0;
  uint8_t liveSubPressed = 0;
  uint8_t liveExtraPressed = 0;
  // From the devices, or from the replay.
  uint8_t confirmHeld = 0;
  uint8_t cancelHeld = 0;
  uint8_t subHeld = 0;
  uint8_t extraHeld = 0;
  uint8_t confirmPressed = 0;
  uint8_t cancelPressed = 0;
  uint8_t subPressed = 0;
  uint8_t extraPressed = 0;
  HeldNew f2, f3, f4, f5, f6, f7, f9, f8;
  HeldNew f10;
  uint8_t f10Released = 0;
  HeldNew f11, f12;
  HeldNew screenshotKey;  // PrintScreen, ScrollLock or Pause
  int32_t previousMouseX = 0;
  int32_t previousMouseY = 0;
  // Client pixels before clamping and scaling.
  int32_t rawMouseX = 0;
  int32_t rawMouseY = 0;
  // By key index: after masking and forcing; as the library gave it; the
  // current table of the previous poll.
  std::array<uint8_t, 256> keys{};
  std::array<uint8_t, 256> rawKeys{};
  std::array<uint8_t, 256> previousKeys{};
  int32_t confirmRepeat = 0;  // 1 in the polls a held confirm repeats
  int32_t cancelRepeat = 0;
  int32_t confirmHoldCount = 0;  // polls in a row
  int32_t cancelHoldCount = 0;
  uint8_t enterHeld = 0;
  uint8_t enterPressed = 0;
  // The first pad's input bits (button 1 is 0x10, button 15 0x40000), and
  // those of the previous poll, which tell a new press from a held button.
  int32_t padBits = 0;
  int32_t previousPadBits = 0;

  // Inputs the game's commands force for one poll.
  uint8_t forcedConfirm = 0;
  uint8_t forcedCancel = 0;
  uint8_t forcedSub = 0;
  uint8_t forcedUp = 0;
  uint8_t forcedDown = 0;
  uint8_t forcedLeft = 0;
  uint8_t forcedRight = 0;
  std::array<uint8_t, 256> forcedKeys{};
  uint8_t forcedMouseLeft = 0;
  uint8_t forcedMouseMiddle = 0;
  uint8_t forcedMouseRight = 0;
  uint8_t forcedWheelOn = 0;
  int32_t forcedMouseX = kNotForced;
  int32_t forcedMouseY = kNotForced;
  int32_t forcedWheel = kNotForced;
  uint8_t forcedByCommand = 0;

  // 1: the key counts.
  std::array<uint8_t, 256> keyEnabled = AllOnes();
  uint8_t confirmEnabled = 1;
  uint8_t cancelEnabled = 1;
  uint8_t subEnabled = 1;
  uint8_t upEnabled = 1;
  uint8_t downEnabled = 1;
  uint8_t leftEnabled = 1;
  uint8_t rightEnabled = 1;
  // Confirm, cancel, sub, up, down, left, right, for the player's movement.
  std::array<uint8_t, 7> playerControl{1, 1, 1, 1, 1, 1, 1};
  uint8_t mouseEnabled = 1;
  uint8_t padEnabled = 1;
  uint8_t escHeld = 0;
  uint8_t escapePressed = 0;
  // The hat gives directions only once it was seen centred.
  uint8_t hatTrusted = 1;
  uint8_t windowsKeyHeld = 0;
  uint8_t windowsKeyPressed = 0;
  PadDirectInputState padState = CentredPad();
  PadXInputState xinputState{};
  uint8_t enterForced = 0;
  // Hundredths of a degree clockwise from up, -1 centred.
  int32_t hatRaw = -1;
  int32_t hatLastCardinal = -1;
  int32_t hatResolved = -1;
  int32_t leftStickX = 0;
  int32_t leftStickY = 0;
  int32_t rightStickX = 0;
  int32_t rightStickY = 0;
  // 0 to 1000, -1 without a trigger value.
  int32_t leftTrigger = -1;
  int32_t rightTrigger = -1;
  int32_t axisZ = 0;
  // X, Y, Rx, Ry, Rz as the pad gave them.
  std::array<int32_t, 5> axes{};

  // Copies for the key-input command, refreshed at the end of every poll:
  // the directions that went down in this poll in the layouts of the held
  // ones (vertical 2, 8 or 0, horizontal 4, 6 or 0).
  int32_t direction8Pressed = 0;
  int32_t direction4Pressed = 0;
  int32_t verticalHeld = 0;
  int32_t verticalPressed = 0;
  int32_t horizontalHeld = 0;
  int32_t horizontalPressed = 0;
  // Sticks, triggers, Z and the first three axis copies, in that order.
  std::array<int32_t, 10> padValues{};
  // The hat's raw angle and its resolved cardinal one; -1 centred.
  int32_t padHatAngle = -1;
  int32_t padHat4 = -1;

  static constexpr int32_t kNotForced = -1000;
  static constexpr std::array<uint8_t, 256> AllOnes() {
    std::array<uint8_t, 256> ones{};
    ones.fill(1);
    return ones;
  }
  static constexpr PadDirectInputState CentredPad() {
    PadDirectInputState pad{};
    pad.pov[0] = pad.pov[1] = pad.pov[2] = pad.pov[3] = -1;
    return pad;
  }
};

// The one poll setting without a home in the screen state: the triggers
// read from the axes of pads that are no XInput pads. The key codes, pad
// masks, repeat timing, hat and stick options and the cursor option are
// the screen state's, where the system variables and key configuration
// write them.
struct InputSettings {
  uint8_t triggerMapping = 0;
};

extern InputState gInputState;
extern InputSettings gInputSettings;

// The start values of every pass through the restart point.
void ResetInputState(InputState& input);

// The sixteen input-enable bytes of the game's commands and saves, f0 to f15:
// f0-f6 let the poll read confirm, cancel, sub, up, down, left, right; f7-f13
// let the same inputs act for the player; f14 the mouse; f15 the pad.
constexpr int kInputEnableFlagCount = 16;
// flag is 0 to 15.
uint8_t& InputEnableFlag(InputState& input, int flag);
