/*
 * Tests the TLSF heap through its public calls and then inspects its tags, totals, bitmaps and
 * kept-block cache directly. The HeapTest fixture builds a heap that grows by a 4 MiB unit. Its
 * page requests pass through PageCounter, so tests can count platform requests and refuse them.
 * HeapErrorCheck verifies the whole structure after each scenario. Death tests damage the heap
 * inside the gtest child process and match the logged message with exit code 255. Fixture tests
 * that end the heap early call SetUp again, because TearDown ends it once more.
 */
#include "Heap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/doubles/LogDouble.h"
#include "tests/support/HeapBlock.h"

namespace {

// 0x100000 is 1,048,576 bytes, the unit for growth sizes and large requests below.
constexpr size_t kMiB = 0x100000;

// The low 16 bits come from IdLow and the rest from IdHigh shifted up by 16. The wrap test relies
// on this to read back 0xFFFFFF and then 0.
int IdOf(void* user) {
  const MemTag* tag = TagOf(user);
  return tag->IdLow | (tag->IdHigh << 16);
}

// Adds 15, then clears the low four bits. For example, 17 becomes 32 and then 32, 16 becomes 31
// and then 16, and 0 stays 0.
size_t RoundUp16(size_t n) { return (n + 15) & ~size_t{15}; }

// Page routines that count the platform's requests and can refuse them.
struct PageCounter {
  // Counts every request, refused ones included.
  int allocs = 0;
  int frees = 0;
  // Recorded before any refusal, so a refused request's size is still visible.
  size_t lastRequest = 0;
  // Checked before refuseNext, so while it is set the one-shot refusals are not used up.
  bool refuse = false;
  int refuseNext = 0;  // requests still to refuse once
};

// Returns -1 to refuse. Otherwise it forwards to the platform with a null context, since the
// platform routines do not use the counter.
int CountingPageAlloc(void* context, void* info, size_t size) {
  auto* counter = static_cast<PageCounter*>(context);
  counter->allocs += 1;
  counter->lastRequest = size;
  if (counter->refuse) return -1;
  if (counter->refuseNext > 0) {
    counter->refuseNext -= 1;
    return -1;
  }
  return PlatformPageAlloc(nullptr, info, size);
}

// Counts before forwarding, so a failing platform free is still counted.
int CountingPageFree(void* context, void* info) {
  static_cast<PageCounter*>(context)->frees += 1;
  return PlatformPageFree(nullptr, info);
}

class HeapTest : public ::testing::Test {
 protected:
  // Passes &pages_ as the context so the counting routines update this fixture's counter. Clearing
  // the log makes Refusals and the dump test see only messages from this test.
  void SetUp() override {
    InitHeap(&heap_, kHeapKindTlsf, 16, 1, 4 * kMiB, &pages_, CountingPageAlloc, PlatformPageAddress,
             PlatformPageSize, CountingPageFree);
    ClearLoggedTexts();
  }
  void TearDown() override { EndHeap(&heap_); }

  // Alignment 0 takes the heap's default. The name and line are stored in the tag, as the dump
  // test shows.
  void* Alloc(size_t size, int line = 1) { return AllocFromHeap(&heap_, size, 0, "HeapTest.cpp", line); }

  Heap heap_;
  PageCounter pages_;
};

// The first request must bring in one memory block of at least the 4 MiB unit plus the rounded
// request (4 MiB + 112 bytes). The user pointer must then sit kMemTagUserOffset past that block's
// tag area.
TEST_F(HeapTest, FirstAllocationGrowsByOneBlockAndUsesItsFirstTag) {
  void* block = Alloc(100);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(pages_.allocs, 1);
  EXPECT_GE(pages_.lastRequest, 4 * kMiB + RoundUp16(100));
  ASSERT_NE(heap_.memInfoList, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block), heap_.memInfoList->TagArea + kMemTagUserOffset);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
  EXPECT_EQ(GetAllocSize(block), 100u);
  HeapErrorCheck(&heap_);
}

TEST_F(HeapTest, UsedBlockTakesRoundedSizePlusOverhead) {
  struct Case {
    size_t size;
    size_t rounded;
  };
  // A tag's Size is the request rounded up to 16 plus kMemTagOverhead, while UserSize keeps the
  // exact request. For example, 1000 becomes 1008 + kMemTagOverhead.
  for (const Case& c : {Case{1, 16}, Case{16, 16}, Case{17, 32}, Case{1000, 1008}}) {
    void* block = Alloc(c.size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(TagOf(block)->Size, c.rounded + kMemTagOverhead) << c.size;
    EXPECT_EQ(TagOf(block)->UserSize, c.size);
  }
  HeapErrorCheck(&heap_);
}

TEST_F(HeapTest, AlignmentIsAtLeastSixteenAndHonoursLargerRequests) {
  // Alignments 1 and 8 still give 16-byte addresses, while 64 and 4096 are honoured as asked.
  for (size_t alignment : {size_t{1}, size_t{8}, size_t{64}, size_t{4096}}) {
    void* block = AllocFromHeap(&heap_, 40, alignment, "a", 1);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % std::max<size_t>(alignment, 16), 0u) << alignment;
  }
  HeapErrorCheck(&heap_);
}

TEST_F(HeapTest, FreeingNeighboursInEitherOrderLeavesOneFreeTag) {
  // Both orders are needed: one merges the freed tag into its previous free neighbour, the other
  // into its next one.
  for (bool firstThenSecond : {true, false}) {
    void* first = Alloc(200);
    void* second = Alloc(300);
    void* keep = Alloc(16);  // stops the merged tag from reaching the block's free rest
    const uintptr_t firstTag = reinterpret_cast<uintptr_t>(TagOf(first));
    const size_t together = TagOf(first)->Size + TagOf(second)->Size;
    const int freeBefore = heap_.FreeTagNum;
    FreeMemory(firstThenSecond ? first : second);
    FreeMemory(firstThenSecond ? second : first);
    // One tag more, not two, shows that the second free joined the first instead of filing a
    // separate tag.
    EXPECT_EQ(heap_.FreeTagNum, freeBefore + 1);
    // In both orders the merged tag is expected to start where the first block's tag was.
    const auto* merged = reinterpret_cast<const MemTag*>(firstTag);
    EXPECT_EQ(merged->Size, together);
    EXPECT_EQ(merged->Flags & kMemTagUsed, 0);
    HeapErrorCheck(&heap_);
    FreeMemory(keep);
  }
}

TEST_F(HeapTest, EmptyMemoryBlockLeavesTheHeapAndIsKeptForItsNextGrowth) {
  std::vector<void*> blocks;
  // All five fit in the first 4 MiB memory block, so only one platform request is made.
  for (size_t size : {10, 5000, 70000, 16, 300}) blocks.push_back(Alloc(size));
  EXPECT_EQ(pages_.allocs, 1);
  const HeapMemInfo* emptied = heap_.memInfoList;
  for (size_t i = 0; i + 1 < blocks.size(); ++i) FreeMemory(blocks[i]);
  // The memory block still holds a used block, so nothing is kept yet.
  EXPECT_EQ(heap_.cachedBlockCount, 0);
  FreeMemory(blocks.back());
  // Freeing the last user empties the memory block. It leaves the heap's lists, so every total and
  // bitmap returns to zero.
  EXPECT_EQ(heap_.memInfoList, nullptr);
  EXPECT_EQ(heap_.tagChainHead, nullptr);
  EXPECT_EQ(heap_.FreeTagNum, 0);
  EXPECT_EQ(heap_.TotalFreeSize, 0u);
  EXPECT_EQ(heap_.firstLevelBitmap, 0u);
  HeapErrorCheck(&heap_);
  // Kept, not returned: the next growth takes the same block, warm.
  EXPECT_EQ(pages_.frees, 0);
  EXPECT_EQ(heap_.cachedBlockCount, 1);
  void* again = Alloc(10);
  ASSERT_NE(again, nullptr);
  // The kept block serves the growth, so there is no second platform request and the same
  // HeapMemInfo comes back.
  EXPECT_EQ(pages_.allocs, 1);
  EXPECT_EQ(heap_.memInfoList, emptied);
  EXPECT_EQ(heap_.cachedBlockCount, 0);
  EXPECT_EQ(heap_.cachedBytes, 0u);
  HeapErrorCheck(&heap_);
  FreeMemory(again);
  // The end of the heap returns the kept block to the platform.
  EndHeap(&heap_);
  EXPECT_EQ(pages_.frees, 1);
  // TearDown ends the heap again, so it has to exist.
  SetUp();
}

// At most kHeapCacheBlocks blocks and kHeapCacheBytes are kept, the newest
// ones; a block above the cap goes back at once.
TEST_F(HeapTest, KeptBlocksAreBoundedInNumberAndBytes) {
  struct Case {
    // Each case's size is chosen so that one allocation fills one memory block, giving one
    // platform request per allocation.
    size_t size;  // one block of this size fills a memory block
    int count;
  };
  // Each case lets a different limit bind: the block count, the byte cap, or a single block that
  // may not fit the cap at all.
  for (const Case& c : {Case{5 * kMiB, 6}, Case{40 * kMiB, 3}, Case{100 * kMiB, 1}}) {
    SCOPED_TRACE(c.size);
    // Restarts from an empty heap with a zeroed counter, so the counts below belong to this case
    // alone.
    EndHeap(&heap_);
    pages_ = PageCounter{};
    SetUp();
    std::vector<void*> blocks;
    for (int i = 0; i < c.count; ++i) blocks.push_back(Alloc(c.size));
    ASSERT_EQ(pages_.allocs, c.count);
    std::vector<const void*> memory;
    for (const HeapMemInfo* info = heap_.memInfoList; info != nullptr; info = info->Next) {
      memory.push_back(info->Address);
    }
    // All blocks in a case come from the same request, so the head's size stands for every one of
    // them.
    size_t blockSize = heap_.memInfoList->Size;
    for (void* block : blocks) FreeMemory(block);
    // The smallest of the three limits decides. For example, a count of 1 gives 0 or 1, depending
    // on whether one block fits kHeapCacheBytes.
    const int kept = std::min<int>({c.count, kHeapCacheBlocks, static_cast<int>(kHeapCacheBytes / blockSize)});
    EXPECT_EQ(heap_.cachedBlockCount, kept);
    EXPECT_LE(heap_.cachedBytes, kHeapCacheBytes);
    EXPECT_EQ(pages_.frees, c.count - kept);
    // The newest emptied blocks stay (the list holds the newest first).
    for (int i = 0; i < kept; ++i) {
      // Blocks are freed oldest first, and memory[0] is the newest. With count 6 and 4 kept,
      // cachedBlocks[0..3] must be memory[3], [2], [1], [0], while memory[4] and [5] went back.
      const void* newest = memory[static_cast<size_t>(kept - 1 - i)];
      EXPECT_EQ(heap_.cachedBlocks[i].Address, newest) << i;
    }
    HeapErrorCheck(&heap_);
    EndHeap(&heap_);
    // Ending the heap returns the kept ones, so every platform block is freed exactly once.
    EXPECT_EQ(pages_.frees, c.count);
    SetUp();
  }
}

// Counts exact matches of the refusal line logged since SetUp cleared the log.
int Refusals() {
  int refusals = 0;
  for (const std::string& text : LoggedTexts()) refusals += text == "ヒープ用メモリの確保に失敗しました\n";
  return refusals;
}

// A request too large for the kept block: the platform is asked, refuses,
// and gets the request again after the kept block went back. The failure is
// logged only when that second request is refused too.
TEST_F(HeapTest, RefusedRequestLetsTheKeptBlocksGoAndAsksAgain) {
  // The 5 MiB block is kept but is too small for the 20 MiB request below.
  FreeMemory(Alloc(5 * kMiB));
  ASSERT_EQ(heap_.cachedBlockCount, 1);
  pages_.refuseNext = 1;
  void* block = Alloc(20 * kMiB);
  ASSERT_NE(block, nullptr);
  // Three requests: the original 5 MiB one, the refused one, and the retry after the kept block
  // was freed.
  EXPECT_EQ(pages_.allocs, 3);
  EXPECT_EQ(pages_.frees, 1);
  EXPECT_EQ(heap_.cachedBlockCount, 0);
  EXPECT_EQ(Refusals(), 0) << "the retry succeeded";
  HeapErrorCheck(&heap_);
  FreeMemory(block);
  EndHeap(&heap_);
  SetUp();

  // Refused every time: the first unit's request is made twice and logged
  // once, the halved units' once each.
  FreeMemory(Alloc(5 * kMiB));
  ASSERT_EQ(heap_.cachedBlockCount, 1);
  // The counter is reset after the kept block exists, so the counts cover only the 20 MiB request.
  pages_ = PageCounter{};
  pages_.refuse = true;
  EXPECT_EQ(Alloc(20 * kMiB), nullptr);
  // Four requests, since the first unit is tried twice: 4 MiB twice, then 2 and 1 MiB.
  EXPECT_EQ(pages_.allocs, 4);
  EXPECT_EQ(pages_.frees, 1);
  EXPECT_EQ(Refusals(), 3);
}

TEST_F(HeapTest, RemainderIsSplitOffOnlyWhenLargeEnoughForAFreeTag) {
  struct Case {
    size_t remainder;
    bool split;
  };
  // The first case leaves 16 bytes too little for a free tag, so the whole tag is handed out. The
  // second leaves exactly enough, so it is split.
  for (const Case& c : {Case{kMemTagMinSplit - 16, false}, Case{kMemTagMinSplit, true}}) {
    const size_t request = 1024;
    // A free tag that leaves exactly the remainder after a request of 1024 bytes.
    void* hole = Alloc(request + c.remainder);
    // Keeps the hole from merging into the memory block's free rest when it is freed.
    void* blocker = Alloc(16);
    FreeMemory(hole);
    const int freeBefore = heap_.FreeTagNum;
    void* block = Alloc(request);
    // The reused hole must be the chosen fit.
    EXPECT_EQ(block, hole);
    EXPECT_EQ(TagOf(block)->Size, c.split ? request + kMemTagOverhead : request + c.remainder + kMemTagOverhead);
    // A split keeps one free tag, the rest. No split removes the hole from the free tags.
    EXPECT_EQ(heap_.FreeTagNum, c.split ? freeBefore : freeBefore - 1);
    HeapErrorCheck(&heap_);
    FreeMemory(block);
    FreeMemory(blocker);
  }
}

TEST_F(HeapTest, ReallocKeepsTheAddressWhenTheBlockCanStay) {
  void* block = Alloc(500);
  std::memset(block, 0x5A, 500);
  void* blocker = Alloc(16);

  const int id = IdOf(block);
  // Even at the same size the call stamps the tag anew: a fresh id and the new line.
  EXPECT_EQ(ReallocMemory(block, 500, 0, "same", 7), block);
  EXPECT_NE(IdOf(block), id);
  EXPECT_EQ(TagOf(block)->Line, 7);

  EXPECT_EQ(ReallocMemory(block, 100, 0, "smaller", 8), block);
  EXPECT_EQ(GetAllocSize(block), 100u);
  HeapErrorCheck(&heap_);

  // Growing into the free rest left by the shrink.
  EXPECT_EQ(ReallocMemory(block, 480, 0, "larger", 9), block);
  EXPECT_EQ(GetAllocSize(block), 480u);
  const auto* bytes = static_cast<const unsigned char*>(block);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(bytes[i], 0x5A) << i;
  HeapErrorCheck(&heap_);

  // No room before the blocker: the block moves and keeps its bytes.
  void* moved = ReallocMemory(block, 4000, 0, "moved", 10);
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, block);
  bytes = static_cast<const unsigned char*>(moved);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(bytes[i], 0x5A) << i;
  // The moved block and the blocker, with the old place freed.
  EXPECT_EQ(heap_.UseTagNum, 2);
  HeapErrorCheck(&heap_);

  // Size 0 returns null and leaves the block as it was, still 4000 bytes.
  EXPECT_EQ(ReallocMemory(moved, 0, 0, "zero", 11), nullptr);
  EXPECT_EQ(GetAllocSize(moved), 4000u);
  EXPECT_EQ(ReallocMemory(nullptr, 10, 0, "null", 12), nullptr);
  FreeMemory(moved);
  FreeMemory(blocker);
}

TEST_F(HeapTest, IdWrapsAfter24Bits) {
  void* block = Alloc(32);
  // The next stamped id is the largest 24-bit value. The stamp after it must wrap to 0.
  heap_.nextId = 0xFFFFFF;
  ReallocMemory(block, 32, 0, "wrap", 1);
  EXPECT_EQ(IdOf(block), 0xFFFFFF);
  ReallocMemory(block, 32, 0, "wrap", 2);
  EXPECT_EQ(IdOf(block), 0);
  FreeMemory(block);
}

TEST_F(HeapTest, DumpLineShowsTagFieldsAndTheFirstUserBytes) {
  void* small = AllocFromHeap(&heap_, 3, 0, "C:\\work\\source\\VeryLongSourceFileName.cpp", 70000);
  std::memcpy(small, "ABC", 3);
  // A null file name is shown as NoName.
  void* wide = AllocFromHeap(&heap_, 20, 0, nullptr, 5);
  for (int i = 0; i < 20; ++i) static_cast<unsigned char*>(wide)[i] = static_cast<unsigned char>(i);
  // The stamp comes after both blocks were made, so both still show time 0.
  SetHeapTimeStamp(&heap_, 42);
  ClearLoggedTexts();
  DumpHeapUsedTags(&heap_);

  const std::vector<std::string> lines = LoggedTexts();
  ASSERT_EQ(lines.size(), 2u);
  // Last 17 characters of the file name; 18-bit line; time stamp of creation (0).
  EXPECT_THAT(lines[0], ::testing::StartsWith("\tsize:"));
  EXPECT_THAT(lines[0], ::testing::HasSubstr("user size:         3(     0.003kb)  time:00000  "
                                             "file:ourceFileName.cpp           line:70000 "));
  // The data shows the user bytes up to a limit: 3 bytes for the small block, but only the first
  // 16 of the wide block's 20.
  EXPECT_THAT(lines[0], ::testing::EndsWith("  data:[41 42 43]\n"));
  EXPECT_THAT(lines[1], ::testing::HasSubstr("file:NoName"));
  EXPECT_THAT(lines[1], ::testing::EndsWith("data:[00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f]\n"));
  char address[32];
  // The address is printed as 16 lowercase hex digits.
  std::snprintf(address, sizeof(address), "addr:%016llx", static_cast<unsigned long long>(
                                                               reinterpret_cast<uintptr_t>(small)));
  EXPECT_THAT(lines[0], ::testing::HasSubstr(address));

  // Blocks made after a new stamp carry it.
  void* later = Alloc(8);
  EXPECT_EQ(TagOf(later)->Time, 42);
  FreeMemory(later);
  FreeMemory(small);
  FreeMemory(wide);
}

TEST_F(HeapTest, RefusedPlatformRequestsHalveTheUnitDownToOneMebibyte) {
  pages_.refuse = true;
  EXPECT_EQ(Alloc(64), nullptr);
  // 4, 2 and 1 MiB added to the request, each refused and logged.
  EXPECT_EQ(pages_.allocs, 3);
  EXPECT_EQ(Refusals(), 3);
  // Alloc(0) also yields null here.
  EXPECT_EQ(Alloc(0), nullptr);
}

TEST_F(HeapTest, LargeRequestGetsItsOwnBlock) {
  void* block = Alloc(20 * kMiB);
  ASSERT_NE(block, nullptr);
  // The 20 MiB request plus the 4 MiB unit gives at least 24 MiB.
  EXPECT_GE(pages_.lastRequest, 24 * kMiB);
  // Writing every byte proves the whole range is usable.
  std::memset(block, 1, 20 * kMiB);
  HeapErrorCheck(&heap_);
  FreeMemory(block);
  // Freeing the only user takes the memory block off the heap's list.
  EXPECT_EQ(heap_.memInfoList, nullptr);
  // A request of 8 GiB is expected to fail with null, not abort.
  EXPECT_EQ(Alloc(size_t{1} << 33), nullptr);
}

TEST(PlatformPagesTest, AllocateQueryAndRelease) {
  // The routines take a null context and keep their state in this zeroed buffer.
  unsigned char info[32] = {};
  // The request is 1 MiB plus 16 bytes, so the size must round up to the next whole page.
  ASSERT_EQ(PlatformPageAlloc(nullptr, info, 0x100010), 0);
  auto* address = static_cast<unsigned char*>(PlatformPageAddress(nullptr, info));
  ASSERT_NE(address, nullptr);
  // The committed region is whole pages covering the request.
  EXPECT_GE(PlatformPageSize(nullptr, info), size_t{0x100010});
  EXPECT_EQ(PlatformPageSize(nullptr, info) % 4096, 0u);
  address[0] = 1;
  // Writes at the first and last requested byte show the whole range is usable.
  address[0x10000F] = 2;
  EXPECT_EQ(PlatformPageFree(nullptr, info), 0);
}

// Mixed allocations, reallocations and frees with their contents checked and
// the whole heap checked as it goes.
TEST(HeapRandomTest, MixedOperationsKeepTheHeapConsistent) {
  Heap heap;
  // No context is given, since the platform routines need none. The 32 MiB unit lets many requests
  // share one memory block.
  InitHeap(&heap, kHeapKindTlsf, 16, 1, 32 * kMiB, nullptr, PlatformPageAlloc, PlatformPageAddress,
           PlatformPageSize, PlatformPageFree);
#if defined(RURAZ_SANITIZE)
  // Sanitizer builds, where RURAZ_SANITIZE is defined, check only every 300 steps; other builds
  // check after every step.
  const int checkEvery = 300;
#else
  const int checkEvery = 1;
#endif
  struct Live {
    unsigned char* block;
    size_t size;
    // The step number truncated to a byte, so neighbouring blocks tend to differ.
    unsigned char fill;
  };
  // A fixed seed makes any failure repeat exactly.
  std::mt19937 random(12345);
  // About 70% of sizes are up to 256 bytes, 25% up to 70000 bytes, and 5% up to 6 MiB, so some
  // exceed the growth unit.
  auto randomSize = [&]() -> size_t {
    const unsigned pick = random() % 100;
    if (pick < 70) return 1 + random() % 256;
    if (pick < 95) return 1 + random() % 70000;
    return 1 + random() % (6 * kMiB);
  };
  // Alignments that are not powers of two round by division, the others by a mask.
  auto randomAlignment = [&]() -> size_t {
    static const size_t kAlignments[] = {0, 16, 32, 48, 80, 256, 4096};
    return kAlignments[random() % std::size(kAlignments)];
  };
  auto expectAligned = [](const void* block, size_t alignment) {
    ASSERT_EQ(reinterpret_cast<uintptr_t>(block) % std::max<size_t>(alignment, 16), 0u);
  };
  auto expectFilled = [](const Live& live) {
    // First and last bytes are enough to see a lost or moved block.
    ASSERT_EQ(live.block[0], live.fill);
    // Each live size is at least 1, so size - 1 stays in range.
    ASSERT_EQ(live.block[live.size - 1], live.fill);
    ASSERT_EQ(live.block[live.size / 2], live.fill);
  };
  std::vector<Live> lives;
  for (int step = 0; step < 4000; ++step) {
    // About 40% allocate (always when nothing is live), 20% reallocate, and 40% free.
    const unsigned action = random() % 10;
    if (action < 4 || lives.empty()) {
      Live live{nullptr, randomSize(), static_cast<unsigned char>(step)};
      const size_t alignment = randomAlignment();
      live.block = static_cast<unsigned char*>(AllocFromHeap(&heap, live.size, alignment, "random", step));
      ASSERT_NE(live.block, nullptr);
      expectAligned(live.block, alignment);
      std::memset(live.block, live.fill, live.size);
      lives.push_back(live);
    } else if (action < 6) {
      Live& live = lives[random() % lives.size()];
      expectFilled(live);
      const size_t size = randomSize();
      const size_t alignment = randomAlignment();
      auto* moved = static_cast<unsigned char*>(ReallocMemory(live.block, size, alignment, "random", step));
      ASSERT_NE(moved, nullptr);
      // The same size keeps the block where it is, whatever the alignment asked.
      if (size != live.size) expectAligned(moved, alignment);
      // Checks the first and last bytes of the part both sizes share. Both sizes are at least 1,
      // so the subtraction does not wrap.
      for (size_t i : {size_t{0}, std::min(size, live.size) - 1}) ASSERT_EQ(moved[i], live.fill);
      live.block = moved;
      live.size = size;
      live.fill = static_cast<unsigned char>(step);
      // Refills with the new step's byte, so a later check sees whether this block's contents
      // survived.
      std::memset(live.block, live.fill, live.size);
    } else {
      const size_t index = random() % lives.size();
      expectFilled(lives[index]);
      FreeMemory(lives[index].block);
      lives.erase(lives.begin() + static_cast<long>(index));
    }
    if (step % checkEvery == 0) HeapErrorCheck(&heap);
  }
  for (const Live& live : lives) {
    expectFilled(live);
    FreeMemory(live.block);
  }
  HeapErrorCheck(&heap);
  // Every block was freed, so no used tag and no memory block may remain on the heap.
  EXPECT_EQ(heap.UseTagNum, 0);
  EXPECT_EQ(heap.memInfoList, nullptr);
  EndHeap(&heap);
}

// A block in use by one thread while another checks the heap: the check
// must not touch the block's bytes nor, in sanitizer builds, their shadow.
TEST_F(HeapTest, IntegrityCheckLeavesOtherThreadsBlocksAlone) {
  // Volatile keeps every store the thread makes, so the check runs against real concurrent writes.
  auto* block = static_cast<volatile unsigned char*>(Alloc(256));
  void* other = Alloc(1000);
  std::atomic<bool> done{false};
  std::thread user([&] {
    // A relaxed load is enough, since the flag only tells the thread to stop.
    for (unsigned round = 0; !done.load(std::memory_order_relaxed); ++round) {
      for (int i = 0; i < 256; ++i) block[i] = static_cast<unsigned char>(round + i);
    }
  });
  // Many checks raise the chance of overlapping the writer.
  for (int i = 0; i < 3000; ++i) HeapErrorCheck(&heap_);
  done = true;
  user.join();
  FreeMemory(const_cast<unsigned char*>(block));
  FreeMemory(other);
}

using HeapDeathTest = HeapTest;

TEST_F(HeapDeathTest, OneByteOverrunIsCaughtAtFree) {
  void* block = Alloc(16);
  // Writes 0 over the first byte past the 16 user bytes, where the guard lies.
  StrayWrite(static_cast<unsigned char*>(block) + 16, 0);
  EXPECT_EXIT(FreeMemory(block), ::testing::ExitedWithCode(255),
              "FreeMemory Error : デバッグ領域の破壊を確認しました");
  // EXPECT_EXIT freed only in the child, so the parent still holds the damaged guard and must
  // restore it before freeing.
  StrayWrite(static_cast<unsigned char*>(block) + 16, kHeapGuardByte);
  FreeMemory(block);
}

// A block taken again from the kept memory has its guards and poison as a
// fresh one: an overrun is still caught.
TEST_F(HeapDeathTest, OverrunInAKeptBlockTakenAgainIsCaught) {
  // 5 MiB exceeds the 4 MiB unit, so this block gets its own memory block, which is kept when
  // emptied.
  auto* stale = static_cast<unsigned char*>(Alloc(5 * kMiB));
  FreeMemory(stale);
  ASSERT_EQ(heap_.cachedBlockCount, 1);
#if defined(RURAZ_SANITIZE)
  // Kept memory is poisoned whole: a stale pointer into it is reported.
  EXPECT_DEATH(*static_cast<volatile unsigned char*>(stale) = 1, "AddressSanitizer");
#endif
  // 3 MiB fits the kept block, so the request is served without asking the platform again.
  auto* block = static_cast<unsigned char*>(Alloc(3 * kMiB));
  ASSERT_EQ(heap_.cachedBlockCount, 0);
  ASSERT_EQ(pages_.allocs, 1);
#if defined(RURAZ_SANITIZE)
  EXPECT_DEATH(static_cast<volatile unsigned char*>(block)[3 * kMiB] = 1, "AddressSanitizer");
#endif
  // The byte at offset 3 MiB is the first guard byte after the user bytes.
  StrayWrite(block + 3 * kMiB, 0);
  EXPECT_EXIT(FreeMemory(block), ::testing::ExitedWithCode(255),
              "FreeMemory Error : デバッグ領域の破壊を確認しました");
  StrayWrite(block + 3 * kMiB, kHeapGuardByte);
  FreeMemory(block);
}

TEST_F(HeapDeathTest, MisusedAddressesEndTheProcess) {
  void* freed = Alloc(64);
  void* keep = Alloc(64);
  FreeMemory(freed);
  // Memory that no allocation produced, so no valid tag precedes the pointer into it.
  alignas(16) static unsigned char notABlock[256] = {};

  // Each EXPECT_EXIT runs in a child, so the parent's heap is untouched and keep can still be
  // freed.
  EXPECT_EXIT(FreeMemory(freed), ::testing::ExitedWithCode(255),
              "FreeMemory Error : 解放済みのメモリに対して再度解放しようとしました");
  EXPECT_EXIT(ReallocMemory(freed, 10, 0, "x", 1), ::testing::ExitedWithCode(255),
              "ReallocMemory Error : 解放済みのメモリに対して再確保をしようとしました");
  EXPECT_EXIT(GetAllocSize(freed), ::testing::ExitedWithCode(255),
              "GetAllocSize Error : 解放済みのメモリに対して確保メモリサイズの取得を行おうとしました");
  EXPECT_EXIT(FreeMemory(notABlock + 128), ::testing::ExitedWithCode(255),
              "FreeMemory Error : メモリタグの MagicID が不正です");
  FreeMemory(keep);
}

TEST_F(HeapDeathTest, IntegrityCheckFindsDamage) {
  void* block = Alloc(64);
  void* keep = Alloc(64);
  // A damaged guard of a used block.
  StrayWrite(reinterpret_cast<unsigned char*>(TagOf(block)) + sizeof(MemTag), 0);
  EXPECT_EXIT(HeapErrorCheck(&heap_), ::testing::ExitedWithCode(255),
              "HeapErrorCheck Error : デバッグ領域の破壊を確認しました");
  StrayWrite(reinterpret_cast<unsigned char*>(TagOf(block)) + sizeof(MemTag), kHeapGuardByte);
  // Totals that no longer match the tags.
  heap_.TotalFreeSize += 16;
  EXPECT_EXIT(HeapErrorCheck(&heap_), ::testing::ExitedWithCode(255),
              "HeapErrorCheck Error : 総メモリサイズが一致しません  TotalSize:[0-9]+   "
              "\\( Heap->TotalUseSize \\+ Heap->TotalFreeSize \\):[0-9]+");
  heap_.TotalFreeSize -= 16;
  // A free tag filed under the wrong class.
  MemTag* rest = TagOf(keep)->Next;
  rest->FLI = static_cast<uint8_t>(rest->FLI - 1);
  EXPECT_EXIT(HeapErrorCheck(&heap_), ::testing::ExitedWithCode(255),
              "空きメモリタグカテゴリ情報エラー  MemTag->FLI:[0-9]+  MSB:[0-9]+");
  rest->FLI = static_cast<uint8_t>(rest->FLI + 1);
  // With every damage undone the check must pass again.
  HeapErrorCheck(&heap_);
  FreeMemory(block);
  FreeMemory(keep);
}

// Each case damages one piece of the bookkeeping in the child process only.
TEST_F(HeapDeathTest, IntegrityCheckNamesEachKindOfDamage) {
  void* block = Alloc(64);
  void* keep = Alloc(64);
  MemTag* blockTag = TagOf(block);
  // Every case damages only inside the EXPECT_EXIT child, so the parent heap stays intact for the
  // final check and frees.
  MemTag* keepTag = TagOf(keep);
  MemTag* rest = keepTag->Next;
  struct Case {
    std::function<void()> damage;
    const char* message;
  } cases[] = {
      {[&] { blockTag->MagicID[0] = 'X'; }, "HeapErrorCheck Error : メモリタグの MagicID が不正です"},
      {[&] { blockTag->UseHeapMem = nullptr; }, "メモリタグが確保したヒープメモリの範囲にありません"},
      {[&] { rest->Prev = blockTag; }, "メモリタグの連結情報が不正です  \\( MemTag->Prev"},
      {[&] { keepTag->Flags &= static_cast<uint8_t>(~kMemTagUsed); }, "空きメモリタグが上位メモリアドレス方向に連続しています"},
      {[&] { heap_.UseTagNum += 1; }, "使用メモリタグの数が一致しません  UseNum:2  Heap->UseTagNum:3"},
      {[&] {
         // Moves 16 bytes from free to used, so the overall sum still holds and only the per-kind
         // totals disagree with the tags.
         heap_.TotalUseSize += 16;
         heap_.TotalFreeSize -= 16;
       },
       "使用メモリのサイズが一致しません"},
      {[&] { heap_.firstLevelBitmap |= 1u << 31; }, "TLSFエラー　　カテゴリ１テーブルエラー"},
      {[&] { heap_.secondLevelBitmap[31] |= 1u; }, "TLSFエラー　　カテゴリ２テーブルエラー"},
      {[&] { heap_.FreeTagNum += 1; }, "空きメモリタグの数が一致しません"},
      {[&] { heap_.Aligned = 4096; }, "ユーザーメモリのアラインが指定されたアラインと異なります"},
      {[&] { StrayWrite(static_cast<unsigned char*>(keep) - 4, 0x10); },
       "ユーザーメモリが確保したヒープメモリの範囲にありません"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          c.damage();
          HeapErrorCheck(&heap_);
        },
        ::testing::ExitedWithCode(255), c.message);
  }
  HeapErrorCheck(&heap_);
  FreeMemory(block);
  FreeMemory(keep);
}

TEST_F(HeapDeathTest, ReallocSizeAndBlockRemovalRefuseDamagedOrForeignMemory) {
  auto* block = static_cast<unsigned char*>(Alloc(64));
  alignas(16) static unsigned char notABlock[256] = {};
  // A foreign address is refused with -1 instead of ending the process.
  EXPECT_EQ(SubHeapMemory(&heap_, notABlock), -1);

  EXPECT_EXIT(ReallocMemory(notABlock + 128, 10, 0, "x", 1), ::testing::ExitedWithCode(255),
              "ReallocMemory Error : メモリタグの MagicID が不正です");
  EXPECT_EXIT(GetAllocSize(notABlock + 128), ::testing::ExitedWithCode(255),
              "GetAllocSize Error : メモリタグの MagicID が不正です");
  // The heap's only memory block still holds the one allocated block, hence a count of 1.
  EXPECT_EXIT(SubHeapMemory(&heap_, heap_.memInfoList->Address), ::testing::ExitedWithCode(255),
              "SubHeapMemory Error : 使用しているメモリタグがある状態でヒープメモリを外そうとしました  "
              "HeapMemInfo->UseMemTagCount:1");
  // The stray write happens in the child only, so the parent's guard stays whole for the final
  // FreeMemory.
  EXPECT_EXIT(
      {
        StrayWrite(block + 64, 0);
        ReallocMemory(block, 200, 0, "x", 1);
      },
      ::testing::ExitedWithCode(255), "ReallocMemory Error : デバッグ領域の破壊を確認しました");
  FreeMemory(block);
}

}  // namespace
