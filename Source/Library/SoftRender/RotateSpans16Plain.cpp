// Row loops of rotated drawing: 16-bit destinations, sources without alpha.
#include "SoftRender/RotateSpans.h"

namespace softrender {
template void DrawRotatedRows<MEMIMG_KIND_16BIT, SourceForm::Plain>(const RotateDraw&, int, bool,
                                                                    bool, bool);
}  // namespace softrender
