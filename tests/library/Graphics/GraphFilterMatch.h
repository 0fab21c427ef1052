// Graph filters and blends drawn by a hardware backend with its own filter
// shaders give what the software filters give for the same 64 x 64 images:
// each case runs once with the device's shaders and once with them switched
// off, and the two results may differ by 2 per channel at most. The caller's
// fixture has started the front end on the backend.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Graphics/ShaderHandles.h"
#include "Image/GraphFilter.h"
#include "Image/GraphFilterShaders.h"

namespace filter_match {

// Reads the rectangle (0, 0)-(width, height) back into a base image and copies it row by row,
// stepping by the pitch so that no row padding enters the result; the vector holds image.width ×
// image.height pixels in row order, and it stays empty if the read fails.
inline std::vector<uint32_t> Pixels(int graph, int width, int height) {
  BASEIMAGE image{};
  const int rect[4] = {0, 0, width, height};
  std::vector<uint32_t> pixels;
  if (ReadGraphToBaseImage(graph, &image, rect) != 0) return pixels;
  for (int y = 0; y < image.height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(image.pixels) +
                                                        static_cast<ptrdiff_t>(y) * image.pitch);
    pixels.insert(pixels.end(), row, row + image.width);
  }
  ReleaseBaseImage(&image);
  return pixels;
}

// Builds an opaque test image with red x*4, green y*4 and blue x*y, each masked to a byte. For
// example, (10, 10) is 0xFF282864, and blue wraps once x*y passes 255. A drawable graph (a filter
// destination) gets the pixels by a whole-image transfer; otherwise a plain graph is made from the
// image.
inline int Graph(int width, int height, bool drawable) {
  BASEIMAGE image{};
  if (MakeBaseImageXRGB8(width, height, &image) != 0) return -1;
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.pixels) +
                                            static_cast<ptrdiff_t>(y) * image.pitch);
    for (int x = 0; x < width; ++x) {
      row[x] = 0xFF000000u | static_cast<uint32_t>((x * 4) & 0xFF) << 16 |
               static_cast<uint32_t>((y * 4) & 0xFF) << 8 | static_cast<uint32_t>((x * y) & 0xFF);
    }
  }
  int graph = -1;
  if (drawable) {
    graph = CreateDrawableGraph(width, height, 1);
    const platform::RECT whole{0, 0, width, height};
    Graphics_Image_TransferBaseImageToGraph(&whole, 0, 0, graph, &image, nullptr, 0, 0, 0, 0);
  } else {
    graph = CreateGraphFromBaseImages(&image, nullptr, 0, 0);
  }
  ReleaseBaseImage(&image);
  return graph;
}

// The largest absolute difference over all four bytes of every pixel, alpha included. Vectors of
// different sizes give 1000, which no byte difference (at most 255) can reach, so any tolerance
// check fails.
inline int Largest(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  if (a.size() != b.size()) return 1000;
  int largest = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    for (int shift = 0; shift < 32; shift += 8) {
      const int d = std::abs(static_cast<int>((a[i] >> shift) & 0xFF) -
                             static_cast<int>((b[i] >> shift) & 0xFF));
      if (d > largest) largest = d;
    }
  }
  return largest;
}

// Forwards the type-specific arguments after type, unread, as a va_list. The blend always covers
// the 64 × 64 area at the origin, with an extra array of zeros.
inline int Blend(int source, int blend, int destination, int ratio, int type, ...) {
  va_list args;
  va_start(args, type);
  const int extra[4] = {0, 0, 0, 0};
  const int result = RunGraphFilterOrBlend(1, source, blend, destination, ratio, type, 0, 0, 64,
                                           64, 0, 0, extra, 0, 0, args);
  va_end(args);
  return result;
}

// Every blend type 0 to 33, the channel mixes with the blend graph's channels.
inline void ExpectBlendsMatchTheSoftware() {
  const int source = Graph(64, 64, false);
  BASEIMAGE image{};
  // The blend graph's alpha varies as x*3 + y, so each blend type sees a range of blend alphas.
  // For example, (0, 0) is 0x00FF0080.
  ASSERT_EQ(MakeBaseImageARGB8(64, 64, &image), 0);
  for (int y = 0; y < 64; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.pixels) +
                                            static_cast<ptrdiff_t>(y) * image.pitch);
    for (int x = 0; x < 64; ++x) row[x] = static_cast<uint32_t>((x * 3 + y) & 0xFF) << 24 |
                                         static_cast<uint32_t>((255 - x * 4) & 0xFF) << 16 |
                                         static_cast<uint32_t>((y * 3) & 0xFF) << 8 | 0x80;
  }
  const int blend = CreateGraphFromBaseImages(&image, nullptr, 0, 0);
  ReleaseBaseImage(&image);
  // Each type gets fresh destinations for both runs, so one type's output never becomes the next
  // type's input.
  for (int type = 0; type <= 33; ++type) {
    SCOPED_TRACE(type);
    const int hardware = Graph(64, 64, true);
    const int software = Graph(64, 64, true);
    // Only types 1 and 18 are given the four extra arguments 4, 4, 4, 3; every other type is
    // called with none.
    const bool mix = type == 1 || type == 18;
    // The shaders are switched on for the hardware run and off for the software run, then back on,
    // so later cases and tests start with them available.
    ShaderAvailable = 1;
    const int h = mix ? Blend(source, blend, hardware, 200, type, 4, 4, 4, 3)
                      : Blend(source, blend, hardware, 200, type);
    ShaderAvailable = 0;
    const int s = mix ? Blend(source, blend, software, 200, type, 4, 4, 4, 3)
                      : Blend(source, blend, software, 200, type);
    ShaderAvailable = 1;
    EXPECT_EQ(h, 0);
    EXPECT_EQ(s, 0);
    const std::vector<uint32_t> hp = Pixels(hardware, 64, 64);
    const std::vector<uint32_t> sp = Pixels(software, 64, 64);
    // On failure, pixel 0 and pixel (10, 10) (index 64 × 10 + 10) of both results are printed in
    // hex.
    EXPECT_LE(Largest(hp, sp), 2) << std::hex << hp[0] << " " << sp[0] << " " << hp[64 * 10 + 10]
                                  << " " << sp[64 * 10 + 10];
  }
}

// Every filter type with a software twin, into another graph and in place.
inline void ExpectFiltersMatchTheSoftware() {
  // Each case turns the shaders off and then back on, so they must be on at the start for the
  // first hardware run to use them.
  ASSERT_EQ(ShaderAvailable, 1);
  const int source = Graph(64, 64, false);
  // A 64 × 4 graph that is only used as the extra graph argument of the filter 9 case, which
  // captures it by reference.
  const int gradient = Graph(64, 4, false);
  struct Case {
    const char* name;
    std::function<int(int, int)> call;
  } const cases[] = {
      {"mono", [](int s, int d) { return ApplyGraphFilterBlt(s, d, 0, 40, -60); }},
      {"gauss 16", [](int s, int d) { return ApplyGraphFilterBlt(s, d, 1, 16, 300); }},
      {"gauss 8", [](int s, int d) { return ApplyGraphFilterBlt(s, d, 1, 8, 100); }},
      {"down 2", [](int s, int d) { return ApplyGraphFilterBlt(s, d, 2, 2); }},
      {"down 4", [](int s, int d) { return ApplyGraphFilterBlt(s, d, 2, 4); }},
      {"clip", [](int s, int d) { return ApplyGraphFilterBlt(s, d, 3, 2, 128, 1, 0x00FF0000, 255); }},
      {"clip greater", [](int s, int d) { return ApplyGraphFilterBlt(s, d, 3, 5, 100, 0, 0, 255); }},
      {"scale", [](int s, int d) { return ApplyGraphFilterBlt(s, d, 4, 30, 200); }},
      {"hsb", [](int s, int d) { return ApplyGraphFilterBlt(s, d, 5, 0, 60, 50, 20); }},
      {"hsb lock", [](int s, int d) { return ApplyGraphFilterBlt(s, d, 5, 1, 120, -50, 0); }},
      {"invert", [](int s, int d) { return ApplyGraphFilterBlt(s, d, 6); }},
      {"level", [](int s, int d) { return ApplyGraphFilterBlt(s, d, 7, 30, 200, 150, 10, 240); }},
      {"level empty", [](int s, int d) { return ApplyGraphFilterBlt(s, d, 7, 128, 128, 100, 0, 255); }},
      {"two colour", [](int s, int d) {
         return ApplyGraphFilterBlt(s, d, 8, 100, 0x00102030, 255, 0x00F0E0D0, 200);
       }},
      {"gradient", [&](int s, int d) { return ApplyGraphFilterBlt(s, d, 9, gradient, 0); }},
      {"replacement", [](int s, int d) {
         return ApplyGraphFilterBlt(s, d, 10, 0, 0, 0, 255, 9, 8, 7, 6);
       }},
      {"premultiply", [](int s, int d) { return ApplyGraphFilterBlt(s, d, 11); }},
      {"interpolate", [](int s, int d) { return ApplyGraphFilterBlt(s, d, 12); }},
  };
  // Each case draws into its own fresh destinations, first from the shared source and then in
  // place.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int hardware = Graph(64, 64, true);
    const int software = Graph(64, 64, true);
    ShaderAvailable = 1;
    EXPECT_EQ(c.call(source, hardware), 0);
    ShaderAvailable = 0;
    EXPECT_EQ(c.call(source, software), 0);
    ShaderAvailable = 1;
    const std::vector<uint32_t> h = Pixels(hardware, 64, 64);
    const std::vector<uint32_t> s = Pixels(software, 64, 64);
    EXPECT_LE(Largest(h, s), 2) << std::hex << h[0] << " " << s[0] << " " << h[64 * 10 + 10] << " "
                                << s[64 * 10 + 10];
    // In place as well (the down scale's in-place clear differs when the
    // device's shaders are off: the comparison would not be like for like).
    if (std::string(c.name).rfind("down", 0) == 0) continue;
    // The in-place pair starts from the same pattern as the source, so the filter reads and writes
    // one graph. The hardware call runs while the shaders are still on from the line before.
    const int inPlaceH = Graph(64, 64, true);
    const int inPlaceS = Graph(64, 64, true);
    EXPECT_EQ(c.call(inPlaceH, inPlaceH), 0);
    ShaderAvailable = 0;
    EXPECT_EQ(c.call(inPlaceS, inPlaceS), 0);
    ShaderAvailable = 1;
    const std::vector<uint32_t> ih = Pixels(inPlaceH, 64, 64);
    const std::vector<uint32_t> is = Pixels(inPlaceS, 64, 64);
    EXPECT_LE(Largest(ih, is), 2) << "in place";
  }
}

// Bicubic and Lanczos-3 scaling turn a linear ramp into a linear ramp of the
// requested size, away from the edges where the taps reach past the image.
inline void ExpectResamplingKeepsARamp() {
  // The target sizes are 1.5 and 1.25 times the 64 × 64 ramp, so both axes are scaled up by
  // different factors.
  constexpr int kWidth = 96;
  constexpr int kHeight = 80;
  BASEIMAGE image{};
  ASSERT_EQ(MakeBaseImageXRGB8(64, 64, &image), 0);
  for (int y = 0; y < 64; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.pixels) +
                                            static_cast<ptrdiff_t>(y) * image.pitch);
    for (int x = 0; x < 64; ++x) {
      // Red is x*4 and green is y*4; with x and y below 64 both stay at 252 or less, so no masking
      // is needed.
      row[x] = 0xFF000000u | static_cast<uint32_t>(x * 4) << 16 | static_cast<uint32_t>(y * 4) << 8;
    }
  }
  const int ramp = CreateGraphFromBaseImages(&image, nullptr, 0, 0);
  ReleaseBaseImage(&image);
  for (const int type : {GRAPH_FILTER_BICUBIC_SCALE, GRAPH_FILTER_LANCZOS3_SCALE}) {
    SCOPED_TRACE(type);
    const int scaled = Graph(kWidth, kHeight, true);
    ASSERT_EQ(ApplyGraphFilterBlt(ramp, scaled, type, kWidth, kHeight), 0);
    const std::vector<uint32_t> pixels = Pixels(scaled, kWidth, kHeight);
    ASSERT_EQ(pixels.size(), static_cast<size_t>(kWidth * kHeight));
    int worst = 0;
    // Eight pixels are skipped on every side, where the filter taps reach past the image and the
    // ramp bends.
    for (int y = 8; y < kHeight - 8; ++y) {
      for (int x = 8; x < kWidth - 8; ++x) {
        // Maps the destination pixel centre back to a source coordinate, then applies the source
        // ramp. For example, x = 48 gives 48.5 × 64 / 96 − 0.5 ≈ 31.83, so the expected red is
        // about 127.3.
        const double red = 4.0 * ((x + 0.5) * 64.0 / kWidth - 0.5);
        const double green = 4.0 * ((y + 0.5) * 64.0 / kHeight - 0.5);
        const uint32_t p = pixels[static_cast<size_t>(y * kWidth + x)];
        // The byte is converted to double by the subtraction, so the rounded error is never
        // negative.
        worst = std::max(worst, static_cast<int>(std::lround(std::abs(((p >> 16) & 0xFF) - red))));
        worst = std::max(worst, static_cast<int>(std::lround(std::abs(((p >> 8) & 0xFF) - green))));
      }
    }
    EXPECT_LE(worst, 2);
  }
}

}  // namespace filter_match
