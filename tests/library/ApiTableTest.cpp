/*
 * Checks the platform API table loader against what LoadLibraryA and GetProcAddress report for
 * each library. The entry list must run through the libraries in kModules order with no entry
 * listed twice. Loading must fill exactly the entries the system has. Unloading must null every
 * field and release every library load it made. EnsureApiTableLoaded and UnloadApiTable share the
 * global gApiTable, so tests that need a fresh load unload first.
 */
#include "Windows/ApiTable.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/Dpi.h"
#include "platform/Modules.h"

namespace {

using platform::FARPROC;

// The system libraries in load order with the number of entries taken from each.
const std::vector<std::pair<std::string, int>> kModules = {
    {"ws2_32.dll", 24},  {"Imm32.dll", 11},      {"winmm.dll", 15},       {"kernel32.dll", 90},
    {"ole32.dll", 7},    {"oleaut32.dll", 4},    {"comctl32.dll", 1},     {"Ole32.dll", 2},
    {"User32.dll", 138}, {"gdi32.dll", 39},      {"advapi32.dll", 8},     {"shell32.dll", 4},
    {"ntdll.dll", 1},    {"Mfplat.dll", 7},      {"Mfreadwrite.dll", 2},  {"Propsys.dll", 1},
    {"usp10.dll", 2},    {"shcore.dll", 3},      {"dwmapi.dll", 2},
};

// Handle fields in the same order as kModules, one per library; ole32 has two fields, one for each
// spelling in the list.
platform::HMODULE ApiTable::*const kHandles[] = {
    &ApiTable::ws2_32Module,   &ApiTable::imm32Module,       &ApiTable::winmmModule,
    &ApiTable::kernel32Module, &ApiTable::ole32Module,       &ApiTable::oleaut32Module,
    &ApiTable::comctl32Module, &ApiTable::ole32SecondModule, &ApiTable::user32Module,
    &ApiTable::gdi32Module,    &ApiTable::advapi32Module,    &ApiTable::shell32Module,
    &ApiTable::ntdllModule,    &ApiTable::mfplatModule,      &ApiTable::mfreadwriteModule,
    &ApiTable::propsysModule,  &ApiTable::usp10Module,       &ApiTable::shcoreModule,
    &ApiTable::dwmapiModule,
};

// What the stand-in registry gives for the entry now.
FARPROC Registered(const ApiEntryInfo& entry) {
  // Loads, looks up and frees again, so the check leaves the library's load count as it was.
  platform::HMODULE module = platform::LoadLibraryA(entry.moduleName);
  FARPROC function = platform::GetProcAddress(module, entry.entryName);
  platform::FreeLibrary(module);
  return function;
}

TEST(ApiTable, EntriesComeFromEachLibraryInLoadOrder) {
  std::vector<std::pair<std::string, int>> counted;
  std::map<std::string, int> seen;
  for (const ApiEntryInfo& entry : ApiTableEntries()) {
    // A new group starts whenever the module name changes, so a library whose entries were split
    // into two runs would appear twice and fail the comparison.
    if (counted.empty() || counted.back().first != entry.moduleName) {
      counted.emplace_back(entry.moduleName, 0);
    }
    ++counted.back().second;
    // Keyed by module and entry name; a second sighting finds 1 instead of 0.
    EXPECT_EQ(seen[std::string(entry.moduleName) + "!" + entry.entryName]++, 0)
        << entry.entryName << " listed twice";
  }
  EXPECT_EQ(counted, kModules);
  // 361 is the sum of the counts in kModules.
  EXPECT_EQ(ApiTableEntries().size(), 361u);
}

TEST(ApiTable, LoadFillsEveryEntryTheSystemHasAndLeavesTheRestNull) {
  EnsureApiTableLoaded();
  ASSERT_EQ(gApiTable.loaded, 1);
  for (platform::HMODULE ApiTable::*handle : kHandles) EXPECT_NE(gApiTable.*handle, nullptr);
  for (const ApiEntryInfo& entry : ApiTableEntries()) {
    // Entries the system lacks match too, because the lookup gives null for them as well.
    EXPECT_EQ(entry.read(gApiTable), Registered(entry)) << entry.entryName;
  }
  // Entries a supported system may lack: present ones are filled, missing ones null.
  EXPECT_NE(gApiTable.SetProcessDpiAwareness, nullptr);
  EXPECT_NE(gApiTable.GetDpiForMonitor, nullptr);
  EXPECT_NE(gApiTable.UpdateLayeredWindow, nullptr);
  // Typed entries are called directly.
  EXPECT_EQ(gApiTable.GetCurrentThreadId(), platform::GetCurrentThreadId());
}

TEST(ApiTable, WideEntryPointsAreUsable) {
  EnsureApiTableLoaded();
  EXPECT_EQ(gApiTable.wideApiUsable, 1);
}

TEST(ApiTable, UnloadClearsEverythingAndTheNextCallLoadsAgain) {
  UnloadApiTable();
  std::map<std::string, int> loadCounts;
  // Load counts before loading, so the test can check that unloading frees each library exactly as
  // often as loading took it.
  for (const auto& [name, count] : kModules) loadCounts[name] = platform::GetModuleLoadCount(name.c_str());

  EnsureApiTableLoaded();
  EXPECT_EQ(platform::GetModuleLoadCount("ole32.dll"), loadCounts["ole32.dll"] + 2)
      << "ole32 is loaded once for each of its two handles";
  EXPECT_EQ(UnloadApiTable(), 0);
  EXPECT_EQ(gApiTable.loaded, 0);
  for (platform::HMODULE ApiTable::*handle : kHandles) EXPECT_EQ(gApiTable.*handle, nullptr);
  for (const ApiEntryInfo& entry : ApiTableEntries()) {
    EXPECT_EQ(entry.read(gApiTable), nullptr) << entry.entryName;
  }
  for (const auto& [name, count] : loadCounts) {
    EXPECT_EQ(platform::GetModuleLoadCount(name.c_str()), count) << name << " not freed";
  }
  EXPECT_EQ(UnloadApiTable(), 0);  // a second unload does nothing

  EnsureApiTableLoaded();
  EXPECT_EQ(gApiTable.loaded, 1);
  EXPECT_EQ(gApiTable.wideApiUsable, 1);
  platform::DWORD before = gApiTable.GetTickCount();
  gApiTable.Sleep(2);
  // Typed entries work again after the reload.
  EXPECT_GE(gApiTable.GetTickCount(), before);
}

TEST(ApiTable, EachLoadMakesTheProcessDpiAwareOnce) {
  // Unloading first makes the next two calls a fresh load and a repeat; only the fresh load may
  // set DPI awareness.
  UnloadApiTable();
  int calls = platform::GetSetProcessDpiAwarenessCallCount();
  EnsureApiTableLoaded();
  EnsureApiTableLoaded();
  EXPECT_EQ(platform::GetSetProcessDpiAwarenessCallCount(), calls + 1);
  platform::PROCESS_DPI_AWARENESS awareness = 0;
  EXPECT_EQ(platform::GetProcessDpiAwareness(nullptr, &awareness), platform::S_OK);
  // The load sets awareness 1.
  EXPECT_EQ(awareness, 1);
}

TEST(ApiTable, WideApiStaysUsableInAFolderLongerThanTheTestBuffer) {
  char base[] = "/tmp/apitable-XXXXXX";
  ASSERT_NE(mkdtemp(base), nullptr);
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof(saved)), nullptr);
  ASSERT_EQ(chdir(base), 0);
  // Six levels of 200 characters make the working folder longer than 1024 bytes, which the check
  // after the loop confirms.
  const std::string part(200, 'd');
  int depth = 0;
  for (; depth < 6; ++depth) {
    ASSERT_EQ(mkdir(part.c_str(), 0700), 0);
    ASSERT_EQ(chdir(part.c_str()), 0);
  }
  char deep[4096];
  ASSERT_NE(getcwd(deep, sizeof(deep)), nullptr);
  ASSERT_GT(std::string(deep).size(), 1024u);

  // Reloads with the deep folder as the working directory.
  UnloadApiTable();
  EnsureApiTableLoaded();
  EXPECT_EQ(gApiTable.wideApiUsable, 1);

  // Climbs back one level at a time, removing each folder before returning to the saved directory.
  for (; depth > 0; --depth) {
    ASSERT_EQ(chdir(".."), 0);
    rmdir(part.c_str());
  }
  ASSERT_EQ(chdir(saved), 0);
  rmdir(base);
}

}  // namespace
