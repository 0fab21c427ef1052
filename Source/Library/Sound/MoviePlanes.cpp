#include "Sound/MoviePlanes.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "Graphics/Graphs.h"
#include "Handle.h"
#include "Image/BaseImage.h"

int MakePlaneGraph(int channels, int width, int height, int* graph, void* asyncContext) {
  if (*graph != -1) return 0;
  CreateGraphSettings settings{};
  Graphics_Image_FillCreateGraphSettings(&settings);
  Graphics_Image_InitCreateGraphSettings(&settings, 32, 0, 0);
  settings.channelCount = channels;
  settings.channelBits = 8;
  const int made = Graphics_Image_MakeEmptyGraphWithParam(&settings, width, height, 0, 0, 0, 0,
                                                          asyncContext != nullptr ? 1 : 0);
  if (made == -1) return -1;
  *graph = made;
  SetHandleDeleteWatch(made, graph);
  return 0;
}

void TransferPlane(int graph, int channels, int width, int height, int pitch, uint8_t* pixels) {
  BASEIMAGE plane{};
  MakeColorFormat(&plane.format, 8 * channels, 0, 0, 0, 0, channels, 8);
  plane.width = width;
  plane.height = height;
  plane.pitch = pitch;
  plane.pixels = pixels;
  const platform::RECT whole{0, 0, width, height};
  Graphics_Image_TransferBaseImageToGraph(&whole, 0, 0, graph, &plane, nullptr, 0, 0, 0, 0);
}

void InterleaveColourRow(const uint8_t* u, const uint8_t* v, int count, uint8_t* out) {
  int x = 0;
#if defined(__SSE2__)
  for (; x + 16 <= count; x += 16) {
    const __m128i us = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + x));
    const __m128i vs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x), _mm_unpacklo_epi8(us, vs));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x + 16), _mm_unpackhi_epi8(us, vs));
  }
#endif
  for (; x < count; ++x) {
    out[2 * x] = u[x];
    out[2 * x + 1] = v[x];
  }
}

void ConvertMoviePlanesToRgbPlain(const MoviePlaneSet& planes, BASEIMAGE* image) {
  const int width = planes.yWidth < image->width ? planes.yWidth : image->width;
  const int height = planes.yHeight < image->height ? planes.yHeight : image->height;
  auto* pixels = static_cast<uint8_t*>(image->pixels);
  // A picture without colour samples has nothing to convert.
  if (planes.uvWidth <= 0 || planes.uvHeight <= 0) return;
  auto store = [](uint8_t* out, int red, int green, int blue) {
    out[0] = static_cast<uint8_t>(blue);
    out[1] = static_cast<uint8_t>(green);
    out[2] = static_cast<uint8_t>(red);
    out[3] = 255;
  };
  if (planes.uvWidth * 2 == planes.yWidth && planes.uvHeight * 2 == planes.yHeight) {
    const YuvToRgbTableSet& t = YuvToRgbTables;
    const uint8_t* clamp = ClampTable.data() + ClampTableOffset;
    // One colour sample to the pixels of a 2 x 2 block, the last row and
    // column of an odd-sized picture taking what is left of theirs.
    for (int y = 0; y < height; y += 2) {
      const uint8_t* uv = planes.uvPlane + size_t(y / 2) * planes.uvPitch;
      const int rows = y + 1 < height ? 2 : 1;
      for (int dy = 0; dy < rows; ++dy) {
        const uint8_t* luma = planes.yPlane + size_t(y + dy) * planes.yPitch;
        uint8_t* out = pixels + size_t(y + dy) * image->pitch;
        for (int x = 0; x < width; x += 2) {
          const int u = uv[x];
          const int v = uv[x + 1];
          const int red = t.vToRed[v];
          const int green = t.uToGreen[u] + t.vToGreen[v];
          const int blue = t.uToBlue[u];
          const int l0 = t.luma[luma[x]];
          store(out + 4 * x, clamp[(l0 + red) >> 14], clamp[(l0 + green) >> 14], clamp[(l0 + blue) >> 14]);
          if (x + 1 == width) break;
          const int l1 = t.luma[luma[x + 1]];
          store(out + 4 * x + 4, clamp[(l1 + red) >> 14], clamp[(l1 + green) >> 14], clamp[(l1 + blue) >> 14]);
        }
      }
    }
    return;
  }
  auto clampFloat = [](double value) {
    const int whole = static_cast<int>(value);
    return whole < 0 ? 0 : whole > 255 ? 255 : whole;
  };
  for (int y = 0; y < height; ++y) {
    const int uvRow = y / 2 < planes.uvHeight ? y / 2 : planes.uvHeight - 1;
    const uint8_t* uv = planes.uvPlane + size_t(uvRow) * planes.uvPitch;
    const uint8_t* luma = planes.yPlane + size_t(y) * planes.yPitch;
    uint8_t* out = pixels + size_t(y) * image->pitch;
    for (int x = 0; x < width; ++x) {
      const int uvColumn = x / 2 < planes.uvWidth ? x / 2 : planes.uvWidth - 1;
      const double u = uv[2 * uvColumn] - 128.0;
      const double v = uv[2 * uvColumn + 1] - 128.0;
      const double l = (luma[x] - 16) * 1.164;
      store(out + 4 * x, clampFloat(l + 1.596 * v), clampFloat(l - 0.391 * u - 0.813 * v),
            clampFloat(l + 2.018 * u));
    }
  }
}

namespace {

#if defined(__SSE2__)
// The tables are linear: each entry is its coefficient times the sample less
// its offset, so the same sums come from multiplying. Eight pixels of two rows
// that share their colour samples: the luminance term of each pixel plus the
// red, green and blue terms of its pair, shifted down 14 bits (rounding down,
// as >> does) and saturated to 0..255, which is what the clamp table holds
// for every sum these samples can make.
constexpr int16_t kLumaFactor = 19070;
constexpr int16_t kRedFromV = 26148;
constexpr int16_t kGreenFromU = -6406;
constexpr int16_t kGreenFromV = -13320;
// 33062 does not fit 16 bits: half of it, doubled after the product.
constexpr int16_t kHalfBlueFromU = 16531;

struct PairTerms {
  __m128i red, green, blue;  // four pairs, 32 bits each
};

// The terms of four colour pairs (U, V interleaved as stored).
inline PairTerms TermsOfPairs(const uint8_t* uv) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i samples = _mm_sub_epi16(
      _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(uv)), zero), _mm_set1_epi16(128));
  PairTerms terms;
  terms.red = _mm_madd_epi16(samples, _mm_set1_epi32(static_cast<int32_t>(uint32_t{uint16_t(kRedFromV)} << 16)));
  terms.green = _mm_madd_epi16(
      samples, _mm_set1_epi32(static_cast<int32_t>(uint32_t{uint16_t(kGreenFromV)} << 16 | uint16_t(kGreenFromU))));
  terms.blue = _mm_slli_epi32(_mm_madd_epi16(samples, _mm_set1_epi32(kHalfBlueFromU)), 1);
  return terms;
}

// One channel of eight pixels: the pair term of pixels 2k and 2k + 1 is term k.
inline __m128i Channel8(__m128i lumaLow, __m128i lumaHigh, __m128i term) {
  const __m128i low = _mm_srai_epi32(_mm_add_epi32(lumaLow, _mm_unpacklo_epi32(term, term)), 14);
  const __m128i high = _mm_srai_epi32(_mm_add_epi32(lumaHigh, _mm_unpackhi_epi32(term, term)), 14);
  return _mm_packus_epi16(_mm_packs_epi32(low, high), _mm_setzero_si128());
}

// Eight pixels of one row into out: bytes B, G, R, 255.
inline void StoreRow8(const uint8_t* luma, const PairTerms& terms, uint8_t* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i y = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(luma)), zero),
                                  _mm_set1_epi16(16));
  const __m128i factor = _mm_set1_epi32(kLumaFactor);
  const __m128i lumaLow = _mm_madd_epi16(_mm_unpacklo_epi16(y, zero), factor);
  const __m128i lumaHigh = _mm_madd_epi16(_mm_unpackhi_epi16(y, zero), factor);
  const __m128i blue = Channel8(lumaLow, lumaHigh, terms.blue);
  const __m128i green = Channel8(lumaLow, lumaHigh, terms.green);
  const __m128i red = Channel8(lumaLow, lumaHigh, terms.red);
  const __m128i blueGreen = _mm_unpacklo_epi8(blue, green);
  const __m128i redOpaque = _mm_unpacklo_epi8(red, _mm_set1_epi8(static_cast<char>(0xFF)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(blueGreen, redOpaque));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi16(blueGreen, redOpaque));
}

#if defined(__x86_64__)
// The same sums sixteen pixels at a time. The 256-bit unpacks work within
// each 128-bit half, so each half holds the same pixels as one step of the
// eight-pixel form, and the halves are put in order at the store.
struct PairTerms16 {
  __m256i red, green, blue;  // eight pairs, 32 bits each
};

__attribute__((target("avx2"))) inline PairTerms16 TermsOfPairs16(const uint8_t* uv) {
  const __m256i samples = _mm256_sub_epi16(
      _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(uv))), _mm256_set1_epi16(128));
  PairTerms16 terms;
  terms.red =
      _mm256_madd_epi16(samples, _mm256_set1_epi32(static_cast<int32_t>(uint32_t{uint16_t(kRedFromV)} << 16)));
  terms.green = _mm256_madd_epi16(samples, _mm256_set1_epi32(static_cast<int32_t>(
                                               uint32_t{uint16_t(kGreenFromV)} << 16 | uint16_t(kGreenFromU))));
  terms.blue = _mm256_slli_epi32(_mm256_madd_epi16(samples, _mm256_set1_epi32(kHalfBlueFromU)), 1);
  return terms;
}

__attribute__((target("avx2"))) inline __m256i Channel16(__m256i lumaLow, __m256i lumaHigh, __m256i term) {
  const __m256i low = _mm256_srai_epi32(_mm256_add_epi32(lumaLow, _mm256_unpacklo_epi32(term, term)), 14);
  const __m256i high = _mm256_srai_epi32(_mm256_add_epi32(lumaHigh, _mm256_unpackhi_epi32(term, term)), 14);
  return _mm256_packus_epi16(_mm256_packs_epi32(low, high), _mm256_setzero_si256());
}

__attribute__((target("avx2"))) inline void StoreRow16(const uint8_t* luma, const PairTerms16& terms,
                                                       uint8_t* out) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i y = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(luma))),
                                     _mm256_set1_epi16(16));
  const __m256i factor = _mm256_set1_epi32(kLumaFactor);
  const __m256i lumaLow = _mm256_madd_epi16(_mm256_unpacklo_epi16(y, zero), factor);
  const __m256i lumaHigh = _mm256_madd_epi16(_mm256_unpackhi_epi16(y, zero), factor);
  const __m256i blue = Channel16(lumaLow, lumaHigh, terms.blue);
  const __m256i green = Channel16(lumaLow, lumaHigh, terms.green);
  const __m256i red = Channel16(lumaLow, lumaHigh, terms.red);
  const __m256i blueGreen = _mm256_unpacklo_epi8(blue, green);
  const __m256i redOpaque = _mm256_unpacklo_epi8(red, _mm256_set1_epi8(static_cast<char>(0xFF)));
  const __m256i first = _mm256_unpacklo_epi16(blueGreen, redOpaque);   // pixels 0-3 and 8-11
  const __m256i second = _mm256_unpackhi_epi16(blueGreen, redOpaque);  // pixels 4-7 and 12-15
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(first, second, 0x20));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm256_permute2x128_si256(first, second, 0x31));
}

// Columns [0, width & ~15) of one or two rows sharing their colour samples.
__attribute__((target("avx2"))) void ConvertRowPairAvx2(const uint8_t* uv, const uint8_t* luma0,
                                                        const uint8_t* luma1, uint8_t* out0, uint8_t* out1,
                                                        int width) {
  for (int x = 0; x + 16 <= width; x += 16) {
    const PairTerms16 terms = TermsOfPairs16(uv + x);
    StoreRow16(luma0 + x, terms, out0 + 4 * x);
    if (luma1 != nullptr) StoreRow16(luma1 + x, terms, out1 + 4 * x);
  }
}

bool HasAvx2() {
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported;
}
#endif
#endif

}  // namespace

void ConvertMoviePlanesToRgb(const MoviePlaneSet& planes, BASEIMAGE* image) {
#if defined(__SSE2__)
  const bool halfColour = planes.uvWidth * 2 == planes.yWidth && planes.uvHeight * 2 == planes.yHeight;
  const int width = planes.yWidth < image->width ? planes.yWidth : image->width;
  const int height = planes.yHeight < image->height ? planes.yHeight : image->height;
  if (halfColour && planes.uvWidth > 0 && planes.uvHeight > 0 && width >= 8) {
    auto* pixels = static_cast<uint8_t*>(image->pixels);
    // Whole groups of eight pixels here; the columns after them the plain way.
    const int blockWidth = width & ~7;
    for (int y = 0; y < height; y += 2) {
      const uint8_t* uv = planes.uvPlane + size_t(y / 2) * planes.uvPitch;
      const uint8_t* luma0 = planes.yPlane + size_t(y) * planes.yPitch;
      uint8_t* out0 = pixels + size_t(y) * image->pitch;
      const bool second = y + 1 < height;
      const uint8_t* luma1 = luma0 + planes.yPitch;
      uint8_t* out1 = out0 + image->pitch;
      int x = 0;
#if defined(__x86_64__)
      if (HasAvx2()) {
        ConvertRowPairAvx2(uv, luma0, second ? luma1 : nullptr, out0, out1, blockWidth);
        x = blockWidth & ~15;
      }
#endif
      for (; x < blockWidth; x += 8) {
        const PairTerms terms = TermsOfPairs(uv + x);
        StoreRow8(luma0 + x, terms, out0 + 4 * x);
        if (second) StoreRow8(luma1 + x, terms, out1 + 4 * x);
      }
    }
    if (blockWidth == width) return;
    // The last columns: the same conversion on a view that starts at them.
    MoviePlaneSet rest = planes;
    rest.yPlane += blockWidth;
    rest.yWidth -= blockWidth;
    rest.uvPlane += blockWidth;
    rest.uvWidth -= blockWidth / 2;
    BASEIMAGE restImage = *image;
    restImage.pixels = pixels + 4 * blockWidth;
    restImage.width = width - blockWidth;
    restImage.height = height;
    ConvertMoviePlanesToRgbPlain(rest, &restImage);
    return;
  }
#endif
  ConvertMoviePlanesToRgbPlain(planes, image);
}
