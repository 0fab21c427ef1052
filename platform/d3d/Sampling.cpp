#include "platform/d3d/Sampling.h"

#include <algorithm>
#include <cmath>

#include "platform/d3d/Formats.h"
#include "platform/d3d/SampleFilter.h"
#include "platform/dxgi/Dxgi.h"

namespace platform {
namespace {

float Clamped(float value, float low, float high) {
  return value == value ? std::clamp(value, low, high) : low;
}

// One level, filtered. `u`, `v`, `w` are normalised; w is used by volumes only.
Vec4 SampleLevel(UINT format, const TextureLevel& level, const SamplerSettings& sampler,
                 bool linear, bool volume, float u, float v, float w, bool cubeFace) {
  // A cube face clamps at its edges.
  const sampling::LevelShape shape{static_cast<int>(level.width), static_cast<int>(level.height),
                                   static_cast<int>(level.depth), cubeFace ? 3 : sampler.address[0],
                                   cubeFace ? 3 : sampler.address[1], sampler.address[2]};
  return sampling::FilterLevel(shape, linear, volume, u, v, w, [&](int x, int y, int z) {
    if (x < 0 || y < 0 || z < 0) return sampler.border;
    return FetchTexel(format, level, static_cast<UINT>(x), static_cast<UINT>(y), static_cast<UINT>(z));
  });
}

// A cube direction as a face and coordinates on it.
int CubeFace(const Vec4& direction, float* u, float* v) {
  const float x = direction[0], y = direction[1], z = direction[2];
  const float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
  float sc = 0, tc = 0, ma = 0;
  int face = 0;
  if (ax >= ay && ax >= az) {
    face = x >= 0 ? 0 : 1;
    sc = x >= 0 ? -z : z;
    tc = -y;
    ma = ax;
  } else if (ay >= az) {
    face = y >= 0 ? 2 : 3;
    sc = x;
    tc = y >= 0 ? z : -z;
    ma = ay;
  } else {
    face = z >= 0 ? 4 : 5;
    sc = z >= 0 ? x : -x;
    tc = -y;
    ma = az;
  }
  if (ma == 0.0f) ma = 1.0f;
  *u = (sc / ma + 1.0f) * 0.5f;
  *v = (tc / ma + 1.0f) * 0.5f;
  return face;
}

}  // namespace

Vec4 FetchTexel(UINT format, const TextureLevel& level, UINT x, UINT y, UINT z) {
  Vec4 out{0.0f, 0.0f, 0.0f, 0.0f};
  if (level.data == nullptr || x >= level.width || y >= level.height || z >= level.depth) return out;
  const uint8_t* slice = level.data + size_t{z} * level.depthPitch;
  switch (format) {  // the common layouts without the table walk
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_UNORM: {
      const uint8_t* p = slice + size_t{y} * level.rowPitch + size_t{x} * 4;
      const bool bgra = format == DXGI_FORMAT_B8G8R8A8_UNORM;
      const auto& unit = sampling::kUnitBytes;
      out = {unit[p[bgra ? 2 : 0]], unit[p[1]], unit[p[bgra ? 0 : 2]], unit[p[3]]};
      return out;
    }
    default:
      break;
  }
  const FormatInfo* info = FindFormat(format);
  if (info == nullptr) return out;
  if (info->kind == FormatKind::Block) {
    uint8_t texels[64];
    const uint8_t* block = slice + size_t{y / 4} * level.rowPitch + size_t{x / 4} * info->elementBytes;
    if (!DecodeBlockToRGBA8(format, block, texels)) return out;
    const uint8_t* t = texels + 4 * ((y % 4) * 4 + x % 4);
    return {t[0] / 255.0f, t[1] / 255.0f, t[2] / 255.0f, t[3] / 255.0f};
  }
  const uint8_t* element = slice + size_t{y} * level.rowPitch + size_t{x} * info->elementBytes;
  float rgba[4];
  if (!DecodeColor(format, element, rgba)) return out;
  return {rgba[0], rgba[1], rgba[2], rgba[3]};
}

float TextureLod(const TextureSource& texture, float dudx, float dvdx, float dudy, float dvdy) {
  if (texture.levels.empty()) return 0.0f;
  const float width = static_cast<float>(texture.levels[0].width);
  const float height = static_cast<float>(texture.levels[0].height);
  const float x = std::hypot(dudx * width, dvdx * height);
  const float y = std::hypot(dudy * width, dvdy * height);
  const float longest = std::max(x, y);
  return longest > 0.0f ? std::log2(longest) : -1e30f;
}

Vec4 SampleTexture(const TextureSource& texture, const SamplerSettings& sampler, const Vec4& coord,
                   float lod) {
  if (texture.levels.empty() || texture.mipCount == 0) return {0.0f, 0.0f, 0.0f, 0.0f};
  float u = coord[0];
  float v = coord[1];
  float w = coord[2];
  UINT slice = 0;
  const bool volume = texture.shape == TextureShape::Volume;
  const bool cube = texture.shape == TextureShape::Cube;
  if (cube) {
    slice = static_cast<UINT>(CubeFace(coord, &u, &v));
  } else if (texture.shape == TextureShape::Array2D) {
    const float limit = static_cast<float>(texture.sliceCount - 1);
    slice = static_cast<UINT>(Clamped(std::floor(w + 0.5f), 0.0f, limit));
  }
  if (slice >= texture.sliceCount) slice = 0;
  lod += sampler.mipBias;
  if (!(lod == lod)) lod = 0.0f;
  const bool magnified = !(lod > 0.0f);
  const bool linear = magnified ? sampler.magLinear : sampler.minLinear;
  const float maxLevel = static_cast<float>(texture.mipCount - 1);
  auto levelAt = [&](UINT mip) -> const TextureLevel& {
    const size_t index = size_t{slice} * texture.mipCount + mip;
    return texture.levels[std::min(index, texture.levels.size() - 1)];
  };
  if (sampler.mip == MipFilter::None || magnified) {
    const UINT mip = static_cast<UINT>(Clamped(sampler.minLod, 0.0f, maxLevel));
    return SampleLevel(texture.format, levelAt(sampler.mip == MipFilter::None ? 0 : mip), sampler,
                       linear, volume, u, v, w, cube);
  }
  const float lodLow = Clamped(sampler.minLod, 0.0f, maxLevel);
  const float lodHigh = Clamped(sampler.maxLod, lodLow, maxLevel);
  const float clamped = Clamped(lod, lodLow, lodHigh);
  if (sampler.mip == MipFilter::Point) {
    const UINT mip = static_cast<UINT>(std::floor(clamped + 0.5f));
    return SampleLevel(texture.format, levelAt(std::min(mip, texture.mipCount - 1)), sampler,
                       linear, volume, u, v, w, cube);
  }
  const UINT low = static_cast<UINT>(std::floor(clamped));
  const UINT high = std::min(low + 1, texture.mipCount - 1);
  const float t = clamped - static_cast<float>(low);
  const Vec4 a = SampleLevel(texture.format, levelAt(low), sampler, linear, volume, u, v, w, cube);
  if (t == 0.0f || high == low) return a;
  const Vec4 b = SampleLevel(texture.format, levelAt(high), sampler, linear, volume, u, v, w, cube);
  Vec4 out;
  for (int c = 0; c < 4; ++c) out[c] = a[c] * (1.0f - t) + b[c] * t;
  return out;
}

}  // namespace platform
