// Circles by the midpoint walk over the first octant, mirrored eight ways:
// the filled form draws one span per row (row flags keep every row to its
// first, widest span), the outline single points.
//
// The walk's y at each column follows in closed form: with
// h(x, y) = 2x^2 + y^2 + (y - 1)^2, column x has the largest y for which
// h(x, y) < 2r^2, and the decision value there is h(x + 1, y) - 2r^2. So the
// columns whose rows all lie outside the draw area are passed by jumping to
// the next column that can draw, and a huge radius costs about as much as
// the rows it shows.
#include <algorithm>

#include "SoftRender/FlatShape.h"
#include "SoftRender/MemImgDrawState.h"
#include "SoftRender/MemImgShape.h"
#include "SoftRender/ShapeWalkMath.h"

using namespace softrender;

namespace {

constexpr int64_t kNone = -1;

struct Range {
  int64_t lo;
  int64_t hi;
  bool Holds(int64_t value) const { return value >= lo && value <= hi; }
};

class CircleWalk {
 public:
  CircleWalk(const FlatTarget& target, uint8_t* rowFlags, int64_t cx, int64_t cy, int64_t r,
             bool xAdjust, bool yAdjust)
      : target_(target),
        rowFlags_(rowFlags),
        cx_(cx),
        cy_(cy),
        r_(r),
        ax_(xAdjust ? 1 : 0),
        ay_(yAdjust ? 1 : 0),
        twoRSquared_(2 * Int128{r} * r) {
    const int64_t top = target.top, bottom = target.bottom;
    // x (and y) whose lower row cy + x - ay, or upper row cy - x, is drawable.
    rowOffsets_[0] = {top - cy + ay_, bottom - 1 - cy + ay_};
    rowOffsets_[1] = {cy - bottom + 1, cy - top};
    // x whose left column cx - x, or right column cx + x - ax, is drawable.
    columnOffsets_[0] = {cx - target.right + 1, cx - target.left};
    columnOffsets_[1] = {target.left - cx + ax_, target.right - 1 - cx + ax_};
  }

  int64_t Run(bool fill) {
    x_ = 0;
    y_ = r_;
    d_ = 3 - 2 * r_;
    if (fill) {
      if (ay_ == 0) Span(cy_, cx_ - r_, cx_ + r_ - ax_);
      if (d_ >= 0) {
        Span(cy_ + y_ - ay_, cx_, cx_ - ax_);
        Span(cy_ - y_, cx_, cx_ - ax_);
      }
    } else {
      if (ay_ == 0) {
        target_.Point(cx_ - r_, cy_);
        target_.Point(cx_ + r_ - ax_, cy_);
      }
      if (ax_ == 0) {
        target_.Point(cx_, cy_ + r_ - ay_);
        target_.Point(cx_, cy_ - r_);
      }
    }
    Step();
    int64_t iterations = 1;
    if (y_ < 1) return iterations;
    while (y_ >= x_) {
      ++iterations;
      if (!Draws(fill)) {
        const int64_t next = NextDrawingColumn(fill);
        if (next == kNone) break;
        JumpTo(next);
        continue;
      }
      if (fill) {
        Span(cy_ + x_ - ay_, cx_ - y_, cx_ + y_ - ax_);
        Span(cy_ - x_, cx_ - y_, cx_ + y_ - ax_);
        if (d_ >= 0) {
          Span(cy_ + y_ - ay_, cx_ - x_, cx_ + x_ - ax_);
          Span(cy_ - y_, cx_ - x_, cx_ + x_ - ax_);
        }
      } else {
        target_.Point(cx_ - y_, cy_ + x_ - ay_);
        target_.Point(cx_ + y_ - ax_, cy_ + x_ - ay_);
        target_.Point(cx_ - y_, cy_ - x_);
        target_.Point(cx_ + y_ - ax_, cy_ - x_);
        target_.Point(cx_ - x_, cy_ + y_ - ay_);
        target_.Point(cx_ + x_ - ax_, cy_ + y_ - ay_);
        target_.Point(cx_ - x_, cy_ - y_);
        target_.Point(cx_ + x_ - ax_, cy_ - y_);
      }
      Step();
    }
    return iterations;
  }

 private:
  void Step() {
    if (d_ >= 0) {
      --y_;
      d_ -= 4 * y_;
    }
    ++x_;
    d_ += 4 * x_ + 2;
  }

  // A span is drawn once per row, only when it reaches into the area.
  void Span(int64_t row, int64_t xl, int64_t xr) {
    if (!target_.RowInside(row) || xr < target_.left || xl > target_.right - 1 || xr < xl) return;
    if (rowFlags_[row] != 0) return;
    rowFlags_[row] = 1;
    target_.Span(row, xl, xr);
  }

  bool RowOffsetInside(int64_t offset) const {
    return rowOffsets_[0].Holds(offset) || rowOffsets_[1].Holds(offset);
  }
  bool ColumnOffsetInside(int64_t offset) const {
    return columnOffsets_[0].Holds(offset) || columnOffsets_[1].Holds(offset);
  }

  // Whether the current column can touch a drawable row: the rows cy +- x
  // always, the rows cy +- y in the filled form only on the column where y
  // is about to shrink, in the outline only at drawable columns cx +- x.
  bool Draws(bool fill) const {
    if (RowOffsetInside(x_)) return true;
    if (!RowOffsetInside(y_)) return false;
    return fill ? d_ >= 0 : ColumnOffsetInside(x_);
  }

  Int128 H(Int128 x, Int128 y) const { return 2 * x * x + y * y + (y - 1) * (y - 1); }

  // The largest y >= 0 with h(x, y) < 2r^2, or -1.
  int64_t YAt(int64_t x) const {
    const Int128 room = twoRSquared_ - 2 * Int128{x} * x;
    int64_t y = (1 + FloorSqrt(2 * room)) / 2;
    while (y >= 0 && H(x, y) >= twoRSquared_) --y;
    while (H(x, y + 1) < twoRSquared_) ++y;
    return y;
  }

  // The first column whose y is at most limit (limit >= 0).
  int64_t FirstColumnWithYAtMost(int64_t limit) const {
    const Int128 need = twoRSquared_ - Int128{limit + 1} * (limit + 1) - Int128{limit} * limit;
    if (need <= 0) return 0;
    int64_t x = FloorSqrt(need / 2);
    while (x > 0 && 2 * Int128{x - 1} * (x - 1) >= need) --x;
    while (2 * Int128{x} * x < need) ++x;
    return x;
  }

  // A column after the current one that no drawing column precedes, or kNone
  // when none is left. Called on a column that draws nothing.
  int64_t NextDrawingColumn(bool fill) const {
    int64_t next = kNone;
    const auto consider = [&](int64_t column) {
      if (column > x_ && (next == kNone || column < next)) next = column;
    };
    for (const Range& range : rowOffsets_) {
      if (range.lo > range.hi) continue;
      if (x_ < range.lo) consider(range.lo);
      // Rows cy +- y: y falls as x grows, so a band of y is met once.
      const int64_t low = std::max<int64_t>(range.lo, 1);
      if (range.hi < low || y_ < low) continue;
      if (y_ > range.hi) {
        consider(FirstColumnWithYAtMost(range.hi));
      } else if (fill) {
        consider(FirstColumnWithYAtMost(y_ - 1) - 1);
      } else {
        for (const Range& columns : columnOffsets_) {
          if (columns.lo <= columns.hi && x_ < columns.lo) consider(columns.lo);
        }
      }
    }
    return next;
  }

  void JumpTo(int64_t x) {
    x_ = x;
    y_ = YAt(x);
    d_ = static_cast<int64_t>(H(Int128{x} + 1, y_) - twoRSquared_);
  }

  const FlatTarget& target_;
  uint8_t* rowFlags_;
  int64_t cx_, cy_, r_, ax_, ay_;
  Int128 twoRSquared_;
  Range rowOffsets_[2];
  Range columnOffsets_[2];
  int64_t x_ = 0, y_ = 0, d_ = 0;
};

}  // namespace

void DrawMemImgCircle(MEMIMG* dest, int cx, int cy, int r, uint32_t colour, int fill, int xAdjust,
                      int yAdjust) {
  if (r < 0) {
    SetShapeWalkCount(0);
    return;
  }
  DrawFlatShape(dest, colour, fill != 0, kCircleRowFlagsLine,
                [&](const FlatTarget& target, uint8_t* rowFlags) {
                  CircleWalk walk(target, rowFlags, cx, cy, r, xAdjust != 0, yAdjust != 0);
                  return walk.Run(fill != 0);
                });
}
