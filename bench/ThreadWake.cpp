// How long a thread waiting on an event takes to run after another thread
// sets it, on a busy machine: 16 threads spin while one thread sets an event
// and a second waits on it, over and over. The row with 33 idle waiters (each
// waiting on an event of its own that is never set, as the loading threads
// wait for work) is measured against the same row without them: a set should
// wake only the thread waiting on it, so the idle waiters should cost nothing
// (goal: p99 with them at most 1.5 x the p99 without).
//
//   bench_ThreadWake [--wakes N] [--busy N] [--idle N]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/BusyThreads.h"
#include "platform/Handles.h"
#include "platform/Threads.h"

namespace {

using namespace platform;
using Clock = std::chrono::steady_clock;

struct Figures {
  double median = 0;
  double p99 = 0;
  double most = 0;
};

struct Shared {
  HANDLE wake = nullptr;
  HANDLE woken = nullptr;
  std::atomic<int64_t> setAt{0};
  std::vector<double>* delays = nullptr;
  int wakes = 0;
};

int64_t Now() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

DWORD Waiter(LPVOID parameter) {
  auto* shared = static_cast<Shared*>(parameter);
  for (int i = 0; i < shared->wakes; ++i) {
    if (WaitForSingleObject(shared->wake, INFINITE) != WAIT_OBJECT_0) return 1;
    shared->delays->push_back(static_cast<double>(Now() - shared->setAt.load()) / 1e6);
    SetEvent(shared->woken);
  }
  return 0;
}

std::atomic<int> gIdleStarted{0};

DWORD IdleWaiter(LPVOID parameter) {
  ++gIdleStarted;
  WaitForSingleObject(static_cast<HANDLE>(parameter), INFINITE);
  return 0;
}

Figures Measure(int wakes, int idle) {
  std::vector<HANDLE> idleEvents;
  std::vector<HANDLE> idleThreads;
  gIdleStarted = 0;
  for (int i = 0; i < idle; ++i) {
    idleEvents.push_back(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    idleThreads.push_back(CreateThread(nullptr, 0, IdleWaiter, idleEvents.back(), 0, nullptr));
  }
  // Measured once they all wait, not while they start.
  while (gIdleStarted.load() < idle) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::vector<double> delays;
  delays.reserve(static_cast<size_t>(wakes));
  Shared shared;
  shared.wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  shared.woken = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  shared.delays = &delays;
  shared.wakes = wakes;
  HANDLE waiter = CreateThread(nullptr, 0, Waiter, &shared, 0, nullptr);
  for (int i = 0; i < wakes; ++i) {
    // Time for the waiter to be asleep again.
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    shared.setAt = Now();
    SetEvent(shared.wake);
    WaitForSingleObject(shared.woken, INFINITE);
  }
  WaitForSingleObject(waiter, INFINITE);
  CloseHandle(waiter);
  CloseHandle(shared.wake);
  CloseHandle(shared.woken);
  for (size_t i = 0; i < idleEvents.size(); ++i) {
    SetEvent(idleEvents[i]);
    WaitForSingleObject(idleThreads[i], INFINITE);
    CloseHandle(idleThreads[i]);
    CloseHandle(idleEvents[i]);
  }
  std::sort(delays.begin(), delays.end());
  Figures figures;
  if (delays.empty()) return figures;
  figures.median = Percentile(delays, 0.5);
  figures.p99 = Percentile(delays, 0.99);
  figures.most = delays.back();
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  int wakes = 8000;
  int busy = 16;
  int idle = 33;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--wakes" && i + 1 < argc) {
      wakes = std::atoi(argv[++i]);
    } else if (argument == "--busy" && i + 1 < argc) {
      busy = std::atoi(argv[++i]);
    } else if (argument == "--idle" && i + 1 < argc) {
      idle = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--wakes N] [--busy N] [--idle N]\n", argv[0]);
      return 2;
    }
  }
  BusyThreads spinners(busy);
  // Alternated, so that a change of the machine's load falls on both rows.
  Figures without;
  Figures with;
  constexpr int kRounds = 4;
  for (int round = 0; round < kRounds; ++round) {
    const Figures a = Measure(wakes / kRounds, 0);
    const Figures b = Measure(wakes / kRounds, idle);
    without.median += a.median / kRounds;
    without.p99 += a.p99 / kRounds;
    without.most = std::max(without.most, a.most);
    with.median += b.median / kRounds;
    with.p99 += b.p99 / kRounds;
    with.most = std::max(with.most, b.most);
  }
  spinners.Stop();
  std::printf("wake-up after SetEvent, %d busy threads on %u cores, %d wakes a row in 4 rounds\n", busy,
              std::thread::hardware_concurrency(), wakes);
  std::printf("%-24s median %7.3f ms  p99 %7.3f ms  max %7.3f ms\n", "alone", without.median, without.p99,
              without.most);
  std::printf("%-24s median %7.3f ms  p99 %7.3f ms  max %7.3f ms\n", (std::to_string(idle) + " idle waiters").c_str(),
              with.median, with.p99, with.most);
  std::printf("p99 with idle waiters / alone: %.2f (goal <= 1.5)\n", without.p99 > 0 ? with.p99 / without.p99 : 0.0);
  return 0;
}
