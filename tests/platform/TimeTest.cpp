/*
 * Checks the platform's Windows-style time calls against known values. It tests FILETIME counts of
 * 100-nanosecond ticks split into calendar fields, the local offset taken from the TZ variable,
 * the tick, multimedia and performance clocks measured across a real sleep, and the system date
 * compared with the C library's gmtime_r. MakeFileTime and ValueOf convert between a 64-bit count
 * and the two 32-bit halves of a FILETIME, so each case can be written as a plain number.
 */
#include "platform/Time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/Handles.h"

namespace platform {
namespace {

// The low 32 bits go to dwLowDateTime and the high 32 bits to dwHighDateTime; for example
// 0x100000002 becomes {2, 1}.
FILETIME MakeFileTime(ULONGLONG value) {
  return FILETIME{static_cast<DWORD>(value & 0xFFFFFFFF), static_cast<DWORD>(value >> 32)};
}

// The inverse of MakeFileTime: {2, 1} gives back 0x100000002. The cast comes before the shift so
// the high half is not shifted out of a 32-bit value.
ULONGLONG ValueOf(const FILETIME& time) {
  return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// Each case is a tick count with its expected fields in SYSTEMTIME order: year, month, day of week
// (0 is Sunday), day, hour, minute, second, millisecond. The cases cover tick zero, the Unix
// epoch, a leap day, the last millisecond of 28 February 2100 and one second before the epoch.
// 2100 is divisible by 100 but not 400, so it has no 29th. The 999999999 nanoseconds are truncated
// to 999 milliseconds, not rounded up.
TEST(FileTimeToSystemTime, SplitsKnownDates) {
  struct Case {
    ULONGLONG value;
    SYSTEMTIME expected;
  } cases[] = {
      {0, {1601, 1, 1, 1, 0, 0, 0, 0}},
      {116444736000000000ull, {1970, 1, 4, 1, 0, 0, 0, 0}},
      {FileTimeFromUnix(951827696, 789000000), {2000, 2, 2, 29, 12, 34, 56, 789}},
      {FileTimeFromUnix(4107542399, 999999999), {2100, 2, 0, 28, 23, 59, 59, 999}},
      {FileTimeFromUnix(-1, 0), {1969, 12, 3, 31, 23, 59, 59, 0}},
  };
  for (const auto& c : cases) {
    FILETIME time = MakeFileTime(c.value);
    SYSTEMTIME out{};
    // ASSERT stops at the first conversion that fails, because the field checks would only read
    // the zeroed output. Each message carries the tick count, which names the failing case.
    ASSERT_TRUE(FileTimeToSystemTime(&time, &out)) << c.value;
    EXPECT_EQ(out.wYear, c.expected.wYear) << c.value;
    EXPECT_EQ(out.wMonth, c.expected.wMonth) << c.value;
    EXPECT_EQ(out.wDayOfWeek, c.expected.wDayOfWeek) << c.value;
    EXPECT_EQ(out.wDay, c.expected.wDay) << c.value;
    EXPECT_EQ(out.wHour, c.expected.wHour) << c.value;
    EXPECT_EQ(out.wMinute, c.expected.wMinute) << c.value;
    EXPECT_EQ(out.wSecond, c.expected.wSecond) << c.value;
    EXPECT_EQ(out.wMilliseconds, c.expected.wMilliseconds) << c.value;
  }
}

// 0x8000000000000000 sets the top bit, which makes the count negative when read as signed.
// SetLastError(0) comes first so the ERROR_INVALID_PARAMETER read back can only have been set by
// this call.
TEST(FileTimeToSystemTime, RefusesNegativeTimesAndNull) {
  FILETIME negative = MakeFileTime(0x8000000000000000ull);
  SYSTEMTIME out{};
  SetLastError(0);
  EXPECT_FALSE(FileTimeToSystemTime(&negative, &out));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(FileTimeToSystemTime(nullptr, &out));
}

// JST-9 is the POSIX form of a zone nine hours east of UTC, so the local value must be 9 × 3600 ×
// 10^7 ticks ahead. tzset must follow each change of TZ so the C library reads it again.
TEST(FileTimeToLocalFileTime, AddsTheZoneOffset) {
  const char* saved = std::getenv("TZ");
  // Copied at once, because the pointer getenv returns may not survive the setenv below.
  std::string savedZone = saved != nullptr ? saved : "";
  setenv("TZ", "JST-9", 1);
  tzset();
  FILETIME utc = MakeFileTime(FileTimeFromUnix(1700000000, 0));
  FILETIME local{};
  ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
  EXPECT_EQ(ValueOf(local) - ValueOf(utc), 9ull * 3600 * 10000000);
  if (saved != nullptr) {
    setenv("TZ", savedZone.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(Clocks, CountFromProcessStartAndAdvanceTogether) {
  // The epoch is process start, so the millisecond clock is small and far from wrapping.
  EXPECT_LT(GetTickCount64(), 10ull * 60 * 1000);
  LARGE_INTEGER frequency{};
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  // At 10^7 counts a second, a performance count uses the same unit as a FILETIME tick.
  EXPECT_EQ(frequency.QuadPart, 10000000);

  LARGE_INTEGER countBefore{};
  LARGE_INTEGER countAfter{};
  DWORD tickBefore = GetTickCount();
  DWORD mediaBefore = timeGetTime();
  ASSERT_TRUE(QueryPerformanceCounter(&countBefore));
  Sleep(30);
  ASSERT_TRUE(QueryPerformanceCounter(&countAfter));
  // Subtracting unsigned DWORD counts stays correct even if the 32-bit clock wraps. For the
  // performance counter, 30 ms at 10^7 counts a second is 300000 counts.
  EXPECT_GE(GetTickCount() - tickBefore, 30u);
  EXPECT_GE(timeGetTime() - mediaBefore, 30u);
  EXPECT_GE(countAfter.QuadPart - countBefore.QuadPart, 30 * frequency.QuadPart / 1000);
  // A null output pointer makes the call return false.
  EXPECT_FALSE(QueryPerformanceCounter(nullptr));
}

// The year and weekday can differ only if a UTC midnight falls between the two reads. The FILETIME
// must lie within 5 seconds (5 × 10^7 ticks) of the count built from the second that std::time
// returned.
TEST(Clocks, DatesFollowTheSystemClock) {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  SYSTEMTIME system{};
  GetSystemTime(&system);
  EXPECT_EQ(system.wYear, utc.tm_year + 1900);
  EXPECT_EQ(system.wDayOfWeek, utc.tm_wday);
  FILETIME fileTime{};
  GetSystemTimeAsFileTime(&fileTime);
  EXPECT_NEAR(static_cast<double>(ValueOf(fileTime)), static_cast<double>(FileTimeFromUnix(now, 0)),
              5.0 * 10000000);
}

}  // namespace
}  // namespace platform
