// The drawn shapes of shape pictures (square, line, circle, triangle, the two
// gradients) and the nine pieces of a frame picture, on screen coordinates
// already multiplied by the screen scale. Colour scale, blend and opacity are
// set by the caller. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

// Shape kind 0 to 5 over the box (x1, y1)-(x2, y2); the parameter is the
// triangle's direction or the gradient's six colour digits, filled the fill
// flag (a line's thickness); s is the screen scale. An unknown kind or
// triangle direction draws nothing.
void DrawPictureShape(int32_t kind, int32_t parameter, int32_t filled, int x1, int y1, int x2,
                      int y2, int s);

// The two colours of a gradient parameter: digits 1 to 3 and 4 to 6, each
// times 29 and capped at 255.
std::array<std::array<int, 3>, 2> GradientColours(int32_t parameter);

// The frame's nine pieces (row by row) over the box in game pixels, each w x h,
// stretched or, with tiled set, the edges and the centre tiled; the centre
// turns by angle (radians). Coordinates are multiplied by s.
void DrawPictureFrame(const std::vector<int32_t>& pieces, int x1, int y1, int x2, int y2, int w,
                      int h, bool tiled, double angle, int s);
