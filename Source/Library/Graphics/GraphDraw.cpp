/*
 * Draws graph handles onto the current draw target in several forms: at a point, stretched,
 * flipped, rotated, pivot-scaled, as a four-corner quad, as a source part, or tiled; it also fills
 * a rectangle of a graph and clears the target. Most draws go through OpenGraphDraw, which checks
 * the draw area and resolves the handle into a BracketGraph. They then compute a bounding
 * rectangle and pass Graphics_Draw_RunBracket a lambda that calls the hardware or the software
 * renderer, as g.hardware selects. The compound forms reduce to simpler ones: flips become
 * stretched draws with exchanged edges, and pivoted draws become quad, rotated, stretched or
 * flipped draws. Part draws and blend-graph draws change the shared GraphicsDrawState for one draw
 * and then restore it.
 */
#include "Graphics/GraphDraw.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "Base.h"
#include "Graphics/DrawBracket.h"
#include "Graphics/DrawState.h"
#include "Graphics/DrawSnapshot.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/GraphicsQueries.h"
#include "Graphics/GraphicsScreen.h"
#include "Graphics/Graphs.h"
#include "Graphics/MaskLayer.h"
#include "Graphics/ShapeDraw.h"
#include "Graphics/SoftDrawPath.h"
#include "Graphics/Transforms.h"
#include "Graphics/VertexRecords.h"
#include "Handle.h"
#include "Image/BaseImage.h"
#include "Image/BaseImageOps.h"
#include "Image/ColorFormat.h"
#include "SoftRender/ClipRect.h"
#include "SoftRender/MemImgDrawState.h"
#include "SoftRender/MemImgShape.h"
#include "Windows/System.h"

namespace {

// Converts a float coordinate to int with TruncateDoubleToInt. The F entry points use it only for
// bounding rectangles, and pass the untruncated floats on to the renderers.
int Trunc(float value) { return TruncateDoubleToInt(value); }

// Orders the corners so the bracket gets left <= right and top <= bottom even when a flipped draw
// passes exchanged edges; (42, 5, 10, 30) becomes (10, 5, 42, 30).
BracketRect Sorted(int x1, int y1, int x2, int y2) {
  return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

// Steps 2 to 7 of a graph draw; -1 for a refused graph, 0 for an empty area
// (out->graph is then null), else 1.
int OpenGraphDraw(int graph, BracketGraph* out) {
  // Cleared first, so callers that see a 0 or -1 result are left with a null graph.
  out->graph = nullptr;
  if (Graphics_Draw_IsAreaEmpty()) return 0;
  // The empty-area test comes before the wait and the graph lookup, so a draw into an empty area
  // returns 0 even when the handle is bad.
  Graphics_Draw_WaitIfInactive();
  if (Graphics_Draw_PrepareGraph(graph, BlendGraphStep::kCheck, out) != 0) return -1;
  Graphics_Draw_Ensure2D();
  return 1;
}

// fx and fy carry the exact position for the hardware renderer, while x and y size the bracket;
// integerCall is 1 only for the int entry point.
int DrawAt(int x, int y, float fx, float fy, int graph, int trans, int integerCall) {
  BracketGraph g{};
  const int open = OpenGraphDraw(graph, &g);
  if (open <= 0) return open;
  // The bracket covers the unscaled graph placed with its top-left corner at (x, y).
  const BracketRect rect{x, y, x + g.graph->width, y + g.graph->height};
  return Graphics_Draw_RunBracket(g.hardware, rect, true, [&] {
    return g.hardware ? Graphics_Hardware_DrawImage(x, y, integerCall, fx, fy, g.graph, g.blend, 0,
                                                    trans)
                      : Graphics_Software_DrawImage(x, y, g.graph, trans);
  });
}

int DrawStretched(int x1, int y1, int x2, int y2, float fx1, float fy1, float fx2, float fy2,
                  int graph, int trans, int integerCall) {
  BracketGraph g{};
  const int open = OpenGraphDraw(graph, &g);
  if (open <= 0) return open;
  // Both renderers receive the edges in the caller's order, so exchanged edges still mirror the
  // image; only the bracket rectangle is sorted.
  return Graphics_Draw_RunBracket(g.hardware, Sorted(x1, y1, x2, y2), true, [&] {
    return g.hardware ? Graphics_Hardware_DrawImageStretched(x1, y1, x2, y2, integerCall, fx1, fy1,
                                                             fx2, fy2, g.graph, g.blend, 0, trans)
                      : Graphics_Software_DrawImageStretched(x1, y1, x2, y2, g.graph, trans);
  });
}

// The rotated image's box about its centre (x, y), widened by 5 on every side.
BracketRect RotatedBox(int x, int y, int width, int height, double scale, double sine,
                       double cosine) {
  // Uses integer halves, so odd sizes put the extra pixel on the right or bottom. For width 5,
  // left is -2 and right is 3. With width 4, height 2, centre (100, 50), scale 1 and angle 0, the
  // corners span 98..102 by 49..51, and the result is (93, 44, 107, 56).
  const double left = -(width / 2);
  const double right = width - width / 2;
  const double top = -(height / 2);
  const double bottom = height - height / 2;
  const double corners[4][2] = {{left, top}, {right, top}, {left, bottom}, {right, bottom}};
  double minX = 1e300;
  double minY = 1e300;
  double maxX = -1e300;
  double maxY = -1e300;
  for (const auto& corner : corners) {
    const double px = (corner[0] * cosine - corner[1] * sine) * scale + x;
    const double py = (corner[0] * sine + corner[1] * cosine) * scale + y;
    minX = std::min(minX, px);
    minY = std::min(minY, py);
    maxX = std::max(maxX, px);
    maxY = std::max(maxY, py);
  }
  // The 5-pixel margin absorbs rounding in the rotated corners before truncation.
  return {TruncateDoubleToInt(minX - 5.0), TruncateDoubleToInt(minY - 5.0),
          TruncateDoubleToInt(maxX + 5.0), TruncateDoubleToInt(maxY + 5.0)};
}

// Deletes a temporary graph of a derived or converted draw.
void DeleteTemporary(int graph) {
  // -1 is the value DeriveGraphRegion gives when it makes no graph, so nothing is deleted then.
  if (graph != -1) DeleteGraphHandle(graph);
}

// The draw area, written without the setter (a part draw narrows it for one
// draw): the software renderer's area follows on the software path.
void WriteDrawArea(const int area[4]) {
  std::copy(area, area + 4, GraphicsDrawState.drawArea);
  if (!Graphics_Draw_IsHardwarePath()) {
    SetMemImgDrawArea(platform::RECT{area[0], area[1], area[2], area[3]});
  }
}

}  // namespace

int DrawGraphAt(int x, int y, int graph, int trans) {
  // Only the integer point draw checks that the frame has started; the F form goes straight to
  // DrawAt.
  if (LibraryFrame.started == 0) return -1;
  return DrawAt(x, y, static_cast<float>(x), static_cast<float>(y), graph, trans, 1);
}

// Passes integerCall 0, so the hardware renderer takes the float position as given.
int DrawGraphAtF(float x, float y, int graph, int trans) {
  return DrawAt(Trunc(x), Trunc(y), x, y, graph, trans, 0);
}

int DrawGraphStretched(int x1, int y1, int x2, int y2, int graph, int trans) {
  return DrawStretched(x1, y1, x2, y2, static_cast<float>(x1), static_cast<float>(y1),
                       static_cast<float>(x2), static_cast<float>(y2), graph, trans, 1);
}

int DrawGraphStretchedF(float x1, float y1, float x2, float y2, int graph, int trans) {
  return DrawStretched(Trunc(x1), Trunc(y1), Trunc(x2), Trunc(y2), x1, y1, x2, y2, graph, trans, 0);
}

namespace {

// The flipped forms over both precisions: unflipped the plain draw, else the
// stretched draw with its edges exchanged.
template <typename T>
int DrawFlipped(T x, T y, int graph, int trans, int flipX, int flipY,
                int (*at)(T, T, int, int), int (*stretched)(T, T, T, T, int, int)) {
  // The lookup runs before any flip handling, so an unknown handle returns -1 even for an
  // unflipped draw.
  GraphRecord* record = Graphics_Image_LookupGraphRecord(graph, 0);
  if (record == nullptr) return -1;
  // With no flip, the call is the plain draw and no size is needed.
  if (flipX == 0 && flipY == 0) return at(x, y, graph, trans);
  // The float form reads the record's float size and the int form its integer size, so each
  // precision offsets by its own width and height.
  T w{};
  T h{};
  if constexpr (std::is_same_v<T, float>) {
    w = record->fwidth;
    h = record->fheight;
  } else {
    w = record->width;
    h = record->height;
  }
  // Vertical flip only: the top edge goes to y + h and the bottom to y, so the stretched draw
  // inverts the rows.
  if (flipX == 0) return stretched(x, y + h, x + w, y, graph, trans);
  // A horizontal flip puts the left edge at x + w; for x = 10 and w = 32 the call is stretched(42,
  // …, 10, …).
  return flipY != 0 ? stretched(x + w, y + h, x, y, graph, trans)
                    : stretched(x + w, y, x, y + h, graph, trans);
}

}  // namespace

int DrawGraphFlipped(int x, int y, int graph, int trans, int flipX, int flipY) {
  return DrawFlipped<int>(x, y, graph, trans, flipX, flipY, &DrawGraphAt, &DrawGraphStretched);
}

int DrawGraphFlippedF(float x, float y, int graph, int trans, int flipX, int flipY) {
  return DrawFlipped<float>(x, y, graph, trans, flipX, flipY, &DrawGraphAtF, &DrawGraphStretchedF);
}

namespace {

// The rotated forms over both sine tables: the box about (x, y) from the
// sine and cosine `sinCos` gives, then `draw` with the graph and the whole
// position on the chosen path.
template <typename T, typename Draw>
int DrawRotated(float x, float y, T scale, T angle, int graph, void (*sinCos)(T, T*, T*),
                Draw draw) {
  // Rejection and empty-area results from OpenGraphDraw are returned before the sine is computed.
  BracketGraph g{};
  const int open = OpenGraphDraw(graph, &g);
  if (open <= 0) return open;
  // The truncated centre sizes the bracket and is also passed to the hardware renderer next to the
  // float position.
  const int ix = Trunc(x);
  const int iy = Trunc(y);
  T sine{};
  T cosine{};
  sinCos(angle, &sine, &cosine);
  // Uses the graph's integer size and one uniform scale for both axes.
  const BracketRect rect = RotatedBox(ix, iy, g.graph->width, g.graph->height, scale, sine, cosine);
  return Graphics_Draw_RunBracket(g.hardware, rect, true, [&] { return draw(g, ix, iy); });
}

}  // namespace

int DrawGraphRotatedF(float x, float y, double scale, double angle, int graph, int trans,
                      int flipX, int flipY) {
  return DrawRotated<double>(
      x, y, scale, angle, graph, &SinCosDouble, [&](const BracketGraph& g, int ix, int iy) {
        // The hardware call gets the uniform scale twice, once per axis.
        return g.hardware ? Graphics_Hardware_DrawImageRotated(ix, iy, x, y, scale, scale, angle,
                                                               g.graph, g.blend, 0, trans, flipX,
                                                               flipY)
                          : Graphics_Software_DrawImageRotated(x, y, scale, angle, g.graph, trans,
                                                               flipX, flipY);
      });
}

int DrawGraphRotatedFastF(float x, float y, float scale, float angle, int graph, int trans,
                          int flipX, int flipY) {
  return DrawRotated<float>(
      x, y, scale, angle, graph, &FastSinCos, [&](const BracketGraph& g, int ix, int iy) {
        // The fast form passes the truncated centre as floats, where the double form passes ints.
        return g.hardware
                   ? Graphics_Hardware_DrawImageRotatedFast(static_cast<float>(ix),
                                                            static_cast<float>(iy), x, y, scale,
                                                            scale, angle, g.graph, g.blend, 0,
                                                            trans, flipX, flipY)
                   : Graphics_Software_DrawImageRotatedFast(x, y, scale, angle, g.graph, trans,
                                                            flipX, flipY);
      });
}

// Callers give the corners in order around the quad: top-left, top-right, bottom-right,
// bottom-left.
int DrawGraphQuadBase(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                      float y4, int graph, int trans, int integerCall) {
  BracketGraph g{};
  const int open = OpenGraphDraw(graph, &g);
  if (open <= 0) return open;
  // The bracket is the bounding box of the truncated corners, so any corner order gives the same
  // rectangle.
  const int xs[4] = {Trunc(x1), Trunc(x2), Trunc(x3), Trunc(x4)};
  const int ys[4] = {Trunc(y1), Trunc(y2), Trunc(y3), Trunc(y4)};
  const BracketRect rect{*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4),
                         *std::max_element(xs, xs + 4), *std::max_element(ys, ys + 4)};
  // The renderers take the corners top-left, top-right, bottom-left,
  // bottom-right.
  return Graphics_Draw_RunBracket(g.hardware, rect, false, [&] {
    // Corners 3 and 4 are exchanged here to turn the caller's order around the quad into the
    // renderer's order.
    return g.hardware ? Graphics_Hardware_DrawImageQuadF(x1, y1, x2, y2, x4, y4, x3, y3, g.graph,
                                                         g.blend, integerCall, trans)
                      : Graphics_Software_DrawImageQuadF(x1, y1, x2, y2, x4, y4, x3, y3, g.graph,
                                                         trans);
  });
}

int DrawGraphQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                   int graph, int trans) {
  return DrawGraphQuadBase(x1, y1, x2, y2, x3, y3, x4, y4, graph, trans, 0);
}

// Draws the source rectangle (srcX, srcY, w, h) of a graph at (x, y). The whole graph is drawn,
// offset so that rectangle lands at (x, y), while the draw area is narrowed to the destination.
int DrawGraphPart(int x, int y, int srcX, int srcY, int w, int h, int graph, int trans, int flipX,
                  int flipY) {
  // Empty or negative parts are refused before the draw area is touched.
  if (w <= 0 || h <= 0) return -1;
  int remembered[4] = {};
  // The current area is saved so it can be put back after this draw.
  std::copy(GraphicsDrawState.drawArea, GraphicsDrawState.drawArea + 4, remembered);
  platform::RECT narrowed{x, y, x + w, y + h};
  // The destination rectangle is clipped to the current area, so a part draw never widens it.
  ClipRectInPlace(narrowed, platform::RECT{remembered[0], remembered[1], remembered[2],
                                           remembered[3]});
  const int area[4] = {narrowed.left, narrowed.top, narrowed.right, narrowed.bottom};
  WriteDrawArea(area);

  int result = -1;
  if (flipX == 0 && flipY == 0) {
    // Shifting by the source origin puts source pixel (srcX, srcY) at (x, y).
    result = DrawGraphAt(x - srcX, y - srcY, graph, trans);
  } else if (GraphRecord* record = Graphics_Image_LookupGraphRecord(graph, 0)) {
    // Mirroring moves the part to the far side of the image. With width 100, srcX 10, w 20 and x
    // 50, drawX is -20: the mirrored image spans -20..80, and source columns 10..29 land reversed
    // on 50..69.
    const int drawX = flipX != 0 ? x + srcX + w - record->width : x - srcX;
    const int drawY = flipY != 0 ? y + srcY + h - record->height : y - srcY;
    result = DrawGraphFlipped(drawX, drawY, graph, trans, flipX, flipY);
  }

  // With a mask layer active, the area is restored through SetDrawClipRect; otherwise it is
  // written back directly, the same way it was narrowed.
  if (IsMaskLayerActive() != 0) {
    SetDrawClipRect(remembered[0], remembered[1], remembered[2], remembered[3]);
  } else {
    WriteDrawArea(remembered);
  }
  return result;
}

// Takes one of two paths. A hardware graph with a single draw tile is drawn as one textured quad
// over its texture coordinates. Any other graph goes through a temporary derived graph. Both paths
// return 0 once the handle resolves.
int DrawGraphPartF(float x, float y, int srcX, int srcY, int w, int h, int graph, int trans,
                   int flipX, int flipY) {
  GraphRecord* record = Graphics_Image_LookupGraphRecord(graph, 0);
  if (record == nullptr) return -1;
  const bool oneTile = record->image != nullptr && record->image->desc.hardware != 0 &&
                       record->drawTileCount == 1;
  if (!oneTile) {
    // The derived graph holds just the part, so it is drawn at (x, y) with no offset and then
    // deleted.
    const int part = DeriveGraphRegion(srcX, srcY, w, h, graph);
    if (flipX != 0 || flipY != 0) {
      DrawGraphFlippedF(x, y, part, trans, flipX, flipY);
    } else {
      DrawGraphAtF(x, y, part, trans);
    }
    DeleteTemporary(part);
    return 0;
  }
  const TextureTile* texture = record->DrawTiles()[0].texture;
  const auto tw = static_cast<float>(texture->textureWidth);
  const auto th = static_cast<float>(texture->textureHeight);
  // record->x and record->y place the graph within its shared texture. For record->x 64, srcX 8, w
  // 16 and a 256-wide texture, uL is 72/256 = 0.28125 and uR is 88/256 = 0.34375.
  const float uL = static_cast<float>(srcX + record->x) / tw;
  const float uR = static_cast<float>(srcX + record->x + w) / tw;
  const float vT = static_cast<float>(srcY + record->y) / th;
  const float vB = static_cast<float>(srcY + record->y + h) / th;
  float left = x;
  float right = x + static_cast<float>(w);
  float top = y;
  float bottom = y + static_cast<float>(h);
  // Flips exchange only the screen edges; the texture coordinates stay put, so the part is
  // mirrored.
  if (flipX != 0) std::swap(left, right);
  if (flipY != 0) std::swap(top, bottom);
  // Vertices in top-left, top-right, bottom-left, bottom-right order, as one quad in the list.
  const QuadVertex quad[4] = {
      {left, top, uL, vT}, {right, top, uR, vT}, {left, bottom, uL, vB}, {right, bottom, uR, vB}};
  const TexturedQuadList list{1, quad, graph, trans};
  Graphics_Draw_DrawTexturedQuadsF(&list);
  return 0;
}

int DrawGraphPartStretchedF(float x1, float y1, float x2, float y2, int srcX, int srcY, int w,
                            int h, int graph, int trans) {
  if (w <= 0 || h <= 0) return -1;
  // The stretched draw maps the whole temporary graph onto the destination, so only the part is
  // stretched.
  const int part = DeriveGraphRegion(srcX, srcY, w, h, graph);
  DrawGraphStretchedF(x1, y1, x2, y2, part, trans);
  DeleteTemporary(part);
  return 0;
}

namespace {

// The pivot forms over both precisions; fast picks the table sine for the
// rotation about the centre.
template <typename Real>
int DrawPivoted(float x, float y, float pivotX, float pivotY, Real scaleX, Real scaleY, Real angle,
                int graph, int trans, int flipX, int flipY, int integerCall, bool fast) {
  // Splits by transform. Rotation with scale builds a quad here. Rotation alone becomes a rotated
  // draw about the image centre. Scale alone becomes a stretched draw. Neither becomes a flipped
  // draw at the pivot-shifted corner.
  int width = 0;
  int height = 0;
  if (GetGraphDimensions(graph, &width, &height) != 0) return -1;
  const auto w = static_cast<float>(width);
  const auto h = static_cast<float>(height);
  // This case always uses SinCosFloat, whatever `fast` is.
  if (angle != 0 && (scaleX != 1 || scaleY != 1)) {
    float sine = 0.0f;
    float cosine = 0.0f;
    SinCosFloat(static_cast<float>(angle), &sine, &cosine);
    const auto sx = static_cast<float>(scaleX);
    const auto sy = static_cast<float>(scaleY);
    // Corners are measured from the pivot and then scaled per axis; flips exchange them before
    // rotation, so the mirror is applied in image space.
    float left = -pivotX * sx;
    float right = (w - pivotX) * sx;
    float top = -pivotY * sy;
    float bottom = (h - pivotY) * sy;
    if (flipX != 0) std::swap(left, right);
    if (flipY != 0) std::swap(top, bottom);
    // Integer positions name pixel corners; with the pixel-centre convention
    // off, every renderer takes the corners half a pixel up and left.
    const float half = integerCall != 0 && GetFloatCoordConvention() == 0 ? 0.5f : 0.0f;
    auto px = [&](float cx, float cy) { return cx * cosine - cy * sine + x - half; };
    auto py = [&](float cx, float cy) { return cx * sine + cy * cosine + y - half; };
    // Corners go in order around the quad, with integerCall 1 for the quad draw.
    return DrawGraphQuadBase(px(left, top), py(left, top), px(right, top), py(right, top),
                             px(right, bottom), py(right, bottom), px(left, bottom),
                             py(left, bottom), graph, trans, 1);
  }
  if (angle != 0) {
    float sine = 0.0f;
    float cosine = 0.0f;
    if (fast) {
      FastSinCos(static_cast<float>(angle), &sine, &cosine);
    } else {
      SinCosFloat(static_cast<float>(angle), &sine, &cosine);
    }
    // Rotates the offset from the pivot to the image centre and adds the position. For a 64×32
    // graph with pivot (0, 0) and angle π/2 (sine 1, cosine 0), the centre lands at (x - 16, y +
    // 32).
    const float ox = w * 0.5f - pivotX;
    const float oy = h * 0.5f - pivotY;
    const float cx = ox * cosine - oy * sine + x;
    const float cy = ox * sine + oy * cosine + y;
    // The centre is already placed, so the rotated draw runs at scale 1.
    return fast ? DrawGraphRotatedFastF(cx, cy, 1.0f, static_cast<float>(angle), graph, trans,
                                        flipX, flipY)
                : DrawGraphRotatedF(cx, cy, 1.0, static_cast<double>(angle), graph, trans, flipX,
                                    flipY);
  }
  if (scaleX != 1 || scaleY != 1) {
    // The pivot scales with the image, so it stays on (x, y). For x 100, pivotX 10, scale 2 and
    // width 64, the edges are 80 and 208.
    float left = x - static_cast<float>(scaleX) * pivotX;
    float right = left + w * static_cast<float>(scaleX);
    float top = y - static_cast<float>(scaleY) * pivotY;
    float bottom = top + h * static_cast<float>(scaleY);
    if (flipX != 0) std::swap(left, right);
    if (flipY != 0) std::swap(top, bottom);
    return DrawGraphStretchedF(left, top, right, bottom, graph, trans);
  }
  // No transform: the pivot only shifts the top-left corner.
  return DrawGraphFlippedF(x - pivotX, y - pivotY, graph, trans, flipX, flipY);
}

}  // namespace

int DrawGraphRotatedScaledXYBase(float x, float y, float pivotX, float pivotY, double scaleX,
                                 double scaleY, double angle, int graph, int trans, int flipX,
                                 int flipY, int integerCall) {
  return DrawPivoted(x, y, pivotX, pivotY, scaleX, scaleY, angle, graph, trans, flipX, flipY,
                     integerCall, false);
}

int DrawGraphRotatedScaledXYFastBase(float x, float y, float pivotX, float pivotY, float scaleX,
                                     float scaleY, float angle, int graph, int trans, int flipX,
                                     int flipY, int integerCall) {
  return DrawPivoted(x, y, pivotX, pivotY, scaleX, scaleY, angle, graph, trans, flipX, flipY,
                     integerCall, true);
}

int DrawGraphRotatedScaledXY(int x, int y, int pivotX, int pivotY, double scaleX, double scaleY,
                             double angle, int graph, int trans, int flipX, int flipY) {
  // Any transform goes to the float path with integerCall 1; the identity case stays on integer
  // coordinates.
  if (angle != 0.0 || scaleX != 1.0 || scaleY != 1.0) {
    return DrawGraphRotatedScaledXYBase(static_cast<float>(x), static_cast<float>(y),
                                        static_cast<float>(pivotX), static_cast<float>(pivotY),
                                        scaleX, scaleY, angle, graph, trans, flipX, flipY, 1);
  }
  return DrawGraphFlipped(x - pivotX, y - pivotY, graph, trans, flipX, flipY);
}

int DrawGraphRotatedScaledXYFast(int x, int y, int pivotX, int pivotY, float scaleX, float scaleY,
                                 float angle, int graph, int trans, int flipX, int flipY) {
  if (angle != 0.0f || scaleX != 1.0f || scaleY != 1.0f) {
    return DrawGraphRotatedScaledXYFastBase(static_cast<float>(x), static_cast<float>(y),
                                            static_cast<float>(pivotX), static_cast<float>(pivotY),
                                            scaleX, scaleY, angle, graph, trans, flipX, flipY, 1);
  }
  return DrawGraphFlipped(x - pivotX, y - pivotY, graph, trans, flipX, flipY);
}

int DrawGraphTiled(int x1, int y1, int x2, int y2, int originX, int originY, double scale,
                   double angle, int graph, int trans) {
  Graphics_Draw_WaitIfInactive();
  BracketGraph g{};
  // Unlike the other draws there is no empty-area test or 2D setup here, and no blend graph is
  // loaded with the graph.
  if (Graphics_Draw_PrepareGraph(graph, BlendGraphStep::kNone, &g) != 0) return -1;
  // The degenerate-rectangle test comes after the handle check, so a bad handle still returns -1.
  if (x1 == x2 || y1 == y2) return 0;
  // The blend graph is loaded separately, after the size check.
  g.blend = Graphics_Draw_LoadBlendGraph();
  return Graphics_Draw_RunBracket(g.hardware, BracketRect{x1, y1, x2, y2}, true, [&] {
    return g.hardware ? Graphics_Draw_TileGraphHardware(x1, y1, x2, y2, originX, originY, scale,
                                                        angle, g.graph, g.blend, trans)
                      : Graphics_Software_DrawImageTiled(x1, y1, x2, y2, originX, originY, scale,
                                                         angle, g.graph, trans);
  });
}

// Draws the tiled area as a lattice of quads. Each cell has its corner at start + row·rowStep +
// col·colStep, with the column and row step vectors as its edges; the draw area is clipped to the
// lattice's rectangle meanwhile.
int Graphics_Draw_TileGraphHardware(int x1, int y1, int x2, int y2, int originX, int originY,
                                    double scale, double angle, GraphRecord* graph,
                                    GraphRecord* blend, int trans) {
  TileLattice t{};
  // When no lattice is planned, nothing is drawn and 0 is returned.
  if (!Graphics_Draw_PlanTileLattice(x1, y1, x2, y2, originX, originY, scale, angle, graph->width,
                                     graph->height, true, &t)) {
    return 0;
  }
  int remembered[4] = {};
  std::copy_n(GraphicsDrawState.drawArea, 4, remembered);
  // Graphics_Draw_Ensure2D follows each clip change here, before the quads and again after the
  // restore.
  SetDrawClipRect(t.x1, t.y1, t.x2, t.y2);
  Graphics_Draw_Ensure2D();
  // Row and column indices are 64-bit, so the products with the step vectors are formed without
  // int overflow.
  for (int64_t row = t.rowFirst; row <= t.rowLast; ++row) {
    for (int64_t col = t.colFirst; col <= t.colLast; ++col) {
      const double px = t.startX + row * t.rowX + col * t.colX;
      const double py = t.startY + row * t.rowY + col * t.colY;
      // The corners are passed as origin, +column, +row, +both, which is the renderer's top-left,
      // top-right, bottom-left, bottom-right order.
      Graphics_Hardware_DrawImageQuadF(
          static_cast<float>(px), static_cast<float>(py), static_cast<float>(px + t.colX),
          static_cast<float>(py + t.colY), static_cast<float>(px + t.rowX),
          static_cast<float>(py + t.rowY), static_cast<float>(px + t.colX + t.rowX),
          static_cast<float>(py + t.colY + t.rowY), graph, blend, 1, trans);
    }
  }
  SetDrawClipRect(remembered[0], remembered[1], remembered[2], remembered[3]);
  Graphics_Draw_Ensure2D();
  return 0;
}

// Makes a temporary graph from the image, draws it, and frees it. It returns 0 even when the graph
// cannot be made.
int DrawBaseImageAt(int x, int y, const BASEIMAGE* image) {
  const int graph = CreateGraphFromBaseImages(const_cast<BASEIMAGE*>(image), nullptr, 0, 0);
  if (graph == -1) return 0;
  // Transparency is on only when the image format has alpha bits.
  DrawGraphAt(x, y, graph, image->format.alphaWidth != 0 ? 1 : 0);
  FreeHandle(graph, 0, nullptr);
  return 0;
}

int DrawGraphWithBlendGraph(int x, int y, int graph, int trans, int blendGraph, int borderParam,
                            int borderRange) {
  // The three blend-graph settings are saved so this draw leaves the selection as it found it; the
  // draw's own result is not returned.
  const DrawState& state = GraphicsDrawState;
  const int oldGraph = state.blendGraph;
  const int oldParam = state.blendGraphBorderParam;
  const int oldRange = state.blendGraphBorderRange;
  SelectBlendGraph(blendGraph, borderParam, borderRange);
  DrawGraphAt(x, y, graph, trans);
  SelectBlendGraph(oldGraph, oldParam, oldRange);
  return 0;
}

// Fills a rectangle of a graph with a clamped colour. The fill runs as a whole-graph fill, a
// software box fill, a draw onto the graph, or a transfer of a filled image, whichever the graph
// allows.
int FillGraphRect(int graph, int x, int y, int w, int h, int r, int g, int b, int a) {
  GraphRecord* record = Graphics_Image_LookupGraphRecord(graph, 0);
  if (record == nullptr || record->image == nullptr) return -1;
  // The rectangle must lie inside the graph: width 64 with x 60 and w 8 gives 68 > 64, and the
  // call returns -1.
  if (x < 0 || y < 0 || x + w > record->width || y + h > record->height) return -1;
  r = std::clamp(r, 0, 255);
  g = std::clamp(g, 0, 255);
  b = std::clamp(b, 0, 255);
  a = std::clamp(a, 0, 255);
  SharedImageRecord* image = record->image;
  const bool wholeImage = record->x == 0 && record->y == 0 && record->width == image->width &&
                          record->height == image->height;
  // The graph must cover its whole shared image and the rectangle the whole graph before the
  // dedicated fill is used.
  if (wholeImage && x == 0 && y == 0 && w == record->width && h == record->height) {
    return Graphics_Image_FillGraph(graph, r, g, b, a);
  }
  if (image->desc.hardware == 0) {
    // A box fill into the graph's own pixels: it blends and clips as any
    // filled box does.
    const platform::RECT rect{x, y, x + w, y + h};
    // The alpha value is not passed to this fill; only red, green and blue reach the colour code.
    FillMemImgBox(&record->softImage, &rect, MakeColorCode(r, g, b));
    return 0;
  }
  // The graph is made the draw target with a full clip and blend mode 14 at alpha a, and all draw
  // settings are restored afterwards.
  if (image->desc.drawable != 0 && wholeImage) {
    DrawSettingsSnapshot saved{};
    SaveDrawSettings(&saved);
    SetDrawTarget(graph);
    SetDrawClipRect(0, 0, record->width, record->height);
    SetBlendMode(14, a);
    DrawFilledBox(x, y, x + w, y + h, MakeColorCode(r, g, b));
    RestoreDrawSettings(&saved);
    return 0;
  }
  // Other hardware graphs get an ARGB8 image of the rectangle's size, filled and transferred into
  // the graph at (x, y).
  BASEIMAGE fill{};
  if (MakeBaseImageARGB8(w, h, &fill) != 0) return -1;
  FillBaseImage(&fill, r, g, b, a);
  const int source[4] = {0, 0, w, h};
  TransferBitmapOrBaseImageRectToGraph(nullptr, nullptr, nullptr, 0, &fill, nullptr, source, x, y,
                                       graph);
  ReleaseBaseImage(&fill);
  return 0;
}

// Fills the draw target, or one rectangle of it, with the screen's background colour.
int ClearDrawTargetRect(const int* rect) {
  const int* area = GraphicsDrawState.drawArea;
  // Pending mask drawing is completed over the draw area before the target is cleared.
  Mask_FinishPendingDraw(area);
  // A rectangle with a negative left or top edge clears the whole target.
  if (rect != nullptr && (rect[0] < 0 || rect[1] < 0)) rect = nullptr;
  if (Graphics_Draw_IsHardwarePath()) {
    if (rect == nullptr) {
      Graphics_Hardware_ClearDrawScreen(nullptr);
    } else {
      const platform::RECT clear{rect[0], rect[1], rect[2], rect[3]};
      Graphics_Hardware_ClearDrawScreen(&clear);
    }
    return 0;
  }
  // The software path clears the target graph's software image and falls back to the main screen
  // when there is none.
  MEMIMG* image = &GraphicsSystem.mainScreen;
  if (GraphRecord* target = Graphics_Image_LookupGraphRecord(GraphicsDrawState.targets[0].target, 0)) {
    if (MEMIMG* soft = Graphics_Image_GetSoftImage(target)) image = soft;
  }
  if (IsMemImgValid(image) == 0) return 0;
  const GraphicsScreenState& screen = GraphicsScreen;
  // The background colour is encoded in the target image's own pixel format.
  const uint32_t color = MakeFormatColorCode(image->base->format, screen.backgroundRed,
                                             screen.backgroundGreen, screen.backgroundBlue,
                                             screen.backgroundAlpha);
  if (rect == nullptr) {
    FillMemImg(image, nullptr, color);
  } else {
    const platform::RECT clear{rect[0], rect[1], rect[2], rect[3]};
    FillMemImg(image, &clear, color);
  }
  return 0;
}

// Clears the whole draw target.
int ClearDrawTarget() { return ClearDrawTargetRect(nullptr); }
