#include "platform/Time.h"

#include <chrono>
#include <ctime>
#include <thread>

#include "platform/Handles.h"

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

ULONGLONG ElapsedSinceStart(ULONGLONG unitsPerSecond) {
  auto elapsed = SteadyClock::now() - gProcessStart;
  auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
  if (nanoseconds < 0) nanoseconds = 0;
  return static_cast<ULONGLONG>(nanoseconds) / (1000000000ull / unitsPerSecond);
}

ULONGLONG FileTimeValue(const FILETIME& time) {
  return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME MakeFileTime(ULONGLONG value) {
  return FILETIME{static_cast<DWORD>(value & 0xFFFFFFFFu), static_cast<DWORD>(value >> 32)};
}

// Seconds east of UTC in effect at the given Unix time.
long LocalOffsetSeconds(std::time_t unixSeconds) {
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
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  *time = MakeFileTime(FileTimeFromUnix(now.tv_sec, now.tv_nsec));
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
  if (milliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace platform
