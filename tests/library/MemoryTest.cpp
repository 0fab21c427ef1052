/*
 * Exercises the tracked allocator from Memory.h: allocation, free, calloc and realloc, the size at
 * which blocks come from another heap, and the allocation report written to the logging double. It
 * also covers the checks that end the process on a broken guard or a bad free. The MemoryTest
 * fixture reads the live block count and byte total before each test and expects the same values
 * afterwards, so every test frees what it allocates. Block tags reached through TagOf give the
 * owning heap and the time stamp. Death tests make the failing free in a child process and then
 * free this process's blocks normally.
 */
#include "Memory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Heap.h"
#include "Windows/System.h"
#include "tests/doubles/LogDouble.h"
#include "tests/support/HeapBlock.h"

namespace {

// Reads the owning heap from the tag of a block, so tests can tell which heap served an
// allocation.
const Heap* HeapOf(void* user) { return TagOf(user)->OwnerHeap; }

// Leak check per test: the counters read in SetUp must be back in TearDown.
class MemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    countBefore_ = GetTrackedAllocCount();
    bytesBefore_ = GetTrackedAllocBytes();
    // The log double is emptied so assertions on logged text see only this test's output.
    ClearLoggedTexts();
  }
  void TearDown() override {
    EXPECT_EQ(GetTrackedAllocCount(), countBefore_);
    EXPECT_EQ(GetTrackedAllocBytes(), bytesBefore_);
  }

  int countBefore_ = 0;
  size_t bytesBefore_ = 0;
};

TEST_F(MemoryTest, AllocationCountsAndFreeRestoresTheCounters) {
  void* block = TrackedAlloc(1000, "MemoryTest.cpp", 10);
  ASSERT_NE(block, nullptr);
  // Blocks are expected on a 16-byte boundary.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
  EXPECT_EQ(GetTrackedAllocCount(), countBefore_ + 1);
  EXPECT_EQ(GetTrackedAllocBytes(), bytesBefore_ + 1000);
  EXPECT_EQ(TrackedFree(block), 0);
  EXPECT_EQ(GetTrackedAllocCount(), countBefore_);
  // Freeing null succeeds and changes neither counter.
  EXPECT_EQ(TrackedFree(nullptr), 0);
  EXPECT_EQ(GetTrackedAllocCount(), countBefore_);
  EXPECT_EQ(GetTrackedAllocBytes(), bytesBefore_);
}

TEST_F(MemoryTest, SizeZeroIsOneByte) {
  void* block = TrackedAlloc(0, "MemoryTest.cpp", 1);
  ASSERT_NE(block, nullptr);
  // A zero-byte request counts as one byte, both in the block's size and in the byte total.
  EXPECT_EQ(GetAllocSize(block), 1u);
  EXPECT_EQ(GetTrackedAllocBytes(), bytesBefore_ + 1);
  // A realloc of null acts as an allocation and follows the same zero-to-one rule.
  void* fromRealloc = TrackedRealloc(nullptr, 0, "MemoryTest.cpp", 2);
  ASSERT_NE(fromRealloc, nullptr);
  EXPECT_EQ(GetAllocSize(fromRealloc), 1u);
  EXPECT_EQ(GetTrackedAllocCount(), countBefore_ + 2);
  TrackedFree(block);
  TrackedFree(fromRealloc);
}

TEST_F(MemoryTest, SixtyFourKibibytesIsTheLastSmallSize) {
  void* tiny = TrackedAlloc(1, "t", 1);
  void* limit = TrackedAlloc(65536, "t", 2);
  void* over = TrackedAlloc(65537, "t", 3);
  // 65536 bytes still comes from the heap of a 1-byte block, while 65537 comes from another heap.
  EXPECT_EQ(HeapOf(limit), HeapOf(tiny));
  EXPECT_NE(HeapOf(over), HeapOf(tiny));
  // Growing keeps a block in the heap that made it.
  void* grown = TrackedRealloc(tiny, 200000, "t", 4);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(HeapOf(grown), HeapOf(limit));
  // The 1-byte block was replaced by 200000 bytes, so the total is 200000 + 65536 + 65537 and the
  // count stays at three.
  EXPECT_EQ(GetTrackedAllocBytes(), bytesBefore_ + 200000 + 65536 + 65537);
  EXPECT_EQ(GetTrackedAllocCount(), countBefore_ + 3);
  TrackedFree(grown);
  TrackedFree(limit);
  TrackedFree(over);
}

TEST_F(MemoryTest, CallocZeroFills) {
  // The block is filled with 0xFF and freed first, so a reused block would show nonzero bytes
  // unless calloc clears them.
  void* dirty = TrackedAlloc(300, "t", 1);
  std::memset(dirty, 0xFF, 300);
  TrackedFree(dirty);
  auto* clean = static_cast<unsigned char*>(TrackedCalloc(300, "t", 2));
  ASSERT_NE(clean, nullptr);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(clean[i], 0) << i;
  TrackedFree(clean);
}

TEST_F(MemoryTest, FailedReallocKeepsTheBlockAndWritesTheReport) {
  auto* block = static_cast<char*>(TrackedAlloc(64, "t", 1));
  std::strcpy(block, "still here");
  ClearLoggedTexts();
  // Unlike a realloc of null, a realloc of a live block to 0 fails. Null is returned, the block
  // keeps its contents and its 64-byte size, and the allocation report is logged.
  EXPECT_EQ(TrackedRealloc(block, 0, "t", 2), nullptr);
  EXPECT_STREQ(block, "still here");
  EXPECT_EQ(GetAllocSize(block), 64u);
  EXPECT_THAT(LoggedText(), ::testing::HasSubstr("Alloc memory dump\n"));
  // Out of memory: null, with the report and the heap check behind it.
  ClearLoggedTexts();
  // 1 << 40 bytes. The unchanged count shows no block was recorded.
  EXPECT_EQ(TrackedAlloc(size_t{1} << 40, "t", 4), nullptr);
  EXPECT_THAT(LoggedText(), ::testing::HasSubstr("Alloc memory dump\n"));
  EXPECT_EQ(GetTrackedAllocCount(), countBefore_ + 1);
  // Kept contents on a successful move too.
  block = static_cast<char*>(TrackedRealloc(block, 100000, "t", 3));
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block, "still here");
  // The 64 bytes are replaced by 100000 in the total.
  EXPECT_EQ(GetTrackedAllocBytes(), bytesBefore_ + 100000);
  TrackedFree(block);
}

TEST_F(MemoryTest, LeakReportWithNothingLive) {
  // This requires that no tracked block is live anywhere in the process, not just none from this
  // test.
  ASSERT_EQ(GetTrackedAllocCount(), 0);
  DumpTrackedAllocs();
  // The empty report is exactly four lines: blank, header, zero totals, blank.
  EXPECT_THAT(LoggedTexts(), ::testing::ElementsAre("\n", "Alloc memory dump\n",
                                                   "\tTotal size:0(0.000kb)  Alloc num:0\n", "\n"));
}

TEST_F(MemoryTest, LeakReportListsLiveBlocksWithTheirSource) {
  void* first = TrackedAlloc(2000, "Source/Leaky.cpp", 123);
  void* second = TrackedAlloc(100000, "Source/Big.cpp", 7);
  DumpTrackedAllocs();
  const std::vector<std::string> texts = LoggedTexts();
  // Two block lines between the header and the totals make six texts, listed here in allocation
  // order.
  ASSERT_EQ(texts.size(), 6u);
  EXPECT_THAT(texts[2], ::testing::HasSubstr("file:Source/Leaky.cpp"));
  EXPECT_THAT(texts[2], ::testing::HasSubstr("line:123 "));
  EXPECT_THAT(texts[3], ::testing::HasSubstr("file:Source/Big.cpp"));
  // 2000 + 100000 = 102000 bytes, and 102000 / 1024 = 99.609 kb to three places.
  EXPECT_EQ(texts[4], "\tTotal size:102000(99.609kb)  Alloc num:2\n");
  TrackedFree(first);
  TrackedFree(second);
}

TEST_F(MemoryTest, UpkeepStampsNewBlocksWithSecondsSinceStart) {
  InitTrackedMemory();
  RunTrackedMemoryUpkeep();
  // The stamp is seconds since the time base, cut to 16 bits. The tolerance of 1 allows for a
  // second boundary between the two readings.
  const int expected = (GetTimeMs() / 1000) & 0xFFFF;
  void* block = TrackedAlloc(10, "t", 1);
  EXPECT_NEAR(TagOf(block)->Time, expected, 1);
  TrackedFree(block);
  CheckTrackedHeaps();
}

TEST_F(MemoryTest, HeapsAreMadeAgainAfterTheEnd) {
  void* block = TrackedAlloc(10, "t", 1);
  TrackedFree(block);
  // After EndTrackedMemory the next allocation must build the heaps again rather than fail.
  EndTrackedMemory();
  block = TrackedAlloc(10, "t", 2);
  ASSERT_NE(block, nullptr);
  TrackedFree(block);
  CheckTrackedHeaps();
}

TEST_F(MemoryTest, ThreadsAllocateConcurrently) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      std::vector<void*> blocks;
      for (int i = 0; i < 2000; ++i) {
        // Sizes run from 1 to 90000 and differ per thread, so thread 1's first block is 1 + 1000 =
        // 1001 bytes. Both ends are written so the whole requested range must belong to the block.
        const size_t size = static_cast<size_t>(1 + (i * 37 + t * 1000) % 90000);
        auto* block = static_cast<unsigned char*>(TrackedAlloc(size, "thread", i));
        block[0] = block[size - 1] = static_cast<unsigned char>(t);
        blocks.push_back(block);
        // Every third round frees the oldest block. That frees 666 blocks in the loop and leaves
        // 1334 live until the end, mixing frees with the other threads' allocations.
        if (i % 3 == 2) {
          TrackedFree(blocks.front());
          blocks.erase(blocks.begin());
        }
      }
      for (void* block : blocks) TrackedFree(block);
    });
  }
  for (std::thread& thread : threads) thread.join();
  // After all threads join, the heap walk must find the heaps intact.
  CheckTrackedHeaps();
}

using MemoryDeathTest = MemoryTest;

TEST_F(MemoryDeathTest, OneByteOverrunEndsTheProcessAtFree) {
  auto* block = static_cast<unsigned char*>(TrackedAlloc(32, "t", 1));
  // The byte one past the 32 requested is overwritten, and the free is expected to end the process
  // with code 255 and the corruption message.
  StrayWrite(block + 32, 0x00);
  EXPECT_EXIT(TrackedFree(block), ::testing::ExitedWithCode(255),
              "FreeMemory Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます");
  // EXPECT_EXIT ran the free in a child process, so here the block is still live with its byte
  // overwritten. Restoring the guard byte lets the real free succeed and keeps TearDown's counters
  // equal.
  StrayWrite(block + 32, kHeapGuardByte);
  TrackedFree(block);
}

// A free asks for the block's size before it frees it, so a freed or foreign
// block is reported by the size query.
TEST_F(MemoryDeathTest, FreeOfAFreedOrForeignBlockIsReportedByTheSizeQuery) {
  void* keep = TrackedAlloc(64, "t", 1);
  void* freed = TrackedAlloc(64, "t", 2);
  TrackedFree(freed);
  // A zeroed static array aligned like a block. Pointing 128 bytes in keeps the bytes on both
  // sides of the pointer inside the array.
  alignas(16) static unsigned char notABlock[256] = {};
  // Each EXPECT_EXIT runs in a child, so neither the double free nor the foreign free happens in
  // this process.
  EXPECT_EXIT(TrackedFree(freed), ::testing::ExitedWithCode(255),
              "GetAllocSize Error : 解放済みのメモリに対して確保メモリサイズの取得を行おうとしました");
  EXPECT_EXIT(TrackedFree(notABlock + 128), ::testing::ExitedWithCode(255),
              "GetAllocSize Error : メモリタグの MagicID が不正です");
  TrackedFree(keep);
}

#if defined(RURAZ_SANITIZE)
TEST_F(MemoryDeathTest, SanitizerSeesAWriteIntoAFreedBlock) {
  void* keep = TrackedAlloc(64, "t", 1);
  // volatile keeps the store below as a real write to the freed memory.
  auto* freed = static_cast<volatile unsigned char*>(TrackedAlloc(64, "t", 2));
  TrackedFree(const_cast<unsigned char*>(freed));
  // The store runs in a child process and must be reported by AddressSanitizer.
  EXPECT_DEATH(freed[8] = 1, "AddressSanitizer");
  TrackedFree(keep);
}
#endif

}  // namespace
