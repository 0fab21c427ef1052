/*
 * Turns the model shader blobs of the Direct3D 9 and Direct3D 11 packages into CPU vertex and
 * pixel functors for the rasteriser. A Direct3D 11 blob's package entry becomes a group and index
 * (GroupOf), then a VertexFamily (skinning, fog, lighting, outline). Its vertex functor skins,
 * transforms, lights and fogs each vertex from the bound constant buffers. Direct3D 9 blobs read
 * the same terms from registers, with the blob slot choosing the light types and the outline. Both
 * vertex paths build a LitScene for Light and ToonLight. They leave the plain colours, the toon
 * terms and the fog factor (alpha of colour 1) in varyings that the pixel functors read back.
 */
#include "platform/d3d/ModelShaderFunctors.h"

#include <algorithm>
#include <cmath>

#include "platform/d3d/ShaderCatalogue.h"

namespace platform {
namespace {

// Constant buffers as the backend binds them.
constexpr size_t kCommonSlot = 0;      // vertex and pixel: lights, material, fog
constexpr size_t kTransformSlot = 1;   // vertex: projection 16, view 32, world 44, scalar 56
constexpr size_t kLocalWorldSlot = 3;  // vertex: 54 matrices of three rows of four
constexpr size_t kPixelBaseSlot = 1;   // pixel: factor 0-3, premultiply 4, reference 5, compare 8
// Each light block is 28 floats, and slot s starts at float 28 x s. The six slots fill floats 0 to
// 167, so the material terms start right after, at 168.
constexpr size_t kLightFloats = 28;
constexpr size_t kMaterialDiffuse = 168, kMaterialSpecular = 172, kAmbientTerm = 176;
constexpr size_t kPower = 180, kFogLinear = 184, kFogDensity = 186, kFogColor = 188;
// These flags and kOutlineWidth are floats of the transform buffer (kTransformSlot), not of the
// common one, as ModelVertexFunctor and SceneFromCommon read them.
constexpr size_t kUseVertexDiffuse = 60, kUseVertexSpecular = 61, kSpecularOn = 62;
constexpr size_t kOutlineWidth = 56;
constexpr int kVaryingTexCoord1 = kVaryingTexCoord0 + 1;
// The toon terms ride in varyings the model layouts' coordinates leave free.
constexpr int kVaryingToonRamp = kVaryingTexCoord0 + 2;
// The ramp coordinate is sampled as texture coordinate kVaryingToonRamp - kVaryingTexCoord0, that
// is set 2.
constexpr int kVaryingToonDiffuse = kVaryingTexCoord0 + 3;
constexpr int kVaryingToonSpecular = kVaryingTexCoord0 + 4;
constexpr int kDiffuseRampSlot = 3;

// The package's entry groups (ShaderCatalogue's order) this file tells apart.
enum Group : int {
  // Values are indices into ModelShaderGroups(). GroupOf folds the two Rest groups into the First
  // group before them, so the First values are the only ones that reach FamilyOf for those passes.
  kPerPixelVertex = 2,
  kShadowOutlineFirst = 7,
  kShadowOutlineRest = 8,
  kOutlineVertex = 9,
  kShadowPassFirst = 10,
  kShadowPassRest = 11,
  kUnlitVertex = 12,
  kPerVertexVertex = 13,
  kPerPixelToonSecond = 4,
  kUnlitToonSecond = 17,
  kPerVertexToonSecond = 20,
};


Float3 At3(const ShaderConstants& c, size_t i) { return {c.At(i), c.At(i + 1), c.At(i + 2)}; }
Vec4 At4(const ShaderConstants& c, size_t i) {
  return {c.At(i), c.At(i + 1), c.At(i + 2), c.At(i + 3)};
}

// The group of a package entry and the entry's index inside it; the groups
// split in two (1 + 5 entries) count as one.
void GroupOf(size_t entry, int* group, size_t* index) {
  // `first` is the package index of group g's first entry. An entry past every group gives group
  // -1, which makes both functor builders return null.
  size_t first = 0;
  const std::vector<ModelShaderGroup>& groups = ModelShaderGroups();
  for (size_t g = 0; g < groups.size(); ++g) {
    if (entry < first + groups[g].entries) {
      *group = static_cast<int>(g);
      *index = entry - first;
      // The first entry of these passes lives in the First group, so Rest entry 2 becomes index 3
      // of the First group.
      if (g == kShadowOutlineRest || g == kShadowPassRest) {
        *group = static_cast<int>(g) - 1;
        *index += 1;
      }
      return;
    }
    first += groups[g].entries;
  }
  *group = -1;
  *index = 0;
}

// Light types of slots 0 to 2 for a combination: the triples with t0 >= t1
// >= t2 over 0 to 3, t0 slowest.
std::array<int, 3> LightTypesOf(size_t combination) {
  // Counts 1 + 3 + 6 + 10 = 20 combinations, which is why callers take an index modulo 20.
  // Combination 0 is {0,0,0}, 3 is {1,1,1}, 4 is {2,0,0} and 5 is {2,1,0}. Type 0 is an empty
  // slot, and an out-of-range combination gives no lights.
  size_t at = 0;
  for (int t0 = 0; t0 < 4; ++t0) {
    for (int t1 = 0; t1 <= t0; ++t1) {
      for (int t2 = 0; t2 <= t1; ++t2) {
        if (at++ == combination) return {t0, t1, t2};
      }
    }
  }
  return {0, 0, 0};
}

struct VertexFamily {
  int skinning = 0;  // 0 rigid (the world rows), 1 four bones, 2 eight bones
  int fogMode = 0;   // 0 none, 1 exp, 2 exp2, 3 linear
  bool lit = false;
  bool outline = false;
  bool lightTypesFromConstants = false;  // the per-pixel family: all six slots
  std::array<int, 3> lightTypes{};
};

// Vertex families decode their fog mode and skinning from the index, and lit per-vertex families
// also decode their light types. Any other group (the pixel groups among them) gives false and no
// vertex functor.
bool FamilyOf(const ShaderBlob& blob, VertexFamily* family) {
  int group = -1;
  size_t index = 0;
  GroupOf(blob.entry, &group, &index);
  // G = FM + 4 (B + 2 (K + 3 S)) and the families that share its low digits.
  auto fogAndSkin = [&](size_t g) {
    // Example: g = 13 gives fog 13 % 4 = 1 (exp) and skinning (13 / 8) % 3 = 1 (four bones). The
    // digit (g / 4) % 2 is not read here.
    family->fogMode = static_cast<int>(g % 4);
    family->skinning = static_cast<int>((g / 8) % 3);
  };
  switch (group) {
    case kPerPixelVertex:
      fogAndSkin(index);
      family->lit = true;
      family->lightTypesFromConstants = true;
      return true;
    case kPerVertexVertex:
      // Per-vertex entries pack 20 light combinations per fog/skin digit. Index 265 gives g = 13
      // and combination 5, lights {2,1,0}.
      fogAndSkin(index / 20);
      family->lit = true;
      family->lightTypes = LightTypesOf(index % 20);
      return true;
    case kOutlineVertex:
      fogAndSkin(index);
      family->outline = true;
      return true;
    case kUnlitVertex:
      fogAndSkin(index);
      return true;
    case kShadowOutlineFirst:
    case kShadowPassFirst:
      // Two entries per skinning level: index 3 gives four-bone skinning. These shadow passes keep
      // fog mode 0 and stay unlit.
      family->skinning = static_cast<int>(index / 2);
      family->outline = group == kShadowOutlineFirst;
      return true;
    default: return false;
  }
}

struct ModelInputs {
  int position = -1, normal = -1, diffuse = -1, specular = -1;
  int texCoord[2] = {-1, -1};
  int indices[2] = {-1, -1};
  int weights[2] = {-1, -1};
};

// The position of the first signature element with this semantic and index, or -1. Lookups run
// once when a functor is built, not per vertex.
int Find(const ShaderBlob& blob, const char* semantic, int index) {
  for (size_t i = 0; i < blob.signature.size(); ++i) {
    if (blob.signature[i].semantic == semantic && blob.signature[i].index == index) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

ModelInputs MapModelInputs(const ShaderBlob& blob) {
  ModelInputs in;
  in.position = Find(blob, "POSITION", 0);
  in.normal = Find(blob, "NORMAL", 0);
  in.diffuse = Find(blob, "COLOR", 0);
  in.specular = Find(blob, "COLOR", 1);
  for (int i = 0; i < 2; ++i) {
    in.texCoord[i] = Find(blob, "TEXCOORD", i);
    in.indices[i] = Find(blob, "BLENDINDICES", i);
    in.weights[i] = Find(blob, "BLENDWEIGHT", i);
  }
  return in;
}

// One matrix of three rows of four: row i gives component i of a point.
struct Rows {
  std::array<float, 12> m{};
  // Point adds the fourth column (m[3], m[7], m[11]) as the translation. Direction drops it, so
  // normals are turned but not moved.
  Float3 Point(const Float3& p) const {
    return {m[0] * p[0] + m[1] * p[1] + m[2] * p[2] + m[3],
            m[4] * p[0] + m[5] * p[1] + m[6] * p[2] + m[7],
            m[8] * p[0] + m[9] * p[1] + m[10] * p[2] + m[11]};
  }
  Float3 Direction(const Float3& v) const {
    return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[4] * v[0] + m[5] * v[1] + m[6] * v[2],
            m[8] * v[0] + m[9] * v[1] + m[10] * v[2]};
  }
};

Rows RowsAt(const ShaderConstants& c, size_t first) {
  Rows rows;
  for (size_t i = 0; i < 12; ++i) rows.m[i] = c.At(first + i);
  return rows;
}

// The skinning matrix of a vertex: the weighted palette entries.
Rows Skin(const ShaderBindings& b, const VertexFamily& family, const ModelInputs& in,
          const Vec4* inputs) {
  // Rigid families take the world rows at transform float 44. Skinned families sum weighted
  // palette entries over one set (four bones) or two sets (eight bones). Weights are used as
  // given, not normalised.
  if (family.skinning == 0) return RowsAt(b.vertexConstants[kTransformSlot], 44);
  Rows sum;
  const ShaderConstants& palette = b.vertexConstants[kLocalWorldSlot];
  for (int set = 0; set < family.skinning; ++set) {
    if (in.indices[set] < 0 || in.weights[set] < 0) continue;
    const Vec4& indices = inputs[in.indices[set]];
    const Vec4& weights = inputs[in.weights[set]];
    for (int k = 0; k < 4; ++k) {
      if (weights[k] == 0.0f) continue;
      // Each index is the entry's first float4 row: entry x 3.
      const Rows entry = RowsAt(palette, static_cast<size_t>(std::max(indices[k], 0.0f)) * 4);
      for (size_t i = 0; i < 12; ++i) sum.m[i] += weights[k] * entry.m[i];
    }
  }
  return sum;
}

// One light as the vertex stage sees it, in view space, and the material
// terms that go with the lights.
struct LightTerms {
  int type = 0;  // 1 point, 2 spot, 3 directional
  Float3 position{};
  Float3 direction{};  // as given, not normalised
  float rangeSquared = 0.0f;
  float falloff = 1.0f;
  float cosPhi = 0.0f;      // cos(phi / 2)
  float reciprocal = 0.0f;  // 1 / (cos(theta / 2) - cos(phi / 2))
  std::array<float, 3> attenuation{};
  Float3 diffuse{};
  Float3 specular{};
  Float3 ambient{};  // light ambient x material ambient
};

// At most six lights, packed in the order kept. `count` says how many are valid.
struct LitScene {
  std::array<LightTerms, 6> lights{};
  int count = 0;
  Float3 ambientTerm{};  // global ambient x material ambient + emissive
  float power = 0.0f;
  bool specularOn = true;
};

// Direct3D 11: the common constants' light blocks, of the types the family
// names (or, for the per-pixel family, the types the blocks hold).
LitScene SceneFromCommon(const ShaderBindings& b, const VertexFamily& family) {
  const ShaderConstants& c = b.vertexConstants[kCommonSlot];
  LitScene scene;
  scene.ambientTerm = At3(c, kAmbientTerm);
  scene.power = c.At(kPower);
  // specularOn lives in the transform buffer, unlike the other material terms.
  scene.specularOn = b.vertexConstants[kTransformSlot].At(kSpecularOn) != 0.0f;
  // The per-pixel family reads each block's type from its first float as an integer, over six
  // slots. The other families use the three types their entry names. Slots of type 0 or unknown
  // are skipped, so kept lights stay packed.
  const int slots = family.lightTypesFromConstants ? 6 : 3;
  for (int slot = 0; slot < slots; ++slot) {
    const size_t block = kLightFloats * static_cast<size_t>(slot);
    const int type = family.lightTypesFromConstants ? c.IntAt(block) : family.lightTypes[slot];
    if (type < 1 || type > 3) continue;
    LightTerms& light = scene.lights[static_cast<size_t>(scene.count++)];
    light.type = type;
    light.position = At3(c, block + 4);
    light.rangeSquared = c.At(block + 7);
    light.direction = At3(c, block + 8);
    light.falloff = c.At(block + 11);
    light.diffuse = At3(c, block + 12);
    light.cosPhi = c.At(block + 15);
    light.specular = At3(c, block + 16);
    light.reciprocal = c.At(block + 19);
    light.ambient = At3(c, block + 20);
    light.attenuation = {c.At(block + 24), c.At(block + 25), c.At(block + 26)};
  }
  return scene;
}

// Fixed-function lighting in view space.
void Light(const LitScene& scene, const Float3& eye, const Float3& normal,
           const Vec4& diffuseSource, const Vec4& specularSource, Vec4* diffuse, Vec4* specular) {
  // The eye sits at the view-space origin, so `eye` is also the vector from the eye to the vertex.
  Float3 ambientSum = scene.ambientTerm;
  Float3 diffuseSum{};
  Float3 specularSum{};
  for (int l = 0; l < scene.count; ++l) {
    const LightTerms& light = scene.lights[static_cast<size_t>(l)];
    Float3 toLight{};
    float scale = 1.0f;
    const Float3 direction = Normalise3(light.direction);
    if (light.type == 3) {
      toLight = {-direction[0], -direction[1], -direction[2]};
    } else {
      const Float3 v{light.position[0] - eye[0], light.position[1] - eye[1],
                     light.position[2] - eye[2]};
      const float squared = Dot3(v, v);
      // A point or spot light beyond its range adds nothing, not even its ambient term.
      if (squared > light.rangeSquared) continue;  // beyond the range
      const float distance = std::sqrt(squared);
      toLight = Normalise3(v);
      const float divisor = light.attenuation[0] + light.attenuation[1] * distance +
                            light.attenuation[2] * squared;
      // Example: attenuation (1, 0, 0.25) at distance 2 gives a divisor of 2 and a scale of 0.5. A
      // divisor of 0 or less leaves the scale at 1.
      scale = divisor > 0.0f ? 1.0f / divisor : 1.0f;
      if (light.type == 2) {
        const float rho = -Dot3(toLight, direction);
        // Example: cosPhi 0.5 with reciprocal 2.5 (cos theta/2 = 0.9) and rho 0.7 gives x = 0.5.
        // With a falloff of 1 the scale halves; with a falloff of 2 it becomes 0.25.
        const float x = (rho - light.cosPhi) * light.reciprocal;
        scale *= rho <= light.cosPhi ? 0.0f
                 : x >= 1.0f         ? 1.0f
                                     : (light.falloff == 1.0f ? x : std::pow(x, light.falloff));
      }
    }
    const float lambert = std::max(0.0f, Dot3(normal, toLight));
    for (int i = 0; i < 3; ++i) {
      // Each light's ambient is attenuated like its diffuse, but it is not multiplied by the
      // diffuse source below.
      ambientSum[i] += light.ambient[i] * scale;
      diffuseSum[i] += light.diffuse[i] * lambert * scale;
    }
    // Blinn half-vector specular, only for lights facing the normal. A power of 0 or less gives no
    // highlight.
    if (scene.specularOn && lambert > 0.0f) {
      const Float3 toEye = Normalise3({-eye[0], -eye[1], -eye[2]});
      const Float3 half =
          Normalise3({toEye[0] + toLight[0], toEye[1] + toLight[1], toEye[2] + toLight[2]});
      const float shine =
          scene.power > 0.0f ? std::pow(std::max(0.0f, Dot3(normal, half)), scene.power) : 0.0f;
      for (int i = 0; i < 3; ++i) specularSum[i] += light.specular[i] * shine * scale;
    }
  }
  // Only red, green and blue of the specular are written. Its alpha keeps what the caller set,
  // which the callers later overwrite with the fog factor.
  for (int i = 0; i < 3; ++i) {
    (*diffuse)[i] = std::clamp(ambientSum[i] + diffuseSource[i] * diffuseSum[i], 0.0f, 1.0f);
    (*specular)[i] = std::clamp(specularSource[i] * specularSum[i], 0.0f, 1.0f);
  }
  (*diffuse)[3] = std::clamp(diffuseSource[3], 0.0f, 1.0f);
}

// The toon materials' per-vertex terms, as the fixed-function pipeline's
// CPU toon lighting makes them: the ramp coordinate (the summed lambert of the
// lights, attenuated and spotted), the second kind's colour (source colour by
// the summed light colours, plus the ambient terms) and its specular. Ranges
// and spot falloff powers do not take part.
struct ToonTerms {
  float intensity = 0.0f;
  Vec4 diffuse{};
  Vec4 specular{};
};

ToonTerms ToonLight(const LitScene& scene, const Float3& eye, const Float3& normal,
                    const Vec4& diffuseSource, const Vec4& specularSource) {
  const Float3 toEye = Normalise3({-eye[0], -eye[1], -eye[2]});
  Float3 lightDiffuse{};
  Float3 lightAmbient{};
  Float3 specularSum{};
  ToonTerms toon;
  for (int l = 0; l < scene.count; ++l) {
    const LightTerms& light = scene.lights[static_cast<size_t>(l)];
    const Float3& direction = light.direction;
    // Unlike Light, a directional light uses its direction unnormalised, and no light is cut off
    // by its range.
    Float3 toLight{-direction[0], -direction[1], -direction[2]};
    float scale = 1.0f;
    if (light.type != 3) {
      const Float3 v{light.position[0] - eye[0], light.position[1] - eye[1],
                     light.position[2] - eye[2]};
      const float r = std::sqrt(Dot3(v, v));
      toLight = r > 0.0f ? Float3{v[0] / r, v[1] / r, v[2] / r} : Float3{};
      const float divisor =
          light.attenuation[0] + light.attenuation[1] * r + light.attenuation[2] * r * r;
      // A divisor of 0 or less gives a scale of 0 here, where Light gives 1. The spot factor is
      // linear in x, with no falloff power.
      scale = divisor > 0.0f ? 1.0f / divisor : 0.0f;
      if (light.type == 2) {
        const float rho = -Dot3(direction, toLight);
        const float x = (rho - light.cosPhi) * light.reciprocal;
        scale *= rho < light.cosPhi ? 0.0f : x > 1.0f ? 1.0f : x;
      }
    }
    toon.intensity += std::max(0.0f, Dot3(toLight, normal)) * scale;
    const Float3 half =
        Normalise3({toEye[0] + toLight[0], toEye[1] + toLight[1], toEye[2] + toLight[2]});
    // Computed for every light, lambert or not. pow of a negative dot with a fractional power
    // gives NaN, which the next line turns into 0. A power of 0 gives a shine of 1, where Light
    // gives none.
    float shine = std::pow(Dot3(half, normal), scene.power);
    if (!(shine > 0.0f)) shine = 0.0f;
    for (int i = 0; i < 3; ++i) {
      // Light colours and ambients are summed unattenuated. Only the ramp intensity and the
      // specular use the scale.
      lightDiffuse[i] += light.diffuse[i];
      lightAmbient[i] += light.ambient[i];
      specularSum[i] += light.specular[i] * shine * scale;
    }
  }
  for (int i = 0; i < 3; ++i) {
    toon.diffuse[i] = std::clamp(
        diffuseSource[i] * lightDiffuse[i] + scene.ambientTerm[i] + lightAmbient[i], 0.0f, 1.0f);
    // The sum is floored at 0 and the product capped at 1. A negative specular source is not
    // raised to 0.
    toon.specular[i] = std::min(specularSource[i] * std::max(specularSum[i], 0.0f), 1.0f);
  }
  toon.diffuse[3] = std::clamp(diffuseSource[3], 0.0f, 1.0f);
  toon.specular[3] = std::clamp(specularSource[3], 0.0f, 1.0f);
  return toon;
}

// Both lightings of a lit vertex: the plain one in the colours, the toon
// terms in the varyings the toon pixel shaders read.
void LightVertex(const LitScene& scene, const Float3& eye, const Float3& normal,
                 const Vec4& diffuseSource, const Vec4& specularSource, RasterVertex* out) {
  Light(scene, eye, normal, diffuseSource, specularSource, &out->varyings[kVaryingColor0],
        &out->varyings[kVaryingColor1]);
  const ToonTerms toon = ToonLight(scene, eye, normal, diffuseSource, specularSource);
  // The intensity of all lights may sum above 1. An alpha of 1 marks a lit toon vertex, which the
  // Direct3D 9 pixel functor tests; the unlit path writes 0.
  out->varyings[kVaryingToonRamp] = {toon.intensity, toon.intensity, 0.0f, 1.0f};
  out->varyings[kVaryingToonDiffuse] = toon.diffuse;
  out->varyings[kVaryingToonSpecular] = toon.specular;
}

// The factor is 1 for no fog, since the pixel functors mix f x colour + (1 - f) x fog colour.
// Example: density 0.5 at distance 2 gives exp(-1), about 0.37, in both mode 1 and mode 2. Linear
// mode is the pair at kFogLinear as offset and slope.
float FogFactor(const ShaderConstants& c, int mode, float distance) {
  float f = 1.0f;
  switch (mode) {
    case 1: f = std::exp(-distance * c.At(kFogDensity)); break;
    case 2: {
      const float x = distance * c.At(kFogDensity);
      f = std::exp(-x * x);
      break;
    }
    case 3: f = c.At(kFogLinear) + c.At(kFogLinear + 1) * distance; break;
    default: break;
  }
  return std::clamp(f, 0.0f, 1.0f);
}

// The Direct3D 9 registers the model families read (four floats each).
constexpr size_t kAmbientRegister = 1;
constexpr size_t kProjectionRegister = 2;
constexpr size_t kViewRegister = 6;
constexpr size_t kMaterialRegister = 11;
constexpr size_t kLightRegister = 14;
constexpr size_t kOutlineRegister = 42;
constexpr size_t kSourcesRegister = 43;
constexpr size_t kTexCoordRegister = 88;
constexpr size_t kBoneRegister = 94;
constexpr size_t kFactorRegister = 5;
constexpr size_t kFogColorRegister = 8;
constexpr size_t kPremultiplyRegister = 22;
constexpr int kBrightnessVolumeStage = 6;

// Register r is floats 4r to 4r + 3.
Vec4 Register(const ShaderConstants& c, size_t r) { return At4(c, 4 * r); }

// Lights 0 to 2 of the types the slot's combination names.
LitScene SceneFromRegisters(const ShaderConstants& c, const std::array<int, 3>& types) {
  LitScene scene;
  scene.ambientTerm = At3(c, 4 * kAmbientRegister);
  scene.power = c.At(4 * (kMaterialRegister + 2));
  for (size_t slot = 0; slot < 3; ++slot) {
    if (types[slot] < 1 || types[slot] > 3) continue;
    // Each light takes seven registers from c14: light 1 starts at c21 and light 2 at c28. Range,
    // falloff, attenuation and the cone terms share c+5 and c+6.
    const size_t r = 4 * (kLightRegister + 7 * slot);
    LightTerms& light = scene.lights[static_cast<size_t>(scene.count++)];
    light.type = types[slot];
    light.position = At3(c, r);
    light.direction = At3(c, r + 4);
    light.diffuse = At3(c, r + 8);
    light.specular = At3(c, r + 12);
    light.ambient = At3(c, r + 16);
    light.rangeSquared = c.At(r + 20);
    light.falloff = c.At(r + 21);
    light.attenuation = {c.At(r + 22), c.At(r + 23), c.At(r + 24)};
    light.cosPhi = c.At(r + 25);
    light.reciprocal = c.At(r + 26);
  }
  return scene;
}

// The rows of bone register offset `offset` (c94 + offset).
Rows BoneRows(const ShaderConstants& c, float offset) {
  // Bones are addressed by register offset from c94, three registers per bone. Negative offsets
  // read c94 itself, and fractional ones are truncated.
  return RowsAt(c, 4 * (kBoneRegister + static_cast<size_t>(std::max(offset, 0.0f))));
}

VertexFunctor ModelVertexFunctor9(const ShaderBlob& blob) {
  // Slots 0 to 19 are lit, with light combination slot % 20. Slots 20 to 39 are outlines, and
  // their light types go unused because outlines skip lighting. Higher slots give no functor.
  if (blob.api != 9 || blob.slot >= 40) return nullptr;
  const std::array<int, 3> types = LightTypesOf(blob.slot % 20);
  const bool outline = blob.slot >= 20;
  const ModelInputs in = MapModelInputs(blob);
  return [types, outline, in](const ShaderBindings& b, const Vec4* inputs, RasterVertex* out) {
    const ShaderConstants& c = b.vertexConstants[0];
    const auto input = [&](int at, const Vec4& fallback) {
      return at >= 0 ? inputs[at] : fallback;
    };
    // Blend indices hold each bone's register offset; a layout without
    // weights is a rigid one, placed by c94 alone.
    Rows skin;
    bool weighted = false;
    // Both index and weight sets are read whatever the slot, and bones with zero weight are
    // skipped.
    for (int set = 0; set < 2; ++set) {
      if (in.indices[set] < 0 || in.weights[set] < 0) continue;
      const Vec4& indices = inputs[in.indices[set]];
      const Vec4& weights = inputs[in.weights[set]];
      for (int k = 0; k < 4; ++k) {
        if (weights[k] == 0.0f) continue;
        weighted = true;
        const Rows bone = BoneRows(c, indices[k]);
        for (size_t i = 0; i < 12; ++i) skin.m[i] += weights[k] * bone.m[i];
      }
    }
    // With no bound set, or all weights zero, c94's rows place the vertex rigidly.
    if (!weighted) skin = BoneRows(c, 0.0f);
    const Vec4 p = input(in.position, Vec4{0.0f, 0.0f, 0.0f, 1.0f});
    const Vec4 n = input(in.normal, Vec4{});
    Float3 world = skin.Point({p[0], p[1], p[2]});
    const Float3 worldNormal = skin.Direction({n[0], n[1], n[2]});
    if (outline) {
      // The outline pushes the vertex out by c42.x along the skinned normal, unnormalised.
      const float width = c.At(4 * kOutlineRegister);
      for (int i = 0; i < 3; ++i) world[i] += worldNormal[i] * width;
    }
    const Vec4 world4{world[0], world[1], world[2], 1.0f};
    // Dot of register row r with v: view rows are c6 to c8 and projection rows c2 to c5.
    const auto dot = [&c](size_t r, const Vec4& v) {
      return c.At(4 * r) * v[0] + c.At(4 * r + 1) * v[1] + c.At(4 * r + 2) * v[2] +
             c.At(4 * r + 3) * v[3];
    };
    const Float3 eye{dot(kViewRegister, world4), dot(kViewRegister + 1, world4),
                     dot(kViewRegister + 2, world4)};
    const Vec4 eye4{eye[0], eye[1], eye[2], 1.0f};
    for (size_t k = 0; k < 4; ++k) out->position[k] = dot(kProjectionRegister + k, eye4);
    const Vec4 sources = Register(c, kSourcesRegister);
    // c43.x nonzero takes vertex colour 0 (white if absent), otherwise the material at c11. c43.y
    // nonzero takes vertex colour 1 (zero if absent), otherwise c12.
    const Vec4 diffuseSource = sources[0] != 0.0f ? input(in.diffuse, Vec4{1.0f, 1.0f, 1.0f, 1.0f})
                                                  : Register(c, kMaterialRegister);
    const Vec4 specularSource = sources[1] != 0.0f ? input(in.specular, Vec4{})
                                                   : Register(c, kMaterialRegister + 1);
    out->varyings[kVaryingColor0] = diffuseSource;
    // Outline vertices keep the source colour and no specular. For lit vertices LightVertex
    // overwrites both colours, and must run before the fog alpha is set below.
    out->varyings[kVaryingColor1] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (!outline) {
      // The view's upper rows turn the normal as they turn positions.
      const Float3 viewNormal{
          c.At(4 * kViewRegister) * worldNormal[0] + c.At(4 * kViewRegister + 1) * worldNormal[1] +
              c.At(4 * kViewRegister + 2) * worldNormal[2],
          c.At(4 * kViewRegister + 4) * worldNormal[0] +
              c.At(4 * kViewRegister + 5) * worldNormal[1] +
              c.At(4 * kViewRegister + 6) * worldNormal[2],
          c.At(4 * kViewRegister + 8) * worldNormal[0] +
              c.At(4 * kViewRegister + 9) * worldNormal[1] +
              c.At(4 * kViewRegister + 10) * worldNormal[2]};
      LightVertex(SceneFromRegisters(c, types), eye, Normalise3(viewNormal), diffuseSource,
                  specularSource, out);
    }
    out->varyings[kVaryingColor1][3] = 1.0f;  // the slots tell no fog mode: unfogged
    for (int set = 0; set < 2; ++set) {
      // A missing coordinate reads (0, 0, 1, 1). Only set 0 has its u and v turned by the rows c88
      // and c89; z and w pass through.
      const Vec4 t = input(in.texCoord[set], Vec4{0.0f, 0.0f, 1.0f, 1.0f});
      Vec4& coordinate = out->varyings[kVaryingTexCoord0 + set];
      coordinate = t;
      if (set == 0) {
        coordinate[0] = dot(kTexCoordRegister, t);
        coordinate[1] = dot(kTexCoordRegister + 1, t);
      }
    }
  };
}

PixelFunctor ModelPixelFunctor9(const ShaderBlob& blob) {
  if (blob.api != 9) return nullptr;
  return [](const ShaderBindings& b, const PixelContext& pixel, std::array<Vec4, 8>* outputs) {
    const ShaderConstants& c = b.pixelConstants[0];
    // Chosen per pixel: a ramp at slot 3, nothing bound at stage 6, and a lit toon vertex (ramp
    // alpha 1, interpolated above one half).
    const bool toonSecond = b.textures[kDiffuseRampSlot] != nullptr &&
                            b.textures[kBrightnessVolumeStage] == nullptr &&
                            pixel.varyings[kVaryingToonRamp][3] > 0.5f;
    Vec4 colour = pixel.varyings[toonSecond ? kVaryingToonDiffuse : kVaryingColor0];
    Vec4 specular = pixel.varyings[toonSecond ? kVaryingToonSpecular : kVaryingColor1];
    // Texture 0 scales all four channels, alpha included.
    if (b.textures[0] != nullptr) {
      const Vec4 t = SampleBound(b, pixel, 0, 0);
      for (int i = 0; i < 4; ++i) colour[i] *= t[i];
    }
    if (toonSecond) {
      const Vec4 ramp = SampleBound(b, pixel, kDiffuseRampSlot, kVaryingToonRamp - kVaryingTexCoord0);
      for (int i = 0; i < 3; ++i) colour[i] *= ramp[i];
    }
    // The specular is added and capped at 1 from above only.
    for (int i = 0; i < 3; ++i) colour[i] = std::min(colour[i] + specular[i], 1.0f);
    const Vec4 factor = Register(c, kFactorRegister);  // blue, green, red, alpha
    // The factor alpha applies only when the bound constants reach c5.w (more than 23 floats).
    // Otherwise alpha is left as it is.
    colour[3] *= c.count > 4 * kFactorRegister + 3 ? factor[3] : 1.0f;
    if (c.At(4 * kPremultiplyRegister) != 0.0f) {
      for (int i = 0; i < 3; ++i) colour[i] *= colour[3];
    }
    // Vertices of these slots carry a factor of 1, so the fog colour at c8 adds nothing to them.
    const float f = std::clamp(pixel.varyings[kVaryingColor1][3], 0.0f, 1.0f);
    const Vec4 fog = Register(c, kFogColorRegister);
    for (int i = 0; i < 3; ++i) colour[i] = f * colour[i] + (1.0f - f) * fog[i];
    // The device tests alpha itself.
    (*outputs)[0] = colour;
    return true;
  };
}

}  // namespace

// Direct3D 9 vertex blobs go by blob family. Direct3D 11 ones need the model package and a group
// FamilyOf knows.
VertexFunctor ModelVertexFunctor(const ShaderBlob& blob) {
  if (blob.family == BlobFamily::ModelVertex9) return ModelVertexFunctor9(blob);
  VertexFamily family;
  if (blob.package != BlobPackage::D3D11Model || !FamilyOf(blob, &family)) return nullptr;
  const ModelInputs in = MapModelInputs(blob);
  return [family, in](const ShaderBindings& b, const Vec4* inputs, RasterVertex* out) {
    const ShaderConstants& common = b.vertexConstants[kCommonSlot];
    const ShaderConstants& transform = b.vertexConstants[kTransformSlot];
    const auto input = [&](int at, const Vec4& fallback) {
      return at >= 0 ? inputs[at] : fallback;
    };
    const Vec4 p = input(in.position, Vec4{0.0f, 0.0f, 0.0f, 1.0f});
    const Vec4 n = input(in.normal, Vec4{0.0f, 0.0f, 0.0f, 0.0f});
    const Rows skin = Skin(b, family, in, inputs);
    Float3 world = skin.Point({p[0], p[1], p[2]});
    const Float3 worldNormal = skin.Direction({n[0], n[1], n[2]});
    if (family.outline) {
      // The outline grows along the normal, left unnormalised as given.
      const float width = transform.At(kOutlineWidth);
      for (int i = 0; i < 3; ++i) world[i] += worldNormal[i] * width;
    }
    // Three view rows at transform float 32 give the view-space position. The projection's four
    // rows at float 16 then take it to clip space.
    const Rows view = RowsAt(transform, 32);
    const Float3 eye = view.Point(world);
    const Vec4 eye4{eye[0], eye[1], eye[2], 1.0f};
    for (size_t r = 0; r < 4; ++r) {
      out->position[r] = transform.At(16 + 4 * r) * eye4[0] + transform.At(17 + 4 * r) * eye4[1] +
                         transform.At(18 + 4 * r) * eye4[2] + transform.At(19 + 4 * r) * eye4[3];
    }
    const Vec4 white{1.0f, 1.0f, 1.0f, 1.0f};
    const Vec4 diffuseSource = transform.At(kUseVertexDiffuse) != 0.0f
                                   ? input(in.diffuse, white)
                                   : At4(common, kMaterialDiffuse);
    const Vec4 specularSource = transform.At(kUseVertexSpecular) != 0.0f
                                    ? input(in.specular, Vec4{})
                                    : At4(common, kMaterialSpecular);
    out->varyings[kVaryingColor0] = diffuseSource;
    out->varyings[kVaryingColor1] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Lit non-outline vertices get both lightings. Unlit non-outline ones get the toon terms set
    // directly. Outlines keep the source colour with zero specular, and their toon varyings are
    // not written here.
    if (family.lit && !family.outline) {
      // The normal goes through the view rows without translation and is renormalised, because
      // skinning and the view may scale it.
      const Float3 normal = Normalise3(view.Direction(worldNormal));
      LightVertex(SceneFromCommon(b, family), eye, normal, diffuseSource, specularSource, out);
    } else if (!family.outline) {
      // Unlit toon: the source colour at the ramp's bright end.
      out->varyings[kVaryingToonRamp] = {1.0f, 1.0f, 0.0f, 0.0f};
      out->varyings[kVaryingToonDiffuse] = diffuseSource;
    }
    // Fog distance is the view-space depth taken positive. Colour 1 was zeroed above and lighting
    // writes only its red, green and blue, so this alpha is the fog factor alone.
    out->varyings[kVaryingColor1][3] = FogFactor(common, family.fogMode, std::fabs(eye[2]));
    // Unlike the Direct3D 9 path, missing coordinates read all zeros and neither set is
    // transformed.
    out->varyings[kVaryingTexCoord0] = input(in.texCoord[0], Vec4{});
    out->varyings[kVaryingTexCoord1] = input(in.texCoord[1], Vec4{});
  };
}

// Direct3D 9 pixel blobs go by blob family. Direct3D 11 ones need the model package and a known
// group.
PixelFunctor ModelPixelFunctor(const ShaderBlob& blob) {
  if (blob.family == BlobFamily::ModelPixel9) return ModelPixelFunctor9(blob);
  if (blob.package != BlobPackage::D3D11Model) return nullptr;
  int group = -1;
  size_t index = 0;
  GroupOf(blob.entry, &group, &index);
  if (group < 0) return nullptr;
  // Every pixel family's index starts with the alpha-test digit.
  const bool alphaTest = index % 2 != 0;
  // The second toon kind takes the toon colour, modulates it by the diffuse
  // ramp at the ramp coordinate and adds the toon specular, as the
  // fixed-function stages of that kind do with a modulating ramp.
  const bool toonSecond = group == kPerPixelToonSecond || group == kUnlitToonSecond ||
                          group == kPerVertexToonSecond;
  return [alphaTest, toonSecond](const ShaderBindings& b, const PixelContext& pixel,
                                 std::array<Vec4, 8>* outputs) {
    const ShaderConstants& common = b.pixelConstants[kCommonSlot];
    const ShaderConstants& base = b.pixelConstants[kPixelBaseSlot];
    Vec4 c = pixel.varyings[toonSecond ? kVaryingToonDiffuse : kVaryingColor0];
    // Colour 1's alpha is the fog factor. The second toon kind replaces only its red, green and
    // blue with the toon specular, keeping that factor.
    Vec4 specular = pixel.varyings[kVaryingColor1];
    if (b.textures[0] != nullptr) {
      const Vec4 t = SampleBound(b, pixel, 0, 0);
      for (int i = 0; i < 4; ++i) c[i] *= t[i];
    }
    if (toonSecond) {
      // Without a bound ramp the toon colour goes unmodulated.
      if (b.textures[kDiffuseRampSlot] != nullptr) {
        const Vec4 ramp = SampleBound(b, pixel, kDiffuseRampSlot, kVaryingToonRamp - kVaryingTexCoord0);
        for (int i = 0; i < 3; ++i) c[i] *= ramp[i];
      }
      const Vec4& toon = pixel.varyings[kVaryingToonSpecular];
      for (int i = 0; i < 3; ++i) specular[i] = toon[i];
    }
    for (int i = 0; i < 3; ++i) c[i] = std::min(c[i] + specular[i], 1.0f);
    // Base floats: 3 is the alpha factor, 4 a non-zero premultiply flag, 5 the alpha reference,
    // and 8 the comparison code as an integer.
    c[3] *= base.At(3);
    if (base.At(4) != 0.0f) {
      for (int i = 0; i < 3; ++i) c[i] *= c[3];
    }
    const float f = std::clamp(pixel.varyings[kVaryingColor1][3], 0.0f, 1.0f);
    for (int i = 0; i < 3; ++i) c[i] = f * c[i] + (1.0f - f) * common.At(kFogColor + i);
    const float reference = base.At(5);
    // Without the alpha-test digit the pixel still needs alpha above the reference, so a reference
    // of 0 drops fully transparent pixels. A failing pixel returns false without writing an
    // output.
    const bool pass = alphaTest ? CompareValues(static_cast<UINT>(base.IntAt(8)), c[3], reference)
                                : c[3] > reference;
    if (!pass) return false;
    (*outputs)[0] = c;
    return true;
  };
}

}  // namespace platform
