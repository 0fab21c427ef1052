// Two-level segregated-fit heap with tagged, guarded blocks.
//
// In sanitizer builds the guards, the padding after the user data and every
// free area are poisoned, so AddressSanitizer reports an overrun or a use
// after free inside our blocks; the heap's own accesses unpoison what they
// touch and restore the poison afterwards.
#include "Heap.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "Format.h"
#include "Log.h"
#include "Windows/ApiTable.h"

#if defined(RURAZ_SANITIZE)
#include <sanitizer/asan_interface.h>
#define HEAP_NO_ASAN __attribute__((no_sanitize("address")))
#else
#define HEAP_NO_ASAN
#endif

namespace {

constexpr char kMagic[4] = {'D', 'M', 'E', 'M'};
constexpr uint32_t kIdMask = 0xFFFFFF;
constexpr size_t kOneMiB = 0x100000;
constexpr size_t kMinPlatformRequest = 0x100010;
// Free tags must stay within the 32 first-level classes, so a request of
// 4 GiB or more, or an alignment above 256 MiB, is refused with null instead
// of overflowing the size arithmetic of a 64-bit build.
constexpr size_t kMaxBlockRequest = 0xFFFF0000u;
constexpr size_t kMaxAlignment = 0x10000000u;
constexpr int kCodePage932 = 932;
constexpr int kCodeUtf16 = 1200;

struct PageInfo {
  void* address;
  size_t size;
};
static_assert(sizeof(PageInfo) <= sizeof(HeapMemInfo::PageInfo));

// ---- sanitizer shadow ----

void Poison(uintptr_t begin, uintptr_t end) {
#if defined(RURAZ_SANITIZE)
  if (end > begin) ASAN_POISON_MEMORY_REGION(reinterpret_cast<void*>(begin), end - begin);
#else
  (void)begin;
  (void)end;
#endif
}

void Unpoison(uintptr_t begin, uintptr_t end) {
#if defined(RURAZ_SANITIZE)
  if (end > begin) ASAN_UNPOISON_MEMORY_REGION(reinterpret_cast<void*>(begin), end - begin);
#else
  (void)begin;
  (void)end;
#endif
}

// Reads memory that may be poisoned (a freed block named by a bad call);
// volatile keeps the compiler from turning the loop into a checked memcpy.
HEAP_NO_ASAN void CopyUnchecked(void* destination, uintptr_t source, size_t size) {
#if defined(RURAZ_SANITIZE)
  auto* out = static_cast<unsigned char*>(destination);
  auto* in = reinterpret_cast<const volatile unsigned char*>(source);
  for (size_t i = 0; i < size; ++i) out[i] = in[i];
#else
  std::memcpy(destination, reinterpret_cast<const void*>(source), size);
#endif
}

HEAP_NO_ASAN uint32_t ReadOffsetWord(uintptr_t userAddress) {
  return *reinterpret_cast<const volatile uint32_t*>(userAddress - 4);
}

uintptr_t TagAddress(const MemTag* tag) { return reinterpret_cast<uintptr_t>(tag); }
uintptr_t TagEnd(const MemTag* tag) { return TagAddress(tag) + tag->Size; }
bool IsUsed(const MemTag* tag) { return (tag->Flags & kMemTagUsed) != 0; }

// Alignments are multiples of 16 and almost always powers of two, which a
// mask rounds without a division.
bool IsPowerOfTwo(size_t value) { return (value & (value - 1)) == 0; }

uintptr_t AlignDown(uintptr_t value, size_t alignment) {
  if (IsPowerOfTwo(alignment)) return value & ~(alignment - 1);
  return value / alignment * alignment;
}
uintptr_t AlignUp(uintptr_t value, size_t alignment) { return AlignDown(value + alignment - 1, alignment); }

// Everything after the tag is poisoned but the user data of a used block; the
// heap reads the offset word in front of the data without the checks.
void ApplyPoison(const MemTag* tag) {
  const uintptr_t body = TagAddress(tag) + sizeof(MemTag);
  Poison(body, TagEnd(tag));
  if (IsUsed(tag)) Unpoison(tag->UserAddress, tag->UserAddress + tag->UserSize);
}

// ---- tag fields ----

int TagLine(const MemTag* tag) { return tag->Line | ((tag->Flags & kMemTagLineHighMask) << 16); }
int TagId(const MemTag* tag) { return tag->IdLow | (tag->IdHigh << 16); }

void SetTagName(MemTag* tag, const char* file) {
  if (file == nullptr) file = "NoName";
  const size_t length = std::strlen(file);
  const size_t kept = std::min<size_t>(length, sizeof(tag->Name) - 1);
  std::memset(tag->Name, 0, sizeof(tag->Name));
  std::memcpy(tag->Name, file + (length - kept), kept);
}

// What SetTagName writes for "Free", the name of every free tag.
constexpr char kFreeTagName[sizeof(MemTag::Name)] = "Free";

void SetFreeTagName(MemTag* tag) { std::memcpy(tag->Name, kFreeTagName, sizeof(kFreeTagName)); }

// Magic, line, a new id and the heap's time stamp.
void StampTagFields(Heap* heap, MemTag* tag, int line) {
  std::memcpy(tag->MagicID, kMagic, sizeof(kMagic));
  tag->Line = static_cast<uint16_t>(line & 0xFFFF);
  tag->Flags = static_cast<uint8_t>((tag->Flags & ~kMemTagLineHighMask) | ((line >> 16) & kMemTagLineHighMask));
  const uint32_t id = heap->nextId & kIdMask;
  heap->nextId = (id + 1) & kIdMask;
  tag->IdHigh = static_cast<uint8_t>(id >> 16);
  tag->IdLow = static_cast<uint16_t>(id & 0xFFFF);
  tag->Time = heap->timeStamp;
}

// The fields above and the name.
void StampTag(Heap* heap, MemTag* tag, const char* file, int line) {
  StampTagFields(heap, tag, line);
  SetTagName(tag, file);
}

void StampFreeTag(Heap* heap, MemTag* tag) {
  StampTagFields(heap, tag, 0);
  SetFreeTagName(tag);
}

void FillGuards(MemTag* tag) {
  const uintptr_t head = TagAddress(tag) + sizeof(MemTag);
  const uintptr_t tail = TagEnd(tag) - kHeapGuardSize;
  Unpoison(head, head + kHeapGuardSize);
  Unpoison(tail, tail + kHeapGuardSize);
  std::memset(reinterpret_cast<void*>(head), kHeapGuardByte, kHeapGuardSize);
  std::memset(reinterpret_cast<void*>(tail), kHeapGuardByte, kHeapGuardSize);
  ApplyPoison(tag);
}

// Reads the guards without changing the shadow: the integrity check looks at
// blocks that other threads are using at that moment.
bool GuardsIntact(const MemTag* tag) {
  static_assert(kHeapGuardSize % sizeof(uint64_t) == 0);
  constexpr size_t kWords = kHeapGuardSize / sizeof(uint64_t);
  constexpr uint64_t kGuardWord = 0x0101010101010101u * kHeapGuardByte;
  uint64_t guards[2 * kWords];
  CopyUnchecked(guards, TagAddress(tag) + sizeof(MemTag), kHeapGuardSize);
  CopyUnchecked(guards + kWords, TagEnd(tag) - kHeapGuardSize, kHeapGuardSize);
  uint64_t damage = 0;
  for (uint64_t word : guards) damage |= word ^ kGuardWord;
  return damage == 0;
}

// ---- reports and the fatal path ----

// Addresses are 64-bit in this build: they print as 16 hexadecimal digits, and
// every value gets a conversion of its own width, where 32-bit formats would
// cut the address and misread the arguments that follow it.
void BuildDumpLine(uintptr_t tagAddress, char* line, size_t lineSize) {
  MemTag tag;
  CopyUnchecked(&tag, tagAddress, sizeof(tag));
  tag.Name[sizeof(tag.Name) - 1] = '\0';
  int length = CodeSNPrintf(
      kCodePage932, 0, kCodePage932, kCodeUtf16, line, lineSize,
      "\tsize:%10lld(%10.3fkb)  user size:%10lld(%10.3fkb)  time:%05d  file:%-26s  line:%-6d  "
      "ID:%-5d  addr:%016llx",
      static_cast<long long>(tag.Size), static_cast<double>(static_cast<float>(tag.Size) / 1024.0f),
      static_cast<long long>(tag.UserSize),
      static_cast<double>(static_cast<float>(tag.UserSize) / 1024.0f), static_cast<int>(tag.Time),
      tag.Name, TagLine(&tag), TagId(&tag), static_cast<unsigned long long>(tag.UserAddress));
  if (length < 0) length = 0;
  // The user bytes are shown only when the tag places them inside its own block.
  size_t count = std::min<size_t>(tag.UserSize, 16);
  if (tag.UserAddress < tagAddress + kMemTagHeadRoom || tag.Size > kMaxBlockRequest ||
      tag.UserAddress + count > tagAddress + tag.Size) {
    count = 0;
  }
  unsigned char data[16];
  CopyUnchecked(data, tag.UserAddress, count);
  static const char kHex[] = "0123456789abcdef";
  size_t at = static_cast<size_t>(length);
  auto append = [&](char c) {
    if (at + 1 < lineSize) line[at++] = c;
  };
  for (const char* p = "  data:["; *p != '\0'; ++p) append(*p);
  for (size_t i = 0; i < count; ++i) {
    append(kHex[data[i] >> 4]);
    append(kHex[data[i] & 15]);
    append(' ');
  }
  if (count > 0 && at > 0 && line[at - 1] == ' ') --at;
  append(']');
  append('\n');
  line[at] = '\0';
}

void LogTagLine(uintptr_t tagAddress) {
  char line[512];
  BuildDumpLine(tagAddress, line, sizeof(line));
  LogAddShiftJis(line);
}

// Heap damage leaves nothing safe to run: no end sequence, no further heap use.
[[noreturn]] void StopProgram() { std::_Exit(-1); }

[[noreturn]] void FailWithTag(const char16_t* message, const MemTag* tag) {
  LogFormatUtf16(message);
  LogTagLine(TagAddress(tag));
  StopProgram();
}

// ---- size classes and free lists ----

struct SizeClass {
  int fli;
  int sli;
};

SizeClass ClassOf(size_t size) {
  const int fli = 63 - __builtin_clzll(static_cast<unsigned long long>(size));
  const size_t rest = size & ~(size_t{1} << fli);
  const int sli = fli >= 5 ? static_cast<int>(rest >> (fli - 5)) : static_cast<int>(rest << (5 - fli));
  return {fli, sli};
}

SizeClass NextClass(SizeClass c) {
  if (++c.sli == kHeapClassCount) {
    c.sli = 0;
    ++c.fli;
  }
  return c;
}

bool ClassBelow(SizeClass a, SizeClass b) { return a.fli < b.fli || (a.fli == b.fli && a.sli < b.sli); }

void FreeListInsert(Heap* heap, MemTag* tag) {
  const SizeClass c = ClassOf(tag->Size);
  tag->FLI = static_cast<uint8_t>(c.fli);
  tag->SLI = static_cast<uint8_t>(c.sli);
  MemTag*& head = heap->freeListHead[c.fli][c.sli];
  tag->ListPrev = nullptr;
  tag->ListNext = head;
  if (head != nullptr) {
    head->ListPrev = tag;
  } else {
    heap->freeListTail[c.fli][c.sli] = tag;
  }
  head = tag;
  heap->secondLevelBitmap[c.fli] |= 1u << c.sli;
  heap->firstLevelBitmap |= 1u << c.fli;
}

void FreeListRemove(Heap* heap, MemTag* tag) {
  const int fli = tag->FLI;
  const int sli = tag->SLI;
  if (tag->ListPrev != nullptr) {
    tag->ListPrev->ListNext = tag->ListNext;
  } else {
    heap->freeListHead[fli][sli] = tag->ListNext;
  }
  if (tag->ListNext != nullptr) {
    tag->ListNext->ListPrev = tag->ListPrev;
  } else {
    heap->freeListTail[fli][sli] = tag->ListPrev;
  }
  tag->ListPrev = tag->ListNext = nullptr;
  if (heap->freeListHead[fli][sli] == nullptr) {
    heap->secondLevelBitmap[fli] &= ~(1u << sli);
    if (heap->secondLevelBitmap[fli] == 0) heap->firstLevelBitmap &= ~(1u << fli);
  }
}

// The head of the lowest non-empty list at or above the class, or null.
MemTag* FindFreeTag(Heap* heap, SizeClass c) {
  uint32_t lists = heap->secondLevelBitmap[c.fli] & (~0u << c.sli);
  int fli = c.fli;
  if (lists == 0) {
    const uint32_t classes = c.fli + 1 < kHeapClassCount ? heap->firstLevelBitmap & (~0u << (c.fli + 1)) : 0;
    if (classes == 0) return nullptr;
    fli = __builtin_ctz(classes);
    lists = heap->secondLevelBitmap[fli];
  }
  return heap->freeListHead[fli][__builtin_ctz(lists)];
}

// ---- tag chain and used list ----

void ChainInsertAfter(Heap* heap, MemTag* tag, MemTag* newTag) {
  newTag->Prev = tag;
  newTag->Next = tag->Next;
  if (tag->Next != nullptr) {
    tag->Next->Prev = newTag;
  } else {
    heap->tagChainTail = newTag;
  }
  tag->Next = newTag;
}

void ChainRemove(Heap* heap, MemTag* tag) {
  if (tag->Prev != nullptr) {
    tag->Prev->Next = tag->Next;
  } else {
    heap->tagChainHead = tag->Next;
  }
  if (tag->Next != nullptr) {
    tag->Next->Prev = tag->Prev;
  } else {
    heap->tagChainTail = tag->Prev;
  }
}

// After the nearest used tag before it in the chain, so the used list keeps
// chain order. Blocks never stay empty, so the walk back is a few steps.
void UsedListInsert(Heap* heap, MemTag* tag) {
  MemTag* before = tag->Prev;
  while (before != nullptr && !IsUsed(before)) before = before->Prev;
  tag->ListPrev = before;
  tag->ListNext = before != nullptr ? before->ListNext : heap->usedListHead;
  if (tag->ListNext != nullptr) {
    tag->ListNext->ListPrev = tag;
  } else {
    heap->usedListTail = tag;
  }
  if (before != nullptr) {
    before->ListNext = tag;
  } else {
    heap->usedListHead = tag;
  }
}

void UsedListRemove(Heap* heap, MemTag* tag) {
  if (tag->ListPrev != nullptr) {
    tag->ListPrev->ListNext = tag->ListNext;
  } else {
    heap->usedListHead = tag->ListNext;
  }
  if (tag->ListNext != nullptr) {
    tag->ListNext->ListPrev = tag->ListPrev;
  } else {
    heap->usedListTail = tag->ListPrev;
  }
  tag->ListPrev = tag->ListNext = nullptr;
}

// A free neighbour merges into tag: the neighbour leaves its free list and the chain.
void AbsorbNext(Heap* heap, MemTag* tag) {
  MemTag* next = tag->Next;
  FreeListRemove(heap, next);
  Unpoison(TagAddress(next), TagEnd(next));
  tag->Size += next->Size;
  tag->Flags = static_cast<uint8_t>((tag->Flags & ~kMemTagHasNext) | (next->Flags & kMemTagHasNext));
  ChainRemove(heap, next);
  heap->FreeTagNum -= 1;
}

bool HasFreeNext(const MemTag* tag) {
  return (tag->Flags & kMemTagHasNext) != 0 && !IsUsed(tag->Next);
}
bool HasFreePrev(const MemTag* tag) {
  return (tag->Flags & kMemTagHasPrev) != 0 && !IsUsed(tag->Prev);
}

// Cuts a used tag after its user data when enough is left for a free tag.
// Returns the bytes split off.
size_t SplitUsedTag(Heap* heap, MemTag* tag, size_t roundedSize) {
  const uintptr_t usedEnd = AlignUp(tag->UserAddress + roundedSize + kHeapGuardSize, 16);
  const size_t rest = TagEnd(tag) - usedEnd;
  if (TagEnd(tag) < usedEnd || rest < kMemTagMinSplit) return 0;
  Unpoison(usedEnd, usedEnd + sizeof(MemTag));
  auto* freeTag = reinterpret_cast<MemTag*>(usedEnd);
  std::memset(freeTag, 0, sizeof(MemTag));
  StampFreeTag(heap, freeTag);
  freeTag->Size = rest;
  freeTag->Flags = static_cast<uint8_t>(kMemTagHasPrev | (tag->Flags & kMemTagHasNext));
  freeTag->OwnerHeap = heap;
  freeTag->UseHeapMem = tag->UseHeapMem;
  ChainInsertAfter(heap, tag, freeTag);
  tag->Flags |= kMemTagHasNext;
  tag->Size -= rest;
  FillGuards(freeTag);
  FreeListInsert(heap, freeTag);
  return rest;
}

// ---- emptied memory blocks kept for the next growth ----

// Hands a platform region back; the next mapping at its address must not
// inherit our poison.
void ReturnPages(Heap* heap, void* address, size_t size, const unsigned char* pageInfo) {
  unsigned char info[sizeof(HeapMemInfo::PageInfo)];
  std::memcpy(info, pageInfo, sizeof(info));
  const uintptr_t begin = reinterpret_cast<uintptr_t>(address);
  Unpoison(begin, begin + size);
  heap->pageFree(heap->pageContext, info);
}

HeapCachedBlock RemoveCachedBlock(Heap* heap, int index) {
  const HeapCachedBlock block = heap->cachedBlocks[index];
  std::memmove(&heap->cachedBlocks[index], &heap->cachedBlocks[index + 1],
               static_cast<size_t>(heap->cachedBlockCount - index - 1) * sizeof(HeapCachedBlock));
  heap->cachedBlockCount -= 1;
  heap->cachedBytes -= block.Size;
  return block;
}

void ReleaseCachedBlocks(Heap* heap) {
  while (heap->cachedBlockCount > 0) {
    const HeapCachedBlock block = RemoveCachedBlock(heap, 0);
    ReturnPages(heap, block.Address, block.Size, block.PageInfo);
  }
}

// Keeps an emptied memory block, the oldest kept ones giving way; false when
// the block alone is above the cap.
bool KeepEmptiedBlock(Heap* heap, const HeapMemInfo* info) {
  const size_t size = info->Size;
  if (size > kHeapCacheBytes) return false;
  while (heap->cachedBlockCount == kHeapCacheBlocks || heap->cachedBytes + size > kHeapCacheBytes) {
    const HeapCachedBlock oldest = RemoveCachedBlock(heap, 0);
    ReturnPages(heap, oldest.Address, oldest.Size, oldest.PageInfo);
  }
  HeapCachedBlock& block = heap->cachedBlocks[heap->cachedBlockCount++];
  block.Address = info->Address;
  block.Size = size;
  std::memcpy(block.PageInfo, info->PageInfo, sizeof(block.PageInfo));
  heap->cachedBytes += size;
  // Nothing may touch a kept block until the heap takes it again (the record
  // above lives inside it, so this comes last).
  const uintptr_t begin = reinterpret_cast<uintptr_t>(block.Address);
  Poison(begin, begin + size);
  return true;
}

// Takes the smallest kept block of at least size bytes into info; false when none fits.
bool TakeCachedBlock(Heap* heap, size_t size, unsigned char* info) {
  int best = -1;
  for (int i = 0; i < heap->cachedBlockCount; ++i) {
    const size_t blockSize = heap->cachedBlocks[i].Size;
    if (blockSize >= size && (best < 0 || blockSize < heap->cachedBlocks[best].Size)) best = i;
  }
  if (best < 0) return false;
  const HeapCachedBlock block = RemoveCachedBlock(heap, best);
  const uintptr_t begin = reinterpret_cast<uintptr_t>(block.Address);
  Unpoison(begin, begin + block.Size);
  std::memcpy(info, block.PageInfo, sizeof(block.PageInfo));
  return true;
}

// A kept block when one fits, else the platform's pages; a refusal lets the
// kept blocks go and asks once more. Only a request the platform still
// refuses then is a failure, and logged. 0 or -1.
int ObtainPages(Heap* heap, unsigned char* info, size_t request) {
  if (TakeCachedBlock(heap, request, info)) return 0;
  if (heap->pageAlloc(heap->pageContext, info, request) == 0) return 0;
  if (heap->cachedBlockCount > 0) {
    ReleaseCachedBlocks(heap);
    if (heap->pageAlloc(heap->pageContext, info, request) == 0) return 0;
  }
  LogFormatUtf16(u"ヒープ用メモリの確保に失敗しました");
  return -1;
}

// ---- memory blocks ----

int AddHeapBlock(Heap* heap, size_t size) {
  if (heap->autoAlloc == 0 || heap->pageAlloc == nullptr) return -1;
  if (size > kMaxBlockRequest) return -1;
  const size_t request = std::max((size + 31) & ~size_t{15}, kMinPlatformRequest);
  unsigned char info[sizeof(HeapMemInfo::PageInfo)] = {};
  if (ObtainPages(heap, info, request) != 0) return -1;
  const uintptr_t address = reinterpret_cast<uintptr_t>(heap->pageAddress(heap->pageContext, info));
  const size_t blockSize = heap->pageSize(heap->pageContext, info);
  const uintptr_t aligned = AlignUp(address, 16);
  const uintptr_t end = address + blockSize;
  const uintptr_t tagArea = AlignUp(aligned + sizeof(HeapMemInfo), 16);
  if (end < tagArea + kMemTagMinSplit) {
    heap->pageFree(heap->pageContext, info);
    return -1;
  }

  auto* memInfo = reinterpret_cast<HeapMemInfo*>(aligned);
  std::memset(memInfo, 0, sizeof(HeapMemInfo));
  memInfo->Address = reinterpret_cast<void*>(address);
  memInfo->Size = blockSize;
  memInfo->AlignedAddress = aligned;
  memInfo->AlignedSize = AlignDown(end - aligned, 16);
  memInfo->TagArea = tagArea;
  memInfo->TagAreaSize = AlignDown(end - tagArea, 16);
  memInfo->FirstTag = reinterpret_cast<MemTag*>(tagArea);
  memInfo->Flags = kHeapMemFromPageAlloc;
  std::memcpy(memInfo->PageInfo, info, sizeof(info));
  memInfo->Next = heap->memInfoList;
  if (heap->memInfoList != nullptr) heap->memInfoList->Prev = memInfo;
  heap->memInfoList = memInfo;

  MemTag* tag = memInfo->FirstTag;
  std::memset(tag, 0, sizeof(MemTag));
  StampFreeTag(heap, tag);
  tag->Size = memInfo->TagAreaSize;
  tag->OwnerHeap = heap;
  tag->UseHeapMem = memInfo;
  tag->Next = heap->tagChainHead;
  if (heap->tagChainHead != nullptr) {
    heap->tagChainHead->Prev = tag;
  } else {
    heap->tagChainTail = tag;
  }
  heap->tagChainHead = tag;
  FillGuards(tag);
  FreeListInsert(heap, tag);
  heap->FreeTagNum += 1;
  heap->TotalFreeSize += tag->Size;
  return 0;
}

// Adds a memory block large enough that the next search finds a fitting
// free tag: a block of at least e plus the growth unit, the unit halved down
// to 1 MiB while the platform refuses. e is sized from the search size (the
// request with its alignment and split margin), not the bare request: a block
// sized from the request can fall one class short of the search, and the heap
// would then grow without end.
bool GrowHeap(Heap* heap, size_t roundedSize, size_t searchSize) {
  const SizeClass target = NextClass(ClassOf(searchSize));
  size_t e = roundedSize;
  while (ClassBelow(ClassOf(e), target)) e += std::max(e / 100, kOneMiB);
  for (size_t unit = heap->autoAllocUnit; unit >= kOneMiB; unit /= 2) {
    if (e + unit < e) break;
    if (AddHeapBlock(heap, e + unit) == 0) return true;
  }
  return false;
}

HeapMemInfo* FindMemInfo(Heap* heap, uintptr_t memoryAddress) {
  for (HeapMemInfo* info = heap->memInfoList; info != nullptr; info = info->Next) {
    if (reinterpret_cast<uintptr_t>(info->Address) == memoryAddress) return info;
  }
  return nullptr;
}

// Takes the block out of the heap's list; a block from pageAlloc goes back to
// the platform, or into the cache when keep is set and it fits there.
void ReleaseMemInfo(Heap* heap, HeapMemInfo* info, bool keep) {
  if (info->Prev != nullptr) {
    info->Prev->Next = info->Next;
  } else {
    heap->memInfoList = info->Next;
  }
  if (info->Next != nullptr) info->Next->Prev = info->Prev;
  if ((info->Flags & kHeapMemFromPageAlloc) != 0 && heap->pageFree != nullptr) {
    if (keep && KeepEmptiedBlock(heap, info)) return;
    ReturnPages(heap, info->Address, info->Size, info->PageInfo);
  }
}

int SubHeapMemoryLocked(Heap* heap, HeapMemInfo* info, bool keep) {
  MemTag* tag = info->FirstTag;
  if (info->UseMemTagCount != 0) {
    LogFormatUtf16(u"SubHeapMemory Error : 使用しているメモリタグがある状態でヒープメモリを外そうとしました  "
                   u"HeapMemInfo->UseMemTagCount:%d",
                   info->UseMemTagCount);
    StopProgram();
  }
  if (IsUsed(tag)) {
    LogFormatUtf16(u"SubHeapMemory Error : ヒープメモリを使用している先頭タグが使用メモリタグでした");
    StopProgram();
  }
  if (tag->UseHeapMem != info) {
    LogFormatUtf16(u"SubHeapMemory Error : ヒープメモリを使用している先頭タグが使用しているヒープメモリ情報と"
                   u"一致しません MemTag->UseHeapMem:0x%016llx  HeapMemInfo:0x%016llx",
                   static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(tag->UseHeapMem)),
                   static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(info)));
    StopProgram();
  }
  if ((tag->Flags & kMemTagHasNext) != 0 || tag->Size != info->TagAreaSize) {
    LogFormatUtf16(u"SubHeapMemory Error : ヒープメモリを使用している使用メモリタグが二つ以上あります");
    StopProgram();
  }
  heap->TotalFreeSize -= tag->Size;
  heap->FreeTagNum -= 1;
  ChainRemove(heap, tag);
  FreeListRemove(heap, tag);
  ReleaseMemInfo(heap, info, keep);
  return 0;
}

// ---- allocation and freeing under the heap lock ----

class HeapLock {
 public:
  explicit HeapLock(Heap* heap) : heap_(heap) { CsEnter(&heap_->lock, __FILE__, __LINE__); }
  ~HeapLock() { CsLeave(&heap_->lock); }
  HeapLock(const HeapLock&) = delete;
  HeapLock& operator=(const HeapLock&) = delete;

 private:
  Heap* heap_;
};

size_t EffectiveAlignment(const Heap* heap, size_t alignment) {
  if (alignment == 0) return heap->Aligned;
  return std::max(AlignUp(alignment, 16), heap->Aligned);
}

void* AllocLocked(Heap* heap, size_t size, size_t alignment, const char* file, int line) {
  if (size == 0 || size > kMaxBlockRequest || alignment > kMaxAlignment) return nullptr;
  const size_t rounded = AlignUp(size, alignment);
  const size_t searchSize = AlignDown(rounded + kMemTagMinSplit - 1 + 2 * alignment, alignment);
  const SizeClass wanted = NextClass(ClassOf(searchSize));
  if (wanted.fli >= kHeapClassCount) return nullptr;

  MemTag* tag = FindFreeTag(heap, wanted);
  if (tag == nullptr) {
    // One retry, still for the requested size: a second miss means the block
    // was refused, not that it was too small.
    if (!GrowHeap(heap, rounded, searchSize)) return nullptr;
    tag = FindFreeTag(heap, wanted);
    if (tag == nullptr) return nullptr;
  }

  const uintptr_t userAddress = AlignUp(TagAddress(tag) + kMemTagHeadRoom, alignment);
  if (tag->Size < (userAddress - TagAddress(tag)) + rounded + kHeapGuardSize) {
    LogFormatUtf16(u"TLSF カテゴリ構造エラー 2  MemTag->Size %lld", static_cast<long long>(tag->Size));
    StopProgram();
  }
  FreeListRemove(heap, tag);
  Unpoison(TagAddress(tag), TagEnd(tag));
  tag->Flags |= kMemTagUsed;
  StampTag(heap, tag, file, line);
  tag->UserSize = size;
  tag->UserAddress = userAddress;
  *reinterpret_cast<uint32_t*>(userAddress - 4) = static_cast<uint32_t>(userAddress - TagAddress(tag));
  tag->UseHeapMem->UseMemTagCount += 1;
  heap->UseTagNum += 1;
  UsedListInsert(heap, tag);

  if (SplitUsedTag(heap, tag, rounded) == 0) heap->FreeTagNum -= 1;
  FillGuards(tag);
  // The split-off rest stays free, so only the used part moves over.
  heap->TotalFreeSize -= tag->Size;
  heap->TotalUseSize += tag->Size;
  return reinterpret_cast<void*>(userAddress);
}

void FreeLocked(Heap* heap, MemTag* tag) {
  HeapMemInfo* info = tag->UseHeapMem;
  heap->UseTagNum -= 1;
  info->UseMemTagCount -= 1;
  heap->FreeTagNum += 1;
  heap->TotalUseSize -= tag->Size;
  heap->TotalFreeSize += tag->Size;
  tag->Flags &= static_cast<uint8_t>(~kMemTagUsed);
  UsedListRemove(heap, tag);
  Unpoison(TagAddress(tag), TagEnd(tag));
  SetFreeTagName(tag);

  if (HasFreePrev(tag)) {
    MemTag* previous = tag->Prev;
    FreeListRemove(heap, previous);
    Unpoison(TagAddress(previous), TagEnd(previous));
    previous->Size += tag->Size;
    previous->Flags = static_cast<uint8_t>((previous->Flags & ~kMemTagHasNext) | (tag->Flags & kMemTagHasNext));
    ChainRemove(heap, tag);
    heap->FreeTagNum -= 1;
    tag = previous;
  }
  if (HasFreeNext(tag)) AbsorbNext(heap, tag);
  FillGuards(tag);
  FreeListInsert(heap, tag);

  if (info->UseMemTagCount == 0 && (info->Flags & kHeapMemFromPageAlloc) != 0) {
    SubHeapMemoryLocked(heap, info, true);
  }
}

// Finds the tag in front of a user block; a bad magic is fatal. Reads without
// the sanitizer's checks: the block may have been freed.
MemTag* FindTagOrFail(void* address, const char16_t* badMagicMessage) {
  const uintptr_t user = reinterpret_cast<uintptr_t>(address);
  bool valid = user % 16 == 0 && user > kMemTagHeadRoom;
  uintptr_t tagAddress = 0;
  if (valid) {
    const uint32_t offset = ReadOffsetWord(user);
    valid = offset >= kMemTagHeadRoom && offset % 16 == 0 && offset < user;
    tagAddress = user - offset;
  }
  if (valid) {
    char magic[4];
    CopyUnchecked(magic, tagAddress, sizeof(magic));
    valid = std::memcmp(magic, kMagic, sizeof(kMagic)) == 0;
  }
  if (!valid) {
    LogFormatUtf16(badMagicMessage);
    StopProgram();
  }
  return reinterpret_cast<MemTag*>(tagAddress);
}

// The used flag and the heap of a tag that may lie in poisoned memory.
bool TagIsUsedUnchecked(const MemTag* tag) {
  uint8_t flags;
  CopyUnchecked(&flags, TagAddress(tag) + offsetof(MemTag, Flags), sizeof(flags));
  return (flags & kMemTagUsed) != 0;
}

Heap* OwnerHeapUnchecked(const MemTag* tag) {
  Heap* heap;
  CopyUnchecked(&heap, TagAddress(tag) + offsetof(MemTag, OwnerHeap), sizeof(heap));
  return heap;
}

// Frees the tag in place and takes it again at the same user address with
// the new size, merging a free next neighbour and splitting off the rest.
void ResizeInPlace(Heap* heap, MemTag* tag, size_t size, size_t rounded, const char* file, int line) {
  Unpoison(TagAddress(tag), TagEnd(tag));
  if (HasFreeNext(tag)) {
    const size_t nextSize = tag->Next->Size;
    AbsorbNext(heap, tag);
    heap->TotalFreeSize -= nextSize;
    heap->TotalUseSize += nextSize;
  }
  const size_t rest = SplitUsedTag(heap, tag, rounded);
  if (rest != 0) {
    heap->FreeTagNum += 1;
    heap->TotalUseSize -= rest;
    heap->TotalFreeSize += rest;
  }
  tag->UserSize = size;
  StampTag(heap, tag, file, line);
  FillGuards(tag);
}

}  // namespace

int InitHeap(Heap* heap, int kind, size_t alignment, int autoAlloc, size_t autoAllocUnit,
             void* pageContext, HeapPageAllocFunction pageAlloc,
             HeapPageAddressFunction pageAddress, HeapPageSizeFunction pageSize,
             HeapPageFreeFunction pageFree) {
  std::memset(static_cast<void*>(heap), 0, sizeof(Heap));
  CsInit(&heap->lock);
  heap->kind = kind;
  heap->Aligned = alignment == 0 ? 16 : AlignUp(alignment, 16);
  heap->autoAlloc = autoAlloc;
  heap->autoAllocUnit = autoAllocUnit;
  heap->pageContext = pageContext;
  heap->pageAlloc = pageAlloc;
  heap->pageAddress = pageAddress;
  heap->pageSize = pageSize;
  heap->pageFree = pageFree;
  return 0;
}

int EndHeap(Heap* heap) {
  {
    HeapLock lock(heap);
    HeapMemInfo* info = heap->memInfoList;
    while (info != nullptr) {
      HeapMemInfo* next = info->Next;
      ReleaseMemInfo(heap, info, false);
      info = next;
    }
    ReleaseCachedBlocks(heap);
  }
  CsDelete(&heap->lock);
  std::memset(static_cast<void*>(heap), 0, sizeof(Heap));
  return 0;
}

void* AllocFromHeap(Heap* heap, size_t size, size_t alignment, const char* file, int line) {
  if (size == 0) return nullptr;
  HeapLock lock(heap);
  return AllocLocked(heap, size, EffectiveAlignment(heap, alignment), file, line);
}

// The checks of a block being freed, and of one whose size is asked for.
constexpr const char16_t* kFreeBadMagic =
    u"FreeMemory Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、"
    u"メモリが破壊されています";
constexpr const char16_t* kFreeTwice = u"FreeMemory Error : 解放済みのメモリに対して再度解放しようとしました";
constexpr const char16_t* kFreeGuards =
    u"FreeMemory Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが"
    u"考えられます";
constexpr const char16_t* kSizeBadMagic =
    u"GetAllocSize Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、"
    u"メモリが破壊されています";
constexpr const char16_t* kSizeOfFreed =
    u"GetAllocSize Error : 解放済みのメモリに対して確保メモリサイズの取得を行おうとしました";

int FreeMemory(void* address) {
  if (address == nullptr) return 0;
  MemTag* tag = FindTagOrFail(address, kFreeBadMagic);
  Heap* heap = OwnerHeapUnchecked(tag);
  HeapLock lock(heap);
  // The used flag first: the guards of a freed tag may no longer be its own.
  if (!TagIsUsedUnchecked(tag)) FailWithTag(kFreeTwice, tag);
  if (!GuardsIntact(tag)) FailWithTag(kFreeGuards, tag);
  FreeLocked(heap, tag);
  return 0;
}

// GetAllocSize's checks, then FreeMemory's: the magic and the used flag were
// just checked by the first and pass again in the second, so only the guards
// are left to it.
size_t FreeMemoryTakingSize(void* address) {
  if (address == nullptr) return 0;
  MemTag* tag = FindTagOrFail(address, kSizeBadMagic);
  Heap* heap = OwnerHeapUnchecked(tag);
  HeapLock lock(heap);
  if (!TagIsUsedUnchecked(tag)) FailWithTag(kSizeOfFreed, tag);
  const size_t userSize = tag->UserSize;
  if (!GuardsIntact(tag)) FailWithTag(kFreeGuards, tag);
  FreeLocked(heap, tag);
  return userSize;
}

void* ReallocMemory(void* address, size_t size, size_t alignment, const char* file, int line) {
  if (address == nullptr || size == 0) return nullptr;
  MemTag* tag = FindTagOrFail(
      address, u"ReallocMemory Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、"
               u"メモリが破壊されています");
  Heap* heap = OwnerHeapUnchecked(tag);
  HeapLock lock(heap);
  if (!TagIsUsedUnchecked(tag)) {
    FailWithTag(u"ReallocMemory Error : 解放済みのメモリに対して再確保をしようとしました", tag);
  }
  if (!GuardsIntact(tag)) {
    FailWithTag(u"ReallocMemory Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが"
                u"考えられます",
                tag);
  }
  // Checked before the same-size shortcut too: a freed or damaged block must not
  // come back stamped as if it were sound.
  if (size == tag->UserSize) {
    StampTag(heap, tag, file, line);
    return address;
  }
  const size_t align = EffectiveAlignment(heap, alignment);
  if (size > kMaxBlockRequest || align > kMaxAlignment) return nullptr;
  const size_t rounded = AlignUp(size, align);
  const uintptr_t user = tag->UserAddress;
  const uintptr_t roomEnd = TagEnd(tag) - kHeapGuardSize;
  size_t room = AlignDown(roomEnd - user, align);
  if (HasFreeNext(tag)) room = AlignDown(roomEnd + tag->Next->Size - user, align);
  if (user % align == 0 && room >= rounded) {
    ResizeInPlace(heap, tag, size, rounded, file, line);
    return address;
  }
  void* moved = AllocLocked(heap, size, align, file, line);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, address, std::min(tag->UserSize, size));
  FreeLocked(heap, tag);
  return moved;
}

size_t GetAllocSize(void* address) {
  MemTag* tag = FindTagOrFail(address, kSizeBadMagic);
  HeapLock lock(OwnerHeapUnchecked(tag));
  if (!TagIsUsedUnchecked(tag)) FailWithTag(kSizeOfFreed, tag);
  return tag->UserSize;
}

int SubHeapMemory(Heap* heap, void* memoryAddress) {
  HeapLock lock(heap);
  HeapMemInfo* info = FindMemInfo(heap, reinterpret_cast<uintptr_t>(memoryAddress));
  if (info == nullptr) return -1;
  return SubHeapMemoryLocked(heap, info, false);
}

int HeapErrorCheck(Heap* heap) {
  HeapLock lock(heap);

  // 1. Every tag: magic, inside its block's tag area, guards.
  for (MemTag* tag = heap->tagChainHead; tag != nullptr; tag = tag->Next) {
    if (std::memcmp(tag->MagicID, kMagic, sizeof(kMagic)) != 0) {
      FailWithTag(u"HeapErrorCheck Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、"
                  u"メモリが破壊されています",
                  tag);
    }
    HeapMemInfo* info = heap->memInfoList;
    while (info != nullptr && info != tag->UseHeapMem) info = info->Next;
    if (info == nullptr || TagAddress(tag) < info->TagArea || tag->Size < kMemTagOverhead ||
        tag->Size > info->TagAreaSize || TagAddress(tag) - info->TagArea > info->TagAreaSize - tag->Size) {
      FailWithTag(u"HeapErrorCheck Error : メモリタグが確保したヒープメモリの範囲にありません  "
                  u"Heap->UseSeparateInfo = FALSE",
                  tag);
    }
    if (!GuardsIntact(tag)) {
      FailWithTag(u"HeapErrorCheck Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが"
                  u"考えられます",
                  tag);
    }
  }

  // 2. Alignment of every tag.
  for (MemTag* tag = heap->tagChainHead; tag != nullptr; tag = tag->Next) {
    if (TagAddress(tag) % 16 != 0) {
      FailWithTag(u"HeapErrorCheck Error : メモリタグのアラインが不正です  Heap->UseSeparateInfo = FALSE", tag);
    }
  }

  // 3. Totals.
  long long totalSize = 0;
  int tagCount = 0;
  for (MemTag* tag = heap->tagChainHead; tag != nullptr; tag = tag->Next) {
    totalSize += static_cast<long long>(tag->Size);
    ++tagCount;
  }
  const long long accounted = static_cast<long long>(heap->TotalUseSize + heap->TotalFreeSize);
  if (totalSize != accounted) {
    LogFormatUtf16(u"HeapErrorCheck Error : 総メモリサイズが一致しません  TotalSize:%lld   "
                   u"( Heap->TotalUseSize + Heap->TotalFreeSize ):%lld",
                   totalSize, accounted);
    StopProgram();
  }
  long long areaSize = 0;
  for (HeapMemInfo* info = heap->memInfoList; info != nullptr; info = info->Next) {
    areaSize += static_cast<long long>(info->TagAreaSize);
  }
  if (totalSize != areaSize) {
    LogFormatUtf16(u"HeapErrorCheck Error : 総メモリサイズが一致しません  TotalSize:%lld   TotalSize2:%lld",
                   totalSize, areaSize);
    StopProgram();
  }

  // 4. Neighbour links.
  for (MemTag* tag = heap->tagChainHead; tag != nullptr; tag = tag->Next) {
    if ((tag->Flags & kMemTagHasPrev) != 0 && TagEnd(tag->Prev) != TagAddress(tag)) {
      LogFormatUtf16(u"HeapErrorCheck Error : メモリタグの連結情報が不正です  "
                     u"( MemTag->Prev + MemTag->Prev->Size ):0x%016llx  MemTag:0x%016llx",
                     static_cast<unsigned long long>(TagEnd(tag->Prev)),
                     static_cast<unsigned long long>(TagAddress(tag)));
      LogTagLine(TagAddress(tag));
      StopProgram();
    }
    if ((tag->Flags & kMemTagHasNext) != 0 && TagAddress(tag->Next) != TagEnd(tag)) {
      LogFormatUtf16(u"HeapErrorCheck Error : メモリタグの連結情報が不正です  "
                     u"MemTag->Next:0x%016llx  ( MemTag + MemTag->Size ):0x%016llx",
                     static_cast<unsigned long long>(TagAddress(tag->Next)),
                     static_cast<unsigned long long>(TagEnd(tag)));
      LogTagLine(TagAddress(tag));
      StopProgram();
    }
  }

  // 5. Free tags never sit next to free tags.
  for (MemTag* tag = heap->tagChainHead; tag != nullptr; tag = tag->Next) {
    if (IsUsed(tag)) continue;
    if (HasFreePrev(tag)) {
      FailWithTag(u"HeapErrorCheck Error : 空きメモリタグが下位メモリアドレス方向に連続しています", tag);
    }
    if (HasFreeNext(tag)) {
      FailWithTag(u"HeapErrorCheck Error : 空きメモリタグが上位メモリアドレス方向に連続しています", tag);
    }
  }

  // 6. The used list. A walk longer than the chain means a loop.
  int useNum = 0;
  long long useSize = 0;
  for (MemTag* tag = heap->usedListHead; tag != nullptr && useNum <= tagCount; tag = tag->ListNext) {
    if (!IsUsed(tag)) {
      FailWithTag(u"HeapErrorCheck Error : 使用メモリタグのリストの中に空きメモリタグがありました", tag);
    }
    ++useNum;
    useSize += static_cast<long long>(tag->Size);
  }
  if (useNum != heap->UseTagNum) {
    LogFormatUtf16(u"HeapErrorCheck Error : 使用メモリタグの数が一致しません  UseNum:%d  Heap->UseTagNum:%d",
                   useNum, heap->UseTagNum);
    StopProgram();
  }
  if (useSize != static_cast<long long>(heap->TotalUseSize)) {
    LogFormatUtf16(u"HeapErrorCheck Error : 使用メモリのサイズが一致しません  TotalUseSize:%lld  "
                   u"Heap->TotalUseSize:%lld",
                   useSize, static_cast<long long>(heap->TotalUseSize));
    StopProgram();
  }

  // 7. TLSF tables.
  int freeNum = 0;
  long long freeSize = 0;
  for (int i = 0; i < kHeapClassCount; ++i) {
    if ((heap->firstLevelBitmap & (1u << i)) != 0 && heap->secondLevelBitmap[i] == 0) {
      LogFormatUtf16(u"HeapErrorCheck Error : TLSFエラー　　カテゴリ１テーブルエラー");
      StopProgram();
    }
    for (int j = 0; j < kHeapClassCount; ++j) {
      if ((heap->secondLevelBitmap[i] & (1u << j)) != 0 && heap->freeListHead[i][j] == nullptr) {
        LogFormatUtf16(u"HeapErrorCheck Error : TLSFエラー　　カテゴリ２テーブルエラー");
        StopProgram();
      }
      int listLength = 0;
      for (MemTag* tag = heap->freeListHead[i][j]; tag != nullptr && listLength <= tagCount;
           tag = tag->ListNext, ++listLength) {
        const SizeClass c = ClassOf(tag->Size);
        if (c.fli != i || c.sli != j) {
          LogFormatUtf16(u"HeapErrorCheck Error : TLSFエラー　　空きメモリタグサイズエラー  MSB:%d  i:%d  SLI:%d  j:%d",
                         c.fli, i, c.sli, j);
          LogTagLine(TagAddress(tag));
          StopProgram();
        }
        if (tag->FLI != c.fli || tag->SLI != c.sli) {
          LogFormatUtf16(u"HeapErrorCheck Error : TLSFエラー　　空きメモリタグカテゴリ情報エラー  MemTag->FLI:%d  "
                         u"MSB:%d  MemTag->SLI:%d  SLI:%d",
                         static_cast<int>(tag->FLI), c.fli, static_cast<int>(tag->SLI), c.sli);
          LogTagLine(TagAddress(tag));
          StopProgram();
        }
        if (IsUsed(tag)) {
          FailWithTag(u"HeapErrorCheck Error : TLSFエラー　　空きメモリタグリストに使用メモリタグが含まれていました",
                      tag);
        }
        ++freeNum;
        freeSize += static_cast<long long>(tag->Size);
      }
    }
  }

  // 8. Free totals.
  if (freeNum != heap->FreeTagNum) {
    LogFormatUtf16(u"HeapErrorCheck Error : 空きメモリタグの数が一致しません  FreeNum:%d  Heap->FreeTagNum:%d",
                   freeNum, heap->FreeTagNum);
    StopProgram();
  }
  if (freeSize != static_cast<long long>(heap->TotalFreeSize)) {
    LogFormatUtf16(u"HeapErrorCheck Error : 空きメモリのサイズが一致しません  TotalFreeSize:%lld  "
                   u"Heap->TotalFreeSize:%lld",
                   freeSize, static_cast<long long>(heap->TotalFreeSize));
    StopProgram();
  }

  // 9. User blocks: alignment and the offset word back to the tag.
  for (MemTag* tag = heap->usedListHead; tag != nullptr; tag = tag->ListNext) {
    if (tag->UserAddress % heap->Aligned != 0) {
      LogFormatUtf16(u"HeapErrorCheck Error : ユーザーメモリのアラインが指定されたアラインと異なります  "
                     u"MemTag->UserAddress:0x%016llx  Heap->Aligned:0x%08x",
                     static_cast<unsigned long long>(tag->UserAddress), static_cast<unsigned>(heap->Aligned));
      LogTagLine(TagAddress(tag));
      StopProgram();
    }
    if (tag->UserAddress < TagAddress(tag) + kMemTagHeadRoom || tag->UserAddress >= TagEnd(tag) ||
        ReadOffsetWord(tag->UserAddress) != tag->UserAddress - TagAddress(tag)) {
      FailWithTag(u"HeapErrorCheck Error : ユーザーメモリが確保したヒープメモリの範囲にありません  "
                  u"Heap->UseSeparateInfo = FALSE",
                  tag);
    }
  }
  return 0;
}

int DumpHeapUsedTags(Heap* heap) {
  HeapLock lock(heap);
  for (MemTag* tag = heap->usedListHead; tag != nullptr; tag = tag->ListNext) LogTagLine(TagAddress(tag));
  return 0;
}

void LogMemTag(void* address) {
  const uintptr_t user = reinterpret_cast<uintptr_t>(address);
  if (user % 16 != 0 || user <= kMemTagHeadRoom) return;
  LogTagLine(user - ReadOffsetWord(user));
}

void SetHeapTimeStamp(Heap* heap, uint16_t seconds) { heap->timeStamp = seconds; }

int PlatformPageAlloc(void* /*context*/, void* info, size_t size) {
  EnsureApiTableLoaded();
  auto* page = static_cast<PageInfo*>(info);
  if (gApiTable.VirtualAlloc == nullptr || gApiTable.VirtualQuery == nullptr) return -1;
  void* address = gApiTable.VirtualAlloc(nullptr, size, platform::MEM_COMMIT, platform::PAGE_READWRITE);
  if (address == nullptr) return -1;
  platform::MEMORY_BASIC_INFORMATION region{};
  if (gApiTable.VirtualQuery(address, &region, sizeof(region)) == 0) {
    if (gApiTable.VirtualFree != nullptr) gApiTable.VirtualFree(address, 0, platform::MEM_RELEASE);
    return -1;
  }
  page->address = address;
  page->size = region.RegionSize;
  return 0;
}

void* PlatformPageAddress(void* /*context*/, void* info) { return static_cast<PageInfo*>(info)->address; }

size_t PlatformPageSize(void* /*context*/, void* info) { return static_cast<PageInfo*>(info)->size; }

int PlatformPageFree(void* /*context*/, void* info) {
  EnsureApiTableLoaded();
  auto* page = static_cast<PageInfo*>(info);
  if (gApiTable.VirtualFree == nullptr) return -1;
  gApiTable.VirtualFree(page->address, 0, platform::MEM_RELEASE);
  return 0;
}
