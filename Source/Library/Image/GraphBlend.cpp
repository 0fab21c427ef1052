// Graph blends: a source rectangle combined with the same-sized rectangle of
// a blend graph by one of seventeen functions, weighted by the blend ratio
// and the blend graph's alpha.
#include <cmath>

#include "Graphics/GraphicsBackend.h"
#include "Image/GraphFilterHardware.h"
#include "Image/GraphFilterSupport.h"

namespace {

// F(s, d) of the colour-channel blends 0 and 2 to 13.
int BlendFunction(int type, int s, int d) {
  // The default F is the blend graph's value, so Normal moves the source toward d by the weight.
  int f = d;
  switch (type) {
    // The shifts divide by 256, not 255, so 255 * 255 >> 8 gives 254.
    case GRAPH_BLEND_MULTIPLE: f = (s * d) >> 8; break;
    // One-sided: s below d gives 0, not the absolute difference.
    case GRAPH_BLEND_DIFFERENCE: f = s - d > 0 ? s - d : 0; break;
    case GRAPH_BLEND_ADD: f = s + d < 255 ? s + d : 255; break;
    case GRAPH_BLEND_SCREEN: f = 255 - (((255 - s) * (255 - d)) >> 8); break;
    case GRAPH_BLEND_OVERLAY:
    case GRAPH_BLEND_HARD_LIGHT: {
      // Overlay chooses its half by s and hard light by d; either result is capped at 255.
      const bool low = type == GRAPH_BLEND_OVERLAY ? s < 128 : d < 128;
      f = low ? (s * d * 2) >> 8 : ((((256 - d) * s + (d << 8)) * 2) >> 8) - 255;
      if (f > 255) f = 255;
      break;
    }
    case GRAPH_BLEND_DODGE:
      // For d = 255 the result is set to 255 directly, which keeps the divisor 255 - d above zero.
      if (d < 255) {
        f = (s << 8) / (255 - d);
        if (f > 255) f = 255;
      } else {
        f = 255;
      }
      break;
    case GRAPH_BLEND_BURN:
      // The divisor d + 1 is never zero. s = 255 gives 255 for any d, and the result is floored at
      // 0.
      f = ((s - 255) << 8) / (d + 1) + 255;
      if (f < 0) f = 0;
      break;
    case GRAPH_BLEND_DARKEN: f = s < d ? s : d; break;
    case GRAPH_BLEND_LIGHTEN: f = s > d ? s : d; break;
    case GRAPH_BLEND_SOFT_LIGHT: {
      const float df = static_cast<float>(d) / 255.0f;
      // The exponent is 2(1 - d/255) below 128 and 0.5 / (d/255) from 128 up, where d/255 is about
      // 0.5 or more, so nothing divides by zero.
      const float e = d < 128 ? 2.0f * (1.0f - df) : 0.5f / df;
      f = ClampToByte(static_cast<int>(255.0f * std::pow(static_cast<float>(s) / 255.0f, e)));
      break;
    }
    case GRAPH_BLEND_EXCLUSION:
      f = ((((128 - d) * s + (d << 7)) * 2) >> 8);
      if (f > 255) f = 255;
      break;
    default: break;  // Normal
  }
  return f;
}

}  // namespace

void GraphFilterPixels_BasicBlend(GraphFilterJob* job, int pma) {
  const int type = job->type >= GRAPH_BLEND_PMA_FIRST ? job->type - GRAPH_BLEND_PMA_FIRST : job->type;
  // The blend ratio in 256ths: a ratio of 1.0 gives 256.
  const int b = static_cast<int>(job->blendRatio * 256.0f);
  for (int y = 0; y < job->processedHeight; ++y) {
    for (int x = 0; x < job->processedWidth; ++x) {
      const uint8_t* sp = FilterPixelAt(job->sourceImage, x, y);
      const uint8_t* bp = FilterPixelAt(job->blendImage, x, y);
      uint8_t* dp = FilterPixelAt(job->destImage, x, y);
      int s[3];
      int d[3];
      StraightColor(sp, pma, s);
      StraightColor(bp, pma, d);
      const int sa = sp[3];
      const int da = bp[3];
      int out[3];
      int alpha = sa;
      if (type == GRAPH_BLEND_NORMAL_ALPHACH || type == GRAPH_BLEND_ADD_ALPHACH) {
        // The blend graph's alpha weighted by the ratio: da 255 at ratio 1.0 gives 255.
        const int ba = (da * b) >> 8;
        const bool normal = type == GRAPH_BLEND_NORMAL_ALPHACH;
        // For normal, a is the combined coverage times 256. For example, sa 255 with ba 0 gives a
        // = 65280 and alpha 255, and each colour becomes s * 255 * 256 / 65280 = s.
        const unsigned a = normal ? static_cast<unsigned>(sa * (256 - ba) + (ba << 8))
                                  : static_cast<unsigned>(((256 - ba) * sa + (ba << 8)) >> 8);
        // Zero coverage would divide by zero below.
        if (a == 0) {
          // Nothing covers the pixel: transparent black.
          out[0] = out[1] = out[2] = 0;
          alpha = 0;
        } else if (normal) {
          for (int i = 0; i < 3; ++i) {
            out[i] = static_cast<int>(
                static_cast<unsigned>(s[i] * sa * (256 - ba) + d[i] * ba * 256) / a);
          }
          alpha = static_cast<int>(a >> 8);
        } else {
          for (int i = 0; i < 3; ++i) {
            // Colours add, weighted by both alphas, and are capped at 255.
            const unsigned value = static_cast<unsigned>(d[i] * ba + s[i] * sa) / a;
            out[i] = value > 255 ? 255 : static_cast<int>(value);
          }
          alpha = static_cast<int>(a);
        }
      } else if (type == GRAPH_BLEND_MULTIPLE_A_ONLY) {
        for (int i = 0; i < 3; ++i) out[i] = s[i];
        const int f = (sa * da) >> 8;
        // Colours stay as they are. Alpha moves from sa toward sa * da >> 8 by b * 255 / 65536 of
        // the way, just short of the full step at b = 256.
        alpha = (sa * 65536 + (f - sa) * b * 255) >> 16;
      } else {
        const int t = b * da;
        // Each colour becomes s + (F - s) * t / 65536 with t = b * da; b 256 and da 255 give t
        // 65280, just short of the full step to F.
        for (int i = 0; i < 3; ++i) out[i] = (s[i] * 65536 + (BlendFunction(type, s[i], d[i]) - s[i]) * t) >> 16;
      }
      // The colour-channel blends keep the source alpha.
      StoreColor(dp, out, alpha, pma);
    }
  }
}

void GraphFilterPixels_RgbaMix(GraphFilterJob* job, const int selectors[4]) {
  for (int y = 0; y < job->processedHeight; ++y) {
    for (int x = 0; x < job->processedWidth; ++x) {
      const uint8_t* sp = FilterPixelAt(job->sourceImage, x, y);
      const uint8_t* bp = FilterPixelAt(job->blendImage, x, y);
      uint8_t* dp = FilterPixelAt(job->destImage, x, y);
      // Selector n: channel n & 3 (red, green, blue, alpha) of the source or,
      // from 4, of the blend graph; anything else gives 0.
      const auto pick = [&](int selector) -> uint8_t {
        if (selector < 0 || selector > 7) return 0;
        const uint8_t* pixel = selector < 4 ? sp : bp;
        // The red, green, blue and alpha lanes sit at bytes 2, 1, 0 and 3 of a pixel, matching the
        // stores to dp below.
        static constexpr int kLane[4] = {2, 1, 0, 3};
        return pixel[kLane[selector & 3]];
      };
      dp[2] = pick(selectors[0]);
      dp[1] = pick(selectors[1]);
      dp[0] = pick(selectors[2]);
      dp[3] = pick(selectors[3]);
    }
  }
}

int ApplyBasicGraphBlend(GraphFilterJob* job, int pma) {
  // With shaders the blend runs on the backend and the software body is not run.
  if (ShaderAvailable == 1) {
    return Graphics_Hardware_ApplyBlendFilter(job);
  }
  return RunFilterSoftware(job, 1, [&] { GraphFilterPixels_BasicBlend(job, pma); });
}

int ApplyRgbaMixGraphBlend(GraphFilterJob* job, int redSelect, int greenSelect, int blueSelect,
                           int alphaSelect, int pma) {
  if (ShaderAvailable == 1) {
    return Graphics_Hardware_ApplyRGBAMixBlend(job, redSelect, greenSelect, blueSelect, alphaSelect,
                                               pma);
  }
  const int selectors[4] = {redSelect, greenSelect, blueSelect, alphaSelect};
  return RunFilterSoftware(job, 1, [&] { GraphFilterPixels_RgbaMix(job, selectors); });
}
