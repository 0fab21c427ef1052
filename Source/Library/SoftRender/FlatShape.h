// What the flat-colour shapes share: the destinations they draw on, the
// clipped span and point writers over one prepared colour, the tagged row
// flags of the filled circles and ovals, and the count of walk iterations.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "SoftRender/FlatBlend.h"
#include "SoftRender/MemImg.h"
#include "SoftRender/MemImgDrawState.h"
#include "platform/GdiTypes.h"

namespace softrender {

// Shapes draw on set-up images without palette (single-byte pixels) or alpha
// channel (pixels wider than the kind's own).
inline bool AcceptFlatDest(const MEMIMG* dest) {
  return IsMemImgValid(dest) && !dest->base->paletteFlag && !dest->base->alphaFlag;
}

// One shape's destination, draw area (right and bottom exclusive) and colour.
// Coordinates are 64-bit so that centres and radii near the ends of the
// 32-bit range cannot wrap.
struct FlatTarget {
  uint8_t* pixels;
  ptrdiff_t pitch;
  ptrdiff_t bytes;
  int64_t left, top, right, bottom;
  MemImgFlatColour flat;
  MemImgFlatRun run;

  FlatTarget(const MEMIMG& dest, const platform::RECT& area, const MemImgFlatColour& colour)
      : pixels(dest.pixels),
        pitch(dest.base->pitch),
        bytes(MemImgBytesPerPixel(dest)),
        left(area.left),
        top(area.top),
        right(area.right),
        bottom(area.bottom),
        flat(colour),
        run(GetMemImgFlatRun(colour)) {}

  bool RowInside(int64_t y) const { return y >= top && y < bottom; }
  uint8_t* At(int64_t x, int64_t y) const {
    return pixels + static_cast<ptrdiff_t>(y) * pitch + static_cast<ptrdiff_t>(x) * bytes;
  }
  void Point(int64_t x, int64_t y) const {
    if (x >= left && x < right && y >= top && y < bottom) run(flat, At(x, y), 1);
  }
  // Pixels xl..xr of a row inside the area, clipped to its columns.
  void Span(int64_t y, int64_t xl, int64_t xr) const {
    xl = std::max(xl, left);
    xr = std::min(xr, right - 1);
    if (xr >= xl) run(flat, At(xl, y), static_cast<ptrdiff_t>(xr - xl + 1));
  }
};

// The filled forms' one byte per row 0..bottom - 1, zeroed, from the tracked
// heap under the drawing module's tag; null when memory is out.
class ShapeRowFlags {
 public:
  ShapeRowFlags(int64_t rows, int line);
  ~ShapeRowFlags();
  ShapeRowFlags(const ShapeRowFlags&) = delete;
  ShapeRowFlags& operator=(const ShapeRowFlags&) = delete;
  uint8_t* get() const { return flags_; }

 private:
  uint8_t* flags_;
};

// Source lines the row flags of circles and ovals are tagged with.
constexpr int kCircleRowFlagsLine = 1357;
constexpr int kOvalRowFlagsLine = 2022;

void SetShapeWalkCount(int64_t count);

// The start the circles and ovals share: the destination, the draw area kept
// within it, the filled form's row flags (even where the colour then draws
// nothing), the prepared colour. draw(target, rowFlags) returns its walk
// iterations.
template <typename Draw>
void DrawFlatShape(MEMIMG* dest, uint32_t colour, bool fill, int rowFlagsLine, Draw&& draw) {
  SetShapeWalkCount(0);
  if (!AcceptFlatDest(dest)) return;
  const platform::RECT area = ClampDrawAreaToView(*dest);
  if (area.left >= area.right || area.top >= area.bottom) return;
  std::optional<ShapeRowFlags> rows;
  if (fill) {
    rows.emplace(area.bottom, rowFlagsLine);
    if (rows->get() == nullptr) return;
  }
  MemImgFlatColour flat;
  if (!PrepareMemImgFlatColour(colour, dest->base->pixelKind, &flat)) return;
  const FlatTarget target(*dest, area, flat);
  SetShapeWalkCount(draw(target, rows ? rows->get() : nullptr));
}

}  // namespace softrender
