/*
 * Shared helpers for the picture show and move commands: transition arithmetic, freezing a running
 * transition, anchor offsets and tint words, division and pattern checks with error windows, the
 * map-link scroll shift, loading a shown file (cut prefix, screenshot), handing old image names to
 * the image cache for release, and delay-queue entries. A transition runs from the start fields
 * towards the target fields while framesLeft counts down from duration. A show first freezes the
 * running transition so the values shown now become the starts. It then takes new targets and, for
 * a picture that showed nothing, new starts, as the string-picture show does.
 */
#include "game/presentation/PictureSteps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/map/MapState.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/GraphicsPort.h"
#include "game/presentation/PictureImages.h"
#include "game/presentation/PictureList.h"
#include "game/presentation/PictureOperations.h"
#include "game/presentation/PictureSlot.h"
#include "game/presentation/ScreenEffects.h"
#include "game/presentation/ScreenState.h"
#include "game/shell/DebugLogWindow.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/GameRecords.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/SceneRoot.h"
#include "game/shell/Text.h"

namespace {

// A division count of 10000 or more is refused; 100 x 100 fails and 99 x 101 (9999) passes.
constexpr int64_t kMostDivisions = 10000;
// The divisions plus the graph handles already alive must stay below this.
constexpr int64_t kMostSprites = 32000;

// A tint channel 0..200 (100 unchanged) as the offset the slot stores. The
// double nearest 2.55 lies just below it, so 200 stores 254.
int32_t TintOffset(int32_t channel) {
  return static_cast<int32_t>((static_cast<double>(channel) - 100) * 2.55);
}

// Ends the transition for pattern, opacity, zoom, blend, angle and tint; the caller settles
// position or corners itself, since they depend on free transform.
void SettleStarts(PictureSlot& slot) {
  slot.startPattern = slot.targetPattern;
  slot.startOpacity = slot.targetOpacity;
  slot.startZoomX = slot.targetZoomX;
  slot.startZoomY = slot.targetZoomY;
  slot.startBlend = slot.targetBlend;
  slot.startAngle = slot.targetAngle;
  slot.startTint = slot.targetTint;
}

// "<CUT/Xa-b/Yc-d>name": the cut rectangle into the slot and the name after
// the ">". A name missing one of the separators is no cut and stays whole.
void ReadCut(PictureSlot& slot, std::string& name) {
  // Example: "<CUT/X10-50/Y0-20>a.png" gives cutX 10, cutWidth 40, cutY 0, cutHeight 20 and the
  // name "a.png". With all separators but ">" present, the cut is still taken and the name keeps
  // its prefix.
  if (!name.starts_with("<CUT/X") || name.size() < 14) return;
  const size_t d1 = name.find('-', 6);
  if (d1 == std::string::npos) return;
  const size_t y = name.find("/Y", d1 + 1);
  if (y == std::string::npos) return;
  const size_t d2 = name.find('-', y + 2);
  if (d2 == std::string::npos) return;
  const size_t g = name.find('>', d2 + 1);
  auto number = [&](size_t at) -> int64_t {
    return LeadingInteger(std::string_view(name).substr(at));
  };
  slot.cutX = ClampToInt32(number(6));
  // The second number is the end, so the width is end minus start; a negative width is raised to 1
  // later by ClampCut.
  slot.cutWidth = ClampToInt32(number(d1 + 1) - slot.cutX);
  slot.cutY = ClampToInt32(number(y + 2));
  slot.cutHeight = ClampToInt32(number(d2 + 1) - slot.cutY);
  slot.cut = 1;
  if (g != std::string::npos) name = name.substr(g + 1);
}

// The cut kept inside the division the load produced, which it then shows.
void ClampCut(PictureSlot& slot) {
  // Must run after the load, which sets the division size. Example: a 32-wide division with cutX
  // 40 and cutWidth 10 gives cutX 31, cutWidth 1, and the division width shrinks to 1. Anchors and
  // sizes then use the cut.
  int32_t& w = slot.divisionWidth;
  int32_t& h = slot.divisionHeight;
  // A cut starting before the image or of no size would draw from outside it.
  slot.cutX = std::max(0, std::min(slot.cutX, w - 1));
  slot.cutY = std::max(0, std::min(slot.cutY, h - 1));
  slot.cutWidth = std::max(1, std::min(slot.cutWidth, std::max(1, w - slot.cutX)));
  slot.cutHeight = std::max(1, std::min(slot.cutHeight, std::max(1, h - slot.cutY)));
  w = std::min(w, slot.cutWidth);
  h = std::min(h, slot.cutHeight);
}

}  // namespace

// With no scene root, one frame per frame.
int32_t PictureFrameStep() { return gSceneRoot != nullptr ? gSceneRoot->timing.frameStep : 1; }

int32_t ClampToInt32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Example: target 100, start 0, 3 of 10 frames left gives 100 - 100 * 3 / 10 = 70. With 0 frames
// left it gives the target.
double TransitionValue(double target, double start, int32_t framesLeft, int32_t duration) {
  return target + (start - target) * framesLeft / std::max(duration, 1);
}

int32_t TransitionWholeValue(int32_t target, int32_t start, int32_t framesLeft, int32_t duration) {
  // The difference is taken in 64 bits, so start and target at opposite int32 limits do not
  // overflow. The division truncates towards zero: target 255, start 0, 1 of 3 left gives 255 - 85
  // = 170.
  const int64_t part = (static_cast<int64_t>(start) - target) * framesLeft / std::max(duration, 1);
  return ClampToInt32(target + part);
}

// The centre of a quadrilateral, which serves as a free-transform picture's position.
double MeanOfCorners(const std::array<double, 4>& values) {
  return (values[0] + values[1] + values[2] + values[3]) * 0.25;
}

// Anchor 1 is the centre (a 33 x 20 image gives 16, 10), 2 bottom-left, 3 top-right, 4
// bottom-right, 5 top centre, 6 bottom centre; anything else is the top-left corner.
std::pair<int32_t, int32_t> PictureAnchorOffset(int32_t anchor, int32_t w, int32_t h) {
  switch (anchor) {
    case 1: return {w / 2, h / 2};
    case 2: return {0, h};
    case 3: return {w, 0};
    case 4: return {w, h};
    case 5: return {w / 2, 0};
    case 6: return {w / 2, h};
    default: return {0, 0};
  }
}

std::array<int32_t, 3> PictureTintChannels(int32_t word) {
  // Example: the word 100 * 65536 + 100 * 256 + 100 gives offsets 0, 0, 0. Callers skip this when
  // bit 24 is set, so that bit never reaches the red channel here.
  return {TintOffset(word / 65536), TintOffset(word % 65536 / 256), TintOffset(word % 256)};
}

bool KeepsPictureTint(int32_t word) { return (word & 0x1000000) != 0; }

void FreezePictureTransition(PictureSlot& slot, bool freezeOpacity) {
  // Computed in 64 bits so a large frame step cannot wrap, and held at -1 so a finished transition
  // stays finished.
  slot.framesLeft =
      ClampToInt32(std::max<int64_t>(int64_t{slot.framesLeft} - PictureFrameStep(), -1));
  const int32_t left = slot.framesLeft;
  const int32_t duration = slot.duration;
  const bool corners = slot.freeTransform != 0;
  // The transition has run out: starts become targets and nothing is interpolated.
  if (left < 1) {
    if (corners) {
      slot.startCornerX = slot.targetCornerX;
      slot.startCornerY = slot.targetCornerY;
    } else {
      slot.startX = slot.targetX;
      slot.startY = slot.targetY;
    }
    SettleStarts(slot);
  } else {
    if (corners) {
      for (size_t i = 0; i < 4; ++i) {
        // Corners and position are frozen to whole pixels. Example: startX 0, targetX 100,
        // duration 10, 4 frames left and a step of 1 leave 3 frames and startX 70. The targets
        // stay until the caller replaces them.
        slot.startCornerX[i] = std::trunc(
            TransitionValue(slot.targetCornerX[i], slot.startCornerX[i], left, duration));
        slot.startCornerY[i] = std::trunc(
            TransitionValue(slot.targetCornerY[i], slot.startCornerY[i], left, duration));
      }
    } else {
      slot.startX = std::trunc(TransitionValue(slot.targetX, slot.startX, left, duration));
      slot.startY = std::trunc(TransitionValue(slot.targetY, slot.startY, left, duration));
      if (freezeOpacity) {
        slot.startOpacity =
            TransitionWholeValue(slot.targetOpacity, slot.startOpacity, left, duration);
      }
    }
    slot.startZoomX = TransitionValue(slot.targetZoomX, slot.startZoomX, left, duration);
    slot.startZoomY = TransitionValue(slot.targetZoomY, slot.startZoomY, left, duration);
    slot.startAngle = TransitionWholeValue(slot.targetAngle, slot.startAngle, left, duration);
    for (size_t i = 0; i < 3; ++i) {
      slot.startTint[i] = TransitionWholeValue(slot.targetTint[i], slot.startTint[i], left, duration);
    }
  }
  // Runs in both branches, so a later anchor shift measures from the anchor now in force.
  slot.startAnchor = slot.anchor;
}

void MovePictureQuadrilateral(PictureSlot& slot, double x, double y, bool relative) {
  // Works from the start corners, so the caller freezes first. Example: start corners x 0, 10, 10,
  // 0 (centre 5) and absolute x 20 give dx 15 and targets 15, 25, 25, 15.
  const double dx = relative ? x : x - std::trunc(MeanOfCorners(slot.startCornerX));
  const double dy = relative ? y : y - std::trunc(MeanOfCorners(slot.startCornerY));
  for (size_t i = 0; i < 4; ++i) {
    slot.targetCornerX[i] = slot.startCornerX[i] + dx;
    slot.targetCornerY[i] = slot.startCornerY[i] + dy;
  }
}

void ShiftPictureStartToAnchor(PictureSlot& slot, int32_t newAnchor) {
  const auto [oldX, oldY] =
      PictureAnchorOffset(slot.startAnchor, slot.divisionWidth, slot.divisionHeight);
  const auto [newX, newY] = PictureAnchorOffset(newAnchor, slot.divisionWidth, slot.divisionHeight);
  // Example: a 40 x 20 picture at zoom 200 going from anchor 0 to anchor 1: old offset 0, new
  // offset 20, so shiftX is -40 and startX grows by 40, where its centre already was.
  const float shiftX =
      static_cast<float>(slot.startZoomX) / 100.0f * static_cast<float>(oldX - newX);
  const float shiftY =
      static_cast<float>(slot.startZoomY) / 100.0f * static_cast<float>(oldY - newY);
  slot.startX -= std::trunc(shiftX);
  slot.startY -= std::trunc(shiftY);
}

void TakeShowTargets(PictureSlot& slot, int32_t pattern, int32_t opacity, int32_t flags,
                     int32_t zoomX, int32_t zoomY, int32_t angle, int32_t anchor, int32_t tint) {
  // kKeepPictureValue in an operand leaves that target as it was; the anchor is always taken.
  if (pattern != kKeepPictureValue) slot.targetPattern = pattern;
  if (opacity != kKeepPictureValue) slot.targetOpacity = opacity;
  if (zoomX != kKeepPictureValue) slot.targetZoomX = zoomX;
  if (zoomY != kKeepPictureValue) slot.targetZoomY = zoomY;
  if (angle != kKeepPictureValue) slot.targetAngle = angle;
  if ((flags & 0xF) != kKeepPictureBlend) slot.targetBlend = flags & 0xF;
  slot.anchor = static_cast<int16_t>(anchor);
  if (!KeepsPictureTint(tint)) slot.targetTint = PictureTintChannels(tint);
}

void StartNewPicture(PictureSlot& slot, int32_t pattern, int32_t flags, double x, double y,
                     int32_t tint) {
  slot.startPattern = pattern;
  slot.startBlend = flags & 0xF;
  slot.startAngle = slot.targetAngle;
  // Opacity always starts at 0, so the picture fades in over the new transition; the tint start
  // follows only a tint the word does not keep.
  slot.startOpacity = 0;
  slot.startX = x;
  slot.startY = y;
  slot.startZoomX = slot.targetZoomX;
  slot.startZoomY = slot.targetZoomY;
  slot.startAnchor = slot.anchor;
  if (!KeepsPictureTint(tint)) slot.startTint = slot.targetTint;
}

void ReportPictureError(std::string first, std::string second) {
  ShowErrorWindow(true, std::move(first), std::move(second), MakeProcessingPointText());
}

// Values below 1 are raised to 1, with a report only in test play. The product is taken in 64 bits
// so huge operands cannot overflow before the limit check.
bool CheckPictureDivisions(PictureSlot& slot, int32_t& divisionsX, int32_t& divisionsY) {
  if (divisionsX < 1 || divisionsY < 1) {
    if (TestPlayFlag != 0) {
      ReportPictureError(
          FormatText(
              LookupMessage(u"[ﾃｽﾄ時専用ｴﾗｰ] ﾋﾟｸﾁｬ %d が分割数(ｻｲｽﾞ)0以下です！ > 横%d 縦%d"),
              slot.number, divisionsX, divisionsY),
          LookupMessage(u"ディレイを使用していた場合は↓と位置が変わることがあります"));
    }
    divisionsX = std::max(divisionsX, 1);
    divisionsY = std::max(divisionsY, 1);
  }
  const int64_t divisions = static_cast<int64_t>(divisionsX) * divisionsY;
  if (divisions >= kMostDivisions) {
    ReportPictureError(
        FormatText(LookupMessage(u"【エラー】ﾋﾟｸﾁｬ %d の分割数が10000個以上です！ > 横%d 縦%d"),
                   slot.number, divisionsX, divisionsY),
        LookupMessage(u"このピクチャは表示されません。分割数は1万個以内にしてください！"));
    slot.hidden = 1;
    return false;
  }
  // Counts the graph handles alive now. Example: 20 x 20 divisions with 31700 handles reaches
  // 32100 and is refused. The slot is hidden either way.
  if (divisions + Graphics().CountGraphHandles() >= kMostSprites) {
    ShowErrorWindow(true,
                    LookupMessage(u"総スプライト数が32000を超えました！　これ以上は正常に表示"
                                  u"されません。表示中のピクチャや、ピクチャの分割数を減らして"
                                  u"ください"),
                    MakeProcessingPointText(), "");
    slot.hidden = 1;
    return false;
  }
  return true;
}

bool CheckPicturePattern(PictureSlot& slot) {
  const auto patterns = static_cast<int64_t>(slot.divisionGraphs.size());
  // Passes for string and shape pictures, for a picture with no division graphs, and for any
  // pattern up to the graph count, including 0 and negatives. Example: 4 division graphs and
  // pattern 5 fail.
  if (slot.stringPicture != 0 || slot.shape != 0 || patterns < 1 ||
      patterns >= slot.targetPattern) {
    return true;
  }
  ReportPictureError(
      FormatText(
          LookupMessage(u"ｴﾗｰ【ピクチャ】パターン番号が大きすぎます！ >ID%d パターン%d(Max%d)"),
          slot.number, slot.targetPattern, static_cast<int32_t>(patterns)),
      LookupMessage(u"※ディレイが設定されていた場合は、↓の位置とは異なります"));
  return false;
}

std::pair<int32_t, int32_t> PictureMapLinkShift(PictureSlot& slot, int32_t flags,
                                                bool relative) {
  // The map state's scroll values are divided by 4 before they are added to positions.
  const int32_t scrollX = gMapState.scrollX / 4;
  const int32_t scrollY = gMapState.scrollY / 4;
  if ((flags & 0x100) != 0) {
    const bool alreadyLinked = slot.mapLinked != 0;
    slot.mapLinked = 1;
    // Flag 0x100 links the picture. A relative show of a picture already linked adds nothing,
    // because its start already holds the scroll; every other linking show adds it.
    if (relative && alreadyLinked) return {0, 0};
    return {scrollX, scrollY};
  }
  // Unlinking: a relative show takes the scroll back out of the start it builds on; an absolute
  // one needs no change.
  if (slot.mapLinked == 0) return {0, 0};
  slot.mapLinked = 0;
  if (relative) return {-scrollX, -scrollY};
  return {0, 0};
}

bool LoadShownPictureFile(PictureSlot& slot, int32_t divisionsX, int32_t divisionsY,
                          std::string& name) {
  if (name.starts_with("<")) ReadCut(slot, name);
  // The screenshot is captured on request. When the capture reports 1, the cached image of that
  // name is discarded so the load takes the new capture. A failed screenshot load does not hide
  // the picture.
  if (name.starts_with(kScreenshotName)) {
    slot.screenshotKind = 2;
    gScreenState.screenCaptureRequest = 1;
    if (CaptureScreenImage(gScreenState, 2) == 1) DiscardPictureImage(name);
    LoadPictureImage(slot, divisionsX, divisionsY, name);
  } else if (!LoadPictureImage(slot, divisionsX, divisionsY, name)) {
    slot.hidden = 1;
    return false;
  }
  // After the load, which has just set the division size the cut is held to.
  if (slot.cut != 0) ClampCut(slot);
  return true;
}

void TakePictureName(PictureSlot& slot, const std::string& name, bool endFreeTransform) {
  PictureImageCache& cache = gPictureImageCache;
  // The same name shown again neither releases the image nor ends free transform.
  if (slot.fileName != name) {
    if (!slot.loadedName.empty()) {
      // Release is queued by name with the slot's number, for the image cache to act on later.
      cache.releaseSet[slot.loadedName] = 1;
      cache.releaseNumbers[slot.loadedName] = slot.number;
    }
    if (endFreeTransform && slot.freeTransform != 0) {
      slot.freeTransform = 0;
      for (size_t i = 0; i < 4; ++i) {
        // The corners are frozen where they are now without counting frames down. Position and
        // target both take their centre, so the plain picture shows still at that point.
        if (slot.framesLeft < 1) {
          slot.startCornerX[i] = slot.targetCornerX[i];
          slot.startCornerY[i] = slot.targetCornerY[i];
        } else {
          slot.startCornerX[i] = std::trunc(TransitionValue(
              slot.targetCornerX[i], slot.startCornerX[i], slot.framesLeft, slot.duration));
          slot.startCornerY[i] = std::trunc(TransitionValue(
              slot.targetCornerY[i], slot.startCornerY[i], slot.framesLeft, slot.duration));
        }
      }
      slot.targetX = slot.startX = MeanOfCorners(slot.startCornerX);
      slot.targetY = slot.startY = MeanOfCorners(slot.startCornerY);
    }
  }
  slot.fileName = name;
  slot.loadedName = slot.fileName;
  // Taking a name cancels any release queued for it, including one this slot queued just above for
  // a different name.
  cache.releaseSet.erase(name);
  cache.releaseNumbers.erase(name);
}

void QueuePictureOperation(PictureSlot& slot, std::vector<int32_t> ints, std::string first,
                           int32_t watchKind) {
  // Ints and strings are pushed together, so entry i of delayInts belongs with entry i of
  // delayStrings.
  std::vector<std::string> strings{std::move(first)};
  if (TestPlayFlag != 0 && DebugLogWindowOpen != 0) {
    strings.push_back(MakePictureWatchText(slot, watchKind));
  }
  slot.delayInts.push_back(std::move(ints));
  slot.delayStrings.push_back(std::move(strings));
}
