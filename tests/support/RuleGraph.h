// A rule graph for wipes, loaded from a file as the game loads one: grey
// levels rising by `step` a column, the same on every row.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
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

// A 16 x 2 rule graph loaded on the running backend, its first texture read
// back by `read`: the first row's alpha holds the levels, as the software
// renderer's blend image holds them.
inline void ExpectTextureHoldsLevelsInAlpha(
    const std::function<bool(TextureTile*, platform::Rgba8Image*)>& read) {
  constexpr int kWidth = 16;
  constexpr int kStep = 17;
  const int rule = Load(kWidth, 2, kStep);
  ASSERT_GT(rule, 0);
  GraphRecord* record = Graphics_Image_LookupGraphRecord(rule, 0);
  platform::Rgba8Image texels;
  ASSERT_TRUE(read(&record->image->tiles[0], &texels));
  ASSERT_GE(texels.width, kWidth);
  for (int x = 0; x < kWidth; ++x) {
    EXPECT_EQ(texels.pixels[static_cast<size_t>(x) * 4 + 3], Level(x, kStep)) << x;
  }
}

}  // namespace rule_graph
