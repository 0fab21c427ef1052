/*
 * Exercises the platform's thread and synchronisation layer on Linux: thread creation and exit
 * codes, suspend and resume, priorities mapped onto host scheduling, events, semaphores,
 * multi-object waits and critical sections. Most tests hand a struct to CreateThread through the
 * LPVOID parameter. They then use events or the task state in /proc to order the steps, so each
 * check runs once the other thread has reached the point it names. Contention tests split each
 * update into a read, an optional sleep and a write, and count who is inside, so any overlap shows
 * as a lost count or a set overlapped flag. kLongWait bounds every wait that should succeed, so a
 * hang fails a test instead of stalling the run.
 */
#include "platform/Threads.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Handles.h"
#include "platform/Time.h"
#include "tests/support/WaitFor.h"

namespace {

using namespace platform;

constexpr DWORD kLongWait = 10000;  // only reached when the code under test hangs

// Thread bodies take the LPVOID parameter and return the exit code that GetExitCodeThread later
// reports.
DWORD ReturnSeven(LPVOID) { return 7; }

DWORD SetFlag(LPVOID parameter) {
  static_cast<std::atomic<int>*>(parameter)->store(1);
  return 0;
}

TEST(Threads, ThreadEndsWithItsExitCode) {
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, ReturnSeven, nullptr, 0, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u);
  // The new thread gets an id of its own, never zero and never the creating thread's.
  EXPECT_NE(id, GetCurrentThreadId());
  EXPECT_EQ(WaitForSingleObject(thread, kLongWait), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 7u);
  EXPECT_TRUE(CloseHandle(thread));
}

TEST(Threads, SuspendedThreadWaitsForResume) {
  std::atomic<int> ran{0};
  HANDLE thread = CreateThread(nullptr, 0, SetFlag, &ran, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(thread, nullptr);
  // A CREATE_SUSPENDED thread has not run its body yet. The 50 ms wait times out, the flag is
  // still 0, and the exit code reads STILL_ACTIVE.
  EXPECT_EQ(WaitForSingleObject(thread, 50), WAIT_TIMEOUT);
  EXPECT_EQ(ran.load(), 0);
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  EXPECT_EQ(code, STILL_ACTIVE);
  // ResumeThread returns 1 for a thread created suspended, and the thread then runs its body to
  // the end.
  EXPECT_EQ(ResumeThread(thread), 1u);
  EXPECT_EQ(WaitForSingleObject(thread, kLongWait), WAIT_OBJECT_0);
  EXPECT_EQ(ran.load(), 1);
  CloseHandle(thread);
}

// go holds the thread back until the test has sent its first resume. suspensionsDone counts the
// self-suspensions that have returned.
struct SuspendTwice {
  HANDLE go;
  std::atomic<int> suspensionsDone{0};
};

DWORD WaitThenSuspendTwice(LPVOID parameter) {
  auto* state = static_cast<SuspendTwice*>(parameter);
  WaitForSingleObject(state->go, INFINITE);
  for (int i = 0; i < 2; ++i) {
    // The thread suspends itself through GetCurrentThread, since only the calling thread can be
    // suspended in this layer.
    SuspendThread(GetCurrentThread());
    ++state->suspensionsDone;
  }
  return 0;
}

TEST(Threads, ResumesBeforeSuspensionsAreCounted) {
  SuspendTwice state;
  state.go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, WaitThenSuspendTwice, &state, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // The thread has not suspended itself yet: each resume still reports success.
  EXPECT_EQ(ResumeThread(thread), 1u);
  SetEvent(state.go);
  // Polls for up to about 10 s in 1 ms sleeps. The first suspension returns without blocking
  // because the resume sent before it was kept.
  for (int waited = 0; state.suspensionsDone.load() == 0 && waited < 10000; ++waited) Sleep(1);
  EXPECT_EQ(state.suspensionsDone.load(), 1);
  // The second suspension has no resume to take.
  EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);
  // This resume releases the second suspension, and the thread runs to its end.
  EXPECT_EQ(ResumeThread(thread), 1u);
  EXPECT_EQ(WaitForSingleObject(thread, kLongWait), WAIT_OBJECT_0);
  EXPECT_EQ(state.suspensionsDone.load(), 2);
  CloseHandle(thread);
  CloseHandle(state.go);
}

DWORD ExitEarly(LPVOID parameter) {
  // ExitThread does not return: the thread ends here with code 3, and the store below never runs.
  ExitThread(3);
  static_cast<std::atomic<int>*>(parameter)->store(1);  // must not run
  return 0;
}

TEST(Threads, ExitThreadEndsTheThreadWithItsCode) {
  std::atomic<int> after{0};
  HANDLE thread = CreateThread(nullptr, 0, ExitEarly, &after, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, kLongWait), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  EXPECT_EQ(code, 3u);
  EXPECT_EQ(after.load(), 0);
  CloseHandle(thread);
}

DWORD WaitOnEventThenSetFlag(LPVOID parameter) {
  auto* event = static_cast<HANDLE*>(parameter);
  WaitForSingleObject(event[0], INFINITE);
  SetEvent(event[1]);
  return 0;
}

TEST(Threads, ClosingTheHandleLeavesTheThreadRunning) {
  HANDLE events[2] = {CreateEventA(nullptr, TRUE, FALSE, nullptr),
                      CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  HANDLE thread = CreateThread(nullptr, 0, WaitOnEventThenSetFlag, events, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // Closing the only handle right after creation must not stop the thread. It still waits on
  // events[0] and then sets events[1].
  EXPECT_TRUE(CloseHandle(thread));
  SetEvent(events[0]);
  EXPECT_EQ(WaitForSingleObject(events[1], kLongWait), WAIT_OBJECT_0);
  CloseHandle(events[0]);
  CloseHandle(events[1]);
}

TEST(Threads, BadHandlesAndArgumentsFail) {
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  // ResumeThread on a handle that is not a thread fails with -1 as a DWORD and sets
  // ERROR_INVALID_HANDLE.
  EXPECT_EQ(ResumeThread(event), static_cast<DWORD>(-1));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(ResumeThread(nullptr), static_cast<DWORD>(-1));
  EXPECT_EQ(GetThreadPriority(event), THREAD_PRIORITY_ERROR_RETURN);
  // A null start routine and a named event are both refused with a null handle, and a wait on zero
  // objects fails.
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(CreateEventA(nullptr, FALSE, FALSE, "shared"), nullptr);
  EXPECT_EQ(WaitForMultipleObjects(0, &event, FALSE, 0), WAIT_FAILED);
  CloseHandle(event);
  // The handle was just closed, so a wait on it fails and sets ERROR_INVALID_HANDLE.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

DWORD TrySuspendOther(LPVOID parameter) {
  return SuspendThread(*static_cast<HANDLE*>(parameter));
}

TEST(Threads, OnlyTheCallingThreadCanBeSuspended) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // A captureless lambda converts to the plain thread-routine pointer. The thread blocks on the
  // event, so the suspender has a live target.
  HANDLE blocked = CreateThread(nullptr, 0, [](LPVOID e) -> DWORD {
    return WaitForSingleObject(*static_cast<HANDLE*>(e), INFINITE);
  }, &event, 0, nullptr);
  HANDLE suspender = CreateThread(nullptr, 0, TrySuspendOther, &blocked, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(suspender, kLongWait), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(suspender, &code);
  // The suspender's exit code is SuspendThread's return for another thread, -1 as a DWORD.
  EXPECT_EQ(code, static_cast<DWORD>(-1));
  SetEvent(event);
  EXPECT_EQ(WaitForSingleObject(blocked, kLongWait), WAIT_OBJECT_0);
  CloseHandle(suspender);
  CloseHandle(blocked);
  CloseHandle(event);
}

TEST(Threads, PriorityIsRecorded) {
  HANDLE self = GetCurrentThread();
  EXPECT_TRUE(SetThreadPriority(self, THREAD_PRIORITY_TIME_CRITICAL));
  EXPECT_EQ(GetThreadPriority(self), THREAD_PRIORITY_TIME_CRITICAL);
  // 5 is not a level the layer accepts, so the call fails with ERROR_INVALID_PARAMETER and the
  // recorded level stays.
  EXPECT_FALSE(SetThreadPriority(self, 5));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(GetThreadPriority(self), THREAD_PRIORITY_TIME_CRITICAL);
  // Back to normal, so later tests on this thread start from the default level.
  EXPECT_TRUE(SetThreadPriority(self, THREAD_PRIORITY_NORMAL));
}

// Whether this thread may raise another's scheduling: CAP_SYS_NICE in its
// effective set. Setting it clears or restores it there.
bool MayRaisePriorities() {
  // Version 3 of the capability interface uses two 32-bit words per set, so CAP_SYS_NICE is bit
  // CAP_SYS_NICE % 32 of word CAP_SYS_NICE / 32. A failed capget counts as no privilege.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  return (data[CAP_SYS_NICE / 32].effective & (1u << (CAP_SYS_NICE % 32))) != 0;
}
bool SetMayRaisePriorities(bool may) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  const uint32_t bit = 1u << (CAP_SYS_NICE % 32);
  // A bit missing from the permitted set cannot be made effective, so the function gives up before
  // calling capset.
  if (may && (data[CAP_SYS_NICE / 32].permitted & bit) == 0) return false;
  data[CAP_SYS_NICE / 32].effective = may ? data[CAP_SYS_NICE / 32].effective | bit
                                          : data[CAP_SYS_NICE / 32].effective & ~bit;
  return syscall(SYS_capset, &header, data) == 0;
}

// A thread that reports its own scheduling whenever asked.
struct SchedulingProbe {
  // Both events are auto-reset: each SetEvent wakes one wait and is then cleared, so every Ask is
  // paired with exactly one answer.
  HANDLE ask = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE answered = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::atomic<bool> stop{false};
  // -1 and 99 are not values the probe would report, so a check made before any answer fails.
  std::atomic<int> policy{-1};
  std::atomic<int> nice{99};

  static DWORD Run(LPVOID parameter) {
    auto* probe = static_cast<SchedulingProbe*>(parameter);
    // The loop also ends when no ask comes within kLongWait, so a failed test does not leave the
    // probe waiting forever.
    while (WaitForSingleObject(probe->ask, kLongWait) == WAIT_OBJECT_0 && !probe->stop) {
      // On Linux, sched_getscheduler(0) and getpriority(PRIO_PROCESS, 0) read the calling thread,
      // so the probe reports its own policy and nice. The reset-on-fork flag is masked off so the
      // policies compare directly.
      probe->policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
      probe->nice = getpriority(PRIO_PROCESS, 0);
      SetEvent(probe->answered);
    }
    return 0;
  }
  void Ask() {
    SetEvent(ask);
    ASSERT_EQ(WaitForSingleObject(answered, kLongWait), WAIT_OBJECT_0);
  }
};

TEST(Threads, TimeCriticalThreadsGetWhatTheHostGrantsAndGiveItBack) {
  const int baseNice = getpriority(PRIO_PROCESS, 0);
  rlimit realTime{};
  getrlimit(RLIMIT_RTPRIO, &realTime);
  rlimit niceLimit{};
  getrlimit(RLIMIT_NICE, &niceLimit);
  const bool privileged = MayRaisePriorities();
  // The second pass drops CAP_SYS_NICE from the effective set when the process has it, so both a
  // granting host and a refusing host are covered on one machine.
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused" : "as granted");
    if (refused && privileged) {
      ASSERT_TRUE(SetMayRaisePriorities(false));
    }
    // The test expects SCHED_RR when CAP_SYS_NICE is in effect or RLIMIT_RTPRIO is at least 5.
    // Otherwise it expects SCHED_OTHER, with a lower nice only where CAP_SYS_NICE or RLIMIT_NICE
    // allows one.
    const bool mayRealTime = !refused && (privileged || realTime.rlim_cur >= 5);
    const bool mayNice = !refused && privileged;
    // RLIMIT_NICE sets the lowest nice a thread may take to 20 - rlim_cur. A limit of 25 allows
    // -5, which is below a base of 0, while a limit of 0 allows only 20 and never counts.
    const bool niceByLimit = 20 - static_cast<int>(niceLimit.rlim_cur) < baseNice;
    SchedulingProbe probe;
    // Set while the thread waits to start, as the sound thread is.
    HANDLE thread = CreateThread(nullptr, 0, SchedulingProbe::Run, &probe, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(thread, nullptr);
    // The level is set while the thread is suspended, and the probe's first answer after the
    // resume must already show the matching host scheduling.
    EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL));
    ResumeThread(thread);
    probe.Ask();
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_TIME_CRITICAL);
    if (mayRealTime) {
      EXPECT_EQ(probe.policy, SCHED_RR);
    } else {
      EXPECT_EQ(probe.policy, SCHED_OTHER);
      if (mayNice || niceByLimit) {
        EXPECT_LT(probe.nice, baseNice);
      } else {
        EXPECT_EQ(probe.nice, baseNice);
      }
    }
    // Back to normal, the thread has its old share again.
    EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_NORMAL));
    probe.Ask();
    EXPECT_EQ(probe.policy, SCHED_OTHER);
    EXPECT_EQ(probe.nice, baseNice);
    // Lower levels are recorded only.
    EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_LOWEST));
    probe.Ask();
    EXPECT_EQ(probe.nice, baseNice);
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_LOWEST);
    // stop must be set before the ask wakes the probe; otherwise it would answer once more and go
    // back to waiting.
    probe.stop = true;
    SetEvent(probe.ask);
    EXPECT_EQ(WaitForSingleObject(thread, kLongWait), WAIT_OBJECT_0);
    CloseHandle(thread);
    CloseHandle(probe.ask);
    CloseHandle(probe.answered);
    // Restores the effective bit, so the next pass and later tests run with the process's own
    // privilege.
    if (refused && privileged) {
      ASSERT_TRUE(SetMayRaisePriorities(true));
    }
  }
}

TEST(Events, AutoResetIsTakenByOneWaitManualStaysSet) {
  // Created signalled and auto-reset: the first zero-timeout wait takes the signal and the second
  // finds it cleared.
  HANDLE autoReset = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_TIMEOUT);

  HANDLE manual = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(WaitForSingleObject(manual, 10), WAIT_TIMEOUT);
  EXPECT_TRUE(SetEvent(manual));
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ResetEvent(manual));
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
  CloseHandle(autoReset);
  CloseHandle(manual);
}

TEST(Semaphores, CountIsTakenByWaitsAndBoundedByTheMaximum) {
  // An initial count above the maximum and a maximum of 0 are both refused.
  EXPECT_EQ(CreateSemaphoreA(nullptr, 3, 2, nullptr), nullptr);
  EXPECT_EQ(CreateSemaphoreA(nullptr, 0, 0, nullptr), nullptr);
  HANDLE semaphore = CreateSemaphoreA(nullptr, 1, 2, nullptr);
  ASSERT_NE(semaphore, nullptr);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
  LONG previous = -1;
  // Releasing 2 from a count of 0 reaches the maximum of 2, and previous gets the count from
  // before, 0. One more release would pass the maximum, so it fails with ERROR_TOO_MANY_POSTS, and
  // a release of 0 fails too.
  EXPECT_TRUE(ReleaseSemaphore(semaphore, 2, &previous));
  EXPECT_EQ(previous, 0);
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, &previous));
  EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 0, nullptr));
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
  CloseHandle(semaphore);
}

TEST(Waits, AnyTakesTheFirstSignalledAllTakesNothingUntilAllAre) {
  HANDLE unset = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE semaphore = CreateSemaphoreA(nullptr, 1, 1, nullptr);
  HANDLE both[2] = {unset, semaphore};
  // The wait for all times out because the event is still unset.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 10), WAIT_TIMEOUT);
  // The failed wait for all must not have taken the semaphore.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
  // The semaphore's single count went to the wait for any, at index 1, so the second wait finds
  // nothing.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_TIMEOUT);
  SetEvent(unset);
  ReleaseSemaphore(semaphore, 1, nullptr);
  // One object twice in a wait for all would be taken twice.
  HANDLE twice[2] = {semaphore, semaphore};
  EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // With both signalled, the wait for all returns WAIT_OBJECT_0 and takes the semaphore's count,
  // which leaves the manual event set.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
  CloseHandle(unset);
  CloseHandle(semaphore);
}

TEST(Waits, WaiterWakesWhenAnotherThreadSignals) {
  HANDLE events[2] = {CreateEventA(nullptr, FALSE, FALSE, nullptr),
                      CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  HANDLE thread = CreateThread(nullptr, 0, WaitOnEventThenSetFlag, events, 0, nullptr);
  // events[0] is auto-reset and events[1] is manual. The 20 ms timeout shows the thread really
  // blocks until the signal.
  EXPECT_EQ(WaitForSingleObject(events[1], 20), WAIT_TIMEOUT);
  SetEvent(events[0]);
  EXPECT_EQ(WaitForSingleObject(events[1], kLongWait), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(thread, kLongWait), WAIT_OBJECT_0);
  CloseHandle(thread);
  CloseHandle(events[0]);
  CloseHandle(events[1]);
}

// A field of /proc/self/task/<tid>/status, or -1.
long TaskStatus(pid_t tid, const std::string& field) {
  // Each line reads "Name:" followed by whitespace and the value. The prefix test at position 0
  // matches only at the start of a line, and stol skips the whitespace after the colon. A missing
  // file or field gives -1.
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// The task's state letter (R running, S asleep ...).
char TaskState(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name in parentheses may itself contain spaces or ')', so the last ')' is used. The
  // state letter sits two places after it, past the space, and a short or unread file gives '?'.
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

struct IdleWait {
  HANDLE events[2];
  std::atomic<pid_t> tid{0};
  // result stays WAIT_FAILED until the wait returns, so reading it tells whether the idle thread
  // has woken.
  std::atomic<DWORD> result{WAIT_FAILED};
};

DWORD WaitIdle(LPVOID parameter) {
  auto* idle = static_cast<IdleWait*>(parameter);
  idle->tid = static_cast<pid_t>(syscall(SYS_gettid));
  idle->result = WaitForMultipleObjects(2, idle->events, FALSE, INFINITE);
  return 0;
}

struct Handoff {
  HANDLE both[2];  // an event and a semaphore, waited for together
  HANDLE done;
  int rounds;
};

DWORD TakeBothEachRound(LPVOID parameter) {
  auto* handoff = static_cast<Handoff*>(parameter);
  for (int i = 0; i < handoff->rounds; ++i) {
    // Any result other than WAIT_OBJECT_0, a timeout included, ends the thread with code 1, which
    // the test checks.
    if (WaitForMultipleObjects(2, handoff->both, TRUE, kLongWait) != WAIT_OBJECT_0) return 1;
    SetEvent(handoff->done);
  }
  return 0;
}

// Signals of other objects never run a thread that waits on objects of its
// own: it is woken by its own object alone.
TEST(Waits, ASignalWakesOnlyTheThreadsWaitingOnIt) {
  IdleWait idle;
  idle.events[0] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  idle.events[1] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE idleThread = CreateThread(nullptr, 0, WaitIdle, &idle, 0, nullptr);
  ASSERT_NE(idleThread, nullptr);
  // State 'S' means the idle thread sleeps in its wait, so the context-switch count read next is
  // its baseline.
  ASSERT_TRUE(test_support::WaitFor([&] { return idle.tid.load() != 0 && TaskState(idle.tid) == 'S'; }));
  const long before = TaskStatus(idle.tid, "voluntary_ctxt_switches");
  ASSERT_GE(before, 0);

  Handoff handoff{{CreateEventA(nullptr, FALSE, FALSE, nullptr), CreateSemaphoreA(nullptr, 0, 1, nullptr)},
                  CreateEventA(nullptr, FALSE, FALSE, nullptr), 50};
  HANDLE worker = CreateThread(nullptr, 0, TakeBothEachRound, &handoff, 0, nullptr);
  ASSERT_NE(worker, nullptr);
  // 50 rounds of one event set and one semaphore release make 100 signals. Each round waits for
  // the worker's done before the next starts.
  for (int i = 0; i < handoff.rounds; ++i) {
    SetEvent(handoff.both[0]);
    ReleaseSemaphore(handoff.both[1], 1, nullptr);
    ASSERT_EQ(WaitForSingleObject(handoff.done, kLongWait), WAIT_OBJECT_0);
  }
  EXPECT_EQ(WaitForSingleObject(worker, kLongWait), WAIT_OBJECT_0);
  DWORD code = 99;
  GetExitCodeThread(worker, &code);
  EXPECT_EQ(code, 0u);
  // Woken a hundred times and more before, when every signal woke every waiter.
  EXPECT_LE(TaskStatus(idle.tid, "voluntary_ctxt_switches") - before, 2);
  // The idle thread's wait has not returned, because neither of its objects was signalled.
  EXPECT_EQ(idle.result.load(), WAIT_FAILED);

  // Signalling events[1] ends the wait with index 1. The event is auto-reset, so that wait
  // consumed it and the zero-timeout wait on it times out.
  SetEvent(idle.events[1]);
  EXPECT_EQ(WaitForSingleObject(idleThread, kLongWait), WAIT_OBJECT_0);
  EXPECT_EQ(idle.result.load(), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForSingleObject(idle.events[1], 0), WAIT_TIMEOUT);
  for (HANDLE handle : {idleThread, worker, idle.events[0], idle.events[1], handoff.both[0], handoff.both[1],
                        handoff.done}) {
    CloseHandle(handle);
  }
}

DWORD EnterAndLeave(LPVOID parameter) {
  auto* section = static_cast<CRITICAL_SECTION*>(parameter);
  EnterCriticalSection(section);
  LeaveCriticalSection(section);
  return 0;
}

TEST(CriticalSections, OwnerEntersAgainOthersWaitForTheLastLeave) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  // The owner enters twice. After one leave the other thread still cannot get in; only the second
  // leave lets it through.
  EnterCriticalSection(&section);
  EnterCriticalSection(&section);
  HANDLE other = CreateThread(nullptr, 0, EnterAndLeave, &section, 0, nullptr);
  LeaveCriticalSection(&section);
  EXPECT_EQ(WaitForSingleObject(other, 50), WAIT_TIMEOUT);
  LeaveCriticalSection(&section);
  EXPECT_EQ(WaitForSingleObject(other, kLongWait), WAIT_OBJECT_0);
  CloseHandle(other);
  DeleteCriticalSection(&section);
}

struct SharedCount {
  CRITICAL_SECTION section;
  long count = 0;  // changed only inside the section
};

constexpr int kCountsPerThread = 20000;

// Entered twice, as a nested caller would. Now and then the holder sleeps
// inside, so that the waiters run out of spinning and sleep too.
DWORD CountUnderSection(LPVOID parameter) {
  auto* shared = static_cast<SharedCount*>(parameter);
  for (int i = 0; i < kCountsPerThread; ++i) {
    EnterCriticalSection(&shared->section);
    EnterCriticalSection(&shared->section);
    // Reading, sleeping and writing back as separate steps means two threads inside at once would
    // lose an increment. The total would then fall below 4 × 20000 = 80000.
    const long seen = shared->count;
    // Every 2000th pass, 10 times per thread, holds the section for 2 ms.
    if (i % 2000 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    shared->count = seen + 1;
    LeaveCriticalSection(&shared->section);
    LeaveCriticalSection(&shared->section);
  }
  return 0;
}

TEST(CriticalSections, ContendedThreadsExcludeEachOtherAndAllFinish) {
  SharedCount shared;
  InitializeCriticalSection(&shared.section);
  std::vector<HANDLE> threads;
  for (int t = 0; t < 4; ++t) {
    threads.push_back(CreateThread(nullptr, 0, CountUnderSection, &shared, 0, nullptr));
    ASSERT_NE(threads.back(), nullptr);
  }
  for (HANDLE thread : threads) {
    EXPECT_EQ(WaitForSingleObject(thread, kLongWait), WAIT_OBJECT_0);
    CloseHandle(thread);
  }
  EXPECT_EQ(shared.count, 4L * kCountsPerThread);
  DeleteCriticalSection(&shared.section);
}

// Waiters that each enter once (nested, as a caller of a caller would) and
// note inside that they got in, and whether anybody else was inside then.
struct Crowd {
  static constexpr int kMost = 8;
  CRITICAL_SECTION section;
  int waiters = 0;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::atomic<int> entered{0};
  // Slots are filled by started++, so each waiter takes its own index. kMost bounds a crowd at 8.
  std::atomic<pid_t> tids[kMost] = {};
  std::atomic<int> started{0};
};

void EnterAsOneOfTheCrowd(Crowd* crowd) {
  EnterCriticalSection(&crowd->section);
  EnterCriticalSection(&crowd->section);
  // fetch_add returns the count from before the call, so a nonzero value means another waiter was
  // inside at the same time.
  if (crowd->inside.fetch_add(1) != 0) crowd->overlapped = true;
  crowd->inside.fetch_sub(1);
  LeaveCriticalSection(&crowd->section);
  LeaveCriticalSection(&crowd->section);
}

DWORD WaitInTheCrowd(LPVOID parameter) {
  auto* crowd = static_cast<Crowd*>(parameter);
  crowd->tids[crowd->started++] = static_cast<pid_t>(syscall(SYS_gettid));
  EnterAsOneOfTheCrowd(crowd);
  ++crowd->entered;
  return 0;
}

std::vector<HANDLE> StartCrowd(Crowd& crowd, int waiters) {
  crowd.waiters = waiters;
  std::vector<HANDLE> threads;
  for (int i = 0; i < waiters; ++i) threads.push_back(CreateThread(nullptr, 0, WaitInTheCrowd, &crowd, 0, nullptr));
  return threads;
}

void ExpectCrowdDone(Crowd& crowd, const std::vector<HANDLE>& threads) {
  for (HANDLE thread : threads) {
    EXPECT_EQ(WaitForSingleObject(thread, kLongWait), WAIT_OBJECT_0);
    CloseHandle(thread);
  }
  EXPECT_EQ(crowd.entered.load(), crowd.waiters);
  EXPECT_FALSE(crowd.overlapped.load());
  DeleteCriticalSection(&crowd.section);
}

// Behind one long hold every waiter sleeps (one waits on the section, the
// rest in line behind it); the leave wakes the first and each entry the next.
TEST(CriticalSections, WaitersAsleepBehindALongHoldAreWokenInTurn) {
  Crowd crowd;
  InitializeCriticalSection(&crowd.section);
  EnterCriticalSection(&crowd.section);
  const std::vector<HANDLE> threads = StartCrowd(crowd, 6);
  // Waits until all 6 waiters have stored their tids and each is asleep, so every one is blocked
  // behind the held section before it is left.
  ASSERT_TRUE(test_support::WaitFor([&] {
    if (crowd.started.load() < crowd.waiters) return false;
    for (int i = 0; i < crowd.waiters; ++i) {
      if (TaskState(crowd.tids[i]) != 'S') return false;
    }
    return true;
  }));
  // None of the waiters got in while the section was held.
  EXPECT_EQ(crowd.entered.load(), 0);
  LeaveCriticalSection(&crowd.section);
  ExpectCrowdDone(crowd, threads);
}

// Crowds of threads that take the section nested, some holding it across a
// sleep and some sleeping between their entries, so that it changes hands
// every way: handed over, left alone, taken by a waiter woken from its sleep.
struct CrowdCase {
  int threads;
  int sleepInsideEvery;   // 0: never
  int sleepOutsideEvery;  // 0: never
};

struct CrowdRun {
  CRITICAL_SECTION section;
  CrowdCase pattern;
  long count = 0;  // changed only inside the section
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
};

constexpr int kCrowdEntries = 3000;

DWORD EnterNestedInACrowd(LPVOID parameter) {
  auto* run = static_cast<CrowdRun*>(parameter);
  for (int i = 1; i <= kCrowdEntries; ++i) {
    EnterCriticalSection(&run->section);
    EnterCriticalSection(&run->section);
    if (run->inside.fetch_add(1) != 0) run->overlapped = true;
    const long seen = run->count;
    // A sleepInsideEvery of 500 sleeps 300 µs inside on entries 500, 1000 and so on, 6 times in
    // 3000.
    if (run->pattern.sleepInsideEvery != 0 && i % run->pattern.sleepInsideEvery == 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    run->count = seen + 1;
    run->inside.fetch_sub(1);
    LeaveCriticalSection(&run->section);
    LeaveCriticalSection(&run->section);
    if (run->pattern.sleepOutsideEvery != 0 && i % run->pattern.sleepOutsideEvery == 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }
  return 0;
}

TEST(CriticalSections, CrowdsExcludeEachOtherAndAllFinish) {
  // The cases are no sleeps, long holds, sleeps between entries, and both together with few
  // threads. Each case expects threads × 3000 entries, which is 24000 for 8 threads.
  for (const CrowdCase& pattern : {CrowdCase{8, 0, 0}, CrowdCase{8, 500, 0}, CrowdCase{6, 0, 100}, CrowdCase{3, 700, 300}}) {
    SCOPED_TRACE(pattern.threads);
    CrowdRun run;
    run.pattern = pattern;
    InitializeCriticalSection(&run.section);
    std::vector<HANDLE> threads;
    for (int t = 0; t < pattern.threads; ++t) {
      threads.push_back(CreateThread(nullptr, 0, EnterNestedInACrowd, &run, 0, nullptr));
      ASSERT_NE(threads.back(), nullptr);
    }
    for (HANDLE thread : threads) {
      EXPECT_EQ(WaitForSingleObject(thread, kLongWait), WAIT_OBJECT_0);
      CloseHandle(thread);
    }
    EXPECT_EQ(run.count, long{pattern.threads} * kCrowdEntries);
    EXPECT_FALSE(run.overlapped.load());
    DeleteCriticalSection(&run.section);
  }
}

// Waiters that note the order they got in, each under its own index.
struct Arrivals {
  static constexpr int kMost = 4;
  CRITICAL_SECTION section;
  std::atomic<pid_t> tids[kMost] = {};
  std::atomic<int> order[kMost] = {};  // indices, in the order they entered
  std::atomic<int> entered{0};
  std::atomic<bool> overlapped{false};
  std::atomic<int> inside{0};
};

struct Arrival {
  Arrivals* arrivals;
  int index;
};

DWORD EnterAndNoteTheOrder(LPVOID parameter) {
  const Arrival& arrival = *static_cast<Arrival*>(parameter);
  Arrivals& arrivals = *arrival.arrivals;
  arrivals.tids[arrival.index] = static_cast<pid_t>(syscall(SYS_gettid));
  EnterCriticalSection(&arrivals.section);
  if (arrivals.inside.fetch_add(1) != 0) arrivals.overlapped = true;
  // The slot is entered's value read under the section, so order lists the indices in the order
  // the threads got in.
  arrivals.order[arrivals.entered.load()] = arrival.index;
  ++arrivals.entered;
  arrivals.inside.fetch_sub(1);
  LeaveCriticalSection(&arrivals.section);
  return 0;
}

// A tid of 0 means the thread has not yet started far enough to store it.
bool Asleep(const std::atomic<pid_t>& tid) { return tid.load() != 0 && TaskState(tid) == 'S'; }

// A waiter that slept through one long hold has waited its turn: the holder
// that enters again at once, hold after long hold, must let it in at the next
// leave, also while it sleeps.
TEST(CriticalSections, AWaiterAsleepBehindLongHoldsGetsInAtTheNextLeave) {
  Arrivals arrivals;
  InitializeCriticalSection(&arrivals.section);
  EnterCriticalSection(&arrivals.section);
  Arrival arrival{&arrivals, 0};
  HANDLE waiter = CreateThread(nullptr, 0, EnterAndNoteTheOrder, &arrival, 0, nullptr);
  ASSERT_NE(waiter, nullptr);
  // The waiter must be asleep on the held section before the first leave.
  ASSERT_TRUE(test_support::WaitFor([&] { return Asleep(arrivals.tids[0]); }));
  // The leave wakes it, but this thread enters again first (or it got in).
  LeaveCriticalSection(&arrivals.section);
  EnterCriticalSection(&arrivals.section);
  // Once it has asked and sleeps again, the next leave is its turn.
  ASSERT_TRUE(test_support::WaitFor([&] {
    // The condition holds once the waiter has already got in, or once the section's handOff is
    // nonzero while the waiter sleeps again.
    return arrivals.entered.load() == 1 ||
           (std::atomic_ref<uint32_t>(arrivals.section.handOff).load() != 0 && Asleep(arrivals.tids[0]));
  }));
  LeaveCriticalSection(&arrivals.section);
  EnterCriticalSection(&arrivals.section);
  // The leave just before was the waiter's turn, so by the time this thread holds the section
  // again the waiter has entered once.
  EXPECT_EQ(arrivals.entered.load(), 1);
  LeaveCriticalSection(&arrivals.section);
  EXPECT_EQ(WaitForSingleObject(waiter, kLongWait), WAIT_OBJECT_0);
  CloseHandle(waiter);
  DeleteCriticalSection(&arrivals.section);
}

// The sound feeds share the heap's and the sound's sections with busy
// threads: a time-critical waiter gets in at the next leave, before the
// waiter that came first and the ones queued behind it.
TEST(CriticalSections, ATimeCriticalWaiterGetsInBeforeTheOthers) {
  Arrivals arrivals;
  InitializeCriticalSection(&arrivals.section);
  EnterCriticalSection(&arrivals.section);
  std::vector<Arrival> parameters;
  for (int i = 0; i < Arrivals::kMost; ++i) parameters.push_back({&arrivals, i});
  std::vector<HANDLE> threads;
  // The last thread, index 3, is the time-critical one. It is created suspended so its priority is
  // set before it first runs.
  constexpr int kCritical = Arrivals::kMost - 1;
  for (int i = 0; i < Arrivals::kMost; ++i) {
    const bool critical = i == kCritical;
    threads.push_back(
        CreateThread(nullptr, 0, EnterAndNoteTheOrder, &parameters[i], critical ? CREATE_SUSPENDED : 0, nullptr));
    ASSERT_NE(threads.back(), nullptr);
    if (critical) {
      ASSERT_TRUE(SetThreadPriority(threads.back(), THREAD_PRIORITY_TIME_CRITICAL));
      ResumeThread(threads.back());
    }
    // One at a time, so that the first is the one waiting for the section and the rest queue.
    ASSERT_TRUE(test_support::WaitFor([&] { return Asleep(arrivals.tids[i]); }));
  }
  // Threads 0 to 2 queue in that order and thread 3 comes last. After this leave it must still be
  // first in, so order[0] == 3.
  LeaveCriticalSection(&arrivals.section);
  for (HANDLE thread : threads) {
    EXPECT_EQ(WaitForSingleObject(thread, kLongWait), WAIT_OBJECT_0);
    CloseHandle(thread);
  }
  EXPECT_EQ(arrivals.entered.load(), Arrivals::kMost);
  EXPECT_EQ(arrivals.order[0].load(), kCritical);
  EXPECT_FALSE(arrivals.overlapped.load());
  DeleteCriticalSection(&arrivals.section);
}

// Questions until the answer is `wanted`, at most `most`; most + 1 when it never came.
int QuestionsUntilSpinning(bool wanted, int most) {
  // Asks up to most times. An answer that matches at the third question gives 3, while one that
  // never matches gives most + 1, which is 257 for a bound of 256 and fails the check.
  for (int question = 1; question <= most; ++question) {
    if (CriticalSectionWaiterSpins() == wanted) return question;
  }
  return most + 1;
}

// A game confined to one core while it runs (taskset, a control group): a
// thread that found several cores at its first wait stops spinning within
// the bound, and spins again once it has several cores back.
TEST(CriticalSections, AWaiterConfinedToOneCoreStopsSpinning) {
  constexpr int kBound = 256;
  cpu_set_t cores;
  // These are the cores the process may use. With fewer than two the test is skipped, since
  // confining a thread would change nothing.
  ASSERT_EQ(sched_getaffinity(0, sizeof cores, &cores), 0);
  if (CPU_COUNT(&cores) < 2) GTEST_SKIP() << "this process runs on one core";
  int first = 0;
  while (!CPU_ISSET(first, &cores)) ++first;
  // On a thread of its own, so this one keeps its cores whatever happens.
  std::thread([&] {
    // Affinity set with pid 0 changes only the calling thread. This thread first spins with
    // several cores, is then pinned to the first allowed core, and finally gets the full set back.
    EXPECT_TRUE(CriticalSectionWaiterSpins());
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_LE(QuestionsUntilSpinning(false, kBound), kBound);
    EXPECT_FALSE(CriticalSectionWaiterSpins());
    ASSERT_EQ(sched_setaffinity(0, sizeof cores, &cores), 0);
    EXPECT_LE(QuestionsUntilSpinning(true, kBound), kBound);
  }).join();
}

DWORD LeaveWithoutOwning(LPVOID parameter) {
  LeaveCriticalSection(static_cast<CRITICAL_SECTION*>(parameter));
  return 0;
}

TEST(CriticalSections, LeaveFromAThreadThatDoesNotOwnItChangesNothing) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  // The stranger's leave must not touch the owner's hold, so the other thread still waits and only
  // gets in after the owner leaves.
  HANDLE stranger = CreateThread(nullptr, 0, LeaveWithoutOwning, &section, 0, nullptr);
  EXPECT_EQ(WaitForSingleObject(stranger, kLongWait), WAIT_OBJECT_0);
  CloseHandle(stranger);
  // Still ours: another thread cannot get in until we leave.
  HANDLE other = CreateThread(nullptr, 0, EnterAndLeave, &section, 0, nullptr);
  EXPECT_EQ(WaitForSingleObject(other, 50), WAIT_TIMEOUT);
  LeaveCriticalSection(&section);
  EXPECT_EQ(WaitForSingleObject(other, kLongWait), WAIT_OBJECT_0);
  CloseHandle(other);
  DeleteCriticalSection(&section);
}

}  // namespace
