// The row loops of rotated drawing: one per destination kind, source form,
// blend mode and variant, instantiated over several files to keep each
// compile short. Only the rotated drawing's own files include this.
#pragma once

#include <cstddef>
#include <cstdint>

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
// from column first (count 0 for none), the first at (u, v). The others fail
// the in-source test one by one, so they are skipped in one go.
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
template <typename Kernel>
void RotatedRows(const RotateDraw& draw) {
  // Local copies, so that the compiler sees that the pixels written change
  // none of it.
  const BlendContext context = draw.context;
  const TexelSource source = draw.source;
  for (int64_t row = 0; row < draw.rows; ++row) {
    const RotateRun run = RotatedRowRun(draw, row);
    if (run.count <= 0) continue;
    uint8_t* dest = draw.dest + row * draw.destPitch + run.first * Kernel::kDestBytes;
    DrawTexelRun<Kernel>(context, source, dest, run.u, run.v, draw.du, draw.dv, run.count);
  }
}

template <int Kind, SourceForm Form>
void DrawRotatedRows(const RotateDraw& draw, int mode, bool blend, bool white, bool transparent) {
  WithTexelKernelOf<Kind, Form>(mode, blend, white, transparent,
                                [&](auto kernel) { RotatedRows<decltype(kernel)>(draw); });
}

}  // namespace softrender
