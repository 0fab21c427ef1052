#include "game/presentation/PictureShow.h"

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
#include "game/presentation/PictureFilterCopy.h"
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

constexpr int64_t kMostDivisions = 10000;
constexpr int64_t kMostSprites = 32000;
constexpr int32_t kKeepBlend = 15;

int32_t FrameStep() { return gSceneRoot != nullptr ? gSceneRoot->timing.frameStep : 1; }

// Positions and sizes from extreme operands stop at the int32 limits.
int32_t Narrow(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

void Report(std::string first, std::string second) {
  ShowErrorWindow(true, std::move(first), std::move(second), MakeProcessingPointText());
}

// The offset of an anchor point from the top-left corner of a w x h image.
std::pair<int32_t, int32_t> AnchorOffset(int32_t anchor, int32_t w, int32_t h) {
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

// A channel 0..200 (100 unchanged) as the offset the slot stores. The double
// nearest 2.55 lies just below it, so 200 stores 254.
int32_t TintOffset(int32_t channel) {
  return static_cast<int32_t>((static_cast<double>(channel) - 100) * 2.55);
}

std::array<int32_t, 3> TintChannels(int32_t word) {
  return {TintOffset(word / 65536), TintOffset(word % 65536 / 256), TintOffset(word % 256)};
}

// The value a running transition has reached with framesLeft of duration
// frames to go. A slot read from save data may hold frames left with no
// duration: it divides by 1 then.
double Between(double target, double start, int32_t framesLeft, int32_t duration) {
  return target + (start - target) * framesLeft / std::max(duration, 1);
}
int32_t BetweenWhole(int32_t target, int32_t start, int32_t framesLeft, int32_t duration) {
  const int64_t part = (static_cast<int64_t>(start) - target) * framesLeft / std::max(duration, 1);
  return Narrow(target + part);
}

double Mean(const std::array<double, 4>& values) {
  return (values[0] + values[1] + values[2] + values[3]) * 0.25;
}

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
    Report(std::string(LookupMessage(u"[ピクチャ表示]対応する図形モードがありません　＞　")) +
               "FileName",
           LookupMessage(u"選択例一覧=>[<SQUARE><LINE><TRI-?\?>(?\?=UP/DOWN/LEFT/RIGHT) "
                         u"<CIRCLE><GRADX-999-000><GRADY-911-119>]"));
    return false;
  }
  if (outlineCheck && name.find("FRAME") != std::string::npos) slot.shapeFilled = 0;
  return true;
}

// "<CUT/Xa-b/Yc-d>name": the cut rectangle into the slot and the name after
// the ">". A name missing one of the separators is no cut and stays whole.
void ReadCut(PictureSlot& slot, std::string& name) {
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
  slot.cutX = Narrow(number(6));
  slot.cutWidth = Narrow(number(d1 + 1) - slot.cutX);
  slot.cutY = Narrow(number(y + 2));
  slot.cutHeight = Narrow(number(d2 + 1) - slot.cutY);
  slot.cut = 1;
  if (g != std::string::npos) name = name.substr(g + 1);
}

// The cut kept inside the division the load produced, which it then shows.
void ClampCut(PictureSlot& slot) {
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

// The content of a file show; false when it stopped (hidden).
bool LoadShownFile(PictureSlot& slot, int32_t divisionsX, int32_t divisionsY, std::string& name) {
  if (name.starts_with("<")) ReadCut(slot, name);
  if (name.starts_with(kScreenshotName)) {
    slot.screenshotKind = 2;
    gScreenState.screenCaptureRequest = 1;
    if (CaptureScreenImage(gScreenState, 2) == 1) DiscardPictureImage(name);
    LoadPictureImage(slot, divisionsX, divisionsY, name);
  } else if (!LoadPictureImage(slot, divisionsX, divisionsY, name)) {
    slot.hidden = 1;
    return false;
  }
  if (slot.cut != 0) ClampCut(slot);
  return true;
}

// The content of a shape show; false when it stopped (hidden).
bool LoadShownShape(PictureSlot& slot, int32_t width, int32_t height, const std::string& name) {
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
  slot.divisionsX = width;
  slot.divisionsY = height;
  return true;
}

// A new name: the old image is queued for release, and a free-transform
// picture becomes a plain one centred where its corners are now.
void TakeNewName(PictureSlot& slot, const std::string& name) {
  PictureImageCache& cache = gPictureImageCache;
  if (slot.fileName != name) {
    if (!slot.loadedName.empty()) {
      cache.releaseSet[slot.loadedName] = 1;
      cache.releaseNumbers[slot.loadedName] = slot.number;
    }
    if (slot.freeTransform != 0) {
      slot.freeTransform = 0;
      for (size_t i = 0; i < 4; ++i) {
        if (slot.framesLeft < 1) {
          slot.startCornerX[i] = slot.targetCornerX[i];
          slot.startCornerY[i] = slot.targetCornerY[i];
        } else {
          slot.startCornerX[i] = std::trunc(
              Between(slot.targetCornerX[i], slot.startCornerX[i], slot.framesLeft, slot.duration));
          slot.startCornerY[i] = std::trunc(
              Between(slot.targetCornerY[i], slot.startCornerY[i], slot.framesLeft, slot.duration));
        }
      }
      slot.targetX = slot.startX = Mean(slot.startCornerX);
      slot.targetY = slot.startY = Mean(slot.startCornerY);
    }
  }
  slot.fileName = name;
  slot.loadedName = slot.fileName;
  cache.releaseSet.erase(name);
  cache.releaseNumbers.erase(name);
}

// The zooms, angle and tints a running transition has reached become its
// starts; frames left counts down by the frame step first.
void FreezeCommonStarts(PictureSlot& slot, int32_t left, int32_t duration) {
  slot.startZoomX = Between(slot.targetZoomX, slot.startZoomX, left, duration);
  slot.startZoomY = Between(slot.targetZoomY, slot.startZoomY, left, duration);
  slot.startAngle = BetweenWhole(slot.targetAngle, slot.startAngle, left, duration);
  for (size_t i = 0; i < 3; ++i) {
    slot.startTint[i] = BetweenWhole(slot.targetTint[i], slot.startTint[i], left, duration);
  }
}

void SettleStarts(PictureSlot& slot) {
  slot.startPattern = slot.targetPattern;
  slot.startOpacity = slot.targetOpacity;
  slot.startZoomX = slot.targetZoomX;
  slot.startZoomY = slot.targetZoomY;
  slot.startBlend = slot.targetBlend;
  slot.startAngle = slot.targetAngle;
  slot.startTint = slot.targetTint;
}

void FreezeTransition(PictureSlot& slot, int32_t x, int32_t y, int32_t anchor, bool relative,
                      bool showedBefore) {
  slot.framesLeft = Narrow(std::max<int64_t>(int64_t{slot.framesLeft} - FrameStep(), -1));
  const int32_t left = slot.framesLeft;
  const int32_t duration = slot.duration;
  if (slot.freeTransform != 0) {
    if (left < 1) {
      slot.startCornerX = slot.targetCornerX;
      slot.startCornerY = slot.targetCornerY;
      SettleStarts(slot);
    } else {
      for (size_t i = 0; i < 4; ++i) {
        slot.startCornerX[i] =
            std::trunc(Between(slot.targetCornerX[i], slot.startCornerX[i], left, duration));
        slot.startCornerY[i] =
            std::trunc(Between(slot.targetCornerY[i], slot.startCornerY[i], left, duration));
      }
      FreezeCommonStarts(slot, left, duration);
    }
    slot.startAnchor = slot.anchor;
    const double dx = relative ? x : x - std::trunc(Mean(slot.startCornerX));
    const double dy = relative ? y : y - std::trunc(Mean(slot.startCornerY));
    for (size_t i = 0; i < 4; ++i) {
      slot.targetCornerX[i] = slot.startCornerX[i] + dx;
      slot.targetCornerY[i] = slot.startCornerY[i] + dy;
    }
    return;
  }
  if (left < 1) {
    slot.startX = slot.targetX;
    slot.startY = slot.targetY;
    SettleStarts(slot);
  } else {
    slot.startX = std::trunc(Between(slot.targetX, slot.startX, left, duration));
    slot.startY = std::trunc(Between(slot.targetY, slot.startY, left, duration));
    FreezeCommonStarts(slot, left, duration);
  }
  slot.startAnchor = slot.anchor;
  slot.targetX = x + (relative ? slot.startX : 0);
  slot.targetY = y + (relative ? slot.startY : 0);
  if (showedBefore) {
    // The start position moves to the new anchor, so the picture does not jump.
    const auto [oldX, oldY] =
        AnchorOffset(slot.startAnchor, slot.divisionWidth, slot.divisionHeight);
    const auto [newX, newY] = AnchorOffset(anchor, slot.divisionWidth, slot.divisionHeight);
    const float shiftX =
        static_cast<float>(slot.startZoomX) / 100.0f * static_cast<float>(oldX - newX);
    const float shiftY =
        static_cast<float>(slot.startZoomY) / 100.0f * static_cast<float>(oldY - newY);
    slot.startX -= std::trunc(shiftX);
    slot.startY -= std::trunc(shiftY);
  }
}

void QueueShow(PictureSlot& slot, std::vector<int32_t> ints, std::string name) {
  std::vector<std::string> strings{std::move(name)};
  if (TestPlayFlag != 0 && DebugLogWindowOpen != 0) {
    strings.push_back(MakePictureWatchText(slot, 0));
  }
  slot.delayInts.push_back(std::move(ints));
  slot.delayStrings.push_back(std::move(strings));
}

}  // namespace

void LoadPictureImageOrShape(PictureSlot& slot, int32_t divisionsX, int32_t divisionsY, int32_t x,
                             int32_t y, int32_t pattern, int32_t opacity, int32_t flags,
                             int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle,
                             int32_t anchor, int32_t tint, int32_t delay, int32_t relative,
                             int32_t kind, std::string name) {
  if (delay >= 1) {
    QueueShow(slot,
              {delay, kind, divisionsX, divisionsY, x, y, pattern, opacity, flags, frames, zoomX,
               zoomY, angle, anchor, tint, relative != 0 ? 1 : 0},
              std::move(name));
    return;
  }
  const bool shapeShow = kind == kDelayedShapeShow;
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

  if (!shapeShow) {
    if (divisionsX < 1 || divisionsY < 1) {
      if (TestPlayFlag != 0) {
        Report(FormatText(
                   LookupMessage(u"[ﾃｽﾄ時専用ｴﾗｰ] ﾋﾟｸﾁｬ %d が分割数(ｻｲｽﾞ)0以下です！ > 横%d 縦%d"),
                   slot.number, divisionsX, divisionsY),
               LookupMessage(u"ディレイを使用していた場合は↓と位置が変わることがあります"));
      }
      divisionsX = std::max(divisionsX, 1);
      divisionsY = std::max(divisionsY, 1);
    }
    const int64_t divisions = static_cast<int64_t>(divisionsX) * divisionsY;
    if (divisions >= kMostDivisions) {
      Report(
          FormatText(LookupMessage(u"【エラー】ﾋﾟｸﾁｬ %d の分割数が10000個以上です！ > 横%d 縦%d"),
                     slot.number, divisionsX, divisionsY),
          LookupMessage(u"このピクチャは表示されません。分割数は1万個以内にしてください！"));
      slot.hidden = 1;
      return;
    }
    if (divisions + Graphics().CountGraphHandles() >= kMostSprites) {
      ShowErrorWindow(
          true,
          LookupMessage(u"総スプライト数が32000を超えました！　これ以上は正常に表示されません。"
                        u"表示中のピクチャや、ピクチャの分割数を減らしてください"),
          MakeProcessingPointText(), "");
      slot.hidden = 1;
      return;
    }
  }

  const int32_t scrollX = gMapState.scrollX / 4;
  const int32_t scrollY = gMapState.scrollY / 4;
  int32_t positionX = x;
  int32_t positionY = y;
  if ((flags & kPictureMapLinkedFlag) != 0) {
    if (relative == 0 || slot.mapLinked == 0) {
      positionX = Narrow(int64_t{x} + scrollX);
      positionY = Narrow(int64_t{y} + scrollY);
    }
    slot.mapLinked = 1;
  } else if (slot.mapLinked != 0) {
    slot.mapLinked = 0;
    if (relative != 0) {
      positionX = Narrow(int64_t{x} - scrollX);
      positionY = Narrow(int64_t{y} - scrollY);
    }
  }
  slot.optionBit = (flags & kPictureOptionFlag) != 0 ? 1 : 0;
  slot.previousGraph = slot.graph;
  const bool showedBefore = slot.previousGraph != 0;

  if (shapeShow) {
    if (!LoadShownShape(slot, divisionsX, divisionsY, name)) return;
  } else if (!LoadShownFile(slot, divisionsX, divisionsY, name)) {
    return;
  }

  // A shown movie always starts from its beginning.
  if (Graphics().PlayGraphMovie(slot.graph, 1, 0) != -1) {
    Graphics().SeekGraphMovie(slot.graph, 0);
    Graphics().PlayGraphMovie(slot.graph, 1, 0);
  }

  TakeNewName(slot, name);
  FreezeTransition(slot, positionX, positionY, anchor, relative != 0, showedBefore);

  if (pattern != kKeepPictureValue) slot.targetPattern = pattern;
  if (opacity != kKeepPictureValue) slot.targetOpacity = opacity;
  if (zoomX != kKeepPictureValue) slot.targetZoomX = zoomX;
  if (zoomY != kKeepPictureValue) slot.targetZoomY = zoomY;
  if (angle != kKeepPictureValue) slot.targetAngle = angle;
  if ((flags & 0xF) != kKeepBlend) slot.targetBlend = flags & 0xF;
  slot.anchor = static_cast<int16_t>(anchor);
  const bool keepTint = (tint & kPictureKeepTintFlag) != 0;
  if (!keepTint) slot.targetTint = TintChannels(tint);

  if (showedBefore) {
    slot.startAnchor = slot.anchor;
  } else {
    slot.startPattern = pattern;
    slot.startBlend = flags & 0xF;
    slot.startAngle = slot.targetAngle;
    slot.startOpacity = 0;
    slot.startX = positionX;
    slot.startY = positionY;
    slot.startZoomX = slot.targetZoomX;
    slot.startZoomY = slot.targetZoomY;
    slot.startAnchor = slot.anchor;
    if (!keepTint) slot.startTint = slot.targetTint;
  }
  slot.previousDivisionWidth = slot.divisionWidth;
  slot.previousDivisionHeight = slot.divisionHeight;

  const int64_t patterns = static_cast<int64_t>(slot.divisionGraphs.size());
  if (slot.stringPicture == 0 && slot.shape == 0 && patterns >= 1 &&
      patterns < slot.targetPattern) {
    Report(FormatText(LookupMessage(
                          u"ｴﾗｰ【ピクチャ】パターン番号が大きすぎます！ >ID%d パターン%d(Max%d)"),
                      slot.number, slot.targetPattern, static_cast<int32_t>(patterns)),
           LookupMessage(u"※ディレイが設定されていた場合は、↓の位置とは異なります"));
    return;
  }
  slot.offsetX = 0;
  slot.offsetY = 0;
  slot.framesLeft = frames;
  slot.duration = frames;
}
