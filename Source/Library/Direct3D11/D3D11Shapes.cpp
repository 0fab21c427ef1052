// Direct3D 11 shape geometry. Circles and ellipses step as the Direct3D 9
// forms do; thick outlines use the software renderer's span tables.
#include "Direct3D11/D3D11Shapes.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Direct3D11/D3D11Batch.h"
#include "Direct3D11/D3D11Device.h"
#include "Direct3D11/D3D11DrawSetup.h"
#include "Direct3D11/D3D11Texture.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphicsScreen.h"
#include "Graphics/Graphs.h"
#include "Graphics/ShapeDraw.h"
#include "Graphics/VertexRecords.h"
#include "Image/ColorFormat.h"
#include "Log.h"
#include "Model/ModelHooks.h"
#include "SoftRender/ClipRect.h"

namespace {

// Topology numbers passed to the batch and the shared vertex buffer: circle and ellipse outlines
// go out as points, filled rows and thick rows as two-vertex lines, and boxes, filled triangles
// and quads as triangle lists.
constexpr int kTopologyPoints = 1;
constexpr int kTopologyLines = 2;
constexpr int kTopologyTriangles = 4;
// Capacity of the local array. It is even, and spans always add their two vertices together from a
// count of 0, so a flush on a full array never splits a line pair across two draws.
constexpr int kLocalVertices = 2000;
constexpr int kUntexturedFlags = 32;

bool HasDevice() { return D3D11_HasDevice() != 0; }

void FlushBatch() { Graphics_D3D11_FlushVertexBatch(0, 0); }

void SetupDrawState(int flags) {
  Graphics_D3D11_SetupDrawStateIfNeeded(static_cast<uint32_t>(flags));
}

// Binds the first texture of the graph's tile (none: no texture) for 2D
// drawing when another is bound.
void SetDrawTexture(GraphRecord* graph, int tileIndex) {
  // Both stay null when the graph, the tile index or the tile's texture is missing, so such a call
  // unbinds any texture.
  platform::ID3D11Texture2D* texture = nullptr;
  platform::ID3D11ShaderResourceView* view = nullptr;
  if (graph != nullptr && tileIndex >= 0 && tileIndex < graph->drawTileCount &&
      graph->DrawTiles()[tileIndex].texture != nullptr) {
    if (D3D11ImageTextures* textures =
            Graphics_D3D11_TileTextures(graph->DrawTiles()[tileIndex].texture)) {
      texture = textures->texture;
      view = textures->view;
    }
  }
  // The bind only happens on a change, so a run of untextured shapes leaves the binding alone
  // after the first.
  if (D3D11DrawSettings2D.texture != texture || D3D11DrawSettings2D.textureView != view) {
    Graphics_D3D11_DrawState_BindTexture(texture, view);
  }
}

// Untextured 2D drawing with the current settings.
void PrepareShape() {
  // The texture is cleared before the draw state is set, so the state is set up with no texture
  // bound.
  SetDrawTexture(nullptr, 0);
  SetupDrawState(kUntexturedFlags);
}

uint32_t PackColor(int alpha, int red, int green, int blue) {
  // Each part is masked to eight bits. For example, alpha 255, red 0x12, green 0x34 and blue 0x56
  // pack to 0xFF123456 when the device takes ARGB, and to 0xFF563412 otherwise.
  const auto a = static_cast<uint32_t>(alpha & 0xFF);
  const auto r = static_cast<uint32_t>(red & 0xFF);
  const auto g = static_cast<uint32_t>(green & 0xFF);
  const auto b = static_cast<uint32_t>(blue & 0xFF);
  return GraphicsCaps.vertexColorArgb != 0 ? a << 24 | r << 16 | g << 8 | b
                                           : a << 24 | b << 16 | g << 8 | r;
}

VERTEX_NOTEX_2D Vertex(float x, float y, uint32_t color) {
  // Every 2D shape vertex takes the draw state's current 2D depth and a fourth component of 1.0.
  return {x, y, GraphicsDrawState.z2D, 1.0f, color};
}

// ---- Route A: the backend's 2D vertex batch --------------------------------

int AppendToBatch(int topology, const VERTEX_NOTEX_2D* vertices, int count) {
  // The batch hands back room for count vertices of this topology; when it gives none, -1 is
  // returned and nothing is written.
  void* at = Graphics_D3D11_Batch_Reserve(count, topology);
  if (at == nullptr) return -1;
  std::memcpy(at, vertices, static_cast<size_t>(count) * sizeof(VERTEX_NOTEX_2D));
  return 0;
}

// Two triangles over [x1, x2) x [y1, y2) at the exact corners.
void BoxVertices(float x1, float y1, float x2, float y2, uint32_t color, VERTEX_NOTEX_2D* out) {
  // The triangles are (x1,y1)(x2,y1)(x1,y2) and (x2,y2)(x1,y2)(x2,y1), meeting along the diagonal
  // from the top-right corner to the bottom-left one.
  out[0] = Vertex(x1, y1, color);
  out[1] = Vertex(x2, y1, color);
  out[2] = Vertex(x1, y2, color);
  out[3] = Vertex(x2, y2, color);
  out[4] = Vertex(x1, y2, color);
  out[5] = Vertex(x2, y1, color);
}

// ---- Route B: a local array in work buffer 0 -------------------------------

class LocalVertices {
 public:
  // When work buffer 0 cannot be grown, vertices_ stays null. DrawThickRows checks Ready, and
  // PrepareRound has already ensured the same size for DrawRound.
  explicit LocalVertices(int topology) : topology_(topology) {
    if (Graphics_EnsureWorkBuffer(0, kLocalVertices * sizeof(VERTEX_NOTEX_2D)) == 0) {
      vertices_ = static_cast<VERTEX_NOTEX_2D*>(GraphicsSystem.workBuffers[0]);
    }
  }
  bool Ready() const { return vertices_ != nullptr; }
  // When the array fills, it is drawn and emptied at once, so any number of points or spans fits
  // in the fixed buffer.
  void Add(float x, float y, uint32_t color) {
    vertices_[count_++] = Vertex(x, y, color);
    if (count_ == kLocalVertices) Draw();
  }
  // Must follow the last Add; otherwise the vertices left in the array are never drawn.
  void Finish() {
    if (count_ > 0) Draw();
  }

 private:
  void Draw() {
    Graphics_D3D11_SharedVertexBuffer_Draw(VERTEX_KIND_NOTEX_2D, topology_, vertices_, count_, 1);
    // Resetting the count lets the same work buffer be filled again after each draw.
    count_ = 0;
  }

  int topology_;
  VERTEX_NOTEX_2D* vertices_ = nullptr;
  int count_ = 0;
};

struct Area {
  int left, top, right, bottom;
};

Area DrawArea() {
  // Right and bottom are exclusive, as the tests in Plot, Span and DrawFilledBox show.
  const int* area = GraphicsDrawState.drawArea;
  return {area[0], area[1], area[2], area[3]};
}

// What circles, ellipses and thick outlines need first.
bool PrepareRound() {
  // These shapes draw straight through the shared vertex buffer rather than the batch. The queued
  // batch and any pending model draw are therefore flushed first, so earlier drawing lands
  // underneath them.
  Graphics_Hardware_FlushVertexBatch(0);
  MDL_FlushPendingDraw();
  if (Graphics_EnsureWorkBuffer(0, kLocalVertices * sizeof(VERTEX_NOTEX_2D)) != 0) return false;
  PrepareShape();
  return true;
}

// Points of an outline, each at (x + 0.1, y + 0.1), inside the area only.
class PointSink {
 public:
  // The draw area is read once, when the sink is made, and is used for every point after that.
  PointSink(LocalVertices* out, uint32_t color) : out_(out), color_(color), area_(DrawArea()) {}
  void Plot(int x, int y) {
    // Points outside the area are dropped one by one; nothing is clipped.
    if (x < area_.left || x >= area_.right || y < area_.top || y >= area_.bottom) return;
    out_->Add(static_cast<float>(x) + 0.1f, static_cast<float>(y) + 0.1f, color_);
  }

 private:
  LocalVertices* out_;
  uint32_t color_;
  Area area_;
};

// Spans of a filled shape, each row drawn once: a row's flag byte in work
// buffer 1 is set by its first span.
class SpanSink {
 public:
  SpanSink(LocalVertices* out, uint32_t color) : out_(out), color_(color), area_(DrawArea()) {
    // Flags are indexed by absolute row, from 0 up to the area's bottom. At least one byte is
    // requested, so an area whose bottom is 0 or less still yields a buffer.
    const int rows = std::max(area_.bottom, 0);
    if (Graphics_EnsureWorkBuffer(1, static_cast<unsigned>(std::max(rows, 1))) == 0) {
      flags_ = static_cast<uint8_t*>(GraphicsSystem.workBuffers[1]);
      std::memset(flags_, 0, static_cast<size_t>(rows));
    }
  }
  bool Ready() const { return flags_ != nullptr; }
  // A span that reaches into the area takes its row even when it is empty
  // (its left end past its right, as where a right adjust meets the top):
  // the row is then not drawn at all.
  void Span(int a, int b, int row) {
    // The circle and ellipse walks can reach a row more than once; the first span to reach it
    // wins, and later ones are ignored.
    if (row < area_.top || row >= area_.bottom || row < 0 || flags_[row] != 0) return;
    // A span wholly left or right of the area is dropped without claiming its row.
    if (b < area_.left || a >= area_.right) return;
    a = std::max(a, area_.left);
    // The right end is inclusive. With an area right edge of 640, the span 600..700 becomes
    // 600..639 and is drawn as a line from 600.1 to 640.1.
    b = std::min(b, area_.right - 1);
    flags_[row] = 1;
    const float y = static_cast<float>(row) + 0.2f;
    out_->Add(static_cast<float>(a) + 0.1f, y, color_);
    out_->Add(static_cast<float>(b + 1) + 0.1f, y, color_);
  }

 private:
  LocalVertices* out_;
  uint32_t color_;
  Area area_;
  uint8_t* flags_ = nullptr;
};

void CircleOutline(int x, int y, int r, int ax, int ay, PointSink& sink) {
  // The right and lower halves hang from x2 and y2, so an adjust of 1 makes the shape one pixel
  // narrower or shorter: the width is 2r + 1 - ax.
  const int x2 = x - ax;
  const int y2 = y - ay;
  if (ay == 0) {
    sink.Plot(x - r, y);
    sink.Plot(x2 + r, y);
  }
  if (ax == 0) {
    sink.Plot(x, y2 + r);
    sink.Plot(x, y - r);
  }
  // For radius 1, d starts at 1, so r drops to 0 and the loop never runs; only the four axis
  // points are plotted, and only when both adjusts are 0.
  int d = 3 - 2 * r;
  if (d >= 0) {
    --r;
    d -= 4 * r;
  }
  d += 6;
  // Here k steps along one axis while r shrinks whenever d turns non-negative. The loop stops once
  // k passes r, near the diagonal, after plotting eight mirrored points per step.
  for (int k = 1; k <= r; ++k) {
    sink.Plot(x - r, y2 + k);
    sink.Plot(x2 + r, y2 + k);
    sink.Plot(x2 + k, y2 + r);
    sink.Plot(x - k, y2 + r);
    sink.Plot(x2 + r, y - k);
    sink.Plot(x - r, y - k);
    sink.Plot(x2 + k, y - r);
    sink.Plot(x - k, y - r);
    if (d >= 0) {
      --r;
      d -= 4 * r;
    }
    d += 4 * k + 6;
  }
}

void CircleFilled(int x, int y, int r, int ax, int ay, SpanSink& sink) {
  const int x2 = x - ax;
  const int y2 = y - ay;
  // Example with radius 2 and no adjust: the centre row gets x-2..x+2, then k=1 gives rows y±1 at
  // x-2..x+2. Since d is 5 there, rows y±2 get x-1..x+1 and r falls to 1, which ends the loop.
  if (ay == 0) sink.Span(x - r, x2 + r, y);
  int d = 3 - 2 * r;
  if (d >= 0) {
    // Only reached for radius 1 or less; it gives the top and bottom rows the single span x..x2
    // before r shrinks.
    sink.Span(x, x2, y2 + r);
    sink.Span(x, x2, y - r);
    --r;
    d -= 4 * r;
  }
  d += 6;
  for (int k = 1; k <= r; ++k) {
    sink.Span(x - r, x2 + r, y2 + k);
    sink.Span(x - r, x2 + r, y - k);
    if (d >= 0) {
      sink.Span(x - k, x2 + k, y2 + r);
      sink.Span(x - k, x2 + k, y - r);
      --r;
      d -= 4 * r;
    }
    d += 4 * k + 6;
  }
}

// The ellipse walk along the longer radius M (P counting down) with the
// offset q on the other axis growing through an accumulator.
struct OvalWalk {
  int M, N, m, acc = 0, q = 0, P, d1 = 0, d2 = 0;
  bool emit = false;

  // m is longer²/shorter in integer division; radii 10 and 5 give m = 20. Equal radii of 5 give m
  // = 5 <= N, so the walk starts with q = 1 and acc = 0. For 10 and 5 it starts with q = 0 and acc
  // = 5.
  OvalWalk(int longer, int shorter) : M(longer), N(shorter), m(longer * longer / shorter), P(longer) {
    const int s = m <= N ? 1 : 0;
    acc = s != 0 ? N - m : N;
    q = s;
    // When the longer radius is 1 or less, P starts at 0 and the first position is emitted, so the
    // loop bodies run just once.
    if (3 - 2 * M < 0) {
      d1 = 5 - 2 * M + 4 * q;
      d2 = 3 - 4 * M + 4 * q;
      emit = s != 0;
    } else {
      P = 0;
      emit = true;
      d1 = 3 + 4 * q;
      d2 = 1 + 4 * q;
    }
  }

  bool Grow() {
    // Each call adds N, and q advances only when the total reaches m, with the remainder kept. For
    // 10 and 5 (m = 20), q grows on every fourth call.
    acc += N;
    if (acc < m) return false;
    ++q;
    acc -= m;
    return true;
  }

  // One step; filledWide: emit only when q grows on a P step.
  void Step(bool filledWide) {
    // While d1 is negative, P holds and only q may grow. Otherwise P steps down, and q may also
    // grow when d2 is negative.
    if (d1 < 0) {
      emit = Grow();
      d1 += 4 * q + 2;
      d2 += 4 * q;
      return;
    }
    --P;
    emit = !filledWide;
    if (d2 < 0) {
      const bool grew = Grow();
      if (filledWide) emit = grew;
      d1 += 4 * (q - P) + 2;
      d2 += 4 * (q - P) + 2;
    } else {
      d1 -= 4 * P;
      d2 += 2 - 4 * P;
    }
  }
};

void OvalFilled(int x, int y, int rx, int ry, int ax, int ay, SpanSink& sink) {
  const int x2 = x - ax;
  const int y2 = y - ay;
  // For a tall ellipse, the walk runs down the vertical radius: P is the row distance from the
  // centre and q the half width. Rows are emitted before each step whenever d1 is non-negative.
  if (rx < ry) {
    OvalWalk walk(ry, rx);
    while (walk.P >= 0) {
      if (walk.d1 >= 0) {
        sink.Span(x - walk.q, x2 + walk.q, y - walk.P);
        sink.Span(x - walk.q, x2 + walk.q, y2 + walk.P);
      }
      walk.Step(false);
    }
    return;
  }
  OvalWalk walk(rx, ry);
  // The centre row is drawn first, so it is already claimed when the walk later reaches q = 0.
  if (ay == 0) sink.Span(x - rx, x2 + rx, y);
  while (walk.P >= 0) {
    if (walk.emit) {
      sink.Span(x - walk.P, x2 + walk.P, y2 + walk.q);
      sink.Span(x - walk.P, x2 + walk.P, y - walk.q);
    }
    walk.Step(true);
  }
  // After the loop P is -1, so this last span runs from x + 1 to x2 - 1 on row y - q.
  sink.Span(x - walk.P, x2 + walk.P, y - walk.q);
}

void OvalOutline(int x, int y, int rx, int ry, int ax, int ay, PointSink& sink) {
  const int x2 = x - ax;
  const int y2 = y - ay;
  if (rx < ry) {
    OvalWalk walk(ry, rx);
    // The loop stops before P reaches 0, so the extreme points on the long axis are plotted here.
    // The points at the walk's final q on the short axis are plotted after it.
    if (ay == 0) {
      sink.Plot(x, y - ry);
      sink.Plot(x, y + ry);
    }
    while (walk.P > 0) {
      if (walk.emit) {
        sink.Plot(x2 + walk.q, y - walk.P);
        sink.Plot(x2 + walk.q, y2 + walk.P);
        sink.Plot(x - walk.q, y - walk.P);
        sink.Plot(x - walk.q, y2 + walk.P);
      }
      walk.Step(false);
    }
    if (ax == 0) {
      sink.Plot(x - walk.q, y);
      sink.Plot(x + walk.q, y);
    }
    return;
  }
  OvalWalk walk(rx, ry);
  if (ay == 0) {
    sink.Plot(x - rx, y);
    sink.Plot(x2 + rx, y);
  }
  while (walk.P > 0) {
    if (walk.emit) {
      sink.Plot(x - walk.P, y2 + walk.q);
      sink.Plot(x2 + walk.P, y2 + walk.q);
      sink.Plot(x - walk.P, y - walk.q);
      sink.Plot(x2 + walk.P, y - walk.q);
    }
    walk.Step(false);
  }
  if (ax == 0) {
    sink.Plot(x, y - walk.q);
    sink.Plot(x, y2 + walk.q);
  }
}

// A circle or ellipse: its outline as points, or its filled rows as spans.
template <typename Outline, typename Filled>
int DrawRound(uint32_t colorCode, int fill, Outline outline, Filled filled) {
  if (!PrepareRound()) return -1;
  // The colour is worked out once and shared by every vertex of the shape.
  const uint32_t color = Graphics_D3D11_ShapeColor(colorCode);
  LocalVertices out(fill == 0 ? kTopologyPoints : kTopologyLines);
  if (fill == 0) {
    PointSink sink(&out, color);
    outline(sink);
  } else {
    SpanSink sink(&out, color);
    // Only the filled form needs the row flags, so only it can fail here. The failure happens
    // before any vertex is added.
    if (!sink.Ready()) {
      LogAddUtf16(u"メモリの確保に失敗しました in G_D3D_DrawCircle\n");
      return -1;
    }
    filled(sink);
  }
  out.Finish();
  return 0;
}

using ThickBuilder = int (*)(const int* shape, short* rows);

// Each row of the span table as one span, or two around the hole.
int DrawThickRows(const int* shape, ThickBuilder build, uint32_t colorCode) {
  if (!PrepareRound()) return -1;
  const Area area = DrawArea();
  // An area with no rows at or below 0 has nothing to build or draw, and returns 0.
  if (area.bottom <= 0) return 0;
  // The table holds one record of kSpanRowShorts shorts per row, from row 0 to the area's bottom.
  // It is zeroed first, so rows the builder leaves alone have flags 0 and are skipped.
  const unsigned bytes = static_cast<unsigned>(area.bottom) * kSpanRowShorts * sizeof(short);
  if (Graphics_EnsureWorkBuffer(1, bytes) != 0) return -1;
  auto* rows = static_cast<short*>(GraphicsSystem.workBuffers[1]);
  std::memset(rows, 0, bytes);
  if (build(shape, rows) != 0) return -1;
  LocalVertices out(kTopologyLines);
  if (!out.Ready()) return -1;
  const uint32_t color = Graphics_D3D11_ShapeColor(colorCode);
  auto span = [&](int a, int b, int row) {
    a = std::max(a, area.left);
    b = std::min(b, area.right - 1);
    // Unlike SpanSink, a span that is empty after clipping is dropped here and draws nothing.
    if (a > b) return;
    const float y = static_cast<float>(row) + 0.1f;
    out.Add(static_cast<float>(a) + 0.1f, y, color);
    out.Add(static_cast<float>(b + 1) + 0.1f, y, color);
  };
  for (int y = std::max(area.top, 0); y < area.bottom; ++y) {
    const short* row = rows + static_cast<ptrdiff_t>(y) * kSpanRowShorts;
    const int flags = row[kSpanFlags];
    if (flags == 0) continue;
    // A row whose flags include a bit of 0xC and whose hole has width is drawn as two spans, outer
    // left to inner left and inner right to outer right. Any other flagged row is drawn as one
    // solid span.
    if ((flags & 0xC) != 0 && row[kSpanInnerLeft] < row[kSpanInnerRight]) {
      span(row[kSpanOuterLeft], row[kSpanInnerLeft], y);
      span(row[kSpanInnerRight], row[kSpanOuterRight], y);
    } else {
      span(row[kSpanOuterLeft], row[kSpanOuterRight], y);
    }
  }
  out.Finish();
  return 0;
}

int BuildThickCircle(const int* shape, short* rows) {
  return Graphics_Draw_BuildCircleThicknessSpans(shape[0], shape[1], shape[2], shape[3], rows);
}

int BuildThickOval(const int* shape, short* rows) {
  return Graphics_Draw_BuildEllipseThicknessSpans(shape[0], shape[1], shape[2], shape[3], shape[4],
                                                  rows);
}

// Texture flags of a graph: its alpha channel and alpha testing.
int TextureFlags(const GraphRecord* graph) {
  const ImageFormatDesc& desc = graph->image->desc;
  return (desc.alphaChannel != 0 ? 0x18000 : 0x8000) | (desc.alphaTest != 0 ? 0x20000 : 0);
}

}  // namespace

uint32_t Graphics_D3D11_ShapeColor(uint32_t colorCode) {
  int red = 0;
  int green = 0;
  int blue = 0;
  // Each part of the colour code is scaled by the batch's draw colour. For example, a draw red of
  // 128 with a code red of 100 gives 128*100/255 = 50, while a code red of 255 gives 128.
  SplitColorCode(colorCode, &red, &green, &blue);
  // The batch's draw colour is kept in the device's byte order.
  const uint32_t draw = D3D11Batch.drawColor;
  const bool argb = GraphicsCaps.vertexColorArgb != 0;
  // Red sits in bits 16-23 for ARGB and in bits 0-7 otherwise; blue is the reverse; green is
  // always in bits 8-15. Alpha is taken from the top byte unscaled.
  const int drawRed = static_cast<int>(draw >> (argb ? 16 : 0) & 0xFF);
  const int drawGreen = static_cast<int>(draw >> 8 & 0xFF);
  const int drawBlue = static_cast<int>(draw >> (argb ? 0 : 16) & 0xFF);
  return PackColor(static_cast<int>(draw >> 24), drawRed * red / 255, drawGreen * green / 255,
                   drawBlue * blue / 255);
}

int Graphics_D3D11_DrawFilledBox(int x1, int y1, int x2, int y2, uint32_t color) {
  if (!HasDevice()) return -1;
  PrepareShape();
  // Corners may come in any order. The right and bottom edges are exclusive, so (10,10)-(20,20)
  // covers pixels 10..19 on both axes, and a box left empty after clipping to the draw area
  // returns 0.
  platform::RECT rect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
  const Area area = DrawArea();
  ClipRectInPlace(rect, platform::RECT{area.left, area.top, area.right, area.bottom});
  if (rect.left >= rect.right || rect.top >= rect.bottom) return 0;
  VERTEX_NOTEX_2D vertices[6];
  BoxVertices(static_cast<float>(rect.left), static_cast<float>(rect.top),
              static_cast<float>(rect.right), static_cast<float>(rect.bottom),
              Graphics_D3D11_ShapeColor(color), vertices);
  return AppendToBatch(kTopologyTriangles, vertices, 6);
}

int Graphics_D3D11_DrawBoxOutline(int x1, int y1, int x2, int y2, uint32_t color) {
  if (!HasDevice()) return -1;
  PrepareShape();
  // Both points change places together, so a box given from its lower
  // corner keeps its own edges.
  if (x1 > x2 || y1 > y2) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  const uint32_t packed = Graphics_D3D11_ShapeColor(color);
  const auto f = [](int value) { return static_cast<float>(value); };
  VERTEX_NOTEX_2D vertices[24];
  // These are four one-pixel bands, not clipped to the area. For (0,0)-(4,3): the top row x0..3 at
  // y0, the right column x3 at y1..2, the left column x0 at y1..2, and the bottom row x1..2 at y2.
  BoxVertices(f(x1), f(y1), f(x2), f(y1 + 1), packed, vertices);
  BoxVertices(f(x2 - 1), f(y1 + 1), f(x2), f(y2), packed, vertices + 6);
  BoxVertices(f(x1), f(y1 + 1), f(x1 + 1), f(y2), packed, vertices + 12);
  BoxVertices(f(x1 + 1), f(y2 - 1), f(x2 - 1), f(y2), packed, vertices + 18);
  return AppendToBatch(kTopologyTriangles, vertices, 24);
}

int Graphics_D3D11_DrawLineSegment(int x1, int y1, int x2, int y2, uint32_t color) {
  if (!HasDevice()) return -1;
  // A zero-length segment returns 0 without touching the draw state.
  if (x1 == x2 && y1 == y2) return 0;
  PrepareShape();
  float fx1 = static_cast<float>(x1) + 0.5f;
  float fy1 = static_cast<float>(y1) + 0.5f;
  float fx2 = static_cast<float>(x2) + 0.5f;
  float fy2 = static_cast<float>(y2) + 0.5f;
  // Straight lines are pulled back a tenth so the rasteriser covers the
  // pixels the software renderer does.
  if (x1 == x2) {
    // Example: (0,5)-(10,5) becomes 0.4 to 10.4 at y 5.5, and drawn right to left it becomes 10.6
    // to 0.6. Diagonal lines get no shift.
    const float shift = y1 < y2 ? -0.1f : 0.1f;
    fy1 += shift;
    fy2 += shift;
  } else if (y1 == y2) {
    const float shift = x1 < x2 ? -0.1f : 0.1f;
    fx1 += shift;
    fx2 += shift;
  }
  const uint32_t packed = Graphics_D3D11_ShapeColor(color);
  const VERTEX_NOTEX_2D vertices[2] = {Vertex(fx1, fy1, packed), Vertex(fx2, fy2, packed)};
  return AppendToBatch(kTopologyLines, vertices, 2);
}

int Graphics_D3D11_DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3,
                                     uint32_t color, int fill) {
  if (!HasDevice()) return -1;
  PrepareShape();
  const uint32_t packed = Graphics_D3D11_ShapeColor(color);
  const auto f = [](int value) { return static_cast<float>(value); };
  if (fill == 0) {
    // The outline is three separate line pairs, each vertex repeated, because the lines topology
    // takes independent pairs.
    const VERTEX_NOTEX_2D lines[6] = {Vertex(f(x1), f(y1), packed), Vertex(f(x2), f(y2), packed),
                                      Vertex(f(x2), f(y2), packed), Vertex(f(x3), f(y3), packed),
                                      Vertex(f(x3), f(y3), packed), Vertex(f(x1), f(y1), packed)};
    return AppendToBatch(kTopologyLines, lines, 6);
  }
  // The cross product is taken in 64 bits so that large coordinates cannot overflow the products.
  const int64_t cross = static_cast<int64_t>(x2 - x1) * (y3 - y1) -
                        static_cast<int64_t>(x3 - x1) * (y2 - y1);
  const int cull = GraphicsDrawState.cullMode;
  // Cull mode 1 reorders any triangle whose cross product is 0 or less, and mode 2 any whose cross
  // product is 0 or more; other modes keep the order given. For example, (0,0),(10,0),(0,10) has a
  // cross product of 100, so mode 2 turns it into (0,0),(0,10),(10,0).
  const bool swap = (cull == 1 && cross <= 0) || (cull == 2 && cross >= 0);
  if (swap) {
    std::swap(x2, x3);
    std::swap(y2, y3);
  }
  const VERTEX_NOTEX_2D triangle[3] = {Vertex(f(x1), f(y1), packed), Vertex(f(x2), f(y2), packed),
                                       Vertex(f(x3), f(y3), packed)};
  return AppendToBatch(kTopologyTriangles, triangle, 3);
}

int Graphics_D3D11_DrawCircle(int x, int y, int radius, uint32_t color, int fill, int adjustX,
                              int adjustY) {
  if (!HasDevice()) return -1;
  return DrawRound(
      color, fill, [&](PointSink& sink) { CircleOutline(x, y, radius, adjustX, adjustY, sink); },
      [&](SpanSink& sink) { CircleFilled(x, y, radius, adjustX, adjustY, sink); });
}

int Graphics_D3D11_DrawOval(int x, int y, int radiusX, int radiusY, uint32_t color, int fill,
                            int adjustX, int adjustY) {
  if (!HasDevice()) return -1;
  // A zero radius on either axis is refused with -1, and negative radii are used by their size.
  if (radiusX == 0 || radiusY == 0) return -1;
  radiusX = std::abs(radiusX);
  radiusY = std::abs(radiusY);
  return DrawRound(
      color, fill, [&](PointSink& sink) { OvalOutline(x, y, radiusX, radiusY, adjustX, adjustY, sink); },
      [&](SpanSink& sink) { OvalFilled(x, y, radiusX, radiusY, adjustX, adjustY, sink); });
}

int Graphics_D3D11_DrawCircleThick(int x, int y, int radius, uint32_t color, int thickness) {
  if (!HasDevice()) return -1;
  // A thickness of 1 or less is refused with -1.
  if (thickness <= 1) return -1;
  const int shape[4] = {x, y, radius, thickness};
  return DrawThickRows(shape, &BuildThickCircle, color);
}

int Graphics_D3D11_DrawOvalThick(int x, int y, int radiusX, int radiusY, uint32_t color,
                                 int thickness) {
  if (!HasDevice()) return -1;
  if (thickness <= 1) return -1;
  const int shape[5] = {x, y, radiusX, radiusY, thickness};
  return DrawThickRows(shape, &BuildThickOval, color);
}

int Graphics_D3D11_DrawUserVertexList2D(const VERTEX2D* vertices, int count, int primitiveType,
                                        GraphRecord* graph, int drawFlags, int transparent) {
  if (!HasDevice()) return -1;
  if (count < 0 || (count > 0 && vertices == nullptr)) return -1;
  // This list is drawn straight from the shared vertex buffer, so the batch and any pending model
  // draw are flushed first to keep drawing order. A count of 0 is accepted.
  FlushBatch();
  MDL_FlushPendingDraw();
  // The transparent value is ORed into the base flags. A graph with an image adds its texture
  // flags and binds the texture of its tile 0; otherwise any bound texture is cleared.
  int flags = (drawFlags != 0 ? 0x5880 : 0x5000) | transparent;
  if (graph != nullptr && graph->image != nullptr) {
    flags |= TextureFlags(graph);
    SetDrawTexture(graph, 0);
  } else {
    SetDrawTexture(nullptr, 0);
  }
  SetupDrawState(flags);
  const VERTEX2D* drawn = vertices;
  if (GraphicsCaps.vertexColorArgb == 0 && count > 0) {
    // The device takes red and blue exchanged; the caller's records stay as
    // they are, so the exchange happens in a copy.
    const size_t bytes = static_cast<size_t>(count) * sizeof(VERTEX2D);
    // The size must fit the unsigned size the work buffer takes.
    if (bytes > 0xFFFFFFFFu || Graphics_EnsureWorkBuffer(0, static_cast<unsigned>(bytes)) != 0) {
      return -1;
    }
    auto* copy = static_cast<VERTEX2D*>(GraphicsSystem.workBuffers[0]);
    for (int index = 0; index < count; ++index) {
      copy[index] = vertices[index];
      const uint32_t c = copy[index].color;
      // Red and blue trade places, so 0xFF112233 becomes 0xFF332211.
      copy[index].color = (c & 0xFF00FF00u) | (c >> 16 & 0xFF) | (c & 0xFF) << 16;
    }
    drawn = copy;
  }
  // Any negative result from the shared buffer draw is reported as -1, and any other as 0.
  return Graphics_D3D11_SharedVertexBuffer_Draw(VERTEX_KIND_2D, primitiveType, drawn, count, 1) < 0
             ? -1
             : 0;
}

int Graphics_D3D11_DrawQuadShapeF(float x1, float y1, float x2, float y2, float x3, float y3,
                                  float x4, float y4, uint32_t color, int fill) {
  if (!HasDevice()) return -1;
  PrepareShape();
  const uint32_t packed = Graphics_D3D11_ShapeColor(color);
  const VERTEX_NOTEX_2D p[4] = {Vertex(x1, y1, packed), Vertex(x2, y2, packed),
                                Vertex(x3, y3, packed), Vertex(x4, y4, packed)};
  if (fill == 0) {
    // Each side is a separate append. When one fails, -1 is returned and the sides appended before
    // it stay in the batch.
    for (int side = 0; side < 4; ++side) {
      const VERTEX_NOTEX_2D line[2] = {p[side], p[(side + 1) % 4]};
      if (AppendToBatch(kTopologyLines, line, 2) != 0) return -1;
    }
    return 0;
  }
  // The quad is split along the diagonal from p1 to p3, as (p0,p1,p3) and (p2,p3,p1).
  const VERTEX_NOTEX_2D triangles[6] = {p[0], p[1], p[3], p[2], p[3], p[1]};
  return AppendToBatch(kTopologyTriangles, triangles, 6);
}

namespace {

// The corners arrive as four x,y pairs in one float array; the second argument is not read.
int DrawQuadShapeTable(const float* corners, const int*, uint32_t color, int fill) {
  if (corners == nullptr) return -1;
  return Graphics_D3D11_DrawQuadShapeF(corners[0], corners[1], corners[2], corners[3], corners[4],
                                       corners[5], corners[6], corners[7], color, fill);
}

}  // namespace

// Each entry points at this file's function, except the quad entry, which takes the adapter so a
// corner array can be passed.
void Graphics_D3D11_InstallShapeDrawing(D3D11BackendTable* table) {
  table->Graphics_D3D11_DrawCircle = &Graphics_D3D11_DrawCircle;
  table->Graphics_D3D11_DrawCircleThick = &Graphics_D3D11_DrawCircleThick;
  table->Graphics_D3D11_DrawOval = &Graphics_D3D11_DrawOval;
  table->Graphics_D3D11_DrawOvalThick = &Graphics_D3D11_DrawOvalThick;
  table->Graphics_D3D11_DrawFilledBox = &Graphics_D3D11_DrawFilledBox;
  table->Graphics_D3D11_DrawBoxOutline = &Graphics_D3D11_DrawBoxOutline;
  table->Graphics_D3D11_DrawLineSegment = &Graphics_D3D11_DrawLineSegment;
  table->Graphics_D3D11_DrawTriangleShape = &Graphics_D3D11_DrawTriangleShape;
  table->Graphics_D3D11_DrawUserVertexList2D = &Graphics_D3D11_DrawUserVertexList2D;
  table->Graphics_D3D11_DrawQuadShapeF = &DrawQuadShapeTable;
}
