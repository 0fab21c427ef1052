// Window mode, style presets, size, scale, placement by the taskbar rule and
// the mapping of window positions to the screen image.
#include "tests/library/Window/WindowTestSupport.h"
#include "platform/user/Cursor.h"
#include "platform/user/Messages.h"
#include "platform/user/Window.h"

namespace {

using namespace platform;

TEST_F(WindowLayerTest, ScaleRatesTakeXForAMissingYAndReadNonPositiveAsOne) {
  // A y of -1 is non-positive and takes x's 2.0; setting a rate from the program also raises
  // scaleSetByProgram.
  SetWindowScaleRate(2.0, -1);
  double x = 0;
  double y = 0;
  EXPECT_DOUBLE_EQ(GetWindowScaleRate(&x, &y), 2.0);
  EXPECT_DOUBLE_EQ(y, 2.0);
  EXPECT_EQ(WindowSettings.scaleSetByProgram, 1);
  ASSERT_EQ(Start(), 0);
  // 640 x 480 at rate 2 gives a client area of 1280 x 960.
  EXPECT_EQ(ClientSize().right, 1280);
  EXPECT_EQ(ClientSize().bottom, 960);
  // Both rates read as 1, and the restored 640-wide window is centred on a 1024-wide desktop:
  // (1024 - 640) / 2 = 192.
  SetWindowScaleRate(0, 0);
  GetWindowScaleRate(&x, &y);
  EXPECT_DOUBLE_EQ(x, 1.0);
  EXPECT_DOUBLE_EQ(y, 1.0);
  EXPECT_EQ(ClientSize().right, 640);
  EXPECT_EQ(WindowRect().left, 192);
  SetWindowScaleRate(1.5, 0.5);
  // The rates apply per axis: 640 x 1.5 = 960 and 480 x 0.5 = 240.
  EXPECT_EQ(ClientSize().right, 960);
  EXPECT_EQ(ClientSize().bottom, 240);
}

TEST_F(WindowLayerTest, AMaximisedWindowKeepingTheAspectLetterboxesTheImage) {
  WindowSettings.windowed = 1;
  WindowSettings.maximizedState = 1;
  WindowSettings.maximizedClientRect = {0, 0, 1920, 1080};
  WindowSettings.clientRect = {0, 0, 1920, 1080};
  // min(1919 / 640, 1079 / 480) = min(2.998, 2.248): the height limits the rate, and both axes
  // share it.
  const double expected = std::min(1919.0 / 640, 1079.0 / 480);
  double x = 0;
  double y = 0;
  GetWindowScaleRate(&x, &y);
  EXPECT_DOUBLE_EQ(x, expected);
  EXPECT_DOUBLE_EQ(y, expected);
  // The image is 1438 pixels wide, leaving (1920 - 1438) / 2 = 241 pixels of margin on the left.
  EXPECT_EQ(static_cast<int>(640 * expected), 1438);
  int outX = -1;
  int outY = -1;
  // x = 241 is the image's left edge, so it maps to 0.
  WindowPosToScreenImage(241, 0, &outX, &outY);
  EXPECT_EQ(outX, 0);
  EXPECT_EQ(outY, 0);
  // 100 pixels into the image divide by the rate: 100 / 2.248 gives 44.
  WindowPosToScreenImage(241 + 100, 50, &outX, &outY);
  EXPECT_EQ(outX, static_cast<int>(100 / expected));
  EXPECT_EQ(outY, static_cast<int>(50 / expected));
  // Free aspect: the stored rates, no margins.
  WindowSettings.freeAspect = 1;
  WindowSettings.scaleX = 2.0;
  WindowSettings.scaleY = 4.0;
  // Free aspect divides by the stored rates with no margins: 100 / 2 = 50 and 100 / 4 = 25.
  WindowPosToScreenImage(100, 100, &outX, &outY);
  EXPECT_EQ(outX, 50);
  EXPECT_EQ(outY, 25);
  // Null outputs are accepted.
  WindowPosToScreenImage(1, 1, nullptr, nullptr);
}

TEST_F(WindowLayerTest, FullScreenPositionsGoThroughTheScreenModesConversion) {
  WindowSettings.windowed = 0;
  // A 640 x 480 screen over a 1280 x 960 desktop: half the desktop's units.
  graphics_test::UseFakeDisplays({graphics_test::FakeDisplay(0, 0, 1280, 960)});
  GraphicsScreen.width = 640;
  GraphicsScreen.height = 480;
  int x = 0;
  int y = 0;
  WindowPosToScreenImage(100, 50, &x, &y);
  EXPECT_EQ(x, 50);
  EXPECT_EQ(y, 25);
  // Mode 3 without a display mode has no picture: positions stay as they are.
  GraphicsScreen.fullScreenMode = 3;
  // Mode 3 without a display mode returns the positions unchanged.
  WindowPosToScreenImage(100, 50, &x, &y);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 50);
  // Scaled full screen: the rates read 1.
  GraphicsScreen.fullScreenMode = 1;
  WindowSettings.scaleX = 3.0;
  // Once scaled full screen is set, the stored scaleX of 3 is not reported; the rate reads 1.
  EXPECT_DOUBLE_EQ(GetWindowScaleRate(nullptr, nullptr), 1.0);
}

TEST_F(WindowLayerTest, CentringKeepsClearOfTheTaskbar) {
  ASSERT_EQ(Start(), 0);
  struct Case {
    const char* name;
    bool present;
    RECT bar;
    int left;
    int top;
  } cases[] = {
      {"none", false, {}, 192, 144},
      {"top", true, {0, 0, 1024, 40}, 192, 164},
      {"right", true, {984, 0, 1024, 768}, 172, 144},
      {"bottom", true, {0, 728, 1024, 768}, 192, 124},
      {"left", true, {0, 0, 40, 768}, 212, 144},
      {"floating", true, {300, 300, 400, 400}, 0, 0},
  };
  // On the 1024 x 768 desktop the 640 x 480 window is centred at (192, 144). A 40-pixel bar moves
  // the centre 20 pixels away from its edge: top gives 164, bottom 124, left 212 and right 172. A
  // bar touching no edge gives (0, 0).
  for (const Case& c : cases) {
    // Null stands for no taskbar at all; it is restored after the loop.
    SetTaskbarRectForTest(c.present ? &c.bar : nullptr);
    ApplyWindowStyle(1);
    EXPECT_EQ(WindowRect().left, c.left) << c.name;
    EXPECT_EQ(WindowRect().top, c.top) << c.name;
    EXPECT_EQ(ClientSize().right, 640) << c.name;
  }
  SetTaskbarRectForTest(nullptr);
  // Without centring the window stays.
  MoveWindow(Main(), 10, 20, 640, 480, TRUE);
  // Without centring, the window stays where MoveWindow put it; the switch to the window-mode
  // style is logged either way.
  ApplyWindowStyle(0);
  EXPECT_EQ(WindowRect().left, 10);
  EXPECT_EQ(WindowRect().top, 20);
  EXPECT_TRUE(Logged("ウインドウスタイルをウインドウモード用に変更します... "));
}

// Filled by the hook with each WM_SIZE lParam, in the order the messages arrive.
std::vector<LPARAM> gSizes;

LRESULT RecordSizes(HWND, UINT message, WPARAM, LPARAM lParam) {
  if (message == WM_SIZE) gSizes.push_back(lParam);
  return 0;
}

TEST_F(WindowLayerTest, AScreenModeSwitchGrowsTheWindowByTheScreensGrowth) {
  ASSERT_EQ(Start(), 0);
  GraphicsScreen.switchingMode = 1;
  GraphicsScreen.previousWidth = 320;
  GraphicsScreen.previousHeight = 240;
  gSizes.clear();
  SetWindowMessageHook(RecordSizes);
  ApplyWindowStyle(1);
  SetWindowMessageHook(nullptr);
  // The outer size grows by 640 x 480 less 320 x 240; the resize processing
  // that follows sets the client size the scale asks for.
  ASSERT_FALSE(gSizes.empty());
  // The first size is the 640 x 480 client area plus the 320 x 240 growth.
  EXPECT_EQ(gSizes.front(), MAKELPARAM(960, 720));
  EXPECT_EQ(ClientSize().right, 640);
}

TEST_F(WindowLayerTest, ChangingTheWindowModeReappliesTheStyleAndRecreatesTheScreen) {
  ASSERT_EQ(Start(), 0);
  ClearLoggedTexts();
  // The window is already in window mode: only the entry line is logged, and no platform calls are
  // recorded.
  EXPECT_EQ(ChangeWindowMode(1), 0);
  EXPECT_EQ(LoggedTexts(), std::vector<std::string>{"ChangeWindowMode実行 \n"});
  EXPECT_TRUE(RecordedCalls().empty());

  // Full screen in mode 3 on a display whose only mode has 24 bits: the
  // software renderer cannot change to it, and every fallback fails too.
  graphics_test::UseFakeDisplays({graphics_test::FakeDisplay(
      0, 0, 1024, 768, 96, 32, 60, {{1024, 768, 24, 60}})});
  // Mode 3 on a display whose only mode has 24 bits.
  SelectFullScreenResolutionMode(3);
  LibraryFrame.started = 1;
  WindowSettings.cursorNearTop = 1;
  ClearLoggedTexts();
  // The switch returns -1 and logs the start line and the unexpected-failure line numbered 2. The
  // layer is still left full screen: the windowed flag is down, the in-progress flag and
  // cursorNearTop are cleared, and the style is a bare visible popup.
  EXPECT_EQ(ChangeWindowMode(0), -1);
  EXPECT_TRUE(Logged("画面モード変更処理を開始します\n"));
  EXPECT_TRUE(Logged("予期せぬ画面モード変更不能現象が起きました2\n"));
  EXPECT_EQ(GetWindowedModeFlag(), 0);
  EXPECT_EQ(WindowSettings.modeChangeInProgress, 0);
  EXPECT_EQ(WindowSettings.cursorNearTop, 0);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(Main(), GWL_STYLE)), WS_POPUP | WS_VISIBLE);
  // The window spans the display's 1024 width.
  EXPECT_EQ(WindowRect().right, 1024);
  EXPECT_TRUE(Logged("ウインドウモードフラグが倒されました\n"));
  EXPECT_TRUE(Logged("ウインドウスタイルをフルスクリーンモード用に変更します... "));

  // Back to a window: the software screen starts.
  EXPECT_EQ(ChangeWindowMode(1), 0);
  // Going back to a window starts the software screen and applies the window style with a 640-wide
  // client area.
  EXPECT_EQ(GraphicsSystem.started, 1);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(Main(), GWL_STYLE)), 0x80CA0000u | WS_VISIBLE);
  EXPECT_EQ(ClientSize().right, 640);
  LibraryFrame.started = 0;
}

TEST_F(WindowLayerTest, FramePresetsAndResizing) {
  // 12 and -1 are out of range and rejected. A valid preset set before Start takes effect when the
  // window is created.
  EXPECT_EQ(SetWindowFrameStyle(12), -1);
  EXPECT_EQ(SetWindowFrameStyle(-1), -1);
  EXPECT_EQ(SetWindowFrameStyle(2), 0);
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(Main(), GWL_STYLE)), 0x80080000u | WS_VISIBLE);
  EXPECT_EQ(GetWindowLongW(Main(), GWL_EXSTYLE), 0);
  // Changing the preset on a live window rewrites both the style and the extended style.
  EXPECT_EQ(SetWindowFrameStyle(7), 0);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(Main(), GWL_STYLE)), 0x80CB0000u | WS_VISIBLE);
  EXPECT_EQ(GetWindowLongW(Main(), GWL_EXSTYLE), 0x100);
  // A rejected preset leaves the stored preset at 7.
  EXPECT_EQ(SetWindowFrameStyle(99), -1);
  EXPECT_EQ(WindowSettings.stylePreset, 7);

  // Turning resizing on adds the thick frame. A second argument of 1 leaves freeAspect at 0, and 5
  // sets it.
  EXPECT_EQ(SetWindowResizable(1, 1), 0);
  EXPECT_EQ(GetWindowLongW(Main(), GWL_STYLE) & WS_THICKFRAME, WS_THICKFRAME);
  EXPECT_EQ(WindowSettings.freeAspect, 0);
  EXPECT_EQ(SetWindowResizable(1, 5), 0);
  EXPECT_EQ(WindowSettings.freeAspect, 1);
  // Turning resizing off removes the thick frame.
  EXPECT_EQ(SetWindowResizable(0, 1), 0);
  EXPECT_EQ(GetWindowLongW(Main(), GWL_STYLE) & WS_THICKFRAME, 0);
}

TEST_F(WindowLayerTest, AScreenPositionPlacesTheNewWindowAndLaterMovesItOnce) {
  // Set before Start, the position places the new window there, and the flag is cleared once it
  // has been used.
  SetWindowScreenPos(40, 30);
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(WindowRect().left, 40);
  EXPECT_EQ(WindowRect().top, 30);
  EXPECT_EQ(WindowSettings.positionSet, 0);

  // After creation the window moves at once, keeps its size, and the flag stays down.
  SetWindowScreenPos(5, 0);
  int left = -1;
  int top = -1;
  GetWindowScreenPos(&left, &top);
  EXPECT_EQ(left, 5);
  EXPECT_EQ(top, 0);
  EXPECT_EQ(ClientSize().right, 640);
  EXPECT_EQ(WindowSettings.positionSet, 0);
  // During a screen-mode switch the position stays set for the re-set-up.
  GraphicsScreen.switchingMode = 1;
  // During a mode switch the window moves and the flag stays raised; ProcessWindowResize then
  // consumes it.
  SetWindowScreenPos(7, 8);
  EXPECT_EQ(WindowSettings.positionSet, 1);
  EXPECT_EQ(WindowRect().left, 7);
  GraphicsScreen.switchingMode = 0;
  ProcessWindowResize();
  EXPECT_EQ(WindowSettings.positionSet, 0);
}

TEST_F(WindowLayerTest, ResizingByTheBottomRightCornerResizesTheClientArea) {
  SetWindowResizable(1, 1);
  ASSERT_EQ(Start(), 0);
  const RECT before = WindowSettings.clientRect;
  ASSERT_EQ(before.right - before.left, 640);
  const RECT outer = WindowRect();
  // The frame sizes are the outer rectangle minus the 640 x 480 client area; each resize event
  // gives the outer size.
  const int frameWidth = outer.right - outer.left - 640;
  const int frameHeight = outer.bottom - outer.top - 480;
  // The top-left corner stays, so the window is told of the new size only.
  const struct {
    int width;
    int height;
  } sizes[] = {{800, 600}, {640, 480}};
  // Growing to 800 x 600 and then back to 640 x 480 keeps the client area's top-left corner fixed.
  for (const auto& size : sizes) {
    sdl_events::Window(Main(), SDL_WINDOWEVENT_RESIZED, size.width + frameWidth,
                       size.height + frameHeight);
    Pump();
    ASSERT_EQ(ClientSize().right, size.width);
    const RECT& client = WindowSettings.clientRect;
    EXPECT_EQ(client.left, before.left);
    EXPECT_EQ(client.top, before.top);
    EXPECT_EQ(client.right, before.left + size.width);
    EXPECT_EQ(client.bottom, before.top + size.height);
    // The cursor rule sees the area the window has now.
    SetCursorPos(before.left + 700, before.top + 10);
    // A point 700 pixels in lies inside only while the client area is 800 wide.
    EXPECT_EQ(IsCursorInClientArea(), size.width > 700 ? 1 : 0) << size.width;
  }
}

}  // namespace
