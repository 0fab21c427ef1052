// Span loops of textured triangles: 32-bit destinations, plain sources.
#include "SoftRender/TriangleSpanLoops.h"

namespace softrender {
template void DrawTexturedTriangle<MEMIMG_KIND_32BIT, SourceForm::Plain>(const TriangleDraw&, int, bool,
                                                                      bool, bool);
}  // namespace softrender
