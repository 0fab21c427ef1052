/*
 * Reads the keyboard, the first pad and the mouse once per frame into an InputState and derives
 * what the game reads from them: held states, presses, repeats and direction codes. PollInput
 * reads the pad first, because ReadSticks and ReadHat use the state it stores, then the keyboard,
 * and then masks the keys by their enable flags and adds the forced ones. After that it either
 * reads directions, mouse, modifiers and buttons live, recording a replay frame, or takes them
 * from the replay. Edges, hold counts and direction codes follow, and the forced inputs are
 * cleared last, so each forced input lasts one poll; gHistory keeps what earlier polls saw.
 */
#include "game/shell/InputPoll.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "game/presentation/GraphicsPort.h"
#include "game/presentation/ScreenState.h"
#include "game/shell/GameRecords.h"
#include "game/shell/InputState.h"
#include "game/shell/Replay.h"
#include "game/shell/RuntimeGlobals.h"

namespace {

constexpr int kPad1 = 1;
// Pad id with the keyboard flag or'ed in, used only to ask for the controller type.
constexpr int kPadWithKeyboard = PadKeyboardFlag;
constexpr int32_t kExtraBit = 0x4000;        // button 11, or the XInput left trigger
constexpr int32_t kRightTriggerBit = 0x8000;
constexpr int kTriggerPressed = 10;         // of 255
// A stick closer than 50 of 1000 to the centre gives no direction.
constexpr int kStickDeadLength = 50;        // of 1000

// Key indices.
constexpr int kEsc = 0x01, kBackSpace = 0x0E, kEnter = 0x1C, kLeftCtrl = 0x1D, kLeftShift = 0x2A,
              kRightShift = 0x36, kLeftAlt = 0x38, kSpace = 0x39, kF2 = 0x3C, kF10 = 0x44,
              kScrollLock = 0x46, kPad8 = 0x48, kPad4 = 0x4B, kPad6 = 0x4D, kPad2 = 0x50,
              kPad0 = 0x52, kF11 = 0x57, kF12 = 0x58, kKanji = 0x94, kPadEnter = 0x9C,
              kRightCtrl = 0x9D, kPrintScreen = 0xB7, kRightAlt = 0xB8, kPause = 0xC5,
              kUp = 0xC8, kLeft = 0xCB, kRight = 0xCD, kDown = 0xD0, kInsert = 0xD2,
              kLeftWindows = 0xDB, kRightWindows = 0xDC;

// What the poll keeps between polls besides the record.
struct PollHistory {
  // Set once the pad dead zone has been given to the port.
  bool deadZoneSet = false;
  // Whether the cursor was last made visible; it starts true.
  bool cursorVisible = true;
  bool activeBefore = false;       // the window in the previous poll
  bool activeTwoBefore = false;    // and in the one before
  bool ctrl = false, shift = false, screenshot = false, enter = false, windows = false;
  bool esc = false;
  bool live[4] = {};       // confirm, cancel, sub, extra from the devices
  bool effective[4] = {};  // the same as the game sees them
  bool up = false, down = false, left = false, right = false;
  int32_t direction8 = 0;
  // Polls that the same non-zero 8-way direction has lasted.
  int32_t repeatCounter = 0;
  bool functionKeys[11] = {};  // F2 to F10, F11, F12
};

PollHistory gHistory;

// Inclusive at both ends, so In(v, 1, 0) holds for no v.
bool In(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; }

// True the first time a flag is seen set after being clear.
bool Edge(bool now, bool& before) {
  // Flags of false, true, true, false give false, true, false, false; each input needs a stored
  // flag of its own, since every call overwrites it.
  const bool pressed = now && !before;
  before = now;
  return pressed;
}

uint8_t Key(const InputState& input, int index) { return input.keys[static_cast<size_t>(index)]; }

// A configured key code counts only inside the keyboard's code range.
bool ConfiguredKeyDown(const InputState& input, int32_t code) {
  // Codes 100 to 355 read key indices 0 to 255, so 157 reads index 57; any other code, 0 among
  // them, never counts.
  return code >= 100 && code <= 355 && Key(input, code - 100) != 0;
}

// The pad mask or the configured key of confirm (0), cancel (1) or sub (2).
bool ConfiguredButton(const InputState& input, int button) {
  // Keys 1 to 3, then the pad masks 1 to 3, as the key configuration keeps them.
  const auto& keys = gScreenState.extraKeys;
  return (input.padBits & keys[static_cast<size_t>(button) + 3]) != 0 ||
         ConfiguredKeyDown(input, keys[static_cast<size_t>(button)]);
}

// True for an XInput pad.
bool ReadPad(InputState& input, bool active) {
  GraphicsPort& port = Graphics();
  // The previous bits are kept before anything is read; an inactive window or a disabled pad
  // leaves the bits at 0.
  input.previousPadBits = input.padBits;
  input.padBits = 0;
  if (active && input.padEnabled != 0) {
    input.padBits = port.GetPadInputBits(kPad1);
    port.GetPadDirectInputState(kPad1, &input.padState);
    const bool xinput = port.GetPadXInputState(kPad1, &input.xinputState) == 0;
    // The triggers are read only when the XInput query returns 0, and each one at 10 or more of
    // 255 sets its bit.
    if (xinput && input.xinputState.leftTrigger >= kTriggerPressed) input.padBits |= kExtraBit;
    if (xinput && input.xinputState.rightTrigger >= kTriggerPressed) {
      input.padBits |= kRightTriggerBit;
    }
    port.GetPadDirectInputState(kPad1, &input.padState);
    // hatTrusted is set once the hat has been seen centred and is never cleared here; until then
    // Direction ignores the hat.
    if (input.padState.pov[0] == -1) input.hatTrusted = 1;
    return xinput;
  }
  // Without reading, the state is cleared and the hat marked centred (-1), so no hat window can
  // match.
  input.padState = PadDirectInputState{};
  input.padState.pov[0] = -1;
  return false;
}

void ReadKeyboard(InputState& input, bool active) {
  GraphicsPort& port = Graphics();
  input.previousKeys = input.keys;
  input.keys.fill(0);
  // The raw table is read in every poll, active or not, for the Windows key; the game's table
  // stays all zero while the window is inactive.
  port.GetAllKeyStates(reinterpret_cast<char*>(input.rawKeys.data()));
  if (active) port.GetAllKeyStates(reinterpret_cast<char*>(input.keys.data()));
}

bool ButtonDown(const PadDirectInputState& pad, int button) {
  // Buttons are numbered from 1; a button is down when the high bit of its byte is set.
  return (pad.buttons[button - 1] & 0x80) != 0;
}

// An axis trigger: 0 while its button is up.
int32_t AxisTrigger(int32_t value, bool buttonDown, bool halfRange) {
  if (!buttonDown) return 0;
  // The half range maps -1000..1000 onto 0..1000: -1000 gives 0 and 0 gives 500.
  if (halfRange) return (value + 1000) / 2;
  // Otherwise an axis resting at 0 reads as fully pressed while its button is down.
  return value == 0 ? 1000 : value;
}

void ReadSticks(InputState& input, bool active, bool xinput) {
  const PadDirectInputState& pad = input.padState;
  // Inactive or disabled: sticks and Z read 0, and both triggers -1, the value for no trigger.
  if (!active || input.padEnabled == 0) {
    input.leftStickX = input.leftStickY = input.rightStickX = input.rightStickY = 0;
    input.axisZ = 0;
    input.leftTrigger = input.rightTrigger = -1;
    return;
  }
  input.leftStickX = pad.x;
  input.leftStickY = pad.y;
  input.rightStickX = pad.rx;
  input.rightStickY = pad.ry;
  input.axisZ = pad.z;
  // axes keeps the raw values, also when the mapping below moves the right stick.
  input.axes = {pad.x, pad.y, pad.rx, pad.ry, pad.rz};
  if (xinput) {
    // XInput triggers scale from 0..255 to 0..1000: 128 gives 501.
    input.leftTrigger = input.xinputState.leftTrigger * 1000 / 255;
    input.rightTrigger = input.xinputState.rightTrigger * 1000 / 255;
    return;
  }
  input.leftTrigger = input.rightTrigger = -1;
  // Without XInput the triggers stay -1 unless the trigger mapping is on.
  if (gInputSettings.triggerMapping == 0) return;
  const int type = Graphics().GetPadControllerType(kPadWithKeyboard | kPad1);
  const bool leftDown = ButtonDown(pad, 7);
  const bool rightDown = ButtonDown(pad, 8);
  // Controller types 6 to 9 have digital triggers on buttons 7 and 8, read as 0 or 1000.
  if (In(type, 6, 9)) {
    input.leftTrigger = leftDown ? 1000 : 0;
    input.rightTrigger = rightDown ? 1000 : 0;
    return;
  }
  // Other types carry the right stick on Z and RZ and the triggers on RX and RY, which count only
  // while buttons 7 and 8 are down; types 3 to 5 use the half range.
  input.rightStickX = pad.z;
  input.rightStickY = pad.rz;
  const bool halfRange = In(type, 3, 5);
  input.leftTrigger = AxisTrigger(pad.rx, leftDown, halfRange);
  input.rightTrigger = AxisTrigger(pad.ry, rightDown, halfRange);
}

// A diagonal hat resolves to the component that was not the last cardinal.
int32_t ResolveDiagonal(int32_t angle, int32_t lastCardinal) {
  // Angles are hundredths of a degree clockwise from up: after holding up (0), the up-right
  // diagonal 4500 resolves to right (9000), and after any other cardinal to up.
  switch (angle) {
    case 4500: return lastCardinal == 0 ? 9000 : 0;
    // Down-right resolves to down unless right or down was the last cardinal, so also after up or
    // with none known.
    case 13500: return lastCardinal == 9000 ? 18000 : lastCardinal == 18000 ? 9000 : 18000;
    case 22500: return lastCardinal == 18000 ? 27000 : 18000;
    case 31500: return lastCardinal == 0 ? 27000 : 0;
    default: return angle;
  }
}

void ReadHat(InputState& input, bool active) {
  if (!active || input.padEnabled == 0) {
    // Inactive or disabled sets all three to -1, so the next diagonal resolves as though no
    // cardinal had been held.
    input.hatRaw = input.hatLastCardinal = input.hatResolved = -1;
    return;
  }
  input.hatRaw = input.padState.pov[0];
  // A centred hat leaves the last resolved direction and the last cardinal as they were.
  if (input.hatRaw == -1) return;
  if (input.hatRaw % 9000 == 0) {
    input.hatLastCardinal = input.hatResolved = input.hatRaw;
  } else {
    input.hatResolved = ResolveDiagonal(input.hatRaw, input.hatLastCardinal);
  }
}

void MaskAndForceKeys(InputState& input) {
  for (size_t index = 0; index < input.keys.size(); ++index) {
    // A key counts when it is down and enabled, or when it is forced; each entry ends as 0 or 1.
    input.keys[index] = static_cast<uint8_t>(
        (input.keys[index] != 0 && input.keyEnabled[index] != 0) || input.forcedKeys[index] != 0);
  }
  input.enterForced = input.forcedKeys[kEnter] != 0 ? 1 : 0;
}

struct Stick {
  int32_t angle;   // tenths of a degree clockwise from right
  int32_t length;  // 0 to about 1414
};

Stick LeftStick(const InputState& input) {
  const double x = input.leftStickX;
  const double y = input.leftStickY;
  // Right is 0, down 900, left 1800 and up 2700, a positive y being down: x 0 and y -1000 give
  // atan2 0, so 2700; the result stays within 0..3599.
  const int32_t turned = static_cast<int32_t>(std::atan2(x, -y) / (-3.1415926535) * 1800.0);
  return Stick{(2700 - turned) % 3600, static_cast<int32_t>(std::sqrt(x * x + y * y))};
}

// Per direction: its two keys, two stick-angle windows in tenths of a degree and two hat windows
// in hundredths; an unused window is kNone..kNoneEnd.
struct DirectionRule {
  int keyA;
  int keyB;
  int32_t stickLow, stickHigh, stickLow2, stickHigh2;
  int32_t hatLow, hatHigh, hatLow2, hatHigh2;
};

// An empty second range: no value lies in it (also not a centred hat's -1).
constexpr int32_t kNone = 1, kNoneEnd = 0;
// Each stick window spans 1350, 675 to each side of its direction, so a diagonal falls into two
// directions; the hat window of up wraps past 0 and needs both hat ranges.
constexpr DirectionRule kUpRule{kUp, kPad8, 2025, 3375, kNone, kNoneEnd, 0, 4500, 31500, 36000};
constexpr DirectionRule kDownRule{kDown,     kPad2, 225,   1575,  kNone,
                                  kNoneEnd,  13500, 22500, kNone, kNoneEnd};
constexpr DirectionRule kLeftRule{kLeft,     kPad4, 1125,  2475,  kNone,
                                  kNoneEnd,  22500, 31500, kNone, kNoneEnd};
// Right wraps past 0 on the stick, so it uses both stick windows, 0..675 and 2925..3599.
constexpr DirectionRule kRightRule{kRight, kPad6, 0, 675, 2925, 3599, 4500, 13500, kNone, kNoneEnd};

bool Direction(const InputState& input, const DirectionRule& rule, uint8_t forced,
               uint8_t enabled, bool active, const Stick& stick) {
  // A forced direction holds whatever the window state or the enable flag.
  if (forced != 0) return true;
  if (active && enabled != 0) {
    // The stick counts only when inputFlags[1] is set and it is pushed at least 50 of 1000 from
    // the centre.
    if (gScreenState.inputFlags[1] != 0 && stick.length >= kStickDeadLength &&
        (In(stick.angle, rule.stickLow, rule.stickHigh) ||
         In(stick.angle, rule.stickLow2, rule.stickHigh2))) {
      return true;
    }
    if (Key(input, rule.keyA) != 0 || Key(input, rule.keyB) != 0) return true;
  }
  // The hat is gated by neither active nor the enable flag, but an inactive window leaves it at
  // -1, which lies in no window; it also needs inputFlags[0] and a trusted hat.
  return input.hatTrusted != 0 && gScreenState.inputFlags[0] != 0 &&
         (In(input.hatRaw, rule.hatLow, rule.hatHigh) ||
          In(input.hatRaw, rule.hatLow2, rule.hatHigh2));
}

void ReadDirections(InputState& input, bool active) {
  const Stick stick = LeftStick(input);
  input.upHeld = Direction(input, kUpRule, input.forcedUp, input.upEnabled, active, stick);
  input.downHeld = Direction(input, kDownRule, input.forcedDown, input.downEnabled, active, stick);
  input.leftHeld = Direction(input, kLeftRule, input.forcedLeft, input.leftEnabled, active, stick);
  input.rightHeld =
      Direction(input, kRightRule, input.forcedRight, input.rightEnabled, active, stick);
}

void ReadMouse(InputState& input, bool active) {
  GraphicsPort& port = Graphics();
  // Position and buttons are read only with an active window and the mouse enabled; otherwise the
  // last raw position is kept.
  const bool reading = active && input.mouseEnabled != 0;
  int x = input.rawMouseX;
  int y = input.rawMouseY;
  if (reading) port.GetMouseCursorPos(&x, &y);
  // Forced coordinates replace the read ones before the inside test, so a forced position can
  // start a press.
  if (input.forcedMouseX != InputState::kNotForced) x = input.forcedMouseX;
  if (input.forcedMouseY != InputState::kNotForced) y = input.forcedMouseY;
  const int width = RuntimeSettings.WindowWidth;
  const int height = RuntimeSettings.WindowHeight;
  const bool inside = In(x, 0, width) && In(y, 0, height);
  const int buttons = reading ? port.GetMouseButtonState() : 0;
  const uint8_t forced[3] = {input.forcedMouseLeft, input.forcedMouseRight,
                             input.forcedMouseMiddle};
  for (size_t button = 0; button < 3; ++button) {
    const bool down = (buttons & (1 << button)) != 0;
    // A press starts only inside the window, its edges included, but a button already held stays
    // held when dragged outside; a forced button is held anywhere.
    const bool held = forced[button] != 0 ||
                      (reading && down && (inside || input.mousePreviousHeld[button] != 0));
    input.mousePressed[button] = held && input.mousePreviousHeld[button] == 0;
    input.mouseHeld[button] = held;
    input.mousePreviousHeld[button] = held;
  }

  if (input.forcedWheelOn != 0) {
    input.mouseWheel = input.forcedWheel;
  } else if (reading) {
    const int delta = port.GetMouseWheelDelta(1);
    // Wheel movement counts only when the window was also active in the two previous polls, so
    // turns made right after activation are dropped.
    input.mouseWheel = gHistory.activeBefore && gHistory.activeTwoBefore ? delta : 0;
  } else {
    input.mouseWheel = 0;
  }

  input.rawMouseX = x;
  input.rawMouseY = y;
  // When the game hides the cursor, it is shown while inactive or over the area above the client
  // (y below -1) and hidden again once y reaches 0; at y -1 the state stays.
  if (gScreenState.mouseCursorShown == 0) {
    bool show = gHistory.cursorVisible;
    if (!active) {
      show = true;
    } else if (y < -1 && !gHistory.cursorVisible) {
      show = true;
    } else if (y >= 0 && gHistory.cursorVisible) {
      show = false;
    }
    // An inactive window shows the cursor again in every poll; otherwise the port is called only
    // on a change.
    if (!active || show != gHistory.cursorVisible) port.SetMouseCursorVisible(show ? 1 : 0);
    gHistory.cursorVisible = show;
  }
  // Clamped to the window, then scaled to game pixels, so at scale 2 a raw 500 reads 250; the
  // movement is measured in these units against the previous poll.
  x = std::clamp(x, 0, std::max(width, 0));
  y = std::clamp(y, 0, std::max(height, 0));
  if (RuntimeSettings.ScreenScale >= 2) {
    x /= RuntimeSettings.ScreenScale;
    y /= RuntimeSettings.ScreenScale;
  }
  input.mouseX = x;
  input.mouseY = y;
  input.mouseMoveX = x - input.previousMouseX;
  input.mouseMoveY = y - input.previousMouseY;
  input.previousMouseX = x;
  input.previousMouseY = y;
}

// Keys the hotkeys read count only in the active window: a key the game
// forces while it runs in the background takes no screenshot, reset or speed
// change. The Windows key is read from the raw table at any time.
bool ActiveKey(const InputState& input, bool active, int index) {
  return active && Key(input, index) != 0;
}

void ReadModifiers(InputState& input, bool active) {
  auto key = [&](int index) { return ActiveKey(input, active, index); };
  const bool ctrl = key(kLeftCtrl) || key(kRightCtrl);
  const bool shift = key(kLeftShift) || key(kRightShift);
  const bool screenshot = key(kPrintScreen) || key(kScrollLock) || key(kPause);
  const bool enter = key(kEnter);
  const bool windows = input.rawKeys[kLeftWindows] != 0 || input.rawKeys[kRightWindows] != 0;
  input.ctrlHeld = ctrl;
  input.ctrlPressed = Edge(ctrl, gHistory.ctrl);
  input.shiftHeld = shift;
  input.shiftPressed = Edge(shift, gHistory.shift);
  input.screenshotKey.held = screenshot;
  input.screenshotKey.pressed = Edge(screenshot, gHistory.screenshot);
  input.altHeld = key(kLeftAlt) || key(kRightAlt);
  input.enterHeld = enter;
  input.enterPressed = Edge(enter, gHistory.enter);
  input.windowsKeyHeld = windows;
  input.windowsKeyPressed = Edge(windows, gHistory.windows);
}

// Live values come from the devices alone and keep an edge history of their own, apart from the
// effective ones that a replay may replace.
void SetLiveButtons(InputState& input, const bool held[4]) {
  uint8_t* heldFields[4] = {&input.liveConfirmHeld, &input.liveCancelHeld, &input.liveSubHeld,
                            &input.liveExtraHeld};
  uint8_t* newFields[4] = {&input.liveConfirmPressed, &input.liveCancelPressed,
                           &input.liveSubPressed, &input.liveExtraPressed};
  for (int button = 0; button < 4; ++button) {
    *heldFields[button] = held[button];
    *newFields[button] = Edge(held[button], gHistory.live[button]);
  }
}

void ReadButtons(InputState& input, bool active) {
  const auto configured = [&](int button) { return ConfiguredButton(input, button); };
  bool held[4];
  // A forced button holds even when disabled; otherwise a button needs its enable flag and either
  // its configured key or pad mask or one of its fixed keys.
  held[0] = input.forcedConfirm != 0 ||
            (input.confirmEnabled != 0 && (configured(0) || Key(input, kEnter) != 0 ||
                                           Key(input, kSpace) != 0 || Key(input, kPadEnter) != 0));
  held[1] = input.forcedCancel != 0 ||
            (input.cancelEnabled != 0 &&
             (configured(1) || Key(input, kPad0) != 0 || Key(input, kInsert) != 0 ||
              Key(input, kEsc) != 0 || Key(input, kBackSpace) != 0));
  held[2] = input.forcedSub != 0 ||
            (input.subEnabled != 0 &&
             (configured(2) || Key(input, kLeftShift) != 0 || Key(input, kRightShift) != 0));
  // The extra button comes only from the pad bit, which ReadPad leaves 0 in an inactive window.
  held[3] = active && (input.padBits & kExtraBit) != 0;
  SetLiveButtons(input, held);
  input.escHeld = Key(input, kEsc);
  // escHeld reads the masked table, so Esc counts only when enabled or forced.
  input.escapePressed = Edge(input.escHeld != 0, gHistory.esc);
  input.confirmHeld = held[0];
  input.cancelHeld = held[1];
  input.subHeld = held[2];
  input.extraHeld = held[3];
  // One byte per poll: up, down, left and right in bits 0 to 3, confirm, cancel, sub and extra in
  // bits 4 to 7; up with confirm held gives 0x11.
  const uint8_t replayByte = static_cast<uint8_t>(
      input.upHeld | input.downHeld << 1 | input.leftHeld << 2 | input.rightHeld << 3 |
      input.confirmHeld << 4 | input.cancelHeld << 5 | input.subHeld << 6 |
      input.extraHeld << 7);
  RecordReplayFrame(gReplay, replayByte);
}

void PlayButtons(InputState& input) {
  const auto configured = [&](int button) { return ConfiguredButton(input, button); };
  bool held[4];
  // During a replay the live buttons still follow the keyboard, here with no enable flags, forced
  // inputs or extra button and with kKanji as a cancel key; the effective states come from the
  // recorded frame.
  held[0] = configured(0) || Key(input, kEnter) != 0 || Key(input, kSpace) != 0;
  held[1] = configured(1) || Key(input, kPad0) != 0 || Key(input, kInsert) != 0 ||
            Key(input, kKanji) != 0 || Key(input, kEsc) != 0 || Key(input, kBackSpace) != 0;
  held[2] = configured(2) || Key(input, kLeftShift) != 0 || Key(input, kRightShift) != 0;
  held[3] = false;
  SetLiveButtons(input, held);
  bool up, down, left, right, confirm, cancel, sub, extra;
  PlayReplayFrame(up, down, left, right, confirm, cancel, sub, extra);
  input.upHeld = up;
  input.downHeld = down;
  input.leftHeld = left;
  input.rightHeld = right;
  input.confirmHeld = confirm;
  input.cancelHeld = cancel;
  input.subHeld = sub;
  input.extraHeld = extra;
}

void SetButtonEdges(InputState& input) {
  const bool held[4] = {input.confirmHeld != 0, input.cancelHeld != 0, input.subHeld != 0,
                        input.extraHeld != 0};
  input.confirmPressed = Edge(held[0], gHistory.effective[0]);
  input.cancelPressed = Edge(held[1], gHistory.effective[1]);
  input.subPressed = Edge(held[2], gHistory.effective[2]);
  input.extraPressed = Edge(held[3], gHistory.effective[3]);
  // Hold counts rise by one per poll while held and drop to 0 on release; UpdateDirections turns
  // them into repeats, so this must run before it.
  input.confirmHoldCount = held[0] ? input.confirmHoldCount + 1 : 0;
  input.cancelHoldCount = held[1] ? input.cancelHoldCount + 1 : 0;
}

// One axis: the newest press of the pair is the active one; releasing it
// falls back to the other while that stays held.
void UpdateAxis(bool firstHeld, bool firstNew, bool secondHeld, bool secondNew,
                uint8_t& firstActive, uint8_t& secondActive) {
  // Up held, then down pressed while up stays held: down becomes active, and releasing down makes
  // up active again; when both are pressed in one poll the second ends active, as its checks come
  // last.
  if (firstNew) {
    firstActive = 1;
    secondActive = 0;
  }
  if (!firstHeld) {
    firstActive = 0;
    if (secondHeld) secondActive = 1;
  }
  if (secondNew) {
    secondActive = 1;
    firstActive = 0;
  }
  if (!secondHeld) {
    secondActive = 0;
    if (firstHeld) firstActive = 1;
  }
}

int32_t EightWay(const InputState& input) {
  // Codes follow a numeric keypad: 8 up, 2 down, 4 left, 6 right, 7, 9, 1 and 3 for the diagonals,
  // 0 for none.
  if (input.upActive != 0) return input.leftActive != 0 ? 7 : input.rightActive != 0 ? 9 : 8;
  if (input.downActive != 0) return input.leftActive != 0 ? 1 : input.rightActive != 0 ? 3 : 2;
  if (input.leftActive != 0) return 4;
  if (input.rightActive != 0) return 6;
  return 0;
}

void UpdateFourWay(InputState& input, const bool held[4], const bool pressed[4]) {
  uint8_t* flags[4] = {&input.fourUp, &input.fourDown, &input.fourLeft, &input.fourRight};
  // Releasing a direction with no other flag left hands over to the first held one of its list: up
  // tries down, left, right; left tries right, up, down.
  static constexpr int kFallback[4][3] = {{1, 2, 3}, {0, 2, 3}, {3, 0, 1}, {2, 0, 1}};
  for (int direction = 0; direction < 4; ++direction) {
    // A press makes its direction the only flag; with several presses in one poll the last in the
    // order up, down, left, right wins.
    if (pressed[direction]) {
      for (uint8_t* flag : flags) *flag = 0;
      *flags[direction] = 1;
    } else if (!held[direction]) {
      *flags[direction] = 0;
      // A release while another flag still stands leaves that flag in place.
      if ((*flags[0] | *flags[1] | *flags[2] | *flags[3]) != 0) continue;
      for (int other : kFallback[direction]) {
        if (held[other]) {
          *flags[other] = 1;
          break;
        }
      }
    }
  }
  static constexpr int32_t kCodes[4] = {8, 2, 4, 6};
  input.direction4 = 0;
  for (int direction = 0; direction < 4; ++direction) {
    // direction4 is the code of the last set flag in that order, or 0 when none is set.
    if (*flags[direction] != 0) input.direction4 = kCodes[direction];
  }
}

bool Pulse(int32_t count, int32_t delay, int32_t interval) {
  // Fires when the count reaches delay and then every interval counts: delay 20 and interval 5
  // fire at 20, 25, 30; a count of 0 never fires, since delay is at least 1.
  return count == delay || (count > delay && (count - delay) % interval == 0);
}

void UpdateDirections(InputState& input) {
  const bool held[4] = {input.upHeld != 0, input.downHeld != 0, input.leftHeld != 0,
                        input.rightHeld != 0};
  // A press is a direction held now but not in the previous poll; the held values are stored for
  // the next poll at the end.
  const bool pressed[4] = {held[0] && !gHistory.up, held[1] && !gHistory.down,
                           held[2] && !gHistory.left, held[3] && !gHistory.right};
  UpdateAxis(held[0], pressed[0], held[1], pressed[1], input.upActive, input.downActive);
  UpdateAxis(held[2], pressed[2], held[3], pressed[3], input.leftActive, input.rightActive);

  input.direction8 = EightWay(input);
  const bool changed = input.direction8 != gHistory.direction8;
  // Counts the polls that the same non-zero 8-way direction has stood; a change or a release
  // restarts it at 0.
  gHistory.repeatCounter =
      input.direction8 == 0 || changed ? 0 : gHistory.repeatCounter + 1;
  UpdateFourWay(input, held, pressed);
  input.verticalDirection = input.upActive != 0 ? 8 : input.downActive != 0 ? 2 : 0;
  input.horizontalDirection = input.leftActive != 0 ? 4 : input.rightActive != 0 ? 6 : 0;

  input.upPressed = pressed[0];
  input.downPressed = pressed[1];
  input.leftPressed = pressed[2];
  input.rightPressed = pressed[3];
  input.direction4Edge = 0;
  // As with direction4, the last one pressed in the order up, down, left, right gives the edge.
  static constexpr int32_t kCodes[4] = {8, 2, 4, 6};
  for (int direction = 0; direction < 4; ++direction) {
    if (pressed[direction]) input.direction4Edge = kCodes[direction];
  }
  input.direction4Repeat = input.direction4Edge;
  input.direction8Changed = input.direction8Repeat = changed ? input.direction8 : 0;
  // The vertical and horizontal edges count only for a press of the direction now active on that
  // axis.
  input.verticalEdge = (input.verticalDirection == 8 && pressed[0]) ? 8
                       : (input.verticalDirection == 2 && pressed[1]) ? 2
                                                                        : 0;
  input.horizontalEdge = (input.horizontalDirection == 4 && pressed[2]) ? 4
                         : (input.horizontalDirection == 6 && pressed[3]) ? 6
                                                                            : 0;
  input.menuDirection = input.verticalEdge;
  input.horizontalRepeat = input.horizontalEdge;

  // Repeat timing is given in frames and divided by frames per tick, each result at least 1: a
  // timing of 24 with 2 frames per tick gives a delay of 12.
  const int32_t framesPerTick = std::max(1, RuntimeSettings.FramesPerTick);
  const int32_t delay = std::max(1, gScreenState.inputTiming[0] / framesPerTick);
  const int32_t interval = std::max(1, gScreenState.inputTiming[1] / framesPerTick);
  input.confirmRepeat = Pulse(input.confirmHoldCount, delay, interval) ? 1 : 0;
  input.cancelRepeat = Pulse(input.cancelHoldCount, delay, interval) ? 1 : 0;
  // On a pulse the repeat values carry the held directions instead of the edges alone.
  if (Pulse(gHistory.repeatCounter, delay, interval)) {
    input.direction4Repeat = input.direction4;
    input.direction8Repeat = input.direction8;
    input.menuDirection = input.verticalDirection;
    input.horizontalRepeat = input.horizontalDirection;
  }

  gHistory.direction8 = input.direction8;
  gHistory.up = held[0];
  gHistory.down = held[1];
  gHistory.left = held[2];
  gHistory.right = held[3];
}

void ReadFunctionKeys(InputState& input, bool active) {
  HeldNew* keys[11] = {&input.f2, &input.f3, &input.f4, &input.f5, &input.f6, &input.f7,
                       &input.f8, &input.f9, &input.f10, &input.f11, &input.f12};
  // F2 to F9 are consecutive indices from kF2; F10, F11 and F12 are taken by name.
  static constexpr int kIndices[11] = {kF2,     kF2 + 1, kF2 + 2, kF2 + 3, kF2 + 4, kF2 + 5,
                                       kF2 + 6, kF2 + 7, kF10,    kF11,    kF12};
  // F10's previous state is read before the loop overwrites it, so f10Released is true only in the
  // poll where F10 goes up.
  const bool f10Before = gHistory.functionKeys[8];
  for (int key = 0; key < 11; ++key) {
    const bool held = ActiveKey(input, active, kIndices[key]);
    keys[key]->held = held;
    keys[key]->pressed = Edge(held, gHistory.functionKeys[key]);
  }
  input.f10Released = f10Before && input.f10.held == 0;
}

void ClearForcedInputs(InputState& input) {
  // Forced inputs last a single poll; this runs after everything that reads them.
  input.forcedConfirm = input.forcedCancel = input.forcedSub = 0;
  input.forcedUp = input.forcedDown = input.forcedLeft = input.forcedRight = 0;
  input.forcedKeys.fill(0);
  input.forcedMouseLeft = input.forcedMouseMiddle = input.forcedMouseRight = 0;
  input.forcedWheelOn = 0;
  input.forcedMouseX = input.forcedMouseY = input.forcedWheel = InputState::kNotForced;
  input.forcedByCommand = 0;
}

void CopyForKeyInput(InputState& input) {
  // Copies the derived direction codes, the stick, trigger and axis values and the hat into the
  // second set of fields once all of them are final for this poll.
  input.direction8Pressed = input.direction8Changed;
  input.direction4Pressed = input.direction4Edge;
  input.verticalHeld = input.verticalDirection;
  input.verticalPressed = input.verticalEdge;
  input.horizontalHeld = input.horizontalDirection;
  input.horizontalPressed = input.horizontalEdge;
  input.padValues = {input.leftStickX,  input.leftStickY,   input.rightStickX, input.rightStickY,
                     input.leftTrigger, input.rightTrigger, input.axisZ,       input.axes[0],
                     input.axes[1],     input.axes[2]};
  input.padHatAngle = input.hatRaw;
  input.padHat4 = input.hatResolved;
}

}  // namespace

// deadZoneSet is cleared too, so the next poll gives the port the dead zone again.
void ForgetInputPollHistory() { gHistory = PollHistory(); }

void PollInput(InputState& input) {
  // Once a replay has played to its end, the input stays as it was.
  if (ReplayPlaying && ReplayFinished) return;
  // Directions and modifiers start cleared; in a replay ctrl, shift and Esc stay 0, since nothing
  // reads them.
  input.upHeld = input.downHeld = input.leftHeld = input.rightHeld = 0;
  input.ctrlHeld = input.shiftHeld = input.escHeld = 0;
  const bool active = Graphics().GetWindowActiveState() != 0;
  if (!gHistory.deadZoneSet) {
    // The dead zone of 0.15 goes to the port once, in the first poll.
    Graphics().SetPadDeadZone(kPad1, 0.15);
    gHistory.deadZoneSet = true;
  }
  // ReadSticks and ReadHat use the pad state that ReadPad stores, and MaskAndForceKeys must follow
  // ReadKeyboard.
  const bool xinput = ReadPad(input, active);
  ReadKeyboard(input, active);
  ReadSticks(input, active, xinput);
  ReadHat(input, active);
  MaskAndForceKeys(input);
  input.direction8 = input.direction4 = 0;
  if (!ReplayPlaying) {
    ReadDirections(input, active);
    ReadMouse(input, active);
    ReadModifiers(input, active);
    ReadButtons(input, active);
  } else {
    PlayButtons(input);
  }
  // Shifted only after ReadMouse, which reads the two previous activity states for the wheel.
  gHistory.activeTwoBefore = gHistory.activeBefore;
  gHistory.activeBefore = active;
  SetButtonEdges(input);
  UpdateDirections(input);
  ReadFunctionKeys(input, active);
  ClearForcedInputs(input);
  CopyForKeyInput(input);
}
