// A canvas for the flat-shape tests that counts updates: a zeroed 32-bit
// image drawn on additively with blue 1, so each pixel's blue is the number
// of times a shape updated it.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "SoftRender/MemImg.h"
#include "tests/library/SoftRender/SoftRenderTestSupport.h"

namespace flat_shape_test {

// (x, y) -> updates; pixels never updated are left out.
using PixelCounts = std::map<std::pair<int, int>, int>;

inline void AddRun(PixelCounts& counts, int y, int x0, int x1, int times = 1) {
  for (int x = x0; x <= x1; ++x) counts[{x, y}] += times;
}

class CountingCanvas {
 public:
  CountingCanvas(int width, int height, const platform::RECT& area) {
    MakeMemImg(image_.get(), width, height, MEMIMG_KIND_32BIT);
    FillMemImg(image_.get(), nullptr, 0);
    softrender_test::SetDrawState(area, 2, 255, 0xFFFFFF);
  }
  CountingCanvas(int width, int height) : CountingCanvas(width, height, {0, 0, width, height}) {}

  MEMIMG* get() { return image_.get(); }
  static constexpr uint32_t kColour = 1;

  PixelCounts Counts() const {
    PixelCounts counts;
    for (int y = 0; y < image_.image.height; ++y) {
      for (int x = 0; x < image_.image.width; ++x) {
        const uint32_t pixel = softrender_test::GetPixel(image_.image, x, y);
        if (pixel != 0) counts[{x, y}] = static_cast<int>(pixel & 0xFF);
      }
    }
    return counts;
  }

 private:
  softrender_test::ScopedMemImg image_;
};

}  // namespace flat_shape_test
