// The software drawing path: each drawing operation of the front end carried
// out by the software renderer into the current software destination, with
// the current blend image. The draw bracket has run before; the renderer clips
// to its own draw area and blends by its own settings. Colours are pixel
// values of the screen's software format. Each returns 0 unless said.
#pragma once

#include <cstdint>

struct GraphRecord;

int Graphics_Software_DrawImage(int x, int y, GraphRecord* graph, int transparent);
// Corners in reverse order mirror the image.
int Graphics_Software_DrawImageStretched(int x1, int y1, int x2, int y2, GraphRecord* graph,
                                         int transparent);
// About the image's centre, which lands on (x, y) truncated.
int Graphics_Software_DrawImageRotated(float x, float y, double scale, double angle,
                                       GraphRecord* graph, int transparent, int flipX, int flipY);
int Graphics_Software_DrawImageRotatedFast(float x, float y, float scale, float angle,
                                           GraphRecord* graph, int transparent, int flipX,
                                           int flipY);
// The image's top-left, top-right, bottom-left and bottom-right corners land
// on the four points; two textured triangles. Without a graph both are
// filled with colour 0.
int Graphics_Software_DrawImageQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                                    GraphRecord* graph, int transparent);
// The same with the coordinates truncated toward zero.
int Graphics_Software_DrawImageQuadF(float x1, float y1, float x2, float y2, float x3, float y3,
                                     float x4, float y4, GraphRecord* graph, int transparent);
// Covers the rectangle with copies of a w x h graph, scaled and turned about
// the rectangle's centre. The origin places the lattice by its remainders
// (originX % w, originY % h): the graph's point (originX % w + w / 2,
// originY % h + h / 2), halves rounded down, lies on the rectangle's centre,
// so a larger origin moves the tiles up and to the left. A scale of 0 or
// less draws nothing.
int Graphics_Software_DrawImageTiled(int x1, int y1, int x2, int y2, int originX, int originY,
                                     double scale, double angle, GraphRecord* graph,
                                     int transparent);

int Graphics_Software_DrawCircle(int x, int y, int radius, uint32_t color, int fill, int adjustX,
                                 int adjustY);
// -1 when the span table cannot grow.
int Graphics_Software_DrawCircleThick(int x, int y, int radius, uint32_t color, int thickness);
int Graphics_Software_DrawOval(int x, int y, int radiusX, int radiusY, uint32_t color, int fill,
                               int adjustX, int adjustY);
// -1 when the span table cannot grow or the thickness leaves no ring.
int Graphics_Software_DrawOvalThick(int x, int y, int radiusX, int radiusY, uint32_t color,
                                    int thickness);
int Graphics_Software_DrawFilledBox(int x1, int y1, int x2, int y2, uint32_t color);
// From (x1, y1) up to, not including, (x2, y2).
int Graphics_Software_DrawLine(int x1, int y1, int x2, int y2, uint32_t color);
// Right and bottom exclusive: the outline runs on x1 .. x2 - 1, y1 .. y2 - 1.
int Graphics_Software_DrawBoxOutline(int x1, int y1, int x2, int y2, uint32_t color);
int Graphics_Software_DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t color,
                                   int fill);
int Graphics_Software_DrawQuadShape(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                                    uint32_t color, int fill);

// The tile lattice of a tiled draw, shared by both paths: n x n tiles about
// the rectangle's centre, tile (row, col) at start + row * rowStep +
// col * colStep, and the rows and columns that can touch the rectangle's
// part on the draw target.
struct TileLattice {
  int x1, y1, x2, y2;  // the rectangle in ascending order
  float angle;
  double startX, startY;
  double colX, colY;  // one tile along a row
  double rowX, rowY;  // one row down
  int64_t count;
  int64_t rowFirst, rowLast, colFirst, colLast;
};
// Plans the lattice of a w x h graph over the rectangle, placed by the
// origin as the tiled draw above says. mixedSteps takes the hardware
// backend's steps, which mix width and height into one rotation ((w cos,
// h sin), (-w sin, h cos)). false when there is nothing to draw: a scale of 0
// or less (the lattice would collapse onto a point), values that are not
// finite, a rectangle off the draw target, or more tiles to walk than a frame
// can afford: four times the pixels of the screen (640 x 480 before a screen
// is set) or of the draw target, whichever has more, whatever the rectangle.
bool Graphics_Draw_PlanTileLattice(int x1, int y1, int x2, int y2, int originX, int originY,
                                   double scale, double angle, int w, int h, bool mixedSteps,
                                   TileLattice* lattice);
