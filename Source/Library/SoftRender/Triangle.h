// Triangles of the software renderer: texture-mapped from a source image or
// filled with one colour, clipped to the draw area and blended by the draw
// state. Every free-cornered image draw, filled triangle and quadrangle shape
// and mirrored rotated draw ends here.
#pragma once

#include <cstdint>

#include "SoftRender/MemImg.h"

// One corner: destination pixel (x, y) and source texel (u, v).
struct MemImgVertex {
  int32_t x;
  int32_t y;
  int32_t u;
  int32_t v;
};

// Draws the triangle of the three vertices (any order, either winding) into
// dest. With a source, each covered pixel takes the texel its (u, v) maps to,
// by the blend mode, blend parameter and draw bright of the draw state;
// transparentFlag asks for the source's transparent colour or alpha (it counts
// only when the source's base uses its transparent colour), and the blend
// image (one byte per texel, covering the source; otherwise not used) weights
// each texel. Without a source the triangle is filled with colour, a pixel
// value in the destination's format; the flag and the blend image are then
// ignored. Nothing is drawn unless dest has kind 0 or 1 (the source's kind)
// and neither palette nor alpha.
void DrawMemImgTriangle(MEMIMG* dest, const MEMIMG* source, const MemImgVertex* vertices,
                        int transparentFlag, const MEMIMG* blend, uint32_t colour);
