/*
 * Tests a growable byte ring. The fixture initializes one ring before each test and frees it
 * after. Append writes bytes the way writers do: reserve room, write at end (wrapping to 0), then
 * raise dataSize. The tests check how ByteRingReserve sizes the buffer, how ByteRingRead copies or
 * peeks and refuses short or bad requests, and that a failed growth keeps the queued bytes.
 */
#include "RingBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/doubles/LogDouble.h"

namespace {

// Appends bytes at the end as writers do, after reserving room.
void Append(ByteRing& ring, const std::vector<uint8_t>& bytes) {
  // Reserving first keeps end from lapping start, so the loop below never overwrites unread bytes.
  ASSERT_EQ(ByteRingReserve(&ring, static_cast<int>(bytes.size())), 0);
  for (uint8_t byte : bytes) {
    // The wrap check comes before each write, so end may equal bufferSize after the last byte and
    // resets only when another byte follows.
    if (ring.end == ring.bufferSize) ring.end = 0;
    ring.buffer[ring.end++] = byte;
  }
  ring.dataSize += static_cast<int>(bytes.size());
}

// Sequence(5, 1) gives 1,2,3,4,5; larger values wrap modulo 256 through the cast.
std::vector<uint8_t> Sequence(int count, int first) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(first + i));
  return bytes;
}

class ByteRingTest : public ::testing::Test {
 protected:
  void SetUp() override { ByteRingInit(&ring); }
  void TearDown() override { ByteRingFree(&ring); }
  ByteRing ring;
};

TEST_F(ByteRingTest, FirstReserveOnEmptyRingMakesNeededPlus1000) {
  EXPECT_EQ(ring.buffer, nullptr);
  ASSERT_EQ(ByteRingReserve(&ring, 10), 0);
  EXPECT_NE(ring.buffer, nullptr);
  EXPECT_EQ(ring.bufferSize, 1010);
  EXPECT_EQ(ring.dataSize, 0);
}

TEST_F(ByteRingTest, ReserveGrowsOnlyWhenFreeRoomIsShort) {
  Append(ring, Sequence(10, 0));  // buffer of 1010
  ASSERT_EQ(ByteRingReserve(&ring, 1000), 0);
  EXPECT_EQ(ring.bufferSize, 1010);
  ASSERT_EQ(ByteRingReserve(&ring, 1001), 0);
  // With 10 bytes stored in 1010, 1000 are free, so 1000 fits but 1001 grows the buffer to 10*3/2
  // + 1001 + 1000 = 2016.
  EXPECT_EQ(ring.bufferSize, 10 * 3 / 2 + 1001 + 1000);
}

TEST_F(ByteRingTest, ReadsExactlyTheStoredBytesThenRefusesMore) {
  Append(ring, Sequence(5, 1));
  std::vector<uint8_t> out(6, 0xEE);
  ASSERT_EQ(ByteRingRead(&ring, out.data(), 5, 0), 0);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 5), Sequence(5, 1));
  EXPECT_EQ(ring.dataSize, 0);

  Append(ring, Sequence(3, 7));
  std::fill(out.begin(), out.end(), 0xEE);
  // Asking for 4 bytes with 3 stored fails as a whole: nothing is copied, the 0xEE fill stays and
  // dataSize stays 3.
  EXPECT_EQ(ByteRingRead(&ring, out.data(), 4, 0), -1);
  EXPECT_EQ(out, std::vector<uint8_t>(6, 0xEE));
  EXPECT_EQ(ring.dataSize, 3);
}

TEST_F(ByteRingTest, PeekLeavesStartAndSizeUnchanged) {
  Append(ring, Sequence(4, 1));
  uint8_t first[2] = {};
  ASSERT_EQ(ByteRingRead(&ring, first, 2, 1), 0);
  EXPECT_EQ(first[0], 1);
  EXPECT_EQ(first[1], 2);
  EXPECT_EQ(ring.start, 0);
  EXPECT_EQ(ring.dataSize, 4);
  ASSERT_EQ(ByteRingRead(&ring, first, 2, 0), 0);
  // After a real read of 2 moved start, a peek returns the third byte.
  ASSERT_EQ(ByteRingRead(&ring, first, 2, 1), 0);
  EXPECT_EQ(first[0], 3);
}

TEST_F(ByteRingTest, WrappedDataReadsInOrderAndSurvivesGrowth) {
  // A 1010-byte buffer whose start sits at 960, so 100 new bytes wrap.
  ASSERT_EQ(ByteRingReserve(&ring, 10), 0);
  // Reading the 960 zeros back moves start to 960, leaving 50 bytes before the end, so the next
  // 100 bytes split 50 at the tail and 50 at the front.
  Append(ring, std::vector<uint8_t>(960, 0));
  std::vector<uint8_t> sink(960);
  ASSERT_EQ(ByteRingRead(&ring, sink.data(), 960, 0), 0);
  const std::vector<uint8_t> data = Sequence(100, 100);
  Append(ring, data);
  ASSERT_EQ(ring.bufferSize, 1010);
  ASSERT_GT(ring.start, ring.end);  // the bytes wrap

  std::vector<uint8_t> peeked(100);
  ASSERT_EQ(ByteRingRead(&ring, peeked.data(), 100, 1), 0);
  EXPECT_EQ(peeked, data);

  ASSERT_EQ(ByteRingReserve(&ring, 2000), 0);
  // Growth also unwraps: data moves to offset 0, end equals dataSize, and the size is 150 + 2000 +
  // 1000 = 3150.
  EXPECT_EQ(ring.bufferSize, 100 * 3 / 2 + 2000 + 1000);
  EXPECT_EQ(ring.start, 0);
  EXPECT_EQ(ring.end, 100);
  std::vector<uint8_t> out(100);
  ASSERT_EQ(ByteRingRead(&ring, out.data(), 100, 0), 0);
  EXPECT_EQ(out, data);
}

TEST_F(ByteRingTest, FailedGrowthKeepsTheQueuedBytes) {
  Append(ring, Sequence(20, 1));
  unsigned char* before = ring.buffer;
  ClearLoggedTexts();
  // Expects -1 and one logged line naming the requested size, with the old buffer left in place.
  EXPECT_EQ(ByteRingReserve(&ring, 0x7FFFFFFF), -1);
  EXPECT_EQ(LoggedText(),
            "リングバッファの再確保に失敗しました(確保しようとしたサイズ 2147483647 byte)\n");
  EXPECT_EQ(ring.buffer, before);
  EXPECT_EQ(ring.dataSize, 20);
  std::vector<uint8_t> out(20);
  ASSERT_EQ(ByteRingRead(&ring, out.data(), 20, 0), 0);
  EXPECT_EQ(out, Sequence(20, 1));
}

TEST_F(ByteRingTest, BadArgumentsAreRefused) {
  uint8_t byte = 0;
  EXPECT_EQ(ByteRingRead(&ring, &byte, -1, 0), -1);
  EXPECT_EQ(ByteRingReserve(&ring, -5), -1);
  EXPECT_EQ(ByteRingRead(nullptr, &byte, 1, 0), -1);
  EXPECT_EQ(ByteRingRead(&ring, nullptr, 0, 0), 0);  // empty read of an empty ring
  Append(ring, Sequence(2, 1));
  EXPECT_EQ(ByteRingRead(&ring, nullptr, 1, 0), -1);  // stored bytes but nowhere to copy
  EXPECT_EQ(ring.dataSize, 2);
  EXPECT_EQ(ByteRingReserve(nullptr, 1), -1);
}

TEST_F(ByteRingTest, FreeZeroesTheRecord) {
  Append(ring, Sequence(3, 1));
  // Free clears the record, so TearDown's second free runs on a zeroed ring.
  ASSERT_EQ(ByteRingFree(&ring), 0);
  EXPECT_EQ(ring.buffer, nullptr);
  EXPECT_EQ(ring.dataSize, 0);
  EXPECT_EQ(ring.bufferSize, 0);
}

}  // namespace
