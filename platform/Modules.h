// Loading the platform's system libraries by file name. Each known library is
// a stand-in module of ours; looking an entry point up by name gives our
// implementation, or null where we provide none.
#pragma once

#include "platform/WinTypes.h"

namespace platform {

// Case-insensitive module name; null for a library we do not stand in for.
HMODULE LoadLibraryA(LPCSTR fileName);
HMODULE LoadLibraryW(LPCWSTR fileName);
// Null when the module has no entry of that name.
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
// Drops one reference taken by LoadLibrary; FALSE for a handle that is not loaded.
BOOL FreeLibrary(HMODULE module);

// How many LoadLibrary references a module holds now (for tests and diagnostics).
int GetModuleLoadCount(LPCSTR fileName);

}  // namespace platform
