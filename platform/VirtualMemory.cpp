// Page allocation over mmap. Each reservation is remembered so that a query
// can answer its region and a release needs no size, as the callers expect.
#include "platform/VirtualMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <iterator>
#include <map>
#include <mutex>

#include "platform/Handles.h"

namespace platform {

namespace {

// One reservation. Size is rounded to whole pages, and protect is the last protection given.
// Committed is a single flag for the whole region: any commit inside it sets the flag, and only a
// decommit covering all of it clears the flag.
struct Region {
  SIZE_T size;
  DWORD protect;
  bool committed;
};

// Guards Regions; every public call holds it for the whole of its map lookup and change.
std::mutex& RegionLock() {
  static std::mutex lock;
  return lock;
}

std::map<uintptr_t, Region>& Regions() {
  static std::map<uintptr_t, Region> regions;
  return regions;
}

uintptr_t PageSize() {
  // Read once; the masks below assume a power of two.
  static const uintptr_t size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  return size;
}

int ToProt(DWORD protect) {
  switch (protect) {
    case PAGE_READWRITE:
      return PROT_READ | PROT_WRITE;
    case PAGE_READONLY:
      return PROT_READ;
    default:
      // PAGE_NOACCESS lands here too.
      return PROT_NONE;
  }
}

bool ValidProtect(DWORD protect) {
  return protect == PAGE_READWRITE || protect == PAGE_READONLY || protect == PAGE_NOACCESS;
}

// The region holding address, or end() when none does. Caller holds the lock.
std::map<uintptr_t, Region>::iterator FindRegion(uintptr_t address) {
  // upper_bound finds the first base above address, so the one before it is the only candidate. It
  // holds address only if address falls short of its end. Example: a region at 0x10000 of 0x3000
  // bytes finds 0x12FF0 but not 0x13000.
  auto& regions = Regions();
  auto it = regions.upper_bound(address);
  if (it == regions.begin()) return regions.end();
  --it;
  if (address >= it->first + it->second.size) return regions.end();
  return it;
}

}  // namespace

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect) {
  const bool commit = (allocationType & MEM_COMMIT) != 0;
  const bool reserve = (allocationType & MEM_RESERVE) != 0;
  if (size == 0 || (!commit && !reserve) || !ValidProtect(protect) ||
      size > SIZE_MAX - PageSize()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const uintptr_t page = PageSize();
  std::lock_guard<std::mutex> guard(RegionLock());

  if (address != nullptr) {
    // Committing pages of an earlier reservation.
    const uintptr_t begin = reinterpret_cast<uintptr_t>(address) & ~(page - 1);
    // Example with 4096-byte pages: address 0x10010 and size 0x20 give begin 0x10000 and end
    // 0x11000.
    const uintptr_t end = (reinterpret_cast<uintptr_t>(address) + size + page - 1) & ~(page - 1);
    auto it = FindRegion(begin);
    // A given address is accepted only for a commit inside one existing reservation, so reserving
    // at a chosen address fails.
    if (it == Regions().end() || end > it->first + it->second.size || !commit) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    if (mprotect(reinterpret_cast<void*>(begin), end - begin, ToProt(protect)) != 0) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    it->second.committed = true;
    it->second.protect = protect;
    return reinterpret_cast<LPVOID>(begin);
  }

  const SIZE_T rounded = (size + page - 1) & ~(page - 1);
  // Reserved-only pages stay inaccessible until they are committed.
  const int prot = commit ? ToProt(protect) : PROT_NONE;
  // MAP_NORESERVE keeps large reservations from claiming swap space up front.
  void* block = mmap(nullptr, rounded, prot, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (block == MAP_FAILED) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  Regions()[reinterpret_cast<uintptr_t>(block)] = Region{rounded, protect, commit};
  return block;
}

BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType) {
  std::lock_guard<std::mutex> guard(RegionLock());
  auto it = FindRegion(reinterpret_cast<uintptr_t>(address));
  if (address == nullptr || it == Regions().end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (freeType == MEM_RELEASE) {
    // A release takes the whole reservation and names it by its base.
    if (size != 0 || it->first != reinterpret_cast<uintptr_t>(address)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // The recorded size is unmapped, so the region goes in one step whatever part of it was
    // committed.
    munmap(address, it->second.size);
    Regions().erase(it);
    return TRUE;
  }
  if (freeType == MEM_DECOMMIT) {
    const uintptr_t page = PageSize();
    const uintptr_t begin = reinterpret_cast<uintptr_t>(address) & ~(page - 1);
    const uintptr_t regionEnd = it->first + it->second.size;
    // Size 0 decommits from the page of address to the end of the reservation.
    uintptr_t end = size == 0 ? regionEnd
                              : (reinterpret_cast<uintptr_t>(address) + size + page - 1) & ~(page - 1);
    if (end > regionEnd) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // Dropping private anonymous pages discards their contents, so a later commit sees zeroed
    // memory. PROT_NONE then makes those pages fault like reserved ones.
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
    mprotect(reinterpret_cast<void*>(begin), end - begin, PROT_NONE);
    // A partial decommit leaves the region reported as committed.
    if (begin == it->first && end == regionEnd) it->second.committed = false;
    return TRUE;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

SIZE_T VirtualQuery(LPCVOID address, MEMORY_BASIC_INFORMATION* info, SIZE_T length) {
  if (info == nullptr || length < sizeof(MEMORY_BASIC_INFORMATION)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  const uintptr_t page = PageSize();
  const uintptr_t at = reinterpret_cast<uintptr_t>(address) & ~(page - 1);
  std::lock_guard<std::mutex> guard(RegionLock());
  auto it = FindRegion(at);
  *info = MEMORY_BASIC_INFORMATION{};
  info->BaseAddress = reinterpret_cast<void*>(at);
  if (it == Regions().end()) {
    // Not ours: answer a free page, as for unused address space.
    info->RegionSize = page;
    info->State = MEM_FREE;
    info->Protect = PAGE_NOACCESS;
    return sizeof(MEMORY_BASIC_INFORMATION);
  }
  info->AllocationBase = reinterpret_cast<void*>(it->first);
  info->AllocationProtect = it->second.protect;
  // Measured from the queried page to the reservation's end, since state is kept per region, not
  // per page.
  info->RegionSize = it->first + it->second.size - at;
  info->State = it->second.committed ? MEM_COMMIT : MEM_RESERVE;
  // Reserved-only regions report protection 0.
  info->Protect = it->second.committed ? it->second.protect : 0;
  info->Type = MEM_PRIVATE;
  return sizeof(MEMORY_BASIC_INFORMATION);
}

}  // namespace platform
