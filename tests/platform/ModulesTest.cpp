#include "platform/Modules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Handles.h"

namespace {

using namespace platform;

TEST(Modules, LoadsKnownModulesInAnyCase) {
  HMODULE lower = LoadLibraryA("ole32.dll");
  HMODULE mixed = LoadLibraryA("Ole32.DLL");
  ASSERT_NE(lower, nullptr);
  EXPECT_EQ(lower, mixed);
  // Both loads count against the one module, whatever case each name used, so the count is 2.
  EXPECT_EQ(GetModuleLoadCount("OLE32.dll"), 2);
  EXPECT_TRUE(FreeLibrary(lower));
  EXPECT_TRUE(FreeLibrary(mixed));
  EXPECT_EQ(GetModuleLoadCount("ole32.dll"), 0);
  // With the count back at 0, a further free of the same handle fails.
  EXPECT_FALSE(FreeLibrary(lower));
}

TEST(Modules, UnknownModulesAndEntriesAreNull) {
  EXPECT_EQ(LoadLibraryA("Live2DCubismCore.dll"), nullptr);
  EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
  HMODULE kernel = LoadLibraryA("KERNEL32.DLL");
  ASSERT_NE(kernel, nullptr);
  EXPECT_EQ(GetProcAddress(kernel, "NoSuchEntryPoint"), nullptr);
  EXPECT_EQ(GetProcAddress(nullptr, "Sleep"), nullptr);
  EXPECT_EQ(GetProcAddress(kernel, "CloseHandle"), reinterpret_cast<FARPROC>(&CloseHandle));
  FreeLibrary(kernel);
}

TEST(Modules, WideNamesLoadTheSameModule) {
  HMODULE narrow = LoadLibraryA("user32.dll");
  HMODULE wide = LoadLibraryW(u"User32.dll");
  EXPECT_EQ(narrow, wide);
  FreeLibrary(narrow);
  FreeLibrary(wide);
}

// Stands in for an outside library's entry in the tests below.
int OutsideEntry() { return 7; }

TEST(Modules, PresenceFollowsThePredicateWithTheAskedPath) {
  std::vector<std::string> asked;
  SetModulePresence("ole32.dll", [&](const std::string& path) {
    asked.push_back(path);
    return path.find("allowed") != std::string::npos;
  });
  // The predicate gets the path exactly as written, folders and backslashes kept; with no
  // "allowed" in it, the load gives null and adds nothing to the count.
  EXPECT_EQ(LoadLibraryA("C:\\blocked\\ole32.dll"), nullptr);
  HMODULE module = LoadLibraryW(u"allowed/Ole32.dll");
  EXPECT_NE(module, nullptr);
  EXPECT_EQ(asked, (std::vector<std::string>{"C:\\blocked\\ole32.dll", "allowed/Ole32.dll"}));
  EXPECT_EQ(GetModuleLoadCount("ole32.dll"), 1);
  FreeLibrary(module);

  // A null predicate removes the rule, so a path the old predicate refused loads again.
  SetModulePresence("ole32.dll", nullptr);
  module = LoadLibraryA("blocked/ole32.dll");
  EXPECT_NE(module, nullptr);
  FreeLibrary(module);
}

TEST(Modules, HiddenEntriesLookUpAsNullUntilShownAgain) {
  HMODULE kernel = LoadLibraryA("kernel32.dll");
  ASSERT_NE(kernel, nullptr);
  // Hiding works per entry and matches the name without its extension; passing false under the
  // full name shows it again.
  HideModuleEntry("KERNEL32", "Sleep");
  EXPECT_EQ(GetProcAddress(kernel, "Sleep"), nullptr);
  EXPECT_NE(GetProcAddress(kernel, "CloseHandle"), nullptr);
  HideModuleEntry("kernel32.dll", "Sleep", false);
  EXPECT_NE(GetProcAddress(kernel, "Sleep"), nullptr);
  FreeLibrary(kernel);
}

TEST(Modules, TestModulesAnswerUntilUnregistered) {
  const FARPROC entry = reinterpret_cast<FARPROC>(&OutsideEntry);
  // The registered name then answers loads from any folder and in any case.
  HMODULE registered = RegisterTestModule("Outside.dll", {{"OutsideEntry", entry}});
  HMODULE module = LoadLibraryA("some\\folder\\OUTSIDE.DLL");
  EXPECT_EQ(module, registered);
  EXPECT_EQ(GetProcAddress(module, "OutsideEntry"), entry);
  EXPECT_EQ(GetProcAddress(module, "Missing"), nullptr);
  HideModuleEntry("outside.dll", "OutsideEntry");
  EXPECT_EQ(GetProcAddress(module, "OutsideEntry"), nullptr);
  // Clears both the registration and the hidden entry, which is why the entry is found again
  // below.
  ResetModuleOverrides();
  EXPECT_EQ(LoadLibraryA("outside.dll"), nullptr);
  // The old handle stays safe to use.
  EXPECT_EQ(GetProcAddress(module, "OutsideEntry"), entry);
  EXPECT_TRUE(FreeLibrary(module));

  // A module with no entries still registers; unregistering it alone makes the name unknown again.
  RegisterTestModule("outside.dll", {});
  UnregisterTestModule("outside.dll");
  EXPECT_EQ(LoadLibraryA("outside.dll"), nullptr);
}

}  // namespace
