/*
 * Checks that exclusive opens made through the platform's CreateFileA on six threads at once never
 * overlap. Each thread adds itself to a shared holder count while it has the file open, and any
 * entry that finds another holder already there counts as an overlap.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Files.h"

namespace platform {
namespace {

// Handles opened at the same moment on several threads still see each other's share modes.
TEST(FileSharing, ExclusiveOpensOnSeveralThreadsNeverOverlap) {
  char pattern[] = "/tmp/sharing-race-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string root = pattern;
  std::string path = root + "/save.sav";
  std::ofstream(path) << "x";

  std::atomic<int> holders{0};
  std::atomic<int> overlaps{0};
  // Every thread spins until this flips, so that all six start opening together and contend for
  // the file.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < 400; ++i) {
        HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) continue;
        if (holders.fetch_add(1) != 0) ++overlaps;
        std::this_thread::yield();
        holders.fetch_sub(1);
        CloseHandle(file);
      }
    });
  }
  go = true;
  for (auto& thread : threads) thread.join();
  std::filesystem::remove_all(root);
  EXPECT_EQ(overlaps.load(), 0);
}

}  // namespace
}  // namespace platform
