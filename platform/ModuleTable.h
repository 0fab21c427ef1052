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
};

// Every module we stand in for, with the entries implemented so far.
ModuleRecord* GetModuleTable(size_t* count);

}  // namespace platform
