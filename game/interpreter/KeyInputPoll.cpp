// The reading of the key-input command: which key, button, direction or
// pointer value the player gives, from this frame's input record. Called once
// by a command that does not wait, and every frame while the key wait is set.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "game/interpreter/EventInterpreter.h"
#include "game/presentation/GraphicsPort.h"
#include "game/presentation/ScreenState.h"
#include "game/shell/GameRecords.h"
#include "game/shell/InputState.h"
#include "game/shell/KeyScan.h"
#include "game/shell/RuntimeGlobals.h"

namespace {

enum InputKind : int32_t {
  kButtons = 0,
  kKeyboard = 1,
  kPadButton = 2,
  kMouse = 3,
  kPadValues = 4,
  kPadHat = 5,
  kTouch = 6,
};

constexpr int32_t kAcceptFirst = 0x10;
constexpr int32_t kAcceptSecond = 0x20;
constexpr int32_t kAcceptThird = 0x40;
constexpr int32_t kTextEntryTyping = 1;

bool Bit(int32_t flags, int32_t bit) { return (flags & bit) != 0; }

// Tenths of a degree, clockwise from up; 0 when the pair rests.
int32_t StickAngle(int32_t a, int32_t b) {
  if (a == 0 && b == 0) return 0;
  const double radians = std::atan2(static_cast<double>(a), static_cast<double>(-b));
  return (2700 - static_cast<int32_t>(radians * 1800 / -3.1415926535)) % 3600;
}

int32_t StickLength(int32_t a, int32_t b) {
  return static_cast<int32_t>(std::sqrt(static_cast<double>(a) * a + static_cast<double>(b) * b));
}

int32_t PadValue(int32_t sub) {
  const auto& v = gInputState.padValues;
  switch (sub) {
    case 1: return v[1];
    case 2: return v[0];
    case 3: return StickAngle(v[0], v[1]);
    case 4: return StickLength(v[0], v[1]);
    case 5: return v[3];
    case 6: return v[2];
    case 7: return StickAngle(v[2], v[3]);
    case 8: return StickLength(v[2], v[3]);
    default:
      return sub >= 9 && sub <= 14 ? v[static_cast<size_t>(sub - 5)] : 0;
  }
}

bool HatUp(int32_t h) { return h <= 4500 || h >= 31500; }
bool HatDown(int32_t h) { return h >= 13500 && h <= 22500; }
bool HatLeft(int32_t h) { return h >= 22500 && h <= 31500; }
bool HatRight(int32_t h) { return h >= 4500 && h <= 13500; }

// The hat as a numeric-keypad direction; 0 when centred or outside the
// sub-selection's range.
int32_t HatDirection(int32_t sub) {
  const int32_t h = gInputState.padHatAngle;
  if (sub == 1) {
    switch (gInputState.padHat4) {
      case 0: return 8;
      case 9000: return 6;
      case 18000: return 2;
      case 27000: return 4;
      default: return 0;
    }
  }
  if (h < 0) return 0;
  switch (sub) {
    case 2:
      switch (h) {
        case 0: return 8;
        case 4500: return 9;
        case 9000: return 6;
        case 13500: return 3;
        case 18000: return 2;
        case 22500: return 1;
        case 27000: return 4;
        case 31500: return 7;
        default: return 0;
      }
    case 3: return HatUp(h) ? 8 : 0;
    case 4: return HatDown(h) ? 2 : 0;
    case 5: return HatLeft(h) ? 4 : 0;
    case 6: return HatRight(h) ? 6 : 0;
    case 7: return HatDown(h) ? 2 : HatUp(h) ? 8 : 0;
    case 8: return HatLeft(h) ? 4 : HatRight(h) ? 6 : 0;
    default: return 0;
  }
}

int32_t MouseInput(int32_t flags, int32_t sub, bool waiting) {
  const InputState& input = gInputState;
  switch (sub) {
    case 0: {
      const auto& state = waiting ? input.mousePressed : input.mouseHeld;
      if (Bit(flags, kAcceptFirst) && state[0] != 0) return 20;
      if (Bit(flags, kAcceptSecond) && state[1] != 0) return 21;
      if (Bit(flags, kAcceptThird) && state[2] != 0) return 22;
      return 0;
    }
    case 1: return input.mouseX;
    case 2: return input.mouseY;
    case 3: return input.mouseWheel;
    default: return 0;
  }
}

int32_t TouchInput(int32_t sub, int32_t index) {
  // A negative index names no touch point.
  if (index < 0 || !GraphicsPortInstalled()) return -1;
  GraphicsPort& port = Graphics();
  if (port.GetTouchPointCount() <= index) return -1;
  int x = 0;
  int y = 0;
  int third = 0;
  if (port.GetTouchPoint(index, &x, &y, &third, nullptr, nullptr) != 0) return -1;
  const int scale = RuntimeSettings.ScreenScale > 0 ? RuntimeSettings.ScreenScale : 1;
  double windowScale = port.GetWindowScaleRate(nullptr, nullptr);
  if (windowScale <= 0) windowScale = 1.0;
  auto fit = [&](int value, int screen) {
    const int32_t scaled = static_cast<int32_t>(value / windowScale);
    const int32_t high = screen / scale;
    return scaled < 0 ? 0 : scaled > high ? high : scaled;
  };
  switch (sub) {
    case 1: return fit(x, RuntimeSettings.WindowWidth);
    case 2: return fit(y, RuntimeSettings.WindowHeight);
    case 3: return std::abs(third);
    default: return -1;
  }
}

// Kind 0: the command keys, then the directions; a held key that repeats
// keeps the directions out of a wait.
int32_t ButtonsAndDirections(int32_t flags, bool waiting) {
  const InputState& input = gInputState;
  const ScreenState& screen = gScreenState;
  const bool confirmRepeats = screen.interpreterValues[0] == 1;
  const bool cancelRepeats = screen.interpreterValues[1] == 1;
  bool directions = true;
  int32_t r = 0;
  if (Bit(flags, kAcceptFirst)) {
    const bool pressed = waiting ? input.confirmPressed != 0 ||
                                       (confirmRepeats && input.confirmRepeat != 0)
                                 : input.confirmHeld != 0;
    r = pressed ? 10 : 0;
    if (confirmRepeats && input.confirmHeld != 0) directions = false;
  }
  if (Bit(flags, kAcceptSecond) && r == 0) {
    const bool pressed = waiting ? input.cancelPressed != 0 ||
                                       (cancelRepeats && directions && input.cancelRepeat != 0)
                                 : input.cancelHeld != 0;
    r = pressed ? 11 : 0;
    if (cancelRepeats && input.cancelHeld != 0) directions = false;
  }
  if (Bit(flags, kAcceptThird) && r == 0) {
    const bool pressed = waiting ? input.subPressed != 0 : input.subHeld != 0;
    r = pressed ? 12 : 0;
  }
  if (r != 0) return r;
  auto value = [&](int32_t held, int32_t pressed) {
    if (!waiting) return held;
    return directions ? pressed : 0;
  };
  auto key = [&](uint8_t held, uint8_t pressed, int32_t direction) {
    const bool on = waiting ? (held != 0 && directions && input.direction4Pressed != 0) ||
                                  pressed != 0
                            : held != 0;
    return on ? direction : 0;
  };
  switch (flags & 0xF) {
    case 1: return value(input.direction4, input.direction4Pressed);
    case 2: return value(input.direction8, input.direction8Pressed);
    case 3: return key(input.upHeld, input.upPressed, 8);
    case 4: return key(input.downHeld, input.downPressed, 2);
    case 5: return key(input.leftHeld, input.leftPressed, 4);
    case 6: return key(input.rightHeld, input.rightPressed, 6);
    case 7: return value(input.verticalHeld, input.verticalPressed);
    case 8: return value(input.horizontalHeld, input.horizontalPressed);
    default: return 0;
  }
}

}  // namespace

void EventInterpreter::PollKeyInput() {
  if (SaveJustLoaded || gScreenState.interpreterValue == kTextEntryTyping) return;
  const bool waiting = waitKey != 0;
  // A waiting interpreter has already stepped past its command.
  const int32_t at = waiting ? line - 1 : line;
  if (commandList == nullptr || at < 0 || static_cast<size_t>(at) >= commandList->size()) return;
  const EventCommand& command = (*commandList)[static_cast<size_t>(at)];
  const int32_t flags = command.ArgumentAt(2);
  const int32_t sub = flags & 0xF;
  int32_t r = 0;
  switch ((flags >> 8) & 0xF) {
    case kButtons: r = ButtonsAndDirections(flags, waiting); break;
    // Without a wait a held key or button is reported on every poll. A wait
    // for any key or button takes one only when it was up the poll before, so
    // the press that closed a message does not answer it; a wait for a named
    // key or button answers while it is down (a button: unless it is the one
    // the wait was primed with).
    case kKeyboard: r = ScanKeyboardCode(false, waiting, lastKeyCode, keyInputArg); break;
    case kPadButton: r = ScanPadCode(false, waiting, lastPadCode, keyInputArg); break;
    case kMouse: r = MouseInput(flags, sub, waiting); break;
    case kPadValues: r = PadValue(sub); break;
    case kPadHat: r = HatDirection(sub); break;
    case kTouch: r = TouchInput(sub, ReadNumberArg(command.ArgumentAt(3))); break;
    default: break;
  }
  if (!waiting) {
    WriteNumberArg(command.ArgumentAt(1), r);
  } else if (r != 0) {
    WriteNumberArg(command.ArgumentAt(1), r);
    waitKey = 0;
  }
}
