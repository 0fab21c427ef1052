// The alpha rows in SSE2, the x86-64 baseline, and in AVX2 where the
// processor has it: four or eight pixels in two registers of 16-bit lanes.
// Mode 0 fits 16 bits as it stands; mode 1's 16.16 product is put together
// from the high and low halves of two 16-bit products.
#include "SoftRender/AlphaRow.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "SoftRender/PixelBlend.h"

namespace softrender {
namespace {

template <AlphaRowClasses Classes>
PixelClass ClassAt(const uint8_t* source, const uint8_t* classes, ptrdiff_t x) {
  if constexpr (Classes == AlphaRowClasses::Given) {
    return classes[x] == kAlphaRowSkip     ? PixelClass::Skip
           : classes[x] == kAlphaRowOpaque ? PixelClass::Opaque
                                           : PixelClass::Blended;
  } else if constexpr (Classes == AlphaRowClasses::ByAlpha) {
    const uint8_t alpha = source[4 * x + 3];
    return alpha == 0 ? PixelClass::Skip : alpha == 255 ? PixelClass::Opaque : PixelClass::Blended;
  } else {
    return PixelClass::Blended;
  }
}

// Pixels by the rule itself, one at a time: a row's last few pixels, and rows
// whose destination starts just after their source, where each pixel must see
// what the one before it wrote.
template <int Mode, AlphaRowClasses Classes, bool White>
void DrawPixelsByRule(const BlendContext& context, const uint8_t* source, uint8_t* dest, ptrdiff_t from, ptrdiff_t to,
                      const uint8_t* classes) {
  for (ptrdiff_t x = from; x < to; ++x) {
    const PixelClass cls = ClassAt<Classes>(source, classes, x);
    if (cls == PixelClass::Skip) continue;
    const uint32_t raw = Load32(source + 4 * x);
    Store32(dest + 4 * x, BlendPixel32<SourceForm::Alpha, Mode, false, White>(context, raw, raw >> 24, cls, 0,
                                                                             Load32(dest + 4 * x)));
  }
}


#if defined(__x86_64__)

namespace sse2 {

using V = __m128i;
constexpr ptrdiff_t kPixels = 4;
constexpr uint64_t kOpaqueClassWord = 0x01010101u;

inline V Zero() { return _mm_setzero_si128(); }
inline V Set16(int value) { return _mm_set1_epi16(static_cast<short>(value)); }
inline V Set32(uint32_t value) { return _mm_set1_epi32(static_cast<int>(value)); }
inline V Set64(uint64_t value) { return _mm_set1_epi64x(static_cast<long long>(value)); }
inline V Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(uint8_t* p, V value) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), value); }
inline V And(V a, V b) { return _mm_and_si128(a, b); }
inline V Select(V mask, V yes, V no) { return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no)); }
inline bool AllSet(V mask) { return _mm_movemask_epi8(mask) == 0xFFFF; }
inline V Add16(V a, V b) { return _mm_add_epi16(a, b); }
inline V Sub16(V a, V b) { return _mm_sub_epi16(a, b); }
inline V Mul16Low(V a, V b) { return _mm_mullo_epi16(a, b); }
inline V Mul16High(V a, V b) { return _mm_mulhi_epu16(a, b); }
inline V Mul16HighSigned(V a, V b) { return _mm_mulhi_epi16(a, b); }
inline V SignMask16(V a) { return _mm_srai_epi16(a, 15); }
inline V Equal32(V a, V b) { return _mm_cmpeq_epi32(a, b); }
inline V Shift16Right8(V a) { return _mm_srli_epi16(a, 8); }
inline V UnpackLow8(V a, V b) { return _mm_unpacklo_epi8(a, b); }
inline V UnpackHigh8(V a, V b) { return _mm_unpackhi_epi8(a, b); }
inline V UnpackLow32(V a, V b) { return _mm_unpacklo_epi32(a, b); }
inline V UnpackHigh32(V a, V b) { return _mm_unpackhi_epi32(a, b); }
inline V PackUnsigned16(V a, V b) { return _mm_packus_epi16(a, b); }
// The three colour lanes of each pixel in 16-bit lanes, the fourth cleared.
inline V ColourLanes(V a) { return _mm_and_si128(a, _mm_set1_epi64x(0x0000FFFFFFFFFFFF)); }
// Pixels in 16-bit lanes -> each pixel's alpha in its three colour lanes.
inline V AlphaFactors(V unpacked) {
  return ColourLanes(_mm_shufflehi_epi16(_mm_shufflelo_epi16(unpacked, 0xFF), 0xFF));
}
inline V AlphaFactorsLow(V, V unpackedLow) { return AlphaFactors(unpackedLow); }
inline V AlphaFactorsHigh(V, V unpackedHigh) { return AlphaFactors(unpackedHigh); }
// The class bytes of a step, as one word and one per 32-bit lane.
inline uint64_t ClassWord(const uint8_t* p) {
  uint32_t word;
  std::memcpy(&word, p, sizeof(word));
  return word;
}
inline V ClassLanes(const uint8_t* p) {
  const V bytes = _mm_cvtsi32_si128(static_cast<int>(ClassWord(p)));
  return _mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, Zero()), Zero());
}
// Four factor bytes, each into its pixel's three colour lanes (pixels 0, 1
// low; 2, 3 high).
inline void FadeFactors(const uint8_t* p, V& low, V& high) {
  const V bytes = _mm_cvtsi32_si128(static_cast<int>(ClassWord(p)));
  const V pairs = _mm_unpacklo_epi8(bytes, bytes);
  const V quads = _mm_unpacklo_epi16(pairs, pairs);
  low = ColourLanes(_mm_unpacklo_epi8(quads, Zero()));
  high = ColourLanes(_mm_unpackhi_epi8(quads, Zero()));
}

#include "SoftRender/AlphaRowSteps.inc"

}  // namespace sse2

// Clang takes no target pragma: it gives the attribute to each function.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace avx2 {

using V = __m256i;
constexpr ptrdiff_t kPixels = 8;
constexpr uint64_t kOpaqueClassWord = 0x0101010101010101u;

inline V Zero() { return _mm256_setzero_si256(); }
inline V Set16(int value) { return _mm256_set1_epi16(static_cast<short>(value)); }
inline V Set32(uint32_t value) { return _mm256_set1_epi32(static_cast<int>(value)); }
inline V Set64(uint64_t value) { return _mm256_set1_epi64x(static_cast<long long>(value)); }
inline V Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void Store(uint8_t* p, V value) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), value); }
inline V And(V a, V b) { return _mm256_and_si256(a, b); }
inline V Select(V mask, V yes, V no) { return _mm256_blendv_epi8(no, yes, mask); }
inline bool AllSet(V mask) { return _mm256_movemask_epi8(mask) == -1; }
inline V Add16(V a, V b) { return _mm256_add_epi16(a, b); }
inline V Sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
inline V Mul16Low(V a, V b) { return _mm256_mullo_epi16(a, b); }
inline V Mul16High(V a, V b) { return _mm256_mulhi_epu16(a, b); }
inline V Mul16HighSigned(V a, V b) { return _mm256_mulhi_epi16(a, b); }
inline V SignMask16(V a) { return _mm256_srai_epi16(a, 15); }
inline V Equal32(V a, V b) { return _mm256_cmpeq_epi32(a, b); }
inline V Shift16Right8(V a) { return _mm256_srli_epi16(a, 8); }
// The unpacks and the pack work within each 128-bit half, so a pack undoes
// the unpacks' order.
inline V UnpackLow8(V a, V b) { return _mm256_unpacklo_epi8(a, b); }
inline V UnpackHigh8(V a, V b) { return _mm256_unpackhi_epi8(a, b); }
inline V UnpackLow32(V a, V b) { return _mm256_unpacklo_epi32(a, b); }
inline V UnpackHigh32(V a, V b) { return _mm256_unpackhi_epi32(a, b); }
inline V PackUnsigned16(V a, V b) { return _mm256_packus_epi16(a, b); }
inline V ColourLanes(V a) { return _mm256_and_si256(a, _mm256_set1_epi64x(0x0000FFFFFFFFFFFF)); }
// Each pixel's alpha byte into its three colour lanes, straight from the
// packed pixels (the unpacks' order: pixels 0, 1 and 4, 5 low; 2, 3 and 6, 7 high).
inline V AlphaFactorsLow(V pixels, V) {
  return _mm256_shuffle_epi8(pixels, _mm256_setr_epi8(3, -1, 3, -1, 3, -1, -1, -1, 7, -1, 7, -1, 7, -1, -1, -1, 3, -1,
                                                      3, -1, 3, -1, -1, -1, 7, -1, 7, -1, 7, -1, -1, -1));
}
inline V AlphaFactorsHigh(V pixels, V) {
  return _mm256_shuffle_epi8(pixels, _mm256_setr_epi8(11, -1, 11, -1, 11, -1, -1, -1, 15, -1, 15, -1, 15, -1, -1, -1,
                                                      11, -1, 11, -1, 11, -1, -1, -1, 15, -1, 15, -1, 15, -1, -1, -1));
}
inline uint64_t ClassWord(const uint8_t* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof(word));
  return word;
}
inline V ClassLanes(const uint8_t* p) {
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}
// Eight factor bytes, each into its pixel's three colour lanes, in the
// unpacks' order.
inline void FadeFactors(const uint8_t* p, V& low, V& high) {
  const V bytes = _mm256_broadcastq_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
  low = _mm256_shuffle_epi8(bytes, _mm256_setr_epi8(0, -1, 0, -1, 0, -1, -1, -1, 1, -1, 1, -1, 1, -1, -1, -1, 4, -1, 4,
                                                    -1, 4, -1, -1, -1, 5, -1, 5, -1, 5, -1, -1, -1));
  high = _mm256_shuffle_epi8(bytes, _mm256_setr_epi8(2, -1, 2, -1, 2, -1, -1, -1, 3, -1, 3, -1, 3, -1, -1, -1, 6, -1, 6,
                                                     -1, 6, -1, -1, -1, 7, -1, 7, -1, 7, -1, -1, -1));
}

#include "SoftRender/AlphaRowSteps.inc"

}  // namespace avx2

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

bool UseAvx2() {
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported;
}

#endif

template <int Mode, AlphaRowClasses Classes, bool White>
void DrawRow(const uint8_t* source, uint8_t* dest, ptrdiff_t width, int param, uint32_t bright,
             const uint8_t* classes, AlphaRowSteps steps) {
  BlendContext context{};
  context.param = param;
  uint64_t levelLanes = 0;
  for (int c = 0; c < 3; ++c) {
    context.brightLevel[c] = (bright >> (8 * c)) & 0xFF;
    levelLanes |= uint64_t{context.brightLevel[c]} << (16 * c);
  }
  ptrdiff_t done = 0;
#if defined(__x86_64__)
  // A destination a few bytes after its source must see, pixel by pixel, what
  // the pixels before wrote; a step reads all its source pixels first.
  const auto gap = reinterpret_cast<uintptr_t>(dest) - reinterpret_cast<uintptr_t>(source);
  if (steps == AlphaRowSteps::Widest && UseAvx2() && (gap == 0 || gap >= 4 * avx2::kPixels)) {
    done = avx2::DrawSteps<Mode, Classes, White>(source, dest, width, param, levelLanes, classes);
  }
  if (steps != AlphaRowSteps::None && (gap == 0 || gap >= 4 * sse2::kPixels)) {
    const ptrdiff_t offset = 4 * done;
    done += sse2::DrawSteps<Mode, Classes, White>(source + offset, dest + offset, width - done, param, levelLanes,
                                                  Classes == AlphaRowClasses::Given ? classes + done : classes);
  }
#else
  (void)steps;
  (void)levelLanes;
#endif
  DrawPixelsByRule<Mode, Classes, White>(context, source, dest, done, width, classes);
}

}  // namespace

template <int Mode, AlphaRowClasses Classes>
void DrawAlphaRow32(const uint8_t* source, uint8_t* dest, ptrdiff_t width, int param, uint32_t bright,
                    const uint8_t* classes, AlphaRowSteps steps) {
  if (IsMemImgBrightWhite(bright)) {
    DrawRow<Mode, Classes, true>(source, dest, width, param, bright, classes, steps);
  } else {
    DrawRow<Mode, Classes, false>(source, dest, width, param, bright, classes, steps);
  }
}

template <bool Keyed>
void DrawFadeRow32(const uint8_t* source, uint8_t* dest, ptrdiff_t width, const uint8_t* fades, uint32_t key,
                   AlphaRowSteps steps) {
  ptrdiff_t done = 0;
#if defined(__x86_64__)
  const auto gap = reinterpret_cast<uintptr_t>(dest) - reinterpret_cast<uintptr_t>(source);
  if (steps == AlphaRowSteps::Widest && UseAvx2() && (gap == 0 || gap >= 4 * avx2::kPixels)) {
    done = avx2::FadeSteps<Keyed>(source, dest, width, fades, key);
  }
  if (steps != AlphaRowSteps::None && (gap == 0 || gap >= 4 * sse2::kPixels)) {
    const ptrdiff_t offset = 4 * done;
    done += sse2::FadeSteps<Keyed>(source + offset, dest + offset, width - done, fades + done, key);
  }
#else
  (void)steps;
#endif
  BlendContext context{};
  for (ptrdiff_t x = done; x < width; ++x) {
    const uint32_t raw = Load32(source + 4 * x);
    const PixelClass cls = Keyed && raw == key ? PixelClass::Skip : PixelClass::Opaque;
    Store32(dest + 4 * x, BlendPixel32<SourceForm::Plain, BLEND_NONE, true, true>(context, raw, 255, cls, fades[x],
                                                                                  Load32(dest + 4 * x)));
  }
}

const uint8_t* ClassifyAlphaRuns(const uint8_t* runs, int width, uint8_t* classes) {
  // Runs are mostly short: each writes sixteen bytes, and more only when it is
  // longer, into the room past the row. A run that passes the row's end is cut
  // there by the next run's start or by the fill below.
  static constexpr uint64_t kPatterns[4] = {0, 0x0101010101010101u, 0x0202020202020202u, 0};
  int x = 0;
  uint32_t control = *runs++;
  while (control <= 0xBF && x < width) {
    const uint64_t pattern = kPatterns[control >> 6];
    const int count = static_cast<int>(control & 0x3F) + 1;
    std::memcpy(classes + x, &pattern, sizeof(pattern));
    std::memcpy(classes + x + 8, &pattern, sizeof(pattern));
    for (int i = 16; i < count; i += 8) std::memcpy(classes + x + i, &pattern, sizeof(pattern));
    x += count;
    control = *runs++;
  }
  // Runs past the row's end draw nothing; pixels no run reaches are skipped.
  while (control <= 0xBF) control = *runs++;
  if (x < width) std::memset(classes + x, kAlphaRowSkip, static_cast<size_t>(width - x));
  return runs;
}

template void DrawAlphaRow32<0, AlphaRowClasses::ByAlpha>(const uint8_t*, uint8_t*, ptrdiff_t, int, uint32_t,
                                                            const uint8_t*, AlphaRowSteps);
template void DrawAlphaRow32<0, AlphaRowClasses::Blended>(const uint8_t*, uint8_t*, ptrdiff_t, int, uint32_t,
                                                            const uint8_t*, AlphaRowSteps);
template void DrawAlphaRow32<0, AlphaRowClasses::Given>(const uint8_t*, uint8_t*, ptrdiff_t, int, uint32_t,
                                                            const uint8_t*, AlphaRowSteps);
template void DrawAlphaRow32<1, AlphaRowClasses::ByAlpha>(const uint8_t*, uint8_t*, ptrdiff_t, int, uint32_t,
                                                            const uint8_t*, AlphaRowSteps);
template void DrawAlphaRow32<1, AlphaRowClasses::Blended>(const uint8_t*, uint8_t*, ptrdiff_t, int, uint32_t,
                                                            const uint8_t*, AlphaRowSteps);
template void DrawAlphaRow32<1, AlphaRowClasses::Given>(const uint8_t*, uint8_t*, ptrdiff_t, int, uint32_t,
                                                            const uint8_t*, AlphaRowSteps);

template void DrawFadeRow32<false>(const uint8_t*, uint8_t*, ptrdiff_t, const uint8_t*, uint32_t, AlphaRowSteps);
template void DrawFadeRow32<true>(const uint8_t*, uint8_t*, ptrdiff_t, const uint8_t*, uint32_t, AlphaRowSteps);

}  // namespace softrender
