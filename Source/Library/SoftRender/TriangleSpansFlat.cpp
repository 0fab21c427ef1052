// Span loops of flat-colour triangles, both destination kinds.
#include "SoftRender/TriangleSpanLoops.h"

namespace softrender {
template void DrawFlatTriangle<MEMIMG_KIND_16BIT>(const TriangleDraw&, int);
template void DrawFlatTriangle<MEMIMG_KIND_32BIT>(const TriangleDraw&, int);
}  // namespace softrender
