#include "SoftRender/TriangleWalk.h"

#include <algorithm>

#include "Base.h"

namespace softrender {
namespace {

// A whole pixel, row or texel of a 14.18 value, truncated toward zero.
constexpr int64_t Whole(int64_t value) { return value / kTriangleOne; }

// Index order by key: the exchange sort of three, whose tie-breaks the
// coverage depends on (keys 5, 5, 3 give 2, 1, 0).
void SortThree(const int64_t* key, int* order) {
  order[0] = 0;
  order[1] = 1;
  order[2] = 2;
  for (int i = 0; i < 2; ++i) {
    for (int j = i + 1; j < 3; ++j) {
      if (key[order[i]] > key[order[j]]) std::swap(order[i], order[j]);
    }
  }
}

TriangleSegment Segment(int64_t startX, int64_t startY, int64_t endX, int64_t endY) {
  TriangleSegment segment;
  segment.startX = startX;
  segment.startRow = startY;
  segment.lines = Whole(endY - startY);
  segment.slope = segment.lines != 0 ? (endX - startX) / segment.lines : 0;
  return segment;
}

// Gradient of one texture coordinate, in 14.18 texels per pixel. The products
// are exact in 128 bits; within the coordinate range of the fixed-point
// format they equal the 32-bit ones.
int32_t Gradient(__int128 numerator, __int128 determinant) {
  return TruncateDoubleToInt(static_cast<double>(numerator) * 262144.0 /
                             static_cast<double>(determinant));
}

}  // namespace

bool SetUpTriangle(const MemImgVertex* vertices, TriangleSetup* setup) {
  int64_t x[3], y[3], u[3], v[3];
  for (int i = 0; i < 3; ++i) {
    x[i] = int64_t{vertices[i].x} * kTriangleOne + kTriangleOne / 2;
    y[i] = int64_t{vertices[i].y} * kTriangleOne + kTriangleOne / 2;
    u[i] = int64_t{vertices[i].u} * kTriangleOne;
    v[i] = int64_t{vertices[i].v} * kTriangleOne;
  }
  int byX[3], byY[3];
  SortThree(x, byX);
  SortThree(y, byY);

  // Gradients from the leftmost vertex, which is also the mapping's reference.
  const int a = byX[0], b = byX[1], c = byX[2];
  const __int128 dx2 = Whole(x[c] - x[a]), dy2 = Whole(y[c] - y[a]);
  const __int128 du2 = Whole(u[c] - u[a]), dv2 = Whole(v[c] - v[a]);
  const __int128 dx1 = Whole(x[b] - x[a]), dy1 = Whole(y[b] - y[a]);
  const __int128 du1 = Whole(u[b] - u[a]), dv1 = Whole(v[b] - v[a]);
  const __int128 determinant = dx2 * dy1 - dx1 * dy2;
  if (determinant == 0) return false;
  setup->dudx = Gradient(du2 * dy1 - du1 * dy2, determinant);
  setup->dudy = Gradient(du1 * dx2 - du2 * dx1, determinant);
  setup->dvdx = Gradient(dv2 * dy1 - dv1 * dy2, determinant);
  setup->dvdy = Gradient(dv1 * dx2 - dv2 * dx1, determinant);
  setup->xRef = Whole(x[a]);
  setup->yRef = Whole(y[a]);
  setup->uRef = u[a];
  setup->vRef = v[a];

  const int top = byY[0], mid = byY[1], bottom = byY[2];
  setup->leftBends = false;
  setup->rightBends = false;
  if (y[top] == y[mid]) {
    if (x[top] > x[mid]) {
      setup->left[1] = Segment(x[mid], y[mid], x[bottom], y[bottom]);
      setup->right[1] = Segment(x[top], y[top], x[bottom], y[bottom]);
    } else {
      setup->left[1] = Segment(x[top], y[top], x[bottom], y[bottom]);
      setup->right[1] = Segment(x[mid], y[mid], x[bottom], y[bottom]);
    }
  } else if (y[mid] == y[bottom]) {
    if (x[mid] > x[bottom]) {
      setup->left[1] = Segment(x[top], y[top], x[bottom], y[bottom]);
      setup->right[1] = Segment(x[top], y[top], x[mid], y[mid]);
    } else {
      setup->left[1] = Segment(x[top], y[top], x[mid], y[mid]);
      setup->right[1] = Segment(x[top], y[top], x[bottom], y[bottom]);
    }
  } else {
    // Which side of the long edge the middle vertex lies on, by the inverse
    // slopes in double precision.
    const double midSlope = static_cast<double>(x[mid] - x[top]) /
                            (static_cast<double>(y[mid] - y[top]) / 262144.0);
    const double longSlope = static_cast<double>(x[bottom] - x[top]) /
                             (static_cast<double>(y[bottom] - y[top]) / 262144.0);
    if (longSlope > midSlope) {
      setup->leftBends = true;
      setup->left[0] = Segment(x[top], y[top], x[mid], y[mid]);
      setup->left[1] = Segment(x[mid], y[mid], x[bottom], y[bottom]);
      setup->right[1] = Segment(x[top], y[top], x[bottom], y[bottom]);
    } else {
      // The lower right segment starts one unit right of the middle vertex.
      setup->rightBends = true;
      setup->right[0] = Segment(x[top], y[top], x[mid], y[mid]);
      setup->right[1] = Segment(x[mid] + 1, y[mid], x[bottom], y[bottom]);
      setup->left[1] = Segment(x[top], y[top], x[bottom], y[bottom]);
    }
  }
  for (int i = setup->leftBends ? 0 : 1; i < 2; ++i) {
    if (setup->left[i].lines == 0) return false;
  }
  for (int i = setup->rightBends ? 0 : 1; i < 2; ++i) {
    if (setup->right[i].lines == 0) return false;
  }
  return true;
}

void WalkTriangle(const TriangleSetup& setup, const platform::RECT& area, TriangleSpanSink sink,
                  const void* context) {
  bool leftLast = !setup.leftBends;
  bool rightLast = !setup.rightBends;
  const TriangleSegment& leftFirst = setup.left[leftLast ? 1 : 0];
  const TriangleSegment& rightFirst = setup.right[rightLast ? 1 : 0];
  int64_t leftX = leftFirst.startX, leftSlope = leftFirst.slope, leftLines = leftFirst.lines;
  int64_t rightX = rightFirst.startX, rightSlope = rightFirst.slope,
          rightLines = rightFirst.lines;
  int64_t row = Whole(leftFirst.startRow);

  for (;;) {
    int64_t steps = 1;
    if (row >= area.top && row < area.bottom) {
      int64_t column = Whole(leftX);
      int64_t count = Whole(rightX) - column;
      if (column < area.left) {
        count -= area.left - column;
        column = area.left;
      }
      count += 1;  // both edge columns belong to the row
      if (column < area.right && count > 0) {
        sink(context, row, column, std::min<int64_t>(count, area.right - column));
      }
    } else {
      // Nothing to draw until the area's top, or, below the area, until the
      // left edge bends back up to the middle vertex's row; without that bend
      // nothing is left.
      if (row >= area.bottom && leftLast) return;
      steps = std::min(leftLines, rightLines);
      if (row < area.top) steps = std::min<int64_t>(steps, area.top - row);
    }
    rightX += steps * rightSlope;
    leftX += steps * leftSlope;
    row += steps;
    leftLines -= steps;
    rightLines -= steps;
    if (leftLines == 0) {
      if (leftLast) return;
      // The lower segment starts again on the middle vertex's row, which a
      // top vertex above row 0 makes the row just walked.
      leftLast = true;
      leftX = setup.left[1].startX;
      leftSlope = setup.left[1].slope;
      leftLines = setup.left[1].lines;
      row = Whole(setup.left[1].startRow);
    }
    if (rightLines == 0) {
      if (rightLast) return;
      rightLast = true;
      rightX = setup.right[1].startX;
      rightSlope = setup.right[1].slope;
      rightLines = setup.right[1].lines;
    }
  }
}

int64_t TriangleTexelAt(const TriangleSetup& setup, int64_t ref, int32_t alongRow,
                        int32_t acrossRows, int64_t column, int64_t row) {
  constexpr __int128 kLimit = __int128{1} << 62;
  const __int128 value = ref + __int128{column - setup.xRef} * alongRow +
                         __int128{row - setup.yRef} * acrossRows;
  return static_cast<int64_t>(std::clamp(value, -kLimit, kLimit));
}

}  // namespace softrender
