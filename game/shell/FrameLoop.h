// The frame loop of the play scene: paces the frames at the game's frame
// rate, decides which are drawn, presents the last drawn one, polls input and
// steps the game. Main thread only.
#pragma once

#include <cstdint>

class SceneRoot;

// The loop's message pump and wait: the library's pump and PacedWaitMilliseconds
// by default; tests script the pump's answers and record the waits. The pump
// answers -1 for the end.
struct FrameLoopCalls {
  int (*pump)();
  int (*wait)(int milliseconds);
};
extern FrameLoopCalls gFrameLoopCalls;

// Runs frames until the scene mode is no longer 1 or the pump reports the end.
void RunFrameLoop(SceneRoot& root);
// Counts a frame when asked and advances the play time; the frames counted in
// the last two half seconds.
int32_t CountFrameRate(bool count);
// Clamps the mode to 0..2: every frame, every second or every fourth drawn.
void SetSpeedMode(int32_t mode);

// Waits that many milliseconds as the library's WaitMilliseconds does, pumping
// through the loop's pump meanwhile; it sleeps until shortly before the end,
// by how late the sleeps have been waking, and spins only the rest. Always 0.
int PacedWaitMilliseconds(int milliseconds);
// The margin the paced waits keep for a late wake-up, in microseconds, and
// back to its start.
int64_t SleepMarginUs();
void ForgetSleepMargin();

// The frame-rate count back to its first call.
void ForgetFrameRateCount();
// Milliseconds from then to now on the 31-bit millisecond clock, across its wrap.
int32_t ElapsedMs(int32_t now, int32_t then);
