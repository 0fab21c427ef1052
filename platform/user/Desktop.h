// The desktop around our windows: system metrics, system parameters (screen
// saver, foreground lock), the input method switch, dropped files and desktop
// composition. What the stand-in cannot change it records, for tests.
#pragma once

#include "platform/WinTypes.h"

namespace platform {

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXBORDER = 5;
constexpr int SM_CYBORDER = 6;
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
constexpr int SM_CXCURSOR = 13;
constexpr int SM_CYCURSOR = 14;
constexpr int SM_CXFULLSCREEN = 16;
constexpr int SM_CYFULLSCREEN = 17;
constexpr int SM_MOUSEPRESENT = 19;
constexpr int SM_CXFRAME = 32;
constexpr int SM_CYFRAME = 33;
constexpr int SM_CMOUSEBUTTONS = 43;
constexpr int SM_CXSMICON = 49;
constexpr int SM_CYSMICON = 50;
constexpr int SM_MOUSEWHEELPRESENT = 75;
constexpr int SM_XVIRTUALSCREEN = 76;
constexpr int SM_YVIRTUALSCREEN = 77;
constexpr int SM_CXVIRTUALSCREEN = 78;
constexpr int SM_CYVIRTUALSCREEN = 79;
constexpr int SM_CMONITORS = 80;

constexpr UINT SPI_GETSCREENSAVEACTIVE = 0x0010;
constexpr UINT SPI_SETSCREENSAVEACTIVE = 0x0011;
constexpr UINT SPI_GETWORKAREA = 0x0030;
constexpr UINT SPI_GETFOREGROUNDLOCKTIMEOUT = 0x2000;
constexpr UINT SPI_SETFOREGROUNDLOCKTIMEOUT = 0x2001;
constexpr UINT SPIF_UPDATEINIFILE = 0x01;
constexpr UINT SPIF_SENDWININICHANGE = 0x02;

// Screen sizes come from the primary display; the full-screen sizes are its
// usable area (windows have no caption of their own here). Frames and
// captions measure 0.
int GetSystemMetrics(int index);
// SystemParametersInfoW: UserTypes.h.

// Returns whether the input method was enabled before.
BOOL WINNLSEnableIME(HWND window, BOOL enable);
void DragAcceptFiles(HWND window, BOOL accept);
// S_OK; the call is counted.
HRESULT DwmEnableComposition(UINT enable);

// For tests.
// SM_CXSCREEN and SM_CYSCREEN answer this size; 0 x 0 gives the display's again.
void SetScreenSizeForTest(int width, int height);
bool IsScreenSaverAllowed();
BOOL LastImeEnableForTest();  // the last WINNLSEnableIME value, TRUE before any call
int DwmEnableCompositionCallCount();
int DragAcceptFilesCallCount();

}  // namespace platform
