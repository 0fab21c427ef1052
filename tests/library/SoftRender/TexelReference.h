// The blits' scalar model applied to one texel of a textured draw (triangles,
// rotated drawing): the in-source test, the fetch with its transparent
// colour or alpha, the blend image's fade factor at the texel, and where
// textured draws part from the blits.
#pragma once

#include <cstdint>
#include <optional>
#include <random>

#include "SoftRender/MemImg.h"
#include "SoftRender/MemImgDrawState.h"
#include "tests/library/SoftRender/BlitReference.h"
#include "tests/library/SoftRender/SoftRenderTestSupport.h"

namespace texel_reference {

struct TexelDraw {
  int kind;
  blit_reference::Form form;
  blit_reference::State state;
  bool transparent;  // the effective flag: the caller's, counted when the source uses its key
};

// Fills a source image of the given form (set up already) with random
// texels and, for palette sources, a random palette, then picks its
// transparent colour and whether the image uses it. Alpha 0 and 255 and the
// transparent colour turn up often, and palette indices stay low so that
// the keyed index does too.
inline void FillTexelSource(int kind, blit_reference::Form form, bool useKey, const MEMIMG& source,
                            std::mt19937& random) {
  using blit_reference::Form;
  const auto below = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
  MemImgBase& base = *source.base;
  if (form == Form::Palette) {
    for (int i = 0; i < 256; ++i) softrender_test::SetPaletteEntry(base, i, random());
  }
  for (int y = 0; y < source.height; ++y) {
    for (int x = 0; x < source.width; ++x) {
      uint32_t value = random();
      if (form == Form::Palette) {
        value %= 8;
      } else if (form == Form::Alpha) {
        const int shift = kind == 1 ? 24 : 16;
        const int pick = below(4);
        const uint32_t alpha = pick == 0 ? 0 : pick == 1 ? 255 : (value >> shift) & 0xFF;
        value = (value & ~(0xFFu << shift)) | (alpha << shift);
      } else if (kind == 0) {
        value &= below(3) == 0 ? 0x00FF : 0xFFFF;  // repeats for the key
      } else if (below(3) == 0) {
        value &= 0xFF0000FF;
      }
      softrender_test::SetPixel(source, x, y, value);
    }
  }
  // The key: a texel's value, or (16-bit and 32-bit) one that differs only
  // above the pixel's bits or in the fourth byte.
  uint32_t key = softrender_test::GetPixel(source, below(source.width), below(source.height));
  if (form == Form::Plain && below(4) == 0) key ^= kind == 0 ? 0x10000 : 0x01000000;
  if (form == Form::Palette && below(4) == 0) key += 256;
  base.transparentColor = key;
  base.useTransparentColor = useKey ? 1 : 0;
}

// The destination pixel after the texel at 14.18 coordinate (u, v) of source
// is drawn over dest, or nothing when dest is left alone. blend: null for
// none.
inline std::optional<uint32_t> DrawTexel(const TexelDraw& draw, const MEMIMG& source,
                                         const MEMIMG* blend, uint32_t dest, int64_t u, int64_t v) {
  using blit_reference::Form;
  if (u < 0 || v < 0 || u >= int64_t{source.width} << 18 || v >= int64_t{source.height} << 18) {
    return std::nullopt;
  }
  const int column = static_cast<int>(u >> 18), row = static_cast<int>(v >> 18);
  const uint32_t key = source.base->transparentColor;
  const uint32_t texel = softrender_test::GetPixel(source, column, row);
  blit_reference::Source pixel{draw.form, texel, 0, false};
  if (draw.form == Form::Palette) {
    pixel.value = softrender_test::GetPaletteEntry(*source.base, static_cast<int>(texel));
    pixel.keyed = texel == key;
  } else if (draw.form == Form::Alpha) {
    pixel.alpha = static_cast<int>(draw.kind == 1 ? texel >> 24 : (texel >> 16) & 0xFF);
  } else {
    pixel.keyed = texel == key;  // whole values: a 16-bit texel is zero-extended
  }
  const int fade =
      blend != nullptr ? MemImgFadeTable[blend->pixels[row * blend->base->pitch + column]] : -1;
  // Where textured draws part from the blits: mode 3 of a palette source
  // draws at parameter 0 (a zero term), and in mode 4 a transparent alpha
  // source's alpha 0 is drawn through its alpha, which turns the pixel black.
  const blit_reference::State& state = draw.state;
  if (state.mode == 3 && state.param == 0 && draw.form == Form::Palette) {
    if (draw.transparent && pixel.keyed) return std::nullopt;
    return draw.kind == 1 ? blit_reference::PackedSub32(dest, 0)
                          : blit_reference::PackedSub16(dest, 0);
  }
  if (state.mode == 4 && draw.form == Form::Alpha && draw.transparent && pixel.alpha == 0) {
    return draw.kind == 1 ? dest & 0xFF000000u : 0u;
  }
  return blit_reference::Blend(draw.kind, pixel, dest, fade, state, draw.transparent, false);
}

}  // namespace texel_reference
