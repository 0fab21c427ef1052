// Drawing an image turned by an angle and scaled about a centre point, by
// nearest texel, clipped to the draw area and blended by the draw state.
#pragma once

#include "SoftRender/MemImg.h"

// Draws the source turned by angle (radians, clockwise on the screen) and
// scaled by scaleX and scaleY so that its point (W / 2, H / 2), halves
// rounded down, lands on (centreX, centreY). A negative scale mirrors that
// axis. With a mirror flag the image goes mirrored through DrawMemImgQuad,
// its corners rounded to whole pixels; otherwise each destination pixel of
// the turned image's box takes the texel it maps back to. transparentFlag asks
// for the source's transparent colour or alpha (it counts only when the
// source's base uses its transparent colour); the blend image, one byte per
// texel laid over the source, weights each texel and is not used when smaller
// than the source. Nothing is drawn unless the destination has the source's
// kind (0 or 1) and neither palette nor alpha, nor for a scale of 0, a scale
// or angle that is not finite, or a scale so small that the mapping leaves
// the 64-bit range it is stepped in (a mirrored draw: corners beyond 32 bits).
void DrawMemImgRotated(MEMIMG* dest, const MEMIMG* source, int centreX, int centreY, float angle,
                       float scaleX, float scaleY, int transparentFlag, int mirrorX, int mirrorY,
                       const MEMIMG* blend);
