// Images and pixel access for the software renderer's tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>

#include "SoftRender/MemImg.h"
#include "SoftRender/MemImgDrawState.h"

namespace softrender_test {

// A MEMIMG record released at the end of its scope.
struct ScopedMemImg {
  MEMIMG image{};
  ScopedMemImg() = default;
  ScopedMemImg(const ScopedMemImg&) = delete;
  ScopedMemImg& operator=(const ScopedMemImg&) = delete;
  ~ScopedMemImg() { ReleaseMemImg(&image); }
  MEMIMG* operator->() { return &image; }
  const MEMIMG* operator->() const { return &image; }
  MEMIMG* get() { return &image; }
};

constexpr uint32_t kWhite = 0xFFFFFF;

// Pixels from their channels: 32-bit with the fourth byte, 16-bit R5G6B5.
constexpr uint32_t Rgb32(uint32_t red, uint32_t green, uint32_t blue, uint32_t fourth = 0) {
  return (fourth << 24) | (red << 16) | (green << 8) | blue;
}

constexpr uint32_t Rgb16(uint32_t red, uint32_t green, uint32_t blue) {
  return (red << 11) | (green << 5) | blue;
}

inline int BytesOf(const MEMIMG& image) { return image.base->format->bytesPerPixel; }

inline uint8_t* PixelAddress(const MEMIMG& image, int x, int y) {
  return image.pixels + static_cast<ptrdiff_t>(y) * image.base->pitch +
         static_cast<ptrdiff_t>(x) * BytesOf(image);
}

inline uint32_t GetPixel(const MEMIMG& image, int x, int y) {
  uint32_t value = 0;
  std::memcpy(&value, PixelAddress(image, x, y), static_cast<size_t>(BytesOf(image)));
  return value;
}

inline void SetPixel(const MEMIMG& image, int x, int y, uint32_t value) {
  std::memcpy(PixelAddress(image, x, y), &value, static_cast<size_t>(BytesOf(image)));
}

// Palette entry i of a palette image: 2 bytes on kind 0, 4 on kind 1.
inline uint32_t GetPaletteEntry(const MemImgBase& base, int index) {
  uint32_t value = 0;
  const int bytes = base.pixelKind == MEMIMG_KIND_16BIT ? 2 : 4;
  std::memcpy(&value, base.palette + index * bytes, static_cast<size_t>(bytes));
  return value;
}

inline void SetPaletteEntry(const MemImgBase& base, int index, uint32_t value) {
  const int bytes = base.pixelKind == MEMIMG_KIND_16BIT ? 2 : 4;
  std::memcpy(base.palette + index * bytes, &value, static_cast<size_t>(bytes));
}

inline void FillRandom(const MEMIMG& image, std::mt19937& random) {
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) SetPixel(image, x, y, random());
  }
}

// The palette index of a one-texel palette source.
constexpr int kOneTexelIndex = 5;

// A 1 x 1 source holding texel (a palette source: index kOneTexelIndex, whose
// entry is texel) with the transparent colour key; and, when fade is 0..255,
// a 1 x 1 blend image whose byte has that fade factor.
inline void MakeOneTexel(ScopedMemImg& source, ScopedMemImg& blend, int kind, bool palette,
                         bool alpha, uint32_t texel, uint32_t key, int fade) {
  SetupMemImg(source.get(), 1, 1, -1, key, kind, palette, alpha, 0, nullptr);
  if (palette) {
    SetPaletteEntry(*source->base, kOneTexelIndex, texel);
    source->pixels[0] = kOneTexelIndex;
  } else {
    SetPixel(source.image, 0, 0, texel);
  }
  if (fade >= 0) {
    MakeMemImg(blend.get(), 1, 1, MEMIMG_KIND_GRAY8);
    blend->pixels[0] = 9;
    MemImgFadeTable[9] = static_cast<uint8_t>(fade);
  }
}

// Draw state of a test: tables built once, then the given settings.
inline void SetDrawState(const platform::RECT& area, int mode, int param, uint32_t bright) {
  static const int built = BuildMemImgTables();
  (void)built;
  SetMemImgDrawArea(area);
  SetMemImgBlendMode(mode, param);
  SetMemImgDrawBright(bright);
}

}  // namespace softrender_test
