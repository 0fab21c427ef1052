// The first bytes of a data archive, enough for the probe that tells the
// archive kinds apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A 64-byte archive head: signature, version and the flag word's high half
// (the variant); a shorter size cuts it.
inline std::vector<uint8_t> ArchiveHead(uint16_t signature, uint16_t version, uint16_t variant,
                                        size_t size = 64) {
  std::vector<uint8_t> head(size, 0xEE);
  auto put16 = [&](size_t at, uint16_t value) {
    if (at + 1 < head.size()) {
      head[at] = static_cast<uint8_t>(value);
      head[at + 1] = static_cast<uint8_t>(value >> 8);
    }
  };
  put16(0, signature);
  put16(2, version);
  put16(44, 0x0003);
  put16(46, variant);
  return head;
}
