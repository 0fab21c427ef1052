// The graphics front end's screen, displays, presentation and device loss,
// as the window layer reaches them.
#pragma once

#include "platform/UserTypes.h"
#include "platform/WinTypes.h"

// 0 software renderer (no device), 1 Direct3D 9, 2 Direct3D 11; fixed for the run.
extern int GraphicsBackendKind;

struct DisplayModeRecord {
  int width;
  int height;
  int colorBits;
  int refreshRate;
};

// One monitor of the display table.
struct DisplayInfoRecord {
  int primary;
  platform::HMONITOR monitor;
  int dpiX;
  int dpiY;
  int left;  // desktop rectangle of the monitor
  int top;
  int right;
  int bottom;
  int width;
  int height;
  int desktopWidth;
  int desktopHeight;
  int colorBits;
  int refreshRate;
  char16_t deviceName[128];
  int modeCount;
  DisplayModeRecord* modes;
};

// Builds the display table when it is not built yet: 0, or -1.
int Graphics_Platform_EnumerateDisplays();
// A display of the table (built on first use), or null for an index outside
// it or when the table cannot be built.
const DisplayInfoRecord* Graphics_Platform_GetDisplay(int index);
// The display the program uses: the chosen one when one was chosen, else the
// primary; null when the table cannot be built.
const DisplayInfoRecord* Graphics_Platform_GetCurrentDisplay();

// Chooses the effective full-screen mode and the display mode it uses. 0.
int Graphics_Screen_SelectFullScreenMode();
// The display mode the full screen uses (its four fields -1 when none).
DisplayModeRecord Graphics_Screen_GetChosenDisplayMode();
// Re-creates the screen; -1 arguments keep their values. 0 or -1.
int Graphics_Screen_SwitchMode(int width, int height, int depth, int force, int refresh,
                               int force2);
// 1 while Graphics_Screen_SwitchMode runs, else 0.
int Graphics_Screen_IsSwitchingMode();
// The screen size before the running (or last) mode switch.
void Graphics_Screen_GetPreviousSize(int* width, int* height);
// Window (desktop) coordinates to screen-image coordinates in full screen; 0,
// -1 when the position cannot be converted. Either output may be null.
int Graphics_Screen_WindowPosToScreenPos(int x, int y, int* outX, int* outY);
// Screen-image coordinates to window (desktop) coordinates in full screen; the
// same form.
int Graphics_Screen_ScreenPosToWindowPos(int x, int y, int* outX, int* outY);

// Presents the back screen again. Its result.
int RefreshScreenFromBack();
// 1 while a flip presents the screen, else 0.
int Graphics_Screen_IsFlipping();
// Switches the vertical-blank wait of presentation off (1) or back (0) for
// one call; returns the previous state.
int Graphics_Screen_SetVBlankWaitOff(int off);

// Device loss: the hardware device is tested and restored when it was lost.
void Graphics_Hardware_CheckDeviceLost();
// Restores the whole device and its resources. 0.
int Graphics_Screen_RestoreDevice();
// Releases the hardware device. 0.
int Graphics_Hardware_ReleaseDevice();

int GetGdiDrawingAllowed();
int SetGdiDrawingAllowed(int flag);
