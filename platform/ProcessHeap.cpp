/*
 * Backs the process heap with malloc, calloc and free; the handle is a private int's address, the
 * only one accepted.
 */
#include "platform/ProcessHeap.h"

#include <cstdlib>

namespace platform {
namespace {

// Only its address is used.
int gProcessHeap;

}  // namespace

HANDLE GetProcessHeap() { return &gProcessHeap; }

LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
  if (heap != &gProcessHeap) return nullptr;
  const SIZE_T size = bytes == 0 ? 1 : bytes;
  return (flags & HEAP_ZERO_MEMORY) != 0 ? std::calloc(1, size) : std::malloc(size);
}

BOOL HeapFree(HANDLE heap, DWORD, LPVOID block) {
  if (heap != &gProcessHeap) return FALSE;
  std::free(block);
  return TRUE;
}

}  // namespace platform
