// Screen-space ambient occlusion, Direct3D 11 only, in three passes: the
// occlusion from the depth graph, a depth-aware blur of it, and the mix of
// the colour graph with the occlusion colour.
#include <cmath>

#include "platform/d3d/FilterShaderInputs.h"

namespace platform {
namespace {

constexpr int kKernelSize = 64;
constexpr size_t kParameters = 0;   // p1 radius, p2 range, p3 bias, p4 intensity
constexpr size_t kNearFar = 4;
constexpr size_t kTextureSize = 6;
constexpr size_t kProjection = 8;   // transposed: row j gives clip component j
constexpr size_t kInverse = 24;
constexpr size_t kKernel = 40;

Vec4 Transform(const FilterPixel& in, size_t matrix, const Vec4& p) {
  Vec4 out{};
  for (size_t j = 0; j < 4; ++j) {
    const size_t row = matrix + 4 * j;
    out[j] = in.Constant(row) * p[0] + in.Constant(row + 1) * p[1] + in.Constant(row + 2) * p[2] +
             in.Constant(row + 3) * p[3];
  }
  return out;
}

// The view-space position under a depth graph coordinate.
Vec4 ViewPosition(const FilterPixel& in, float u, float v, float depth) {
  Vec4 p = Transform(in, kInverse, Vec4{u * 2.0f - 1.0f, 1.0f - v * 2.0f, depth, 1.0f});
  if (p[3] != 0.0f) {
    for (int i = 0; i < 3; ++i) p[i] /= p[3];
  }
  p[3] = 1.0f;
  return p;
}

// Pass 0: the share of the 64 kernel samples, turned by the random vector of
// the pixel's 4 x 4 tile and facing the camera, that lie behind the scene.
// Writes one minus the occlusion; the far plane is not occluded.
bool Occlusion(const FilterPixel& in, int, bool, Vec4* out) {
  const float radius = in.Constant(kParameters);
  const float range = in.Constant(kParameters + 1);
  const float bias = in.Constant(kParameters + 2);
  const float intensity = in.Constant(kParameters + 3);
  const Vec4 at = in.Coordinate(1);
  const float depth = in.SampleAt(1, at[0], at[1])[0];
  if (depth >= 1.0f || in.Constant(kNearFar + 1) <= in.Constant(kNearFar)) {
    *out = {1.0f, 1.0f, 1.0f, 1.0f};
    return true;
  }
  const Vec4 centre = ViewPosition(in, at[0], at[1], depth);
  const Vec4 source = in.Coordinate(0);
  const Vec4 random = in.SampleAt(2, source[0] * in.Constant(kTextureSize) / 4.0f,
                                  source[1] * in.Constant(kTextureSize + 1) / 4.0f);
  float rx = random[0] * 2.0f - 1.0f;
  float ry = random[1] * 2.0f - 1.0f;
  const float length = std::sqrt(rx * rx + ry * ry);
  if (length > 1e-6f) {
    rx /= length, ry /= length;
  } else {
    rx = 1.0f, ry = 0.0f;
  }
  int occluded = 0;
  for (int i = 0; i < kKernelSize; ++i) {
    const size_t k = kKernel + 4 * static_cast<size_t>(i);
    const float kx = in.Constant(k) * rx - in.Constant(k + 1) * ry;
    const float ky = in.Constant(k) * ry + in.Constant(k + 1) * rx;
    const Vec4 sample{centre[0] + kx * radius, centre[1] + ky * radius,
                      centre[2] - in.Constant(k + 2) * radius, 1.0f};
    const Vec4 clip = Transform(in, kProjection, sample);
    if (clip[3] <= 0.0f) continue;
    const float u = clip[0] / clip[3] * 0.5f + 0.5f;
    const float v = 0.5f - clip[1] / clip[3] * 0.5f;
    const float sceneDepth = in.SampleAt(1, u, v)[0];
    const float sceneZ = ViewPosition(in, u, v, sceneDepth)[2];
    if (sceneZ < sample[2] - bias && std::fabs(centre[2] - sceneZ) < range) ++occluded;
  }
  const float open = 1.0f - std::clamp(static_cast<float>(occluded) / kKernelSize * intensity, 0.0f, 1.0f);
  *out = {open, open, open, 1.0f};
  return true;
}

// Pass 1: the 5 x 5 mean of the occlusion over the neighbours whose depth
// is within float 0 of the centre's; floats 4 and 5 the texture size.
bool OcclusionBlur(const FilterPixel& in, int, bool, Vec4* out) {
  const float threshold = in.Constant(0);
  const float width = in.Constant(4) >= 1.0f ? in.Constant(4) : in.TextureWidth(0);
  const float height = in.Constant(5) >= 1.0f ? in.Constant(5) : in.TextureHeight(0);
  const Vec4 at = in.Coordinate(0);
  const Vec4 depthAt = in.Coordinate(1);
  const float depthWidth = in.TextureWidth(1);
  const float depthHeight = in.TextureHeight(1);
  const float centre = in.SampleAt(1, depthAt[0], depthAt[1])[0];
  float sum = 0.0f;
  float count = 0.0f;
  for (int dy = -2; dy <= 2; ++dy) {
    for (int dx = -2; dx <= 2; ++dx) {
      const float depth = in.SampleAt(1, depthAt[0] + dx / depthWidth, depthAt[1] + dy / depthHeight)[0];
      if (std::fabs(depth - centre) >= threshold) continue;
      sum += in.SampleAt(0, at[0] + dx / width, at[1] + dy / height)[0];
      count += 1.0f;
    }
  }
  const float open = count > 0.0f ? sum / count : in.Source()[0];
  *out = {open, open, open, 1.0f};
  return true;
}

// Pass 2: the colour graph (slot 1) moved toward the occlusion colour
// (floats 0-2) by the occlusion times the strength (float 4).
bool OcclusionMix(const FilterPixel& in, int, bool, Vec4* out) {
  const float open = in.Source()[0];
  const Vec4 colour = in.Second();
  const float k = std::clamp((1.0f - open) * in.Constant(4), 0.0f, 1.0f);
  for (int i = 0; i < 3; ++i) (*out)[i] = colour[i] * (1.0f - k) + in.Constant(i) * k;
  (*out)[3] = colour[3];
  return true;
}

}  // namespace

FilterFunction OcclusionFilterFunction(FilterShaderKind kind) {
  switch (kind) {
    case FilterShaderKind::Ssao: return Occlusion;
    case FilterShaderKind::SsaoBlur: return OcclusionBlur;
    case FilterShaderKind::SsaoMix: return OcclusionMix;
    default: return nullptr;
  }
}

}  // namespace platform
