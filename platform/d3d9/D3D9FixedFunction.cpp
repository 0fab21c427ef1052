// The fixed-function vertex and fog stages of the Direct3D 9 stand-in.
#include "platform/d3d9/D3D9FixedFunction.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/d3d/ShaderFunctors.h"

namespace platform {
namespace {

constexpr D3DRENDERSTATETYPE kIndexedVertexBlendEnable = 167;
constexpr DWORD kBlendTweening = 255;
constexpr DWORD kBlendZeroWeights = 256;
// World matrix i is read from transform index kWorldMatrix0 + i.
constexpr UINT kWorldMatrix0 = 256;


Vec4 ColorOf(const D3DCOLORVALUE& c) { return {c.r, c.g, c.b, c.a}; }

D3DMATRIX Identity() {
  D3DMATRIX m{};
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  return m;
}

// Row-major, with row vectors on the left, so Multiply(world, view) maps by world first and then
// by view.
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
  D3DMATRIX out{};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      for (int k = 0; k < 4; ++k) out.m[r][c] += a.m[r][k] * b.m[k][c];
    }
  }
  return out;
}

// An absent transform reads as identity.
D3DMATRIX TransformOf(const D3D9DeviceState& state, UINT which) {
  const auto found = state.transforms.find(which);
  return found != state.transforms.end() ? found->second : Identity();
}

// Normals go through the inverse transpose of the upper 3 x 3 part, so that
// they stay perpendicular under scaling; a singular part passes them as the
// part itself would.
std::array<float, 9> NormalMatrix(const D3DMATRIX& m) {
  const float a = m.m[0][0], b = m.m[0][1], c = m.m[0][2];
  const float d = m.m[1][0], e = m.m[1][1], f = m.m[1][2];
  const float g = m.m[2][0], h = m.m[2][1], i = m.m[2][2];
  // Cofactor (r, k) is at index r * 3 + k. Example: diag(2,2,2) gives cofactors diag(4,4,4) and
  // determinant 8, so the result is diag(0.5,...): scaled normals keep their direction.
  const float cofactors[9] = {e * i - f * h, f * g - d * i, d * h - e * g,
                              c * h - b * i, a * i - c * g, b * g - a * h,
                              b * f - c * e, c * d - a * f, a * e - b * d};
  const float determinant = a * cofactors[0] + b * cofactors[1] + c * cofactors[2];
  std::array<float, 9> out{};
  // A determinant near zero has no usable inverse.
  if (std::fabs(determinant) < 1e-20f) {
    for (int r = 0; r < 3; ++r) {
      for (int k = 0; k < 3; ++k) out[r * 3 + k] = m.m[r][k];
    }
    return out;
  }
  // The inverse transpose is the cofactor matrix over the determinant.
  for (int k = 0; k < 9; ++k) out[k] = cofactors[k] / determinant;
  return out;
}

// Row vector times matrix, keeping xyz without a w divide. A w of 0 skips the translation row, so
// directions pass through as directions.
Float3 TransformPoint(const D3DMATRIX& m, const Vec4& p) {
  Float3 out{};
  for (int c = 0; c < 3; ++c) {
    out[c] = p[0] * m.m[0][c] + p[1] * m.m[1][c] + p[2] * m.m[2][c] + p[3] * m.m[3][c];
  }
  return out;
}

Float3 TransformNormal(const std::array<float, 9>& m, const Vec4& n) {
  Float3 out{};
  for (int c = 0; c < 3; ++c) out[c] = n[0] * m[c] + n[1] * m[3 + c] + n[2] * m[6 + c];
  return out;
}

}  // namespace

// Example: 0x80FF0000 gives red 1, green 0, blue 0 and alpha 128/255, about 0.502. DWORD is
// unsigned, so the alpha shift needs no mask.
Vec4 D3D9ColorOf(DWORD argb) {
  return {((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f, (argb & 0xFF) / 255.0f,
          (argb >> 24) / 255.0f};
}

// Float render states hold the float's bit pattern. memcpy reinterprets the bits without breaking
// aliasing rules.
float D3D9FloatOf(DWORD word) {
  float value;
  std::memcpy(&value, &word, sizeof(value));
  return value;
}

// Snapshots matrices, lights and fog settings. state_ stays a reference, because Transform reads
// the material and some render states later.
D3D9FixedFunction::D3D9FixedFunction(const D3D9DeviceState& state) : state_(state) {
  const auto& rs = state.renderStates;
  const D3DMATRIX view = TransformOf(state, D3DTS_VIEW);
  projection_ = TransformOf(state, D3DTS_PROJECTION);
  const DWORD blend = rs[D3DRS_VERTEXBLEND];
  indexed_ = rs[kIndexedVertexBlendEnable] != FALSE;
  // VERTEXBLEND 1 to 3 uses 2 to 4 matrices; any other value uses one. Example: blend 2 gives 3
  // matrices.
  matrixCount_ = blend >= 1 && blend <= 3 ? static_cast<int>(blend) + 1 : 1;
  if (blend == kBlendZeroWeights) matrixCount_ = 1;
  // An indexed vertex may pick any of the 256 matrices, so all are prepared. Otherwise only the
  // blended ones are.
  const int made = indexed_ ? 256 : matrixCount_;
  for (int i = 0; i < made; ++i) {
    worldView_[i] = Multiply(TransformOf(state, kWorldMatrix0 + static_cast<UINT>(i)), view);
    normalMatrix_[i] = NormalMatrix(worldView_[i]);
  }
  // Tweening turns index lookup off only after the matrices are built.
  if (blend == kBlendTweening) indexed_ = false;

  lighting_ = rs[D3DRS_LIGHTING] != FALSE;
  normalize_ = rs[D3DRS_NORMALIZENORMALS] != FALSE;
  localViewer_ = rs[D3DRS_LOCALVIEWER] != FALSE;
  colorVertex_ = rs[D3DRS_COLORVERTEX] != FALSE;
  ambient_ = D3D9ColorOf(rs[D3DRS_AMBIENT]);
  if (lighting_) {
    // Lights are visited by ascending index. A light counts only when it is both enabled and set.
    for (const auto& [index, enabled] : state.lightsEnabled) {
      const auto found = state.lights.find(index);
      if (!enabled || found == state.lights.end()) continue;
      const D3DLIGHT9& source = found->second;
      Light light{};
      light.type = source.Type;
      light.diffuse = ColorOf(source.Diffuse);
      light.specular = ColorOf(source.Specular);
      light.ambient = ColorOf(source.Ambient);
      const Vec4 position{source.Position.x, source.Position.y, source.Position.z, 1.0f};
      const Vec4 direction{source.Direction.x, source.Direction.y, source.Direction.z, 0.0f};
      // Only the view moves lights into camera space. The w of 1 versus 0 decides whether the
      // translation applies.
      light.position = TransformPoint(view, position);
      light.direction = Normalise3(TransformPoint(view, direction));
      light.range = source.Range;
      light.falloff = source.Falloff;
      light.attenuation[0] = source.Attenuation0;
      light.attenuation[1] = source.Attenuation1;
      light.attenuation[2] = source.Attenuation2;
      // Theta and Phi are full cone angles, and halving gives the angle from the axis. A smaller
      // cone angle gives a larger cosine.
      light.cosTheta = std::cos(source.Theta * 0.5f);
      light.cosPhi = std::cos(source.Phi * 0.5f);
      lights_.push_back(light);
    }
  }

  const bool fog = rs[D3DRS_FOGENABLE] != FALSE;
  // Table fog takes precedence. Vertex fog is on only when table fog is off.
  fogTable_ = fog && rs[D3DRS_FOGTABLEMODE] != D3DFOG_NONE;
  fogVertex_ = fog && !fogTable_ && rs[D3DRS_FOGVERTEXMODE] != D3DFOG_NONE;
  fogMode_ = fogTable_ ? rs[D3DRS_FOGTABLEMODE] : rs[D3DRS_FOGVERTEXMODE];
  fogRange_ = rs[D3DRS_RANGEFOGENABLE] != FALSE;
  fogStart_ = D3D9FloatOf(rs[D3DRS_FOGSTART]);
  fogEnd_ = D3D9FloatOf(rs[D3DRS_FOGEND]);
  fogDensity_ = D3D9FloatOf(rs[D3DRS_FOGDENSITY]);
  fogColor_ = D3D9ColorOf(rs[D3DRS_FOGCOLOR]);
  // A perspective projection gives eye depth in w: table fog then counts in
  // eye units, else in the device's z.
  wFog_ = projection_.m[2][3] != 0.0f || projection_.m[3][3] != 1.0f;
}

Vec4 D3D9FixedFunction::MaterialColor(DWORD source, const Vec4& material,
                                      const FixedFunctionInput& input) const {
  // The vertex colour is used only with COLORVERTEX on and the vertex carrying that colour. Every
  // other case falls back to the material.
  if (colorVertex_) {
    if (source == D3DMCS_COLOR1 && input.hasDiffuse) return input.diffuse;
    if (source == D3DMCS_COLOR2 && input.hasSpecular) return input.specular;
  }
  return material;
}

// Returns 1 for no fog and 0 for full fog. Linear example: start 10, end 50, distance 30 gives
// (50-30)/40 = 0.5. Equal start and end, or an unknown mode, gives 1.
float D3D9FixedFunction::FogFactor(DWORD mode, float distance) const {
  float f = 1.0f;
  switch (mode) {
    case D3DFOG_LINEAR:
      f = fogEnd_ != fogStart_ ? (fogEnd_ - distance) / (fogEnd_ - fogStart_) : 1.0f;
      break;
    case D3DFOG_EXP: f = std::exp(-distance * fogDensity_); break;
    case D3DFOG_EXP2: {
      const float x = distance * fogDensity_;
      f = std::exp(-x * x);
      break;
    }
    default: break;
  }
  return std::clamp(f, 0.0f, 1.0f);
}

void D3D9FixedFunction::Transform(const FixedFunctionInput& input, RasterVertex* out) const {
  // Vertex blending: the given weights, and the rest to the last matrix.
  std::array<float, 4> weights{1.0f, 0.0f, 0.0f, 0.0f};
  // Example: 3 matrices with one weight of 0.7 gives weights 0.7, 0 for the missing weight, and 1
  // - 0.7 = 0.3 for the last.
  if (matrixCount_ > 1) {
    float sum = 0.0f;
    for (int i = 0; i + 1 < matrixCount_; ++i) {
      weights[i] = i < input.weightCount ? input.weights[i] : 0.0f;
      sum += weights[i];
    }
    weights[matrixCount_ - 1] = 1.0f - sum;
  }
  Float3 eye{};
  Float3 normal{};
  for (int i = 0; i < matrixCount_; ++i) {
    // Indices are clamped into the 256 prepared matrices.
    const int matrix = indexed_ ? std::clamp(input.indices[i], 0, 255) : i;
    const Float3 p = TransformPoint(worldView_[matrix], input.position);
    const Float3 n = TransformNormal(normalMatrix_[matrix], input.normal);
    for (int c = 0; c < 3; ++c) {
      eye[c] += weights[i] * p[c];
      normal[c] += weights[i] * n[c];
    }
  }
  const Vec4 eye4{eye[0], eye[1], eye[2], 1.0f};
  // The blended eye-space point goes through the projection into clip space, with no w divide.
  for (int c = 0; c < 4; ++c) {
    out->position[c] = eye4[0] * projection_.m[0][c] + eye4[1] * projection_.m[1][c] +
                       eye4[2] * projection_.m[2][c] + eye4[3] * projection_.m[3][c];
  }
  // Normalisation happens after blending, and only with NORMALIZENORMALS on.
  if (normalize_) normal = Normalise3(normal);

  Vec4 diffuse = input.diffuse;
  Vec4 specular = input.specular;
  if (lighting_) {
    const auto& rs = state_.renderStates;
    const auto source = [&](D3DRENDERSTATETYPE which, const D3DCOLORVALUE& material) {
      return MaterialColor(rs[which], ColorOf(material), input);
    };
    const Vec4 cd = source(D3DRS_DIFFUSEMATERIALSOURCE, state_.material.Diffuse);
    const Vec4 ca = source(D3DRS_AMBIENTMATERIALSOURCE, state_.material.Ambient);
    const Vec4 cs = source(D3DRS_SPECULARMATERIALSOURCE, state_.material.Specular);
    const Vec4 ce = source(D3DRS_EMISSIVEMATERIALSOURCE, state_.material.Emissive);
    Vec4 ambientSum = ambient_;
    Vec4 diffuseSum{};
    Vec4 specularSum{};
    // A distant viewer looks down the z axis from far before the scene.
    const Float3 toEye =
        localViewer_ ? Normalise3({-eye[0], -eye[1], -eye[2]}) : Float3{0.0f, 0.0f, -1.0f};
    for (const Light& light : lights_) {
      Float3 toLight{};
      float attenuation = 1.0f;
      float spot = 1.0f;
      // Directional lights ignore range and attenuation.
      if (light.type == D3DLIGHT_DIRECTIONAL) {
        toLight = {-light.direction[0], -light.direction[1], -light.direction[2]};
      } else {
        const Float3 v{light.position[0] - eye[0], light.position[1] - eye[1],
                     light.position[2] - eye[2]};
        const float distance = std::sqrt(Dot3(v, v));
        // Beyond its range a light adds nothing, not even ambient.
        if (distance > light.range) continue;
        toLight = Normalise3(v);
        const float divisor = light.attenuation[0] + light.attenuation[1] * distance +
                              light.attenuation[2] * distance * distance;
        // Example: attenuation (1, 0.1, 0) at distance 10 gives 1/2. A divisor that is not
        // positive gives 1.
        attenuation = divisor > 0.0f ? 1.0f / divisor : 1.0f;
        if (light.type == D3DLIGHT_SPOT) {
          // rho is the cosine between the light axis and the light-to-vertex ray. Inside theta
          // spot stays 1; outside phi it is 0. In between, for example cosTheta 0.9, cosPhi 0.7
          // and rho 0.8 give x = 0.5, and falloff 2 gives 0.25.
          const float rho = -Dot3(toLight, light.direction);
          if (rho <= light.cosPhi) {
            spot = 0.0f;
          } else if (rho <= light.cosTheta) {
            const float span = light.cosTheta - light.cosPhi;
            const float x = span > 0.0f ? (rho - light.cosPhi) / span : 1.0f;
            spot = light.falloff == 1.0f ? x : std::pow(x, light.falloff);
          }
        }
      }
      // Attenuation and spot scale the light's ambient term as well.
      const float scale = attenuation * spot;
      const float lambert = std::max(0.0f, Dot3(normal, toLight));
      for (int c = 0; c < 4; ++c) {
        ambientSum[c] += light.ambient[c] * scale;
        diffuseSum[c] += light.diffuse[c] * lambert * scale;
      }
      // Blinn half-vector specular, only where the surface faces the light. A material power of 0
      // or less gives none.
      if (rs[D3DRS_SPECULARENABLE] != FALSE && lambert > 0.0f) {
        const Float3 half =
            Normalise3({toEye[0] + toLight[0], toEye[1] + toLight[1], toEye[2] + toLight[2]});
        const float facing = std::max(0.0f, Dot3(normal, half));
        const float shine = state_.material.Power;
        const float power = shine > 0.0f ? std::pow(facing, shine) : 0.0f;
        for (int c = 0; c < 4; ++c) specularSum[c] += light.specular[c] * power * scale;
      }
    }
    for (int c = 0; c < 3; ++c) {
      // The global ambient starts ambientSum, and emissive is added unlit. Alpha takes the
      // material-source alpha, not a lit value.
      diffuse[c] = std::clamp(ca[c] * ambientSum[c] + cd[c] * diffuseSum[c] + ce[c], 0.0f, 1.0f);
      specular[c] = std::clamp(cs[c] * specularSum[c], 0.0f, 1.0f);
    }
    diffuse[3] = std::clamp(cd[3], 0.0f, 1.0f);
    specular[3] = std::clamp(cs[3], 0.0f, 1.0f);
  }
  if (fogVertex_) {
    // Vertex fog overwrites the specular alpha with the factor, using range (Euclidean) distance
    // or |z|. Table fog stores eye z there for Fog.
    const float distance = fogRange_ ? std::sqrt(Dot3(eye, eye)) : std::fabs(eye[2]);
    specular[3] = FogFactor(fogMode_, distance);
  } else if (fogTable_) {
    specular[3] = eye[2];
  }
  out->varyings[kVaryingColor0] = diffuse;
  out->varyings[kVaryingColor1] = specular;
}

void D3D9FixedFunction::Fog(const Vec4& specular, float depth, Vec4* colour) const {
  float f = 1.0f;
  if (fogVertex_) {
    f = std::clamp(specular[3], 0.0f, 1.0f);
  } else if (fogTable_) {
    // With a perspective projection the interpolated eye z in the specular alpha is used;
    // otherwise the pixel's depth is.
    f = FogFactor(fogMode_, wFog_ ? specular[3] : depth);
  } else {
    return;
  }
  // Example: f 0.25, colour red 1 and fog red 0 give red 0.25. Alpha is left untouched.
  for (int c = 0; c < 3; ++c) (*colour)[c] = f * (*colour)[c] + (1.0f - f) * fogColor_[c];
}

}  // namespace platform
