// The source reader's video sample layout: IYUV in one buffer, Y rows at the
// width rounded up to even, then U, then V at half that pitch, (height + 1) / 2
// rows each. A padding byte after an odd row is 0.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Bytes of one IYUV sample of a width x height picture.
size_t IyuvFrameBytes(int width, int height);

// Copies a 4:2:0 planar picture of the same size into out (IyuvFrameBytes
// long): what a same-size conversion of it gives, without the converter.
void CopyPlanarToIyuv(const uint8_t* const planes[3], const int pitches[3], int width, int height, uint8_t* out);

}  // namespace platform
