/*
 * Runs the message window one frame at a time. UpdateMessageWindow picks up a pending message
 * text, waits out an open delay, steps the typing, and closes the window on confirm, cancel, a
 * left click, auto-close or a hold-close request. DrawMessageWindow then draws the animated wait
 * cursor and the text. ResetMessageWindow has to run before anything is drawn, since it loads the
 * cursor image named in the system database and measures its frames. CloseMessageWindow clears the
 * pending text and the shared message flags, and releases the waiting interpreter unless a pending
 * choice still holds it.
 */
#include "game/presentation/MessageWindow.h"

#include <algorithm>

#include "game/data/BasicInfo.h"
#include "game/data/Database.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/presentation/GraphicsPort.h"
#include "game/presentation/ImageCache.h"
#include "game/presentation/TextWindowState.h"
#include "game/shell/InputState.h"
#include "game/shell/RuntimeGlobals.h"

namespace {

// System-database type of the window images; data 0 is the message cursor.
constexpr int32_t kWindowImageType = 10;
// Updates each cursor frame shows.
constexpr int32_t kCursorFrameUpdates = 5;
// Data versions from this one take the open delay from MessageOpenDelay; older ones take it from
// TextWindowOpenDelay.
constexpr int32_t kOpenDelayVersion = 315;

// Confirm, cancel, or a left click when the mouse may confirm.
bool ConfirmInput() {
  return gInputState.confirmPressed != 0 || gInputState.cancelPressed != 0 ||
         (TextWindowMouseOperation() == 1 && gInputState.mousePressed[0] != 0);
}

}  // namespace

MessageWindow::~MessageWindow() {
  if (cursorGraph != -1 && GraphicsPortInstalled()) Graphics().DeleteGraphHandle(cursorGraph);
}

void MessageWindow::ResetMessageWindow() {
  if (cursorGraph != -1) Graphics().DeleteGraphHandle(cursorGraph);
  cursorGraph = -1;
  open = false;
  cursorVisible = false;
  positionSet = 0;
  windowY = 0;
  openDelay = 0;
  const std::string file = gSystemDatabase.ReadDBString(kWindowImageType, 0, 0);
  // At least 1, because the frame height divides by this count and the cursor counter is taken
  // modulo a multiple of it.
  cursorFrames = std::max(1, gSystemDatabase.ReadDBInt(kWindowImageType, 0, 1));
  // Counts of 1 and no cell list ask only for the whole image; a failure is reported and leaves
  // -1.
  cursorGraph = LoadDividedGraphic(1, 1, nullptr, false, file);
  cursorLoaded = cursorGraph != -1;
  text.colorTableDirty = true;
  cursorWidth = 0;
  cursorHeight = 0;
  if (cursorLoaded) Graphics().GetGraphDimensions(cursorGraph, &cursorWidth, &cursorHeight);
  cursorCounter = 0;
}

void MessageWindow::PlaceMessageWindow() {
  const int scale = RuntimeSettings.ScreenScale;
  // With no set position, x is a twentieth of half the window width: a 640-wide window gives 16. A
  // set position is multiplied by the screen scale.
  const int32_t x = MessageX() == -1 ? RuntimeSettings.WindowWidth / 2 / 20 : MessageX() * scale;
  // The default top is 9.5/15 of the window height: 480 gives 304.
  const int32_t y = MessageY() == -1 ? static_cast<int32_t>(RuntimeSettings.WindowHeight * 9.5 / 15.0)
                                     : MessageY() * scale;
  text.originX = static_cast<float>(x);
  text.originY = static_cast<float>(y);
  windowY = y;
  positionSet = 1;
}

void MessageWindow::UpdateMessageWindow() {
  MessageFullyShown() = 0;
  MessageOpenState() = open ? 1 : 0;
  // With 4 frames the counter runs 0 to 19, and each frame shows for 5 updates.
  cursorCounter = (cursorCounter + 1) % (cursorFrames * kCursorFrameUpdates);
  if (openDelay > 0) {
    // While the delay counts down, nothing types or closes; the window is placed again when the
    // delay reaches 0.
    if (--openDelay == 0) PlaceMessageWindow();
    return;
  }
  // The typing step is told whether confirm was pressed this update.
  text.StepTyping(gInputState.confirmPressed != 0);
  if (open) {
    // A close request is obeyed only outside hold mode.
    if (MessageHoldMode() == 0 && MessageCloseRequest() != 0) {
      CloseMessageWindow();
      return;
    }
    // A key wait inside the text shows the cursor; confirm clears the wait, and typing goes on
    // from the next update.
    if (text.keyWaitActive) {
      cursorVisible = true;
      if (ConfirmInput()) text.keyWaitActive = false;
      return;
    }
    if (!text.IsFullyTyped()) return;
    MessageFullyShown() = 1;
    cursorVisible = true;
    // In hold mode the cursor is hidden again, and only the hold-close flag closes the window;
    // confirm and autoClose do not.
    if (MessageHoldMode() == 0) {
      if (ConfirmInput()) {
        CloseMessageWindow();
      } else if (text.autoClose) {
        CloseMessageWindow();
      }
    } else {
      cursorVisible = false;
      if (MessageHoldClose() != 0) CloseMessageWindow();
    }
    return;
  }
  // Opening takes effect at once: the busy flag is set, and the text object gets the new source
  // before the window is placed.
  if (!PendingMessageText().empty()) {
    open = true;
    TextWindowBusy() = 1;
    text.typingSpeed = static_cast<double>(static_cast<float>(MessageTypingSpeed()));
    // A repeated text is laid out afresh.
    text.lastLaidOutText.clear();
    text.sourceText = PendingMessageText();
    // The delay is counted in updates and holds back typing and text drawing.
    openDelay = gBasicInfo.DataVersion() >= kOpenDelayVersion ? MessageOpenDelay()
                                                              : TextWindowOpenDelay();
    // The text object is run with its draw flag false, so nothing appears yet.
    text.DrawTextObject(false, 0.0, 1.0, 1.0);
    PlaceMessageWindow();
    return;
  }
  // positionSet marks a window that was placed. Once no message is open or pending, the busy flag
  // is cleared a single time.
  if (positionSet != 0) {
    positionSet = 0;
    TextWindowBusy() = 0;
  }
}

void MessageWindow::CloseMessageWindow() {
  cursorVisible = false;
  text.sourceText.clear();
  open = false;
  // A message shown with its choices leaves its interpreter waiting for the
  // answer: the choice releases it, else its branches would run unanswered.
  EventInterpreter* waiter = gSystemState.messageWaiter;
  // The choice holds the interpreter only when choice text is pending and the choice waits on the
  // same interpreter.
  const bool choiceHolds = !PendingChoiceText().empty() && gSystemState.choiceWaiter == waiter;
  // Only a wait of kind 1 clears the interpreter's window wait; every other kind just drops the
  // waiter below.
  if (MessageWaitKind() == 1 && waiter != nullptr && !choiceHolds) waiter->waitWindow = 0;
  MessageCloseRequest() = 0;
  PendingMessageText().clear();
  MessageWaitKind() = -1;
  gSystemState.messageWaiter = nullptr;
  TextWindowBusy() = 0;
  MessageHoldMode() = 0;
  MessageHoldClose() = 0;
}

void MessageWindow::DrawMessageWindow() {
  GraphicsPort& port = Graphics();
  // The cursor shows only after a successful load and only while cursorVisible is set by the
  // update.
  if (cursorLoaded && cursorVisible && cursorGraph != -1) {
    if (SoftModeFlag != 0) {
      port.SetBlendMode(1, 254);
    } else {
      port.SetBlendMode(0, 255);
    }
    // The frame is picked from the counter, and frames are stacked vertically. For example,
    // counter 13 gives frame 2; with a 96-pixel-high image of 4 frames, the frame is rows 48 to
    // 71.
    const int32_t frame = cursorCounter / kCursorFrameUpdates;
    const int32_t frameHeight = cursorHeight / cursorFrames;
    const int32_t x = MessageCursorCentreX() - cursorWidth / 2;
    const int scale = RuntimeSettings.ScreenScale;
    const int windowHeight = RuntimeSettings.WindowHeight;
    int32_t y = 0;
    // The default cursor top is 14.2/15 of the window height. A set position is offset and clamped
    // to 0 .. 14.5/15 of the height.
    if (MessageY() == -1) {
      y = static_cast<int32_t>(windowHeight * 14.2 / 15.0);
    } else {
      y = std::max(0, std::min(static_cast<int32_t>(windowHeight * 14.5 / 15.0),
                               MessageY() + MessageCursorOffsetY()));
    }
    // Below scale 2 the frame part is drawn directly. Otherwise a temporary region graph is
    // derived, stretched by the scale and deleted after drawing.
    if (scale < 2) {
      port.DrawGraphPart(x, y, 0, frame * frameHeight, cursorWidth, frameHeight, cursorGraph, 1, 0,
                         0);
    } else {
      const int32_t part =
          port.DeriveGraphRegion(0, frame * frameHeight, cursorWidth, frameHeight, cursorGraph);
      if (MessageY() == -1) {
        // In the default position, the bottom edge is computed as frame height plus 14.2 tiles,
        // scaled.
        const int32_t tall = static_cast<int32_t>(14.2 * RuntimeSettings.TileSize);
        port.DrawGraphStretched(x * scale, y, (x + cursorWidth) * scale,
                                (frameHeight + tall) * scale, part, 1);
      } else {
        port.DrawGraphStretched(x * scale, y * scale, (x + cursorWidth) * scale,
                                y * scale + cursorHeight * scale / cursorFrames, part, 1);
      }
      port.DeleteGraphHandle(part);
    }
  }
  // The text draws only once the open delay is over, with blending back to normal.
  if (openDelay <= 0) {
    port.SetBlendMode(0, 255);
    text.DrawTextObject(true, 0.0, 1.0, 1.0);
  }
}
