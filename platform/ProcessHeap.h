// The process heap: the one heap the library asks the platform for.
#pragma once

#include "platform/WinTypes.h"

namespace platform {

constexpr DWORD HEAP_ZERO_MEMORY = 0x00000008;

// The process heap's handle; never null.
HANDLE GetProcessHeap();
// A block of bytes (zeroed with HEAP_ZERO_MEMORY), or null for another heap
// or when memory runs out. A size of 0 gives a block of its own.
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
// FALSE for another heap; a null block is freed as nothing.
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block);

}  // namespace platform
