// Modeless dialogs of the program's dialog resources, over a second SDL window
// owned by the caller's window. The controls are child windows of the dialog:
// a multi-line read-only edit box (text, scroll position, redraw switch), a
// static text and push buttons, drawn with the platform's fonts. A click on a
// button sends WM_COMMAND to the dialog procedure, the window's close button
// WM_CLOSE; the wheel scrolls the edit box.
#pragma once

#include "platform/UserTypes.h"
#include "platform/WinTypes.h"

namespace platform {

using DLGPROC = INT_PTR (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

constexpr UINT WM_SETREDRAW = 0x000B;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT EM_LINESCROLL = 0x00B6;
constexpr WORD BN_CLICKED = 0;
constexpr int SB_HORZ = 0;
constexpr int SB_VERT = 1;

// A resource named by number.
inline LPCSTR MAKEINTRESOURCEA(int id) {
  return reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(id)));
}

// The dialog of the resource, hidden unless its template says visible; null
// for a resource the program does not have or when no window can be made.
// The procedure gets WM_INITDIALOG with the parameter.
HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC procedure,
                        LPARAM parameter);
HWND GetDlgItem(HWND dialog, int id);
// Edit boxes: SB_VERT the first line shown, SB_HORZ the pixels scrolled
// right. 0 for other windows.
int GetScrollPos(HWND window, int bar);
// The window with the keyboard focus; SetFocus returns the previous one.
HWND SetFocus(HWND window);
HWND GetFocus();

}  // namespace platform
