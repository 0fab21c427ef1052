// Tracked memory: every allocation of the library goes through these calls.
// Each request names its source file and line, which the heap keeps in the
// block's tag for leak reports and integrity checks.
#pragma once

#include <cstddef>

// Size 0 counts as 1. Blocks are aligned to 16 bytes. Null when out of memory
// (the leak report and the heap check are then written to the log).
void* TrackedAlloc(size_t size, const char* file, int line);
// As TrackedAlloc, then zero-filled.
void* TrackedCalloc(size_t size, const char* file, int line);
// A null block allocates. On failure (also for size 0) returns null and the
// old block stays valid and unchanged.
void* TrackedRealloc(void* block, size_t size, const char* file, int line);
// A null block is ignored. Always 0.
int TrackedFree(void* block);

// Live blocks and the sum of their user sizes.
int GetTrackedAllocCount();
size_t GetTrackedAllocBytes();

// Writes the list of live blocks and the totals to the log.
int DumpTrackedAllocs();
// Full integrity check of both heaps; a fault ends the process.
int CheckTrackedHeaps();
// Called by the message pump: stamps new blocks with the seconds since start.
int RunTrackedMemoryUpkeep();
// Makes the two heaps once; the first allocation calls it.
int InitTrackedMemory();
// Releases all memory of both heaps; blocks still live become invalid.
int EndTrackedMemory();
