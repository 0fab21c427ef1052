/*
 * Lays out and draws a text whose bytes hold the control sequences of TextCodes.h, one character
 * or sequence at a time, in passes run by DrawTextObject. A pass with draw false only measures: it
 * fills the per-line widths, tops and heights that MeasureTextObject sums and that AlignmentOffset
 * reads, so a drawing pass aligns lines only after a measuring pass has seen them. A drawing pass
 * stops at the typed point, a timed wait or a key wait; StepTyping moves that point each frame and
 * clears the waits, and IsFullyTyped tells when the end is reached. Pen, font, colour and read
 * position are object fields every pass resets, Pass holds the rest, and each LayOut function
 * advances readPosition past what it consumes.
 */
#include "game/presentation/TextObject.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "CharCode.h"
#include "game/data/BasicInfo.h"
#include "game/data/Database.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/GameFonts.h"
#include "game/presentation/GraphicsPort.h"
#include "game/presentation/ImageCache.h"
#include "game/presentation/ScreenState.h"
#include "game/presentation/SystemState.h"
#include "game/presentation/TextCodes.h"
#include "game/presentation/TextWindowState.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/GameRecords.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/Text.h"

namespace {

// System database type whose rows are the text colours, fields 0 to 2 being the three channels
// given to MakeColorCode.
constexpr int kTextColorType = 12;
// Subtracted from every base-64 digit byte of a sequence argument.
constexpr int kDigitBias = 14;
// Subtracted from the decoded argument of the move, absolute, base-x and size-step codes, so their
// values can be negative.
constexpr int kPositionBias = 5000;
// Subtracted from the decoded "\space[" argument.
constexpr int kLineSpaceBias = 1000;
// Subtracted from the single raw argument byte of "\-[", which is not decoded as a base-64 digit.
constexpr int kTighteningBias = 120;
constexpr int kAntiAliasedFontType = 34;
// Ceiling for typingProgress in StepTyping, however long the text is advanced.
constexpr double kMaxTypingProgress = 50000000.0;
// The progress ResetTextLayout sets when showAll is on, so drawing passes run on until a wait or
// the end instead of a typed point starting at 0.
constexpr double kShowAllProgress = 1000000.0;
// Frames a "\." wait holds the pass; StepTyping counts it down by FramesPerTick per step.
constexpr int32_t kTimedWaitFrames = 16;
// A "\sp[" value that, like 0, restores gScreenState.defaultTextSpeed.
constexpr int32_t kDefaultSpeedMarker = 65535;
constexpr int kMessageLineSpacingSlot = kTextSpacingSlotA;
constexpr int kChoiceLineSpacingSlot = kTextSpacingSlotB;
constexpr int kLetterSpacingSlot = kTextLayoutSlot;

// The platform family before the NT line answers ids below 2.
bool OlderPlatform() { return gSystemState.osVersion.dwPlatformId < 2; }

int ScreenScale() { return RuntimeSettings.ScreenScale; }

// True only at exactly 200 percent; layout and image placement switch to their halved factors
// then.
bool PixelDoubled() { return gFontFaces.renderScalePercent == 200; }

// At least 1, so the divisions by the percent in the position codes never divide by zero.
int RenderScalePercent() { return std::max(1, gFontFaces.renderScalePercent); }

// Truncates toward zero, so a negative coordinate such as -2.7 becomes -2, not -3.
int64_t Trunc(double value) { return static_cast<int64_t>(value); }

}  // namespace

// What a layout pass keeps beside the object's own fields.
struct TextObject::Pass {
  // False for a measuring pass: nothing is drawn, typing and waits are ignored, and line metrics
  // are recorded.
  bool draw = false;
  double angle = 0;
  double scaleX = 1;
  double scaleY = 1;
  int version = 0;
  // Copy of layoutFactor; sizes in text units become pixels as k * size / 2.
  int32_t k = 2;
  // Factor by which a glyph smaller than the line is lowered: 2 up to data version 202, else 2 *
  // ScreenScale, halved when pixel doubled.
  int32_t lowering = 2;
  // Height of the current line, raised to the largest font size or image height on it; line feeds
  // and "\ay[" (from version 220) reset it.
  int32_t h = 0;
  int32_t tightening = 0;
  // Setting byte subtracted from each glyph's advance as k * units * letterSpacing / 4.
  int32_t letterSpacing = 0;
  // Set by "\space[" and kept for the rest of the pass, so its lineSpace replaces the setting-byte
  // spacing at every later line feed.
  bool hasLineSpace = false;
  int32_t lineSpace = 0;
  // 0 left, 1 centre, 2 right; AlignmentOffset multiplies half the gap to the widest line by it.
  int32_t alignment = 0;
  // Passed to GetCachedFontHandle as its last argument; "\A+" sets 1 and "\A-" 0.
  int32_t selector = 0;
  // Percent applied to icon and image sizes, set by "\isize[".
  int32_t imageSize = 100;
  // X at which every line feed puts the pen, set by "\bx[".
  int32_t lineStartX = 0;
  // Pixels by which the shadow copy is shifted right and down; 0 draws no shadow.
  int32_t shadowOffset = 0;
  // While set, a drawing pass raises typingProgress to each read position, so the text between
  // "\>" and "\<" appears at once.
  bool instant = false;
  // Glyphs, images and some codes counted in the pass; up to version 202 a line feed before
  // anything was counted does not move the pen down.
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

// Keeps a font size in the range the layout allows for the screen scale s, remapping some sizes on
// the older platform family. From s 2 up the final cap 128 / s keeps n * s at most 128: a size of
// 100 at s 2 becomes 64. At s 1, data from version 220 has only the lower bound 4, older data is
// held to 7..128; on the older platform 10 or 11 become 9.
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

// Called by DrawTextObject when sourceText differs from the last laid-out text or workingText is
// empty: all line metrics, typing progress and waits start over, so the first measuring pass after
// a change rebuilds the widths alignment relies on.
void TextObject::ResetTextLayout() {
  lastLaidOutText = sourceText;
  lineWidths.clear();
  lineTops.clear();
  lineHeights.clear();
  maxLineWidth = 0;
  maxRawWidth = 0;
  // showAll keeps previousProgress as it was and only puts the progress far ahead.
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

// Any index outside the table, such as the -1 edge and shadow defaults or a colour in an empty
// table, gives black.
uint32_t TextObject::GetTextColorCode(int32_t index) const {
  if (index >= 0 && static_cast<size_t>(index) < textColorTable.size()) {
    return textColorTable[static_cast<size_t>(index)];
  }
  return Graphics().MakeColorCode(0, 0, 0);
}

// One colour per data row of the colour type; a missing field or a negative value counts as 0.
// DrawTextObject calls it only when colorTableDirty is set.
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

// Widths and tops are kept as pen * 2 / k, raw pen widths beside them for AlignmentOffset: with k
// 4 a penX of 200 records 100. A line's width only grows, and its raw width changes only together
// with it, while top and height are overwritten on every call.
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

// Runs a full measuring pass, then returns the widest line and the lowest line bottom (top plus
// height) from the recorded metrics.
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
  // An empty text returns without resetting the layout, so its old metrics stay.
  if (sourceText.empty()) return;
  if (sourceText != lastLaidOutText || workingText.empty()) ResetTextLayout();
  Pass pass;
  pass.draw = draw;
  pass.version = gBasicInfo.DataVersion();
  // RenderScalePercent() / 100 is integer division: 150 percent gives factor 1, 200 gives 2,
  // anything below 100 gives 0.
  pass.scaleX = scaleX * (RenderScalePercent() / 100);
  pass.scaleY = scaleY * (RenderScalePercent() / 100);
  pass.angle = pass.version < 230 ? 0.0 : angle;
  if (colorTableDirty) {
    colorTableDirty = false;
    RebuildColorTable();
  }

  // Every pass, measuring or drawing, walks the whole text from its first byte with these fields
  // set afresh.
  readPosition = 0;
  colorIndex = 0;
  faceSlot = 0;
  edgeWidth = 0;
  fontSize = ClampFontSize(gScreenState.fontSize);
  edgeColorIndex = -1;
  shadowColorIndex = -1;
  penX = penY = lineIndex = 0;
  skippedUnits = 0;
  // 2 * ScreenScale, halved when pixel doubled: s 2 gives 4, or 2 when doubled.
  layoutFactor = std::max(1, 2 * ScreenScale() / (PixelDoubled() ? 2 : 1));
  pass.k = layoutFactor;
  pass.lowering = pass.version <= 202 ? 2 : 2 * ScreenScale();
  if (PixelDoubled()) pass.lowering /= 2;
  pass.letterSpacing = gBasicInfo.SettingByte(kLetterSpacingSlot);
  pass.selector = gFontFaces.defaultSelector;
  pass.shadowOffset = gScreenState.textValue;
  pass.thickness = gScreenState.textValueB;
  // The returned handle is not kept; the call only readies the base font in the cache.
  GetCachedFontHandle(0, fontSize, pass.thickness, 0, -1);

  const int32_t length = static_cast<int32_t>(workingText.size());
  while (readPosition < length) {
    // waitStopPosition is one past the end of an armed "\." sequence, so while the counter runs
    // the pass stops once it reaches that end.
    if (waitCounter > 0 && waitStopPosition - 1 <= readPosition) break;
    const int32_t start = readPosition;
    const int32_t bytes =
        std::max(1, CodeCharBytes(gFontFaces.codeFormat, workingText.c_str() + start));
    // A character cut off by the end of a cut or crafted text ends the pass.
    if (bytes > length - start) break;
    readPosition += bytes;
    // Bytes beyond the second of a character cost no typing unit: a three-byte character adds 1
    // here and so costs 2 units.
    skippedUnits += std::max(0, bytes - 2);
    if (draw) {
      if (pass.instant) {
        typingProgress =
            std::max(typingProgress, static_cast<double>(readPosition - skippedUnits));
      } else if (readPosition > Trunc(typingProgress) + skippedUnits) {
        break;
      }
    }
    // The pass stops past an armed "\!" until StepTyping clears keyWaitActive.
    if (keyWaitActive && keyWaitPosition < readPosition) break;
    const uint8_t lead = static_cast<uint8_t>(workingText[start]);
    if (lead == static_cast<uint8_t>(kControlSequenceStart)) {
      // The length byte and code must both be present; readPosition stands on the length byte
      // here.
      if (length - readPosition < 2) break;
      const uint8_t code = static_cast<uint8_t>(workingText[readPosition + 1]);
      readPosition += 2;
      // The 0x01 added 1 to readPosition, the length byte and code add 2, and 3 are skipped, so a
      // sequence costs no typing units; take keeps its argument bytes at zero cost as well.
      skippedUnits += 3;
      // False when the arguments run past the text, which ends the pass.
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
  // Offsets are from the first argument byte, where readPosition stood on entry.
  auto byteAt = [&](int32_t i) { return static_cast<int32_t>(static_cast<uint8_t>(workingText[at + i])); };
  auto digits = [&](int count) {
    int32_t value = 0;
    // Big-endian base 64: the bytes 15 and 14 decode to (15 - 14) * 64 + 0 = 64.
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
  // Up to version 202 a move counts as drawn for the next line feed; in a measuring pass the moved
  // pen is recorded so it counts toward the line width.
  auto positionTail = [&]() {
    if (pass.version <= 202) ++pass.drawnCount;
    if (!pass.draw) RecordLineMetrics(pass.h);
  };
  switch (code) {
    case kEscapedBackslashCode:
      LayOutGlyph(pass, -1, 1);
      return true;
    case kColorCode: {
      // Three digits and the closing byte 1; the index is capped at the last colour row, or -1
      // (black) when there are none.
      if (!take(4)) return false;
      const int32_t entries = std::max(0, gSystemDatabase.GetDBDataCount(kTextColorType));
      colorIndex = std::min(digits(3), entries - 1);
      return true;
    }
    case kFontSizeCode:
      // Two digits and the closing byte; the new size can only raise the line height.
      if (!take(3)) return false;
      fontSize = ClampFontSize(digits(2));
      pass.h = std::max(pass.h, fontSize);
      return true;
    case kLineHeightCode:
      if (!take(3)) return false;
      // Unlike the size codes this sets the height outright and can lower it.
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
      // Only a drawing pass changes the speed, but both passes count the code as drawn.
      if (pass.draw) {
        const int32_t n = digits(3);
        const int32_t speed = n == 0 || n == kDefaultSpeedMarker ? gScreenState.defaultTextSpeed : n;
        typingSpeed = std::max(1, speed);
      }
      ++pass.drawnCount;
      return true;
    case kShortWaitCode:
      // Arming needs readPosition past the last stop position; once armed, waitStopPosition is
      // readPosition + 1, so passes meeting the same code again do not re-arm it and run on when
      // the counter ends.
      if (pass.draw && readPosition > waitStopPosition) {
        waitStopPosition = readPosition + 1;
        waitCounter = kTimedWaitFrames;
      }
      return true;
    case kKeyWaitCode:
      // A position already passed does not re-arm, so after release later passes read past this
      // code; in choice mode key waits are ignored.
      if (pass.draw && !choiceMode && readPosition > keyWaitPosition) {
        keyWaitPosition = readPosition;
        keyWaitActive = true;
      }
      return true;
    case kAutoCloseCode:
      if (pass.draw) autoClose = true;
      return true;
    case kFontFaceCode:
      // One digit and the closing byte; only face slots 0 to 3 are accepted.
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
      LayOutIcon(pass, code, digits(3));
      return true;
    case kMoveXCode:
      if (!take(3)) return false;
      // At 200 percent an argument of 5010 moves the pen by (10) * 100 / 200 = 5.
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
      // Edge widths above 9 are cut to 9.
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
      // Relative to the current size, then clamped: 5002 adds 2.
      fontSize = ClampFontSize(fontSize + digits(2) - kPositionBias);
      pass.h = std::max(pass.h, fontSize);
      return true;
    case kShadowOnCode:
      // The shadow offset of the screen state, but at least 1 so the code always shows a shadow.
      pass.shadowOffset = std::max(1, gScreenState.textValue);
      return true;
    case kShadowOffCode:
      pass.shadowOffset = 0;
      return true;
    case kRubyCode:
      return LayOutRuby(pass);
    case kImageCode:
    case kSmallImageCode:
      LayOutImage(pass, code);
      return true;
    default:
      // An unknown code: its length byte and code make one two-byte glyph.
      LayOutGlyph(pass, at - 2, 2);
      return true;
  }
}

// Draws one character at the pen (unless culled or measuring), then advances the pen by its width
// less letter spacing and tightening.
void TextObject::LayOutGlyph(Pass& pass, int32_t start, int32_t bytes) {
  // A negative start stands for the escaped backslash.
  const std::string glyph =
      start < 0 ? std::string("\\") : workingText.substr(static_cast<size_t>(start), bytes);
  GraphicsPort& port = Graphics();
  pass.h = std::max(pass.h, fontSize);
  // The cached font is k * fontSize / 2 pixels, the size the layout factor scales to.
  const int32_t font = GetCachedFontHandle(faceSlot, pass.k * fontSize / 2, pass.thickness,
                                           edgeWidth, pass.selector);
  ++pass.drawnCount;
  if (pass.draw) {
    const int64_t offset = AlignmentOffset(pass);
    bool culled = false;
    // Only unrotated glyphs are culled: their top-left must lie inside the window, rounded down to
    // whole screen-scale steps, or within the glyph size plus two tiles beyond its top or left
    // edge.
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
      // Checked only when SoftModeFlag is 0; on failure the error is shown and the function
      // returns before the pen moves or metrics are recorded.
      if (SoftModeFlag == 0 &&
          (port.IsFontCacheTexture(font) != 1 || port.IsFontHandleValid(font) == 0)) {
        ShowErrorWindow(
            true,
            FormatText(LookupMessage(u"次の文字がキャッシュできませんでした。サイズを小さくしてください =>　文字「%s」 フォントサイズ %d"),
                       glyph.c_str(), fontSize),
            "", "");
        return;
      }
      // A glyph smaller than the line sits lower: line height 24, size 16 and lowering 4 give (8)
      // * 4 / 2 = 16.
      const int32_t lowered = (pass.h - fontSize) * pass.lowering / 2;
      if (DrawGlyphAt(pass, glyph, font, offset, penX, penY + lowered) == -1) {
        ShowErrorWindow(true, "Can't Draw Message.", sourceText, glyph);
      }
    }
  }
  const int32_t width = port.GetTextWidthToHandle(glyph, bytes, font, 0);
  const int32_t units = std::min(bytes, 2);
  const int32_t edgedSpace = edgeWidth != 0 && glyph == " " ? 2 : 0;
  // With k 2, a two-byte glyph and letter spacing 2 the advance is 2 below the glyph width; a
  // space under an edge gets 2 more.
  penX += width - (pass.k * units * pass.letterSpacing) / 4 - (pass.k * pass.tightening) / 2 +
          edgedSpace;
  if (!pass.draw) RecordLineMetrics(pass.h);
  // In choice mode the height list is cut or padded to the number of choices after every glyph.
  if (choiceMode) lineHeights.resize(static_cast<size_t>(std::max(0, ChoiceCount())), 0);
}

// Pen units to shift a line: right alignment of a 200-wide line under a widest line of 300 gives
// 100 * 2 * 0.5 = 100, centre half that. It relies on raw widths from a measuring pass.
int64_t TextObject::AlignmentOffset(const Pass& pass) const {
  const size_t line = static_cast<size_t>(std::max(0, lineIndex));
  // Widths of lines no measuring pass has seen count as 0.
  const int32_t rawWidth = line < lineRawWidths.size() ? lineRawWidths[line] : 0;
  return Trunc(static_cast<double>(maxRawWidth - rawWidth) * pass.alignment * pass.scaleX * 0.5);
}

// Draws a string at pen (x, y) offset by the alignment, by one of three paths: unscaled and
// unrotated in whole pixels, scaled in floats, or rotated about the origin. The shadow copy comes
// first, in the shadow colour for fill and edge; the main draw's result is returned.
int TextObject::DrawGlyphAt(const Pass& pass, const std::string& glyph, int32_t font,
                            int64_t offset, int32_t x, int32_t y) {
  GraphicsPort& port = Graphics();
  const double dx = x * pass.scaleX + static_cast<double>(offset);
  const double dy = y * pass.scaleY;
  auto drawAt = [&](double shift, uint32_t colour, uint32_t edgeColour) {
    if (pass.angle == 0.0 && pass.scaleX == 1.0 && pass.scaleY == 1.0) {
      const int px = static_cast<int>(Trunc(originX + static_cast<double>(offset) + x));
      const int py = static_cast<int>(Trunc(originY + y));
      return port.DrawTextToHandle(px + static_cast<int>(shift), py + static_cast<int>(shift),
                                   glyph, colour, font, edgeColour, 0);
    }
    if (pass.angle == 0.0) {
      return port.DrawScaledTextToHandleF(static_cast<float>(originX + dx + shift),
                                          static_cast<float>(originY + dy + shift), pass.scaleX,
                                          pass.scaleY, glyph, colour, font, edgeColour, 0);
    }
    const double c = std::cos(pass.angle);
    const double sn = std::sin(pass.angle);
    const int px = static_cast<int>(Trunc(originX + dx * c - dy * sn + shift));
    const int py = static_cast<int>(Trunc(originY + dx * sn + dy * c + shift));
    return port.DrawRotatedTextToHandle(px, py, pass.scaleX, pass.scaleY, 0.0, 0.0, pass.angle,
                                        colour, font, edgeColour, 0, glyph);
  };
  if (pass.shadowOffset != 0) {
    const uint32_t shadow = GetTextColorCode(shadowColorIndex);
    drawAt(pass.shadowOffset, shadow, shadow);
  }
  return drawAt(0, GetTextColorCode(colorIndex), GetTextColorCode(edgeColorIndex));
}

// Moves the pen to the next line: back to lineStartX, down by k * h / 2, then by line spacing when
// the line just ended has a recorded nonzero height.
void TextObject::LayOutLineFeed(Pass& pass) {
  penX = pass.lineStartX;
  const int32_t k = pass.k;
  if (pass.version > 202 || pass.drawnCount > 0) {
    // From version 203 an empty normal line still advances by the font size.
    if (!choiceMode && pass.version > 202 && pass.h == 0) pass.h = fontSize;
    penY += k * pass.h / 2;
  }
  const int32_t tile = std::min(gBasicInfo.TileSize(), 32);
  auto addSpacing = [&](int slot) {
    if (pass.hasLineSpace) {
      // The spacing scales with the tile size, capped at 32: a setting of 8 with 16-pixel tiles
      // and k 2 adds (8 * 16 / 32) * 2 / 2 = 4.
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
    // Only measuring passes store the next line's height, in pixels (k * fontSize / 2).
    if (!pass.draw) lineHeights[next] = k * fontSize / 2;
  } else {
    if (lineHeights.size() < line + 1) lineHeights.resize(line + 1, 0);
    if (lineHeights[line] != 0) addSpacing(kChoiceLineSpacingSlot);
    ++lineIndex;
    pass.h = 0;
  }
}

// Called once per step: previousProgress keeps the old value, progress grows by FramesPerTick *
// typingSpeed / 30 while no wait holds it (speed 60 at 1 frame per tick adds 2 units), the timed
// wait counts down, and a key wait ends only when keyWaitRelease is set and confirm is pressed.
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
  // Typed units plus skipped bytes are compared with the byte length, so control sequences, which
  // cost no units, count as typed.
  return Trunc(typingProgress) + skippedUnits >= static_cast<int64_t>(workingText.size());
}

namespace {

// The forms of an inline image's name.
enum class ImageForm { kPlain, kCut, kAnime, kDiv };

// numbers holds x1, x2, y1, y2 for CUT; columns, rows and the last value for ANIME and DIV.
struct ImageName {
  ImageForm form = ImageForm::kPlain;
  std::array<int32_t, 4> numbers{};
  std::string file;
};

// "<CUT/Xx1-x2/Yy1-y2>file", "<ANIME/Xnx/Yny/d>file", "<DIV/Xnx/Yny/n>file"
// or a plain file name. A form missing a separator or its ">" is a plain
// name as a whole.
ImageName ParseImageName(const std::string& name) {
  ImageName parsed;
  parsed.file = name;
  const std::string_view text = name;
  auto number = [&](size_t at, size_t count) { return LeadingInteger(text.substr(at, count)); };
  // Each find is skipped once an earlier one failed, so a single npos check covers the whole
  // chain.
  if (name.size() >= 14 && name.starts_with("<CUT/X")) {
    const size_t dash1 = name.find('-', 6);
    const size_t y = dash1 == std::string::npos ? dash1 : name.find("/Y", dash1 + 1);
    const size_t dash2 = y == std::string::npos ? y : name.find('-', y + 2);
    const size_t close = dash2 == std::string::npos ? dash2 : name.find('>', dash2 + 1);
    if (close == std::string::npos) return parsed;
    parsed.form = ImageForm::kCut;
    parsed.numbers = {number(6, dash1 - 6), number(dash1 + 1, y - dash1 - 1),
                      number(y + 2, dash2 - y - 2), number(dash2 + 1, close - dash2 - 1)};
    parsed.file = name.substr(close + 1);
    return parsed;
  }
  size_t prefix = 0;
  ImageForm form = ImageForm::kPlain;
  if (name.size() >= 14 && name.starts_with("<ANIME/X")) {
    prefix = 8;
    form = ImageForm::kAnime;
  } else if (name.size() >= 12 && name.starts_with("<DIV/X")) {
    prefix = 6;
    form = ImageForm::kDiv;
  } else {
    return parsed;
  }
  const size_t y = name.find("/Y", prefix);
  const size_t slash = y == std::string::npos ? y : name.find('/', y + 2);
  const size_t close = slash == std::string::npos ? slash : name.find('>', slash + 1);
  if (close == std::string::npos) return parsed;
  parsed.form = form;
  // Each of the three values is read from at most four characters and raised to at least 1, so the
  // divisions in LayOutImage never divide by zero.
  parsed.numbers = {std::max(1, number(prefix, 4)), std::max(1, number(y + 2, 4)),
                    std::max(1, number(slash + 1, 4)), 0};
  parsed.file = name.substr(close + 1);
  return parsed;
}

// "処理地点:【" with the ids of the text's command that are set.
std::string TextLocation(int32_t mapEventId, int32_t commonEventId, int32_t line) {
  // Map and common event ids of -1 are left out.
  std::string location = LookupMessage(u"処理地点:【");
  if (mapEventId != -1) location += FormatText(LookupMessage(u"マップEv %d "), mapEventId);
  if (commonEventId != -1) location += FormatText(LookupMessage(u"コモンEv %d "), commonEventId);
  location += FormatText(LookupMessage(u"行 %d 】"), line);
  return location;
}

}  // namespace

// Lays out "\r[base,reading]": base characters at the current size up to the comma, then the
// reading up to "]" at rubySize and in RubyColorIndex, drawn above the base. A cut-off base
// character, or a base not yet fully typed in a drawing pass from version 230, returns false and
// ends the pass; a base with no comma returns true without a reading.
bool TextObject::LayOutRuby(Pass& pass) {
  GraphicsPort& port = Graphics();
  const int32_t length = static_cast<int32_t>(workingText.size());
  pass.h = std::max(pass.h, fontSize);
  if (!pass.draw) RecordLineMetrics(pass.h);
  const int32_t baseSize = fontSize;
  const int32_t savedColour = colorIndex;
  if (pass.version >= 230) skippedUnits += 3;
  const int32_t baseStartX = penX;
  const int64_t offset = pass.draw ? AlignmentOffset(pass) : 0;
  int32_t font =
      GetCachedFontHandle(faceSlot, pass.k * fontSize / 2, pass.thickness, edgeWidth, pass.selector);
  // The character at the read position: its bytes, or 0 when cut off.
  auto nextBytes = [&]() {
    const int32_t bytes =
        std::max(1, CodeCharBytes(gFontFaces.codeFormat, workingText.c_str() + readPosition));
    return bytes > length - readPosition ? 0 : bytes;
  };
  auto glyphAt = [&](int32_t start, int32_t bytes) {
    // A NUL byte stands for a backslash.
    return workingText[start] == '\0' ? std::string("\\")
                                      : workingText.substr(static_cast<size_t>(start), bytes);
  };
  bool baseEnded = false;
  while (readPosition < length) {
    const int32_t start = readPosition;
    const int32_t bytes = nextBytes();
    if (bytes == 0) return false;
    readPosition += bytes;
    skippedUnits += std::max(0, bytes - 2);
    // The reading shows once its whole base is typed; the units a long
    // character skips count before its end is compared.
    if (pass.draw && pass.version >= 230 && readPosition >= Trunc(typingProgress) + skippedUnits) {
      return false;
    }
    if (workingText[start] == ',') {
      baseEnded = true;
      break;
    }
    const std::string glyph = glyphAt(start, bytes);
    if (pass.draw) DrawGlyphAt(pass, glyph, font, offset, penX, penY + pass.h - baseSize);
    const int32_t width = port.GetTextWidthToHandle(glyph, static_cast<int>(glyph.size()), font, 0);
    const int32_t units = std::min(bytes, 2);
    // Unlike LayOutGlyph, the advance of a base character never goes below 0.
    penX += std::max(0, width - (pass.k * units * pass.letterSpacing) / 4 -
                            (pass.k * pass.tightening) / 2);
  }
  if (!baseEnded) return true;

  fontSize = rubySize;
  font =
      GetCachedFontHandle(faceSlot, pass.k * fontSize / 2, pass.thickness, edgeWidth, pass.selector);
  std::vector<std::string> characters;
  std::string reading;
  while (readPosition < length) {
    const int32_t start = readPosition;
    const int32_t bytes = nextBytes();
    if (bytes == 0) break;
    readPosition += bytes;
    if (workingText[start] == ']') break;
    characters.push_back(glyphAt(start, bytes));
    reading += characters.back();
  }
  const int32_t n = static_cast<int32_t>(characters.size());
  const int32_t readingWidth =
      port.GetTextWidthToHandle(reading, static_cast<int>(reading.size()), font, 0);
  const int32_t baseWidth = penX - baseStartX;
  colorIndex = RubyColorIndex;
  if (pass.draw && n > 0) {
    const int32_t y = penY + pass.h - baseSize - pass.k * rubySize / 2;
    // A reading wider than its base is centred over it as one string; otherwise each character
    // sits centred in an equal share of the base: base width 64 and two characters give slots of
    // 32, and a 12-wide character at slot 1 lands at base start + 32 + 10.
    if (readingWidth > baseWidth) {
      DrawGlyphAt(pass, reading, font, offset, (penX + baseStartX) / 2 - readingWidth / 2, y);
    } else {
      for (int32_t i = 0; i < n; ++i) {
        const std::string& character = characters[static_cast<size_t>(i)];
        const int32_t w =
            port.GetTextWidthToHandle(character, static_cast<int>(character.size()), font, 0);
        const int32_t x = baseStartX + static_cast<int32_t>(int64_t{i} * baseWidth / n) +
                          (baseWidth / n - w) / 2;
        DrawGlyphAt(pass, character, font, offset, x, y);
      }
    }
  }
  colorIndex = savedColour;
  fontSize = baseSize;
  ++pass.drawnCount;
  if (!pass.draw) RecordLineMetrics(pass.h);
  return true;
}

// An icon number outside 0..9999, beyond the handle list or with no loaded handle places nothing
// and leaves the pen where it is.
void TextObject::LayOutIcon(Pass& pass, uint8_t code, int32_t number) {
  const size_t line = static_cast<size_t>(std::max(0, lineIndex));
  if (lineRawWidths.size() < line + 1) lineRawWidths.resize(line + 1, 0);
  const FontHandleCache& faces = gFontFaces;
  if (number < 0 || number > 9999 || static_cast<size_t>(number) >= faces.iconHandles.size() ||
      faces.iconHandles[static_cast<size_t>(number)] <= 0) {
    return;
  }
  const size_t icon = static_cast<size_t>(number);
  // A missing width or height entry counts as 0.
  const int32_t w = icon < faces.iconWidths.size() ? faces.iconWidths[icon] * pass.imageSize / 100 : 0;
  const int32_t h =
      icon < faces.iconHeights.size() ? faces.iconHeights[icon] * pass.imageSize / 100 : 0;
  PlaceImage(pass, code, w, h, faces.iconHandles[icon]);
}

// Reads the image name up to "]", converts its sequences back to escapes, loads the file and
// places the whole image or one region of it. A missing file is reported and placement still tries
// the cache; with no handle nothing is placed.
void TextObject::LayOutImage(Pass& pass, uint8_t code) {
  const size_t line = static_cast<size_t>(std::max(0, lineIndex));
  if (lineRawWidths.size() < line + 1) lineRawWidths.resize(line + 1, 0);
  const int32_t length = static_cast<int32_t>(workingText.size());
  std::string name;
  while (readPosition < length) {
    const int32_t start = readPosition;
    const int32_t bytes =
        std::max(1, CodeCharBytes(gFontFaces.codeFormat, workingText.c_str() + start));
    if (bytes > length - start) {
      readPosition = length;
      break;
    }
    readPosition += bytes;
    // The text's last byte ends the name without being added to it.
    if (start == length - 1 || workingText[start] == ']') break;
    name += workingText[start] == '\0' ? std::string("\\") : workingText.substr(start, bytes);
  }
  if (name.empty()) return;
  name = ControlSequencesToEscapes(name);
  const ImageName parsed = ParseImageName(name);
  if (!LoadGraphic(1, 1, 0, parsed.file)) {
    ShowErrorWindow(true,
                    LookupMessage(u"【エラー】\\i,\\iS,\\img,\\imgSで指定されたファイルが見つかりません！"),
                    name, TextLocation(mapEventId, commonEventId, eventLine));
  }
  const std::vector<int32_t>& handles = gImageCache.HandlesOf(gImageCache.IndexOf(parsed.file));
  if (handles.empty() || handles[0] <= 0) return;
  GraphicsPort& port = Graphics();
  const int32_t graph = handles[0];
  int w0 = 0;
  int h0 = 0;
  port.GetGraphDimensions(graph, &w0, &h0);
  const auto& [a, b, c, d] = parsed.numbers;
  int32_t derived = -1;
  int32_t w = w0;
  int32_t h = h0;
  if (parsed.form == ImageForm::kCut) {
    // The cut region starts at (x1, y1) and is at most x2 - x1 wide and y2 - y1 high, capped at
    // the image size.
    w = std::min(w0, b - a);
    h = std::min(h0, d - c);
    derived = port.DeriveGraphRegion(a, c, w, h, graph);
  } else if (parsed.form != ImageForm::kPlain) {
    w = std::max(1, w0 / a);
    h = std::max(1, h0 / b);
    const int32_t columns = w0 / w;
    const int32_t cells = columns * (h0 / h);
    // An image smaller than one cell has no cells to show.
    if (cells <= 0) return;
    // DIV counts its cell from 0 after raising it to 1, as games expect.
    const int32_t cell = parsed.form == ImageForm::kAnime
                             ? gScreenState.frameLoopValue / c % cells
                             : std::max(1, std::min(c, cells));
    derived = port.DeriveGraphRegion(cell % columns * w, cell / columns * h, w, h, graph);
  }
  PlaceImage(pass, code, w * pass.imageSize / 100, h * pass.imageSize / 100,
             parsed.form == ImageForm::kPlain ? graph : derived);
  // The derived region is freed right after placing, so it never outlives the call.
  if (derived != -1) port.DeleteGraphHandle(derived);
}

// Draws an icon or image of w by hi at the pen, bottom-aligned to the line, then advances the pen
// by it. Small icons and images draw with filter mode 0, which is restored afterwards to 0 or
// DrawFilterSetting according to nearestNeighbourFlag.
void TextObject::PlaceImage(Pass& pass, uint8_t code, int32_t w, int32_t hi, int32_t graph) {
  GraphicsPort& port = Graphics();
  const bool sharp = code == kSmallIconCode || code == kSmallImageCode;
  if (pass.draw && sharp) port.SetTextureFilterMode(0);
  // The line grows to the image height before positions are taken, so the image's bottom lands on
  // penY + h.
  pass.h = std::max(pass.h, hi);
  const int32_t k = pass.k;
  const int32_t kl = std::max(1, pass.lowering);
  const int s = std::max(1, ScreenScale());
  const int32_t h = pass.h;
  if (pass.draw) {
    const int64_t offset = AlignmentOffset(pass);
    const double o = static_cast<double>(offset);
    bool culled = false;
    // Culled by the same window and two-tile margin test as glyphs, using the image size; rotated
    // images are never culled.
    if (pass.angle == 0.0) {
      const double top =
          static_cast<double>(Trunc(static_cast<double>(penY - hi + h) * pass.scaleY)) + originY;
      const double left = static_cast<double>(Trunc(penX * pass.scaleX)) + originX;
      const int64_t width = RuntimeSettings.WindowWidth / s * s;
      const int64_t height = RuntimeSettings.WindowHeight / s * s;
      const int64_t margin = 2 * int64_t{RuntimeSettings.TileSize};
      culled = top >= static_cast<double>(height) ||
               top <= static_cast<double>(-(Trunc(hi * pass.scaleY) + margin) * s) ||
               left <= static_cast<double>(-(Trunc(w * pass.scaleX) + margin) * s) ||
               left >= static_cast<double>(width);
    }
    const bool doubled = PixelDoubled();
    const double dy = doubled ? (penY + (h - 2 * hi / kl) * kl / 2) * pass.scaleY
                              : (penY + imageOffsetY - hi + h) * pass.scaleY;
    if (!culled && pass.angle == 0.0) {
      int x1 = 0;
      int x2 = 0;
      int y1 = 0;
      int y2 = 0;
      if (!doubled) {
        x1 = static_cast<int>(Trunc(o + originX + static_cast<double>(Trunc(penX * pass.scaleX))));
        x2 = static_cast<int>(
            Trunc(o + originX + static_cast<double>(Trunc((penX + k * w / 2) * pass.scaleX))));
        y1 = static_cast<int>(Trunc(
            static_cast<double>(Trunc((penY - hi + imageOffsetY + h) * pass.scaleY)) + originY));
        y2 = static_cast<int>(
            Trunc((penY + imageOffsetY + h + (k - 2) * hi / 2) * pass.scaleY + originY));
      } else {
        x1 = static_cast<int>(Trunc(o + originX + penX * pass.scaleX));
        x2 = static_cast<int>(Trunc(o + originX + (penX + w * kl / s) * pass.scaleX));
        y1 = static_cast<int>(Trunc(dy + originY));
        y2 = static_cast<int>(Trunc((penY + kl * h / 2) * pass.scaleY + originY));
      }
      port.DrawGraphStretched(x1, y1, x2, y2, graph, 1);
    } else if (!culled) {
      const double dx = penX * pass.scaleX + o;
      const double c = std::cos(pass.angle);
      const double sn = std::sin(pass.angle);
      const double scale = static_cast<double>(s) * pass.imageSize / 100.0;
      port.DrawGraphRotatedScaledXY(static_cast<int>(Trunc(originX + dx * c - dy * sn)),
                                    static_cast<int>(Trunc(originY + dx * sn + dy * c)), 0, 0,
                                    scale * pass.scaleX, scale * pass.scaleY, pass.angle, graph, 1,
                                    0, 0);
    }
  }
  // 2 / s is integer division: s 1 doubles the advance width, s 2 keeps it, larger scales make it
  // 0.
  if (PixelDoubled()) w *= 2 / s;
  penX += (k * w) / 2 - (k * pass.tightening) / 2;
  ++pass.drawnCount;
  if (!pass.draw) RecordLineMetrics(pass.h);
  if (pass.draw && sharp) port.SetTextureFilterMode(nearestNeighbourFlag == 1 ? 0 : DrawFilterSetting);
}
