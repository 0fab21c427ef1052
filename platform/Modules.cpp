/*
 * Answers LoadLibrary, GetProcAddress and FreeLibrary from a built-in module table plus
 * test-registered modules, with a pointer to a ModuleRecord serving as the handle. One mutex
 * guards load counts, opened libraries and the overrides that tests set: presence predicates,
 * hidden entries and extra modules. Presence and entry predicates run with the mutex released, so
 * LoadLibrary looks the module up a second time after calling them. A record with a library path
 * is opened with dlopen on the load that finds it unopened, and closed when its load count drops
 * back to zero.
 */
#include "platform/Modules.h"

#include <dlfcn.h>

#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/ModuleTable.h"
#include "platform/Paths.h"

namespace platform {
namespace {

std::mutex gModuleMutex;

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Lowered(std::string text) {
  for (char& c : text) c = LowerAscii(c);
  return text;
}

// The platform also finds "kernel32" without its extension and ignores a folder part.
std::string ModuleBaseName(const char* fileName) {
  // For example, "C:\\Windows\\KERNEL32" gives "kernel32.dll". A name with a dot anywhere, such as
  // "my.lib", keeps its own extension.
  std::string name(fileName);
  size_t slash = name.find_last_of("\\/");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  if (name.find('.') == std::string::npos) name += ".dll";
  return Lowered(name);
}

struct TestModule {
  std::string name;  // lower case
  ModuleRecord record;
  bool live = true;
};

// What tests and device profiles change about the table, by lower-case module name.
struct Overrides {
  std::map<std::string, ModulePresence> presence;
  std::map<std::string, std::set<std::string>> hiddenEntries;
  std::deque<TestModule> testModules;  // a deque keeps handed-out handles valid
};

Overrides& TheOverrides() {
  static Overrides overrides;
  return overrides;
}

// Live test modules are searched first, so they shadow a table module of the same name.
ModuleRecord* FindModuleLocked(const std::string& baseName) {
  size_t count = 0;
  ModuleRecord* modules = GetModuleTable(&count);
  for (TestModule& module : TheOverrides().testModules) {
    if (module.live && module.name == baseName) return &module.record;
  }
  for (size_t i = 0; i < count; ++i) {
    if (Lowered(modules[i].fileName) == baseName) return &modules[i];
  }
  return nullptr;
}

// A handle counts if it points into the table array or at any test record, live or not. That is
// why an unregistered module's handle still works here.
bool IsKnownModuleLocked(HMODULE module) {
  size_t count = 0;
  ModuleRecord* modules = GetModuleTable(&count);
  if (module >= modules && module < modules + count) return true;
  for (TestModule& test : TheOverrides().testModules) {
    if (&test.record == module) return true;
  }
  return false;
}

}  // namespace

HMODULE LoadLibraryA(LPCSTR fileName) {
  if (fileName == nullptr) return nullptr;
  const std::string baseName = ModuleBaseName(fileName);
  // A predicate set through SetModulePresence takes precedence over the record's own rule.
  ModulePresence presence;
  bool (*ownRule)(const char*) = nullptr;
  {
    std::lock_guard<std::mutex> lock(gModuleMutex);
    ModuleRecord* module = FindModuleLocked(baseName);
    if (module == nullptr) return nullptr;
    auto found = TheOverrides().presence.find(baseName);
    if (found != TheOverrides().presence.end()) presence = found->second;
    ownRule = module->present;
  }
  // The rules run unlocked: they may look at files, profiles or other modules.
  const bool there = presence ? presence(fileName) : (ownRule == nullptr || ownRule(fileName));
  if (!there) return nullptr;
  // The lookup is repeated under the lock because overrides may have changed while the rule ran. A
  // module that was unregistered meanwhile yields null.
  std::lock_guard<std::mutex> lock(gModuleMutex);
  ModuleRecord* module = FindModuleLocked(baseName);
  if (module == nullptr) return nullptr;
  // If dlopen fails or the path is empty, the call returns null and no reference is counted.
  if (module->libraryPath != nullptr && module->library == nullptr) {
    const std::string path = module->libraryPath();
    module->library = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module->library == nullptr) return nullptr;
  }
  ++module->loadCount;
  return module;
}

HMODULE LoadLibraryW(LPCWSTR fileName) {
  if (fileName == nullptr) return nullptr;
  return LoadLibraryA(Utf16ToUtf8(fileName).c_str());
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
  if (procName == nullptr) return nullptr;
  FARPROC function = nullptr;
  bool (*entryPresent)(const char*) = nullptr;
  {
    std::lock_guard<std::mutex> lock(gModuleMutex);
    if (!IsKnownModuleLocked(module)) return nullptr;
    // The loop does not break, so of duplicate names the last export wins.
    for (const ModuleExport& entry : module->exports) {
      if (std::strcmp(entry.name, procName) == 0) function = entry.function;
    }
    // The table's own exports take precedence over the library's symbols.
    if (function == nullptr && module->library != nullptr) {
      function = reinterpret_cast<FARPROC>(dlsym(module->library, procName));
    }
    if (function == nullptr) return nullptr;
    // Hiding applies to entries from the table and from dlsym alike.
    auto hidden = TheOverrides().hiddenEntries.find(Lowered(module->fileName));
    if (hidden != TheOverrides().hiddenEntries.end() && hidden->second.contains(procName)) {
      return nullptr;
    }
    entryPresent = module->entryPresent;
  }
  if (entryPresent != nullptr && !entryPresent(procName)) return nullptr;
  return function;
}

BOOL FreeLibrary(HMODULE module) {
  std::lock_guard<std::mutex> lock(gModuleMutex);
  // An extra FreeLibrary is refused rather than driving the count below zero.
  if (!IsKnownModuleLocked(module) || module->loadCount <= 0) return FALSE;
  --module->loadCount;
  // The library closes only with the last reference, and a later LoadLibrary reopens it.
  if (module->loadCount == 0 && module->library != nullptr) {
    dlclose(module->library);
    module->library = nullptr;
  }
  return TRUE;
}

int GetModuleLoadCount(LPCSTR fileName) {
  if (fileName == nullptr) return 0;
  std::lock_guard<std::mutex> lock(gModuleMutex);
  // Reports the module LoadLibrary would find now, including a shadowing test module.
  ModuleRecord* module = FindModuleLocked(ModuleBaseName(fileName));
  return module != nullptr ? module->loadCount : 0;
}

void SetModulePresence(const char* fileName, ModulePresence presence) {
  if (fileName == nullptr) return;
  std::lock_guard<std::mutex> lock(gModuleMutex);
  const std::string name = ModuleBaseName(fileName);
  // An empty predicate erases the override, which restores the record's own rule.
  if (presence) {
    TheOverrides().presence[name] = std::move(presence);
  } else {
    TheOverrides().presence.erase(name);
  }
}

void HideModuleEntry(const char* fileName, const char* entryName, bool hidden) {
  if (fileName == nullptr || entryName == nullptr) return;
  std::lock_guard<std::mutex> lock(gModuleMutex);
  // The key is the base name, so "KERNEL32" and "kernel32.dll" share one set. Showing an entry
  // still creates an empty set.
  std::set<std::string>& entries = TheOverrides().hiddenEntries[ModuleBaseName(fileName)];
  if (hidden) {
    entries.insert(entryName);
  } else {
    entries.erase(entryName);
  }
}

// For a live module of that name, its exports are replaced in place, so earlier handles see the
// new entries and the load count is kept.
HMODULE RegisterTestModule(const char* fileName, std::vector<ModuleExport> exports) {
  if (fileName == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(gModuleMutex);
  const std::string name = ModuleBaseName(fileName);
  for (TestModule& module : TheOverrides().testModules) {
    if (module.live && module.name == name) {
      module.record.exports = std::move(exports);
      return &module.record;
    }
  }
  // emplace_back on a deque never moves existing elements, so earlier handles and their fileName
  // pointers stay valid.
  TestModule& module = TheOverrides().testModules.emplace_back();
  module.name = name;
  module.record.fileName = module.name.c_str();
  module.record.exports = std::move(exports);
  module.record.loadCount = 0;
  return &module.record;
}

void UnregisterTestModule(const char* fileName) {
  if (fileName == nullptr) return;
  std::lock_guard<std::mutex> lock(gModuleMutex);
  const std::string name = ModuleBaseName(fileName);
  for (TestModule& module : TheOverrides().testModules) {
    // Dead records are kept, not erased, so their handles remain usable. Registering the name
    // again appends a new record.
    if (module.name == name) module.live = false;
  }
}

void ResetModuleOverrides() {
  std::lock_guard<std::mutex> lock(gModuleMutex);
  Overrides& overrides = TheOverrides();
  overrides.presence.clear();
  overrides.hiddenEntries.clear();
  // The deque never shrinks, so handles stay valid across resets.
  for (TestModule& module : overrides.testModules) module.live = false;
}

}  // namespace platform
