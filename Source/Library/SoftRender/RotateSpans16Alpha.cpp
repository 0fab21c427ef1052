// Row loops of rotated drawing: 16-bit destinations, alpha sources.
#include "SoftRender/RotateSpans.h"

namespace softrender {
template void DrawRotatedRows<MEMIMG_KIND_16BIT, SourceForm::Alpha>(const RotateDraw&, int, bool,
                                                                    bool, bool);
}  // namespace softrender
