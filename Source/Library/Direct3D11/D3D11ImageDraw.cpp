// Graph drawing on the Direct3D 11 backend through the 2D vertex batch.
#include "Direct3D11/D3D11ImageDraw.h"

#include <cmath>
#include <cstdint>

#include "Direct3D11/D3D11Batch.h"
#include "Direct3D11/D3D11Buffer.h"
#include "Direct3D11/D3D11Device.h"
#include "Direct3D11/D3D11DrawSetup.h"
#include "Direct3D11/D3D11Shader.h"
#include "Direct3D11/D3D11Texture.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/Graphs.h"
#include "Graphics/TileQuad.h"
#include "Graphics/VertexRecords.h"
#include "Main/Base.h"
#include "Model/ModelHooks.h"

namespace {

// Primitive kinds passed to Graphics_D3D11_Batch_Reserve and Graphics_D3D11_DrawIndexedList.
constexpr int kTriangleList = 4;
constexpr int kTriangleStrip = 5;

using Corner = TileQuadCorner;

// Index the rows of DrawTile::vertices and every corner array. Bit 0 selects the right column and
// bit 1 the bottom row, which AxisCorners relies on.
enum : int { kTopLeft, kTopRight, kBottomLeft, kBottomRight };

// Columns 0 and 1 of a tile vertex hold its position within the graph, and columns 2 and 3 hold
// its texture coordinates.
float TileX(const DrawTile& tile, int corner) { return tile.vertices[corner][0]; }
float TileY(const DrawTile& tile, int corner) { return tile.vertices[corner][1]; }
float TileU(const DrawTile& tile, int corner) { return tile.vertices[corner][2]; }
float TileV(const DrawTile& tile, int corner) { return tile.vertices[corner][3]; }

// If the tile's texture has no backend textures, nothing is bound and the previous binding stays.
void BindTile(const DrawTile& tile) {
  D3D11ImageTextures* textures = Graphics_D3D11_TileTextures(tile.texture);
  if (textures != nullptr) Graphics_D3D11_DrawState_BindTexture(textures->texture, textures->view);
}

uint32_t ImageFlags(const GraphRecord& graph, int transparent, bool wholePixel) {
  uint32_t flags = D3D11SetupFlag::kTextured;
  if (transparent != 0) flags |= D3D11SetupFlag::kTransparent;
  if (wholePixel) flags |= D3D11SetupFlag::kWholePixel;
  if (graph.image->desc.alphaChannel != 0) flags |= D3D11SetupFlag::kImageAlpha;
  if (graph.image->desc.alphaTest != 0) flags |= D3D11SetupFlag::kImageTransparentColor;
  return flags;
}

// Every public draw returns -1 for a graph that fails this test: no image, no draw tiles, or a
// null first texture.
bool Drawable(const GraphRecord* graph) {
  return graph != nullptr && graph->image != nullptr && graph->drawTileCount > 0 &&
         graph->DrawTiles()[0].texture != nullptr;
}

// The common prologue: the first tile bound and the set-up run when
// needed. The batch's texture mode, or -1 without a device.
int Prologue(GraphRecord* graph, uint32_t flags) {
  if (D3D11_HasDevice() == 0 || !Drawable(graph)) return -1;
  // The first tile is bound before set-up, so the set-up for these flags runs with the graph's
  // texture already in place.
  BindTile(graph->DrawTiles()[0]);
  Graphics_D3D11_SetupDrawStateIfNeeded(flags);
  // Callers treat mode 0 as nothing to draw and return 0. Mode 1 draws the plain vertex format,
  // and mode 2 draws the blend vertex format.
  return D3D11Batch.textureMode;
}

// The blend graph of texture mode 2: the caller's, else the selected one.
const GraphRecord* BlendGraph(const GraphRecord* blend) {
  // A caller's blend graph wins. A selected handle is only consulted when it is above 0, and a
  // blend graph that fails Drawable gives null.
  if (blend == nullptr && GraphicsDrawState.blendGraph > 0)
    blend = Graphics_Image_LookupGraphRecord(GraphicsDrawState.blendGraph, 0);
  return Drawable(blend) ? blend : nullptr;
}

// Tile k of the graph goes with blend tile k when the counts agree, else
// with the blend graph's first tile.
const DrawTile& BlendTile(const GraphRecord& graph, const GraphRecord& blend, int index) {
  // For example, a 4-tile graph over a 4-tile blend pairs tile k with tile k. Over a 1-tile blend,
  // all four pair with tile 0.
  return blend.DrawTiles()[graph.drawTileCount == blend.drawTileCount ? index : 0];
}

void BindBlendPair(const DrawTile& tile, const DrawTile& blendTile) {
  BindTile(tile);
  D3D11ImageTextures* textures = Graphics_D3D11_TileTextures(blendTile.texture);
  if (textures != nullptr)
    Graphics_D3D11_DrawState_BindBlendTexture(textures->texture, textures->view,
                                              blendTile.texture->textureWidth,
                                              blendTile.texture->textureHeight);
  // Set-up runs again only when the bindings actually changed the texture.
  if (D3D11DrawSettings2D.textureChanged != 0) Graphics_D3D11_SetupStandard2DDraw();
}

// Blend coordinates of a corner whose position is already written, at
// (graphX, graphY) within the graph, measured from the blend tile's corner.
void AttachBlend(Corner& corner, float graphX, float graphY, const DrawTile& blendTile,
                 int origin = kTopLeft) {
  // The blend coordinates are taken relative to the blend tile's origin corner. This is top-left
  // unless DrawTexturedQuads passes the same corner.
  Graphics_DrawState_BlendCoords(corner.x, corner.y, graphX, graphY, TileX(blendTile, origin),
                                 TileY(blendTile, origin), D3D11DrawSettings2D.reciprocalWidth,
                                 D3D11DrawSettings2D.reciprocalHeight, &corner.bu, &corner.bv);
}

// Six vertices into the batch in the order of two triangles sharing the
// top-right to bottom-left edge; `order` names the corners.
void WriteVertices(const Corner* corners, const int* order, int count, int textureMode) {
  // If the batch cannot reserve space, nothing is written and the quad is dropped.
  void* at = Graphics_D3D11_Batch_Reserve(count, kTriangleList);
  if (at == nullptr) return;
  const float z = GraphicsDrawState.z2D;
  const uint32_t color = D3D11Batch.drawColor;
  for (int index = 0; index < count; ++index) {
    const Corner& corner = corners[order[index]];
    // Blend vertices carry the blend coordinates in the first set and the image coordinates in the
    // second set.
    if (textureMode == 2) {
      auto* vertex = static_cast<VERTEX_BLENDTEX_2D*>(at) + index;
      vertex->x = corner.x;
      vertex->y = corner.y;
      vertex->z = z;
      vertex->rhw = 1.0f;
      vertex->color = color;
      vertex->u1 = corner.bu;
      vertex->v1 = corner.bv;
      vertex->u2 = corner.u;
      vertex->v2 = corner.v;
    } else {
      auto* vertex = static_cast<VERTEX2D*>(at) + index;
      *vertex = VERTEX2D{corner.x, corner.y, z, 1.0f, color, corner.u, corner.v};
    }
  }
}

void WriteQuad(const Corner corners[4], int textureMode) {
  // The first triangle is top-left, top-right, bottom-left; the second is bottom-right,
  // bottom-left, top-right.
  static constexpr int kOrder[6] = {kTopLeft, kTopRight, kBottomLeft,
                                    kBottomRight, kBottomLeft, kTopRight};
  WriteVertices(corners, kOrder, 6, textureMode);
}

// Corners of one tile, filled by a draw: false skips the tile.
using CornerMaker = bool (*)(const DrawTile& tile, const DrawTile* blendTile, Corner corners[4],
                             const void* context);

// Both tile loops.
int DrawTiles(GraphRecord* graph, GraphRecord* blend, int textureMode, CornerMaker make,
              const void* context) {
  const GraphRecord* blendGraph = textureMode == 2 ? BlendGraph(blend) : nullptr;
  // When mode 2 has no usable blend graph, no tile is drawn, yet the result is still 0.
  if (textureMode == 2 && blendGraph == nullptr) return 0;
  const int count = graph->drawTileCount;
  for (int index = 0; index < count; ++index) {
    const DrawTile& tile = graph->DrawTiles()[index];
    const DrawTile* blendTile = nullptr;
    if (textureMode == 2) {
      blendTile = &BlendTile(*graph, *blendGraph, index);
      BindBlendPair(tile, *blendTile);
    }
    Corner corners[4];
    if (make(tile, blendTile, corners, context)) WriteQuad(corners, textureMode);
    // In mode 1, the next tile is bound after the current quad is written. Because Prologue bound
    // the first tile, each quad goes into the batch while its own texture is bound. Mode 2 binds
    // each pair before its quad instead.
    if (textureMode == 1 && index + 1 < count) {
      BindTile(graph->DrawTiles()[index + 1]);
      Graphics_D3D11_SetupStandard2DDraw();
    }
  }
  return 0;
}

// ---- Axis-aligned draws ---------------------------------------------------

struct AxisDraw {
  // Screen pixels per graph pixel on each axis. A negative value mirrors the draw.
  float scaleX;  // 1 unscaled
  float scaleY;
  // The screen position of the graph's (0, 0).
  float originX;
  float originY;
  // Set only when the graph lies partly inside the draw area. In that case every corner is
  // clamped.
  bool clip;
  float area[4];  // left, top, right, bottom
};

// A corner moved into the area, its coordinates following it. A blend image
// attached to a stretched graph moves as the graph's texture does.
void ClampCorner(Corner& corner, const AxisDraw& draw, float perPixelU, float perPixelV,
                 bool blend) {
  // When blends are fixed to the screen, blend coordinates move one blend texel per screen pixel.
  // Otherwise they are divided by the scale so the blend image stretches with the graph. For
  // example, reciprocalWidth 1/256 at scaleX 2 moves 1/512 per screen pixel.
  const bool fixed = Graphics_DrawState_BlendFixedToScreen() != 0;
  const float rw = blend ? D3D11DrawSettings2D.reciprocalWidth / (fixed ? 1.0f : draw.scaleX) : 0.0f;
  const float rh =
      blend ? D3D11DrawSettings2D.reciprocalHeight / (fixed ? 1.0f : draw.scaleY) : 0.0f;
  auto clamp = [](float& position, float& u, float& bu, float low, float high, float perPixel,
                  float perBlend) {
    if (position < low) {
      // For example, a corner at x -10 against area left 0 with 1/256 per pixel moves to x 0 with
      // u raised by 10/256.
      u += (low - position) * perPixel;
      bu += (low - position) * perBlend;
      position = low;
    } else if (position > high) {
      u -= (position - high) * perPixel;
      bu -= (position - high) * perBlend;
      position = high;
    }
  };
  clamp(corner.x, corner.u, corner.bu, draw.area[0], draw.area[2], perPixelU, rw);
  clamp(corner.y, corner.v, corner.bv, draw.area[1], draw.area[3], perPixelV, rh);
}

bool AxisCorners(const DrawTile& tile, const DrawTile* blendTile, Corner corners[4],
                 const void* context) {
  const AxisDraw& draw = *static_cast<const AxisDraw*>(context);
  const float left = TileX(tile, kTopLeft);
  const float right = TileX(tile, kTopRight);
  const float top = TileY(tile, kTopLeft);
  const float bottom = TileY(tile, kBottomLeft);
  // Each screen position is the tile position times the scale, plus the origin.
  const float xs[2] = {left * draw.scaleX + draw.originX, right * draw.scaleX + draw.originX};
  const float ys[2] = {top * draw.scaleY + draw.originY, bottom * draw.scaleY + draw.originY};
  const float us[2] = {TileU(tile, kTopLeft), TileU(tile, kTopRight)};
  const float vs[2] = {TileV(tile, kTopLeft), TileV(tile, kBottomLeft)};
  // Blend coordinates use the unscaled position within the graph.
  const float gx[2] = {left, right};
  const float gy[2] = {top, bottom};
  for (int corner = 0; corner < 4; ++corner) {
    const int column = corner & 1;
    const int row = corner >> 1;
    Corner& out = corners[corner];
    out = Corner{xs[column], ys[row], us[column], vs[row], 0.0f, 0.0f};
    if (blendTile != nullptr) AttachBlend(out, gx[column], gy[row], *blendTile);
    if (draw.clip) {
      // This is the texture coordinate step per screen pixel. For example, a 256-wide texture
      // drawn at scale 2 steps 1/512.
      const float perPixelU = 1.0f / (static_cast<float>(tile.texture->textureWidth) * draw.scaleX);
      const float perPixelV =
          1.0f / (static_cast<float>(tile.texture->textureHeight) * draw.scaleY);
      ClampCorner(out, draw, perPixelU, perPixelV, blendTile != nullptr);
    }
  }
  return true;
}

// 1 inside, 0 partly, -1 outside the draw area, for the int rectangle.
int Placement(int left, int top, int right, int bottom) {
  const int* area = GraphicsDrawState.drawArea;
  if (left >= area[0] && right <= area[2] && top >= area[1] && bottom <= area[3]) return 1;
  if (right <= area[0] || left >= area[2] || bottom <= area[1] || top >= area[3]) return -1;
  return 0;
}

void SetArea(AxisDraw& draw) {
  for (int side = 0; side < 4; ++side)
    draw.area[side] = static_cast<float>(GraphicsDrawState.drawArea[side]);
}

// ---- Rotated draws --------------------------------------------------------

struct RotatedDraw {
  // The screen point that the graph's (halfWidth, halfHeight) lands on.
  float centerX, centerY;
  float halfWidth, halfHeight;
  float scaleX, scaleY;
  float sine, cosine;
  bool rotated;  // the angle is not 0
  // Set when the draw position has a fraction. HalfPixelRules then snaps right-angle results.
  bool snap;
  // Set for odd-sized whole-pixel draws at angles that InQuarterInterval accepts.
  bool quarter;
  bool oddWidth;
  bool oddHeight;
};

// The tile point is taken relative to the half-size point, then scaled, then rotated. For example,
// an offset of (10, 0) at sine 1 and cosine 0 becomes (0, 10).
void Offset(const RotatedDraw& draw, float tileX, float tileY, float* x, float* y) {
  const float ox = (tileX - draw.halfWidth) * draw.scaleX;
  const float oy = (tileY - draw.halfHeight) * draw.scaleY;
  if (!draw.rotated) {
    *x = ox;
    *y = oy;
    return;
  }
  *x = ox * draw.cosine - oy * draw.sine;
  *y = ox * draw.sine + oy * draw.cosine;
}

// Exact equality is tested first, so identical values, including infinities, count as close.
bool Close(float a, float b) { return a == b || std::fabs(a - b) < 0.01f; }
// The distance from truncation toward zero. For example, -2.3 gives 0.3.
float Fraction(float value) { return std::fabs(value - std::trunc(value)); }
bool WholeStrict(float value) { return Fraction(value) < 0.0001f; }
// Accepts values within 0.001 of a whole number on either side. For example, 2.9995 passes because
// its fraction exceeds 0.999.
bool WholeLoose(float value) {
  const float fraction = Fraction(value);
  return fraction < 0.001f || fraction > 0.999f;
}

// The half-pixel rules that land right-angle rotations on whole texels.
void HalfPixelRules(const RotatedDraw& draw, bool oneTile, Corner corners[4]) {
  // Applies only to rotated draws that set snap or quarter.
  if (!draw.rotated || (!draw.snap && !draw.quarter)) return;
  const Corner& tl = corners[kTopLeft];
  // closeX means the top-left corner shares an x with a neighbouring corner, so one edge is
  // vertical. closeY does the same for a horizontal edge.
  const bool closeX = Close(tl.x, corners[kBottomLeft].x) || Close(tl.x, corners[kTopRight].x);
  const bool closeY = Close(tl.y, corners[kBottomLeft].y) || Close(tl.y, corners[kTopRight].y);
  bool moveX = false;
  bool moveY = false;
  if (draw.snap) {
    // A single tile needs the strict whole-number test, while several tiles accept the loose one.
    moveX = closeX && (oneTile ? WholeStrict(tl.x) : WholeLoose(tl.x));
    moveY = closeY && (oneTile ? WholeStrict(tl.y) : WholeLoose(tl.y));
  } else {
    moveX = draw.oddWidth && closeX && (oneTile || WholeLoose(tl.x));
    moveY = draw.oddHeight && closeY && (oneTile || WholeLoose(tl.y));
  }
  // Each axis that qualifies moves all four corners together by half a pixel, up or left.
  for (int corner = 0; corner < 4; ++corner) {
    if (moveX) corners[corner].x -= 0.5f;
    if (moveY) corners[corner].y -= 0.5f;
  }
}

struct RotatedContext {
  RotatedDraw draw;
  bool oneTile;
  // DrawRotated clears this for mode 2, and the fast path never sets it.
  bool halfPixel;  // texture mode 1 only
};

bool RotatedCorners(const DrawTile& tile, const DrawTile* blendTile, Corner corners[4],
                    const void* context) {
  const RotatedContext& rotated = *static_cast<const RotatedContext*>(context);
  const RotatedDraw& draw = rotated.draw;
  // The bottom corners mirror the top ones through the centre. This holds only while the single
  // tile's corners are symmetric about the half-size point.
  if (rotated.oneTile) {
    // Point symmetry about the centre: two offsets give all four corners.
    float x0 = 0.0f;
    float y0 = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;
    Offset(draw, TileX(tile, kTopLeft), TileY(tile, kTopLeft), &x0, &y0);
    Offset(draw, TileX(tile, kTopRight), TileY(tile, kTopRight), &x1, &y1);
    corners[kTopLeft].x = draw.centerX + x0;
    corners[kTopLeft].y = draw.centerY + y0;
    corners[kTopRight].x = draw.centerX + x1;
    corners[kTopRight].y = draw.centerY + y1;
    corners[kBottomLeft].x = draw.centerX - x1;
    corners[kBottomLeft].y = draw.centerY - y1;
    corners[kBottomRight].x = draw.centerX - x0;
    corners[kBottomRight].y = draw.centerY - y0;
  } else {
    for (int corner = 0; corner < 4; ++corner) {
      float x = 0.0f;
      float y = 0.0f;
      Offset(draw, TileX(tile, corner), TileY(tile, corner), &x, &y);
      corners[corner].x = draw.centerX + x;
      corners[corner].y = draw.centerY + y;
    }
  }
  // Left corners take the left u and top corners take the top v. Blend coordinates use the
  // unrotated position within the graph.
  for (int corner = 0; corner < 4; ++corner) {
    const int uFrom = corner == kTopLeft || corner == kBottomLeft ? kTopLeft : kTopRight;
    const int vFrom = corner == kTopLeft || corner == kTopRight ? kTopLeft : kBottomLeft;
    corners[corner].u = TileU(tile, uFrom);
    corners[corner].v = TileV(tile, vFrom);
    corners[corner].bu = 0.0f;
    corners[corner].bv = 0.0f;
    if (blendTile != nullptr)
      AttachBlend(corners[corner], TileX(tile, corner), TileY(tile, corner), *blendTile);
  }
  if (rotated.halfPixel) HalfPixelRules(draw, rotated.oneTile, corners);
  return true;
}

bool InQuarterInterval(double angle) {
  static constexpr double kIntervals[5][2] = {
      {-0.069813170079773182, 0.069813170079773182},
      {1.5009831567151235, 1.6406094968746698},
      {3.0717794835100198, 3.2114058236695664},
      {4.6425758103049164, 4.782202150464463},
      {6.213372137099813, 6.3529984772593595}};
  // Angles beyond the span of the five intervals count as inside. Within the span, the interval
  // bounds themselves are excluded.
  if (angle < -0.069813170079773182 || angle > 6.3529984772593595) return true;
  for (const auto& interval : kIntervals)
    if (angle > interval[0] && angle < interval[1]) return true;
  return false;
}

int DrawRotated(GraphRecord* graph, GraphRecord* blend, int textureMode, RotatedContext& context) {
  // Mode 0 draws nothing and returns 0.
  if (textureMode == 0) return 0;
  if (textureMode == 2) context.halfPixel = false;
  return DrawTiles(graph, blend, textureMode, &RotatedCorners, &context);
}

// ---- Quadrilaterals ---------------------------------------------------------

int DrawGrid(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
             const DrawTile& tile) {
  // Holds the 8 x 8 = 64 vertices from Graphics_TileQuad_Grid. Being static, the same array is
  // reused by every call.
  static VERTEX2D grid[64];
  Graphics_TileQuad_Grid(x1, y1, x2, y2, x3, y3, x4, y4, tile, GraphicsDrawState.z2D,
                         D3D11Batch.drawColor, grid);
  return Graphics_D3D11_DrawGridStrips(grid, 8, 8);
}

// ---- Int quadrilaterals with a blend graph ----------------------------------

struct AffineDraw {
  // The screen corners that the graph's four corners map to.
  float corners[4][2];  // top-left, top-right, bottom-left, bottom-right
  float width;
  float height;
};

// Tile corners through the affine map of the triangle each lies on, written
// in an order that keeps the triangles' winding.
bool AffineCorners(const DrawTile& tile, const DrawTile* blendTile, Corner corners[4],
                   const void* context) {
  const AffineDraw& draw = *static_cast<const AffineDraw*>(context);
  const auto& p = draw.corners;
  for (int corner = 0; corner < 4; ++corner) {
    const float tx = TileX(tile, corner);
    const float ty = TileY(tile, corner);
    float x = 0.0f;
    float y = 0.0f;
    // A flagged corner is mapped through the top-left triangle's edges from p[0]. For example,
    // tile point (width, 0) lands on p[1].
    if (tile.cornerFlags[corner] != 0) {
      x = p[0][0] + tx * (p[1][0] - p[0][0]) / draw.width + ty * (p[2][0] - p[0][0]) / draw.height;
      y = p[0][1] + tx * (p[1][1] - p[0][1]) / draw.width + ty * (p[2][1] - p[0][1]) / draw.height;
    } else {
      // An unflagged corner is mapped from p[3] through the bottom-right triangle's edges. For
      // example, (width, height) lands exactly on p[3].
      x = p[3][0] + (tx - draw.width) * (p[3][0] - p[2][0]) / draw.width +
          (ty - draw.height) * (p[3][0] - p[1][0]) / draw.height;
      y = p[3][1] + (tx - draw.width) * (p[3][1] - p[2][1]) / draw.width +
          (ty - draw.height) * (p[3][1] - p[1][1]) / draw.height;
    }
    const int uFrom = corner == kTopLeft || corner == kBottomLeft ? kTopLeft : kTopRight;
    const int vFrom = corner == kTopLeft || corner == kTopRight ? kTopLeft : kBottomLeft;
    corners[corner] = Corner{x, y, TileU(tile, uFrom), TileV(tile, vFrom), 0.0f, 0.0f};
    if (blendTile != nullptr) AttachBlend(corners[corner], tx, ty, *blendTile);
  }
  return true;
}

// The quad in the standard order, or (A, C, B), (D, B, C) when the mapped
// corners turn the other way.
void WriteWoundQuad(const Corner corners[4], int textureMode) {
  const Corner& a = corners[kTopLeft];
  const Corner& b = corners[kTopRight];
  const Corner& c = corners[kBottomLeft];
  // The sign of (B - A) x (C - A). Zero, a degenerate quad, takes the turned order.
  const float cross = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
  static constexpr int kForward[6] = {kTopLeft, kTopRight, kBottomLeft,
                                      kBottomRight, kBottomLeft, kTopRight};
  static constexpr int kTurned[6] = {kTopLeft, kBottomLeft, kTopRight,
                                     kBottomRight, kTopRight, kBottomLeft};
  WriteVertices(corners, cross > 0.0f ? kForward : kTurned, 6, textureMode);
}

}  // namespace

int Graphics_D3D11_DrawImage(int x, int y, float fx, float fy, GraphRecord* graph,
                             GraphRecord* blend, int transparent, int wholePixel) {
  if (D3D11_HasDevice() == 0 || !Drawable(graph)) return -1;
  const int mode = Prologue(graph, ImageFlags(*graph, transparent, wholePixel != 0));
  if (mode <= 0) return mode;
  const int placement = Placement(x, y, x + graph->width, y + graph->height);
  // When the graph lies wholly outside the draw area, the call returns 0 and draws nothing.
  if (placement < 0) return 0;
  // Scale 1 with the float position as the origin. Clamping is enabled only for a graph partly
  // inside the area.
  AxisDraw draw{1.0f, 1.0f, fx, fy, placement == 0, {}};
  SetArea(draw);
  return DrawTiles(graph, blend, mode, &AxisCorners, &draw);
}

int Graphics_D3D11_DrawImageStretched(int x1, int y1, int x2, int y2, float fx1, float fy1,
                                      float fx2, float fy2, GraphRecord* graph, GraphRecord* blend,
                                      int transparent, int wholePixel) {
  if (D3D11_HasDevice() == 0 || !Drawable(graph)) return -1;
  // Zero width or height fails with -1.
  if (x1 == x2 || y1 == y2) return -1;
  // Whole-pixel set-up is dropped when the texture filter mode is 1.
  const bool whole = wholePixel != 0 && GraphicsDrawState.textureFilterMode != 1;
  const int mode = Prologue(graph, ImageFlags(*graph, transparent, whole));
  if (mode <= 0) return mode;
  const int placement =
      Placement(x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, x1 < x2 ? x2 : x1, y1 < y2 ? y2 : y1);
  if (placement < 0) return 0;
  // Reversed coordinates give a negative scale. For example, fx1 100 and fx2 36 on a 64-wide graph
  // give scaleX -1, so tile x 0 lands at 100 and x 64 at 36.
  AxisDraw draw{(fx2 - fx1) / graph->fwidth, (fy2 - fy1) / graph->fheight, fx1, fy1,
                placement == 0, {}};
  SetArea(draw);
  return DrawTiles(graph, blend, mode, &AxisCorners, &draw);
}

int Graphics_D3D11_DrawImageRotated(int x, int y, float fx, float fy, double scale, double angle,
                                    GraphRecord* graph, GraphRecord* blend, int transparent,
                                    int mirrorX, int mirrorY, int wholePixel) {
  if (D3D11_HasDevice() == 0 || !Drawable(graph) || scale == 0.0) return -1;
  const int mode = Prologue(graph, ImageFlags(*graph, transparent, false));
  if (mode < 0) return -1;
  RotatedContext context{};
  RotatedDraw& draw = context.draw;
  const int width = graph->width;
  const int height = graph->height;
  draw.oddWidth = width % 2 != 0;
  draw.oddHeight = height % 2 != 0;
  bool simple = true;
  // Filtered draws without whole-pixel use the float position and the float half sizes as they
  // stand. Otherwise the integer position is used and adjusted below.
  if (wholePixel == 0 && GraphicsDrawState.textureFilterMode != 0) {
    draw.centerX = fx;
    draw.centerY = fy;
    draw.halfWidth = graph->fwidth * 0.5f;
    draw.halfHeight = graph->fheight * 0.5f;
  } else {
    const float px = static_cast<float>(x);
    const float py = static_cast<float>(y);
    draw.halfWidth = static_cast<float>(width) * 0.5f;
    draw.halfHeight = static_cast<float>(height) * 0.5f;
    draw.centerX = px;
    draw.centerY = py;
    // A float position off the integer one by 0.00001 or more moves the centre half a pixel and
    // enables snapping.
    if (std::fabs(fx - px) >= 0.00001f || std::fabs(fy - py) >= 0.00001f) {
      draw.centerX = px + 0.5f;
      draw.centerY = py + 0.5f;
      draw.snap = true;
      simple = false;
    } else if (scale == 1.0 && draw.oddWidth && draw.oddHeight) {
      draw.centerX = px - 0.5f;
      draw.centerY = py - 0.5f;
    } else if (scale == 1.0 && !draw.oddWidth && !draw.oddHeight) {
      // For even sizes, width / 2 equals width * 0.5. Only simple changes, which keeps the
      // per-corner path.
      draw.halfWidth = static_cast<float>(width / 2);
      draw.halfHeight = static_cast<float>(height / 2);
      simple = false;
    } else if (scale == 1.0) {
      // For example, 5 x 4 at scale 1 gets halfWidth 2.0 and keeps halfHeight 2.0.
      if (draw.oddWidth) draw.halfWidth -= 0.5f;
      if (draw.oddHeight) draw.halfHeight -= 0.5f;
      simple = false;
    }
    // Requires whole-pixel 1, no snap, a nonzero angle, at least one odd side and an accepted
    // angle.
    draw.quarter = wholePixel == 1 && !draw.snap && angle != 0.0 &&
                   (draw.oddWidth || draw.oddHeight) && InQuarterInterval(angle);
  }
  const float scaleF = static_cast<float>(scale);
  // Mirror flags negate the scale on their axis.
  draw.scaleX = mirrorX == 1 ? -scaleF : scaleF;
  draw.scaleY = mirrorY == 1 ? -scaleF : scaleF;
  draw.rotated = angle != 0.0;
  draw.sine = 0.0f;
  draw.cosine = 1.0f;
  if (draw.rotated) SinCosFloat(static_cast<float>(angle), &draw.sine, &draw.cosine);
  // The point-symmetric shortcut needs a single tile and a path that left simple set.
  context.oneTile = graph->drawTileCount == 1 && simple;
  context.halfPixel = true;
  return DrawRotated(graph, blend, mode, context);
}

// The position arguments and the last argument are unused. The centre is always the float point,
// with no half-pixel rules.
int Graphics_D3D11_DrawImageRotatedFast(int /*x*/, int /*y*/, float cx, float cy, float scale,
                                        float angle, GraphRecord* graph, GraphRecord* blend,
                                        int transparent, int mirrorX, int mirrorY, int /*unused*/) {
  if (D3D11_HasDevice() == 0 || !Drawable(graph) || scale == 0.0f) return -1;
  const int mode = Prologue(graph, ImageFlags(*graph, transparent, false));
  if (mode < 0) return -1;
  RotatedContext context{};
  RotatedDraw& draw = context.draw;
  draw.centerX = cx;
  draw.centerY = cy;
  draw.halfWidth = graph->fwidth * 0.5f;
  draw.halfHeight = graph->fheight * 0.5f;
  draw.scaleX = mirrorX == 1 ? -scale : scale;
  draw.scaleY = mirrorY == 1 ? -scale : scale;
  draw.rotated = angle != 0.0f;
  draw.sine = 0.0f;
  draw.cosine = 1.0f;
  if (draw.rotated) FastSinCos(angle, &draw.sine, &draw.cosine);
  context.oneTile = graph->drawTileCount == 1;
  context.halfPixel = false;
  return DrawRotated(graph, blend, mode, context);
}

int Graphics_D3D11_DrawImageQuadF(float x1, float y1, float x2, float y2, float x3, float y3,
                                  float x4, float y4, GraphRecord* graph, GraphRecord* blend,
                                  int transparent, int wholePixel) {
  if (GraphicsDrawState.blendGraph >= 1) {
    // Only the int quad path handles blend graphs. That path sends a quad back here only when no
    // blend graph is selected, so the two never loop.
    const auto i = [](float value) { return static_cast<int>(value); };
    return Graphics_D3D11_DrawImageQuad(i(x1), i(y1), i(x2), i(y2), i(x3), i(y3), i(x4), i(y4),
                                        graph, blend, transparent, wholePixel);
  }
  if (D3D11_HasDevice() == 0 || !Drawable(graph)) return -1;
  const int mode = Prologue(graph, ImageFlags(*graph, transparent, false));
  // Only mode 1 draws here. Mode 0 or 2 returns 0, and a failed prologue returns -1.
  if (mode != 1) return mode < 0 ? -1 : 0;
  if (graph->drawTileCount == 1)
    return Graphics_D3D11_DrawTextureQuad(x1, y1, x2, y2, x3, y3, x4, y4, &graph->DrawTiles()[0],
                                          0);
  const double width = graph->fwidth;
  const double height = graph->fheight;
  for (int index = 0; index < graph->drawTileCount; ++index) {
    const DrawTile& tile = graph->DrawTiles()[index];
    float mapped[4][2];
    // Each tile's corners are placed by the tile's position within the graph's float size. Each
    // tile is then drawn as its own quad.
    Graphics_TileQuad_MapCorners(tile, width, height, x1, y1, x2, y2, x3, y3, x4, y4, mapped);
    Graphics_D3D11_DrawTextureQuad(mapped[0][0], mapped[0][1], mapped[1][0], mapped[1][1],
                                   mapped[2][0], mapped[2][1], mapped[3][0], mapped[3][1], &tile,
                                   0);
  }
  return 0;
}

int Graphics_D3D11_DrawTextureQuad(float x1, float y1, float x2, float y2, float x3, float y3,
                                   float x4, float y4, const DrawTile* tile, unsigned char simple) {
  if (tile == nullptr || tile->texture == nullptr) return -1;
  BindTile(*tile);
  if (D3D11DrawSettings2D.textureChanged != 0) Graphics_D3D11_SetupStandard2DDraw();
  // Outside texture mode 1, nothing is drawn and the call returns 0.
  if (D3D11Batch.textureMode != 1) return 0;
  // Unless simple is set, a quad that is not a parallelogram is drawn as an 8 x 8 vertex grid
  // instead of two triangles.
  if (simple == 0 && !Graphics_TileQuad_IsParallelogram(x1, y1, x2, y2, x3, y3, x4, y4))
    return DrawGrid(x1, y1, x2, y2, x3, y3, x4, y4, *tile);
  Corner corners[4];
  Graphics_TileQuad_InsetCorners(*tile, x1, y1, x2, y2, x3, y3, x4, y4, corners);
  static constexpr int kForward[6] = {kTopLeft, kTopRight, kBottomLeft,
                                      kBottomRight, kBottomLeft, kTopRight};
  static constexpr int kMirrored[6] = {kTopLeft, kBottomLeft, kTopRight,
                                       kBottomRight, kTopRight, kBottomLeft};
  // When Forward is false, the mirrored order swaps top-right and bottom-left to keep the
  // triangles' winding.
  const bool forward = Graphics_TileQuad_Forward(x1, y1, x2, y2, x3, y3, x4, y4);
  WriteVertices(corners, forward ? kForward : kMirrored, 6, 1);
  return 0;
}

int Graphics_D3D11_DrawGridStrips(const VERTEX2D* vertices, int columns, int rows) {
  if (D3D11_HasDevice() == 0) return 0;
  // More than 499 columns would not fit the 1000 indices of one draw.
  if (columns < 2 || rows < 2 || columns > 499) return -1;
  // Earlier batched 2D vertices and pending model draws are flushed first, so they stay below
  // these strips.
  Graphics_D3D11_FlushVertexBatch(0, 0);
  MDL_FlushPendingDraw();
  uint16_t indices[1000];
  int count = 0;
  const int vertexCount = columns * rows;
  auto draw = [&]() {
    if (count > 0)
      Graphics_D3D11_DrawIndexedList(1, kTriangleStrip, vertices, vertexCount, indices, count,
                                     D3D11IndexFormat16, 1);
    count = 0;
  };
  // Each pair of rows forms one strip of 2 x columns indices. For example, with 8 columns, row 0
  // gives 8, 0, 9, 1 … 15, 7. The repeated 7 and a leading 16 make degenerate triangles that join
  // it to 16, 8, 17 …, so an 8 x 8 grid takes 124 indices.
  for (int row = 0; row + 1 < rows; ++row) {
    const int first = row * columns;
    // The bound reserves the stitch indices too. When the next strip would overflow, the pending
    // strips are drawn and a fresh list starts with no stitch.
    if (count + (columns + 1) * 2 > 1000) {
      draw();
    } else if (count > 0) {
      indices[count++] = static_cast<uint16_t>(first + columns);
    }
    for (int column = 0; column < columns; ++column) {
      indices[count++] = static_cast<uint16_t>(first + columns + column);
      indices[count++] = static_cast<uint16_t>(first + column);
    }
    // The last row pair repeats no index.
    if (row != rows - 2) {
      indices[count] = indices[count - 1];
      ++count;
    }
  }
  draw();
  return 0;
}

int Graphics_D3D11_DrawImageQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                                 GraphRecord* graph, GraphRecord* blend, int transparent,
                                 int wholePixel) {
  const auto f = [](int value) { return static_cast<float>(value); };
  // An axis-aligned rectangle goes to the stretched draw with whole-pixel forced. For example, (0,
  // 0), (64, 0), (0, 32), (64, 32) stretches from (0, 0) to (64, 32).
  if (x1 == x3 && x2 == x4 && y1 == y2 && y3 == y4)
    return Graphics_D3D11_DrawImageStretched(x1, y1, x4, y4, f(x1), f(y1), f(x4), f(y4), graph,
                                             blend, transparent, 1);
  // Without a selected blend graph, the float path draws the quad.
  if (GraphicsDrawState.blendGraph < 1)
    return Graphics_D3D11_DrawImageQuadF(f(x1), f(y1), f(x2), f(y2), f(x3), f(y3), f(x4), f(y4),
                                         graph, blend, transparent, wholePixel);
  if (D3D11_HasDevice() == 0 || !Drawable(graph)) return -1;
  const int mode = Prologue(graph, ImageFlags(*graph, transparent, true));
  if (mode <= 0) return mode;
  const AffineDraw draw{{{f(x1), f(y1)}, {f(x2), f(y2)}, {f(x3), f(y3)}, {f(x4), f(y4)}},
                        graph->fwidth,
                        graph->fheight};
  const GraphRecord* blendGraph = mode == 2 ? BlendGraph(blend) : nullptr;
  // When mode 2 finds no usable blend graph, nothing is drawn and the call returns 0.
  if (mode == 2 && blendGraph == nullptr) return 0;
  for (int index = 0; index < graph->drawTileCount; ++index) {
    const DrawTile& tile = graph->DrawTiles()[index];
    const DrawTile* blendTile = nullptr;
    if (mode == 2) {
      blendTile = &BlendTile(*graph, *blendGraph, index);
      BindBlendPair(tile, *blendTile);
    } else {
      // Mode 1 binds each tile here before its quad, because this loop writes through
      // WriteWoundQuad rather than DrawTiles.
      BindTile(tile);
      if (D3D11DrawSettings2D.textureChanged != 0) Graphics_D3D11_SetupStandard2DDraw();
    }
    Corner corners[4];
    AffineCorners(tile, blendTile, corners, &draw);
    WriteWoundQuad(corners, mode);
  }
  return 0;
}

int Graphics_D3D11_DrawTexturedQuads(const TexturedQuadList* list, GraphRecord* graph,
                                     GraphRecord* blend) {
  if (D3D11_HasDevice() == 0 || list == nullptr || !Drawable(graph)) return -1;
  // Only single-tile graphs are accepted, since every quad uses tile 0.
  if (graph->drawTileCount != 1) return -1;
  // A negative count, or quads with no vertex array, fails before any set-up.
  if (list->count < 0 || (list->count > 0 && list->vertices == nullptr)) return -1;
  const int mode = Prologue(graph, ImageFlags(*graph, list->transparent, false));
  if (mode <= 0) return mode;
  const DrawTile& tile = graph->DrawTiles()[0];
  const DrawTile* blendTile = nullptr;
  if (mode == 2) {
    const GraphRecord* blendGraph = BlendGraph(blend);
    // When mode 2 has no usable blend graph, nothing is drawn and the call returns 0.
    if (blendGraph == nullptr) return 0;
    blendTile = &blendGraph->DrawTiles()[0];
    BindBlendPair(tile, *blendTile);
  }
  for (int quad = 0; quad < list->count; ++quad) {
    // Each quad takes four vertices in top-left, top-right, bottom-left, bottom-right order,
    // matching the corner indices.
    const QuadVertex* source = list->vertices + quad * 4;
    Corner corners[4];
    for (int corner = 0; corner < 4; ++corner) {
      corners[corner] = Corner{source[corner].x, source[corner].y, source[corner].u,
                               source[corner].v, 0.0f, 0.0f};
      // Attached to the graph: each tile corner less the blend tile's same
      // corner, the same for every quad.
      if (blendTile == nullptr) continue;
      AttachBlend(corners[corner], TileX(tile, corner), TileY(tile, corner), *blendTile,
                  Graphics_DrawState_BlendFixedToScreen() != 0 ? kTopLeft : corner);
    }
    WriteQuad(corners, mode);
  }
  return 0;
}
