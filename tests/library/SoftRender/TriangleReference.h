// A literal model of the software triangle's walk, written from the rules
// rather than from the renderer: every row stepped one at a time, every pixel
// of a row visited with its texel coordinate, in 64-bit arithmetic (which
// equals the fixed-point walk for corners that keep it in range).
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>

namespace triangle_reference {

struct Corner {
  int64_t x, y, u, v;
};

struct Area {
  int64_t left, top, right, bottom;
};

// Divides by 0x40000 (2^18) to go from 14.18 fixed point to whole units; C++ division truncates
// toward zero, so -0x20000 gives 0 rather than -1.
inline int64_t Whole(int64_t value) { return value / 0x40000; }

inline int32_t Truncate(double value) {
  // Values outside the int32 range and NaN (which fails both comparisons) come back as INT32_MIN;
  // anything else is truncated toward zero.
  if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// Calls visit(row, column, u, v) for every pixel the walk draws or tests
// inside the area, in the walk's order; u and v are 14.18 texel coordinates.
template <typename Visit>
void Walk(const Corner* corners, const Area& area, Visit&& visit) {
  int64_t X[3], Y[3], U[3], V[3];
  for (int i = 0; i < 3; ++i) {
    // Positions become 14.18 fixed point, and the added 0x20000 (half a pixel) puts each corner at
    // its pixel's centre.
    X[i] = corners[i].x * 0x40000 + 0x20000;
    Y[i] = corners[i].y * 0x40000 + 0x20000;
    U[i] = corners[i].u * 0x40000;
    V[i] = corners[i].v * 0x40000;
  }
  // These are two index orderings over the same corners: `first` by X for the texture gradients,
  // and `top` by Y for the edge walk.
  int first[3] = {0, 1, 2}, top[3] = {0, 1, 2};
  for (int i = 0; i < 2; ++i) {
    for (int j = i + 1; j < 3; ++j) {
      if (X[first[i]] > X[first[j]]) std::swap(first[i], first[j]);
      if (Y[top[i]] > Y[top[j]]) std::swap(top[i], top[j]);
    }
  }
  const int a = first[0], b = first[1], c = first[2];
  const int64_t dx2 = Whole(X[c] - X[a]), dy2 = Whole(Y[c] - Y[a]);
  const int64_t du2 = Whole(U[c] - U[a]), dv2 = Whole(V[c] - V[a]);
  const int64_t dx1 = Whole(X[b] - X[a]), dy1 = Whole(Y[b] - Y[a]);
  const int64_t du1 = Whole(U[b] - U[a]), dv1 = Whole(V[b] - V[a]);
  // Twice the signed area in whole pixels; if it is zero the corners are collinear and nothing is
  // visited.
  const int64_t d = dx2 * dy1 - dx1 * dy2;
  if (d == 0) return;
  // This is the texel change per pixel in 14.18. For example, a=(0,0,u0), b=(0,4,u0), c=(4,0,u4)
  // gives d=16 and dudx=(4*4-0)*262144/16=262144, one texel per column.
  const int64_t dudx = Truncate(double(du2 * dy1 - du1 * dy2) * 262144.0 / double(d));
  const int64_t dudy = Truncate(double(du1 * dx2 - du2 * dx1) * 262144.0 / double(d));
  const int64_t dvdx = Truncate(double(dv2 * dy1 - dv1 * dy2) * 262144.0 / double(d));
  const int64_t dvdy = Truncate(double(dv1 * dx2 - dv2 * dx1) * 262144.0 / double(d));
  // Per-pixel u and v are computed directly from this corner, so a clipped row start needs no
  // stepping.
  const int64_t xRef = Whole(X[a]), yRef = Whole(Y[a]), uRef = U[a], vRef = V[a];

  struct Seg {
    int64_t x, row, lines, slope;
  };
  // Here `lines` is the edge's whole row count, and `slope` is the 14.18 x step per row,
  // truncated. An edge with no rows keeps slope 0.
  const auto seg = [&](int64_t sx, int64_t sy, int64_t ex, int64_t ey) {
    Seg s{sx, sy, Whole(ey - sy), 0};
    if (s.lines != 0) s.slope = (ex - sx) / s.lines;
    return s;
  };
  const int t = top[0], m = top[1], o = top[2];
  Seg left[2] = {}, right[2] = {};
  int leftIndex = 1, rightIndex = 1;
  // Flat top: the two top corners share a row, and each side is one edge down to the bottom
  // corner, with the smaller X on the left.
  if (Y[t] == Y[m]) {
    if (X[t] > X[m]) {
      left[1] = seg(X[m], Y[m], X[o], Y[o]);
      right[1] = seg(X[t], Y[t], X[o], Y[o]);
    } else {
      left[1] = seg(X[t], Y[t], X[o], Y[o]);
      right[1] = seg(X[m], Y[m], X[o], Y[o]);
    }
  } else if (Y[m] == Y[o]) {
    if (X[m] > X[o]) {
      left[1] = seg(X[t], Y[t], X[o], Y[o]);
      right[1] = seg(X[t], Y[t], X[m], Y[m]);
    } else {
      left[1] = seg(X[t], Y[t], X[m], Y[m]);
      right[1] = seg(X[t], Y[t], X[o], Y[o]);
    }
  } else {
    // These are the x steps per row of the edges from the top corner to the middle and bottom
    // corners. If the long edge steps further right, it bounds the right side and the left side
    // bends at the middle corner; otherwise the right side bends.
    const double sM = double(X[m] - X[t]) / (double(Y[m] - Y[t]) / 262144.0);
    const double sL = double(X[o] - X[t]) / (double(Y[o] - Y[t]) / 262144.0);
    if (sL > sM) {
      leftIndex = 0;
      left[0] = seg(X[t], Y[t], X[m], Y[m]);
      left[1] = seg(X[m], Y[m], X[o], Y[o]);
      right[1] = seg(X[t], Y[t], X[o], Y[o]);
    } else {
      rightIndex = 0;
      right[0] = seg(X[t], Y[t], X[m], Y[m]);
      right[1] = seg(X[m] + 1, Y[m], X[o], Y[o]);
      left[1] = seg(X[t], Y[t], X[o], Y[o]);
    }
  }
  // A side with a zero-row segment ends the walk before any pixel is visited.
  if (left[leftIndex].lines == 0 || left[1].lines == 0 || right[rightIndex].lines == 0 ||
      right[1].lines == 0) {
    return;
  }

  int64_t leftX = left[leftIndex].x, leftSlope = left[leftIndex].slope;
  int64_t leftLines = left[leftIndex].lines;
  const int64_t leftLines2 = leftIndex == 0 ? left[1].lines : 0;
  int64_t rightX = right[rightIndex].x, rightSlope = right[rightIndex].slope;
  int64_t rightLines = right[rightIndex].lines;
  const int64_t rightLines2 = rightIndex == 0 ? right[1].lines : 0;
  int64_t row = Whole(left[leftIndex].row);
  int64_t column = Whole(leftX);
  // This is right column minus left column; the +1 below makes the span inclusive, so columns 2 to
  // 5 give 3+1=4 pixels.
  int64_t count = Whole(rightX) - Whole(leftX);
  for (;;) {
    const int64_t savedLeftX = leftX;
    // Left clipping moves the start and shortens the span. With columns 2 to 5 and area.left=4,
    // count becomes 1, then 2 pixels (4 and 5).
    if (column < area.left) {
      count -= area.left - column;
      column = area.left;
    }
    int64_t u = (column - xRef) * dudx + (row - yRef) * dudy + uRef;
    int64_t v = (column - xRef) * dvdx + (row - yRef) * dvdy + vRef;
    count += 1;
    // A row outside the area, a start past area.right, or an empty span is only stepped over.
    if (area.top <= row && row < area.bottom && column < area.right && count > 0) {
      do {
        visit(row, column, u, v);
        u += dudx;
        v += dvdx;
        column += 1;
        count -= 1;
      } while (count != 0 && column < area.right);
    }
    rightX += rightSlope;
    leftX = savedLeftX + leftSlope;
    column = Whole(leftX);
    count = Whole(rightX) - column;
    row += 1;
    leftLines -= 1;
    rightLines -= 1;
    // When the left side's second segment ends, the triangle is done. Otherwise the walk switches
    // to that segment and takes its start row.
    if (leftLines == 0) {
      if (leftIndex == 1) return;
      leftIndex = 1;
      leftSlope = left[1].slope;
      leftX = left[1].x;
      column = Whole(leftX);
      row = Whole(left[1].row);
      leftLines = leftLines2;
      count = Whole(rightX) - column;
    }
    // The right side switches at the middle corner without touching the row. The span is
    // recomputed against the current left column.
    if (rightLines == 0) {
      if (rightIndex == 1) return;
      rightIndex = 1;
      rightSlope = right[1].slope;
      rightX = right[1].x;
      rightLines = rightLines2;
      count = Whole(rightX) - column;
    }
  }
}

}  // namespace triangle_reference
