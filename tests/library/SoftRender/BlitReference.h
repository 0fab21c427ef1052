// A plain scalar model of the software blits, written from the rules rather
// than from the renderer: one destination pixel at a time, every choice a
// runtime branch, every product computed in 64 bits. The property tests hold
// each specialised loop against it.
#pragma once

#include <cstdint>
#include <optional>

namespace blit_reference {

enum class Form { Plain, Alpha, Palette };

struct State {
  int mode;
  int param;
  uint32_t bright;
};

// One source pixel as the model sees it.
struct Source {
  Form form;
  uint32_t value;  // pixel, or palette entry for palette sources
  int alpha;       // alpha sources only
  bool keyed;      // equals the transparent colour (colour-keyed and palette sources)
};

// kind 0: 16-bit R5G6B5; kind 1: 32-bit.
struct Depth {
  int kind;
  int Bits(int c) const { return kind == 1 ? 8 : (c == 1 ? 6 : 5); }
  int Shift(int c) const { return kind == 1 ? 8 * c : (c == 0 ? 0 : c == 1 ? 5 : 11); }
  int64_t Max(int c) const { return (int64_t{1} << Bits(c)) - 1; }
  int64_t Get(uint32_t pixel, int c) const { return (pixel >> Shift(c)) & Max(c); }
};

inline int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

inline int64_t Pow256(int n) { return int64_t{1} << (8 * n); }

inline uint32_t PackedAdd32(uint32_t d, uint32_t x) {
  const uint32_t s = (x & 0x00FEFEFFu) + (d & 0x00FEFEFFu);
  const uint32_t c = s & 0x01010100u;
  return (c - (c >> 8)) | s | ((x | d) & 0x00010100u);
}
inline uint32_t PackedSub32(uint32_t d, uint32_t x) {
  const uint32_t t = (d | 0x01010100u) - (x & 0xFEFEFEFFu);
  const uint32_t g = t & 0x01010100u;
  return (g - (g >> 8)) & t;
}
inline uint32_t PackedAdd16(uint32_t d, uint32_t x) {
  const uint32_t s = (x & 0xF7DFu) + (d & 0xF7DFu);
  const uint32_t c = s & 0x10820u;
  return ((c - (c >> 5)) | s | ((x | d) & 0x0820u)) & 0xFFFFu;
}
inline uint32_t PackedSub16(uint32_t d, uint32_t x) {
  const uint32_t t = (d | 0x10820u) - (x & 0xF7DFu);
  const uint32_t g = t & 0x10820u;
  return ((g - (g >> 5)) & t) & 0xFFFFu;
}

// The new destination pixel, or nothing when the pixel is left alone. fade
// is the blend image's fade factor, or -1 without a blend image. plainDraw
// selects the unscaled draw's copy of alpha sources.
inline std::optional<uint32_t> Blend(int kind, const Source& source, uint32_t dest, int fade,
                                     const State& state, bool transparent, bool plainDraw) {
  const Depth depth{kind};
  int mode = state.mode;
  const int64_t p = state.param;
  if (mode == 1 && p == 0) return std::nullopt;
  if (mode == 1 && p == 255) mode = 0;
  if ((mode == 2 || mode == 3) && p == 0) return std::nullopt;
  if (!(mode == 0 || mode == 1 || mode == 2 || mode == 3 || mode == 4 || mode == 10 ||
        mode == 11)) {
    return std::nullopt;
  }
  const bool white = (state.bright & 0xFFFFFF) == 0xFFFFFF;
  const bool hasFade = fade >= 0;
  const uint32_t destMask = kind == 1 ? 0xFFFFFFFFu : 0xFFFFu;

  bool useAlpha = false;
  const int64_t a = source.alpha;
  if (source.form == Form::Alpha) {
    if (transparent) {
      if (a == 0) return std::nullopt;
      useAlpha = a != 255;
    } else {
      if (plainDraw && mode == 0 && !hasFade && white) return source.value & destMask;
      useAlpha = true;
    }
  } else if (transparent && source.keyed) {
    return std::nullopt;
  }

  const auto bright = [&](int64_t value, int c) -> int64_t {
    if (white) return value;
    const int64_t level = (state.bright >> (8 * c)) & 0xFF;
    return level * value / 255;
  };
  const bool usesParam = mode == 1 || mode == 2 || mode == 3 || mode == 10 || mode == 11;

  if (mode == 2 || mode == 3) {
    uint32_t x = 0;
    for (int c = 0; c < 3; ++c) {
      const int64_t s = depth.Get(source.value, c);
      int64_t addend;
      if (kind == 1) {
        const int64_t lit = bright(s, c);
        if (!useAlpha && !hasFade) {
          addend = p * lit / 255;
        } else {
          int64_t product = lit * p;
          int n = 1;
          if (useAlpha) product *= a, ++n;
          if (hasFade) product *= fade, ++n;
          addend = product / Pow256(n);
        }
      } else {
        int64_t y;
        if (!hasFade) {
          y = bright(useAlpha ? s * a / 256 : s, c);
        } else {
          y = useAlpha ? bright(s, c) * fade * a / 65536 : bright(s, c) * fade / 256;
        }
        addend = p * y / 255;
      }
      x |= static_cast<uint32_t>(addend) << depth.Shift(c);
    }
    if (kind == 1) return mode == 2 ? PackedAdd32(dest, x) : PackedSub32(dest, x);
    return mode == 2 ? PackedAdd16(dest, x) : PackedSub16(dest, x);
  }

  int n = 0;
  int64_t product = 1;
  if (usesParam) product *= p, ++n;
  if (useAlpha) product *= a, ++n;
  if (hasFade) product *= fade, ++n;

  if (mode == 0 && n == 0 && white) return source.value & destMask;

  uint32_t out = 0;
  for (int c = 0; c < 3; ++c) {
    const int64_t s = depth.Get(source.value, c);
    const int64_t d = depth.Get(dest, c);
    int64_t value;
    if (mode == 4) {
      value = d * bright(s, c) * product / (int64_t{1} << (depth.Bits(c) + 8 * n));
    } else if (mode == 11 && kind == 0 && c == 1 && useAlpha && white && !hasFade) {
      value = d + FloorDiv((s * d / 2 - 32 * d) * a * p, int64_t{1} << 21);
    } else {
      int64_t target;
      if (mode == 10) {
        target = bright(depth.Max(c) - s, c);
      } else if (mode == 11) {
        target = d * bright(s, c) / (int64_t{1} << depth.Bits(c));
      } else {
        target = bright(s, c);
      }
      if (n == 0) {
        value = target;
      } else if (kind == 0 && n == 1 && usesParam) {
        value = d + p * (target - d) / 255;  // truncates toward zero
      } else {
        value = d + FloorDiv((target - d) * product, Pow256(n));
      }
    }
    out |= static_cast<uint32_t>(value) << depth.Shift(c);
  }
  if (kind == 1) out |= dest & 0xFF000000u;
  return out;
}

}  // namespace blit_reference
