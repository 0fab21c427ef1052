// Flat-coloured shapes on the Direct3D 9 backend. Boxes, lines and
// triangles go through the 2D vertex batch; quadrilaterals, circles,
// ellipses and thick outlines are drawn at once from a local array or the
// front end's work buffer 0, at most 2000 vertices per draw call. All
// coordinates are whole pixels: a span or box from a to b covers a to b - 1.
// Colours are colour codes; every call returns 0, or -1 without a device.
#pragma once

#include <cstdint>

// The vertex colour of a shape: the batch's draw colour times the colour
// code's channels / 255, with the draw colour's alpha.
uint32_t Graphics_D3D9_ShapeColor(uint32_t colorCode);

// Clipped to the draw area; a box clipped to nothing draws nothing.
int Graphics_D3D9_DrawFilledBox(int x1, int y1, int x2, int y2, uint32_t color);
// Four strips of one pixel, no pixel covered twice.
int Graphics_D3D9_DrawBoxOutline(int x1, int y1, int x2, int y2, uint32_t color);
// An axis-aligned line ends a tenth of a pixel short of (x2, y2).
int Graphics_D3D9_DrawLineSegment(int x1, int y1, int x2, int y2, uint32_t color);
int Graphics_D3D9_DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3,
                                    uint32_t color, int fill);
// Points in perimeter order.
int Graphics_D3D9_DrawQuadShapeF(float x1, float y1, float x2, float y2, float x3, float y3,
                                 float x4, float y4, uint32_t color, int fill);
// Outline points or filled rows, each row drawn once; the adjust flags
// draw shapes of even width (rightAdj) and height (bottomAdj). -1 also when
// a work buffer cannot grow.
int G_D3D_DrawCircle(int cx, int cy, int radius, uint32_t color, int fill, int rightAdj,
                     int bottomAdj);
// -1 also for a radius of 0.
int G_D3D_DrawOval(int cx, int cy, int rx, int ry, uint32_t color, int fill, int rightAdj,
                   int bottomAdj);
// Outlines of the thickness (2 or more, else -1), from the front end's span
// builders.
int Graphics_D3D9_DrawCircleThick(int cx, int cy, int radius, uint32_t color, int thickness);
int Graphics_D3D9_DrawOvalThick(int cx, int cy, int rx, int ry, uint32_t color, int thickness);
