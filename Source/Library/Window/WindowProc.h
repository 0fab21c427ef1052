// The main window's procedure, the program's message hook and the activation
// changes that the message pump runs after dispatching.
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
// The pump's step after dispatching: runs the queued changes in arrival
// order, unless the library is closing. 0.
int RunQueuedActivationChanges();
