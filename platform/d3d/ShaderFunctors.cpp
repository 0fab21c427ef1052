#include "platform/d3d/ShaderFunctors.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include <immintrin.h>

#include "platform/d3d/FilterShaders.h"
#include "platform/d3d/Lanes.h"
#include "platform/d3d/ModelShaderFunctors.h"
#include "platform/d3d/SampleFilter.h"

namespace platform {
namespace {

// Direct3D 11 constant buffers of the 2D and 3D shaders.
constexpr size_t kTransformSlot = 1;  // vertex: screen-to-clip 0-15, projection 16-31, view 32-43, world 44-55
constexpr size_t kPixelBaseSlot = 1;  // pixel: factor 0-3, premultiply 4, alpha reference 5, compare 8
constexpr size_t kAddColorFloat = 16;
// Direct3D 9 registers: the 2D projection's transpose in vertex c2 to c5, the
// factor colour in pixel c5 as blue, green, red, alpha.
constexpr size_t kD3D9ProjectionRegister = 2;
constexpr size_t kD3D9FactorRegister = 5;

struct TestFunctors {
  std::mutex lock;
  std::map<uint16_t, ShaderFunctor> functors;
};

TestFunctors& Tests() {
  static TestFunctors tests;
  return tests;
}

float Saturate(float value) { return value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f; }

float Dot4(const ShaderConstants& constants, size_t row, const Vec4& p) {
  return constants.At(row) * p[0] + constants.At(row + 1) * p[1] + constants.At(row + 2) * p[2] +
         constants.At(row + 3) * p[3];
}

int FindInput(const ShaderBlob& blob, const char* semantic, int index) {
  for (size_t i = 0; i < blob.signature.size(); ++i) {
    if (blob.signature[i].semantic == semantic && blob.signature[i].index == index)
      return static_cast<int>(i);
  }
  return -1;
}

// Where a vertex functor finds its inputs.
struct InputMap {
  int position = -1;
  int positionComponents = 4;
  int color[2] = {-1, -1};
  int texCoord[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

InputMap MapInputs(const ShaderBlob& blob) {
  InputMap map;
  map.position = FindInput(blob, "POSITION", 0);
  if (map.position >= 0) map.positionComponents = blob.signature[map.position].components;
  for (int i = 0; i < 2; ++i) map.color[i] = FindInput(blob, "COLOR", i);
  for (int i = 0; i < 8; ++i) map.texCoord[i] = FindInput(blob, "TEXCOORD", i);
  return map;
}

void PassVaryings(const InputMap& map, const Vec4* inputs, RasterVertex* out) {
  for (int i = 0; i < 2; ++i) {
    out->varyings[kVaryingColor0 + i] =
        map.color[i] >= 0 ? inputs[map.color[i]] : Vec4{1.0f, 1.0f, 1.0f, 1.0f};
  }
  for (int i = 0; i < 8; ++i) {
    if (map.texCoord[i] >= 0) out->varyings[kVaryingTexCoord0 + i] = inputs[map.texCoord[i]];
  }
}

// A 3D position through world, view (three rows of four each) and projection.
Vec4 Transform3D(const ShaderConstants& c, const Vec4& input) {
  const Vec4 p{input[0], input[1], input[2], 1.0f};
  const Vec4 world{Dot4(c, 44, p), Dot4(c, 48, p), Dot4(c, 52, p), 1.0f};
  const Vec4 view{Dot4(c, 32, world), Dot4(c, 36, world), Dot4(c, 40, world), 1.0f};
  return {Dot4(c, 16, view), Dot4(c, 20, view), Dot4(c, 24, view), Dot4(c, 28, view)};
}

// Pre-transformed 2D positions (x, y, z, rhw) through a screen-to-clip matrix
// whose rows start at `row`; a reciprocal w other than 1 keeps the screen
// position and makes the varyings perspective-correct.
Vec4 Transform2D(const ShaderConstants& c, size_t row, const Vec4& input) {
  const Vec4 p{input[0], input[1], input[2], 1.0f};
  Vec4 clip{Dot4(c, row, p), Dot4(c, row + 4, p), Dot4(c, row + 8, p), Dot4(c, row + 12, p)};
  const float rhw = input[3];
  if (std::isfinite(rhw) && rhw > 0.0f && rhw != 1.0f) {
    for (float& value : clip) value /= rhw;
  }
  return clip;
}

VertexFunctor StandardVertex(const ShaderBlob& blob) {
  const InputMap map = MapInputs(blob);
  const bool d3d9 = blob.api == 9;
  return [map, d3d9](const ShaderBindings& bindings, const Vec4* inputs, RasterVertex* out) {
    const Vec4 position = map.position >= 0 ? inputs[map.position] : Vec4{0.0f, 0.0f, 0.0f, 1.0f};
    if (d3d9) {
      out->position =
          Transform2D(bindings.vertexConstants[0], kD3D9ProjectionRegister * 4, position);
    } else if (map.positionComponents == 2) {  // the simple transfer: clip space already
      out->position = {position[0], position[1], 0.0f, 1.0f};
    } else if (map.positionComponents == 4) {
      out->position = Transform2D(bindings.vertexConstants[kTransformSlot], 0, position);
    } else {
      out->position = Transform3D(bindings.vertexConstants[kTransformSlot], position);
    }
    PassVaryings(map, inputs, out);
  };
}

// What one of the 2D pixel shaders does.
struct Shade2DSettings {
  int group = 0;          // 0 no blend texture, 1 cross-fade, 2 wipe, 3 alpha mask; -1 untextured
  int variant = 0;        // ShaderVariant
  bool ignoreColor = false;   // the texture's colour reads as white
  bool ignoreAlpha = false;   // the texture's alpha reads as one
  bool fullCompare = false;   // the alpha test's compare function comes from the constants
  bool alphaTest = false;     // Direct3D 9 tests alpha in the device, not here
};

struct Shade2DConstants {
  Vec4 factor{1.0f, 1.0f, 1.0f, 1.0f};
  Vec4 add{0.0f, 0.0f, 0.0f, 0.0f};
  bool premultiply = false;
  float alphaReference = -1.0f;
  UINT compare = 5;
};

// The colour treatments of the seven variants on top of texture x diffuse:
// 1 fades toward white as alpha falls, 2 inverts, 3 multiplies by four, 4
// premultiplies, 5 inverts and premultiplies, 6 multiplies by four and
// premultiplies. Inversion applies to the texture (or, untextured, to the
// diffuse colour) before the modulation. `sample(slot, coordinate)` reads a
// texture.
template <typename Sample>
bool Shade2D(const Shade2DSettings& s, const Shade2DConstants& k, const Vec4& diffuse,
             const Sample& sample, Vec4* out) {
  const bool invert = s.variant == 2 || s.variant == 5;
  Vec4 c = diffuse;
  if (s.group < 0) {
    if (invert) {
      for (int i = 0; i < 3; ++i) c[i] = 1.0f - c[i];
    }
  } else {
    Vec4 t = sample(0, s.group == 0 ? 0 : 1);
    if (s.ignoreColor) t[0] = t[1] = t[2] = 1.0f;
    if (s.ignoreAlpha) t[3] = 1.0f;
    if (invert) {
      for (int i = 0; i < 3; ++i) t[i] = 1.0f - t[i];
    }
    const Vec4 b = s.group > 0 ? sample(1, 0) : Vec4{};
    switch (s.group) {
      case 1:  // cross-fade by the factor's alpha
        for (int i = 0; i < 4; ++i) c[i] = (b[i] * k.factor[3] + t[i] * (1.0f - k.factor[3])) * diffuse[i];
        break;
      case 2:  // wipe: the blend texture's alpha moved by the factor's alpha, scaled by its blue
        for (int i = 0; i < 3; ++i) c[i] = t[i] * diffuse[i];
        c[3] = Saturate((b[3] + k.factor[3]) * k.factor[2]) * diffuse[3] * t[3];
        break;
      case 3:  // alpha mask
        for (int i = 0; i < 4; ++i) c[i] = t[i] * diffuse[i];
        c[3] *= b[3];
        break;
      default:
        for (int i = 0; i < 4; ++i) c[i] = t[i] * diffuse[i];
        break;
    }
  }
  for (int i = 0; i < 3; ++i) c[i] += k.add[i];
  if (k.add[0] != 0.0f || k.add[1] != 0.0f || k.add[2] != 0.0f) {
    for (int i = 0; i < 3; ++i) c[i] = Saturate(c[i]);
  }
  switch (s.variant) {
    case 1:
      for (int i = 0; i < 3; ++i) c[i] = c[i] * c[3] + (1.0f - c[3]);
      break;
    case 3:
    case 6:
      for (int i = 0; i < 3; ++i) c[i] = Saturate(c[i] * 4.0f);
      break;
    default:
      break;
  }
  if (s.variant == 4 || s.variant == 5 || s.variant == 6 || k.premultiply) {
    for (int i = 0; i < 3; ++i) c[i] *= c[3];
  }
  if (s.alphaTest) {
    const bool pass = s.fullCompare ? CompareValues(k.compare, c[3], k.alphaReference)
                                    : c[3] > k.alphaReference;
    if (!pass) return false;
  }
  *out = c;
  return true;
}

Shade2DConstants D3D11Constants(const ShaderBindings& bindings) {
  const ShaderConstants& base = bindings.pixelConstants[kPixelBaseSlot];
  Shade2DConstants k;
  k.factor = {base.At(0), base.At(1), base.At(2), base.At(3)};
  k.premultiply = base.At(4) != 0.0f;
  k.alphaReference = base.At(5);
  k.compare = static_cast<UINT>(base.IntAt(8));
  k.add = {base.At(kAddColorFloat), base.At(kAddColorFloat + 1), base.At(kAddColorFloat + 2), 0.0f};
  return k;
}

Shade2DConstants D3D9Constants(const ShaderBindings& bindings) {
  const ShaderConstants& registers = bindings.pixelConstants[0];
  Shade2DConstants k;
  const size_t at = kD3D9FactorRegister * 4;
  if (registers.count > at + 3)
    k.factor = {registers.At(at + 2), registers.At(at + 1), registers.At(at), registers.At(at + 3)};
  return k;
}

// Texture slot 0 at texture coordinate set 0 for a row function: the fast
// sampler, or transparent black for an empty slot. False when the slot's
// texture needs the general path.
bool PrepareRowTexture(const ShaderBindings& bindings, FastTexture2D* texture, bool* bound) {
  *bound = bindings.textures[0] != nullptr;
  return !*bound || texture->Prepare(*bindings.textures[0], bindings.samplers[0]);
}

// Texture slot 0 at texture coordinate set 0 of a row, sampled into the
// outputs (transparent black for an empty slot).
void SampleRowInto(const FastTexture2D& texture, bool bound, bool wide, const PixelRow& row,
                   const RowOutputs& outputs) {
  if (!bound) {
    for (float* channel : outputs) std::fill_n(channel, (row.count + 3) & ~3, 0.0f);
    return;
  }
  const auto& coord = row.values[kVaryingTexCoord0];
  texture.SampleRow(coord[0], coord[1], row.count, outputs.data(), wide);
}

// Shade2D for four pixels: the same operations, lane by lane. `kept` gets
// the lanes that pass the alpha test; `out` is written for all of them.
[[gnu::always_inline]] inline lanes::F4 Shade2D4(const Shade2DSettings& s, const Shade2DConstants& k,
                                                const lanes::F4 diffuse[4], const lanes::F4 texel[4],
                                                lanes::F4 c[4]) {
  using namespace lanes;
  const bool invert = s.variant == 2 || s.variant == 5;
  const F4 one = _mm_set1_ps(1.0f);
  for (int i = 0; i < 4; ++i) c[i] = diffuse[i];
  if (s.group < 0) {
    if (invert) {
      for (int i = 0; i < 3; ++i) c[i] = _mm_sub_ps(one, c[i]);
    }
  } else {
    F4 t[4] = {texel[0], texel[1], texel[2], texel[3]};
    if (s.ignoreColor) t[0] = t[1] = t[2] = one;
    if (s.ignoreAlpha) t[3] = one;
    if (invert) {
      for (int i = 0; i < 3; ++i) t[i] = _mm_sub_ps(one, t[i]);
    }
    for (int i = 0; i < 4; ++i) c[i] = _mm_mul_ps(t[i], diffuse[i]);
  }
  for (int i = 0; i < 3; ++i) c[i] = _mm_add_ps(c[i], _mm_set1_ps(k.add[i]));
  if (k.add[0] != 0.0f || k.add[1] != 0.0f || k.add[2] != 0.0f) {
    for (int i = 0; i < 3; ++i) c[i] = lanes::Saturate(c[i]);
  }
  switch (s.variant) {
    case 1:
      for (int i = 0; i < 3; ++i) c[i] = _mm_add_ps(_mm_mul_ps(c[i], c[3]), _mm_sub_ps(one, c[3]));
      break;
    case 3:
    case 6:
      for (int i = 0; i < 3; ++i) c[i] = lanes::Saturate(_mm_mul_ps(c[i], _mm_set1_ps(4.0f)));
      break;
    default:
      break;
  }
  if (s.variant == 4 || s.variant == 5 || s.variant == 6 || k.premultiply) {
    for (int i = 0; i < 3; ++i) c[i] = _mm_mul_ps(c[i], c[3]);
  }
  if (!s.alphaTest) return _mm_castsi128_ps(_mm_set1_epi32(-1));
  const F4 reference = _mm_set1_ps(k.alphaReference);
  return s.fullCompare ? Compare(k.compare, c[3], reference) : _mm_cmpgt_ps(c[3], reference);
}

// The lanes of a mask as four bools, stored at once.
[[gnu::always_inline]] inline void StoreKept(lanes::F4 mask, bool* kept) {
  const __m128i words = _mm_packs_epi32(_mm_castps_si128(mask), _mm_castps_si128(mask));
  const __m128i bytes = _mm_and_si128(_mm_packs_epi16(words, words), _mm_set1_epi8(1));
  const int flags = _mm_cvtsi128_si32(bytes);
  std::memcpy(kept, &flags, 4);
}

// The row form of Shade2D from pixel `begin` on, for the texels its row
// sampled into the outputs; kPlain for the settings of the plain textured
// shader (no blend texture, variant 0, texture colour and alpha used).
template <bool kPlain>
void Shade2DRow(Shade2DSettings s, const Shade2DConstants& k, const PixelRow& row, const RowOutputs& outputs,
                bool* kept, int begin) {
  if constexpr (kPlain) {
    s.group = 0;
    s.variant = 0;
    s.ignoreColor = s.ignoreAlpha = false;
  }
  // A copy the loop's stores cannot reach, so that its tests are made once.
  const Shade2DConstants constants = k;
  const auto& colour = row.values[kVaryingColor0];
  const int end = (row.count + 3) & ~3;
  for (int i = begin; i < end; i += 4) {
    lanes::F4 texel[4] = {}, diffuse[4], c[4];
    if (s.group == 0) {
      for (int n = 0; n < 4; ++n) texel[n] = _mm_loadu_ps(outputs[n] + i);
    }
    for (int n = 0; n < 4; ++n) diffuse[n] = _mm_loadu_ps(colour[n] + i);
    StoreKept(Shade2D4(s, constants, diffuse, texel, c), kept + i);
    for (int n = 0; n < 4; ++n) _mm_storeu_ps(outputs[n] + i, c[n]);
  }
}

// lanes::Saturate at eight lanes.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 Saturate8(__m256 v) {
  return _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
}

// The texels of pixels i to i + 7 of a row as its sampler wrote them into
// the outputs.
struct SampledTexels8 {
  std::array<const float*, 4> channels;
  [[gnu::target("avx2"), gnu::always_inline]] void operator()(int i, __m256 t[4]) const {
    for (int n = 0; n < 4; ++n) t[n] = _mm256_loadu_ps(channels[n] + i);
  }
};

// The texels of pixels i to i + 7 read where the row function goes: the
// sampler's eight-lane nearest texels, in the lanes.
template <int kRed>
struct PointTexels8 {
  sampling::PointLevel8 level;
  const float* u;
  const float* v;
  [[gnu::target("avx2"), gnu::always_inline]] void operator()(int i, __m256 t[4]) const {
    level.Read<kRed>(u + i, v + i, t);
  }
};

// Shade2DRow at eight lanes, each doing Shade2D4's operations, with the
// texels `texels(i, t)` gives: from pixel 0 while eight fit; gives where it
// stopped.
template <bool kPlain, typename Texels>
[[gnu::target("avx2"), gnu::always_inline]] inline int Shade2DRowWith(Shade2DSettings s, const Shade2DConstants& k,
                                                                     const PixelRow& row, const RowOutputs& outputs,
                                                                     bool* kept, const Texels texels) {
  using F8 = __m256;
  if constexpr (kPlain) {
    s.group = 0;
    s.variant = 0;
    s.ignoreColor = s.ignoreAlpha = false;
  }
  // Locals: the loop's stores may alias anything.
  const std::array<const float*, 4> colour = row.values[kVaryingColor0];
  // Channels of one buffer (white vertex colours) are read once.
  const bool oneColour = colour[1] == colour[0] && colour[2] == colour[0] && colour[3] == colour[0];
  const RowOutputs channels = outputs;
  const int end = (row.count + 3) & ~3;
  const bool textured = s.group == 0, invert = s.variant == 2 || s.variant == 5;
  const bool ignoreColor = s.ignoreColor, ignoreAlpha = s.ignoreAlpha;
  const bool added = k.add[0] != 0.0f || k.add[1] != 0.0f || k.add[2] != 0.0f;
  const F8 add[3] = {_mm256_set1_ps(k.add[0]), _mm256_set1_ps(k.add[1]), _mm256_set1_ps(k.add[2])};
  const F8 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), four = _mm256_set1_ps(4.0f);
  const int variant = s.variant;
  const bool premultiply = variant == 4 || variant == 5 || variant == 6 || k.premultiply;
  const F8 reference = _mm256_set1_ps(k.alphaReference);
  const bool alphaTest = s.alphaTest, fullCompare = s.fullCompare;
  const UINT compare = k.compare;
  int i = 0;
  for (; i + 8 <= end; i += 8) {
    F8 c[4];
    if (oneColour) {
      c[0] = c[1] = c[2] = c[3] = _mm256_loadu_ps(colour[0] + i);
    } else {
      for (int n = 0; n < 4; ++n) c[n] = _mm256_loadu_ps(colour[n] + i);
    }
    if (!textured) {
      if (invert) {
        for (int n = 0; n < 3; ++n) c[n] = _mm256_sub_ps(one, c[n]);
      }
    } else {
      F8 t[4];
      texels(i, t);
      if (ignoreColor) t[0] = t[1] = t[2] = one;
      if (ignoreAlpha) t[3] = one;
      if (invert) {
        for (int n = 0; n < 3; ++n) t[n] = _mm256_sub_ps(one, t[n]);
      }
      for (int n = 0; n < 4; ++n) c[n] = _mm256_mul_ps(t[n], c[n]);
    }
    for (int n = 0; n < 3; ++n) c[n] = _mm256_add_ps(c[n], add[n]);
    if (added) {
      for (int n = 0; n < 3; ++n) c[n] = Saturate8(c[n]);
    }
    if (variant == 1) {
      for (int n = 0; n < 3; ++n) c[n] = _mm256_add_ps(_mm256_mul_ps(c[n], c[3]), _mm256_sub_ps(one, c[3]));
    } else if (variant == 3 || variant == 6) {
      for (int n = 0; n < 3; ++n) c[n] = Saturate8(_mm256_mul_ps(c[n], four));
    }
    if (premultiply) {
      for (int n = 0; n < 3; ++n) c[n] = _mm256_mul_ps(c[n], c[3]);
    }
    F8 pass = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    if (alphaTest && !fullCompare) {
      pass = _mm256_cmp_ps(c[3], reference, _CMP_GT_OS);
    } else if (alphaTest) {
      switch (compare) {  // lanes::Compare's functions
        case 1: pass = zero; break;
        case 2: pass = _mm256_cmp_ps(c[3], reference, _CMP_LT_OS); break;
        case 3: pass = _mm256_cmp_ps(c[3], reference, _CMP_EQ_OQ); break;
        case 4: pass = _mm256_cmp_ps(c[3], reference, _CMP_LE_OS); break;
        case 5: pass = _mm256_cmp_ps(c[3], reference, _CMP_GT_OS); break;
        case 6: pass = _mm256_cmp_ps(c[3], reference, _CMP_NEQ_UQ); break;
        case 7: pass = _mm256_cmp_ps(c[3], reference, _CMP_GE_OS); break;
        default: break;
      }
    }
    const __m256i mask = _mm256_castps_si256(pass);
    const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(mask), _mm256_extracti128_si256(mask, 1));
    const __m128i bytes = _mm_and_si128(_mm_packs_epi16(words, words), _mm_set1_epi8(1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(kept + i), bytes);
    for (int n = 0; n < 4; ++n) _mm256_storeu_ps(channels[n] + i, c[n]);
  }
  return i;
}

template <bool kPlain>
[[gnu::target("avx2")]] int Shade2DRow8(Shade2DSettings s, const Shade2DConstants& k, const PixelRow& row,
                                        const RowOutputs& outputs, bool* kept) {
  const SampledTexels8 texels{{outputs[0], outputs[1], outputs[2], outputs[3]}};
  return Shade2DRowWith<kPlain>(s, k, row, outputs, kept, texels);
}

// The plain textured shader's row where the texture's nearest texels are
// read eight at a time: read and shaded in one pass from pixel 0 while
// eight fit; gives where it stopped.
template <int kRed>
[[gnu::target("avx2")]] int PlainPointRow8(const FastTexture2D& texture, const Shade2DSettings& s,
                                           const Shade2DConstants& k, const PixelRow& row, const RowOutputs& outputs,
                                           bool* kept) {
  const auto& coord = row.values[kVaryingTexCoord0];
  return Shade2DRowWith<true>(s, k, row, outputs, kept, PointTexels8<kRed>{texture.Points8(), coord[0], coord[1]});
}

// The plain textured shader's row: texels read into the outputs and
// shaded there, or where they can be, read and shaded at once eight at a
// time with the sampler's texels of the rest (at most four) then shaded.
void PlainRow(const FastTexture2D& texture, bool bound, bool wide, const Shade2DSettings& s,
              const Shade2DConstants& k, const PixelRow& row, const RowOutputs& outputs, bool* kept) {
  if (!bound || !texture.PointRows8(wide)) {
    SampleRowInto(texture, bound, wide, row, outputs);
    Shade2DRow<true>(s, k, row, outputs, kept, wide ? Shade2DRow8<true>(s, k, row, outputs, kept) : 0);
    return;
  }
  const int done = texture.Red() == 0 ? PlainPointRow8<0>(texture, s, k, row, outputs, kept)
                                      : PlainPointRow8<2>(texture, s, k, row, outputs, kept);
  if (done >= row.count) return;
  const auto& coord = row.values[kVaryingTexCoord0];
  float* const rest[4] = {outputs[0] + done, outputs[1] + done, outputs[2] + done, outputs[3] + done};
  texture.SampleRow(coord[0] + done, coord[1] + done, row.count - done, rest, wide);
  Shade2DRow<true>(s, k, row, outputs, kept, done);
}

// Whether the plain textured shader writes the texel's own bytes: for every
// byte of every channel, and for each white the row interpolation gives
// (1, or the float below it: a sum of weights times its inverse), its output
// written into an 8-bit channel is that byte again. Where so, `*least` is
// the lowest texel alpha it keeps, the same for both whites (256: none);
// false where the pixels it keeps are not those of alpha `*least` and above.
bool WorksOutTexelBytes(const Shade2DSettings& s, const Shade2DConstants& k, int* least) {
  using namespace lanes;
  const float whites[2] = {1.0f, std::nextafter(1.0f, 0.0f)};
  bool kept[2][256] = {};
  for (int w = 0; w < 2; ++w) {
    for (int b = 0; b < 256; b += 4) {
      const I4 bytes = _mm_setr_epi32(b, b + 1, b + 2, b + 3);
      F4 diffuse[4], texel[4], c[4];
      for (int n = 0; n < 4; ++n) {
        diffuse[n] = _mm_set1_ps(whites[w]);
        texel[n] = Unit(bytes);
      }
      StoreKept(Shade2D4(s, k, diffuse, texel, c), &kept[w][b]);
      for (int n = 0; n < 4; ++n) {
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(ToBytes(c[n]), bytes)) != 0xFFFF) return false;
      }
    }
  }
  *least = 256;
  while (*least > 0 && kept[0][*least - 1]) --*least;
  for (int b = 0; b < 256; ++b) {
    if (kept[0][b] != (b >= *least) || kept[1][b] != kept[0][b]) return false;
  }
  return true;
}

// WorksOutTexelBytes, remembered for the constants of the last draw: draws
// of sprites mostly repeat them.
bool GivesTexelBytes(const Shade2DSettings& s, const Shade2DConstants& k, int* least) {
  struct Answer {
    bool known = false, gives = false;
    int least = 0;
    float add[3] = {}, reference = 0.0f;
    bool premultiply = false, alphaTest = false, fullCompare = false;
    UINT compare = 0;
  };
  thread_local Answer last;
  const Answer key{true, false, 0, {k.add[0], k.add[1], k.add[2]}, k.alphaReference, k.premultiply,
                   s.alphaTest, s.fullCompare, k.compare};
  auto same = [](const Answer& a, const Answer& b) {
    return a.known && b.known && std::memcmp(a.add, b.add, sizeof a.add) == 0 &&
           std::memcmp(&a.reference, &b.reference, sizeof a.reference) == 0 && a.premultiply == b.premultiply &&
           a.alphaTest == b.alphaTest && a.fullCompare == b.fullCompare && a.compare == b.compare;
  };
  if (!same(last, key)) {
    last = key;
    last.gives = WorksOutTexelBytes(s, k, &last.least);
  }
  *least = last.least;
  return last.gives;
}

// The plain textured shader's row where it gives the texel's bytes: the
// nearest texels of the row's points, as the eight-lane sampler reads them,
// stored where their alpha is kept; red and blue swapped where the texture's
// order is not the target's.
[[gnu::target("avx2")]] void CopyTexelRow(const FastTexture2D& texture, int least, const PixelRow& row,
                                          uint8_t* element, bool bgra, bool noAlpha) {
  const sampling::PointLevel8 level = texture.Points8();
  const float* const u = row.values[kVaryingTexCoord0][0];
  const float* const v = row.values[kVaryingTexCoord0][1];
  const bool swap = (texture.Red() == 2) != bgra;
  const __m256i order = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15,
                                         2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
  const __m256i opaque = _mm256_set1_epi32(noAlpha ? static_cast<int>(0xFF000000u) : 0);
  const __m256i belowLeast = _mm256_set1_epi32(least - 1);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const int count = row.count;
  for (int i = 0; i < count; i += 8) {
    __m256i texels = level.Words(u + i, v + i);
    const __m256i keep = _mm256_cmpgt_epi32(_mm256_srli_epi32(texels, 24), belowLeast);
    if (swap) texels = _mm256_shuffle_epi8(texels, order);
    texels = _mm256_or_si256(texels, opaque);
    void* to = element + 4 * static_cast<size_t>(i);
    const __m256i mask = _mm256_and_si256(keep, _mm256_cmpgt_epi32(_mm256_set1_epi32(count - i), lanes));
    if (_mm256_movemask_epi8(mask) == -1) {
      _mm256_storeu_si256(static_cast<__m256i*>(to), texels);
    } else {
      _mm256_maskstore_epi32(static_cast<int*>(to), mask, texels);
    }
  }
}

// The 2D shaders, with the row form of those without a blend texture.
void Standard2DPixel(const ShaderBlob& blob, ShaderFunctor* made) {
  Shade2DSettings s;
  const size_t slot = blob.slot;
  const bool d3d9 = blob.api == 9;
  if (blob.family == BlobFamily::PixelUntextured) {
    if (slot >= 14) return;
    s.group = -1;
    s.variant = static_cast<int>(slot / 2);
    s.fullCompare = !d3d9 && (slot & 1) != 0;  // Direct3D 9: the alpha-channel variant, no change
  } else if (d3d9) {
    // ps_blend<b>_type<t>_igcolor<c>_igtalpha<i>_ach<a>
    if (slot >= 224) return;
    s.group = static_cast<int>(slot / 56);
    s.variant = static_cast<int>((slot / 8) % 7);
    s.ignoreColor = ((slot >> 2) & 1) != 0;
    s.ignoreAlpha = ((slot >> 1) & 1) != 0;
  } else {
    // group x 56 + ((variant x 2 + colour switch) x 2 + plain alpha) x 2 + full compare
    if (slot >= 224) return;
    s.group = static_cast<int>(slot / 56);
    const size_t r = slot % 56;
    s.fullCompare = (r & 1) != 0;
    s.ignoreAlpha = ((r >> 1) & 1) != 0;
    s.ignoreColor = ((r >> 2) & 1) != 0;
    s.variant = static_cast<int>(r >> 3);
  }
  s.alphaTest = !d3d9;
  made->pixel = [s, d3d9](const ShaderBindings& bindings, const PixelContext& pixel,
                          std::array<Vec4, 8>* outputs) {
    const Shade2DConstants k = d3d9 ? D3D9Constants(bindings) : D3D11Constants(bindings);
    auto sample = [&](int slot, int coordinate) { return SampleBound(bindings, pixel, slot, coordinate); };
    return Shade2D(s, k, pixel.varyings[kVaryingColor0], sample, &(*outputs)[0]);
  };
  if (s.group > 0) return;
  made->pixelRows = [s, d3d9](const ShaderBindings& bindings) {
    RowFunction rows;
    FastTexture2D texture;
    bool bound = false;
    if (s.group == 0 && !PrepareRowTexture(bindings, &texture, &bound)) return rows;
    const Shade2DConstants k = d3d9 ? D3D9Constants(bindings) : D3D11Constants(bindings);
    rows.reads = RowReads(kVaryingColor0) | (s.group == 0 && bound ? RowReads(kVaryingTexCoord0, 2) : 0);
    const bool wide = FastTexture2D::WideLanes();
    if (s.group == 0 && s.variant == 0 && !s.ignoreColor && !s.ignoreAlpha) {
      rows.shade = [s, k, texture, bound, wide](const PixelRow& row, const RowOutputs& outputs, bool* kept) {
        PlainRow(texture, bound, wide, s, k, row, outputs, kept);
      };
      int least = 0;
      if (bound && texture.PointRows8(wide) && GivesTexelBytes(s, k, &least)) {
        rows.copy = [texture, least](const PixelRow& row, uint8_t* element, bool bgra, bool noAlpha) {
          CopyTexelRow(texture, least, row, element, bgra, noAlpha);
        };
        rows.copyOnes = RowReads(kVaryingColor0);
      }
      return rows;
    }
    rows.shade = [s, k, texture, bound, wide](const PixelRow& row, const RowOutputs& outputs, bool* kept) {
      if (s.group == 0) SampleRowInto(texture, bound, wide, row, outputs);
      Shade2DRow<false>(s, k, row, outputs, kept, wide ? Shade2DRow8<false>(s, k, row, outputs, kept) : 0);
    };
    return rows;
  };
}

// Masks: the drawn texture (slot 0) with its alpha multiplied by the mask
// (slot 1): its alpha, or channel 0-3 (alpha, red, green, blue) of a graph,
// or one minus it when reversed. The Direct3D 11 base package's reversed
// forms finish the screen mask instead: the drawn pixel as it is where the
// mask is 0, nothing where it is not.
PixelFunctor MaskPixel(const ShaderBlob& blob) {
  int channel = 3;
  bool reverse = false;
  if (blob.family == BlobFamily::PixelMask) {
    if (blob.slot > 1) return nullptr;
    reverse = blob.slot == 1;
  } else {
    if (blob.slot > 7) return nullptr;
    constexpr int kChannels[4] = {3, 0, 1, 2};
    channel = kChannels[blob.slot % 4];
    reverse = blob.slot >= 4;
  }
  if (reverse && blob.package == BlobPackage::D3D11Base) {
    return [channel](const ShaderBindings& bindings, const PixelContext& pixel, std::array<Vec4, 8>* outputs) {
      if (SampleBound(bindings, pixel, 1, 0)[channel] != 0.0f) return false;
      (*outputs)[0] = SampleBound(bindings, pixel, 0, 0);
      return true;
    };
  }
  return [channel, reverse](const ShaderBindings& bindings, const PixelContext& pixel,
                            std::array<Vec4, 8>* outputs) {
    Vec4 c = SampleBound(bindings, pixel, 0, 0);
    const Vec4& diffuse = pixel.varyings[kVaryingColor0];
    for (int i = 0; i < 4; ++i) c[i] *= diffuse[i];
    const float mask = SampleBound(bindings, pixel, 1, 0)[channel];
    c[3] *= reverse ? 1.0f - mask : mask;
    (*outputs)[0] = c;
    return true;
  };
}

void TransferPixel(ShaderFunctor* made) {
  made->pixel = [](const ShaderBindings& bindings, const PixelContext& pixel, std::array<Vec4, 8>* outputs) {
    (*outputs)[0] = SampleBound(bindings, pixel, 0, 0);
    return true;
  };
  made->pixelRows = [](const ShaderBindings& bindings) {
    RowFunction rows;
    FastTexture2D texture;
    bool bound = false;
    if (!PrepareRowTexture(bindings, &texture, &bound)) return rows;
    rows.reads = bound ? RowReads(kVaryingTexCoord0, 2) : 0;
    const bool wide = FastTexture2D::WideLanes();
    rows.shade = [texture, bound, wide](const PixelRow& row, const RowOutputs& outputs, bool* kept) {
      SampleRowInto(texture, bound, wide, row, outputs);
      std::fill_n(kept, row.count, true);
    };
    return rows;
  };
}

// The 3D shaders' stand-in: texture x vertex colour.
PixelFunctor Generic3DPixel() {
  return [](const ShaderBindings& bindings, const PixelContext& pixel, std::array<Vec4, 8>* outputs) {
    Vec4 c = pixel.varyings[kVaryingColor0];
    if (bindings.textures[0] != nullptr) {
      const Vec4 t = SampleBound(bindings, pixel, 0, 0);
      for (int i = 0; i < 4; ++i) c[i] *= t[i];
    }
    (*outputs)[0] = c;
    return true;
  };
}

}  // namespace

Vec4 SampleBound(const ShaderBindings& bindings, const PixelContext& pixel, int slot,
                 int coordinate) {
  const TextureSource* texture = bindings.textures[slot];
  if (texture == nullptr) return {0.0f, 0.0f, 0.0f, 0.0f};
  const int v = kVaryingTexCoord0 + coordinate;
  const SamplerSettings& sampler = bindings.samplers[slot];
  // The level of detail only matters with mip levels or a filter that changes with it.
  const bool needsLod = texture->mipCount > 1 || sampler.magLinear != sampler.minLinear;
  const float lod = needsLod ? TextureLod(*texture, pixel.ddx[v][0], pixel.ddx[v][1],
                                          pixel.ddy[v][0], pixel.ddy[v][1])
                             : 0.0f;
  return SampleTexture(*texture, sampler, pixel.varyings[v], lod);
}

bool FindShaderFunctor(const ShaderBlob& blob, ShaderFunctor* functor) {
  ShaderFunctor made;
  const bool vertex = blob.stage == BlobStage::Vertex;
  const bool pixel = blob.stage == BlobStage::Pixel;
  switch (blob.family) {
    case BlobFamily::Vertex2D:
    case BlobFamily::VertexTransfer:
    case BlobFamily::Vertex3D:
      if (vertex) made.vertex = ModelVertexFunctor(blob);
      if (vertex && !made.vertex) made.vertex = StandardVertex(blob);
      break;
    case BlobFamily::PixelUntextured:
    case BlobFamily::PixelTextured:
      if (pixel) Standard2DPixel(blob, &made);
      break;
    case BlobFamily::PixelMask:
    case BlobFamily::PixelMaskChannel:
      if (pixel) made.pixel = MaskPixel(blob);
      break;
    case BlobFamily::PixelTransfer:
      if (pixel) TransferPixel(&made);
      break;
    case BlobFamily::Pixel3D:
      if (pixel) made.pixel = ModelPixelFunctor(blob);
      if (pixel && !made.pixel) made.pixel = Generic3DPixel();
      break;
    case BlobFamily::FilterPixel:
    case BlobFamily::FilterChannelMix:
      if (pixel) made.pixel = FilterPixelFunctor(blob);
      break;
    case BlobFamily::ModelVertex9:
      if (vertex) made.vertex = ModelVertexFunctor(blob);
      break;
    case BlobFamily::ModelPixel9:
      if (pixel) made.pixel = ModelPixelFunctor(blob);
      break;
    case BlobFamily::Unread:
      break;
    case BlobFamily::Test: {
      TestFunctors& tests = Tests();
      std::lock_guard<std::mutex> hold(tests.lock);
      auto found = tests.functors.find(blob.slot);
      if (found != tests.functors.end()) {
        if (vertex) made.vertex = found->second.vertex;
        if (pixel) {
          made.pixel = found->second.pixel;
          made.pixelRows = found->second.pixelRows;
        }
      }
      break;
    }
  }
  if (!made.vertex && !made.pixel) return false;
  if (functor != nullptr) *functor = std::move(made);
  return true;
}

void RegisterTestShaderFunctor(uint16_t slot, const ShaderFunctor& functor) {
  TestFunctors& tests = Tests();
  std::lock_guard<std::mutex> hold(tests.lock);
  tests.functors[slot] = functor;
}

void ClearTestShaderFunctors() {
  TestFunctors& tests = Tests();
  std::lock_guard<std::mutex> hold(tests.lock);
  tests.functors.clear();
}

}  // namespace platform
