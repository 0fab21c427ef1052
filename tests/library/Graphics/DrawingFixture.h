// The drawing calls under test on a started software renderer (640 x 480, 16
// or 32 bits) or on the recording Direct3D 9 backend: graphs made from
// pattern images, and the screen read back pixel by pixel.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "GraphicsFixture.h"
#include "Graphics/Graphs.h"
#include "Image/BaseImage.h"
#include "Image/ColorFormat.h"
#include "SoftRender/MemImg.h"
#include "SoftRender/MemImgDrawState.h"
#include "Graphics/DrawState.h"
#include <algorithm>

namespace drawing_test {

// 0x00RRGGBB colours that R5G6B5 holds exactly.
constexpr uint32_t Exact(uint32_t rgb) { return rgb & 0xF8FCF8u; }

// Texel (x, y) of the pattern graphs: every texel of a small graph differs.
inline uint32_t Pattern(int x, int y) {
  return Exact(static_cast<uint32_t>((x * 8) & 0xFF) << 16 | static_cast<uint32_t>((y * 4) & 0xFF) << 8 |
               0x40);
}

inline uint32_t To565(uint32_t rgb) {
  return (rgb >> 19 & 0x1F) << 11 | (rgb >> 10 & 0x3F) << 5 | (rgb >> 3 & 0x1F);
}

// A graph of the screen's kind whose texel (x, y) is texel(x, y).
inline int MakeGraph(int width, int height, const std::function<uint32_t(int, int)>& texel) {
  BASEIMAGE image{};
  if (MakeBaseImageXRGB8(width, height, &image) != 0) return -1;
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.pixels) +
                                            static_cast<ptrdiff_t>(y) * image.pitch);
    for (int x = 0; x < width; ++x) row[x] = texel(x, y) | 0xFF000000u;
  }
  const int graph = CreateGraphFromBaseImages(&image, nullptr, 0, 0);
  ReleaseBaseImage(&image);
  return graph;
}

inline int MakePatternGraph(int width, int height) { return MakeGraph(width, height, Pattern); }

// A 16 x 16 graph of four flat 8 x 8 quadrants.
constexpr uint32_t kQuadrants[4] = {0xF80000, 0x00FC00, 0x0000F8, 0xF8FC00};  // TL TR BL BR
inline int MakeQuadrantGraph() {
  return MakeGraph(16, 16, [](int x, int y) { return kQuadrants[(y >= 8 ? 2 : 0) + (x >= 8 ? 1 : 0)]; });
}

}  // namespace drawing_test

// The recorded calls that start with one of the prefixes, in order.
inline std::vector<std::string> CallsStartingWith(const std::vector<std::string>& prefixes) {
  std::vector<std::string> calls;
  for (const std::string& call : RecordedCalls()) {
    for (const std::string& prefix : prefixes) {
      if (call.rfind(prefix, 0) == 0) calls.push_back(call);
    }
  }
  return calls;
}

class DrawingTest : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    Graphics_Image_ResetCreateGraphSettings();
  }
  void TearDown() override {
    Graphics_Image_ResetCreateGraphSettings();
    GraphicsTest::TearDown();
  }

  // Graphics on the software renderer with a black 640 x 480 screen.
  void StartSoftware(int depth) {
    depth_ = depth;
    GraphicsScreen.colorDepth = depth;
    ASSERT_EQ(StartGraphics(), 0);
    ASSERT_EQ(GraphicsSystem.mainScreen.width, 640);
    ASSERT_EQ(GraphicsSystem.mainScreen.height, 480);
    UseDrawArea(0, 0, 640, 480);
    SetBlendMode(0, 255);
    Blank();
    ClearRecordedCalls();
  }

  // Graphics on the recording Direct3D 9 backend.
  void StartHardware(int nativeSubtract, int kind = 1) {
    InstallRecordingBackend(kind);
    GraphicsDeviceCaps caps{};
    caps.maxTextureWidth = caps.maxTextureHeight = caps.maxTextureSize = 4096;
    caps.renderTargetCount = 1;
    caps.nativeSubtractBlend = nativeSubtract;
    RecordingBackendControl().caps = caps;
    GraphicsScreen.colorDepth = 32;
    ASSERT_EQ(StartGraphics(), 0);
    ASSERT_EQ(GraphicsBackendKind, kind);
    UseDrawArea(0, 0, 640, 480);
    ClearRecordedCalls();
  }

  int depth_ = 32;

 public:
  static void UseDrawArea(int left, int top, int right, int bottom) {
    SetDrawClipRect(left, top, right, bottom);
  }

  static MEMIMG& Screen() { return GraphicsSystem.mainScreen; }
  static void Blank() { FillMemImg(&Screen(), nullptr, 0); }

  // The screen pixel: 0x00RRGGBB on 32 bits, R5G6B5 on 16.
  uint32_t Px(int x, int y) const { return PxOf(Screen(), x, y); }
  // A pixel of an image of the screen's format, as Px reads the screen's.
  uint32_t PxOf(const MEMIMG& image, int x, int y) const {
    const uint8_t* at = image.pixels + static_cast<ptrdiff_t>(y) * image.base->pitch +
                        static_cast<ptrdiff_t>(x) * image.base->format->bytesPerPixel;
    uint32_t value = 0;
    std::memcpy(&value, at, image.base->format->bytesPerPixel);
    return depth_ == 32 ? value & 0xFFFFFFu : value;
  }
  // An exact 0x00RRGGBB colour as the screen holds it.
  uint32_t Rgb(uint32_t rgb) const { return depth_ == 32 ? rgb : drawing_test::To565(rgb); }
  // A colour code of the screen for an exact colour.
  uint32_t Code(uint32_t rgb) const {
    return MakeColorCode(static_cast<int>(rgb >> 16 & 0xFF), static_cast<int>(rgb >> 8 & 0xFF),
                         static_cast<int>(rgb & 0xFF));
  }

  std::vector<uint32_t> Snapshot() const {
    std::vector<uint32_t> pixels;
    pixels.reserve(640u * 480u);
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) pixels.push_back(Px(x, y));
    }
    return pixels;
  }

  // The screen's pixels that are not black, as "x,y" keys with their values.
  std::vector<std::pair<std::pair<int, int>, uint32_t>> Lit() const {
    std::vector<std::pair<std::pair<int, int>, uint32_t>> lit;
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        if (Px(x, y) != 0) lit.push_back({{x, y}, Px(x, y)});
      }
    }
    return lit;
  }
};

// The same tests on both software screen depths.
class SoftDrawingTest : public DrawingTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    StartSoftware(GetParam());
  }
};
