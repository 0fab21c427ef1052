// The free-transform show: an image placed through its four corners.
#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "game/data/BasicInfo.h"
#include "game/presentation/PictureFilterCopy.h"
#include "game/presentation/PictureOperations.h"
#include "game/presentation/PictureShow.h"
#include "game/presentation/PictureSlot.h"
#include "game/presentation/PictureSteps.h"
#include "game/presentation/ScreenState.h"
#include "game/shell/GameRecords.h"

namespace {

// From this data version a free-transform picture shows no zoom or angle of
// its own.
constexpr int32_t kPlainQuadrilateralVersion = 312;

}  // namespace

// Shows an image placed through four corners. With a delay of 1 or more, the whole call, its
// operands and the name are queued and nothing else changes now. The kind operand is not used.
void LoadPictureFreeTransform(PictureSlot& slot, int32_t divisionsX, int32_t divisionsY, int32_t x1,
                              int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                              int32_t x4, int32_t y4, int32_t pattern, int32_t opacity,
                              int32_t flags, int32_t frames, int32_t zoomX, int32_t zoomY,
                              int32_t angle, int32_t anchor, int32_t tint, int32_t delay,
                              int32_t relative, int32_t /*kind: always 5*/,
                              std::string name) {
  if (delay >= 1) {
    QueuePictureOperation(slot,
                          {delay, kDelayedFreeTransformShow, divisionsX, divisionsY, x1, y1, x2,
                           y2, x3, y3, x4, y4, pattern, opacity, flags, frames, zoomX, zoomY,
                           angle, anchor, tint, relative != 0 ? 1 : 0},
                          std::move(name), 0);
    return;
  }
  // The slot is made a plain, shown, uncut image: no string, shape, screenshot or cut.
  slot.hidden = 0;
  slot.unloaded = 0;
  slot.eraseAtEnd = 0;
  slot.stringPicture = 0;
  slot.shape = 0;
  slot.shapeKind = -1;
  slot.screenshotKind = -1;
  slot.cut = 0;
  slot.textOption = gScreenState.textOption;
  // Decided before the load, because the flag is changed and restored further down.
  const bool becomesFreeTransform = slot.freeTransform == 0;
  if (becomesFreeTransform) {
    // A plain picture starts from the rectangle it was last drawn at.
    const auto& [left, right, top, bottom] = slot.anchorReference;
    slot.targetCornerX = {left, right, left, right};
    slot.targetCornerY = {top, top, bottom, bottom};
  }
  if (!CheckPictureDivisions(slot, divisionsX, divisionsY)) return;

  // The map-link shift is added to every given corner, as doubles.
  const auto [shiftX, shiftY] = PictureMapLinkShift(slot, flags, relative != 0);
  const std::array<int32_t, 4> givenX{x1, x2, x3, x4};
  const std::array<int32_t, 4> givenY{y1, y2, y3, y4};
  std::array<double, 4> cornerX{};
  std::array<double, 4> cornerY{};
  for (size_t i = 0; i < 4; ++i) {
    cornerX[i] = static_cast<double>(givenX[i]) + shiftX;
    cornerY[i] = static_cast<double>(givenY[i]) + shiftY;
  }
  // A graph of 0 means nothing was shown before; this decides whether corners glide or are placed
  // at once.
  slot.previousGraph = slot.graph;
  const bool showedBefore = slot.previousGraph != 0;
  // Filters and their copy go before the new image loads, so the load replaces the slot's own
  // graph.
  RemovePictureFilterCopy(slot);

  if (!LoadShownPictureFile(slot, divisionsX, divisionsY, name)) return;
  TakePictureName(slot, name, false);

  // The rectangle is where a plain picture is now, whatever transition its
  // old corners were left in.
  if (becomesFreeTransform) {
    slot.startCornerX = slot.targetCornerX;
    slot.startCornerY = slot.targetCornerY;
  }
  const bool wasFreeTransform = slot.freeTransform != 0;
  slot.freeTransform = 1;
  // The flag is 1 only for the freeze; its old value returns until the pattern check passes and
  // sets it for good.
  FreezePictureTransition(slot, false);
  slot.freeTransform = wasFreeTransform ? 1 : 0;
  for (size_t i = 0; i < 4; ++i) {
    // Relative corners are added to the start corners: a start x of 100 and a given x of 20 give a
    // target of 120.
    slot.targetCornerX[i] = cornerX[i] + (relative != 0 ? slot.startCornerX[i] : 0);
    slot.targetCornerY[i] = cornerY[i] + (relative != 0 ? slot.startCornerY[i] : 0);
  }
  if (showedBefore) ShiftPictureStartToAnchor(slot, anchor);

  TakeShowTargets(slot, pattern, opacity, flags, zoomX, zoomY, angle, anchor, tint);
  // From data version 312, the targets lose any zoom or angle given, leaving only the
  // quadrilateral.
  const bool plainQuadrilateral = gBasicInfo.DataVersion() >= kPlainQuadrilateralVersion;
  if (plainQuadrilateral) {
    slot.targetAngle = 0;
    slot.targetZoomX = 100;
    slot.targetZoomY = 100;
  }
  if (!showedBefore) {
    // A first show places its corners at once, with start equal to target.
    slot.targetCornerX = slot.startCornerX = cornerX;
    slot.targetCornerY = slot.startCornerY = cornerY;
    StartNewPicture(slot, pattern, flags, slot.startX, slot.startY, tint);
    // Only the targets lose the angle: a new picture still turns from the
    // angle it was shown with.
    slot.startAngle = angle == kKeepPictureValue ? 0 : angle;
  }
  slot.startAnchor = slot.anchor;
  slot.previousDivisionWidth = slot.divisionWidth;
  slot.previousDivisionHeight = slot.divisionHeight;

  if (!CheckPicturePattern(slot)) return;
  slot.freeTransform = 1;
  slot.offsetX = 0;
  slot.offsetY = 0;
  // Duration and frames left both start at the given count.
  slot.framesLeft = frames;
  slot.duration = frames;
}
