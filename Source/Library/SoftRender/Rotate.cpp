#include "SoftRender/Rotate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Base.h"
#include "SoftRender/BlitDispatch.h"
#include "SoftRender/MemImgDrawState.h"
#include "SoftRender/Quad.h"
#include "SoftRender/RotateSpans.h"

namespace softrender {
namespace {

constexpr int64_t kOne = int64_t{1} << kTexelShift;
constexpr float kOneF = 262144.0f;
// Positions and texel coordinates are held in 64 bits within +-2^60, so that
// the sums of a row walk stay far from overflow. A texel coordinate that far
// out lies outside every source by a wide margin.
constexpr int64_t kFar = int64_t{1} << 60;
constexpr float kFarF = 1152921504606846976.0f;  // 2^60

// A float truncated toward zero, held within +-2^60; NaN counts as far.
int64_t TruncateHeld(float value) {
  if (std::isnan(value) || value >= kFarF) return kFar;
  if (value <= -kFarF) return -kFar;
  return static_cast<int64_t>(value);
}

// A texel coordinate truncated toward zero, or false when it lies so far out
// (or is not finite) that the walk could not step it exactly.
bool TruncateTexel(float value, int64_t* out) {
  if (!(value > -kFarF && value < kFarF)) return false;
  *out = static_cast<int64_t>(value);
  return true;
}

// 14.18 position to whole pixels, truncated toward zero.
int64_t Whole(int64_t value) { return value / kOne; }

struct Point {
  int64_t x;
  int64_t y;
};

// Where the source's corners land, in 14.18, named by the source corner.
struct Corners {
  Point topLeft;
  Point topRight;
  Point bottomLeft;
  Point bottomRight;
};

// The sine and cosine of angle and of -angle, in 14.18 and truncated.
struct Turn {
  int32_t c;   // cos(angle)
  int32_t s;   // sin(angle)
  int32_t cn;  // cos(-angle)
  int32_t sn;  // sin(-angle)
};

Turn TurnOf(float angle) {
  float sine, cosine;
  Turn turn;
  SinCosFloat(-angle, &sine, &cosine);
  turn.cn = static_cast<int32_t>(cosine * kOneF);
  turn.sn = static_cast<int32_t>(sine * kOneF);
  SinCosFloat(angle, &sine, &cosine);
  turn.c = static_cast<int32_t>(cosine * kOneF);
  turn.s = static_cast<int32_t>(sine * kOneF);
  return turn;
}

// The corners sit symmetric about the centre, at offsets worked out in float
// and truncated.
Corners CornersOf(const MEMIMG& source, int centreX, int centreY, const Turn& turn, float scaleX,
                  float scaleY) {
  const float halfWidth = static_cast<float>(source.width) * scaleX * 0.5f;
  const float halfHeight = static_cast<float>(source.height) * scaleY * 0.5f;
  const float c = static_cast<float>(turn.c), s = static_cast<float>(turn.s);
  const int64_t a = TruncateHeld(c * halfWidth - s * halfHeight);
  const int64_t b = TruncateHeld(c * halfHeight + s * halfWidth);
  const int64_t e = TruncateHeld(c * halfWidth + s * halfHeight);
  const int64_t f = TruncateHeld(c * halfHeight - s * halfWidth);
  const int64_t x = int64_t{centreX} * kOne, y = int64_t{centreY} * kOne;
  return Corners{{x - a, y - b}, {x + e, y - f}, {x - e, y + f}, {x + a, y + b}};
}

// Mirrored draws go through the quadrilateral path, the mirroring put into
// the order of the corners, each rounded to a whole pixel. Corners beyond 32
// bits cannot be handed on, and draw nothing.
void DrawMirrored(MEMIMG* dest, const MEMIMG* source, const Corners& at, bool mirrorX, bool mirrorY,
                  int transparentFlag, const MEMIMG* blend) {
  const Point* order[4];
  if (mirrorX && mirrorY) {
    order[0] = &at.bottomRight, order[1] = &at.bottomLeft;
    order[2] = &at.topRight, order[3] = &at.topLeft;
  } else if (mirrorX) {
    order[0] = &at.topRight, order[1] = &at.topLeft;
    order[2] = &at.bottomRight, order[3] = &at.bottomLeft;
  } else {
    order[0] = &at.bottomLeft, order[1] = &at.bottomRight;
    order[2] = &at.topLeft, order[3] = &at.topRight;
  }
  QuadCorners corners;
  for (int i = 0; i < 4; ++i) {
    const int64_t x = Whole(order[i]->x), y = Whole(order[i]->y);
    if (x != static_cast<int32_t>(x) || y != static_cast<int32_t>(y)) return;
    corners.points[i] = {static_cast<int32_t>(x), static_cast<int32_t>(y)};
  }
  DrawMemImgQuad(dest, source, corners, transparentFlag, blend);
}

// The box of the corners, clipped to the draw area within the destination.
platform::RECT BoxOf(const Corners& at, const MEMIMG& dest) {
  const Point* points[4] = {&at.topLeft, &at.bottomLeft, &at.bottomRight, &at.topRight};
  int64_t minX = points[0]->x, maxX = minX, minY = points[0]->y, maxY = minY;
  for (const Point* p : points) {
    minX = std::min(minX, p->x), maxX = std::max(maxX, p->x);
    minY = std::min(minY, p->y), maxY = std::max(maxY, p->y);
  }
  return MemImgCornerBox(Whole(minX), Whole(minY), Whole(maxX), Whole(maxY), dest);
}

// The inverse mapping over the box: each pixel's offset from the centre
// turned back by the angle in 14.18 integers, then divided by the scale in
// float. The rows are interpolated between the box's top and its exclusive
// bottom edge, so that the source's point (W / 2, H / 2) maps to the centre.
// False when a coordinate lies too far out to be stepped exactly.
bool MapBox(const MEMIMG& source, const platform::RECT& box, int centreX, int centreY,
            const Turn& turn, float scaleX, float scaleY, RotateDraw* draw) {
  const auto along = [&](int64_t dx, int64_t dy, int64_t* u, int64_t* v) {
    const int64_t turnedU = dx * turn.cn - dy * turn.sn;
    const int64_t turnedV = dy * turn.cn + dx * turn.sn;
    return TruncateTexel(static_cast<float>(turnedU) / scaleX, u) &&
           TruncateTexel(static_cast<float>(turnedV) / scaleY, v);
  };
  const int64_t dx0 = int64_t{box.left} - centreX;
  const int64_t dy0 = int64_t{box.top} - centreY, dy1 = int64_t{box.bottom} - centreY;
  int64_t topU, topV, bottomU, bottomV;
  if (!along(dx0, dy0, &topU, &topV) || !along(dx0, dy1, &bottomU, &bottomV) ||
      !TruncateTexel(static_cast<float>(turn.c) / scaleX, &draw->du) ||
      !TruncateTexel(static_cast<float>(turn.sn) / scaleY, &draw->dv)) {
    return false;
  }
  draw->width = int64_t{box.right} - box.left;
  draw->rows = int64_t{box.bottom} - box.top;
  draw->u = topU + int64_t{source.width >> 1} * kOne;
  draw->v = topV + int64_t{source.height >> 1} * kOne;
  draw->rowU = (bottomU - topU) / draw->rows;
  draw->rowV = (bottomV - topV) / draw->rows;
  return true;
}

// The pixels i in [0, count) for which 0 <= start + i * step < limit, as
// [first, end); empty when end <= first.
struct Interval {
  int64_t first;
  int64_t end;
};

Interval InsideSteps(int64_t start, int64_t step, int64_t limit, int64_t count) {
  Interval in{0, count};
  if (step == 0) {
    if (start < 0 || start >= limit) in.end = 0;
  } else if (step > 0) {
    if (start < 0) in.first = (-start + step - 1) / step;
    in.end = start < limit ? std::min(count, (limit - start + step - 1) / step) : 0;
  } else {
    const int64_t back = -step;
    if (start >= limit) in.first = (start - limit) / back + 1;
    in.end = start >= 0 ? std::min(count, start / back + 1) : 0;
  }
  return in;
}

// Whether start + i * step lies in [0, limit), computed without overflow;
// the position goes to at when it does.
bool InsideAt(int64_t start, int64_t step, int64_t i, int64_t limit, int64_t* at) {
  int64_t position;
  if (__builtin_mul_overflow(i, step, &position) ||
      __builtin_add_overflow(position, start, &position) || position < 0 || position >= limit) {
    return false;
  }
  if (at != nullptr) *at = position;
  return true;
}

}  // namespace

RotateRun RotatedRowRun(const RotateDraw& draw, int64_t row) {
  const int64_t u = draw.u + row * draw.rowU;
  const int64_t v = draw.v + row * draw.rowV;
  const int64_t uLimit = static_cast<int64_t>(draw.source.uLimit);
  const int64_t vLimit = static_cast<int64_t>(draw.source.vLimit);
  const Interval alongU = InsideSteps(u, draw.du, uLimit, draw.width);
  const Interval alongV = InsideSteps(v, draw.dv, vLimit, draw.width);
  RotateRun run{std::max(alongU.first, alongV.first), 0, 0, 0};
  run.count = std::min(alongU.end, alongV.end) - run.first;
  // The run's ends are checked once more: the texels between them are read
  // without a test.
  if (run.count > 0 && !(InsideAt(u, draw.du, run.first, uLimit, &run.u) &&
                         InsideAt(v, draw.dv, run.first, vLimit, &run.v) &&
                         InsideAt(u, draw.du, run.first + run.count - 1, uLimit, nullptr) &&
                         InsideAt(v, draw.dv, run.first + run.count - 1, vLimit, nullptr))) {
    run.count = 0;
  }
  return run;
}

}  // namespace softrender

void DrawMemImgRotated(MEMIMG* dest, const MEMIMG* source, int centreX, int centreY, float angle,
                       float scaleX, float scaleY, int transparentFlag, int mirrorX, int mirrorY,
                       const MEMIMG* blend) {
  using namespace softrender;
  if (!AcceptBlit(dest, source)) return;
  const MemImgBase& base = *source->base;
  if (base.paletteFlag && base.palette == nullptr) return;
  // A scale of 0 would divide by zero; infinities and NaN place nothing.
  if (!std::isfinite(angle) || !std::isfinite(scaleX) || !std::isfinite(scaleY) || scaleX == 0 ||
      scaleY == 0) {
    return;
  }
  const Turn turn = TurnOf(angle);
  const Corners corners = CornersOf(*source, centreX, centreY, turn, scaleX, scaleY);
  const int transparent = transparentFlag != 0 && base.useTransparentColor != 0 ? 1 : 0;
  if (mirrorX != 0 || mirrorY != 0) {
    DrawMirrored(dest, source, corners, mirrorX != 0, mirrorY != 0, transparent, blend);
    return;
  }

  const platform::RECT box = BoxOf(corners, *dest);
  if (box.left == box.right || box.top == box.bottom) return;
  const SourceForm form = SourceFormOf(base);
  const int mode = TexelBlendMode(gMemImgDrawState.blendMode, MemImgBlendParam(), form);
  if (mode < 0) return;
  RotateDraw draw;
  if (!MapBox(*source, box, centreX, centreY, turn, scaleX, scaleY, &draw)) return;
  blend = UsableBlendImage(blend, *source);
  draw.context = MakeBlendContext(base);
  draw.source = MakeTexelSource(*source, blend);
  draw.destPitch = dest->base->pitch;
  draw.dest = dest->pixels + box.top * draw.destPitch + box.left * MemImgBytesPerPixel(*dest);
  const bool white = IsMemImgBrightWhite(gMemImgDrawState.drawBright);
  WithKind(base.pixelKind, [&](auto kind) {
    WithForm(form, [&](auto sourceForm) {
      DrawRotatedRows<kind, sourceForm>(draw, mode, blend != nullptr, white, transparent != 0);
    });
  });
}
