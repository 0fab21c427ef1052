/*
 * Moves, four-corner moves and erases of picture slots. Each one either runs at once or is queued
 * as a delayed operation when delay is 1 or more. A plain picture's first four-corner move turns
 * the rectangle it covers at that moment into its corners, so that it moves on from where it
 * stands. Move targets are set field by field, and a field given the keep value keeps its old
 * target. Each index overload looks up a slot by list position in gPictures and ignores positions
 * outside the list.
 */
#include "game/presentation/PictureMoves.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "game/presentation/PictureFilterCopy.h"
#include "game/presentation/PictureImages.h"
#include "game/presentation/PictureList.h"
#include "game/presentation/PictureOperations.h"
#include "game/presentation/PictureSlot.h"
#include "game/presentation/PictureSteps.h"
#include "game/shell/GameRecords.h"
#include "game/shell/RuntimeGlobals.h"

namespace {

constexpr int32_t kWatchMove = 1;
constexpr int32_t kWatchDelete = 2;

// The targets of a move: pattern, opacity and angle each unless kept, the
// blend kind unless 15, the zooms only when neither is kept, the tint unless
// its word keeps it.
void TakeMoveTargets(PictureSlot& slot, int32_t pattern, int32_t opacity, int32_t blend,
                     int32_t zoomX, int32_t zoomY, int32_t angle, int32_t tint) {
  // Each field is tested on its own, so any mix can be kept.
  if (pattern != kKeepPictureValue) slot.targetPattern = pattern;
  if (opacity != kKeepPictureValue) slot.targetOpacity = opacity;
  if (angle != kKeepPictureValue) slot.targetAngle = angle;
  if (blend != kKeepPictureBlend) slot.targetBlend = blend;
  // One kept zoom keeps both zooms, so the two axes change together.
  if (zoomX != kKeepPictureValue && zoomY != kKeepPictureValue) {
    slot.targetZoomX = zoomX;
    slot.targetZoomY = zoomY;
  }
  if (!KeepsPictureTint(tint)) slot.targetTint = PictureTintChannels(tint);
}

void StartMove(PictureSlot& slot, int32_t frames) {
  // A failed pattern check leaves the frame count untouched, although the targets set before it
  // stay.
  if (!CheckPicturePattern(slot)) return;
  slot.framesLeft = frames;
  slot.duration = frames;
}

// How far left of and above its anchor point a w x h picture at the zooms
// begins.
double HorizontalAnchorOffset(int32_t anchor, double w, double zoomX) {
  // Anchors 1, 5 and 6 centre horizontally, 3 and 4 align right, and all others align left.
  // Example: width 100 at zoom 50 with anchor 1 gives 25.
  switch (anchor) {
    case 1:
    case 5:
    case 6: return w * 0.5 * zoomX / 100;
    case 3:
    case 4: return w * zoomX / 100;
    default: return 0;
  }
}
double VerticalAnchorOffset(int32_t anchor, double h, double zoomY) {
  switch (anchor) {
    // Only anchor 1 centres vertically; 2, 4 and 6 align to the bottom.
    case 1: return h * 0.5 * zoomY / 100;
    case 2:
    case 4:
    case 6: return h * zoomY / 100;
    default: return 0;
  }
}

// One axis of the rectangle a plain picture covers now: its near edge, then
// its far edge.
struct Span {
  double from = 0;
  double to = 0;
};
Span CurrentSpan(const PictureSlot& slot, double target, double start, double targetOffset,
                 double startOffset, double size, double targetZoom, double startZoom) {
  // The far edge reaches half a pixel further at scale 1.
  const double edge = RuntimeSettings.ScreenScale == 1 ? 0.5 : 0.0;
  // A frame count of -1 means no transition runs, so the rectangle is simply the target.
  if (slot.framesLeft == -1) {
    const double from = target - targetOffset;
    return {std::trunc(from), std::trunc(from + size * targetZoom / 100 + edge)};
  }
  const int32_t left = slot.framesLeft;
  // The clamp avoids dividing by zero when the duration is 0.
  const int32_t duration = std::max(slot.duration, 1);
  const double targetFrom = target - targetOffset;
  const double startFrom = start - startOffset;
  // Linear from start to target as frames run out. Example: target 100, start 0, no offsets, 5 of
  // 10 frames left gives 50.
  const double from = targetFrom + (startFrom - targetFrom) * left / duration;
  // The zoom is interpolated in float, unlike the position.
  const float zoom = static_cast<float>(targetZoom) +
                     (static_cast<float>(startZoom) - static_cast<float>(targetZoom)) *
                         static_cast<float>(left) / static_cast<float>(duration);
  // trunc rounds toward zero. Example at scale 1: from 10.6 with size 32 at zoom 100 gives 10 to
  // 43, where without the half pixel it would give 10 to 42.
  return {std::trunc(from), std::trunc(from + size * zoom / 100 + edge)};
}

// The rectangle a plain picture covers now, recorded as its drawn rectangle
// and given to its target corners.
void TakeRectangleAsCorners(PictureSlot& slot) {
  // The start side uses the start anchor, the previous division size and the start zoom, so a
  // transition that changes anchor or size is taken from where it is at this moment.
  const Span across = CurrentSpan(
      slot, slot.targetX, slot.startX,
      HorizontalAnchorOffset(slot.anchor, slot.divisionWidth, slot.targetZoomX),
      HorizontalAnchorOffset(slot.startAnchor, slot.previousDivisionWidth, slot.startZoomX),
      slot.divisionWidth, slot.targetZoomX, slot.startZoomX);
  const Span down = CurrentSpan(
      slot, slot.targetY, slot.startY,
      VerticalAnchorOffset(slot.anchor, slot.divisionHeight, slot.targetZoomY),
      VerticalAnchorOffset(slot.startAnchor, slot.previousDivisionHeight, slot.startZoomY),
      slot.divisionHeight, slot.targetZoomY, slot.startZoomY);
  // Left, right, top, bottom.
  slot.anchorReference = {across.from, across.to, down.from, down.to};
  // Corner order is top-left, top-right, bottom-left, bottom-right.
  slot.targetCornerX = {across.from, across.to, across.from, across.to};
  slot.targetCornerY = {down.from, down.from, down.to, down.to};
}

PictureSlot* SlotAt(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= gPictures.slots.size()) return nullptr;
  return &gPictures.slots[static_cast<size_t>(index)];
}

}  // namespace

void MovePicture(PictureSlot& slot, int32_t x, int32_t y, int32_t pattern, int32_t opacity,
                 int32_t blend, int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle,
                 int32_t tint, int32_t delay, int32_t relative) {
  // The relative flag is stored as 0 or 1.
  if (delay >= 1) {
    QueuePictureOperation(slot,
                          {delay, kDelayedMove, x, y, pattern, opacity, blend, frames, zoomX, zoomY,
                           angle, tint, relative != 0 ? 1 : 0},
                          "", kWatchMove);
    return;
  }
  FreezePictureTransition(slot, true);
  if (slot.freeTransform != 0) {
    MovePictureQuadrilateral(slot, x, y, relative != 0);
  } else {
    // A relative move adds to startX and startY as they stand after the freeze.
    slot.targetX = x + (relative != 0 ? slot.startX : 0);
    slot.targetY = y + (relative != 0 ? slot.startY : 0);
  }
  TakeMoveTargets(slot, pattern, opacity, blend, zoomX, zoomY, angle, tint);
  // A string picture is measured again, so its size follows its current text.
  if (slot.stringPicture != 0) {
    const auto [width, height] = slot.textObject.MeasureTextObject();
    slot.divisionWidth = width;
    slot.divisionHeight = height;
  }
  StartMove(slot, frames);
}

void MovePicturePartial(PictureSlot& slot, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                        int32_t x3, int32_t y3, int32_t x4, int32_t y4, int32_t pattern,
                        int32_t opacity, int32_t blend, int32_t frames, int32_t zoomX,
                        int32_t zoomY, int32_t angle, int32_t tint, int32_t delay,
                        int32_t relative) {
  // Queued with all four corners, just as they were given.
  if (delay >= 1) {
    QueuePictureOperation(slot,
                          {delay, kDelayedPartialMove, x1, y1, x2, y2, x3, y3, x4, y4, pattern,
                           opacity, blend, frames, zoomX, zoomY, angle, tint,
                           relative != 0 ? 1 : 0},
                          "", kWatchMove);
    return;
  }
  // String and shape pictures have no corners: they take a plain move to the first corner. delay
  // is 0 here because the queue case has already returned.
  if (slot.stringPicture != 0 || slot.shape != 0) {
    MovePicture(slot, x1, y1, pattern, opacity, blend, frames, zoomX, zoomY, angle, tint, 0,
                relative);
    return;
  }
  const bool wasFreeTransform = slot.freeTransform != 0;
  if (!wasFreeTransform) {
    TakeRectangleAsCorners(slot);
    // Its old corners belong to no transition of this picture: it starts
    // from where it is now.
    slot.startCornerX = slot.targetCornerX;
    slot.startCornerY = slot.targetCornerY;
    slot.freeTransform = 1;
  }
  FreezePictureTransition(slot, true);
  // The flag is raised only across the freeze call, so the freeze sees a free-transform slot. It
  // is then restored, and set for good only once the pattern check below passes.
  slot.freeTransform = wasFreeTransform ? 1 : 0;
  const std::array<int32_t, 4> givenX{x1, x2, x3, x4};
  const std::array<int32_t, 4> givenY{y1, y2, y3, y4};
  for (size_t i = 0; i < 4; ++i) {
    // Relative corners add to each start corner, not to the picture's position.
    slot.targetCornerX[i] = givenX[i] + (relative != 0 ? slot.startCornerX[i] : 0);
    slot.targetCornerY[i] = givenY[i] + (relative != 0 ? slot.startCornerY[i] : 0);
  }
  TakeMoveTargets(slot, pattern, opacity, blend, zoomX, zoomY, angle, tint);
  if (!CheckPicturePattern(slot)) return;
  slot.framesLeft = frames;
  slot.duration = frames;
  slot.freeTransform = 1;
}

void ErasePicture(PictureSlot& slot, int32_t frames, int32_t delay, int32_t tint) {
  if (delay >= 1) {
    QueuePictureOperation(slot, {delay, kDelayedErase, frames, tint}, "", kWatchDelete);
    return;
  }
  // An erase already under way is not restarted.
  if (slot.eraseAtEnd != 0) return;
  slot.framesLeft = frames;
  slot.duration = frames;
  // The tint fades from its current target toward the erase tint.
  slot.startTint = slot.targetTint;
  if (!KeepsPictureTint(tint)) slot.targetTint = PictureTintChannels(tint);
  slot.eraseAtEnd = 1;
  // With no frames the picture is hidden at once. Once its delay queue is empty, UpdatePictures
  // removes it in the same frame.
  if (frames <= 0) {
    RemovePictureFilterCopy(slot);
    slot.hidden = 1;
    slot.graph = 0;
    slot.previousGraph = 0;
  }
}

void FinishPictureErase(PictureSlot& slot) {
  // A picture without a file name queues nothing. The number lets the release skip this picture's
  // own use of the name while it is hidden.
  if (!slot.fileName.empty()) {
    gPictureImageCache.releaseSet[slot.fileName] = 1;
    gPictureImageCache.releaseNumbers[slot.fileName] = slot.number;
  }
  RemovePictureFilterCopy(slot);
  slot.hidden = 1;
  // Marked unloaded as well as hidden, unlike the immediate erase.
  slot.unloaded = 1;
  slot.graph = 0;
  slot.previousGraph = 0;
}

void MovePicture(int32_t index, int32_t x, int32_t y, int32_t pattern, int32_t opacity,
                 int32_t blend, int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle,
                 int32_t tint, int32_t delay, int32_t relative) {
  if (PictureSlot* slot = SlotAt(index)) {
    MovePicture(*slot, x, y, pattern, opacity, blend, frames, zoomX, zoomY, angle, tint, delay,
                relative);
  }
}

void MovePicturePartial(int32_t index, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                        int32_t y3, int32_t x4, int32_t y4, int32_t pattern, int32_t opacity,
                        int32_t blend, int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle,
                        int32_t tint, int32_t delay, int32_t relative) {
  if (PictureSlot* slot = SlotAt(index)) {
    MovePicturePartial(*slot, x1, y1, x2, y2, x3, y3, x4, y4, pattern, opacity, blend, frames,
                       zoomX, zoomY, angle, tint, delay, relative);
  }
}

void ErasePicture(int32_t index, int32_t frames, int32_t delay, int32_t tint) {
  if (PictureSlot* slot = SlotAt(index)) ErasePicture(*slot, frames, delay, tint);
}

// Both queues are emptied together, dropping every pending delayed operation of the slot.
void ClearPictureDelayQueues(int32_t index) {
  if (PictureSlot* slot = SlotAt(index)) {
    slot->delayInts.clear();
    slot->delayStrings.clear();
  }
}

void RecordPictureMover(int32_t index, int32_t mapId, int32_t eventId, int32_t commonId,
                        int32_t line) {
  // Kept apart from the show origin that ShowOnRange records.
  if (PictureSlot* slot = SlotAt(index)) slot->secondOrigin = {mapId, eventId, commonId, line};
}
