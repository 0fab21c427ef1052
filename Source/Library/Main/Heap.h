// The library's own allocator: a two-level segregated-fit heap over memory
// blocks from the platform's page allocator. Every block carries a tag in
// front of the user data (source file and line, id, time stamp) between two
// guard areas, so leaks can be listed and damage detected.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Windows/Thread.h"

struct Heap;
struct HeapMemInfo;

// Tag flags.
constexpr uint8_t kMemTagLineHighMask = 0x03;  // bits 16-17 of the line number
constexpr uint8_t kMemTagUsed = 0x04;
constexpr uint8_t kMemTagHasNext = 0x08;  // a neighbour follows in the same memory block
constexpr uint8_t kMemTagHasPrev = 0x10;  // a neighbour precedes in the same memory block

// With 64-bit pointers and sizes the tag takes 104 bytes, not the 72 of a 32-bit
// build; every offset below follows from sizeof, never from the number.
struct MemTag {
  char MagicID[4];  // "DMEM"
  char Name[18];    // tail of the source file name, terminated
  uint8_t Flags;
  uint8_t FLI;  // size class of a free tag
  uint8_t SLI;
  uint8_t IdHigh;  // id bits 16-23
  uint16_t IdLow;  // id bits 0-15
  uint16_t Time;
  uint16_t Line;         // line bits 0-15
  size_t Size;           // from the tag to the end of its tail guard
  uintptr_t UserAddress;
  size_t UserSize;
  MemTag* Prev;  // tag chain, physical order within a memory block
  MemTag* Next;
  MemTag* ListPrev;  // free list of its class, or the used list
  MemTag* ListNext;
  Heap* OwnerHeap;
  HeapMemInfo* UseHeapMem;
};

constexpr size_t kHeapGuardSize = 16;
constexpr uint8_t kHeapGuardByte = 0xAA;
// Tag, head guard and the offset word that leads from the user data back to the tag.
constexpr size_t kMemTagHeadRoom = sizeof(MemTag) + kHeapGuardSize + 4;
// Distance from the tag to the user data at the default alignment.
constexpr size_t kMemTagUserOffset = (kMemTagHeadRoom + 15) & ~size_t{15};
// Bytes a used block takes beyond its user size rounded up to 16.
constexpr size_t kMemTagOverhead = kMemTagUserOffset + kHeapGuardSize;
// The smallest remainder that is split off as a free tag of its own.
constexpr size_t kMemTagMinSplit = kMemTagOverhead + 32;

constexpr uint32_t kHeapMemFromPageAlloc = 0x01;

struct HeapMemInfo {
  void* Address;  // as obtained
  size_t Size;
  uintptr_t AlignedAddress;
  size_t AlignedSize;
  uintptr_t TagArea;  // first 16-aligned address after this record
  size_t TagAreaSize;
  int UseMemTagCount;
  MemTag* FirstTag;
  HeapMemInfo* Prev;
  HeapMemInfo* Next;
  uint32_t Flags;
  unsigned char PageInfo[32];  // the page routine's record of the platform region
};

using HeapPageAllocFunction = int (*)(void* context, void* info, size_t size);
using HeapPageAddressFunction = void* (*)(void* context, void* info);
using HeapPageSizeFunction = size_t (*)(void* context, void* info);
using HeapPageFreeFunction = int (*)(void* context, void* info);

constexpr int kHeapKindTlsf = 1;
constexpr int kHeapClassCount = 32;

// Memory blocks emptied by a free are kept for the heap's next growth rather
// than returned to the platform at once: a fresh block faults in every page a
// load touches, a kept one is warm. A few blocks at most, capped in bytes,
// returned when the heap ends or when the platform refuses a request.
constexpr int kHeapCacheBlocks = 4;
constexpr size_t kHeapCacheBytes = 0x6000000;  // 96 MiB

struct HeapCachedBlock {
  void* Address;  // as obtained
  size_t Size;
  unsigned char PageInfo[32];  // the page routine's record of the platform region
};

struct Heap {
  int autoAlloc;
  size_t autoAllocUnit;
  void* pageContext;
  HeapPageAllocFunction pageAlloc;
  HeapPageAddressFunction pageAddress;
  HeapPageSizeFunction pageSize;
  HeapPageFreeFunction pageFree;
  int kind;
  size_t Aligned;
  uint32_t nextId;  // 24 bits
  uint16_t timeStamp;
  int UseSeparateInfo;
  HeapMemInfo* memInfoList;  // newest first
  int FreeTagNum;
  size_t TotalFreeSize;
  MemTag* tagChainHead;
  MemTag* tagChainTail;
  int UseTagNum;
  size_t TotalUseSize;
  MemTag* usedListHead;
  MemTag* usedListTail;
  CsRecord lock;
  uint32_t firstLevelBitmap;
  uint32_t secondLevelBitmap[kHeapClassCount];
  MemTag* freeListHead[kHeapClassCount][kHeapClassCount];
  MemTag* freeListTail[kHeapClassCount][kHeapClassCount];
  // Emptied memory blocks, oldest first; they are no part of the heap's lists.
  HeapCachedBlock cachedBlocks[kHeapCacheBlocks];
  int cachedBlockCount;
  size_t cachedBytes;
};

// Clears the record, creates its lock and stores the settings. The default
// alignment is rounded up to a multiple of 16 (16 for 0). 0.
int InitHeap(Heap* heap, int kind, size_t alignment, int autoAlloc, size_t autoAllocUnit,
             void* pageContext, HeapPageAllocFunction pageAlloc,
             HeapPageAddressFunction pageAddress, HeapPageSizeFunction pageSize,
             HeapPageFreeFunction pageFree);
// Returns every memory block obtained through pageAlloc, the kept ones too,
// and clears the record. 0.
int EndHeap(Heap* heap);

// Null for size 0 or when no memory can be had. Alignment 0 means the heap's
// default; smaller than 16 becomes 16.
void* AllocFromHeap(Heap* heap, size_t size, size_t alignment, const char* file, int line);
// Null is ignored. A damaged block, a bad address or a second free ends the process.
int FreeMemory(void* address);
// Null for a null address or size 0 (the block stays). Null when the block
// cannot grow or move; the old block is then unchanged.
void* ReallocMemory(void* address, size_t size, size_t alignment, const char* file, int line);
size_t GetAllocSize(void* address);
// GetAllocSize and then FreeMemory, under one hold of the heap lock; a fault
// is reported as those two calls in turn would report it. -> the user size
// the block had (0 for null, which is ignored).
size_t FreeMemoryTakingSize(void* address);
// Removes an unused memory block and returns it to the platform when the heap
// obtained it (never to the cache of emptied blocks). 0, or -1 when the block
// is not one of the heap's.
int SubHeapMemory(Heap* heap, void* memoryAddress);
// Full integrity check; a fault is logged and ends the process. 0.
int HeapErrorCheck(Heap* heap);
// One log line per used block, in used-list order. 0.
int DumpHeapUsedTags(Heap* heap);
// The dump line of one block.
void LogMemTag(void* address);
void SetHeapTimeStamp(Heap* heap, uint16_t seconds);

// Page routines over the platform's virtual memory. info is the 32-byte record
// kept with each memory block.
int PlatformPageAlloc(void* context, void* info, size_t size);
void* PlatformPageAddress(void* context, void* info);
size_t PlatformPageSize(void* context, void* info);
int PlatformPageFree(void* context, void* info);
