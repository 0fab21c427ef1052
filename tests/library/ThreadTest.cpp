/*
 * Checks the library's thread and lock wrappers against real platform threads. A CsRecord is a
 * re-entrant critical section that records the file, line and thread of its last entry, and other
 * threads wait until every entry has been left. SpawnThread creates a thread that runs nothing
 * until ResumeLibraryThread, and a resume posted while the thread is running is kept for its next
 * SuspendCurrentThread. CloseLibraryThread only drops the handle, and priority levels map onto
 * platform priorities. Workers report back through atomic flags and a manual-reset event, which
 * the test polls with WaitForFlag or waits on so that a hang ends in a failure.
 */
#include "Windows/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#include "platform/Handles.h"
#include "platform/Threads.h"

namespace {

// 10000 ms.
constexpr platform::DWORD kLongWait = 10000;  // only reached when the code under test hangs

// Polls until the flag is set; fails the test instead of hanging.
bool WaitForFlag(const std::atomic<int>& flag) {
  // 10000 polls with a 1 ms sleep give at least about ten seconds before false, which the callers
  // turn into a failed ASSERT.
  for (int waited = 0; waited < 10000; ++waited) {
    if (flag.load() != 0) return true;
    ThreadSleepMs(1);
  }
  return false;
}

TEST(CsRecord, EnterRecordsFileLineAndThread) {
  // The recorded name keeps at most 511 characters: a 511-character name comes back whole and a
  // 600-character one is cut to 511.
  const std::string longName(600, 'f');
  const std::string exactName(511, 'e');
  struct Case {
    const char* file;
    std::string expected;
  } cases[] = {
      {"Memory.cpp", "Memory.cpp"},
      {exactName.c_str(), exactName},
      {longName.c_str(), std::string(511, 'f')},
  };
  CsRecord cs;
  // Filling the record with 0x55 shows that CsInit itself zeroes lockerFile, rather than relying
  // on zeroed memory.
  std::memset(&cs, 0x55, sizeof(cs));
  ASSERT_EQ(CsInit(&cs), 0);
  for (char c : cs.lockerFile) ASSERT_EQ(c, 0);
  int line = 100;
  for (const Case& test : cases) {
    ASSERT_EQ(CsEnter(&cs, test.file, ++line), 0);
    EXPECT_EQ(std::string(cs.lockerFile), test.expected);
    EXPECT_EQ(cs.lockerLine, line);
    EXPECT_EQ(cs.lockerThread, GetCurrentLibraryThreadId());
    CsLeave(&cs);
  }
  // Leaving keeps the last owner for diagnosis.
  EXPECT_EQ(cs.lockerLine, line);
  CsDelete(&cs);
}

// Shared with the worker; entered is atomic because the test polls it from another thread, and
// threadId is written before entered is set.
struct LockUser {
  CsRecord* cs;
  std::atomic<int> entered{0};
  int threadId = 0;
};

void EnterFromWorker(ThreadRecord*, void* parameter) {
  auto* user = static_cast<LockUser*>(parameter);
  CsEnter(user->cs, "Worker.cpp", 7);
  user->threadId = GetCurrentLibraryThreadId();
  user->entered = 1;
  CsLeave(user->cs);
}

// The worker must stay out while the owner still holds one of its two entries, and get in after
// the second leave.
TEST(CsRecord, OwnerEntersAgainAndOthersWaitForTheLastLeave) {
  CsRecord cs;
  CsInit(&cs);
  CsEnter(&cs, "Outer.cpp", 1);
  CsEnter(&cs, "Inner.cpp", 2);
  EXPECT_STREQ(cs.lockerFile, "Inner.cpp");
  EXPECT_EQ(cs.lockerLine, 2);

  LockUser user{&cs};
  ThreadRecord worker{};
  ASSERT_EQ(SpawnThread(&worker, EnterFromWorker, &user), 0);
  ResumeLibraryThread(&worker);
  CsLeave(&cs);
  // The 50 ms give the worker time to reach CsEnter; had the first leave released the lock,
  // entered would already be 1.
  ThreadSleepMs(50);
  EXPECT_EQ(user.entered.load(), 0);
  CsLeave(&cs);
  ASSERT_TRUE(WaitForFlag(user.entered));
  // The worker may still be between setting entered and CsLeave.
  CsEnter(&cs, "After.cpp", 3);  // waits for the worker to leave
  CsLeave(&cs);
  EXPECT_EQ(platform::WaitForSingleObject(worker.handle, kLongWait), platform::WAIT_OBJECT_0);
  EXPECT_NE(user.threadId, GetCurrentLibraryThreadId());
  // The id that SpawnThread stored matches the one the worker saw inside itself.
  EXPECT_EQ(user.threadId, static_cast<int>(worker.threadId));
  CloseLibraryThread(&worker);
  CsDelete(&cs);
}

// State shared by the test and one worker; go is an event the worker blocks on until the test sets
// it.
struct Work {
  std::atomic<int> started{0};
  std::atomic<int> suspended{0};
  std::atomic<int> finished{0};
  platform::HANDLE go = nullptr;
  ThreadRecord* seenRecord = nullptr;
};

void RecordStart(ThreadRecord* record, void* parameter) {
  auto* work = static_cast<Work*>(parameter);
  work->seenRecord = record;
  work->started = 1;
}

// A handle that stays unsignalled for 50 ms, with started still 0, shows the thread was created
// without running.
TEST(LibraryThread, RunsNoWorkUntilResumed) {
  Work work;
  ThreadRecord record{};
  ASSERT_EQ(SpawnThread(&record, RecordStart, &work), 0);
  EXPECT_EQ(IsLibraryThreadOpen(&record), 1);
  EXPECT_NE(record.threadId, 0u);
  EXPECT_EQ(platform::WaitForSingleObject(record.handle, 50), platform::WAIT_TIMEOUT);
  EXPECT_EQ(work.started.load(), 0);

  EXPECT_EQ(ResumeLibraryThread(&record), 1);
  EXPECT_EQ(platform::WaitForSingleObject(record.handle, kLongWait), platform::WAIT_OBJECT_0);
  EXPECT_EQ(work.started.load(), 1);
  EXPECT_EQ(work.seenRecord, &record);
  // Starting from 1 makes a read of 0 prove that GetExitCodeThread wrote the exit code.
  platform::DWORD code = 1;
  platform::GetExitCodeThread(record.handle, &code);
  EXPECT_EQ(code, 0u);
  EXPECT_NE(CloseLibraryThread(&record), 0);
  EXPECT_EQ(IsLibraryThreadOpen(&record), 0);
}

// The wait on go lets the test post its resume while the worker is still running, before it
// suspends itself.
void StartThenSuspend(ThreadRecord*, void* parameter) {
  auto* work = static_cast<Work*>(parameter);
  work->started = 1;
  platform::WaitForSingleObject(work->go, platform::INFINITE);
  SuspendCurrentThread();
  work->suspended = 1;
}

TEST(LibraryThread, ResumePostedBeforeTheSuspensionIsCounted) {
  Work work;
  work.go = platform::CreateEventA(nullptr, platform::TRUE, platform::FALSE, nullptr);
  ThreadRecord record{};
  ASSERT_EQ(SpawnThread(&record, StartThenSuspend, &work), 0);
  ResumeLibraryThread(&record);
  ASSERT_TRUE(WaitForFlag(work.started));
  // The worker is running, not suspended; the resume is kept for its next suspension.
  EXPECT_EQ(ResumeLibraryThread(&record), 1);
  // Once released, SuspendCurrentThread uses the stored resume and returns at once, so suspended
  // becomes 1 and the thread ends; without that resume the wait below would time out.
  platform::SetEvent(work.go);
  EXPECT_EQ(platform::WaitForSingleObject(record.handle, kLongWait), platform::WAIT_OBJECT_0);
  EXPECT_EQ(work.suspended.load(), 1);
  CloseLibraryThread(&record);
  platform::CloseHandle(work.go);
}

void StartThenWaitForGo(ThreadRecord*, void* parameter) {
  auto* work = static_cast<Work*>(parameter);
  work->started = 1;
  platform::WaitForSingleObject(work->go, platform::INFINITE);
  work->finished = 1;
}

// After the handle is closed the worker keeps running, and it still sets finished once go is
// signalled.
TEST(LibraryThread, ClosingARunningThreadOnlyClosesTheHandle) {
  Work work;
  work.go = platform::CreateEventA(nullptr, platform::TRUE, platform::FALSE, nullptr);
  ThreadRecord record{};
  ASSERT_EQ(SpawnThread(&record, StartThenWaitForGo, &work), 0);
  ResumeLibraryThread(&record);
  ASSERT_TRUE(WaitForFlag(work.started));
  EXPECT_NE(CloseLibraryThread(&record), 0);
  EXPECT_EQ(record.handle, nullptr);
  EXPECT_EQ(IsLibraryThreadOpen(&record), 0);
  platform::SetEvent(work.go);
  EXPECT_TRUE(WaitForFlag(work.finished));
  platform::CloseHandle(work.go);
}

TEST(LibraryThread, PriorityLevelsMapToPlatformPriorities) {
  Work work;
  ThreadRecord record{};
  ASSERT_EQ(SpawnThread(&record, RecordStart, &work), 0);
  // The cases run in order on one suspended thread; levels 4 and -1 return 0 and leave the HIGHEST
  // that level 3 set.
  struct Case {
    int level;
    int expected;  // the priority after the call, starting from the previous case's
  } cases[] = {
      {0, platform::THREAD_PRIORITY_LOWEST},  {1, platform::THREAD_PRIORITY_BELOW_NORMAL},
      {3, platform::THREAD_PRIORITY_HIGHEST}, {4, platform::THREAD_PRIORITY_HIGHEST},
      {-1, platform::THREAD_PRIORITY_HIGHEST}, {2, platform::THREAD_PRIORITY_NORMAL},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(SetLibraryThreadPriority(&record, test.level), 0);
    EXPECT_EQ(platform::GetThreadPriority(record.handle), test.expected) << "level " << test.level;
  }
  // The thread is resumed only after the priorities were set, so it can finish before its handle
  // is closed.
  ResumeLibraryThread(&record);
  EXPECT_EQ(platform::WaitForSingleObject(record.handle, kLongWait), platform::WAIT_OBJECT_0);
  CloseLibraryThread(&record);
}

}  // namespace
