/*
 * Shows an image file, a cut or screenshot, a nine-slice frame or a drawn shape in one slot. With
 * a delay of 1 or more, the whole request goes onto the slot's delay queue. Otherwise the slot's
 * flags are reset, the content is loaded, and the targets and a new transition over the given
 * frames are set. Whether the slot held a graph before loading decides between continuing from its
 * old state and starting afresh through StartNewPicture. A failed check or load returns early,
 * leaving framesLeft and duration as they were.
 */
#include "game/presentation/PictureShow.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "game/messages/MessageCatalog.h"
#include "game/presentation/GraphicsPort.h"
#include "game/presentation/PictureFilterCopy.h"
#include "game/presentation/PictureImages.h"
#include "game/presentation/PictureOperations.h"
#include "game/presentation/PictureSlot.h"
#include "game/presentation/PictureSteps.h"
#include "game/presentation/ScreenState.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/GameRecords.h"
#include "game/shell/Text.h"

namespace {

// Reads a shape name into the slot; false for an unknown shape (reported).
bool ReadShapeName(PictureSlot& slot, const std::string& name) {
  auto beginsWith = [&](std::string_view word) { return name.find(word) == 0; };
  bool outlineCheck = true;
  if (beginsWith("<SQUARE>")) {
    slot.shapeKind = 0;
  } else if (beginsWith("<LINE>")) {
    slot.shapeKind = 1;
    outlineCheck = false;
  } else if (beginsWith("<CIRCLE>")) {
    slot.shapeKind = 2;
  } else if (beginsWith("<TRI-")) {
    slot.shapeKind = 3;
    // The text after "<TRI-" picks the direction: DOWN gives 1, LEFT 2, RIGHT 3 and UP 4; any
    // other text opens an error window.
    const std::string_view direction = std::string_view(name).substr(5);
    if (direction.starts_with("DOWN>")) {
      slot.shapeParameter = 1;
    } else if (direction.starts_with("LEFT>")) {
      slot.shapeParameter = 2;
    } else if (direction.starts_with("RIGHT>")) {
      slot.shapeParameter = 3;
    } else if (direction.starts_with("UP>")) {
      slot.shapeParameter = 4;
    } else {
      ShowErrorWindow(
          true,
          LookupMessage(
              u"[ピクチャ表示] <TRI-?\?\?>で入力可能な?\?\?は DOWN,LEFT,RIGHT,UP のみです"),
          name, MakeProcessingPointText());
    }
  } else if ((beginsWith("<GRADX-") || beginsWith("<GRADY-")) && name.size() == 15) {
    slot.shapeKind = name[5] == 'X' ? 4 : 5;
    const std::string digits = name.substr(7, 3) + name.substr(11, 3);
    slot.shapeParameter = LeadingInteger(digits);
    outlineCheck = false;
  } else {
    ReportPictureError(std::string(LookupMessage(u"[ピクチャ表示]対応する図形モードがありません　＞　")) +
               "FileName",
           LookupMessage(u"選択例一覧=>[<SQUARE><LINE><TRI-?\?>(?\?=UP/DOWN/LEFT/RIGHT) "
                         u"<CIRCLE><GRADX-999-000><GRADY-911-119>]"));
    return false;
  }
  // Any name containing FRAME draws only the outline, except for lines and gradients; the show
  // itself has already set the shape as filled.
  if (outlineCheck && name.find("FRAME") != std::string::npos) slot.shapeFilled = 0;
  return true;
}

// The content of a shape show; false when it stopped (hidden).
bool LoadShownShape(PictureSlot& slot, int32_t width, int32_t height, const std::string& name) {
  // A shape is never free-transform. A name that does not start with "<" is an image cut 3 by 3
  // for a nine-slice frame, and either kind of failure hides the slot.
  slot.freeTransform = 0;
  if (name.starts_with("<")) {
    if (!ReadShapeName(slot, name)) {
      slot.hidden = 1;
      return false;
    }
  } else if (!LoadPictureImage(slot, 3, 3, name)) {
    slot.hidden = 1;
    return false;
  }
  // For shapes and frames, the division counts hold the size in pixels.
  slot.divisionsX = width;
  slot.divisionsY = height;
  return true;
}

}  // namespace

void LoadPictureImageOrShape(PictureSlot& slot, int32_t divisionsX, int32_t divisionsY, int32_t x,
                             int32_t y, int32_t pattern, int32_t opacity, int32_t flags,
                             int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle,
                             int32_t anchor, int32_t tint, int32_t delay, int32_t relative,
                             int32_t kind, std::string name) {
  if (delay >= 1) {
    // The queued entry keeps every operand, with relative reduced to 0 or 1 and the name moved in.
    QueuePictureOperation(slot,
                          {delay, kind, divisionsX, divisionsY, x, y, pattern, opacity, flags,
                           frames, zoomX, zoomY, angle, anchor, tint, relative != 0 ? 1 : 0},
                          std::move(name), 0);
    return;
  }
  const bool shapeShow = kind == kDelayedShapeShow;
  // Clears the state left by earlier content, including any filter copy, before anything is
  // loaded.
  slot.hidden = 0;
  slot.unloaded = 0;
  slot.eraseAtEnd = 0;
  slot.stringPicture = 0;
  slot.shape = shapeShow ? 1 : 0;
  slot.shapeFilled = 1;
  slot.screenshotKind = -1;
  slot.cut = 0;
  RemovePictureFilterCopy(slot);
  slot.textOption = gScreenState.textOption;
  // A file show stops here when its divisions are rejected.
  if (!shapeShow && !CheckPictureDivisions(slot, divisionsX, divisionsY)) return;

  const auto [shiftX, shiftY] = PictureMapLinkShift(slot, flags, relative != 0);
  // The map-link shift is added in 64 bits and clamped to int32.
  const int32_t positionX = ClampToInt32(int64_t{x} + shiftX);
  const int32_t positionY = ClampToInt32(int64_t{y} + shiftY);
  slot.optionBit = (flags & kPictureOptionFlag) != 0 ? 1 : 0;
  // Taken before loading replaces the graph; a nonzero old graph means the new content continues
  // from what the slot showed.
  slot.previousGraph = slot.graph;
  const bool showedBefore = slot.previousGraph != 0;

  if (shapeShow) {
    if (!LoadShownShape(slot, divisionsX, divisionsY, name)) return;
  } else if (!LoadShownPictureFile(slot, divisionsX, divisionsY, name)) {
    return;
  }

  // A shown movie always starts from its beginning.
  if (Graphics().PlayGraphMovie(slot.graph, 1, 0) != -1) {
    Graphics().SeekGraphMovie(slot.graph, 0);
    Graphics().PlayGraphMovie(slot.graph, 1, 0);
  }

  TakePictureName(slot, name, true);
  FreezePictureTransition(slot, false);
  if (slot.freeTransform != 0) {
    // A free-transform file places its corners from the position. A plain picture adds its current
    // start position when relative: start 100 and x 20 give 120.
    MovePictureQuadrilateral(slot, positionX, positionY, relative != 0);
  } else {
    slot.targetX = positionX + (relative != 0 ? slot.startX : 0);
    slot.targetY = positionY + (relative != 0 ? slot.startY : 0);
    if (showedBefore) ShiftPictureStartToAnchor(slot, anchor);
  }

  TakeShowTargets(slot, pattern, opacity, flags, zoomX, zoomY, angle, anchor, tint);
  if (showedBefore) {
    slot.startAnchor = slot.anchor;
  } else {
    // A slot with no earlier graph is set up by StartNewPicture with the new pattern, position and
    // tint.
    StartNewPicture(slot, pattern, flags, positionX, positionY, tint);
  }
  slot.previousDivisionWidth = slot.divisionWidth;
  slot.previousDivisionHeight = slot.divisionHeight;

  // A rejected pattern leaves framesLeft and duration untouched.
  if (!CheckPicturePattern(slot)) return;
  slot.offsetX = 0;
  slot.offsetY = 0;
  // Both counters are set to frames, so the transition starts from its beginning.
  slot.framesLeft = frames;
  slot.duration = frames;
}
