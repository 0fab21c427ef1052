#include "platform/LibrarySet.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::OpenLibrarySet;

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

}  // namespace
