// The span loops of software triangles: one per destination kind, source
// form, blend mode and variant, instantiated over several files to keep each
// compile short. Only the triangle's own files include this.
#pragma once

#include <cstddef>
#include <cstdint>

#include "SoftRender/PixelBlend.h"
#include "SoftRender/TexelKernel.h"
#include "SoftRender/TriangleWalk.h"
#include "platform/GdiTypes.h"

namespace softrender {

// What every row of one call reads.
struct TriangleDraw {
  const TriangleSetup* setup;
  platform::RECT area;  // the draw area within the destination
  BlendContext context;
  uint8_t* destPixels;
  ptrdiff_t destPitch;
  TexelSource source;  // textured triangles
  uint32_t colour;     // flat triangles: the colour after the draw bright
};

// mode: one that TexelBlendMode returns.
template <int Kind, SourceForm Form>
void DrawTexturedTriangle(const TriangleDraw& draw, int mode, bool blend, bool white,
                          bool transparent);

// mode: one that EffectiveBlendMode returns.
template <int Kind>
void DrawFlatTriangle(const TriangleDraw& draw, int mode);

// Each is instantiated in a file of its own.
extern template void DrawTexturedTriangle<MEMIMG_KIND_16BIT, SourceForm::Palette>(
    const TriangleDraw&, int, bool, bool, bool);
extern template void DrawTexturedTriangle<MEMIMG_KIND_16BIT, SourceForm::Plain>(
    const TriangleDraw&, int, bool, bool, bool);
extern template void DrawTexturedTriangle<MEMIMG_KIND_16BIT, SourceForm::Alpha>(
    const TriangleDraw&, int, bool, bool, bool);
extern template void DrawTexturedTriangle<MEMIMG_KIND_32BIT, SourceForm::Palette>(
    const TriangleDraw&, int, bool, bool, bool);
extern template void DrawTexturedTriangle<MEMIMG_KIND_32BIT, SourceForm::Plain>(
    const TriangleDraw&, int, bool, bool, bool);
extern template void DrawTexturedTriangle<MEMIMG_KIND_32BIT, SourceForm::Alpha>(
    const TriangleDraw&, int, bool, bool, bool);
extern template void DrawFlatTriangle<MEMIMG_KIND_16BIT>(const TriangleDraw&, int);
extern template void DrawFlatTriangle<MEMIMG_KIND_32BIT>(const TriangleDraw&, int);

}  // namespace softrender
