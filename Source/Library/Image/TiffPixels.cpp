#include "Image/TiffPixels.h"

#include <cstddef>
#include <cstdint>

#include "Image/BaseImage.h"
#include "Image/PixelMath.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

inline uint32_t Bgra(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
  return alpha << 24 | red << 16 | green << 8 | blue;
}

// The same at 16 bits: min(c x 65535 / a, 65535), 0 where a is 0.
inline uint32_t Straight16(uint32_t colour, uint32_t alpha) {
  if (alpha == 0) return 0;
  const uint32_t value = colour * 65535u / alpha;
  return value > 65535u ? 65535u : value;
}

// ---- 8 bits, samples together ----

// R, G, B, A bytes become B, G, R, A.
void SwapRow(const uint8_t* in, uint32_t* out, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const uint32_t value = LoadU32(in + 4 * i);
    out[i] = (value & 0xFF00FF00u) | ((value >> 16) & 0xFFu) | ((value & 0xFFu) << 16);
  }
}

// R, G, B, A bytes of premultiplied colour become B, G, R, A with straight
// colour, as the library's filters take the alpha out.
inline uint32_t StraightPixel(const uint8_t* pixel) {
  const int alpha = pixel[3];
  return Bgra(UnpremultiplyChannel(pixel[0], alpha), UnpremultiplyChannel(pixel[1], alpha),
              UnpremultiplyChannel(pixel[2], alpha), alpha);
}

void UnpremultiplyRowScalar(const uint8_t* in, uint32_t* out, size_t count) {
  for (size_t i = 0; i < count; ++i) out[i] = StraightPixel(in + 4 * i);
}

#if defined(__x86_64__) || defined(__i386__)
// Eight pixels at a time: c x (255 / a) in floats, plus 1/512, truncated.
// The two roundings miss the quotient by at most 2^-23 of it, under 1/30,000
// for results up to 256: far less than the 1/255 by which a quotient that is
// no whole number stays below the next, so the 1/512 lifts an exact quotient
// over its own truncation without reaching the next one, and every value
// matches the table. Alpha 0 gives 0; quotients above 255 are cut to 255.
template <int Shift>
__attribute__((target("avx2"))) inline __m256i StraightLanes(__m256i pixels, __m256 scale) {
  const __m256i byte = _mm256_set1_epi32(0xFF);
  const __m256i colour = _mm256_and_si256(_mm256_srli_epi32(pixels, Shift), byte);
  const __m256 quotient =
      _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(colour), scale), _mm256_set1_ps(1.0f / 512.0f));
  return _mm256_min_epi32(_mm256_cvttps_epi32(quotient), byte);
}

__attribute__((target("avx2"))) size_t UnpremultiplyRowAvx2(const uint8_t* in, uint32_t* out, size_t count) {
  const __m256 full = _mm256_set1_ps(255.0f);
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * i));
    const __m256i alpha = _mm256_srli_epi32(pixels, 24);
    // Alpha 0 scales by 0 in place of infinity.
    const __m256i seen = _mm256_cmpgt_epi32(alpha, _mm256_setzero_si256());
    const __m256 scale =
        _mm256_and_ps(_mm256_div_ps(full, _mm256_cvtepi32_ps(alpha)), _mm256_castsi256_ps(seen));
    const __m256i red = StraightLanes<0>(pixels, scale);
    const __m256i green = StraightLanes<8>(pixels, scale);
    const __m256i blue = StraightLanes<16>(pixels, scale);
    const __m256i bgra = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(alpha, 24), _mm256_slli_epi32(red, 16)),
                                         _mm256_or_si256(_mm256_slli_epi32(green, 8), blue));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), bgra);
  }
  return i;
}

#endif

// `in` may be `out` itself: each pixel is read before it is written.
void UnpremultiplyRow(const uint8_t* in, uint32_t* out, size_t count) {
  size_t done = 0;
#if defined(__x86_64__) || defined(__i386__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) done = UnpremultiplyRowAvx2(in, out, count);
#endif
  UnpremultiplyRowScalar(in + 4 * done, out + done, count - done);
}

// libtiff hands a put routine w x h pixels: the source steps over `fromskew`
// pixels after each row, the raster over `toskew` (negative when it fills
// upwards).
template <bool Premultiplied>
void PutContig8(TIFFRGBAImage* reader, uint32_t* out, uint32_t, uint32_t, uint32_t width, uint32_t height,
                int32_t fromskew, int32_t toskew, unsigned char* in) {
  const size_t samples = reader->samplesperpixel;
  for (; height > 0; --height) {
    if (samples == 4) {
      if (Premultiplied) {
        UnpremultiplyRow(in, out, width);
      } else {
        SwapRow(in, out, width);
      }
    } else {
      // Samples past the fourth are passed over.
      for (uint32_t x = 0; x < width; ++x) {
        const uint8_t* pixel = in + samples * x;
        out[x] = Premultiplied ? StraightPixel(pixel) : Bgra(pixel[0], pixel[1], pixel[2], pixel[3]);
      }
    }
    in += samples * (width + static_cast<ptrdiff_t>(fromskew));
    out += width + static_cast<ptrdiff_t>(toskew);
  }
}

// ---- 16 bits, premultiplied ----

// Straight 16-bit samples cut to 8 bits by the reader's own table.
inline uint32_t Straight16To8(const TIFFRGBAImage* reader, uint32_t red, uint32_t green, uint32_t blue,
                              uint32_t alpha) {
  const uint8_t* to8 = reader->Bitdepth16To8;
  return Bgra(to8[Straight16(red, alpha)], to8[Straight16(green, alpha)], to8[Straight16(blue, alpha)], to8[alpha]);
}

void PutContig16(TIFFRGBAImage* reader, uint32_t* out, uint32_t, uint32_t, uint32_t width, uint32_t height,
                 int32_t fromskew, int32_t toskew, unsigned char* in) {
  const size_t step = size_t{reader->samplesperpixel} * 2;
  for (; height > 0; --height) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* pixel = in + step * x;
      out[x] = Straight16To8(reader, LoadU16(pixel), LoadU16(pixel + 2), LoadU16(pixel + 4), LoadU16(pixel + 6));
    }
    in += step * (width + static_cast<ptrdiff_t>(fromskew));
    out += width + static_cast<ptrdiff_t>(toskew);
  }
}

void PutSeparate16(TIFFRGBAImage* reader, uint32_t* out, uint32_t, uint32_t, uint32_t width, uint32_t height,
                   int32_t fromskew, int32_t toskew, unsigned char* red, unsigned char* green, unsigned char* blue,
                   unsigned char* alpha) {
  const ptrdiff_t rowBytes = 2 * (width + static_cast<ptrdiff_t>(fromskew));
  for (; height > 0; --height) {
    for (uint32_t x = 0; x < width; ++x) {
      out[x] = Straight16To8(reader, LoadU16(red + 2 * x), LoadU16(green + 2 * x), LoadU16(blue + 2 * x),
                             LoadU16(alpha + 2 * x));
    }
    red += rowBytes;
    green += rowBytes;
    blue += rowBytes;
    alpha += rowBytes;
    out += width + static_cast<ptrdiff_t>(toskew);
  }
}

}  // namespace

bool InstallTiffPixelWriters(TIFFRGBAImage* reader, bool premultiplied) {
  if (reader->photometric != PHOTOMETRIC_RGB || reader->samplesperpixel < 4 || reader->alpha == 0) return false;
  if (reader->bitspersample == 8 && reader->isContig != 0) {
    reader->put.contig = premultiplied ? PutContig8<true> : PutContig8<false>;
    return true;
  }
  // libtiff's own 16-bit routines, which build the table, are in place.
  if (reader->bitspersample == 16 && premultiplied && reader->Bitdepth16To8 != nullptr) {
    if (reader->isContig != 0) {
      reader->put.contig = PutContig16;
    } else {
      reader->put.separate = PutSeparate16;
    }
    return true;
  }
  return false;
}

void TiffRgbaToLibraryPixels(uint32_t* pixels, size_t count, bool premultiplied) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(pixels);
  if (premultiplied) {
    UnpremultiplyRow(bytes, pixels, count);
  } else {
    SwapRow(bytes, pixels, count);
  }
}
