/*
 * Tests the asynchronous-load library: packing parameters into a request block, sizing the worker
 * pool, and queueing, ordering, cancelling, running at once and stopping requests. It also covers
 * how workers hand calls to the main thread and how loads tied to typed handles are counted. Each
 * fixture test builds a TestASyncLoadPool, which makes the constructing thread the main thread and
 * undoes that when it goes out of scope. Work goes in as std::function bodies through QueueBody or
 * QueueHandleBody, and ServeUntil serves worker calls until a condition holds. ReadPool returns
 * what its lambda reads from the pool state, and the fixture fails any test that leaves tracked
 * allocations behind, so every test must drain or delete what it queues.
 */
#include "AsyncLoad.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Handle.h"
#include "Memory.h"
#include "Windows/ApiTable.h"
#include "Windows/ComCreate.h"
#include "platform/TestClock.h"
#include "tests/doubles/LogDouble.h"
#include "tests/support/PumpHook.h"
#include "tests/support/AsyncPool.h"

namespace {

using ::testing::ElementsAre;

// Returns whatever WaitUntil reports, so callers wrap it in ASSERT_TRUE and a flag that never
// turns true fails the test rather than being ignored.
bool WaitForFlag(const std::atomic<bool>& flag) {
  return WaitUntil([&] { return flag.load(); });
}

// Condition for ServeUntil and WaitUntil: every queued request has finished or been deleted, so
// the pool's request count is zero.
bool NoRequestsLeft() { return GetASyncLoadRequestCount() == 0; }

// The same pack lambda runs twice, first with a null block so that each Pack call only advances
// the offset, then into the real parameters. The two totals must match, and unpacking walks the
// same order with its own offset.
TEST(ASyncPacking, EveryKindRoundTripsInPackingOrder) {
  const std::u16string text = u"日本語";
  // Longer than a 16-bit length field could count.
  const std::u16string longText(70000, u'x');
  // Three bytes, so the text packed after it has to be realigned.
  const unsigned char odd[3] = {1, 2, 3};
  struct Settings {
    int number;
    double scale;
    // Points at the struct itself, so the unpacked block's owner field must still hold the
    // original's address, byte for byte.
    const void* owner;
  } settings{7, 2.5, &settings};
  // A value above 32 bits shows that pointers are stored at full width rather than truncated.
  void* const farPointer = reinterpret_cast<void*>(uintptr_t{0xFFFF800012345678});
  auto pack = [&](void* block, int* offset) {
    PackASyncInt(block, offset, -5);
    PackASyncInt64(block, offset, 0x123456789ABCDEF0);
    PackASyncPointer(block, offset, farPointer);
    PackASyncString(block, offset, nullptr);
    PackASyncString(block, offset, u"");
    PackASyncStruct(block, offset, odd, sizeof(odd));
    PackASyncString(block, offset, text.c_str());
    PackASyncStruct(block, offset, &settings, sizeof(settings));
    // A null struct with a nonzero size unpacks as a null pointer, which is checked further down.
    PackASyncStruct(block, offset, nullptr, 16);
    PackASyncString(block, offset, longText.c_str());
    PackASyncInt(block, offset, 99);
  };
  int size = 0;
  // Sizing pass: with a null block nothing is written and size ends as the total the request
  // needs.
  pack(nullptr, &size);
  ASyncLoadRequest* request = AllocASyncLoadRequest(size);
  ASSERT_NE(request, nullptr);
  int written = 0;
  pack(ASyncLoadParameters(request), &written);
  EXPECT_EQ(written, size);

  // The first 12 bytes are -5 as a little-endian int (FB FF FF FF), then 0x123456789ABCDEF0 with
  // its low word first; the 8-byte pointer runs from offset 12 to 20.
  const unsigned char* parameters = ASyncLoadParameters(request);
  // Little-endian, the 64-bit value low word first, the pointer at full width;
  // then the null text's length field (2) and the empty text's (2 + 2), aligned.
  EXPECT_THAT(std::vector<unsigned char>(parameters, parameters + 12),
              ElementsAre(0xFB, 0xFF, 0xFF, 0xFF, 0xF0, 0xDE, 0xBC, 0x9A, 0x78, 0x56, 0x34, 0x12));
  // Offset 20 is right after the int (4), the 64-bit value (8) and the pointer (8), so the null
  // text's length field comes first there; the empty text's field follows at 28.
  uint32_t field = 0;
  std::memcpy(&field, parameters + 20, 4);
  EXPECT_EQ(field, 2u);
  std::memcpy(&field, parameters + 28, 4);
  EXPECT_EQ(field, 4u);

  int offset = 0;
  EXPECT_EQ(UnpackASyncInt(parameters, &offset), -5);
  EXPECT_EQ(UnpackASyncInt64(parameters, &offset), 0x123456789ABCDEF0);
  EXPECT_EQ(UnpackASyncPointer(parameters, &offset), farPointer);
  // A null text comes back as null, unlike the empty text just after it, which comes back as a
  // pointer to a terminator.
  EXPECT_EQ(UnpackASyncString(parameters, &offset), nullptr);
  const char16_t* empty = UnpackASyncString(parameters, &offset);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty[0], u'\0');
  const auto* bytes = static_cast<const unsigned char*>(UnpackASyncStruct(parameters, &offset));
  EXPECT_THAT(std::vector<unsigned char>(bytes, bytes + 3), ElementsAre(1, 2, 3));
  // After an odd-sized block the text still starts aligned.
  const char16_t* back = UnpackASyncString(parameters, &offset);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(back) % 8, 0u);
  EXPECT_EQ(std::u16string(back), text);
  const auto* settingsBack = static_cast<const Settings*>(UnpackASyncStruct(parameters, &offset));
  EXPECT_EQ(settingsBack->number, 7);
  EXPECT_EQ(settingsBack->scale, 2.5);
  EXPECT_EQ(settingsBack->owner, &settings);
  EXPECT_EQ(UnpackASyncStruct(parameters, &offset), nullptr);
  EXPECT_EQ(std::u16string(UnpackASyncString(parameters, &offset)), longText);
  EXPECT_EQ(UnpackASyncInt(parameters, &offset), 99);
  // The unpack offset landing exactly on size shows the unpack read precisely what the sizing pass
  // counted.
  EXPECT_EQ(offset, size);
  TrackedFree(request);
}

// The failure names the whole block that could not be had: the parameters and
// the request's own header.
TEST(ASyncPacking, ARequestThatCannotBeHadLogsTheBlocksSize) {
  // Cleared first, so LoggedText holds only the failure line.
  ClearLoggedTexts();
  EXPECT_EQ(AllocASyncLoadRequest(-1), nullptr);
  // The logged size is the requested -1 plus the header, that is, sizeof(ASyncLoadRequest) minus
  // one.
  const std::string size = std::to_string(-1 + static_cast<int>(sizeof(ASyncLoadRequest)));
  EXPECT_EQ(LoggedText(), "非同期読み込みデータを格納するメモリ領域 " + size + "Byte の確保に失敗しました\n");
}

// The allocation count is taken before the test and compared after it, so a request, table entry
// or handle left behind fails the test. TearDown also releases the test clock, so tests that
// freeze it need no cleanup of their own.
class ASyncLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    allocationsBefore_ = GetTrackedAllocCount();
    ClearLoggedTexts();
    // The hooked pump counts its runs (PumpCount), and SetPumpHook can script what each run
    // returns.
    pump_test::UseHookedPumpBesideHostWindow();
  }
  void TearDown() override {
    platform::TestClockRelease();
    pump_test::RestorePump();
    EXPECT_EQ(GetTrackedAllocCount(), allocationsBefore_);
  }

 private:
  int allocationsBefore_ = 0;
};

// Before any pool exists, no thread is the main thread, serving refuses with -1 and there are no
// requests.
TEST_F(ASyncLoad, InitialisationRecordsTheMainThread) {
  EXPECT_EQ(IsMainThread(), 0);
  EXPECT_EQ(ServeMainThreadCalls(), -1);
  EXPECT_EQ(GetASyncLoadRequestCount(), 0);
  {
    TestASyncLoadPool pool;
    EXPECT_EQ(LoggedText(), "非同期読み込み処理の初期化...成功\n");
    // A second initialisation while the pool is live returns -1.
    EXPECT_EQ(InitASyncLoad(GetCurrentLibraryThreadId()), -1);
    EXPECT_EQ(IsMainThread(), 1);
    EXPECT_EQ(ServeMainThreadCalls(), 0);
    // Any other thread is not the main thread, so it can neither serve calls nor run a request at
    // once.
    std::thread other([] {
      EXPECT_EQ(IsMainThread(), 0);
      EXPECT_EQ(ServeMainThreadCalls(), -1);
      EXPECT_EQ(RunASyncLoadNow(0), -1);
    });
    other.join();
    // Only workers hand calls to the main thread.
    ClearLoggedTexts();
    TestMainThreadCall call([] { return 1; });
    // The main thread asking itself is refused with -1, and the refusal is logged.
    EXPECT_EQ(CallOnMainThread(&call), -1);
    EXPECT_EQ(LoggedText(), "非同期読み込みスレッド以外からメインスレッドへの処理依頼が行われました\n");
    // Run-now on entry 0 with nothing queued returns -1.
    EXPECT_EQ(RunASyncLoadNow(0), -1);  // empty entry
  }
  // Once the pool's scope ends, the main-thread record is cleared, and a further TermASyncLoad
  // returns -1.
  EXPECT_EQ(IsMainThread(), 0);
  EXPECT_EQ(TermASyncLoad(), -1);
}

TEST_F(ASyncLoad, RunningWorkersFollowTheProcessorsOrTheConfiguredCount) {
  struct Case {
    int configured;
    int processors;
    int allowed;
  };
  // With no configured count, allowed is processors minus one, at least 1 and at most 32: 1 gives
  // 1, 8 gives 7, 64 gives 32. A configured 3 on 8 processors is used as it is.
  for (const Case& c : {Case{0, 1, 1}, Case{0, 8, 7}, Case{0, 64, 32}, Case{3, 8, 3}}) {
    SetASyncLoadWorkerCount(c.configured);
    TestASyncLoadPool pool;
    ASSERT_EQ(StartASyncLoadThreads(c.processors), 0);
    EXPECT_EQ(ReadPool([](auto& p) { return p.allowedRunning; }), c.allowed) << c.processors;
    // Starting the threads sets the limit, but no worker counts as running until it has work.
    EXPECT_EQ(ReadPool([](auto& p) { return p.runningCount; }), 0);
  }
  SetASyncLoadWorkerCount(0);  // no configured count any more
  TestASyncLoadPool pool;
  // A count set while the pool exists changes allowedRunning at once: 0 gives 1 for this pool, and
  // 100 is capped at 32.
  SetASyncLoadWorkerCount(0);
  EXPECT_EQ(ReadPool([](auto& p) { return p.allowedRunning; }), 1);
  SetASyncLoadWorkerCount(100);
  EXPECT_EQ(ReadPool([](auto& p) { return p.allowedRunning; }), 32);
}

TEST_F(ASyncLoad, StoppingServesTheWorkersCallsAndLeavesOnlyTheExtraWorker) {
  TestASyncLoadPool pool(2);
  // Regular workers run below normal priority; the extra worker runs at normal.
  EXPECT_EQ(platform::GetThreadPriority(ASyncLoadPool.workers[0].thread.handle),
            platform::THREAD_PRIORITY_BELOW_NORMAL);
  EXPECT_EQ(platform::GetThreadPriority(ASyncLoadPool.workers[ASyncLoadExtraWorker].thread.handle),
            platform::THREAD_PRIORITY_NORMAL);
  std::atomic<int> result{0};
  // The body parks its worker on a call to the main thread. The test waits until callCount is 1,
  // so the stop must serve that call (result 5) before the regular workers can end.
  std::function<void()> load = [&] {
    TestMainThreadCall call([] { return 5; });
    result = CallOnMainThread(&call);
  };
  QueueBody(&load);
  ASSERT_TRUE(WaitUntil([] { return ReadPool([](auto& p) { return p.callCount; }) == 1; }));
  EXPECT_EQ(StopASyncLoadThreads(), 0);
  EXPECT_EQ(result, 5);
  EXPECT_EQ(GetASyncLoadRequestCount(), 0);
  // After the stop, every regular worker has ended and its handle is cleared. The extra worker's
  // thread remains, asleep, and runningCount and closing are back to 0.
  ReadPool([](auto& p) {
    for (int i = 0; i < ASyncLoadRegularWorkers; ++i) {
      EXPECT_EQ(p.workers[i].ended, 1) << i;
      EXPECT_EQ(p.workers[i].thread.handle, nullptr) << i;
    }
    EXPECT_NE(p.workers[ASyncLoadExtraWorker].thread.handle, nullptr);
    EXPECT_EQ(p.workers[ASyncLoadExtraWorker].sleeping, 1);
    EXPECT_EQ(p.runningCount, 0);
    EXPECT_EQ(p.closing, 0);
    return 0;
  });
}

// Each round makes the lock again while the last round's workers have just
// left it: a stop returns only once every worker that used it is done with it,
// the extra worker too, which may still run a request the main thread stopped
// waiting for. Under ThreadSanitizer a leave still reading the lock's words
// when it is made again shows as a race.
TEST_F(ASyncLoad, StoppingWaitsUntilEveryWorkerIsDoneWithTheLockBeforeItIsMadeAgain) {
  // With the pump returning -1, RunASyncLoadNow returns at once and leaves late running on the
  // extra worker.
  pump_test::SetPumpHook([] { return -1; });  // a run-now wait ends at once
  // Served on the main thread: 1 once the stop has closed every regular worker.
  TestMainThreadCall allRegularClosed([] {
    // Returns 0 while any regular worker's thread handle is still set, so late keeps asking until
    // the stop has closed them all.
    return ReadPool([](auto& p) {
      for (int i = 0; i < ASyncLoadRegularWorkers; ++i) {
        if (p.workers[i].thread.handle != nullptr) return 0;
      }
      return 1;
    });
  });
  // Four rounds, each building and tearing down the pool and its lock.
  for (int round = 0; round < 4; ++round) {
    TestASyncLoadPool pool(1);
    std::atomic<int> ran{0};
    std::function<void()> load = [&] { ran += 1; };
    // Eight trivial bodies, drained before the round goes on, so every one must have run (checked
    // as ran == 8).
    for (int i = 0; i < 8; ++i) QueueBody(&load);
    ASSERT_TRUE(ServeUntil(NoRequestsLeft)) << round;
    // The one regular worker allowed to run is kept busy, so that the next
    // request goes to the extra worker.
    std::atomic<bool> blocking{false};
    std::atomic<bool> release{false};
    std::function<void()> blocker = [&] {
      blocking = true;
      WaitForFlag(release);
    };
    QueueBody(&blocker);
    ASSERT_TRUE(WaitForFlag(blocking)) << round;
    // Parked on a call between rounds, so the stop can wake the regular
    // workers; ends only once the stop has closed them all.
    std::atomic<bool> sawAllClosed{false};
    std::function<void()> late = [&] {
      while (CallOnMainThread(&allRegularClosed) == 0) {
      }
      sawAllClosed = true;
    };
    // Returns 0 even though the pump ended the wait at once; late is still running.
    EXPECT_EQ(RunASyncLoadNow(QueueBody(&late)), 0);
    // Lets the blocker finish, so the stop can close the one regular worker.
    release = true;
    EXPECT_EQ(StopASyncLoadThreads(), 0);
    // The stop returned only after late saw every regular worker closed, so it waited for the
    // extra worker too.
    EXPECT_TRUE(sawAllClosed) << round;
    EXPECT_EQ(ran, 8) << round;
    ASSERT_EQ(ReadPool([](auto& p) {
                return p.runNowFlag == 0 && p.workers[ASyncLoadExtraWorker].sleeping == 1 &&
                       p.requestCount == 0;
              }),
              true)
        << round;
  }
}

TEST_F(ASyncLoad, OneWorkerRunsTheOldestFirstAndTheLaterEntryOnEqualStamps) {
  TestASyncLoadPool pool;
  // Frozen, so the three bodies queued after the 5 ms advance share one time stamp, while a's is
  // older.
  platform::TestClockFreeze();
  std::mutex lock;
  std::string order;
  std::atomic<int> running{0};
  std::atomic<int> mostAtOnce{0};
  std::function<void()> bodies[4];
  for (int i = 0; i < 4; ++i) {
    // Each body captures its own letter by value; the shared order string is guarded by lock.
    bodies[i] = [&, name = static_cast<char>('a' + i)] {
      const int now = ++running;
      mostAtOnce = std::max(mostAtOnce.load(), now);
      {
        std::lock_guard<std::mutex> hold(lock);
        order += name;
      }
      // The sleep widens the window, so any overlap between bodies would show up in mostAtOnce.
      ThreadSleepMs(2);
      --running;
    };
  }
  QueueBody(&bodies[0]);
  platform::TestClockAdvance(5);
  QueueBody(&bodies[1]);
  QueueBody(&bodies[2]);
  QueueBody(&bodies[3]);
  // All four bodies are queued before the single worker starts. It takes a first (oldest stamp)
  // and then, among the equal stamps, the later entry first, which gives d, c, b.
  TestASyncLoadPool::Start(1);
  ASSERT_TRUE(ServeUntil(NoRequestsLeft));
  EXPECT_EQ(order, "adcb");
  // A value of 1 confirms that no two bodies ran at the same time.
  EXPECT_EQ(mostAtOnce, 1);
}

TEST_F(ASyncLoad, EntriesAreReusedAfterTheLastOneIsRemoved) {
  TestASyncLoadPool pool;  // no workers: requests stay queued
  std::function<void()> nothing = [] {};
  auto tableLength = [] { return ReadPool([](auto& p) { return p.tableLength; }); };
  // With no workers, entries are handed out from 0.
  EXPECT_EQ(QueueBody(&nothing), 0);
  EXPECT_EQ(QueueBody(&nothing), 1);
  EXPECT_EQ(DeleteASyncLoadRequest(0, 1), 0);
  // Deleting entry 0 leaves the length at 2, because entry 1 is still in use.
  EXPECT_EQ(tableLength(), 2);
  // A deleted entry, a negative index and an index at ASyncLoadTableSize are all refused with -1.
  EXPECT_EQ(DeleteASyncLoadRequest(0, 1), -1);
  EXPECT_EQ(DeleteASyncLoadRequest(-1, 0), -1);
  EXPECT_EQ(DeleteASyncLoadRequest(ASyncLoadTableSize, 0), -1);
  EXPECT_EQ(DeleteASyncLoadRequest(1, 0), 0);
  // Deleting the last entry in use shrinks the table to 0, so the next request reuses entry 0.
  EXPECT_EQ(tableLength(), 0);
  EXPECT_EQ(QueueBody(&nothing), 0);
  EXPECT_EQ(DeleteASyncLoadRequest(0, 1), 0);
  EXPECT_EQ(GetASyncLoadRequestCount(), 0);
}

using ASyncLoadDeathTest = ASyncLoad;

// 32,768 waiting requests fill the table: with the last entry in use a
// request takes the first free one, and one more ends the process.
TEST_F(ASyncLoadDeathTest, AFullTableEndsTheProcessWithItsLogLine) {
  TestASyncLoadPool pool;  // no workers: requests stay queued
  std::function<void()> nothing = [] {};
  // Fills entries 0 through ASyncLoadTableSize - 1, each queue returning the next index.
  for (int i = 0; i < ASyncLoadTableSize; ++i) ASSERT_EQ(QueueBody(&nothing), i);
  EXPECT_EQ(DeleteASyncLoadRequest(5, 1), 0);
  // With the last entry in use, the freed entry 5 is taken again.
  EXPECT_EQ(QueueBody(&nothing), 5);
  // The line is the last thing the process writes.
  EXPECT_EXIT(QueueBody(&nothing), ::testing::ExitedWithCode(255),
              "非同期読み込みデータの数が許容量を越えました終了します\n$");
  // The exit happened in the death test's child; this process still holds the full table, so it
  // deletes every entry to satisfy the fixture's allocation check.
  for (int i = 0; i < ASyncLoadTableSize; ++i) ASSERT_EQ(DeleteASyncLoadRequest(i, 1), 0);
  ReadPool([](auto& p) {
    EXPECT_EQ(p.tableLength, 0);
    EXPECT_EQ(p.requestCount, 0);
    EXPECT_EQ(p.pendingCount, 0);
    return 0;
  });
}

// After the first worker whose call was served is resumed, one more worker is
// woken while there is room: a worker asleep in the middle of the oldest
// request before any idle one.
TEST_F(ASyncLoad, AfterAServedWorkerResumesTheOldestRequestsWorkerIsWokenToo) {
  struct Case {
    int allowed;
    std::vector<int> woken;
  };
  // Workers 3 and 4 are parked on a newer request (stamp 10) and worker 6 on an older one (stamp
  // 5). With room for 3, worker 3 resumes and then 6, whose request is older than 4's. With room
  // for 1, only worker 3 resumes.
  for (const Case& c : {Case{3, {3, 6}}, Case{1, {3}}}) {
    TestASyncLoadPool pool(c.allowed);
    ASyncLoadRequest newer{};
    newer.timeStamp = 10;
    ASyncLoadRequest older{};
    older.timeStamp = 5;
    // Held throughout (the lock is recursive), so that the resumed workers
    // run only once their made-up requests are gone again.
    CsHold hold(&ASyncLoadPool.lock, __FILE__, __LINE__);
    // Fakes a worker caught in the middle of a request and parked on a served call, and counts it
    // in the pool's parkedCount.
    auto park = [](int index, ASyncLoadRequest* request) {
      ASyncLoadWorker& worker = ASyncLoadPool.workers[index];
      worker.busy = 1;
      worker.current = request;
      worker.parkedWithCall = 1;
      ASyncLoadPool.parkedCount += 1;
    };
    park(3, &newer);
    park(4, &newer);
    park(6, &older);
    EXPECT_EQ(WakeASyncLoadWorker(0), 0);
    std::vector<int> woken;
    for (int i = 0; i < ASyncLoadWorkerTotal; ++i) {
      if (ASyncLoadPool.workers[i].sleeping == 0) woken.push_back(i);
    }
    EXPECT_EQ(woken, c.woken) << c.allowed;
    // Each woken worker counts as running and stops counting as parked.
    EXPECT_EQ(ASyncLoadPool.runningCount, static_cast<int>(c.woken.size()));
    EXPECT_EQ(ASyncLoadPool.parkedCount, 3 - static_cast<int>(c.woken.size()));
    // The fakes are undone while hold still has the lock, so the woken workers find no made-up
    // request.
    for (int index : {3, 4, 6}) {
      ASyncLoadWorker& worker = ASyncLoadPool.workers[index];
      worker.busy = 0;
      worker.current = nullptr;
      worker.parkedWithCall = 0;
    }
    ASyncLoadPool.parkedCount = 0;
  }
}

TEST_F(ASyncLoad, CancellingRemovesAQueuedRequestButNotARunningOne) {
  // One worker: first occupies it, so second has to wait in the table.
  TestASyncLoadPool pool(1);
  std::atomic<bool> started{false};
  std::atomic<bool> gate{false};
  std::atomic<int> firstRuns{0};
  std::atomic<int> secondRuns{0};
  std::atomic<int> callResult{0};
  std::atomic<int> calledOnMain{-1};
  std::function<void()> first = [&] {
    ++firstRuns;
    started = true;
    WaitForFlag(gate);
    TestMainThreadCall call([&] {
      calledOnMain = IsMainThread();
      return 42;
    });
    callResult = CallOnMainThread(&call);
  };
  std::function<void()> second = [&] { ++secondRuns; };
  const int running = QueueBody(&first);
  ASSERT_TRUE(WaitForFlag(started));
  // The only worker is busy, so this one waits in the table.
  const int queued = QueueBody(&second);
  // A waiting request is deleted (0), a running one is refused with -2, and only the running one
  // still counts.
  EXPECT_EQ(DeleteASyncLoadRequest(queued, 1), 0);
  EXPECT_EQ(DeleteASyncLoadRequest(running, 1), -2);
  EXPECT_EQ(GetASyncLoadRequestCount(), 1);

  // Run-now on the running request waits for its worker (serving its call)
  // instead of running it a second time.
  gate = true;
  // Run-now on a running request returns once its worker is done, serving the worker's call during
  // the wait; calledOnMain 1 shows the call ran on the main thread.
  EXPECT_EQ(RunASyncLoadNow(running), 0);
  EXPECT_EQ(GetASyncLoadRequestCount(), 0);
  EXPECT_EQ(firstRuns, 1);
  // The deleted request never ran.
  EXPECT_EQ(secondRuns, 0);
  EXPECT_EQ(callResult, 42);
  EXPECT_EQ(calledOnMain, 1);
}

TEST_F(ASyncLoad, RunNowHandsAQueuedRequestToTheExtraWorkerAndPumpsMeanwhile) {
  TestASyncLoadPool pool(1);
  std::atomic<bool> blockerStarted{false};
  std::atomic<bool> release{false};
  std::function<void()> blocker = [&] {
    blockerStarted = true;
    WaitForFlag(release);
  };
  // The blocker occupies the only regular worker, so urgent stays queued until run-now takes it.
  QueueBody(&blocker);
  ASSERT_TRUE(WaitForFlag(blockerStarted));

  std::atomic<int> ranOn{0};
  std::atomic<int> callResult{0};
  std::function<void()> urgent = [&] {
    ranOn = GetCurrentLibraryThreadId();
    TestMainThreadCall call([] { return IsMainThread() + 6; });
    callResult = CallOnMainThread(&call);
  };
  const int index = QueueBody(&urgent);
  EXPECT_EQ(RunASyncLoadNow(index), 0);
  // urgent ran on the extra worker. Its call returned IsMainThread() + 6 = 7, so it was served on
  // the main thread while run-now pumped.
  EXPECT_EQ(ranOn, ReadPool([](auto& p) {
              return static_cast<int>(p.workers[ASyncLoadExtraWorker].thread.threadId);
            }));
  EXPECT_EQ(callResult, 7);
  EXPECT_GE(pump_test::PumpCount(), 1);
  // The one request left is the blocker.
  EXPECT_EQ(GetASyncLoadRequestCount(), 1);  // the blocker still runs
  // The finished entry is gone, so a second run-now returns -1.
  EXPECT_EQ(RunASyncLoadNow(index), -1);

  // A pump that reports the end leaves the wait; the request still finishes.
  std::atomic<bool> slowRelease{false};
  std::atomic<bool> slowDone{false};
  std::function<void()> slow = [&] {
    WaitForFlag(slowRelease);
    slowDone = true;
  };
  // From here on, every pump reports the end, so run-now returns 0 before slow has finished.
  pump_test::SetPumpHook([] { return -1; });
  EXPECT_EQ(RunASyncLoadNow(QueueBody(&slow)), 0);
  EXPECT_FALSE(slowDone);
  slowRelease = true;
  release = true;
  // Both bodies are released and then drained, so the fixture's allocation check passes.
  ASSERT_TRUE(ServeUntil(NoRequestsLeft));
  EXPECT_TRUE(slowDone);
}

TEST_F(ASyncLoad, ServingRunsQueuedCallsForAboutTwoMilliseconds) {
  // Three workers each park on one call, and each call advances the frozen clock by 2 ms.
  TestASyncLoadPool pool(3);
  platform::TestClockFreeze();
  std::atomic<int> results[3] = {};
  std::function<void()> bodies[3];
  for (int i = 0; i < 3; ++i) {
    bodies[i] = [&, i] {
      TestMainThreadCall call([i] {
        platform::TestClockAdvance(2);
        return IsMainThread() * 10 + i;
      });
      results[i] = CallOnMainThread(&call);
    };
    QueueBody(&bodies[i]);
  }
  ASSERT_TRUE(WaitUntil([] { return ReadPool([](auto& p) { return p.callCount; }) == 3; }));
  // Every worker waiting on its call counts as parked.
  EXPECT_EQ(ReadPool([](auto& p) { return p.parkedCount; }), 3);
  // The first serve runs two calls (clock at 2 after the first, 4 after the second) and leaves
  // one.
  EXPECT_EQ(ServeMainThreadCalls(), 0);
  EXPECT_EQ(ReadPool([](auto& p) { return p.callCount; }), 1);
  EXPECT_EQ(ServeMainThreadCalls(), 0);
  EXPECT_EQ(ReadPool([](auto& p) { return p.callCount; }), 0);
  ASSERT_TRUE(ServeUntil(NoRequestsLeft));
  // Each result is 10 + i, so every call ran on the main thread (IsMainThread() is 1).
  EXPECT_EQ(results[0], 10);
  EXPECT_EQ(results[1], 11);
  EXPECT_EQ(results[2], 12);
  EXPECT_EQ(ReadPool([](auto& p) { return p.parkedCount; }), 0);
}

// What the scripted object creation saw.
struct CreationSeen {
  // -1 until a creation has run, then IsMainThread() as seen by ScriptedCoCreateInstance.
  int onMainThread = -1;
  platform::CLSID classId{};
  platform::IID interfaceId{};
  platform::DWORD context = 0;
  platform::IUnknown* outer = nullptr;
};
CreationSeen creationSeen;
// Only its address is used, as the object every scripted creation hands back.
int createdObject = 0;

// Put into gApiTable in place of the platform entry. It records the thread and arguments, always
// hands back createdObject, and returns E_FAIL when classId.Data1 is 0xBAD.
platform::HRESULT ScriptedCoCreateInstance(platform::REFCLSID classId, platform::IUnknown* outer,
                                           platform::DWORD context,
                                           platform::REFIID interfaceId, void** object) {
  creationSeen = {IsMainThread(), classId, interfaceId, context, outer};
  *object = &createdObject;
  return classId.Data1 == 0xBAD ? platform::E_FAIL : platform::S_OK;
}

// Compares GUIDs byte for byte.
bool SameId(const platform::GUID& a, const platform::GUID& b) {
  return std::memcmp(&a, &b, sizeof(a)) == 0;
}

TEST_F(ASyncLoad, ObjectsAskedForByAWorkerAreMadeOnTheMainThread) {
  // Saved, so the end of the test can put the platform entry back.
  const platform::FARPROC saved = gApiTable.CoCreateInstance;
  gApiTable.CoCreateInstance = reinterpret_cast<platform::FARPROC>(&ScriptedCoCreateInstance);
  TestASyncLoadPool pool(1);
  const platform::CLSID classId{0xBAD, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  const platform::IID interfaceId{0x77, 11, 12, {13, 14, 15, 16, 17, 18, 19, 20}};
  // The outer pointer is only recorded and compared, never called.
  auto* const outer = reinterpret_cast<platform::IUnknown*>(&pool);

  void* object = nullptr;
  // Asked from the main thread with 0 as the last argument, creation runs there; E_FAIL is passed
  // through, and object is still set.
  EXPECT_EQ(CoCreateInstanceOnMainThread(classId, nullptr, platform::CLSCTX_ALL, interfaceId,
                                         &object, 0),
            platform::E_FAIL);
  EXPECT_EQ(object, &createdObject);
  EXPECT_EQ(creationSeen.onMainThread, 1);

  creationSeen = {};
  void* workerObject = nullptr;
  std::atomic<platform::HRESULT> workerResult{1};
  std::function<void()> load = [&] {
    // The caller's ids go out of scope at once: the call works on copies.
    platform::CLSID localClass = classId;
    // A Data1 other than 0xBAD makes the creation succeed, and the recorded class shows the
    // worker's own value arrived.
    localClass.Data1 = 0x600D;
    platform::IID localInterface = interfaceId;
    workerResult = CoCreateInstanceOnMainThread(localClass, outer, platform::CLSCTX_INPROC_SERVER,
                                                localInterface, &workerObject, 1);
  };
  QueueBody(&load);
  ASSERT_TRUE(ServeUntil(NoRequestsLeft));
  EXPECT_EQ(workerResult, platform::S_OK);
  EXPECT_EQ(workerObject, &createdObject);
  EXPECT_EQ(creationSeen.onMainThread, 1);
  EXPECT_EQ(creationSeen.classId.Data1, 0x600Du);
  EXPECT_TRUE(SameId(creationSeen.interfaceId, interfaceId));
  EXPECT_EQ(creationSeen.context, platform::CLSCTX_INPROC_SERVER);
  EXPECT_EQ(creationSeen.outer, outer);

  // With 1 as the last argument, a thread that is neither the main thread nor a worker gets -1,
  // and nothing is created.
  std::thread notAWorker([&] {
    void* none = nullptr;
    EXPECT_EQ(CoCreateInstanceOnMainThread(classId, nullptr, platform::CLSCTX_ALL, interfaceId,
                                           &none, 1),
              -1);
  });
  notAWorker.join();

  // Without the platform's entry every class is unknown.
  gApiTable.CoCreateInstance = nullptr;
  // With the table entry cleared, creation returns REGDB_E_CLASSNOTREG.
  EXPECT_EQ(CoCreateInstanceOnMainThread(classId, nullptr, platform::CLSCTX_ALL, interfaceId,
                                         &object, 0),
            platform::REGDB_E_CLASSNOTREG);
  gApiTable.CoCreateInstance = saved;
}

// The handle type number these tests register and unregister.
constexpr int kLoadType = 28;

class ASyncHandleLoads : public ASyncLoad {
 protected:
  void SetUp() override {
    ASyncLoad::SetUp();
    // Registers the type with header-only data, so the handles carry nothing but their
    // HandleHeader.
    ASSERT_EQ(RegisterHandleType(kLoadType, sizeof(HandleHeader), 16384, nullptr, nullptr,
                                 nullptr, u"LoadTest"),
              0);
  }
  void TearDown() override {
    // Unregistered before the base TearDown, so its storage is released before the allocation
    // count is compared.
    UnregisterHandleType(kLoadType);
    ASyncLoad::TearDown();
  }
  // The handle's header, or null once the handle has been freed (the stress test checks for that).
  static HandleHeader* Header(TypedHandle handle) { return LookupHandleData(handle); }
};

TEST_F(ASyncHandleLoads, AQueuedLoadIsOnTheHandlesAccountHoweverTheHandleWasMade) {
  std::function<void()> nothing = [] {};
  // Queueing fails without a pool: neither handle is left waiting on a load.
  for (int asynchronous : {0, 1}) {
    const TypedHandle handle = AllocHandle(kLoadType, asynchronous, -1);
    EXPECT_EQ(QueueHandleBody(handle, &nothing), -1);
    EXPECT_EQ(GetHandleASyncState(handle), 0) << asynchronous;
    EXPECT_EQ(FreeHandle(handle, 0, nullptr), 0);
  }
  // An invalid handle is refused with -1.
  EXPECT_EQ(QueueHandleBody(-1, &nothing), -1);

  TestASyncLoadPool pool;
  const TypedHandle plain = AllocHandle(kLoadType, 0, -1);
  const TypedHandle madeLoading = AllocHandle(kLoadType, 1, -1);
  // With a pool but no workers, each queue raises the header's asyncLoadCount to 1 and records its
  // table entry, 0 and then 1.
  ASSERT_EQ(QueueHandleBody(plain, &nothing), 0);
  ASSERT_EQ(QueueHandleBody(madeLoading, &nothing), 0);
  EXPECT_EQ(Header(plain)->asyncLoadCount, 1);
  EXPECT_EQ(Header(plain)->asyncRequestIndex, 0);
  EXPECT_EQ(Header(madeLoading)->asyncLoadCount, 1);
  EXPECT_EQ(Header(madeLoading)->asyncRequestIndex, 1);
  // One worker drains both, and both handles' state returns to 0.
  TestASyncLoadPool::Start(1);
  ASSERT_TRUE(ServeUntil(NoRequestsLeft));
  EXPECT_EQ(GetHandleASyncState(plain), 0);
  EXPECT_EQ(GetHandleASyncState(madeLoading), 0);
}

TEST_F(ASyncHandleLoads, TenThousandRequestsOverAllWorkersLeaveEveryCountAtZero) {
  constexpr int kRequests = 10000;
  // Every regular worker is allowed to run, so 10000 loads spread across threads.
  TestASyncLoadPool pool(ASyncLoadRegularWorkers);
  std::vector<std::atomic<int>> runs(kRequests);
  std::vector<std::function<void()>> bodies(kRequests);
  std::vector<TypedHandle> handles(kRequests);
  std::mutex threadsLock;
  std::set<int> threads;
  for (int i = 0; i < kRequests; ++i) {
    bodies[i] = [&, i] {
      runs[i] += 1;
      {
        std::lock_guard<std::mutex> hold(threadsLock);
        threads.insert(GetCurrentLibraryThreadId());
      }
      // Every fifth body asks the main thread for its own index; -1 would mean the call ran
      // elsewhere.
      if (i % 5 == 0) {
        TestMainThreadCall call([i] { return IsMainThread() == 1 ? i : -1; });
        EXPECT_EQ(CallOnMainThread(&call), i);
      }
    };
  }
  // Handles freed early may have lost their load before it ran, so their run count may be 0.
  std::vector<bool> deletedEarly(kRequests, false);
  for (int i = 0; i < kRequests; ++i) {
    handles[i] = AllocHandle(kLoadType, 0, -1);
    ASSERT_EQ(QueueHandleBody(handles[i], &bodies[i]), 0);
    // Now and then delete a handle whose load may still wait, run or be done,
    // or need one at once, as the library's lookups do.
    if (i % 10 == 3) {
      // Frees the handle from three queues earlier.
      ASSERT_EQ(FreeHandle(handles[i - 3], 0, nullptr), 0);
      deletedEarly[i - 3] = true;
    }
    if (i % 13 == 5) {
      // Runs the load of the handle from five queues earlier at once, but only if that handle
      // still exists and its load is still pending (state 1).
      HandleHeader* header = Header(handles[i - 5]);
      if (header != nullptr && GetHandleASyncState(handles[i - 5]) == 1) {
        RunASyncLoadNow(header->asyncRequestIndex);
      }
    }
    // Serves calls from time to time, so parked workers do not pile up during queueing.
    if (i % 100 == 0) ServeMainThreadCalls();
  }
  ASSERT_TRUE(ServeUntil(NoRequestsLeft));
  for (int i = 0; i < kRequests; ++i) {
    // No load ever runs twice, and every handle that was kept runs exactly once and ends with
    // state 0.
    ASSERT_LE(runs[i], 1) << i;
    if (deletedEarly[i]) continue;
    ASSERT_EQ(runs[i], 1) << i;
    ASSERT_EQ(GetHandleASyncState(handles[i]), 0) << i;
    ASSERT_EQ(FreeHandle(handles[i], 0, nullptr), 0);
  }
  // A worker parked on a call has another one carry on.
  EXPECT_GT(threads.size(), 1u);
  // After the stop, every pool counter and every worker's busy and waiting flags must be back at
  // zero.
  EXPECT_EQ(StopASyncLoadThreads(), 0);
  ReadPool([](auto& p) {
    EXPECT_EQ(p.requestCount, 0);
    EXPECT_EQ(p.tableLength, 0);
    EXPECT_EQ(p.pendingCount, 0);
    EXPECT_EQ(p.runningCount, 0);
    EXPECT_EQ(p.callCount, 0);
    EXPECT_EQ(p.parkedCount, 0);
    for (int w = 0; w < ASyncLoadWorkerTotal; ++w) {
      EXPECT_EQ(p.workers[w].busy, 0) << w;
      EXPECT_EQ(p.workers[w].waitingForMain, 0) << w;
    }
    return 0;
  });
  // Every handle of the type has been freed.
  EXPECT_EQ(HandleTypeTable[kLoadType].count, 0);
}

}  // namespace
