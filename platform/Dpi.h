// The process's DPI awareness. The stand-in has no monitors of its own, so
// it only keeps the level the program asks for.
#pragma once

#include "platform/WinTypes.h"

namespace platform {

// 0 unaware, 1 per-monitor aware (what the library asks for), 2 the newer per-monitor form.
using PROCESS_DPI_AWARENESS = int;

// E_INVALIDARG for a level outside 0..2.
HRESULT SetProcessDpiAwareness(PROCESS_DPI_AWARENESS value);
// E_INVALIDARG for a null result; the process argument is ignored (only our own process).
HRESULT GetProcessDpiAwareness(HANDLE process, PROCESS_DPI_AWARENESS* value);

// How often SetProcessDpiAwareness was called in this process.
int GetSetProcessDpiAwarenessCallCount();

}  // namespace platform
