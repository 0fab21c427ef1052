/*
 * Two linear congruential generators: RandomGenerator steps one shared state seeded from the tick
 * count on first call; crt::rand steps a per-thread state, so equal seeds give equal sequences.
 */
#include "game/shell/Random.h"

#include "platform/Time.h"

namespace {

constexpr uint64_t kModulus = 2147483647;  // 2^31 - 1
constexpr uint64_t kMultiplier = 16807;
constexpr uint32_t kLargestDraw = 2000000000;

// Constant-initialised, so a game record built before main may draw safely.
uint32_t gState = 0;
bool gSeeded = false;

thread_local uint32_t gRuntimeState = 1;

}  // namespace

int RandomGenerator(int mode, int value) {
  if (!gSeeded) {
    gState = platform::GetTickCount();
    gSeeded = true;
  }
  if (mode == kRandomNext) {
    // The product is taken in 64 bits, so it cannot overflow; states above kLargestDraw are
    // stepped again, e.g. 1 becomes 16807.
    do {
      gState = static_cast<uint32_t>(gState * kMultiplier % kModulus);
    } while (gState > kLargestDraw);
  } else if (mode == kRandomSet) {
    gState = static_cast<uint32_t>(value);
  }
  if (gState == 0) gState = platform::GetTickCount();
  return static_cast<int>(gState);
}

namespace crt {

void srand(unsigned int seed) { gRuntimeState = seed; }

int rand() {
  gRuntimeState = gRuntimeState * 214013u + 2531011u;
  return static_cast<int>((gRuntimeState >> 16) & kRandMax);
}

}  // namespace crt
