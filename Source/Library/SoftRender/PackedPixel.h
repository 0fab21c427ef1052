// Saturating add and subtract of a term word to a whole pixel at once, for the
// additive and subtractive blend modes of every software draw. The lowest bit
// of each channel above blue serves as the carry or borrow guard of the
// channel below, so green and red are not exact sums. Every draw that adds or
// subtracts goes through these four, so all give the same bits.
#pragma once

#include <cstdint>

// 32-bit pixels: blue bits 0-7, green 8-15, red 16-23. The result is stored
// whole: its fourth byte is the carry out of red (add) or 0 (subtract).
constexpr uint32_t AddMemImgPixel32(uint32_t dest, uint32_t term) {
  const uint32_t sum = (dest & 0xFEFEFFu) + (term & 0xFEFEFFu);
  const uint32_t carries = sum & 0x1010100u;
  return (carries - (carries >> 8)) | ((dest | term) & 0x10100u) | sum;
}

constexpr uint32_t SubtractMemImgPixel32(uint32_t dest, uint32_t term) {
  const uint32_t diff = (dest | 0x1010100u) - (term & 0xFEFEFEFFu);
  const uint32_t guards = diff & 0x1010100u;
  return (guards - (guards >> 8)) & diff;
}

// R5G6B5 pixels widened to 32 bits; the low 16 bits of the result are stored.
constexpr uint32_t AddMemImgPixel16(uint32_t dest, uint32_t term) {
  const uint32_t sum = (dest & 0xF7DEF7DFu) + (term & 0xF7DEF7DFu);
  const uint32_t carries = sum & 0x8210820u;
  return (carries - (carries >> 5)) | ((dest | term) & 0x820u) | sum;
}

constexpr uint32_t SubtractMemImgPixel16(uint32_t dest, uint32_t term) {
  const uint32_t diff = (dest | 0x8210820u) - (term & 0xF7DEF7DFu);
  const uint32_t guards = diff & 0x8210820u;
  return (guards - (guards >> 5)) & diff;
}
