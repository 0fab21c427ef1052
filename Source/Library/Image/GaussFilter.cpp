// The Gauss blur: one normalised kernel for both paths, and on the processor
// a horizontal and a vertical pass in 16.16 fixed point.
#include <cmath>
#include <cstring>

#include "Graphics/GraphicsBackend.h"
#include "Image/GraphFilterHardware.h"
#include "Image/GraphFilterSupport.h"

namespace {

// The last kernel; the first call always computes one.
float cachedStrength = -10000000.0f;
int cachedWidth = 0;
float cachedWeights[16];

int TapWidth(int pixelWidth) { return pixelWidth <= 8 ? 8 : pixelWidth <= 16 ? 16 : 32; }

// The kernel for the tap width, recomputed only when the width changes or the
// strength moves by more than 0.0002.
const float* GaussKernel(int width, float strength) {
  if (width == cachedWidth && strength - cachedStrength <= 0.0002f &&
      cachedStrength - strength <= 0.0002f) {
    return cachedWeights;
  }
  cachedStrength = strength;
  cachedWidth = width;
  const int count = width / 2;
  const float variance = strength > 1e-10f ? strength : 1e-10f;
  float total = 0.0f;
  for (int j = 0; j < count; ++j) {
    cachedWeights[j] = std::exp(-0.5f * static_cast<float>(j * j) / variance);
    total += j == 0 ? cachedWeights[j] : 2.0f * cachedWeights[j];
  }
  for (int j = 0; j < count; ++j) cachedWeights[j] /= total;
  return cachedWeights;
}

// One pass along rows (step = 4 bytes) or columns (step = pitch), each byte
// lane apart; taps outside the line repeat its first or last pixel.
void GaussPass(const BASEIMAGE& from, BASEIMAGE& to, const int* weights, int count,
               bool horizontal) {
  const int lines = horizontal ? from.height : from.width;
  const int length = horizontal ? from.width : from.height;
  const intptr_t step = horizontal ? 4 : from.pitch;
  const intptr_t outStep = horizontal ? 4 : to.pitch;
  for (int line = 0; line < lines; ++line) {
    const uint8_t* in = horizontal ? FilterPixelAt(from, 0, line) : FilterPixelAt(from, line, 0);
    uint8_t* out = horizontal ? FilterPixelAt(to, 0, line) : FilterPixelAt(to, line, 0);
    const auto at = [&](int position, int lane) {
      position = position < 0 ? 0 : position >= length ? length - 1 : position;
      return static_cast<int32_t>(in[position * step + lane]);
    };
    for (int i = 0; i < length; ++i) {
      for (int lane = 0; lane < 4; ++lane) {
        int32_t sum = 0;
        for (int k = 1; k < count; ++k) {
          sum += weights[k] * (at(i - (2 * k - 1), lane) + at(i - 2 * k, lane) +
                               at(i + 2 * k - 1, lane) + at(i + 2 * k, lane));
        }
        out[i * outStep + lane] = static_cast<uint8_t>((at(i, lane) * weights[0] + (sum >> 1)) >> 16);
      }
    }
  }
}

}  // namespace

int GraphFilterPixels_Gauss(GraphFilterJob* job, int pixelWidth, float strength) {
  const int width = TapWidth(pixelWidth);
  const float* kernel = GaussKernel(width, strength);
  const int count = width / 2;
  int weights[16];
  for (int k = 0; k < count; ++k) weights[k] = static_cast<int>(kernel[k] * 65536.0f);
  if (strength < 1e-7f) {
    for (int y = 0; y < job->processedHeight; ++y) {
      std::memcpy(FilterPixelAt(job->destImage, 0, y), FilterPixelAt(job->sourceImage, 0, y),
                  static_cast<size_t>(job->processedWidth) * 4);
    }
    return 0;
  }
  BASEIMAGE between{};
  if (MakeBaseImageARGB8(job->processedWidth, job->processedHeight, &between) != 0) return -1;
  BASEIMAGE source = job->sourceImage;
  source.width = job->processedWidth;
  source.height = job->processedHeight;
  BASEIMAGE dest = job->destImage;
  dest.width = job->processedWidth;
  dest.height = job->processedHeight;
  GaussPass(source, between, weights, count, true);
  GaussPass(between, dest, weights, count, false);
  ReleaseBaseImage(&between);
  return 0;
}

int ApplyGaussFilter(GraphFilterJob* job, int pixelWidth, float strength) {
  const int width = TapWidth(pixelWidth);
  const float* kernel = GaussKernel(width, strength);
  if (ShaderAvailable == 1) {
    return Graphics_Hardware_ApplyGaussBlur(job, width, strength, kernel);
  }
  if (GraphFilter_PrepareImages(job, 1, -1, -1, nullptr) != 0) return -1;
  if (GraphFilterPixels_Gauss(job, pixelWidth, strength) != 0) {
    // Without its intermediate image the blur leaves the destination alone.
    GraphFilter_ReleaseImages(job);
    return -1;
  }
  return GraphFilter_StoreResult(job);
}
