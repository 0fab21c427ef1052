// Glyphs drawn with graph calls: which call each direction, scale and
// rotation takes, with which rectangle, quadrilateral and source region.
#include "Font/GlyphPlacement.h"

#include "Font/TextDraw.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphDraw.h"
#include "Graphics/Graphs.h"
#include "Graphics/VertexRecords.h"
#include "Main/Handle.h"
#include "SoftRender/ClipRect.h"

namespace {

// A plain cast, so it truncates toward zero: -1.5 becomes -1, not -2. Every integer glyph position
// below goes through it.
int Trunc(double value) { return static_cast<int>(value); }

// One draw of the glyph picture: its graph and colour scale.
struct Pass {
  // For an image glyph this is the entry's cellIndex; otherwise it is the font's edge graph or
  // cache graph.
  int graph;
  uint32_t modulation;
  int edgeHalf;  // the graph is the right half of the cache texture
};

// Edge pass then body pass for cache glyphs of edge fonts; one pass otherwise.
int PassesOf(const GlyphPlacement& p, Pass passes[2]) {
  const FontHandleData& font = *p.font;
  // An image glyph draws once, with its cellIndex as the graph and the text modulation. It gets no
  // edge pass, even in an edge font.
  if (p.glyph->imageGlyph != 0) {
    passes[0] = {p.glyph->cellIndex, p.textModulation, 0};
    return 1;
  }
  // Bit 1 of the font type selects two passes: the edge first, then the body, which is drawn later
  // and so lies over the edge.
  if ((font.type & 1) != 0) {
    passes[0] = {font.edgeGraph, p.edgeModulation, 1};
    passes[1] = {font.cacheGraph, p.textModulation, 0};
    return 2;
  }
  passes[0] = {font.cacheGraph, p.textModulation, 0};
  return 1;
}

// Sets the colour scale for a pass; plain cache glyphs keep the one the
// string core set before the walk.
void BeginPass(const GlyphPlacement& p, const Pass& pass) {
  if (p.glyph->imageGlyph != 0 || (p.font->type & 1) != 0) ApplyColorScale(pass.modulation);
}

// Narrows the draw area to the rectangle within the current one; gives the
// previous area back through `saved`.
void NarrowDrawArea(int left, int top, int right, int bottom, int saved[4]) {
  GetDrawClipRect(saved);
  platform::RECT rect{left, top, right, bottom};
  // The new rectangle is clipped against the saved area, so narrowing can shrink the draw area but
  // never widen it.
  ClipRectInPlace(rect, platform::RECT{saved[0], saved[1], saved[2], saved[3]});
  SetDrawClipRect(rect.left, rect.top, rect.right, rect.bottom);
}

void RestoreDrawArea(const int saved[4]) { SetDrawClipRect(saved[0], saved[1], saved[2], saved[3]); }

// A picture onto the rectangle of vertical text: top-left to (x1, y1),
// top-right to (x1, y2), bottom-right to (x2, y2), bottom-left to (x2, y1).
void DrawTurned(double x1, double y1, double x2, double y2, float hp, int graph) {
  // Adds the half-pixel offset to each of the eight corner coordinates before the float quad draw.
  const auto f = [hp](double v) { return static_cast<float>(v) + hp; };
  DrawGraphQuadF(f(x1), f(y1), f(x1), f(y2), f(x2), f(y2), f(x2), f(y1), graph, 1);
}

void DrawRotated(const GlyphPlacement& p, const Pass passes[2], int count, int cx, int cy) {
  const GlyphCacheEntry& g = *p.glyph;
  const bool image = g.imageGlyph != 0;
  // In vertical text the axes swap: sa scales along the text and sc across it.
  const double sa = p.vertical != 0 ? p.scaleY : p.scaleX;
  const double sc = p.vertical != 0 ? p.scaleX : p.scaleY;
  const double border = image ? 0.0 : 1.0;
  // Pen and line offset are divided by the scale so the corner lambda can multiply everything back
  // uniformly. The one-pixel border of cache glyphs matches the cx-1 to cx+width+1 texture span
  // taken below.
  const double left = p.pen / sa + g.drawX - border;
  const double right = left + g.width + 2 * border;
  const double top = p.lineOffset / sc + g.drawY - border;
  const double bottom = top + g.height + 2 * border;
  const double x0 = Trunc(p.baseX) + p.halfPixel;
  const double y0 = Trunc(p.baseY) + p.halfPixel;
  // Scales a point about the centre, rotates it by (cosine, sine), then moves it to the truncated
  // base. Example: cosine 1, sine 0, sa 2, centreX 0 and u 3 give x = 6 + x0.
  const auto corner = [&](double u, double v, float* x, float* y) {
    const double a = sa * (u - p.centreX);
    const double b = sc * (v - p.centreY);
    *x = static_cast<float>(a * p.cosine - b * p.sine + x0);
    *y = static_cast<float>(a * p.sine + b * p.cosine + y0);
  };
  float x[4];
  float y[4];
  corner(left, top, &x[0], &y[0]);
  corner(right, top, &x[1], &y[1]);
  corner(right, bottom, &x[2], &y[2]);
  corner(left, bottom, &x[3], &y[3]);
  for (int i = 0; i < count; ++i) {
    BeginPass(p, passes[i]);
    if (image) {
      DrawGraphQuadF(x[0], y[0], x[1], y[1], x[2], y[2], x[3], y[3], passes[i].graph, 1);
      continue;
    }
    const float rw = p.font->textureWidthReciprocal;
    const float rh = p.font->textureHeightReciprocal;
    // The reciprocals turn cell pixels into texture coordinates from 0 to 1. Adding 0.5 to u moves
    // the edge pass into the right half of the texture.
    const float shift = passes[i].edgeHalf != 0 ? 0.5f : 0.0f;
    const float u0 = static_cast<float>(cx - 1) * rw + shift;
    const float u1 = static_cast<float>(cx + g.width + 1) * rw + shift;
    const float v0 = static_cast<float>(cy - 1) * rh;
    const float v1 = static_cast<float>(cy + g.height + 1) * rh;
    // The vertices are listed top-left, top-right, bottom-left, bottom-right, with u0/u1 and v0/v1
    // paired to match.
    const QuadVertex quad[4] = {{x[0], y[0], u0, v0}, {x[1], y[1], u1, v0}, {x[3], y[3], u0, v1}, {x[2], y[2], u1, v1}};
    // Both passes sample the cache graph; the edge pass its right half.
    const TexturedQuadList list{1, quad, p.font->cacheGraph, 1};
    Graphics_Draw_DrawTexturedQuadsF(&list);
  }
}

void DrawHorizontal(const GlyphPlacement& p, const Pass passes[2], int count, int cx, int cy) {
  const GlyphCacheEntry& g = *p.glyph;
  for (int i = 0; i < count; ++i) {
    BeginPass(p, passes[i]);
    const int graph = passes[i].graph;
    // The first two branches handle image glyphs: an integer draw when unscaled, a stretch when
    // scaled. The last two copy a cell region from the cache graph.
    if (g.imageGlyph != 0 && p.scaled == 0) {
      DrawGraphAt(Trunc(p.baseX) + Trunc(p.pen) + g.drawX, Trunc(p.baseY) + Trunc(p.lineOffset) + g.drawY, graph, 1);
    } else if (g.imageGlyph != 0) {
      const double x1 = p.baseX + p.pen + g.drawX * p.scaleX;
      const double y1 = p.baseY + p.lineOffset + g.drawY * p.scaleY;
      DrawGraphStretchedF(static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x1 + g.width * p.scaleX),
                          static_cast<float>(y1 + g.height * p.scaleY), graph, 1);
    } else if (p.scaled == 0) {
      DrawGraphPart(Trunc(p.baseX) + Trunc(p.pen) + g.drawX, Trunc(p.baseY) + Trunc(p.lineOffset) + g.drawY, cx, cy,
                    g.width, g.height, graph, 1, 0, 0);
    } else {
      // Scaled cache glyphs take a source one pixel larger on each side, and the destination grows
      // by one scale step per extra pixel. Example: width 10 at scaleX 2 spans 24 pixels, starting
      // 2 pixels left of drawX * 2.
      const double x1 = p.baseX + p.pen + (g.drawX - 1) * p.scaleX;
      const double y1 = p.baseY + p.lineOffset + (g.drawY - 1) * p.scaleY;
      DrawGraphPartStretchedF(static_cast<float>(x1), static_cast<float>(y1),
                              static_cast<float>(x1 + (g.width + 2) * p.scaleX),
                              static_cast<float>(y1 + (g.height + 2) * p.scaleY), cx - 1, cy - 1, g.width + 2,
                              g.height + 2, graph, 1);
    }
  }
}

void DrawVertical(const GlyphPlacement& p, const Pass passes[2], int count, int cx, int cy) {
  const GlyphCacheEntry& g = *p.glyph;
  const int fontHeight = p.font->metrics.height;
  const float hp = p.halfPixel;
  if (g.imageGlyph != 0) {
    BeginPass(p, passes[0]);
    if (p.scaled == 0) {
      // The glyph is turned a quarter: its x starts at fontHeight - drawY past the base and runs
      // leftward by its height, and its y follows the pen.
      const double x1 = Trunc(p.baseX) + fontHeight - g.drawY - Trunc(p.lineOffset);
      const double y1 = Trunc(p.baseY) + g.drawX + Trunc(p.pen);
      DrawTurned(x1, y1, x1 - g.height, y1 + g.width, hp, passes[0].graph);
    } else {
      const double x1 = p.baseX - p.lineOffset + (fontHeight - g.drawY) * p.scaleX;
      const double y1 = p.baseY + p.pen + g.drawX * p.scaleY;
      DrawTurned(x1, y1, x1 - g.height * p.scaleX, y1 + g.width * p.scaleY, hp, passes[0].graph);
    }
    return;
  }
  int saved[4];
  if (p.scaled == 0) {
    const int x1 = Trunc(p.baseX) + fontHeight - g.drawY - Trunc(p.lineOffset);
    const int y1 = Trunc(p.baseY) + g.drawX + Trunc(p.pen);
    // The area is narrowed to the turned glyph, with one more pixel on the left and right. The
    // quad below draws the whole cache texture, so this clip is what leaves only the glyph
    // visible.
    NarrowDrawArea(x1 - g.height - 1, y1, x1 + 1, y1 + g.width, saved);
    int tw = 0;
    int th = 0;
    GetGraphDimensions(p.font->cacheGraph, &tw, &th);
    for (int i = 0; i < count; ++i) {
      BeginPass(p, passes[i]);
      // The edge pass covers only the right half's width: tw 512 gives 256, and tw 513 gives 257.
      const int gw = passes[i].edgeHalf != 0 ? tw - (tw >> 1) : tw;
      const auto f = [hp](double v) { return static_cast<float>(v) + hp; };
      // The texture is offset so the cell at (cx, cy) lands on (x1, y1).
      DrawGraphQuadF(f(x1 + cy), f(y1 - cx), f(x1 + cy), f(y1 - cx + gw), f(x1 + cy - th), f(y1 - cx + gw),
                     f(x1 + cy - th), f(y1 - cx), passes[i].graph, 1);
    }
    RestoreDrawArea(saved);
    return;
  }
  const double x1 = p.baseX - p.lineOffset + (fontHeight - g.drawY + 1) * p.scaleX;
  const double y1 = p.baseY + p.pen + (g.drawX - 1) * p.scaleY;
  // x2 lies left of x1 because the turned glyph's height extends toward smaller x.
  const double x2 = x1 - (g.height + 2) * p.scaleX;
  const double y2 = y1 + (g.width + 2) * p.scaleY;
  // Only integer mode clips, to the truncated bounds padded by one pixel; otherwise the draw area
  // is left as it is.
  if (p.integerMode != 0) {
    NarrowDrawArea(Trunc(x1 - Trunc((g.height + 2) * p.scaleX)) - 1, Trunc(y1) - 1, Trunc(x1) + 1, Trunc(y2) + 1,
                   saved);
  }
  for (int i = 0; i < count; ++i) {
    BeginPass(p, passes[i]);
    // The region is the cell plus its one-pixel border. A pass whose region cannot be derived is
    // skipped, and each region is freed right after its draw.
    const int region = DeriveGraphRegion(cx - 1, cy - 1, g.width + 2, g.height + 2, passes[i].graph);
    if (region < 0) continue;
    DrawTurned(x1, y1, x2, y2, hp, region);
    FreeHandle(region, 0, nullptr);
  }
  if (p.integerMode != 0) RestoreDrawArea(saved);
}

}  // namespace

int DrawGlyphWithGraphs(const GlyphPlacement& placement) {
  // Returns before touching the blend state, so nothing needs restoring on this path.
  if (placement.font == nullptr || placement.glyph == nullptr) return -1;
  // The glyph is drawn without the blend graph, which is selected again after it.
  const int blendGraph = GraphicsDrawState.blendGraph;
  const int borderParam = GraphicsDrawState.blendGraphBorderParam;
  const int borderRange = GraphicsDrawState.blendGraphBorderRange;
  if (blendGraph != -1) SelectBlendGraph(-1, 0, 0);

  Pass passes[2];
  const int count = PassesOf(placement, passes);
  // Cells are square with side metrics.maxWidth, and the +1 skips the cell's border pixel.
  // Example: column 3 with maxWidth 20 gives cx 61.
  const int cell = placement.font->metrics.maxWidth;
  const int cx = placement.glyph->cellColumn * cell + 1;
  const int cy = placement.glyph->cellRow * cell + 1;
  if (placement.rotated != 0) {
    DrawRotated(placement, passes, count, cx, cy);
  } else if (placement.vertical != 0) {
    DrawVertical(placement, passes, count, cx, cy);
  } else {
    DrawHorizontal(placement, passes, count, cx, cy);
  }

  // The blend graph is selected again with its saved border parameter and range, only when one was
  // active before the draw.
  if (blendGraph != -1) SelectBlendGraph(blendGraph, borderParam, borderRange);
  return 0;
}
