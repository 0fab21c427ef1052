// Loading the platform's system libraries by file name. Each known library is
// a stand-in module of ours; looking an entry point up by name gives our
// implementation, or null where we provide none.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ModuleTable.h"
#include "platform/WinTypes.h"

namespace platform {

// Case-insensitive module name; null for a library we do not stand in for or
// one that is absent now (see SetModulePresence).
HMODULE LoadLibraryA(LPCSTR fileName);
HMODULE LoadLibraryW(LPCWSTR fileName);
// Null when the module has no entry of that name, or the entry is hidden.
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
// Drops one reference taken by LoadLibrary; FALSE for a handle that is not loaded.
BOOL FreeLibrary(HMODULE module);

// How many LoadLibrary references a module holds now (for tests and diagnostics).
int GetModuleLoadCount(LPCSTR fileName);

// Decides whether a module is there when LoadLibrary asks for it: the
// predicate gets the path as the caller gave it (UTF-8, folder part kept).
// It replaces the module's own rule; an empty predicate gives that rule back.
using ModulePresence = std::function<bool(const std::string& askedPath)>;
void SetModulePresence(const char* fileName, ModulePresence presence);
// Makes GetProcAddress answer null for one entry of a module, as on a system
// whose library lacks it; `hidden` false shows it again.
void HideModuleEntry(const char* fileName, const char* entryName, bool hidden = true);
// Tests: a module of their own (an outside library's double) with its
// entries. Registering a name again replaces the entries; a handle stays
// valid after its module is unregistered, but LoadLibrary no longer finds it.
HMODULE RegisterTestModule(const char* fileName, std::vector<ModuleExport> exports);
void UnregisterTestModule(const char* fileName);
// Tests: forgets every presence predicate, hidden entry and test module.
void ResetModuleOverrides();

}  // namespace platform
