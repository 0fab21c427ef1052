// Holds the reader thread of a sound's Media Foundation byte stream back, so
// that a read can be given up before the thread takes it, whatever the load.
// Threads made through the function table start through a trampoline that
// notes their parameter (the byte stream for its reader thread) and their
// end; their waits pass the gate, which a test closes for one parameter.
//
// The trampoline and the gated wait go into the function table once, before
// the first test, while no other thread can read the table: the sound and
// output threads call through those entries all the time, so a test may not
// rewrite them while they run. A gate only changes the state behind them.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "Windows/ApiTable.h"

namespace sound_test {

class ThreadHooks : public ::testing::Environment {
 public:
  void SetUp() override {
    EnsureApiTableLoaded();
    State& state = Shared();
    std::lock_guard<std::mutex> hold(state.lock);
    if (gApiTable.CreateThread == &Create) return;
    state.realCreate = gApiTable.CreateThread;
    state.realWait = gApiTable.WaitForSingleObject;
    gApiTable.CreateThread = &Create;
    gApiTable.WaitForSingleObject = &Wait;
  }

  // Whether the table still holds the hooks (a test that unloads the table
  // would drop them).
  static bool Installed() {
    return gApiTable.CreateThread == &Create && gApiTable.WaitForSingleObject == &Wait;
  }
  // The thread started with this parameter stops at its next wait, until Open.
  static void Close(const void* parameter) {
    State& state = Shared();
    std::lock_guard<std::mutex> hold(state.lock);
    state.closedFor = parameter;
    state.anyClosed.store(true);
  }
  static void Open() {
    State& state = Shared();
    {
      std::lock_guard<std::mutex> hold(state.lock);
      state.closedFor = nullptr;
      state.anyClosed.store(false);
    }
    state.changed.notify_all();
  }
  // Whether that thread waits at the closed gate.
  static bool Holding() {
    State& state = Shared();
    std::lock_guard<std::mutex> hold(state.lock);
    return state.held != nullptr && state.held == state.closedFor;
  }
  // Whether the thread started with this parameter has returned.
  static bool Ended(const void* parameter) {
    State& state = Shared();
    std::lock_guard<std::mutex> hold(state.lock);
    return state.ended.count(parameter) != 0;
  }
  // Notes the waits the thread of this id makes through the table from now
  // on (0 notes none).
  static void WatchWaitsOf(platform::DWORD threadId) {
    State& state = Shared();
    {
      std::lock_guard<std::mutex> hold(state.lock);
      state.watchedWaits.clear();
    }
    state.waited.store(false);
    state.watched.store(threadId);
  }
  static bool WatchedThreadWaited() { return Shared().waited.load(); }
  // Those waits: what was waited for, and for how long at most.
  static std::vector<std::pair<platform::HANDLE, platform::DWORD>> WatchedWaits() {
    State& state = Shared();
    std::lock_guard<std::mutex> hold(state.lock);
    return state.watchedWaits;
  }

 private:
  struct State {
    std::mutex lock;
    std::condition_variable changed;
    decltype(gApiTable.CreateThread) realCreate = nullptr;
    decltype(gApiTable.WaitForSingleObject) realWait = nullptr;
    const void* closedFor = nullptr;
    std::atomic<bool> anyClosed{false};
    const void* held = nullptr;
    std::multiset<const void*> ended;
    std::atomic<platform::DWORD> watched{0};
    std::atomic<bool> waited{false};
    std::vector<std::pair<platform::HANDLE, platform::DWORD>> watchedWaits;
  };
  struct Start {
    platform::LPTHREAD_START_ROUTINE routine;
    void* parameter;
  };
  // Threads that outlive the program's tests still return here: the state is
  // never freed.
  static State& Shared() {
    static State* state = new State;
    return *state;
  }
  static inline thread_local const void* tParameter = nullptr;

  static platform::DWORD Trampoline(void* start) {
    const Start begun = *static_cast<Start*>(start);
    delete static_cast<Start*>(start);
    tParameter = begun.parameter;
    const platform::DWORD code = begun.routine(begun.parameter);
    State& state = Shared();
    {
      std::lock_guard<std::mutex> hold(state.lock);
      state.ended.insert(begun.parameter);
    }
    state.changed.notify_all();
    return code;
  }

  static platform::HANDLE Create(platform::SECURITY_ATTRIBUTES* security, platform::SIZE_T stackSize,
                                 platform::LPTHREAD_START_ROUTINE routine, platform::LPVOID parameter,
                                 platform::DWORD flags, platform::DWORD* id) {
    auto* start = new Start{routine, parameter};
    const platform::HANDLE thread = Shared().realCreate(security, stackSize, &Trampoline, start, flags, id);
    if (thread == nullptr) delete start;
    return thread;
  }

  static platform::DWORD Wait(platform::HANDLE object, platform::DWORD milliseconds) {
    State& state = Shared();
    const platform::DWORD watched = state.watched.load();
    if (watched != 0 && platform::GetCurrentThreadId() == watched) {
      {
        std::lock_guard<std::mutex> hold(state.lock);
        state.watchedWaits.emplace_back(object, milliseconds);
      }
      state.waited.store(true);
    }
    // Most waits are of threads no gate is closed for: they pass untouched.
    if (tParameter != nullptr && state.anyClosed.load()) {
      std::unique_lock<std::mutex> hold(state.lock);
      if (state.closedFor == tParameter) {
        state.held = tParameter;
        state.changed.wait(hold, [&] { return state.closedFor != tParameter; });
        state.held = nullptr;
      }
    }
    return state.realWait(object, milliseconds);
  }
};

// Put in before the first test of every program that includes this.
inline ::testing::Environment* const kThreadHooks = ::testing::AddGlobalTestEnvironment(new ThreadHooks);

// A gate for one test: closed for a thread's parameter, open again at its end.
class ReaderThreadGate {
 public:
  ReaderThreadGate() {
    if (!ThreadHooks::Installed()) ADD_FAILURE() << "the thread hooks are not in the function table";
  }
  ~ReaderThreadGate() { Open(); }
  ReaderThreadGate(const ReaderThreadGate&) = delete;
  ReaderThreadGate& operator=(const ReaderThreadGate&) = delete;

  void Close(const void* parameter) { ThreadHooks::Close(parameter); }
  void Open() { ThreadHooks::Open(); }
  bool Holding() { return ThreadHooks::Holding(); }
  bool Ended(const void* parameter) { return ThreadHooks::Ended(parameter); }
};

}  // namespace sound_test
