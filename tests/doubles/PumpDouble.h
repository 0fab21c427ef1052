// Double of the library's message pump, for code that pumps while it waits.
// Each call takes the thread's messages and dispatches them (WM_QUIT makes
// this and every later call report the end), then runs the test's hook.
#pragma once

#include <functional>

// Runs at the end of every pump; a nonzero result makes that call report the end.
void SetPumpMessagesHook(std::function<int()> hook);
int PumpMessagesCallCount();
// No hook, no calls counted, no WM_QUIT seen.
void ResetPumpMessagesDouble();
