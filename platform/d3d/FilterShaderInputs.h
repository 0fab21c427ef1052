// What the filter functors share: the view of one pixel's inputs on either
// API, and the byte arithmetic of the software filters they agree with.
#pragma once

#include <algorithm>
#include <cmath>

#include "platform/d3d/FilterShaderCatalogue.h"
#include "platform/d3d/ShaderFunctors.h"

namespace platform {

// The constant buffer slot the Direct3D 11 filter bodies bind.
constexpr size_t kFilterConstantSlot = 3;

struct FilterPixel {
  const ShaderBindings& bindings;
  const PixelContext& pixel;
  bool d3d9;

  // Float i of the filter's constants: register i / 4, component i % 4 on
  // Direct3D 9; float i of buffer 3 on Direct3D 11.
  float Constant(size_t i) const {
    return bindings.pixelConstants[d3d9 ? 0 : kFilterConstantSlot].At(i);
  }
  Vec4 Coordinate(int set) const { return pixel.varyings[kVaryingTexCoord0 + set]; }
  const TextureSource* Texture(int slot) const { return bindings.textures[slot]; }
  // The texture's top-level size, 1 x 1 when nothing is bound.
  float TextureWidth(int slot) const {
    const TextureSource* t = Texture(slot);
    return t != nullptr && !t->levels.empty() ? static_cast<float>(t->levels[0].width) : 1.0f;
  }
  float TextureHeight(int slot) const {
    const TextureSource* t = Texture(slot);
    return t != nullptr && !t->levels.empty() ? static_cast<float>(t->levels[0].height) : 1.0f;
  }
  Vec4 SampleAt(int slot, float u, float v) const {
    const TextureSource* t = Texture(slot);
    if (t == nullptr) return {0.0f, 0.0f, 0.0f, 0.0f};
    return SampleTexture(*t, bindings.samplers[slot], Vec4{u, v, 0.0f, 0.0f}, 0.0f);
  }
  Vec4 Sample(int slot, int set) const {
    const Vec4 c = Coordinate(set);
    return SampleAt(slot, c[0], c[1]);
  }
  // The pass source at this pixel, and the blend or extra graph.
  Vec4 Source() const { return Sample(0, 0); }
  Vec4 Second() const { return Sample(1, 1); }
};

// A sampled value 0..1 as the byte it was stored as.
inline int ToByte(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 1.0f) return 255;
  return static_cast<int>(std::floor(value * 255.0f + 0.5f));
}
inline float FromByte(int value) { return static_cast<float>(value) / 255.0f; }
inline int ClampByte(int value) { return value < 0 ? 0 : value > 255 ? 255 : value; }

// A pixel as bytes red, green, blue, alpha.
struct Rgba {
  int c[4];
};
inline Rgba BytesOf(const Vec4& v) { return {{ToByte(v[0]), ToByte(v[1]), ToByte(v[2]), ToByte(v[3])}}; }
inline Vec4 ColorOf(const Rgba& p) {
  return {FromByte(p.c[0]), FromByte(p.c[1]), FromByte(p.c[2]), FromByte(p.c[3])};
}

// The premultiplication tables' entries.
inline int Premultiply(int c, int a) { return c * a / 255; }
inline int Unpremultiply(int c, int a) {
  if (a == 0) return 0;
  const int value = c * 255 / a;
  return value > 255 ? 255 : value;
}

// Straight red, green, blue of a pixel (un-premultiplied for the "_PMA" forms).
inline void Straight(const Rgba& p, bool premultiplied, int rgb[3]) {
  for (int i = 0; i < 3; ++i) rgb[i] = premultiplied ? Unpremultiply(p.c[i], p.c[3]) : p.c[i];
}
// Red, green, blue (premultiplied by alpha for the "_PMA" forms) and alpha;
// channels keep their low byte as the software store does.
inline Vec4 Store(const int rgb[3], int alpha, bool premultiplied) {
  Rgba out{};
  for (int i = 0; i < 3; ++i) {
    const int value = rgb[i] & 0xFF;
    out.c[i] = premultiplied ? Premultiply(value, alpha) : value;
  }
  out.c[3] = alpha;
  return ColorOf(out);
}

// Luminance in 12-bit fixed point, with weights taken from floats as
// 4096ths (0.299, 0.587, 0.114 give 1224, 2404, 466).
struct LumaWeights {
  int red;
  int green;
  int blue;
};
inline LumaWeights LumaFromConstants(const FilterPixel& in, size_t at) {
  return {static_cast<int>(in.Constant(at) * 4096.0f), static_cast<int>(in.Constant(at + 1) * 4096.0f),
          static_cast<int>(in.Constant(at + 2) * 4096.0f)};
}
inline int Luminance(const LumaWeights& w, const int rgb[3]) {
  return w.red * rgb[0] + w.green * rgb[1] + w.blue * rgb[2];
}

using FilterFunction = bool (*)(const FilterPixel& in, int detail, bool premultiplied, Vec4* out);

// The families, by file.
FilterFunction ColourFilterFunction(FilterShaderKind kind);
FilterFunction BlendFilterFunction(FilterShaderKind kind);
FilterFunction SamplingFilterFunction(FilterShaderKind kind);
FilterFunction OcclusionFilterFunction(FilterShaderKind kind);
bool PackagedChannelMix(const FilterPixel& in, int entry, bool premultiplied, Vec4* out);

}  // namespace platform
