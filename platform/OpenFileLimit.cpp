#include "platform/OpenFileLimit.h"

#include <sys/resource.h>

#include <climits>

namespace platform {

long RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
  if (limit.rlim_cur != limit.rlim_max) {
    // An unlimited hard limit still stops at the kernel's per-process ceiling,
    // which a request above it does not reach: try the usual ceilings downwards.
    const rlim_t wanted[] = {limit.rlim_max, rlim_t{1} << 20, rlim_t{1} << 16};
    for (const rlim_t target : wanted) {
      if (target <= limit.rlim_cur || target > limit.rlim_max) continue;
      rlimit raised{target, limit.rlim_max};
      if (setrlimit(RLIMIT_NOFILE, &raised) == 0) break;
    }
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
  }
  return limit.rlim_cur == RLIM_INFINITY ? LONG_MAX : static_cast<long>(limit.rlim_cur);
}

}  // namespace platform
