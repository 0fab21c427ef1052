// The Direct3D 9 stand-in's fixed-function vertex and fog stages, by the
// published pipeline: vertex blending over the world matrices, lighting in
// camera space (ambient, diffuse and specular of directional, point and spot
// lights with the material and its colour sources), and vertex or table fog.
// Not for the library.
#pragma once

#include <array>

#include "platform/d3d/Rasteriser.h"
#include "platform/d3d9/D3D9Objects.h"

namespace platform {

// A D3DCOLOR (0xAARRGGBB) as red, green, blue, alpha 0..1.
Vec4 D3D9ColorOf(DWORD argb);
// A render state that holds a float.
float D3D9FloatOf(DWORD word);

// What the input assembly found of one untransformed vertex.
struct FixedFunctionInput {
  Vec4 position{0.0f, 0.0f, 0.0f, 1.0f};
  Vec4 normal{0.0f, 0.0f, 0.0f, 0.0f};
  Vec4 weights{0.0f, 0.0f, 0.0f, 0.0f};
  std::array<int, 4> indices{0, 1, 2, 3};
  Vec4 diffuse{1.0f, 1.0f, 1.0f, 1.0f};
  Vec4 specular{0.0f, 0.0f, 0.0f, 0.0f};
  bool hasNormal = false;
  bool hasDiffuse = false;
  bool hasSpecular = false;
  int weightCount = 0;  // blend weights the vertex carries
};

class D3D9FixedFunction {
 public:
  explicit D3D9FixedFunction(const D3D9DeviceState& state);

  // Clip position, the lit (or passed) colours; with vertex fog the factor
  // in the specular alpha, with table fog the fog distance there.
  void Transform(const FixedFunctionInput& input, RasterVertex* out) const;
  // The fog of one pixel on the shaded colour; `specular` is the pixel's
  // second colour. Nothing without fog.
  void Fog(const Vec4& specular, float depth, Vec4* colour) const;
  bool FogOn() const { return fogVertex_ || fogTable_; }

 private:
  struct Light {
    DWORD type;
    Vec4 diffuse, specular, ambient;
    std::array<float, 3> position;   // camera space
    std::array<float, 3> direction;  // camera space, normalised
    float range, falloff, attenuation[3], cosTheta, cosPhi;
  };

  Vec4 MaterialColor(DWORD source, const Vec4& material, const FixedFunctionInput& input) const;
  float FogFactor(DWORD mode, float distance) const;

  const D3D9DeviceState& state_;
  std::array<D3DMATRIX, 256> worldView_{};  // world i x view, as far as used
  std::array<std::array<float, 9>, 256> normalMatrix_{};
  int matrixCount_ = 1;
  bool indexed_ = false;
  D3DMATRIX projection_{};
  std::vector<Light> lights_;
  bool lighting_ = false;
  bool normalize_ = false;
  bool localViewer_ = true;
  bool colorVertex_ = true;
  Vec4 ambient_{};
  bool fogVertex_ = false;
  bool fogTable_ = false;
  bool fogRange_ = false;
  bool wFog_ = false;  // table fog by eye depth (a perspective projection)
  DWORD fogMode_ = 0;
  float fogStart_ = 0.0f, fogEnd_ = 1.0f, fogDensity_ = 1.0f;
  Vec4 fogColor_{};
};

}  // namespace platform
