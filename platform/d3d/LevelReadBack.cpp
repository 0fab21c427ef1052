#include "platform/d3d/LevelReadBack.h"

#include <cstring>

#include "platform/d3d/Formats.h"

namespace platform {

bool ReadLevelRGBA8(UINT format, const TextureLevel& level, UINT rows, Rgba8Image* image) {
  const FormatInfo* info = FindFormat(format);
  if (info == nullptr) return false;
  image->width = static_cast<int>(level.width);
  image->height = static_cast<int>(level.height * level.depth);
  image->pixels.assign(size_t{level.width} * level.height * level.depth * 4, 0);
  for (UINT z = 0; z < level.depth; ++z) {
    const uint8_t* slice = level.data + size_t{z} * level.depthPitch;
    uint8_t* out = image->pixels.data() + size_t{z} * level.height * level.width * 4;
    if (info->kind == FormatKind::Block) {
      for (UINT by = 0; by < rows; ++by) {
        for (UINT bx = 0; bx < (level.width + 3) / 4; ++bx) {
          uint8_t texels[64];
          if (!DecodeBlockToRGBA8(
                  format, slice + size_t{by} * level.rowPitch + size_t{bx} * info->elementBytes,
                  texels)) {
            return false;
          }
          for (UINT ty = 0; ty < 4 && by * 4 + ty < level.height; ++ty) {
            for (UINT tx = 0; tx < 4 && bx * 4 + tx < level.width; ++tx) {
              std::memcpy(out + (size_t{by * 4 + ty} * level.width + bx * 4 + tx) * 4,
                          texels + (ty * 4 + tx) * 4, 4);
            }
          }
        }
      }
      continue;
    }
    for (UINT y = 0; y < level.height; ++y) {
      for (UINT x = 0; x < level.width; ++x) {
        if (!ElementToRGBA8(format,
                            slice + size_t{y} * level.rowPitch + size_t{x} * info->elementBytes,
                            out + (size_t{y} * level.width + x) * 4)) {
          return false;
        }
      }
    }
  }
  return true;
}

}  // namespace platform
