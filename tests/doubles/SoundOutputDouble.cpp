/*
 * Stands in for the device clock and defines the sound output state. Tests fix the result,
 * position and frequency the clock answers, and setting them zeroes the call count. Each
 * GetOutputClockWin call is counted and fails with -1 unless the result set is 0.
 */
#include "SoundOutputDouble.h"

#include <atomic>

#include "Sound/SoundOutput.h"

SoundOutputState gSoundOutputState;

namespace {
std::atomic<int> clockResult{-1};
std::atomic<uint64_t> clockPosition{0};
std::atomic<uint64_t> clockFrequency{0};
std::atomic<int> clockCalls{0};
}  // namespace

void SetOutputClockDouble(int result, uint64_t position, uint64_t frequency) {
  clockPosition = position;
  clockFrequency = frequency;
  clockResult = result;
  clockCalls = 0;
}

int OutputClockDoubleCalls() { return clockCalls; }

int GetOutputClockWin(uint64_t* position, uint64_t* frequency) {
  ++clockCalls;
  if (clockResult != 0) return -1;
  *position = clockPosition;
  *frequency = clockFrequency;
  return 0;
}
