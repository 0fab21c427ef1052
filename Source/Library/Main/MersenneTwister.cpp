/*
 * Seeds the single process-wide generator in three steps. Fill spreads the seed over the state
 * words with a linear congruential sequence. Regenerate twists the whole state once, and TemperAll
 * precomputes every output word from the twisted state. readPosition 0 with seeded set then marks
 * the output table as fresh.
 */
#include "MersenneTwister.h"

namespace {

constexpr int kN = kMersenneTwisterWords;
constexpr int kM = 397;
constexpr uint32_t kMatrixA = 0x9908B0DFu;
constexpr uint32_t kUpperMask = 0x80000000u;
constexpr uint32_t kLowerMask = 0x7FFFFFFFu;

MersenneTwisterState generator;

void Fill(uint32_t x) {
  for (int i = 0; i < kN; ++i) {
    const uint32_t next = x * 69069u + 1u;
    // Each word joins the high 16 bits of x with the high 16 bits of the step after it.
    generator.state[i] = (x & 0xFFFF0000u) | (next >> 16);
    x = x * 475559465u + 69070u;  // two steps of x * 69069 + 1
  }
}

uint32_t Twist(uint32_t upper, uint32_t lower, uint32_t far) {
  const uint32_t y = (upper & kUpperMask) | (lower & kLowerMask);
  return far ^ (y >> 1) ^ ((y & 1u) ? kMatrixA : 0u);
}

void Regenerate() {
  uint32_t* mt = generator.state;
  for (int i = 0; i < kN - kM; ++i) mt[i] = Twist(mt[i], mt[i + 1], mt[i + kM]);
  // Past kN - kM, the far index wraps back to the start of the array.
  for (int i = kN - kM; i < kN - 1; ++i) mt[i] = Twist(mt[i], mt[i + 1], mt[i + kM - kN]);
  // The last word pairs its upper bit with word 0.
  mt[kN - 1] = Twist(mt[kN - 1], mt[0], mt[kM - 1]);
  mt[kN] = mt[0];
}

uint32_t Temper(uint32_t y) {
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  return y;
}

void TemperAll() {
  for (int i = 0; i < kN; ++i) generator.output[i] = Temper(generator.state[i]);
}

}  // namespace

void SeedMersenneTwister(uint32_t seed) {
  Fill(seed);
  Regenerate();
  TemperAll();
  generator.readPosition = 0;
  generator.seeded = 1;
}

const MersenneTwisterState& GetMersenneTwisterState() { return generator; }
