// Files dropped on a window.
#pragma once

#include "platform/WinTypes.h"

namespace platform {

struct DropRecord;
using HDROP = DropRecord*;

// Index 0xFFFFFFFF gives the number of files; a null buffer gives the name's
// length in characters without the terminator.
UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR file, UINT size);
UINT DragQueryFileA(HDROP drop, UINT index, LPSTR file, UINT size);

}  // namespace platform
