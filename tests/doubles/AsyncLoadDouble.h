// Double of the asynchronous-loading pool as the handle registry calls it:
// the main thread is the thread that started the program; serving main-thread
// calls runs a test's hook; cancelled requests are recorded and answered with
// a set result.
#pragma once

#include <functional>
#include <utility>
#include <vector>

// Runs on every ServeMainThreadCalls from the main thread (none by default).
void SetServeMainThreadCallsHook(std::function<void()> hook);
int ServeMainThreadCallsCount();
// What DeleteASyncLoadRequest answers (0 by default).
void SetDeleteASyncLoadRequestResult(int result);
// (index, onlyIfIdle) of every DeleteASyncLoadRequest so far.
std::vector<std::pair<int, int>> DeletedASyncLoadRequests();
// Back to the defaults, with nothing recorded.
void ResetAsyncLoadDouble();
