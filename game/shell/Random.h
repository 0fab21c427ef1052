// Random numbers. RandomGenerator is the game's one generator, behind every
// random decision of events and characters, so a run can be replayed from a
// known state. crt::srand/crt::rand are the C runtime's generator that
// scrambled files and saves are made with: its sequence is fixed by the file
// formats, so it is ours and never the host C library's.
#pragma once

#include <cstdint>

enum RandomMode : int {
  kRandomNext = 0,  // draw: the next value, 1 to 2,000,000,000
  kRandomGet = 1,   // the state, unchanged
  kRandomSet = 2,   // the state becomes the given value
};

// The state starts as the millisecond tick count on first use; a result of 0
// in any mode is replaced by the tick count, which also becomes the state.
// Main thread only.
int RandomGenerator(int mode, int value = 0);

namespace crt {

constexpr int kRandMax = 0x7FFF;

// Each thread has its own state, 1 until it seeds.
void srand(unsigned int seed);
// 0 to kRandMax.
int rand();

}  // namespace crt
