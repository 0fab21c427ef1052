// Asynchronous loading: a pool of worker threads runs queued load requests,
// and work that must run on the main thread is handed back to it. Declared so
// far: what the handle registry calls.
#pragma once

// 1 when the caller is the main thread the pool was initialised with.
int IsMainThread();
// Runs the main-thread calls the workers queued. 0; -1 when the pool is not
// initialised or the caller is not the main thread.
int ServeMainThreadCalls();
// Removes a queued request. 0; -1 for an empty entry; -2 when onlyIfIdle is
// set and a worker already runs the request (it is left in place).
int DeleteASyncLoadRequest(int index, int onlyIfIdle);
