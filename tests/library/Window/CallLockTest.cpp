// The library call lock: re-entry by its owner and first-come order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Window/CallLock.h"
#include "Windows/ApiTable.h"

namespace {

int QueueLength() {
  CsHold hold(&LibraryCallLock.lock, __FILE__, __LINE__);
  return LibraryCallLock.queueLength;
}

// Waits (for real: other threads must reach the lock) until the queue holds n threads.
bool WaitForQueue(int length) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (QueueLength() != length) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class Arrivals {
 public:
  // A thread that takes the lock, notes its name and leaves.
  std::thread Start(const std::string& name) {
    return std::thread([this, name] {
      EnterLibraryCallLock();
      {
        std::lock_guard<std::mutex> hold(lock_);
        order_.push_back(name);
      }
      LeaveLibraryCallLock();
    });
  }
  // Starts the threads one by one, each once the one before is queued.
  std::vector<std::thread> QueueInTurn(std::initializer_list<const char*> names) {
    std::vector<std::thread> threads;
    for (const char* name : names) {
      threads.push_back(Start(name));
      if (!WaitForQueue(static_cast<int>(threads.size()))) break;
    }
    return threads;
  }
  std::vector<std::string> Order() {
    std::lock_guard<std::mutex> hold(lock_);
    return order_;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> order_;
};

TEST(LibraryCallLock, TheOwnerEntersAgainAndLeavesOnceForEachEntry) {
  EnterLibraryCallLock();
  EnterLibraryCallLock();
  EXPECT_EQ(LibraryCallLock.nestCount, 2);
  Arrivals arrivals;
  std::thread other = arrivals.Start("other");
  ASSERT_TRUE(WaitForQueue(1));
  LeaveLibraryCallLock();
  EXPECT_EQ(LibraryCallLock.owned, 1);
  EXPECT_EQ(QueueLength(), 1);
  EXPECT_TRUE(arrivals.Order().empty());
  LeaveLibraryCallLock();
  other.join();
  EXPECT_EQ(arrivals.Order(), std::vector<std::string>{"other"});
  EXPECT_EQ(LibraryCallLock.owned, 0);
  EXPECT_EQ(LibraryCallLock.ownerThread, -1);
  EXPECT_EQ(LibraryCallLock.nestCount, 0);
}

TEST(LibraryCallLock, WaitingThreadsAreServedInArrivalOrder) {
  EnterLibraryCallLock();
  Arrivals arrivals;
  std::vector<std::thread> threads = arrivals.QueueInTurn({"A", "B", "C"});
  ASSERT_EQ(QueueLength(), 3);
  LeaveLibraryCallLock();
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(arrivals.Order(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(QueueLength(), 0);
}

TEST(LibraryCallLock, AThreadArrivingDuringAWakeUpQueuesBehind) {
  EnterLibraryCallLock();
  Arrivals arrivals;
  std::vector<std::thread> threads = arrivals.QueueInTurn({"A", "B", "C"});
  ASSERT_EQ(QueueLength(), 3);
  // Holding the lock's own critical section keeps A between its wake-up and
  // its next look at the lock while D arrives and finds the lock free.
  CsEnter(&LibraryCallLock.lock, __FILE__, __LINE__);
  LeaveLibraryCallLock();
  EXPECT_EQ(LibraryCallLock.owned, 0);
  threads.push_back(arrivals.Start("D"));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  CsLeave(&LibraryCallLock.lock);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(arrivals.Order(), (std::vector<std::string>{"A", "B", "C", "D"}));
}

TEST(LibraryCallLock, ClosingReleasesTheEventsAndTheLockWorksAgainAfterwards) {
  EnterLibraryCallLock();
  Arrivals arrivals;
  std::thread waiting = arrivals.Start("waiting");
  ASSERT_TRUE(WaitForQueue(1));
  LeaveLibraryCallLock();
  waiting.join();
  EXPECT_NE(LibraryCallLock.queue[0].event, nullptr);
  EXPECT_EQ(CloseLibraryCallLock(), 0);
  EXPECT_EQ(LibraryCallLock.initialised, 0);
  EXPECT_EQ(LibraryCallLock.queue[0].event, nullptr);
  EnterLibraryCallLock();
  EXPECT_EQ(LibraryCallLock.owned, 1);
  LeaveLibraryCallLock();
}

}  // namespace
