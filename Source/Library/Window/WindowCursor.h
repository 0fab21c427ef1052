// Cursor, icon, title, foreground and desktop composition of the main window.
#pragma once

#include "platform/WinTypes.h"

// 1 shows, 0 hides, -1 applies the stored setting again. 0.
int SetMouseCursorVisible(int flag);
int GetMouseCursorVisible();
// 1 when the cursor lies inside the client rectangle (below the tool bar), else 0.
int IsCursorInClientArea();
// The window has no tool bar: 0.
int GetToolbarAreaHeight();
// The message pump's upkeep of the cursor in scaled full screen. 0.
int AutoShowMenuInFullScreen();
// 0 is the standard application icon. 0.
int SetWindowIconResource(int id);
// Text in the library's current char code. 0, -1 when a conversion buffer cannot be had.
int SetMainWindowTitle(const char* text);
// Brings the window to the foreground; topmost 1 also makes the main window topmost. 0.
int ForceWindowToForeground(platform::HWND window, int topmost);
// 0 switches desktop composition off, anything else back on. 0.
int SetDesktopCompositionEnable(int enable);
// The pump passes the dialog's messages through IsDialogMessage first. 0.
int SetDialogWindowForPump(platform::HWND dialog);
// The window accepts no dropped files. 0.
int ApplyDragFileAcceptance();
