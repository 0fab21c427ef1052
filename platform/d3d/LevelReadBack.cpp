#include "platform/d3d/LevelReadBack.h"

#include <cstring>

#include "platform/d3d/Formats.h"
#include "platform/dxgi/Dxgi.h"

namespace platform {
namespace {

// The 8-bit four-channel formats read a byte per channel, each channel on its
// own: a table per channel, made by the general conversion, reads them
// without it.
struct ChannelTable {
  bool ready = false;
  int source[4] = {0, 1, 2, 3};  // the element byte of each output channel
  uint8_t bytes[4][256] = {};

  explicit ChannelTable(UINT format) {
    const bool bgra = format == DXGI_FORMAT_B8G8R8A8_UNORM || format == DXGI_FORMAT_B8G8R8X8_UNORM;
    if (!bgra && format != DXGI_FORMAT_R8G8B8A8_UNORM) return;
    if (bgra) {
      source[0] = 2;
      source[2] = 0;
    }
    for (int value = 0; value < 256; ++value) {
      const uint8_t element[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value),
                                  static_cast<uint8_t>(value), static_cast<uint8_t>(value)};
      uint8_t rgba[4];
      if (!ElementToRGBA8(format, element, rgba)) return;
      for (int c = 0; c < 4; ++c) bytes[c][value] = rgba[c];
    }
    ready = true;
    // Most such formats only move bytes (and may set alpha): words do that.
    const bool opaque = bytes[3][0] == 255;
    words = true;
    for (int value = 0; value < 256 && words; ++value) {
      for (int c = 0; c < 3; ++c) words = words && bytes[c][value] == value;
      words = words && bytes[3][value] == (opaque ? 255 : value);
    }
    if (opaque) alphaOr = 0xFF000000u;
  }

  bool words = false;
  uint32_t alphaOr = 0;  // set in every word when alpha always reads 255

  // One row by words: the red and blue bytes change places for BGRA.
  void Row(const uint8_t* element, uint8_t* pixel, UINT width) const {
    const bool swap = source[0] == 2;
    for (UINT x = 0; x < width; ++x) {
      uint32_t word;
      std::memcpy(&word, element + 4 * size_t{x}, 4);
      if (swap) word = (word & 0xFF00FF00u) | ((word >> 16) & 0xFFu) | ((word & 0xFFu) << 16);
      word |= alphaOr;
      std::memcpy(pixel + 4 * size_t{x}, &word, 4);
    }
  }
};

}  // namespace

bool ReadLevelRGBA8(UINT format, const TextureLevel& level, UINT rows, Rgba8Image* image) {
  const FormatInfo* info = FindFormat(format);
  if (info == nullptr) return false;
  image->width = static_cast<int>(level.width);
  image->height = static_cast<int>(level.height * level.depth);
  // Every byte is written below; bytes kept from an earlier read are reused.
  image->pixels.resize(size_t{level.width} * level.height * level.depth * 4);
  const ChannelTable table(format);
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
    if (table.ready) {
      for (UINT y = 0; y < level.height; ++y) {
        const uint8_t* element = slice + size_t{y} * level.rowPitch;
        uint8_t* pixel = out + size_t{y} * level.width * 4;
        if (table.words) {
          table.Row(element, pixel, level.width);
          continue;
        }
        for (UINT x = 0; x < level.width; ++x, element += 4, pixel += 4) {
          for (int c = 0; c < 4; ++c) pixel[c] = table.bytes[c][element[table.source[c]]];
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
