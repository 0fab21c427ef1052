// Tracked memory: one lock, two tagged heaps chosen by size, live counters and
// the leak report.
#include "Memory.h"

#include <cstring>

#include "Heap.h"
#include "Log.h"
#include "Windows/System.h"
#include "Windows/Thread.h"

namespace {

// The file every entry of the memory lock names.
constexpr char kLockFile[] = "..\\..\\..\\..\\..\\Source\\Library\\Main\\RzMemory";
// Requests up to 0x10000 bytes go to the small heap and larger ones to the large heap; 0x10000
// exactly is still small.
constexpr size_t kSmallHeapLimit = 0x10000;
constexpr size_t kSmallHeapUnit = 0x400000;
constexpr size_t kLargeHeapUnit = 0x2000000;
constexpr size_t kHeapAlignment = 16;

// Nonzero once both heaps exist. EndTrackedMemory clears it, so a later allocation makes the heaps
// again.
int heapsReady = 0;
Heap smallHeap;
Heap largeHeap;
size_t liveBytes = 0;
int liveCount = 0;

// Allocation may start before any set-up call and go on until the process ends.
CsRecord* MemoryLock() { return ProcessLock<struct MemoryLockTag>(); }

class MemoryLockHold : public CsHold {
 public:
  // Every public entry below creates one of these for its whole body, so the counters and heaps
  // are only touched under the memory lock.
  explicit MemoryLockHold(int line) : CsHold(MemoryLock(), kLockFile, line) {}
};

void MakeHeapsLocked() {
  if (heapsReady != 0) return;
  InitHeap(&smallHeap, kHeapKindTlsf, kHeapAlignment, 1, kSmallHeapUnit, nullptr, PlatformPageAlloc,
           PlatformPageAddress, PlatformPageSize, PlatformPageFree);
  InitHeap(&largeHeap, kHeapKindTlsf, kHeapAlignment, 1, kLargeHeapUnit, nullptr, PlatformPageAlloc,
           PlatformPageAddress, PlatformPageSize, PlatformPageFree);
  heapsReady = 1;
}

void* AllocLocked(size_t size, const char* file, int line) {
  MakeHeapsLocked();
  if (size == 0) size = 1;
  Heap* heap = size <= kSmallHeapLimit ? &smallHeap : &largeHeap;
  void* block = AllocFromHeap(heap, size, 0, file, line);
  if (block == nullptr) {
    // Both calls take the memory lock again while this thread already holds it.
    DumpTrackedAllocs();
    CheckTrackedHeaps();
    return nullptr;
  }
  // A new block's user size is the size asked for.
  liveBytes += size;
  // Counts the size after the 0-to-1 bump, so a zero-byte request adds 1.
  liveCount += 1;
  return block;
}

}  // namespace

void* TrackedAlloc(size_t size, const char* file, int line) {
  MemoryLockHold hold(__LINE__);
  return AllocLocked(size, file, line);
}

void* TrackedCalloc(size_t size, const char* file, int line) {
  MemoryLockHold hold(__LINE__);
  void* block = AllocLocked(size, file, line);
  if (block != nullptr) std::memset(block, 0, size);
  return block;
}

void* TrackedRealloc(void* block, size_t size, const char* file, int line) {
  MemoryLockHold hold(__LINE__);
  // A null block goes through AllocLocked, so it counts as a new live block.
  if (block == nullptr) return AllocLocked(size, file, line);
  // The old size is read before the call, because the old block may be released by it.
  const size_t oldSize = GetAllocSize(block);
  void* moved = ReallocMemory(block, size, 0, file, line);
  if (moved == nullptr) {
    DumpTrackedAllocs();
    return nullptr;
  }
  // The adjustment uses the sizes GetAllocSize reports before and after, not the requested size;
  // liveCount is unchanged because one block replaces another.
  liveBytes = liveBytes - oldSize + GetAllocSize(moved);
  return moved;
}

int TrackedFree(void* block) {
  // A null block returns before the lock is taken.
  if (block == nullptr) return 0;
  MemoryLockHold hold(__LINE__);
  // Subtracts the size that FreeMemoryTakingSize returns for the block.
  liveBytes -= FreeMemoryTakingSize(block);
  liveCount -= 1;
  return 0;
}

int GetTrackedAllocCount() {
  MemoryLockHold hold(__LINE__);
  return liveCount;
}

size_t GetTrackedAllocBytes() {
  MemoryLockHold hold(__LINE__);
  return liveBytes;
}

int DumpTrackedAllocs() {
  MemoryLockHold hold(__LINE__);
  LogAddUtf16(u"\n");
  LogAddUtf16(u"Alloc memory dump\n");
  if (heapsReady != 0) {
    DumpHeapUsedTags(&smallHeap);
    DumpHeapUsedTags(&largeHeap);
  }
  // The kilobyte figure goes through float: 1536 bytes print as 1.500kb.
  LogFormatUtf16(u"\tTotal size:%lld(%.3fkb)  Alloc num:%d", static_cast<long long>(liveBytes),
                 static_cast<double>(static_cast<float>(liveBytes) / 1024.0f), liveCount);
  LogAddUtf16(u"\n");
  return 0;
}

int CheckTrackedHeaps() {
  MemoryLockHold hold(__LINE__);
  if (heapsReady != 0) {
    HeapErrorCheck(&smallHeap);
    HeapErrorCheck(&largeHeap);
  }
  return 0;
}

int RunTrackedMemoryUpkeep() {
  MemoryLockHold hold(__LINE__);
  const int milliseconds = GetTimeMs();
  // The seconds wrap at 65536: 70000000 ms gives 70000 s, stored as 4464.
  const auto seconds = static_cast<uint16_t>((milliseconds / 1000) & 0xFFFF);
  SetHeapTimeStamp(&smallHeap, seconds);
  SetHeapTimeStamp(&largeHeap, seconds);
  return 0;
}

int InitTrackedMemory() {
  MemoryLockHold hold(__LINE__);
  MakeHeapsLocked();
  return 0;
}

int EndTrackedMemory() {
  MemoryLockHold hold(__LINE__);
  if (heapsReady != 0) {
    // Cleared before the heaps end, so any later allocation remakes them.
    heapsReady = 0;
    EndHeap(&smallHeap);
    EndHeap(&largeHeap);
  }
  return 0;
}
