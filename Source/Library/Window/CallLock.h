// The library call lock, which admits one thread at a time to library
// start-up, shut-down and the public message pump, in arrival order, and lets
// its owner enter again; and the wait that pumps messages instead of working
// while the application is inactive.
#pragma once

#include "Windows/Thread.h"
#include "platform/WinTypes.h"

constexpr int CallLockQueueSize = 4096;

struct LibraryCallLockState {
  int nestCount;
  int owned;
  int ownerThread;  // -1 when free
  struct Entry {
    int threadId;
    platform::HANDLE event;  // manual reset; made when its position is first used, kept there
  } queue[CallLockQueueSize];
  int queueLength;
  int initialised;
  CsRecord lock;  // guards all of the above
};

// Kept apart from the window record, so clearing that record at start-up
// never copies a lock that is in use.
extern LibraryCallLockState LibraryCallLock;

// Returns when the calling thread owns the lock.
void EnterLibraryCallLock();
// Releases one level; at the last, wakes the first queued thread.
void LeaveLibraryCallLock();
// At the end of the program: closes the queue's events and deletes the lock's
// critical section, whoever holds it. The next Enter makes them again. 0.
int CloseLibraryCallLock();

// 1 when the caller must wait for the application to be active again, else 0.
int CheckActiveWaitNeeded();
// Pumps messages until the application is active again. The last pump result
// (0, or -1 when the program is to end); at once the result of
// CheckActiveWaitNeeded when no wait is needed.
int WaitWhileInactive();
