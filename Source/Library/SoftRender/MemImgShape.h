// Flat-colour shapes drawn straight into an in-memory image: filled boxes,
// one-pixel lines and line lists, circles and ovals, filled or outlined. Each
// is clipped to the draw area (itself kept within the destination) and
// written through the draw state's blend mode, parameter and draw bright.
// Nothing is drawn on a destination with a palette or an alpha channel.
#pragma once

#include <cstdint>

#include "SoftRender/MemImg.h"
#include "platform/GdiTypes.h"

// Fills the rectangle, corners in either order, right and bottom exclusive;
// null fills the whole view.
void FillMemImgBox(MEMIMG* dest, const platform::RECT* rect, uint32_t colour);

// Draws the line from (x1, y1) up to, not including, (x2, y2).
void DrawMemImgLine(MEMIMG* dest, int x1, int y1, int x2, int y2, uint32_t colour);

struct MemImgLineRecord {
  int32_t x1;
  int32_t y1;
  int32_t x2;
  int32_t y2;
  int32_t colour;
  int32_t unused;  // callers' own value; not read
};
// Draws the records in order; a count of 0 or less draws nothing.
void DrawMemImgLineList(MEMIMG* dest, const MemImgLineRecord* lines, int count);

// A filled circle covers every row once, with its widest span; an outline
// plots single points, and points that meet are drawn once each. The adjust
// flags move the right-hand columns one left and the lower rows one up, for
// a width or height of 2r. A negative radius draws nothing.
void DrawMemImgCircle(MEMIMG* dest, int cx, int cy, int r, uint32_t colour, int fill, int xAdjust,
                      int yAdjust);

// An oval of radii |rx| and |ry|; a zero radius draws nothing. The adjust
// flags act as for circles.
void DrawMemImgOval(MEMIMG* dest, int cx, int cy, int rx, int ry, uint32_t colour, int fill,
                    int xAdjust, int yAdjust);

// Walk iterations of the last circle or oval: runs of steps that draw nothing
// visible are passed in closed form, so huge radii cost about as much as the
// rows and columns they show.
int64_t GetMemImgShapeWalkCount();
