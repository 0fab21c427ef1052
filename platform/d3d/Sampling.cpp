#include "platform/d3d/Sampling.h"

#include <algorithm>
#include <cmath>

#include "platform/d3d/Formats.h"
#include "platform/dxgi/Dxgi.h"

namespace platform {
namespace {

// The integer position a texel index reads under an address mode, or -1 for the border.
int Address(int i, int size, UINT mode) {
  if (size <= 0) return -1;
  switch (mode) {
    case 1: {  // wrap
      const int m = i % size;
      return m < 0 ? m + size : m;
    }
    case 2: {  // mirror
      int m = i % (2 * size);
      if (m < 0) m += 2 * size;
      return m >= size ? 2 * size - 1 - m : m;
    }
    case 4:  // border
      return i < 0 || i >= size ? -1 : i;
    case 5: {  // mirror once
      const int j = i < 0 ? -1 - i : i;
      return std::min(j, size - 1);
    }
    default:  // clamp
      return std::clamp(i, 0, size - 1);
  }
}

// NaN (coordinates of a broken vertex) reads as 0.
int FloorToInt(float value) {
  const float limit = 1e8f;
  if (!(value == value)) return 0;
  return static_cast<int>(std::floor(std::clamp(value, -limit, limit)));
}

float Clamped(float value, float low, float high) {
  return value == value ? std::clamp(value, low, high) : low;
}

struct Footprint {
  const TextureLevel* level;
  int x, y, z;  // -1 for the border
};

Vec4 Read(UINT format, const SamplerSettings& sampler, const Footprint& at) {
  if (at.x < 0 || at.y < 0 || at.z < 0) return sampler.border;
  return FetchTexel(format, *at.level, static_cast<UINT>(at.x), static_cast<UINT>(at.y),
                    static_cast<UINT>(at.z));
}

// One level, filtered. `u`, `v`, `w` are normalised; w is used by volumes only.
Vec4 SampleLevel(UINT format, const TextureLevel& level, const SamplerSettings& sampler,
                 bool linear, bool volume, float u, float v, float w, bool cubeFace) {
  const int width = static_cast<int>(level.width);
  const int height = static_cast<int>(level.height);
  const int depth = volume ? static_cast<int>(level.depth) : 1;
  // A cube face clamps at its edges.
  const UINT modeU = cubeFace ? 3 : sampler.address[0];
  const UINT modeV = cubeFace ? 3 : sampler.address[1];
  const UINT modeW = sampler.address[2];
  if (!linear) {
    const int x = Address(FloorToInt(u * width), width, modeU);
    const int y = Address(FloorToInt(v * height), height, modeV);
    const int z = volume ? Address(FloorToInt(w * depth), depth, modeW) : 0;
    return Read(format, sampler, {&level, x, y, z});
  }
  const float fx = u * width - 0.5f;
  const float fy = v * height - 0.5f;
  const float fz = volume ? w * depth - 0.5f : 0.0f;
  const int x0 = FloorToInt(fx);
  const int y0 = FloorToInt(fy);
  const int z0 = volume ? FloorToInt(fz) : 0;
  const float ax = fx - static_cast<float>(x0);
  const float ay = fy - static_cast<float>(y0);
  const float az = volume ? fz - static_cast<float>(z0) : 0.0f;
  Vec4 sum{0.0f, 0.0f, 0.0f, 0.0f};
  for (int dz = 0; dz < (volume ? 2 : 1); ++dz) {
    const int z = volume ? Address(z0 + dz, depth, modeW) : 0;
    const float wz = volume ? (dz == 0 ? 1.0f - az : az) : 1.0f;
    for (int dy = 0; dy < 2; ++dy) {
      const int y = Address(y0 + dy, height, modeV);
      const float wy = dy == 0 ? 1.0f - ay : ay;
      for (int dx = 0; dx < 2; ++dx) {
        const int x = Address(x0 + dx, width, modeU);
        const float weight = (dx == 0 ? 1.0f - ax : ax) * wy * wz;
        if (weight == 0.0f) continue;
        const Vec4 texel = Read(format, sampler, {&level, x, y, z});
        for (int c = 0; c < 4; ++c) sum[c] += texel[c] * weight;
      }
    }
  }
  return sum;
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
      out = {p[bgra ? 2 : 0] / 255.0f, p[1] / 255.0f, p[bgra ? 0 : 2] / 255.0f, p[3] / 255.0f};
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
