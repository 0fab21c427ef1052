// Bodies of the triangle span loops, for the files that instantiate them.
#pragma once

#include "SoftRender/BlitDispatch.h"
#include "SoftRender/TriangleSpans.h"

namespace softrender {

// Local copies of what the loop reads, so that the compiler sees that the
// pixels written change none of it.
template <typename Kernel>
void TexturedSpan(const void* argument, int64_t row, int64_t column, int64_t count) {
  const TriangleDraw& draw = *static_cast<const TriangleDraw*>(argument);
  const TriangleSetup& setup = *draw.setup;
  const BlendContext context = draw.context;
  const TexelSource source = draw.source;
  const int64_t u = TriangleTexelAt(setup, setup.uRef, setup.dudx, setup.dudy, column, row);
  const int64_t v = TriangleTexelAt(setup, setup.vRef, setup.dvdx, setup.dvdy, column, row);
  uint8_t* dest = draw.destPixels + row * draw.destPitch + column * Kernel::kDestBytes;
  DrawTexelRun<Kernel>(context, source, dest, u, v, setup.dudx, setup.dvdx, count);
}

template <int Kind, SourceForm Form>
void DrawTexturedTriangle(const TriangleDraw& draw, int mode, bool blend, bool white,
                          bool transparent) {
  WithTexelKernelOf<Kind, Form>(mode, blend, white, transparent, [&](auto kernel) {
    WalkTriangle(*draw.setup, draw.area, &TexturedSpan<decltype(kernel)>, &draw);
  });
}

// A flat colour is a plain source pixel under a white draw bright (the
// colour carries the draw bright already).
template <int Kind, int Mode>
void FlatSpan(const void* argument, int64_t row, int64_t column, int64_t count) {
  const TriangleDraw& draw = *static_cast<const TriangleDraw*>(argument);
  const BlendContext context = draw.context;
  const SourcePixel colour{draw.colour, 255, PixelClass::Opaque};
  constexpr int kBytes = DestBytes<Kind>();
  uint8_t* dest = draw.destPixels + row * draw.destPitch + column * kBytes;
  for (int64_t i = 0; i < count; ++i, dest += kBytes) {
    StoreDest<Kind>(dest, BlendPixel<Kind, SourceForm::Plain, Mode, false, true>(
                              context, colour, 0, LoadDest<Kind>(dest)));
  }
}

template <int Kind>
void DrawFlatTriangle(const TriangleDraw& draw, int mode) {
  WithMode(mode, [&](auto m) { WalkTriangle(*draw.setup, draw.area, &FlatSpan<Kind, m>, &draw); });
}

}  // namespace softrender
