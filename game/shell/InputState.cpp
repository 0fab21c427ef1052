/*
 * Puts the input record back to its start values and maps the sixteen input-enable flag numbers
 * onto the record's bytes, so commands and saves can read or write each setting through one
 * reference.
 */
#include "game/shell/InputState.h"

#include <algorithm>

// Only the fields assigned here restart; others such as confirmHeld, mouseHeld and mouseX keep
// their last values.
void ResetInputState(InputState& input) {
  input.keys.fill(0);
  input.previousKeys.fill(0);
  input.forcedKeys.fill(0);
  input.keyEnabled.fill(1);
  input.mouseWheel = input.mouseMoveX = input.mouseMoveY = 0;
  input.previousMouseX = input.previousMouseY = 0;
  input.confirmRepeat = input.cancelRepeat = 0;
  input.confirmHoldCount = input.cancelHoldCount = 0;
  input.upActive = input.downActive = input.leftActive = input.rightActive = 0;
  input.screenshotKey = HeldNew();
  input.padBits = input.previousPadBits = 0;
  input.forcedConfirm = input.forcedCancel = input.forcedSub = 0;
  input.forcedUp = input.forcedDown = input.forcedLeft = input.forcedRight = 0;
  input.forcedMouseLeft = input.forcedMouseMiddle = input.forcedMouseRight = 0;
  input.forcedWheelOn = 0;
  // kNotForced marks no forced position or wheel, which 0 could not, being an ordinary value.
  input.forcedMouseX = input.forcedMouseY = input.forcedWheel = InputState::kNotForced;
  input.confirmEnabled = input.cancelEnabled = input.subEnabled = 1;
  input.upEnabled = input.downEnabled = input.leftEnabled = input.rightEnabled = 1;
  input.playerControl.fill(1);
  input.mouseEnabled = input.padEnabled = 1;
  input.escHeld = input.escapePressed = 0;
  input.hatTrusted = 1;
  // -1 means the hat is centred.
  input.hatRaw = input.hatLastCardinal = input.hatResolved = -1;
  input.leftStickX = input.leftStickY = input.rightStickX = input.rightStickY = 0;
  input.axisZ = 0;
  input.axes.fill(0);
}

uint8_t& InputEnableFlag(InputState& input, int flag) {
  switch (flag) {
    case 0: return input.confirmEnabled;
    case 1: return input.cancelEnabled;
    case 2: return input.subEnabled;
    case 3: return input.upEnabled;
    case 4: return input.downEnabled;
    case 5: return input.leftEnabled;
    case 6: return input.rightEnabled;
    case 14: return input.mouseEnabled;
    case 15: return input.padEnabled;
    // Flags 7 to 13 land on playerControl[0] to [6]; any other number is clamped into that range,
    // so 20 gives [6] and -3 gives [0].
    default: return input.playerControl[static_cast<size_t>(std::clamp(flag - 7, 0, 6))];
  }
}
