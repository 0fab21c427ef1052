// The library's main window, as the other modules reach it: the window part of
// library start-up and shut-down, COM, the system-information log and the
// getters of the window state.
#pragma once

#include "platform/WinTypes.h"

// The running Windows version: 0 "3.1", 1 "95", 2 "98", 3 "Me", 260 "NT 3.51",
// 261 "4.0", 262 "2000", 263 "XP", 264 "Vista", 265 "7", 266 "8", 267 "8.1",
// 268 "10", 269 "11".
int OsVersionCode();

// Logs the library version, the processor count and the system's name, and
// raises the timer resolution. 0.
int LogSystemInformation();
// 0; -1 when COM was already started here or cannot start.
int StartComLibrary();
// 0; -1 when COM was not started here.
int EndComLibrary();

// Creates, shows and places the main window, refusing a second running
// instance. Settings made before keep their values. 0, or -1 (the last error
// says why). The timer check samples the clocks until they move, so a frozen
// test clock needs a step per read.
int SetupMainWindow();
// Closes the window and ends what SetupMainWindow started. 0.
int TeardownMainWindow();

// Null before the window exists.
platform::HWND GetMainWindowHwnd();
// The window drawing presents into: the main window.
platform::HWND GetDisplayTargetHwnd();
int GetWindowActiveState();
int GetWindowClosingFlag();
int GetWindowedModeFlag();
int GetRunWhileInactiveFlag();
int SetRunWhileInactiveFlag(int flag);
// 1 when the user asked to close the window, else 0; nothing changes.
int CheckWindowEndState(int reset);

// From the display table's current monitor; any pointer may be null. 0.
int GetCurrentMonitorState(int* width, int* height, int* colorBits, int* refreshRate, int* left,
                           int* top, int* right, int* bottom, int* dpiX, int* dpiY);
// A negative index means the current monitor. 0, -1 for an index past the monitors.
int GetMonitorDpi(int* dpiX, int* dpiY, int monitorIndex);
// The screen size the window shows: the graph-mode size windowed, the chosen
// display mode in full screen. Returns the height.
int GetScreenSizeForWindow(int* width, int* height);
