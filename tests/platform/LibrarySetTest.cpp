#include "platform/LibrarySet.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using platform::AbsoluteLibraryPathEntries;
using platform::AbsoluteProgramPathEntries;
using platform::DropRelativeSearchEntries;
using platform::OpenLibrarySet;
using platform::PreloadWithoutRelativeNames;

// All or none: a wrong count, a library that does not load and a function
// that is missing each refuse the set and say why.
TEST(LibrarySet, OpensAllOrNone) {
  const std::vector<std::string> names{"libc.so.6", "libm.so.6"};
  void* found = nullptr;
  const auto resolve = [&](void* const* handles) -> std::string {
    found = dlsym(handles[1], "cos");
    return found != nullptr ? "" : "cannot find cos";
  };
  std::string error;
  ASSERT_TRUE(OpenLibrarySet("C", names, 2, resolve, &error)) << error;
  EXPECT_NE(found, nullptr);

  EXPECT_FALSE(OpenLibrarySet("C", names, 3, resolve, &error));
  EXPECT_EQ(error, "C needs 3 libraries");

  int resolved = 0;
  const auto count = [&](void* const*) { ++resolved; return std::string(); };
  EXPECT_FALSE(OpenLibrarySet("C", {"libc.so.6", "libm.so.0-missing"}, 2, count, &error));
  EXPECT_EQ(error.rfind("cannot load libm.so.0-missing: ", 0), 0u) << error;
  EXPECT_EQ(resolved, 0);

  EXPECT_FALSE(OpenLibrarySet("C", names, 2, [](void* const*) { return std::string("gone"); },
                              &error));
  EXPECT_EQ(error, "gone");
}

// The loader reads empty and relative entries against the current folder, so
// only absolute entries stay (bare preload names are searched in those); its
// separators are ':' and ';' for the search list, ':' and ' ' for preloads.
TEST(LibrarySet, DropsEntriesThatNameTheCurrentFolder) {
  const struct {
    const char* libraryPath;
    const char* kept;
  } kLibraryPaths[] = {
      {":/usr/local/lib", "/usr/local/lib"},   {"/usr/local/lib:", "/usr/local/lib"},
      {".", ""},                               {"lib:/usr/local/lib", "/usr/local/lib"},
      {"/a::/b", "/a:/b"},                     {"/a;;lib;/b", "/a:/b"},
      {"../lib:$ORIGIN/x:/a", "/a"},           {"/a:/b", "/a:/b"},
      {"", ""},                                {":", ""},
  };
  for (const auto& entry : kLibraryPaths) {
    EXPECT_EQ(AbsoluteLibraryPathEntries(entry.libraryPath), entry.kept) << entry.libraryPath;
  }
  const struct {
    const char* preload;
    const char* kept;
  } kPreloads[] = {
      {"./libgif.so.7", ""},
      {"lib/libgif.so.7 libm.so.6", "libm.so.6"},
      {"/usr/lib/a.so:lib/b.so: libm.so.6 ", "/usr/lib/a.so:libm.so.6"},
      {"libm.so.6", "libm.so.6"},
  };
  for (const auto& entry : kPreloads) {
    EXPECT_EQ(PreloadWithoutRelativeNames(entry.preload), entry.kept) << entry.preload;
  }
  // Programs are searched in PATH, split at ':' alone.
  const struct {
    const char* programPath;
    const char* kept;
  } kProgramPaths[] = {
      {"/usr/bin:/bin:", "/usr/bin:/bin"}, {".:/usr/bin", "/usr/bin"},
      {"bin::/usr/bin", "/usr/bin"},       {"/opt/a;b:/usr/bin", "/opt/a;b:/usr/bin"},
      {":", ""},
  };
  for (const auto& entry : kProgramPaths) {
    EXPECT_EQ(AbsoluteProgramPathEntries(entry.programPath), entry.kept) << entry.programPath;
  }
}

// Calls `start` with this process's own arguments, as it was started.
void WithOwnArguments(void (*start)(char** argv)) {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  std::vector<char*> argv;
  for (size_t index = 0; index < text.size(); index = text.find('\0', index) + 1) {
    argv.push_back(&text[index]);
  }
  argv.push_back(nullptr);
  start(argv.data());
}

void ExecuteSelf(char** argv) { execv("/proc/self/exe", argv); }

// A process started with an empty entry in its library search opens, by its
// bare name as the program opens libcurl and FFmpeg, a library its current
// folder holds; ends with 1 when it opened. Counted across the starts, so a
// restart that repeats fails instead of running on.
[[noreturn]] void OpenFromTheFolder(bool restartFirst) {
  static constexpr const char* kStarts = "LIBRARY_SET_TEST_STARTS";
  const int starts = std::atoi(std::getenv(kStarts) != nullptr ? std::getenv(kStarts) : "0");
  if (starts > 2) std::_Exit(3);
  setenv(kStarts, std::to_string(starts + 1).c_str(), 1);
  if (starts == 0) {
    setenv("LD_LIBRARY_PATH", ":/usr/local/lib", 1);
    WithOwnArguments(&ExecuteSelf);
    std::_Exit(2);
  }
  if (chdir(LIVE2D_FAKE_CORES "/whole") != 0) std::_Exit(2);
  if (restartFirst) WithOwnArguments(&DropRelativeSearchEntries);
  std::string error;
  const bool opened = OpenLibrarySet("core", {"Live2DCubismCore.so"}, 1,
                                     [](void* const*) { return std::string(); }, &error);
  std::exit(opened ? 1 : 0);
}

// The loader keeps the search list a process started with: the restart starts
// the process again, with the same arguments, without the empty entry.
TEST(LibrarySet, RestartKeepsTheCurrentFolderOutOfLaterOpens) {
  const std::string savedStyle = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(OpenFromTheFolder(false), ::testing::ExitedWithCode(1), "")
      << "as started, the folder's library opens";
  EXPECT_EXIT(OpenFromTheFolder(true), ::testing::ExitedWithCode(0), "")
      << "started again, it does not";
  GTEST_FLAG_SET(death_test_style, savedStyle);
}

}  // namespace
