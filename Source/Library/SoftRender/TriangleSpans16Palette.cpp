// Span loops of textured triangles: 16-bit destinations, palette sources.
#include "SoftRender/TriangleSpanLoops.h"

namespace softrender {
template void DrawTexturedTriangle<MEMIMG_KIND_16BIT, SourceForm::Palette>(const TriangleDraw&, int, bool,
                                                                      bool, bool);
}  // namespace softrender
