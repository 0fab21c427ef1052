// Stretched drawing by nearest source pixel with 16.16 counters. The walk
// picks the source column of every destination column and the source row of
// every destination row; each source row is gathered once into destination
// order and blended by the same row code as the unscaled draw. A source that
// shares pixels with the destination is read pixel by pixel as the walk
// reaches it instead. The set-up runs in 64 bits.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "SoftRender/BlitDispatch.h"
#include "SoftRender/BlitRow.h"
#include "SoftRender/ClipRect.h"
#include "SoftRender/MemImgDraw.h"
#include "SoftRender/PixelBlend.h"

namespace softrender {
namespace {

constexpr int64_t kOne = 65536;

struct StretchArgs {
  const BlendContext* context;
  const uint8_t* source;  // the view's top-left pixel
  ptrdiff_t sourcePitch;
  const uint8_t* blend;  // the blend view's top-left byte, null without
  ptrdiff_t blendPitch;
  uint8_t* dest;  // the clipped rectangle's top-left pixel
  ptrdiff_t destPitch;
  int width;  // clipped
  int height;
  int64_t xScale;  // destination pixels per source pixel, 16.16
  int64_t yScale;
  int64_t xStart;  // counter at the first column and row
  int64_t yStart;
  int firstColumn;  // source column and row of the first pixel, mirroring applied
  int firstRow;
  int columnStep;  // +1 or -1
  int rowStep;
};

// Columns are handled in chunks of this many destination pixels.
constexpr int kChunk = 512;

// The walk of the columns of one chunk: the source column of each
// destination pixel. counter and column carry on to the next chunk.
void WalkColumns(const StretchArgs& args, int count, int64_t& counter, int& column,
                 int32_t* columns) {
  for (int i = 0; i < count; ++i) {
    columns[i] = column;
    counter -= kOne;
    while (counter <= 0) {
      counter += args.xScale;
      column += args.columnStep;
    }
  }
}

// For each chunk of columns the rows are walked: a source row the walk lands
// on is gathered once, in destination order, and blended onto every
// destination row it covers. Reading ahead like this gives the walk's pixels
// only while the draw cannot change its own source.
template <int Kind, SourceForm Form, int Mode, bool Blend, bool White, bool Transparent>
void DrawStretchedRows(const StretchArgs& args) {
  constexpr int kSourceBytes = SourceBytes<Kind, Form>();
  constexpr int kDestBytes = DestBytes<Kind>();
  int32_t columns[kChunk];
  uint8_t pixels[kChunk * 4];
  uint8_t blend[kChunk];
  int64_t xCounter = args.xStart;
  int column = args.firstColumn;
  for (int start = 0; start < args.width; start += kChunk) {
    const int count = std::min(kChunk, args.width - start);
    WalkColumns(args, count, xCounter, column, columns);
    int row = args.firstRow;
    int gathered = -1;
    int64_t yCounter = args.yStart;
    for (int y = 0; y < args.height; ++y) {
      if (row != gathered) {
        const uint8_t* s = args.source + row * args.sourcePitch;
        for (int i = 0; i < count; ++i) {
          std::memcpy(pixels + i * kSourceBytes, s + columns[i] * kSourceBytes, kSourceBytes);
        }
        if constexpr (Blend) {
          const uint8_t* b = args.blend + row * args.blendPitch;
          for (int i = 0; i < count; ++i) blend[i] = b[columns[i]];
        }
        gathered = row;
      }
      BlendRow<Kind, Form, Mode, Blend, White, Transparent, false>(
          *args.context, pixels, blend, args.dest + y * args.destPitch + start * kDestBytes, count);
      yCounter -= kOne;
      while (yCounter <= 0) {
        yCounter += args.yScale;
        row += args.rowStep;
      }
    }
  }
}

// A source that shares pixels with the destination (a graph stretched onto
// itself) is read as the walk reaches each source pixel, every destination
// row walking its source row afresh, so that a pixel the draw has already
// written is read as it now is. The source pixel is read once and goes to
// every destination pixel it covers.
template <int Kind, SourceForm Form, int Mode, bool Blend, bool White, bool Transparent>
void DrawStretchedInPlace(const StretchArgs& args) {
  constexpr int kSourceBytes = SourceBytes<Kind, Form>();
  constexpr int kDestBytes = DestBytes<Kind>();
  int row = args.firstRow;
  int64_t yCounter = args.yStart;
  for (int y = 0; y < args.height; ++y) {
    const uint8_t* sourceRow = args.source + row * args.sourcePitch;
    const uint8_t* blendRow = Blend ? args.blend + row * args.blendPitch : nullptr;
    uint8_t* dest = args.dest + y * args.destPitch;
    int column = args.firstColumn;
    int64_t xCounter = args.xStart;
    for (int x = 0; x < args.width;) {
      uint8_t pixel[4];
      std::memcpy(pixel, sourceRow + column * kSourceBytes, kSourceBytes);
      const uint8_t blend = Blend ? blendRow[column] : 0;
      do {
        BlendRow<Kind, Form, Mode, Blend, White, Transparent, false>(*args.context, pixel, &blend,
                                                                     dest + x * kDestBytes, 1);
        ++x;
        xCounter -= kOne;
      } while (x < args.width && xCounter > 0);
      while (xCounter <= 0) {
        xCounter += args.xScale;
        column += args.columnStep;
      }
    }
    yCounter -= kOne;
    while (yCounter <= 0) {
      yCounter += args.yScale;
      row += args.rowStep;
    }
  }
}

// Whether the source view and the destination rectangle have bytes in common.
bool SharesPixels(const MEMIMG& source, const MEMIMG& dest, const platform::RECT& clipped) {
  const auto at = [](const uint8_t* pixel) { return reinterpret_cast<uintptr_t>(pixel); };
  const ptrdiff_t sourcePitch = source.base->pitch;
  const ptrdiff_t destPitch = dest.base->pitch;
  const ptrdiff_t destBytes = MemImgBytesPerPixel(dest);
  const uintptr_t sourceFirst = at(source.pixels);
  const uintptr_t sourceEnd = at(source.pixels + (source.height - 1) * sourcePitch +
                                 static_cast<ptrdiff_t>(source.width) * MemImgBytesPerPixel(source));
  const uintptr_t destFirst = at(dest.pixels + clipped.top * destPitch + clipped.left * destBytes);
  const uintptr_t destEnd = at(dest.pixels + (clipped.bottom - 1) * destPitch + clipped.right * destBytes);
  return sourceFirst < destEnd && destFirst < sourceEnd;
}

// First source index and counter start of one direction: the destination
// pixels cut away before the clipped start cover offset x 65536 / scale
// source pixels.
std::pair<int64_t, int64_t> WalkStart(int64_t offset, int64_t scale) {
  const int64_t covered = offset * kOne;
  return {covered / scale, scale - covered % scale};
}

}  // namespace
}  // namespace softrender

void DrawMemImgStretched(MEMIMG* dest, const MEMIMG* source, const platform::RECT& rect,
                         int transparentFlag, const MEMIMG* blend) {
  using namespace softrender;
  if (!IsMemImgValid(dest) || !IsMemImgValid(source)) return;
  const MemImgBase& from = *source->base;
  const int transparent = transparentFlag != 0 && from.useTransparentColor != 0 ? 1 : 0;
  const int xDirection = rect.left > rect.right ? -1 : 1;
  const int yDirection = rect.top > rect.bottom ? -1 : 1;
  const int64_t left = xDirection > 0 ? rect.left : rect.right;
  const int64_t right = xDirection > 0 ? rect.right : rect.left;
  const int64_t top = yDirection > 0 ? rect.top : rect.bottom;
  const int64_t bottom = yDirection > 0 ? rect.bottom : rect.top;
  const int64_t width = right - left;
  const int64_t height = bottom - top;
  if (width == 0 || height == 0) return;
  if (width == source->width && height == source->height && xDirection > 0 && yDirection > 0) {
    DrawMemImgPlain(dest, source, static_cast<int>(left), static_cast<int>(top), transparent,
                    blend);
    return;
  }
  if (!AcceptBlit(dest, source)) return;
  // Up to 65536 pixels the truncated scale loses less than one source pixel
  // over the whole walk; beyond, the walk could pass the source's last column.
  if (source->width <= 0 || source->height <= 0 || source->width > kOne ||
      source->height > kOne) {
    return;
  }
  blend = UsableBlendImage(blend, *source);
  const int64_t xScale = width * kOne / source->width;
  const int64_t yScale = height * kOne / source->height;
  if (xScale == 0 || yScale == 0) return;

  // The rectangle lies within 32 bits, so the clip does not change it.
  platform::RECT clipped{static_cast<platform::LONG>(left), static_cast<platform::LONG>(top),
                         static_cast<platform::LONG>(right), static_cast<platform::LONG>(bottom)};
  ClipRectInPlace(clipped, ClampDrawAreaToView(*dest));
  const int clippedWidth = clipped.right - clipped.left;
  const int clippedHeight = clipped.bottom - clipped.top;
  if (clippedWidth <= 0 || clippedHeight <= 0) return;
  const int mode = EffectiveBlendMode(gMemImgDrawState.blendMode, MemImgBlendParam());
  if (mode < 0) return;

  const auto [firstColumn, xStart] = WalkStart(clipped.left - left, xScale);
  const auto [firstRow, yStart] = WalkStart(clipped.top - top, yScale);
  const BlendContext context = MakeBlendContext(from);
  StretchArgs args;
  args.context = &context;
  args.source = source->pixels;
  args.sourcePitch = from.pitch;
  args.blend = blend != nullptr ? blend->pixels : nullptr;
  args.blendPitch = blend != nullptr ? blend->base->pitch : 0;
  args.dest = dest->pixels + static_cast<ptrdiff_t>(clipped.left) * MemImgBytesPerPixel(*dest) +
              static_cast<ptrdiff_t>(clipped.top) * dest->base->pitch;
  args.destPitch = dest->base->pitch;
  args.width = clippedWidth;
  args.height = clippedHeight;
  args.xScale = xScale;
  args.yScale = yScale;
  args.xStart = xStart;
  args.yStart = yStart;
  args.firstColumn =
      static_cast<int>(xDirection > 0 ? firstColumn : source->width - 1 - firstColumn);
  args.firstRow = static_cast<int>(yDirection > 0 ? firstRow : source->height - 1 - firstRow);
  args.columnStep = xDirection;
  args.rowStep = yDirection;

  const bool white = IsMemImgBrightWhite(gMemImgDrawState.drawBright);
  const bool inPlace = SharesPixels(*source, *dest, clipped);
  WithBlitCombination(
      from.pixelKind, SourceFormOf(from), mode, blend != nullptr, white, transparent != 0,
      [&](auto kind, auto form, auto blendMode, auto withBlend, auto isWhite,
          auto withTransparent) {
        if (inPlace) {
          DrawStretchedInPlace<kind, form, blendMode, withBlend, isWhite, withTransparent>(args);
        } else {
          DrawStretchedRows<kind, form, blendMode, withBlend, isWhite, withTransparent>(args);
        }
      });
}
