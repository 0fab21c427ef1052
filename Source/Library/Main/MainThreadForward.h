// Running a call on the main thread for a loading worker: the call's
// arguments are kept in order in a request that lives on the worker's stack,
// and the main thread runs the same function with them while it waits.
#pragma once

#include <tuple>

#include "AsyncLoad.h"

template <auto Function, typename... Args>
struct ForwardedCall : MainThreadCall {
  std::tuple<Args...> arguments;
  static int Run(MainThreadCall* call) {
    return static_cast<int>(std::apply(Function, static_cast<ForwardedCall*>(call)->arguments));
  }
};

// What Function returned on the main thread; -1 when the caller is no worker.
template <auto Function, typename... Args>
int ForwardToMainThread(Args... args) {
  ForwardedCall<Function, Args...> call;
  call.run = &ForwardedCall<Function, Args...>::Run;
  call.workerIndex = 0;
  call.result = 0;
  call.arguments = std::tuple<Args...>(args...);
  return CallOnMainThread(&call);
}

// At once with the flag 0, else on the main thread.
template <auto Function, typename... Args>
int RunOrForward(int asyncThread, Args... args) {
  if (asyncThread == 0) return static_cast<int>(Function(args...));
  return ForwardToMainThread<Function, Args...>(args...);
}
