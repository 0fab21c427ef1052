#include "platform/Modules.h"

#include <gtest/gtest.h>

#include "platform/Handles.h"

namespace {

using namespace platform;

TEST(Modules, LoadsKnownModulesInAnyCase) {
  HMODULE lower = LoadLibraryA("ole32.dll");
  HMODULE mixed = LoadLibraryA("Ole32.DLL");
  ASSERT_NE(lower, nullptr);
  EXPECT_EQ(lower, mixed);
  EXPECT_EQ(GetModuleLoadCount("OLE32.dll"), 2);
  EXPECT_TRUE(FreeLibrary(lower));
  EXPECT_TRUE(FreeLibrary(mixed));
  EXPECT_EQ(GetModuleLoadCount("ole32.dll"), 0);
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

}  // namespace
