/*
 * Accepts multimedia timer periods from 1 to 1,000,000 and only counts them: an accepted begin
 * adds one to a shared atomic counter, an accepted end takes one away, and OpenTimerPeriods reads
 * the balance of begins not yet ended.
 */
#include <atomic>

#include "platform/Time.h"

namespace platform {
namespace {

constexpr UINT kMinimumPeriod = 1;
constexpr UINT kMaximumPeriod = 1000000;
std::atomic<int> gOpenPeriods{0};

}  // namespace

UINT timeGetDevCaps(TIMECAPS* caps, UINT size) {
  if (caps == nullptr || size != sizeof(TIMECAPS)) return TIMERR_NOCANDO;
  caps->wPeriodMin = kMinimumPeriod;
  caps->wPeriodMax = kMaximumPeriod;
  return TIMERR_NOERROR;
}

UINT timeBeginPeriod(UINT period) {
  // A refused period leaves the count untouched, so only accepted begins need a matching end.
  if (period < kMinimumPeriod || period > kMaximumPeriod) return TIMERR_NOCANDO;
  ++gOpenPeriods;
  return TIMERR_NOERROR;
}

UINT timeEndPeriod(UINT period) {
  if (period < kMinimumPeriod || period > kMaximumPeriod) return TIMERR_NOCANDO;
  --gOpenPeriods;
  return TIMERR_NOERROR;
}

int OpenTimerPeriods() { return gOpenPeriods; }

}  // namespace platform
