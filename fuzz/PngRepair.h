// Makes a mutated PNG file whole again before it is decoded: a mutation of
// the compressed picture data almost always fails the inflate's check sum or
// size, so the decoder would never see past its first rows. The repair takes
// the chunks as far as they go, gets the raw rows from the picture data
// (inflated as far as they inflate, or the data itself where it is no zlib
// stream, as the seeds keep it), sizes them to what the header asks for,
// deflates them into one IDAT and writes every chunk's length and CRC again.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace fuzz_png {

inline uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

inline void PutBe32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

inline void AppendChunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t length) {
  PutBe32(out, static_cast<uint32_t>(length));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + length);
  PutBe32(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(length + 4))));
}

// What inflates from the stream before it ends or fails; empty when nothing does.
inline std::vector<uint8_t> InflatePrefix(const std::vector<uint8_t>& stream, size_t limit) {
  std::vector<uint8_t> out;
  z_stream zlib{};
  if (inflateInit(&zlib) != Z_OK) return out;
  zlib.next_in = const_cast<Bytef*>(stream.data());
  zlib.avail_in = static_cast<uInt>(stream.size());
  uint8_t buffer[4096];
  while (out.size() < limit) {
    zlib.next_out = buffer;
    zlib.avail_out = sizeof(buffer);
    const int result = inflate(&zlib, Z_NO_FLUSH);
    out.insert(out.end(), buffer, buffer + (sizeof(buffer) - zlib.avail_out));
    if (result != Z_OK) break;
  }
  inflateEnd(&zlib);
  return out;
}

// Raw bytes of the picture data the header asks for (filter bytes included),
// or 0 when the header is unusable or the picture too big.
inline size_t RawSize(const uint8_t* header, size_t limit) {
  const uint64_t width = Be32(header);
  const uint64_t height = Be32(header + 4);
  const int depth = header[8];
  int channels = 0;
  switch (header[9]) {
    case 0: case 3: channels = 1; break;
    case 2: channels = 3; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: return 0;
  }
  if (width == 0 || height == 0 || width > limit || height > limit) return 0;
  const auto bits = static_cast<uint64_t>(channels * depth);
  auto passBytes = [&](uint64_t columns, uint64_t rows) {
    return columns == 0 || rows == 0 ? 0 : ((columns * bits + 7) / 8 + 1) * rows;
  };
  uint64_t total = 0;
  if (header[12] == 1) {
    // Adam7: seven passes over the pixels of an 8 x 8 grid.
    static constexpr int kStart[7][2] = {{0, 0}, {4, 0}, {0, 4}, {2, 0}, {0, 2}, {1, 0}, {0, 1}};
    static constexpr int kStep[7][2] = {{8, 8}, {8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}};
    for (int pass = 0; pass < 7; ++pass) {
      const uint64_t columns = (width + kStep[pass][0] - 1 - kStart[pass][0]) / kStep[pass][0];
      const uint64_t rows = (height + kStep[pass][1] - 1 - kStart[pass][1]) / kStep[pass][1];
      total += passBytes(width > static_cast<uint64_t>(kStart[pass][0]) ? columns : 0,
                         height > static_cast<uint64_t>(kStart[pass][1]) ? rows : 0);
    }
  } else {
    total = passBytes(width, height);
  }
  return total <= limit ? static_cast<size_t>(total) : 0;
}

// The repaired file; empty when the input has no PNG signature and header.
inline std::vector<uint8_t> Repair(const uint8_t* data, size_t size) {
  constexpr size_t kRawLimit = size_t{1} << 20;
  std::vector<uint8_t> out;
  if (size < 8 + 12 + 13 || std::memcmp(data + 12, "IHDR", 4) != 0) return out;
  out.assign(data, data + 8);
  std::vector<uint8_t> stream;
  size_t idatAt = 0;
  bool sawIdat = false;
  size_t raw = 0;
  for (size_t at = 8; size - at >= 12;) {
    // A length past the end takes what is left.
    const size_t length = std::min<size_t>(Be32(data + at), size - at - 12);
    const char* type = reinterpret_cast<const char*>(data + at + 4);
    const uint8_t* body = data + at + 8;
    at += length + 12;
    if (std::memcmp(type, "IDAT", 4) == 0) {
      if (!sawIdat) idatAt = out.size();
      sawIdat = true;
      stream.insert(stream.end(), body, body + length);
      continue;
    }
    if (std::memcmp(type, "IHDR", 4) == 0 && length >= 13 && raw == 0) raw = RawSize(body, kRawLimit);
    AppendChunk(out, type, body, length);
    if (std::memcmp(type, "IEND", 4) == 0) break;
  }
  if (!sawIdat || raw == 0) return out;
  std::vector<uint8_t> rows = InflatePrefix(stream, raw);
  if (rows.empty()) rows = stream;
  rows.resize(raw, 0);
  uLongf packedSize = compressBound(static_cast<uLong>(rows.size()));
  std::vector<uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, rows.data(), static_cast<uLong>(rows.size()), 1) != Z_OK) return out;
  std::vector<uint8_t> idat;
  AppendChunk(idat, "IDAT", packed.data(), packedSize);
  out.insert(out.begin() + static_cast<ptrdiff_t>(idatAt), idat.begin(), idat.end());
  return out;
}

}  // namespace fuzz_png
