// The input state and the public input queries.
#include "Window/Input.h"

#include <algorithm>
#include <cstring>

#include "CharCode.h"
#include "Graphics/GraphicsScreen.h"
#include "Log.h"
#include "Window/CallLock.h"
#include "Window/InputDevices.h"
#include "Window/Window.h"
#include "Window/WindowInternal.h"
#include "Window/WindowMode.h"
#include "Window/WindowSettings.h"
#include "Windows/ApiTable.h"

using namespace platform;

// Every query checks this state's started field through QueryPrologue before it reads anything
// here, so nothing in it is read as data until SetupInputSystem has set started to 1.
InputSystemState InputSystem{};

namespace {

// Guards the keyboard update against re-entry through the message pump.
int KeyboardUpdateRunning = 0;

// 0.35 x 65536 is 22937.6, cut to 22937, the same truncation that SetPadDeadZone applies with its
// int cast.
constexpr int kDefaultDeadZone = 22937;  // 0.35 x 65536
constexpr double kDefaultDeadZoneDouble = 0.35;

// Pad bits.
constexpr int kDown = 1;
constexpr int kLeft = 2;
constexpr int kRight = 4;
constexpr int kUp = 8;
// Buttons 0..23 go to bits 4..27, so button bytes 24..31 of a pad's state never reach the bit
// mask.
constexpr int kPadButtonBits = 24;

// The shared head of the queries: true when the query is to return *result
// at once.
bool QueryPrologue(int* result) {
  // The wait is skipped while an activation change runs. A successful start returns 0, so the
  // first query before input has started reports nothing (IsKeyDown gives 0) even when input is
  // present.
  if (GetWindowActiveState() == 0 && WindowSettings.inActivationChange == 0) WaitWhileInactive();
  if (InputSystem.started != 0) return false;
  *result = GetWindowClosingFlag() != 0 ? 0 : SetupInputSystem();
  return true;
}

// The pad's index in the pad list, refreshed from its device, or -1.
int KnownPad(int pad) {
  // Pad 0x1003 gives number 3 and index 2. Pad 0 or 0x1000 alone gives index -1 and is rejected,
  // and only an accepted index has its device read again before the caller looks at its state.
  const int index = (pad & ~PadKeyboardFlag) - 1;
  if (index < 0 || index >= InputSystem.padCount) return -1;
  UpdatePadState(index);
  return index;
}

// Only the eight exact multiples of 4500 map to directions. Any other angle, and -1 for centred,
// gives 0; for example 13500 gives kRight | kDown, which is 4 | 1 = 5.
int PovBits(int32_t pov) {
  switch (pov) {
    case 0: return kUp;
    case 4500: return kUp | kRight;
    case 9000: return kRight;
    case 13500: return kRight | kDown;
    case 18000: return kDown;
    case 22500: return kDown | kLeft;
    case 27000: return kLeft;
    case 31500: return kLeft | kUp;
    default: return 0;
  }
}

// Axes count by sign only, so once the dead zone has zeroed small values, any non-zero x or y sets
// a direction. Only the first POV is read. Button n sets bit 4 + n, so button 0 gives 16.
int PadStateBits(const PadDirectInputState& state) {
  int bits = 0;
  if (state.x < 0) bits |= kLeft;
  if (state.x > 0) bits |= kRight;
  if (state.y < 0) bits |= kUp;
  if (state.y > 0) bits |= kDown;
  bits |= PovBits(state.pov[0]);
  for (int button = 0; button < kPadButtonBits; ++button) {
    if (state.buttons[button] & 0x80) bits |= 1 << (4 + button);
  }
  return bits;
}

// Code 0 is rejected because a key-map entry of 0 or less means an empty slot.
bool KeyCodeDown(int code) { return code > 0 && code < 256 && (InputSystem.keyState[code] & 0x80); }

// Each of the 32 bits has up to four alternative keys, and the bit is set when any one of them is
// down. A map index outside 0..15 gives no bits.
int KeyboardBits(int mapIndex) {
  if (mapIndex < 0 || mapIndex >= MaxPadCount) return 0;
  int bits = 0;
  for (int bit = 0; bit < PadMapBits; ++bit) {
    const int* codes = InputSystem.keyMap[mapIndex][bit];
    if (std::any_of(codes, codes + PadMapKeys, KeyCodeDown)) bits |= 1 << bit;
  }
  return bits;
}

void ClearDirectInputState(PadDirectInputState* out) {
  *out = PadDirectInputState{};
  // POVs are set to -1 after the zero fill because 0 would read as pointing up.
  std::fill(std::begin(out->pov), std::end(out->pov), -1);
}

// Copies a pad name in the library's char code.
void CopyPadName(const char16_t* name, char* out) {
  if (out == nullptr) return;
  const CharEncoding code = GetCurrentCharCode();
  // The size is in bytes: 260 units times the code's unit size, for example 520 for a two-byte
  // code. A failed conversion leaves an empty string.
  const size_t size = static_cast<size_t>(PadNameUnits) * static_cast<size_t>(CodeUnitSize(code));
  if (CodeStrConvert(name, -1, CharCodeUtf16LE, out, size, code) <= 0) out[0] = 0;
}

}  // namespace

int SetupInputSystem() {
  InputSystemState& input = InputSystem;
  if (input.started != 0) return 0;
  // The default dead zone is written once only, because nothing here clears defaultDeadZoneSet, so
  // a shutdown followed by a restart keeps it.
  if (input.defaultDeadZoneSet == 0) {
    input.defaultDeadZoneSet = 1;
    input.defaultDeadZone = kDefaultDeadZone;
    input.defaultDeadZoneDouble = kDefaultDeadZoneDouble;
  }
  // On failure started stays 0, so the next query tries the start again.
  if (SetupInputPlatform() != 0) return -1;
  for (PadRecord& pad : input.pads) std::fill(std::begin(pad.state.pov), std::end(pad.state.pov), -1);
  input.started = 1;
  return 0;
}

int ShutdownInputSystem() {
  if (InputSystem.started == 0) return 0;
  // If the platform shutdown fails, started stays 1 and the state is kept.
  if (ShutdownInputPlatform() != 0) return -1;
  InputSystem.started = 0;
  return 0;
}

int ReleasePads() {
  if (InputSystem.started == 0) return -1;
  ReleasePadDevices();
  // The pad count is zeroed so that KnownPad rejects every number until the pads are set up again.
  InputSystem.padCount = 0;
  return 0;
}

int RefreshPads() {
  if (SetupPads() != 0) return -1;
  LogAddUtf16(u"ジョイパッドの初期化は正常に終了しました\n");
  return 0;
}

int IsKeyDown(int keyCode) {
  int result = 0;
  if (QueryPrologue(&result)) return result;
  UpdateKeyboardStateOnce(1);
  return keyCode >= 0 && keyCode < 256 && (InputSystem.keyState[keyCode] & 0x80) ? 1 : 0;
}

int GetAllKeyStates(char* out) {
  int result = 0;
  if (QueryPrologue(&result)) return result;
  UpdateKeyboardStateOnce(1);
  if (out == nullptr) return 0;
  for (int code = 0; code < 256; ++code) out[code] = (InputSystem.keyState[code] & 0x80) ? 1 : 0;
  return 0;
}

int UpdateKeyboardStateOnce(int pumpFirst) {
  if (KeyboardUpdateRunning != 0) return 0;
  // The flag is set before the update because the pump inside UpdateKeyboardState can call back
  // here; that inner call returns 0 without updating.
  KeyboardUpdateRunning = 1;
  const int result = UpdateKeyboardState(pumpFirst);
  KeyboardUpdateRunning = 0;
  return result;
}

int GetPadCount() {
  int result = 0;
  if (QueryPrologue(&result)) return result;
  return InputSystem.padCount;
}

int GetPadInputBits(int pad) {
  int result = 0;
  if (QueryPrologue(&result)) return result;
  const InputSystemState& input = InputSystem;
  const int number = pad & ~PadKeyboardFlag;
  const int index = number - 1;
  const bool keyboard = (pad & PadKeyboardFlag) != 0;
  // A number outside the list is refused only when pads exist and no keyboard flag is given. With
  // no pads, a plain number falls through and gets 0 bits from the failed KnownPad. For example,
  // pad 5 with two pads returns 0.
  if ((index < -1 || index >= input.padCount) && input.padCount != 0 && !keyboard) return 0;
  int bits = 0;
  // number != 0 keeps 0x1000 alone from reaching KnownPad. When KnownPad accepts the pad, its
  // index equals index.
  if (number != 0 && KnownPad(pad) >= 0) bits |= PadStateBits(input.pads[index].state);
  if (keyboard) {
    UpdateKeyboardStateOnce(1);
    // Pad n with the flag reads map n - 1, and 0x1000 alone reads map 0, so 0x1000 and 0x1001
    // share one map.
    bits |= KeyboardBits(number == 0 ? 0 : index);
  }
  return bits;
}

int GetPadDirectInputState(int pad, PadDirectInputState* out) {
  int result = 0;
  if (QueryPrologue(&result)) return result;
  const int index = KnownPad(pad);
  if (index < 0) {
    if (out != nullptr) ClearDirectInputState(out);
    return -1;
  }
  if (out != nullptr) *out = InputSystem.pads[index].state;
  return 0;
}

int GetPadXInputState(int pad, PadXInputState* out) {
  int result = 0;
  if (QueryPrologue(&result)) return result;
  const int index = KnownPad(pad);
  // A pad that is in the list but has only DirectInput (xinputIndex -1) also gets -1 and a zeroed
  // out.
  if (index < 0 || InputSystem.pads[index].xinputIndex < 0) {
    if (out != nullptr) *out = PadXInputState{};
    return -1;
  }
  if (out != nullptr) *out = InputSystem.pads[index].xinput;
  return 0;
}

int IsXInputPad(int pad) {
  int result = 0;
  if (QueryPrologue(&result)) return result;
  const int index = KnownPad(pad);
  if (index < 0) return -1;
  return InputSystem.pads[index].xinputIndex >= 0 ? 1 : 0;
}

int GetPadControllerType(int pad) {
  int result = 0;
  if (QueryPrologue(&result)) return result;
  const int index = KnownPad(pad);
  if (index < 0) return -1;
  return PadControllerType(InputSystem.pads[index]);
}

int GetPadNames(int pad, char* instanceName, char* productName) {
  int result = 0;
  if (QueryPrologue(&result)) return result;
  const int index = KnownPad(pad);
  if (index < 0) return -1;
  const PadRecord& record = InputSystem.pads[index];
  if (record.xinputIndex < 0 && record.device == nullptr) return -1;
  CopyPadName(record.instanceName, instanceName);
  CopyPadName(record.productName, productName);
  return 0;
}

int SetPadDeadZone(int pad, double zone) {
  int result = 0;
  if (QueryPrologue(&result)) return result;
  // This uses the same index rule as KnownPad but does not read the device first, because only the
  // stored dead zone changes.
  const int index = (pad & ~PadKeyboardFlag) - 1;
  if (index < 0 || index >= InputSystem.padCount) return 0;
  // Also a NaN reads as no dead zone.
  zone = zone > 1.0 ? 1.0 : zone >= 0.0 ? zone : 0.0;
  PadRecord& record = InputSystem.pads[index];
  record.deadZoneDouble = zone;
  const int previous = record.deadZone;
  // For example, 0.35 gives 22937 and 1.0 gives 65536. The device is told only when the integer
  // changes, so a change too small to move the integer updates deadZoneDouble alone.
  record.deadZone = static_cast<int>(zone * 65536);
  if (record.deadZone != previous) {
    record.deadZoneChanged = 1;
    ApplyPadDeadZone(&record);
  }
  return 0;
}

int ProcessPadVibrationTimers() {
  // There is no prologue here, so this call neither waits nor starts input.
  if (InputSystem.started != 0) ProcessPadMotors();
  return 0;
}

int GetMouseButtonState() {
  int result = 0;
  if (QueryPrologue(&result)) return result;
  return ReadMouseButtons();
}

int GetMouseWheelDelta(int clear) {
  int result = 0;
  if (QueryPrologue(&result)) return result;
  return ReadMouseWheel(clear);
}

int GetMouseCursorPos(int* x, int* y) {
  int result = 0;
  if (QueryPrologue(&result)) return result;
  EnsureApiTableLoaded();
  POINT cursor{};
  CallApi(gApiTable.GetCursorPos, FALSE, &cursor);
  WindowPosToScreenImage(cursor.x, cursor.y, x, y);
  return 0;
}

int SetMouseCursorPos(int x, int y) {
  int result = 0;
  if (QueryPrologue(&result)) return result;
  EnsureApiTableLoaded();
  const WindowSettingsState& settings = WindowSettings;
  int windowX = x;
  int windowY = y;
  // In a window, the position is scaled by the window's rate, clamped to the scaled client size,
  // and offset by the client rectangle's left and top. For example, x 100 at rate 2.0 becomes 200
  // before the clamp.
  if (settings.windowed != 0) {
    double rateX = 1.0;
    double rateY = 1.0;
    GetWindowScaleRate(&rateX, &rateY);
    int clientWidth = 0;
    int clientHeight = 0;
    ScaledScreenSize(&clientWidth, &clientHeight);
    windowX = std::clamp(TruncateToInt(x * rateX), 0, std::max(clientWidth, 0)) +
              settings.clientRect.left;
    windowY = std::clamp(TruncateToInt(y * rateY), 0, std::max(clientHeight, 0)) +
              settings.clientRect.top;
    // A maximized window with a fixed aspect centres the image. For a client width of 1920 and a
    // scaled width of 1280, the cursor moves a further 320.
    if (settings.maximizedState != 0 && settings.freeAspect == 0) {
      windowX += (RectWidth(settings.clientRect) - clientWidth) / 2;
      windowY += (RectHeight(settings.clientRect) - clientHeight) / 2;
    }
  } else if (Graphics_Screen_ScreenPosToWindowPos(x, y, &windowX, &windowY) != 0) {
    windowX = x;
    windowY = y;
  }
  CallApi(gApiTable.SetCursorPos, FALSE, windowX, windowY);
  return 0;
}

int AddTouchFrame(const TouchFrame* frame) {
  if (frame == nullptr) return -1;
  InputSystem.touch = *frame;
  // The count is clamped after the whole frame is copied, so a count of 20 becomes 16 and
  // GetTouchPoint can never index past points[15].
  InputSystem.touch.count = std::clamp(frame->count, 0, 16);
  return 0;
}

int GetTouchPointCount() {
  int result = 0;
  if (QueryPrologue(&result)) return result;
  return InputSystem.touch.count;
}

int GetTouchPoint(int index, int* x, int* y, int* id, int* device, int* fifth) {
  int result = 0;
  if (QueryPrologue(&result)) return result;
  const TouchFrame& frame = InputSystem.touch;
  // Because the stored count is already clamped, this check alone keeps index inside points.
  if (index < 0 || index >= frame.count) return -1;
  const TouchPoint& point = frame.points[index];
  if (x != nullptr) *x = point.x;
  if (y != nullptr) *y = point.y;
  if (id != nullptr) *id = point.id;
  if (device != nullptr) *device = point.device;
  if (fifth != nullptr) *fifth = point.fifth;
  return 0;
}
