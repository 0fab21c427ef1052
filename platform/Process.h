// The end of the process.
#pragma once

#include "platform/WinTypes.h"

namespace platform {

// Ends the process at once with exitCode & 0xFF as its status (-1 gives 255).
// The standard streams are flushed first; static destructors and exit
// handlers do not run, so nothing of the library is torn down behind it.
[[noreturn]] void ExitProcess(UINT exitCode);

}  // namespace platform
