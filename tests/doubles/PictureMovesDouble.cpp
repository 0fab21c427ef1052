// Double of the picture moves until they are built: FinishPictureErase is
// logged in CallLog with the picture's number and hides the slot as the real
// one does.
#include <string>

#include "CallLog.h"
#include "game/presentation/PictureMoves.h"
#include "game/presentation/PictureSlot.h"

void FinishPictureErase(PictureSlot& slot) {
  LogCall("FinishPictureErase", {std::to_string(slot.number)});
  slot.hidden = 1;
  slot.unloaded = 1;
  slot.graph = 0;
  slot.previousGraph = 0;
}
