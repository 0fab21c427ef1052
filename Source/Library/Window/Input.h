// The library's input: the state of the keyboard keys, up to 16 pads, the
// mouse and the touch points, and its public queries. The device layer
// (InputDevices.h) fills the state from the platform.
//
// Key codes are DirectInput keyboard scan codes (0..255). Pad numbers run
// 1..16; adding 0x1000 (or 0x1000 alone for pad 1's map without a pad) also
// reads the keyboard through the key map. Pad bit masks: 1 down, 2 left,
// 4 right, 8 up, bits 4..27 buttons 0..23.
#pragma once

#include <cstdint>

#include "platform/WinTypes.h"

constexpr int MaxPadCount = 16;
constexpr int PadKeyboardFlag = 0x1000;
constexpr int PadMapBits = 32;
constexpr int PadMapKeys = 4;
constexpr int PadNameUnits = 260;

struct TouchPoint {
  int device;  // 0
  int id;      // the platform's touch contact id
  int x;       // screen-image coordinates
  int y;
  int fifth;  // 0
};

struct TouchFrame {
  uint64_t time;  // the first touch input's time in milliseconds x 1000
  int count;      // 0..16
  TouchPoint points[16];
};

// The joystick state that the bit-mask query reads for every kind of pad.
struct PadDirectInputState {
  int32_t x;  // -1000..1000 after the dead zone
  int32_t y;
  int32_t z;
  int32_t rx;
  int32_t ry;
  int32_t rz;
  int32_t sliders[2];
  int32_t pov[4];  // hundredths of a degree clockwise from up, -1 centred
  uint8_t buttons[32];  // 0x80 down
};

struct PadXInputState {
  // One per bit of the XInput button word (0 or 1): d-pad up, down, left,
  // right, start, back, left thumb, right thumb, left shoulder, right
  // shoulder, two unassigned bits, A, B, X, Y.
  uint8_t buttons[16];
  uint8_t leftTrigger;
  uint8_t rightTrigger;
  int16_t thumbLX;
  int16_t thumbLY;
  int16_t thumbRX;
  int16_t thumbRY;
};

// A force-feedback motor: slot 0 a constant force, slot 1 a sine.
struct PadMotor {
  int playing;
  int power;  // 0..10000
  int timeLimit;  // ms
  int elapsed;
  int lastTick;
  int lastSentTick;
  int lastSentPlaying;
  int lastSentPower;
  void* effect;  // the device's effect, null when none
};

struct PadRecord {
  int lastUpdateTick;
  PadMotor motors[2];
  int deadZoneChanged;
  int deadZone;  // fraction x 65536
  double deadZoneDouble;
  int buttonCount;  // 16 for XInput pads
  PadDirectInputState state;
  PadXInputState xinput;
  int xinputIndex;  // -1 when not an XInput pad
  void* device;  // the DirectInput device, null when none
  platform::HANDLE event;  // the device's notification event
  int joystickCaps;  // multimedia joystick: 1 Z, 2 R, 4 U, 8 V, 16 POV hat
  char16_t instanceName[PadNameUnits];
  char16_t productName[PadNameUnits];
  platform::GUID instanceGuid;
  platform::GUID productGuid;
};

struct InputSystemState {
  int started;
  int padsBackgroundAccess;  // 0: pads ask for foreground exclusive access first
  int lastKeyboardTick;
  uint8_t keyState[256];  // bit 7 while down
  int keyMapInitialised;
  int keyMap[MaxPadCount][PadMapBits][PadMapKeys];  // 0 or less: none
  int mouseFromKeyboardState;
  uint8_t mouseButtons[5];  // left, right, middle, X1, X2; 1 down
  int directInputWheel;
  int padCount;
  PadRecord pads[MaxPadCount];
  int defaultDeadZoneSet;
  int defaultDeadZone;  // fraction x 65536
  double defaultDeadZoneDouble;
  TouchFrame touch;

  // The device layer.
  platform::HMODULE xinputModule;
  platform::FARPROC xinputGetState;
  platform::FARPROC xinputSetState;
  int directInputOff;
  int directInputForced;
  int xinputOff;
  int xinputDuplicateCheckOff;
  int mouseReadWhileInactive;
  int keyboardExclusive;
  int directInputKeyboardOff;
  void* directInput;  // null before the start; InputStartedWithoutDirectInput after one without
  void* mouseDevice;
  void* keyboardDevice;
  platform::HANDLE keyboardEvent;
  int xinputCount;  // XInput pads take the first pad numbers
};

// Process-wide, zero at load.
extern InputSystemState InputSystem;

// Every query first waits while the application is inactive (unless an
// activation change runs); before input has started it starts input and
// returns that result without data, or 0 while the window is closing.

// Once: the default dead zone, the device layer, every POV centred. 0 or -1.
int SetupInputSystem();
int ShutdownInputSystem();
// -1 when input is not started.
int ReleasePads();
int RefreshPads();
// 1 while the key is down.
int IsKeyDown(int keyCode);
// One byte per key code, 1 down.
int GetAllKeyStates(char* out);
// 1 updated, 0 not (also while an update runs).
int UpdateKeyboardStateOnce(int pumpFirst);
int GetPadCount();
int GetPadInputBits(int pad);
// -1 with out zeroed (POVs -1) for a pad outside the pad list.
int GetPadDirectInputState(int pad, PadDirectInputState* out);
// -1 with out zeroed when the number names no XInput pad.
int GetPadXInputState(int pad, PadXInputState* out);
// 1 XInput, 0 not, -1 outside the pad list.
int IsXInputPad(int pad);
// 2 for XInput pads, a DirectInput pad's type by its product, -1 for none.
int GetPadControllerType(int pad);
// In the library's char code, at most 260 code units with the terminator;
// either pointer may be null. -1 for no pad, or one without XInput or device.
int GetPadNames(int pad, char* instanceName, char* productName);
// zone is clamped to 0..1; a pad outside the list is ignored. 0.
int SetPadDeadZone(int pad, double zone);
// The pump's motor upkeep, once input has started. 0.
int ProcessPadVibrationTimers();
// 1 left, 2 right, 4 middle, 8 X1, 16 X2 (DirectInput: button n is 1 << n).
int GetMouseButtonState();
// The cursor in screen-image coordinates; either pointer may be null. 0.
int GetMouseCursorPos(int* x, int* y);
// Moves the cursor to a screen-image position. 0.
int SetMouseCursorPos(int x, int y);
// Notches of 120 since the last clear; clear keeps the remainder.
int GetMouseWheelDelta(int clear);
// The new frame replaces the current frame. 0.
int AddTouchFrame(const TouchFrame* frame);
int GetTouchPointCount();
// -1 (outputs untouched) when index is not below the count; null outputs skipped.
int GetTouchPoint(int index, int* x, int* y, int* id, int* device, int* fifth);
