// Graph drawing on the Direct3D 11 backend: unscaled, stretched, rotated
// and on free quadrilaterals. Each tile of the graph becomes two triangles
// in the 2D vertex batch; only a quadrilateral that is no parallelogram is
// drawn at once as a grid.
#pragma once

struct GraphRecord;
struct DrawTile;
struct TexturedQuadList;
struct VERTEX2D;

// At (fx, fy); (x, y) is the same position as ints for the clipping. 0, or
// -1 without a device.
int Graphics_D3D11_DrawImage(int x, int y, float fx, float fy, GraphRecord* graph,
                             GraphRecord* blend, int transparent, int wholePixel);
// Into the rectangle (mirrored when a corner pair is swapped). -1 for a
// rectangle without width or height.
int Graphics_D3D11_DrawImageStretched(int x1, int y1, int x2, int y2, float fx1, float fy1,
                                      float fx2, float fy2, GraphRecord* graph, GraphRecord* blend,
                                      int transparent, int wholePixel);
// Rotated about the centre and scaled; -1 for scale 0.
int Graphics_D3D11_DrawImageRotated(int x, int y, float fx, float fy, double scale, double angle,
                                    GraphRecord* graph, GraphRecord* blend, int transparent,
                                    int mirrorX, int mirrorY, int wholePixel);
// The same with the table sine and without whole-pixel adjustments.
int Graphics_D3D11_DrawImageRotatedFast(int x, int y, float cx, float cy, float scale, float angle,
                                        GraphRecord* graph, GraphRecord* blend, int transparent,
                                        int mirrorX, int mirrorY, int unused);
// Onto the quadrilateral of int corners: an axis-aligned rectangle is a
// stretched draw, without a blend graph the float form draws it, else each
// tile corner follows the affine map of its triangle.
int Graphics_D3D11_DrawImageQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                                 GraphRecord* graph, GraphRecord* blend, int transparent,
                                 int wholePixel);
// The caller's quads of a one-tile graph, unclipped. -1 for a graph with
// another number of tiles.
int Graphics_D3D11_DrawTexturedQuads(const TexturedQuadList* list, GraphRecord* graph,
                                     GraphRecord* blend);
// Onto the quadrilateral with corners top-left, top-right, bottom-left,
// bottom-right.
int Graphics_D3D11_DrawImageQuadF(float x1, float y1, float x2, float y2, float x3, float y3,
                                  float x4, float y4, GraphRecord* graph, GraphRecord* blend,
                                  int transparent, int wholePixel);
// One tile onto the quadrilateral: two triangles for a parallelogram (or
// when `simple`), else an 8 x 8 grid drawn at once. 0 or -1.
int Graphics_D3D11_DrawTextureQuad(float x1, float y1, float x2, float y2, float x3, float y3,
                                   float x4, float y4, const DrawTile* tile, unsigned char simple);
// Draws rows x columns vertices as triangle strips through one-off indexed
// lists. 0, or -1 for fewer than 2 rows or columns or more than 499 columns.
int Graphics_D3D11_DrawGridStrips(const VERTEX2D* vertices, int columns, int rows);
