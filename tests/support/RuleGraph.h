// A rule graph for wipes, loaded from a file as the game loads one: grey
// levels rising by `step` a column, the same on every row.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Graphics/Graphs.h"
#include "platform/d3d/LevelReadBack.h"
#include "tests/fixtures/ImageWriters.h"
#include "tests/support/ScratchFolder.h"

namespace rule_graph {

inline uint32_t Level(int x, int step) { return static_cast<uint32_t>(x * step) & 0xFFu; }

inline int Load(int width, int height, int step) {
  std::vector<uint32_t> pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) pixels.push_back(Level(x, step) * 0x010101u);
  }
  image_fixtures::BmpFileSpec spec;
  spec.width = width;
  spec.height = height;
  spec.bitCount = 24;
  spec.data = image_fixtures::PackBmpRows(pixels, width, height, 24);
  ScratchFolder folder{"rule"};
  return LoadBlendGraphFromFile(
      folder.Write("rule.bmp", image_fixtures::WriteBmpFile(spec)).c_str());
}

// A rule graph's texture read back: the first row's alpha holds the levels,
// as the software renderer's blend image holds them.
inline void ExpectLevelsInAlpha(const platform::Rgba8Image& texels, int width, int step) {
  ASSERT_GE(texels.width, width);
  for (int x = 0; x < width; ++x) {
    EXPECT_EQ(texels.pixels[static_cast<size_t>(x) * 4 + 3], Level(x, step)) << x;
  }
}

}  // namespace rule_graph
