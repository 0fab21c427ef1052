#include "game/shell/Random.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/TestClock.h"
#include "platform/Time.h"

namespace {

TEST(GameRandom, SequenceFromAKnownState) {
  EXPECT_EQ(RandomGenerator(kRandomSet, 1), 1);
  std::vector<int> drawn;
  for (int i = 0; i < 10; ++i) drawn.push_back(RandomGenerator(kRandomNext));
  // The tenth step lands on 2,007,237,709, above the limit, and steps again.
  EXPECT_EQ(drawn, (std::vector<int>{16807, 282475249, 1622650073, 984943658, 1144108930,
                                      470211272, 101027544, 1457850878, 1458777923,
                                      823564440}));
  EXPECT_EQ(RandomGenerator(kRandomGet), 823564440);
  EXPECT_EQ(RandomGenerator(kRandomGet), 823564440);
  EXPECT_EQ(RandomGenerator(7), 823564440);  // any other mode only reads
}

TEST(GameRandom, ValuesAboveTheLimitAreSteppedAgain) {
  RandomGenerator(kRandomSet, 2147483646);
  // 2,147,483,646 x 16807 leaves 2,147,466,840: too large, so one more step.
  EXPECT_EQ(RandomGenerator(kRandomNext), 1865008398);
  // A state above the modulus is taken as unsigned and reduced exactly.
  RandomGenerator(kRandomSet, -1);
  EXPECT_EQ(RandomGenerator(kRandomGet), -1);
  int next = RandomGenerator(kRandomNext);
  EXPECT_EQ(next, static_cast<int>(4294967295ull * 16807 % 2147483647));
}

TEST(GameRandom, AZeroStateTakesTheTickCount) {
  platform::TestClockFreeze();
  platform::TestClockAdvance(5000);
  const int tick = static_cast<int>(platform::GetTickCount());
  EXPECT_EQ(RandomGenerator(kRandomSet, 0), tick);
  EXPECT_EQ(RandomGenerator(kRandomGet), tick);
  // The modulus itself steps to 0, which the tick count replaces as well.
  platform::TestClockAdvance(25);
  RandomGenerator(kRandomSet, 2147483647);
  EXPECT_EQ(RandomGenerator(kRandomNext), tick + 25);
  EXPECT_EQ(RandomGenerator(kRandomGet), tick + 25);
  platform::TestClockRelease();
}

TEST(RuntimeRandom, PublishedSequenceAndOneStatePerThread) {
  crt::srand(1);
  EXPECT_EQ(crt::rand(), 41);
  std::vector<int> other;
  // A thread that never seeded starts from 1 and leaves this thread's state alone.
  std::thread([&] {
    for (int i = 0; i < 4; ++i) other.push_back(crt::rand());
  }).join();
  EXPECT_EQ(other, (std::vector<int>{41, 18467, 6334, 26500}));
  EXPECT_EQ(crt::rand(), 18467);
  EXPECT_EQ(crt::rand(), 6334);
  EXPECT_EQ(crt::rand(), 26500);
  crt::srand(0x12345678);
  int value = crt::rand();
  EXPECT_EQ(value, static_cast<int>(((0x12345678u * 214013u + 2531011u) >> 16) & 0x7FFF));
  EXPECT_LE(value, crt::kRandMax);
}

}  // namespace
