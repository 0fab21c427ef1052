// Opens and reads of the files in one folder, as the kernel reports them:
// shows that code under test touched nothing there.
#pragma once

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>

class FolderWatch {
 public:
  explicit FolderWatch(const std::filesystem::path& folder) : watch_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(inotify_add_watch(watch_, folder.c_str(), IN_OPEN | IN_ACCESS), 0);
  }
  ~FolderWatch() { close(watch_); }
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // Whether anything there was opened or read since the last call.
  bool Touched() {
    alignas(inotify_event) char events[4096];
    bool touched = false;
    while (read(watch_, events, sizeof(events)) > 0) touched = true;
    return touched;
  }

 private:
  const int watch_;
};
