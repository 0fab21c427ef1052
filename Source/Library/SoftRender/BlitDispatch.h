// Turns the per-call choices of a software draw (destination kind, source
// form, blend mode, blend image, bright, transparent flag) into template
// arguments, so that each combination runs its own instantiated loop.
#pragma once

#include <type_traits>

#include "SoftRender/PixelBlend.h"

namespace softrender {

// The blend mode a draw runs after its parameter rules, or -1 when the
// combination draws nothing: mode 1 at 255 draws as mode 0; modes 1, 2 and 3
// at 0 and modes other than 0-4, 10 and 11 draw nothing.
inline int EffectiveBlendMode(int mode, int param) {
  switch (mode) {
    case BLEND_NONE:
      return BLEND_NONE;
    case BLEND_ALPHA:
      return param == 0 ? -1 : param == 255 ? BLEND_NONE : BLEND_ALPHA;
    case BLEND_ADD:
    case BLEND_SUBTRACT:
      return param == 0 ? -1 : mode;
    case BLEND_MULTIPLY:
    case BLEND_INVERT:
    case BLEND_MULTIPLY_ALPHA:
      return mode;
    default:
      return -1;
  }
}

template <typename F>
void WithBool(bool value, F&& f) {
  if (value) {
    f(std::true_type{});
  } else {
    f(std::false_type{});
  }
}

template <typename F>
void WithKind(int kind, F&& f) {
  if (kind == MEMIMG_KIND_32BIT) {
    f(std::integral_constant<int, MEMIMG_KIND_32BIT>{});
  } else {
    f(std::integral_constant<int, MEMIMG_KIND_16BIT>{});
  }
}

template <typename F>
void WithForm(SourceForm form, F&& f) {
  switch (form) {
    case SourceForm::Plain:
      f(std::integral_constant<SourceForm, SourceForm::Plain>{});
      break;
    case SourceForm::Alpha:
      f(std::integral_constant<SourceForm, SourceForm::Alpha>{});
      break;
    case SourceForm::Palette:
      f(std::integral_constant<SourceForm, SourceForm::Palette>{});
      break;
  }
}

// mode must be one that EffectiveBlendMode returns.
template <typename F>
void WithMode(int mode, F&& f) {
  switch (mode) {
    case BLEND_NONE:
      f(std::integral_constant<int, BLEND_NONE>{});
      break;
    case BLEND_ALPHA:
      f(std::integral_constant<int, BLEND_ALPHA>{});
      break;
    case BLEND_ADD:
      f(std::integral_constant<int, BLEND_ADD>{});
      break;
    case BLEND_SUBTRACT:
      f(std::integral_constant<int, BLEND_SUBTRACT>{});
      break;
    case BLEND_MULTIPLY:
      f(std::integral_constant<int, BLEND_MULTIPLY>{});
      break;
    case BLEND_INVERT:
      f(std::integral_constant<int, BLEND_INVERT>{});
      break;
    case BLEND_MULTIPLY_ALPHA:
      f(std::integral_constant<int, BLEND_MULTIPLY_ALPHA>{});
      break;
    default:
      break;
  }
}

// Calls f(kind, form, mode, blend, white, transparent) with each argument as
// a compile-time constant; mode must be one that EffectiveBlendMode returns.
template <typename F>
void WithBlitCombination(int kind, SourceForm form, int mode, bool blend, bool white,
                         bool transparent, F&& f) {
  WithKind(kind, [&](auto k) {
    WithForm(form, [&](auto s) {
      WithMode(mode, [&](auto m) {
        WithBool(blend, [&](auto b) {
          WithBool(white,
                   [&](auto w) { WithBool(transparent, [&](auto t) { f(k, s, m, b, w, t); }); });
        });
      });
    });
  });
}

inline SourceForm SourceFormOf(const MemImgBase& base) {
  if (base.paletteFlag) return SourceForm::Palette;
  return base.alphaFlag ? SourceForm::Alpha : SourceForm::Plain;
}

// The destination is of the source's kind (0 or 1) and has neither palette
// nor alpha; the blend image, when given, is set up and covers the source
// (otherwise it is dropped: the caller gets null).
inline bool AcceptBlit(const MEMIMG* dest, const MEMIMG* source) {
  if (!IsMemImgValid(dest) || !IsMemImgValid(source)) return false;
  const MemImgBase& to = *dest->base;
  const MemImgBase& from = *source->base;
  if (from.pixelKind != MEMIMG_KIND_16BIT && from.pixelKind != MEMIMG_KIND_32BIT) return false;
  return to.pixelKind == from.pixelKind && !to.paletteFlag && !to.alphaFlag;
}

inline const MEMIMG* UsableBlendImage(const MEMIMG* blend, const MEMIMG& source) {
  if (blend == nullptr || !IsMemImgValid(blend)) return nullptr;
  if (blend->width < source.width || blend->height < source.height) return nullptr;
  return blend;
}

}  // namespace softrender
