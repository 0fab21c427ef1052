// A graph's draw tiles on a free quadrilateral, for the quad draws of both
// hardware backends: vertex maths only, no device. The corners P1..P4 are the
// quadrilateral's top-left, top-right, bottom-left and bottom-right.
#pragma once

#include <cstdint>

#include "Graphics/VertexRecords.h"

struct DrawTile;

// Each corner of `tile` placed bilinearly, in double precision, on the
// quadrilateral of the whole graph (width x height): t = ty / height, the left
// and right points P1 + t (P3 - P1) and P2 + t (P4 - P2), the corner
// left + (right - left) tx / width. mapped[corner] is its x, y.
void Graphics_TileQuad_MapCorners(const DrawTile& tile, double width, double height, float x1,
                                  float y1, float x2, float y2, float x3, float y3, float x4,
                                  float y4, float mapped[4][2]);

// True when opposite sides agree to within a pixel: two triangles draw it.
bool Graphics_TileQuad_IsParallelogram(float x1, float y1, float x2, float y2, float x3, float y3,
                                       float x4, float y4);

// One corner of a quad: position, texture and blend texture coordinates.
struct TileQuadCorner {
  float x, y, u, v, bu, bv;
};

// The quadrilateral's corners with the tile's u and v a sixteenth of a texel
// inside its edges, without blend coordinates.
void Graphics_TileQuad_InsetCorners(const DrawTile& tile, float x1, float y1, float x2, float y2,
                                    float x3, float y3, float x4, float y4,
                                    TileQuadCorner corners[4]);

// True when the quadrilateral is written in the standard order (P1, P2, P3),
// (P4, P3, P2); false for the other winding (P1, P3, P2), (P4, P2, P3).
bool Graphics_TileQuad_Forward(float x1, float y1, float x2, float y2, float x3, float y3,
                               float x4, float y4);

// The 8 x 8 grid of a quadrilateral that is not a parallelogram, rows from top
// to bottom: row r runs from P1 + r (P3 - P1) / 7 to P2 + r (P4 - P2) / 7, and
// the tile's u, v linearly across it, each end a thousandth of a pixel inward
// except at the texture's own border.
void Graphics_TileQuad_Grid(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                            float y4, const DrawTile& tile, float z, uint32_t color,
                            VERTEX2D grid[64]);
