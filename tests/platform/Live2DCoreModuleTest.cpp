// "Live2DCubismCore.dll" loads the real library from the folder the program
// file lies in, and from nowhere the caller, the game or the current folder names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/Live2DCore.h"
#include "platform/Modules.h"
#include "tests/support/ScratchFolder.h"

namespace {

using namespace platform;

// Folder of test cores. Its whole subfolder holds a core whose csmGetVersion returns 0. Its
// without-moc-version subfolder holds one that has csmGetLatestMocVersion but lacks
// csmGetMocVersion.
const std::string kCores = LIVE2D_FAKE_CORES;

class Live2DCoreModule : public ::testing::Test {
 protected:
  // Resets the core folder and the module overrides after every test, so a folder or setting
  // chosen by one test is never what the next one starts with.
  void TearDown() override {
    SetLive2DCoreFolder("");
    ResetModuleOverrides();
  }
};

TEST_F(Live2DCoreModule, LoadsFromTheNamedFolderWithDlsymAndCloses) {
  SetLive2DCoreFolder(kCores + "/whole");
  HMODULE first = LoadLibraryA("Live2DCubismCore.dll");
  ASSERT_NE(first, nullptr);
  // The name is matched without regard to case and through the wide entry point too. Both give the
  // first handle back, and the count rises to 2 instead of a second copy being loaded.
  EXPECT_EQ(LoadLibraryW(u"live2dcubismcore.DLL"), first);
  EXPECT_EQ(GetModuleLoadCount("Live2DCubismCore.dll"), 2);
  FARPROC version = GetProcAddress(first, "csmGetVersion");
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(reinterpret_cast<int (*)()>(version)(), 0);
  EXPECT_EQ(GetProcAddress(first, "csmNoSuchEntry"), nullptr);
  // Once the entry is hidden, GetProcAddress returns null for it, though the library is unchanged.
  HideModuleEntry("Live2DCubismCore.dll", "csmGetVersion");
  EXPECT_EQ(GetProcAddress(first, "csmGetVersion"), nullptr);
  // Two loads need two frees. The second drops the count to 0, unloads and clears library; a third
  // free on the same handle is refused.
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_EQ(GetModuleLoadCount("Live2DCubismCore.dll"), 0);
  EXPECT_EQ(first->library, nullptr);
  EXPECT_FALSE(FreeLibrary(first));

  SetLive2DCoreFolder(kCores + "/without-moc-version");
  HMODULE lacking = LoadLibraryA("Live2DCubismCore.dll");
  ASSERT_NE(lacking, nullptr);
  // A core lacking one entry still loads; only the lookup of that entry gives null.
  EXPECT_NE(GetProcAddress(lacking, "csmGetLatestMocVersion"), nullptr);
  EXPECT_EQ(GetProcAddress(lacking, "csmGetMocVersion"), nullptr);
  EXPECT_TRUE(FreeLibrary(lacking));
}

TEST_F(Live2DCoreModule, TheProgramsOwnFolderIsTheDefault) {
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
  // With no folder named, the path is Live2DCubismCore.so beside the file that /proc/self/exe
  // links to.
  EXPECT_EQ(Live2DCoreLibraryPath(), (program.parent_path() / "Live2DCubismCore.so").string());
  SetLive2DCoreFolder("/opt/cores");
  EXPECT_EQ(Live2DCoreLibraryPath(), "/opt/cores/Live2DCubismCore.so");
}

TEST_F(Live2DCoreModule, GameAndCurrentFoldersNeverBringCode) {
  ScratchFolder game("live2d_game");
  // A working core copied into a folder that is then made current must still not load. It is
  // refused by bare name, by a full path into that folder and by its own .so name.
  std::filesystem::copy_file(kCores + "/whole/Live2DCubismCore.so", game.Path() / "Live2DCubismCore.so");
  const std::filesystem::path kept = std::filesystem::current_path();
  std::filesystem::current_path(game.Path());
  EXPECT_EQ(LoadLibraryA("Live2DCubismCore.dll"), nullptr);
  EXPECT_EQ(LoadLibraryA((game.Path() / "Live2DCubismCore.dll").c_str()), nullptr);
  // Only this name is looked for on disk.
  EXPECT_EQ(LoadLibraryA("Live2DCubismCore.so"), nullptr);
  std::filesystem::current_path(kept);
  // None of the refused loads leaves a count behind.
  EXPECT_EQ(GetModuleLoadCount("Live2DCubismCore.dll"), 0);
}

}  // namespace
