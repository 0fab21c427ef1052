/*
 * Exercises the handle table: a handle packs a slot in its low bits, an 8-bit check number from
 * bit 18 and its type from bit 26, and LookupHandleData yields a handle's data only while all
 * three match a live entry. The fixture registers type 30 with 16 slots, an init routine that sets
 * value to 77 and a delete routine that keeps a handle whose keep is set. Every test must free
 * what it makes: teardown unregisters the type and requires the tracked allocation count to be
 * back where it started. Later tests drive deferred deletion and asynchronous loads through a test
 * load pool, with main-thread calls served only on the main thread.
 */
#include "Handle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "Memory.h"
#include "platform/TestClock.h"
#include "tests/doubles/LogDouble.h"
#include "tests/support/AsyncPool.h"

namespace {

// Type 29 stays unregistered and serves as the foreign type.
constexpr int kType = 30;
constexpr int kSlots = 16;

// The header comes first so the table's header pointer can be read as this struct.
struct TestData {
  HandleHeader header;
  int keep;  // the delete routine keeps the handle while set
  int value;
};

// Reset in SetUp so each test counts only its own routine calls.
int initCalls = 0;
int deleteCalls = 0;

int CountInit(HandleHeader* data) {
  ++initCalls;
  reinterpret_cast<TestData*>(data)->value = 77;
  return 0;
}

// A nonzero result keeps the handle alive, as the deletion-watch test shows.
int DeleteUnlessKept(HandleHeader* data) {
  ++deleteCalls;
  return reinterpret_cast<TestData*>(data)->keep != 0 ? 1 : 0;
}

TestData* DataOf(TypedHandle handle) {
  return reinterpret_cast<TestData*>(LookupHandleData(handle));
}

int SlotOf(TypedHandle handle) { return handle & HandleSlotBits; }
// Eight bits from bit 18, between the slot bits and the type bits at 26.
int CheckOf(TypedHandle handle) { return (handle >> 18) & 0xFF; }

class Handles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Taken before registering, so the table the registration allocates must be released by
    // teardown's unregister.
    allocationsBefore_ = GetTrackedAllocCount();
    ClearLoggedTexts();
    initCalls = 0;
    deleteCalls = 0;
    Register(kSlots);
  }
  void TearDown() override {
    UnregisterHandleType(kType);
    EXPECT_EQ(GetTrackedAllocCount(), allocationsBefore_);
  }
  // A newly registered type that starts its check numbers afresh.
  static void Register(int maxCount) {
    // Unregistering first lets a test re-register with another maximum, since a second
    // registration of a live type is refused.
    UnregisterHandleType(kType);
    // Re-registering keeps the check numbers running, so they are reset here to give each test a
    // first check of 1.
    HandleTypeTable[kType].nextCheck = 0;
    ASSERT_EQ(RegisterHandleType(kType, sizeof(TestData), maxCount, CountInit, DeleteUnlessKept,
                                 nullptr, u"TestType"),
              0);
  }
  static std::vector<TypedHandle> Make(int count) {
    std::vector<TypedHandle> made;
    for (int i = 0; i < count; ++i) made.push_back(AllocHandle(kType, 0, -1));
    return made;
  }
  static const HandleTypeRecord& Record() { return HandleTypeTable[kType]; }

 private:
  int allocationsBefore_ = 0;
};

TEST_F(Handles, FirstHandleHasSlotZeroAndCheckOne) {
  const TypedHandle handle = AllocHandle(kType, 0, -1);
  // Slot 0, check 1, type 30: 1 << 18 | 30 << 26.
  EXPECT_EQ(handle, 1 << 18 | kType << 26);
  TestData* data = DataOf(handle);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->header.check, 1);
  EXPECT_EQ(data->header.handle, handle);
  EXPECT_EQ(data->header.dataSize, static_cast<int>(sizeof(TestData)));
  EXPECT_EQ(data->header.asyncLoadCount, 0);
  // -1 means no asynchronous request is attached.
  EXPECT_EQ(data->header.asyncRequestIndex, -1);
  EXPECT_EQ(data->value, 77);
  EXPECT_EQ(initCalls, 1);
  // A second registration of the type is refused.
  EXPECT_EQ(RegisterHandleType(kType, sizeof(TestData), 4, nullptr, nullptr, nullptr, u"x"), -1);
}

TEST_F(Handles, CheckNumbersWrapToZeroAtTheTwoHundredFiftyFifthCreation) {
  const TypedHandle first = AllocHandle(kType, 0, -1);
  FreeHandle(first, 0, nullptr);
  // Checks 2 to 254 go to 253 handles, each freed so slot 0 is reused every time.
  for (int i = 2; i <= 254; ++i) FreeHandle(AllocHandle(kType, 0, -1), 0, nullptr);
  const TypedHandle wrapped = AllocHandle(kType, 0, -1);
  // After 254 the check number comes back to 0, so checks cycle through 255 values.
  EXPECT_EQ(CheckOf(wrapped), 0);
  EXPECT_EQ(SlotOf(wrapped), 0);
  // The first handle's check 1 no longer matches slot 0's check 0.
  EXPECT_EQ(DataOf(first), nullptr);
  FreeHandle(wrapped, 0, nullptr);
  // A handle from before the wrap is valid again only once its check number comes back.
  const TypedHandle again = AllocHandle(kType, 0, -1);
  // The next creation takes check 1 in slot 0 again, which is exactly the first handle's value.
  EXPECT_EQ(again, first);
  EXPECT_NE(DataOf(first), nullptr);
}

TEST_F(Handles, SlotsGoPastTheHighestThenBelowTheLowestThenIntoTheFirstGap) {
  std::vector<TypedHandle> made = Make(3);
  FreeHandle(made[1], 0, nullptr);
  // Slots 0 to 2 in use with a gap at 1: the new handle goes past the highest, to 3, not into the
  // gap.
  EXPECT_EQ(SlotOf(AllocHandle(kType, 0, -1)), 3);
  DeleteHandlesOfType(kType, nullptr);

  made = Make(kSlots);
  for (int i = 0; i < kSlots; ++i) EXPECT_EQ(SlotOf(made[i]), i);
  FreeHandle(made[5], 0, nullptr);
  made[5] = AllocHandle(kType, 0, -1);
  // With every slot filled, freeing slot 5 leaves it the only free slot, and the next handle takes
  // it.
  EXPECT_EQ(SlotOf(made[5]), 5);
  for (int i = 0; i < 10; ++i) FreeHandle(made[i], 0, nullptr);
  EXPECT_EQ(Record().lowestSlot, 10);
  EXPECT_EQ(Record().highestSlot, kSlots - 1);
  // Slots 0 to 9 freed, lowest 10: the next handle goes just below the lowest, to 9.
  EXPECT_EQ(SlotOf(AllocHandle(kType, 0, -1)), 9);
  // Lowest at 1: the slot below is found by the scan.
  DeleteHandlesOfType(kType, nullptr);
  made = Make(kSlots);
  FreeHandle(made[0], 0, nullptr);
  EXPECT_EQ(SlotOf(AllocHandle(kType, 0, -1)), 0);
}

TEST_F(Handles, AWantedHandleGivesItsSlotWhenFreeAndAlwaysItsCheckNumber) {
  const TypedHandle wanted = 200 << 18 | kType << 26 | 7;
  // The wanted value is taken whole: slot 7 and check 200.
  EXPECT_EQ(AllocHandle(kType, 0, wanted), wanted);
  // Slot 7 taken: the next slot past the highest, still with check 200.
  const TypedHandle other = AllocHandle(kType, 0, wanted);
  // The wanted slot 7 is taken, so the handle goes past the highest slot, to 8, while still
  // carrying check 200.
  EXPECT_EQ(SlotOf(other), 8);
  EXPECT_EQ(CheckOf(other), 200);
  // Wanted handles leave the running check numbers alone.
  EXPECT_EQ(CheckOf(AllocHandle(kType, 0, -1)), 1);
}

TEST_F(Handles, AFullTypeRefusesAndLogsWhy) {
  Make(kSlots);
  ClearLoggedTexts();
  EXPECT_EQ(AllocHandle(kType, 0, -1), -1);
  // The logged message names the type and its limit of 16.
  EXPECT_THAT(LoggedTexts(),
              ::testing::ElementsAre("TestTypeハンドルの数が限界数( 16 )に達していて新たなハンドル"
                                     "を作成できません\n"));
}

TEST_F(Handles, StaleAndForeignHandlesFail) {
  const TypedHandle handle = AllocHandle(kType, 0, -1);
  FreeHandle(handle, 0, nullptr);
  const TypedHandle reused = AllocHandle(kType, 0, -1);
  ASSERT_EQ(SlotOf(reused), SlotOf(handle));
  int watch = 0;
  // A freed handle whose slot now has a newer check, two negative values, slot 16 of a 16-slot
  // type and a handle of type 29.
  const TypedHandle bad[] = {handle,
                             -1,
                             -4,
                             reused + kSlots,  // slot past the type's maximum
                             (reused & ~HandleTypeBits) | 29 << 26};  // unregistered type
  for (TypedHandle h : bad) {
    EXPECT_EQ(LookupHandleData(h), nullptr) << h;
    EXPECT_EQ(FreeHandle(h, 0, nullptr), -1) << h;
    EXPECT_EQ(SetHandleDeleteWatch(h, &watch), -1) << h;
    EXPECT_EQ(GetHandleASyncState(h), -1) << h;
    EXPECT_EQ(BeginHandleASyncLoad(h, 0), -1) << h;
    EXPECT_EQ(ResizeHandleData(h, 100), -1) << h;
  }
  // None of the failed calls touched the live handle sharing the stale one's slot.
  EXPECT_NE(DataOf(reused), nullptr);
  EXPECT_EQ(AllocHandle(29, 0, -1), -1);
  EXPECT_EQ(DeleteHandlesOfType(29, nullptr), -1);
  EXPECT_EQ(UnregisterHandleType(29), -1);
}

TEST_F(Handles, DeletionSetsTheWatchAndADeleteRoutineCanKeepTheHandle) {
  const TypedHandle handle = AllocHandle(kType, 0, -1);
  // The watch starts at the handle's value so any change to it shows.
  int watch = handle;
  EXPECT_EQ(SetHandleDeleteWatch(handle, &watch), 0);
  DataOf(handle)->keep = 1;
  // The delete routine returned 1, so the free succeeds but the handle and watch stay as they
  // were.
  EXPECT_EQ(FreeHandle(handle, 0, nullptr), 0);
  EXPECT_EQ(deleteCalls, 1);
  EXPECT_EQ(watch, handle);
  ASSERT_NE(DataOf(handle), nullptr);
  DataOf(handle)->keep = 0;
  EXPECT_EQ(FreeHandle(handle, 0, nullptr), 0);
  // The real deletion writes -1 into the watch and leaves the type empty.
  EXPECT_EQ(watch, -1);
  EXPECT_EQ(DataOf(handle), nullptr);
  EXPECT_EQ(Record().count, 0);
}

TEST_F(Handles, DeferredDeletionWaitsForThePumpsPass) {
  // A pass stops after a few milliseconds; frozen, the clock lets a slow
  // machine finish it.
  struct FrozenClock {
    FrozenClock() { platform::TestClockFreeze(); }
    ~FrozenClock() { platform::TestClockRelease(); }
  } frozen;
  // One worker thread for the load queued below.
  TestASyncLoadPool pool(1);
  std::vector<TypedHandle> made = Make(3);
  EXPECT_EQ(FreeHandle(made[0], 1, nullptr), 0);
  int context = 0;
  // A non-null context also queues the deletion, so two are queued.
  EXPECT_EQ(FreeHandle(made[1], 0, &context), 0);
  // Queuing the same handle twice is refused.
  EXPECT_EQ(FreeHandle(made[0], 1, nullptr), -1);  // already queued
  EXPECT_EQ(Record().deferredCount, 2);
  EXPECT_NE(DataOf(made[0]), nullptr);
  // A handle with a pending load stays queued past the pass. Its load needs
  // the main thread, which only serves it when asked to.
  std::atomic<int> served{0};
  // The load blocks inside CallOnMainThread until the main thread serves it; served gets the
  // call's result of 1.
  std::function<void()> load = [&] {
    TestMainThreadCall call([] { return 1; });
    served = CallOnMainThread(&call);
  };
  ASSERT_EQ(QueueHandleBody(made[2], &load), 0);
  FreeHandle(made[2], 1, nullptr);

  // A pass run off the main thread is refused.
  std::thread worker([] { EXPECT_EQ(RunDeferredDeletes(0), -1); });
  worker.join();
  // One pass deletes the two idle handles but leaves made[2], whose load is still pending, and
  // serves no main-thread call.
  EXPECT_EQ(RunDeferredDeletes(0), 0);
  EXPECT_EQ(DataOf(made[0]), nullptr);
  EXPECT_EQ(DataOf(made[1]), nullptr);
  EXPECT_NE(DataOf(made[2]), nullptr);
  EXPECT_EQ(Record().deferredCount, 1);
  EXPECT_EQ(served, 0);

  // With all, passes repeat, serving main-thread calls, until the load has ended.
  EXPECT_EQ(RunDeferredDeletes(1), 0);
  EXPECT_EQ(served, 1);
  EXPECT_EQ(DataOf(made[2]), nullptr);
  EXPECT_EQ(Record().deferredCount, 0);
  // Waits until no load request is left before the pool goes.
  ASSERT_TRUE(WaitUntil([] { return GetASyncLoadRequestCount() == 0; }));
}

TEST_F(Handles, ReregisteringContinuesTheCheckNumbers) {
  std::vector<TypedHandle> made = Make(3);
  int watch = 0;
  SetHandleDeleteWatch(made[2], &watch);
  EXPECT_EQ(UnregisterHandleType(kType), 0);
  EXPECT_EQ(watch, -1);
  // Unregistering deletes all three handles through the delete routine and clears the watch.
  EXPECT_EQ(deleteCalls, 3);
  EXPECT_EQ(DataOf(made[0]), nullptr);
  EXPECT_EQ(UnregisterHandleType(kType), -1);
  ASSERT_EQ(RegisterHandleType(kType, sizeof(TestData), kSlots, nullptr, nullptr, nullptr,
                               u"TestType"),
            0);
  // Three handles used checks 1 to 3, and the new registration goes on with 4.
  EXPECT_EQ(CheckOf(AllocHandle(kType, 0, -1)), 4);
}

TEST_F(Handles, TenThousandHandlesInRandomOrderLeaveTheTypeEmpty) {
  // 16384 slots, so 10000 creations never reach the limit.
  Register(16384);
  // A fixed seed makes the random order the same on every run.
  std::mt19937 random(9);
  std::vector<TypedHandle> live;
  for (int i = 0; i < 10000; ++i) {
    live.push_back(AllocHandle(kType, 0, -1));
    ASSERT_NE(live.back(), -1);
    // Now and then delete a random live handle on the way.
    if (random() % 4 == 0) {
      const size_t pick = random() % live.size();
      ASSERT_EQ(FreeHandle(live[pick], 0, nullptr), 0);
      // Removed from the list too, so every handle left in live is still alive.
      live.erase(live.begin() + static_cast<long>(pick));
    }
  }
  // The remaining handles are freed in random order to exercise slot bookkeeping for any order.
  std::shuffle(live.begin(), live.end(), random);
  for (TypedHandle handle : live) {
    ASSERT_NE(DataOf(handle), nullptr);
    ASSERT_EQ(FreeHandle(handle, 0, nullptr), 0);
  }
  EXPECT_EQ(Record().count, 0);
  EXPECT_EQ(Record().lowestSlot, 0);
  EXPECT_EQ(Record().highestSlot, 0);
  // An empty live list links the head straight to the tail.
  EXPECT_EQ(Record().liveHead.next, &HandleTypeTable[kType].liveTail);
  // Every slot the handles reached (at most 10000 were live) is free again.
  for (int slot = 0; slot < 10000; ++slot) ASSERT_EQ(Record().slots[slot], nullptr);
}

// The largest tables are cleared only as far as handles go, so nothing past
// them is read as a handle's data.
TEST_F(Handles, SlotsFarBeyondTheUsedOnesAreFreeInALargeTable) {
  // One slot for every value the slot bits can hold.
  Register(HandleSlotBits + 1);
  // Slot 200000 with check 1, far past any slot yet used.
  const TypedHandle far = 1 << 18 | kType << 26 | 200000;
  EXPECT_EQ(DataOf(far), nullptr);
  EXPECT_EQ(AllocHandle(kType, 0, far), far);
  ASSERT_NE(DataOf(far), nullptr);
  EXPECT_EQ(DataOf(far)->value, 77);
  // Below and above the far handle every slot is free; the next goes past it.
  EXPECT_EQ(DataOf(1 << 18 | kType << 26 | 199999), nullptr);
  EXPECT_EQ(DataOf(1 << 18 | kType << 26 | 250000), nullptr);
  // The next handle goes past the highest used slot, to 200001.
  const TypedHandle next = AllocHandle(kType, 0, -1);
  EXPECT_EQ(SlotOf(next), 200001);
  // The very top slot, wanted with check 1.
  const TypedHandle last = HandleSlotBits | kType << 26 | 1 << 18;
  EXPECT_EQ(AllocHandle(kType, 0, last), last);
  EXPECT_NE(DataOf(last), nullptr);
  EXPECT_EQ(FreeHandle(far, 0, nullptr), 0);
  EXPECT_EQ(DataOf(far), nullptr);
  // The top slot is used: the next goes just below the lowest.
  EXPECT_EQ(SlotOf(AllocHandle(kType, 0, -1)), 200000);
}

TEST_F(Handles, TheFirstFreeSlotSearchGoesOnPastTheClearedSlots) {
  Register(1024);
  // Wanted handles with check 0 take slots 0 and 1023, the lowest and highest of 1024, so new
  // handles can only go into gaps.
  ASSERT_NE(AllocHandle(kType, 0, kType << 26 | 0), -1);
  ASSERT_NE(AllocHandle(kType, 0, kType << 26 | 1023), -1);
  // Slots 0 and 1023 used: each new handle takes the first free slot from 0.
  for (int slot = 1; slot < 700; ++slot) ASSERT_EQ(SlotOf(AllocHandle(kType, 0, -1)), slot);
  // The 700th creation still gets a live handle.
  EXPECT_NE(DataOf(AllocHandle(kType, 0, -1)), nullptr);
  // Deletes all handles so teardown's allocation check holds.
  DeleteHandlesOfType(kType, nullptr);
}

TEST_F(Handles, DeleteHandlesOfTypeSkipsWhatTheFilterKeeps) {
  std::vector<TypedHandle> made = Make(4);
  DataOf(made[1])->value = 1;
  DataOf(made[3])->value = 1;
  FreeHandle(made[3], 1, nullptr);
  // The filter returns 1 to keep a handle; made[3] is kept even though its deletion was queued.
  EXPECT_EQ(DeleteHandlesOfType(kType, [](HandleHeader* data) {
              return reinterpret_cast<TestData*>(data)->value == 1 ? 1 : 0;
            }),
            0);
  EXPECT_EQ(DataOf(made[0]), nullptr);
  EXPECT_NE(DataOf(made[1]), nullptr);
  EXPECT_EQ(DataOf(made[2]), nullptr);
  EXPECT_NE(DataOf(made[3]), nullptr);
  // Without a filter every handle goes, the queued one included, and the deferred count falls to
  // 0.
  EXPECT_EQ(DeleteHandlesOfType(kType, nullptr), 0);
  EXPECT_EQ(Record().count, 0);
  EXPECT_EQ(Record().deferredCount, 0);
}

TEST_F(Handles, LoadCountersCallTheEndRoutineAndTheDelayedDeletion) {
  // A start count of 1 makes the handle report one load in progress.
  const TypedHandle handle = AllocHandle(kType, 1, -1);
  EXPECT_EQ(GetHandleASyncState(handle), 1);
  EXPECT_EQ(DataOf(handle)->header.asyncRequestIndex, -1);
  // Adds a second load and records request index 12.
  EXPECT_EQ(BeginHandleASyncLoad(handle, 12), 0);
  EXPECT_EQ(DataOf(handle)->header.asyncLoadCount, 2);
  EXPECT_EQ(DataOf(handle)->header.asyncRequestIndex, 12);
  // Static so the captureless lambda, used as a plain routine pointer, can reach it.
  static int endedHandle = 0;
  DataOf(handle)->header.loadEndRoutine = [](int h, void* data) {
    endedHandle = h + *static_cast<int*>(data);
  };
  static int userData = 1000;
  DataOf(handle)->header.loadEndData = &userData;
  DataOf(handle)->header.deleteAfterLoad = 1;
  EXPECT_EQ(EndHandleASyncLoad(handle), 0);
  // The first end leaves one load, so the end routine has not run yet.
  EXPECT_EQ(endedHandle, 0);
  EXPECT_EQ(EndHandleASyncLoad(handle), 0);
  // The last end calls the routine with the handle and its data, handle + 1000, and then deletes
  // the handle because deleteAfterLoad is set.
  EXPECT_EQ(endedHandle, handle + 1000);
  EXPECT_EQ(DataOf(handle), nullptr);

  const TypedHandle idle = AllocHandle(kType, 0, -1);
  EXPECT_EQ(GetHandleASyncState(idle), 0);
  // Ending a load on a handle with none in progress is refused.
  EXPECT_EQ(EndHandleASyncLoad(idle), -1);
}

TEST_F(Handles, AwaitingALoadServesMainThreadCallsOnTheMainThreadOnly) {
  TestASyncLoadPool pool(1);
  const TypedHandle handle = AllocHandle(kType, 0, -1);
  std::atomic<int> calledOnMain{0};
  std::function<void()> load = [&] {
    TestMainThreadCall call([&] {
      calledOnMain = IsMainThread();
      return 0;
    });
    CallOnMainThread(&call);
  };
  ASSERT_EQ(QueueHandleBody(handle, &load), 0);
  // Waiting off the main thread is refused, so that thread never serves the load's call.
  std::thread worker([&] { EXPECT_EQ(AwaitHandleLoad(handle), -1); });
  worker.join();

  // On the main thread the wait serves the load's call until the load ends.
  EXPECT_EQ(AwaitHandleLoad(handle), 0);
  EXPECT_EQ(calledOnMain, 1);
  EXPECT_EQ(GetHandleASyncState(handle), 0);
  // A handle with no load returns at once, while -1 is refused.
  EXPECT_EQ(AwaitHandleLoad(handle), 0);
  EXPECT_EQ(AwaitHandleLoad(-1), -1);
  ASSERT_TRUE(WaitUntil([] { return GetASyncLoadRequestCount() == 0; }));
}

TEST_F(Handles, DeletingDuringALoadCancelsItOrWaitsForTheRunningOne) {
  TestASyncLoadPool pool;
  // A queued load is cancelled and the handle goes at once.
  std::atomic<int> queuedRuns{0};
  // No worker runs yet, so this load stays queued.
  std::function<void()> queuedLoad = [&] { ++queuedRuns; };
  const TypedHandle queued = AllocHandle(kType, 0, -1);
  ASSERT_EQ(QueueHandleBody(queued, &queuedLoad), 0);
  // Freeing cancels the queued load, deletes the handle at once and leaves no request behind.
  EXPECT_EQ(FreeHandle(queued, 0, nullptr), 0);
  EXPECT_EQ(DataOf(queued), nullptr);
  EXPECT_EQ(GetASyncLoadRequestCount(), 0);

  // A running load is waited for, with the main-thread calls served meanwhile.
  TestASyncLoadPool::Start(1);
  const TypedHandle running = AllocHandle(kType, 0, -1);
  std::atomic<bool> started{false};
  std::atomic<int> aliveDuringLoad{0};
  std::function<void()> runningLoad = [&] {
    started = true;
    TestMainThreadCall call([&] {
      aliveDuringLoad = DataOf(running) != nullptr ? 1 : 0;
      return 0;
    });
    CallOnMainThread(&call);
  };
  ASSERT_EQ(QueueHandleBody(running, &runningLoad), 0);
  // The load must have started before the free, so the free has to wait for it.
  ASSERT_TRUE(WaitUntil([&] { return started.load(); }));
  EXPECT_EQ(FreeHandle(running, 0, nullptr), 0);
  EXPECT_EQ(DataOf(running), nullptr);
  // The load's main-thread call, served while the free waited, still found the handle alive.
  EXPECT_EQ(aliveDuringLoad, 1);
  EXPECT_EQ(queuedRuns, 0);
  ASSERT_TRUE(WaitUntil([] { return GetASyncLoadRequestCount() == 0; }));
}

TEST_F(Handles, ResizedDataKeepsItsSlotAndItsListPlaces) {
  TestASyncLoadPool pool;  // the deferred pass runs on its main thread
  std::vector<TypedHandle> made = Make(3);
  FreeHandle(made[1], 1, nullptr);
  DataOf(made[1])->value = 5;
  // Resizing to the same size succeeds.
  EXPECT_EQ(ResizeHandleData(made[1], sizeof(TestData)), 0);
  // The larger size may move the data; the value survives and the header's dataSize still reads
  // the struct's size.
  EXPECT_EQ(ResizeHandleData(made[1], 100000), 0);
  TestData* moved = DataOf(made[1]);
  EXPECT_EQ(moved->value, 5);
  EXPECT_EQ(moved->header.dataSize, static_cast<int>(sizeof(TestData)));
  // A size smaller than the handle's data is refused.
  EXPECT_EQ(ResizeHandleData(made[1], 8), -1);
  // The live list, newest first, and the deferred list reach the moved data.
  std::vector<void*> live;
  // The walk stops at the tail sentinel, the only node whose next is null.
  for (HandleListNode* node = Record().liveHead.next; node->next != nullptr; node = node->next) {
    live.push_back(node->data);
  }
  EXPECT_THAT(live, ::testing::ElementsAre(DataOf(made[2]), moved, DataOf(made[0])));
  // The deferred list also reaches the moved data, so the pass below still deletes it.
  EXPECT_EQ(Record().deferredHead.next->data, moved);
  EXPECT_EQ(RunDeferredDeletes(0), 0);
  EXPECT_EQ(DataOf(made[1]), nullptr);
}

TEST(HandleLists, ChainNodesLinkAfterTheGivenNodeAndUnlinkFromTheirNeighbours) {
  ChainNode head{};
  ChainNode tail{};
  ChainNode a{};
  ChainNode b{};
  int owner = 0;
  ChainListInit(&head, &tail);
  EXPECT_EQ(head.next, &tail);
  EXPECT_EQ(tail.previous, &head);
  // Insert puts the new node right after the given one and stores its data pointer.
  ChainNodeInsert(&head, &a, &owner);
  ChainNodeInsert(&a, &b, nullptr);
  EXPECT_EQ(head.next, &a);
  EXPECT_EQ(a.next, &b);
  EXPECT_EQ(b.next, &tail);
  EXPECT_EQ(tail.previous, &b);
  EXPECT_EQ(a.data, &owner);
  ChainNodeUnlink(&a);
  EXPECT_EQ(head.next, &b);
  EXPECT_EQ(b.previous, &head);
  // Unlinking rewires only the neighbours; the node keeps its own links.
  EXPECT_EQ(a.next, &b);  // its own words stay

  HandleListNode listHead{};
  HandleListNode listTail{};
  HandleListNode node{};
  HandleListInit(&listHead, &listTail);
  // Init marks both sentinels with handle -1.
  EXPECT_EQ(listHead.handle, -1);
  EXPECT_EQ(listTail.handle, -1);
  HandleListInsert(&listHead, &node, 42, &owner);
  EXPECT_EQ(listHead.next, &node);
  EXPECT_EQ(listTail.previous, &node);
  EXPECT_EQ(node.handle, 42);
  HandleListRemove(&node);
  EXPECT_EQ(listHead.next, &listTail);
  // Unlike ChainNodeUnlink, removal also clears the node's own links.
  EXPECT_EQ(node.next, nullptr);
  EXPECT_EQ(node.previous, nullptr);
}

}  // namespace
