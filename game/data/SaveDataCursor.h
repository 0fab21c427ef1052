// The bounded reader and writer of save data. A save is written in two
// passes over the same part writers: a counting pass that only moves the
// position, then a writing pass into a buffer of the size counted. Reads are
// checked against the data: one that does not fit sets the overflow flag,
// leaves the position where it was and yields zeros. Little-endian throughout.
// Main thread only; the game shares one cursor, gSaveDataCursor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class SaveDataCursor {
 public:
  // The whole save while it is written or read.
  std::vector<uint8_t> buffer;
  int32_t position = 0;
  // Bytes of valid data when reading; reads never pass it (nor the buffer).
  int32_t size = 0;
  // Width of the item last read or written: 1, 2, 4, or the byte count of a
  // run or string.
  int32_t lastItemWidth = 0;
  // Set by any read that does not fit; never cleared by a read.
  bool overflow = false;
  // 1 during the writer's counting pass: writes store nothing.
  int32_t countOnly = 0;
  // 1 when the save's text is UTF-8, 0 when it is in the game's code page
  // (its readers convert it).
  int32_t stringFormat = 1;
  // Of the save being read, or 142 while writing; part readers pick old
  // formats by it.
  uint16_t saveVersion = 142;
  // On while database types go to or come from save data: the database code
  // then uses this cursor instead of the data-file cursor.
  bool databaseSwitch = false;

  // Starts a pass of the writer: position 0, overflow cleared, and for the
  // writing pass (countOnly 0) a zeroed buffer of `bytes`.
  void BeginWrite(int32_t countOnlyPass, size_t bytes = 0);
  // Takes the bytes to read: position 0, overflow cleared, countOnly 0.
  void BeginRead(std::vector<uint8_t> bytes);

  // Writes advance the position by the item's width in both passes. A write
  // that would pass the buffer stores nothing and sets the overflow flag.
  void WriteByte(uint8_t value);
  void WriteInt16(int16_t value);
  void WriteInt32(int32_t value);
  void WriteBytes(const void* bytes, size_t count);
  // A prefix of prefixWidth (1, 2 or 4) bytes holding the text's length + 1,
  // then the text and a terminating 0. A text too long for its prefix is cut
  // to the longest that fits.
  void WriteString(std::string_view text, int prefixWidth);

  // False, with the overflow flag set and zeros in the result, when the item
  // does not fit in the data left.
  bool ReadByte(uint8_t& value);
  bool ReadInt16(int16_t& value);
  bool ReadInt32(int32_t& value);
  bool ReadBytes(void* bytes, size_t count);
  // The prefix (1 byte unsigned, 2 and 4 bytes signed) gives n, the byte count
  // of the text with its terminator; the text is what comes before the first 0
  // of the n bytes. A negative n, or n bytes that are not there, fails as an
  // overrun.
  bool ReadString(std::string& text, int prefixWidth);

  // Bytes of data after the position.
  int64_t Remaining() const;

 private:
  bool Fits(int64_t width) const;
  bool Fail(void* bytes, size_t count);
  void Put(const void* bytes, size_t count);
  bool Take(void* bytes, size_t count);
};

extern SaveDataCursor gSaveDataCursor;
