// The span builders of thick circle and ellipse outlines: per row, the outer
// edge's extent and the inner edge's hole, for the three renderers to fill.
#include <algorithm>
#include <cstdint>

#include "Graphics/DrawState.h"
#include "Graphics/ShapeDraw.h"

namespace {

int FloorHalf(int value) { return value >= 0 ? value / 2 : -((-(value - 1)) / 2); }

// Values beyond the table's 16 bits are held at its limits.
short Clamp16(int64_t value) {
  return static_cast<short>(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX));
}

class SpanTable {
 public:
  SpanTable(short* rows, int top, int bottom) : rows_(rows), top_(top), bottom_(bottom) {}

  // The outer edge passes through column x of row y: the row widens to it.
  void Widen(int64_t y, int64_t x) {
    short* row = Row(y);
    if (row == nullptr) return;
    const short value = Clamp16(x);
    if ((row[kSpanFlags] & 1) == 0 || value < row[kSpanOuterLeft]) row[kSpanOuterLeft] = value;
    if ((row[kSpanFlags] & 2) == 0 || value > row[kSpanOuterRight]) row[kSpanOuterRight] = value;
    row[kSpanFlags] = static_cast<short>(row[kSpanFlags] | 3);
  }

  // The inner edge's left side passes through column x: the hole narrows.
  void NarrowLeft(int64_t y, int64_t x) {
    short* row = Row(y);
    if (row == nullptr) return;
    const short value = Clamp16(x);
    if ((row[kSpanFlags] & 4) == 0 || value > row[kSpanInnerLeft]) row[kSpanInnerLeft] = value;
    row[kSpanFlags] = static_cast<short>(row[kSpanFlags] | 4);
  }

  void NarrowRight(int64_t y, int64_t x) {
    short* row = Row(y);
    if (row == nullptr) return;
    const short value = Clamp16(x);
    if ((row[kSpanFlags] & 8) == 0 || value < row[kSpanInnerRight]) row[kSpanInnerRight] = value;
    row[kSpanFlags] = static_cast<short>(row[kSpanFlags] | 8);
  }

  // A half-width w of the edge on row y, about column cx.
  void Record(bool outer, int64_t y, int64_t cx, int64_t w) {
    if (outer) {
      Widen(y, cx - w);
      Widen(y, cx + w);
    } else {
      NarrowLeft(y, cx - w);
      NarrowRight(y, cx + w);
    }
  }

 private:
  short* Row(int64_t y) {
    if (y < top_ || y >= bottom_) return nullptr;
    return rows_ + y * kSpanRowShorts;
  }

  short* rows_;
  int top_;
  int bottom_;
};

// The midpoint circle of radius r about (cx, cy), each point given to the
// table as part of the outer edge or of the inner one.
void TraceCircle(SpanTable& table, bool outer, int64_t cx, int64_t cy, int64_t r) {
  auto point = [&](int64_t x, int64_t y, bool left) {
    if (outer) {
      table.Widen(y, x);
    } else if (left) {
      table.NarrowLeft(y, x);
    } else {
      table.NarrowRight(y, x);
    }
  };
  point(cx - r, cy, true);
  point(cx + r, cy, false);
  point(cx, cy - r, true);
  point(cx, cy - r, false);
  point(cx, cy + r, true);
  point(cx, cy + r, false);
  int64_t y = r;
  int64_t d = 3 - 2 * r;
  if (d < 0) {
    d += 6;
  } else {
    d += 10 - 4 * r;
    --y;
  }
  for (int64_t x = 1; y >= x; ++x) {
    point(cx - x, cy - y, true);
    point(cx + x, cy - y, false);
    point(cx - x, cy + y, true);
    point(cx + x, cy + y, false);
    point(cx - y, cy - x, true);
    point(cx + y, cy - x, false);
    point(cx - y, cy + x, true);
    point(cx + y, cy + x, false);
    if (d < 0) {
      d += 4 * x + 6;
    } else {
      d += 4 * (x - y) + 10;
      --y;
    }
  }
}

// An ellipse edge wider than tall: the half-width x runs down from R while the
// row offset climbs through a remainder counter of period P.
void TraceWide(SpanTable& table, bool outer, int64_t cx, int64_t cy, int64_t R, int64_t r) {
  const int64_t P = R * R / r;
  table.Record(outer, cy, cx, R);
  const int64_t s = r >= P ? 1 : 0;
  int64_t rem = s != 0 ? r - P : r;
  int64_t x = R == 1 ? 0 : R;
  int64_t y = s;
  bool record = s != 0;
  int64_t d1 = 3 - 2 * R + 4 * s + 2;
  int64_t d2 = 3 - 4 * R + 4 * s;
  int64_t B = 4 * x;
  while (x > 0) {
    if (record) {
      table.Record(outer, cy + y, cx, x);
      table.Record(outer, cy - y, cx, x);
    }
    const bool stepped = r + rem >= P;
    int64_t nextRem = stepped ? r + rem - P : r + rem;
    int64_t nextY = y + (stepped ? 1 : 0);
    if (d1 < 0) {
      d2 += 4 * nextY;
      d1 += 4 * nextY + 2;
      record = stepped;
    } else {
      --x;
      if (d2 < 0) {
        d2 += 4 * (nextY - x) + 2;
        d1 += 4 * (nextY - x) + 2;
        B -= 4;
        record = outer ? stepped : true;
      } else {
        nextRem = rem;
        nextY = y;
        d2 += 6 - B;
        B -= 4;
        d1 -= B;
        record = !outer;
      }
    }
    rem = nextRem;
    y = nextY;
  }
  table.Record(outer, cy - y, cx, 0);
  table.Record(outer, cy + y, cx, 0);
}

// An ellipse edge taller than wide: the row offset y runs down from R while
// the half-width climbs through the remainder counter.
void TraceTall(SpanTable& table, bool outer, int64_t cx, int64_t cy, int64_t R, int64_t r) {
  const int64_t P = R * R / r;
  const int64_t s = r >= P ? 1 : 0;
  int64_t rem = s != 0 ? r - P : r;
  int64_t y = R;
  int64_t x = s;
  int64_t d1 = 3 - 2 * R + 4 * s + 2;
  int64_t d2 = 3 - 4 * R + 4 * s;
  int64_t B = 4 * y;
  while (y >= 0) {
    const bool stepped = r + rem >= P;
    int64_t nextRem = stepped ? r + rem - P : r + rem;
    int64_t nextX = x + (stepped ? 1 : 0);
    if (d1 < 0) {
      d1 += 4 * nextX + 2;
      d2 += 4 * nextX;
    } else {
      table.Record(outer, cy - y, cx, x);
      table.Record(outer, cy + y, cx, x);
      --y;
      if (d2 < 0) {
        d2 += 4 * (nextX - y) + 2;
        d1 += 4 * (nextX - y) + 2;
        B -= 4;
      } else {
        nextX = x;
        nextRem = rem;
        d2 += 6 - B;
        B -= 4;
        d1 -= B;
      }
    }
    x = nextX;
    rem = nextRem;
  }
}

void TraceEllipse(SpanTable& table, bool outer, int64_t cx, int64_t cy, int64_t rx, int64_t ry) {
  if (rx >= ry) {
    TraceWide(table, outer, cx, cy, rx, ry);
  } else {
    TraceTall(table, outer, cx, cy, ry, rx);
  }
}

void AreaRows(int* top, int* bottom) {
  *top = GraphicsDrawState.drawArea[1];
  *bottom = GraphicsDrawState.drawArea[3];
}

}  // namespace

int Graphics_Draw_BuildCircleSpansInRows(int cx, int cy, int radius, int thickness, short* rows,
                                         int areaTop, int areaBottom) {
  const int half = FloorHalf(thickness);
  const int64_t outer = int64_t{radius} + half;
  const int64_t inner = int64_t{radius} - half + ((thickness & 1) == 0 ? 1 : 0);
  SpanTable table(rows, areaTop, areaBottom);
  TraceCircle(table, true, cx, cy, outer);
  TraceCircle(table, false, cx, cy, inner);
  return 0;
}

int Graphics_Draw_BuildEllipseSpansInRows(int cx, int cy, int rx, int ry, int thickness,
                                          short* rows, int areaTop, int areaBottom) {
  const int64_t h = FloorHalf(thickness);
  const int64_t e = (thickness & 1) == 0 ? 1 : 0;
  const int64_t outerX = rx + h;
  const int64_t outerY = ry + h;
  const int64_t innerX = rx - h + e;
  const int64_t innerY = ry - h + e;
  if (outerX <= 0 || outerY <= 0 || innerX <= 0 || innerY <= 0) return -1;
  SpanTable table(rows, areaTop, areaBottom);
  TraceEllipse(table, true, cx, cy, outerX, outerY);
  TraceEllipse(table, false, cx, cy, innerX, innerY);
  return 0;
}

int Graphics_Draw_BuildCircleThicknessSpans(int cx, int cy, int radius, int thickness,
                                            short* rows) {
  int top = 0;
  int bottom = 0;
  AreaRows(&top, &bottom);
  return Graphics_Draw_BuildCircleSpansInRows(cx, cy, radius, thickness, rows, top, bottom);
}

int Graphics_Draw_BuildEllipseThicknessSpans(int cx, int cy, int rx, int ry, int thickness,
                                             short* rows) {
  int top = 0;
  int bottom = 0;
  AreaRows(&top, &bottom);
  return Graphics_Draw_BuildEllipseSpansInRows(cx, cy, rx, ry, thickness, rows, top, bottom);
}
