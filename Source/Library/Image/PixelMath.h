// Channel arithmetic and unaligned pixel access shared by the image modules.
#pragma once

#include <cstdint>
#include <cstring>

// Largest value of a channel of the given width (0 for width 0).
inline uint32_t ChannelMax(int width) {
  return width >= 32 ? 0xFFFFFFFFu : (uint32_t{1} << width) - 1;
}

// Narrowing truncates; widening rescales exactly, v * (2^d - 1) / (2^s - 1),
// so that full stays full (31 in 5 bits becomes 255 in 8). A channel of width 0
// reads as 0.
inline uint32_t ConvertChannelWidth(uint32_t value, int from, int to) {
  if (from == to) return value;
  if (from == 0 || to == 0) return 0;
  if (from > to) return value >> (from - to);
  return static_cast<uint32_t>(uint64_t{value} * ChannelMax(to) / ChannelMax(from));
}

// A channel value scaled to 0..255: v * 255 / (2^w - 1).
inline uint32_t ChannelToByte(uint32_t value, int width) {
  if (width == 0) return 0;
  return static_cast<uint32_t>(uint64_t{value} * 255 / ChannelMax(width));
}

// A byte placed into a channel: the top bits for narrower channels, rescaled
// for wider ones.
inline uint32_t ByteToChannel(uint32_t byte, int width) {
  if (width == 0) return 0;
  if (width <= 8) return byte >> (8 - width);
  return static_cast<uint32_t>(uint64_t{byte} * ChannelMax(width) / 255);
}

// Little-endian pixel access of 1 to 4 bytes at any alignment.
inline uint32_t LoadPixel(const uint8_t* p, int bytes) {
  switch (bytes) {
    case 1:
      return p[0];
    case 2:
      return uint32_t{p[0]} | (uint32_t{p[1]} << 8);
    case 3:
      return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
    default:
      return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) |
             (uint32_t{p[3]} << 24);
  }
}

inline void StorePixel(uint8_t* p, int bytes, uint32_t value) {
  p[0] = static_cast<uint8_t>(value);
  if (bytes > 1) p[1] = static_cast<uint8_t>(value >> 8);
  if (bytes > 2) p[2] = static_cast<uint8_t>(value >> 16);
  if (bytes > 3) p[3] = static_cast<uint8_t>(value >> 24);
}

inline uint16_t LoadU16(const uint8_t* p) {
  uint16_t value;
  std::memcpy(&value, p, sizeof(value));
  return value;
}

inline uint32_t LoadU32(const uint8_t* p) {
  uint32_t value;
  std::memcpy(&value, p, sizeof(value));
  return value;
}

inline float LoadF32(const uint8_t* p) {
  float value;
  std::memcpy(&value, p, sizeof(value));
  return value;
}

inline void StoreU16(uint8_t* p, uint16_t value) { std::memcpy(p, &value, sizeof(value)); }
inline void StoreF32(uint8_t* p, float value) { std::memcpy(p, &value, sizeof(value)); }
