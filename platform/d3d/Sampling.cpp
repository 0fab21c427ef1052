/*
 * Reads and filters texels of a TextureSource. FetchTexel decodes one element: four-byte RGBA and
 * BGRA directly, other formats through the format table, and compressed formats by decoding the
 * whole 4x4 block and picking one texel. SampleLevel filters one level through
 * sampling::FilterLevel, with FetchTexel or the border colour as its reader. SampleTexture picks
 * the slice (cube face or rounded array index) and one or two mips from the biased level of detail
 * that TextureLod gives, then blends them. FastTexture2D::SampleRow samples a whole row of points
 * on a four-byte 2D level, using four- and eight-lane paths for clamped point and bilinear
 * filtering (the bilinear ones read the float copy MakeCopy fills) and Sample4From for every other
 * case.
 */
#include "platform/d3d/Sampling.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <immintrin.h>

#include "platform/d3d/Formats.h"
#include "platform/d3d/SampleFilter.h"
#include "platform/dxgi/Dxgi.h"

namespace platform {
namespace {

// NaN compares unequal to itself, so a NaN maps to low; std::clamp would pass NaN through
// unchanged, because every comparison with it is false.
float Clamped(float value, float low, float high) {
  return value == value ? std::clamp(value, low, high) : low;
}

// One level, filtered. `u`, `v`, `w` are normalised; w is used by volumes only.
Vec4 SampleLevel(UINT format, const TextureLevel& level, const SamplerSettings& sampler,
                 bool linear, bool volume, float u, float v, float w, bool cubeFace) {
  // A cube face clamps at its edges.
  const sampling::LevelShape shape{static_cast<int>(level.width), static_cast<int>(level.height),
                                   static_cast<int>(level.depth), cubeFace ? 3 : sampler.address[0],
                                   cubeFace ? 3 : sampler.address[1], sampler.address[2]};
  // The reader treats any negative coordinate from FilterLevel as a border read and returns the
  // sampler's border colour. Other positions go to FetchTexel, which also reads zero past the
  // level's size.
  return sampling::FilterLevel(shape, linear, volume, u, v, w, [&](int x, int y, int z) {
    if (x < 0 || y < 0 || z < 0) return sampler.border;
    return FetchTexel(format, level, static_cast<UINT>(x), static_cast<UINT>(y), static_cast<UINT>(z));
  });
}

// A cube direction as a face and coordinates on it.
int CubeFace(const Vec4& direction, float* u, float* v) {
  // Works for any length of direction, since the coordinates on the face are divided by the major
  // axis.
  const float x = direction[0], y = direction[1], z = direction[2];
  const float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
  float sc = 0, tc = 0, ma = 0;
  int face = 0;
  // The axis of largest magnitude picks the face, with ties going to x before y and y before z.
  // Faces 0 to 5 are +x, -x, +y, -y, +z, -z.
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
  // A zero direction reaches here with face 0 and sc = tc = 0. Replacing ma avoids 0/0 and gives
  // the face centre (0.5, 0.5).
  if (ma == 0.0f) ma = 1.0f;
  *u = (sc / ma + 1.0f) * 0.5f;
  *v = (tc / ma + 1.0f) * 0.5f;
  return face;
}

}  // namespace

// x, y and z are texel positions even for block formats; the block and the texel inside it are
// worked out here.
Vec4 FetchTexel(UINT format, const TextureLevel& level, UINT x, UINT y, UINT z) {
  Vec4 out{0.0f, 0.0f, 0.0f, 0.0f};
  // A missing level, or a position past any of its sizes, reads transparent black.
  if (level.data == nullptr || x >= level.width || y >= level.height || z >= level.depth) return out;
  // z picks the volume slice. A 2D level has depth 1, so only z = 0 gets past the check above.
  const uint8_t* slice = level.data + size_t{z} * level.depthPitch;
  switch (format) {  // the common layouts without the table walk
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_UNORM: {
      const uint8_t* p = slice + size_t{y} * level.rowPitch + size_t{x} * 4;
      const bool bgra = format == DXGI_FORMAT_B8G8R8A8_UNORM;
      const auto& unit = sampling::kUnitBytes;
      // BGRA keeps blue in byte 0 and red in byte 2, so the two indices swap and the result is
      // always red first. kUnitBytes turns each byte into its float channel value.
      out = {unit[p[bgra ? 2 : 0]], unit[p[1]], unit[p[bgra ? 0 : 2]], unit[p[3]]};
      return out;
    }
    default:
      break;
  }
  const FormatInfo* info = FindFormat(format);
  if (info == nullptr) return out;
  // rowPitch spans one row of 4x4 blocks and elementBytes is one block. The block is decoded into
  // 16 RGBA8 texels, which is the 64 bytes of texels.
  if (info->kind == FormatKind::Block) {
    uint8_t texels[64];
    const uint8_t* block = slice + size_t{y / 4} * level.rowPitch + size_t{x / 4} * info->elementBytes;
    if (!DecodeBlockToRGBA8(format, block, texels)) return out;
    // Example: x = 5, y = 6 is in block column 1, block row 1, and its texel starts at byte 4 * (2
    // * 4 + 1) = 36 of the decoded block.
    const uint8_t* t = texels + 4 * ((y % 4) * 4 + x % 4);
    return {t[0] / 255.0f, t[1] / 255.0f, t[2] / 255.0f, t[3] / 255.0f};
  }
  const uint8_t* element = slice + size_t{y} * level.rowPitch + size_t{x} * info->elementBytes;
  float rgba[4];
  // A format the decoder refuses reads zero.
  if (!DecodeColor(format, element, rgba)) return out;
  return {rgba[0], rgba[1], rgba[2], rgba[3]};
}

// The derivatives are scaled to texels of level 0, and the longer of the two screen-axis
// footprints sets the level.
float TextureLod(const TextureSource& texture, float dudx, float dvdx, float dudy, float dvdy) {
  if (texture.levels.empty()) return 0.0f;
  const float width = static_cast<float>(texture.levels[0].width);
  const float height = static_cast<float>(texture.levels[0].height);
  // Example: a 256x256 texture with du/dx = 1/64 and the other derivatives 0 gives x = 4 texels, y
  // = 0, so the level is log2(4) = 2.
  const float x = std::hypot(dudx * width, dvdx * height);
  const float y = std::hypot(dudy * width, dvdy * height);
  const float longest = std::max(x, y);
  // A zero footprint returns a very negative level, which SampleTexture then treats as
  // magnification.
  return longest > 0.0f ? std::log2(longest) : -1e30f;
}

Vec4 SampleTexture(const TextureSource& texture, const SamplerSettings& sampler, const Vec4& coord,
                   float lod) {
  // Past this check mipCount is at least 1, so mipCount - 1 below cannot wrap.
  if (texture.levels.empty() || texture.mipCount == 0) return {0.0f, 0.0f, 0.0f, 0.0f};
  float u = coord[0];
  float v = coord[1];
  float w = coord[2];
  UINT slice = 0;
  const bool volume = texture.shape == TextureShape::Volume;
  const bool cube = texture.shape == TextureShape::Cube;
  if (cube) {
    // For a cube, u and v are replaced by the coordinates on the face the direction picks, and the
    // face becomes the slice.
    slice = static_cast<UINT>(CubeFace(coord, &u, &v));
  } else if (texture.shape == TextureShape::Array2D) {
    const float limit = static_cast<float>(texture.sliceCount - 1);
    // w rounds to the nearest slice and is clamped to the last one; a NaN w goes to slice 0.
    slice = static_cast<UINT>(Clamped(std::floor(w + 0.5f), 0.0f, limit));
  }
  // Any slice index that is not below sliceCount falls back to slice 0, such as a cube face when
  // fewer than six slices are present.
  if (slice >= texture.sliceCount) slice = 0;
  lod += sampler.mipBias;
  if (!(lod == lod)) lod = 0.0f;
  // A level at or below 0, including the very negative value of a zero footprint, counts as
  // magnification. NaN has already become 0.
  const bool magnified = !(lod > 0.0f);
  const bool linear = magnified ? sampler.magLinear : sampler.minLinear;
  const float maxLevel = static_cast<float>(texture.mipCount - 1);
  // Levels are stored slice-major, as slice * mipCount + mip. An index past the vector reads its
  // last element instead.
  auto levelAt = [&](UINT mip) -> const TextureLevel& {
    const size_t index = size_t{slice} * texture.mipCount + mip;
    return texture.levels[std::min(index, texture.levels.size() - 1)];
  };
  // Without a mip filter level 0 is always sampled. When magnified with a mip filter, the level is
  // minLod, clamped to the mip range and truncated.
  if (sampler.mip == MipFilter::None || magnified) {
    const UINT mip = static_cast<UINT>(Clamped(sampler.minLod, 0.0f, maxLevel));
    return SampleLevel(texture.format, levelAt(sampler.mip == MipFilter::None ? 0 : mip), sampler,
                       linear, volume, u, v, w, cube);
  }
  const float lodLow = Clamped(sampler.minLod, 0.0f, maxLevel);
  // maxLod is clamped to at least lodLow, so a minLod above maxLod collapses the range to one
  // level.
  const float lodHigh = Clamped(sampler.maxLod, lodLow, maxLevel);
  const float clamped = Clamped(lod, lodLow, lodHigh);
  if (sampler.mip == MipFilter::Point) {
    // Point mip filtering rounds to the nearest level; for example, 1.6 picks level 2.
    const UINT mip = static_cast<UINT>(std::floor(clamped + 0.5f));
    return SampleLevel(texture.format, levelAt(std::min(mip, texture.mipCount - 1)), sampler,
                       linear, volume, u, v, w, cube);
  }
  // Linear mip filtering blends the floor level with the next one. For example, 2.25 samples
  // levels 2 and 3 with t = 0.25, giving 0.75 * a + 0.25 * b.
  const UINT low = static_cast<UINT>(std::floor(clamped));
  const UINT high = std::min(low + 1, texture.mipCount - 1);
  const float t = clamped - static_cast<float>(low);
  const Vec4 a = SampleLevel(texture.format, levelAt(low), sampler, linear, volume, u, v, w, cube);
  // The second level is skipped when the fraction is zero or the low level is already the last
  // one.
  if (t == 0.0f || high == low) return a;
  const Vec4 b = SampleLevel(texture.format, levelAt(high), sampler, linear, volume, u, v, w, cube);
  Vec4 out;
  for (int c = 0; c < 4; ++c) out[c] = a[c] * (1.0f - t) + b[c] * t;
  return out;
}

}  // namespace platform

// The row sampler: the common cases of a whole row at once, each with its
// settings in registers; the others through Sample4From four points at a
// time.
namespace platform {
namespace {

using lanes::F4;
using lanes::I4;

// One level with four bytes per texel, as the row paths read it. red is 0 for RGBA order or 2 for
// BGRA order; blue then sits at byte 2 - red.
struct RowLevel {
  const uint8_t* data;
  size_t pitch;
  int width;
  int height;
  int red;  // byte of the red channel in a texel
};

// Splits four packed texels into the four channel arrays at out[c] + i, red first. Bytes 0 and 2
// swap when red is 2.
[[gnu::always_inline]] inline void StoreTexels4(I4 texels, int red, float* const out[4], int i) {
  _mm_storeu_ps(out[0] + i, lanes::Unit(lanes::ByteOf(texels, red)));
  _mm_storeu_ps(out[1] + i, lanes::Unit(lanes::ByteOf(texels, 1)));
  _mm_storeu_ps(out[2] + i, lanes::Unit(lanes::ByteOf(texels, 2 - red)));
  _mm_storeu_ps(out[3] + i, lanes::Unit(lanes::ByteOf(texels, 3)));
}

// Point sampling clamped on both axes (never the border), points begin to end.
void PointClampRow4(const RowLevel& level, const float* u, const float* v, int begin, int end,
                    float* const out[4]) {
  const F4 width = _mm_set1_ps(static_cast<float>(level.width));
  const F4 height = _mm_set1_ps(static_cast<float>(level.height));
  // Steps of four from begin. Callers pass end rounded up to a multiple of four, so u, v and out
  // must hold end entries.
  for (int i = begin; i < end; i += 4) {
    // The point texel is floor(u * width): u = 0.7 on 10 texels gives texel 7. Clamping to
    // 0..width-1 makes u = 1.0 read the last texel and negative u read the first.
    const I4 x = lanes::Clamp(lanes::FloorToInt(_mm_mul_ps(_mm_loadu_ps(u + i), width)), 0, level.width - 1);
    const I4 y = lanes::Clamp(lanes::FloorToInt(_mm_mul_ps(_mm_loadu_ps(v + i), height)), 0, level.height - 1);
    alignas(16) int xs[4], ys[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(xs), x);
    _mm_store_si128(reinterpret_cast<__m128i*>(ys), y);
    // Four texels one after another in a row are one load.
    const bool run = ys[3] == ys[0] && xs[1] == xs[0] + 1 && xs[2] == xs[0] + 2 && xs[3] == xs[0] + 3 &&
                     ys[1] == ys[0] && ys[2] == ys[0];
    // When all four points land on consecutive texels of one row, a single 16-byte load replaces
    // four separate reads; otherwise sampling::Words4 reads each (x, y).
    const I4 texels = run ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(level.data + size_t(ys[0]) * level.pitch +
                                                                             size_t(xs[0]) * 4))
                          : sampling::Words4(level.data, level.pitch, xs, ys);
    StoreTexels4(texels, level.red, out, i);
  }
}

// Bilinear sampling clamped on both axes from the float copy of a level
// `width` texels wide: CopiedBilinear's sums, points begin to end.
void BilinearClampRow4(const float* copied, int width, int height, const float* u, const float* v, int begin,
                       int end, float* const out[4]) {
  const F4 scaleX = _mm_set1_ps(static_cast<float>(width)), scaleY = _mm_set1_ps(static_cast<float>(height));
  const F4 half = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.0f);
  const I4 step = _mm_set1_epi32(1);
  const size_t stride = static_cast<size_t>(width) * 4;
  for (int i = begin; i < end; i += 4) {
    // Texel centres sit at half-integers, so subtracting 0.5 puts fx between two neighbours. For
    // example, u = 0.3 on 10 texels gives fx = 2.5, x0 = 2, ax = 0.5, so texels 2 and 3 each get
    // weight 0.5.
    const F4 fx = _mm_sub_ps(_mm_mul_ps(_mm_loadu_ps(u + i), scaleX), half);
    const F4 fy = _mm_sub_ps(_mm_mul_ps(_mm_loadu_ps(v + i), scaleY), half);
    const I4 x0 = lanes::FloorToInt(fx), y0 = lanes::FloorToInt(fy);
    const F4 ax = _mm_sub_ps(fx, _mm_cvtepi32_ps(x0)), ay = _mm_sub_ps(fy, _mm_cvtepi32_ps(y0));
    const F4 wx[2] = {_mm_sub_ps(one, ax), ax}, wy[2] = {_mm_sub_ps(one, ay), ay};
    alignas(16) int xs[2][4], ys[2][4];
    alignas(16) float weights[2][2][4];
    for (int d = 0; d < 2; ++d) {
      // The second neighbour is x0 + 1, and both neighbours are clamped. At an edge both taps hit
      // the same texel and the weights still sum to one.
      _mm_store_si128(reinterpret_cast<__m128i*>(xs[d]),
                      lanes::Clamp(d == 0 ? x0 : _mm_add_epi32(x0, step), 0, width - 1));
      _mm_store_si128(reinterpret_cast<__m128i*>(ys[d]),
                      lanes::Clamp(d == 0 ? y0 : _mm_add_epi32(y0, step), 0, height - 1));
      // weights[dy][dx] = wx[dx] * wy[dy], stored per lane so each point's four tap weights can be
      // broadcast below.
      for (int dx = 0; dx < 2; ++dx) _mm_store_ps(weights[d][dx], _mm_mul_ps(wx[dx], wy[d]));
    }
    F4 sum[4];
    // Each point n is summed as one RGBA vector over its four taps. Rows of the float copy are
    // width * 4 floats apart.
    for (int n = 0; n < 4; ++n) {
      sum[n] = _mm_setzero_ps();
      for (int dy = 0; dy < 2; ++dy) {
        const float* line = copied + size_t(ys[dy][n]) * stride;
        for (int dx = 0; dx < 2; ++dx) {
          const F4 texel = _mm_loadu_ps(line + size_t(xs[dx][n]) * 4);
          sum[n] = _mm_add_ps(sum[n], _mm_mul_ps(texel, _mm_set1_ps(weights[dy][dx][n])));
        }
      }
    }
    // The four per-point RGBA sums become four per-channel vectors of four points, as the out
    // arrays want them.
    _MM_TRANSPOSE4_PS(sum[0], sum[1], sum[2], sum[3]);
    for (int c = 0; c < 4; ++c) _mm_storeu_ps(out[c] + i, sum[c]);
  }
}

// The eight-lane forms, for processors with AVX2 (and no fused
// multiply-adds: each lane does the four-lane operations one by one).
using F8 = __m256;
using I8 = __m256i;

// lanes::FloorToInt: the clamped values' floor is exact, NaN gives 0.
[[gnu::target("avx2"), gnu::always_inline]] inline I8 FloorToInt8(F8 value) {
  // Clamping to ±1e8 keeps the value inside int32 range before conversion; floats that large are
  // whole numbers already, so their floor is unchanged.
  const F8 clamped = _mm256_min_ps(_mm256_max_ps(value, _mm256_set1_ps(-1e8f)), _mm256_set1_ps(1e8f));
  const I8 floor = _mm256_cvttps_epi32(_mm256_round_ps(clamped, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
  // The ordered compare is all ones except in NaN lanes, so the AND turns NaN results into 0.
  return _mm256_and_si256(floor, _mm256_castps_si256(_mm256_cmp_ps(value, value, _CMP_ORD_Q)));
}

// lanes::Clamp into 0 to last.
[[gnu::target("avx2"), gnu::always_inline]] inline I8 Clamp8(I8 value, I8 last) {
  // Both bounds are per lane: 0 below, last above.
  return _mm256_min_epi32(_mm256_max_epi32(value, _mm256_setzero_si256()), last);
}

// PointClampRow4 eight points at a time from `begin` while eight fit
// before `end`; gives where it stopped.
template <int kRed>
[[gnu::target("avx2"), gnu::always_inline]] inline int PointClampRow8(RowLevel level, const float* u, const float* v,
                                                                     int begin, int end, float* const out[4]) {
  float* const channels[4] = {out[0], out[1], out[2], out[3]};  // locals: the stores may alias anything
  const sampling::PointLevel8 texels(level.data, level.pitch, level.width, level.height);
  int i = begin;
  // Stops at the last start that has eight points before end. The returned i is where a caller's
  // remaining points begin.
  for (; i + 8 <= end; i += 8) {
    F8 texel[4];
    texels.Read<kRed>(u + i, v + i, texel);
    for (int c = 0; c < 4; ++c) _mm256_storeu_ps(channels[c] + i, texel[c]);
  }
  return i;
}

[[gnu::target("avx2")]] int PointClampRow8(const RowLevel& level, const float* u, const float* v, int begin, int end,
                                           float* const out[4]) {
  // The red position becomes a template argument, so each instance has its byte order fixed at
  // compile time.
  return level.red == 0 ? PointClampRow8<0>(level, u, v, begin, end, out)
                        : PointClampRow8<2>(level, u, v, begin, end, out);
}

// BilinearClampRow4 eight points at a time from `begin` while eight fit
// before `end`, two points to a vector: each lane does the four-lane sum's
// operations in its order. Gives where it stopped.
[[gnu::target("avx2")]] int BilinearClampRow8(const float* copied, int width, int height, const float* u,
                                              const float* v, int begin, int end, float* const out[4]) {
  const F8 scaleX = _mm256_set1_ps(static_cast<float>(width)), scaleY = _mm256_set1_ps(static_cast<float>(height));
  const F8 half = _mm256_set1_ps(0.5f), one = _mm256_set1_ps(1.0f);
  const I8 step = _mm256_set1_epi32(1);
  const I8 lastX = _mm256_set1_epi32(width - 1), lastY = _mm256_set1_epi32(height - 1);
  const I8 rowFloats = _mm256_set1_epi32(width);
  float* const channels[4] = {out[0], out[1], out[2], out[3]};  // locals: the stores may alias anything
  // Lanes 0-3 from point 2p, 4-7 from point 2p + 1.
  const I8 pairs[4] = {_mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1), _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3),
                       _mm256_setr_epi32(4, 4, 4, 4, 5, 5, 5, 5), _mm256_setr_epi32(6, 6, 6, 6, 7, 7, 7, 7)};
  int i = begin;
  for (; i + 8 <= end; i += 8) {
    const F8 fx = _mm256_sub_ps(_mm256_mul_ps(_mm256_loadu_ps(u + i), scaleX), half);
    const F8 fy = _mm256_sub_ps(_mm256_mul_ps(_mm256_loadu_ps(v + i), scaleY), half);
    const I8 x0 = FloorToInt8(fx), y0 = FloorToInt8(fy);
    const F8 ax = _mm256_sub_ps(fx, _mm256_cvtepi32_ps(x0)), ay = _mm256_sub_ps(fy, _mm256_cvtepi32_ps(y0));
    const F8 wx0 = _mm256_sub_ps(one, ax), wy0 = _mm256_sub_ps(one, ay);
    // Texels and weights in the sum's order: (x0, y0), (x1, y0), (x0, y1), (x1, y1).
    const F8 weights[4] = {_mm256_mul_ps(wx0, wy0), _mm256_mul_ps(ax, wy0), _mm256_mul_ps(wx0, ay),
                           _mm256_mul_ps(ax, ay)};
    const I8 xs[2] = {Clamp8(x0, lastX), Clamp8(_mm256_add_epi32(x0, step), lastX)};
    // A clamped row times width gives that row's first texel index in the float copy.
    const I8 rows[2] = {_mm256_mullo_epi32(Clamp8(y0, lastY), rowFloats),
                        _mm256_mullo_epi32(Clamp8(_mm256_add_epi32(y0, step), lastY), rowFloats)};
    alignas(32) int at[4][8];
    for (int k = 0; k < 4; ++k) {
      // at[k][n] = (y * width + x) * 4 is the float offset of tap k for point n. For example,
      // width 10 and (x, y) = (3, 2) gives 92.
      _mm256_store_si256(reinterpret_cast<__m256i*>(at[k]),
                         _mm256_slli_epi32(_mm256_add_epi32(rows[k / 2], xs[k % 2]), 2));
    }
    F8 sums[4];
    // Pass p handles points 2p and 2p + 1. The low half loads point 2p's RGBA texel and the high
    // half point 2p + 1's, and pairs[p] spreads those two points' weights over the matching
    // halves.
    for (int p = 0; p < 4; ++p) {
      F8 sum = _mm256_setzero_ps();
      for (int k = 0; k < 4; ++k) {
        const F8 texels = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(copied + at[k][2 * p])),
                                               _mm_loadu_ps(copied + at[k][2 * p + 1]), 1);
        sum = _mm256_add_ps(sum, _mm256_mul_ps(texels, _mm256_permutevar8x32_ps(weights[k], pairs[p])));
      }
      sums[p] = sum;
    }
    // Points (0, 1), (2, 3), (4, 5), (6, 7) to channels of eight points.
    const F8 t0 = _mm256_permute2f128_ps(sums[0], sums[2], 0x20), t1 = _mm256_permute2f128_ps(sums[0], sums[2], 0x31);
    const F8 t2 = _mm256_permute2f128_ps(sums[1], sums[3], 0x20), t3 = _mm256_permute2f128_ps(sums[1], sums[3], 0x31);
    const F8 lo01 = _mm256_unpacklo_ps(t0, t1), lo23 = _mm256_unpacklo_ps(t2, t3);
    const F8 hi01 = _mm256_unpackhi_ps(t0, t1), hi23 = _mm256_unpackhi_ps(t2, t3);
    _mm256_storeu_ps(channels[0] + i, _mm256_shuffle_ps(lo01, lo23, _MM_SHUFFLE(1, 0, 1, 0)));
    _mm256_storeu_ps(channels[1] + i, _mm256_shuffle_ps(lo01, lo23, _MM_SHUFFLE(3, 2, 3, 2)));
    _mm256_storeu_ps(channels[2] + i, _mm256_shuffle_ps(hi01, hi23, _MM_SHUFFLE(1, 0, 1, 0)));
    _mm256_storeu_ps(channels[3] + i, _mm256_shuffle_ps(hi01, hi23, _MM_SHUFFLE(3, 2, 3, 2)));
  }
  return i;
}

// The float copy's rows: each texel's channels as byte / 255, red first.
void CopyRow4(const uint8_t* bytes, int width, int red, float* out) {
  const I4 zero = _mm_setzero_si128();
  for (int x = 0; x < width; ++x, bytes += 4, out += 4) {
    int word;
    std::memcpy(&word, bytes, 4);
    const F4 texel = lanes::Unit(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero));
    // With red at byte 2, the shuffle swaps channels 0 and 2, so the copy is red first either way.
    _mm_storeu_ps(out, red == 0 ? texel : _mm_shuffle_ps(texel, texel, _MM_SHUFFLE(3, 0, 1, 2)));
  }
}

// CopyRow4 two texels at a time.
[[gnu::target("avx2")]] void CopyRow8(const uint8_t* bytes, int width, int red, float* out) {
  int x = 0;
  for (; x + 2 <= width; x += 2, bytes += 8, out += 8) {
    // Loads eight bytes (two texels) and widens each byte to a 32-bit lane before converting to
    // floats.
    const F8 texels = sampling::Unit8(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes))));
    _mm256_storeu_ps(out, red == 0 ? texels : _mm256_shuffle_ps(texels, texels, _MM_SHUFFLE(3, 0, 1, 2)));
  }
  // An odd last texel goes through CopyRow4 with the remaining width of 0 or 1.
  CopyRow4(bytes, width - x, red, out);
}

}  // namespace

// Fills the float copy that the bilinear row paths read. It holds width * height texels of four
// floats, rows packed with no padding, and each row comes from the source row rowPitch_ bytes
// after the last.
void FastTexture2D::MakeCopy(FloatCopy* copy, bool wide) const {
  const size_t width = static_cast<size_t>(shape_.width), height = static_cast<size_t>(shape_.height);
  // The buffer starts uninitialised, and the row copies below write every float of it.
  copy->texels = std::make_unique_for_overwrite<float[]>(width * height * 4);
  for (size_t y = 0; y < height; ++y) {
    float* out = copy->texels.get() + y * width * 4;
    if (wide) {
      CopyRow8(data_ + y * rowPitch_, shape_.width, red_, out);
    } else {
      CopyRow4(data_ + y * rowPitch_, shape_.width, red_, out);
    }
  }
}

void FastTexture2D::SampleRow(const float* u, const float* v, int count, float* const out[4], bool wide) const {
  // Rounds count up to a multiple of four; for example, 5 becomes 8. Every path reads u and v and
  // writes out up to end, so the arrays must hold end entries.
  const int end = (count + 3) & ~3;
  if (end <= 0) return;
  // The fast paths need the clamp mode (3) on both axes and a level with texels.
  const bool clamp = shape_.modeU == 3 && shape_.modeV == 3 && shape_.width > 0 && shape_.height > 0;
  const RowLevel level{data_, rowPitch_, shape_.width, shape_.height, red_};
  if (clamp && !linear_) {
    // When PointRows8(wide) is false, the four-lane path does the whole row.
    if (!PointRows8(wide)) return PointClampRow4(level, u, v, 0, end, out);
    // A last four of a row of eight or more go again with the four before
    // them, at eight lanes: sampling the same point twice gives the same.
    const int done = PointClampRow8(level, u, v, 0, end, out);
    // Example: end = 12 makes the eight-lane pass cover 0 to 7 and return 8, and the second call
    // covers 4 to 11.
    if (done < end && end >= 8) PointClampRow8(level, u, v, end - 8, end, out);
    // Only end = 4 reaches this, with done = 0, leaving the whole row to the four-lane path.
    if (done < end && end < 8) PointClampRow4(level, u, v, done, end, out);
    return;
  }
  // The copy is requested only for linear filtering. A null result skips the clamped bilinear
  // paths and sends the row to Sample4From.
  const float* copied = linear_ ? Copied(4 * end, wide) : nullptr;
  if (clamp && copied != nullptr) {
    if (!wide) return BilinearClampRow4(copied, shape_.width, shape_.height, u, v, 0, end, out);
    const int done = BilinearClampRow8(copied, shape_.width, shape_.height, u, v, 0, end, out);
    if (done < end && end >= 8) BilinearClampRow8(copied, shape_.width, shape_.height, u, v, end - 8, end, out);
    if (done < end && end < 8) BilinearClampRow4(copied, shape_.width, shape_.height, u, v, done, end, out);
    return;
  }
  // General path for other address modes or point filtering without clamping, four points at a
  // time, passing the float copy or null.
  for (int i = 0; i < end; i += 4) {
    lanes::F4 texel[4];
    Sample4From(_mm_loadu_ps(u + i), _mm_loadu_ps(v + i), texel, false, copied);
    for (int c = 0; c < 4; ++c) _mm_storeu_ps(out[c] + i, texel[c]);
  }
}

}  // namespace platform
