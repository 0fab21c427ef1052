/*
 * Checks PathFileExistsW and PathIsDirectoryW on a scratch tree: names match in any case,
 * backslashes work as separators and a trailing separator is accepted; an empty or null path gives
 * 0.
 */
#include "platform/PathQueries.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

TEST(PathQueries, ExistenceAndFoldersInAnyCaseAndSeparator) {
  // The process id in the folder name keeps runs at the same time apart.
  const fs::path root = fs::temp_directory_path() / ("path-queries-" + std::to_string(getpid()));
  fs::create_directories(root / "Folder");
  std::ofstream(root / "Folder" / "File.txt") << "x";
  // The base has no trailing separator, so each case path starts with one.
  const std::u16string base = root.u16string();
  struct Case {
    std::u16string path;
    int exists, folder;
  };
  for (const Case& c : {Case{u"/Folder", 1, 1}, Case{u"\\folder\\", 1, 1},
                        Case{u"/FOLDER/file.TXT", 1, 0}, Case{u"/Folder/none", 0, 0}}) {
    const std::u16string path = base + c.path;
    EXPECT_EQ(platform::PathFileExistsW(path.c_str()), c.exists);
    EXPECT_EQ(platform::PathIsDirectoryW(path.c_str()), c.folder);
  }
  EXPECT_EQ(platform::PathFileExistsW(u""), 0);
  EXPECT_EQ(platform::PathFileExistsW(nullptr), 0);
  fs::remove_all(root);
}

}  // namespace
