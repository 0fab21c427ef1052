// A test pattern for the software main screen and what a window showing it
// should hold: quadrants of four colours (with low bits that 16-bit screens
// drop) inside a one-pixel checker border of black and white.
#pragma once

#include <cstdint>
#include <cstring>

#include "Image/ColorCodeContext.h"
#include "SoftRender/MemImg.h"

namespace graphics_test {

struct Rgb {
  int r;
  int g;
  int b;
};

inline void DrawPattern(MEMIMG* screen) {
  const ColorCodeContext context{0, screen->base->format};
  auto code = [&](Rgb color) { return MakeColorCodeIn(context, color.r, color.g, color.b); };
  const int w = screen->width;
  const int h = screen->height;
  const Rgb quadrants[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0x84, 0x47, 0x2B}};
  const platform::RECT areas[4] = {{0, 0, w / 2, h / 2}, {w / 2, 0, w, h / 2},
                                   {0, h / 2, w / 2, h}, {w / 2, h / 2, w, h}};
  for (int index = 0; index < 4; ++index) FillMemImg(screen, &areas[index], code(quadrants[index]));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (x != 0 && y != 0 && x != w - 1 && y != h - 1) continue;
      const platform::RECT pixel{x, y, x + 1, y + 1};
      FillMemImg(screen, &pixel, code((x + y) % 2 == 0 ? Rgb{255, 255, 255} : Rgb{0, 0, 0}));
    }
  }
}

inline uint32_t Widen(uint32_t value, int bits) { return value * 255 / ((1u << bits) - 1); }

// What the window should show for a pixel of the main screen: its channels
// widened exactly.
inline uint32_t ExpectedPixel(const MEMIMG& screen, int x, int y) {
  const uint8_t* row = screen.pixels + static_cast<ptrdiff_t>(y) * screen.base->pitch;
  if (screen.base->format->bytesPerPixel == 2) {
    uint16_t pixel = 0;
    std::memcpy(&pixel, row + 2 * x, 2);
    return (Widen(pixel >> 11, 5) << 16) | (Widen((pixel >> 5) & 63, 6) << 8) | Widen(pixel & 31, 5);
  }
  uint32_t pixel = 0;
  std::memcpy(&pixel, row + 4 * x, 4);
  return pixel & 0xFFFFFF;
}

}  // namespace graphics_test
