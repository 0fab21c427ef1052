// The most tracked memory the library's heaps reached while a load ran, for
// the suites that check a damaged sound never asks for what it declares.
#pragma once

#include <atomic>
#include <cstddef>

#include "Memory.h"
#include "Windows/ApiTable.h"

namespace sound_system_test {

// The most tracked memory there was at any growth of the library's heaps
// while it lived, with the pages asked for. A block the heaps' free space and
// their kept blocks (96 MiB at most) cannot hold makes them grow. Pages past
// 128 MiB are refused: a load that would take gigabytes fails cheaply.
class HeapGrowthWatch {
 public:
  HeapGrowthWatch() : saved_(gApiTable.VirtualAlloc) {
    gPages = saved_;
    gMostTracked = GetTrackedAllocBytes();
    gApiTable.VirtualAlloc = Grow;
  }
  ~HeapGrowthWatch() { gApiTable.VirtualAlloc = saved_; }
  HeapGrowthWatch(const HeapGrowthWatch&) = delete;
  HeapGrowthWatch& operator=(const HeapGrowthWatch&) = delete;

  static size_t MostTracked() { return gMostTracked; }

 private:
  static platform::LPVOID Grow(platform::LPVOID address, platform::SIZE_T size, platform::DWORD type,
                               platform::DWORD protect) {
    // Called under the memory lock, which the same thread may take again.
    const size_t tracked = GetTrackedAllocBytes() + size;
    size_t most = gMostTracked;
    while (tracked > most && !gMostTracked.compare_exchange_weak(most, tracked)) {
    }
    return size > (128u << 20) ? nullptr : gPages(address, size, type, protect);
  }

  static inline std::atomic<size_t> gMostTracked{0};
  static inline decltype(gApiTable.VirtualAlloc) gPages = nullptr;
  decltype(gApiTable.VirtualAlloc) saved_;
};

}  // namespace sound_system_test
