// Asynchronous loading: while the caller's switch is on, the library's load
// calls queue an ASyncLoadRequest instead of loading at once, and a pool of
// worker threads runs the queued requests, oldest first. Work that must run on
// the main thread (the graphics device, COM objects made there) is handed back
// to it as a MainThreadCall, which the main thread serves whenever it pumps
// messages or waits. A handle needed before its load has run is loaded at once
// by a reserved extra worker while the main thread keeps serving calls.
//
// How a load call queues its work:
//   1. Make the handle with AllocHandle's asynchronous flag 0. (That flag marks
//      a handle made inside a loader, whose maker ends the count itself.)
//   2. Size pass: pack every argument with a null block to learn the size.
//   3. AllocASyncLoadRequest(size), set `run`, and pack again into
//      ASyncLoadParameters(request).
//   4. QueueHandleASyncLoad(handle, request). When it fails, free the request
//      (TrackedFree) and delete the handle.
// `run` unpacks the parameters, loads, and ends with EndHandleASyncLoad(handle).
//
// Lock order: a handle type's lock may be held while the async lock is taken,
// never the other way round. Main-thread calls run with the async lock held,
// so their routines must not wait for a worker.
#pragma once

#include <cstdint>

#include "Memory.h"
#include "Windows/Thread.h"

struct ASyncLoadRequest;
using ASyncLoadRoutine = void (*)(ASyncLoadRequest* request);

// One block: this header, then the packed parameters.
struct ASyncLoadRequest {
  int index;  // its entry in the request table
  int running;  // 1 once a worker (or the extra worker) has taken it
  int* waiter;  // when set, set to 1 as the request is removed
  int timeStamp;  // GetTimeMs() when queued; the oldest runs first
  ASyncLoadRoutine run;
};

// The packed parameters of a request (8-byte aligned).
inline unsigned char* ASyncLoadParameters(ASyncLoadRequest* request) {
  return reinterpret_cast<unsigned char*>(request + 1);
}

struct MainThreadCall;
using MainThreadRoutine = int (*)(MainThreadCall* call);

// Lives on the calling worker's stack; a routine's own fields follow in a
// record derived from it.
struct MainThreadCall {
  MainThreadRoutine run;
  int workerIndex;
  int result;  // what run returned, handed back to the worker
};

constexpr int ASyncLoadTableSize = 0x8000;
constexpr int ASyncLoadRegularWorkers = 32;
// The extra worker, reserved for RunASyncLoadNow, follows the regular ones.
constexpr int ASyncLoadExtraWorker = ASyncLoadRegularWorkers;
constexpr int ASyncLoadWorkerTotal = ASyncLoadRegularWorkers + 1;

struct ASyncLoadWorker {
  ThreadRecord thread;
  int ended;  // 1 once its thread has left its loop
  int busy;  // 1 while it runs a request
  int waitingForMain;  // 1 while its main-thread call is queued and not yet served
  int parkedWithCall;  // 1 while it is suspended because of a main-thread call
  int sleeping;  // 1 while it is suspended (or about to suspend)
  int sleepSince;  // GetTimeMs() when it last went to sleep
  ASyncLoadRequest* current;
  // 1 while suspended asleep or ended with its last leave of the lock
  // returned (a leave still reads the lock's words after releasing it).
  // Written by the worker without the lock: read it atomically.
  int outOfLock;
};

// The pool. Everything but the first two fields is guarded by `lock`; tests
// and diagnostics read it under that lock.
struct ASyncLoadPoolState {
  int initialised;
  int mainThreadId;
  int closing;
  int workerCount;  // regular workers
  int configuredCount;  // from SetASyncLoadWorkerCount before initialisation, 0 when none
  int allowedRunning;  // regular workers that may run requests at once
  int runningCount;  // workers awake
  int pendingCount;  // queued requests that no worker has taken yet
  CsRecord lock;
  int runNowIndex;
  int runNowFlag;
  ASyncLoadWorker workers[ASyncLoadWorkerTotal];
  ASyncLoadRequest* requests[ASyncLoadTableSize];
  int requestCount;
  int tableLength;  // one past the highest entry in use
  MainThreadCall* calls[ASyncLoadWorkerTotal];  // one entry per worker at most
  int callCount;
  int parkedCount;  // workers parked with a call
};
extern ASyncLoadPoolState ASyncLoadPool;

// 0; -1 when already initialised. Records the main thread and makes the lock.
int InitASyncLoad(int mainThreadId);
// 0; -1 when not initialised. Deletes the lock.
int TermASyncLoad();
// Makes the 32 regular workers and the extra worker (kept from an earlier
// start), all asleep. At most `logicalProcessors` - 1 regular workers run at
// once (at least 1) unless a count was configured. 0; -1 when not initialised
// or a thread cannot be made.
int StartASyncLoadThreads(int logicalProcessors);
// After initialisation: how many regular workers may run at once (clamped to
// 1 ... 32). Before it: the count the next start uses. 0.
int SetASyncLoadWorkerCount(int count);
// Lets every regular worker end its loop, serving main-thread calls meanwhile,
// and closes their threads once they are done with the lock. The extra worker
// stays asleep; the stop waits a while for it to be. 0.
int StopASyncLoadThreads();

// A request with room for parameterBytes of parameters; null (logged) when
// memory runs out. Free it with TrackedFree until it is queued.
ASyncLoadRequest* AllocASyncLoadRequest(int parameterBytes);

// Packing: with a null block only the offset advances (the size pass); with a
// request's parameters the value is written there. Each returns 0. Values
// are little-endian; texts and blocks carry a 32-bit length field (bytes + 2;
// 2 for a null text) and start 8-byte aligned, so the pointers handed back
// by unpacking can be used as their types.
int PackASyncInt(void* block, int* offset, int value);
int PackASyncInt64(void* block, int* offset, int64_t value);
// Pointers keep their full width.
int PackASyncPointer(void* block, int* offset, const void* value);
// A text in the current wide code, with its terminator; null stays null.
int PackASyncString(void* block, int* offset, const char16_t* text);
// size bytes of data; a null or empty block comes back as null.
int PackASyncStruct(void* block, int* offset, const void* data, int size);
// Unpacking reads the same sequence back; texts and blocks come back as
// pointers into the request.
int UnpackASyncInt(const void* parameters, int* offset);
int64_t UnpackASyncInt64(const void* parameters, int* offset);
void* UnpackASyncPointer(const void* parameters, int* offset);
const char16_t* UnpackASyncString(const void* parameters, int* offset);
const void* UnpackASyncStruct(const void* parameters, int* offset);

// Enters the request in the table and wakes a worker. 0; -1 when the pool is
// not initialised. A full table (32,768 requests) is logged and ends the
// process with exit code -1.
int QueueASyncLoadRequest(ASyncLoadRequest* request);
// Step 4 of the load calls: queues the request and records it on the handle,
// with the handle's type locked so that the request's run cannot end the
// load before it was recorded. A handle made in the loading state hands its
// pending load to the request; any other handle gains one. 0; -1 for an
// invalid handle or when queueing fails, and the handle then has no load
// pending on the request's account, so deleting it does not wait.
int QueueHandleASyncLoad(int handle, ASyncLoadRequest* request);
// Steps 2 to 4 at once: pack(block, offset) packs the parameters (a null block
// only counts them). false, with nothing left queued or allocated, when the
// request cannot be made or queued.
template <typename Pack>
bool QueueHandleASyncRequest(int handle, ASyncLoadRoutine run, Pack pack) {
  int size = 0;
  pack(nullptr, &size);
  ASyncLoadRequest* request = AllocASyncLoadRequest(size);
  if (request == nullptr) return false;
  request->run = run;
  int offset = 0;
  pack(ASyncLoadParameters(request), &offset);
  if (QueueHandleASyncLoad(handle, request) != 0) {
    TrackedFree(request);
    return false;
  }
  return true;
}
// Removes a request and frees it. 0; -1 for an empty entry; -2 when
// onlyIfIdle is set and a worker already runs the request (it is left in place).
int DeleteASyncLoadRequest(int index, int onlyIfIdle);
int GetASyncLoadRequestCount();

// 1 when the caller is the main thread the pool was initialised with.
int IsMainThread();
// From a worker: queues the call for the main thread and sleeps until it was
// served. The call's result; -1 (logged) when the caller is not a worker.
int CallOnMainThread(MainThreadCall* call);
// Runs the main-thread calls the workers queued, for about 2 ms, and keeps
// enough workers awake for the queued requests. 0; -1 when the pool is not
// initialised or the caller is not the main thread.
int ServeMainThreadCalls();
// Runs the request at once on the extra worker (or, when a worker already
// runs it, waits for that) while pumping messages and serving main-thread
// calls. 0; -1 off the main thread, for an empty entry, or when the workers
// were never started.
int RunASyncLoadNow(int index);
struct HandleHeader;
// The handle's data once a pending load has ended: a lone load still queued
// runs at once, otherwise the load is awaited. Null when the handle is gone
// or its load failed.
HandleHeader* LookupHandleDataAfterLoad(int handle);
// Wakes workers: first the first one whose main-thread call has been served;
// then, while fewer than allowedRunning + extra are awake, one more regular
// worker: one asleep in the middle of the oldest request, else (when work is
// waiting) the longest sleeper. 0.
int WakeASyncLoadWorker(int extra);
