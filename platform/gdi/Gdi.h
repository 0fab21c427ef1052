// The base of GDI over SDL2: device contexts (a window's is its SDL window
// surface), objects and stock objects, solid brushes, rectangle fills,
// painting, and the device capabilities of the display.
#pragma once

#include "platform/GdiTypes.h"
#include "platform/WinTypes.h"

namespace platform {

using COLORREF = DWORD;  // 0x00BBGGRR
constexpr COLORREF RGB(BYTE red, BYTE green, BYTE blue) {
  return COLORREF{red} | (COLORREF{green} << 8) | (COLORREF{blue} << 16);
}
constexpr BYTE GetRValue(COLORREF color) { return static_cast<BYTE>(color); }
constexpr BYTE GetGValue(COLORREF color) { return static_cast<BYTE>(color >> 8); }
constexpr BYTE GetBValue(COLORREF color) { return static_cast<BYTE>(color >> 16); }

constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int SYSTEM_FONT = 13;
constexpr int DEFAULT_GUI_FONT = 17;
constexpr int DC_BRUSH = 18;
constexpr int DC_PEN = 19;

// Brushes given as a system colour number + 1.
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_BTNFACE = 15;

constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
constexpr int VREFRESH = 116;
constexpr int DESKTOPVERTRES = 117;
constexpr int DESKTOPHORZRES = 118;

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};

// Null: the screen's context, which only answers device capabilities.
HDC GetDC(HWND window);
// A window's context shows what was drawn into it. 1, or 0 for a context
// that is not open.
int ReleaseDC(HWND window, HDC dc);
// Takes the part waiting to be painted (and has the background erased when
// asked); EndPaint shows the drawing.
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);

HGDIOBJ GetStockObject(int index);
HBRUSH CreateSolidBrush(COLORREF color);
// The previous object of that kind; null for an object or context that is not
// live, or a bitmap for a context other than a memory context.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Stock objects stay; an object still selected into a context is refused.
BOOL DeleteObject(HGDIOBJ object);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);

// A memory context (for a live context or null, the screen): drawing goes
// into the bitmap selected into it, at first a 1 x 1 one-bit bitmap.
HDC CreateCompatibleDC(HDC dc);
// Closes a context that CreateDCW or CreateCompatibleDC opened.
BOOL DeleteDC(HDC dc);

// The screen's (the primary display's) and a display context's sizes, colour
// bits and refresh rate (HORZRES, VERTRES, DESKTOPHORZRES, DESKTOPVERTRES,
// BITSPIXEL, PLANES, VREFRESH) and LOGPIXELSX/Y; window contexts answer those
// of the primary display. Other capabilities answer 0.
int GetDeviceCaps(HDC dc, int index);

// The desktop's logical DPI: 96 x GDK_SCALE when that is set, else 96 (what
// the desktop scales its text by, not the screen's physical density).
int LogicalDpi();
// Tests: a DPI to answer instead (0 returns to the rule above), and a
// desktop of 24 bits per pixel instead of 32.
void SetLogicalDpiForTest(int dpi);
void SetDesktop24BitForTest(bool on);

}  // namespace platform
