#include "platform/Time.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>

#include "platform/Handles.h"
#include "platform/TestClock.h"

namespace platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Taken during static initialisation, so every clock counts from process start.
const SteadyClock::time_point gProcessStart = SteadyClock::now();

// File times count 100 ns units from 1601-01-01 UTC; the Unix epoch lies this many units later.
constexpr ULONGLONG kUnixEpochInFileTime = 116444736000000000ull;
constexpr ULONGLONG kFileTimeUnitsPerSecond = 10000000ull;
// 10 MHz keeps count × 1,000,000 inside 64 bits for more than ten days of running.
constexpr LONGLONG kPerformanceFrequency = 10000000;

constexpr uint64_t kNanosecondsPerMillisecond = 1000000;

uint64_t RealElapsedNanoseconds() {
  auto elapsed = SteadyClock::now() - gProcessStart;
  auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
  return nanoseconds < 0 ? 0 : static_cast<uint64_t>(nanoseconds);
}

ULONGLONG RealWallFileTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return FileTimeFromUnix(now.tv_sec, now.tv_nsec);
}

// The tests' frozen clock. `frozen` is read without the lock so that the real
// clocks cost no lock; everything else is guarded by it.
struct FrozenClock {
  std::mutex lock;
  std::atomic<bool> frozen{false};
  uint64_t elapsed = 0;      // nanoseconds since process start
  ULONGLONG wallBase = 0;    // system time (file time) when `elapsed` was wallElapsed
  uint64_t wallElapsed = 0;
  uint64_t step = 0;         // nanoseconds added after each reading
  // Raised by every release, so a thread's sleep-advancing mode ends with it.
  std::atomic<unsigned> generation{1};
};

FrozenClock& Frozen() {
  static FrozenClock clock;
  return clock;
}

// The generation in which the calling thread chose sleep-advancing mode.
thread_local unsigned gSleepAdvancesIn = 0;

void FreezeLocked(FrozenClock& clock) {
  if (clock.frozen.load()) return;
  clock.elapsed = RealElapsedNanoseconds();
  clock.wallBase = RealWallFileTime();
  clock.wallElapsed = clock.elapsed;
  clock.step = 0;
  clock.frozen.store(true);
}

ULONGLONG WallLocked(const FrozenClock& clock) {
  return clock.wallBase + (clock.elapsed - clock.wallElapsed) / 100;
}

// One reading of the clocks: nanoseconds since process start and the system
// time of that moment. A frozen clock then moves on by its step.
void ReadClock(uint64_t* elapsed, ULONGLONG* wall) {
  FrozenClock& clock = Frozen();
  if (clock.frozen.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> hold(clock.lock);
    if (clock.frozen.load()) {
      if (elapsed != nullptr) *elapsed = clock.elapsed;
      if (wall != nullptr) *wall = WallLocked(clock);
      clock.elapsed += clock.step;
      return;
    }
  }
  if (elapsed != nullptr) *elapsed = RealElapsedNanoseconds();
  if (wall != nullptr) *wall = RealWallFileTime();
}

ULONGLONG ElapsedSinceStart(ULONGLONG unitsPerSecond) {
  uint64_t nanoseconds = 0;
  ReadClock(&nanoseconds, nullptr);
  return nanoseconds / (1000000000ull / unitsPerSecond);
}

ULONGLONG FileTimeValue(const FILETIME& time) {
  return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME MakeFileTime(ULONGLONG value) {
  return FILETIME{static_cast<DWORD>(value & 0xFFFFFFFFu), static_cast<DWORD>(value >> 32)};
}

// Seconds east of UTC in effect at the given Unix time. TZ is read again each
// time, so a change of zone shows at once, as the platform's does.
long LocalOffsetSeconds(std::time_t unixSeconds) {
  tzset();
  std::tm local{};
  if (localtime_r(&unixSeconds, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

}  // namespace

ULONGLONG FileTimeFromUnix(int64_t seconds, int64_t nanoseconds) {
  auto units = static_cast<LONGLONG>(kUnixEpochInFileTime) +
               seconds * static_cast<LONGLONG>(kFileTimeUnitsPerSecond) + nanoseconds / 100;
  return units < 0 ? 0 : static_cast<ULONGLONG>(units);
}

DWORD GetTickCount() { return static_cast<DWORD>(ElapsedSinceStart(1000)); }

ULONGLONG GetTickCount64() { return ElapsedSinceStart(1000); }

DWORD timeGetTime() { return static_cast<DWORD>(ElapsedSinceStart(1000)); }

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (count == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  count->QuadPart = static_cast<LONGLONG>(ElapsedSinceStart(kPerformanceFrequency));
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (frequency == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  frequency->QuadPart = kPerformanceFrequency;
  return TRUE;
}

void GetSystemTimeAsFileTime(FILETIME* time) {
  if (time == nullptr) return;
  ULONGLONG wall = 0;
  ReadClock(nullptr, &wall);
  *time = MakeFileTime(wall);
}

void GetSystemTime(SYSTEMTIME* time) {
  if (time == nullptr) return;
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  FileTimeToSystemTime(&now, time);
}

void GetLocalTime(SYSTEMTIME* time) {
  if (time == nullptr) return;
  FILETIME now{};
  FILETIME local{};
  GetSystemTimeAsFileTime(&now);
  FileTimeToLocalFileTime(&now, &local);
  FileTimeToSystemTime(&local, time);
}

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, FILETIME* localFileTime) {
  if (fileTime == nullptr || localFileTime == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ULONGLONG value = FileTimeValue(*fileTime);
  auto unixSeconds = (static_cast<LONGLONG>(value) - static_cast<LONGLONG>(kUnixEpochInFileTime)) /
                     static_cast<LONGLONG>(kFileTimeUnitsPerSecond);
  LONGLONG shifted = static_cast<LONGLONG>(value) +
                     LocalOffsetSeconds(static_cast<std::time_t>(unixSeconds)) *
                         static_cast<LONGLONG>(kFileTimeUnitsPerSecond);
  *localFileTime = MakeFileTime(shifted < 0 ? 0 : static_cast<ULONGLONG>(shifted));
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime) {
  if (fileTime == nullptr || systemTime == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ULONGLONG value = FileTimeValue(*fileTime);
  // Negative as a signed value: the platform refuses such times.
  if (value >= 0x8000000000000000ull) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Split in whole days first, so dates before 1970 need no negative division.
  constexpr ULONGLONG kUnitsPerDay = kFileTimeUnitsPerSecond * 86400;
  ULONGLONG days = value / kUnitsPerDay;
  ULONGLONG rest = value % kUnitsPerDay;
  // Days from 1601-01-01 to a civil date (proleptic Gregorian).
  // 1601-01-01 is 584,694 days after 0000-03-01 in the era-based day count.
  LONGLONG z = static_cast<LONGLONG>(days) + 584694;
  LONGLONG era = z / 146097;
  LONGLONG dayOfEra = z - era * 146097;
  LONGLONG yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  LONGLONG dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  LONGLONG monthIndex = (5 * dayOfYear + 2) / 153;
  LONGLONG day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  LONGLONG month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  LONGLONG year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  if (year > 30827) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  systemTime->wYear = static_cast<WORD>(year);
  systemTime->wMonth = static_cast<WORD>(month);
  systemTime->wDay = static_cast<WORD>(day);
  // 1601-01-01 was a Monday.
  systemTime->wDayOfWeek = static_cast<WORD>((days + 1) % 7);
  ULONGLONG seconds = rest / kFileTimeUnitsPerSecond;
  systemTime->wHour = static_cast<WORD>(seconds / 3600);
  systemTime->wMinute = static_cast<WORD>(seconds / 60 % 60);
  systemTime->wSecond = static_cast<WORD>(seconds % 60);
  systemTime->wMilliseconds = static_cast<WORD>(rest % kFileTimeUnitsPerSecond / 10000);
  return TRUE;
}

void Sleep(DWORD milliseconds) {
  if (TestClockTakeWait(milliseconds)) {
    std::this_thread::yield();
    return;
  }
  if (milliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void TestClockFreeze() {
  FrozenClock& clock = Frozen();
  std::lock_guard<std::mutex> hold(clock.lock);
  FreezeLocked(clock);
}

void TestClockAdvance(uint32_t milliseconds) {
  FrozenClock& clock = Frozen();
  std::lock_guard<std::mutex> hold(clock.lock);
  FreezeLocked(clock);
  clock.elapsed += milliseconds * kNanosecondsPerMillisecond;
}

void TestClockSetWallTime(int64_t unixSeconds) {
  FrozenClock& clock = Frozen();
  std::lock_guard<std::mutex> hold(clock.lock);
  FreezeLocked(clock);
  clock.wallBase = FileTimeFromUnix(unixSeconds, 0);
  clock.wallElapsed = clock.elapsed;
}

void TestClockSetStepPerRead(uint32_t milliseconds) {
  FrozenClock& clock = Frozen();
  std::lock_guard<std::mutex> hold(clock.lock);
  FreezeLocked(clock);
  clock.step = milliseconds * kNanosecondsPerMillisecond;
}

void TestClockSetSleepAdvances(bool on) {
  FrozenClock& clock = Frozen();
  std::lock_guard<std::mutex> hold(clock.lock);
  FreezeLocked(clock);
  gSleepAdvancesIn = on ? clock.generation.load() : 0;
}

void TestClockRelease() {
  FrozenClock& clock = Frozen();
  std::lock_guard<std::mutex> hold(clock.lock);
  clock.frozen.store(false);
  clock.step = 0;
  clock.generation.fetch_add(1);
}

bool TestClockTakeWait(DWORD milliseconds) {
  return TestClockTakeWaitNanoseconds(milliseconds * kNanosecondsPerMillisecond);
}

bool TestClockTakeWaitNanoseconds(uint64_t nanoseconds) {
  FrozenClock& clock = Frozen();
  if (gSleepAdvancesIn == 0 || !clock.frozen.load(std::memory_order_acquire)) return false;
  std::lock_guard<std::mutex> hold(clock.lock);
  if (!clock.frozen.load() || gSleepAdvancesIn != clock.generation.load()) return false;
  clock.elapsed += nanoseconds;
  return true;
}

}  // namespace platform
