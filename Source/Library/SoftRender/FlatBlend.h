// One flat colour written into a destination pixel through the draw state's
// blend mode, parameter and draw bright: what box fill, lines, circles and
// ovals share. The colour is prepared once per shape; the per-pixel update is
// a template per pixel kind and mode, so that every shape's loops carry no
// test of the mode.
#pragma once

#include <cstddef>
#include <cstdint>

#include "SoftRender/BlitDispatch.h"
#include "SoftRender/BlitRow.h"
#include "SoftRender/MemImgDrawState.h"
#include "SoftRender/PackedPixel.h"
#include "SoftRender/PixelBlend.h"

struct MemImgFlatColour {
  int32_t pixelKind;         // 0 R5G6B5, 1 X8R8G8B8
  int32_t blendMode;         // the update the pixels get: mode 1 at 255 is a plain write (0)
  int32_t blendParam;        // 0..255
  uint32_t colour;           // after the draw bright, before the inversion of mode 10
  int32_t channel[3];        // blue, green, red at the kind's widths, inverted in mode 10
  uint32_t term;             // modes 2 and 3: each channel scaled by the parameter
  const int32_t* signedRow;  // the signed product row of the parameter
  // 32-bit modes 1 and 10: the target's red and blue, and its green, times
  // the parameter, for blending two channels in one product.
  uint32_t scaledRedBlue;
  uint32_t scaledGreen;
};

// Reads the draw state and prepares the colour (in the destination's pixel
// format) for one shape. False when the shape draws nothing: a pixel kind
// other than 0 and 1, a blend mode that draws nothing, or a parameter of 0 in
// modes 1, 2 and 3. A 16-bit colour keeps only its low 16 bits.
bool PrepareMemImgFlatColour(uint32_t colour, int pixelKind, MemImgFlatColour* out);

// Updates the pixel at p (of the prepared kind) once.
void BlendMemImgFlatPixel(const MemImgFlatColour& flat, uint8_t* p);

// Updates count pixels from p on, left to right.
using MemImgFlatRun = void (*)(const MemImgFlatColour& flat, uint8_t* p, ptrdiff_t count);
MemImgFlatRun GetMemImgFlatRun(const MemImgFlatColour& flat);

namespace softrender {

// The new value of one destination pixel.
template <int Kind, int Mode>
inline uint32_t FlatPixel(const MemImgFlatColour& flat, uint32_t dest) {
  using L = Channels<Kind>;
  if constexpr (Mode == BLEND_NONE) {
    return flat.colour;
  } else if constexpr (Mode == BLEND_ADD) {
    return Kind == MEMIMG_KIND_32BIT ? AddMemImgPixel32(dest, flat.term)
                                     : AddMemImgPixel16(dest, flat.term);
  } else if constexpr (Mode == BLEND_SUBTRACT) {
    return Kind == MEMIMG_KIND_32BIT ? SubtractMemImgPixel32(dest, flat.term)
                                     : SubtractMemImgPixel16(dest, flat.term);
  } else if constexpr (Kind == MEMIMG_KIND_32BIT && (Mode == BLEND_ALPHA || Mode == BLEND_INVERT)) {
    // (d (256 - p) + c p) >> 8 for red and blue in one product: each stays
    // below 2^16, so neither spills into the other.
    const uint32_t keep = 256 - static_cast<uint32_t>(flat.blendParam);
    const uint32_t redBlue = (((dest & 0xFF00FFu) * keep + flat.scaledRedBlue) >> 8) & 0xFF00FFu;
    const uint32_t green = (((dest & 0xFF00u) * keep + flat.scaledGreen) >> 8) & 0xFF00u;
    return (dest & 0xFF000000u) | redBlue | green;
  } else {
    const int32_t p = flat.blendParam;
    uint32_t out = Kind == MEMIMG_KIND_32BIT ? dest & 0xFF000000u : 0;
    for (int c = 0; c < 3; ++c) {
      const int32_t d = ChannelOf<Kind>(dest, c);
      int32_t target = flat.channel[c];
      if constexpr (Mode == BLEND_MULTIPLY || Mode == BLEND_MULTIPLY_ALPHA) {
        target = (d * target) >> L::kBits[c];
      }
      int32_t value = target;
      if constexpr (Mode != BLEND_MULTIPLY) {
        // Alpha-type modes: 32-bit channels by a shift of a non-negative
        // value, 16-bit fields by the truncating signed table.
        if constexpr (Kind == MEMIMG_KIND_32BIT) {
          value = (d * (256 - p) + target * p) >> 8;
        } else {
          value = d + flat.signedRow[target - d];
        }
      }
      out |= static_cast<uint32_t>(value) << L::kShift[c];
    }
    return out;
  }
}

// The updates of a run of pixels; plain writes never read the destination.
// The colour is copied so that the compiler sees the writes leave it alone
// and can run the row as vector code.
template <int Kind, int Mode>
inline void FlatRunBody(const MemImgFlatColour& flat, uint8_t* p, ptrdiff_t count) {
  constexpr int kBytes = DestBytes<Kind>();
  const MemImgFlatColour local = flat;
  for (ptrdiff_t i = 0; i < count; ++i) {
    uint8_t* target = p + i * kBytes;
    if constexpr (Mode == BLEND_NONE) {
      StoreDest<Kind>(target, local.colour);
    } else {
      StoreDest<Kind>(target, FlatPixel<Kind, Mode>(local, LoadDest<Kind>(target)));
    }
  }
}

#if defined(__x86_64__) || defined(__i386__)
template <int Mode>
__attribute__((target("avx2"))) void FlatRun32Avx2(const MemImgFlatColour& flat, uint8_t* p,
                                                   ptrdiff_t count) {
  FlatRunBody<MEMIMG_KIND_32BIT, Mode>(flat, p, count);
}
#endif

template <int Kind, int Mode>
void FlatRun(const MemImgFlatColour& flat, uint8_t* p, ptrdiff_t count) {
#if defined(__x86_64__) || defined(__i386__)
  if constexpr (Kind == MEMIMG_KIND_32BIT) {
    if (RowsUseAvx2()) {
      FlatRun32Avx2<Mode>(flat, p, count);
      return;
    }
  }
#endif
  FlatRunBody<Kind, Mode>(flat, p, count);
}

// Calls f(kind, mode) with both as compile-time constants.
template <typename F>
void WithFlatCombination(const MemImgFlatColour& flat, F&& f) {
  WithKind(flat.pixelKind,
           [&](auto kind) { WithMode(flat.blendMode, [&](auto mode) { f(kind, mode); }); });
}

}  // namespace softrender
