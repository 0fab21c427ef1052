// Span loops of textured triangles: 32-bit destinations, palette sources.
#include "SoftRender/TriangleSpanLoops.h"

namespace softrender {
template void DrawTexturedTriangle<MEMIMG_KIND_32BIT, SourceForm::Palette>(const TriangleDraw&, int, bool,
                                                                      bool, bool);
}  // namespace softrender
