// Row loops of rotated drawing: 16-bit destinations, palette sources.
#include "SoftRender/RotateSpans.h"

namespace softrender {
template void DrawRotatedRows<MEMIMG_KIND_16BIT, SourceForm::Palette>(const RotateDraw&, int, bool,
                                                                      bool, bool);
}  // namespace softrender
