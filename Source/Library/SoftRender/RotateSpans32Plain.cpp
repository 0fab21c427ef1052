// Row loops of rotated drawing: 32-bit destinations, sources without alpha.
#include "SoftRender/RotateSpans.h"

namespace softrender {
template void DrawRotatedRows<MEMIMG_KIND_32BIT, SourceForm::Plain>(const RotateDraw&, int, bool,
                                                                    bool, bool);
}  // namespace softrender
