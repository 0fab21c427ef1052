// Filled boxes: the ordered rectangle clipped to the draw area, each pixel
// updated once, rows top to bottom.
#include <algorithm>

#include "SoftRender/ClipRect.h"
#include "SoftRender/FlatShape.h"
#include "SoftRender/MemImgShape.h"

using namespace softrender;

void FillMemImgBox(MEMIMG* dest, const platform::RECT* rect, uint32_t colour) {
  if (!AcceptFlatDest(dest)) return;
  platform::RECT box{0, 0, dest->width, dest->height};
  if (rect != nullptr) {
    // Swapped corners are put in order, so left 10 and right 2 give the columns 2 to 9, right
    // being exclusive.
    box = {std::min(rect->left, rect->right), std::min(rect->top, rect->bottom),
           std::max(rect->left, rect->right), std::max(rect->top, rect->bottom)};
  }
  // A box wholly outside the area collapses onto an edge, leaving zero width or height, so the
  // next test returns.
  ClipRectInPlace(box, ClampDrawAreaToView(*dest));
  const ptrdiff_t width = box.right - box.left;
  const int height = box.bottom - box.top;
  if (width <= 0 || height <= 0) return;
  MemImgFlatColour flat;
  // When the colour cannot be prepared for this pixel kind, nothing is drawn.
  if (!PrepareMemImgFlatColour(colour, dest->base->pixelKind, &flat)) return;

  const ptrdiff_t pitch = dest->base->pitch;
  // The offsets are multiplied in ptrdiff_t so that large images do not overflow int.
  uint8_t* row = dest->pixels + static_cast<ptrdiff_t>(box.top) * pitch +
                 static_cast<ptrdiff_t>(box.left) * MemImgBytesPerPixel(*dest);
  WithFlatCombination(flat, [&](auto kind, auto mode) {
    for (int y = 0; y < height; ++y, row += pitch) FlatRun<kind, mode>(flat, row, width);
  });
}
