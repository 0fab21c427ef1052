// Graph drawing on the Direct3D 9 backend: unscaled, stretched, rotated, on
// free quadrilaterals and as a caller's list of textured quads. Each tile of
// the graph becomes two pre-transformed triangles in the 2D vertex batch;
// only a quadrilateral that is not a parallelogram is drawn at once as a grid.
//
// Positions given as floats are moved by -0.5: the device samples a pixel's
// centre at whole coordinates, so an unscaled graph at a whole position puts
// each texel on one pixel. Every call returns 0, or -1 without a device or
// for a graph without a texture.
#pragma once

struct DrawTile;
struct GraphRecord;
struct TexturedQuadList;

// At (fx, fy); (x, y) is the same position as ints for the draw-area test.
int Graphics_D3D9_DrawImage(int x, int y, float fx, float fy, GraphRecord* graph,
                            GraphRecord* blend, int transparent, int wholePixel);
// Into the rectangle, mirrored where a corner pair is swapped. -1 for a
// rectangle without width or height.
int Graphics_D3D9_DrawImageStretched(int x1, int y1, int x2, int y2, float fx1, float fy1,
                                     float fx2, float fy2, GraphRecord* graph, GraphRecord* blend,
                                     int transparent, int wholePixel);
// Rotated by angle (radians) and scaled about the centre; -1 for scale 0.
int Graphics_D3D9_DrawImageRotated(int x, int y, float fx, float fy, double scale, double angle,
                                   GraphRecord* graph, GraphRecord* blend, int transparent,
                                   int flipX, int flipY, int wholePixel);
// The same with the table sine, always centred at (fx - 0.5, fy - 0.5) and
// without whole-pixel adjustments; x and y are not read.
int Graphics_D3D9_DrawImageRotatedFast(int x, int y, float fx, float fy, float scale, float angle,
                                       GraphRecord* graph, GraphRecord* blend, int transparent,
                                       int flipX, int flipY);
// Onto the quadrilateral of int corners top-left, top-right, bottom-left,
// bottom-right: an axis-aligned rectangle is a stretched draw, without a
// selected blend graph the float form draws it, else each tile corner
// follows the affine map of its triangle.
int Graphics_D3D9_DrawImageQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                                GraphRecord* graph, GraphRecord* blend, int transparent,
                                int wholePixel);
// The same for float corners; with a selected blend graph the int form
// draws it.
int Graphics_D3D9_DrawImageQuadF(float x1, float y1, float x2, float y2, float x3, float y3,
                                 float x4, float y4, GraphRecord* graph, GraphRecord* blend,
                                 int transparent, int wholePixel);
// One tile onto the quadrilateral: two triangles for a parallelogram (or
// with `simple` set), else an 8 x 8 grid drawn at once.
int Graphics_D3D9_DrawTextureQuad(float x1, float y1, float x2, float y2, float x3, float y3,
                                  float x4, float y4, const DrawTile* tile, unsigned char simple);
// The caller's quads of a one-tile graph as they are: no offset, no
// clipping. -1 for a graph of several tiles.
int Graphics_D3D9_DrawImageQuadsF(const TexturedQuadList* list, GraphRecord* graph,
                                  GraphRecord* blend);
