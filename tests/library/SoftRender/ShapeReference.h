// Step-by-step circle and oval walks for the shape tests, taken literally:
// every step of the walk, no passing of steps, counting how often each pixel
// of the draw area is updated. The drawn shapes must match them pixel for
// pixel, including pixels updated more than once.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace shape_reference {

struct Area {
  int64_t left, top, right, bottom;
};

// Updates per pixel of an image of the given size; only pixels inside the
// area are ever counted.
class Visits {
 public:
  Visits(int width, int height, const Area& area)
      : width_(width),
        area_(area),
        counts_(static_cast<size_t>(width) * height, 0),
        rowTaken_(static_cast<size_t>(area.bottom > 0 ? area.bottom : 0), false) {}

  int At(int x, int y) const { return counts_[static_cast<size_t>(y) * width_ + x]; }

  void Point(int64_t x, int64_t y) {
    if (x >= area_.left && x < area_.right && y >= area_.top && y < area_.bottom) {
      ++counts_[static_cast<size_t>(y) * width_ + x];
    }
  }

  void Run(int64_t y, int64_t xl, int64_t xr) {
    for (int64_t x = xl < area_.left ? area_.left : xl; x <= xr && x < area_.right; ++x)
      Point(x, y);
  }

  // The circle's span: skipped outside the area, when empty or when its row
  // was drawn; only a drawn span takes its row.
  void CircleSpan(int64_t y, int64_t xl, int64_t xr) {
    if (y < area_.top || y >= area_.bottom || xr < area_.left || xl > area_.right - 1 || xr < xl) {
      return;
    }
    if (rowTaken_[y]) return;
    rowTaken_[y] = true;
    Run(y, xl, xr);
  }

  // The oval's span: an empty span inside the columns still takes its row.
  void OvalSpan(int64_t y, int64_t xl, int64_t xr) {
    if (y < area_.top || y >= area_.bottom || rowTaken_[y]) return;
    if (xr < area_.left || xl > area_.right - 1) return;
    rowTaken_[y] = true;
    Run(y, xl, xr);
  }

 private:
  int width_;
  Area area_;
  std::vector<int> counts_;
  std::vector<bool> rowTaken_;
};

inline void Circle(Visits& out, int64_t cx, int64_t cy, int64_t r, bool fill, int64_t ax,
                   int64_t ay) {
  if (r < 0) return;
  int64_t d = 3 - 2 * r, y = r, x = 0;
  const auto step = [&] {
    if (d >= 0) {
      --y;
      d -= 4 * y;
    }
    ++x;
    d += 4 * x + 2;
  };
  if (fill) {
    if (ay == 0) out.CircleSpan(cy, cx - r, cx + r - ax);
    if (d >= 0) {
      out.CircleSpan(cy + y - ay, cx, cx - ax);
      out.CircleSpan(cy - y, cx, cx - ax);
    }
  } else {
    if (ay == 0) {
      out.Point(cx - r, cy);
      out.Point(cx + r - ax, cy);
    }
    if (ax == 0) {
      out.Point(cx, cy + r - ay);
      out.Point(cx, cy - r);
    }
  }
  step();
  if (y < 1) return;
  while (y >= x) {
    if (fill) {
      out.CircleSpan(cy + x - ay, cx - y, cx + y - ax);
      out.CircleSpan(cy - x, cx - y, cx + y - ax);
      if (d >= 0) {
        out.CircleSpan(cy + y - ay, cx - x, cx + x - ax);
        out.CircleSpan(cy - y, cx - x, cx + x - ax);
      }
    } else {
      out.Point(cx - y, cy + x - ay);
      out.Point(cx + y - ax, cy + x - ay);
      out.Point(cx - y, cy - x);
      out.Point(cx + y - ax, cy - x);
      out.Point(cx - x, cy + y - ay);
      out.Point(cx + x - ax, cy + y - ay);
      out.Point(cx - x, cy - y);
      out.Point(cx + x - ax, cy - y);
    }
    step();
  }
}

inline void Oval(Visits& out, int64_t cx, int64_t cy, int64_t rx, int64_t ry, bool fill, int64_t ax,
                 int64_t ay) {
  if (rx == 0 || ry == 0) return;
  rx = std::llabs(rx);
  ry = std::llabs(ry);
  const bool wide = rx >= ry;
  const int64_t a = wide ? rx : ry, b = wide ? ry : rx, k = a * a / b;
  int64_t u = a, v = 0, d = 3 - 2 * a, e = 3 - 4 * a, q = 0;
  bool moved = false, raised = false;
  const auto minor = [&] {
    q += b;
    if (q >= k) {
      q -= k;
      ++v;
      raised = true;
    }
  };
  const auto step = [&] {
    moved = raised = false;
    if (d < 0) {
      minor();
      d += 4 * v + 2;
      e += 4 * v;
    } else {
      --u;
      if (e >= 0) {
        d -= 4 * u;
        e += 2 - 4 * u;
      } else {
        minor();
        d += 4 * (v - u) + 2;
        e += 4 * (v - u) + 2;
      }
      moved = true;
    }
    moved = moved || raised;
  };
  if (fill && wide) {
    if (ay == 0) out.OvalSpan(cy, cx - a, cx + a - ax);
    for (;;) {
      step();
      if (u < 0) return;
      if (raised) {
        out.OvalSpan(cy + v - ay, cx - u, cx + u - ax);
        out.OvalSpan(cy - v, cx - u, cx + u - ax);
      }
    }
  }
  if (fill) {
    for (;;) {
      if (d >= 0) {
        out.OvalSpan(cy - u, cx - v, cx + v - ax);
        out.OvalSpan(cy + u - ay, cx - v, cx + v - ax);
      }
      step();
      if (u < 0) return;
    }
  }
  if (ay == 0) {
    if (wide) {
      out.Point(cx - a, cy);
      out.Point(cx + a - ax, cy);
    } else {
      out.Point(cx, cy - a);
      out.Point(cx, cy + a);
    }
  }
  step();
  while (u > 0) {
    if (moved) {
      if (wide) {
        out.Point(cx - u, cy + v - ay);
        out.Point(cx + u - ax, cy + v - ay);
        out.Point(cx - u, cy - v);
        out.Point(cx + u - ax, cy - v);
      } else {
        out.Point(cx + v - ax, cy - u);
        out.Point(cx + v - ax, cy + u - ay);
        out.Point(cx - v, cy - u);
        out.Point(cx - v, cy + u - ay);
      }
    }
    step();
  }
  if (ax == 0) {
    if (wide) {
      out.Point(cx, cy - v);
      out.Point(cx, cy + v - ay);
    } else {
      out.Point(cx - v, cy);
      out.Point(cx + v, cy);
    }
  }
}

}  // namespace shape_reference
