/*
 * Computes vertex positions and texture coordinates for drawing a graph's tiles on a free
 * quadrilateral P1..P4, with no device calls and no shared state. Each tile corner is read from
 * DrawTile::vertices as x, y, u, v through small accessors. MapCorners places a tile on the quad
 * of the whole graph, and IsParallelogram tells whether two triangles can draw the quad.
 * InsetCorners and Forward give the corner records and the winding of such a two-triangle quad,
 * and Grid builds an 8 x 8 mesh for quads of any other shape.
 */
#include "Graphics/TileQuad.h"

#include <cmath>

#include "Graphics/Graphs.h"

namespace {

// Indices into DrawTile::vertices, in the same order as the corners P1..P4.
enum : int { kTopLeft, kTopRight, kBottomLeft, kBottomRight };

float TileX(const DrawTile& tile, int corner) { return tile.vertices[corner][0]; }
float TileY(const DrawTile& tile, int corner) { return tile.vertices[corner][1]; }
float TileU(const DrawTile& tile, int corner) { return tile.vertices[corner][2]; }
float TileV(const DrawTile& tile, int corner) { return tile.vertices[corner][3]; }

// A thousandth of a pixel of texture inward from start to end, except at the
// texture's own border; a tile without span has no inset.
void GridInset(float start, float end, float span, float* from, float* to) {
  // The inset is measured in texture units per pixel of span: u from 0.25 to 0.75 over 64 pixels
  // gives 0.001 * 0.5 / 64, about 0.0000078; an end at 0 or 1, the texture's border, is left as it
  // is.
  const float inward = span != 0.0f ? 0.001f * (end - start) / span : 0.0f;
  *from = start + (start >= 0.000001f ? inward : 0.0f);
  *to = end - (end <= 0.99999f ? inward : 0.0f);
}

}  // namespace

void Graphics_TileQuad_MapCorners(const DrawTile& tile, double width, double height, float x1,
                                  float y1, float x2, float y2, float x3, float y3, float x4,
                                  float y4, float mapped[4][2]) {
  for (int corner = 0; corner < 4; ++corner) {
    // The tile's own pixel position relative to the graph's size: a corner at (32, 16) on a 64 x
    // 64 graph gives s = 0.5 and t = 0.25.
    const double t = TileY(tile, corner) / height;
    const double s = TileX(tile, corner) / width;
    // The casts keep the interpolation in double, so large quads lose no precision before the
    // result is narrowed to float.
    const double leftX = x1 + t * (static_cast<double>(x3) - x1);
    const double leftY = y1 + t * (static_cast<double>(y3) - y1);
    const double rightX = x2 + t * (static_cast<double>(x4) - x2);
    const double rightY = y2 + t * (static_cast<double>(y4) - y2);
    mapped[corner][0] = static_cast<float>(leftX + (rightX - leftX) * s);
    mapped[corner][1] = static_cast<float>(leftY + (rightY - leftY) * s);
  }
}

bool Graphics_TileQuad_IsParallelogram(float x1, float y1, float x2, float y2, float x3, float y3,
                                       float x4, float y4) {
  // Compares the top edge P1->P2 with the bottom edge P3->P4 and the left edge P1->P3 with the
  // right edge P2->P4; each component must differ by less than 1.
  return std::fabs((x2 - x1) - (x4 - x3)) < 1.0f && std::fabs((y2 - y1) - (y4 - y3)) < 1.0f &&
         std::fabs((x3 - x1) - (x4 - x2)) < 1.0f && std::fabs((y3 - y1) - (y4 - y2)) < 1.0f;
}

void Graphics_TileQuad_InsetCorners(const DrawTile& tile, float x1, float y1, float x2, float y2,
                                    float x3, float y3, float x4, float y4,
                                    TileQuadCorner corners[4]) {
  // A sixteenth of a texel in normalised units: a texture 256 texels wide gives 0.0625 / 256,
  // about 0.000244.
  const float insetU = 0.0625f / static_cast<float>(tile.texture->textureWidth);
  const float insetV = 0.0625f / static_cast<float>(tile.texture->textureHeight);
  // u comes from the top corners and v from the left corners only, so the tile is taken as
  // axis-aligned in texture space.
  const float uLeft = TileU(tile, kTopLeft) + insetU;
  const float uRight = TileU(tile, kTopRight) - insetU;
  const float vTop = TileV(tile, kTopLeft) + insetV;
  const float vBottom = TileV(tile, kBottomLeft) - insetV;
  corners[kTopLeft] = {x1, y1, uLeft, vTop, 0.0f, 0.0f};
  corners[kTopRight] = {x2, y2, uRight, vTop, 0.0f, 0.0f};
  corners[kBottomLeft] = {x3, y3, uLeft, vBottom, 0.0f, 0.0f};
  corners[kBottomRight] = {x4, y4, uRight, vBottom, 0.0f, 0.0f};
}

bool Graphics_TileQuad_Forward(float x1, float y1, float x2, float y2, float x3, float y3,
                               float x4, float y4) {
  // c1 is the cross product of P1->P2 and P1->P3, and c2 that of P4->P3 and P4->P2; with P1 (0,
  // 0), P2 (10, 0) and P3 (0, 10), c1 = 100, so the result is true.
  const float c1 = (y3 - y1) * (x2 - x1) - (y2 - y1) * (x3 - x1);
  const float c2 = (x3 - x4) * (y2 - y4) - (x2 - x4) * (y3 - y4);
  // A positive value in either triangle is enough to count the quad as forward.
  return c1 > 0.0f || c2 > 0.0f;
}

void Graphics_TileQuad_Grid(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                            float y4, const DrawTile& tile, float z, uint32_t color,
                            VERTEX2D grid[64]) {
  float u0 = 0.0f;
  float u1 = 0.0f;
  float v0 = 0.0f;
  float v1 = 0.0f;
  // The u range runs from the top-left to the bottom-right corner, with the tile's pixel width as
  // the span.
  GridInset(TileU(tile, kTopLeft), TileU(tile, kBottomRight),
            TileX(tile, kBottomRight) - TileX(tile, kTopLeft), &u0, &u1);
  GridInset(TileV(tile, kTopLeft), TileV(tile, kBottomRight),
            TileY(tile, kBottomRight) - TileY(tile, kTopLeft), &v0, &v1);
  for (int row = 0; row < 8; ++row) {
    // Stepping in sevenths puts rows 0 and 7, and likewise columns 0 and 7, exactly on the quad's
    // edges.
    const float t = static_cast<float>(row) / 7.0f;
    const float leftX = x1 + (x3 - x1) * t;
    const float leftY = y1 + (y3 - y1) * t;
    const float rightX = x2 + (x4 - x2) * t;
    const float rightY = y2 + (y4 - y2) * t;
    for (int column = 0; column < 8; ++column) {
      const float s = static_cast<float>(column) / 7.0f;
      // Stored row-major at row * 8 + column, with rhw 1; u follows the column and v the row.
      grid[row * 8 + column] = VERTEX2D{leftX + (rightX - leftX) * s, leftY + (rightY - leftY) * s,
                                        z, 1.0f, color, u0 + (u1 - u0) * s, v0 + (v1 - v0) * t};
    }
  }
}
