// The software filter and blend loops on small images, pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "Image/GraphFilter.h"

namespace {

// A job whose source (and blend) images hold the given pixels (0xAARRGGBB)
// and whose destination image starts as 0x11223344 everywhere.
class PixelJob {
 public:
  PixelJob(int width, int height, const std::vector<uint32_t>& source,
           const std::vector<uint32_t>& blend = {}, int destWidth = -1, int destHeight = -1) {
    Fill(&job.sourceImage, width, height, source);
    if (!blend.empty()) Fill(&job.blendImage, width, height, blend);
    job.processedWidth = destWidth < 0 ? width : destWidth;
    job.processedHeight = destHeight < 0 ? height : destHeight;
    Fill(&job.destImage, job.processedWidth, job.processedHeight,
         std::vector<uint32_t>(static_cast<size_t>(job.processedWidth) * job.processedHeight,
                               0x11223344u));
    job.x2 = width;
    job.y2 = height;
  }
  ~PixelJob() { GraphFilter_ReleaseImages(&job); }

  uint32_t Out(int x, int y) const {
    uint32_t value;
    std::memcpy(&value, static_cast<uint8_t*>(job.destImage.pixels) + y * job.destImage.pitch + x * 4, 4);
    return value;
  }
  std::vector<uint32_t> Row(int y = 0) const {
    std::vector<uint32_t> row;
    for (int x = 0; x < job.processedWidth; ++x) row.push_back(Out(x, y));
    return row;
  }

  GraphFilterJob job{};

 private:
  static void Fill(BASEIMAGE* image, int width, int height, const std::vector<uint32_t>& pixels) {
    ASSERT_EQ(MakeBaseImageARGB8(width, height, image), 0);
    for (int y = 0; y < height; ++y) {
      std::memcpy(static_cast<uint8_t*>(image->pixels) + y * image->pitch,
                  pixels.data() + static_cast<size_t>(y) * width, static_cast<size_t>(width) * 4);
    }
  }
};

using Pixels = std::vector<uint32_t>;

TEST(GraphFilterPixelsTest, MonoUsesTwelveBitLuminanceAndColourOffsets) {
  PixelJob grey(3, 1, {0xFFFFFFFF, 0x80FF0000, 0x00000000});
  GraphFilterPixels_Mono(&grey.job, 0.0f, 0.0f);
  // The weights add up to 4094: white becomes 254.
  EXPECT_EQ(grey.Row(), (Pixels{0xFFFEFEFE, 0x804C4C4C, 0x00000000}));
  PixelJob tinted(1, 1, {0xFF000000});
  GraphFilterPixels_Mono(&tinted.job, 0.0f, 0.5f);
  EXPECT_EQ(tinted.Out(0, 0), 0xFFB20000u);
}

TEST(GraphFilterPixelsTest, InvertStraightAndPremultiplied) {
  PixelJob plain(2, 1, {0x280A141E, 0xFF000000});
  GraphFilterPixels_Invert(&plain.job, 0);
  EXPECT_EQ(plain.Row(), (Pixels{0x28F5EBE1, 0xFFFFFFFF}));
  // Twice restores a straight image exactly.
  PixelJob twice(1, 1, {0x3C6E829B});
  GraphFilterPixels_Invert(&twice.job, 0);
  std::swap(twice.job.sourceImage, twice.job.destImage);
  GraphFilterPixels_Invert(&twice.job, 0);
  EXPECT_EQ(twice.Out(0, 0), 0x3C6E829Bu);
  PixelJob pma(1, 1, {0x80000000});
  GraphFilterPixels_Invert(&pma.job, 1);
  EXPECT_EQ(pma.Out(0, 0), 0x80808080u);
}

TEST(GraphFilterPixelsTest, HsbHueSaturationAndBrightness) {
  struct Case {
    int mode;
    float hue, saturation, brightness;
    uint32_t in, out;
  };
  const Case cases[] = {
      {0, 0.0f, 0.0f, 0.0f, 0xFFFF0000, 0xFFFD0000},     // rebuilt red
      {0, 120.0f, 0.0f, 0.0f, 0x80FF0000, 0x8000FD00},   // red turned green
      {0, 0.0f, -100.0f, 0.0f, 0xFFFF0000, 0xFF7F7F7F},  // grey, lightness kept
      {0, 0.0f, 0.0f, 100.0f, 0xFF102030, 0xFFFEFEFE},   // every channel 255 first
  };
  for (const Case& c : cases) {
    PixelJob job(1, 1, {c.in});
    GraphFilterPixels_Hsb(&job.job, c.mode, c.hue, c.saturation, c.brightness, 0);
    EXPECT_EQ(job.Out(0, 0), c.out) << c.hue << " " << c.saturation << " " << c.brightness;
  }
  const Pixels colours{0xFFC86432, 0xFF3264C8, 0x80102030};
  const auto run = [&](int mode, float hue) {
    PixelJob job(3, 1, colours);
    GraphFilterPixels_Hsb(&job.job, mode, hue, 10.0f, 0.0f, 0);
    return job.Row();
  };
  EXPECT_EQ(run(1, 360.0f), run(1, 0.0f));
  EXPECT_EQ(run(0, 200.0f), run(0, 180.0f));
  EXPECT_NE(run(0, 180.0f), run(0, 170.0f));
}

TEST(GraphFilterPixelsTest, LevelRangesGammaAndAnEmptyInputRange) {
  PixelJob identity(1, 1, {0x80FF0000});
  GraphFilterPixels_Level(&identity.job, 0.0f, 255.0f, 1.0f, 0.0f, 255.0f, 0);
  EXPECT_EQ(identity.Out(0, 0), 0x80FE0000u);
  // Minimum 200 above maximum 100: a step at 100.
  PixelJob step(1, 1, {0xFF6365FA});
  GraphFilterPixels_Level(&step.job, 200.0f, 100.0f, 1.0f, 0.0f, 255.0f, 0);
  EXPECT_EQ(step.Out(0, 0), 0xFF00FEFEu);
  // Gamma 0 is taken as 0.001.
  PixelJob steep(1, 1, {0xFFFFFE00});
  GraphFilterPixels_Level(&steep.job, 0.0f, 255.0f, 0.0f, 0.0f, 255.0f, 0);
  EXPECT_EQ(steep.Out(0, 0), 0xFFFE0400u);
}

TEST(GraphFilterPixelsTest, PremultipliedFormsWorkOnStraightColours) {
  // 0x80 red at alpha 0x80 is straight red 255; each result is premultiplied
  // by the alpha again.
  PixelJob hsb(1, 1, {0x80800000});
  GraphFilterPixels_Hsb(&hsb.job, 0, 0.0f, 0.0f, 0.0f, 1);
  EXPECT_EQ(hsb.Out(0, 0), 0x807E0000u);
  PixelJob level(1, 1, {0x80800000});
  GraphFilterPixels_Level(&level.job, 0.0f, 255.0f, 1.0f, 0.0f, 255.0f, 1);
  EXPECT_EQ(level.Out(0, 0), 0x807F0000u);
  PixelJob scale(1, 1, {0x80800000});
  GraphFilterPixels_BrightScale(&scale.job, 0, 255, 1);
  EXPECT_EQ(scale.Out(0, 0), 0x807E0000u);
}

TEST(GraphFilterPixelsTest, BrightClipFillsOrKeepsClippedPixels) {
  const float fill[4] = {1.0f, 0.0f, 0.0f, 0.5f};
  PixelJob filled(2, 1, {0xFF000000, 0xFFFFFFFF});
  GraphFilterPixels_BrightClip(&filled.job, 2, 128.0f, 1, fill, 0);
  EXPECT_EQ(filled.Row(), (Pixels{0x7FFF0000, 0xFFFFFFFF}));
  PixelJob kept(2, 1, {0xFF000000, 0xFFFFFFFF});
  GraphFilterPixels_BrightClip(&kept.job, 5, 128.0f, 0, nullptr, 0);
  EXPECT_EQ(kept.Row(), (Pixels{0xFF000000, 0x11223344}));
  PixelJob pma(1, 1, {0x80000000});
  GraphFilterPixels_BrightClip(&pma.job, 2, 128.0f, 1, fill, 1);
  EXPECT_EQ(pma.Out(0, 0), 0x7F7F0000u);
}

TEST(GraphFilterPixelsTest, BrightScaleStretchesLightness) {
  PixelJob red(1, 1, {0xFFFF0000});
  GraphFilterPixels_BrightScale(&red.job, 0, 255, 0);
  EXPECT_EQ(red.Out(0, 0), 0xFFFD0000u);
  // Minimum = maximum = 255 uses 254 and 255.
  PixelJob greys(2, 1, {0xFFFEFEFE, 0x40FFFFFF});
  GraphFilterPixels_BrightScale(&greys.job, 255, 255, 0);
  EXPECT_EQ(greys.Row(), (Pixels{0xFF000000, 0x40FEFEFE}));
}

TEST(GraphFilterPixelsTest, TwoColourSplitsAtTheThreshold) {
  const float low[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  const float high[4] = {0.0f, 0.0f, 1.0f, 0.5f};
  // (5, 176, 204) has luminance 128 << 12 exactly: the high colour.
  PixelJob job(3, 1, {0xFF05B0CC, 0xFF05B0CB, 0x00FFFFFF});
  GraphFilterPixels_TwoColor(&job.job, 128.0f, low, high, 0);
  EXPECT_EQ(job.Row(), (Pixels{0x7F0000FF, 0xFFFF0000, 0x7F0000FF}));
  PixelJob pma(1, 1, {0xFFFFFFFF});
  GraphFilterPixels_TwoColor(&pma.job, 128.0f, low, high, 1);
  EXPECT_EQ(pma.Out(0, 0), 0x7F00007Fu);
}

TEST(GraphFilterPixelsTest, GradientMapByLuminance) {
  BASEIMAGE gradient{};
  ASSERT_EQ(MakeBaseImageARGB8(4, 1, &gradient), 0);
  const uint32_t colours[4] = {0x10A00000, 0x2000B000, 0x300000C0, 0x40D0D0D0};
  std::memcpy(gradient.pixels, colours, sizeof(colours));
  PixelJob forward(2, 1, {0xFF000000, 0xFFFFFFFF});
  GraphFilterPixels_GradientMap(&forward.job, &gradient, 0, 0);
  EXPECT_EQ(forward.Row(), (Pixels{0x10A00000, 0x40D0D0D0}));
  PixelJob reverse(2, 1, {0xFF000000, 0xFFFFFFFF});
  GraphFilterPixels_GradientMap(&reverse.job, &gradient, 1, 0);
  EXPECT_EQ(reverse.Row(), (Pixels{0x40D0D0D0, 0x10A00000}));
  PixelJob pma(1, 1, {0xFF000000});
  GraphFilterPixels_GradientMap(&pma.job, &gradient, 0, 1);
  EXPECT_EQ(pma.Out(0, 0), 0x100A0000u);
  // A one-pixel gradient gives every pixel its colour, alpha included.
  gradient.width = 1;
  PixelJob single(2, 1, {0xFF000000, 0x00FFFFFF});
  GraphFilterPixels_GradientMap(&single.job, &gradient, 0, 0);
  EXPECT_EQ(single.Row(), (Pixels{0x10A00000, 0x10A00000}));
  gradient.width = 4;
  ReleaseBaseImage(&gradient);
}

TEST(GraphFilterPixelsTest, ReplacementMatchesAllFourBytes) {
  PixelJob plain(2, 1, {0xFFFF00FF, 0xFEFF00FF});
  GraphFilterPixels_Replacement(&plain.job, 0xFFFF00FF, 0x80102030, 0);
  EXPECT_EQ(plain.Row(), (Pixels{0x80102030, 0xFEFF00FF}));
  PixelJob pma(2, 1, {0x80800080, 0x81800080});
  GraphFilterPixels_Replacement(&pma.job, 0x80FF00FF, 0x80102030, 1);
  EXPECT_EQ(pma.Row(), (Pixels{0x80081018, 0x81800080}));
}

TEST(GraphFilterPixelsTest, PremultiplyShiftsAndInterpolateDivides) {
  PixelJob premultiply(2, 1, {0xFFC86432, 0x80FF8040});
  GraphFilterPixels_PremultiplyAlpha(&premultiply.job);
  EXPECT_EQ(premultiply.Row(), (Pixels{0xFFC76331, 0x807F4020}));
  PixelJob interpolate(3, 1, {0xFFC76331, 0x00102030, 0x80FF4020});
  GraphFilterPixels_InterpolatedAlpha(&interpolate.job);
  EXPECT_EQ(interpolate.Row(), (Pixels{0xFFC76331, 0x00000000, 0x80FF7F3F}));
}

TEST(GraphFilterPixelsTest, DownScaleAveragesWholeBlocks) {
  Pixels source(25);
  for (int i = 0; i < 25; ++i) source[i] = 0x01010101u * static_cast<uint32_t>(i * 8);
  PixelJob half(5, 5, source, {}, 2, 2);
  ASSERT_EQ(GraphFilterPixels_DownScale(&half.job, 2), 0);
  // (0 + 8 + 40 + 48) / 4 = 24, and so on; the fifth row and column are ignored.
  EXPECT_EQ(half.Row(0), (Pixels{0x18181818, 0x28282828}));
  EXPECT_EQ(half.Row(1), (Pixels{0x68686868, 0x78787878}));
  PixelJob refused(5, 5, source, {}, 2, 2);
  EXPECT_EQ(GraphFilterPixels_DownScale(&refused.job, 3), -1);
  EXPECT_EQ(refused.Out(0, 0), 0x11223344u);
}

// Luminance in the first byte; colour difference U in the first, V in the second.
BASEIMAGE UvImage(int width, int height, const std::vector<std::pair<int, int>>& samples) {
  BASEIMAGE uv{};
  EXPECT_EQ(MakeBaseImageARGB8(width, height, &uv), 0);
  for (int i = 0; i < width * height; ++i) {
    uint8_t* pixel = static_cast<uint8_t*>(uv.pixels) + (i / width) * uv.pitch + (i % width) * 4;
    pixel[0] = static_cast<uint8_t>(samples[i].first);
    pixel[1] = static_cast<uint8_t>(samples[i].second);
  }
  return uv;
}

TEST(GraphFilterPixelsTest, YuvToRgbInEveryLayout) {
  // 4 x 2 luminance: black, black, white, grey 128 in both rows.
  const Pixels luma{0x00, 0x00, 0xFF, 0x80, 0x00, 0x00, 0xFF, 0x80};
  // By luminance 0, 255, 128: neutral U = V = 128, and U = 255.
  const auto expected = [](int y, bool blue) -> uint32_t {
    if (y == 0) return blue ? 0xFF0000E1 : 0xFF000000;
    if (y == 255) return blue ? 0xFFFFD3FF : 0xFFFFFFFF;
    return blue ? 0xFF8054FF : 0xFF808080;
  };
  const int layouts[][2] = {{4, 2}, {2, 1}, {2, 2}, {4, 1}, {1, 2}};
  for (const auto& layout : layouts) {
    const int blockX = 4 / layout[0];
    const int blockY = 2 / layout[1];
    // Every sample neutral except the one covering (3, 0).
    std::vector<std::pair<int, int>> samples(static_cast<size_t>(layout[0] * layout[1]), {128, 128});
    samples[3 / blockX] = {255, 128};
    BASEIMAGE uv = UvImage(layout[0], layout[1], samples);
    PixelJob job(4, 2, luma);
    job.job.type = GRAPH_FILTER_Y2UV1_TO_RGB;
    GraphFilterPixels_YuvToRgb(&job.job, &uv, 0, 0, 4, 2);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 4; ++x) {
        const bool covered = x / blockX == 3 / blockX && y / blockY == 0;
        EXPECT_EQ(job.Out(x, y), expected(static_cast<int>(luma[y * 4 + x]), covered))
            << layout[0] << "x" << layout[1] << " at " << x << "," << y;
      }
    }
    ReleaseBaseImage(&uv);
  }
}

TEST(GraphFilterPixelsTest, YuvAlphaFromTheRightHalvesAndUncoveredPixels) {
  // 4 x 1 luminance, left half the picture (0, 255), right half the alpha
  // source (255, 0); colour difference 4 x 1, V 128 on the left, 255 and 0
  // on the right.
  BASEIMAGE uv = UvImage(4, 1, {{128, 128}, {128, 128}, {128, 255}, {128, 0}});
  PixelJob job(4, 1, {0x00, 0xFF, 0xFF, 0x00}, {}, 2, 1);
  job.job.type = GRAPH_FILTER_Y2UV1_TO_RGB_RRA;
  GraphFilterPixels_YuvToRgb(&job.job, &uv, 0, 0, 4, 1);
  // Alpha 255 + (255 - 128) * 1.402 clamps to 255; 0 + (0 - 128) * 1.402 to 0.
  EXPECT_EQ(job.Row(), (Pixels{0xFF000000, 0x00FFFFFF}));
  ReleaseBaseImage(&uv);
  // A colour-difference size no layout knows leaves the destination as it was;
  // so does an odd last column that no whole sample covers.
  BASEIMAGE odd = UvImage(1, 1, {{128, 128}});
  PixelJob unknown(4, 2, Pixels(8, 0xFF));
  unknown.job.type = GRAPH_FILTER_Y2UV1_TO_RGB;
  GraphFilterPixels_YuvToRgb(&unknown.job, &odd, 0, 0, 4, 2);
  EXPECT_EQ(unknown.Row(), Pixels(4, 0x11223344));
  PixelJob edge(3, 1, Pixels(3, 0xFF));
  edge.job.type = GRAPH_FILTER_Y2UV1_TO_RGB;
  GraphFilterPixels_YuvToRgb(&edge.job, &odd, 0, 0, 3, 1);
  EXPECT_EQ(edge.Row(), (Pixels{0xFFFFFFFF, 0xFFFFFFFF, 0x11223344}));
  ReleaseBaseImage(&odd);
}

TEST(GraphFilterPixelsTest, BlendFunctionsAtFullRatio) {
  // Source 200 under blend 100, and 50 under 200, in every colour channel;
  // the blend pixel opaque, the ratio 255 (b = 256, T = 65280).
  struct Case {
    int type;
    int first, second;
  };
  const Case cases[] = {{0, 100, 199},  {2, 78, 39},   {3, 100, 0},   {4, 254, 249},
                        {5, 221, 210},  {6, 188, 77},  {7, 254, 231}, {8, 116, 0},
                        {9, 100, 50},   {10, 200, 199}, {11, 189, 89}, {12, 156, 165},
                        {13, 143, 170}};
  for (const Case& c : cases) {
    PixelJob job(2, 1, {0x40C8C8C8, 0x40323232}, {0xFF646464, 0xFFC8C8C8});
    job.job.type = c.type;
    job.job.blendRatio = 1.0f;
    GraphFilterPixels_BasicBlend(&job.job, 0);
    const auto grey = [](int v) { return 0x40000000u | 0x010101u * static_cast<uint32_t>(v); };
    EXPECT_EQ(job.Row(), (Pixels{grey(c.first), grey(c.second)})) << c.type;
  }
}

TEST(GraphFilterPixelsTest, BlendRatioAndBlendAlphaWeighTheResult) {
  struct Case {
    int type;
    float ratio;
    uint32_t source, blend, out;
  };
  const Case cases[] = {
      {0, 1.0f, 0xFF000000, 0xFFFFFFFF, 0xFFFEFEFE},              // 255 weighs 65280
      {0, 1.0f, 0xFFFFFFFF, 0xFF000000, 0xFF000000},
      {0, 128.0f / 255.0f, 0xFF000000, 0xFFFFFFFF, 0xFF7F7F7F},  // b = 128
      {0, 0.0f, 0x80102030, 0xFFFFFFFF, 0x80102030},             // ratio 0: the source
      {4, 1.0f, 0x80102030, 0x00FFFFFF, 0x80102030},             // blend alpha 0: the source
      {2, 1.0f, 0xFF646464, 0xFFFFFFFF, 0xFF636363},             // Multiple: 100 to 99
      {7, 1.0f, 0xFF0A0A0A, 0xFFFFFFFF, 0xFFFEFEFE},             // Dodge with d = 255
      {14, 1.0f, 0x00000000, 0xFF102030, 0xFF102030},            // Normal_AlphaCh
      {14, 1.0f, 0x80102030, 0x00FFFFFF, 0x80102030},
      {14, 1.0f, 0x00102030, 0x00FFFFFF, 0x00000000},            // nothing covers it
      {15, 1.0f, 0x80402010, 0x80404040, 0xC0554035},            // Add_AlphaCh
      {15, 1.0f, 0x00402010, 0x00404040, 0x00000000},
      {16, 1.0f, 0x80402010, 0x80FFFFFF, 0x40402010},            // Multiple_AOnly
      {16, 128.0f / 255.0f, 0x80402010, 0x00FFFFFF, 0x40402010},
  };
  for (const Case& c : cases) {
    PixelJob job(1, 1, {c.source}, {c.blend});
    job.job.type = c.type;
    job.job.blendRatio = c.ratio;
    GraphFilterPixels_BasicBlend(&job.job, 0);
    EXPECT_EQ(job.Out(0, 0), c.out) << c.type << " " << c.ratio << " " << std::hex << c.source;
  }
}

TEST(GraphFilterPixelsTest, PremultipliedBlendsWorkOnStraightColours) {
  // Normal at full ratio under an opaque blend pixel: 254 of it, stored
  // premultiplied by the source alpha 128.
  PixelJob normal(1, 1, {0x80000000}, {0xFFFFFFFF});
  normal.job.type = GRAPH_BLEND_PMA_FIRST + GRAPH_BLEND_NORMAL;
  normal.job.blendRatio = 1.0f;
  GraphFilterPixels_BasicBlend(&normal.job, 1);
  EXPECT_EQ(normal.Out(0, 0), 0x807F7F7Fu);
  // Normal_AlphaCh of transparent under a blend pixel 127 premultiplied by
  // 128 (straight 253): alpha 128, and 253 premultiplied again gives 126.
  PixelJob alpha(1, 1, {0x00000000}, {0x807F0000});
  alpha.job.type = GRAPH_BLEND_PMA_FIRST + GRAPH_BLEND_NORMAL_ALPHACH;
  alpha.job.blendRatio = 1.0f;
  GraphFilterPixels_BasicBlend(&alpha.job, 1);
  EXPECT_EQ(alpha.Out(0, 0), 0x807E0000u);
}

TEST(GraphFilterPixelsTest, RgbaMixPicksChannels) {
  const int colourFromBlend[4] = {4, 5, 6, 3};
  PixelJob mix(1, 1, {0x80102030}, {0xFFA0B0C0});
  GraphFilterPixels_RgbaMix(&mix.job, colourFromBlend);
  EXPECT_EQ(mix.Out(0, 0), 0x80A0B0C0u);
  const int odd[4] = {7, 0, 9, -1};
  PixelJob other(1, 1, {0x80102030}, {0xFFA0B0C0});
  GraphFilterPixels_RgbaMix(&other.job, odd);
  EXPECT_EQ(other.Out(0, 0), 0x00FF1000u);
}

// The non-zero extent of a blurred image: columns and rows of its bounding box.
std::pair<int, int> Reach(const PixelJob& job) {
  int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
  for (int y = 0; y < job.job.processedHeight; ++y) {
    for (int x = 0; x < job.job.processedWidth; ++x) {
      const uint32_t pixel = job.Out(x, y);
      if (pixel == 0) continue;
      // Every channel alike, alpha included.
      EXPECT_EQ(pixel, 0x01010101u * (pixel & 0xFF)) << x << "," << y;
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  return {right - left + 1, bottom - top + 1};
}

TEST(GraphFilterPixelsTest, GaussSpreadsAWhitePixelByItsTapWidth) {
  // A nearly flat kernel, so that even the farthest taps leave a trace.
  const float strength = 1000.0f;
  Pixels square(41 * 41, 0);
  square[20 * 41 + 20] = 0xFFFFFFFF;
  PixelJob job(41, 41, square);
  ASSERT_EQ(GraphFilterPixels_Gauss(&job.job, 8, strength), 0);
  EXPECT_EQ(Reach(job), std::make_pair(13, 13));
  // Wider kernels along one row and one column (the other pass then only
  // scales by the weights' sum): widths 12 and 16 reach 29, 32 and 100 reach
  // 61, and 0 or less 13.
  const int widths[][2] = {{12, 29}, {16, 29}, {32, 61}, {100, 61}, {0, 13}, {-5, 13}};
  for (const auto& width : widths) {
    Pixels line(64, 0);
    line[32] = 0xFFFFFFFF;
    PixelJob row(64, 1, line);
    ASSERT_EQ(GraphFilterPixels_Gauss(&row.job, width[0], strength), 0);
    EXPECT_EQ(Reach(row), std::make_pair(width[1], 1)) << width[0];
    PixelJob column(1, 64, line);
    ASSERT_EQ(GraphFilterPixels_Gauss(&column.job, width[0], strength), 0);
    EXPECT_EQ(Reach(column), std::make_pair(1, width[1])) << width[0];
  }
}

TEST(GraphFilterPixelsTest, GaussEdgesAndCopies) {
  // Strength 0 or less copies.
  PixelJob copy(3, 1, {0x01020304, 0xFFFFFFFF, 0x80808080});
  ASSERT_EQ(GraphFilterPixels_Gauss(&copy.job, 8, 0.0f), 0);
  EXPECT_EQ(copy.Row(), (Pixels{0x01020304, 0xFFFFFFFF, 0x80808080}));
  // A one-pixel image: every tap reads the same pixel; each pass loses one
  // to the truncated weights.
  PixelJob single(1, 1, {0xFF8040C8});
  ASSERT_EQ(GraphFilterPixels_Gauss(&single.job, 16, 1.5f), 0);
  EXPECT_EQ(single.Out(0, 0), 0xFD7E3EC6u);
  // Edges repeat the rectangle's first and last pixels: a uniform image stays
  // uniform, less the same truncation.
  PixelJob uniform(8, 8, Pixels(64, 0x40404040));
  ASSERT_EQ(GraphFilterPixels_Gauss(&uniform.job, 32, 3.0f), 0);
  for (int y = 0; y < 8; ++y) EXPECT_EQ(uniform.Row(y), Pixels(8, 0x3E3E3E3E)) << y;
}

}  // namespace
