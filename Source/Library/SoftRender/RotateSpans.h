// The row loops of rotated drawing: one per destination kind, source form,
// blend mode and variant, instantiated over several files to keep each
// compile short. Only the rotated drawing's own files include this.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "SoftRender/BlitRow.h"
#include "SoftRender/PixelBlend.h"
#include "SoftRender/TexelKernel.h"

namespace softrender {

// What every row of one call reads. Texel coordinates are 14.18 in 64 bits;
// row r starts at (u + r * rowU, v + r * rowV) and each pixel steps (du, dv).
// Set-up keeps every coordinate the walk can reach within +-2^62.
struct RotateDraw {
  BlendContext context;
  TexelSource source;
  uint8_t* dest;  // the box's top-left pixel
  ptrdiff_t destPitch;
  int64_t width;  // pixels per row of the box
  int64_t rows;
  int64_t u;
  int64_t v;
  int64_t du;
  int64_t dv;
  int64_t rowU;
  int64_t rowV;
};

// The pixels of one row whose texel lies inside the source: count of them
// from column first (count 0 or less for none), the first at (u, v). The
// others would fail the in-source test one by one, so they are skipped in
// one go, and no texel outside the source is read.
struct RotateRun {
  int64_t first;
  int64_t count;
  int64_t u;
  int64_t v;
};
RotateRun RotatedRowRun(const RotateDraw& draw, int64_t row);

// mode: one that TexelBlendMode returns.
template <int Kind, SourceForm Form>
void DrawRotatedRows(const RotateDraw& draw, int mode, bool blend, bool white, bool transparent);

// Each is instantiated in a file of its own.
extern template void DrawRotatedRows<MEMIMG_KIND_16BIT, SourceForm::Palette>(const RotateDraw&, int,
                                                                             bool, bool, bool);
extern template void DrawRotatedRows<MEMIMG_KIND_16BIT, SourceForm::Plain>(const RotateDraw&, int,
                                                                           bool, bool, bool);
extern template void DrawRotatedRows<MEMIMG_KIND_16BIT, SourceForm::Alpha>(const RotateDraw&, int,
                                                                           bool, bool, bool);
extern template void DrawRotatedRows<MEMIMG_KIND_32BIT, SourceForm::Palette>(const RotateDraw&, int,
                                                                             bool, bool, bool);
extern template void DrawRotatedRows<MEMIMG_KIND_32BIT, SourceForm::Plain>(const RotateDraw&, int,
                                                                           bool, bool, bool);
extern template void DrawRotatedRows<MEMIMG_KIND_32BIT, SourceForm::Alpha>(const RotateDraw&, int,
                                                                           bool, bool, bool);

// Bodies, for the files that instantiate them.

// Runs are drawn in chunks of this many pixels: their texels (and blend-image
// bytes) are gathered in destination order, then blended as one row.
constexpr int kRotateChunk = 256;

// Blends a row of gathered texels by one texel kernel's rules. The context is
// copied and the index is 64 bits wide so that the compiler sees that the
// pixels written change neither, and can run the row as vector code.
template <int Kind, SourceForm Form, int Mode, bool Blend, bool White, bool Transparent>
inline void BlendTexelRowBody(const BlendContext& shared, const uint8_t* texels,
                              const uint8_t* blend, uint8_t* dest, ptrdiff_t width) {
  constexpr int kTexelBytes = SourceBytes<Kind, Form>();
  constexpr int kDestBytes = DestBytes<Kind>();
  const BlendContext context = shared;
  const uint8_t* fade = MemImgFadeTable;
  for (ptrdiff_t x = 0; x < width; ++x) {
    const SourcePixel pixel =
        FetchTexel<Kind, Form, Mode, Transparent>(context, texels + x * kTexelBytes);
    uint8_t* target = dest + x * kDestBytes;
    StoreDest<Kind>(target,
                    BlendPixel<Kind, Form, Mode, Blend, White>(
                        context, pixel, Blend ? fade[blend[x]] : 0, LoadDest<Kind>(target)));
  }
}

// The 32-bit rows are built a second time for processors with AVX2.
#if defined(__x86_64__) || defined(__i386__)
template <SourceForm Form, int Mode, bool Blend, bool White, bool Transparent>
__attribute__((target("avx2"))) void BlendTexelRow32Avx2(const BlendContext& context,
                                                         const uint8_t* texels,
                                                         const uint8_t* blend, uint8_t* dest,
                                                         ptrdiff_t width) {
  BlendTexelRowBody<MEMIMG_KIND_32BIT, Form, Mode, Blend, White, Transparent>(context, texels,
                                                                              blend, dest, width);
}
#endif

template <int Kind, SourceForm Form, int Mode, bool Blend, bool White, bool Transparent>
void BlendTexelRow(const BlendContext& context, const uint8_t* texels, const uint8_t* blend,
                   uint8_t* dest, ptrdiff_t width) {
#if defined(__x86_64__) || defined(__i386__)
  if constexpr (Kind == MEMIMG_KIND_32BIT) {
    if (RowsUseAvx2()) {
      BlendTexelRow32Avx2<Form, Mode, Blend, White, Transparent>(context, texels, blend, dest,
                                                                 width);
      return;
    }
  }
#endif
  BlendTexelRowBody<Kind, Form, Mode, Blend, White, Transparent>(context, texels, blend, dest,
                                                                 width);
}

template <int Kind, SourceForm Form, int Mode, bool Blend, bool White, bool Transparent>
void RotatedRows(const RotateDraw& draw) {
  constexpr int kTexelBytes = SourceBytes<Kind, Form>();
  constexpr int kDestBytes = DestBytes<Kind>();
  const TexelSource source = draw.source;
  const int64_t du = draw.du, dv = draw.dv;
  uint8_t texels[kRotateChunk * 4];
  uint8_t blend[kRotateChunk];
  for (int64_t row = 0; row < draw.rows; ++row) {
    const RotateRun run = RotatedRowRun(draw, row);
    if (run.count <= 0) continue;
    uint8_t* dest = draw.dest + row * draw.destPitch + run.first * kDestBytes;
    int64_t u = run.u, v = run.v;
    for (int64_t done = 0; done < run.count; done += kRotateChunk) {
      const int count = static_cast<int>(std::min<int64_t>(kRotateChunk, run.count - done));
      for (int i = 0; i < count; ++i, u += du, v += dv) {
        const ptrdiff_t column = static_cast<ptrdiff_t>(u >> kTexelShift);
        const ptrdiff_t line = static_cast<ptrdiff_t>(v >> kTexelShift);
        std::memcpy(texels + i * kTexelBytes,
                    source.pixels + line * source.pitch + column * kTexelBytes, kTexelBytes);
        if constexpr (Blend) blend[i] = source.blend[line * source.blendPitch + column];
      }
      BlendTexelRow<Kind, Form, Mode, Blend, White, Transparent>(draw.context, texels, blend,
                                                                 dest + done * kDestBytes, count);
    }
  }
}

// The row loop of one texel kernel's combination.
template <typename Kernel>
struct RotatedRowsOf;

template <int Kind, SourceForm Form, int Mode, bool Blend, bool White, bool Transparent>
struct RotatedRowsOf<TexelKernel<Kind, Form, Mode, Blend, White, Transparent>> {
  static void Run(const RotateDraw& draw) {
    RotatedRows<Kind, Form, Mode, Blend, White, Transparent>(draw);
  }
};

template <int Kind, SourceForm Form>
void DrawRotatedRows(const RotateDraw& draw, int mode, bool blend, bool white, bool transparent) {
  WithTexelKernelOf<Kind, Form>(mode, blend, white, transparent,
                                [&](auto kernel) { RotatedRowsOf<decltype(kernel)>::Run(draw); });
}

}  // namespace softrender
