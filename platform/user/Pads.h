// Game pads over SDL2's game controllers and joysticks, as the platform's
// XInput and multimedia-joystick functions. The first four game controllers
// each take the lowest free XInput slot and keep it while attached; every
// other device (plain joysticks, and controllers beyond the four) is a
// multimedia joystick, numbered from 0 in SDL's device order. So each device
// is served exactly once. SDL's joystick system starts with the first call;
// devices attached or removed after that send WM_DEVICECHANGE
// (DBT_DEVNODES_CHANGED) to every window.
#pragma once

#include "platform/Handles.h"
#include "platform/MultimediaErrors.h"
#include "platform/WinTypes.h"

namespace platform {

constexpr DWORD ERROR_BAD_ARGUMENTS = 160;
constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = 1167;
constexpr DWORD XUSER_MAX_COUNT = 4;

constexpr WORD XINPUT_GAMEPAD_DPAD_UP = 0x0001;
constexpr WORD XINPUT_GAMEPAD_DPAD_DOWN = 0x0002;
constexpr WORD XINPUT_GAMEPAD_DPAD_LEFT = 0x0004;
constexpr WORD XINPUT_GAMEPAD_DPAD_RIGHT = 0x0008;
constexpr WORD XINPUT_GAMEPAD_START = 0x0010;
constexpr WORD XINPUT_GAMEPAD_BACK = 0x0020;
constexpr WORD XINPUT_GAMEPAD_LEFT_THUMB = 0x0040;
constexpr WORD XINPUT_GAMEPAD_RIGHT_THUMB = 0x0080;
constexpr WORD XINPUT_GAMEPAD_LEFT_SHOULDER = 0x0100;
constexpr WORD XINPUT_GAMEPAD_RIGHT_SHOULDER = 0x0200;
constexpr WORD XINPUT_GAMEPAD_A = 0x1000;
constexpr WORD XINPUT_GAMEPAD_B = 0x2000;
constexpr WORD XINPUT_GAMEPAD_X = 0x4000;
constexpr WORD XINPUT_GAMEPAD_Y = 0x8000;

struct XINPUT_GAMEPAD {
  WORD wButtons;
  BYTE bLeftTrigger;  // 0..255
  BYTE bRightTrigger;
  SHORT sThumbLX;  // up and right positive
  SHORT sThumbLY;
  SHORT sThumbRX;
  SHORT sThumbRY;
};

struct XINPUT_STATE {
  DWORD dwPacketNumber;  // changes when the state changed
  XINPUT_GAMEPAD Gamepad;
};

struct XINPUT_VIBRATION {
  WORD wLeftMotorSpeed;
  WORD wRightMotorSpeed;
};

// ERROR_SUCCESS, ERROR_DEVICE_NOT_CONNECTED for an empty slot,
// ERROR_BAD_ARGUMENTS for a slot past the four or a null record.
DWORD XInputGetState(DWORD userIndex, XINPUT_STATE* state);
// The speeds hold until changed (SDL's longest rumble).
DWORD XInputSetState(DWORD userIndex, XINPUT_VIBRATION* vibration);

constexpr UINT JOYERR_NOERROR = 0;
constexpr UINT JOYERR_PARMS = 165;
constexpr UINT JOYERR_UNPLUGGED = 167;

constexpr UINT JOYCAPS_HASZ = 0x0001;
constexpr UINT JOYCAPS_HASR = 0x0002;
constexpr UINT JOYCAPS_HASU = 0x0004;
constexpr UINT JOYCAPS_HASV = 0x0008;
constexpr UINT JOYCAPS_HASPOV = 0x0010;
constexpr UINT JOYCAPS_POVCTS = 0x0040;

constexpr int MAXPNAMELEN = 32;
constexpr int MAX_JOYSTICKOEMVXDNAMELEN = 260;

struct JOYCAPSW {
  WORD wMid;
  WORD wPid;
  WCHAR szPname[MAXPNAMELEN];
  UINT wXmin;
  UINT wXmax;
  UINT wYmin;
  UINT wYmax;
  UINT wZmin;
  UINT wZmax;
  UINT wNumButtons;
  UINT wPeriodMin;
  UINT wPeriodMax;
  UINT wRmin;
  UINT wRmax;
  UINT wUmin;
  UINT wUmax;
  UINT wVmin;
  UINT wVmax;
  UINT wCaps;
  UINT wMaxAxes;
  UINT wNumAxes;
  UINT wMaxButtons;
  WCHAR szRegKey[MAXPNAMELEN];
  WCHAR szOEMVxD[MAX_JOYSTICKOEMVXDNAMELEN];
};

constexpr DWORD JOY_RETURNX = 0x0001;
constexpr DWORD JOY_RETURNY = 0x0002;
constexpr DWORD JOY_RETURNZ = 0x0004;
constexpr DWORD JOY_RETURNR = 0x0008;
constexpr DWORD JOY_RETURNU = 0x0010;
constexpr DWORD JOY_RETURNV = 0x0020;
constexpr DWORD JOY_RETURNPOV = 0x0040;
constexpr DWORD JOY_RETURNBUTTONS = 0x0080;
constexpr DWORD JOY_RETURNALL = 0x00FF;
constexpr DWORD JOY_POVCENTERED = 0xFFFF;

struct JOYINFOEX {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwXpos;  // axes 0..65535, 32767 centred
  DWORD dwYpos;
  DWORD dwZpos;
  DWORD dwRpos;
  DWORD dwUpos;
  DWORD dwVpos;
  DWORD dwButtons;  // bit n: button n down
  DWORD dwButtonNumber;  // buttons down
  DWORD dwPOV;  // hundredths of a degree clockwise from up, JOY_POVCENTERED
  DWORD dwReserved1;
  DWORD dwReserved2;
};

// Axes X, Y, Z, R, U, V are the device's first six; the first hat is the POV.
// JOYERR_PARMS for a number with no joystick.
UINT joyGetDevCapsW(UINT_PTR joystickId, JOYCAPSW* caps, UINT size);
// Fills what dwFlags asks for. JOYERR_PARMS for a number with no joystick,
// MMSYSERR_INVALPARAM for a null record or a wrong dwSize.
UINT joyGetPosEx(UINT joystickId, JOYINFOEX* info);

// For the message stand-in, on SDL's device events: true once for each change
// of the attached devices since the last answer (or since the pads started).
bool TakePadDeviceChange();

}  // namespace platform
