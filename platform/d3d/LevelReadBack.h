// One level of a texture or surface as RGBA8 rows from the top, for both
// stand-in devices' read-back (a volume level: its slices one below the other).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/d3d/Sampling.h"

namespace platform {

struct Rgba8Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

// `rows` is the level's rows of elements (of blocks for block formats).
// False for a format without a read-back (BC7, unknown).
bool ReadLevelRGBA8(UINT format, const TextureLevel& level, UINT rows, Rgba8Image* image);

}  // namespace platform
