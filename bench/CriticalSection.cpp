// How long a thread that enters a critical section now and then waits beside
// threads that keep it busy, against a recursive pthread mutex in the same
// run (the same threads, the same pattern, only the lock differs):
//
//  - a victim that enters every millisecond beside one (then two) holders
//    that hold it 300 us at a time and enter again at once (goal: p99 under
//    10 ms with one holder, 15 ms with two, or within 2 x the mutex's where
//    the load starves the mutex too; at least a third of the mutex's entries);
//  - a time-critical thread that enters every millisecond on one core among
//    six busy threads (goal: p99 under 2 ms or within 3 x the mutex's, and at
//    least 70% of its entries);
//  - the same on every core among eight busy threads with 200 us holds.
//
//   bench_CriticalSection [--seconds N] [--rounds N] [--case NAME]
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BusyThreads.h"
#include "platform/Handles.h"
#include "platform/Threads.h"

namespace {

using namespace platform;
using Clock = std::chrono::steady_clock;

int64_t Now() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

// Work that takes the given time of the wall clock (a preempted hold lasts longer).
void WorkFor(int64_t nanoseconds) {
  const int64_t end = Now() + nanoseconds;
  volatile uint64_t work = 0;
  while (Now() < end) work = work + 1;
}

class Lock {
 public:
  virtual ~Lock() = default;
  virtual void Enter() = 0;
  virtual void Leave() = 0;
};

class SectionLock : public Lock {
 public:
  SectionLock() { InitializeCriticalSection(&section_); }
  ~SectionLock() override { DeleteCriticalSection(&section_); }
  void Enter() override { EnterCriticalSection(&section_); }
  void Leave() override { LeaveCriticalSection(&section_); }

 private:
  CRITICAL_SECTION section_;
};

class MutexLock : public Lock {
 public:
  MutexLock() {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mutex_, &attributes);
    pthread_mutexattr_destroy(&attributes);
  }
  ~MutexLock() override { pthread_mutex_destroy(&mutex_); }
  void Enter() override { pthread_mutex_lock(&mutex_); }
  void Leave() override { pthread_mutex_unlock(&mutex_); }

 private:
  pthread_mutex_t mutex_;
};

struct Pattern {
  const char* name;
  int busyThreads;
  int64_t holdNanoseconds;  // each busy thread's hold
  int64_t gapNanoseconds;   // its work between holds
  bool timeCritical;        // the measured thread's level
  bool oneCore;
};

struct Run {
  Lock* lock = nullptr;
  const Pattern* pattern = nullptr;
  int64_t end = 0;
  std::atomic<int> started{0};
  std::atomic<bool> go{false};
  std::vector<double> waits;  // the measured thread's, in milliseconds
};

void AwaitStart(Run& run) {
  ++run.started;
  while (!run.go.load()) sched_yield();
}

DWORD Busy(LPVOID parameter) {
  auto& run = *static_cast<Run*>(parameter);
  AwaitStart(run);
  while (Now() < run.end) {
    run.lock->Enter();
    WorkFor(run.pattern->holdNanoseconds);
    run.lock->Leave();
    if (run.pattern->gapNanoseconds != 0) WorkFor(run.pattern->gapNanoseconds);
  }
  return 0;
}

DWORD Measured(LPVOID parameter) {
  auto& run = *static_cast<Run*>(parameter);
  AwaitStart(run);
  constexpr int64_t kPeriod = 1000000;
  int64_t next = Now();
  while (next < run.end) {
    const timespec at = {static_cast<time_t>(next / 1000000000), static_cast<long>(next % 1000000000)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
    const int64_t before = Now();
    run.lock->Enter();
    const int64_t after = Now();
    run.lock->Leave();
    run.waits.push_back(static_cast<double>(after - before) / 1e6);
    // Periods missed while waiting are not made up.
    next = std::max(next + kPeriod, after);
  }
  return 0;
}

struct Figures {
  double median = 0;
  double p99 = 0;
  double most = 0;
  size_t entries = 0;
};

Figures Measure(Lock& lock, const Pattern& pattern, int64_t nanoseconds) {
  Run run;
  run.lock = &lock;
  run.pattern = &pattern;
  run.waits.reserve(static_cast<size_t>(nanoseconds / 1000000 + 16));
  std::vector<HANDLE> threads;
  for (int i = 0; i < pattern.busyThreads; ++i) threads.push_back(CreateThread(nullptr, 0, Busy, &run, 0, nullptr));
  HANDLE measured = CreateThread(nullptr, 0, Measured, &run, 0, nullptr);
  if (pattern.timeCritical) SetThreadPriority(measured, THREAD_PRIORITY_TIME_CRITICAL);
  threads.push_back(measured);
  while (run.started.load() < static_cast<int>(threads.size())) sched_yield();
  run.end = Now() + nanoseconds;
  run.go = true;
  for (HANDLE thread : threads) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
  std::sort(run.waits.begin(), run.waits.end());
  Figures figures;
  figures.entries = run.waits.size();
  if (run.waits.empty()) return figures;
  figures.median = Percentile(run.waits, 0.5);
  figures.p99 = Percentile(run.waits, 0.99);
  figures.most = run.waits.back();
  return figures;
}

void Print(const char* lock, const Figures& figures) {
  std::printf("  %-16s wait median %7.3f ms, p99 %8.3f ms, longest %8.3f ms; %zu entries\n", lock, figures.median,
              figures.p99, figures.most, figures.entries);
}

// The goals of the cases, from the header.
struct Goal {
  double p99Under;       // ms
  double p99Ratio;       // the alternative, against the mutex's p99
  double entriesRatio;   // the least share of the mutex's entries
};

bool Report(const Pattern& pattern, const Goal& goal, const std::vector<Figures>& ours,
            const std::vector<Figures>& mutex) {
  // Per round, ours against the mutex's; the median round is reported.
  std::vector<double> p99s;
  std::vector<double> p99Ratios;
  std::vector<double> entryRatios;
  for (size_t i = 0; i < ours.size(); ++i) {
    p99s.push_back(ours[i].p99);
    p99Ratios.push_back(mutex[i].p99 > 0 ? ours[i].p99 / mutex[i].p99 : 0);
    entryRatios.push_back(mutex[i].entries > 0 ? static_cast<double>(ours[i].entries) / mutex[i].entries : 0);
  }
  const auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  const double p99 = median(p99s);
  const double p99Ratio = median(p99Ratios);
  const double entryRatio = median(entryRatios);
  const bool met = (p99 < goal.p99Under || p99Ratio <= goal.p99Ratio) && entryRatio >= goal.entriesRatio;
  std::printf("%s: section / mutex p99 %.2f (section p99 %.3f ms), entries %.2f; goal p99 < %.0f ms or <= %.0f x, "
              "entries >= %.2f: %s\n",
              pattern.name, p99Ratio, p99, entryRatio, goal.p99Under, goal.p99Ratio, goal.entriesRatio,
              met ? "met" : "MISSED");
  return met;
}

bool RunCase(const Pattern& pattern, const Goal& goal, int64_t nanoseconds, int rounds) {
  cpu_set_t saved;
  sched_getaffinity(0, sizeof saved, &saved);
  if (pattern.oneCore) {
    // Threads take the creating thread's cores.
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &saved)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    sched_setaffinity(0, sizeof one, &one);
  }
  std::printf("%s\n", pattern.name);
  std::vector<Figures> ours;
  std::vector<Figures> mutex;
  // Alternated, so that a change of the machine's load falls on both.
  for (int round = 0; round < rounds; ++round) {
    SectionLock section;
    ours.push_back(Measure(section, pattern, nanoseconds));
    Print("section", ours.back());
    MutexLock peer;
    mutex.push_back(Measure(peer, pattern, nanoseconds));
    Print("pthread mutex", mutex.back());
  }
  sched_setaffinity(0, sizeof saved, &saved);
  return Report(pattern, goal, ours, mutex);
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 2;
  int rounds = 3;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--seconds" && i + 1 < argc) {
      seconds = std::atoi(argv[++i]);
    } else if (argument == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (argument == "--case" && i + 1 < argc) {
      only = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--seconds N] [--rounds N] [--case NAME]\n", argv[0]);
      return 2;
    }
  }
  constexpr int64_t kMicro = 1000;
  const Pattern victimOne{"victim-1-holder", 1, 300 * kMicro, 0, false, false};
  const Pattern victimTwo{"victim-2-holders", 2, 300 * kMicro, 0, false, false};
  const Pattern criticalOneCore{"time-critical-one-core", 6, 50 * kMicro, 50 * kMicro, true, true};
  const Pattern criticalCrowd{"time-critical-8-busy", 8, 200 * kMicro, 20 * kMicro, true, false};
  const struct {
    const Pattern* pattern;
    Goal goal;
  } cases[] = {
      {&victimOne, {10, 2, 1.0 / 3}},
      {&victimTwo, {15, 2, 1.0 / 3}},
      {&criticalOneCore, {2, 3, 0.7}},
      {&criticalCrowd, {2, 3, 0.7}},
  };
  const int64_t nanoseconds = int64_t{seconds} * 1000000000;
  bool allMet = true;
  for (const auto& c : cases) {
    if (!only.empty() && only != c.pattern->name) continue;
    allMet = RunCase(*c.pattern, c.goal, nanoseconds, rounds) && allMet;
  }
  return allMet ? 0 : 1;
}
