#include "SoftRender/ClipRect.h"

namespace {

// The far bound is tested first, so a reversed bounds rectangle still gives
// a defined result.
void ClampInto(platform::LONG& value, platform::LONG nearBound, platform::LONG farBound) {
  if (value > farBound) {
    value = farBound;
  } else if (value < nearBound) {
    value = nearBound;
  }
}

}  // namespace

int ClipRectInPlace(platform::RECT& rect, const platform::RECT& bounds) {
  if (rect.right < rect.left) rect.right = rect.left;
  if (rect.bottom < rect.top) rect.bottom = rect.top;
  ClampInto(rect.bottom, bounds.top, bounds.bottom);
  ClampInto(rect.top, bounds.top, bounds.bottom);
  ClampInto(rect.right, bounds.left, bounds.right);
  ClampInto(rect.left, bounds.left, bounds.right);
  return 0;
}
