// Texture sampling of the stand-in devices' rasteriser: point and bilinear
// filtering (anisotropic reads as bilinear), mip filters, the five address
// modes with the border colour, 2D, array, cube and volume textures, in
// every format Formats.h reads, BC1 to BC3 included.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/WinTypes.h"

namespace platform {

using Vec4 = std::array<float, 4>;
// Directions and points of the vertex stages.
using Float3 = std::array<float, 3>;

inline float Dot3(const Float3& a, const Float3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// The unit vector along v; zero for a zero vector.
inline Float3 Normalise3(const Float3& v) {
  const float squared = Dot3(v, v);
  if (!(squared > 0.0f)) return {0.0f, 0.0f, 0.0f};
  const float length = std::sqrt(squared);
  return {v[0] / length, v[1] / length, v[2] / length};
}

enum class TextureShape { Plain2D, Array2D, Cube, Volume };

// One subresource's bytes as the device keeps them.
struct TextureLevel {
  const uint8_t* data = nullptr;
  UINT width = 0;
  UINT height = 0;
  UINT depth = 1;
  UINT rowPitch = 0;    // bytes from one row (of blocks) to the next
  UINT depthPitch = 0;  // bytes from one slice of a volume to the next
};

struct TextureSource {
  UINT format = 0;  // a DXGI format; both devices read through it
  TextureShape shape = TextureShape::Plain2D;
  UINT mipCount = 1;
  UINT sliceCount = 1;               // array slices, 6 for a cube
  std::vector<TextureLevel> levels;  // slice x mipCount + mip
};

// Address modes as both APIs number them: 1 wrap, 2 mirror, 3 clamp, 4 border, 5 mirror once.
enum class MipFilter { None, Point, Linear };

struct SamplerSettings {
  bool magLinear = false;
  bool minLinear = false;
  MipFilter mip = MipFilter::None;
  UINT address[3] = {3, 3, 3};
  Vec4 border{0.0f, 0.0f, 0.0f, 0.0f};
  float mipBias = 0.0f;
  float minLod = 0.0f;
  float maxLod = 1e30f;
};

// The level of detail of a footprint given in texture coordinates per pixel
// (du/dx, dv/dx, du/dy, dv/dy), for the texture's top level.
float TextureLod(const TextureSource& texture, float dudx, float dvdx, float dudy, float dvdy);

// Samples at (u, v) with w the array slice (rounded), the volume depth
// coordinate, or for a cube (u, v, w) the direction. A texture without levels
// reads (0, 0, 0, 0).
Vec4 SampleTexture(const TextureSource& texture, const SamplerSettings& sampler, const Vec4& coord,
                   float lod);

// One element of a level, by integer position inside it.
Vec4 FetchTexel(UINT format, const TextureLevel& level, UINT x, UINT y, UINT z);

}  // namespace platform
