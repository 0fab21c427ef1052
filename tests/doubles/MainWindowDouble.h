// Double of the window layer's main-window query: tests set the handle it answers.
#pragma once

#include "platform/WinTypes.h"

void SetMainWindowHwndDouble(platform::HWND window);
