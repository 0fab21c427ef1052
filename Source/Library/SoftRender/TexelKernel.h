// The per-pixel kernels of textured drawing, shared by every walker that maps
// a source image onto destination pixels through 14.18 texel coordinates
// (triangles, rotated drawing): the in-source test, the texel fetch with its
// transparent-colour or alpha test, and the blend mode's write. Each
// combination of destination kind, source form, blend mode, blend image,
// draw bright and transparent handling is its own instantiation, so nothing
// that is fixed for a draw is tested per pixel. The arithmetic of the writes
// is the blits' (PixelBlend.h); what differs from a blit is only how a texel
// is classed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "SoftRender/BlitDispatch.h"
#include "SoftRender/PixelBlend.h"

namespace softrender {

// One texel coordinate unit: 18 fraction bits.
constexpr int kTexelShift = 18;

// The blend mode that the textured loops run for the draw state's mode and
// parameter, or -1 when nothing is drawn: the blits' rules, except that a
// palette source in mode 3 runs its loops even at parameter 0 (with a zero
// term the packed subtraction still rewrites the low bits it guards).
inline int TexelBlendMode(int mode, int param, SourceForm form) {
  if (mode == BLEND_SUBTRACT && param == 0 && form == SourceForm::Palette) return BLEND_SUBTRACT;
  return EffectiveBlendMode(mode, param);
}

// Reads the texel at p and classes it. The transparent colour is compared as
// the whole 32-bit value with the index, the zero-extended 16-bit texel or the
// 32-bit texel, so a colour outside a palette's or a 16-bit image's range
// matches nothing. With the transparent flag an alpha source skips alpha 0 and
// draws alpha 255 as if it had no alpha, except in mode 4, where alpha 0 is
// drawn through its alpha (and so turns the pixel black); without the flag
// every texel of an alpha source goes through its alpha.
template <int Kind, SourceForm Form, int Mode, bool Transparent>
inline SourcePixel FetchTexel(const BlendContext& context, const uint8_t* p) {
  SourcePixel pixel{0, 255, PixelClass::Opaque};
  if constexpr (Form == SourceForm::Palette) {
    const uint32_t index = p[0];
    if constexpr (Kind == MEMIMG_KIND_32BIT) {
      pixel.raw = Load32(context.palette + 4 * index);
    } else {
      pixel.raw = Load16(context.palette + 2 * index);
    }
    if (Transparent && index == context.key) pixel.cls = PixelClass::Skip;
  } else if constexpr (Form == SourceForm::Alpha) {
    pixel.raw = Load32(p);
    pixel.alpha = static_cast<int32_t>(Kind == MEMIMG_KIND_32BIT ? pixel.raw >> 24
                                                                 : (pixel.raw >> 16) & 0xFF);
    if constexpr (Transparent) {
      constexpr PixelClass kZero = Mode == BLEND_MULTIPLY ? PixelClass::Blended : PixelClass::Skip;
      pixel.cls = pixel.alpha == 0     ? kZero
                  : pixel.alpha == 255 ? PixelClass::Opaque
                                       : PixelClass::Blended;
    } else {
      pixel.cls = PixelClass::Blended;
    }
  } else {
    pixel.raw = Kind == MEMIMG_KIND_32BIT ? Load32(p) : Load16(p);
    if (Transparent && pixel.raw == context.key) pixel.cls = PixelClass::Skip;
  }
  return pixel;
}

// One combination's kernel. Draw writes the destination pixel at dest from
// the texel at texel; blend is the blend image's byte at the texel's column
// and row (read only when Blend is set).
template <int Kind, SourceForm Form, int Mode, bool Blend, bool White, bool Transparent>
struct TexelKernel {
  static constexpr int kTexelBytes = SourceBytes<Kind, Form>();
  static constexpr int kDestBytes = DestBytes<Kind>();
  static constexpr bool kBlend = Blend;

  static void Draw(const BlendContext& context, uint8_t* dest, const uint8_t* texel,
                   const uint8_t* blend) {
    const SourcePixel pixel = FetchTexel<Kind, Form, Mode, Transparent>(context, texel);
    if (pixel.cls == PixelClass::Skip) return;
    const int32_t fade = Blend ? MemImgFadeTable[*blend] : 0;
    StoreDest<Kind>(dest, BlendPixel<Kind, Form, Mode, Blend, White>(context, pixel, fade,
                                                                     LoadDest<Kind>(dest)));
  }
};

// The source side of a textured draw: the view's pixels and size, and the
// blend image laid over it (null for none; it must cover the view).
struct TexelSource {
  const uint8_t* pixels;
  ptrdiff_t pitch;
  const uint8_t* blend;
  ptrdiff_t blendPitch;
  uint64_t uLimit;  // view width << kTexelShift
  uint64_t vLimit;  // view height << kTexelShift
};

inline TexelSource MakeTexelSource(const MEMIMG& source, const MEMIMG* blend) {
  TexelSource out;
  out.pixels = source.pixels;
  out.pitch = source.base->pitch;
  out.blend = blend != nullptr ? blend->pixels : nullptr;
  out.blendPitch = blend != nullptr ? blend->base->pitch : 0;
  out.uLimit = static_cast<uint64_t>(source.width) << kTexelShift;
  out.vLimit = static_cast<uint64_t>(source.height) << kTexelShift;
  return out;
}

// Draws count destination pixels from dest rightward, the first at texel
// coordinate (u, v), each next one (du, dv) further. A pixel whose coordinate
// lies outside the source (negative ones included) keeps its value. The
// coordinates are 64-bit so that no step wraps a far coordinate back into the
// source; callers keep |u| + count * |du| below 2^63.
template <typename Kernel>
inline void DrawTexelRun(const BlendContext& context, const TexelSource& source, uint8_t* dest,
                         int64_t u, int64_t v, int64_t du, int64_t dv, int64_t count) {
  for (int64_t i = 0; i < count; ++i, u += du, v += dv, dest += Kernel::kDestBytes) {
    if (static_cast<uint64_t>(u) >= source.uLimit || static_cast<uint64_t>(v) >= source.vLimit) {
      continue;
    }
    const ptrdiff_t column = static_cast<ptrdiff_t>(u >> kTexelShift);
    const ptrdiff_t row = static_cast<ptrdiff_t>(v >> kTexelShift);
    Kernel::Draw(context, dest, source.pixels + column * Kernel::kTexelBytes + row * source.pitch,
                 Kernel::kBlend ? source.blend + column + row * source.blendPitch : nullptr);
  }
}

// Calls f(TexelKernel<Kind, Form, ...>{}) for the rest of a combination,
// fixed at run time; mode must be one that TexelBlendMode returns. A caller
// that splits its instantiations over several files fixes Kind and Form per
// file.
template <int Kind, SourceForm Form, typename F>
void WithTexelKernelOf(int mode, bool blend, bool white, bool transparent, F&& f) {
  WithMode(mode, [&](auto m) {
    WithBool(blend, [&](auto b) {
      WithBool(white, [&](auto w) {
        WithBool(transparent, [&](auto t) { f(TexelKernel<Kind, Form, m, b, w, t>{}); });
      });
    });
  });
}

template <typename F>
void WithTexelKernel(int kind, SourceForm form, int mode, bool blend, bool white, bool transparent,
                     F&& f) {
  WithKind(kind, [&](auto k) {
    WithForm(form, [&](auto s) {
      WithTexelKernelOf<k, s>(mode, blend, white, transparent, f);
    });
  });
}

}  // namespace softrender
