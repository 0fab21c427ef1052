// The loading pool for tests that need real workers: started on the test's
// thread and stopped again, with helpers to queue test bodies as requests and
// to wait while serving main-thread calls.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "AsyncLoad.h"
#include "Handle.h"
#include "Memory.h"
#include "Windows/Thread.h"

// Initialises the pool with the calling thread as the main thread; with
// workers > 0 also starts the threads and lets that many run at once.
class TestASyncLoadPool {
 public:
  explicit TestASyncLoadPool(int workers = 0) {
    EXPECT_EQ(InitASyncLoad(GetCurrentLibraryThreadId()), 0);
    if (workers > 0) Start(workers);
  }
  ~TestASyncLoadPool() {
    StopASyncLoadThreads();
    TermASyncLoad();
  }
  TestASyncLoadPool(const TestASyncLoadPool&) = delete;
  TestASyncLoadPool& operator=(const TestASyncLoadPool&) = delete;

  static void Start(int workers) {
    EXPECT_EQ(StartASyncLoadThreads(ASyncLoadRegularWorkers + 1), 0);
    SetASyncLoadWorkerCount(workers);
  }
};

// Reads the pool's state under its lock.
template <typename Reader>
auto ReadPool(Reader reader) {
  CsHold hold(&ASyncLoadPool.lock, __FILE__, __LINE__);
  return reader(ASyncLoadPool);
}

// Waits until done() holds, serving main-thread calls meanwhile when serve is
// set; false when that takes longer than any test should.
inline bool WaitUntil(const std::function<bool()>& done, bool serve = false) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (serve) ServeMainThreadCalls();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

inline bool ServeUntil(const std::function<bool()>& done) { return WaitUntil(done, true); }

// Queues a request that runs body, which must outlive the run; its entry.
inline int QueueBody(std::function<void()>* body) {
  int size = 0;
  PackASyncPointer(nullptr, &size, body);
  ASyncLoadRequest* request = AllocASyncLoadRequest(size);
  request->run = [](ASyncLoadRequest* self) {
    int offset = 0;
    auto* run = static_cast<std::function<void()>*>(
        UnpackASyncPointer(ASyncLoadParameters(self), &offset));
    (*run)();
  };
  int offset = 0;
  PackASyncPointer(ASyncLoadParameters(request), &offset, body);
  // Held so that no worker runs and frees the request before its entry is read.
  CsHold hold(&ASyncLoadPool.lock, __FILE__, __LINE__);
  EXPECT_EQ(QueueASyncLoadRequest(request), 0);
  return request->index;
}

// Keeps one worker busy with a request of its own until released, so that
// what is queued meanwhile waits. Waits for the pool to be empty as it goes.
class BusyWorker {
 public:
  BusyWorker() {
    body_ = [this] {
      blocking_ = true;
      WaitUntil([this] { return release_.load(); });
    };
    QueueBody(&body_);
    EXPECT_TRUE(WaitUntil([this] { return blocking_.load(); }));
  }
  ~BusyWorker() {
    release_ = true;
    EXPECT_TRUE(ServeUntil([] { return GetASyncLoadRequestCount() == 0; }));
  }
  BusyWorker(const BusyWorker&) = delete;
  BusyWorker& operator=(const BusyWorker&) = delete;

 private:
  std::atomic<bool> release_{false};
  std::atomic<bool> blocking_{false};
  std::function<void()> body_;
};

// Queues a load of the handle that runs body and then ends the handle's load
// (QueueHandleASyncLoad's result).
inline int QueueHandleBody(int handle, std::function<void()>* body) {
  int size = 0;
  PackASyncInt(nullptr, &size, handle);
  PackASyncPointer(nullptr, &size, body);
  ASyncLoadRequest* request = AllocASyncLoadRequest(size);
  request->run = [](ASyncLoadRequest* self) {
    int offset = 0;
    const int loaded = UnpackASyncInt(ASyncLoadParameters(self), &offset);
    (*static_cast<std::function<void()>*>(UnpackASyncPointer(ASyncLoadParameters(self), &offset)))();
    EndHandleASyncLoad(loaded);
  };
  int offset = 0;
  PackASyncInt(ASyncLoadParameters(request), &offset, handle);
  PackASyncPointer(ASyncLoadParameters(request), &offset, body);
  const int result = QueueHandleASyncLoad(handle, request);
  if (result != 0) TrackedFree(request);
  return result;
}

// A main-thread call that runs a function and returns its result.
struct TestMainThreadCall : MainThreadCall {
  std::function<int()> body;
  explicit TestMainThreadCall(std::function<int()> function)
      : MainThreadCall{}, body(std::move(function)) {
    run = [](MainThreadCall* call) { return static_cast<TestMainThreadCall*>(call)->body(); };
  }
};
