// The CPU side of fixed-function model drawing on Direct3D 9: the vertex
// copies of a triangle list and the toon lighting written into them.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Direct3D9/D3D9RenderState.h"
#include "Graphics/DrawState.h"
#include "Memory.h"
#include "Model/ModelD3D9Buffers.h"
#include "Model/ModelD3D9Draw.h"

using namespace platform;

namespace {

constexpr const char* kSource = "VaDodurD3D9";
// Byte offsets inside one copied vertex: position at 0, normal at 12, diffuse bytes at 24,
// specular bytes at 28, then four-float coordinate sets of 16 bytes each from 32, so a copy with n
// sets spans (n + 2) * 16 bytes.
constexpr int kCopyNormal = 12;
constexpr int kCopyDiffuse = 24;
constexpr int kCopySpecular = 28;
constexpr int kCopySets = 32;

struct Vec {
  float x, y, z;
};

Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(Vec a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length(Vec a) { return std::sqrt(Dot(a, a)); }
Vec Normalized(Vec a) {
  const float length = Length(a);
  // A zero-length vector comes back unchanged instead of being divided by zero.
  return length > 0.0f ? a * (1.0f / length) : a;
}
Vec ReadVec(const uint8_t* at) {
  Vec v;
  std::memcpy(&v, at, sizeof v);
  return v;
}
Vec FromD3D(const D3DVECTOR& v) { return {v.x, v.y, v.z}; }

// Row-vector transforms by a float 4 x 4 ([row][column]).
Vec TransformPoint(Vec p, const float* m) {
  // The point is taken with w = 1 and the translation row m[12..14] added, with no divide by w;
  // TransformDirection below drops that row, so normals and light directions are only rotated and
  // scaled.
  return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
          p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
}
Vec TransformDirection(Vec p, const float* m) {
  return {p.x * m[0] + p.y * m[4] + p.z * m[8], p.x * m[1] + p.y * m[5] + p.z * m[9],
          p.x * m[2] + p.y * m[6] + p.z * m[10]};
}

struct Rgb {
  float r, g, b;
};
Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Rgb operator*(Rgb a, float k) { return {a.r * k, a.g * k, a.b * k}; }
Rgb Times(Rgb a, Rgb b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }
Rgb FromColor(const D3DCOLORVALUE& c) { return {c.r, c.g, c.b}; }
float Largest(Rgb c) { return std::max({c.r, c.g, c.b}); }

uint8_t ToByte(float value) {
  // Clamps to 0..255 and then truncates, so 254.9 gives 254, 300 gives 255 and -3 gives 0.
  return static_cast<uint8_t>(std::clamp(value, 0.0f, 255.0f));
}

// A colour in a vertex: bytes B, G, R, A.
struct Bgra {
  float channel[3];  // red, green, blue
  uint8_t alpha;
};
// The stored byte order is B, G, R, A, so byte 2 becomes channel[0] (red) and byte 0 becomes
// channel[2] (blue).
Bgra ReadBgra(const uint8_t* at) { return {{float(at[2]), float(at[1]), float(at[0])}, at[3]}; }
Bgra MaterialBgra(const D3DCOLORVALUE& c) {
  return {{float(ToByte(c.r * 255.0f)), float(ToByte(c.g * 255.0f)), float(ToByte(c.b * 255.0f))},
          ToByte(c.a * 255.0f)};
}
void WriteBgra(uint8_t* at, const float channel[3], uint8_t alpha) {
  at[2] = ToByte(channel[0]);
  at[1] = ToByte(channel[1]);
  at[0] = ToByte(channel[2]);
  at[3] = alpha;
}

// The copy holds the mesh's coordinate sets plus two; toon shading 1 and 2 needs at least three,
// because the lighting writes sets 1 and 2, so a mesh with no coordinates gets 2 sets raised to 3.
int CopySets(const ModelBaseTriangleList* list) {
  const int sets = list->mesh->texCoordCount + 2;
  const int shading = list->mesh->material != nullptr ? list->mesh->material->shading : 0;
  return shading == 1 || shading == 2 ? std::max(sets, 3) : sets;
}

// The lights the toon lighting covers: those of the six the registers hold.
struct ToonLight {
  const D3DLIGHT9* light;
  Rgb ambientProduct;
};

}  // namespace

void ScaleRGBToMaxBrightnessFloat(float red, float green, float blue, float* outRed,
                                  float* outGreen, float* outBlue) {
  float* out[3] = {outRed, outGreen, outBlue};
  const float in[3] = {red, green, blue};
  // A near-black input has no hue, so it maps to white (1, 1, 1).
  if (red + green + blue < 1e-5f) {
    *outRed = *outGreen = *outBlue = 1.0f;
    return;
  }
  // Ties: green wins over red, blue over both.
  int largest = red > green ? 0 : 1;
  if (!(in[largest] > blue)) largest = 2;
  const float maximum = in[largest];
  const float minimum = std::min({red, green, blue});
  const float spread = maximum - minimum;
  // A grey input, with all channels within 1e-5 of each other, also maps to white.
  if (spread < 1e-5f) {
    *outRed = *outGreen = *outBlue = 1.0f;
    return;
  }
  // The formula works out to channel / maximum, so the largest channel becomes 1: (0.8, 0.4, 0.2)
  // has minimum 0.2, spread 0.6 and spread / maximum 0.75, and green gives 1 - (1 - 1/3) * 0.75 =
  // 0.5, so the result is (1, 0.5, 0.25).
  for (int c = 0; c < 3; ++c) {
    *out[c] = c == largest ? 1.0f
                           : 1.0f - (1.0f - (in[c] - minimum) / spread) * (spread / maximum);
  }
}

uint32_t MDL_D3D9_SoftwareVertexFVF(const ModelBaseTriangleList* list) {
  // Inverts the stride rule (sets + 2) * 16, so a 96-byte stride gives 4 sets.
  return MDL_D3D9_FourFloatSetsFVF(list->fixedVertexStride / 16 - 2);
}

// Builds the fixed-function copy once: it returns 1 at once when the copy exists and 0 for a
// coordinate count outside 0..6 or a failed allocation. Position and normal come from the skin
// records, and the two colours and the coordinates from the mesh vertex.
int MDL_D3D9_MakeSoftwareVertexBuffer(ModelBaseTriangleList* list) {
  if (list->fixedVertices != nullptr) return 1;
  const ModelBaseMesh* mesh = list->mesh;
  if (mesh->texCoordCount < 0 || mesh->texCoordCount > 6) return 0;
  const int sets = CopySets(list);
  const int stride = (sets + 2) * 16;
  auto* copy = static_cast<uint8_t*>(
      TrackedCalloc(static_cast<size_t>(list->vertexCount) * stride, kSource, 2210));
  if (copy == nullptr) return 0;
  const uint8_t* records = MDL_D3D9_SkinRecords(list, list->sources);
  const int recordSize = MDL_D3D9_SkinRecordSize(list);
  const int positionAt = MDL_D3D9_SkinPositionOffset(list->vertexType);
  // Vertex types 1 and 2 keep the normal at byte 32 of a record and the other types at byte 16.
  const int normalAt = list->vertexType == 1 || list->vertexType == 2 ? 32 : 16;
  for (int k = 0; k < list->vertexCount; ++k) {
    uint8_t* at = copy + static_cast<size_t>(k) * stride;
    const uint8_t* record = records + static_cast<size_t>(k) * recordSize;
    const uint8_t* vertex = MDL_D3D9_MeshVertex(list, k);
    std::memcpy(at, record + positionAt, 12);
    std::memcpy(at + kCopyNormal, record + normalAt, 12);
    const uint32_t diffuse = MDL_D3D9_MeshVertexColor(vertex, 0);
    const uint32_t specular = MDL_D3D9_MeshVertexColor(vertex, 1);
    std::memcpy(at + kCopyDiffuse, &diffuse, 4);
    std::memcpy(at + kCopySpecular, &specular, 4);
    for (int t = 0; t < sets; ++t) {
      // Sets the mesh lacks, such as the extra ones added for toon shading, keep (0, 0, 1, 1); for
      // the mesh's own sets only the first two floats are replaced.
      float set[4] = {0.0f, 0.0f, 1.0f, 1.0f};
      if (t < mesh->texCoordCount) std::memcpy(set, MDL_D3D9_MeshVertexTexPair(vertex, t), 8);
      std::memcpy(at + kCopySets + 16 * t, set, sizeof set);
    }
  }
  list->fixedVertices = copy;
  // The stride is stored last and read back by MDL_D3D9_SoftwareVertexFVF; at most 8 sets give 160
  // bytes, which fits in 16 bits.
  list->fixedVertexStride = static_cast<uint16_t>(stride);
  return 1;
}

int MDL_D3D9_MakeOutlineVertexBuffer(ModelBaseTriangleList* list) {
  if (list->outlineVertices != nullptr) return 1;
  // One zeroed 16-byte entry per vertex plus one more; nothing is written into it here.
  list->outlineVertices =
      TrackedCalloc((static_cast<size_t>(list->vertexCount) + 1) * 16, kSource, 2260);
  return list->outlineVertices != nullptr ? 1 : 0;
}

// Rewrites the colours and coordinate sets 1 and 2 of the software copy from the cached device
// material, ambient and first six light slots. It does nothing unless shading is 1 or 2 and
// MDL_D3D9_MakeSoftwareVertexBuffer has built the copy. A null world uses the stored positions as
// they are.
void MDL_D3D9_LightToonVertices(ModelBaseTriangleList* list, int renormalize, const float* world) {
  const ModelBaseMesh* mesh = list->mesh;
  const int shading = mesh->material->shading;
  if ((shading != 1 && shading != 2) || list->fixedVertices == nullptr) return;
  const D3D9RenderStateCache& cache = D3D9RenderState;
  const D3DMATERIAL9& material = cache.material;
  const Rgb materialAmbient = FromColor(material.Ambient);
  const Rgb ambientTerm =
      Times(Rgb{cache.ambient[0], cache.ambient[1], cache.ambient[2]}, materialAmbient) +
      FromColor(material.Emissive);
  ToonLight lights[6];
  int lightCount = 0;
  for (int i = 0; i < 6; ++i) {
    if (cache.lightEnabled[i] == 0) continue;
    lights[lightCount++] = {&cache.lights[i], Times(FromColor(cache.lights[i].Ambient), materialAmbient)};
  }
  const float* view = &GraphicsDrawState.viewF.m[0][0];
  const Bgra materialDiffuse = MaterialBgra(material.Diffuse);
  const Bgra materialSpecular = MaterialBgra(material.Specular);
  const bool sphereMap = mesh->material->sphereMapTexture >= 0;
  const int stride = list->fixedVertexStride;
  auto* copy = static_cast<uint8_t*>(list->fixedVertices);
  for (int k = 0; k < list->vertexCount; ++k) {
    uint8_t* at = copy + static_cast<size_t>(k) * stride;
    Vec position = ReadVec(at);
    Vec normal = ReadVec(at + kCopyNormal);
    if (world != nullptr) {
      position = TransformPoint(position, world);
      normal = Normalized(TransformDirection(normal, world));
    }
    if (renormalize != 0) normal = Normalized(normal);
    const Vec viewPosition = TransformPoint(position, view);
    const Vec viewNormal = TransformDirection(normal, view);
    const Vec eye = Normalized(viewPosition * -1.0f);
    Rgb diffuseSum{0, 0, 0};
    Rgb intensitySum{0, 0, 0};
    Rgb specularSum{0, 0, 0};
    Rgb lightDiffuseSum{0, 0, 0};
    Rgb lightAmbientSum{0, 0, 0};
    float intensity = 0.0f;
    for (int i = 0; i < lightCount; ++i) {
      const D3DLIGHT9& light = *lights[i].light;
      Vec toward;
      float attenuation = 1.0f;
      float spot = 1.0f;
      // Type 3 is the Direct3D directional light: its direction is used as it is, with no
      // attenuation or cone.
      if (light.Type == 3) {
        toward = FromD3D(light.Direction);
      } else {
        const Vec v = FromD3D(light.Position) - position;
        const float r = Length(v);
        // The unit vector runs from the light to the vertex; a light exactly at the vertex gives a
        // zero vector and so no diffuse term.
        toward = r > 0.0f ? v * (-1.0f / r) : Vec{0, 0, 0};
        const float divisor = light.Attenuation0 + light.Attenuation1 * r + light.Attenuation2 * r * r;
        // A divisor of zero or less turns the light off rather than dividing by it.
        attenuation = divisor > 0.0f ? 1.0f / divisor : 0.0f;
        if (light.Type == 2) {
          const float c = r > 0.0f ? -Dot(FromD3D(light.Direction), v * (1.0f / r)) : 0.0f;
          const float outer = std::cos(light.Phi / 2.0f);
          const float inner = std::cos(light.Theta / 2.0f);
          float range = inner - outer;
          if (std::fabs(range) < 1e-7f) range = 1e-7f;
          // The cone falls off linearly between the outer and inner angles: Phi 90° and Theta 60°
          // give outer 0.707 and inner 0.866, so c = 0.8 yields about 0.58.
          spot = c < outer ? 0.0f : c > inner ? 1.0f : (c - outer) / range;
        }
      }
      const float d = std::max(0.0f, -Dot(toward, normal));
      const float as = attenuation * spot;
      const Vec half = Normalized(eye - TransformDirection(toward, view));
      float k2 = std::pow(Dot(half, viewNormal), material.Power);
      // A negative power base can yield NaN or a negative value; the negated test sends both to 0.
      if (!(k2 > 0.0f)) k2 = 0.0f;
      // Only point and spot lights scale the specular term by distance and cone.
      if (light.Type != 3) k2 *= as;
      specularSum = specularSum + FromColor(light.Specular) * k2;
      const Rgb lightDiffuse = FromColor(light.Diffuse);
      if (shading == 1) {
        diffuseSum = diffuseSum + lightDiffuse * (d * as);
        intensitySum = intensitySum + (lightDiffuse * d + lights[i].ambientProduct) * as;
      } else {
        intensity += d * as;
        lightDiffuseSum = lightDiffuseSum + lightDiffuse;
        lightAmbientSum = lightAmbientSum + lights[i].ambientProduct;
      }
    }
    const uint8_t* vertex = MDL_D3D9_MeshVertex(list, k);
    // Vertex colours sit at bytes 8 (diffuse) and 12 (specular) of the mesh vertex; otherwise the
    // material colour is used for every vertex.
    const Bgra sourceDiffuse =
        mesh->useVertexDiffuse != 0 ? ReadBgra(vertex + 8) : materialDiffuse;
    const Bgra sourceSpecular =
        mesh->useVertexSpecular != 0 ? ReadBgra(vertex + 12) : materialSpecular;
    float diffuseOut[3];
    float specularOut[3];
    float set1[2];
    float set2[2];
    bool writeSet2 = true;
    // Shading 1 takes only the hue of the lit sum, scaled so its brightest channel is 1, and puts
    // the brightest channel of the lit total into both coordinates of set 1 and of the specular
    // sum into set 2.
    if (shading == 1) {
      float hue[3];
      ScaleRGBToMaxBrightnessFloat(diffuseSum.r, diffuseSum.g, diffuseSum.b, &hue[0], &hue[1],
                                   &hue[2]);
      for (int c = 0; c < 3; ++c) diffuseOut[c] = sourceDiffuse.channel[c] * hue[c];
      ScaleRGBToMaxBrightnessFloat(specularSum.r, specularSum.g, specularSum.b, &hue[0], &hue[1],
                                   &hue[2]);
      for (int c = 0; c < 3; ++c) specularOut[c] = sourceSpecular.channel[c] * hue[c];
      set1[0] = set1[1] = Largest(ambientTerm + intensitySum);
      set2[0] = set2[1] = Largest(specularSum);
    } else {
      const float diffuseLight[3] = {lightDiffuseSum.r, lightDiffuseSum.g, lightDiffuseSum.b};
      const Rgb base = ambientTerm + lightAmbientSum;
      const float ambient[3] = {base.r, base.g, base.b};
      const float specular[3] = {specularSum.r, specularSum.g, specularSum.b};
      for (int c = 0; c < 3; ++c) {
        diffuseOut[c] = std::clamp(sourceDiffuse.channel[c] * diffuseLight[c] + ambient[c] * 255.0f,
                                   0.0f, 254.9999f);
        // Above 255 (a full byte times a sum above 1) stores 255.
        specularOut[c] = sourceSpecular.channel[c] * std::clamp(specular[c], 0.0f, 254.9999f);
      }
      set1[0] = set1[1] = intensity;
      // Set 2 takes sphere-map coordinates from the view-space normal only when the material has a
      // sphere-map texture: (0, 0, n.z) gives (0.5, 0.5) and n.x = 1 gives u = 1.
      writeSet2 = sphereMap;
      const Vec n = viewNormal;
      set2[0] = 0.5f + 0.5f * n.x;
      set2[1] = 0.5f - 0.5f * n.y;
    }
    // Alpha always keeps the source colour's value; only red, green and blue are lit.
    WriteBgra(at + kCopyDiffuse, diffuseOut, sourceDiffuse.alpha);
    WriteBgra(at + kCopySpecular, specularOut, sourceSpecular.alpha);
    std::memcpy(at + kCopySets + 16, set1, sizeof set1);
    if (writeSet2) std::memcpy(at + kCopySets + 32, set2, sizeof set2);
  }
}
