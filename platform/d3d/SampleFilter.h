// The filtering of one texture level, shared by the general sampler and the
// fast one of the common 2D case so that both give the same bits: texel
// positions under the address modes, point and (bi/tri)linear weights.
// `read(x, y, z)` gives a texel, or the border for a position of -1.
#pragma once

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "platform/d3d/Lanes.h"
#include "platform/d3d/Sampling.h"
#include "platform/dxgi/Dxgi.h"

namespace platform::sampling {

// The integer position a texel index reads under an address mode, or -1 for the border.
[[gnu::always_inline]] inline int Address(int i, int size, UINT mode) {
  if (size <= 0) return -1;
  switch (mode) {
    case 1: {  // wrap
      const int m = i % size;
      return m < 0 ? m + size : m;
    }
    case 2: {  // mirror
      int m = i % (2 * size);
      if (m < 0) m += 2 * size;
      return m >= size ? 2 * size - 1 - m : m;
    }
    case 4:  // border
      return i < 0 || i >= size ? -1 : i;
    case 5: {  // mirror once
      const int j = i < 0 ? -1 - i : i;
      return std::min(j, size - 1);
    }
    default:  // clamp
      return std::clamp(i, 0, size - 1);
  }
}

// The floor as an integer; NaN (coordinates of a broken vertex) reads as 0.
// Truncation corrected by one below zero: floorf is a call on the baseline
// instruction set, and the clamped values are exact in both types.
[[gnu::always_inline]] inline int FloorToInt(float value) {
  const float limit = 1e8f;
  if (!(value == value)) return 0;
  const float clamped = std::clamp(value, -limit, limit);
  const int truncated = static_cast<int>(clamped);
  return static_cast<float>(truncated) > clamped ? truncated - 1 : truncated;
}

struct LevelShape {
  int width = 0;
  int height = 0;
  int depth = 1;
  UINT modeU = 3, modeV = 3, modeW = 3;
};

// One level, filtered. `u`, `v`, `w` are normalised; w is used by volumes only.
template <typename Read>
[[gnu::always_inline]] inline Vec4 FilterLevel(const LevelShape& shape, bool linear, bool volume, float u, float v, float w,
                        const Read& read) {
  const int width = shape.width;
  const int height = shape.height;
  const int depth = volume ? shape.depth : 1;
  if (!linear) {
    const int x = Address(FloorToInt(u * width), width, shape.modeU);
    const int y = Address(FloorToInt(v * height), height, shape.modeV);
    const int z = volume ? Address(FloorToInt(w * depth), depth, shape.modeW) : 0;
    return read(x, y, z);
  }
  const float fx = u * width - 0.5f;
  const float fy = v * height - 0.5f;
  const float fz = volume ? w * depth - 0.5f : 0.0f;
  const int x0 = FloorToInt(fx);
  const int y0 = FloorToInt(fy);
  const int z0 = volume ? FloorToInt(fz) : 0;
  const float ax = fx - static_cast<float>(x0);
  const float ay = fy - static_cast<float>(y0);
  const float az = volume ? fz - static_cast<float>(z0) : 0.0f;
  Vec4 sum{0.0f, 0.0f, 0.0f, 0.0f};
  for (int dz = 0; dz < (volume ? 2 : 1); ++dz) {
    const int z = volume ? Address(z0 + dz, depth, shape.modeW) : 0;
    const float wz = volume ? (dz == 0 ? 1.0f - az : az) : 1.0f;
    for (int dy = 0; dy < 2; ++dy) {
      const int y = Address(y0 + dy, height, shape.modeV);
      const float wy = dy == 0 ? 1.0f - ay : ay;
      for (int dx = 0; dx < 2; ++dx) {
        const int x = Address(x0 + dx, width, shape.modeU);
        const float weight = (dx == 0 ? 1.0f - ax : ax) * wy * wz;
        if (weight == 0.0f) continue;
        const Vec4 texel = read(x, y, z);
        for (int c = 0; c < 4; ++c) sum[c] += texel[c] * weight;
      }
    }
  }
  return sum;
}

// The 32-bit texels at (xs[i], ys[i]) of a level, in the lanes (not
// through memory: four small stores read back as one would stall).
[[gnu::always_inline]] inline lanes::I4 Words4(const uint8_t* data, size_t pitch, const int xs[4], const int ys[4]) {
  int words[4];
  for (int i = 0; i < 4; ++i) std::memcpy(&words[i], data + size_t(ys[i]) * pitch + size_t(xs[i]) * 4, 4);
  return _mm_setr_epi32(words[0], words[1], words[2], words[3]);
}

// A byte of a fixed-point channel as a float: byte / 255.
inline constexpr std::array<float, 256> kUnitBytes = [] {
  std::array<float, 256> table{};
  for (int i = 0; i < 256; ++i) table[i] = static_cast<float>(i) / 255.0f;
  return table;
}();

// Bytes 0 to 255 in 32-bit lanes as byte / 255 (lanes::Unit), eight at a time.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 Unit8(__m256i bytes) {
  const __m256 value = _mm256_cvtepi32_ps(bytes);
  return _mm256_add_ps(_mm256_mul_ps(value, _mm256_set1_ps(lanes::kUnitHead)),
                       _mm256_mul_ps(value, _mm256_set1_ps(lanes::kUnitTail)));
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256 Channel8(__m256i texels, int byte) {
  const __m256i shifted = byte == 0 ? texels : _mm256_srli_epi32(texels, 8 * byte);
  return Unit8(byte == 3 ? shifted : _mm256_and_si256(shifted, _mm256_set1_epi32(0xFF)));
}

// The nearest texels of eight points in a level clamped on both axes, as
// the four-lane point sampler reads them, with one gather (where
// FastTexture2D::PointRows8 holds).
class PointLevel8 {
 public:
  PointLevel8(const uint8_t* data, size_t pitch, int width, int height)
      : words_(reinterpret_cast<const int*>(data)),
        width_(static_cast<float>(width)),
        height_(static_cast<float>(height)),
        lastX_(static_cast<float>(width - 1)),
        lastY_(static_cast<float>(height - 1)),
        pitch_(static_cast<int>(pitch / 4)) {}

  // Channels red, green, blue, alpha of the points (u[i], v[i]), i 0 to 7,
  // of a level whose red is byte kRed of a texel.
  template <int kRed>
  [[gnu::target("avx2"), gnu::always_inline]] void Read(const float* u, const float* v, __m256 out[4]) const {
    const __m256i texels = Words(u, v);
    out[0] = Channel8(texels, kRed);
    out[1] = Channel8(texels, 1);
    out[2] = Channel8(texels, 2 - kRed);
    out[3] = Channel8(texels, 3);
  }

  // The 32-bit texels of the points (u[i], v[i]), i 0 to 7.
  [[gnu::target("avx2"), gnu::always_inline]] __m256i Words(const float* u, const float* v) const {
    const __m256i x = ClampedIndex(_mm256_mul_ps(_mm256_loadu_ps(u), _mm256_set1_ps(width_)), lastX_);
    const __m256i y = ClampedIndex(_mm256_mul_ps(_mm256_loadu_ps(v), _mm256_set1_ps(height_)), lastY_);
    const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(y, _mm256_set1_epi32(pitch_)), x);
    // Texels one after another in a row (a picture drawn at its size) are
    // one load; the gather waits on each of its eight.
    const int first = _mm256_cvtsi256_si32(at);
    const __m256i run = _mm256_add_epi32(_mm256_set1_epi32(first), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i texels = _mm256_testc_si256(_mm256_cmpeq_epi32(at, run), _mm256_set1_epi32(-1))
                               ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words_ + first))
                               : _mm256_i32gather_epi32(words_, at, 4);
    return texels;
  }

 private:
  // The floor of a position clamped to texels 0 to last (a whole number
  // below 2^24) in few steps: clamped first (NaN gives 0: max takes its
  // second operand), the value is whole at the ends and not negative, where
  // truncation is the floor.
  [[gnu::target("avx2"), gnu::always_inline]] static __m256i ClampedIndex(__m256 value, float last) {
    return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(value, _mm256_setzero_ps()), _mm256_set1_ps(last)));
  }

  const int* words_;
  float width_, height_, lastX_, lastY_;
  int pitch_;
};

}  // namespace platform::sampling

namespace platform {

// The common case of a draw's texture: 2D, one level, R8G8B8A8 or B8G8R8A8,
// with a filter that does not change with the level of detail. It samples as
// SampleTexture does, without the general path's look-ups at every pixel.
class FastTexture2D {
 public:
  // False when the texture and its sampler are not that case.
  bool Prepare(const TextureSource& texture, const SamplerSettings& sampler) {
    if (texture.shape != TextureShape::Plain2D || texture.mipCount != 1 || texture.levels.empty() ||
        sampler.magLinear != sampler.minLinear) {
      return false;
    }
    if (texture.format != DXGI_FORMAT_R8G8B8A8_UNORM && texture.format != DXGI_FORMAT_B8G8R8A8_UNORM)
      return false;
    const TextureLevel& level = texture.levels[0];
    if (level.data == nullptr || level.depth < 1) return false;
    data_ = level.data;
    rowPitch_ = level.rowPitch;
    red_ = texture.format == DXGI_FORMAT_B8G8R8A8_UNORM ? 2 : 0;
    linear_ = sampler.magLinear;
    border_ = sampler.border;
    shape_ = {static_cast<int>(level.width), static_cast<int>(level.height), 1, sampler.address[0],
              sampler.address[1], sampler.address[2]};
    const size_t texels = size_t{level.width} * level.height;
    copy_.reset();
    // Point sampling reads each texel about once: a copy would only add work.
    if (linear_ && texels > 0 && texels <= kMostCopiedTexels) copy_ = std::make_shared<FloatCopy>(texels);
    return true;
  }

  // Whether the draw has sampled enough to convert the level once into floats.
  bool Converted() const { return copy_ && copy_->texels; }

  // Whether SampleRow reads the nearest texels of a clamped level eight
  // points at a time (sampling::PointLevel8, as Points8 gives it): the
  // gather reads 32-bit words by 32-bit index, the indices are clamped as
  // floats.
  bool PointRows8(bool wide) const {
    return wide && !linear_ && shape_.modeU == 3 && shape_.modeV == 3 && shape_.width > 0 && shape_.height > 0 &&
           rowPitch_ % 4 == 0 && rowPitch_ / 4 * static_cast<size_t>(shape_.height) <= size_t{INT32_MAX} &&
           shape_.width <= (1 << 24) && shape_.height <= (1 << 24);
  }
  sampling::PointLevel8 Points8() const { return {data_, rowPitch_, shape_.width, shape_.height}; }
  // The byte of red in a texel.
  int Red() const { return red_; }

  // Whether this processor runs SampleRow's and the shaders' eight-lane paths.
  static bool WideLanes() {
    static const bool wide = __builtin_cpu_supports("avx2");
    return wide;
  }

  // Sample at four points at once: out[c] holds channel c of each. The
  // same bits as Sample at each point.
  [[gnu::always_inline]] void Sample4(lanes::F4 u, lanes::F4 v, lanes::F4 out[4]) const {
    Sample4From(u, v, out, true, nullptr);
  }

  // Samples points 0 to count - 1 at (u[i], v[i]) into out[c][i], the bits
  // Sample gives at each point. The arrays have room for count rounded up
  // to whole fours; the points past count get values of no use. `wide` lets
  // it take eight points at a time where the processor has AVX2.
  void SampleRow(const float* u, const float* v, int count, float* const out[4], bool wide) const;

  [[gnu::always_inline]] Vec4 Sample(float u, float v) const {
    return sampling::FilterLevel(shape_, linear_, false, u, v, 0.0f, [this](int x, int y, int z) {
      if (x < 0 || y < 0 || z < 0) return border_;
      const uint8_t* p = data_ + size_t(y) * rowPitch_ + size_t(x) * 4;
      const auto& unit = sampling::kUnitBytes;
      return Vec4{unit[p[red_]], unit[p[1]], unit[p[2 - red_]], unit[p[3]]};
    });
  }

 private:
  // Sample4 counting its reads toward the float copy (`count`), or reading
  // the copy at `copied` (null: the bytes).
  [[gnu::always_inline]] void Sample4From(lanes::F4 u, lanes::F4 v, lanes::F4 out[4], bool count,
                                          const float* copied) const {
    using namespace lanes;
    const F4 width = _mm_set1_ps(static_cast<float>(shape_.width));
    const F4 height = _mm_set1_ps(static_cast<float>(shape_.height));
    if (!linear_) {
      I4 x = FloorToInt(_mm_mul_ps(u, width));
      I4 y = FloorToInt(_mm_mul_ps(v, height));
      alignas(16) int xs[4], ys[4];
      if (!Addresses(&x, &y, xs, ys)) return Sample4Singly(u, v, out);
      Texels(xs, ys, out);
      return;
    }
    const F4 half = _mm_set1_ps(0.5f);
    const F4 fx = _mm_sub_ps(_mm_mul_ps(u, width), half);
    const F4 fy = _mm_sub_ps(_mm_mul_ps(v, height), half);
    const I4 x0 = FloorToInt(fx);
    const I4 y0 = FloorToInt(fy);
    const F4 ax = _mm_sub_ps(fx, _mm_cvtepi32_ps(x0));
    const F4 ay = _mm_sub_ps(fy, _mm_cvtepi32_ps(y0));
    const F4 one = _mm_set1_ps(1.0f);
    const F4 wx[2] = {_mm_sub_ps(one, ax), ax};
    const F4 wy[2] = {_mm_sub_ps(one, ay), ay};
    const I4 step = _mm_set1_epi32(1);
    alignas(16) int xs[2][4], ys[2][4];
    for (int d = 0; d < 2; ++d) {
      I4 x = d == 0 ? x0 : _mm_add_epi32(x0, step);
      I4 y = d == 0 ? y0 : _mm_add_epi32(y0, step);
      if (!Addresses(&x, &y, xs[d], ys[d])) return Sample4Singly(u, v, out);
    }
    for (int c = 0; c < 4; ++c) out[c] = _mm_setzero_ps();
    if (count) copied = Copied(16, WideLanes());
    if (copied != nullptr) return CopiedBilinear(copied, wx, wy, xs, ys, out);
    for (int dy = 0; dy < 2; ++dy) {
      for (int dx = 0; dx < 2; ++dx) {
        const F4 weight = _mm_mul_ps(wx[dx], wy[dy]);
        // A weight of zero adds nothing, as the one-point path skips it.
        const F4 used = _mm_cmpneq_ps(weight, _mm_setzero_ps());
        F4 texel[4];
        Texels(xs[dx], ys[dy], texel);
        for (int c = 0; c < 4; ++c) out[c] = _mm_add_ps(out[c], _mm_and_ps(used, _mm_mul_ps(texel[c], weight)));
      }
    }
  }

  // The level converted to floats (red, green, blue, alpha per texel), made
  // once the draw has converted as many texels one read at a time as the
  // level holds: neighbouring pixels share texels, so a large draw converts
  // each texel once, and a small draw from a large texture converts at most
  // twice what it would have. Shared by the copies of the sampler a row
  // function keeps.
  struct FloatCopy {
    explicit FloatCopy(size_t count) : left(static_cast<ptrdiff_t>(count)) {}
    ptrdiff_t left;  // texel reads until the copy is made
    std::unique_ptr<float[]> texels;
  };
  // Larger levels are read byte by byte: their copy would outgrow the caches.
  static constexpr size_t kMostCopiedTexels = size_t{1} << 22;

  // The float copy, made now (eight lanes at a time if `wide`) if `reads`
  // more texel reads pay for it; null until then.
  [[gnu::always_inline]] const float* Copied(int reads, bool wide) const {
    FloatCopy* copy = copy_.get();
    if (copy == nullptr) return nullptr;
    if (copy->texels) return copy->texels.get();
    copy->left -= reads;
    if (copy->left > 0) return nullptr;
    MakeCopy(copy, wide);
    return copy->texels.get();
  }

  // Converts the level into copy->texels (Sampling.cpp).
  void MakeCopy(FloatCopy* copy, bool wide) const;

  // The sums of Sample4's bilinear path, each point's four channels in one
  // vector as its texels lie in the float copy: the same operations on each
  // channel, with one turn of the sums into channels at the end in place of
  // one for every four texels.
  [[gnu::always_inline]] void CopiedBilinear(const float* copied, const lanes::F4 wx[2], const lanes::F4 wy[2],
                                             const int xs[2][4], const int ys[2][4], lanes::F4 out[4]) const {
    const size_t width = static_cast<size_t>(shape_.width);
    alignas(16) float weights[2][2][4];
    for (int dy = 0; dy < 2; ++dy) {
      for (int dx = 0; dx < 2; ++dx) _mm_store_ps(weights[dy][dx], _mm_mul_ps(wx[dx], wy[dy]));
    }
    lanes::F4 sum[4];
    for (int i = 0; i < 4; ++i) {
      sum[i] = _mm_setzero_ps();
      for (int dy = 0; dy < 2; ++dy) {
        const float* row = copied + size_t(ys[dy][i]) * width * 4;
        for (int dx = 0; dx < 2; ++dx) {
          // No test of a zero weight: a copied texel is finite, so its
          // product with a zero weight is a zero, and adding a zero of
          // either sign leaves a sum that starts at +0 as it is.
          const lanes::F4 weight = _mm_set1_ps(weights[dy][dx][i]);
          const lanes::F4 texel = _mm_loadu_ps(row + size_t(xs[dx][i]) * 4);
          sum[i] = _mm_add_ps(sum[i], _mm_mul_ps(texel, weight));
        }
      }
    }
    _MM_TRANSPOSE4_PS(sum[0], sum[1], sum[2], sum[3]);
    for (int c = 0; c < 4; ++c) out[c] = sum[c];
  }

  // Texel positions under the address modes; false when one is the border.
  [[gnu::always_inline]] bool Addresses(lanes::I4* x, lanes::I4* y, int xs[4], int ys[4]) const {
    if (shape_.modeU == 3) *x = lanes::Clamp(*x, 0, shape_.width - 1);
    if (shape_.modeV == 3) *y = lanes::Clamp(*y, 0, shape_.height - 1);
    _mm_store_si128(reinterpret_cast<__m128i*>(xs), *x);
    _mm_store_si128(reinterpret_cast<__m128i*>(ys), *y);
    // Clamping into a level of texels never reads the border.
    if (shape_.modeU == 3 && shape_.modeV == 3 && shape_.width > 0 && shape_.height > 0) return true;
    bool inside = true;
    for (int i = 0; i < 4; ++i) {
      if (shape_.modeU != 3) xs[i] = sampling::Address(xs[i], shape_.width, shape_.modeU);
      if (shape_.modeV != 3) ys[i] = sampling::Address(ys[i], shape_.height, shape_.modeV);
      inside = inside && xs[i] >= 0 && ys[i] >= 0;
    }
    return inside;
  }

  [[gnu::always_inline]] void Texels(const int xs[4], const int ys[4], lanes::F4 out[4]) const {
    const lanes::I4 texels = sampling::Words4(data_, rowPitch_, xs, ys);
    out[0] = lanes::Unit(lanes::ByteOf(texels, red_));
    out[1] = lanes::Unit(lanes::ByteOf(texels, 1));
    out[2] = lanes::Unit(lanes::ByteOf(texels, 2 - red_));
    out[3] = lanes::Unit(lanes::ByteOf(texels, 3));
  }

  // Points that read the border go one at a time.
  void Sample4Singly(lanes::F4 u, lanes::F4 v, lanes::F4 out[4]) const {
    alignas(16) float us[4], vs[4], channels[4][4];
    _mm_store_ps(us, u);
    _mm_store_ps(vs, v);
    for (int i = 0; i < 4; ++i) {
      const Vec4 texel = Sample(us[i], vs[i]);
      for (int c = 0; c < 4; ++c) channels[c][i] = texel[c];
    }
    for (int c = 0; c < 4; ++c) out[c] = _mm_load_ps(channels[c]);
  }

  const uint8_t* data_ = nullptr;
  size_t rowPitch_ = 0;
  int red_ = 0;
  bool linear_ = false;
  Vec4 border_{};
  sampling::LevelShape shape_;
  std::shared_ptr<FloatCopy> copy_;
};

}  // namespace platform
