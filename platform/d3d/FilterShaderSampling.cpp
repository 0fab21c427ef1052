// The filters that read more than one texel: the Gauss passes, down scale,
// and the bicubic and Lanczos-3 resampling.
#include <cmath>

#include "platform/d3d/FilterShaderInputs.h"

namespace platform {
namespace {

constexpr float kPi = 3.14159265358979f;

// The Gauss pass: weights 0 to count - 1 and their tap offsets (offset 0 is
// the centre). Direct3D 9: c0 the texture size, c1-c4 the weights, c5-c20
// one offset each; Direct3D 11: floats 0-15 the weights, 16-47 the offsets
// in pairs. Each tap beyond the centre lies between two texels, which the
// bilinear sample averages; the sum is taken as the software takes it, over
// texel pairs in 16.16 fixed point.
template <int kCount>
bool Gauss(const FilterPixel& in, int, bool, Vec4* out) {
  const size_t weightAt = in.d3d9 ? 4 : 0;
  const auto offset = [&](int k, int axis) {
    return in.d3d9 ? in.Constant(20 + 4 * static_cast<size_t>(k) + axis)
                   : in.Constant(16 + 2 * static_cast<size_t>(k) + axis);
  };
  const Vec4 at = in.Coordinate(0);
  const Rgba centre = BytesOf(in.SampleAt(0, at[0], at[1]));
  int32_t weights[kCount];
  for (int k = 0; k < kCount; ++k) weights[k] = static_cast<int32_t>(in.Constant(weightAt + k) * 65536.0f);
  int32_t sums[4] = {0, 0, 0, 0};
  for (int k = 1; k < kCount; ++k) {
    const float du = offset(k, 0);
    const float dv = offset(k, 1);
    const Vec4 ahead = in.SampleAt(0, at[0] + du, at[1] + dv);
    const Vec4 behind = in.SampleAt(0, at[0] - du, at[1] - dv);
    for (int lane = 0; lane < 4; ++lane) {
      const int32_t pairs = static_cast<int32_t>(std::lround(ahead[lane] * 510.0f)) +
                            static_cast<int32_t>(std::lround(behind[lane] * 510.0f));
      sums[lane] += weights[k] * pairs;
    }
  }
  Rgba d{};
  for (int lane = 0; lane < 4; ++lane) {
    d.c[lane] = ClampByte((centre.c[lane] * weights[0] + (sums[lane] >> 1)) >> 16);
  }
  *out = ColorOf(d);
  return true;
}

// 1, 4 or 16 bilinear samples at the offsets (Direct3D 9: one register each;
// Direct3D 11: two offsets per four floats). Each sample averages the 2 x 2
// texels around a texel corner (factor 1: the one texel under it); the
// block's sum is shifted down as the software does.
template <int kSamples>
bool DownScale(const FilterPixel& in, int, bool, Vec4* out) {
  const Vec4 at = in.Coordinate(0);
  float totals[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  for (int i = 0; i < kSamples; ++i) {
    const size_t x = in.d3d9 ? 4 * static_cast<size_t>(i) : 2 * static_cast<size_t>(i);
    const Vec4 sample = in.SampleAt(0, at[0] + in.Constant(x), at[1] + in.Constant(x + 1));
    for (int lane = 0; lane < 4; ++lane) totals[lane] += sample[lane];
  }
  Rgba d{};
  for (int lane = 0; lane < 4; ++lane) {
    // totals x 255 x 4 is the sum of the 4 x kSamples texels.
    const long sum = std::lround(totals[lane] * 255.0f * 4.0f);
    d.c[lane] = ClampByte(static_cast<int>(sum / (4 * kSamples)));
  }
  *out = ColorOf(d);
  return true;
}

// The base coordinate of the resampling quad: the mean of its coordinate
// sets, shifted back by the sets' mean column offset (in texels).
Vec4 ResampleBase(const FilterPixel& in, int sets, float meanColumn, float width) {
  Vec4 base{0.0f, 0.0f, 0.0f, 0.0f};
  for (int set = 0; set < sets; ++set) {
    const Vec4 c = in.Coordinate(set);
    base[0] += c[0];
    base[1] += c[1];
  }
  base[0] = base[0] / static_cast<float>(sets) - meanColumn / width;
  base[1] /= static_cast<float>(sets);
  return base;
}

float CatmullRom(float x) {
  x = std::fabs(x);
  if (x < 1.0f) return 1.5f * x * x * x - 2.5f * x * x + 1.0f;
  if (x < 2.0f) return -0.5f * x * x * x + 2.5f * x * x - 4.0f * x + 2.0f;
  return 0.0f;
}

float Lanczos3(float x) {
  x = std::fabs(x);
  if (x < 1e-6f) return 1.0f;
  if (x >= 3.0f) return 0.0f;
  const float px = kPi * x;
  return 3.0f * std::sin(px) * std::sin(px / 3.0f) / (px * px);
}

// Separable resampling over `radius` texels each side of the position
// (texel centres at whole + 0.5), edges repeated, weights normalised.
Vec4 Resample(const FilterPixel& in, const Vec4& base, float width, float height, int radius,
              float (*kernel)(float)) {
  const float px = base[0] * width - 0.5f;
  const float py = base[1] * height - 0.5f;
  const int ix = static_cast<int>(std::floor(px));
  const int iy = static_cast<int>(std::floor(py));
  const int lastX = static_cast<int>(width) - 1;
  const int lastY = static_cast<int>(height) - 1;
  Vec4 sum{0.0f, 0.0f, 0.0f, 0.0f};
  float total = 0.0f;
  for (int j = iy - radius + 1; j <= iy + radius; ++j) {
    const float wy = kernel(py - static_cast<float>(j));
    const float v = (static_cast<float>(std::clamp(j, 0, lastY)) + 0.5f) / height;
    for (int i = ix - radius + 1; i <= ix + radius; ++i) {
      const float w = wy * kernel(px - static_cast<float>(i));
      if (w == 0.0f) continue;
      const float u = (static_cast<float>(std::clamp(i, 0, lastX)) + 0.5f) / width;
      const Vec4 texel = in.SampleAt(0, u, v);
      for (int lane = 0; lane < 4; ++lane) sum[lane] += texel[lane] * w;
      total += w;
    }
  }
  for (float& lane : sum) lane = std::clamp(total != 0.0f ? lane / total : 0.0f, 0.0f, 1.0f);
  return sum;
}

// c0 = (texture width, height) and the column step in c1.x (Direct3D 9) or
// float 2 (Direct3D 11); the coordinate sets hold the corner's base shifted
// by the tap positions.
void ResampleSize(const FilterPixel& in, float* width, float* height) {
  *width = in.Constant(0) >= 1.0f ? in.Constant(0) : in.TextureWidth(0);
  *height = in.Constant(1) >= 1.0f ? in.Constant(1) : in.TextureHeight(0);
}

bool Bicubic(const FilterPixel& in, int, bool, Vec4* out) {
  float width, height;
  ResampleSize(in, &width, &height);
  // Columns -1.5 and -0.5 texels: a mean of -1.
  *out = Resample(in, ResampleBase(in, 8, -1.0f, width), width, height, 2, CatmullRom);
  return true;
}

bool Lanczos(const FilterPixel& in, int, bool, Vec4* out) {
  float width, height;
  ResampleSize(in, &width, &height);
  *out = Resample(in, ResampleBase(in, 6, -0.5f, width), width, height, 3, Lanczos3);
  return true;
}

}  // namespace

FilterFunction SamplingFilterFunction(FilterShaderKind kind) {
  switch (kind) {
    case FilterShaderKind::Gauss08: return Gauss<4>;
    case FilterShaderKind::Gauss16: return Gauss<8>;
    case FilterShaderKind::Gauss32: return Gauss<16>;
    case FilterShaderKind::DownScaleX2: return DownScale<1>;
    case FilterShaderKind::DownScaleX4: return DownScale<4>;
    case FilterShaderKind::DownScaleX8: return DownScale<16>;
    case FilterShaderKind::Bicubic: return Bicubic;
    case FilterShaderKind::Lanczos3: return Lanczos;
    default: return nullptr;
  }
}

}  // namespace platform
