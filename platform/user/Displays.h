// Monitors, display devices and display modes over SDL2's video displays:
// monitor enumeration and information, display devices and their modes,
// display contexts of a monitor, the per-monitor DPI and display-mode
// changes. Tests may replace SDL's displays with fake ones; every call here
// (and the screen metrics) then answers from them.
#pragma once

#include <string>
#include <vector>

#include "platform/GdiTypes.h"
#include "platform/UserTypes.h"
#include "platform/WinTypes.h"

namespace platform {

using MONITORENUMPROC = BOOL (*)(HMONITOR monitor, HDC dc, RECT* rect, LPARAM parameter);

constexpr DWORD DISPLAY_DEVICE_ATTACHED_TO_DESKTOP = 0x00000001;
constexpr DWORD DISPLAY_DEVICE_PRIMARY_DEVICE = 0x00000004;
constexpr DWORD ENUM_CURRENT_SETTINGS = 0xFFFFFFFFu;
constexpr DWORD ENUM_REGISTRY_SETTINGS = 0xFFFFFFFEu;

constexpr DWORD CDS_FULLSCREEN = 0x00000004;
constexpr LONG DISP_CHANGE_SUCCESSFUL = 0;
constexpr LONG DISP_CHANGE_FAILED = -1;
constexpr LONG DISP_CHANGE_BADMODE = -2;

constexpr int MDT_EFFECTIVE_DPI = 0;

// One display mode of a display.
struct DisplayModeInfo {
  int width;
  int height;
  int bitsPerPixel;
  int refreshRate;
};

// One display as the stand-in reports it. Display 0 is the primary.
struct DisplayInfo {
  RECT bounds;  // desktop rectangle
  RECT usable;  // bounds less the desktop's panels
  DisplayModeInfo current;  // the mode in force
  DisplayModeInfo desktop;  // the mode of the desktop (before any change)
  int dpi;  // 0: the desktop's logical DPI
  std::vector<DisplayModeInfo> modes;
};

// Calls proc for each display until it returns FALSE; the context and clip
// are not used (null and the whole desktop are all the library passes).
BOOL EnumDisplayMonitors(HDC dc, const RECT* clip, MONITORENUMPROC proc, LPARAM parameter);
constexpr DWORD MONITOR_DEFAULTTONULL = 0;
constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;

// The display holding the point; outside every display, by flags: null, the
// primary, or the display nearest to the point.
HMONITOR MonitorFromPoint(POINT point, DWORD flags);
// Declared with the window records (UserTypes.h) and answered here:
// GetMonitorInfoW fills the rectangles and flags, and with cbSize of
// MONITORINFOEXW the device name ("\\.\DISPLAYn", n from 1); FALSE for an
// unknown monitor. EnumDisplayDevicesW lists one device per display (the
// device argument, for adapter outputs, finds nothing). EnumDisplaySettingsW
// answers a display's listed modes by index, and ENUM_CURRENT_SETTINGS the
// mode in force. CreateDCW (GdiTypes.h) opens a context of the display its
// device names, of the primary one without a name; DeleteDC (Gdi.h) closes it.
// The effective DPI of a monitor (the desktop's logical DPI unless a fake
// display names its own). E_INVALIDARG for an unknown monitor.
HRESULT GetDpiForMonitor(HMONITOR monitor, int type, UINT* dpiX, UINT* dpiY);
// Switches the primary display (and the program's windows on it) to a listed
// mode; null leaves full screen and restores the desktop mode.
// DISP_CHANGE_BADMODE for a mode the display does not list.
LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags);
LONG ChangeDisplaySettingsW(DEVMODEW* mode, DWORD flags);

// What the stand-in knows of the displays: the fake ones when set, else SDL's.
std::vector<DisplayInfo> QueryDisplays();
// True while tests replace SDL's displays.
bool DisplaysAreFake();
// The display a monitor handle names, or -1.
int MonitorIndex(HMONITOR monitor);
// The device name of display n: "\\.\DISPLAY" and n + 1.
std::u16string DisplayDeviceName(int index);

// Tests: displays to answer instead of SDL's (null returns to SDL's). The
// list is copied; a mode change updates the copy's current mode.
void SetFakeDisplaysForTest(const std::vector<DisplayInfo>* displays);
// Tests: the mode changes asked for, as "WxHxBITS@HZ flags" texts, "reset"
// for a null mode; each entry also when refused.
std::vector<std::string> DisplayChangesForTest();
void ClearDisplayChangesForTest();

}  // namespace platform
