/*
 * Shows a choice list on screen and returns the picked line to the interpreter that waits for it.
 * ResetChoiceWindow loads the frame and cursor images from window image type 10 of the system
 * database. UpdateChoiceWindow runs once per frame: it opens the window when choice text is
 * pending, moves and confirms the selection, and reports it through CurrentChoice().
 * CloseChoiceWindow writes the result into the waiting interpreter's branch state and clears the
 * shared choice state. DrawChoiceWindow draws the frame, then the cursor, then the text. Data
 * version 230 and later use a nine-slice layout with margins; older data uses fixed offsets chosen
 * by tile size.
 */
#include "game/presentation/ChoiceWindow.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "game/data/BasicInfo.h"
#include "game/data/Database.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/GraphicsPort.h"
#include "game/presentation/ImageCache.h"
#include "game/presentation/TextWindowState.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/InputState.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/SoundManager.h"

namespace {

constexpr int32_t kWindowImageType = 10;
// Each cursor frame is held for 5 updates, so cursorCounter cycles from 0 to cursorFrames * 5 - 1.
constexpr int32_t kCursorFrameUpdates = 5;
constexpr int32_t kNineSliceVersion = 230;
// The result of an interpreter's branch is the choice + 2.
constexpr int32_t ChoiceResultOffset = 2;
// The sub key gives 98 when flag 1 is set and the extra key gives 99 when flag 2 is set. A close
// request gives 100 when flag 4 is set. The interpreter receives these as 100, 101 and 102.
constexpr int32_t kFirstExtraChoice = 98;
constexpr int32_t kSecondExtraChoice = 99;
constexpr int32_t kCloseRequestChoice = 100;

bool NineSliceLayout() { return gBasicInfo.DataVersion() >= kNineSliceVersion; }

// The older layouts' tile-size step: 3, 2, 1 for tiles of 48, 40, 32, else 0.
int32_t TileStep() {
  switch (RuntimeSettings.TileSize) {
    case 48: return 3;
    case 40: return 2;
    case 32: return 1;
    default: return 0;
  }
}

// Truncates toward zero: with 32-pixel tiles, 0.4 gives 12 (12.8 cut down) and 0.2 gives 6.
int32_t Fraction(double factor) {
  return static_cast<int32_t>(factor * RuntimeSettings.TileSize);
}

// Nine pieces of `graphs` from index first (row by row) into the rectangle,
// corners at their chip size, edges and centre stretched; game pixels.
void DrawNineSlice(const std::vector<int32_t>& graphs, size_t first, int32_t l, int32_t t,
                   int32_t r, int32_t b, int32_t cw, int32_t ch) {
  struct Piece {
    int number;
    int32_t x1, y1, x2, y2;
  };
  // Corners keep the chip size and edges stretch between them. Example: l 0, r 100, cw 16 puts the
  // top edge over x 16 to 84.
  const Piece pieces[9] = {
      {1, l, t, l + cw, t + ch},           {3, r - cw, t, r, t + ch},
      {2, l + cw, t, r - cw, t + ch},      {4, l, t + ch, l + cw, b - ch},
      {6, r - cw, t + ch, r, b - ch},      {5, l + cw, t + ch, r - cw, b - ch},
      {7, l, b - ch, l + cw, b},           {9, r - cw, b - ch, r, b},
      {8, l + cw, b - ch, r - cw, b},
  };
  const int s = RuntimeSettings.ScreenScale;
  for (const Piece& piece : pieces) {
    const size_t index = first + static_cast<size_t>(piece.number) - 1;
    // A list too short for a piece skips that piece instead of failing.
    if (index >= graphs.size()) continue;
    Graphics().DrawGraphStretched(piece.x1 * s, piece.y1 * s, piece.x2 * s, piece.y2 * s,
                                  graphs[index], 1);
  }
}

void DeleteGraphs(std::vector<int32_t>& graphs) {
  for (int32_t graph : graphs) {
    // -1 marks a slot that has no handle to delete.
    if (graph != -1) Graphics().DeleteGraphHandle(graph);
  }
  graphs.clear();
}

}  // namespace

ChoiceWindow::ChoiceWindow() { text.choiceMode = true; }

ChoiceWindow::~ChoiceWindow() {
  // Without an installed graphics port, the destructor leaves the handles alone.
  if (GraphicsPortInstalled()) ReleaseChoiceWindowGraphics();
}

void ChoiceWindow::ReleaseChoiceWindowGraphics() {
  // The cursor graph heads the cursor list: it goes with the list.
  if (cursorLoaded && (cursorGraphs.empty() || cursorGraphs[0] != cursorGraph)) {
    Graphics().DeleteGraphHandle(cursorGraph);
  }
  cursorLoaded = false;
  cursorGraph = -1;
  DeleteGraphs(frameGraphs);
  DeleteGraphs(cursorGraphs);
}

void ChoiceWindow::ResetChoiceWindow() {
  ReleaseChoiceWindowGraphics();
  const std::string frameFile = gSystemDatabase.ReadDBString(kWindowImageType, 1, 0);
  const std::string cursorFile = gSystemDatabase.ReadDBString(kWindowImageType, 2, 0);
  // At least one frame, so the later division by 3 * cursorFrames and the modulus never use zero.
  cursorFrames = std::max(1, gSystemDatabase.ReadDBInt(kWindowImageType, 2, 1));
  loadedCursorFrames = cursorFrames;

  const int32_t frame = LoadDividedGraphic(3, 3, &frameGraphs, false, frameFile);
  frameLoaded = frame != -1;
  frameChipWidth = 0;
  frameChipHeight = 0;
  if (frameLoaded) {
    int width = 0;
    int height = 0;
    Graphics().GetGraphDimensions(frame, &width, &height);
    frameChipWidth = width / 3;
    frameChipHeight = height / 3;
  }

  // The cursor image has 3 columns and 3 rows per frame. Example: 4 frames over a 96-pixel-high
  // image give 12 rows of 8 pixels.
  cursorGraph = LoadDividedGraphic(3, 3 * cursorFrames, &cursorGraphs, false, cursorFile);
  cursorLoaded = cursorGraph != -1;
  cursorChipWidth = 0;
  cursorChipHeight = 0;
  if (cursorLoaded) {
    int width = 0;
    int height = 0;
    Graphics().GetGraphDimensions(cursorGraph, &width, &height);
    cursorChipWidth = width / 3;
    cursorChipHeight = height / (3 * cursorFrames);
  }
  // Only an image cut into more rows than it has: a game without a choice
  // cursor has nothing to divide.
  if (cursorLoaded && cursorChipHeight == 0) {
    ShowErrorWindow(true, LookupMessage(u"システムデータベース タイプ10「ウィンドウ画像」、データ2の"),
                    LookupMessage(u"選択肢カーソル指定の「縦分割数」が[画像サイズ/3]を超えています！"),
                    LookupMessage(u"「縦分割数」を減らしてください。一部環境でゲームが強制終了する可能性があります。"));
  }
}

// An index out of range reads as height 0, the same as an empty line, and neither can be selected.
int32_t ChoiceWindow::LineHeight(int32_t line) const {
  if (line < 0 || static_cast<size_t>(line) >= text.lineHeights.size()) return 0;
  return text.lineHeights[static_cast<size_t>(line)];
}

// Walks `count` lines from `from` in steps of `step`, wrapping, to the first line with a height.
// If every line is empty it returns `from`. The double modulus keeps a step of -1 from 0 at count
// - 1.
int32_t ChoiceWindow::SkipEmptyLines(int32_t from, int32_t step, int32_t count) const {
  int32_t line = from;
  for (int32_t tries = 0; tries < count; ++tries) {
    if (LineHeight(line) != 0) return line;
    line = ((line + step) % count + count) % count;
  }
  return from;
}

void ChoiceWindow::OpenChoiceWindow() {
  const int32_t count = ChoiceCount();
  // The initial choice is used once and then reset to 0. Example: 7 with 3 choices clamps to 2.
  selected = InitialChoice();
  InitialChoice() = 0;
  selected = std::clamp(selected, 0, std::max(0, count - 1));
  if (MessageHoldMode() != 0) openDelay = TextWindowOpenDelay();
  if (!PendingChoiceText().empty()) {
    text.lastLaidOutText.clear();
    text.sourceText = PendingChoiceText();
  }
  const bool showAll = text.showAll;
  // Lays out the whole text with showAll forced on, so the line tops, widths and heights are final
  // before sizing. The caller's setting is then restored.
  text.showAll = true;
  text.DrawTextObject(false, 0.0, 1.0, 1.0);
  text.showAll = showAll;
  // Nothing to choose from: the cancel result, at once.
  if (text.lineTops.empty() || count < 1) {
    selected = ChoiceCancelResult();
    CloseChoiceWindow();
    CurrentChoice() = selected;
    return;
  }
  selected = SkipEmptyLines(selected, 1, count);
  width = text.lineWidths.empty() ? 0 : *std::max_element(text.lineWidths.begin(), text.lineWidths.end());
  const size_t last = text.lineTops.size() - 1;
  // The height runs from the top of the text to the bottom of the last line.
  height = text.lineTops[last] + (last < text.lineHeights.size() ? text.lineHeights[last] : 0);
  if (!NineSliceLayout()) {
    // Older layouts add 26 pixels each way for the frame border.
    width += 26;
    height += 26;
  }
}

void ChoiceWindow::Choose(int32_t choice, int32_t sound) {
  selected = choice;
  CloseChoiceWindow();
  gSoundManager.PlaySystemSE(sound);
}

void ChoiceWindow::UpdateChoiceWindow() {
  // The phase steps by 3 through 0 to 139. The brightness follows a triangle: 255 at phase 0, 185
  // at phase 70.
  blinkPhase = (blinkPhase + 3) % 140;
  brightness = std::abs(blinkPhase - 70) + 185;
  cursorCounter = (cursorCounter + 1) % (cursorFrames * kCursorFrameUpdates);
  // Until the message is fully shown, no choice is reported.
  if (MessageHoldMode() != MessageFullyShown()) {
    CurrentChoice() = -1;
    return;
  }
  if (openDelay > 0) {
    openDelay -= 1;
    // At full opacity the delay falls by 3 per update instead of 1.
    if (alpha == 255) openDelay -= 2;
    return;
  }
  text.StepTyping(gInputState.confirmPressed != 0);
  // Fading in adds 64 per update: 0, 64, 128, 192, 255. Fading out takes 60 per update down to 0.
  alpha = shown != 0 && fadeIn != 0 ? std::min(255, alpha + 64) : std::max(0, alpha - 60);

  if (!open) {
    // With no window and no pending text, -1 is reported. The busy flag is cleared only once, when
    // shown drops.
    if (PendingChoiceText().empty()) {
      if (shown != 0) {
        shown = 0;
        TextWindowBusy() = 0;
      }
      CurrentChoice() = -1;
      return;
    }
    open = true;
    TextWindowBusy() = 1;
    shown = 1;
    openDelay = 4;
    OpenChoiceWindow();
    // Mode 0 opens at full strength with no fade. Mode 1 fades in. Other modes keep the previous
    // fadeIn.
    if (ChoiceFadeMode() == 0) {
      fadeIn = 0;
      alpha = 0;
    } else if (ChoiceFadeMode() == 1) {
      fadeIn = 1;
    }
    const int s = RuntimeSettings.ScreenScale;
    const int32_t tile = RuntimeSettings.TileSize;
    // A position of -1 centres the window. Example: tile 32, width 100 gives x = 320 - 50 = 270.
    // Vertically it centres on 170 / ScreenScale.
    x = ChoiceX() == -1 ? tile * 10 - width / 2 : ChoiceX() - width / 2;
    y = ChoiceY() == -1 ? 170 / s - height / 2 : ChoiceY();
    if (NineSliceLayout()) {
      text.originX = static_cast<float>(x * s);
      text.originY = static_cast<float>((ChoiceMarginY() + y) * s);
    } else {
      // Example: tile 32 gives an inset of 2 + 12 = 14.
      const int32_t inset = 2 + Fraction(0.4);
      text.originX = static_cast<float>((x + inset) * s);
      text.originY = static_cast<float>((y + inset) * s);
    }
    shown = 1;
    return;
  }
  // Input waits until the text has finished typing.
  if (!text.IsFullyTyped()) return;
  if (ChoiceCloseRequest() != 0) {
    // Without flag 4, a close request keeps the current selection as the result.
    if ((ChoiceFlags() & 4) != 0) selected = kCloseRequestChoice;
    CloseChoiceWindow();
    return;
  }

  const int32_t count = ChoiceCount();
  // Up (8) moves to the previous line with a height and down (2) to the next, both wrapping.
  if (count >= 1 && gInputState.menuDirection == 8) {
    selected = SkipEmptyLines((selected - 1 + count) % count, -1, count);
    gSoundManager.PlaySystemSE(ChoiceMoveSound());
  }
  if (count >= 1 && gInputState.menuDirection == 2) {
    selected = SkipEmptyLines((selected + 1) % count, 1, count);
    gSoundManager.PlaySystemSE(ChoiceMoveSound());
  }
  // Every key of the frame is looked at, even after one has closed the
  // window: only the first close reaches the interpreter, but each key plays
  // its sound and the last one sets the current choice.
  if (gInputState.confirmPressed != 0) Choose(selected, ChoiceDecideSound());
  // A cancel result of -1 makes cancel ignored.
  if (gInputState.cancelPressed != 0 && ChoiceCancelResult() != -1) {
    Choose(ChoiceCancelResult(), ChoiceCancelSound());
  }
  if ((ChoiceFlags() & 1) != 0 && gInputState.subPressed != 0) {
    Choose(kFirstExtraChoice, ChoiceCancelSound());
  }
  if ((ChoiceFlags() & 2) != 0 && gInputState.extraPressed != 0) {
    Choose(kSecondExtraChoice, ChoiceCancelSound());
  }
  if (TextWindowMouseOperation() == 1) {
    // The hovered line is the first whose box strictly contains the pointer. The left button
    // confirms it and the right button cancels.
    for (int32_t line = 0; line < count; ++line) {
      Box box{};
      if (LineHeight(line) == 0 || !LineBox(line, box)) continue;
      const int32_t mx = gInputState.mouseX;
      const int32_t my = gInputState.mouseY;
      if (box.left < mx && mx < box.right && box.top < my && my < box.bottom) {
        selected = line;
        break;
      }
    }
    if (gInputState.mousePressed[0] != 0) Choose(selected, ChoiceDecideSound());
    if (gInputState.mousePressed[1] != 0 && ChoiceCancelResult() != -1) {
      Choose(ChoiceCancelResult(), ChoiceCancelSound());
    }
  }
  // The selection is reported on every update that reaches here.
  CurrentChoice() = selected;
}

void ChoiceWindow::CloseChoiceWindow() {
  text.sourceText.clear();
  open = false;
  shown = 0;
  const int32_t indent = ChoiceWaitIndent();
  EventInterpreter* waiter = gSystemState.choiceWaiter;
  // Example: selected 1 stores 3 in branchStates[indent]; result 98 stores 100. An indent out of
  // range stores nothing but still ends the wait.
  if (indent != -1 && waiter != nullptr) {
    if (indent >= 0 && indent < kBranchStateCount) {
      waiter->branchStates[static_cast<size_t>(indent)] = selected + ChoiceResultOffset;
    }
    waiter->waitWindow = 0;
  }
  PendingChoiceText().clear();
  ChoiceWaitIndent() = -1;
  gSystemState.choiceWaiter = nullptr;
  TextWindowBusy() = 0;
  ChoiceCloseRequest() = 0;
  MessageCloseRequest() = 0;
  alpha = 0;
  // The hold mode in force at closing is copied into MessageHoldClose().
  MessageHoldClose() = MessageHoldMode();
}

// Gives the cursor box of a line in game pixels, or false for a line that was not laid out. With
// nine slices, the side margin is capped at 4 and divided by the scale. Example: scale 2, margin
// 10 gives 2.
bool ChoiceWindow::LineBox(int32_t line, Box& box) const {
  if (line < 0 || static_cast<size_t>(line) >= text.lineTops.size()) return false;
  const int32_t t = text.lineTops[static_cast<size_t>(line)];
  const int32_t g = LineHeight(line);
  const int s = RuntimeSettings.ScreenScale;
  if (NineSliceLayout()) {
    const int32_t m = std::min(ChoiceMarginX(), 4) / s;
    const int32_t marginY = ChoiceMarginY();
    box = {x - m, y - 3 / s + t + marginY, x + m + width, y + t + g + 3 / s + marginY};
    return true;
  }
  const int32_t q = TileStep();
  const int32_t p = Fraction(0.4);
  const int32_t pp = Fraction(0.2);
  // Example for 32-pixel tiles (q 1, p 12, pp 6): left x + 10, right x + width - 9, top y + t +
  // 12, bottom y + t + g + 15.
  box.left = x - 9 + (q == 0 ? 5 : 0) + pp + (q < 3 ? 1 : -4) + p;
  box.right = x + width + (q == 0 ? -9 : 3) + (q >= 2 ? 10 : 0) + (q == 3 ? 8 : 0) - p;
  box.top = y + t + p + (q == 0 ? 1 : 0);
  box.bottom = y + t + g + 3 + p;
  return true;
}

void ChoiceWindow::DrawChoiceWindow() {
  if (shown == 0) return;
  GraphicsPort& port = Graphics();
  if (alpha != 0 && frameLoaded) {
    // Blend mode 0 draws fully opaque, mode 1 blends at alpha.
    port.SetBlendMode(alpha == 255 ? 0 : 1, alpha);
    int32_t l = 0;
    int32_t r = 0;
    int32_t b = 0;
    if (NineSliceLayout()) {
      l = x - ChoiceMarginX();
      r = x + ChoiceMarginX() + width;
      b = y + 2 * ChoiceMarginY() + height;
    } else {
      const int32_t q = TileStep();
      // Example for 32-pixel tiles: l = x, r = x + width + 3, b = y + height + 2.
      l = q == 0 ? x - 1 : x;
      r = x + width + (q == 0 ? -8 : 3) + (q >= 2 ? 10 : 0) + (q == 3 ? 3 : 0);
      b = y + height + (q == 0 ? -10 : 2) + (q == 3 ? 10 : 0);
      if (q == 2 && gBasicInfo.DataVersion() >= 228) b += 6;
    }
    // Pieces start at index 1; index 0 of each list is not drawn.
    DrawNineSlice(frameGraphs, 1, l, y, r, b, frameChipWidth, frameChipHeight);
  }
  Box box{};
  // The cursor waits for the fade-in to finish, or shows at once when there is none. Frame f uses
  // pieces 1 + 9f to 9 + 9f. Example: counter 7 gives frame 1, pieces 10 to 18.
  if ((fadeIn == 0 || alpha == 255) && selected >= 0 && cursorLoaded && LineBox(selected, box)) {
    // The cursor blends at the pulsing brightness, 185 to 255.
    port.SetBlendMode(ChoiceCursorBlend() + 1, brightness);
    const int32_t frame = std::min(cursorFrames, cursorCounter / kCursorFrameUpdates);
    DrawNineSlice(cursorGraphs, 1 + 9 * static_cast<size_t>(frame), box.left, box.top, box.right,
                  box.bottom, cursorChipWidth, cursorChipHeight);
  }
  // Text appears only once the open delay has run out.
  if (openDelay <= 0) {
    port.SetBlendMode(0, 255);
    text.DrawTextObject(true, 0.0, 1.0, 1.0);
  }
}
