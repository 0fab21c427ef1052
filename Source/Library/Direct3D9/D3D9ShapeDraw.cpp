// Shapes on the Direct3D 9 backend.
#include "Direct3D9/D3D9ShapeDraw.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "Direct3D9/D3D9Batch.h"
#include "Direct3D9/D3D9Device.h"
#include "Direct3D9/D3D9DrawSetup.h"
#include "Direct3D9/D3D9RenderState.h"
#include "Direct3D9/D3D9Setup.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/GraphicsScreen.h"
#include "Graphics/ShapeDraw.h"
#include "Graphics/VertexRecords.h"
#include "Image/ColorFormat.h"
#include "Log.h"
#include "Model/ModelHooks.h"
#include "SoftRender/ClipRect.h"

using namespace platform;

namespace {

// Vertex format set by the draws that go straight to the device instead of through the batch.
constexpr uint32_t kUntexturedFvf = 0x44;
// An even chunk size means a line list's vertex pairs are never split across two draws.
constexpr int kChunkVertices = 2000;
// The size work buffer 0 must have before a Chunks object writes into it.
constexpr unsigned kChunkBytes = kChunkVertices * sizeof(VERTEX_NOTEX_2D);

// Direct device draws first flush the queued batch and any pending model draw, so earlier draws
// still come out first.
void FlushPending() {
  Graphics_Hardware_FlushVertexBatch(0);
  MDL_FlushPendingDraw();
}

// Scene open, no texture, the untextured set-up.
void PrepareUntextured() {
  // After a scene is opened here the recorded setup flags are cleared, so the setup below cannot
  // be matched against state from before the scene.
  if (D3D9Globals.sceneOpen == 0) {
    Graphics_D3D9_BeginSceneIfNeeded();
    D3D9DrawSettings2D.lastSetupFlags = 0;
  }
  // The texture is unbound only when one is bound.
  if (D3D9DrawSettings2D.texture != nullptr) Graphics_D3D9_DrawState_BindTexture(nullptr);
  Graphics_D3D9_SetupDrawStateIfNeeded(D3D9SetupFlag::kVertexColor);
}

VERTEX_NOTEX_2D Vertex(float x, float y, uint32_t color) {
  // Each vertex takes the current 2D depth and an rhw of 1.
  return VERTEX_NOTEX_2D{x, y, GraphicsDrawState.z2D, 1.0f, color};
}
float F(int value) { return static_cast<float>(value); }

// The batch's room for the vertices, written as they are.
int AppendToBatch(D3DPRIMITIVETYPE type, const VERTEX_NOTEX_2D* vertices, int count) {
  // Another texture mode would need another vertex layout.
  if (D3D9Batch.textureMode != 0) return 0;
  // A null reservation writes nothing. Either way the result is 0.
  void* at = Graphics_D3D9_VertexBatch_Reserve(count, type);
  if (at != nullptr) std::memcpy(at, vertices, static_cast<size_t>(count) * sizeof *vertices);
  return 0;
}

// Two triangles over [x1, x2) x [y1, y2).
void BoxVertices(int x1, int y1, int x2, int y2, uint32_t color, VERTEX_NOTEX_2D out[6]) {
  // Triangles (x1,y1),(x2,y1),(x1,y2) and (x2,y2),(x1,y2),(x2,y1). For example, box 0,0,2,1 covers
  // pixels 0 and 1 of row 0.
  out[0] = Vertex(F(x1), F(y1), color);
  out[1] = Vertex(F(x2), F(y1), color);
  out[2] = Vertex(F(x1), F(y2), color);
  out[3] = Vertex(F(x2), F(y2), color);
  out[4] = Vertex(F(x1), F(y2), color);
  out[5] = Vertex(F(x2), F(y1), color);
}

struct Area {
  int left, top, right, bottom;
};
Area DrawArea() {
  // The four ints are read as left, top, right, bottom. Right and bottom are exclusive, as
  // PointSink's test shows.
  const int* area = GraphicsDrawState.drawArea;
  return {area[0], area[1], area[2], area[3]};
}

// Vertices gathered in work buffer 0 and drawn 2000 at a time.
class Chunks {
 public:
  // Work buffer 0 is used without a size check, so PrepareRound must already have ensured
  // kChunkBytes.
  explicit Chunks(D3DPRIMITIVETYPE type)
      : type_(type), vertices_(static_cast<VERTEX_NOTEX_2D*>(GraphicsSystem.workBuffers[0])) {}
  void Add(float x, float y, uint32_t color) {
    vertices_[count_++] = Vertex(x, y, color);
    // The chunk is drawn as soon as it is full, so vertices_ never holds more than kChunkVertices.
    if (count_ == kChunkVertices) Draw();
  }
  void Finish() {
    if (count_ > 0) Draw();
  }

 private:
  void Draw() {
    D3D9Dev_DrawPrimitiveUP(type_, Graphics_D3D9_PrimitiveCount(type_, count_), vertices_,
                            sizeof(VERTEX_NOTEX_2D));
    // One draw call is counted per chunk.
    GraphicsDrawState.drawCallCount += 1;
    count_ = 0;
  }
  D3DPRIMITIVETYPE type_;
  VERTEX_NOTEX_2D* vertices_;
  int count_ = 0;
};

// Outline points, each kept only inside the draw area.
class PointSink {
 public:
  explicit PointSink(uint32_t color) : out_(D3DPT_POINTLIST), color_(color), area_(DrawArea()) {}
  void Plot(int x, int y) {
    // Only pixels inside [left, right) by [top, bottom) are kept.
    if (x < area_.left || x >= area_.right || y < area_.top || y >= area_.bottom) return;
    out_.Add(F(x), F(y), color_);
  }
  void Finish() { out_.Finish(); }

 private:
  Chunks out_;
  uint32_t color_;
  Area area_;
};

// Filled rows: the first span of a row is drawn and marks it in work buffer
// 1, so a translucent shape never covers a row twice.
class SpanSink {
 public:
  explicit SpanSink(uint32_t color) : out_(D3DPT_LINELIST), color_(color), area_(DrawArea()) {
    // One flag byte per row from 0 up to bottom, indexed directly by row. At least one byte is
    // requested even when bottom is 0 or less.
    const int rows = std::max(area_.bottom, 0);
    // If the buffer cannot be had, drawn_ stays null and Ready() is false. Span must not be called
    // then.
    if (Graphics_EnsureWorkBuffer(1, static_cast<unsigned>(std::max(rows, 1))) != 0) return;
    drawn_ = static_cast<uint8_t*>(GraphicsSystem.workBuffers[1]);
    std::memset(drawn_, 0, static_cast<size_t>(rows));
  }
  bool Ready() const { return drawn_ != nullptr; }
  void Span(int a, int b, int row) {
    // Spans wholly left or right of the area, rows outside it, negative rows (which would index
    // before drawn_), and rows already drawn are all dropped.
    if (b < area_.left || a >= area_.right || row < area_.top || row >= area_.bottom || row < 0 ||
        drawn_[row] != 0)
      return;
    drawn_[row] = 1;
    const float y = F(row);
    // The right end is b + 1 because a line of the list stops before its last pixel. For a = 3 and
    // b = 5, the line from 3 to 6 lights 3, 4 and 5.
    out_.Add(F(std::max(a, area_.left)) + PixelCentreOffset.x, y, color_);
    out_.Add(F(std::min(b, area_.right - 1) + 1) + PixelCentreOffset.y, y, color_);
  }
  void Finish() { out_.Finish(); }

 private:
  Chunks out_;
  uint32_t color_;
  Area area_;
  uint8_t* drawn_ = nullptr;
};

// What circles, ellipses and thick outlines do first. False without a
// device or work buffer 0.
bool PrepareRound() {
  // Pending draws are flushed before any check, so a failed call still flushes.
  FlushPending();
  if (D3D9_HasDevice() == 0 || Graphics_EnsureWorkBuffer(0, kChunkBytes) != 0) return false;
  PrepareUntextured();
  // These shapes go straight to the device, so the vertex format is set here and not left to the
  // batch.
  Graphics_D3D9_RenderState_SetVertexFVF(kUntexturedFvf);
  return true;
}

// The midpoint circle: the points before the loop, then eight per step.
void CircleOutline(int cx, int cy, int r, int rightAdj, int bottomAdj, PointSink& sink) {
  // With bottomAdj the lower half moves up one row, so its first row is cy itself and the two axis
  // points at cy would be plotted twice. The circle then spans rows cy - r to cy + r - 1, an even
  // 2r rows. rightAdj does the same for the columns.
  if (bottomAdj == 0) {
    sink.Plot(cx - r, cy);
    sink.Plot(cx + r - rightAdj, cy);
  }
  if (rightAdj == 0) {
    sink.Plot(cx, cy + r - bottomAdj);
    sink.Plot(cx, cy - r);
  }
  int y = r;
  // For r = 1, d starts at 1, so y drops to 0 and the loop never runs: only the four axis points
  // are drawn.
  int d = 3 - 2 * r;
  if (d >= 0) {
    --y;
    d -= 4 * y;
  }
  d += 6;
  // One octant is walked from the axis until i passes y, and each step is mirrored into eight
  // points.
  for (int i = 1; i <= y; ++i) {
    sink.Plot(cx - y, cy - bottomAdj + i);
    sink.Plot(cx + y - rightAdj, cy - bottomAdj + i);
    sink.Plot(cx - rightAdj + i, cy + y - bottomAdj);
    sink.Plot(cx - i, cy + y - bottomAdj);
    sink.Plot(cx + y - rightAdj, cy - i);
    sink.Plot(cx - y, cy - i);
    sink.Plot(cx - rightAdj + i, cy - y);
    sink.Plot(cx - i, cy - y);
    if (d >= 0) {
      --y;
      d -= 4 * y;
    }
    d += 4 * i + 6;
  }
}

void CircleFilled(int cx, int cy, int r, int rightAdj, int bottomAdj, SpanSink& sink) {
  // The first span a row receives is the one kept, so the order matters. With bottomAdj 0, row cy
  // gets the full width 2r + 1 first.
  if (bottomAdj == 0) sink.Span(cx - r, cx + r - rightAdj, cy);
  int y = r;
  int d = 3 - 2 * r;
  // For radius 0 or 1 the top and bottom rows are a single pixel at cx.
  if (d >= 0) {
    sink.Span(cx, cx - rightAdj, cy + r - bottomAdj);
    sink.Span(cx, cx - rightAdj, cy - r);
    --y;
    d -= 4 * y;
  }
  d += 6;
  for (int i = 1; i <= y; ++i) {
    sink.Span(cx - y, cx + y - rightAdj, cy - bottomAdj + i);
    sink.Span(cx - y, cx + y - rightAdj, cy - i);
    // When y is about to drop, row y is finished and i is its half-width, so the rows near the top
    // and bottom are drawn here.
    if (d >= 0) {
      sink.Span(cx - i, cx - rightAdj + i, cy + y - bottomAdj);
      sink.Span(cx - i, cx - rightAdj + i, cy - y);
      --y;
      d -= 4 * y;
    }
    d += 4 * i + 6;
  }
}

// The ellipse walk along the larger radius M (major coordinate y counting
// down) with the minor coordinate n advanced by an accumulator.
class OvalWalk {
 public:
  // minor must not be 0 because of the division. Callers pass major >= minor, so t_ is at least
  // major. For 10 and 5, t_ is 20, so n grows about once every four Advance calls: minor/t_ =
  // 5/20.
  OvalWalk(int major, int minor)
      : y(major), m_(minor), t_(static_cast<long long>(major) * major / minor) {
    // s is 1 only when t_ <= minor, which for major >= minor means a circle. For 5 and 5, t_ is 5
    // and n starts at 1.
    const int s = t_ <= m_ ? 1 : 0;  // the minor coordinate starts at 1
    acc_ = m_ - s * t_;
    n = s;
    // For a major radius of 0 or 1, y is set to 0 and the outline loops do not run at all.
    if (3 - 2 * major < 0) {
      d = 5 - 2 * major + 4 * s;
      e_ = 3 - 4 * major + 4 * s;
      changed = s != 0;
      advanced = s != 0;
    } else {
      y = 0;
      d = 3 + 4 * s;
      e_ = 1 + 4 * s;
      changed = true;
      advanced = true;
    }
  }

  void Step() {
    int q = 4 * y;  // four times the major coordinate
    changed = false;
    advanced = false;
    // While d is negative, y stays and only n may advance. Otherwise y steps down, and n also
    // advances when e_ is negative.
    if (d < 0) {
      Advance();
      d += 4 * n + 2;
      e_ += 4 * n;
      return;
    }
    --y;
    q -= 4;
    changed = true;
    if (e_ < 0) {
      Advance();
      d += 4 * (n - y) + 2;
      e_ += 2 + 4 * (n - y);
    } else {
      d -= q;
      e_ += 2 - q;
    }
  }

  int y;  // major coordinate
  int n = 0;  // minor coordinate
  int d = 0;
  bool changed = false;  // the last step moved a coordinate
  bool advanced = false;  // ... the minor one

 private:
  void Advance() {
    // The accumulator adds minor each call and moves n one step each time it reaches t_, which
    // scales the major walk down to the minor axis.
    acc_ += m_;
    if (acc_ < t_) return;
    ++n;
    acc_ -= t_;
    changed = true;
    advanced = true;
  }

  long long m_;
  long long t_;
  long long acc_ = 0;
  int e_ = 0;
};

void OvalOutline(int cx, int cy, int rx, int ry, int rightAdj, int bottomAdj, PointSink& sink) {
  // A tall ellipse walks along y with n as its half-width. A wide one walks along x with n as its
  // row offset.
  if (rx < ry) {
    OvalWalk walk(ry, rx);
    if (bottomAdj == 0) {
      sink.Plot(cx, cy - ry);
      sink.Plot(cx, cy + ry);
    }
    while (walk.y > 0) {
      // Points are plotted only when a coordinate has moved, so a repeated position is not drawn
      // twice.
      if (walk.changed) {
        sink.Plot(cx + walk.n - rightAdj, cy - walk.y);
        sink.Plot(cx + walk.n - rightAdj, cy + walk.y - bottomAdj);
        sink.Plot(cx - walk.n, cy - walk.y);
        sink.Plot(cx - walk.n, cy + walk.y - bottomAdj);
      }
      walk.Step();
    }
    if (rightAdj == 0) {
      sink.Plot(cx - walk.n, cy);
      sink.Plot(cx + walk.n, cy);
    }
    return;
  }
  OvalWalk walk(rx, ry);
  if (bottomAdj == 0) {
    sink.Plot(cx - rx, cy);
    sink.Plot(cx + rx - rightAdj, cy);
  }
  while (walk.y > 0) {
    if (walk.changed) {
      sink.Plot(cx - walk.y, cy + walk.n - bottomAdj);
      sink.Plot(cx + walk.y - rightAdj, cy + walk.n - bottomAdj);
      sink.Plot(cx - walk.y, cy - walk.n);
      sink.Plot(cx + walk.y - rightAdj, cy - walk.n);
    }
    walk.Step();
  }
  if (rightAdj == 0) {
    sink.Plot(cx, cy - walk.n);
    sink.Plot(cx, cy + walk.n - bottomAdj);
  }
}

void OvalFilled(int cx, int cy, int rx, int ry, int rightAdj, int bottomAdj, SpanSink& sink) {
  if (rx < ry) {
    OvalWalk walk(ry, rx);
    while (walk.y >= 0) {
      // Step lowers y when d >= 0, so the row is drawn just before it is left, with its last and
      // widest n.
      if (walk.d >= 0) {
        sink.Span(cx - walk.n, cx + walk.n - rightAdj, cy - walk.y);
        sink.Span(cx - walk.n, cx + walk.n - rightAdj, cy + walk.y - bottomAdj);
      }
      walk.Step();
    }
    return;
  }
  OvalWalk walk(rx, ry);
  if (bottomAdj == 0) sink.Span(cx - rx, cx + rx - rightAdj, cy);
  while (walk.y >= 0) {
    // Rows change only when n advances, and y only shrinks, so the first span of each row is its
    // widest, which is the one SpanSink keeps.
    if (walk.advanced) {
      sink.Span(cx - walk.y, cx + walk.y - rightAdj, cy + walk.n - bottomAdj);
      sink.Span(cx - walk.y, cx + walk.y - rightAdj, cy - walk.n);
    }
    walk.Step();
  }
  sink.Span(cx - walk.y, cx + walk.y - rightAdj, cy - walk.n);
}

// A circle or ellipse: its outline as points, or its filled rows as spans.
template <typename Outline, typename Filled>
int DrawRound(uint32_t colorCode, int fill, Outline outline, Filled filled) {
  // PrepareRound's failure and a missing row buffer both give -1.
  if (!PrepareRound()) return -1;
  const uint32_t color = Graphics_D3D9_ShapeColor(colorCode);
  if (fill == 0) {
    PointSink sink(color);
    outline(sink);
    sink.Finish();
    return 0;
  }
  SpanSink sink(color);
  if (!sink.Ready()) {
    LogAddUtf16(u"メモリの確保に失敗しました in G_D3D_DrawCircle\n");
    return -1;
  }
  filled(sink);
  sink.Finish();
  return 0;
}

// Each row of a thick outline's span table as one span, or two around the
// hole; span ends without the pixel-centre offset.
template <typename Build>
int DrawThickRows(uint32_t colorCode, Build build) {
  if (!PrepareRound()) return -1;
  const Area area = DrawArea();
  // An area with no rows draws nothing but still returns 0.
  if (area.bottom <= 0) return 0;
  // The table has kSpanRowShorts shorts for each row from 0 to bottom - 1. It is zeroed so that
  // rows the builder leaves alone have flags 0 and are skipped.
  const unsigned bytes = static_cast<unsigned>(area.bottom) * kSpanRowShorts * sizeof(short);
  if (Graphics_EnsureWorkBuffer(1, bytes) != 0) return -1;
  auto* rows = static_cast<short*>(GraphicsSystem.workBuffers[1]);
  std::memset(rows, 0, bytes);
  if (build(rows) < 0) return -1;
  const uint32_t color = Graphics_D3D9_ShapeColor(colorCode);
  Chunks out(D3DPT_LINELIST);
  const auto span = [&](int a, int b, int row) {
    a = std::max(a, area.left);
    b = std::min(b, area.right - 1);
    // Ends are inclusive pixels. The line runs from a to b + 1, and an empty span after clipping
    // adds nothing.
    if (a > b) return;
    out.Add(F(a), F(row), color);
    out.Add(F(b + 1), F(row), color);
  };
  // The table starts at row 0, so rows above 0 are skipped.
  for (int y = std::max(area.top, 0); y < area.bottom; ++y) {
    const short* row = rows + static_cast<ptrdiff_t>(y) * kSpanRowShorts;
    const int flags = row[kSpanFlags];
    if (flags == 0) continue;
    // Rows whose flags have neither bit of 0xC set, or whose inner span is empty, are drawn as one
    // span from outer left to outer right.
    if ((flags & 0xC) == 0 || row[kSpanInnerRight] <= row[kSpanInnerLeft]) {
      span(row[kSpanOuterLeft], row[kSpanOuterRight], y);
    } else {
      span(row[kSpanOuterLeft], row[kSpanInnerLeft], y);
      span(row[kSpanInnerRight], row[kSpanOuterRight], y);
    }
  }
  out.Finish();
  return 0;
}

// Any non-zero adjust value counts as 1.
int Flag(int value) { return value != 0 ? 1 : 0; }

}  // namespace

uint32_t Graphics_D3D9_ShapeColor(uint32_t colorCode) {
  int red = 0;
  int green = 0;
  int blue = 0;
  SplitColorCode(colorCode, &red, &green, &blue);
  const uint32_t draw = D3D9Batch.drawColor;
  const auto channel = [&](int shift, int value) {
    // Each channel is the draw colour's byte times the code's value over 255. With draw 0x80 and
    // red 128, red is 0x80*128/255 = 0x40.
    return static_cast<uint32_t>(static_cast<int>(draw >> shift & 0xFF) * value / 255) << shift;
  };
  return (draw & 0xFF000000u) | channel(16, red) | channel(8, green) | channel(0, blue);
}

int Graphics_D3D9_DrawFilledBox(int x1, int y1, int x2, int y2, uint32_t color) {
  if (D3D9_HasDevice() == 0) return -1;
  // The corners are ordered first, so (10,10)-(5,5) covers pixels 5 to 9 each way.
  RECT rect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
  const Area area = DrawArea();
  ClipRectInPlace(rect, RECT{area.left, area.top, area.right, area.bottom});
  if (rect.left >= rect.right || rect.top >= rect.bottom) return 0;
  PrepareUntextured();
  VERTEX_NOTEX_2D vertices[6];
  BoxVertices(rect.left, rect.top, rect.right, rect.bottom, Graphics_D3D9_ShapeColor(color),
              vertices);
  return AppendToBatch(D3DPT_TRIANGLELIST, vertices, 6);
}

int Graphics_D3D9_DrawBoxOutline(int x1, int y1, int x2, int y2, uint32_t color) {
  if (D3D9_HasDevice() == 0) return -1;
  PrepareUntextured();
  if (x1 > x2 || y1 > y2) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  const uint32_t packed = Graphics_D3D9_ShapeColor(color);
  VERTEX_NOTEX_2D vertices[24];
  // For box 0,0,4,3 the strips are: row 0 across x 0..3, column 3 over rows 1..2, column 0 over
  // rows 1..2, and row 2 across x 1..2. Each pixel is covered once.
  BoxVertices(x1, y1, x2, y1 + 1, packed, vertices);
  BoxVertices(x2 - 1, y1 + 1, x2, y2, packed, vertices + 6);
  BoxVertices(x1, y1 + 1, x1 + 1, y2, packed, vertices + 12);
  BoxVertices(x1 + 1, y2 - 1, x2 - 1, y2, packed, vertices + 18);
  return AppendToBatch(D3DPT_TRIANGLELIST, vertices, 24);
}

int Graphics_D3D9_DrawLineSegment(int x1, int y1, int x2, int y2, uint32_t color) {
  // A zero-length line returns 0 before the device is checked.
  if (x1 == x2 && y1 == y2) return 0;
  if (D3D9_HasDevice() == 0) return -1;
  PrepareUntextured();
  float endX = F(x2);
  float endY = F(y2);
  // The device would also light the end pixel of an axis-aligned line.
  if (x1 == x2) endY += y2 > y1 ? -0.1f : 0.1f;
  else if (y1 == y2) endX += x2 > x1 ? -0.1f : 0.1f;
  const uint32_t packed = Graphics_D3D9_ShapeColor(color);
  const VERTEX_NOTEX_2D vertices[2] = {Vertex(F(x1), F(y1), packed), Vertex(endX, endY, packed)};
  return AppendToBatch(D3DPT_LINELIST, vertices, 2);
}

int Graphics_D3D9_DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3,
                                    uint32_t color, int fill) {
  if (D3D9_HasDevice() == 0) return -1;
  PrepareUntextured();
  const uint32_t packed = Graphics_D3D9_ShapeColor(color);
  // The outline is three separate line pairs: 1-2, 2-3 and 3-1.
  if (fill == 0) {
    const VERTEX_NOTEX_2D lines[6] = {
        Vertex(F(x1), F(y1), packed), Vertex(F(x2), F(y2), packed), Vertex(F(x2), F(y2), packed),
        Vertex(F(x3), F(y3), packed), Vertex(F(x3), F(y3), packed), Vertex(F(x1), F(y1), packed)};
    return AppendToBatch(D3DPT_LINELIST, lines, 6);
  }
  const long long cross = static_cast<long long>(x2 - x1) * (y3 - y1) -
                          static_cast<long long>(x3 - x1) * (y2 - y1);
  const int cull = GraphicsDrawState.cullMode;
  // The winding the culling keeps.
  if ((cull == 1 && cross <= 0) || (cull == 2 && cross >= 0)) {
    std::swap(x2, x3);
    std::swap(y2, y3);
  }
  const VERTEX_NOTEX_2D triangle[3] = {Vertex(F(x1), F(y1), packed), Vertex(F(x2), F(y2), packed),
                                       Vertex(F(x3), F(y3), packed)};
  return AppendToBatch(D3DPT_TRIANGLELIST, triangle, 3);
}

int Graphics_D3D9_DrawQuadShapeF(float x1, float y1, float x2, float y2, float x3, float y3,
                                 float x4, float y4, uint32_t color, int fill) {
  if (D3D9_HasDevice() == 0) return -1;
  FlushPending();
  PrepareUntextured();
  Graphics_D3D9_RenderState_SetVertexFVF(kUntexturedFvf);
  const uint32_t packed = Graphics_D3D9_ShapeColor(color);
  const VERTEX_NOTEX_2D p[4] = {Vertex(x1, y1, packed), Vertex(x2, y2, packed),
                                Vertex(x3, y3, packed), Vertex(x4, y4, packed)};
  // One draw call is counted for either path.
  GraphicsDrawState.drawCallCount += 1;
  if (fill == 0) {
    // The first point is repeated so that the four lines of the strip close the outline.
    const VERTEX_NOTEX_2D strip[5] = {p[0], p[1], p[2], p[3], p[0]};
    D3D9Dev_DrawPrimitiveUP(D3DPT_LINESTRIP, 4, strip, sizeof(VERTEX_NOTEX_2D));
    return 0;
  }
  const float c1 = (x2 - x1) * (y4 - y1) - (y2 - y1) * (x4 - x1);
  const float c2 = (y2 - y3) * (x4 - x3) - (x2 - x3) * (y4 - y3);
  // turned decides whether p[3] or p[1] comes second in the strip. That gives triangles p0,p1,p3
  // and p1,p3,p2, or their other winding.
  const bool turned = c1 < 0.0f || (c1 == 0.0f && c2 <= 0.0f);
  const VERTEX_NOTEX_2D strip[4] = {p[0], turned ? p[3] : p[1], turned ? p[1] : p[3], p[2]};
  D3D9Dev_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(VERTEX_NOTEX_2D));
  return 0;
}

int G_D3D_DrawCircle(int cx, int cy, int radius, uint32_t color, int fill, int rightAdj,
                     int bottomAdj) {
  const int ax = Flag(rightAdj);
  const int ay = Flag(bottomAdj);
  return DrawRound(
      color, fill, [&](PointSink& sink) { CircleOutline(cx, cy, radius, ax, ay, sink); },
      [&](SpanSink& sink) { CircleFilled(cx, cy, radius, ax, ay, sink); });
}

int G_D3D_DrawOval(int cx, int cy, int rx, int ry, uint32_t color, int fill, int rightAdj,
                   int bottomAdj) {
  // A zero radius is rejected before the signs are dropped, so negative radii draw as their
  // absolute values.
  if (rx == 0 || ry == 0) return -1;
  rx = std::abs(rx);
  ry = std::abs(ry);
  const int ax = Flag(rightAdj);
  const int ay = Flag(bottomAdj);
  return DrawRound(
      color, fill, [&](PointSink& sink) { OvalOutline(cx, cy, rx, ry, ax, ay, sink); },
      [&](SpanSink& sink) { OvalFilled(cx, cy, rx, ry, ax, ay, sink); });
}

int Graphics_D3D9_DrawCircleThick(int cx, int cy, int radius, uint32_t color, int thickness) {
  // Thin outlines are rejected before anything is flushed.
  if (thickness < 2) return -1;
  return DrawThickRows(color, [&](short* rows) {
    return Graphics_Draw_BuildCircleThicknessSpans(cx, cy, radius, thickness, rows);
  });
}

int Graphics_D3D9_DrawOvalThick(int cx, int cy, int rx, int ry, uint32_t color, int thickness) {
  if (thickness < 2) return -1;
  return DrawThickRows(color, [&](short* rows) {
    return Graphics_Draw_BuildEllipseThicknessSpans(cx, cy, rx, ry, thickness, rows);
  });
}
