// The DirectInput half of the device layer, and what both halves share; not
// for other modules.
#pragma once

#include "Window/Input.h"
#include "platform/WinTypes.h"

// Logs a formatted text as it stands (no line feed added).
void LogInputText(const char16_t* format, ...);
// The multimedia timer, in milliseconds.
platform::DWORD InputNow();
// A new record at the end of the pad list: no XInput slot, the default dead
// zone, the POVs centred.
PadRecord& NewInputPad();
void CentrePovs(PadDirectInputState& state);
// DirectInput was created and is in use.
bool UsesDirectInput();

// Creates and initialises DirectInput 8. 0, or -1 (logged) when it cannot.
int StartDirectInput();
// The pads, the mouse and the keyboard of a DirectInput start.
void StartDirectInputDevices();
// Registers the game controllers DirectInput enumerates after the XInput pads.
void EnumerateDirectInputPads();
int UpdateDirectInputPad(int index);
int UpdateDirectInputKeyboard(int pumpFirst);
int ReadDirectInputMouse();
void ProcessDirectInputMotors(PadRecord& pad, bool active, platform::DWORD now);
void ReacquireDirectInputDevices();
void ApplyDirectInputDeadZone(PadRecord& pad);
void ReleaseDirectInputPad(PadRecord& pad);
// Releases the keyboard, the mouse and DirectInput itself.
void ShutdownDirectInput();
