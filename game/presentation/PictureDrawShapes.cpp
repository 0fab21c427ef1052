/*
 * Draws shape pictures and nine-piece frame pictures through the shared graphics port.
 * DrawPictureShape picks a rectangle, line, ellipse, triangle or gradient by kind. Gradients get
 * their two colours from GradientColours and draw strip by strip, skipping strips outside the
 * window size held in the runtime settings. DrawPictureFrame draws the four corners stretched,
 * then the edges and the centre either stretched or tiled from offsets found by TileOffset.
 */
#include "game/presentation/PictureDrawShapes.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "game/presentation/GraphicsPort.h"
#include "game/shell/RuntimeGlobals.h"

namespace {

enum ShapeKind : int32_t {
  kSquare = 0,
  kLine = 1,
  kCircle = 2,
  kTriangle = 3,
  kHorizontalGradient = 4,
  kVerticalGradient = 5,
};

// Every shape except the gradients is drawn in white, so its colour comes from the colour scale
// the caller has set.
uint32_t White() { return Graphics().MakeColorCode(255, 255, 255); }

// Each case puts the base on one side of the box and the apex at the middle of the opposite side.
// For example, "down" spans the top edge and points to (midpoint x, y2).
void DrawTriangle(int32_t direction, int32_t filled, int x1, int y1, int x2, int y2) {
  int points[6] = {};
  switch (direction) {
    case 1: {  // down
      const int p[6] = {x1, y1, x2, y1, (x1 + x2) / 2, y2};
      std::copy(p, p + 6, points);
      break;
    }
    case 2: {  // left
      const int p[6] = {x2, y1, x2, y2, x1, (y1 + y2) / 2};
      std::copy(p, p + 6, points);
      break;
    }
    case 3: {  // right
      const int p[6] = {x1, y1, x1, y2, x2, (y1 + y2) / 2};
      std::copy(p, p + 6, points);
      break;
    }
    case 4: {  // up
      const int p[6] = {x1, y2, x2, y2, (x1 + x2) / 2, y1};
      std::copy(p, p + 6, points);
      break;
    }
    default: return;
  }
  Graphics().DrawTriangleShape(points[0], points[1], points[2], points[3], points[4], points[5],
                               White(), filled);
}

// Strips of s pixels from colour A towards colour B along x (or y), then the
// rest of the box in B. Strips wholly off the screen are not drawn, so a box
// of any size costs at most a screen's width of strips.
void DrawGradient(int32_t parameter, bool horizontal, int x1, int y1, int x2, int y2, int s) {
  GraphicsPort& port = Graphics();
  // Named copies: clang's lambdas cannot capture structured bindings.
  const auto colours = GradientColours(parameter);
  const auto a = colours[0];
  const auto b = colours[1];
  const int64_t from = horizontal ? x1 : y1;
  const int64_t length = horizontal ? int64_t{x2} - x1 : int64_t{y2} - y1;
  // If the length is shorter than one strip, n is 0 and last becomes -1. The loop then never runs,
  // so colour() never divides by n, and only the final B strip is drawn.
  const int64_t n = (length < 0 ? -length : length) / s;
  const int64_t screen = horizontal ? RuntimeSettings.WindowWidth : RuntimeSettings.WindowHeight;
  // The first strip that reaches x 0 or y 0. For example, from -25 with s 10 gives first 2, whose
  // strip starts at -5.
  const int64_t first = from < 0 ? -from / s : 0;
  // With a 640-wide window, from -25 and s 10, (639+25)/10 is 66, so a 10-strip box keeps last at
  // 9.
  const int64_t last = std::min(n - 1, (screen - 1 - from) / s);
  auto colour = [&](int64_t i) {
    std::array<int, 3> c{};
    // This is linear interpolation done in int64 arithmetic. For example, a 29, b 145, n 4 and i 1
    // give 29 - (-116)/4 = 58.
    for (size_t k = 0; k < 3; ++k) c[k] = static_cast<int>(a[k] - (a[k] - b[k]) * i / n);
    return port.MakeColorCode(c[0], c[1], c[2]);
  };
  auto strip = [&](int64_t start, int64_t end, uint32_t code) {
    // Strip ends are int64 because from + i*s can pass int range. They are clamped before being
    // handed to the port.
    const int low = static_cast<int>(std::clamp<int64_t>(start, INT32_MIN, INT32_MAX));
    const int high = static_cast<int>(std::clamp<int64_t>(end, INT32_MIN, INT32_MAX));
    if (horizontal) {
      port.DrawRectangle(low, y1, high, y2, code, 1);
    } else {
      port.DrawRectangle(x1, low, x2, high, code, 1);
    }
  };
  for (int64_t i = first; i <= last; ++i) strip(from + i * s, from + (i + 1) * s, colour(i));
  // Covers the remainder from the last whole strip to the box edge, always in colour B.
  strip(from + n * s, horizontal ? x2 : y2, port.MakeColorCode(b[0], b[1], b[2]));
}

// The remainder of the length past one piece, halved, as the tile offset
// that centres the pattern; a piece of no size tiles from 0.
int TileOffset(int length, int piece) {
  if (piece == 0) return 0;
  // For example, length 100 and piece 16 give (84 % 32)/2 = 10.
  return ((length - piece) % (2 * piece)) / 2;
}

}  // namespace

std::array<std::array<int, 3>, 2> GradientColours(int32_t parameter) {
  std::array<std::array<int, 3>, 2> colours{};
  int64_t divisor = 100000;
  for (size_t i = 0; i < 6; ++i, divisor /= 10) {
    // Reads the digits from the most significant down. Taking the absolute value makes a negative
    // parameter give the same digits. For example, 123456 gives {29,58,87} and {116,145,174}, and
    // a digit 9 gives 261, capped at 255.
    const int digit = static_cast<int>(std::abs(parameter / divisor % 10));
    colours[i / 3][i % 3] = std::min(255, digit * 29);
  }
  return colours;
}

void DrawPictureShape(int32_t kind, int32_t parameter, int32_t filled, int x1, int y1, int x2,
                      int y2, int s) {
  GraphicsPort& port = Graphics();
  switch (kind) {
    case kSquare: port.DrawRectangle(x1, y1, x2, y2, White(), filled); break;
    case kLine: port.DrawLineSegment(x1, y1, x2, y2, White(), filled); break;
    case kCircle:
      port.DrawEllipse((x1 + x2) / 2, (y1 + y2) / 2, std::abs(x2 - x1) / 2, std::abs(y2 - y1) / 2,
                       White(), filled, 1);
      break;
    case kTriangle: DrawTriangle(parameter, filled, x1, y1, x2, y2); break;
    case kHorizontalGradient: DrawGradient(parameter, true, x1, y1, x2, y2, s); break;
    case kVerticalGradient: DrawGradient(parameter, false, x1, y1, x2, y2, s); break;
    default: break;
  }
}

void DrawPictureFrame(const std::vector<int32_t>& pieces, int x1, int y1, int x2, int y2, int w,
                      int h, bool tiled, double angle, int s) {
  // A frame with fewer than nine pieces draws nothing.
  if (pieces.size() < 9) return;
  GraphicsPort& port = Graphics();
  auto stretched = [&](size_t piece, int left, int top, int right, int bottom) {
    port.DrawGraphStretched(left * s, top * s, right * s, bottom * s, pieces[piece], 1);
  };
  auto edge = [&](size_t piece, int left, int top, int right, int bottom, int offsetX,
                  int offsetY, double turn) {
    if (!tiled) {
      stretched(piece, left, top, right, bottom);
      return;
    }
    port.DrawGraphTiled(left * s, top * s, right * s, bottom * s, offsetX * s, offsetY * s, s,
                        turn, pieces[piece], 1);
  };
  // Pieces are indexed row by row: corners 0, 2, 6 and 8, the left and right edges 3 and 5, the
  // top and bottom edges 1 and 7, and the centre 4. Only the centre takes the angle.
  stretched(0, x1, y1, x1 + w, y1 + h);
  stretched(2, x2 - w, y1, x2, y1 + h);
  stretched(6, x1, y2 - h, x1 + w, y2);
  stretched(8, x2 - w, y2 - h, x2, y2);
  const int offsetX = TileOffset(x2 - x1, w);
  const int offsetY = TileOffset(y2 - y1, h);
  edge(3, x1, y1 + h, x1 + w, y2 - h, 0, offsetY, 0);
  edge(5, x2 - w, y1 + h, x2, y2 - h, 0, offsetY, 0);
  edge(1, x1 + w, y1, x2 - w, y1 + h, offsetX, 0, 0);
  edge(4, x1 + w, y1 + h, x2 - w, y2 - h, offsetX, offsetY, angle);
  edge(7, x1 + w, y2 - h, x2 - w, y2, offsetX, 0, 0);
}
