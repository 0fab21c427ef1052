// Double of the two transform calls the drawing calls make while the real
// ones are not in the library: 2D mode is recorded in CallLog, and the table
// sine answers the exact sine and cosine. Once the library defines them this
// file is never linked in.
#include "CallLog.h"
#include "Base.h"
#include "Graphics/DrawState.h"
#include "Graphics/Transforms.h"

int Graphics_Draw_Enter2DMode() {
  RecordCall("Graphics_Draw_Enter2DMode");
  return 0;
}

void FastSinCos(float angle, float* sine, float* cosine) { SinCosFloat(angle, sine, cosine); }
