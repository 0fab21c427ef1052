// The 24-bit BMP file the image and graph load benchmarks measure on: 1024 x
// 1024 pixels of noise, written by the fixture writer.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "tests/fixtures/ImageWriters.h"

inline std::vector<uint8_t> NoiseBmp24File(int side) {
  std::mt19937 random(1024);
  std::vector<uint32_t> pixels(static_cast<size_t>(side) * side);
  for (uint32_t& pixel : pixels) pixel = random() & 0xFFFFFF;
  image_fixtures::BmpFileSpec spec;
  spec.width = side;
  spec.height = side;
  spec.bitCount = 24;
  spec.data = image_fixtures::PackBmpRows(pixels, side, side, 24);
  return image_fixtures::WriteBmpFile(spec);
}
