// A full disk without a small file system: while it lives, no file of the
// process grows past the given size. A write that would is cut short there
// and the next one fails (EFBIG), and the signal the system sends for it is
// ignored, so the writer sees the failure as on a disk that filled up.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <csignal>

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &previous_);
    previousSignal_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = previous_;
    limit.rlim_cur = previous_.rlim_max == RLIM_INFINITY ? bytes : std::min(bytes, previous_.rlim_max);
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousSignal_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit previous_{};
  void (*previousSignal_)(int) = SIG_DFL;
};
