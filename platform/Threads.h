// The platform's threads, waitable objects and critical sections, over
// pthreads. A thread can only suspend itself; suspensions and resumes are
// counted, so a resume that comes before the suspension is not lost.
#pragma once

#include <cstdint>

#include "platform/WinTypes.h"

namespace platform {

struct SECURITY_ATTRIBUTES;  // only null is passed

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);

constexpr DWORD CREATE_SUSPENDED = 0x00000004;
constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;
constexpr DWORD STILL_ACTIVE = 259;
constexpr DWORD ERROR_TOO_MANY_POSTS = 298;

constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

// Recursive: the owning thread may enter again. A thread that finds it held
// spins a little before it sleeps, as the platform's sections do: most holds
// are far shorter than a sleep and a wake-up. A time-critical thread comes in
// at the next leave, before the other waiters. Plain data, as the platform's
// record is, so records that hold one can be cleared and copied; the calls
// reach the fields atomically.
struct CRITICAL_SECTION {
  uint32_t lockState;    // odd while held; each entry and leave adds one
  uint32_t recursion;    // entries of the owner not yet left
  const void* owner;     // the owning thread's token, null while free
  uint32_t sleepers;     // waiters asleep on the state word, or about to be
  uint32_t wakePending;  // one of them was woken and has not yet looked
  uint32_t heir;         // whether a waiter spins for it (the others sleep), and passes
  uint32_t queued;       // waiters asleep until the spinning one has entered
  uint32_t handOff;      // the heir, or a time-critical waiter, asks for it at the next leave
};

// Null on failure. The only flag is CREATE_SUSPENDED: the routine then waits
// for one ResumeThread before it starts.
HANDLE CreateThread(SECURITY_ATTRIBUTES* security, SIZE_T stackSize,
                    LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                    LPDWORD threadId);
[[noreturn]] void ExitThread(DWORD exitCode);
// A pseudo handle that always means the calling thread; it needs no closing.
HANDLE GetCurrentThread();
DWORD GetCurrentThreadId();
// Only the calling thread can be suspended: it waits for a resume, or takes
// one that is already pending. Returns 0, or (DWORD)-1 for another thread.
DWORD SuspendThread(HANDLE thread);
// Counts one resume for the thread and returns 1; (DWORD)-1 for a bad handle.
DWORD ResumeThread(HANDLE thread);
// The level is recorded; a time-critical thread also asks the host for
// real-time scheduling, or failing that a lower nice value, and runs on
// quietly as before when both are refused.
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);

// Threads are signalled when they end, events when set, semaphores while
// their count is above zero (a wait takes one).
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll,
                             DWORD milliseconds);

// Named objects are shared between processes, which we do not offer: a name fails.
HANDLE CreateEventA(SECURITY_ATTRIBUTES* security, BOOL manualReset, BOOL initialState,
                    LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
HANDLE CreateSemaphoreA(SECURITY_ATTRIBUTES* security, LONG initialCount, LONG maximumCount,
                        LPCSTR name);
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount);

// Whether the calling thread, finding a critical section held, spins for it
// before it sleeps: only while it may run on more than one core. The host is
// asked again at least every 256th question, and after a spin that did not
// get the section, so a thread confined to one core while it runs stops
// spinning.
bool CriticalSectionWaiterSpins();

void InitializeCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);

}  // namespace platform
