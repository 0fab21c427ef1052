// What the real-time benchmarks share: threads that keep every core busy
// while they measure, and percentiles of what they measured.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

// Spinning threads, from construction until Stop or the end of the scope.
class BusyThreads {
 public:
  explicit BusyThreads(int count) {
    for (int i = 0; i < count; ++i) {
      threads_.emplace_back([this] {
        volatile uint64_t work = 0;
        while (spin_.load(std::memory_order_relaxed)) work = work + 1;
      });
    }
  }
  ~BusyThreads() { Stop(); }
  void Stop() {
    spin_ = false;
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

 private:
  std::atomic<bool> spin_{true};
  std::vector<std::thread> threads_;
};

// The value below which the fraction of the sorted values lies; 0 for none.
inline double Percentile(const std::vector<double>& sorted, double fraction) {
  if (sorted.empty()) return 0;
  return sorted[std::min(sorted.size() - 1, static_cast<size_t>(fraction * static_cast<double>(sorted.size())))];
}
