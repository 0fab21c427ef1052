// Reading back a graph larger than the device's largest texture, the same on
// both backends: every texture of it, a piece that lies in a texture other
// than the first, and a rectangle that crosses from one texture into the
// next, each holding the graph's own pixels. The backend runs on a window.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Graphics/Graphs.h"
#include "Image/BaseImage.h"
#include "Image/BaseImageOps.h"
#include "Image/GraphFilter.h"
#include "Image/ImageReaders.h"
#include "Image/ImageSavers.h"
#include "Image/ImageLoad.h"
#include "tests/library/Graphics/DrawingFixture.h"
#include "tests/support/ScratchFolder.h"

namespace graph_reads {

inline uint32_t Texel(int x, int y) {
  return static_cast<uint32_t>(x * 2) << 16 | static_cast<uint32_t>(y * 4) << 8 | 0x40u;
}

// The image's pixels against the texels from (x0, y0), colour only.
inline void ExpectTexels(const BASEIMAGE& image, int x0, int y0, const char* what) {
  int wrong = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if ((GetBaseImagePixelARGB8(&image, x, y) & 0xFFFFFFu) != Texel(x0 + x, y0 + y)) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0) << what;
}

// A BMP file the library saved, read back. 0 or -1.
inline int ReadSavedBmp(const std::string& path, BASEIMAGE* image) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  MemoryStream* memory = NewMemoryStream(bytes.data(), bytes.size());
  ImageStream stream{*GetMemoryOps(), memory};
  const int result = ReadBmpImage(&stream, image, 0);
  MemoryOpsClose(memory);
  return result;
}

inline void CheckGraphOverSeveralTextures() {
  SetCreateGraphMaxTextureSize(64);
  const int graph = drawing_test::MakeGraph(100, 40, &Texel);
  SetCreateGraphMaxTextureSize(0);
  ASSERT_GT(graph, 0);
  const SharedImageRecord* shared = Graphics_Image_LookupGraphRecord(graph, 0)->image;
  ASSERT_GE(shared->textureCount, 2);

  BASEIMAGE read{};
  ASSERT_EQ(ReadGraphToBaseImage(graph, &read, nullptr), 0);
  ExpectTexels(read, 0, 0, "whole graph");
  ReleaseBaseImage(&read);

  const int second = DeriveGraphRegion(64, 4, 20, 16, graph);
  ASSERT_GT(second, 0);
  ASSERT_EQ(Graphics_Image_LookupGraphRecord(second, 0)->DrawTiles()[0].texture, &shared->tiles[1]);
  ASSERT_EQ(ReadGraphToBaseImage(second, &read, nullptr), 0);
  ExpectTexels(read, 64, 4, "piece in the second texture");
  ReleaseBaseImage(&read);

  // A rectangle across both textures, saved and read back.
  ScratchFolder folder("graphtextures");
  const std::string path = (folder.Path() / "across.bmp").string();
  ASSERT_EQ(Graphics_Image_SaveGraphRect(graph, 56, 24, 72, 32, path.c_str(), kSaveFormatBmp, 0, 0, 0), 0);
  BASEIMAGE saved{};
  ASSERT_EQ(ReadSavedBmp(path, &saved), 0);
  EXPECT_EQ(saved.width, 16);
  EXPECT_EQ(saved.height, 8);
  ExpectTexels(saved, 56, 24, "saved rectangle across two textures");
  ReleaseBaseImage(&saved);
  EXPECT_EQ(DeleteGraphHandle(second), 0);
  EXPECT_EQ(DeleteGraphHandle(graph), 0);
}

}  // namespace graph_reads
