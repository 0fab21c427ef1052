// A pipe named as one of a game's files, and a call that must not wait on
// it: nothing ever writes the pipe, so an open that waits for a writer would
// wait for good. The call runs here while a watcher waits, far longer than
// the call needs, for it to return; past that the watcher opens the pipe at
// both ends, which lets a waiting open through, so that a call that waited
// fails its test instead of hanging it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/support/WaitFor.h"

class PipeAsFile {
 public:
  explicit PipeAsFile(std::string path) : path_(std::move(path)) {
    made_ = mkfifo(path_.c_str(), 0600) == 0;
    EXPECT_TRUE(made_) << "cannot make the pipe " << path_;
  }
  ~PipeAsFile() {
    if (made_) unlink(path_.c_str());
  }
  PipeAsFile(const PipeAsFile&) = delete;
  PipeAsFile& operator=(const PipeAsFile&) = delete;

  // True when the call returned without the pipe being opened for it.
  template <typename Call>
  bool ReturnsAtOnce(Call call) {
    std::atomic<bool> returned{false};
    bool released = false;
    std::thread watcher([&] {
      if (test_support::WaitFor([&] { return returned.load(); })) return;
      released = true;
      const int ends = open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      test_support::WaitFor([&] { return returned.load(); });
      if (ends >= 0) close(ends);
    });
    call();
    returned = true;
    watcher.join();
    return !released;
  }

 private:
  std::string path_;
  bool made_ = false;
};
