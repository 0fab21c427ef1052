#include "game/presentation/PictureList.h"

#include "game/presentation/GraphicsPort.h"
#include "game/presentation/MaskScreen.h"
#include "game/presentation/PictureDraw.h"
#include "game/shell/GameRecords.h"

namespace {

bool InBand(int32_t number, int band) {
  switch (band) {
    case -2: return number <= -100000;
    case -1: return number >= -99999 && number <= -1;
    case 0: return number >= 0 && number <= 99999;
    case 1: return number >= 100000;
    default: return false;
  }
}

}  // namespace

void DrawPictureLayer(int band) {
  for (PictureSlot& slot : gPictures.slots) {
    if (InBand(slot.number, band)) DrawPicture(slot, true);
  }
  if (gMaskScreen.active) Graphics().SetMaskLayerEnabled(0);
}
