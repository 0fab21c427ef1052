// Graph drawing on the Direct3D 9 backend through the 2D vertex batch.
#include "Direct3D9/D3D9ImageDraw.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "Direct3D9/D3D9Batch.h"
#include "Direct3D9/D3D9Blend.h"
#include "Direct3D9/D3D9Device.h"
#include "Direct3D9/D3D9DrawSetup.h"
#include "Direct3D9/D3D9RenderState.h"
#include "Direct3D9/D3D9Setup.h"
#include "Direct3D9/D3D9Texture.h"
#include "Direct3D9/D3D9VertexGrid.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/Graphs.h"
#include "Graphics/TileQuad.h"
#include "Graphics/VertexRecords.h"
#include "Main/Base.h"
#include "Model/ModelHooks.h"

using namespace platform;
namespace Flag = D3D9SetupFlag;


namespace {

// Draws graphs as textured quads into the Direct3D 9 2D vertex batch. Each public draw first runs
// Prologue, which checks the device and graph, opens the scene, binds the first tile, runs set-up
// and returns the batch's texture mode. It then configures a CornerMaker: AxisCorners for plain
// and stretched draws, RotatedCorners for rotated ones, AffineCorners for four-point quads.
// DrawTiles walks the tiles, binding each tile or, in mode 2, each tile with its paired blend
// tile, asks the maker for four corners and appends six vertices through WriteQuad. Mode 1 writes
// VERTEX2D records, mode 2 VERTEX_BLENDTEX_2D records with blend coordinates, mode 0 nothing;
// quads that are not parallelograms go to an 8 by 8 vertex grid.
enum : int { kTopLeft, kTopRight, kBottomLeft, kBottomRight };

using Corner = TileQuadCorner;

// Triangles top-left, top-right, bottom-left and bottom-right, bottom-left, top-right;
// kTurnedOrder swaps top-right and bottom-left in both, reversing the winding.
constexpr int kStandardOrder[6] = {kTopLeft,     kTopRight,   kBottomLeft,
                                   kBottomRight, kBottomLeft, kTopRight};
constexpr int kTurnedOrder[6] = {kTopLeft,     kBottomLeft, kTopRight,
                                 kBottomRight, kTopRight,   kBottomLeft};

// A tile vertex is read as x, y, u, v per corner.
float TileX(const DrawTile& tile, int corner) { return tile.vertices[corner][0]; }
float TileY(const DrawTile& tile, int corner) { return tile.vertices[corner][1]; }
float TileU(const DrawTile& tile, int corner) { return tile.vertices[corner][2]; }
float TileV(const DrawTile& tile, int corner) { return tile.vertices[corner][3]; }
// The corner whose u (v) an axis-aligned corner takes.
int UFrom(int corner) { return corner == kTopLeft || corner == kBottomLeft ? kTopLeft : kTopRight; }
int VFrom(int corner) { return corner == kTopLeft || corner == kTopRight ? kTopLeft : kBottomLeft; }

// Null when the tile has no texture or no Direct3D textures are registered for it.
IDirect3DBaseTexture9* TileTexture(const DrawTile& tile) {
  if (tile.texture == nullptr) return nullptr;
  const D3D9ImageTextures* textures = Graphics_D3D9_TileTextures(tile.texture);
  return textures != nullptr ? textures->texture : nullptr;
}

// Only the first tile's texture is checked.
bool Drawable(const GraphRecord* graph) {
  return graph != nullptr && graph->image != nullptr && graph->drawTileCount > 0 &&
         TileTexture(graph->DrawTiles()[0]) != nullptr;
}

// The vertex batch is flushed before the model's pending draw.
void FlushPending() {
  Graphics_Hardware_FlushVertexBatch(0);
  MDL_FlushPendingDraw();
}

void OpenScene() {
  if (D3D9Globals.sceneOpen != 0) return;
  Graphics_D3D9_BeginSceneIfNeeded();
  // Cleared after a new scene so the next set-up call cannot match flags left from before.
  D3D9DrawSettings2D.lastSetupFlags = 0;
}

void ApplyTextures() { Graphics_D3D9_RenderState_ApplyBlendAndTextures(nullptr, 0, 1, 1); }

void BindTile(const DrawTile& tile) {
  IDirect3DBaseTexture9* texture = TileTexture(tile);
  // Rebinds only when the texture differs from the one bound.
  if (D3D9DrawSettings2D.texture != texture) Graphics_D3D9_DrawState_BindTexture(texture);
}

// The common prologue: scene, first tile, set-up. The batch's texture mode,
// or -1 without a device or drawable graph.
int Prologue(const GraphRecord* graph, int transparent, uint32_t wholePixelBit) {
  // -1 without a device or with a graph that Drawable rejects, before the scene is opened.
  if (D3D9_HasDevice() == 0 || !Drawable(graph)) return -1;
  OpenScene();
  uint32_t flags = (transparent != 0 ? Flag::kTransparent : 0u) | wholePixelBit | Flag::kTextured;
  if (graph->image->desc.alphaChannel != 0) flags |= Flag::kImageAlpha;
  if (graph->image->desc.alphaTest != 0) flags |= Flag::kImageTransparentColor;
  BindTile(graph->DrawTiles()[0]);
  Graphics_D3D9_SetupDrawStateIfNeeded(flags);
  // Callers return early on 0 or below, so mode 0 returns 0 with nothing drawn.
  return D3D9Batch.textureMode;
}

// The blend graph of texture mode 2: the caller's, else the selected one.
const GraphRecord* BlendGraph(const GraphRecord* blend) {
  // The selected blend graph is used only when the caller gave none and its handle is above 0.
  if (blend == nullptr && GraphicsDrawState.blendGraph > 0)
    blend = Graphics_Image_LookupGraphRecord(GraphicsDrawState.blendGraph, 0);
  // A blend graph that is not drawable gives null, and mode 2 then draws nothing.
  return Drawable(blend) ? blend : nullptr;
}

// Tile k goes with blend tile k when the counts agree, else with blend tile 0.
const DrawTile& PairedBlendTile(const GraphRecord& graph, const GraphRecord& blend, int index) {
  // Example: a four-tile graph with a one-tile blend pairs every tile with blend tile 0.
  return blend.DrawTiles()[graph.drawTileCount == blend.drawTileCount ? index : 0];
}

void BindBlendPair(const DrawTile& tile, const DrawTile& blendTile) {
  BindTile(tile);
  // The blend tile's texture size is passed with its texture.
  Graphics_D3D9_DrawState_BindBlendTexture(TileTexture(blendTile), blendTile.texture->textureWidth,
                                           blendTile.texture->textureHeight);
  // Textures are applied only when the render state reports a change.
  if (D3D9RenderState.textureChanged != 0) ApplyTextures();
}

// Blend coordinates of a corner whose position is already written, at
// (graphX, graphY) within the graph, measured from the blend tile's corner.
void SetBlend(Corner& corner, float graphX, float graphY, const DrawTile& blendTile,
              int origin = kTopLeft) {
  // The origin defaults to the blend tile's top-left; the quad list passes each corner when the
  // blend is attached to the graph.
  Graphics_DrawState_BlendCoords(corner.x, corner.y, graphX, graphY, TileX(blendTile, origin),
                                 TileY(blendTile, origin), D3D9DrawSettings2D.reciprocalWidth,
                                 D3D9DrawSettings2D.reciprocalHeight, &corner.bu, &corner.bv);
}

template <typename Vertex>
void PutPosition(Vertex* vertex, const Corner& corner, float z, bool coloured, uint32_t color) {
  vertex->x = corner.x;
  vertex->y = corner.y;
  vertex->z = z;
  vertex->rhw = 1.0f;
  // Uncoloured vertices keep whatever colour the reserved batch memory holds.
  if (coloured) vertex->color = color;
}

// Six vertices in the order given; flat shading reads the colour of each
// triangle's first vertex, so only those get it unless colourAll is set.
void WriteQuad(const Corner corners[4], const int order[6], bool colourAll) {
  void* at = Graphics_D3D9_VertexBatch_Reserve(6, D3DPT_TRIANGLELIST);
  // A failed reservation drops the quad without an error.
  if (at == nullptr) return;
  const float z = GraphicsDrawState.z2D;
  const uint32_t color = D3D9Batch.drawColor;
  // Mode 2 puts the blend coordinates in u1, v1 and the tile's in u2, v2.
  const bool blend = D3D9Batch.textureMode == 2;
  for (int index = 0; index < 6; ++index) {
    const Corner& corner = corners[order[index]];
    // Indices 0 and 3 start the two triangles.
    const bool coloured = colourAll || index == 0 || index == 3;
    if (blend) {
      auto* vertex = static_cast<VERTEX_BLENDTEX_2D*>(at) + index;
      PutPosition(vertex, corner, z, coloured, color);
      vertex->u1 = corner.bu;
      vertex->v1 = corner.bv;
      vertex->u2 = corner.u;
      vertex->v2 = corner.v;
    } else {
      auto* vertex = static_cast<VERTEX2D*>(at) + index;
      PutPosition(vertex, corner, z, coloured, color);
      vertex->u = corner.u;
      vertex->v = corner.v;
    }
  }
}

// Fills a tile's corners (and blend coordinates when blendTile is set).
class CornerMaker {
 public:
  virtual ~CornerMaker() = default;
  virtual void Make(const DrawTile& tile, const DrawTile* blendTile, Corner corners[4]) const = 0;
  // The corners are passed so a maker can choose the winding from where they landed.
  virtual const int* Order(const Corner*) const { return kStandardOrder; }
  bool colourAll = false;
};

// Both tile loops.
int DrawTiles(const GraphRecord& graph, const GraphRecord* blend, int textureMode,
              const CornerMaker& maker) {
  // Mode 0 draws nothing and still succeeds.
  if (textureMode == 0) return 0;
  const GraphRecord* blendGraph = textureMode == 2 ? BlendGraph(blend) : nullptr;
  // Mode 2 without a usable blend graph draws nothing and returns 0.
  if (textureMode == 2 && blendGraph == nullptr) return 0;
  const int count = graph.drawTileCount;
  for (int index = 0; index < count; ++index) {
    const DrawTile& tile = graph.DrawTiles()[index];
    const DrawTile* blendTile = nullptr;
    if (blendGraph != nullptr) {
      blendTile = &PairedBlendTile(graph, *blendGraph, index);
      // In mode 2 every tile binds itself and its blend tile before its quad.
      BindBlendPair(tile, *blendTile);
    }
    Corner corners[4];
    maker.Make(tile, blendTile, corners);
    WriteQuad(corners, maker.Order(corners), maker.colourAll);
    // Without a blend, the next tile is bound after this quad is written; Prologue bound the
    // first.
    if (blendGraph == nullptr && index + 1 < count) {
      BindTile(graph.DrawTiles()[index + 1]);
      ApplyTextures();
    }
  }
  return 0;
}

// ---- Axis-aligned draws ---------------------------------------------------

// 1 inside, 0 partly, -1 outside the draw area, for the int rectangle.
int Placement(int left, int top, int right, int bottom) {
  const int* area = GraphicsDrawState.drawArea;
  // drawArea is left, top, right, bottom; e.g. area (0, 0, 640, 480) and rectangle (600, 10, 700,
  // 50) is partly inside, giving 0.
  if (left >= area[0] && right <= area[2] && top >= area[1] && bottom <= area[3]) return 1;
  // A rectangle only touching an edge, e.g. right equal to area left, counts as outside.
  if (right <= area[0] || left >= area[2] || bottom <= area[1] || top >= area[3]) return -1;
  return 0;
}

class AxisCorners : public CornerMaker {
 public:
  float scaleX = 1.0f;
  float scaleY = 1.0f;
  float originX = 0.0f;  // half-pixel offset included
  float originY = 0.0f;
  bool clip = false;
  float bounds[4] = {};  // left, top, right, bottom

  void Make(const DrawTile& tile, const DrawTile* blendTile, Corner corners[4]) const override {
    // Texture step per screen pixel, e.g. a 256-wide texture at scale 2 gives 1/512.
    const float perPixelU = 1.0f / (static_cast<float>(tile.texture->textureWidth) * scaleX);
    const float perPixelV = 1.0f / (static_cast<float>(tile.texture->textureHeight) * scaleY);
    for (int corner = 0; corner < 4; ++corner) {
      // x comes from the left or right column corner and y from the top or bottom row corner,
      // keeping the quad axis aligned.
      const float graphX = TileX(tile, UFrom(corner));
      const float graphY = TileY(tile, VFrom(corner));
      Corner& out = corners[corner];
      out = Corner{graphX * scaleX + originX, graphY * scaleY + originY,
                   TileU(tile, UFrom(corner)), TileV(tile, VFrom(corner)), 0.0f, 0.0f};
      if (blendTile != nullptr) SetBlend(out, graphX, graphY, *blendTile);
      // Clamping runs only when the rectangle is partly inside the draw area.
      if (clip) Clamp(out, perPixelU, perPixelV, blendTile != nullptr);
    }
  }

 private:
  // Moves the corner into the bounds, its coordinates following it. The blend
  // image attached to the graph moves as the texture does.
  void Clamp(Corner& corner, float perPixelU, float perPixelV, bool blend) const {
    const bool fixed = Graphics_DrawState_BlendFixedToScreen() != 0;
    // A blend fixed to the screen moves one screen pixel per pixel moved; otherwise one graph
    // pixel, hence the division by the scale.
    const float blendU = blend ? D3D9DrawSettings2D.reciprocalWidth / (fixed ? 1.0f : scaleX) : 0.0f;
    const float blendV = blend ? D3D9DrawSettings2D.reciprocalHeight / (fixed ? 1.0f : scaleY) : 0.0f;
    const auto clamp = [](float& position, float& u, float& bu, float low, float high,
                          float perPixel, float perBlend) {
      float moved = 0.0f;
      // Example: position 5 with low 10 moves 5, and u and bu shift by 5 steps each.
      if (position < low) moved = low - position;
      else if (position > high) moved = high - position;
      position += moved;
      u += moved * perPixel;
      bu += moved * perBlend;
    };
    clamp(corner.x, corner.u, corner.bu, bounds[0], bounds[2], perPixelU, blendU);
    clamp(corner.y, corner.v, corner.bv, bounds[1], bounds[3], perPixelV, blendV);
  }
};

// ---- Rotated draws ----------------------------------------------------------

class RotatedCorners : public CornerMaker {
 public:
  float centerX = 0.0f;
  float centerY = 0.0f;
  float halfWidth = 0.0f;
  float halfHeight = 0.0f;
  float scaleX = 1.0f;
  float scaleY = 1.0f;
  float sine = 0.0f;
  float cosine = 1.0f;
  bool rotated = false;
  bool oneTile = false;  // corners 2 and 3 by point symmetry
  bool snapX = false;  // the whole-pixel rules may move x, y by -0.5
  bool snapY = false;
  bool wholeTest = false;  // ... only when corner 0 lies on a whole number

  void Make(const DrawTile& tile, const DrawTile* blendTile, Corner corners[4]) const override {
    // With one tile, corners 2 and 3 are the reflections of 1 and 0 through the centre, so only
    // two corners are rotated.
    if (oneTile) {
      Place(TileX(tile, kTopLeft), TileY(tile, kTopLeft), corners[kTopLeft]);
      Place(TileX(tile, kTopRight), TileY(tile, kTopRight), corners[kTopRight]);
      corners[kBottomLeft].x = 2.0f * centerX - corners[kTopRight].x;
      corners[kBottomLeft].y = 2.0f * centerY - corners[kTopRight].y;
      corners[kBottomRight].x = 2.0f * centerX - corners[kTopLeft].x;
      corners[kBottomRight].y = 2.0f * centerY - corners[kTopLeft].y;
    } else {
      for (int corner = 0; corner < 4; ++corner)
        Place(TileX(tile, corner), TileY(tile, corner), corners[corner]);
    }
    // Snapping runs on positions before the texture and blend coordinates are filled.
    Snap(corners);
    for (int corner = 0; corner < 4; ++corner) {
      Corner& out = corners[corner];
      out.u = TileU(tile, UFrom(corner));
      out.v = TileV(tile, VFrom(corner));
      out.bu = 0.0f;
      out.bv = 0.0f;
      // Blend coordinates come from the unrotated tile position.
      if (blendTile != nullptr) SetBlend(out, TileX(tile, corner), TileY(tile, corner), *blendTile);
    }
  }

 private:
  void Place(float tileX, float tileY, Corner& out) const {
    // Offset from the graph's centre, scaled; a negative scale mirrors that axis.
    const float px = (tileX - halfWidth) * scaleX;
    const float py = (tileY - halfHeight) * scaleY;
    if (!rotated) {
      out.x = px + centerX;
      out.y = py + centerY;
      return;
    }
    out.x = px * cosine - py * sine + centerX;
    // The usual rotation by the sine and cosine, then moved to the centre.
    out.y = py * cosine + px * sine + centerY;
  }

  static bool Close(float a, float b) { return std::fabs(a - b) < 0.01f; }
  static bool NearWhole(float value) {
    // Example: 3.9995 has fraction 0.9995 and counts as whole.
    const float fraction = std::fabs(value - std::trunc(value));
    return fraction < 0.001f || fraction > 0.999f;
  }

  // A right-angle turn of an odd-sized graph lands its texels between pixels:
  // half a pixel back puts them on pixels again.
  void Snap(Corner corners[4]) const {
    const Corner& first = corners[kTopLeft];
    // x moves when corner 0 shares an x with a neighbour within 0.01, meaning an edge is vertical,
    // and, with wholeTest, lies on a whole number.
    const bool moveX = snapX && (Close(first.x, corners[kBottomLeft].x) ||
                                 Close(first.x, corners[kTopRight].x)) &&
                       (!wholeTest || NearWhole(first.x));
    const bool moveY = snapY && (Close(first.y, corners[kTopRight].y) ||
                                 Close(first.y, corners[kBottomLeft].y)) &&
                       (!wholeTest || NearWhole(first.y));
    for (int corner = 0; corner < 4; ++corner) {
      if (moveX) corners[corner].x -= 0.5f;
      if (moveY) corners[corner].y -= 0.5f;
    }
  }
};

// Strictly inside 4 degrees of a multiple of a right angle, or beyond the
// covered range.
bool NearRightAngle(double angle) {
  static constexpr double kLow = -0.06981317007977318;
  static constexpr double kHigh = 6.3529984772593595;
  static constexpr double kIntervals[5][2] = {{kLow, 0.06981317007977318},
                                              {1.5009831567151235, 1.6406094968746698},
                                              {3.07177948351002, 3.2114058236695664},
                                              {4.642575810304916, 4.782202150464463},
                                              {6.213372137099813, kHigh}};
  // Angles outside the covered range count as near a right angle.
  if (angle < kLow || angle > kHigh) return true;
  for (const auto& interval : kIntervals)
    if (angle > interval[0] && angle < interval[1]) return true;
  return false;
}

// ---- Free quadrilaterals ----------------------------------------------------

class AffineCorners : public CornerMaker {
 public:
  // Corner order is top-left, top-right, bottom-left, bottom-right.
  float p[4][2] = {};  // the quad's corners, half-pixel offset included
  float width = 1.0f;
  float height = 1.0f;

  void Make(const DrawTile& tile, const DrawTile* blendTile, Corner corners[4]) const override {
    for (int corner = 0; corner < 4; ++corner) {
      const float tx = TileX(tile, corner);
      const float ty = TileY(tile, corner);
      float x = 0.0f;
      float y = 0.0f;
      // Flagged corners map from p[0] along the p0→p1 and p0→p2 edges, e.g. (width, 0) lands on
      // p[1]; the others map back from p[3] along p2→p3 and p1→p3.
      if (tile.cornerFlags[corner] != 0) {
        x = p[0][0] + tx * (p[1][0] - p[0][0]) / width + ty * (p[2][0] - p[0][0]) / height;
        y = p[0][1] + tx * (p[1][1] - p[0][1]) / width + ty * (p[2][1] - p[0][1]) / height;
      } else {
        x = p[3][0] + (tx - width) * (p[3][0] - p[2][0]) / width +
            (ty - height) * (p[3][0] - p[1][0]) / height;
        y = p[3][1] + (tx - width) * (p[3][1] - p[2][1]) / width +
            (ty - height) * (p[3][1] - p[1][1]) / height;
      }
      corners[corner] = Corner{x, y, TileU(tile, corner), TileV(tile, corner), 0.0f, 0.0f};
      if (blendTile != nullptr) SetBlend(corners[corner], tx, ty, *blendTile);
    }
  }
  // The other winding when the mapped corners turn the other way.
  const int* Order(const Corner* corners) const override {
    const Corner& a = corners[kTopLeft];
    const Corner& b = corners[kTopRight];
    const Corner& c = corners[kBottomLeft];
    // Cross product of the top and left edges; a positive value keeps the standard order.
    const float cross = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    return cross > 0.0f ? kStandardOrder : kTurnedOrder;
  }
};

// The same handle test BlendGraph uses for the selected blend.
bool BlendGraphSelected() { return GraphicsDrawState.blendGraph >= 1; }

int DrawGrid(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
             const DrawTile& tile) {
  // A static 8 by 8 grid of 64 vertices shared by every call.
  static VERTEX2D grid[64];
  Graphics_TileQuad_Grid(x1, y1, x2, y2, x3, y3, x4, y4, tile, GraphicsDrawState.z2D,
                         D3D9Batch.drawColor, grid);
  Graphics_D3D9_DrawVertexGrid(grid, 8, 8);
  return 0;
}

}  // namespace

int Graphics_D3D9_DrawImage(int x, int y, float fx, float fy, GraphRecord* graph,
                            GraphRecord* blend, int transparent, int wholePixel) {
  // The whole-pixel request only adds the set-up flag here.
  const int mode = Prologue(graph, transparent, wholePixel != 0 ? Flag::kWholePixel : 0u);
  if (mode <= 0) return mode;
  // Placement is judged on the int position; a graph wholly outside returns 0 without drawing.
  const int placement = Placement(x, y, x + graph->width, y + graph->height);
  if (placement < 0) return 0;
  AxisCorners corners;
  // The float position places the corners, half a pixel back.
  corners.originX = fx - 0.5f;
  corners.originY = fy - 0.5f;
  corners.clip = placement == 0;
  for (int side = 0; side < 4; ++side)
    corners.bounds[side] = static_cast<float>(GraphicsDrawState.drawArea[side]);
  return DrawTiles(*graph, blend, mode, corners);
}

int Graphics_D3D9_DrawImageStretched(int x1, int y1, int x2, int y2, float fx1, float fy1,
                                     float fx2, float fy2, GraphRecord* graph, GraphRecord* blend,
                                     int transparent, int wholePixel) {
  if (D3D9_HasDevice() == 0) return -1;
  // A zero-width or zero-height target is rejected with -1.
  if (x1 == x2 || y1 == y2) return -1;
  // Whole-pixel drawing is dropped under texture filter mode 1.
  const bool whole = wholePixel != 0 && GraphicsDrawState.textureFilterMode != 1;
  const int mode = Prologue(graph, transparent, whole ? Flag::kWholePixel : 0u);
  if (mode <= 0) return mode;
  // Placement uses the normalised rectangle, so reversed corners still test correctly.
  const int placement = Placement(x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, x1 < x2 ? x2 : x1,
                                  y1 < y2 ? y2 : y1);
  if (placement < 0) return 0;
  AxisCorners corners;
  // A reversed span gives a negative scale, which mirrors the draw.
  corners.scaleX = (fx2 - fx1) / graph->fwidth;
  corners.scaleY = (fy2 - fy1) / graph->fheight;
  corners.originX = fx1 - 0.5f;
  corners.originY = fy1 - 0.5f;
  corners.clip = placement == 0;
  for (int side = 0; side < 4; ++side)
    corners.bounds[side] = static_cast<float>(GraphicsDrawState.drawArea[side]) - 0.5f;
  return DrawTiles(*graph, blend, mode, corners);
}

int Graphics_D3D9_DrawImageRotated(int x, int y, float fx, float fy, double scale, double angle,
                                   GraphRecord* graph, GraphRecord* blend, int transparent,
                                   int flipX, int flipY, int wholePixel) {
  // Zero scale is rejected.
  if (D3D9_HasDevice() == 0 || scale == 0.0) return -1;
  const int mode = Prologue(graph, transparent, 0);
  if (mode <= 0) return mode;
  RotatedCorners corners;
  corners.rotated = angle != 0.0;
  if (corners.rotated) SinCosFloat(static_cast<float>(angle), &corners.sine, &corners.cosine);
  const int w = graph->width;
  const int h = graph->height;
  const bool oddWidth = w % 2 != 0;
  const bool oddHeight = h % 2 != 0;
  const float px = static_cast<float>(x);
  const float py = static_cast<float>(y);
  bool oneTileAllowed = true;
  bool snapping = false;
  bool fractional = false;
  // Filtered, non-whole-pixel drawing centres on the float position half a pixel back, with the
  // graph's float size.
  if (wholePixel == 0 && GraphicsDrawState.textureFilterMode != 0) {
    corners.centerX = fx - 0.5f;
    corners.centerY = fy - 0.5f;
    corners.halfWidth = graph->fwidth * 0.5f;
    corners.halfHeight = graph->fheight * 0.5f;
  } else if (std::fabs(fx - px) < 0.00001f && std::fabs(fy - py) < 0.00001f) {
    corners.halfWidth = static_cast<float>(w) * 0.5f;
    corners.halfHeight = static_cast<float>(h) * 0.5f;
    corners.centerX = px;
    corners.centerY = py;
    if (scale != 1.0) {
      corners.centerX = px - 0.5f;
      corners.centerY = py - 0.5f;
    } else if (!oddWidth && !oddHeight) {
      corners.centerX = px - 0.5f;
      corners.centerY = py - 0.5f;
      corners.halfWidth = static_cast<float>(w / 2);
      corners.halfHeight = static_cast<float>(h / 2);
      oneTileAllowed = false;
    } else if (oddWidth != oddHeight) {
      if (!oddWidth) corners.halfWidth -= 0.5f;
      if (!oddHeight) corners.halfHeight -= 0.5f;
      oneTileAllowed = false;
    }
    // Snapping applies for whole-pixel mode 1, a rotation, an odd side and an angle near a right
    // angle.
    snapping = wholePixel == 1 && corners.rotated && (oddWidth || oddHeight) &&
               NearRightAngle(angle);
  } else {
    corners.centerX = px;
    corners.centerY = py;
    corners.halfWidth = static_cast<float>(w) * 0.5f;
    corners.halfHeight = static_cast<float>(h) * 0.5f;
    // A fractional position forces snapping on both axes whenever rotated, subject to the
    // whole-number test.
    fractional = corners.rotated;
    oneTileAllowed = false;
  }
  const float scaleF = static_cast<float>(scale);
  corners.scaleX = flipX != 0 ? -scaleF : scaleF;
  corners.scaleY = flipY != 0 ? -scaleF : scaleF;
  corners.oneTile = graph->drawTileCount == 1 && oneTileAllowed;
  // Only mode 1 snaps; the one-tile path skips the whole-number test, and mode 2 never snaps.
  if (mode == 1 && corners.oneTile) {
    corners.snapX = snapping && oddWidth;
    corners.snapY = snapping && oddHeight;
  } else if (mode == 1) {
    corners.snapX = fractional || (snapping && oddWidth);
    corners.snapY = fractional || (snapping && oddHeight);
    corners.wholeTest = true;
  }
  return DrawTiles(*graph, blend, mode, corners);
}

// The int position is unused; the centre always comes from the float one, with no snapping.
int Graphics_D3D9_DrawImageRotatedFast(int /*x*/, int /*y*/, float fx, float fy, float scale,
                                       float angle, GraphRecord* graph, GraphRecord* blend,
                                       int transparent, int flipX, int flipY) {
  if (D3D9_HasDevice() == 0 || scale == 0.0f) return -1;
  const int mode = Prologue(graph, transparent, 0);
  if (mode <= 0) return mode;
  RotatedCorners corners;
  corners.rotated = angle != 0.0f;
  if (corners.rotated) FastSinCos(angle, &corners.sine, &corners.cosine);
  corners.centerX = fx - 0.5f;
  corners.centerY = fy - 0.5f;
  corners.halfWidth = graph->fwidth * 0.5f;
  corners.halfHeight = graph->fheight * 0.5f;
  corners.scaleX = flipX != 0 ? -scale : scale;
  corners.scaleY = flipY != 0 ? -scale : scale;
  corners.oneTile = graph->drawTileCount == 1;
  return DrawTiles(*graph, blend, mode, corners);
}

int Graphics_D3D9_DrawImageQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                                GraphRecord* graph, GraphRecord* blend, int transparent,
                                int wholePixel) {
  const auto f = [](int value) { return static_cast<float>(value); };
  // An axis-aligned rectangle becomes a stretched draw, whole-pixel on.
  if (x1 == x3 && x2 == x4 && y1 == y2 && y3 == y4)
    return Graphics_D3D9_DrawImageStretched(x1, y1, x4, y4, f(x1), f(y1), f(x4), f(y4), graph,
                                            blend, transparent, 1);
  // With no blend graph selected, the float version draws it half a pixel back.
  if (!BlendGraphSelected())
    return Graphics_D3D9_DrawImageQuadF(f(x1) - 0.5f, f(y1) - 0.5f, f(x2) - 0.5f, f(y2) - 0.5f,
                                        f(x3) - 0.5f, f(y3) - 0.5f, f(x4) - 0.5f, f(y4) - 0.5f,
                                        graph, blend, transparent, wholePixel);
  if (D3D9_HasDevice() == 0) return -1;
  // Pending draws are flushed before this draw's set-up.
  FlushPending();
  // The whole-pixel flag is always set on this path.
  const int mode = Prologue(graph, transparent, Flag::kWholePixel);
  if (mode <= 0) return mode;
  AffineCorners corners;
  const int points[4][2] = {{x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}};
  for (int corner = 0; corner < 4; ++corner) {
    corners.p[corner][0] = f(points[corner][0]) - 0.5f;
    corners.p[corner][1] = f(points[corner][1]) - 0.5f;
  }
  corners.width = graph->fwidth;
  corners.height = graph->fheight;
  // Every vertex takes the colour here.
  corners.colourAll = true;
  return DrawTiles(*graph, blend, mode, corners);
}

int Graphics_D3D9_DrawImageQuadF(float x1, float y1, float x2, float y2, float x3, float y3,
                                 float x4, float y4, GraphRecord* graph, GraphRecord* blend,
                                 int transparent, int wholePixel) {
  // With a blend graph selected the corners are truncated and drawn by the int version, whose
  // blend path does not call back here.
  if (BlendGraphSelected()) {
    const auto i = [](float value) { return static_cast<int>(value); };
    return Graphics_D3D9_DrawImageQuad(i(x1), i(y1), i(x2), i(y2), i(x3), i(y3), i(x4), i(y4),
                                       graph, blend, transparent, wholePixel);
  }
  const int mode = Prologue(graph, transparent, 0);
  if (mode <= 0) return mode;
  // Without a selected blend graph no blend texture is bound: mode 1.
  if (mode != 1) return 0;
  // A single tile maps straight onto the four points.
  if (graph->drawTileCount == 1)
    return Graphics_D3D9_DrawTextureQuad(x1, y1, x2, y2, x3, y3, x4, y4, &graph->DrawTiles()[0],
                                         0);
  const double width = graph->fwidth;
  const double height = graph->fheight;
  for (int index = 0; index < graph->drawTileCount; ++index) {
    const DrawTile& tile = graph->DrawTiles()[index];
    float mapped[4][2];
    // Each tile's share of the quad is mapped from the graph's float size.
    Graphics_TileQuad_MapCorners(tile, width, height, x1, y1, x2, y2, x3, y3, x4, y4, mapped);
    Graphics_D3D9_DrawTextureQuad(mapped[0][0], mapped[0][1], mapped[1][0], mapped[1][1],
                                  mapped[2][0], mapped[2][1], mapped[3][0], mapped[3][1], &tile, 0);
  }
  return 0;
}

int Graphics_D3D9_DrawTextureQuad(float x1, float y1, float x2, float y2, float x3, float y3,
                                  float x4, float y4, const DrawTile* tile, unsigned char simple) {
  // -1 for a missing device, tile or tile texture.
  if (D3D9_HasDevice() == 0 || tile == nullptr || TileTexture(*tile) == nullptr) return -1;
  BindTile(*tile);
  // Textures are applied on every call, even when the tile was already bound.
  ApplyTextures();
  // Only mode 1 draws here; other modes return 0.
  if (D3D9Batch.textureMode != 1) return 0;
  // Quads that are not parallelograms go to the grid unless `simple` is set.
  if (simple == 0 && !Graphics_TileQuad_IsParallelogram(x1, y1, x2, y2, x3, y3, x4, y4))
    return DrawGrid(x1, y1, x2, y2, x3, y3, x4, y4, *tile);
  Corner corners[4];
  Graphics_TileQuad_InsetCorners(*tile, x1, y1, x2, y2, x3, y3, x4, y4, corners);
  // The winding follows the order of the target points.
  const bool forward = Graphics_TileQuad_Forward(x1, y1, x2, y2, x3, y3, x4, y4);
  WriteQuad(corners, forward ? kStandardOrder : kTurnedOrder, false);
  return 0;
}

int Graphics_D3D9_DrawImageQuadsF(const TexturedQuadList* list, GraphRecord* graph,
                                  GraphRecord* blend) {
  if (D3D9_HasDevice() == 0 || list == nullptr || !Drawable(graph)) return -1;
  // Graphs of more than one tile are refused.
  if (graph->drawTileCount > 1) return -1;
  // A negative count, or a positive one without vertices, is refused.
  if (list->count < 0 || (list->count > 0 && list->vertices == nullptr)) return -1;
  const int mode = Prologue(graph, list->transparent, 0);
  if (mode <= 0) return mode;
  const DrawTile& tile = graph->DrawTiles()[0];
  const DrawTile* blendTile = nullptr;
  if (mode == 2) {
    const GraphRecord* blendGraph = BlendGraph(blend);
    if (blendGraph == nullptr) return 0;
    blendTile = &blendGraph->DrawTiles()[0];
    BindBlendPair(tile, *blendTile);
  }
  for (int quad = 0; quad < list->count; ++quad) {
    // Four vertices per quad; the index is widened before it is multiplied.
    const QuadVertex* source = list->vertices + static_cast<ptrdiff_t>(quad) * 4;
    Corner corners[4];
    for (int corner = 0; corner < 4; ++corner) {
      corners[corner] = Corner{source[corner].x, source[corner].y, source[corner].u,
                               source[corner].v, 0.0f, 0.0f};
      // Attached to the graph: each tile corner less the blend tile's same
      // corner, the same for every quad.
      if (blendTile == nullptr) continue;
      SetBlend(corners[corner], TileX(tile, corner), TileY(tile, corner), *blendTile,
               Graphics_DrawState_BlendFixedToScreen() != 0 ? kTopLeft : corner);
    }
    // Every vertex takes the colour.
    WriteQuad(corners, kStandardOrder, true);
  }
  return 0;
}
