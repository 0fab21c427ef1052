#include "Graphics/SoftDrawPath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphicsScreen.h"
#include "Graphics/Graphs.h"
#include "Graphics/ShapeDraw.h"
#include "SoftRender/MemImgDraw.h"
#include "SoftRender/MemImgDrawState.h"
#include "SoftRender/MemImgShape.h"
#include "SoftRender/Rotate.h"
#include "SoftRender/Triangle.h"

namespace {

MEMIMG* Dest() { return GraphicsSystem.softwareTarget; }
const MEMIMG* BlendImage() { return GraphicsSystem.blendImage; }

MemImgLineRecord Line(int x1, int y1, int x2, int y2, uint32_t color) {
  return {x1, y1, x2, y2, static_cast<int32_t>(color), gMemImgDrawState.blendParam};
}

using SpanBuilder = int (*)(const int* shape, short* rows, int top, int bottom);

// Grows and clears the span table for the draw area, fills it and draws each
// touched row as one span, or as two around the hole.
int DrawThickSpans(const int* shape, SpanBuilder build, uint32_t color) {
  const int* area = GraphicsDrawState.drawArea;
  if (area[3] <= 0) return 0;
  const unsigned bytes = static_cast<unsigned>(area[3]) * kSpanRowShorts * sizeof(short);
  if (Graphics_EnsureWorkBuffer(1, bytes) != 0) return -1;
  auto* rows = static_cast<short*>(GraphicsSystem.workBuffers[1]);
  std::memset(rows, 0, bytes);
  if (build(shape, rows, area[1], area[3]) != 0) return -1;
  MEMIMG* dest = Dest();
  for (int y = std::max(area[1], 0); y < area[3]; ++y) {
    const short* row = rows + static_cast<ptrdiff_t>(y) * kSpanRowShorts;
    const int flags = row[kSpanFlags];
    if (flags == 0) continue;
    if ((flags & 0xC) != 0 && row[kSpanInnerLeft] < row[kSpanInnerRight]) {
      DrawMemImgLine(dest, row[kSpanOuterLeft], y, row[kSpanInnerLeft] + 1, y, color);
      DrawMemImgLine(dest, row[kSpanInnerRight], y, row[kSpanOuterRight] + 1, y, color);
    } else {
      DrawMemImgLine(dest, row[kSpanOuterLeft], y, row[kSpanOuterRight] + 1, y, color);
    }
  }
  return 0;
}

int BuildCircle(const int* shape, short* rows, int top, int bottom) {
  return Graphics_Draw_BuildCircleSpansInRows(shape[0], shape[1], shape[2], shape[3], rows, top,
                                              bottom);
}

int BuildEllipse(const int* shape, short* rows, int top, int bottom) {
  return Graphics_Draw_BuildEllipseSpansInRows(shape[0], shape[1], shape[2], shape[3], shape[4],
                                               rows, top, bottom);
}

struct PointD {
  double x;
  double y;
};

// A frame can afford to walk about one tile for each pixel it can draw to, a
// few times over: one-pixel tiles over the whole screen or draw target, turned
// any way, walk about twice its pixels (the turned rectangle's bounding
// lattice, the margin and a tile more on each side). The pixels are the
// screen's or the draw target's, whichever has more, so that a draw target
// larger than the screen is tiled whole. A walk beyond four times those pixels
// has tiles far below a pixel over much of it, more quads than a frame can
// draw (a scale of 0.001 over the screen asks for billions): it is refused and
// draws nothing, as a scale of 0 or less does. The budget does not shrink with
// the rectangle, so a small rectangle of tiny tiles still draws.
constexpr double kWalkPerPixel = 4.0;

double PixelsOf(int width, int height) {
  return static_cast<double>(std::max(width, 0)) * static_cast<double>(std::max(height, 0));
}

bool WalkIsAffordable(const TileLattice& t) {
  if (t.rowLast < t.rowFirst || t.colLast < t.colFirst) return true;
  // Before a screen is set, the 640 x 480 one that starts stands for it.
  const GraphicsScreenState& screen = GraphicsScreen;
  const double screenPixels = PixelsOf(screen.width > 0 ? screen.width : 640,
                                       screen.height > 0 ? screen.height : 480);
  const DrawState& draw = GraphicsDrawState;
  const double pixels = std::max(screenPixels, PixelsOf(draw.targetWidth, draw.targetHeight));
  const double walk = (static_cast<double>(t.rowLast - t.rowFirst) + 1.0) *
                      (static_cast<double>(t.colLast - t.colFirst) + 1.0);
  return walk <= kWalkPerPixel * pixels;
}

}  // namespace

bool Graphics_Draw_PlanTileLattice(int x1, int y1, int x2, int y2, int originX, int originY,
                                   double scale, double angle, int w, int h, bool mixedSteps,
                                   TileLattice* lattice) {
  const auto s = static_cast<float>(scale);
  if (!(s > 0.0f) || !std::isfinite(s) || !std::isfinite(angle) || w <= 0 || h <= 0) return false;
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  const int ox = originX % w;
  const int oy = originY % h;
  const auto a = static_cast<float>(angle);
  float sine = 0.0f;
  float cosine = 0.0f;
  SinCosFloat(a, &sine, &cosine);
  *lattice = TileLattice{};
  lattice->x1 = x1;
  lattice->y1 = y1;
  lattice->x2 = x2;
  lattice->y2 = y2;
  lattice->angle = a;
  lattice->colX = w * cosine * s;
  lattice->colY = (mixedSteps ? h : w) * sine * s;
  // The row step is the column step turned a quarter: (-sin, cos) exactly,
  // so that an unturned lattice keeps its rows aligned (the float sine of
  // a + pi / 2 would move every row after the first by a hair, and the
  // truncation by a whole pixel).
  lattice->rowX = -(mixedSteps ? w : h) * sine * s;
  lattice->rowY = h * cosine * s;

  const double dx = static_cast<double>(x2) - x1;
  const double dy = static_cast<double>(y2) - y1;
  // Counted in 64 bits: a small scale asks for very many tiles.
  const double countD =
      std::sqrt(dx * dx + dy * dy) / (std::min(w, h) * static_cast<double>(s)) + 2.0;
  if (!(countD < 3.0e9)) return false;
  int64_t n = static_cast<int64_t>(countD);
  if ((n & 1) == 0) ++n;
  const double cx = (static_cast<double>(-ox) - static_cast<double>((w * n) / 2)) * s;
  const double cy = (static_cast<double>(-oy) - static_cast<double>((h * n) / 2)) * s;
  lattice->startX = x1 + dx * 0.5 + cx * cosine - cy * sine;
  lattice->startY = y1 + dy * 0.5 + cy * cosine + cx * sine;
  lattice->count = n;
  lattice->rowLast = lattice->colLast = n - 1;
  const double colStepX = lattice->colX;
  const double colStepY = lattice->colY;
  const double rowStepX = lattice->rowX;
  const double rowStepY = lattice->rowY;

  // Only the rectangle's part on the draw target is drawn (the draw area
  // the tiled draw sets is clipped to it): a rectangle far larger than the
  // target walks no more tiles than the target shows.
  int left = x1;
  int top = y1;
  int right = x2;
  int bottom = y2;
  const DrawState& draw = GraphicsDrawState;
  if (draw.targetWidth > 0 && draw.targetHeight > 0) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, draw.targetWidth);
    bottom = std::min(bottom, draw.targetHeight);
    if (left >= right || top >= bottom) return false;
  }
  // Tiles wholly outside that part are skipped: the lattice coordinates of
  // its corners, widened by the pixels that truncation and the triangle
  // set-up may add, bound the rows and columns that can touch it.
  const double det = colStepX * rowStepY - colStepY * rowStepX;
  if (det == 0.0 || !std::isfinite(det)) return WalkIsAffordable(*lattice);
  double uMin = 1e300;
  double uMax = -1e300;
  double vMin = 1e300;
  double vMax = -1e300;
  const double corners[4][2] = {{left - 4.0, top - 4.0},
                                {right + 4.0, top - 4.0},
                                {left - 4.0, bottom + 4.0},
                                {right + 4.0, bottom + 4.0}};
  for (const auto& corner : corners) {
    const double px = corner[0] - lattice->startX;
    const double py = corner[1] - lattice->startY;
    const double u = (px * rowStepY - py * rowStepX) / det;
    const double v = (colStepX * py - colStepY * px) / det;
    uMin = std::min(uMin, u);
    uMax = std::max(uMax, u);
    vMin = std::min(vMin, v);
    vMax = std::max(vMax, v);
  }
  auto index = [n](double value) {
    return static_cast<int64_t>(std::clamp(value, -1.0, static_cast<double>(n)));
  };
  lattice->colFirst = std::max<int64_t>(index(std::floor(uMin) - 1.0), 0);
  lattice->colLast = std::min<int64_t>(index(std::ceil(uMax) + 1.0), n - 1);
  lattice->rowFirst = std::max<int64_t>(index(std::floor(vMin) - 1.0), 0);
  lattice->rowLast = std::min<int64_t>(index(std::ceil(vMax) + 1.0), n - 1);
  return WalkIsAffordable(*lattice);
}

int Graphics_Software_DrawImage(int x, int y, GraphRecord* graph, int transparent) {
  DrawMemImgPlain(Dest(), &graph->softImage, x, y, transparent, BlendImage());
  return 0;
}

int Graphics_Software_DrawImageStretched(int x1, int y1, int x2, int y2, GraphRecord* graph,
                                         int transparent) {
  const platform::RECT rect{x1, y1, x2, y2};
  DrawMemImgStretched(Dest(), &graph->softImage, rect, transparent, BlendImage());
  return 0;
}

int Graphics_Software_DrawImageRotated(float x, float y, double scale, double angle,
                                       GraphRecord* graph, int transparent, int flipX, int flipY) {
  const auto fscale = static_cast<float>(scale);
  DrawMemImgRotated(Dest(), &graph->softImage, static_cast<int>(x), static_cast<int>(y),
                    static_cast<float>(angle), fscale, fscale, transparent, flipX, flipY,
                    BlendImage());
  return 0;
}

int Graphics_Software_DrawImageRotatedFast(float x, float y, float scale, float angle,
                                           GraphRecord* graph, int transparent, int flipX,
                                           int flipY) {
  DrawMemImgRotated(Dest(), &graph->softImage, static_cast<int>(x), static_cast<int>(y), angle,
                    scale, scale, transparent, flipX, flipY, BlendImage());
  return 0;
}

int Graphics_Software_DrawImageQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                                    GraphRecord* graph, int transparent) {
  // Without a graph the triangles are filled with colour 0.
  const MEMIMG* source = graph != nullptr ? &graph->softImage : nullptr;
  const int w = graph != nullptr ? graph->width : 0;
  const int h = graph != nullptr ? graph->height : 0;
  const MemImgVertex v[4] = {{x1, y1, 0, 0}, {x2, y2, w, 0}, {x3, y3, 0, h}, {x4, y4, w, h}};
  const MemImgVertex first[3] = {v[0], v[1], v[2]};
  const MemImgVertex second[3] = {v[1], v[2], v[3]};
  DrawMemImgTriangle(Dest(), source, first, transparent, BlendImage(), 0);
  DrawMemImgTriangle(Dest(), source, second, transparent, BlendImage(), 0);
  return 0;
}

int Graphics_Software_DrawImageQuadF(float x1, float y1, float x2, float y2, float x3, float y3,
                                     float x4, float y4, GraphRecord* graph, int transparent) {
  return Graphics_Software_DrawImageQuad(
      TruncateDoubleToInt(x1), TruncateDoubleToInt(y1), TruncateDoubleToInt(x2),
      TruncateDoubleToInt(y2), TruncateDoubleToInt(x3), TruncateDoubleToInt(y3),
      TruncateDoubleToInt(x4), TruncateDoubleToInt(y4), graph, transparent);
}

int Graphics_Software_DrawImageTiled(int x1, int y1, int x2, int y2, int originX, int originY,
                                     double scale, double angle, GraphRecord* graph,
                                     int transparent) {
  TileLattice t{};
  if (!Graphics_Draw_PlanTileLattice(x1, y1, x2, y2, originX, originY, scale, angle, graph->width,
                                     graph->height, false, &t)) {
    return 0;
  }
  int remembered[4] = {};
  std::copy_n(GraphicsDrawState.drawArea, 4, remembered);
  SetDrawClipRect(t.x1, t.y1, t.x2, t.y2);
  for (int64_t row = t.rowFirst; row <= t.rowLast; ++row) {
    for (int64_t col = t.colFirst; col <= t.colLast; ++col) {
      const PointD p{t.startX + row * t.rowX + col * t.colX, t.startY + row * t.rowY + col * t.colY};
      if (t.angle != 0.0f) {
        Graphics_Software_DrawImageQuad(
            TruncateDoubleToInt(p.x), TruncateDoubleToInt(p.y), TruncateDoubleToInt(p.x + t.colX),
            TruncateDoubleToInt(p.y + t.colY), TruncateDoubleToInt(p.x + t.rowX),
            TruncateDoubleToInt(p.y + t.rowY), TruncateDoubleToInt(p.x + t.colX + t.rowX),
            TruncateDoubleToInt(p.y + t.colY + t.rowY), graph, transparent);
      } else {
        const platform::RECT rect{TruncateDoubleToInt(p.x), TruncateDoubleToInt(p.y),
                                  TruncateDoubleToInt(p.x + t.colX),
                                  TruncateDoubleToInt(p.y + t.rowY)};
        DrawMemImgStretched(Dest(), &graph->softImage, rect, transparent, BlendImage());
      }
    }
  }
  SetDrawClipRect(remembered[0], remembered[1], remembered[2], remembered[3]);
  return 0;
}

int Graphics_Software_DrawCircle(int x, int y, int radius, uint32_t color, int fill, int adjustX,
                                 int adjustY) {
  DrawMemImgCircle(Dest(), x, y, radius, color, fill, adjustX, adjustY);
  return 0;
}

int Graphics_Software_DrawCircleThick(int x, int y, int radius, uint32_t color, int thickness) {
  const int shape[4] = {x, y, radius, thickness};
  return DrawThickSpans(shape, &BuildCircle, color);
}

int Graphics_Software_DrawOval(int x, int y, int radiusX, int radiusY, uint32_t color, int fill,
                               int adjustX, int adjustY) {
  DrawMemImgOval(Dest(), x, y, radiusX, radiusY, color, fill, adjustX, adjustY);
  return 0;
}

int Graphics_Software_DrawOvalThick(int x, int y, int radiusX, int radiusY, uint32_t color,
                                    int thickness) {
  const int shape[5] = {x, y, radiusX, radiusY, thickness};
  return DrawThickSpans(shape, &BuildEllipse, color);
}

int Graphics_Software_DrawFilledBox(int x1, int y1, int x2, int y2, uint32_t color) {
  const platform::RECT rect{x1, y1, x2, y2};
  FillMemImgBox(Dest(), &rect, color);
  return 0;
}

int Graphics_Software_DrawLine(int x1, int y1, int x2, int y2, uint32_t color) {
  DrawMemImgLine(Dest(), x1, y1, x2, y2, color);
  return 0;
}

int Graphics_Software_DrawBoxOutline(int x1, int y1, int x2, int y2, uint32_t color) {
  const int r = x2 - 1;
  const int b = y2 - 1;
  const MemImgLineRecord lines[4] = {Line(x1, y1, r, y1, color), Line(r, y1, r, b, color),
                                     Line(r, b, x1, b, color), Line(x1, b, x1, y1, color)};
  DrawMemImgLineList(Dest(), lines, 4);
  return 0;
}

int Graphics_Software_DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t color,
                                   int fill) {
  if (fill != 0) {
    const MemImgVertex v[3] = {{x1, y1, 0, 0}, {x2, y2, 0, 0}, {x3, y3, 0, 0}};
    DrawMemImgTriangle(Dest(), nullptr, v, 0, nullptr, color);
    return 0;
  }
  const MemImgLineRecord lines[3] = {Line(x1, y1, x2, y2, color), Line(x2, y2, x3, y3, color),
                                     Line(x3, y3, x1, y1, color)};
  DrawMemImgLineList(Dest(), lines, 3);
  return 0;
}

int Graphics_Software_DrawQuadShape(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                                    uint32_t color, int fill) {
  if (fill != 0) {
    const MemImgVertex first[3] = {{x1, y1, 0, 0}, {x2, y2, 0, 0}, {x4, y4, 0, 0}};
    const MemImgVertex second[3] = {{x3, y3, 0, 0}, {x4, y4, 0, 0}, {x2, y2, 0, 0}};
    DrawMemImgTriangle(Dest(), nullptr, first, 0, nullptr, color);
    DrawMemImgTriangle(Dest(), nullptr, second, 0, nullptr, color);
    return 0;
  }
  const MemImgLineRecord lines[4] = {Line(x1, y1, x2, y2, color), Line(x2, y2, x3, y3, color),
                                     Line(x3, y3, x4, y4, color), Line(x4, y4, x1, y1, color)};
  DrawMemImgLineList(Dest(), lines, 4);
  return 0;
}
