// The main window's procedure, the program's message hook and the activation
// changes, which wait in the window record's queue while the message pump
// dispatches; the pump runs them after.
#pragma once

#include "platform/UserTypes.h"
#include "platform/WinTypes.h"

platform::LRESULT MainWindowProc(platform::HWND window, platform::UINT message,
                                 platform::WPARAM wParam, platform::LPARAM lParam);
// The hook sees every message first. 0.
int SetWindowMessageHook(platform::WNDPROC hook);
// The hook calls this with 1 for a message it handled itself: the library
// then leaves the message alone. 0.
int SetHookMessageHandled(int flag);
// Runs the change now, or queues it while the pump dispatches. 0.
int QueueOrRunActivation(platform::WPARAM wParam, platform::LPARAM lParam, int fromActivateApp,
                         int noRedraw);
// 0, or -1 when a lost scaled full-screen device ends the program.
int ActivateWindowChange(platform::WPARAM wParam, platform::LPARAM lParam, int fromActivateApp,
                         int noRedraw);
