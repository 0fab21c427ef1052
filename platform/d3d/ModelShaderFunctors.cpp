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
constexpr size_t kLightFloats = 28;
constexpr size_t kMaterialDiffuse = 168, kMaterialSpecular = 172, kAmbientTerm = 176;
constexpr size_t kPower = 180, kFogLinear = 184, kFogDensity = 186, kFogColor = 188;
constexpr size_t kUseVertexDiffuse = 60, kUseVertexSpecular = 61, kSpecularOn = 62;
constexpr size_t kOutlineWidth = 56;
constexpr int kVaryingTexCoord1 = kVaryingTexCoord0 + 1;

// The package's entry groups (ShaderCatalogue's order) this file tells apart.
enum Group : int {
  kPerPixelVertex = 2,
  kShadowOutlineFirst = 7,
  kShadowOutlineRest = 8,
  kOutlineVertex = 9,
  kShadowPassFirst = 10,
  kShadowPassRest = 11,
  kUnlitVertex = 12,
  kPerVertexVertex = 13,
};


Float3 At3(const ShaderConstants& c, size_t i) { return {c.At(i), c.At(i + 1), c.At(i + 2)}; }
Vec4 At4(const ShaderConstants& c, size_t i) {
  return {c.At(i), c.At(i + 1), c.At(i + 2), c.At(i + 3)};
}

// The group of a package entry and the entry's index inside it; the groups
// split in two (1 + 5 entries) count as one.
void GroupOf(size_t entry, int* group, size_t* index) {
  size_t first = 0;
  const std::vector<ModelShaderGroup>& groups = ModelShaderGroups();
  for (size_t g = 0; g < groups.size(); ++g) {
    if (entry < first + groups[g].entries) {
      *group = static_cast<int>(g);
      *index = entry - first;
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

bool FamilyOf(const ShaderBlob& blob, VertexFamily* family) {
  int group = -1;
  size_t index = 0;
  GroupOf(blob.entry, &group, &index);
  // G = FM + 4 (B + 2 (K + 3 S)) and the families that share its low digits.
  auto fogAndSkin = [&](size_t g) {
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

int Find(const ShaderBlob& blob, const char* semantic, int index) {
  for (size_t i = 0; i < blob.signature.size(); ++i) {
    if (blob.signature[i].semantic == semantic && blob.signature[i].index == index) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// One matrix of three rows of four: row i gives component i of a point.
struct Rows {
  std::array<float, 12> m{};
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
  if (family.skinning == 0) return RowsAt(b.vertexConstants[kTransformSlot], 44);
  Rows sum;
  const ShaderConstants& palette = b.vertexConstants[kLocalWorldSlot];
  for (int set = 0; set < family.skinning; ++set) {
    if (in.indices[set] < 0 || in.weights[set] < 0) continue;
    const Vec4& indices = inputs[in.indices[set]];
    const Vec4& weights = inputs[in.weights[set]];
    for (int k = 0; k < 4; ++k) {
      if (weights[k] == 0.0f) continue;
      const Rows entry = RowsAt(palette, static_cast<size_t>(std::max(indices[k], 0.0f)) * 12);
      for (size_t i = 0; i < 12; ++i) sum.m[i] += weights[k] * entry.m[i];
    }
  }
  return sum;
}

// Fixed-function lighting in view space, from the common constants.
void Light(const ShaderBindings& b, const VertexFamily& family, const Float3& eye,
           const Float3& normal, const Vec4& diffuseSource, const Vec4& specularSource,
           Vec4* diffuse, Vec4* specular) {
  const ShaderConstants& c = b.vertexConstants[kCommonSlot];
  const ShaderConstants& t = b.vertexConstants[kTransformSlot];
  const bool specularOn = t.At(kSpecularOn) != 0.0f;
  const float power = c.At(kPower);
  Float3 ambientSum = At3(c, kAmbientTerm);
  Float3 diffuseSum{};
  Float3 specularSum{};
  const int slots = family.lightTypesFromConstants ? 6 : 3;
  for (int slot = 0; slot < slots; ++slot) {
    const size_t block = kLightFloats * static_cast<size_t>(slot);
    const int type = family.lightTypesFromConstants ? c.IntAt(block) : family.lightTypes[slot];
    if (type < 1 || type > 3) continue;
    Float3 toLight{};
    float scale = 1.0f;
    const Float3 direction = Normalise3(At3(c, block + 8));
    if (type == 3) {
      toLight = {-direction[0], -direction[1], -direction[2]};
    } else {
      const Float3 position = At3(c, block + 4);
      const Float3 v{position[0] - eye[0], position[1] - eye[1], position[2] - eye[2]};
      const float squared = Dot3(v, v);
      if (squared > c.At(block + 7)) continue;  // beyond the range
      const float distance = std::sqrt(squared);
      toLight = Normalise3(v);
      const float divisor = c.At(block + 24) + c.At(block + 25) * distance +
                            c.At(block + 26) * squared;
      scale = divisor > 0.0f ? 1.0f / divisor : 1.0f;
      if (type == 2) {
        const float rho = -Dot3(toLight, direction);
        const float cosPhi = c.At(block + 15);
        const float reciprocal = c.At(block + 19);
        const float x = (rho - cosPhi) * reciprocal;
        const float falloff = c.At(block + 11);
        scale *= rho <= cosPhi ? 0.0f
                 : x >= 1.0f   ? 1.0f
                               : (falloff == 1.0f ? x : std::pow(x, falloff));
      }
    }
    const float lambert = std::max(0.0f, Dot3(normal, toLight));
    for (int i = 0; i < 3; ++i) {
      ambientSum[i] += c.At(block + 20 + i) * scale;
      diffuseSum[i] += c.At(block + 12 + i) * lambert * scale;
    }
    if (specularOn && lambert > 0.0f) {
      const Float3 toEye = Normalise3({-eye[0], -eye[1], -eye[2]});
      const Float3 half =
          Normalise3({toEye[0] + toLight[0], toEye[1] + toLight[1], toEye[2] + toLight[2]});
      const float shine = power > 0.0f ? std::pow(std::max(0.0f, Dot3(normal, half)), power) : 0.0f;
      for (int i = 0; i < 3; ++i) specularSum[i] += c.At(block + 16 + i) * shine * scale;
    }
  }
  for (int i = 0; i < 3; ++i) {
    (*diffuse)[i] = std::clamp(ambientSum[i] + diffuseSource[i] * diffuseSum[i], 0.0f, 1.0f);
    (*specular)[i] = std::clamp(specularSource[i] * specularSum[i], 0.0f, 1.0f);
  }
  (*diffuse)[3] = std::clamp(diffuseSource[3], 0.0f, 1.0f);
}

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

}  // namespace

VertexFunctor ModelVertexFunctor(const ShaderBlob& blob) {
  VertexFamily family;
  if (blob.package != BlobPackage::D3D11Model || !FamilyOf(blob, &family)) return nullptr;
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
    Vec4 diffuse = diffuseSource;
    Vec4 specular{0.0f, 0.0f, 0.0f, 0.0f};
    if (family.lit && !family.outline) {
      const Float3 normal = Normalise3(view.Direction(worldNormal));
      Light(b, family, eye, normal, diffuseSource, specularSource, &diffuse, &specular);
    }
    specular[3] = FogFactor(common, family.fogMode, std::fabs(eye[2]));
    out->varyings[kVaryingColor0] = diffuse;
    out->varyings[kVaryingColor1] = specular;
    out->varyings[kVaryingTexCoord0] = input(in.texCoord[0], Vec4{});
    out->varyings[kVaryingTexCoord1] = input(in.texCoord[1], Vec4{});
  };
}

PixelFunctor ModelPixelFunctor(const ShaderBlob& blob) {
  if (blob.package != BlobPackage::D3D11Model) return nullptr;
  int group = -1;
  size_t index = 0;
  GroupOf(blob.entry, &group, &index);
  if (group < 0) return nullptr;
  // Every pixel family's index starts with the alpha-test digit.
  const bool alphaTest = index % 2 != 0;
  return [alphaTest](const ShaderBindings& b, const PixelContext& pixel,
                     std::array<Vec4, 8>* outputs) {
    const ShaderConstants& common = b.pixelConstants[kCommonSlot];
    const ShaderConstants& base = b.pixelConstants[kPixelBaseSlot];
    Vec4 c = pixel.varyings[kVaryingColor0];
    const Vec4& specular = pixel.varyings[kVaryingColor1];
    if (b.textures[0] != nullptr) {
      const Vec4 t = SampleBound(b, pixel, 0, 0);
      for (int i = 0; i < 4; ++i) c[i] *= t[i];
    }
    for (int i = 0; i < 3; ++i) c[i] = std::min(c[i] + specular[i], 1.0f);
    c[3] *= base.At(3);
    if (base.At(4) != 0.0f) {
      for (int i = 0; i < 3; ++i) c[i] *= c[3];
    }
    const float f = std::clamp(specular[3], 0.0f, 1.0f);
    for (int i = 0; i < 3; ++i) c[i] = f * c[i] + (1.0f - f) * common.At(kFogColor + i);
    const float reference = base.At(5);
    const bool pass = alphaTest ? CompareValues(static_cast<UINT>(base.IntAt(8)), c[3], reference)
                                : c[3] > reference;
    if (!pass) return false;
    (*outputs)[0] = c;
    return true;
  };
}

}  // namespace platform
