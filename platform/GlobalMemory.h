// The platform's global memory blocks, as the clipboard hands them over: a
// block is allocated, locked for its address, unlocked and freed by handle.
// Handles are checked, so a stale or foreign one fails instead of crashing.
#pragma once

#include "platform/WinTypes.h"

namespace platform {

using HGLOBAL = HANDLE;

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;

constexpr DWORD ERROR_NOT_LOCKED = 158;

// Null on failure. Blocks are always zero-filled.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// The block's address, or null for a handle that is not a live block.
LPVOID GlobalLock(HGLOBAL block);
// TRUE while the block stays locked; FALSE once unlocked (last error 0) or
// when it was not locked (ERROR_NOT_LOCKED) or is not a block.
BOOL GlobalUnlock(HGLOBAL block);
// Null when freed; the handle itself when it is not a live block.
HGLOBAL GlobalFree(HGLOBAL block);
// The size asked for at allocation, 0 for a handle that is not a live block.
SIZE_T GlobalSize(HGLOBAL block);

}  // namespace platform
