// One list per stand-in module of the entry points it implements. An entry
// that is not listed is looked up as null, as on a system that lacks it.
#include "platform/ModuleTable.h"

#include <iterator>

#include "platform/CodePages.h"
#include "platform/Handles.h"
#include "platform/Time.h"
#include "platform/VirtualMemory.h"

namespace platform {

#define EXPORT(function) ModuleExport{#function, reinterpret_cast<FARPROC>(&function)}

ModuleRecord* GetModuleTable(size_t* count) {
  static ModuleRecord modules[] = {
      {"ws2_32.dll", {}, 0},
      {"imm32.dll", {}, 0},
      {"winmm.dll",
       {
           // clocks
       },
       0},
      {"kernel32.dll",
       {
           // handles
           EXPORT(CloseHandle),
           EXPORT(GetLastError),
           // threads and locks
           // clocks
           // pages
           // code pages
           // files and folders
       },
       0},
      {"ole32.dll", {}, 0},
      {"oleaut32.dll", {}, 0},
      {"comctl32.dll", {}, 0},
      {"user32.dll",
       {
           // message boxes
       },
       0},
      {"gdi32.dll", {}, 0},
      {"advapi32.dll", {}, 0},
      {"shell32.dll", {}, 0},
      {"ntdll.dll", {}, 0},
      {"mfplat.dll", {}, 0},
      {"mfreadwrite.dll", {}, 0},
      {"propsys.dll", {}, 0},
      {"usp10.dll", {}, 0},
      {"shcore.dll", {}, 0},
      {"dwmapi.dll", {}, 0},
  };
  *count = std::size(modules);
  return modules;
}

#undef EXPORT

}  // namespace platform
