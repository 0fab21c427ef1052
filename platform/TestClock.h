// The tests' clock: frozen, it drives every reading of the time stand-in
// (tick counts, the multimedia timer, the performance counter, system time and
// local time, local through TZ), so timed behaviour is tested without waiting.
// Every setter freezes the clock first when it still runs free; a freeze starts
// from the real readings of that moment, so no clock jumps.
#pragma once

#include <cstdint>

#include "platform/WinTypes.h"

namespace platform {

void TestClockFreeze();
// Moves every frozen reading on together.
void TestClockAdvance(uint32_t milliseconds);
// The system time of the frozen clock, as seconds since 1970-01-01 UTC; it
// moves on with the clock from there.
void TestClockSetWallTime(int64_t unixSeconds);
// Each reading moves the clock on by this much after it was taken, so a spin
// that waits for the clock to move ends. 0 stops it.
void TestClockSetStepPerRead(uint32_t milliseconds);
// For the calling thread only: its Sleep, and the stand-in's vertical-blank
// waits, advance the frozen clock instead of blocking. Other threads sleep for real.
void TestClockSetSleepAdvances(bool on);
// Back to the real clock; every thread's sleeps are real again.
void TestClockRelease();

// The waits of the stand-in call this first: when the calling thread lets the
// frozen clock stand in for its waits, the clock moves on by the wait and the
// result is true; otherwise false, and the caller waits for real.
bool TestClockTakeWait(DWORD milliseconds);
// The same for waits that end at an exact moment (a vertical blank).
bool TestClockTakeWaitNanoseconds(uint64_t nanoseconds);

}  // namespace platform
