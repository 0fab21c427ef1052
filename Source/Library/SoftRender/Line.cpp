// One-pixel lines: clipped in double precision against the draw area, then
// walked from the start (drawn) toward the end (not drawn) by the major axis
// with the error started at half the major length.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "SoftRender/FlatShape.h"
#include "SoftRender/MemImgDrawState.h"
#include "SoftRender/MemImgShape.h"

using namespace softrender;

namespace {

// Truncation toward zero that saturates at the ends of the 32-bit range (and
// gives 0 for NaN): clip points of long lines may lie far outside it, and the
// clamps that follow bring them back to the area.
int64_t TruncateClipCoordinate(double value) {
  if (std::isnan(value)) return 0;
  constexpr double kLow = static_cast<double>(std::numeric_limits<int32_t>::min());
  constexpr double kHigh = static_cast<double>(std::numeric_limits<int32_t>::max());
  return static_cast<int64_t>(std::trunc(std::clamp(value, kLow, kHigh)));
}

struct LineWalk {
  ptrdiff_t start;      // byte offset of the first pixel
  ptrdiff_t majorStep;  // byte steps along the major and the minor axis
  ptrdiff_t minorStep;
  int64_t majorLength;
  int64_t minorLength;
  int64_t count;  // pixels drawn
};

template <int Kind, int Mode>
void WalkLine(const MemImgFlatColour& shared, uint8_t* pixels, const LineWalk& walk) {
  const MemImgFlatColour flat = shared;
  ptrdiff_t at = walk.start;
  int64_t error = walk.majorLength / 2;
  for (int64_t i = 0; i < walk.count; ++i) {
    uint8_t* p = pixels + at;
    if constexpr (Mode == BLEND_NONE) {
      StoreDest<Kind>(p, flat.colour);
    } else {
      StoreDest<Kind>(p, FlatPixel<Kind, Mode>(flat, LoadDest<Kind>(p)));
    }
    error += walk.minorLength;
    at += walk.majorStep;
    if (error >= walk.majorLength) {
      error -= walk.majorLength;
      at += walk.minorStep;
    }
  }
}

// Pixels of a walk of the given lengths drawn before the minor axis reaches
// its end, for an end on the row or column just outside the area: after k
// pixels the minor axis has moved floor((major / 2 + k * minor) / major).
int64_t PixelsBeforeMinorEnd(int64_t major, int64_t minor) {
  if (minor == 0) return major;
  const int64_t needed = minor * major - major / 2;
  return std::min(major, (needed + minor - 1) / minor);
}

}  // namespace

void DrawMemImgLine(MEMIMG* dest, int x1, int y1, int x2, int y2, uint32_t colour) {
  if (!AcceptFlatDest(dest)) return;
  const platform::RECT area = ClampDrawAreaToView(*dest);
  const int64_t left = area.left, top = area.top, right = area.right, bottom = area.bottom;
  if (left >= right || top >= bottom) return;
  if (std::min(y1, y2) >= bottom || std::min(x1, x2) >= right || std::max(y1, y2) < top ||
      std::max(x1, x2) < left) {
    return;
  }

  // The differences in double: they need not fit 32 bits.
  const double dx = static_cast<double>(x2) - static_cast<double>(x1);
  const double dy = static_cast<double>(y2) - static_cast<double>(y1);
  const double slopeX = y1 == y2 ? 0.0 : dx / dy;  // x per row
  const double slopeY = x1 == x2 ? 0.0 : dy / dx;  // y per column
  const double yAtZero = y1 - x1 * slopeY;
  const double xAtZero = x1 - y1 * slopeX;
  const auto yAt = [&](int64_t x) {
    return TruncateClipCoordinate(static_cast<double>(x) * slopeY + yAtZero);
  };
  const auto xAt = [&](int64_t y) {
    return TruncateClipCoordinate(static_cast<double>(y) * slopeX + xAtZero);
  };

  int64_t sx = x1, sy = y1, ex = x2, ey = y2;
  if (sx < left) {
    sx = left;
    sy = yAt(left);
  } else if (sx >= right) {
    sx = right - 1;
    sy = yAt(right - 1);
  }
  if (ex < left) {
    ex = left - 1;
    ey = yAt(left - 1);
  } else if (ex >= right) {
    ex = right;
    ey = yAt(right);
  }
  if (sy < top) {
    sy = top;
    sx = xAt(top);
  } else if (sy >= bottom) {
    sy = bottom - 1;
    sx = xAt(bottom - 1);
  }
  if (ey < top) {
    ey = top - 1;
    ex = xAt(top - 1);
  } else if (ey >= bottom) {
    ey = bottom;
    ex = xAt(bottom);
  }
  // The start always becomes a drawable pixel, the end at most one step out.
  sx = std::clamp(sx, left, right - 1);
  sy = std::clamp(sy, top, bottom - 1);
  ex = std::clamp(ex, left - 1, right);
  ey = std::clamp(ey, top - 1, bottom);

  const int64_t lx = ex - sx, ly = ey - sy;
  if (lx == 0 && ly == 0) return;
  MemImgFlatColour flat;
  if (!PrepareMemImgFlatColour(colour, dest->base->pixelKind, &flat)) return;

  const ptrdiff_t bytes = MemImgBytesPerPixel(*dest);
  const ptrdiff_t pitch = dest->base->pitch;
  const ptrdiff_t stepX = lx < 0 ? -bytes : bytes;
  const ptrdiff_t stepY = ly < 0 ? -pitch : pitch;
  const int64_t adx = lx < 0 ? -lx : lx;
  const int64_t ady = ly < 0 ? -ly : ly;
  const ptrdiff_t start = static_cast<ptrdiff_t>(sy) * pitch + static_cast<ptrdiff_t>(sx) * bytes;
  // The minor axis may reach an end that lies outside the area; the walk
  // stops before it.
  const LineWalk walk =
      adx >= ady
          ? LineWalk{start, stepX, stepY, adx, ady,
                     ey < top || ey >= bottom ? PixelsBeforeMinorEnd(adx, ady) : adx}
          : LineWalk{start, stepY, stepX, ady, adx,
                     ex < left || ex >= right ? PixelsBeforeMinorEnd(ady, adx) : ady};
  WithFlatCombination(flat, [&](auto kind, auto mode) {
    WalkLine<kind, mode>(flat, dest->pixels, walk);
  });
}

void DrawMemImgLineList(MEMIMG* dest, const MemImgLineRecord* lines, int count) {
  if (lines == nullptr) return;
  for (int i = 0; i < count; ++i) {
    const MemImgLineRecord& line = lines[i];
    DrawMemImgLine(dest, line.x1, line.y1, line.x2, line.y2, static_cast<uint32_t>(line.colour));
  }
}
