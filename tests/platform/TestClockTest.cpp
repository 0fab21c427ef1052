/*
 * Tests the clock that takes the place of the platform's time readings: freezing, advancing by
 * milliseconds, setting the wall time, stepping on every read, and letting Sleep advance time
 * instead of waiting. Each test reads the time sources through the platform calls and checks that
 * they move together. Tick counts are in milliseconds, while the performance counter and the file
 * time are in 100-nanosecond units. The fixture releases the clock after every test and restores
 * TZ, so a frozen clock or a changed zone never carries into the next test.
 */
#include "platform/TestClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <thread>

#include "platform/Time.h"

namespace platform {
namespace {

using Steady = std::chrono::steady_clock;

// Joins the FILETIME's two 32-bit halves into one 64-bit count, high word shifted up by 32, so two
// wall readings can be subtracted.
ULONGLONG SystemFileTime() {
  FILETIME time{};
  GetSystemTimeAsFileTime(&time);
  return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

LONGLONG Counter() {
  LARGE_INTEGER count{};
  QueryPerformanceCounter(&count);
  return count.QuadPart;
}

// Real elapsed milliseconds from the steady clock, which the test clock never touches. It tells
// whether a Sleep really waited.
long long RealMilliseconds(Steady::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - since).count();
}

// Every reading at one moment of the clock.
struct Readings {
  DWORD tick;
  ULONGLONG tick64;
  DWORD media;
  LONGLONG counter;
  ULONGLONG wall;
};

// Takes all five readings back to back. They only agree exactly while the clock is frozen, since a
// running clock can move between the calls.
Readings ReadAll() {
  return Readings{GetTickCount(), GetTickCount64(), timeGetTime(), Counter(), SystemFileTime()};
}

class TestClock : public ::testing::Test {
 protected:
  // Release comes first so the real clock is back even when a test left it frozen or stepping.
  // tzset makes the C library reread TZ after it is restored or removed.
  void TearDown() override {
    TestClockRelease();
    if (savedZone_.has_value()) {
      setenv("TZ", savedZone_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  void UseZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }

 private:
  // Captured when the fixture is built, before any test calls UseZone. TearDown can then put back
  // the caller's TZ, or remove it if there was none.
  std::optional<std::string> savedZone_ =
      std::getenv("TZ") != nullptr ? std::optional<std::string>(std::getenv("TZ")) : std::nullopt;
};

TEST_F(TestClock, FrozenReadingsAgreeAndMoveOnlyWhenAdvanced) {
  TestClockFreeze();
  const Readings before = ReadAll();
  EXPECT_EQ(before.tick, static_cast<DWORD>(before.tick64));
  EXPECT_EQ(before.media, before.tick);
  // The counter runs at 10000 per millisecond, so dividing it by 10000 must give the 64-bit tick.
  EXPECT_EQ(before.counter / 10000, static_cast<LONGLONG>(before.tick64));
  // Both a real sleep and the platform Sleep pass without moving a frozen clock.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Sleep(20);
  const Readings still = ReadAll();
  EXPECT_EQ(still.tick64, before.tick64);
  EXPECT_EQ(still.counter, before.counter);
  EXPECT_EQ(still.wall, before.wall);

  TestClockAdvance(1234);
  const Readings after = ReadAll();
  // Advancing 1234 ms moves the millisecond readings by 1234. It moves the counter and the file
  // time, both in 100-ns units, by 1234 × 10000 = 12340000.
  EXPECT_EQ(after.tick - before.tick, 1234u);
  EXPECT_EQ(after.tick64 - before.tick64, 1234u);
  EXPECT_EQ(after.media - before.media, 1234u);
  EXPECT_EQ(after.counter - before.counter, 12340000);
  EXPECT_EQ(after.wall - before.wall, 12340000u);
}

TEST_F(TestClock, SystemAndLocalTimeFollowTheWallTimeInEachZone) {
  // 2023-11-14 22:13:20 UTC, a Tuesday.
  TestClockSetWallTime(1700000000);
  // The 1500 ms advance on top of second 20 gives second 21 and 500 ms.
  TestClockAdvance(1500);
  SYSTEMTIME system{};
  GetSystemTime(&system);
  EXPECT_EQ(system.wYear, 2023);
  EXPECT_EQ(system.wMonth, 11);
  EXPECT_EQ(system.wDay, 14);
  EXPECT_EQ(system.wDayOfWeek, 2);
  EXPECT_EQ(system.wHour, 22);
  EXPECT_EQ(system.wMinute, 13);
  EXPECT_EQ(system.wSecond, 21);
  EXPECT_EQ(system.wMilliseconds, 500);

  struct Zone {
    const char* tz;
    WORD day;
    WORD hour;
  } zones[] = {{"JST-9", 15, 7}, {"EST5", 14, 17}};
  for (const Zone& zone : zones) {
    UseZone(zone.tz);
    SYSTEMTIME local{};
    GetLocalTime(&local);
    EXPECT_EQ(local.wDay, zone.day) << zone.tz;
    EXPECT_EQ(local.wHour, zone.hour) << zone.tz;
    EXPECT_EQ(local.wMinute, 13) << zone.tz;
    EXPECT_EQ(local.wSecond, 21) << zone.tz;
  }
}

TEST_F(TestClock, StepPerReadEndsASpin) {
  // With a step of 1, every read adds 1 ms. The first read in the loop gives start + 1, the reads
  // giving 1 to 49 each count once, and the read giving 50 ends the loop, so reads ends at 49.
  TestClockSetStepPerRead(1);
  const DWORD start = GetTickCount();
  int reads = 0;
  while (GetTickCount() - start < 50) ++reads;
  // One reading per millisecond: the spin ends after exactly 50 more reads.
  EXPECT_EQ(reads, 49);
  TestClockSetStepPerRead(0);
  // A step of 0 stops the stepping, so two reads in a row agree.
  EXPECT_EQ(GetTickCount(), GetTickCount());
}

TEST_F(TestClock, SleepAdvancesOnlyOnTheThreadThatAskedForIt) {
  TestClockFreeze();
  const ULONGLONG start = GetTickCount64();
  std::thread sleeper([&] {
    // The mode belongs to this thread only. Here it makes Sleep add its time to the clock and
    // return without really waiting, so 60 s pass in under 10 s of real time.
    TestClockSetSleepAdvances(true);
    const auto realStart = Steady::now();
    Sleep(5);
    EXPECT_EQ(GetTickCount64() - start, 5u);
    Sleep(60000);
    EXPECT_LT(RealMilliseconds(realStart), 10000);
    EXPECT_EQ(GetTickCount64() - start, 60005u);
  });
  // After the join the clock stands at start + 5 + 60000 = 60005, and only this thread's sleeps
  // moved it.
  sleeper.join();

  // This thread never asked: its sleep is real and leaves the frozen clock alone.
  const auto realStart = Steady::now();
  Sleep(30);
  EXPECT_GE(RealMilliseconds(realStart), 30);
  EXPECT_EQ(GetTickCount64() - start, 60005u);
}

TEST_F(TestClock, ReleaseReturnsToTheRealClock) {
  // Both the sleep-advancing mode and the 100 s advance are undone by the release, so the real 30
  // ms sleep moves the real tick count by at least 30.
  TestClockSetSleepAdvances(true);
  TestClockAdvance(100000);
  TestClockRelease();
  const auto realStart = Steady::now();
  const ULONGLONG tick = GetTickCount64();
  Sleep(30);
  EXPECT_GE(RealMilliseconds(realStart), 30);
  EXPECT_GE(GetTickCount64() - tick, 30u);
  // A new freeze does not bring back the old sleep-advancing mode.
  TestClockFreeze();
  EXPECT_FALSE(TestClockTakeWait(10));
}

}  // namespace
}  // namespace platform
