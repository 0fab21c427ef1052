/*
 * Draws a whole source image onto four destination points as two textured triangles, after a cheap
 * test that the points' enlarged box reaches the draw area; the same box helper also serves
 * rotated draws.
 */
#include "SoftRender/Quad.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "SoftRender/ClipRect.h"
#include "SoftRender/MemImgDrawState.h"
#include "SoftRender/Triangle.h"

namespace {

// Saturates instead of wrapping: maxX + 4 with maxX at INT32_MAX stays INT32_MAX.
int32_t Clamp32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Whether the points' box meets the draw area; the triangles do the real
// clipping.
bool ReachesDrawArea(const QuadCorners& corners, const MEMIMG& dest) {
  // Starts the extent at point 0, so the loop needs no sentinel values.
  int64_t minX = corners.points[0].x, maxX = minX, minY = corners.points[0].y, maxY = minY;
  for (const QuadPoint& p : corners.points) {
    minX = std::min<int64_t>(minX, p.x), maxX = std::max<int64_t>(maxX, p.x);
    minY = std::min<int64_t>(minY, p.y), maxY = std::max<int64_t>(maxY, p.y);
  }
  const platform::RECT box = MemImgCornerBox(minX, minY, maxX, maxY, dest);
  return box.left != box.right && box.top != box.bottom;
}

}  // namespace

platform::RECT MemImgCornerBox(int64_t minX, int64_t minY, int64_t maxX, int64_t maxY,
                               const MEMIMG& dest) {
  // For example, minX 10 and maxX 20 give left 8 and right 24 before clipping.
  platform::RECT box{Clamp32(minX - 2), Clamp32(minY - 2), Clamp32(maxX + 4), Clamp32(maxY + 4)};
  ClipRectInPlace(box, ClampDrawAreaToView(dest));
  return box;
}

void DrawMemImgQuad(MEMIMG* dest, const MEMIMG* source, const QuadCorners& corners,
                    int transparentFlag, const MEMIMG* blend) {
  // Validity is checked before width and height are read below.
  if (!IsMemImgValid(dest) || !IsMemImgValid(source)) return;
  if (!ReachesDrawArea(corners, *dest)) return;
  const int32_t w = source->width, h = source->height;
  const QuadPoint* p = corners.points;
  // Both triangles share the edge from point 1 to point 2, whose texel ends are (W, 0) and (0, H).
  const MemImgVertex first[3] = {
      {p[0].x, p[0].y, 0, 0}, {p[1].x, p[1].y, w, 0}, {p[2].x, p[2].y, 0, h}};
  const MemImgVertex second[3] = {
      {p[1].x, p[1].y, w, 0}, {p[2].x, p[2].y, 0, h}, {p[3].x, p[3].y, w, h}};
  DrawMemImgTriangle(dest, source, first, transparentFlag, blend, 0);
  DrawMemImgTriangle(dest, source, second, transparentFlag, blend, 0);
}
