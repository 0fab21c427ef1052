// Span loops of textured triangles: 32-bit destinations, alpha sources.
#include "SoftRender/TriangleSpanLoops.h"

namespace softrender {
template void DrawTexturedTriangle<MEMIMG_KIND_32BIT, SourceForm::Alpha>(const TriangleDraw&, int, bool,
                                                                      bool, bool);
}  // namespace softrender
