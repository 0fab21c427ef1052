#include "platform/Modules.h"

#include <cstring>
#include <mutex>
#include <string>

#include "platform/ModuleTable.h"

namespace platform {
namespace {

std::mutex gModuleMutex;

bool SameNameIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    char ca = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a - 'A' + 'a') : *a;
    char cb = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b - 'A' + 'a') : *b;
    if (ca != cb) return false;
  }
  return *a == *b;
}

// The platform also finds "kernel32" without its extension and ignores a folder part.
std::string ModuleBaseName(const char* fileName) {
  std::string name(fileName);
  size_t slash = name.find_last_of("\\/");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  if (name.find('.') == std::string::npos) name += ".dll";
  return name;
}

ModuleRecord* FindModule(const char* fileName) {
  size_t count = 0;
  ModuleRecord* modules = GetModuleTable(&count);
  std::string name = ModuleBaseName(fileName);
  for (size_t i = 0; i < count; ++i) {
    if (SameNameIgnoringCase(modules[i].fileName, name.c_str())) return &modules[i];
  }
  return nullptr;
}

bool IsKnownModule(HMODULE module) {
  size_t count = 0;
  ModuleRecord* modules = GetModuleTable(&count);
  return module >= modules && module < modules + count;
}

}  // namespace

HMODULE LoadLibraryA(LPCSTR fileName) {
  if (fileName == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(gModuleMutex);
  ModuleRecord* module = FindModule(fileName);
  if (module != nullptr) ++module->loadCount;
  return module;
}

HMODULE LoadLibraryW(LPCWSTR fileName) {
  if (fileName == nullptr) return nullptr;
  // Module names are ASCII; anything else names no module of ours.
  std::string narrow;
  for (const WCHAR* p = fileName; *p != 0; ++p) {
    if (*p >= 0x80) return nullptr;
    narrow.push_back(static_cast<char>(*p));
  }
  return LoadLibraryA(narrow.c_str());
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
  if (procName == nullptr || !IsKnownModule(module)) return nullptr;
  for (const ModuleExport& entry : module->exports) {
    if (std::strcmp(entry.name, procName) == 0) return entry.function;
  }
  return nullptr;
}

BOOL FreeLibrary(HMODULE module) {
  std::lock_guard<std::mutex> lock(gModuleMutex);
  if (!IsKnownModule(module) || module->loadCount <= 0) return FALSE;
  --module->loadCount;
  return TRUE;
}

int GetModuleLoadCount(LPCSTR fileName) {
  std::lock_guard<std::mutex> lock(gModuleMutex);
  ModuleRecord* module = FindModule(fileName);
  return module != nullptr ? module->loadCount : 0;
}

}  // namespace platform
