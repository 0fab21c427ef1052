// Gives every page of a mutated Ogg stream its right check sum again. The
// Ogg library drops a page whose CRC fails, so without this a mutation of a
// Vorbis, Opus or Theora file only ever looks like a cut stream to our code:
// its handling of headers, comments, granule positions and seeking is reached
// only with pages the library accepts. Pages are followed from the start as
// long as they lie one after another; a page cut by the end is left alone.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace fuzz_ogg {

inline uint32_t PageCrc(const uint8_t* bytes, size_t size) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> entries{};
    for (uint32_t index = 0; index < 256; ++index) {
      uint32_t value = index << 24;
      for (int bit = 0; bit < 8; ++bit) value = (value & 0x80000000u) != 0 ? value << 1 ^ 0x04C11DB7u : value << 1;
      entries[index] = value;
    }
    return entries;
  }();
  uint32_t crc = 0;
  for (size_t i = 0; i < size; ++i) crc = crc << 8 ^ table[(crc >> 24 ^ bytes[i]) & 0xFF];
  return crc;
}

// Rewrites the CRC of every whole page in place; returns the pages seen.
inline int RepairPages(std::vector<uint8_t>& stream) {
  int pages = 0;
  size_t at = 0;
  while (stream.size() - at >= 27 && std::memcmp(stream.data() + at, "OggS", 4) == 0) {
    const size_t segments = stream[at + 26];
    if (stream.size() - at < 27 + segments) break;
    size_t length = 27 + segments;
    for (size_t i = 0; i < segments; ++i) length += stream[at + 27 + i];
    if (stream.size() - at < length) break;
    uint8_t* page = stream.data() + at;
    std::memset(page + 22, 0, 4);
    const uint32_t crc = PageCrc(page, length);
    for (int i = 0; i < 4; ++i) page[22 + i] = static_cast<uint8_t>(crc >> (8 * i));
    at += length;
    ++pages;
  }
  return pages;
}

}  // namespace fuzz_ogg
