// A graph's pixels read back through the front end, for the filter suites.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Image/BaseImageOps.h"
#include "Image/GraphFilter.h"

// The graph's pixels (or a rectangle's) as 0xAARRGGBB, rows from the top;
// empty when the graph cannot be read.
inline std::vector<uint32_t> ReadGraphPixels(int graph, const int* rect = nullptr) {
  BASEIMAGE image{};
  EXPECT_EQ(ReadGraphToBaseImage(graph, &image, rect), 0);
  std::vector<uint32_t> pixels;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      uint32_t value;
      std::memcpy(&value, static_cast<uint8_t*>(image.pixels) + y * image.pitch + x * 4, 4);
      pixels.push_back(value);
    }
  }
  ReleaseBaseImage(&image);
  return pixels;
}
