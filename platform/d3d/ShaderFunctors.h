// The functor registry: what each blob family does, in C++. A device finds
// the functor of a blob when the shader is made (a blob without one is
// refused) and calls it at each draw with what the draw has bound. Direct3D 11
// functors read constant buffers by slot; Direct3D 9 functors read the float
// registers as slot 0 of their stage (four floats a register).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

#include "platform/d3d/Rasteriser.h"
#include "platform/d3d/Sampling.h"
#include "platform/d3d/ShaderBlob.h"

namespace platform {

// One constant buffer (or register file) as floats; reads past its end give 0.
struct ShaderConstants {
  const float* data = nullptr;
  size_t count = 0;
  float At(size_t i) const { return i < count ? data[i] : 0.0f; }
  // A field that holds a 32-bit integer stored unchanged.
  int32_t IntAt(size_t i) const {
    int32_t value = 0;
    if (i < count) std::memcpy(&value, data + i, sizeof(value));
    return value;
  }
};

struct ShaderBindings {
  std::array<ShaderConstants, 14> vertexConstants{};
  std::array<ShaderConstants, 14> pixelConstants{};
  std::array<const TextureSource*, 16> textures{};  // the pixel stage's; null for none
  std::array<SamplerSettings, 16> samplers{};
};

// Inputs arrive in the blob's signature order, each as four floats.
using VertexFunctor =
    std::function<void(const ShaderBindings& bindings, const Vec4* inputs, RasterVertex* out)>;
using PixelFunctor = std::function<bool(const ShaderBindings& bindings, const PixelContext& pixel,
                                        std::array<Vec4, 8>* outputs)>;

// A pixel functor's row form for one draw's bindings; empty where it has
// none for them, and the draw goes pixel by pixel.
using PixelRowMaker = std::function<RowFunction(const ShaderBindings& bindings)>;

struct ShaderFunctor {
  VertexFunctor vertex;      // set for vertex blobs
  PixelFunctor pixel;        // set for pixel blobs
  PixelRowMaker pixelRows;   // set for some pixel blobs
};

// Texture `slot` sampled at texture coordinate set `coordinate`, with the
// level of detail of the pixel's rates of change; transparent black when the
// slot is empty.
Vec4 SampleBound(const ShaderBindings& bindings, const PixelContext& pixel, int slot,
                 int coordinate);

// False when no functor serves the blob (its stage, API and family).
bool FindShaderFunctor(const ShaderBlob& blob, ShaderFunctor* functor);

// Tests give family-Test blobs of a slot their own functor.
void RegisterTestShaderFunctor(uint16_t slot, const ShaderFunctor& functor);
void ClearTestShaderFunctors();

// Varying positions of the built-in functors.
constexpr int kVaryingColor0 = 0;
constexpr int kVaryingColor1 = 1;
constexpr int kVaryingTexCoord0 = 2;

}  // namespace platform
