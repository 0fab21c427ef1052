// Threads and locks of the library. Every lock is a CsRecord: a recursive
// critical section that remembers who entered it last, so a hang can be traced
// to the code that holds it. Library threads start suspended and run their
// work once resumed.
#pragma once

#include "platform/Threads.h"
#include "platform/WinTypes.h"

struct CsRecord {
  platform::CRITICAL_SECTION section;
  char lockerFile[512];  // source file of the last thread that entered, at most 511 chars
  int lockerLine;
  int lockerThread;  // platform thread id of that thread
};

int CsInit(CsRecord* cs);
int CsDelete(CsRecord* cs);
// Blocks until the lock is ours (at once when we already hold it), then
// records file, line and thread as the current owner.
int CsEnter(CsRecord* cs, const char* file, int line);
// The locker fields are left as they are.
int CsLeave(CsRecord* cs);

// A lock made on first use, by whichever thread comes first, and never deleted,
// for state that may be used before any set-up call and until the process
// ends. Each tag type names one lock.
template <typename Tag>
CsRecord* ProcessLock() {
  static CsRecord* const lock = [] {
    static CsRecord record;
    CsInit(&record);
    return &record;
  }();
  return lock;
}

// Holds a lock for the rest of a scope.
class CsHold {
 public:
  CsHold(CsRecord* cs, const char* file, int line) : cs_(cs) { CsEnter(cs, file, line); }
  ~CsHold() { CsLeave(cs_); }
  CsHold(const CsHold&) = delete;
  CsHold& operator=(const CsHold&) = delete;

 private:
  CsRecord* cs_;
};

struct ThreadRecord;
using ThreadFunction = void (*)(ThreadRecord* record, void* parameter);

struct ThreadRecord {
  ThreadFunction function;
  void* parameter;
  platform::HANDLE handle;  // null when not open
  platform::DWORD threadId;
};

// 0, or -1 when the platform refuses the thread. The new thread suspends
// itself before it runs function; ResumeLibraryThread lets it begin.
int SpawnThread(ThreadRecord* record, ThreadFunction function, void* parameter);
// The platform start routine of every library thread; record is a ThreadRecord*.
platform::DWORD LibraryThreadStart(void* record);
// 1 when the platform reports a nonzero previous suspend count, else 0.
int ResumeLibraryThread(ThreadRecord* record);
// Suspends the calling thread until another thread resumes it. A resume that
// came before is counted: the suspension then returns at once.
int SuspendCurrentThread();
// 0 lowest, 1 below normal, 2 normal, 3 highest; other levels change nothing.
int SetLibraryThreadPriority(ThreadRecord* record, int level);
int ThreadSleepMs(int milliseconds);
int GetCurrentLibraryThreadId();
int IsLibraryThreadOpen(ThreadRecord* record);
// Closes the handle without waiting for the thread; the platform's result.
int CloseLibraryThread(ThreadRecord* record);
