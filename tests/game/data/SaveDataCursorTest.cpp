/*
 * Checks SaveDataCursor's two-pass writing and its reading. A counting pass started by
 * BeginWrite(1) only advances position, giving the exact size for a writing pass started by
 * BeginWrite(0, size), which stores into buffer; BeginRead reads a byte vector back. Integers are
 * little-endian, strings carry a 1-, 2- or 4-byte count n that includes a closing 0, and any
 * access that does not fit sets overflow.
 */
#include "game/data/SaveDataCursor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// One of every item, in both passes of the writer.
void WriteItems(SaveDataCursor& cursor) {
  cursor.WriteByte(0x19);
  cursor.WriteInt16(-2);
  cursor.WriteInt32(0x12345678);
  const uint8_t run[] = {7, 8, 9};
  cursor.WriteBytes(run, sizeof(run));
  cursor.WriteString("ab", 1);
  cursor.WriteString("", 2);
  cursor.WriteString("\xE6\x97\xA5", 4);
}

// -2 is FE FF and 0x12345678 is 78 56 34 12; "ab" takes n = 3 for its closing 0, the empty string
// n = 1 and the three-byte character n = 4.
const Bytes kWritten = {0x19, 0xFE, 0xFF, 0x78, 0x56, 0x34, 0x12, 7, 8, 9,
                        3, 'a', 'b', 0,
                        1, 0, 0,
                        4, 0, 0, 0, 0xE6, 0x97, 0xA5, 0};

TEST(SaveCursor, CountingPassSizesTheWritingPassExactly) {
  SaveDataCursor cursor;
  cursor.BeginWrite(1);
  WriteItems(cursor);
  EXPECT_TRUE(cursor.buffer.empty());  // counting stores nothing
  EXPECT_FALSE(cursor.overflow);
  const int32_t counted = cursor.position;
  EXPECT_EQ(counted, static_cast<int32_t>(kWritten.size()));
  EXPECT_EQ(cursor.lastItemWidth, 4);  // n of the last string

  cursor.BeginWrite(0, static_cast<size_t>(counted));
  WriteItems(cursor);
  EXPECT_EQ(cursor.position, counted);
  EXPECT_FALSE(cursor.overflow);
  EXPECT_EQ(cursor.buffer, kWritten);
}

TEST(SaveCursor, AWritingPassPastItsBufferStoresNothingThere) {
  SaveDataCursor cursor;
  cursor.BeginWrite(0, 5);
  cursor.WriteInt32(-1);
  // Four bytes are needed at position 4 of a 5-byte buffer, so the whole write is dropped: index 4
  // stays 0 while position still advances to 8.
  cursor.WriteInt32(0x01020304);  // one byte short of room
  EXPECT_TRUE(cursor.overflow);
  EXPECT_EQ(cursor.position, 8);
  EXPECT_EQ(cursor.buffer, (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0}));
}

TEST(SaveCursor, ReadsBackWhatWasWritten) {
  SaveDataCursor cursor;
  cursor.BeginRead(kWritten);
  uint8_t byte = 0;
  int16_t half = 0;
  int32_t word = 0;
  uint8_t run[3] = {};
  std::string text;
  ASSERT_TRUE(cursor.ReadByte(byte));
  EXPECT_EQ(byte, 0x19);
  ASSERT_TRUE(cursor.ReadInt16(half));
  EXPECT_EQ(half, -2);
  EXPECT_EQ(cursor.lastItemWidth, 2);
  ASSERT_TRUE(cursor.ReadInt32(word));
  EXPECT_EQ(word, 0x12345678);
  ASSERT_TRUE(cursor.ReadBytes(run, 3));
  EXPECT_EQ(Bytes(run, run + 3), (Bytes{7, 8, 9}));
  EXPECT_EQ(cursor.lastItemWidth, 3);
  ASSERT_TRUE(cursor.ReadString(text, 1));
  EXPECT_EQ(text, "ab");
  // For a string, lastItemWidth is its n (3 for "ab"), not the width of its prefix.
  EXPECT_EQ(cursor.lastItemWidth, 3);
  ASSERT_TRUE(cursor.ReadString(text, 2));
  EXPECT_EQ(text, "");
  ASSERT_TRUE(cursor.ReadString(text, 4));
  EXPECT_EQ(text, "\xE6\x97\xA5");
  EXPECT_EQ(cursor.position, static_cast<int32_t>(kWritten.size()));
  EXPECT_FALSE(cursor.overflow);
}

TEST(SaveCursor, AReadPastTheEndSetsTheFlagAndYieldsZeros) {
  SaveDataCursor cursor;
  cursor.BeginRead({1, 2, 3, 4, 5, 6});
  int32_t word = 0;
  ASSERT_TRUE(cursor.ReadInt32(word));
  word = 77;
  // A failed read zeroes its output and leaves position at 4.
  EXPECT_FALSE(cursor.ReadInt32(word));
  EXPECT_EQ(word, 0);
  EXPECT_TRUE(cursor.overflow);
  EXPECT_EQ(cursor.position, 4);
  uint8_t run[4] = {9, 9, 9, 9};
  EXPECT_FALSE(cursor.ReadBytes(run, 4));
  EXPECT_EQ(Bytes(run, run + 4), (Bytes{0, 0, 0, 0}));
  // What still fits reads; the flag stays set.
  int16_t half = 0;
  EXPECT_TRUE(cursor.ReadInt16(half));
  // Bytes 5 and 6 at positions 4 and 5 read little-endian as 0x0605.
  EXPECT_EQ(half, 0x0605);
  EXPECT_TRUE(cursor.overflow);
  uint8_t byte = 9;
  EXPECT_FALSE(cursor.ReadByte(byte));
  EXPECT_EQ(byte, 0);

  // The valid size bounds reads even where the buffer goes on.
  cursor.BeginRead({1, 2, 3, 4});
  cursor.size = 2;
  EXPECT_FALSE(cursor.ReadInt32(word));
  EXPECT_TRUE(cursor.ReadInt16(half));
}

TEST(SaveCursor, StringsThatDoNotFitAreOverruns) {
  struct Case {
    Bytes bytes;
    int prefix;
    bool read;
    std::string text;
    int32_t position;
  } cases[] = {
      {{0xFF, 0xFF, 'a', 0}, 2, false, "", 0},          // negative n
      {{0xFF, 0xFF, 0xFF, 0xFF, 'a'}, 4, false, "", 0},  // negative n
      {{5, 0, 'a', 'b', 0}, 2, false, "", 0},           // n past the end
      {{200, 'a'}, 1, false, "", 0},                    // a one-byte n is unsigned
      {{6, 'a', 'b', 0, 'c', 'd', 0}, 1, true, "ab", 7},  // text up to its first 0
      {{0, 0, 0, 0, 'x'}, 4, true, "", 4},              // n = 0
      {{2, 'x', 'y'}, 1, true, "xy", 3},                // no 0 within n
  };
  // A failed read empties the text and leaves position at 0; a good one moves past all n bytes, 1
  // + 6 = 7, even when the text stops at an earlier 0.
  for (const Case& c : cases) {
    SaveDataCursor cursor;
    cursor.BeginRead(c.bytes);
    std::string text = "stale";
    EXPECT_EQ(cursor.ReadString(text, c.prefix), c.read) << c.text;
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(cursor.overflow, !c.read);
    EXPECT_EQ(cursor.position, c.position);
  }
}

TEST(SaveCursor, ATextTooLongForItsPrefixIsCutToFit) {
  SaveDataCursor cursor;
  const std::string text(300, 'q');
  cursor.BeginWrite(1);
  cursor.WriteString(text, 1);
  const int32_t counted = cursor.position;
  // A one-byte prefix caps n at 255, so the counting pass sizes 300 characters as 1 + 255.
  EXPECT_EQ(counted, 1 + 255);
  cursor.BeginWrite(0, static_cast<size_t>(counted));
  cursor.WriteString(text, 1);
  cursor.BeginRead(cursor.buffer);
  std::string read;
  ASSERT_TRUE(cursor.ReadString(read, 1));
  // n = 255 holds 254 characters and the closing 0.
  EXPECT_EQ(read, std::string(254, 'q'));
}

}  // namespace
