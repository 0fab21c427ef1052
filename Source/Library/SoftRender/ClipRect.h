// The library's one rectangle clip, shared by the software renderer, the
// mask layer, partial graph drawing and the flips.
#pragma once

#include "platform/GdiTypes.h"

// Right and bottom are exclusive. A reversed rectangle is first made empty
// (right raised to left, bottom to top); then bottom, top, right and left, in
// that order, each take the far bound when beyond it, else the near bound
// when before it. An empty result keeps left = right or top = bottom; one
// wholly outside collapses onto the nearest edge of the bounds. Always 0.
int ClipRectInPlace(platform::RECT& rect, const platform::RECT& bounds);
