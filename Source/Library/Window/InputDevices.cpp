// The device layer: set-up, the pad list, XInput and multimedia-joystick pads,
// the keyboard and mouse from the platform's key state, the motor upkeep and
// the end. The DirectInput devices are in InputDirectInput.cpp.
#include "Window/InputDevices.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <iterator>

#include "CharCode.h"
#include "Format.h"
#include "Log.h"
#include "Window/InputDirectInput.h"
#include "Window/Window.h"
#include "Window/WindowSettings.h"
#include "Windows/ApiTable.h"
#include "Windows/MessagePump.h"
#include "Windows/Thread.h"
#include "platform/Modules.h"

using namespace platform;

namespace {

// Never read or written: only its address is used, exported as InputStartedWithoutDirectInput and
// stored in InputSystem.directInput as a marker that set-up ran without DirectInput, so the marker
// differs from null and from any real interface.
char gStartedWithoutDirectInput;

// Guards the set-up against re-entry through the message pump.
int gSetupRunning = 0;

// Compared with OsVersionCode(); the two codes are consecutive integers, so "> kXp" and ">=
// kVista" select the same versions.
constexpr int kXp = 263;
constexpr int kVista = 264;
constexpr int kXInputSlots = 4;
constexpr int kXInputButtonCount = 16;
constexpr int kJoystickButtonCount = 24;
constexpr int kJoystickIds = 16;
// Motor speeds are sent again after this many milliseconds even when they have not changed.
constexpr int kMotorResendMs = 1000;
// Given to every XInput pad as both its instance and its product name; RegisterDevice's name check
// looks for the same text in upper case.
constexpr char16_t kXInputPadName[] = u"Controller (XBOX 360 For Windows)";

// Tried in this order; the first module that loads is kept.
const char16_t* const kXInputModules[] = {u"xinput1_4.dll", u"xinput1_3.dll", u"xinput9_1_0.dll"};

// Virtual key to key code on the path over the platform's keyboard state.
struct KeyCodeEntry {
  BYTE virtualKey;
  BYTE keyCode;
};
// Maps virtual keys to indices of input.keyState; virtual key 13 appears twice, so both of its key
// codes take the same state.
constexpr KeyCodeEntry kVirtualKeyCodes[] = {
    {'A', 30},  {'B', 48},  {'C', 46},  {'D', 32},  {'E', 18},  {'F', 33},  {'G', 34},
    {'H', 35},  {'I', 23},  {'J', 36},  {'K', 37},  {'L', 38},  {'M', 50},  {'N', 49},
    {'O', 24},  {'P', 25},  {'Q', 16},  {'R', 19},  {'S', 31},  {'T', 20},  {'U', 22},
    {'V', 47},  {'W', 17},  {'X', 45},  {'Y', 21},  {'Z', 44},  {'0', 11},  {'1', 2},
    {'2', 3},   {'3', 4},   {'4', 5},   {'5', 6},   {'6', 7},   {'7', 8},   {'8', 9},
    {'9', 10},  {37, 203},  {38, 200},  {39, 205},  {40, 208},  {187, 39},  {186, 146},
    {219, 26},  {221, 27},  {192, 145}, {226, 43},  {188, 51},  {222, 144}, {223, 41},
    {189, 12},  {220, 125}, {190, 52},  {191, 53},  {46, 211},  {27, 1},    {32, 57},
    {8, 14},    {9, 15},    {13, 28},   {144, 69},  {96, 82},   {97, 79},   {98, 80},
    {99, 81},   {100, 75},  {101, 76},  {102, 77},  {103, 71},  {104, 72},  {105, 73},
    {106, 55},  {107, 78},  {109, 74},  {110, 83},  {111, 181}, {13, 156},  {160, 42},
    {161, 54},  {162, 29},  {163, 157}, {33, 201},  {34, 209},  {35, 207},  {36, 199},
    {45, 210},  {164, 56},  {165, 184}, {145, 70},  {93, 221},  {20, 58},   {44, 183},
    {19, 197},  {91, 219},  {92, 220},  {244, 148}, {28, 121},  {29, 123},  {242, 112},
    {112, 59},  {113, 60},  {114, 61},  {115, 62},  {116, 63},  {117, 64},  {118, 65},
    {119, 66},  {120, 67},  {121, 68},  {122, 87},  {123, 88},
};
static_assert(std::size(kVirtualKeyCodes) == 110);

// The controller types of DirectInput pads by vendor and product.
struct ControllerType {
  uint16_t vendor;
  uint16_t product;
  int type;
};
// vendor and product are matched against the low and high halves of productGuid.Data1 in
// PadControllerType; a DirectInput pad with no match gets 0.
constexpr ControllerType kControllerTypes[] = {
    {0x045E, 0x028E, 1}, {0x045E, 0x02FF, 2}, {0x054C, 0x0268, 3}, {0x054C, 0x05C4, 4},
    {0x054C, 0x09CC, 4}, {0x054C, 0x0CE6, 5}, {0x057E, 0x2006, 6}, {0x057E, 0x2007, 7},
    {0x057E, 0x2009, 8}, {0x0F0D, 0x00C1, 9},
};

// Pad 1's keys: down, left, right, up, then buttons 0..9.
constexpr int kDefaultPadKeys[][2] = {
    {80, 208}, {75, 203}, {77, 205}, {72, 200}, {44, -1}, {45, -1}, {46, -1},
    {30, -1},  {31, -1},  {32, -1},  {16, -1},  {17, -1}, {1, -1},  {57, -1},
};

using XInputGetStateProc = decltype(&platform::XInputGetState);
using XInputSetStateProc = decltype(&platform::XInputSetState);

// The XInput entry points are kept untyped in InputSystem; these cast them back and give null when
// the module or the export was not found, which every caller checks.
XInputGetStateProc XInputGet() {
  return reinterpret_cast<XInputGetStateProc>(InputSystem.xinputGetState);
}
XInputSetStateProc XInputSet() {
  return reinterpret_cast<XInputSetStateProc>(InputSystem.xinputSetState);
}

// Each entry of each pad holds two alternative key codes, -1 meaning none; only pad 0 gets
// defaults, and keyMapInitialised stops SetupInputPlatform from overwriting a map that is already
// in place.
void FillDefaultKeyMap() {
  InputSystemState& input = InputSystem;
  for (auto& pad : input.keyMap) {
    for (auto& entry : pad) {
      entry[0] = -1;
      entry[1] = -1;
    }
  }
  for (size_t bit = 0; bit < std::size(kDefaultPadKeys); ++bit) {
    input.keyMap[0][bit][0] = kDefaultPadKeys[bit][0];
    input.keyMap[0][bit][1] = kDefaultPadKeys[bit][1];
  }
  input.keyMapInitialised = 1;
}

// Clears the state for a new start, keeping the settings, the default dead
// zone and the key map.
void ClearKeepingSettings() {
  InputSystemState& input = InputSystem;
  // A full copy of the old state, because the reset on the next line wipes everything and the kept
  // fields are copied back one by one.
  const InputSystemState kept = input;
  input = InputSystemState{};
  input.padsBackgroundAccess = kept.padsBackgroundAccess;
  input.keyMapInitialised = kept.keyMapInitialised;
  // Arrays cannot be assigned, so the key map is copied bytewise.
  std::memcpy(input.keyMap, kept.keyMap, sizeof(input.keyMap));
  input.defaultDeadZoneSet = kept.defaultDeadZoneSet;
  input.defaultDeadZone = kept.defaultDeadZone;
  input.defaultDeadZoneDouble = kept.defaultDeadZoneDouble;
  input.directInputOff = kept.directInputOff;
  input.directInputForced = kept.directInputForced;
  input.xinputOff = kept.xinputOff;
  input.xinputDuplicateCheckOff = kept.xinputDuplicateCheckOff;
  input.mouseReadWhileInactive = kept.mouseReadWhileInactive;
  input.keyboardExclusive = kept.keyboardExclusive;
  input.directInputKeyboardOff = kept.directInputKeyboardOff;
}

void LoadXInput() {
  InputSystemState& input = InputSystem;
  LogAddUtf16(u"XInput DLL の読み込み中... ");
  for (const char16_t* name : kXInputModules) {
    // A failed LoadLibraryW leaves null, so after the loop xinputModule is null only when no
    // module loaded.
    input.xinputModule = LoadLibraryW(name);
    if (input.xinputModule != nullptr) break;
  }
  if (input.xinputModule == nullptr) {
    LogAddUtf16(u"失敗、XInputは使用しません\n");
    return;
  }
  LogAddUtf16(u"成功\n");
  // Either export may be missing; the null pointer then turns off reading or motors through the
  // checks on XInputGet and XInputSet.
  input.xinputGetState = GetProcAddress(input.xinputModule, "XInputGetState");
  input.xinputSetState = GetProcAddress(input.xinputModule, "XInputSetState");
}

void FreeXInput() {
  InputSystemState& input = InputSystem;
  // Leaves all three fields null so LoadXInput can run again after a later set-up.
  if (input.xinputModule != nullptr) FreeLibrary(input.xinputModule);
  input.xinputModule = nullptr;
  input.xinputGetState = nullptr;
  input.xinputSetState = nullptr;
}

void RegisterXInputPads() {
  InputSystemState& input = InputSystem;
  LogFormatUtf16(u"XInput 対応コントローラーのチェックを開始します");
  if (XInputGet() != nullptr) {
    // Slots 0 to 3 are probed in order and their pads appended, so on a fresh list the XInput pads
    // take the lowest pad numbers.
    for (int slot = 0; slot < kXInputSlots && input.padCount < MaxPadCount; ++slot) {
      LogFormatUtf16(u"XInput 対応コントローラー No.%d をチェック", slot);
      XINPUT_STATE state{};
      if (XInputGet()(static_cast<DWORD>(slot), &state) != ERROR_SUCCESS) {
        LogFormatUtf16(u"XInput 対応コントローラー No.%d の接続は確認できませんでした", slot);
        continue;
      }
      LogFormatUtf16(u"XInput 対応コントローラー No.%d の接続を確認しました", slot);
      // NewInputPad fills the slot at padCount without counting it; the increment below registers
      // it.
      PadRecord& pad = NewInputPad();
      pad.xinputIndex = slot;
      pad.buttonCount = kXInputButtonCount;
      std::copy(std::begin(kXInputPadName), std::end(kXInputPadName), pad.instanceName);
      std::copy(std::begin(kXInputPadName), std::end(kXInputPadName), pad.productName);
      input.padCount += 1;
      LogFormatUtf16(u"XInput 対応コントローラー No.%d を入力ナンバー %d で登録します", slot,
                     input.padCount);
    }
  }
  // Records how many leading pads are XInput pads, also when there are none; UpdatePadState
  // subtracts it to find a joystick id, and RegisterDevice tests it before dropping a duplicate.
  input.xinputCount = input.padCount;
  LogFormatUtf16(u"XInput 対応コントローラーのチェック完了");
}

// The multimedia joysticks after the XInput pads, until the first missing number.
void RegisterMultimediaJoysticks() {
  InputSystemState& input = InputSystem;
  EnsureApiTableLoaded();
  // Ids are probed from 0 and the loop stops at the first failure, so the n-th joystick pad has id
  // n. Example: two XInput pads and two joysticks put the joysticks at pads 2 and 3, which
  // UpdatePadState reads as ids 0 and 1.
  for (int id = 0; id < kJoystickIds && input.padCount < MaxPadCount; ++id) {
    JOYCAPSW caps{};
    if (gApiTable.joyGetDevCapsW == nullptr ||
        gApiTable.joyGetDevCapsW(static_cast<UINT_PTR>(id), &caps, sizeof(caps)) != JOYERR_NOERROR) {
      break;
    }
    PadRecord& pad = NewInputPad();
    // Keeps the JOYCAPS_HASZ, HASR, HASU, HASV and HASPOV bits, the only ones ReadJoystickPad
    // tests.
    pad.joystickCaps = static_cast<int>(caps.wCaps & 0x1F);
    pad.buttonCount = static_cast<int>(caps.wNumButtons);
    input.padCount += 1;
  }
  LogInputText(u"パッドの数は %d 個です\n", input.padCount);
}

// A stick of XInput to -1000..1000 outside the dead zone h.
int ConvertStick(int value, int16_t h) {
  // The extremes map straight to ±1000 whatever the dead zone. Between, the part beyond h is
  // scaled over the rest of the range: with h = 8191, a value of 20000 gives (20000 − 8191) × 1000
  // / 24576 = 480, and anything from −h to h gives 0.
  if (value == -32768) return -1000;
  if (value == 32767) return 1000;
  if (value < -h) return (value + h) * 1000 / (32767 - h);
  if (value > h) return (value - h) * 1000 / (32767 - h);
  return 0;
}

// The eight directions only: opposite directions held together give none.
int32_t DpadPov(WORD buttons) {
  // Only the four direction bits are kept; combinations not listed, such as up with down or any
  // three directions, fall to default and read as centred. Values are hundredths of a degree
  // clockwise from up.
  switch (buttons & (XINPUT_GAMEPAD_DPAD_UP | XINPUT_GAMEPAD_DPAD_DOWN | XINPUT_GAMEPAD_DPAD_LEFT |
                     XINPUT_GAMEPAD_DPAD_RIGHT)) {
    case XINPUT_GAMEPAD_DPAD_UP: return 0;
    case XINPUT_GAMEPAD_DPAD_UP | XINPUT_GAMEPAD_DPAD_RIGHT: return 4500;
    case XINPUT_GAMEPAD_DPAD_RIGHT: return 9000;
    case XINPUT_GAMEPAD_DPAD_RIGHT | XINPUT_GAMEPAD_DPAD_DOWN: return 13500;
    case XINPUT_GAMEPAD_DPAD_DOWN: return 18000;
    case XINPUT_GAMEPAD_DPAD_DOWN | XINPUT_GAMEPAD_DPAD_LEFT: return 22500;
    case XINPUT_GAMEPAD_DPAD_LEFT: return 27000;
    case XINPUT_GAMEPAD_DPAD_LEFT | XINPUT_GAMEPAD_DPAD_UP: return 31500;
    default: return -1;
  }
}

void ReadXInputPad(PadRecord& pad) {
  XINPUT_STATE read{};
  // Also reached when the XInput module or its export is missing.
  if (XInputGet() == nullptr || XInputGet()(static_cast<DWORD>(pad.xinputIndex), &read) != ERROR_SUCCESS) {
    // Axes and buttons keep their values.
    pad.xinput = PadXInputState{};
    CentrePovs(pad.state);
    return;
  }
  const XINPUT_GAMEPAD& gamepad = read.Gamepad;
  // All 16 raw bits are kept beside the ten mapped buttons below.
  for (int bit = 0; bit < 16; ++bit) pad.xinput.buttons[bit] = (gamepad.wButtons >> bit) & 1;
  pad.xinput.leftTrigger = gamepad.bLeftTrigger;
  pad.xinput.rightTrigger = gamepad.bRightTrigger;
  pad.xinput.thumbLX = gamepad.sThumbLX;
  pad.xinput.thumbLY = gamepad.sThumbLY;
  pad.xinput.thumbRX = gamepad.sThumbRX;
  pad.xinput.thumbRY = gamepad.sThumbRY;

  PadDirectInputState& state = pad.state;
  // deadZone is a 16.16 fraction: 0x4000, a quarter, gives h = 32767 × 16384 >> 16 = 8191.
  const auto h = static_cast<int16_t>((pad.deadZone * 32767) >> 16);
  state.x = ConvertStick(gamepad.sThumbLX, h);
  // XInput reports up as positive; negating stores up as negative in the common state.
  state.y = -ConvertStick(gamepad.sThumbLY, h);
  state.rx = ConvertStick(gamepad.sThumbRX, h);
  state.ry = -ConvertStick(gamepad.sThumbRY, h);
  // The same fraction of the trigger range: 0x4000 gives t = 63. The left trigger raises z and the
  // right lowers it, so both fully pressed read 0, and one alone fully pressed gives (255 − 63) ×
  // 1000 / 192 = 1000.
  const int t = (pad.deadZone * 255) >> 16;
  state.z = 0;
  if (gamepad.bLeftTrigger > t) state.z += (gamepad.bLeftTrigger - t) * 1000 / (255 - t);
  if (gamepad.bRightTrigger > t) state.z -= (gamepad.bRightTrigger - t) * 1000 / (255 - t);
  // The order fixes which common button index each XInput button takes: A becomes button 0 and the
  // right thumb button 9.
  constexpr WORD kButtonOrder[] = {
      XINPUT_GAMEPAD_A,           XINPUT_GAMEPAD_B,           XINPUT_GAMEPAD_X,
      XINPUT_GAMEPAD_Y,           XINPUT_GAMEPAD_LEFT_SHOULDER, XINPUT_GAMEPAD_RIGHT_SHOULDER,
      XINPUT_GAMEPAD_BACK,        XINPUT_GAMEPAD_START,       XINPUT_GAMEPAD_LEFT_THUMB,
      XINPUT_GAMEPAD_RIGHT_THUMB,
  };
  for (size_t button = 0; button < std::size(kButtonOrder); ++button) {
    // 0x80 as the pressed value matches the high bit DirectInput devices report.
    state.buttons[button] = (gamepad.wButtons & kButtonOrder[button]) ? 0x80 : 0;
  }
  state.pov[0] = DpadPov(gamepad.wButtons);
  // Only one hat exists; the other three always read centred.
  state.pov[1] = state.pov[2] = state.pov[3] = -1;
}

// A multimedia joystick's axis (0..65535) to -1000..1000 outside the dead zone.
int ConvertJoystickAxis(DWORD raw, int deadZone) {
  // Only the low 16 bits count.
  const int value = static_cast<int>(raw & 0xFFFF);
  if (value == 0) return -1000;
  if (value == 32767) return 0;
  if (value == 65535) return 1000;
  // With deadZone 0, h = 0 and g = 32768: 16384 gives −500 and 49152 gives (49152000 − 32768000) /
  // 32768 = 500. With 0x4000, h = 8192 and g = 24576, so values from 24576 to 40960 read 0.
  const int h = (deadZone * 32768) >> 16;
  const int g = 32768 - h;
  // A dead zone of the whole half-range or more makes g <= 0, and the axis then reads 0 rather
  // than dividing by zero.
  if (g <= 0) return 0;
  if (value < g) return -((g - value) * 1000 / g);
  if (value > 32768 + h) return ((value - h) * 1000 - 32768000) / g;
  return 0;
}

void ReadJoystickPad(PadRecord& pad, int joystickId) {
  EnsureApiTableLoaded();
  JOYINFOEX info{};
  info.dwSize = sizeof(info);
  // JOY_RETURNALL asks for every axis, the buttons and the hat in one call.
  info.dwFlags = JOY_RETURNALL;
  PadDirectInputState& state = pad.state;
  // A negative id or a failed read clears the whole state, axes to 0 and buttons up, unlike the
  // XInput path.
  if (joystickId < 0 || gApiTable.joyGetPosEx == nullptr ||
      gApiTable.joyGetPosEx(static_cast<UINT>(joystickId), &info) != JOYERR_NOERROR) {
    state = PadDirectInputState{};
    CentrePovs(state);
    return;
  }
  const int caps = pad.joystickCaps;
  // Flag 0 marks X and Y, which are read unconditionally; another axis reads 0 when the caps lack
  // its bit.
  auto axis = [&](DWORD raw, int flag) {
    return flag == 0 || (caps & flag) ? ConvertJoystickAxis(raw, pad.deadZone) : 0;
  };
  state.x = axis(info.dwXpos, 0);
  state.y = axis(info.dwYpos, 0);
  state.z = axis(info.dwZpos, JOYCAPS_HASZ);
  state.rz = axis(info.dwRpos, JOYCAPS_HASR);
  state.rx = axis(info.dwUpos, JOYCAPS_HASU);
  state.ry = axis(info.dwVpos, JOYCAPS_HASV);
  // Only the first 24 buttons are copied even when the joystick reports more.
  for (int button = 0; button < kJoystickButtonCount; ++button) {
    state.buttons[button] = (info.dwButtons >> button) & 1 ? 0x80 : 0;
  }
  // dwPOV is in hundredths of a degree like the XInput hat, so both kinds share the meaning of
  // pov[0].
  state.pov[0] = (caps & JOYCAPS_HASPOV) && info.dwPOV != JOY_POVCENTERED
                     ? static_cast<int32_t>(info.dwPOV)
                     : -1;
  state.pov[1] = state.pov[2] = state.pov[3] = -1;
}

// The keyboard comes from the platform's key state rather than DirectInput.
bool KeyboardFromKeyState() {
  const InputSystemState& input = InputSystem;
  return !UsesDirectInput() || input.directInputKeyboardOff != 0 || input.keyboardDevice == nullptr ||
         (input.directInputForced == 0 && OsVersionCode() > kXp);
}

int UpdateKeyboardFromKeyState(int pumpFirst) {
  InputSystemState& input = InputSystem;
  // GetKeyboardState reports the calling thread's view of the keyboard, so only the main thread
  // reads; other threads get 0 and the last state stays.
  if (WindowSettings.mainThreadId != GetCurrentLibraryThreadId()) return 0;
  const DWORD now = InputNow();
  // At most one read per millisecond tick; a second call in the same tick returns 0.
  if (static_cast<int>(now) == input.lastKeyboardTick) return 0;
  // A pump that reports non-zero stops the read before anything changes.
  if (pumpFirst != 0 && PumpMessagesUnlocked() != 0) return 0;
  BYTE keys[256] = {};
  if (gApiTable.GetKeyboardState != nullptr) gApiTable.GetKeyboardState(keys);
  input.lastKeyboardTick = static_cast<int>(now);
  // Cleared first so key codes absent from the table read 0.
  std::memset(input.keyState, 0, sizeof(input.keyState));
  for (const KeyCodeEntry& entry : kVirtualKeyCodes) input.keyState[entry.keyCode] = keys[entry.virtualKey];
  const BYTE buttons[] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_XBUTTON1, VK_XBUTTON2};
  // X buttons are read only above kXp; otherwise the last two entries of mouseButtons stay as they
  // were.
  const int readable = OsVersionCode() > kXp ? 5 : 3;
  for (int button = 0; button < readable; ++button) {
    input.mouseButtons[button] = (keys[buttons[button]] & 0x80) ? 1 : 0;
  }
  // Tells MouseBitsFromKeyState that mouseButtons holds the copy from this read.
  input.mouseFromKeyboardState = 1;
  // 1 means keyState was refreshed.
  return 1;
}

// The mouse bits from the platform's key state: 1 left, 2 right, 4 middle and
// from Vista 8 X1, 16 X2.
int MouseBitsFromKeyState() {
  InputSystemState& input = InputSystem;
  UpdateKeyboardStateOnce(1);
  uint8_t down[5] = {};
  // With the flag set, the buttons copied by the keyboard read are used; otherwise the key state
  // is read here.
  if (input.mouseFromKeyboardState != 0) {
    std::copy(std::begin(input.mouseButtons), std::end(input.mouseButtons), down);
  } else {
    BYTE keys[256] = {};
    if (gApiTable.GetKeyboardState != nullptr) gApiTable.GetKeyboardState(keys);
    const BYTE buttons[] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_XBUTTON1, VK_XBUTTON2};
    for (int button = 0; button < 5; ++button) down[button] = (keys[buttons[button]] & 0x80) ? 1 : 0;
  }
  const int readable = OsVersionCode() >= kVista ? 5 : 3;
  int bits = 0;
  // Example: left and middle held give 1 | 4 = 5; below kVista the X buttons are dropped even when
  // read.
  for (int button = 0; button < readable; ++button) {
    if (down[button] != 0) bits |= 1 << button;
  }
  return bits;
}

// The speeds an XInput pad's motors should run at, and whether to send them.
void ProcessXInputMotors(PadRecord& pad, bool active, bool runWhileInactive, DWORD now) {
  if (XInputSet() == nullptr) return;
  int values[2] = {};
  for (int slot = 0; slot < 2; ++slot) {
    const PadMotor& motor = pad.motors[slot];
    // A motor that is not playing counts as power 0.
    values[slot] = motor.playing != 0 ? motor.power : 0;
  }
  // The subtraction is done in DWORD, so it stays right when the timer wraps; both motors share
  // motors[0]'s tick because they are always sent together.
  const bool stale = static_cast<int>(now - static_cast<DWORD>(pad.motors[0].lastSentTick)) > kMotorResendMs;
  bool send = false;
  // While the window is active, or set to run inactive, speeds are sent when they change or go
  // stale, and on every pass when running inactive.
  if (active || runWhileInactive) {
    send = runWhileInactive || stale || values[0] != pad.motors[0].lastSentPower ||
           values[1] != pad.motors[1].lastSentPower;
  } else {
    // Inactive without that setting, the motors are stopped: zero is sent once, then again only
    // when stale.
    values[0] = values[1] = 0;
    send = stale || pad.motors[0].lastSentPower != 0 || pad.motors[1].lastSentPower != 0;
  }
  if (!send) return;
  XINPUT_VIBRATION vibration{};
  // power is out of 10000: 10000 gives 65535 and 5000 gives 32767.
  vibration.wLeftMotorSpeed = static_cast<WORD>(values[0] * 65535 / 10000);
  vibration.wRightMotorSpeed = static_cast<WORD>(values[1] * 65535 / 10000);
  XInputSet()(static_cast<DWORD>(pad.xinputIndex), &vibration);
  for (int slot = 0; slot < 2; ++slot) {
    PadMotor& motor = pad.motors[slot];
    motor.lastSentPower = values[slot];
    motor.lastSentPlaying = motor.playing;
    motor.lastSentTick = static_cast<int>(now);
  }
}

}  // namespace

void* const InputStartedWithoutDirectInput = &gStartedWithoutDirectInput;

// Formats into a 512-unit buffer, leaving the last unit for the terminator, and logs nothing when
// formatting reports an error.
void LogInputText(const char16_t* format, ...) {
  char16_t buffer[512] = {};
  va_list args;
  va_start(args, format);
  const int written = CodeVFormat(CharCodeUtf16LE, 1, GetCurrentCharCode(), CharCodeUtf16LE,
                                  buffer, std::size(buffer) - 1, format, args);
  va_end(args);
  if (written >= 0) LogAddUtf16(buffer);
}

DWORD InputNow() {
  EnsureApiTableLoaded();
  // Every per-millisecond limit compares this value, cast to int, with a tick stored in
  // InputSystem.
  return gApiTable.timeGetTime != nullptr ? gApiTable.timeGetTime() : 0;
}

// Reinitialises the slot at padCount but does not count it, so a caller that gives up can reset it
// and the next pad reuses it; callers keep padCount below MaxPadCount before calling.
PadRecord& NewInputPad() {
  InputSystemState& input = InputSystem;
  PadRecord& pad = input.pads[input.padCount];
  pad = PadRecord{};
  // -1 marks a pad that XInput does not serve; UpdatePadState and ProcessPadMotors branch on it.
  pad.xinputIndex = -1;
  pad.deadZone = input.defaultDeadZone;
  pad.deadZoneDouble = input.defaultDeadZoneDouble;
  // -1 in every hat means centred.
  CentrePovs(pad.state);
  return pad;
}

void CentrePovs(PadDirectInputState& state) { std::fill(std::begin(state.pov), std::end(state.pov), -1); }

// The marker left by a start without DirectInput is not an interface, so it counts as no
// DirectInput.
bool UsesDirectInput() {
  const InputSystemState& input = InputSystem;
  return input.directInputOff == 0 && input.directInput != nullptr &&
         input.directInput != InputStartedWithoutDirectInput;
}

int SetupInputPlatform() {
  InputSystemState& input = InputSystem;
  // Returns at once when an interface or the marker is in place, or when a set-up further up the
  // stack is pumping messages.
  if (input.directInput != nullptr || gSetupRunning != 0) return 0;
  gSetupRunning = 1;
  EnsureApiTableLoaded();
  ClearKeepingSettings();
  // xinputOff, kept across ClearKeepingSettings, turns XInput off on both paths.
  if (input.xinputOff == 0) LoadXInput();
  // A failed start turns DirectInput off for the rest of the run, so later SetupPads calls take
  // the multimedia path.
  if (input.directInputOff == 0 && StartDirectInput() != 0) input.directInputOff = 1;
  if (input.directInputOff == 0) {
    // On success this also closes the log indent that StartDirectInput opened.
    StartDirectInputDevices();
  } else {
    // Without DirectInput the XInput pads are registered at start too, ahead
    // of the multimedia joysticks: the joystick list here leaves out the game
    // controllers served through XInput, so a player's controller would have
    // no pad number until some device was plugged in or out.
    RegisterXInputPads();
    RegisterMultimediaJoysticks();
    // The marker makes later set-up calls return early and lets ShutdownInputPlatform tell which
    // path ran.
    input.directInput = InputStartedWithoutDirectInput;
    LogAddUtf16(u"入力関連の初期化をしました\n");
  }
  if (input.keyMapInitialised == 0) FillDefaultKeyMap();
  gSetupRunning = 0;
  return 0;
}

int SetupPads() {
  InputSystemState& input = InputSystem;
  // -1 when DirectInput is expected but no interface is in use, which includes calls before
  // set-up.
  if (input.directInputOff == 0 && !UsesDirectInput()) return -1;
  // The old list's DirectInput devices are released before the list is rebuilt from pad 0.
  ReleasePadDevices();
  LogAddUtf16(u"ジョイパッドの初期化... \n");
  input.padCount = 0;
  input.xinputCount = 0;
  RegisterXInputPads();
  if (input.directInputOff != 0) {
    // The multimedia joysticks follow as at start, so a plain joystick keeps
    // its pad when another device comes or goes.
    RegisterMultimediaJoysticks();
    return 0;
  }
  // DirectInput pads follow the XInput pads; RegisterDevice drops those that duplicate them.
  EnumerateDirectInputPads();
  return 0;
}

int UpdatePadState(int index) {
  InputSystemState& input = InputSystem;
  // Out-of-range indices read nothing and return 0.
  if (index < 0 || index >= input.padCount) return 0;
  PadRecord& pad = input.pads[index];
  // DirectInput pads keep their own timing and may return -1.
  if (pad.device != nullptr) return UpdateDirectInputPad(index);
  const DWORD now = InputNow();
  if (pad.lastUpdateTick == static_cast<int>(now)) return 0;
  pad.lastUpdateTick = static_cast<int>(now);
  if (pad.xinputIndex >= 0) {
    ReadXInputPad(pad);
  } else {
    ReadJoystickPad(pad, index - input.xinputCount);
  }
  return 0;
}

int UpdateKeyboardState(int pumpFirst) {
  if (KeyboardFromKeyState()) return UpdateKeyboardFromKeyState(pumpFirst);
  return UpdateDirectInputKeyboard(pumpFirst);
}

int ReadMouseButtons() {
  const InputSystemState& input = InputSystem;
  // The DirectInput mouse is used only when forced or below kVista; otherwise the buttons come
  // from the key state.
  const bool directInputMouse = UsesDirectInput() && input.mouseDevice != nullptr &&
                                (input.directInputForced != 0 || OsVersionCode() < kVista);
  // With the window inactive and mouseReadWhileInactive clear, the key-state path is taken even
  // for a DirectInput mouse.
  const bool inactiveSkip = GetWindowActiveState() == 0 && input.mouseReadWhileInactive == 0;
  if (directInputMouse && !inactiveSkip) return ReadDirectInputMouse();
  return MouseBitsFromKeyState();
}

int ReadMouseWheel(int clear) {
  InputSystemState& input = InputSystem;
  // The window's wheel count is used unless a DirectInput mouse is in use with DirectInput forced
  // or the OS at kXp or below.
  const bool windowWheel = !UsesDirectInput() || input.mouseDevice == nullptr ||
                           (input.directInputForced == 0 && OsVersionCode() > kXp);
  // Reading the DirectInput mouse adds its wheel movement to directInputWheel before the count is
  // taken.
  if (!windowWheel) ReadMouseButtons();
  int& accumulator = windowWheel ? WindowSettings.wheel : input.directInputWheel;
  // A notch is 120 units. Example: 250 gives 2 notches and, with clear set, 10 stays for the next
  // call; −130 gives −1 and leaves −10, since C++ division truncates towards zero.
  const int notches = accumulator / 120;
  if (clear != 0) accumulator %= 120;
  return notches;
}

int PadControllerType(const PadRecord& pad) {
  // XInput pads answer 2 without a lookup; multimedia joysticks, having no device, answer -1.
  if (pad.xinputIndex >= 0) return 2;
  if (pad.device == nullptr) return -1;
  // The vendor is in the low half of Data1 and the product in the high half, the same layout
  // IsXInputDeviceByWmi compares against.
  const auto vendor = static_cast<uint16_t>(pad.productGuid.Data1 & 0xFFFF);
  const auto product = static_cast<uint16_t>(pad.productGuid.Data1 >> 16);
  for (const ControllerType& entry : kControllerTypes) {
    if (entry.vendor == vendor && entry.product == product) return entry.type;
  }
  return 0;
}

int ProcessPadMotors() {
  InputSystemState& input = InputSystem;
  // Read once so every pad in this pass sees the same activation and tick.
  const bool active = GetWindowActiveState() != 0;
  const bool runWhileInactive = GetRunWhileInactiveFlag() != 0;
  const DWORD now = InputNow();
  for (int index = 0; index < input.padCount; ++index) {
    PadRecord& pad = input.pads[index];
    if (pad.xinputIndex >= 0) {
      ProcessXInputMotors(pad, active, runWhileInactive, now);
    } else if (pad.device != nullptr) {
      ProcessDirectInputMotors(pad, active, now);
    }
  }
  return 0;
}

int ReacquireInputDevices() {
  if (UsesDirectInput()) ReacquireDirectInputDevices();
  return 0;
}

int ApplyPadDeadZone(PadRecord* pad) {
  // Only DirectInput pads take the dead zone as a device property; XInput and joystick pads apply
  // deadZone on each read.
  if (pad != nullptr && pad->device != nullptr) ApplyDirectInputDeadZone(*pad);
  return 0;
}

int SetDirectInputEnabled(int use) {
  // Any non-zero use forces DirectInput and turns it on; 0 turns it off. ClearKeepingSettings
  // keeps both fields across a set-up.
  InputSystem.directInputForced = use;
  InputSystem.directInputOff = use == 0 ? 1 : 0;
  return 0;
}

int ShutdownInputPlatform() {
  InputSystemState& input = InputSystem;
  // Null means never set up or already shut down, so a second call does nothing.
  if (input.directInput == nullptr) return 0;
  if (input.directInput == InputStartedWithoutDirectInput) {
    LogAddUtf16(u"入力関連の終了処理... 完了\n");
    ReleasePadDevices();
    FreeXInput();
    // Reset so SetupInputPlatform can run again; on the DirectInput path ShutdownDirectInput
    // clears it.
    input.directInput = nullptr;
    return 0;
  }
  LogAddUtf16(u"DirectInput 関連の終了処理... 完了\n");
  // Pads go first, while the DirectInput interface that created them still exists.
  ReleasePadDevices();
  ShutdownDirectInput();
  FreeXInput();
  return 0;
}

int ReleasePadDevices() {
  InputSystemState& input = InputSystem;
  for (int index = 0; index < input.padCount; ++index) {
    PadRecord& pad = input.pads[index];
    if (pad.device != nullptr) ReleaseDirectInputPad(pad);
    // The whole record is reset, including XInput and joystick pads that own no device.
    pad = PadRecord{};
  }
  input.padCount = 0;
  return 0;
}
