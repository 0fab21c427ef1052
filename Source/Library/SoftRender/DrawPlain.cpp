// Unscaled drawing: one loop per combination, instantiated from the pixel
// rules, and the run-length path for wholly visible transparent sources.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "SoftRender/AlphaRow.h"
#include "SoftRender/BlitDispatch.h"
#include "SoftRender/BlitRow.h"
#include "SoftRender/ClipRect.h"
#include "SoftRender/MemImgDraw.h"
#include "SoftRender/PixelBlend.h"

namespace softrender {
namespace {

struct PlainArgs {
  const BlendContext* context;
  const uint8_t* source;  // first drawn pixel
  ptrdiff_t sourcePitch;
  uint8_t* dest;
  ptrdiff_t destPitch;
  const uint8_t* blend;  // null without a blend image
  ptrdiff_t blendPitch;
  const uint8_t* runs;  // run-length data, for the run path
  int width;
  int height;
};

template <int Kind, SourceForm Form, int Mode, bool Blend, bool White, bool Transparent>
void DrawPixels(const PlainArgs& args) {
  for (int y = 0; y < args.height; ++y) {
    BlendRow<Kind, Form, Mode, Blend, White, Transparent, true>(
        *args.context, args.source + y * args.sourcePitch,
        Blend ? args.blend + y * args.blendPitch : nullptr, args.dest + y * args.destPitch,
        args.width);
  }
}

// The runs of an alpha source drawn by AlphaRow.h: the runs of as many lines
// as fit a buffer become a class per pixel, then those lines are drawn
// several pixels at a time (reading classes well after they were written
// keeps the processor from waiting on its stores).
template <int Mode>
void DrawAlphaRuns32(const PlainArgs& args) {
  constexpr int kBufferBytes = 2 * kAlphaRowMaxClassedWidth + kAlphaRowClassRoom;
  uint8_t classes[kBufferBytes];
  const int lines = std::max(1, (kBufferBytes - kAlphaRowClassRoom) / args.width);
  const uint8_t* runs = args.runs;
  for (int first = 0; first < args.height; first += lines) {
    const int count = std::min(lines, args.height - first);
    for (int i = 0; i < count; ++i) runs = ClassifyAlphaRuns(runs, args.width, classes + i * args.width);
    for (int i = 0; i < count; ++i) {
      const int y = first + i;
      DrawAlphaRow32<Mode, AlphaRowClasses::Given>(args.source + y * args.sourcePitch,
                                                   args.dest + y * args.destPitch, args.width,
                                                   args.context->param, BrightOf(*args.context),
                                                   classes + i * args.width);
    }
  }
}

// The runs decide each pixel's class: skip, opaque (alpha 255 drawn without
// its alpha) or blended by its alpha.
template <int Kind, SourceForm Form, int Mode, bool Blend, bool White>
void DrawRuns(const PlainArgs& args) {
  if constexpr (kVectorAlphaRow<Kind, Form, Mode, Blend, White, true, true>) {
    if (args.width <= kAlphaRowMaxClassedWidth) {
      DrawAlphaRuns32<Mode>(args);
      return;
    }
  }
  constexpr int kSourceBytes = SourceBytes<Kind, Form>();
  constexpr int kDestBytes = DestBytes<Kind>();
  const BlendContext& context = *args.context;
  const uint8_t* fade = MemImgFadeTable;
  const uint8_t* runs = args.runs;
  for (int y = 0; y < args.height; ++y) {
    const uint8_t* s = args.source + y * args.sourcePitch;
    uint8_t* d = args.dest + y * args.destPitch;
    const uint8_t* b = Blend ? args.blend + y * args.blendPitch : nullptr;
    int x = 0;
    for (uint8_t control = *runs++; control <= 0xBF; control = *runs++) {
      const int count = std::min((control & 0x3F) + 1, args.width - x);
      const int end = x + count;
      if (control >= MEMIMG_RUN_OPAQUE) {
        const bool blended = Form == SourceForm::Alpha && control >= MEMIMG_RUN_BLEND;
        for (; x < end; ++x) {
          SourcePixel pixel = ReadSource<Kind, Form, false>(context, s + x * kSourceBytes);
          pixel.cls = blended ? PixelClass::Blended : PixelClass::Opaque;
          uint8_t* target = d + x * kDestBytes;
          StoreDest<Kind>(target,
                          BlendPixel<Kind, Form, Mode, Blend, White>(
                              context, pixel, Blend ? fade[b[x]] : 0, LoadDest<Kind>(target)));
        }
      }
      x = end;
    }
  }
}

bool AreasOverlap(const PlainArgs& args, int rowBytes) {
  const auto span = [&](const uint8_t* first, ptrdiff_t pitch) {
    const uint8_t* last = first + (args.height - 1) * pitch;
    return std::pair{std::min(first, last), std::max(first, last) + rowBytes};
  };
  const auto [sourceStart, sourceEnd] = span(args.source, args.sourcePitch);
  const auto [destStart, destEnd] = span(args.dest, args.destPitch);
  return sourceStart < destEnd && destStart < sourceEnd;
}

// The rows of a draw that only copies bytes. Tiles have rows of a few dozen
// pixels, which cost more to enter a copy function for than to move: with
// AVX they are moved here, 32 bytes a store.
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx"))) void CopyRowsAvx(const PlainArgs& args, int rowBytes) {
  const uint8_t* source = args.source;
  uint8_t* dest = args.dest;
  for (int y = args.height; y > 0; --y, source += args.sourcePitch, dest += args.destPitch) {
    int at = 0;
    for (; at + 32 <= rowBytes; at += 32) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + at),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + at)));
    }
    if (at < rowBytes) std::memcpy(dest + at, source + at, static_cast<size_t>(rowBytes - at));
  }
}
#endif

void CopyRows(const PlainArgs& args, int rowBytes) {
#if defined(__x86_64__) || defined(__i386__)
  static const bool avx = __builtin_cpu_supports("avx");
  if (avx) {
    CopyRowsAvx(args, rowBytes);
    return;
  }
#endif
  const uint8_t* source = args.source;
  uint8_t* dest = args.dest;
  for (int y = args.height; y > 0; --y, source += args.sourcePitch, dest += args.destPitch) {
    std::memcpy(dest, source, static_cast<size_t>(rowBytes));
  }
}

}  // namespace
}  // namespace softrender

void DrawMemImgPlain(MEMIMG* dest, const MEMIMG* source, int x, int y, int transparentFlag,
                     const MEMIMG* blend) {
  using namespace softrender;
  if (!AcceptBlit(dest, source)) return;
  const MemImgBase& from = *source->base;
  const bool transparent = transparentFlag != 0 && from.useTransparentColor != 0;
  blend = UsableBlendImage(blend, *source);

  // The target rectangle in 64 bits, saturated: the area lies inside the
  // destination, so saturation does not change the clip.
  const auto saturate = [](int64_t value) {
    return static_cast<platform::LONG>(std::clamp<int64_t>(
        value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
  };
  platform::RECT rect{x, y, saturate(int64_t{x} + source->width),
                      saturate(int64_t{y} + source->height)};
  ClipRectInPlace(rect, ClampDrawAreaToView(*dest));
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return;
  const int mode = EffectiveBlendMode(gMemImgDrawState.blendMode, MemImgBlendParam());
  if (mode < 0) return;

  const int offsetX = rect.left - x;
  const int offsetY = rect.top - y;
  PlainArgs args{};
  args.source = source->pixels + static_cast<ptrdiff_t>(offsetX) * from.format->bytesPerPixel +
                static_cast<ptrdiff_t>(offsetY) * from.pitch;
  args.sourcePitch = from.pitch;
  args.dest = dest->pixels + static_cast<ptrdiff_t>(rect.left) * MemImgBytesPerPixel(*dest) +
              static_cast<ptrdiff_t>(rect.top) * dest->base->pitch;
  args.destPitch = dest->base->pitch;
  args.blend = blend != nullptr
                   ? blend->pixels + offsetX + static_cast<ptrdiff_t>(offsetY) * blend->base->pitch
                   : nullptr;
  args.blendPitch = blend != nullptr ? blend->base->pitch : 0;
  args.runs = from.runLength;
  args.width = width;
  args.height = height;

  const bool white = IsMemImgBrightWhite(gMemImgDrawState.drawBright);
  // Mode 0 with a white bright, no blend image and no transparent colour
  // writes the source's own pixels (an alpha source's too) when they are of
  // the target's size. An image drawn over itself keeps the pixel by pixel
  // order of the rows below.
  const int rowBytes = width * MemImgBytesPerPixel(*dest);
  if (mode == BLEND_NONE && white && blend == nullptr && !transparent && from.paletteFlag == 0 &&
      from.format->bytesPerPixel == MemImgBytesPerPixel(*dest) && !AreasOverlap(args, rowBytes)) {
    CopyRows(args, rowBytes);
    return;
  }

  const BlendContext context = MakeBlendContext(from);
  args.context = &context;
  const bool runPath = transparent && from.runLengthValid && from.runLength != nullptr &&
                       source->pixels == from.pixels && source->width == from.width &&
                       source->height == from.height && width == source->width &&
                       height == source->height;
  WithBlitCombination(
      from.pixelKind, SourceFormOf(from), mode, blend != nullptr, white, transparent,
      [&](auto kind, auto form, auto blendMode, auto withBlend, auto isWhite,
          auto withTransparent) {
        if (runPath) {
          DrawRuns<kind, form, blendMode, withBlend, isWhite>(args);
        } else {
          DrawPixels<kind, form, blendMode, withBlend, isWhite, withTransparent>(args);
        }
      });
}
