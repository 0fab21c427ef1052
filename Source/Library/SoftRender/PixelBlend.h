// The per-pixel rules of the software blits: how the blend mode and
// parameter, the draw bright, the source's alpha or transparent colour and a
// blend image combine one source pixel with one destination pixel, for 16-bit
// (R5G6B5) and 32-bit (X8R8G8B8) destinations. Everything that does not change
// within a draw is a template argument, so each combination compiles to its
// own loop body with nothing tested per pixel but the source's own class.
#pragma once

#include <cstdint>
#include <cstring>

#include "SoftRender/MemImg.h"
#include "SoftRender/MemImgDrawState.h"
#include "SoftRender/PackedPixel.h"

namespace softrender {

// How the source pixels are stored.
enum class SourceForm {
  Plain,    // the destination's own layout, maybe colour-keyed
  Alpha,    // 32 bits: kind 1 A8R8G8B8; kind 0 R5G6B5 in bits 0-15, alpha in 16-23
  Palette,  // one-byte indices into the base's palette
};

// How one source pixel is drawn: not at all, without its alpha, or with its
// alpha as a factor.
enum class PixelClass : uint8_t { Skip, Opaque, Blended };

// The blend modes that draw; any other number draws nothing.
enum BlendModeNumber : int {
  BLEND_NONE = 0,
  BLEND_ALPHA = 1,
  BLEND_ADD = 2,
  BLEND_SUBTRACT = 3,
  BLEND_MULTIPLY = 4,
  BLEND_INVERT = 10,
  BLEND_MULTIPLY_ALPHA = 11,
};

// What a draw call settles once: the state's table rows, the source's
// palette and transparent colour.
struct BlendContext {
  int param;
  const int32_t* paramRow;        // MemImgMulTable[param]
  const int32_t* paramSignedRow;  // MemImgSignedMulRow(param)
  const int32_t* brightRow[3];    // MemImgMulTable rows of the bright's blue, green, red
  uint32_t brightLevel[3];        // the bright's blue, green, red
  const uint8_t* palette;         // entries as the source's pixels read them
  uint32_t key;                   // transparent colour
};

inline BlendContext MakeBlendContext(const MemImgBase& source) {
  const MemImgDrawState& state = gMemImgDrawState;
  BlendContext context;
  context.param = MemImgBlendParam();
  context.paramRow = MemImgMulTable[context.param];
  context.paramSignedRow = MemImgSignedMulRow(context.param);
  for (int c = 0; c < 3; ++c) {
    context.brightLevel[c] = (state.drawBright >> (8 * c)) & 0xFF;
    context.brightRow[c] = MemImgMulTable[context.brightLevel[c]];
  }
  context.palette = source.palette;
  context.key = source.transparentColor;
  return context;
}

// Channel layout of a destination kind: blue, green, red from the lowest bits.
template <int Kind>
struct Channels;

template <>
struct Channels<MEMIMG_KIND_32BIT> {
  static constexpr int kShift[3] = {0, 8, 16};
  static constexpr int kBits[3] = {8, 8, 8};
  static constexpr int32_t kMax[3] = {255, 255, 255};
  using Pixel = uint32_t;
};

template <>
struct Channels<MEMIMG_KIND_16BIT> {
  static constexpr int kShift[3] = {0, 5, 11};
  static constexpr int kBits[3] = {5, 6, 5};
  static constexpr int32_t kMax[3] = {31, 63, 31};
  using Pixel = uint16_t;
};

template <int Kind>
inline int32_t ChannelOf(uint32_t pixel, int c) {
  return static_cast<int32_t>((pixel >> Channels<Kind>::kShift[c]) &
                              static_cast<uint32_t>(Channels<Kind>::kMax[c]));
}

// Bytes of one source pixel.
template <int Kind, SourceForm Form>
constexpr int SourceBytes() {
  if constexpr (Form == SourceForm::Palette) return 1;
  if constexpr (Form == SourceForm::Alpha || Kind == MEMIMG_KIND_32BIT) return 4;
  return 2;
}

template <int Kind>
constexpr int DestBytes() {
  return Kind == MEMIMG_KIND_32BIT ? 4 : 2;
}

inline uint32_t Load32(const uint8_t* p) {
  uint32_t value;
  std::memcpy(&value, p, 4);
  return value;
}

inline uint32_t Load16(const uint8_t* p) {
  uint16_t value;
  std::memcpy(&value, p, 2);
  return value;
}

inline void Store32(uint8_t* p, uint32_t value) { std::memcpy(p, &value, 4); }
inline void Store16(uint8_t* p, uint32_t value) {
  const auto narrow = static_cast<uint16_t>(value);
  std::memcpy(p, &narrow, 2);
}

template <int Kind>
inline uint32_t LoadDest(const uint8_t* p) {
  if constexpr (Kind == MEMIMG_KIND_32BIT) {
    return Load32(p);
  } else {
    return Load16(p);
  }
}

template <int Kind>
inline void StoreDest(uint8_t* p, uint32_t value) {
  if constexpr (Kind == MEMIMG_KIND_32BIT) {
    Store32(p, value);
  } else {
    Store16(p, value);
  }
}

// One source pixel as the rules read it: the stored value (a palette
// entry's value for palette sources), its alpha and its class.
struct SourcePixel {
  uint32_t raw;
  int32_t alpha;
  PixelClass cls;
};

// Reads the source pixel at p. With the transparent flag an alpha source
// skips alpha 0 and draws alpha 255 without its alpha, and a colour-keyed or
// palette source skips the transparent colour; without it every pixel is
// drawn, alpha sources always with their alpha.
template <int Kind, SourceForm Form, bool Transparent>
inline SourcePixel ReadSource(const BlendContext& context, const uint8_t* p) {
  SourcePixel pixel{0, 255, PixelClass::Opaque};
  if constexpr (Form == SourceForm::Palette) {
    const uint32_t index = p[0];
    if constexpr (Kind == MEMIMG_KIND_32BIT) {
      pixel.raw = Load32(context.palette + 4 * index);
    } else {
      pixel.raw = Load16(context.palette + 2 * index);
    }
    if (Transparent && IsMemImgTransparentIndex(index, context.key)) pixel.cls = PixelClass::Skip;
  } else if constexpr (Form == SourceForm::Alpha) {
    pixel.raw = Load32(p);
    pixel.alpha = static_cast<int32_t>(Kind == MEMIMG_KIND_32BIT ? pixel.raw >> 24
                                                                 : (pixel.raw >> 16) & 0xFF);
    if constexpr (Transparent) {
      pixel.cls = pixel.alpha == 0     ? PixelClass::Skip
                  : pixel.alpha == 255 ? PixelClass::Opaque
                                       : PixelClass::Blended;
    } else {
      pixel.cls = PixelClass::Blended;
    }
  } else if constexpr (Kind == MEMIMG_KIND_32BIT) {
    pixel.raw = Load32(p);
    if (Transparent && pixel.raw == context.key) pixel.cls = PixelClass::Skip;
  } else {
    pixel.raw = Load16(p);
    if (Transparent && IsMemImgTransparentPixel16(pixel.raw, context.key)) {
      pixel.cls = PixelClass::Skip;
    }
  }
  return pixel;
}

// The rule on 16-bit pixels for one combination, through the product
// tables. Cls is the class of the pixel (Opaque or Blended); the blend
// image's fade factor is passed when Blend is set.
template <int Mode, bool Blend, bool White, PixelClass Cls>
struct PixelRule16 {
  static constexpr int Kind = MEMIMG_KIND_16BIT;
  using L = Channels<Kind>;
  static constexpr bool kAlpha = Cls == PixelClass::Blended;
  static constexpr bool kUsesParam = Mode != BLEND_NONE && Mode != BLEND_MULTIPLY;
  // Factors of the general blend: parameter, alpha, fade.
  static constexpr int kFactors = (kUsesParam ? 1 : 0) + (kAlpha ? 1 : 0) + (Blend ? 1 : 0);
  static constexpr bool kParamOnly = kUsesParam && !kAlpha && !Blend;

  static int32_t Bright(const BlendContext& context, int32_t value, int c) {
    if constexpr (White) {
      return value;
    } else {
      return context.brightRow[c][value];
    }
  }

  static int32_t Product(const BlendContext& context, int32_t alpha, int32_t fade) {
    int32_t product = 1;
    if constexpr (kUsesParam) product *= context.param;
    if constexpr (kAlpha) product *= alpha;
    if constexpr (Blend) product *= fade;
    return product;
  }

  // D + floor((T - D) x factors / 256^n), or with the parameter alone the
  // signed table.
  static int32_t BlendToward(const BlendContext& context, int32_t dest, int32_t target,
                             int32_t product) {
    if constexpr (kParamOnly) {
      return dest + context.paramSignedRow[target - dest];
    } else if constexpr (kFactors == 3) {
      return dest + static_cast<int32_t>((int64_t{target - dest} * product) >> 24);
    } else {
      return dest + ((target - dest) * product >> (8 * kFactors));
    }
  }

  // The addend of the add and subtract modes for channel c.
  static int32_t Addend(const BlendContext& context, int32_t source, int32_t alpha, int32_t fade,
                        int c) {
    int32_t scaled;
    if constexpr (!Blend) {
      // Alpha before the bright.
      scaled = Bright(context, kAlpha ? (source * alpha) >> 8 : source, c);
    } else if constexpr (kAlpha) {
      scaled = (Bright(context, source, c) * fade * alpha) >> 16;
    } else {
      scaled = (Bright(context, source, c) * fade) >> 8;
    }
    return context.paramRow[scaled];
  }

  // The new destination pixel for a drawn source pixel.
  static uint32_t Apply(const BlendContext& context, uint32_t source, int32_t alpha, int32_t fade,
                        uint32_t dest) {
    const int32_t product = Product(context, alpha, fade);
    uint32_t out = 0;
    if constexpr (Mode == BLEND_ADD || Mode == BLEND_SUBTRACT) {
      uint32_t term = 0;
      for (int c = 0; c < 3; ++c) {
        term |= static_cast<uint32_t>(Addend(context, ChannelOf<Kind>(source, c), alpha, fade, c))
                << L::kShift[c];
      }
      return Mode == BLEND_ADD ? AddMemImgPixel16(dest, term) : SubtractMemImgPixel16(dest, term);
    } else if constexpr (Mode == BLEND_NONE && kFactors == 0) {
      if constexpr (White) return source;  // the whole stored value
      for (int c = 0; c < 3; ++c) {
        out |= static_cast<uint32_t>(Bright(context, ChannelOf<Kind>(source, c), c))
               << L::kShift[c];
      }
    } else {
      for (int c = 0; c < 3; ++c) {
        const int32_t d = ChannelOf<Kind>(dest, c);
        const int32_t s = ChannelOf<Kind>(source, c);
        int32_t value;
        if constexpr (Mode == BLEND_MULTIPLY) {
          value = (d * Bright(context, s, c) * product) >> (L::kBits[c] + 8 * kFactors);
        } else if constexpr (Mode == BLEND_MULTIPLY_ALPHA && kAlpha && White && !Blend) {
          // Green keeps five fraction bits of its target here.
          if (c == 1) {
            value = d + (((((s * d) >> 1) - 32 * d) * product) >> 21);
          } else {
            value = d + (((((s * d) >> L::kBits[c]) - d) * product) >> 16);
          }
        } else {
          int32_t target;
          if constexpr (Mode == BLEND_INVERT) {
            target = Bright(context, L::kMax[c] - s, c);
          } else if constexpr (Mode == BLEND_MULTIPLY_ALPHA) {
            target = (d * Bright(context, s, c)) >> L::kBits[c];
          } else {
            target = Bright(context, s, c);
          }
          value = BlendToward(context, d, target, product);
        }
        out |= static_cast<uint32_t>(value) << L::kShift[c];
      }
    }
    return out;
  }
};

// x / 255 truncated, for x up to 255 x 255.
constexpr uint32_t Div255(uint32_t x) { return ((x + 1) * 257) >> 16; }

// The rule on 32-bit pixels, without tables or branches, so that a row of
// pixels can run as vector code. The pixel's class enters as a factor where
// that is exact: an opaque pixel's alpha factor of 256 equals dropping the
// factor, alpha 0 leaves a blend where it was; the other cases are selects.
// Blends toward a target use D' = (D x (256^n - F) + T x F) / 256^n with F
// the product of the n factors, which is D + floor((T - D) x F / 256^n) and
// stays within 32 unsigned bits.
template <SourceForm Form, int Mode, bool Blend, bool White>
inline uint32_t BlendPixel32(const BlendContext& context, uint32_t raw, uint32_t alpha,
                             PixelClass cls, uint32_t fade, uint32_t dest) {
  constexpr bool kAlphaSource = Form == SourceForm::Alpha;
  constexpr bool kUsesParam = Mode != BLEND_NONE && Mode != BLEND_MULTIPLY;
  const bool opaque = cls == PixelClass::Opaque;
  const uint32_t p = static_cast<uint32_t>(context.param);
  const uint32_t alphaFactor = opaque ? 256 : alpha;
  const auto bright = [&](uint32_t value, int c) {
    if constexpr (White) {
      return value;
    } else {
      return Div255(context.brightLevel[c] * value);
    }
  };
  uint32_t out = 0;
  if constexpr (Mode == BLEND_ADD || Mode == BLEND_SUBTRACT) {
    for (int c = 0; c < 3; ++c) {
      const uint32_t lit = bright((raw >> (8 * c)) & 0xFF, c);
      uint32_t term;
      if constexpr (Blend) {
        term = (lit * p * (kAlphaSource ? alphaFactor : 256) * fade) >> 24;
      } else if constexpr (kAlphaSource) {
        term = opaque ? Div255(p * lit) : (lit * p * alpha) >> 16;
      } else {
        term = Div255(p * lit);
      }
      out |= term << (8 * c);
    }
    out = Mode == BLEND_ADD ? AddMemImgPixel32(dest, out) : SubtractMemImgPixel32(dest, out);
  } else if constexpr (Mode == BLEND_MULTIPLY) {
    constexpr int kShift = 8 + (kAlphaSource ? 8 : 0) + (Blend ? 8 : 0);
    const uint32_t factor = (kAlphaSource ? alphaFactor : 1) * (Blend ? fade : 1);
    for (int c = 0; c < 3; ++c) {
      const uint32_t d = (dest >> (8 * c)) & 0xFF;
      out |= ((d * bright((raw >> (8 * c)) & 0xFF, c) * factor) >> kShift) << (8 * c);
    }
    out |= dest & 0xFF000000u;
  } else {
    constexpr int kFactors = (kUsesParam ? 1 : 0) + (kAlphaSource ? 1 : 0) + (Blend ? 1 : 0);
    const uint32_t factor =
        (kUsesParam ? p : 1) * (kAlphaSource ? alphaFactor : 1) * (Blend ? fade : 1);
    for (int c = 0; c < 3; ++c) {
      const uint32_t d = (dest >> (8 * c)) & 0xFF;
      const uint32_t s = (raw >> (8 * c)) & 0xFF;
      uint32_t target;
      if constexpr (Mode == BLEND_INVERT) {
        target = bright(255 - s, c);
      } else if constexpr (Mode == BLEND_MULTIPLY_ALPHA) {
        target = (d * bright(s, c)) >> 8;
      } else {
        target = bright(s, c);
      }
      if constexpr (kFactors == 0) {
        out |= target << (8 * c);
      } else {
        constexpr uint32_t kWhole = uint32_t{1} << (8 * kFactors);
        out |= ((d * (kWhole - factor) + target * factor) >> (8 * kFactors)) << (8 * c);
      }
    }
    out |= dest & 0xFF000000u;
    // Mode 0 with a white bright and no factor writes the source's four bytes.
    if constexpr (Mode == BLEND_NONE && White && !Blend) {
      if (!kAlphaSource || opaque) out = raw;
    }
  }
  return cls == PixelClass::Skip ? dest : out;
}

// The new destination pixel for a source pixel of any class (a skipped one
// leaves it as it is).
template <int Kind, SourceForm Form, int Mode, bool Blend, bool White>
inline uint32_t BlendPixel(const BlendContext& context, const SourcePixel& pixel, int32_t fade,
                           uint32_t dest) {
  if constexpr (Kind == MEMIMG_KIND_32BIT) {
    return BlendPixel32<Form, Mode, Blend, White>(context, pixel.raw,
                                                  static_cast<uint32_t>(pixel.alpha), pixel.cls,
                                                  static_cast<uint32_t>(fade), dest);
  } else if (pixel.cls == PixelClass::Skip) {
    return dest;
  } else if (pixel.cls == PixelClass::Blended) {
    return PixelRule16<Mode, Blend, White, PixelClass::Blended>::Apply(context, pixel.raw,
                                                                       pixel.alpha, fade, dest);
  } else {
    return PixelRule16<Mode, Blend, White, PixelClass::Opaque>::Apply(context, pixel.raw,
                                                                      pixel.alpha, fade, dest);
  }
}

}  // namespace softrender
