// Drawing one in-memory image onto another, unscaled or stretched, clipped
// to the draw area and blended by the draw state.
#pragma once

#include "SoftRender/MemImg.h"
#include "platform/GdiTypes.h"

// Draws the source view with its top-left pixel at (x, y) of the destination.
// transparentFlag asks for the source's transparent colour or alpha; it counts
// only when the source's base uses its transparent colour. The blend image (a
// one-byte-per-pixel image laid over the source; null for none) selects each
// pixel's fade factor. Nothing is drawn unless the destination has the
// source's kind (0 or 1) and neither palette nor alpha.
void DrawMemImgPlain(MEMIMG* dest, const MEMIMG* source, int x, int y, int transparentFlag,
                     const MEMIMG* blend);
// Draws the whole source into (left, top)-(right, bottom) of the destination,
// right and bottom exclusive, by nearest source pixel; corners in reverse
// order mirror that direction. The same size in order draws unscaled.
// Sources of 65536 pixels or more in either direction are not drawn.
void DrawMemImgStretched(MEMIMG* dest, const MEMIMG* source, const platform::RECT& rect,
                         int transparentFlag, const MEMIMG* blend);
