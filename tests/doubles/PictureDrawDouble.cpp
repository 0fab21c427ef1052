// Double of the one-picture draw until it is built: each call is logged in
// CallLog as DrawPicture(number,drawFlag).
#include <string>

#include "CallLog.h"
#include "game/presentation/PictureDraw.h"
#include "game/presentation/PictureSlot.h"

void DrawPicture(PictureSlot& slot, bool drawFlag) {
  LogCall("DrawPicture", {std::to_string(slot.number), drawFlag ? "1" : "0"});
}
