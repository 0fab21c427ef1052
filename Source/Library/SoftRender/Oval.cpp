// Ovals: one walk over a quarter, mirrored into four. The wide form (x radius
// at least the y radius) walks along x, the tall form along y. Filled ovals
// draw one span per row, kept to its first and widest span by the row flags;
// outlines plot four points whenever the walk moves.
//
// Before each step the drawer works out which coming steps could reach the
// draw area and lets the walk pass the others in closed form.
#include <algorithm>

#include "SoftRender/FlatShape.h"
#include "SoftRender/MemImgDrawState.h"
#include "SoftRender/MemImgShape.h"
#include "SoftRender/OvalWalk.h"

using namespace softrender;

namespace {

struct Range {
  int64_t lo;
  int64_t hi;
  bool Empty() const { return lo > hi; }
};

class OvalDrawer {
 public:
  OvalDrawer(const FlatTarget& target, uint8_t* rowFlags, int64_t cx, int64_t cy, int64_t rx,
             int64_t ry, bool xAdjust, bool yAdjust)
      : target_(target),
        rowFlags_(rowFlags),
        cx_(cx),
        cy_(cy),
        ax_(xAdjust ? 1 : 0),
        ay_(yAdjust ? 1 : 0),
        wide_(rx >= ry),
        a_(wide_ ? rx : ry),
        walk_(a_, wide_ ? ry : rx) {
    const int64_t left = target.left, top = target.top, right = target.right,
                  bottom = target.bottom;
    // Offsets from the centre whose lower (or right) and upper (or left) row
    // (or column) is drawable; the adjust flags pull the lower and right ones in.
    const Range lowerRows{top - cy + ay_, bottom - 1 - cy + ay_};
    const Range upperRows{cy - bottom + 1, cy - top};
    const Range rightColumns{left - cx + ax_, right - 1 - cx + ax_};
    const Range leftColumns{cx - right + 1, cx - left};
    if (wide_) {
      uRanges_[0] = leftColumns;
      uRanges_[1] = rightColumns;
      vRanges_[0] = lowerRows;
      vRanges_[1] = upperRows;
    } else {
      uRanges_[0] = upperRows;
      uRanges_[1] = lowerRows;
      vRanges_[0] = rightColumns;
      vRanges_[1] = leftColumns;
    }
    for (Range& range : uRanges_) range = {std::max<int64_t>(range.lo, 0), std::min(range.hi, a_)};
    for (int i = 0; i < 2; ++i) {
      vRanges_[i].lo = std::max<int64_t>(vRanges_[i].lo, 0);
      vFirstSteps_[i] = walk_.StepsToMinor(vRanges_[i].lo);
    }
  }

  int64_t Run(bool fill) {
    if (fill) {
      wide_ ? WideFilled() : TallFilled();
    } else {
      Outline();
    }
    return walk_.iterations();
  }

 private:
  // A span reaching into the area takes its row, even when it holds no pixel.
  void Offer(int64_t row, int64_t xl, int64_t xr) {
    if (!target_.RowInside(row) || rowFlags_[row] != 0) return;
    if (xr < target_.left || xl > target_.right - 1) return;
    rowFlags_[row] = 1;
    target_.Span(row, xl, xr);
  }

  // Spans are offered when v is raised, at the rows cy + v - ay and cy - v.
  void WideFilled() {
    if (ay_ == 0) Offer(cy_, cx_ - a_, cx_ + a_ - ax_);
    for (;;) {
      int64_t next = OvalWalk::kNoStop;
      for (const Range& range : vRanges_) {
        const int64_t first = std::max(range.lo, walk_.v() + 1);
        if (first <= range.hi) next = std::min(next, first);
      }
      if (next == OvalWalk::kNoStop) return;
      walk_.Advance(-1, walk_.StepsToMinor(next));
      const OvalWalk::StepResult step = walk_.Step();
      if (walk_.u() < 0) return;
      if (step.raised) {
        const int64_t u = walk_.u(), v = walk_.v();
        Offer(cy_ + v - ay_, cx_ - u, cx_ + u - ax_);
        Offer(cy_ - v, cx_ - u, cx_ + u - ax_);
      }
    }
  }

  // A row (cy - u, cy + u - ay) is offered before the step that leaves it,
  // with its widest v.
  void TallFilled() {
    for (;;) {
      const int64_t u = walk_.u();
      int64_t next = -1;
      for (const Range& range : uRanges_) {
        const int64_t last = std::min(range.hi, u);
        if (last >= range.lo) next = std::max(next, last);
      }
      if (next < 0) return;
      walk_.Advance(next < u ? next : u - 1, OvalWalk::kNoStop);
      if (walk_.DecisionNonNegative()) {
        const int64_t row = walk_.u(), v = walk_.v();
        Offer(cy_ - row, cx_ - v, cx_ + v - ax_);
        Offer(cy_ + row - ay_, cx_ - v, cx_ + v - ax_);
      }
      walk_.Step();
      if (walk_.u() < 0) return;
    }
  }

  void Points() {
    const int64_t u = walk_.u(), v = walk_.v();
    if (wide_) {
      target_.Point(cx_ - u, cy_ + v - ay_);
      target_.Point(cx_ + u - ax_, cy_ + v - ay_);
      target_.Point(cx_ - u, cy_ - v);
      target_.Point(cx_ + u - ax_, cy_ - v);
    } else {
      target_.Point(cx_ + v - ax_, cy_ - u);
      target_.Point(cx_ + v - ax_, cy_ + u - ay_);
      target_.Point(cx_ - v, cy_ - u);
      target_.Point(cx_ - v, cy_ + u - ay_);
    }
  }

  // Where the outline's coming steps may pass unseen: a step draws only when
  // its u and v both fall in drawable ranges. near: the next step may draw.
  struct Stops {
    bool near = false;
    bool anyLeft = false;
    int64_t stopU = 0;
    int64_t stopT = OvalWalk::kNoStop;
  };

  Stops OutlineStops() const {
    Stops stops;
    const int64_t u = walk_.u(), v = walk_.v(), t = walk_.t();
    for (const Range& us : uRanges_) {
      if (us.Empty() || u < us.lo) continue;
      for (int i = 0; i < 2; ++i) {
        const Range& vs = vRanges_[i];
        if (vs.Empty() || v > vs.hi) continue;
        stops.anyLeft = true;
        const bool nearU = u - 1 <= us.hi;
        const bool nearT = t + 1 >= vFirstSteps_[i];
        if (nearU && nearT) {
          stops.near = true;
          return stops;
        }
        if (!nearU) stops.stopU = std::max(stops.stopU, us.hi);
        if (!nearT) stops.stopT = std::min(stops.stopT, vFirstSteps_[i]);
      }
    }
    return stops;
  }

  void Outline() {
    // The first pair: on the centre row (wide) or column (tall).
    if (ay_ == 0) {
      if (wide_) {
        target_.Point(cx_ - a_, cy_);
        target_.Point(cx_ + a_ - ax_, cy_);
      } else {
        target_.Point(cx_, cy_ - a_);
        target_.Point(cx_, cy_ + a_);
      }
    }
    // The last pair needs the walk's final v, unless it cannot show.
    const bool lastPairShows = ax_ == 0 && (wide_ ? cx_ >= target_.left && cx_ < target_.right
                                                  : target_.RowInside(cy_));
    OvalWalk::StepResult step = walk_.Step();
    while (walk_.u() > 0) {
      if (step.moved) Points();
      const Stops stops = OutlineStops();
      if (!stops.near) {
        if (!stops.anyLeft && !lastPairShows) return;
        walk_.Advance(stops.anyLeft ? stops.stopU : 0, stops.stopT);
      } else {
        walk_.PassMinorRun(OvalWalk::kNoStop);
      }
      step = walk_.Step();
    }
    if (ax_ == 0) {
      const int64_t v = walk_.v();
      if (wide_) {
        target_.Point(cx_, cy_ - v);
        target_.Point(cx_, cy_ + v - ay_);
      } else {
        target_.Point(cx_ - v, cy_);
        target_.Point(cx_ + v, cy_);
      }
    }
  }

  const FlatTarget& target_;
  uint8_t* rowFlags_;
  int64_t cx_, cy_, ax_, ay_;
  bool wide_;
  int64_t a_;
  OvalWalk walk_;
  Range uRanges_[2];
  Range vRanges_[2];
  int64_t vFirstSteps_[2];
};

}  // namespace

void DrawMemImgOval(MEMIMG* dest, int cx, int cy, int rx, int ry, uint32_t colour, int fill,
                    int xAdjust, int yAdjust) {
  if (rx == 0 || ry == 0) {
    SetShapeWalkCount(0);
    return;
  }
  const int64_t radiusX = rx < 0 ? -int64_t{rx} : rx;
  const int64_t radiusY = ry < 0 ? -int64_t{ry} : ry;
  DrawFlatShape(dest, colour, fill != 0, kOvalRowFlagsLine,
                [&](const FlatTarget& target, uint8_t* rowFlags) {
                  OvalDrawer drawer(target, rowFlags, cx, cy, radiusX, radiusY, xAdjust != 0,
                                    yAdjust != 0);
                  return drawer.Run(fill != 0);
                });
}
