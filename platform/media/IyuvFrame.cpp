/*
 * Computes the size of the single-buffer IYUV layout and fills it from planar 4:2:0 input. Y rows
 * use the width rounded up to even, and U and V use half that pitch.
 */
#include "platform/media/IyuvFrame.h"

#include <cstring>

namespace platform {

size_t IyuvFrameBytes(int width, int height) {
  const size_t yPitch = static_cast<size_t>((width + 1) & ~1);
  // Width 5, height 3: the pitch is 6, so 18 Y bytes plus 12 for U and V (two rows of 3 each), 30
  // in all.
  return yPitch * static_cast<size_t>(height) + yPitch * static_cast<size_t>((height + 1) / 2);
}

void CopyPlanarToIyuv(const uint8_t* const planes[3], const int pitches[3], int width, int height, uint8_t* out) {
  const size_t yPitch = static_cast<size_t>((width + 1) & ~1);
  const size_t uvPitch = yPitch / 2;
  const int uvRows = (height + 1) / 2;
  for (int row = 0; row < height; ++row, out += yPitch) {
    std::memcpy(out, planes[0] + static_cast<ptrdiff_t>(row) * pitches[0], static_cast<size_t>(width));
    if ((width & 1) != 0) out[width] = 0;
  }
  for (int plane = 1; plane < 3; ++plane) {
    for (int row = 0; row < uvRows; ++row, out += uvPitch) {
      std::memcpy(out, planes[plane] + static_cast<ptrdiff_t>(row) * pitches[plane], uvPitch);
    }
  }
}

}  // namespace platform
