// The cursor over the window, the icon, the title, the foreground and
// desktop composition.
#include "CharCode.h"
#include "tests/library/Window/WindowTestSupport.h"
#include "platform/user/Cursor.h"
#include "platform/user/Desktop.h"
#include "platform/user/Messages.h"
#include "platform/user/Window.h"

namespace {

using namespace platform;

// The display count of ShowCursor, read without changing it.
int CursorCount() {
  // ShowCursor returns the count after its own increment, so subtracting 1 gives the count before
  // the call. The following FALSE restores it.
  const int count = ShowCursor(TRUE) - 1;
  ShowCursor(FALSE);
  return count;
}

std::u16string Title() {
  // The zeroed buffer still yields a terminated string if the read copies nothing; at most 299
  // units are kept.
  char16_t text[300] = {};
  GetWindowTextW(WindowSettings.mainWindow, text, 300);
  return text;
}

TEST_F(WindowLayerTest, HidingTheCursorActsOnceAndAStoredSettingIsAppliedAgain) {
  ASSERT_EQ(Start(), 0);
  // Raises the display count until it is non-negative, so the cursor starts shown whatever earlier
  // tests left behind.
  while (ShowCursor(TRUE) < 0) {
  }
  SetCursorPos(300, 300);  // inside the client area
  EXPECT_EQ(IsCursorInClientArea(), 1);
  Pump();
  // The baseline is taken after the pump, so any growth comes only from the calls below.
  const int queued = CountQueuedMessages();
  EXPECT_EQ(SetMouseCursorVisible(0), 0);
  EXPECT_LT(CursorCount(), 0);
  EXPECT_EQ(GetMouseCursorVisible(), 0);
  // Hiding while the cursor is inside the client area lowers the count below 0 and queues one
  // WM_SETCURSOR.
  EXPECT_EQ(CountQueuedMessages(), queued + 1);  // WM_SETCURSOR
  const int hidden = CursorCount();
  // Repeating the same setting neither lowers the count again nor queues a message.
  SetMouseCursorVisible(0);
  EXPECT_EQ(CursorCount(), hidden);
  EXPECT_EQ(CountQueuedMessages(), queued + 1);
  // -1 applies the stored setting again, and that queues one more WM_SETCURSOR.
  SetMouseCursorVisible(-1);
  EXPECT_EQ(CountQueuedMessages(), queued + 2);
  SetMouseCursorVisible(1);
  EXPECT_GE(CursorCount(), 0);
  EXPECT_EQ(WindowSettings.cursorShown, 1);
}

TEST_F(WindowLayerTest, ACursorHiddenOutsideTheClientAreaHidesOnceItEnters) {
  ASSERT_EQ(Start(), 0);
  while (ShowCursor(TRUE) < 0) {
  }
  SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  // (5, 5) is outside the client area: the hide is stored, but the count stays non-negative until
  // the cursor enters.
  SetCursorPos(5, 5);
  SetMouseCursorVisible(0);
  Pump();
  EXPECT_GE(CursorCount(), 0);
  EXPECT_TRUE(IsCursorShown());
  // Motion to (20, 20) enters the client area, and after the pump the stored hide takes effect.
  sdl_events::MouseMotion(Main(), 20, 20);
  Pump();
  EXPECT_LT(CursorCount(), 0);
  EXPECT_FALSE(IsCursorShown());
  SetMouseCursorVisible(1);
  Pump();
  EXPECT_GE(CursorCount(), 0);
}

TEST_F(WindowLayerTest, TheClientAreaIncludesItsLeftAndTopEdgesOnly) {
  ASSERT_EQ(Start(), 0);
  const RECT& client = WindowSettings.clientRect;
  // The area is half-open: the left and top edges are in, while x == right and y == bottom are
  // out.
  const struct {
    int x;
    int y;
    int inside;
  } points[] = {{client.left, client.top, 1},           {client.left - 1, client.top, 0},
                {client.right - 1, client.bottom - 1, 1}, {client.right, client.top, 0},
                {client.left, client.bottom, 0}};
  for (const auto& point : points) {
    SetCursorPos(point.x, point.y);
    EXPECT_EQ(IsCursorInClientArea(), point.inside) << point.x << "," << point.y;
  }
  EXPECT_EQ(GetToolbarAreaHeight(), 0);
}

TEST_F(WindowLayerTest, TitlesAreCutToTheFieldWithoutSplittingACharacter) {
  // 65001 is set before Start, and the test sets it again at its end for the tests that follow.
  SetCharCode(65001);
  ASSERT_EQ(Start(), 0);
  // Longer than the stack buffer takes: converted in an allocated block.
  const std::string longTitle(600, 'a');
  EXPECT_EQ(SetMainWindowTitle(longTitle.c_str()), 0);
  // The 600-byte title is cut to 255 UTF-16 units.
  EXPECT_EQ(Title(), std::u16string(255, u'a'));
  // 254 'b's, then the emoji as a two-unit surrogate pair, then 'c'. Keeping 255 units would split
  // the pair, so the whole pair is dropped, along with everything after it.
  const std::string pairAtTheEnd = std::string(254, 'b') + "😀c";
  SetMainWindowTitle(pairAtTheEnd.c_str());
  EXPECT_EQ(Title(), std::u16string(254, u'b'));
  SetMainWindowTitle("窓");
  EXPECT_EQ(Title(), u"窓");
  EXPECT_EQ(WindowSettings.titleSet, 1);
  // A char code equal to the wide code takes the text as it is.
  SetCharCode(1200);
  const std::u16string wide = u"ワイド";
  SetMainWindowTitle(reinterpret_cast<const char*>(wide.c_str()));
  EXPECT_EQ(Title(), wide);
  SetCharCode(65001);
}

TEST_F(WindowLayerTest, CompositionSwitchesOnlyOnChange) {
  const int calls = DwmEnableCompositionCallCount();
  // Composition starts on, so enabling it makes no call.
  SetDesktopCompositionEnable(1);
  EXPECT_EQ(DwmEnableCompositionCallCount(), calls);
  SetDesktopCompositionEnable(0);
  // Only the first of the two disables calls through.
  SetDesktopCompositionEnable(0);
  EXPECT_EQ(DwmEnableCompositionCallCount(), calls + 1);
  EXPECT_EQ(WindowSettings.compositionOff, 1);
  SetDesktopCompositionEnable(1);
  EXPECT_EQ(DwmEnableCompositionCallCount(), calls + 2);
}

TEST_F(WindowLayerTest, ForegroundIconDialogAndDroppedFiles) {
  ASSERT_EQ(Start(), 0);
  DWORD timeout = 0;
  // The pointer argument carries the value 123 itself, which is the convention for this setting.
  SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, reinterpret_cast<LPVOID>(uintptr_t{123}), 0);
  EXPECT_EQ(ForceWindowToForeground(Main(), 1), 0);
  EXPECT_EQ(GetForegroundWindow(), Main());
  // With 1, the window is also made topmost.
  EXPECT_EQ(GetWindowLongW(Main(), GWL_EXSTYLE) & WS_EX_TOPMOST, WS_EX_TOPMOST);
  SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0);
  // Forcing the window to the front leaves the lock timeout as it found it.
  EXPECT_EQ(timeout, 123u);

  EXPECT_EQ(SetWindowIconResource(100), 0);
  EXPECT_EQ(GetClassLongPtrW(Main(), GCLP_HICON),
            reinterpret_cast<ULONG_PTR>(LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(100))));
  // A resource of 0 loads resource 32512 through LoadIconW with no module instead.
  SetWindowIconResource(0);
  EXPECT_EQ(GetClassLongPtrW(Main(), GCLP_HICON),
            reinterpret_cast<ULONG_PTR>(LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(32512))));

  // Any non-null value will do here: the handle is only stored, never used as a window.
  HWND dialog = reinterpret_cast<HWND>(&timeout);
  SetDialogWindowForPump(dialog);
  EXPECT_EQ(WindowSettings.dialogWindow, dialog);
  // Clearing the handle keeps later pumps from using the fake one.
  SetDialogWindowForPump(nullptr);
  const int drops = DragAcceptFilesCallCount();
  ApplyDragFileAcceptance();
  // Applying the drop setting makes exactly one DragAcceptFiles call.
  EXPECT_EQ(DragAcceptFilesCallCount(), drops + 1);
}

TEST_F(WindowLayerTest, TheFullScreenCursorUpkeepFollowsTheCursorNearTheTop) {
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(SetupInputSystem(), 0);
  platform::SetCursorPos(10, 30);
  AutoShowMenuInFullScreen();
  // While windowed the upkeep returns at once: no calls are recorded.
  EXPECT_TRUE(RecordedCalls().empty());  // windowed: nothing to do
  WindowSettings.windowed = 0;
  GraphicsScreen.fullScreenMode = 1;
  GraphicsSystem.gdiDrawingAllowed = 1;
  // In full-screen mode 1 with GDI drawing allowed, the cursor at y = 30 counts as near the top.
  AutoShowMenuInFullScreen();
  EXPECT_EQ(WindowSettings.cursorNearTop, 1);
  // The software renderer keeps the setting as it was.
  EXPECT_EQ(GetGdiDrawingAllowed(), 1);
  EXPECT_TRUE(RecordedCalls().empty());
  // Desktop positions pass through unscaled, so the cursor is 60 pixels down.
  const int screenMode = GraphicsScreen.fullScreenMode;
  GraphicsScreen.fullScreenMode = 2;
  platform::SetCursorPos(10, 60);
  AutoShowMenuInFullScreen();
  EXPECT_EQ(WindowSettings.cursorNearTop, 0);
  GraphicsScreen.fullScreenMode = screenMode;
  WindowSettings.windowed = 1;
  GraphicsScreen.fullScreenMode = 0;
}

}  // namespace
