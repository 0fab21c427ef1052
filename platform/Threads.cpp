#include "platform/Threads.h"

#include <linux/futex.h>
#include <linux/membarrier.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/Handles.h"

namespace platform {
namespace {

// Waits. Every waitable object has its own lock and its own list of the
// waits on it, so a signal wakes only the threads waiting on that object,
// each through a word of its own (a futex), and never the others.
//
// A wait for any of several objects registers on each in turn. The first
// object to become signalled claims the wait (one atomic exchange on the
// wait's word, made under that object's lock), takes what the wait takes
// from it and wakes the thread: no other object can then give the same wait
// a second signal, so a signal is never taken and lost. A wait for all
// objects holds every object's lock at once (in address order) to look and
// take; a signal of one of them only wakes it to look again.
//
// A waiter locks every object it registered on before it returns, and a
// signaller wakes it while holding that object's lock: the waiter's word
// cannot be gone while it is woken.

struct Waiter;

// One object in one wait's list: the link lives in the waiter.
struct WaitLink {
  WaitLink* previous = nullptr;
  WaitLink* next = nullptr;
  Waiter* waiter = nullptr;
  uint32_t index = 0;  // the object's place in the wait
  bool linked = false;
};

// The fields of every state below are guarded by the state's own lock.
struct WaitState {
  virtual ~WaitState() = default;
  virtual bool Signaled() const = 0;
  // What a satisfied wait takes from the object.
  virtual void Take() {}

  std::mutex lock;
  WaitLink* first = nullptr;
  WaitLink* last = nullptr;
};

// A wait's word: kWaiting, a claim (1 + the index of the object that
// satisfied it) or kGivenUp. A wait for all counts its wake-ups instead.
constexpr uint32_t kWaiting = 0;
constexpr uint32_t kGivenUp = 0xFFFFFFFFu;

struct Waiter {
  bool waitAll = false;
  uint32_t word = kWaiting;
  WaitLink links[MAXIMUM_WAIT_OBJECTS];
};

// Sleeps while the word holds expected; a change, a wake-up or the time limit
// ends it.
void FutexWait(uint32_t& word, uint32_t expected, const timespec* limit) {
  syscall(SYS_futex, &word, FUTEX_WAIT_PRIVATE, expected, limit, nullptr, 0);
}

void FutexWakeOne(uint32_t& word) {
  syscall(SYS_futex, &word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// A counted release that only its own thread waits for: a suspended thread's resumes.
struct CountState : WaitState {
  int64_t count = 0;
  bool Signaled() const override { return count > 0; }
  void Take() override { --count; }
};

struct ThreadState : WaitState {
  DWORD id = 0;
  bool finished = false;
  DWORD exitCode = STILL_ACTIVE;
  int priority = THREAD_PRIORITY_NORMAL;
  // Read by the thread itself when it waits for a critical section.
  std::atomic<bool> timeCritical{false};
  // The host's thread id once the thread runs, and what it was given.
  pid_t tid = 0;
  bool realTime = false;
  bool niceRaised = false;
  int baseNice = 0;
  // Resumes not yet taken by a suspension of this thread.
  std::shared_ptr<CountState> resumes = std::make_shared<CountState>();
  bool Signaled() const override { return finished; }
};

struct EventState : WaitState {
  bool manualReset = false;
  bool signaled = false;
  bool Signaled() const override { return signaled; }
  void Take() override {
    if (!manualReset) signaled = false;
  }
};

struct SemaphoreState : WaitState {
  LONG count = 0;
  LONG maximum = 0;
  bool Signaled() const override { return count > 0; }
  void Take() override { --count; }
};

// Handle lookups take a reference to the state under this lock, and closing
// a handle takes it too, so the object is not destroyed under a lookup.
// Never destroyed: threads still running at the process's end may look up.
std::mutex& gLookupMutex = *new std::mutex;

// The handle side of a waitable object. The state is shared, so a thread
// outlives the closing of its handle and a wait keeps what it waits on.
class WaitableObject : public KernelObject {
 public:
  explicit WaitableObject(std::shared_ptr<WaitState> state) : state_(std::move(state)) {}
  BOOL Close() override {
    std::lock_guard<std::mutex> lock(gLookupMutex);
    return TRUE;
  }
  const std::shared_ptr<WaitState>& state() const { return state_; }

 private:
  std::shared_ptr<WaitState> state_;
};

HANDLE const kCurrentThreadPseudoHandle = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

std::atomic<DWORD> gNextThreadId{1};
thread_local std::shared_ptr<ThreadState> tCurrentThread;

std::shared_ptr<ThreadState> NewThreadState() {
  auto state = std::make_shared<ThreadState>();
  state->id = gNextThreadId++;
  return state;
}

// Round-robin level of time-critical threads: above every ordinary thread,
// below the host's own audio and interrupt threads.
constexpr int kRealTimeLevel = 5;
// How far a time-critical thread lowers its nice value where real-time
// scheduling is refused.
constexpr int kTimeCriticalNiceStep = 15;

// The lowest nice value this process may set, from RLIMIT_NICE (or any,
// with the privilege, which the host checks when the call is made).
int LowestAllowedNice() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NICE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -20;
  return 20 - static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 40));
}

// Gives the host's scheduler the level's effect, as far as it grants it.
// Time-critical threads (the sound feeds, whose lateness is heard) ask for
// round-robin scheduling, else for a lower nice value; every other level
// takes that back. Levels between idle and highest are only recorded: they
// move a thread a step or two within its class, and a thread lowered here
// could not be raised again without privileges. Refusals are quiet: the
// thread runs on as before. Caller holds the state's lock.
void ApplyPriorityLocked(ThreadState& state) {
  if (state.tid == 0 || state.finished) return;
  const bool critical = state.priority == THREAD_PRIORITY_TIME_CRITICAL;
  if (critical && !state.realTime) {
    sched_param level{};
    level.sched_priority = kRealTimeLevel;
    state.realTime = sched_setscheduler(state.tid, SCHED_RR | SCHED_RESET_ON_FORK, &level) == 0;
  } else if (!critical && state.realTime) {
    sched_param level{};
    if (sched_setscheduler(state.tid, SCHED_OTHER, &level) == 0) state.realTime = false;
  }
  const bool wantNice = critical && !state.realTime;
  if (wantNice && !state.niceRaised) {
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, static_cast<id_t>(state.tid));
    if (errno != 0) return;
    const int wanted = std::max({current - kTimeCriticalNiceStep, LowestAllowedNice(), -20});
    if (wanted < current && setpriority(PRIO_PROCESS, static_cast<id_t>(state.tid), wanted) == 0) {
      state.baseNice = current;
      state.niceRaised = true;
    }
  } else if (!wantNice && state.niceRaised) {
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(state.tid), state.baseNice) == 0) state.niceRaised = false;
  }
}

// Records the running thread's host id and gives it the level set so far.
void StartThreadScheduling(ThreadState& state) {
  std::lock_guard<std::mutex> lock(state.lock);
  state.tid = static_cast<pid_t>(syscall(SYS_gettid));
  ApplyPriorityLocked(state);
}

// Threads we did not create (the main thread) get their state on first use.
const std::shared_ptr<ThreadState>& CurrentThreadState() {
  if (!tCurrentThread) {
    // No other thread reaches this state yet, and it is normal: nothing to apply.
    tCurrentThread = NewThreadState();
    tCurrentThread->tid = static_cast<pid_t>(syscall(SYS_gettid));
  }
  return tCurrentThread;
}

std::shared_ptr<WaitState> LookUp(HANDLE handle) {
  if (handle == kCurrentThreadPseudoHandle) return CurrentThreadState();
  std::lock_guard<std::mutex> lock(gLookupMutex);
  auto* object = LookupKernelObjectAs<WaitableObject>(handle);
  return object != nullptr ? object->state() : nullptr;
}

template <typename T>
std::shared_ptr<T> LookUpAs(HANDLE handle) {
  auto state = std::dynamic_pointer_cast<T>(LookUp(handle));
  if (!state) SetLastError(ERROR_INVALID_HANDLE);
  return state;
}

std::atomic_ref<uint32_t> WordOf(Waiter& waiter) { return std::atomic_ref<uint32_t>(waiter.word); }

void Link(WaitState& object, WaitLink& link) {
  link.previous = object.last;
  link.next = nullptr;
  if (object.last != nullptr) {
    object.last->next = &link;
  } else {
    object.first = &link;
  }
  object.last = &link;
  link.linked = true;
}

void Unlink(WaitState& object, WaitLink& link) {
  if (!link.linked) return;
  (link.previous != nullptr ? link.previous->next : object.first) = link.next;
  (link.next != nullptr ? link.next->previous : object.last) = link.previous;
  link.linked = false;
}

// After the object's state changed: waits for any object are claimed in the
// order they came while the object stays signalled; waits for all are woken
// to look again. Caller holds the object's lock.
void WakeWaitersLocked(WaitState& object) {
  for (WaitLink* link = object.first; link != nullptr && object.Signaled();) {
    WaitLink* next = link->next;
    Waiter& waiter = *link->waiter;
    if (waiter.waitAll) {
      WordOf(waiter).fetch_add(1, std::memory_order_release);
      FutexWakeOne(waiter.word);
    } else {
      uint32_t waiting = kWaiting;
      if (WordOf(waiter).compare_exchange_strong(waiting, 1 + link->index, std::memory_order_acq_rel)) {
        object.Take();
        FutexWakeOne(waiter.word);
      }
      // Claimed or given up, the wait needs this object no more.
      Unlink(object, *link);
    }
    link = next;
  }
}

// The time left until the deadline, for a futex wait; false when none is left.
bool TimeLeft(std::chrono::steady_clock::time_point deadline, timespec* left) {
  const auto rest = deadline - std::chrono::steady_clock::now();
  if (rest <= std::chrono::steady_clock::duration::zero()) return false;
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(rest).count();
  left->tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
  left->tv_nsec = static_cast<long>(nanoseconds % 1000000000);
  return true;
}

// Sleeps while the waiter's word holds `seen`, until woken or the deadline.
// false once the deadline has passed.
bool SleepOnWord(Waiter& waiter, uint32_t seen, bool forever, std::chrono::steady_clock::time_point deadline) {
  if (forever) {
    FutexWait(waiter.word, seen, nullptr);
    return true;
  }
  timespec left{};
  if (!TimeLeft(deadline, &left)) return false;
  FutexWait(waiter.word, seen, &left);
  return true;
}

using StateList = std::shared_ptr<WaitState>[MAXIMUM_WAIT_OBJECTS];

DWORD WaitForAny(const StateList& states, DWORD count, DWORD milliseconds,
                 std::chrono::steady_clock::time_point deadline) {
  Waiter waiter;
  DWORD registered = 0;
  // Looked at in order, so that of the objects already signalled the first is taken.
  for (DWORD i = 0; i < count; ++i) {
    WaitState& object = *states[i];
    std::lock_guard<std::mutex> lock(object.lock);
    if (WordOf(waiter).load(std::memory_order_acquire) != kWaiting) break;
    if (object.Signaled()) {
      uint32_t waiting = kWaiting;
      if (WordOf(waiter).compare_exchange_strong(waiting, 1 + i, std::memory_order_acq_rel)) object.Take();
      break;
    }
    if (milliseconds == 0) continue;
    waiter.links[i].waiter = &waiter;
    waiter.links[i].index = i;
    Link(object, waiter.links[i]);
    registered = i + 1;
  }
  for (;;) {
    const uint32_t word = WordOf(waiter).load(std::memory_order_acquire);
    if (word != kWaiting) break;
    if (milliseconds == 0 || !SleepOnWord(waiter, kWaiting, milliseconds == INFINITE, deadline)) {
      uint32_t waiting = kWaiting;
      WordOf(waiter).compare_exchange_strong(waiting, kGivenUp, std::memory_order_acq_rel);
      break;
    }
  }
  // Out of every list before the waiter's memory goes; a signaller that
  // claimed the wait has unlinked it already, and wakes it under this lock.
  for (DWORD i = 0; i < registered; ++i) {
    WaitState& object = *states[i];
    std::lock_guard<std::mutex> lock(object.lock);
    Unlink(object, waiter.links[i]);
  }
  const uint32_t word = WordOf(waiter).load(std::memory_order_acquire);
  return word == kGivenUp ? WAIT_TIMEOUT : WAIT_OBJECT_0 + (word - 1);
}

DWORD WaitForAll(const StateList& states, DWORD count, DWORD milliseconds,
                 std::chrono::steady_clock::time_point deadline) {
  // Locked in address order, so two waits for all never hold each other up.
  WaitState* order[MAXIMUM_WAIT_OBJECTS];
  for (DWORD i = 0; i < count; ++i) order[i] = states[i].get();
  std::sort(order, order + count);
  if (std::adjacent_find(order, order + count) != order + count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  auto lockAll = [&] {
    for (DWORD i = 0; i < count; ++i) order[i]->lock.lock();
  };
  auto unlockAll = [&] {
    for (DWORD i = count; i > 0; --i) order[i - 1]->lock.unlock();
  };
  Waiter waiter;
  waiter.waitAll = true;
  bool registered = false;
  DWORD result = WAIT_TIMEOUT;
  lockAll();
  for (;;) {
    bool all = true;
    for (DWORD i = 0; i < count && all; ++i) all = states[i]->Signaled();
    if (all) {
      for (DWORD i = 0; i < count; ++i) states[i]->Take();
      result = WAIT_OBJECT_0;
      break;
    }
    if (milliseconds == 0) break;
    if (!registered) {
      for (DWORD i = 0; i < count; ++i) {
        waiter.links[i].waiter = &waiter;
        waiter.links[i].index = i;
        Link(*states[i], waiter.links[i]);
      }
      registered = true;
    }
    // Read under every lock: a signal after it changes the word.
    const uint32_t seen = WordOf(waiter).load(std::memory_order_acquire);
    unlockAll();
    const bool inTime = SleepOnWord(waiter, seen, milliseconds == INFINITE, deadline);
    lockAll();
    if (!inTime) break;
  }
  if (registered) {
    for (DWORD i = 0; i < count; ++i) Unlink(*states[i], waiter.links[i]);
  }
  unlockAll();
  return result;
}

DWORD WaitFor(const StateList& states, DWORD count, bool waitAll, DWORD milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  return waitAll ? WaitForAll(states, count, milliseconds, deadline)
                 : WaitForAny(states, count, milliseconds, deadline);
}

void FinishThread(ThreadState& state, DWORD exitCode) {
  std::lock_guard<std::mutex> lock(state.lock);
  if (state.finished) return;
  state.exitCode = exitCode;
  state.finished = true;
  WakeWaitersLocked(state);
}

void WaitForResume(ThreadState& state) {
  StateList states;
  states[0] = state.resumes;
  WaitFor(states, 1, false, INFINITE);
}

struct ThreadStart {
  std::shared_ptr<ThreadState> state;
  LPTHREAD_START_ROUTINE routine;
  LPVOID parameter;
  bool suspended;
};

// Marks the thread ended on every way out, ExitThread's unwinding included.
struct EndOfThread {
  std::shared_ptr<ThreadState> state;
  ~EndOfThread() { FinishThread(*state, 0); }
};

void* ThreadMain(void* argument) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(argument));
  tCurrentThread = start->state;
  StartThreadScheduling(*start->state);
  EndOfThread end{start->state};
  if (start->suspended) WaitForResume(*start->state);
  DWORD exitCode = start->routine(start->parameter);
  FinishThread(*start->state, exitCode);
  return nullptr;
}

bool IsValidPriority(int priority) {
  switch (priority) {
    case THREAD_PRIORITY_IDLE:
    case THREAD_PRIORITY_LOWEST:
    case THREAD_PRIORITY_BELOW_NORMAL:
    case THREAD_PRIORITY_NORMAL:
    case THREAD_PRIORITY_ABOVE_NORMAL:
    case THREAD_PRIORITY_HIGHEST:
    case THREAD_PRIORITY_TIME_CRITICAL:
      return true;
    default:
      return false;
  }
}

// ---- critical sections ----
//
// The state word counts: odd while the section is held, even while it is
// free, and every entry and every leave adds one. Entering sets the low bit
// with one atomic instruction; leaving stores the next even value. A waiter
// can so tell a section left alone from one left and entered again since it
// last looked.
//
// Of the threads that find the section held, one at a time (the heir) spins
// for it; the others sleep in a queue, and each is woken when the heir before
// it has entered. So one thread besides the holder reads the section's cache
// line, and a hand-off wakes at most one thread.
//
// The heir takes a section it sees free only when it is still free, and not
// entered again, after a short pause: a holder that enters again at once (a
// loop of allocations) keeps it. Every change of holder moves the section and
// the state behind it (a heap's lists and block tags) to another core, which
// costs the new holder far more than the calls themselves. Once the heir has
// waited a time slice it asks the holder, whose next leave hands the section
// over still held: every waiter comes in after a bounded wait, and a holder
// that keeps entering changes at most once a slice. A heir that has slept
// through a long hold is due at once: a holder that enters again before the
// woken heir runs would otherwise keep it hold after hold.
//
// A time-critical thread (a sound feed, whose lateness is heard) does not
// queue: it asks at once, and the next leave hands the section to it before
// the heir. One such thread asks at a time; another waits as any thread does.
//
// While the section changes hands the heir keeps spinning: a leave is near.
// Once it has seen the holder enter again and again, it naps until it is due
// (see NapUntilDue). When one hold goes on for long, or when the thread can
// run on one core only (where spinning only keeps the holder from running),
// the heir sleeps on the state word and the leave wakes it; an ask it made
// stays, and the leave that answers it moves the state word on and wakes it.
// Leaving stores with no atomic instruction and then reads whether the heir
// sleeps; the store and the read may pass each other, so the heir closes that
// gap on its own side: after counting itself asleep it has the kernel run a
// memory barrier on every running thread of the process (membarrier), so each
// leaver either stored before that barrier, and the heir sees the change, or
// reads the count after it, and sees the heir. That barrier interrupts every
// running thread, the holder too, and on a virtual machine each interruption
// is slow: only a waiter about to sleep on the state word pays for it (the
// heir or a time-critical waiter), never a thread joining the queue. Where the
// kernel offers no such barrier, leaving stores and reads with full ordering
// instead. Every sleep on the state word has a time limit all the same.

// A token for the calling thread: the address of a variable each thread has
// its own of, cheaper to read than the thread id.
const void* ThreadToken() {
  static thread_local const char token = 0;
  return &token;
}

bool RegisterProcessBarrier() {
  return syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
}

// Whether waiters can order a leaver's store and read with a process-wide
// barrier; decided once, before the first section is used.
bool ProcessBarrierAvailable() {
  static const bool available = RegisterProcessBarrier();
  return available;
}

// Should the kernel refuse after all, the sleepers' time limits still end
// every wait.
void RunProcessBarrier() {
  if (syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0) return;
  if (RegisterProcessBarrier()) syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0);
}

void Pause(int pauses) {
  for (int i = 0; i < pauses; ++i) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
}

constexpr uint32_t kHeldBit = 1;

bool IsHeld(uint32_t state) { return (state & kHeldBit) != 0; }

bool TryTake(CRITICAL_SECTION* section) {
  return (std::atomic_ref<uint32_t>(section->lockState).fetch_or(kHeldBit, std::memory_order_acquire) &
          kHeldBit) == 0;
}

// Takes the section only if its state word still holds the free value seen.
bool TakeFree(CRITICAL_SECTION* section, uint32_t seen) {
  return std::atomic_ref<uint32_t>(section->lockState)
      .compare_exchange_strong(seen, seen + 1, std::memory_order_acquire, std::memory_order_relaxed);
}

// A section seen free is looked at once more after these pauses, and taken
// only if nobody entered it in between.
constexpr int kSecondLookPauses = 16;

bool TakeIfLeftAlone(CRITICAL_SECTION* section, uint32_t seen) {
  Pause(kSecondLookPauses);
  return std::atomic_ref<uint32_t>(section->lockState).load(std::memory_order_relaxed) == seen &&
         TakeFree(section, seen);
}

// A spinning waiter looks at the section after a run of pauses; each run is
// twice as long as the one before, up to a cap, so it stays off the cache
// line the holder needs for every enter and leave.
constexpr int kFirstRoundPauses = 4;
constexpr int kMaxRoundPauses = 256;
// A thread that finds a heir already waiting looks this many rounds (a few
// microseconds) for a section left alone before it joins the queue.
constexpr int kArrivalRounds = 6;

// Whether another core can run the holder while this thread spins. The cores
// a thread may use can change while it runs (the game confined to one core
// from outside), so the host is asked again every so many questions, and at
// the next question after a spin that did not get the section. Both cost one
// system call now and then on a path that waits anyway.
constexpr int kQuestionsPerAsk = 256;

struct SpinAnswer {
  bool helps = true;
  int questionsLeft = 0;  // until the host is asked again
};

thread_local SpinAnswer tSpinAnswer;

bool SpinningHelps() {
  SpinAnswer& answer = tSpinAnswer;
  if (answer.questionsLeft <= 0) {
    cpu_set_t cores;
    answer.helps = sched_getaffinity(0, sizeof cores, &cores) != 0 || CPU_COUNT(&cores) > 1;
    answer.questionsLeft = kQuestionsPerAsk;
  }
  --answer.questionsLeft;
  return answer.helps;
}

// A spin that failed may have run where the holder could not: ask again.
void SpinFailed() { tSpinAnswer.questionsLeft = 0; }

bool SpinBriefly(CRITICAL_SECTION* section) {
  std::atomic_ref<uint32_t> state(section->lockState);
  int pauses = kFirstRoundPauses;
  for (int round = 0; round < kArrivalRounds; ++round) {
    Pause(pauses);
    pauses *= 2;
    const uint32_t seen = state.load(std::memory_order_relaxed);
    if (!IsHeld(seen) && TakeIfLeftAlone(section, seen)) return true;
  }
  return false;
}

int64_t NowNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// How long the heir lets a holder that keeps entering again keep the section.
// A hand-off costs the new holder of the heap's lock its cold cache lines, a
// few hundred microseconds for a busy heap on a virtual machine; a slice of
// 2 ms pays that now and then so that no waiter waits longer than a slice for
// each one ahead of it.
constexpr int64_t kSliceNanoseconds = 2000000;
// One hold that lasts this long sends the heir to sleep.
constexpr int64_t kLongHoldNanoseconds = 100000;
// The longest the heir sleeps before it looks again, should a wake-up go
// astray (a kernel that refuses the barrier after all); each sleep of one
// entry may last twice as long as the one before.
constexpr long kFirstSleepNanoseconds = 1000000;
constexpr long kLongestSleepNanoseconds = 64000000;

// Counted among the sleepers, a waiter sleeps until woken, the time is up or
// the state word moves from the held value it watched; true when it took the
// section on the way. It sleeps only while the word still holds that value: a
// leave seen only now may have spent its wake-up before the sleep began. The
// heir and a time-critical waiter may both sleep here: each that wakes clears
// the pending wake-up once it no longer counts, so a later leave wakes the other.
bool SleepForSection(CRITICAL_SECTION* section, uint32_t held, long nanoseconds) {
  std::atomic_ref<uint32_t> state(section->lockState);
  std::atomic_ref<uint32_t> sleepers(section->sleepers);
  // A wake-up still on its way from an earlier sleep must not stand for this
  // one. Cleared before the count, whose atomic add publishes it: a leaver
  // that sees the count then finds none pending, also where no barrier runs.
  std::atomic_ref<uint32_t>(section->wakePending).store(0, std::memory_order_relaxed);
  sleepers.fetch_add(1, std::memory_order_seq_cst);
  if (ProcessBarrierAvailable()) RunProcessBarrier();
  bool taken = false;
  const uint32_t now = state.load(std::memory_order_seq_cst);
  if (now == held) {
    const timespec limit = {nanoseconds / 1000000000, nanoseconds % 1000000000};
    FutexWait(section->lockState, held, &limit);
  } else if (!IsHeld(now)) {
    taken = TakeFree(section, now);
  }
  sleepers.fetch_sub(1, std::memory_order_seq_cst);
  std::atomic_ref<uint32_t>(section->wakePending).store(0, std::memory_order_relaxed);
  return taken;
}

// The hand-off word holds two fields, the heir's and a time-critical
// waiter's: nothing asked; the waiter asks the holder to pass the section on
// at its next leave; or the holder did, and the section stayed held, now by
// that waiter. Each field is asked and answered by one atomic exchange from
// the state before, so a new waiter's ask cannot overwrite a hand-over its
// predecessor has not yet seen; an ask is withdrawn only by a waiter that took
// the section free, when no leave can answer it. A leave answers the
// time-critical waiter first.
constexpr uint32_t kNoHandOff = 0;
constexpr uint32_t kHandOffAsked = 1;
constexpr uint32_t kHandedOff = 2;
constexpr uint32_t kHandOffFieldBits = 3;
constexpr int kHeirField = 0;
constexpr int kUrgentField = 2;
// How often a heir that is due the section looks for it.
constexpr int kDueRoundPauses = 16;

uint32_t HandOffField(uint32_t word, int field) { return (word >> field) & kHandOffFieldBits; }

// False while that field's waiter before has not yet seen its hand-over, or
// (for a time-critical waiter) another one asks.
bool AskHandOff(CRITICAL_SECTION* section, int field) {
  std::atomic_ref<uint32_t> handOff(section->handOff);
  uint32_t word = handOff.load(std::memory_order_relaxed);
  while (HandOffField(word, field) == kNoHandOff) {
    if (handOff.compare_exchange_weak(word, word | (kHandOffAsked << field), std::memory_order_relaxed,
                                      std::memory_order_relaxed)) {
      return true;
    }
  }
  return false;
}

// Whether the holder handed the section to this field's waiter; the field is
// then cleared, and the holder's work is seen.
bool TakeHandOff(CRITICAL_SECTION* section, int field) {
  std::atomic_ref<uint32_t> handOff(section->handOff);
  if (HandOffField(handOff.load(std::memory_order_acquire), field) != kHandedOff) return false;
  handOff.fetch_and(~(kHandOffFieldBits << field), std::memory_order_relaxed);
  return true;
}

// For a waiter that took the section free: nobody can answer its ask while
// the section is its own.
void WithdrawHandOff(CRITICAL_SECTION* section, int field) {
  std::atomic_ref<uint32_t>(section->handOff).fetch_and(~(kHandOffFieldBits << field), std::memory_order_relaxed);
}

// How long a waiter watches one hold before it sleeps: for long where
// another core runs the holder, not at all where none can.
bool HoldGoesOn(bool spinning, uint32_t seen, int64_t seenSince, int64_t time) {
  return IsHeld(seen) && (!spinning || time - seenSince >= kLongHoldNanoseconds);
}

// A holder that keeps entering again keeps the section until the heir is due:
// spinning all that while would only take a core from the holder wherever
// the machine has other work (on a loaded machine the holder then runs at a
// fraction of its speed). Once the heir has watched it enter again a few
// times in short holds, it naps, a while at a time, uncounted, so leaves do
// not wake it: a holder that leaves for good leaves the section free for at
// most a nap, to the heir when it looks again or to a thread that arrives
// meanwhile. Behind long holds the heir sleeps through each one instead, and
// the leave wakes it.
constexpr int kReentriesBeforeNap = 4;
constexpr int64_t kWatchNanoseconds = 20000;
constexpr int64_t kNapNanoseconds = 200000;

void NapUntilDue(int64_t untilDue) {
  const int64_t nap = std::min(untilDue, kNapNanoseconds);
  if (nap <= 0) return;
  const timespec span = {0, static_cast<long>(nap)};
  nanosleep(&span, nullptr);
}

// After a sleep: a waiter that spun through a whole hold before it slept may
// since have been confined to one core.
bool SpinningAfterSleep(bool spun) {
  if (spun) SpinFailed();
  return SpinningHelps();
}

// The heir's wait; returns once it holds the section, true when the holder
// handed it over (and passed the heir's role on, see HandOver). A
// time-critical heir (another such thread asked first) is due at once.
bool WaitAsHeir(CRITICAL_SECTION* section, bool timeCritical) {
  std::atomic_ref<uint32_t> state(section->lockState);
  bool spinning = SpinningHelps();
  const int64_t start = NowNanoseconds();
  uint32_t seen = state.load(std::memory_order_relaxed);
  int64_t seenSince = start;
  bool due = timeCritical;  // its slice is over, or it has slept: it takes the section at first sight
  bool asked = false;
  long sleep = kFirstSleepNanoseconds;
  int pauses = kFirstRoundPauses;
  int64_t watchedSince = start;  // since the last nap
  int reentries = 0;             // the holder was seen to leave and enter again since then
  for (;;) {
    if (asked && TakeHandOff(section, kHeirField)) return true;
    const uint32_t now = state.load(std::memory_order_relaxed);
    if (!IsHeld(now) && (due || !spinning ? TakeFree(section, now) : TakeIfLeftAlone(section, now))) {
      if (asked) WithdrawHandOff(section, kHeirField);
      return false;
    }
    const int64_t time = NowNanoseconds();
    if (now != seen) {
      if (IsHeld(now)) ++reentries;
      seen = now;
      seenSince = time;
    } else if (HoldGoesOn(spinning, now, seenSince, time)) {
      // Sleep until a leave: one that frees the section, or one that answers
      // the ask (which stays) and hands it over.
      if (SleepForSection(section, now, sleep)) {
        if (asked) WithdrawHandOff(section, kHeirField);
        return false;
      }
      sleep = std::min(2 * sleep, kLongestSleepNanoseconds);
      spinning = SpinningAfterSleep(spinning);
      // Woken by the leave, or by the time limit: the section is due, and
      // asked for before any further sleep.
      due = true;
      seen = state.load(std::memory_order_relaxed);
      seenSince = NowNanoseconds();
    }
    if (!due && time - start >= kSliceNanoseconds) due = true;
    if (due && !asked) asked = AskHandOff(section, kHeirField);
    if (!due && reentries >= kReentriesBeforeNap && time - watchedSince >= kWatchNanoseconds) {
      NapUntilDue(start + kSliceNanoseconds - time);
      reentries = 0;
      watchedSince = NowNanoseconds();
      seen = state.load(std::memory_order_relaxed);
      seenSince = watchedSince;
      pauses = kFirstRoundPauses;
      continue;
    }
    Pause(pauses);
    pauses = due ? kDueRoundPauses : std::min(pauses * 2, kMaxRoundPauses);
  }
}

// A time-critical thread's wait: it asks at once and takes the section at
// first sight or at the next leave, whichever comes first. False, with nothing
// taken, when another time-critical thread asks already.
bool WaitUrgently(CRITICAL_SECTION* section) {
  if (!AskHandOff(section, kUrgentField)) return false;
  std::atomic_ref<uint32_t> state(section->lockState);
  bool spinning = SpinningHelps();
  uint32_t seen = state.load(std::memory_order_relaxed);
  int64_t seenSince = NowNanoseconds();
  long sleep = kFirstSleepNanoseconds;
  for (;;) {
    if (TakeHandOff(section, kUrgentField)) return true;
    const uint32_t now = state.load(std::memory_order_relaxed);
    if (!IsHeld(now) && TakeFree(section, now)) {
      WithdrawHandOff(section, kUrgentField);
      return true;
    }
    const int64_t time = NowNanoseconds();
    if (now != seen) {
      seen = now;
      seenSince = time;
    } else if (HoldGoesOn(spinning, now, seenSince, time)) {
      if (SleepForSection(section, now, sleep)) {
        WithdrawHandOff(section, kUrgentField);
        return true;
      }
      sleep = std::min(2 * sleep, kLongestSleepNanoseconds);
      spinning = SpinningAfterSleep(spinning);
      seen = state.load(std::memory_order_relaxed);
      seenSince = NowNanoseconds();
      continue;
    }
    Pause(kDueRoundPauses);
  }
}

// The heir word. Its low bits say whether nobody spins for the section, a
// heir spins, or the role was handed to a thread of the queue that has not
// yet taken it up; a thread that arrives takes the role only when nobody has
// it, so the queue is not passed. The rest counts the times the role was
// passed on: a thread that goes to sleep on the value it saw before a pass
// finds the word changed and does not sleep, even when the role it saw (handed
// on) is the role the pass left.
constexpr uint32_t kRoleBits = 3;
constexpr uint32_t kNoHeir = 0;
constexpr uint32_t kHeirWaiting = 1;
constexpr uint32_t kHeirHandedOn = 2;

uint32_t Role(uint32_t heirWord) { return heirWord & kRoleBits; }

// Out of line, as is EnterContended, so that an entry or leave that finds
// nobody waiting stays short.
//
// Called for the heir once it holds the section. The pass and the read of the
// queue, and the queue's count and its sleep (which the kernel begins only
// while the heir word still holds the value the thread saw), are each fully
// ordered: a thread joining the queue is either counted here or finds the word
// changed and does not sleep.
[[gnu::noinline]] void PassHeirRole(CRITICAL_SECTION* section) {
  std::atomic_ref<uint32_t> heir(section->heir);
  uint32_t word = heir.load(std::memory_order_relaxed);
  uint32_t passed;
  do {
    passed = (word | kRoleBits) + 1;
  } while (!heir.compare_exchange_weak(word, passed, std::memory_order_seq_cst, std::memory_order_relaxed));
  if (std::atomic_ref<uint32_t>(section->queued).load(std::memory_order_seq_cst) == 0) return;
  if (heir.compare_exchange_strong(passed, passed | kHeirHandedOn, std::memory_order_seq_cst)) {
    FutexWakeOne(section->heir);
  }
}

bool IsTimeCritical() {
  const ThreadState* self = tCurrentThread.get();
  return self != nullptr && self->timeCritical.load(std::memory_order_relaxed);
}

[[gnu::noinline]] void EnterContended(CRITICAL_SECTION* section) {
  const bool timeCritical = IsTimeCritical();
  if (timeCritical && WaitUrgently(section)) return;
  std::atomic_ref<uint32_t> heir(section->heir);
  std::atomic_ref<uint32_t> queued(section->queued);
  // On one core the holder cannot leave while this thread looks.
  bool spun = !SpinningHelps();
  bool wasQueued = false;
  for (;;) {
    uint32_t word = heir.load(std::memory_order_seq_cst);
    const uint32_t role = Role(word);
    if (role == kNoHeir || (wasQueued && role == kHeirHandedOn)) {
      if (heir.compare_exchange_strong(word, word - role + kHeirWaiting, std::memory_order_seq_cst)) break;
      continue;
    }
    if (!spun) {
      spun = true;
      if (SpinBriefly(section)) return;
      SpinFailed();
      continue;
    }
    queued.fetch_add(1, std::memory_order_seq_cst);
    FutexWait(section->heir, word, nullptr);
    queued.fetch_sub(1, std::memory_order_seq_cst);
    wasQueued = true;
  }
  if (!WaitAsHeir(section, timeCritical)) PassHeirRole(section);
}

// One wake-up at a time: while the woken heir has not yet looked, waking it
// again at every leave would make the holder pay a system call each time. The
// wake-up counts as on its way until the heir sleeps again, even when it found
// the heir not yet asleep (still counting itself in): the heir then finds the
// state word moved from the value it watched and does not sleep. Only a
// leaver held up from an earlier sleep until the heir sleeps again can spend
// its wake-up on nobody; that sleep's time limit ends it.
void WakeOneSleeper(CRITICAL_SECTION* section) {
  std::atomic_ref<uint32_t> pending(section->wakePending);
  if (pending.load(std::memory_order_relaxed) != 0) return;
  if (pending.exchange(1, std::memory_order_relaxed) != 0) return;
  FutexWakeOne(section->lockState);
}

// Hands the section, still held, to a waiter that asked for it (a
// time-critical one first); false when no ask is left. The state word moves on
// by two, still held, so that a waiter about to sleep on the value it saw
// does not sleep; every sleeper is woken (the heir and a time-critical waiter,
// at most), since the one handed to may not be the one a single wake-up would
// reach. These are rare: at most one a slice for the heir.
[[gnu::noinline]] bool HandOver(CRITICAL_SECTION* section, uint32_t word) {
  std::atomic_ref<uint32_t> handOff(section->handOff);
  int field;
  do {
    if (HandOffField(word, kUrgentField) == kHandOffAsked) {
      field = kUrgentField;
    } else if (HandOffField(word, kHeirField) == kHandOffAsked) {
      field = kHeirField;
    } else {
      return false;
    }
  } while (!handOff.compare_exchange_weak(word, word + ((kHandedOff - kHandOffAsked) << field),
                                          std::memory_order_release, std::memory_order_relaxed));
  // An atomic add: the new holder may leave before it lands, and the word
  // must keep its parity whichever comes first. Ordered with the sleepers'
  // count as their own add and read are (all fully ordered), so no barrier.
  std::atomic_ref<uint32_t>(section->lockState).fetch_add(2, std::memory_order_seq_cst);
  if (std::atomic_ref<uint32_t>(section->sleepers).load(std::memory_order_seq_cst) != 0) {
    syscall(SYS_futex, &section->lockState, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
  }
  // Waking the next heir is a system call, and on a virtual machine the
  // wake of an idle core is slow: this thread pays it, not the new holder.
  if (field == kHeirField) PassHeirRole(section);
  return true;
}

}  // namespace

HANDLE CreateThread(SECURITY_ATTRIBUTES*, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD flags, LPDWORD threadId) {
  if (start == nullptr || (flags & ~CREATE_SUSPENDED) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::shared_ptr<ThreadState> state = NewThreadState();
  HANDLE handle = RegisterKernelObject(new WaitableObject(state));
  auto* startInfo = new ThreadStart{state, start, parameter, (flags & CREATE_SUSPENDED) != 0};

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  if (stackSize != 0) {
    // A size below the host's minimum is raised to it rather than refused.
    const SIZE_T minimum = static_cast<SIZE_T>(PTHREAD_STACK_MIN);
    SIZE_T size = stackSize < minimum ? minimum : stackSize;
    pthread_attr_setstacksize(&attributes, size);
  }
  pthread_t thread;
  int error = pthread_create(&thread, &attributes, ThreadMain, startInfo);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    delete startInfo;
    CloseHandle(handle);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (threadId != nullptr) *threadId = state->id;
  return handle;
}

void ExitThread(DWORD exitCode) {
  FinishThread(*CurrentThreadState(), exitCode);
  pthread_exit(nullptr);
}

HANDLE GetCurrentThread() { return kCurrentThreadPseudoHandle; }

DWORD GetCurrentThreadId() {
  // A thread's id never changes; every lock entry asks for it.
  static thread_local const DWORD id = CurrentThreadState()->id;
  return id;
}

DWORD SuspendThread(HANDLE thread) {
  std::shared_ptr<ThreadState> self = CurrentThreadState();
  std::shared_ptr<ThreadState> target = LookUpAs<ThreadState>(thread);
  if (!target) return static_cast<DWORD>(-1);
  // Only a thread suspends itself: POSIX has no safe way to stop another
  // thread at an arbitrary point (it could hold any lock), and the library
  // never asks for it.
  if (target != self) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return static_cast<DWORD>(-1);
  }
  WaitForResume(*self);
  return 0;
}

// Resumes are counted, so a resume that reaches a thread before it suspends
// itself lets that suspension return at once; the library's start protocol
// relies on it, and a lost resume would leave the thread asleep for good. The
// answer is therefore always 1, "was suspended": the resume is never lost, so
// a caller that repeats a resume until it succeeds resumes exactly once.
DWORD ResumeThread(HANDLE thread) {
  std::shared_ptr<ThreadState> target = LookUpAs<ThreadState>(thread);
  if (!target) return static_cast<DWORD>(-1);
  CountState& resumes = *target->resumes;
  std::lock_guard<std::mutex> lock(resumes.lock);
  ++resumes.count;
  WakeWaitersLocked(resumes);
  return 1;
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
  std::shared_ptr<ThreadState> target = LookUpAs<ThreadState>(thread);
  if (!target) return FALSE;
  if (!IsValidPriority(priority)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(target->lock);
  // The level is kept whatever the host grants of it.
  target->priority = priority;
  target->timeCritical.store(priority == THREAD_PRIORITY_TIME_CRITICAL, std::memory_order_relaxed);
  ApplyPriorityLocked(*target);
  return TRUE;
}

int GetThreadPriority(HANDLE thread) {
  std::shared_ptr<ThreadState> target = LookUpAs<ThreadState>(thread);
  if (!target) return THREAD_PRIORITY_ERROR_RETURN;
  std::lock_guard<std::mutex> lock(target->lock);
  return target->priority;
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
  std::shared_ptr<ThreadState> target = LookUpAs<ThreadState>(thread);
  if (!target) return FALSE;
  if (exitCode == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(target->lock);
  *exitCode = target->finished ? target->exitCode : STILL_ACTIVE;
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &object, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll,
                             DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || objects == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  StateList states;
  for (DWORD i = 0; i < count; ++i) {
    states[i] = LookUpAs<WaitState>(objects[i]);
    if (!states[i]) return WAIT_FAILED;
  }
  return WaitFor(states, count, waitAll != FALSE, milliseconds);
}

// Named objects are shared between processes; nothing here names one, so a
// name is refused rather than silently giving a private object.
HANDLE CreateEventA(SECURITY_ATTRIBUTES*, BOOL manualReset, BOOL initialState, LPCSTR name) {
  if (name != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto state = std::make_shared<EventState>();
  state->manualReset = manualReset != FALSE;
  state->signaled = initialState != FALSE;
  return RegisterKernelObject(new WaitableObject(std::move(state)));
}

BOOL SetEvent(HANDLE event) {
  std::shared_ptr<EventState> state = LookUpAs<EventState>(event);
  if (!state) return FALSE;
  std::lock_guard<std::mutex> lock(state->lock);
  state->signaled = true;
  WakeWaitersLocked(*state);
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  std::shared_ptr<EventState> state = LookUpAs<EventState>(event);
  if (!state) return FALSE;
  std::lock_guard<std::mutex> lock(state->lock);
  state->signaled = false;
  return TRUE;
}

HANDLE CreateSemaphoreA(SECURITY_ATTRIBUTES*, LONG initialCount, LONG maximumCount,
                        LPCSTR name) {
  // Named semaphores are refused as named events are.
  if (name != nullptr || maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto state = std::make_shared<SemaphoreState>();
  state->count = initialCount;
  state->maximum = maximumCount;
  return RegisterKernelObject(new WaitableObject(std::move(state)));
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount) {
  std::shared_ptr<SemaphoreState> state = LookUpAs<SemaphoreState>(semaphore);
  if (!state) return FALSE;
  if (releaseCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(state->lock);
  if (static_cast<int64_t>(state->count) + releaseCount > state->maximum) {
    SetLastError(ERROR_TOO_MANY_POSTS);
    return FALSE;
  }
  if (previousCount != nullptr) *previousCount = state->count;
  state->count += releaseCount;
  WakeWaitersLocked(*state);
  return TRUE;
}

bool CriticalSectionWaiterSpins() { return SpinningHelps(); }

void InitializeCriticalSection(CRITICAL_SECTION* section) {
  if (section == nullptr) return;
  ProcessBarrierAvailable();
  *section = CRITICAL_SECTION{};
}

void DeleteCriticalSection(CRITICAL_SECTION*) {}

void EnterCriticalSection(CRITICAL_SECTION* section) {
  if (section == nullptr) return;
  const void* self = ThreadToken();
  std::atomic_ref<const void*> owner(section->owner);
  // Only this thread stores its own token, so a match cannot be stale.
  if (owner.load(std::memory_order_relaxed) == self) {
    ++section->recursion;
    return;
  }
  if (!TryTake(section)) EnterContended(section);
  owner.store(self, std::memory_order_relaxed);
  section->recursion = 1;
}

void LeaveCriticalSection(CRITICAL_SECTION* section) {
  if (section == nullptr) return;
  std::atomic_ref<const void*> owner(section->owner);
  // Only the owner leaves; another thread's leave changes nothing.
  if (owner.load(std::memory_order_relaxed) != ThreadToken()) return;
  if (--section->recursion != 0) return;
  owner.store(nullptr, std::memory_order_relaxed);
  // A waiter that asked gets the section still held.
  const uint32_t asks = std::atomic_ref<uint32_t>(section->handOff).load(std::memory_order_relaxed);
  if (asks != kNoHandOff && HandOver(section, asks)) return;
  std::atomic_ref<uint32_t> state(section->lockState);
  std::atomic_ref<uint32_t> sleepers(section->sleepers);
  // Nobody else changes the word while it is held.
  const uint32_t freed = state.load(std::memory_order_relaxed) + 1;
  bool anySleeper;
  if (ProcessBarrierAvailable()) {
    state.store(freed, std::memory_order_release);
    anySleeper = sleepers.load(std::memory_order_relaxed) != 0;
  } else {
    state.store(freed, std::memory_order_seq_cst);
    anySleeper = sleepers.load(std::memory_order_seq_cst) != 0;
  }
  if (anySleeper) WakeOneSleeper(section);
}

}  // namespace platform
