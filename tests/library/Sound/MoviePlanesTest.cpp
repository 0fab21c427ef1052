// The movie frame conversion in vector form against the table lookups it
// stands for, and the interleaving of the colour planes, over random pictures
// of awkward sizes and the samples at the ends of the range.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Image/BaseImage.h"
#include "Sound/MoviePlanes.h"

namespace {

struct Picture {
  int yWidth, yHeight, yPitch;
  int uvWidth, uvHeight, uvPitch;
  int imageWidth, imageHeight;
};

uint32_t gState = 1;
uint8_t NextSample() {
  gState = gState * 1664525u + 1013904223u;
  // A quarter of the samples at the ends of the range and around its offsets.
  static constexpr uint8_t kEdges[] = {0, 255, 16, 235, 240, 128, 127, 1};
  const uint32_t pick = gState >> 24;
  return pick < 64 ? kEdges[pick % 8] : static_cast<uint8_t>(gState >> 13);
}

std::vector<uint8_t> Converted(const Picture& p, const std::vector<uint8_t>& y, const std::vector<uint8_t>& uv,
                               bool plain) {
  const int pitch = p.imageWidth * 4 + 12;
  std::vector<uint8_t> pixels(size_t(pitch) * p.imageHeight, 0x5A);
  BASEIMAGE image{};
  image.width = p.imageWidth;
  image.height = p.imageHeight;
  image.pitch = pitch;
  image.pixels = pixels.data();
  const MoviePlaneSet planes{y.data(), p.yWidth, p.yHeight, p.yPitch, uv.data(), p.uvWidth, p.uvHeight, p.uvPitch};
  if (plain) {
    ConvertMoviePlanesToRgbPlain(planes, &image);
  } else {
    ConvertMoviePlanesToRgb(planes, &image);
  }
  return pixels;
}

TEST(MoviePlanesTest, TheVectorConversionGivesTheTablesBytes) {
  std::vector<Picture> pictures;
  for (const int width : {2, 6, 8, 10, 16, 18, 30, 64, 642}) {
    for (const int height : {1, 2, 3, 8, 9}) {
      // 4:2:0 with tight and wide pitches (an odd height takes the floating
      // path), an image narrower and lower than the picture, and a
      // full-resolution colour plane (the floating path).
      pictures.push_back({width, height, width, width / 2, (height + 1) / 2, width, width, height});
      pictures.push_back({width, height * 2, width + 13, width / 2, height, width + 7, width, height * 2});
      pictures.push_back({width, height * 2, width, width / 2, height, width, width - 1, height * 2 - 1});
      pictures.push_back({width, height, width + 3, width, height, 2 * width + 5, width, height});
    }
  }
  for (const Picture& p : pictures) {
    std::vector<uint8_t> y(size_t(p.yPitch) * p.yHeight);
    std::vector<uint8_t> uv(size_t(p.uvPitch) * p.uvHeight + 2 * p.uvWidth);
    for (int round = 0; round < 3; ++round) {
      for (uint8_t& sample : y) sample = NextSample();
      for (uint8_t& sample : uv) sample = NextSample();
      EXPECT_EQ(Converted(p, y, uv, false), Converted(p, y, uv, true))
          << p.yWidth << " x " << p.yHeight << " pitch " << p.yPitch << ", colour " << p.uvWidth << " x "
          << p.uvHeight << ", image " << p.imageWidth << " x " << p.imageHeight;
    }
  }
}

TEST(MoviePlanesTest, ColourRowsInterleaveUFirst) {
  for (int count = 0; count <= 40; ++count) {
    std::vector<uint8_t> u(count), v(count);
    for (int i = 0; i < count; ++i) {
      u[i] = NextSample();
      v[i] = NextSample();
    }
    std::vector<uint8_t> out(2 * count + 4, 0xEE);
    InterleaveColourRow(u.data(), v.data(), count, out.data());
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(out[2 * i], u[i]) << count << " " << i;
      EXPECT_EQ(out[2 * i + 1], v[i]) << count << " " << i;
    }
    for (size_t i = 2 * count; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << count;
  }
}

}  // namespace
