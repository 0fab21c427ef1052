// Holds the reader thread of a sound's Media Foundation byte stream back, so
// that a read can be given up before the thread takes it, whatever the load.
// While a gate lives, threads made through the function table start through
// a trampoline that notes their parameter (the byte stream for its reader
// thread) and their end; their waits pass the gate, which a test closes for
// one parameter.
#pragma once

#include <condition_variable>
#include <mutex>
#include <set>

#include "Windows/ApiTable.h"

namespace sound_test {

class ReaderThreadGate {
 public:
  ReaderThreadGate() {
    State& state = Shared();
    std::lock_guard<std::mutex> hold(state.lock);
    state.realCreate = gApiTable.CreateThread;
    state.realWait = gApiTable.WaitForSingleObject;
    gApiTable.CreateThread = &Create;
    gApiTable.WaitForSingleObject = &Wait;
  }
  ~ReaderThreadGate() {
    Open();
    State& state = Shared();
    std::lock_guard<std::mutex> hold(state.lock);
    gApiTable.CreateThread = state.realCreate;
    gApiTable.WaitForSingleObject = state.realWait;
  }
  ReaderThreadGate(const ReaderThreadGate&) = delete;
  ReaderThreadGate& operator=(const ReaderThreadGate&) = delete;

  // The thread started with this parameter stops at its next wait, until Open.
  void Close(const void* parameter) {
    State& state = Shared();
    std::lock_guard<std::mutex> hold(state.lock);
    state.closedFor = parameter;
  }
  void Open() {
    State& state = Shared();
    {
      std::lock_guard<std::mutex> hold(state.lock);
      state.closedFor = nullptr;
    }
    state.changed.notify_all();
  }
  // Whether that thread waits at the closed gate.
  bool Holding() {
    State& state = Shared();
    std::lock_guard<std::mutex> hold(state.lock);
    return state.held != nullptr && state.held == state.closedFor;
  }
  // Whether the thread started with this parameter has returned.
  bool Ended(const void* parameter) {
    State& state = Shared();
    std::lock_guard<std::mutex> hold(state.lock);
    return state.ended.count(parameter) != 0;
  }

 private:
  struct State {
    std::mutex lock;
    std::condition_variable changed;
    decltype(gApiTable.CreateThread) realCreate = nullptr;
    decltype(gApiTable.WaitForSingleObject) realWait = nullptr;
    const void* closedFor = nullptr;
    const void* held = nullptr;
    std::multiset<const void*> ended;
  };
  struct Start {
    platform::LPTHREAD_START_ROUTINE routine;
    void* parameter;
  };
  // Threads that outlive the gate still return here: the state is never freed.
  static State& Shared() {
    static State* state = new State;
    return *state;
  }
  static thread_local const void* tParameter;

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
    if (tParameter != nullptr) {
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

inline thread_local const void* ReaderThreadGate::tParameter = nullptr;

}  // namespace sound_test
