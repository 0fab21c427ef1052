#include "Windows/Thread.h"

#include <cstring>

#include "Windows/ApiTable.h"

int CsInit(CsRecord* cs) {
  EnsureApiTableLoaded();
  gApiTable.InitializeCriticalSection(&cs->section);
  std::memset(cs->lockerFile, 0, sizeof(cs->lockerFile));
  return 0;
}

int CsDelete(CsRecord* cs) {
  EnsureApiTableLoaded();
  gApiTable.DeleteCriticalSection(&cs->section);
  return 0;
}

int CsEnter(CsRecord* cs, const char* file, int line) {
  EnsureApiTableLoaded();
  int thread = static_cast<int>(gApiTable.GetCurrentThreadId());
  gApiTable.EnterCriticalSection(&cs->section);
  // Recorded only once the lock is ours, so the fields name the current owner.
  if (file == nullptr) file = "";
  size_t length = strnlen(file, sizeof(cs->lockerFile) - 1);
  std::memcpy(cs->lockerFile, file, length);
  cs->lockerFile[length] = '\0';
  cs->lockerLine = line;
  cs->lockerThread = thread;
  return 0;
}

int CsLeave(CsRecord* cs) {
  EnsureApiTableLoaded();
  gApiTable.LeaveCriticalSection(&cs->section);
  return 0;
}

int SpawnThread(ThreadRecord* record, ThreadFunction function, void* parameter) {
  EnsureApiTableLoaded();
  record->function = function;
  record->parameter = parameter;
  platform::DWORD threadId = 0;
  platform::HANDLE handle =
      gApiTable.CreateThread(nullptr, 0, LibraryThreadStart, record, 0, &threadId);
  if (handle == nullptr) return -1;
  record->handle = handle;
  record->threadId = threadId;
  return 0;
}

platform::DWORD LibraryThreadStart(void* parameter) {
  auto* record = static_cast<ThreadRecord*>(parameter);
  EnsureApiTableLoaded();
  // The creator decides when the work begins.
  gApiTable.SuspendThread(gApiTable.GetCurrentThread());
  record->function(record, record->parameter);
  gApiTable.ExitThread(0);
  return 0;  // not reached
}

// The platform counts a resume that comes before the suspension and always
// answers 1, so this reports 1 and the wake-up rule's retry never runs: a
// resume is never lost, where the retry assumed it could be.
int ResumeLibraryThread(ThreadRecord* record) {
  EnsureApiTableLoaded();
  return gApiTable.ResumeThread(record->handle) != 0 ? 1 : 0;
}

int SuspendCurrentThread() {
  EnsureApiTableLoaded();
  gApiTable.SuspendThread(gApiTable.GetCurrentThread());
  return 0;
}

int SetLibraryThreadPriority(ThreadRecord* record, int level) {
  static const int kPriorities[] = {
      platform::THREAD_PRIORITY_LOWEST,
      platform::THREAD_PRIORITY_BELOW_NORMAL,
      platform::THREAD_PRIORITY_NORMAL,
      platform::THREAD_PRIORITY_HIGHEST,
  };
  EnsureApiTableLoaded();
  if (level < 0 || level > 3) return 0;
  gApiTable.SetThreadPriority(record->handle, kPriorities[level]);
  return 0;
}

int ThreadSleepMs(int milliseconds) {
  EnsureApiTableLoaded();
  gApiTable.Sleep(milliseconds > 0 ? static_cast<platform::DWORD>(milliseconds) : 0);
  return 0;
}

int GetCurrentLibraryThreadId() {
  EnsureApiTableLoaded();
  return static_cast<int>(gApiTable.GetCurrentThreadId());
}

int IsLibraryThreadOpen(ThreadRecord* record) { return record->handle != nullptr ? 1 : 0; }

int CloseLibraryThread(ThreadRecord* record) {
  EnsureApiTableLoaded();
  int result = gApiTable.CloseHandle(record->handle);
  record->handle = nullptr;
  return result;
}
