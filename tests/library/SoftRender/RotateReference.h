// A literal model of the rotated draw's geometry, written from the rules
// rather than from the renderer: sine and cosine in 14.18, corners and box,
// the inverse mapping and the walk, all in 32-bit integers and floats as the
// rules give them (which holds for centres, offsets and sizes within a few
// thousand pixels).
#pragma once

#include <cmath>
#include <cstdint>

namespace rotate_reference {

struct Rect {
  int32_t left, top, right, bottom;
};

struct Point {
  int32_t x, y;  // 14.18
};

struct Geometry {
  int32_t c, s, cn, sn;
  Point topLeft, topRight, bottomLeft, bottomRight;
};

inline int32_t Trunc(float value) { return static_cast<int32_t>(value); }

inline Geometry GeometryOf(int width, int height, int cx, int cy, float angle, float xs, float ys) {
  Geometry g;
  g.cn = Trunc(static_cast<float>(std::cos(static_cast<double>(-angle))) * 262144.0f);
  g.sn = Trunc(static_cast<float>(std::sin(static_cast<double>(-angle))) * 262144.0f);
  g.c = Trunc(static_cast<float>(std::cos(static_cast<double>(angle))) * 262144.0f);
  g.s = Trunc(static_cast<float>(std::sin(static_cast<double>(angle))) * 262144.0f);
  const float hw = static_cast<float>(width) * xs * 0.5f;
  const float hh = static_cast<float>(height) * ys * 0.5f;
  const float c = static_cast<float>(g.c), s = static_cast<float>(g.s);
  const int32_t a = Trunc(c * hw - s * hh), b = Trunc(c * hh + s * hw);
  const int32_t e = Trunc(c * hw + s * hh), f = Trunc(c * hh - s * hw);
  const int32_t X = cx << 18, Y = cy << 18;
  g.topLeft = {X - a, Y - b};
  g.bottomRight = {X + a, Y + b};
  g.bottomLeft = {X - e, Y + f};
  g.topRight = {X + e, Y - f};
  return g;
}

// Whole pixels of a 14.18 position, truncated toward zero.
inline int32_t Whole(int32_t value) { return value / 262144; }

// Calls visit(row, column, u, v) for every pixel of the clipped box, in walk
// order, with its 14.18 texel coordinate, whether or not it lies inside the
// source. area: the draw area, already within the destination.
template <typename Visit>
void Walk(int width, int height, int cx, int cy, float angle, float xs, float ys, const Rect& area,
          Visit&& visit) {
  const Geometry g = GeometryOf(width, height, cx, cy, angle, xs, ys);
  const Point corners[4] = {g.topLeft, g.bottomLeft, g.bottomRight, g.topRight};
  int32_t minX = corners[0].x, maxX = minX, minY = corners[0].y, maxY = minY;
  for (const Point& p : corners) {
    if (p.x < minX) minX = p.x;
    if (p.x > maxX) maxX = p.x;
    if (p.y < minY) minY = p.y;
    if (p.y > maxY) maxY = p.y;
  }
  Rect box{Whole(minX) - 2, Whole(minY) - 2, Whole(maxX) + 4, Whole(maxY) + 4};
  // The library's clip: reversed edges made empty, then each edge clamped.
  const auto clamp = [](int32_t& v, int32_t low, int32_t high) {
    if (v > high) {
      v = high;
    } else if (v < low) {
      v = low;
    }
  };
  if (box.right < box.left) box.right = box.left;
  if (box.bottom < box.top) box.bottom = box.top;
  clamp(box.bottom, area.top, area.bottom);
  clamp(box.top, area.top, area.bottom);
  clamp(box.right, area.left, area.right);
  clamp(box.left, area.left, area.right);
  if (box.left == box.right || box.top == box.bottom) return;
  const int32_t spanWidth = box.right - box.left, rowCount = box.bottom - box.top;

  const auto U = [&](int32_t dx, int32_t dy) {
    return Trunc(static_cast<float>(dx * g.cn - dy * g.sn) / xs);
  };
  const auto V = [&](int32_t dx, int32_t dy) {
    return Trunc(static_cast<float>(dy * g.cn + dx * g.sn) / ys);
  };
  const int32_t dx0 = box.left - cx, dy0 = box.top - cy, dy1 = box.bottom - cy;
  const int32_t dU = Trunc(static_cast<float>(g.c) / xs);
  const int32_t dV = Trunc(static_cast<float>(g.sn) / ys);
  int32_t u = U(dx0, dy0) + static_cast<int32_t>(static_cast<uint32_t>(width) >> 1) * 262144;
  int32_t v = V(dx0, dy0) + static_cast<int32_t>(static_cast<uint32_t>(height) >> 1) * 262144;
  const int32_t du = (U(dx0, dy1) - U(dx0, dy0)) / rowCount;
  const int32_t dv = (V(dx0, dy1) - V(dx0, dy0)) / rowCount;
  const int32_t rowU = du - spanWidth * dU, rowV = dv - spanWidth * dV;
  for (int32_t row = 0; row < rowCount; ++row) {
    for (int32_t i = 0; i < spanWidth; ++i) {
      visit(box.top + row, box.left + i, u, v);
      u += dU;
      v += dV;
    }
    u += rowU;
    v += rowV;
  }
}

}  // namespace rotate_reference
