// The parameters each filter and blend type reads from the caller's list.
#include <gtest/gtest.h>

#include "Image/GraphFilter.h"

namespace {

// The return value, the decoded parameters and the divisor from one call to
// GraphFilter_DecodeParams.
struct Decoded {
  int result;
  GraphFilterParams params;
  int divisor;
};

// Wraps the variadic arguments in a va_list so the decoder reads them as a caller's list would.
// Plain integers reach it as int and floating literals as double, so each test must pass the types
// the decoder reads.
Decoded Decode(int blendFlag, int type, ...) {
  Decoded decoded{};
  va_list list;
  va_start(list, type);
  decoded.result = GraphFilter_DecodeParams(blendFlag, type, list, &decoded.params, &decoded.divisor);
  va_end(list);
  return decoded;
}

TEST(GraphFilterParamsTest, EachTypeReadsAndConvertsItsParameters) {
  // Mono scales both offsets by 100 / 255: 255 becomes 100 and -51 becomes -20.
  Decoded mono = Decode(0, GRAPH_FILTER_MONO, 255, -51);
  EXPECT_FLOAT_EQ(mono.params.monoCb, 100.0f);
  EXPECT_FLOAT_EQ(mono.params.monoCr, -20.0f);

  // The gauss strength is divided by 100, so 150 becomes 1.5.
  Decoded gauss = Decode(0, GRAPH_FILTER_GAUSS, 12, 150);
  EXPECT_EQ(gauss.params.gaussWidth, 12);
  EXPECT_FLOAT_EQ(gauss.params.gaussStrength, 1.5f);

  // Fill colour 0x102030 with alpha 51 in four floats.
  Decoded clip = Decode(0, 21, 5, 100, 1, 0x102030, 51);
  EXPECT_EQ(clip.params.brightClipCompare, 5);
  EXPECT_FLOAT_EQ(clip.params.brightClipValue, 100.0f);
  EXPECT_EQ(clip.params.brightClipFill, 1);
  EXPECT_FLOAT_EQ(clip.params.brightClipFillColor[0], 16.0f / 255.0f);
  EXPECT_FLOAT_EQ(clip.params.brightClipFillColor[1], 32.0f / 255.0f);
  EXPECT_FLOAT_EQ(clip.params.brightClipFillColor[2], 48.0f / 255.0f);
  EXPECT_FLOAT_EQ(clip.params.brightClipFillColor[3], 0.2f);
  // Without the fill flag the colour is not split.
  EXPECT_EQ(Decode(0, 3, 2, 100, 0, 0xFFFFFF, 255).params.brightClipFillColor[0], 0.0f);

  // Saturation and brightness are scaled by 100 / 255, so 255 becomes 100 and 51 becomes 20. The
  // hue passes through as given.
  Decoded hsb = Decode(0, GRAPH_FILTER_HSB, 1, -90, 255, 51);
  EXPECT_EQ(hsb.params.hsbHueMode, 1);
  EXPECT_FLOAT_EQ(hsb.params.hsbHue, -90.0f);
  EXPECT_FLOAT_EQ(hsb.params.hsbSaturation, 100.0f);
  EXPECT_FLOAT_EQ(hsb.params.hsbBrightness, 20.0f);

  // Gamma is passed in hundredths (150 becomes 1.5); the other four level values are taken as they
  // are.
  Decoded level = Decode(0, 25, 10, 200, 150, 5, 250);
  EXPECT_FLOAT_EQ(level.params.levelMin, 10.0f);
  EXPECT_FLOAT_EQ(level.params.levelMax, 200.0f);
  EXPECT_FLOAT_EQ(level.params.levelGamma, 1.5f);
  EXPECT_FLOAT_EQ(level.params.levelOutMin, 5.0f);
  EXPECT_FLOAT_EQ(level.params.levelOutMax, 250.0f);

  // Each colour becomes four floats in [0, 1] with its alpha last, so 0xFF0000 with 255 becomes
  // red 1 and alpha 1.
  Decoded two = Decode(0, GRAPH_FILTER_TWO_COLOR, 128, 0xFF0000, 255, 0x0000FF, 0);
  EXPECT_FLOAT_EQ(two.params.twoColorThreshold, 128.0f);
  EXPECT_FLOAT_EQ(two.params.twoColorLow[0], 1.0f);
  EXPECT_FLOAT_EQ(two.params.twoColorLow[3], 1.0f);
  EXPECT_FLOAT_EQ(two.params.twoColorHigh[2], 1.0f);
  EXPECT_FLOAT_EQ(two.params.twoColorHigh[3], 0.0f);

  // Replacement takes the low byte of each and stores blue first.
  Decoded replace = Decode(0, 28, 0x1FF, 2, 3, 4, 5, 6, 7, 0x108);
  // From the first four arguments (0x1FF, 2, 3, 4), index 0 gets the third, index 1 the second,
  // index 2 the low byte of the first, and index 3 the fourth.
  EXPECT_EQ(replace.params.replaceTarget[0], 3);
  EXPECT_EQ(replace.params.replaceTarget[1], 2);
  EXPECT_EQ(replace.params.replaceTarget[2], 255);
  EXPECT_EQ(replace.params.replaceTarget[3], 4);
  EXPECT_EQ(replace.params.replaceNew[0], 7);
  EXPECT_EQ(replace.params.replaceNew[3], 8);

  // Type 13 reads no arguments and leaves uvGraph at -1, while type 16 reads one.
  EXPECT_EQ(Decode(0, 13).params.uvGraph, -1);
  EXPECT_EQ(Decode(0, 16, 77).params.uvGraph, 77);

  // Floating parameters travel as double, and the graph handle is stored twice.
  Decoded ssao = Decode(0, GRAPH_FILTER_SSAO, 42, 1.0, 2.0, 3.0, 4.5, 0x123456, 0.25);
  EXPECT_EQ(ssao.params.ssaoGraph, 42);
  EXPECT_FLOAT_EQ(ssao.params.ssaoParams[3], 4.5f);
  EXPECT_EQ(ssao.params.ssaoColor, 0x123456);
  EXPECT_FLOAT_EQ(ssao.params.ssaoStrength, 0.25f);
  EXPECT_EQ(ssao.params.ssaoGraphAgain, 42);

  // With the blend flag set, type 18 reads four channel selectors in order.
  Decoded mix = Decode(1, 18, 4, 5, 6, 3);
  EXPECT_EQ(mix.params.mixSelectors[0], 4);
  EXPECT_EQ(mix.params.mixSelectors[3], 3);
}

TEST(GraphFilterParamsTest, DownScaleDivisorsAndTypeLimits) {
  // The divisor is the down-scale value rounded up to 1, 2, 4 or 8: values of 1 or less give 1, 3
  // gives 4, and anything from 5 up gives 8.
  const int cases[][2] = {{-3, 1}, {1, 1}, {2, 2}, {3, 4}, {4, 4}, {5, 8}, {100, 8}};
  for (const auto& c : cases) {
    Decoded decoded = Decode(0, GRAPH_FILTER_DOWN_SCALE, c[0]);
    EXPECT_EQ(decoded.divisor, c[1]) << c[0];
  }
  // Types other than down-scale leave the divisor at 1.
  EXPECT_EQ(Decode(0, GRAPH_FILTER_GAUSS, 8, 100).divisor, 1);
  // The highest accepted type is 28 for filters and 33 for blends; 29, 34 and negative types
  // return -1.
  EXPECT_EQ(Decode(0, 28, 0, 0, 0, 0, 0, 0, 0, 0).result, 0);
  EXPECT_EQ(Decode(0, 29).result, -1);
  EXPECT_EQ(Decode(1, 33).result, 0);
  EXPECT_EQ(Decode(1, 34).result, -1);
  EXPECT_EQ(Decode(0, -1).result, -1);
}

}  // namespace
