// The rasteriser's row interpolation eight lanes at a time. Only this file
// is compiled for AVX2 (and without fused multiply-adds); the rasteriser
// calls it where the processor has AVX2.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "platform/d3d/RowInterpolation.h"

namespace platform::rows {

#if defined(__AVX2__) && !defined(__FMA__)
namespace {

struct WideLanes {
  using F = __m256;
  using D = __m256d;
  static constexpr int kWidth = 8;
  static constexpr bool kPackSaturates = true;
  static F Set(float v) { return _mm256_set1_ps(v); }
  static D SetD(double v) { return _mm256_set1_pd(v); }
  static F Load(const float* p) { return _mm256_loadu_ps(p); }
  static void Store(float* p, F v) { _mm256_storeu_ps(p, v); }
  static F Add(F a, F b) { return _mm256_add_ps(a, b); }
  static F Mul(F a, F b) { return _mm256_mul_ps(a, b); }
  static F Div(F a, F b) { return _mm256_div_ps(a, b); }
  static D AddD(D a, D b) { return _mm256_add_pd(a, b); }
  static D MulD(D a, D b) { return _mm256_mul_pd(a, b); }
  static F Narrow(D low, D high) { return _mm256_set_m128(_mm256_cvtpd_ps(high), _mm256_cvtpd_ps(low)); }
  // Pixels 0 to 3 and 4 to 7 of a value stepping by `step`.
  static void Ramp(double w, double step, D* low, D* high) {
    *low = _mm256_add_pd(_mm256_set1_pd(w), _mm256_mul_pd(_mm256_set1_pd(step), _mm256_setr_pd(0, 1, 2, 3)));
    *high = _mm256_add_pd(_mm256_set1_pd(w), _mm256_mul_pd(_mm256_set1_pd(step), _mm256_setr_pd(4, 5, 6, 7)));
  }
  using I = __m256i;
  static I SetI(int v) { return _mm256_set1_epi32(v); }
  static I LoadI(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
  static void StoreI(void* p, I v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
  // The first n (1 to 7) words, the rest zero; masked lanes touch no memory.
  static I FirstLanes(int n) { return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)); }
  static I LoadPart(const void* p, int n) { return _mm256_maskload_epi32(static_cast<const int*>(p), FirstLanes(n)); }
  static void StorePart(void* p, I v, int n) { _mm256_maskstore_epi32(static_cast<int*>(p), FirstLanes(n), v); }
  static F Sub(F a, F b) { return _mm256_sub_ps(a, b); }
  static F Min(F a, F b) { return _mm256_min_ps(a, b); }
  static F Max(F a, F b) { return _mm256_max_ps(a, b); }
  static I Truncate(F v) { return _mm256_cvttps_epi32(v); }
  static F ToFloat(I v) { return _mm256_cvtepi32_ps(v); }
  static I And(I a, I b) { return _mm256_and_si256(a, b); }
  static I Or(I a, I b) { return _mm256_or_si256(a, b); }
  static I AndNot(I a, I b) { return _mm256_andnot_si256(a, b); }
  static I ShiftRight(I v, int bits) { return _mm256_srl_epi32(v, _mm_cvtsi32_si128(bits)); }
  // Byte `index` (0 to 2) of each lane, by one shuffle.
  static I ByteOf(I words, int index) {
    static constexpr int8_t kOrders[3][16] = {{0, -1, -1, -1, 4, -1, -1, -1, 8, -1, -1, -1, 12, -1, -1, -1},
                                              {1, -1, -1, -1, 5, -1, -1, -1, 9, -1, -1, -1, 13, -1, -1, -1},
                                              {2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1}};
    const __m128i order = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kOrders[index]));
    return _mm256_shuffle_epi8(words, _mm256_broadcastsi128_si256(order));
  }
  // Bytes in lanes as the four bytes of each pixel, in this order (lanes
  // below 0 give 0, above 255 give 255):
  // packed to bytes channel by channel in each half, then each half's
  // four-by-four bytes turned from channels to pixels.
  static I Pack(I first, I second, I third, I fourth) {
    const I bytes = _mm256_packus_epi16(_mm256_packus_epi32(first, second), _mm256_packus_epi32(third, fourth));
    const I order = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,
                                     0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    return _mm256_shuffle_epi8(bytes, order);
  }
  static bool AllKept(const bool* kept, int n) {
    uint64_t flags;
    std::memcpy(&flags, kept, 8);
    return n == 8 && flags == 0x0101010101010101ull;
  }
  // Eight flags, bytes 0 or 1, as lanes of all bits or none.
  static I KeptMask(const bool* kept) {
    long long flags;
    std::memcpy(&flags, kept, 8);
    return _mm256_cmpgt_epi32(_mm256_cvtepu8_epi32(_mm_cvtsi64_si128(flags)), _mm256_setzero_si256());
  }
};

}  // namespace

void InterpolateRowWide(const RowJob& job) { InterpolateRow<WideLanes>(job); }
void WriteRowWide(const WriteJob& job) { WriteRow<WideLanes>(job); }

bool WideRowsAvailable() {
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
}
#else
void InterpolateRowWide(const RowJob& job) { InterpolateRowNarrow(job); }
void WriteRowWide(const WriteJob& job) { WriteRowNarrow(job); }
bool WideRowsAvailable() { return false; }
#endif

}  // namespace platform::rows
