// Kernel entries that take or give text: module lookup by name and the
// platform's own wide string routines.
#pragma once

#include "platform/WinTypes.h"

namespace platform {

// A null name gives the program's own module.
HMODULE GetModuleHandleW(LPCWSTR moduleName);
HMODULE GetModuleHandleA(LPCSTR moduleName);

int lstrlenW(LPCWSTR text);
int lstrcmpW(LPCWSTR a, LPCWSTR b);
LPWSTR lstrcpyW(LPWSTR destination, LPCWSTR source);
// Copies at most maxLength - 1 characters and always terminates.
LPWSTR lstrcpynW(LPWSTR destination, LPCWSTR source, int maxLength);

}  // namespace platform
