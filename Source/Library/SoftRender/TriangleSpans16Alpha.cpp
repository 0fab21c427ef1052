// Span loops of textured triangles: 16-bit destinations, alpha sources.
#include "SoftRender/TriangleSpanLoops.h"

namespace softrender {
template void DrawTexturedTriangle<MEMIMG_KIND_16BIT, SourceForm::Alpha>(const TriangleDraw&, int, bool,
                                                                      bool, bool);
}  // namespace softrender
