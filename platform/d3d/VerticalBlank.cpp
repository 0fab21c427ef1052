#include "platform/d3d/VerticalBlank.h"

#include <chrono>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

#include "platform/TestClock.h"
#include "platform/Time.h"
#include "platform/d3d/DeviceProfile.h"
#include "platform/user/Displays.h"

namespace platform {
namespace {

constexpr uint64_t kTicksPerSecond = 10000000;  // the performance counter's frequency
constexpr uint64_t kNanosecondsPerTick = 100;
// A sleep can wake late by a scheduler slice on a busy machine, so the wait
// sleeps to this far short of the blank and spins the rest: callers time the
// display by the moments the waits end.
constexpr auto kSpinBeforeBlank = std::chrono::milliseconds(1);

uint64_t TicksNow() {
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  return static_cast<uint64_t>(now.QuadPart);
}

uint64_t NextOfPattern(const std::vector<uint32_t>& microseconds, uint64_t after) {
  std::vector<uint64_t> ends;  // each blank's distance from the start of a cycle
  uint64_t cycle = 0;
  for (uint32_t interval : microseconds) {
    cycle += uint64_t{interval} * 10;
    ends.push_back(cycle);
  }
  if (cycle == 0) return after + 1;
  const uint64_t start = after / cycle * cycle;
  for (uint64_t end : ends) {
    if (start + end > after) return start + end;
  }
  return start + cycle + ends.front();
}

}  // namespace

int DisplayRefreshRate(int index) {
  const std::vector<DisplayInfo> displays = QueryDisplays();
  if (index < 0 || static_cast<size_t>(index) >= displays.size()) return 60;
  const int rate = displays[static_cast<size_t>(index)].current.refreshRate;
  return rate > 0 ? rate : 60;
}

uint64_t NextVerticalBlank(int refreshRate, uint64_t afterTicks) {
  std::shared_ptr<const DeviceProfile> profile = CurrentDeviceProfile();
  if (profile != nullptr && !profile->vblankIntervalsMicroseconds.empty()) {
    return NextOfPattern(profile->vblankIntervalsMicroseconds, afterTicks);
  }
  const uint64_t rate = refreshRate > 0 ? static_cast<uint64_t>(refreshRate) : 60;
  // Blank n falls at tick n x frequency / rate, rounded down to a whole tick.
  uint64_t n = afterTicks * rate / kTicksPerSecond;
  while (n * kTicksPerSecond / rate <= afterTicks) ++n;
  return n * kTicksPerSecond / rate;
}

void WaitForVerticalBlank(int refreshRate) {
  const uint64_t now = TicksNow();
  const uint64_t wait = (NextVerticalBlank(refreshRate, now) - now) * kNanosecondsPerTick;
  if (TestClockTakeWaitNanoseconds(wait)) return;
  // Timed on the steady clock, not the counter: a frozen counter (other
  // threads of a test) must not hold the wait forever.
  const auto blank = std::chrono::steady_clock::now() + std::chrono::nanoseconds(wait);
  if (blank - std::chrono::steady_clock::now() > kSpinBeforeBlank) {
    std::this_thread::sleep_until(blank - kSpinBeforeBlank);
  }
  while (std::chrono::steady_clock::now() < blank) {
  }
}

}  // namespace platform
