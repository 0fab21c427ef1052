// Flat-coloured shapes on the current draw target: boxes, lines of any
// thickness, circles, ellipses and triangles; and the span builders that turn
// a thick circle or ellipse outline into per-row edge records for the three
// renderers. Colours are MakeColorCode values. The calls return 0, or -1 when
// the draw fails.
#pragma once

#include <cstdint>

// One row of a thick outline's span table: five shorts, the record of row y at
// 5 * y shorts into the table.
enum ThicknessSpanField {
  kSpanOuterLeft = 0,
  kSpanOuterRight = 1,
  kSpanInnerLeft = 2,   // the largest x of the inner edge's left side
  kSpanInnerRight = 3,  // the smallest x of its right side
  kSpanFlags = 4,       // 1, 2, 4, 8: the four values above are set
  kSpanRowShorts = 5,
};

// Only rows inside the draw area are written; the caller clears the table and
// provides a record for every row up to the area's bottom. 0.
int Graphics_Draw_BuildCircleThicknessSpans(int cx, int cy, int radius, int thickness,
                                            short* rows);
// 0, or -1 before writing anything when the thickness leaves no inner or outer
// ellipse.
int Graphics_Draw_BuildEllipseThicknessSpans(int cx, int cy, int rx, int ry, int thickness,
                                             short* rows);
// The same with the rows limited to [areaTop, areaBottom).
int Graphics_Draw_BuildCircleSpansInRows(int cx, int cy, int radius, int thickness, short* rows,
                                         int areaTop, int areaBottom);
int Graphics_Draw_BuildEllipseSpansInRows(int cx, int cy, int rx, int ry, int thickness,
                                          short* rows, int areaTop, int areaBottom);

// Filled (fill set) or outlined box, right and bottom exclusive.
int DrawRectangle(int x1, int y1, int x2, int y2, uint32_t color, int fill);
int DrawFilledBox(int x1, int y1, int x2, int y2, uint32_t color);
int DrawBoxFrame(int x1, int y1, int x2, int y2, uint32_t color);
// A thickness above 1 draws a thick line.
int DrawLineSegment(int x1, int y1, int x2, int y2, uint32_t color, int thickness);
int DrawThickLine(int x1, int y1, int x2, int y2, uint32_t color, int thickness);
// Thickness 1: plain or filled; any other: a ring that thick (fill ignored).
int DrawCircleShape(int x, int y, int radius, uint32_t color, int fill, int thickness);
int DrawEllipse(int x, int y, int radiusX, int radiusY, uint32_t color, int fill, int thickness);
int DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t color, int fill);
