#include "game/presentation/TextObject.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "CharCode.h"
#include "game/data/BasicInfo.h"
#include "game/data/Database.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/GameFonts.h"
#include "game/presentation/GraphicsPort.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "game/presentation/TextCodes.h"
#include "game/presentation/TextWindowState.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/GameRecords.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/Text.h"

namespace {

constexpr int kTextColorType = 12;
constexpr int kDigitBias = 14;
constexpr int kPositionBias = 5000;
constexpr int kLineSpaceBias = 1000;
constexpr int kTighteningBias = 120;
constexpr int kAntiAliasedFontType = 34;
constexpr double kMaxTypingProgress = 50000000.0;
constexpr double kShowAllProgress = 1000000.0;
constexpr int32_t kTimedWaitFrames = 16;
constexpr int32_t kDefaultSpeedMarker = 65535;
constexpr int kMessageLineSpacingSlot = kTextSpacingSlotA;
constexpr int kChoiceLineSpacingSlot = kTextSpacingSlotB;
constexpr int kLetterSpacingSlot = kTextLayoutSlot;

// The platform family before the NT line answers ids below 2.
bool OlderPlatform() { return gSystemState.osVersion.dwPlatformId < 2; }

int ScreenScale() { return RuntimeSettings.ScreenScale; }

bool PixelDoubled() { return gFontFaces.renderScalePercent == 200; }

int RenderScalePercent() { return std::max(1, gFontFaces.renderScalePercent); }

int64_t Trunc(double value) { return static_cast<int64_t>(value); }

}  // namespace

// What a layout pass keeps beside the object's own fields.
struct TextObject::Pass {
  bool draw = false;
  double angle = 0;
  double scaleX = 1;
  double scaleY = 1;
  int version = 0;
  int32_t k = 2;
  int32_t lowering = 2;
  int32_t h = 0;
  int32_t tightening = 0;
  int32_t letterSpacing = 0;
  bool hasLineSpace = false;
  int32_t lineSpace = 0;
  int32_t alignment = 0;
  int32_t selector = 0;
  int32_t imageSize = 100;
  int32_t lineStartX = 0;
  int32_t shadowOffset = 0;
  bool instant = false;
  int32_t drawnCount = 0;
  int32_t thickness = 0;
};

TextObject::TextObject() : rubySize(gScreenState.rubySize) {
  // Objects of the records built before start-up find no port yet.
  if (GraphicsPortInstalled()) {
    Graphics().SetDefaultFontType(kAntiAliasedFontType);
    Graphics().SetDefaultFontThickness(5);
  }
}

int32_t ClampFontSize(int32_t n) {
  const int s = ScreenScale();
  const int v = gBasicInfo.DataVersion();
  if (s >= 2) {
    if (v < 220) n = std::min(n, 80);
    n = std::max(n, 2);
    if (OlderPlatform()) {
      switch (n) {
        case 4: n = 3; break;
        case 5: n = 6; break;
        case 9: n = 8; break;
        case 11: n = 10; break;
        case 13: n = 12; break;
        default: break;
      }
    }
    return std::min(n, 128 / s);
  }
  n = v >= 220 ? std::max(n, 4) : std::max(std::min(n, 128), 7);
  if (OlderPlatform()) {
    switch (n) {
      case 8: n = 7; break;
      case 10: case 11: n = 9; break;
      case 13: n = 12; break;
      case 18: n = 17; break;
      case 22: n = 21; break;
      case 26: n = 25; break;
      default: break;
    }
  }
  return std::min(n, 128);
}

void TextObject::ResetTextLayout() {
  lastLaidOutText = sourceText;
  lineWidths.clear();
  lineTops.clear();
  lineHeights.clear();
  maxLineWidth = 0;
  maxRawWidth = 0;
  if (showAll) {
    typingProgress = kShowAllProgress;
  } else {
    typingProgress = 0.0;
    previousProgress = 0.0;
  }
  workingText = sourceText;
  waitStopPosition = 0;
  waitCounter = 0;
  keyWaitPosition = 0;
  skippedUnits = 0;
  keyWaitActive = false;
  autoClose = false;
  // The text before the first speed change cannot run past it in the first
  // step.
  const size_t first = workingText.find(std::string_view("\x01\x06\x0C", 3));
  if (first != std::string::npos) {
    const double framesPerTick = std::max(1, RuntimeSettings.FramesPerTick);
    typingSpeed = std::max(
        1.0, std::min(typingSpeed, static_cast<double>(first + 1) * 30.0 / framesPerTick));
  }
  rubySize = gScreenState.rubySize;
}

uint32_t TextObject::GetTextColorCode(int32_t index) const {
  if (index >= 0 && static_cast<size_t>(index) < textColorTable.size()) {
    return textColorTable[static_cast<size_t>(index)];
  }
  return Graphics().MakeColorCode(0, 0, 0);
}

void TextObject::RebuildColorTable() {
  textColorTable.clear();
  const int32_t count = gSystemDatabase.GetDBDataCount(kTextColorType);
  for (int32_t data = 0; data < count; ++data) {
    int channels[3] = {};
    for (int field = 0; field < 3; ++field) {
      const int32_t* value = gSystemDatabase.GetDBIntFieldPointer(kTextColorType, data, field);
      channels[field] = value != nullptr ? std::max(0, *value) : 0;
    }
    textColorTable.push_back(Graphics().MakeColorCode(channels[0], channels[1], channels[2]));
  }
}

void TextObject::RecordLineMetrics(int32_t h) {
  const size_t line = static_cast<size_t>(std::max(0, lineIndex));
  for (std::vector<int32_t>* list : {&lineWidths, &lineTops, &lineHeights, &lineRawWidths}) {
    if (list->size() < line + 1) list->resize(line + 1, 0);
  }
  const int32_t k = std::max(1, layoutFactor);
  const int32_t w = penX * 2 / k;
  if (lineWidths[line] < w) {
    lineWidths[line] = w;
    lineRawWidths[line] = penX;
    maxLineWidth = std::max(maxLineWidth, w);
    maxRawWidth = std::max(maxRawWidth, penX);
  }
  lineTops[line] = penY * 2 / k;
  lineHeights[line] = h;
}

std::pair<int32_t, int32_t> TextObject::MeasureTextObject() {
  DrawTextObject(false, 0.0, 1.0, 1.0);
  int32_t width = 0;
  int32_t height = 0;
  for (size_t line = 0; line < lineWidths.size(); ++line) {
    width = std::max(width, lineWidths[line]);
    if (line < lineTops.size() && line < lineHeights.size()) {
      height = std::max(height, lineTops[line] + lineHeights[line]);
    }
  }
  return {width, height};
}

void TextObject::DrawTextObject(bool draw, double angle, double scaleX, double scaleY) {
  if (sourceText.empty()) return;
  if (sourceText != lastLaidOutText || workingText.empty()) ResetTextLayout();
  Pass pass;
  pass.draw = draw;
  pass.version = gBasicInfo.DataVersion();
  pass.scaleX = scaleX * (RenderScalePercent() / 100);
  pass.scaleY = scaleY * (RenderScalePercent() / 100);
  pass.angle = pass.version < 230 ? 0.0 : angle;
  if (colorTableDirty) {
    colorTableDirty = false;
    RebuildColorTable();
  }

  readPosition = 0;
  colorIndex = 0;
  faceSlot = 0;
  edgeWidth = 0;
  fontSize = ClampFontSize(gScreenState.fontSize);
  edgeColorIndex = -1;
  shadowColorIndex = -1;
  penX = penY = lineIndex = 0;
  skippedUnits = 0;
  layoutFactor = std::max(1, 2 * ScreenScale() / (PixelDoubled() ? 2 : 1));
  pass.k = layoutFactor;
  pass.lowering = pass.version <= 202 ? 2 : 2 * ScreenScale();
  if (PixelDoubled()) pass.lowering /= 2;
  pass.letterSpacing = gBasicInfo.SettingByte(kLetterSpacingSlot);
  pass.selector = gFontFaces.defaultSelector;
  pass.shadowOffset = gScreenState.textValue;
  pass.thickness = gScreenState.textValueB;
  GetCachedFontHandle(0, fontSize, pass.thickness, 0, -1);

  const int32_t length = static_cast<int32_t>(workingText.size());
  while (readPosition < length) {
    if (waitCounter > 0 && waitStopPosition - 1 <= readPosition) break;
    const int32_t start = readPosition;
    const int32_t bytes =
        std::max(1, CodeCharBytes(gFontFaces.codeFormat, workingText.c_str() + start));
    // A character cut off by the end of a cut or crafted text ends the pass.
    if (bytes > length - start) break;
    readPosition += bytes;
    skippedUnits += std::max(0, bytes - 2);
    if (draw) {
      if (pass.instant) {
        typingProgress =
            std::max(typingProgress, static_cast<double>(readPosition - skippedUnits));
      } else if (readPosition > Trunc(typingProgress) + skippedUnits) {
        break;
      }
    }
    if (keyWaitActive && keyWaitPosition < readPosition) break;
    const uint8_t lead = static_cast<uint8_t>(workingText[start]);
    if (lead == static_cast<uint8_t>(kControlSequenceStart)) {
      if (length - readPosition < 2) break;
      const uint8_t code = static_cast<uint8_t>(workingText[readPosition + 1]);
      readPosition += 2;
      skippedUnits += 3;
      if (!LayOutControl(pass, code)) break;
    } else if (lead == '\n') {
      LayOutLineFeed(pass);
    } else if (lead != '\r') {
      LayOutGlyph(pass, start, bytes);
    }
  }
}

bool TextObject::LayOutControl(Pass& pass, uint8_t code) {
  const int32_t length = static_cast<int32_t>(workingText.size());
  const int32_t at = readPosition;
  auto byteAt = [&](int32_t i) { return static_cast<int32_t>(static_cast<uint8_t>(workingText[at + i])); };
  auto digits = [&](int count) {
    int32_t value = 0;
    for (int i = 0; i < count; ++i) value = value * 64 + (byteAt(i) - kDigitBias);
    return value;
  };
  // Moves past the argument bytes; false when they run past the text.
  auto take = [&](int32_t count) {
    if (count > length - at) return false;
    readPosition += count;
    skippedUnits += count;
    return true;
  };
  const int32_t percent = RenderScalePercent();
  auto positionTail = [&]() {
    if (pass.version <= 202) ++pass.drawnCount;
    if (!pass.draw) RecordLineMetrics(pass.h);
  };
  switch (code) {
    case kEscapedBackslashCode:
      LayOutGlyph(pass, -1, 1);
      return true;
    case kColorCode: {
      if (!take(4)) return false;
      const int32_t entries = std::max(0, gSystemDatabase.GetDBDataCount(kTextColorType));
      colorIndex = std::min(digits(3), entries - 1);
      return true;
    }
    case kFontSizeCode:
      if (!take(3)) return false;
      fontSize = ClampFontSize(digits(2));
      pass.h = std::max(pass.h, fontSize);
      return true;
    case kLineHeightCode:
      if (!take(3)) return false;
      pass.h = digits(2);
      return true;
    case kEdgeOnCode:
      edgeWidth = 1;
      return true;
    case kEdgeOffCode:
      edgeWidth = 0;
      return true;
    case kLetterTighteningCode:
      if (!take(1)) return false;
      pass.tightening = byteAt(0) - kTighteningBias;
      return true;
    case kInstantOffCode:
      pass.instant = false;
      return true;
    case kSpeedCode:
      if (!take(4)) return false;
      if (pass.draw) {
        const int32_t n = digits(3);
        const int32_t speed = n == 0 || n == kDefaultSpeedMarker ? gScreenState.defaultTextSpeed : n;
        typingSpeed = std::max(1, speed);
      }
      ++pass.drawnCount;
      return true;
    case kShortWaitCode:
      if (pass.draw && readPosition > waitStopPosition) {
        waitStopPosition = readPosition + 1;
        waitCounter = kTimedWaitFrames;
      }
      return true;
    case kKeyWaitCode:
      if (pass.draw && !choiceMode && readPosition > keyWaitPosition) {
        keyWaitPosition = readPosition;
        keyWaitActive = true;
      }
      return true;
    case kAutoCloseCode:
      if (pass.draw) autoClose = true;
      return true;
    case kFontFaceCode:
      if (!take(2)) return false;
      faceSlot = std::clamp(digits(1), 0, 3);
      return true;
    case kLineSpaceCode:
      if (!take(2)) return false;
      pass.hasLineSpace = true;
      pass.lineSpace = digits(2) - kLineSpaceBias;
      return true;
    case kLeftAlignCode:
    case kCentreAlignCode:
    case kRightAlignCode:
      pass.alignment = code - kLeftAlignCode;
      return true;
    case kIconCode:
    case kSmallIconCode:
      // Each argument byte of an icon is a display unit.
      if (3 > length - at) return false;
      readPosition += 3;
      return true;
    case kMoveXCode:
      if (!take(3)) return false;
      penX += (digits(2) - kPositionBias) * 100 / percent;
      positionTail();
      return true;
    case kMoveYCode:
      if (!take(3)) return false;
      penY += (digits(2) - kPositionBias) * 100 / percent;
      positionTail();
      return true;
    case kAntiAliasOnCode:
      pass.selector = 1;
      return true;
    case kAntiAliasOffCode:
      pass.selector = 0;
      return true;
    case 28:  // written by nothing; laid out as "\ax["
    case kAbsoluteXCode:
      if (!take(3)) return false;
      penX = (digits(2) - kPositionBias) * 100 / percent;
      positionTail();
      return true;
    case kAbsoluteYCode:
      if (!take(3)) return false;
      penY = (digits(2) - kPositionBias) * 100 / percent;
      if (pass.version >= 220) pass.h = 0;
      positionTail();
      return true;
    case kInstantOnCode:
      pass.instant = true;
      return true;
    case kEdgeColorCode:
      if (!take(3)) return false;
      edgeColorIndex = digits(3) - 1;
      return true;
    case kEdgeWidthCode:
      if (!take(3)) return false;
      edgeWidth = std::min(digits(2), 9);
      return true;
    case kShadowColorCode:
      if (!take(3)) return false;
      shadowColorIndex = digits(3) - 1;
      return true;
    case kImageSizeCode:
      if (!take(3)) return false;
      pass.imageSize = digits(3);
      return true;
    case kBaseXCode:
      if (!take(3)) return false;
      pass.lineStartX = (digits(2) - kPositionBias) * 100 / percent;
      return true;
    case kFontSizeStepCode:
      if (!take(3)) return false;
      fontSize = ClampFontSize(fontSize + digits(2) - kPositionBias);
      pass.h = std::max(pass.h, fontSize);
      return true;
    case kShadowOnCode:
      pass.shadowOffset = std::max(1, gScreenState.textValue);
      return true;
    case kShadowOffCode:
      pass.shadowOffset = 0;
      return true;
    case kRubyCode:
    case kImageCode:
    case kSmallImageCode:
      // Ruby and inline images are laid out by their own code; what follows
      // is read on as text.
      return true;
    default:
      // An unknown code: its length byte and code make one two-byte glyph.
      LayOutGlyph(pass, at - 2, 2);
      return true;
  }
}

void TextObject::LayOutGlyph(Pass& pass, int32_t start, int32_t bytes) {
  // A negative start stands for the escaped backslash.
  const std::string glyph =
      start < 0 ? std::string("\\") : workingText.substr(static_cast<size_t>(start), bytes);
  GraphicsPort& port = Graphics();
  pass.h = std::max(pass.h, fontSize);
  const int32_t font = GetCachedFontHandle(faceSlot, pass.k * fontSize / 2, pass.thickness,
                                           edgeWidth, pass.selector);
  ++pass.drawnCount;
  if (pass.draw) {
    const size_t line = static_cast<size_t>(std::max(0, lineIndex));
    // Widths of lines no measuring pass has seen count as 0.
    const int32_t rawWidth = line < lineRawWidths.size() ? lineRawWidths[line] : 0;
    const int64_t offset = Trunc(static_cast<double>(maxRawWidth - rawWidth) * pass.alignment *
                                 pass.scaleX * 0.5);
    bool culled = false;
    if (pass.angle == 0.0) {
      const int s = std::max(1, ScreenScale());
      const double top =
          static_cast<double>(Trunc(static_cast<double>(penY - fontSize + pass.h) * pass.scaleY)) +
          originY;
      const double left = static_cast<double>(offset) + originX +
                          static_cast<double>(Trunc(penX * pass.scaleX));
      const int64_t width = RuntimeSettings.WindowWidth / s * s;
      const int64_t height = RuntimeSettings.WindowHeight / s * s;
      const int64_t margin = 2 * int64_t{RuntimeSettings.TileSize};
      culled = top >= static_cast<double>(height) ||
               top <= static_cast<double>(-(Trunc(fontSize * pass.scaleY) + margin) * s) ||
               left <= static_cast<double>(-(Trunc(fontSize * pass.scaleX) + margin) * s) ||
               left >= static_cast<double>(width);
    }
    if (!culled) {
      if (SoftModeFlag == 0 &&
          (port.IsFontCacheTexture(font) != 1 || port.IsFontHandleValid(font) == 0)) {
        ShowErrorWindow(
            true,
            FormatText(LookupMessage(u"次の文字がキャッシュできませんでした。サイズを小さくしてください =>　文字「%s」 フォントサイズ %d"),
                       glyph.c_str(), fontSize),
            "", "");
        return;
      }
      const int32_t lowered = (pass.h - fontSize) * pass.lowering / 2;
      const double dx = penX * pass.scaleX + static_cast<double>(offset);
      const double dy = (penY + lowered) * pass.scaleY;
      auto drawAt = [&](double shift, uint32_t colour, uint32_t edgeColour) {
        if (pass.angle == 0.0 && pass.scaleX == 1.0 && pass.scaleY == 1.0) {
          const int x = static_cast<int>(Trunc(originX + static_cast<double>(offset) + penX));
          const int y = static_cast<int>(Trunc(originY + penY + lowered));
          return port.DrawTextToHandle(x + static_cast<int>(shift), y + static_cast<int>(shift),
                                       glyph, colour, font, edgeColour, 0);
        }
        if (pass.angle == 0.0) {
          return port.DrawScaledTextToHandleF(static_cast<float>(originX + dx + shift),
                                              static_cast<float>(originY + dy + shift),
                                              pass.scaleX, pass.scaleY, glyph, colour, font,
                                              edgeColour, 0);
        }
        const double c = std::cos(pass.angle);
        const double sn = std::sin(pass.angle);
        const int x = static_cast<int>(Trunc(originX + dx * c - dy * sn + shift));
        const int y = static_cast<int>(Trunc(originY + dx * sn + dy * c + shift));
        return port.DrawRotatedTextToHandle(x, y, pass.scaleX, pass.scaleY, 0.0, 0.0, pass.angle,
                                            colour, font, edgeColour, 0, glyph);
      };
      if (pass.shadowOffset != 0) {
        const uint32_t shadow = GetTextColorCode(shadowColorIndex);
        drawAt(pass.shadowOffset, shadow, shadow);
      }
      if (drawAt(0, GetTextColorCode(colorIndex), GetTextColorCode(edgeColorIndex)) == -1) {
        ShowErrorWindow(true, "Can't Draw Message.", sourceText, glyph);
      }
    }
  }
  const int32_t width = port.GetTextWidthToHandle(glyph, bytes, font, 0);
  const int32_t units = std::min(bytes, 2);
  const int32_t edgedSpace = edgeWidth != 0 && glyph == " " ? 2 : 0;
  penX += width - (pass.k * units * pass.letterSpacing) / 4 - (pass.k * pass.tightening) / 2 +
          edgedSpace;
  if (!pass.draw) RecordLineMetrics(pass.h);
  if (choiceMode) lineHeights.resize(static_cast<size_t>(PendingChoiceCount()), 0);
}

void TextObject::LayOutLineFeed(Pass& pass) {
  penX = pass.lineStartX;
  const int32_t k = pass.k;
  if (pass.version > 202 || pass.drawnCount > 0) {
    if (!choiceMode && pass.version > 202 && pass.h == 0) pass.h = fontSize;
    penY += k * pass.h / 2;
  }
  const int32_t tile = std::min(gBasicInfo.TileSize(), 32);
  auto addSpacing = [&](int slot) {
    if (pass.hasLineSpace) {
      penY += (k * pass.lineSpace / 2) * tile / 32;
    } else {
      penY += ((gBasicInfo.SettingByte(slot) * tile) / 32) * k / 2;
    }
  };
  const size_t line = static_cast<size_t>(std::max(0, lineIndex));
  if (!choiceMode) {
    if (line < lineHeights.size() && lineHeights[line] != 0) addSpacing(kMessageLineSpacingSlot);
    ++lineIndex;
    pass.h = fontSize;
    const size_t next = line + 1;
    if (lineHeights.size() < next + 1) lineHeights.resize(next + 1, 0);
    if (!pass.draw) lineHeights[next] = k * fontSize / 2;
  } else {
    if (lineHeights.size() < line + 1) lineHeights.resize(line + 1, 0);
    if (lineHeights[line] != 0) addSpacing(kChoiceLineSpacingSlot);
    ++lineIndex;
    pass.h = 0;
  }
}

void TextObject::StepTyping(bool confirmPressed) {
  previousProgress = typingProgress;
  const int32_t framesPerTick = RuntimeSettings.FramesPerTick;
  if (!keyWaitActive && waitCounter <= 0) {
    typingProgress =
        std::min(kMaxTypingProgress, typingProgress + framesPerTick * typingSpeed / 30.0);
  }
  if (waitCounter >= 1) waitCounter -= framesPerTick;
  if (keyWaitRelease && confirmPressed) keyWaitActive = false;
}

bool TextObject::IsFullyTyped() const {
  return Trunc(typingProgress) + skippedUnits >= static_cast<int64_t>(workingText.size());
}
