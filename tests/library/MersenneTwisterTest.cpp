/*
 * Checks the generator from MersenneTwister.h against ReferenceOutputs, a separate implementation
 * that fills the 624-word table from the seed and then yields tempered words one at a time.
 * Seeding is expected to fill the generator's whole output table at once, so the tests read
 * generator.output directly and compare all 624 entries with the reference. The 4357 case also
 * pins values at both ends of the table and checks the read position and seeded flag. The
 * reseeding test shows each seed replaces the table entirely.
 */
#include "MersenneTwister.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// A plain reference generator: the 69069 initialisation followed by the
// textbook one-word-at-a-time MT19937 recurrence and tempering.
std::vector<uint32_t> ReferenceOutputs(uint32_t seed, int count) {
  const int n = 624;
  const int m = 397;
  std::vector<uint32_t> mt(n);
  for (int i = 0; i < n; ++i) {
    // Each word takes the high half of the seed, then the high half of the next seed value as its
    // low half, so the linear generator advances twice per word.
    mt[i] = seed & 0xFFFF0000u;
    seed = 69069u * seed + 1u;
    mt[i] |= (seed & 0xFFFF0000u) >> 16;
    seed = 69069u * seed + 1u;
  }
  std::vector<uint32_t> out;
  // Starting at n makes the first request regenerate the table before any word is read.
  int index = n;
  while (static_cast<int>(out.size()) < count) {
    if (index == n) {
      for (int k = 0; k < n; ++k) {
        // For k = 623 the neighbour wraps to mt[0], which this pass has already updated, as in the
        // in-place recurrence.
        const uint32_t y = (mt[k] & 0x80000000u) | (mt[(k + 1) % n] & 0x7FFFFFFFu);
        mt[k] = mt[(k + m) % n] ^ (y >> 1) ^ ((y & 1u) ? 0x9908B0DFu : 0u);
      }
      index = 0;
    }
    uint32_t y = mt[index++];
    // Tempering works on a copy, so the table stays untempered for the next regeneration.
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    out.push_back(y);
  }
  return out;
}

TEST(MersenneTwisterTest, Seed4357GivesTheReferenceOutputs) {
  SeedMersenneTwister(4357);
  const MersenneTwisterState& generator = GetMersenneTwisterState();
  EXPECT_EQ(generator.readPosition, 0);
  EXPECT_EQ(generator.seeded, 1);

  // Pinned from a separate script of the same published rule.
  const uint32_t firstFive[] = {2867219139u, 1585203162u, 3113124129u, 2953900839u, 2463794868u};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(generator.output[i], firstFive[i]) << i;
  const uint32_t lastFour[] = {159589769u, 679751733u, 3161948893u, 589403970u};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(generator.output[620 + i], lastFour[i]) << i;

  const std::vector<uint32_t> reference = ReferenceOutputs(4357, 624);
  for (int i = 0; i < 624; ++i) ASSERT_EQ(generator.output[i], reference[i]) << i;
  // The state table is expected to carry one extra word that mirrors the first.
  EXPECT_EQ(generator.state[624], generator.state[0]);
}

TEST(MersenneTwisterTest, ReseedingReplacesTheWholeTable) {
  // Zero, one and the largest seed check that nothing from an earlier seeding survives.
  for (uint32_t seed : {0u, 1u, 0xFFFFFFFFu}) {
    SeedMersenneTwister(seed);
    const std::vector<uint32_t> reference = ReferenceOutputs(seed, 624);
    const MersenneTwisterState& generator = GetMersenneTwisterState();
    for (int i = 0; i < 624; ++i) ASSERT_EQ(generator.output[i], reference[i]) << seed << " " << i;
  }
}

}  // namespace
