// The device layer under the input queries: XInput, DirectInput 8 with a
// mouse, a keyboard and its game controllers, the platform's keyboard state and
// the multimedia joysticks as the fallback without DirectInput. Every kind of
// pad becomes the common PadDirectInputState with its dead zone applied.
#pragma once

#include <cstdint>

#include "Window/Input.h"

// What the layer keeps in place of the DirectInput interface after a start
// without DirectInput.
extern void* const InputStartedWithoutDirectInput;

// 0, also when set up already or being set up.
int SetupInputPlatform();
// Rebuilds the pad list. -1 when DirectInput is on without its interface.
int SetupPads();
// Refreshes a pad from its device, at most once per millisecond. -1 when the
// pump reports the end or the pad list changed meanwhile.
int UpdatePadState(int index);
int UpdateKeyboardState(int pumpFirst);
// The mouse buttons (GetMouseButtonState) and wheel notches (GetMouseWheelDelta).
int ReadMouseButtons();
int ReadMouseWheel(int clear);
// GetPadControllerType's answer for a pad of the list.
int PadControllerType(const PadRecord& pad);
// The motor upkeep, each pump pass and after activation changes. 0.
int ProcessPadMotors();
// The devices' access after an activation change. 0.
int ReacquireInputDevices();
int ApplyPadDeadZone(PadRecord* pad);
// use 1: DirectInput forced; 0: off. Before input starts. 0.
int SetDirectInputEnabled(int use);
int ShutdownInputPlatform();
int ReleasePadDevices();
// 1 when a Plug-and-Play entry of an XInput device has this vendor and product.
int IsXInputDeviceByWmi(uint32_t productGuidFirstWord);
