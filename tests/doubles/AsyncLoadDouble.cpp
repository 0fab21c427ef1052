/*
 * Stands in for the asynchronous-loading pool with one shared state behind a mutex: a test hook, a
 * count of serves, a set delete result and a record of deleted requests. ServeMainThreadCalls
 * counts the call and runs the hook only on the thread that started the program.
 * DeleteASyncLoadRequest records its arguments and answers with the set result.
 * ResetAsyncLoadDouble restores all of it between tests.
 */
#include "AsyncLoadDouble.h"

#include <mutex>
#include <thread>

#include "AsyncLoad.h"

namespace {

// Taken during static initialisation, which runs on the thread that starts the program.
const std::thread::id mainThread = std::this_thread::get_id();

struct State {
  std::mutex lock;
  std::function<void()> hook;
  int serveCount = 0;
  int deleteResult = 0;
  std::vector<std::pair<int, int>> deleted;
};

State& Double() {
  static State state;
  return state;
}

}  // namespace

void SetServeMainThreadCallsHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> hold(Double().lock);
  Double().hook = std::move(hook);
}

int ServeMainThreadCallsCount() {
  std::lock_guard<std::mutex> hold(Double().lock);
  return Double().serveCount;
}

void SetDeleteASyncLoadRequestResult(int result) {
  std::lock_guard<std::mutex> hold(Double().lock);
  Double().deleteResult = result;
}

std::vector<std::pair<int, int>> DeletedASyncLoadRequests() {
  std::lock_guard<std::mutex> hold(Double().lock);
  return Double().deleted;
}

void ResetAsyncLoadDouble() {
  std::lock_guard<std::mutex> hold(Double().lock);
  Double().hook = nullptr;
  Double().serveCount = 0;
  Double().deleteResult = 0;
  Double().deleted.clear();
}

// Answers 1 on the thread that ran static initialisation and 0 on any other.
int IsMainThread() { return std::this_thread::get_id() == mainThread ? 1 : 0; }

int ServeMainThreadCalls() {
  // A call from another thread gets -1, is not counted and does not run the hook.
  if (IsMainThread() == 0) return -1;
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> hold(Double().lock);
    ++Double().serveCount;
    // The hook is copied under the lock and run after the lock is released, so a hook can call the
    // double's setters or ServeMainThreadCalls without deadlocking on the non-recursive mutex.
    hook = Double().hook;
  }
  if (hook) hook();
  return 0;
}

int DeleteASyncLoadRequest(int index, int onlyIfIdle) {
  std::lock_guard<std::mutex> hold(Double().lock);
  Double().deleted.emplace_back(index, onlyIfIdle);
  return Double().deleteResult;
}
