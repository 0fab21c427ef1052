// One row of a software blit: source pixels laid out in destination order,
// each combined with the destination pixel under it. The plain draw runs it
// on the source's own rows, the stretched draw on rows it gathered.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "SoftRender/AlphaRow.h"
#include "SoftRender/PixelBlend.h"

namespace softrender {

// Whether the row copies an alpha source unchanged: the unscaled draw does
// so in mode 0 without blend image, with a white bright and without the
// transparent flag.
template <SourceForm Form, int Mode, bool Blend, bool White, bool Transparent, bool Unscaled>
constexpr bool kRawAlphaCopy =
    Unscaled&& Form == SourceForm::Alpha&& Mode == BLEND_NONE && !Blend && White && !Transparent;

// Whether the row is one of those AlphaRow.h runs several pixels at a time:
// an alpha source in mode 0 or 1 onto 32 bits, no blend image.
template <int Kind, SourceForm Form, int Mode, bool Blend, bool White, bool Transparent,
          bool Unscaled>
constexpr bool kVectorAlphaRow = Kind == MEMIMG_KIND_32BIT && Form == SourceForm::Alpha && !Blend &&
                                 (Mode == BLEND_NONE || Mode == BLEND_ALPHA) &&
                                 !kRawAlphaCopy<Form, Mode, Blend, White, Transparent, Unscaled>;

// Whether the row is a faded row of AlphaRow.h: a 32-bit source in the
// destination's layout, mode 0 with a blend image and a white bright.
template <int Kind, SourceForm Form, int Mode, bool Blend, bool White>
constexpr bool kVectorFadeRow =
    Kind == MEMIMG_KIND_32BIT && Form == SourceForm::Plain && Mode == BLEND_NONE && Blend && White;

// The draw bright a context was made from (blue in the lowest byte).
inline uint32_t BrightOf(const BlendContext& context) {
  return context.brightLevel[0] | context.brightLevel[1] << 8 | context.brightLevel[2] << 16;
}

// The context is copied and the index is 64 bits wide so that the compiler
// sees that the pixels written change neither, and can run the row as
// vector code. blend holds the blend-image bytes under the source pixels.
template <int Kind, SourceForm Form, int Mode, bool Blend, bool White, bool Transparent,
          bool Unscaled>
inline void BlendRowBody(const BlendContext& shared, const uint8_t* source, const uint8_t* blend,
                         uint8_t* dest, ptrdiff_t width) {
  constexpr int kSourceBytes = SourceBytes<Kind, Form>();
  constexpr int kDestBytes = DestBytes<Kind>();
  const BlendContext context = shared;
  const uint8_t* fade = MemImgFadeTable;
  for (ptrdiff_t x = 0; x < width; ++x) {
    const SourcePixel pixel =
        ReadSource<Kind, Form, Transparent>(context, source + x * kSourceBytes);
    uint8_t* target = dest + x * kDestBytes;
    if constexpr (kRawAlphaCopy<Form, Mode, Blend, White, Transparent, Unscaled>) {
      StoreDest<Kind>(target, pixel.raw);
    } else {
      StoreDest<Kind>(target,
                      BlendPixel<Kind, Form, Mode, Blend, White>(
                          context, pixel, Blend ? fade[blend[x]] : 0, LoadDest<Kind>(target)));
    }
  }
}

// The 32-bit rows run as vector code; on x86 they are built a second time
// for processors with AVX2, which is checked once.
#if defined(__x86_64__) || defined(__i386__)
inline bool RowsUseAvx2() {
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported;
}

template <SourceForm Form, int Mode, bool Blend, bool White, bool Transparent, bool Unscaled>
__attribute__((target("avx2"))) void BlendRow32Avx2(const BlendContext& context,
                                                    const uint8_t* source, const uint8_t* blend,
                                                    uint8_t* dest, ptrdiff_t width) {
  BlendRowBody<MEMIMG_KIND_32BIT, Form, Mode, Blend, White, Transparent, Unscaled>(
      context, source, blend, dest, width);
}
#else
inline bool RowsUseAvx2() { return false; }
#endif

template <int Kind, SourceForm Form, int Mode, bool Blend, bool White, bool Transparent,
          bool Unscaled>
inline void BlendRow(const BlendContext& context, const uint8_t* source, const uint8_t* blend,
                     uint8_t* dest, ptrdiff_t width) {
  if constexpr (kVectorAlphaRow<Kind, Form, Mode, Blend, White, Transparent, Unscaled>) {
    constexpr AlphaRowClasses kClasses = Transparent ? AlphaRowClasses::ByAlpha : AlphaRowClasses::Blended;
    DrawAlphaRow32<Mode, kClasses>(source, dest, width, context.param, White ? 0xFFFFFFu : BrightOf(context),
                                   nullptr);
    return;
  } else if constexpr (kVectorFadeRow<Kind, Form, Mode, Blend, White>) {
    // The blend image's bytes become fade factors a piece of the row at a
    // time, eight to a word (one store in place of eight).
    constexpr ptrdiff_t kPiece = 512;
    uint8_t fades[kPiece];
    const uint8_t* table = MemImgFadeTable;
    for (ptrdiff_t x = 0; x < width; x += kPiece) {
      const ptrdiff_t count = std::min(kPiece, width - x);
      const uint8_t* bytes = blend + x;
      ptrdiff_t i = 0;
      if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= count; i += 8) {
          uint64_t word = 0;
          for (int k = 0; k < 8; ++k) word |= uint64_t{table[bytes[i + k]]} << (8 * k);
          std::memcpy(fades + i, &word, sizeof(word));
        }
      }
      for (; i < count; ++i) fades[i] = table[bytes[i]];
      DrawFadeRow32<Transparent>(source + 4 * x, dest + 4 * x, count, fades, context.key);
    }
    return;
  }
#if defined(__x86_64__) || defined(__i386__)
  if constexpr (Kind == MEMIMG_KIND_32BIT) {
    if (RowsUseAvx2()) {
      BlendRow32Avx2<Form, Mode, Blend, White, Transparent, Unscaled>(context, source, blend, dest,
                                                                      width);
      return;
    }
  }
#endif
  BlendRowBody<Kind, Form, Mode, Blend, White, Transparent, Unscaled>(context, source, blend, dest,
                                                                      width);
}

}  // namespace softrender
