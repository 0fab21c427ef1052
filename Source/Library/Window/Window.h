// The library's main window, as the other modules reach it.
#pragma once

#include "platform/WinTypes.h"

// Null before the window exists.
platform::HWND GetMainWindowHwnd();
