// The process-wide MT19937 generator. Only seeding exists: the window layer
// seeds it once at start-up and nothing draws from it.
#pragma once

#include <cstdint>

constexpr int kMersenneTwisterWords = 624;

struct MersenneTwisterState {
  // Word 624 repeats word 0 after a regeneration.
  uint32_t state[kMersenneTwisterWords + 1];
  uint32_t output[kMersenneTwisterWords];  // tempered words, computed in advance
  int readPosition;
  int seeded;
};

// Fills the state from the seed by the 69069 method, regenerates it and
// tempers it into the output table.
void SeedMersenneTwister(uint32_t seed);
const MersenneTwisterState& GetMersenneTwisterState();
