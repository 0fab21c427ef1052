// Row loops of rotated drawing: 32-bit destinations, palette sources.
#include "SoftRender/RotateSpans.h"

namespace softrender {
template void DrawRotatedRows<MEMIMG_KIND_32BIT, SourceForm::Palette>(const RotateDraw&, int, bool,
                                                                      bool, bool);
}  // namespace softrender
