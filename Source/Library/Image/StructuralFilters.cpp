// The structural filters: straight and premultiplied alpha, box down-scaling,
// and luminance plus colour-difference graphs to RGB.
#include "Graphics/DrawState.h"
#include "Graphics/GraphicsBackend.h"
#include "Image/GraphFilterHardware.h"
#include "Image/GraphFilterSupport.h"

// ---- Alpha ----

void GraphFilterPixels_PremultiplyAlpha(GraphFilterJob* job) {
  ForEachFilterPixel(job, [](const uint8_t* s, uint8_t* d) {
    // A shift, not a division by 255: an opaque 255 becomes 254.
    for (int i = 0; i < 3; ++i) d[i] = static_cast<uint8_t>((s[i] * s[3]) >> 8);
    d[3] = s[3];
  });
}

void GraphFilterPixels_InterpolatedAlpha(GraphFilterJob* job) {
  ForEachFilterPixel(job, [](const uint8_t* s, uint8_t* d) {
    for (int i = 0; i < 3; ++i) {
      // This reverses premultiplication as c × 255 / a, with alpha 0 giving 0. For example, c 100
      // with a 128 gives 25500 / 128 = 199. A colour above its alpha overshoots, so c 200 with a
      // 100 gives 510, which is cut to 255.
      const unsigned value = s[3] == 0 ? 0u : s[i] * 255u / s[3];
      d[i] = static_cast<uint8_t>(value > 255 ? 255 : value);
    }
    d[3] = s[3];
  });
}

int ApplyPremultiplyAlphaFilter(GraphFilterJob* job) {
  // With shaders the hardware path does all the work. Otherwise the software pass runs the
  // per-pixel function above over the job.
  if (ShaderAvailable == 1) {
    return Graphics_Hardware_ApplyPremultipliedAlpha(job);
  }
  return RunFilterSoftware(job, 1, [&] { GraphFilterPixels_PremultiplyAlpha(job); });
}

int ApplyInterpolatedAlphaFilter(GraphFilterJob* job) {
  if (ShaderAvailable == 1) {
    return Graphics_Hardware_ApplyInterpolatedAlpha(job);
  }
  return RunFilterSoftware(job, 1, [&] { GraphFilterPixels_InterpolatedAlpha(job); });
}

// ---- Down-scale ----

int GraphFilterPixels_DownScale(GraphFilterJob* job, int divisor) {
  // The shift is log2 of divisor², so the sum of a divisor × divisor block becomes its mean. For
  // example, divisor 4 sums 16 pixels and shifts by 4. The largest sum, 64 × 255 = 16320, fits an
  // int.
  int shift;
  switch (divisor) {
    case 1: shift = 0; break;
    case 2: shift = 2; break;
    case 4: shift = 4; break;
    case 8: shift = 6; break;
    // An unknown divisor returns before anything is written. ApplyDownScaleFilter refuses these
    // divisors first and ignores this result.
    default: return -1;
  }
  for (int y = 0; y < job->processedHeight; ++y) {
    uint8_t* dest = FilterPixelAt(job->destImage, 0, y);
    for (int x = 0; x < job->processedWidth; ++x, dest += 4) {
      for (int lane = 0; lane < 4; ++lane) {
        int sum = 0;
        for (int by = 0; by < divisor; ++by) {
          // The block's row starts at source pixel x × divisor on row y × divisor + by. The lane
          // picks one of the pixel's 4 bytes.
          const uint8_t* row = FilterPixelAt(job->sourceImage, x * divisor, y * divisor + by);
          for (int bx = 0; bx < divisor; ++bx) sum += row[bx * 4 + lane];
        }
        // The mean is truncated, so a 2 × 2 block of 1, 1, 1, 2 sums to 5 and gives 5 >> 2 = 1.
        dest[lane] = static_cast<uint8_t>(sum >> shift);
      }
    }
  }
  return 0;
}

int ApplyDownScaleFilter(GraphFilterJob* job, int divisor) {
  if (divisor != 1 && divisor != 2 && divisor != 4 && divisor != 8) return -1;
  if (ShaderAvailable == 1) {
    return Graphics_Hardware_ApplyDownScale(job, divisor);
  }
  // The rectangle is divided with rounding down, so leftover columns and rows are dropped. For
  // example, 10 wide at divisor 4 gives 2 pixels.
  const int width = static_cast<int>(static_cast<unsigned>(job->x2 - job->x1) / divisor);
  const int height = static_cast<int>(static_cast<unsigned>(job->y2 - job->y1) / divisor);
  if (GraphFilter_PrepareImages(job, 1, width, height, nullptr) != 0) return -1;
  GraphFilterPixels_DownScale(job, divisor);
  // In place the whole source rectangle is cleared between the read and the store.
  if (job->clearSource != 0 && job->source == job->destination) GraphFilter_ClearSourceArea(job);
  return GraphFilter_StoreResult(job);
}

// ---- YUV to RGB ----

namespace {

// A Q15 result to a byte.
int Q15ToByte(int value) { return value < 0 ? 0 : value >= 8355841 ? 255 : value >> 15; }

// 5880320 is 128 × 45940, so v = 128 adds nothing to the luma term. The blue and green terms below
// are offset by 128 times their own coefficients in the same way.
int YuvRed(int y, int v) { return Q15ToByte(y * 32768 + v * 45940 - 5880320); }

bool IsAlphaInRightHalf(int type) {
  // These are the two types whose source keeps alpha in its right half.
  return type == GRAPH_FILTER_YUV_TO_RGB_RRA || type == GRAPH_FILTER_Y2UV1_TO_RGB_RRA;
}

}  // namespace

void GraphFilterPixels_YuvToRgb(GraphFilterJob* job, const BASEIMAGE* uv, int lumaX, int lumaY,
                                int lumaWidth, int lumaHeight) {
  // One colour-difference sample covers a block of blockX x blockY pixels.
  int blockX = 0;
  int blockY = 0;
  // The first matching layout wins. For example, luma 640 × 480 with a 320 × 240 plane gives 2 × 2
  // blocks, while 160 × 480 gives 4 × 1.
  if (uv->width == lumaWidth && uv->height == lumaHeight) {
    blockX = 1, blockY = 1;
  } else if (uv->width == lumaWidth / 2 && uv->height == lumaHeight / 2) {
    blockX = 2, blockY = 2;
  } else if (uv->width == lumaWidth / 2 && uv->height == lumaHeight) {
    blockX = 2, blockY = 1;
  } else if (uv->width == lumaWidth && uv->height == lumaHeight / 2) {
    blockX = 1, blockY = 2;
  } else if (uv->width == lumaWidth / 4 && uv->height == lumaHeight) {
    blockX = 4, blockY = 1;
  } else {
    return;  // no layout: the destination keeps its pixels
  }
  const bool rightAlpha = IsAlphaInRightHalf(job->type);
  // Within the left halves for the alpha types; the right halves hold alpha.
  const int lumaHalf = lumaWidth / 2;
  const int uvHalf = uv->width / 2;
  const int uvLimit = rightAlpha ? uvHalf : uv->width;
  for (int y = 0; y < job->processedHeight; ++y) {
    for (int x = 0; x < job->processedWidth; ++x) {
      // Samples are found from the job's offset in the luma graph, so a sub-rectangle still lines
      // up with the whole colour-difference plane.
      const int sampleX = (lumaX + x) / blockX;
      const int sampleY = (lumaY + y) / blockY;
      // Pixels past the last whole sample are left as they were.
      if (sampleX >= uvLimit || sampleY >= uv->height) continue;
      const int luma = FilterPixelAt(job->sourceImage, x, y)[0];
      const uint8_t* sample = FilterPixelAt(*uv, sampleX, sampleY);
      const int u = sample[0];
      const int v = sample[1];
      uint8_t* d = FilterPixelAt(job->destImage, x, y);
      // The destination is written in B, G, R, A byte order.
      d[0] = static_cast<uint8_t>(Q15ToByte(luma * 32768 + u * 58064 - 7432192));
      d[1] = static_cast<uint8_t>(Q15ToByte(luma * 32768 + 4437504 - u * 11272 - v * 23396));
      d[2] = static_cast<uint8_t>(YuvRed(luma, v));
      if (rightAlpha) {
        // Alpha comes from the matching pixel and sample in the right halves, converted the way
        // red is.
        const int alphaLuma = FilterPixelAt(job->sourceImage, x + lumaHalf, y)[0];
        const int alphaV = FilterPixelAt(*uv, sampleX + uvHalf, sampleY)[1];
        d[3] = static_cast<uint8_t>(YuvRed(alphaLuma, alphaV));
      } else {
        d[3] = 255;
      }
    }
  }
}

int ApplyYuvToRgbFilter(GraphFilterJob* job, int uvGraph) {
  if (ShaderAvailable == 1) {
    return Graphics_Hardware_ApplyYUVToRGB(job, uvGraph);
  }
  int lumaWidth = 0;
  int lumaHeight = 0;
  if (GetGraphDimensions(job->source, &lumaWidth, &lumaHeight) != 0) return -1;
  int prepared;
  if (IsAlphaInRightHalf(job->type)) {
    // The alpha types take only the exact left half of the source. A 640 × 480 source must give
    // the rectangle 0, 0 to 320, 480.
    if (job->x1 != 0 || job->y1 != 0 || job->x2 - job->x1 != lumaWidth / 2 ||
        job->y2 - job->y1 != lumaHeight) {
      return -1;
    }
    const int whole[4] = {0, 0, lumaWidth, lumaHeight};
    // The result is half the source's width, but the whole source is passed, which the right-half
    // reads at x + lumaHalf need.
    prepared = GraphFilter_PrepareImages(job, 0, lumaWidth / 2, lumaHeight, whole);
  } else {
    prepared = GraphFilter_PrepareImages(job, 0, -1, -1, nullptr);
  }
  if (prepared != 0) return -1;
  BASEIMAGE uv{};
  // A missing or unreadable plane releases the images prepared above before failing.
  if (uvGraph == -1 || ReadGraphToBaseImage(uvGraph, &uv, nullptr) != 0) {
    GraphFilter_ReleaseImages(job);
    return -1;
  }
  GraphFilterPixels_YuvToRgb(job, &uv, job->x1, job->y1, lumaWidth, lumaHeight);
  ReleaseBaseImage(&uv);
  return GraphFilter_StoreResult(job);
}
