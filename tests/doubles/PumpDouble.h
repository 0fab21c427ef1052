// Double of the library's message pump, for code that pumps while it waits.
// Each call takes the thread's messages (the main window's among them) and
// dispatches them while the window layer queues activation changes; WM_QUIT
// makes this and every later call report the end. Then it runs the queued
// activation changes and the test's hook.
#pragma once

#include <functional>

// Runs at the end of every pump; a nonzero result makes that call report the end.
void SetPumpMessagesHook(std::function<int()> hook);
int PumpMessagesCallCount();
// No hook, no calls counted, no WM_QUIT seen.
void ResetPumpMessagesDouble();
