/*
 * Implements the bounded cursor over the save buffer: every typed write goes through Put and every
 * typed read through Take, and both update the shared position, lastItemWidth and overflow flag.
 * BeginWrite or BeginRead starts a pass by resetting the position and the overflow flag. Put
 * advances the position in both writer passes but copies bytes only when countOnly is 0 and the
 * end stays inside the buffer, so the counting pass can measure a save without any buffer. Take
 * first checks the width against Remaining; when it does not fit, Fail zeroes the destination and
 * the position stays where it was. Integers pass through the little-endian helpers, and strings
 * carry a 1-, 2- or 4-byte prefix that counts the terminator.
 */
#include "game/data/SaveDataCursor.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

SaveDataCursor gSaveDataCursor;

namespace {

// The largest n a string prefix of this width can hold for the reader (the
// two- and four-byte prefixes are read signed); 0 for a width that is not one.
int64_t LargestStringCount(int prefixWidth) {
  // Width 1 gives 255, so WriteString keeps at most 254 characters and writes a prefix of 255;
  // width 2 gives 32767 and width 4 gives 2147483647.
  switch (prefixWidth) {
    case 1:
      return 0xFF;
    case 2:
      return std::numeric_limits<int16_t>::max();
    case 4:
      return std::numeric_limits<int32_t>::max();
    default:
      return 0;
  }
}

// Keeps lastItemWidth from wrapping negative when a count is larger than int32_t can hold.
int32_t ClampedWidth(size_t count) {
  return static_cast<int32_t>(std::min<size_t>(count, std::numeric_limits<int32_t>::max()));
}

template <typename T>
void StoreLittleEndian(T value, uint8_t* bytes) {
  // Going through the unsigned type makes the shifts well defined for negative values; for
  // example, -2 as int16_t is stored as FE FF.
  auto bits = static_cast<std::make_unsigned_t<T>>(value);
  for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
}

template <typename T>
T LoadLittleEndian(const uint8_t* bytes) {
  // A uint32_t collects the bytes, which is wide enough for the 1-, 2- and 4-byte types this file
  // loads.
  uint32_t bits = 0;
  for (size_t i = 0; i < sizeof(T); ++i) bits |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  return static_cast<T>(static_cast<std::make_unsigned_t<T>>(bits));
}

}  // namespace

void SaveDataCursor::BeginWrite(int32_t countOnlyPass, size_t bytes) {
  countOnly = countOnlyPass;
  // The counting pass keeps an empty buffer, so only the position measures the save.
  buffer.assign(countOnlyPass != 0 ? 0 : bytes, 0);
  size = 0;
  position = 0;
  overflow = false;
}

void SaveDataCursor::BeginRead(std::vector<uint8_t> bytes) {
  buffer = std::move(bytes);
  // The clamp keeps size non-negative for buffers larger than int32_t can index.
  size = static_cast<int32_t>(std::min<size_t>(buffer.size(), std::numeric_limits<int32_t>::max()));
  position = 0;
  overflow = false;
  countOnly = 0;
}

int64_t SaveDataCursor::Remaining() const {
  // Takes the smaller of size and the real buffer length, so a size set larger than the buffer can
  // never let a read go past it. Example: position 10, size 12 and buffer 12 give 2.
  int64_t end = std::min<int64_t>(size, static_cast<int64_t>(buffer.size()));
  return position < 0 ? 0 : std::max<int64_t>(end - position, 0);
}

bool SaveDataCursor::Fits(int64_t width) const {
  // A negative width fails here, which is how ReadString rejects a negative signed prefix.
  return position >= 0 && width >= 0 && width <= Remaining();
}

bool SaveDataCursor::Fail(void* bytes, size_t count) {
  overflow = true;
  // The zeros are what the typed readers decode on failure, so a failed ReadInt32 yields 0.
  if (count != 0) std::memset(bytes, 0, count);
  return false;
}

void SaveDataCursor::Put(const void* bytes, size_t count) {
  lastItemWidth = ClampedWidth(count);
  int64_t end = static_cast<int64_t>(position) + static_cast<int64_t>(count);
  // The 64-bit sum catches a position that would wrap int32_t; the position is then left as it
  // was.
  if (position < 0 || end > std::numeric_limits<int32_t>::max()) {
    overflow = true;
    return;
  }
  if (countOnly == 0) {
    // The counting pass sizes the buffer; a writing pass that runs past it
    // anyway stores nothing rather than write over memory.
    if (end > static_cast<int64_t>(buffer.size())) {
      overflow = true;
    } else if (count != 0) {
      std::memcpy(buffer.data() + position, bytes, count);
    }
  }
  // The position advances even when the copy was refused, so the counting pass and an overflowing
  // writing pass both report the full width.
  position = static_cast<int32_t>(end);
}

bool SaveDataCursor::Take(void* bytes, size_t count) {
  lastItemWidth = ClampedWidth(count);
  // On failure the position does not move, because Fail returns before the increment.
  if (!Fits(static_cast<int64_t>(count))) return Fail(bytes, count);
  if (count != 0) std::memcpy(bytes, buffer.data() + position, count);
  position += static_cast<int32_t>(count);
  return true;
}

void SaveDataCursor::WriteByte(uint8_t value) { Put(&value, 1); }

void SaveDataCursor::WriteInt16(int16_t value) {
  uint8_t bytes[2];
  StoreLittleEndian(value, bytes);
  Put(bytes, sizeof(bytes));
}

void SaveDataCursor::WriteInt32(int32_t value) {
  uint8_t bytes[4];
  StoreLittleEndian(value, bytes);
  Put(bytes, sizeof(bytes));
}

void SaveDataCursor::WriteBytes(const void* bytes, size_t count) { Put(bytes, count); }

// Example: "abc" with width 2 writes 04 00, then 'a' 'b' 'c' 00, which is 6 bytes, and leaves
// lastItemWidth at 4.
void SaveDataCursor::WriteString(std::string_view text, int prefixWidth) {
  int64_t largest = LargestStringCount(prefixWidth);
  if (largest == 0) {
    // An unsupported width writes nothing at all, not even a prefix.
    overflow = true;
    return;
  }
  text = text.substr(0, static_cast<size_t>(std::min<int64_t>(text.size(), largest - 1)));
  auto count = static_cast<int32_t>(text.size() + 1);
  if (prefixWidth == 1) {
    WriteByte(static_cast<uint8_t>(count));
  } else if (prefixWidth == 2) {
    WriteInt16(static_cast<int16_t>(count));
  } else {
    WriteInt32(count);
  }
  Put(text.data(), text.size());
  WriteByte(0);
  // This overrides the width that the trailing WriteByte left, so callers see the count stored in
  // the prefix.
  lastItemWidth = count;
}

bool SaveDataCursor::ReadByte(uint8_t& value) { return Take(&value, 1); }

bool SaveDataCursor::ReadInt16(int16_t& value) {
  uint8_t bytes[2];
  bool read = Take(bytes, sizeof(bytes));
  // Decoding happens even after a failed Take, which turns the zeroed bytes into 0.
  value = LoadLittleEndian<int16_t>(bytes);
  return read;
}

bool SaveDataCursor::ReadInt32(int32_t& value) {
  uint8_t bytes[4];
  bool read = Take(bytes, sizeof(bytes));
  value = LoadLittleEndian<int32_t>(bytes);
  return read;
}

bool SaveDataCursor::ReadBytes(void* bytes, size_t count) { return Take(bytes, count); }

bool SaveDataCursor::ReadString(std::string& text, int prefixWidth) {
  text.clear();
  // Saved so that a prefix whose count does not fit rewinds to before the prefix, which leaves the
  // whole string unread.
  int32_t start = position;
  int64_t count = 0;
  bool read = false;
  if (prefixWidth == 1) {
    uint8_t n = 0;
    read = ReadByte(n);
    count = n;
  } else if (prefixWidth == 2) {
    int16_t n = 0;
    read = ReadInt16(n);
    count = n;
  } else if (prefixWidth == 4) {
    int32_t n = 0;
    read = ReadInt32(n);
    count = n;
  } else {
    // read stays false, so the function returns false without moving the position.
    overflow = true;
  }
  if (!read) return false;
  lastItemWidth = static_cast<int32_t>(count);
  if (!Fits(count)) {
    position = start;
    overflow = true;
    return false;
  }
  const char* bytes = reinterpret_cast<const char*>(buffer.data() + position);
  // Bytes after the first 0 inside the n bytes are skipped but still consumed. Example: prefix 5
  // over "ab\0cd" gives "ab" and advances 5.
  text.assign(bytes, std::find(bytes, bytes + count, '\0'));
  position += static_cast<int32_t>(count);
  return true;
}
