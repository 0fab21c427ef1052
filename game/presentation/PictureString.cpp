// The string-picture show: a text laid out and typed by the slot's text
// object, as big as the text it measures.
#include <cstdint>
#include <string>
#include <utility>

#include "game/interpreter/RunLoop.h"
#include "game/presentation/PictureFilterCopy.h"
#include "game/presentation/PictureImages.h"
#include "game/presentation/PictureOperations.h"
#include "game/presentation/PictureShow.h"
#include "game/presentation/PictureSlot.h"
#include "game/presentation/PictureSteps.h"
#include "game/presentation/ScreenState.h"
#include "game/shell/GameRecords.h"

void LoadStringPicture(PictureSlot& slot, int32_t x, int32_t y, int32_t pattern, int32_t opacity,
                       int32_t flags, int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle,
                       int32_t anchor, int32_t tint, int32_t delay, int32_t relative,
                       std::string text) {
  // A delayed show stores every operand after the delay and the kind, with relative reduced to 0
  // or 1. The text goes in as the entry's string, so the show can be replayed later.
  if (delay >= 1) {
    QueuePictureOperation(slot,
                          {delay, kDelayedStringShow, x, y, pattern, opacity, flags, frames, zoomX,
                           zoomY, angle, anchor, tint, relative != 0 ? 1 : 0},
                          std::move(text), 0);
    return;
  }
  // A string picture is neither a shape, a cut nor a filtered copy; screenshotKind -1 marks it as
  // a name that is no screenshot.
  slot.hidden = 0;
  slot.unloaded = 0;
  slot.eraseAtEnd = 0;
  slot.stringPicture = 1;
  slot.shape = 0;
  slot.shapeKind = -1;
  slot.shapeFilled = 1;
  // A text is placed by its position: corners left from an image would take
  // the moves.
  slot.freeTransform = 0;
  RemovePictureFilterCopy(slot);
  slot.screenshotKind = -1;
  slot.cut = 0;
  slot.textOption = gScreenState.textOption;

  // The map-link shift applies only to this show's own position; a relative show's earlier start
  // is added untouched.
  const auto [shiftX, shiftY] = PictureMapLinkShift(slot, flags, relative != 0);
  const int32_t positionX = ClampToInt32(int64_t{x} + shiftX);
  const int32_t positionY = ClampToInt32(int64_t{y} + shiftY);

  TextObject& textObject = slot.textObject;
  textObject.showAll = false;
  textObject.sourceText = std::move(text);
  textObject.lastLaidOutText.clear();
  textObject.nearestNeighbourFlag = slot.textOption;
  // The running interpreter's event, common event and line go with the text object.
  textObject.mapEventId = RunningInterpreter.eventId;
  textObject.commonEventId = RunningInterpreter.commonId;
  textObject.eventLine = RunningInterpreter.line;

  // The old image name is queued for release and every graph cleared, so the drawn content comes
  // from the text object alone.
  if (!slot.loadedName.empty()) gPictureImageCache.releaseSet[slot.loadedName] = 1;
  slot.loadedName.clear();
  slot.fileName.clear();
  slot.graph = 0;
  slot.previousGraph = 0;

  // A running transition is frozen without its opacity. The targets then build on the frozen start
  // when relative.
  FreezePictureTransition(slot, false);
  if (slot.framesLeft < 1) slot.startOpacity = 0;
  slot.targetX = positionX + (relative != 0 ? slot.startX : 0);
  slot.targetY = positionY + (relative != 0 ? slot.startY : 0);

  TakeShowTargets(slot, pattern, opacity, flags, zoomX, zoomY, angle, anchor, tint);
  // With no graph before it, a string picture fades in from nothing on every
  // show.
  StartNewPicture(slot, pattern, flags, positionX, positionY, tint);
  // The new transition always restarts at its full length; 0 frames show the targets at once.
  slot.framesLeft = frames;
  slot.duration = frames;

  // The text is placed at the start position, where StartNewPicture has just put positionX and
  // positionY.
  textObject.originX = static_cast<float>(slot.startX);
  textObject.originY = static_cast<float>(slot.startY);
  textObject.typingSpeed = gScreenState.defaultTextSpeed;
  // The measured text size becomes the division size, both current and previous, so anchors and
  // zoom act on the text's extent.
  const auto [width, height] = textObject.MeasureTextObject();
  slot.divisionWidth = width;
  slot.previousDivisionWidth = width;
  slot.divisionHeight = height;
  slot.previousDivisionHeight = height;
  slot.offsetX = 0;
  slot.offsetY = 0;
}
