// Window-side records and entry points of the platform as the library's
// wrappers use them: messages, window classes, menus, monitors and display
// devices.
#pragma once

#include "platform/GdiTypes.h"
#include "platform/WinTypes.h"

namespace platform {

// Each handle is a pointer to its own incomplete record, so handles of different kinds do not
// convert into one another; HCURSOR is the same type as HICON, so those two mix freely.
struct MenuRecord;
using HMENU = MenuRecord*;
struct IconRecord;
using HICON = IconRecord*;
using HCURSOR = HICON;
struct AcceleratorRecord;
using HACCEL = AcceleratorRecord*;
struct MonitorRecord;
using HMONITOR = MonitorRecord*;

using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// A resource or class given by number instead of by name: the pointer's value
// is below 0x10000.
inline bool IS_INTRESOURCE(const void* name) {
  // Shifting out the low 16 bits leaves zero only for values 0 through 0xFFFF: 0x7F00 shifts to 0
  // and counts as a number, 0x10000 shifts to 1 and counts as a name, and null counts as a number.
  return (reinterpret_cast<ULONG_PTR>(name) >> 16) == 0;
}

// A queued message: the target window, the message number and its two parameters, with a time
// stamp and a point.
struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

constexpr UINT WM_QUIT = 0x0012;
// Flags for PeekMessage's last argument: PM_NOREMOVE looks at the next message and leaves it
// queued, PM_REMOVE takes it off the queue.
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

// One template serves both text widths; only the two text fields change type, and both pointer
// types have the same size, so WNDCLASSEXW and WNDCLASSEXA share one layout.
template <typename Text>
struct WindowClassEx {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  Text lpszMenuName;
  Text lpszClassName;
  HICON hIconSm;
};
using WNDCLASSEXW = WindowClassEx<LPCWSTR>;
using WNDCLASSEXA = WindowClassEx<LPCSTR>;

// Bits for fMask, combined with bitwise OR, telling which fields of a MenuItemInfo a call reads or
// fills; for example, MIIM_ID | MIIM_STRING is 0x42.
constexpr UINT MIIM_STATE = 0x01;
constexpr UINT MIIM_ID = 0x02;
constexpr UINT MIIM_SUBMENU = 0x04;
constexpr UINT MIIM_TYPE = 0x10;
constexpr UINT MIIM_STRING = 0x40;
// Zero, so it is the default type and cannot be tested as a bit: fType & MFT_STRING is always 0.
constexpr UINT MFT_STRING = 0x0;

template <typename Text>
struct MenuItemInfo {
  UINT cbSize;
  UINT fMask;
  UINT fType;
  UINT fState;
  UINT wID;
  HMENU hSubMenu;
  HBITMAP hbmpChecked;
  HBITMAP hbmpUnchecked;
  ULONG_PTR dwItemData;
  // A writable text pointer in both widths (LPWSTR, LPSTR), unlike the const text pointers of the
  // window class record.
  Text dwTypeData;
  UINT cch;  // characters of dwTypeData
  HBITMAP hbmpItem;
};
using MENUITEMINFOW = MenuItemInfo<LPWSTR>;
using MENUITEMINFOA = MenuItemInfo<LPSTR>;

constexpr DWORD MONITORINFOF_PRIMARY = 0x1;

// 40 bytes; the extended forms add the device name (104 bytes wide, 72 narrow).
struct MONITORINFO {
  DWORD cbSize;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
};
// Derived from MONITORINFO, so either extended record can be passed through its base to
// GetMonitorInfoW or GetMonitorInfoA, which take a MONITORINFO*.
struct MONITORINFOEXW : MONITORINFO {
  WCHAR szDevice[CCHDEVICENAME];
};
struct MONITORINFOEXA : MONITORINFO {
  CHAR szDevice[CCHDEVICENAME];
};
// 40 plus a 64-byte wide name gives 104, and 40 plus a 32-byte narrow name gives 72, so a change
// to RECT, WCHAR or CCHDEVICENAME breaks the build here instead of silently shifting the layout.
static_assert(sizeof(MONITORINFO) == 40 && sizeof(MONITORINFOEXW) == 104 &&
              sizeof(MONITORINFOEXA) == 72);

// The arrays are sized in characters (32, 128, 128 and 128), so the wide record's arrays take
// twice the bytes of the narrow one's.
template <typename Char>
struct DisplayDevice {
  DWORD cb;
  Char DeviceName[32];
  Char DeviceString[128];
  DWORD StateFlags;
  Char DeviceID[128];
  Char DeviceKey[128];
};
using DISPLAY_DEVICEW = DisplayDevice<WCHAR>;
using DISPLAY_DEVICEA = DisplayDevice<CHAR>;

// Entry points come in pairs: the W form takes wide text and records, the A form narrow ones.
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DispatchMessageW(const MSG* message);
LRESULT DispatchMessageA(const MSG* message);
LONG GetWindowLongW(HWND window, int index);
LONG GetWindowLongA(HWND window, int index);
BOOL IsDialogMessageW(HWND dialog, MSG* message);
BOOL IsDialogMessageA(HWND dialog, MSG* message);
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
BOOL PeekMessageW(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT remove);
BOOL PeekMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT remove);
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
DWORD SetClassLongW(HWND window, int index, LONG value);
DWORD SetClassLongA(HWND window, int index, LONG value);
LONG SetWindowLongW(HWND window, int index, LONG value);
LONG SetWindowLongA(HWND window, int index, LONG value);
BOOL SystemParametersInfoW(UINT action, UINT param, LPVOID data, UINT winIni);
BOOL SystemParametersInfoA(UINT action, UINT param, LPVOID data, UINT winIni);
int TranslateAcceleratorW(HWND window, HACCEL table, MSG* message);
int TranslateAcceleratorA(HWND window, HACCEL table, MSG* message);

BOOL SetWindowTextW(HWND window, LPCWSTR text);
BOOL SetWindowTextA(HWND window, LPCSTR text);
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);
BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID parameter);
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID parameter);
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName);
HWND FindWindowA(LPCSTR className, LPCSTR windowName);
ATOM RegisterClassExW(const WNDCLASSEXW* windowClass);
ATOM RegisterClassExA(const WNDCLASSEXA* windowClass);

BOOL EnumDisplayDevicesW(LPCWSTR device, DWORD deviceIndex, DISPLAY_DEVICEW* displayDevice,
                         DWORD flags);
BOOL EnumDisplayDevicesA(LPCSTR device, DWORD deviceIndex, DISPLAY_DEVICEA* displayDevice,
                         DWORD flags);
BOOL EnumDisplaySettingsW(LPCWSTR device, DWORD modeIndex, DEVMODEW* mode);
BOOL EnumDisplaySettingsA(LPCSTR device, DWORD modeIndex, DEVMODEA* mode);
BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOW* info);
BOOL GetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOA* info);
BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info);
BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info);
// The only entry point here without a narrow form.
DWORD CharLowerBuffW(LPWSTR text, DWORD length);

}  // namespace platform
