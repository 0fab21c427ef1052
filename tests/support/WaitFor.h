// Waiting on a condition that another thread or the sound device makes true.
// Tests wait for what they need, never for a time; the patience only ends a
// wait that would otherwise hang a broken build.
#pragma once

#include <chrono>
#include <thread>

namespace test_support {

template <typename Condition>
bool WaitFor(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace test_support
