// One list per stand-in module of the entry points it implements. An entry
// that is not listed is looked up as null, as on a system that lacks it.
#include "platform/ModuleTable.h"

#include <iterator>

namespace platform {
namespace {

#define EXPORT(function) ModuleExport{#function, reinterpret_cast<FARPROC>(&function)}

// A module with no implemented entries still loads.
constexpr ModuleExport kNoExports[] = {{nullptr, nullptr}};

template <size_t N>
constexpr size_t CountOf(const ModuleExport (&list)[N]) {
  return list[0].name == nullptr ? 0 : N;
}

#define MODULE(fileName, list) ModuleRecord{fileName, list, CountOf(list), 0}

ModuleRecord gModules[] = {
    MODULE("ws2_32.dll", kNoExports),
    MODULE("imm32.dll", kNoExports),
    MODULE("winmm.dll", kNoExports),
    MODULE("kernel32.dll", kNoExports),
    MODULE("ole32.dll", kNoExports),
    MODULE("oleaut32.dll", kNoExports),
    MODULE("comctl32.dll", kNoExports),
    MODULE("user32.dll", kNoExports),
    MODULE("gdi32.dll", kNoExports),
    MODULE("advapi32.dll", kNoExports),
    MODULE("shell32.dll", kNoExports),
    MODULE("ntdll.dll", kNoExports),
    MODULE("mfplat.dll", kNoExports),
    MODULE("mfreadwrite.dll", kNoExports),
    MODULE("propsys.dll", kNoExports),
    MODULE("usp10.dll", kNoExports),
    MODULE("shcore.dll", kNoExports),
    MODULE("dwmapi.dll", kNoExports),
};

#undef MODULE
#undef EXPORT

}  // namespace

ModuleRecord* GetModuleTable(size_t* count) {
  *count = std::size(gModules);
  return gModules;
}

}  // namespace platform
