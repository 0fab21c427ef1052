/*
 * Draws 2D boxes, lines, circles, ellipses and triangles on either the hardware or the software
 * renderer. Most calls build a bounding rectangle and hand DrawShape one lambda per renderer.
 * DrawShape returns 0 early when Graphics_Draw_IsAreaEmpty reports true; otherwise it waits if
 * inactive, ensures 2D mode and runs the chosen lambda inside Graphics_Draw_RunBracket. Thick
 * lines instead compute a quad and call the renderers directly, without the bracket. Odd-width
 * vertical or horizontal thick lines become filled boxes.
 */
#include "Graphics/ShapeDraw.h"

#include <algorithm>
#include <cmath>

#include "Base.h"
#include "Graphics/DrawBracket.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/SoftDrawPath.h"

namespace {

// The bracket of a shape: steps 2, 3 and 7, then the renderer call of the
// path the hardware flag chooses.
template <typename Hardware, typename Software>
int DrawShape(BracketRect rect, Hardware hardware, Software software) {
  if (Graphics_Draw_IsAreaEmpty()) return 0;
  Graphics_Draw_WaitIfInactive();
  Graphics_Draw_Ensure2D();
  const bool onHardware = Graphics_Draw_IsHardwarePath();
  return Graphics_Draw_RunBracket(onHardware, rect, true,
                                  [&] { return onHardware ? hardware() : software(); });
}

}  // namespace

int DrawRectangle(int x1, int y1, int x2, int y2, uint32_t color, int fill) {
  // Any nonzero fill draws a solid box; zero draws the outline.
  return fill != 0 ? DrawFilledBox(x1, y1, x2, y2, color) : DrawBoxFrame(x1, y1, x2, y2, color);
}

int DrawFilledBox(int x1, int y1, int x2, int y2, uint32_t color) {
  return DrawShape(
      BracketRect{x1, y1, x2, y2},
      [&] { return Graphics_Hardware_DrawFilledBox(x1, y1, x2, y2, color); },
      [&] { return Graphics_Software_DrawFilledBox(x1, y1, x2, y2, color); });
}

int DrawBoxFrame(int x1, int y1, int x2, int y2, uint32_t color) {
  return DrawShape(
      BracketRect{x1, y1, x2, y2},
      [&] { return Graphics_Hardware_DrawBoxOutline(x1, y1, x2, y2, color); },
      [&] { return Graphics_Software_DrawBoxOutline(x1, y1, x2, y2, color); });
}

int DrawLineSegment(int x1, int y1, int x2, int y2, uint32_t color, int thickness) {
  // DrawThickLine sends thickness 1 or less back here, so the two calls never loop.
  if (thickness > 1) return DrawThickLine(x1, y1, x2, y2, color, thickness);
  const int t = thickness;
  // The box is widened by the thickness on each side, plus one pixel on the right and bottom.
  // Example: (10,20)-(30,5) with thickness 1 gives 9, 4, 32, 22.
  const BracketRect rect{std::min(x1, x2) - t, std::min(y1, y2) - t, std::max(x1, x2) + t + 1,
                         std::max(y1, y2) + t + 1};
  return DrawShape(
      rect, [&] { return Graphics_Hardware_DrawLineSegment(x1, y1, x2, y2, color); },
      [&] { return Graphics_Software_DrawLine(x1, y1, x2, y2, color); });
}

int DrawThickLine(int x1, int y1, int x2, int y2, uint32_t color, int thickness) {
  if (thickness <= 1) return DrawLineSegment(x1, y1, x2, y2, color, 1);
  const int half = thickness / 2;
  // Odd widths on a vertical or horizontal line become a box centred on the line. Example:
  // thickness 5 at x 100 gives half 2 and x 98 to 103. Even widths always take the quad path.
  if ((thickness & 1) != 0) {
    if (x1 == x2) return DrawFilledBox(x1 - half, y1, x1 - half + thickness, y2, color);
    if (y1 == y2) return DrawFilledBox(x1, y1 - half, x2, y1 - half + thickness, color);
  } else if (x1 == x2 && y1 == y2) {
    // No direction to widen along.
    return 0;
  }
  Graphics_Draw_WaitIfInactive();
  Graphics_Draw_Ensure2D();
  const auto dx = static_cast<float>(x2 - x1);
  const auto dy = static_cast<float>(y2 - y1);
  const float length = std::sqrt(dx * dx + dy * dy);
  const float factor = static_cast<float>(thickness) * 0.5f;
  // The normal (dy, -dx) is scaled to half the thickness. Example: (0,0)-(10,0) with thickness 4
  // gives nx 0 and ny -2, so the corners are (0,-2), (10,-2), (10,2) and (0,2).
  const float nx = dy * factor / length;
  const float ny = -dx * factor / length;
  const float corners[8] = {x1 + nx, y1 + ny, x2 + nx, y2 + ny, x2 - nx, y2 - ny, x1 - nx, y1 - ny};
  int whole[8] = {};
  // Truncated corners feed the software path. The hardware call gets both the float and the
  // integer corners.
  for (int index = 0; index < 8; ++index) whole[index] = TruncateDoubleToInt(corners[index]);
  if (Graphics_Draw_IsHardwarePath()) {
    Graphics_Hardware_DrawQuadShapeF(corners, whole, color, 1);
  } else {
    Graphics_Software_DrawQuadShape(whole[0], whole[1], whole[2], whole[3], whole[4], whole[5],
                                    whole[6], whole[7], color, 1);
  }
  // The result is 0 whichever renderer ran.
  return 0;
}

int DrawCircleShape(int x, int y, int radius, uint32_t color, int fill, int thickness) {
  // A negative radius draws nothing. Radius 0 still draws, and the rectangle is padded by one
  // pixel.
  if (radius < 0) return 0;
  const BracketRect rect{x - radius - 1, y - radius - 1, x + radius + 1, y + radius + 1};
  if (thickness == 1) {
    return DrawShape(
        rect, [&] { return Graphics_Hardware_DrawCircle(x, y, radius, color, fill, 0, 0); },
        [&] { return Graphics_Software_DrawCircle(x, y, radius, color, fill, 0, 0); });
  }
  // Any thickness other than 1 draws a thick outline, and fill is not passed on.
  return DrawShape(
      rect, [&] { return Graphics_Hardware_DrawCircleThick(x, y, radius, color, thickness); },
      [&] { return Graphics_Software_DrawCircleThick(x, y, radius, color, thickness); });
}

int DrawEllipse(int x, int y, int radiusX, int radiusY, uint32_t color, int fill, int thickness) {
  // Both radii must be positive, or nothing is drawn.
  if (radiusX <= 0 || radiusY <= 0) return 0;
  const BracketRect rect{x - radiusX - 1, y - radiusY - 1, x + radiusX + 1, y + radiusY + 1};
  if (thickness == 1) {
    return DrawShape(
        rect,
        [&] { return Graphics_Hardware_DrawOval(x, y, radiusX, radiusY, color, fill, 0, 0); },
        [&] { return Graphics_Software_DrawOval(x, y, radiusX, radiusY, color, fill, 0, 0); });
  }
  return DrawShape(
      rect,
      [&] { return Graphics_Hardware_DrawOvalThick(x, y, radiusX, radiusY, color, thickness); },
      [&] { return Graphics_Software_DrawOvalThick(x, y, radiusX, radiusY, color, thickness); });
}

int DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t color, int fill) {
  // Left and top are seeded with 0xFFFFFF and right and bottom with 0, then each vertex narrows or
  // widens them.
  BracketRect rect{0xFFFFFF, 0xFFFFFF, 0, 0};
  for (const auto& [x, y] : {std::pair{x1, y1}, std::pair{x2, y2}, std::pair{x3, y3}}) {
    rect.left = std::min(rect.left, x);
    rect.top = std::min(rect.top, y);
    rect.right = std::max(rect.right, x);
    rect.bottom = std::max(rect.bottom, y);
  }
  return DrawShape(
      rect, [&] { return Graphics_Hardware_DrawTriangleShape(x1, y1, x2, y2, x3, y3, color, fill); },
      [&] { return Graphics_Software_DrawTriangle(x1, y1, x2, y2, x3, y3, color, fill); });
}
