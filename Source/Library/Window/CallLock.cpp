/*
 * Implements a reentrant lock that passes between threads in queue order, and the wait while the
 * window is inactive. All lock fields live in LibraryCallLock and are guarded by its critical
 * section, which is made on first use under a process-wide mutex. A thread that cannot take the
 * lock appends itself with an event and sleeps. At the last Leave the head's event is set, and the
 * woken thread takes the lock by removing itself from the head, while newcomers see a queue that
 * is not empty and line up behind it.
 */
#include "Window/CallLock.h"

#include <mutex>

#include "Graphics/GraphicsScreen.h"
#include "Window/WindowSettings.h"
#include "Windows/ApiTable.h"
#include "Windows/MessagePump.h"
#include "Windows/System.h"

LibraryCallLockState LibraryCallLock;

namespace {

// Allocated once and never deleted, so the mutex is still usable while statics are destroyed at
// exit.
std::mutex& InitialisationLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

// The mutex makes the critical section be created once even when several threads enter together.
// CloseLibraryCallLock takes the same mutex, so a close never overlaps a re-creation.
void EnsureInitialised() {
  std::lock_guard<std::mutex> hold(InitialisationLock());
  if (LibraryCallLock.initialised != 0) return;
  CsInit(&LibraryCallLock.lock);
  LibraryCallLock.ownerThread = -1;
  LibraryCallLock.initialised = 1;
}

// Each Enter adds one level, which one Leave takes away.
void Take(int thread) {
  LibraryCallLock.nestCount += 1;
  LibraryCallLock.owned = 1;
  LibraryCallLock.ownerThread = thread;
}

// The head leaves the queue; its event goes to the vacated last position.
void RemoveHead() {
  LibraryCallLockState& lock = LibraryCallLock;
  // Events are rotated rather than closed, so every used position keeps one. The woken head has
  // already reset its event before it gets here.
  const platform::HANDLE headEvent = lock.queue[0].event;
  for (int index = 1; index < lock.queueLength; ++index) lock.queue[index - 1] = lock.queue[index];
  lock.queue[lock.queueLength - 1].threadId = 0;
  lock.queue[lock.queueLength - 1].event = headEvent;
  lock.queueLength -= 1;
}

}  // namespace

void EnterLibraryCallLock() {
  EnsureApiTableLoaded();
  EnsureInitialised();
  LibraryCallLockState& lock = LibraryCallLock;
  const int thread = GetCurrentLibraryThreadId();
  for (;;) {
    CsEnter(&lock.lock, __FILE__, __LINE__);
    bool take = false;
    // While the lock is owned, only the owner gets in again. When it is free, any thread gets in
    // if no one is queued; otherwise only the head of the queue does, so a newcomer cannot pass
    // threads that are already waiting.
    if (lock.owned != 0) {
      take = lock.ownerThread == thread;
    } else if (lock.queueLength == 0 || lock.ownerThread == thread) {
      take = true;
    } else if (lock.queue[0].threadId == thread) {
      RemoveHead();
      take = true;
    }
    if (take) {
      Take(thread);
      CsLeave(&lock.lock);
      return;
    }
    // When every position is taken, the thread polls each millisecond instead of queuing.
    if (lock.queueLength == CallLockQueueSize) {
      CsLeave(&lock.lock);
      ThreadSleepMs(1);
      continue;
    }
    LibraryCallLockState::Entry& entry = lock.queue[lock.queueLength];
    // Manual-reset and initially unset. The thread resets it after waking and before checking
    // again, so the event is clear by the time it moves to the tail.
    if (entry.event == nullptr) entry.event = gApiTable.CreateEventA(nullptr, 1, 0, nullptr);
    entry.threadId = thread;
    const platform::HANDLE event = entry.event;
    lock.queueLength += 1;
    CsLeave(&lock.lock);
    // After waking, the loop checks again under the critical section rather than assuming it now
    // owns the lock.
    gApiTable.WaitForSingleObject(event, platform::INFINITE);
    gApiTable.ResetEvent(event);
  }
}

// Does nothing before the first Enter. The nest count stops at zero, so an extra Leave is ignored.
void LeaveLibraryCallLock() {
  LibraryCallLockState& lock = LibraryCallLock;
  if (lock.initialised == 0) return;
  platform::HANDLE wake = nullptr;
  CsEnter(&lock.lock, __FILE__, __LINE__);
  if (lock.nestCount == 1) {
    lock.owned = 0;
    lock.ownerThread = -1;
    if (lock.queueLength > 0) wake = lock.queue[0].event;
  }
  if (lock.nestCount > 0) lock.nestCount -= 1;
  CsLeave(&lock.lock);
  // The event is set outside the critical section, and the zero-length sleep gives the woken
  // thread a chance to run.
  if (wake != nullptr) {
    gApiTable.SetEvent(wake);
    ThreadSleepMs(0);
  }
}

// Holding the initialisation mutex keeps a concurrent first Enter from initialising while the
// record is being cleared.
int CloseLibraryCallLock() {
  std::lock_guard<std::mutex> hold(InitialisationLock());
  LibraryCallLockState& lock = LibraryCallLock;
  if (lock.initialised == 0) return 0;
  for (LibraryCallLockState::Entry& entry : lock.queue) {
    if (entry.event != nullptr && gApiTable.CloseHandle != nullptr) gApiTable.CloseHandle(entry.event);
    entry = {};
  }
  CsDelete(&lock.lock);
  lock.nestCount = 0;
  lock.owned = 0;
  lock.ownerThread = -1;
  lock.queueLength = 0;
  lock.initialised = 0;
  return 0;
}

// Because of the order of the checks, a flip or a paint in progress never waits, even while the
// application is inactive.
int CheckActiveWaitNeeded() {
  const WindowSettingsState& settings = WindowSettings;
  if (Graphics_Screen_IsFlipping() != 0) return 0;
  if (settings.painting != 0) return 0;
  if (settings.active != 0 && settings.minimized == 0) return 0;
  if (settings.runWhileInactive != 0) return 0;
  return 1;
}

int WaitWhileInactive() {
  int result = CheckActiveWaitNeeded();
  WindowSettingsState& settings = WindowSettings;
  // With no main window, or once the quit message was seen, the check's result is returned without
  // pumping.
  if (result != 1 || LibraryFrame.quitSeen != 0 || settings.mainWindow == nullptr) return result;
  settings.waitStartTime = GetTimeMs();
  settings.waitingWhileInactive = 1;
  for (;;) {
    result = PumpMessagesUnlocked();
    if (result != 0) break;
    if (settings.active != 0 && settings.minimized == 0) break;
  }
  settings.waitingWhileInactive = 0;
  return result;
}
