// Drawing a whole image onto a free quadrilateral of the destination, as two
// textured triangles; mirrored rotated draws take this path.
#pragma once

#include <cstdint>

#include "SoftRender/MemImg.h"
#include "platform/GdiTypes.h"

struct QuadPoint {
  int32_t x;
  int32_t y;
};

// Destination points in whole pixels where the source's top-left, top-right,
// bottom-left and bottom-right corners land, in that order; giving them in
// another order mirrors or turns the image.
struct QuadCorners {
  QuadPoint points[4];
};

// Maps the source's outer corners (0, 0), (W, 0), (0, H) and (W, H) onto the
// points: the first triangle takes points 0, 1, 2 and the second, drawn over
// it, points 1, 2, 3. A quadrilateral whose box (enlarged by 2 pixels up and
// left and 4 down and right) misses the draw area is dropped before any
// triangle is set up. The transparent flag and blend image go to the
// triangles unchanged.
void DrawMemImgQuad(MEMIMG* dest, const MEMIMG* source, const QuadCorners& corners,
                    int transparentFlag, const MEMIMG* blend);

// The box that a rotated or quadrilateral draw covers: the corners' extent in
// whole pixels, enlarged by 2 up and left and by 4 down and right (right and
// bottom exclusive), clipped to the draw area within dest.
platform::RECT MemImgCornerBox(int64_t minX, int64_t minY, int64_t maxX, int64_t maxY,
                               const MEMIMG& dest);
