// The stand-in modules and the entry points each of them implements.
#pragma once

#include <cstddef>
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
};

// Every module we stand in for, with the entries implemented so far.
ModuleRecord* GetModuleTable(size_t* count);

}  // namespace platform
