// The stand-in modules and the entry points each of them implements.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/WinTypes.h"

namespace platform {

struct ModuleExport {
  const char* name;
  FARPROC function;
};

struct ModuleRecord {
  const char* fileName;
  std::vector<ModuleExport> exports;
  int loadCount;
  // A module that is not always there: whether LoadLibrary finds it, given
  // the path as the caller wrote it (UTF-8). Null: always present.
  bool (*present)(const char* askedPath) = nullptr;
  // Whether GetProcAddress finds an entry the module implements. Null: all.
  bool (*entryPresent)(const char* entry) = nullptr;
  // An outside library on disk: the path dlopen loads at the first
  // reference, dlsym answers its entries and the last FreeLibrary closes it.
  std::string (*libraryPath)() = nullptr;
  void* library = nullptr;  // while loaded
};

// Every module we stand in for, with the entries implemented so far.
ModuleRecord* GetModuleTable(size_t* count);

}  // namespace platform
