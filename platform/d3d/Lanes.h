// Four pixels at once on the baseline instruction set (SSE2), for the row
// paths of the rasteriser and the row forms of the shaders. Every helper does
// the operations of its one-pixel counterpart in the same order, so that each
// lane gives the bits that counterpart gives.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "platform/WinTypes.h"

namespace platform::lanes {

using F4 = __m128;
using I4 = __m128i;

// The scalar Saturate: NaN and -0 give +0.
[[gnu::always_inline]] inline F4 Saturate(F4 v) {
  return _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
}

// The scalar ToByte: the saturated value times 255, plus one half, truncated.
[[gnu::always_inline]] inline I4 ToBytes(F4 v) {
  return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(Saturate(v), _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
}

// 1 / 255 as a short head, whose product with a byte is exact, and the float
// nearest the rest. A byte times the two, added, rounds to byte / 255 for
// every byte (byte / 255 repeats the byte's bits, so it never lies near a
// midpoint between floats): the quotient without a division.
inline constexpr float kUnitHead = 0x1.01p-8f;
inline constexpr float kUnitTail = 0x1.010102p-24f;
static_assert([] {
  for (int i = 0; i < 256; ++i) {
    const float value = static_cast<float>(i);
    if (value * kUnitHead + value * kUnitTail != value / 255.0f) return false;
  }
  return true;
}());

// Bytes 0 to 255 in 32-bit lanes as byte / 255, as the kUnitBytes table has them.
[[gnu::always_inline]] inline F4 Unit(I4 bytes) {
  const F4 value = _mm_cvtepi32_ps(bytes);
  return _mm_add_ps(_mm_mul_ps(value, _mm_set1_ps(kUnitHead)), _mm_mul_ps(value, _mm_set1_ps(kUnitTail)));
}

// Byte `index` of each 32-bit lane.
[[gnu::always_inline]] inline I4 ByteOf(I4 words, int index) {
  return _mm_and_si128(_mm_srl_epi32(words, _mm_cvtsi32_si128(8 * index)), _mm_set1_epi32(0xFF));
}

// sampling::FloorToInt of each lane.
[[gnu::always_inline]] inline I4 FloorToInt(F4 value) {
  const F4 clamped = _mm_min_ps(_mm_max_ps(value, _mm_set1_ps(-1e8f)), _mm_set1_ps(1e8f));
  const I4 truncated = _mm_cvttps_epi32(clamped);
  const I4 below = _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(truncated), clamped));
  const I4 floor = _mm_add_epi32(truncated, below);  // a true compare is -1
  return _mm_and_si128(floor, _mm_castps_si128(_mm_cmpord_ps(value, value)));
}

[[gnu::always_inline]] inline I4 Clamp(I4 v, int low, int high) {
  const I4 lo = _mm_set1_epi32(low), hi = _mm_set1_epi32(high);
  const I4 under = _mm_cmplt_epi32(v, lo);
  v = _mm_or_si128(_mm_and_si128(under, lo), _mm_andnot_si128(under, v));
  const I4 over = _mm_cmpgt_epi32(v, hi);
  return _mm_or_si128(_mm_and_si128(over, hi), _mm_andnot_si128(over, v));
}

[[gnu::always_inline]] inline F4 Select(F4 mask, F4 yes, F4 no) {
  return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
}

// CompareValues of each lane against a reference: all bits set where it passes.
[[gnu::always_inline]] inline F4 Compare(UINT function, F4 value, F4 reference) {
  switch (function) {
    case 1: return _mm_setzero_ps();
    case 2: return _mm_cmplt_ps(value, reference);
    case 3: return _mm_cmpeq_ps(value, reference);
    case 4: return _mm_cmple_ps(value, reference);
    case 5: return _mm_cmpgt_ps(value, reference);
    case 6: return _mm_cmpneq_ps(value, reference);
    case 7: return _mm_cmpge_ps(value, reference);
    default: return _mm_castsi128_ps(_mm_set1_epi32(-1));
  }
}

}  // namespace platform::lanes
