// Presentation on SDL's offscreen driver: a test pattern drawn into the
// software main screen reaches the main window's surface exactly, unscaled,
// scaled and centred, emulated at 320 x 240 and in full screen; the
// on-screen log overlay leaves the caller's draw settings as they were; the
// vertical-blank wait, the repaint timer and the lock of the target's pixels.
#include "Image/ColorCodeContext.h"
#include "SoftRender/MemImg.h"
#include "SoftRender/MemImgDrawState.h"
#include "Window/WindowProc.h"
#include "platform/user/Displays.h"
#include "tests/library/Graphics/GraphicsFixture.h"
#include "tests/support/ScreenPattern.h"

namespace {

using graphics_test::DrawPattern;
using graphics_test::ExpectedPixel;
using graphics_test::FakeDisplay;
using graphics_test::UseFakeDisplays;

class PresentTest : public GraphicsTest {
 protected:
  // Counts the window pixels of the destination rectangle that differ from
  // the main screen's pixel they show (nearest neighbour).
  int Mismatches(int left, int top, int width, int height) {
    const MEMIMG& screen = GraphicsSystem.mainScreen;
    int wrong = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // Nearest neighbour, computed in 64 bits: window column x shows screen column x * screen
        // width / destination width, so at 1280 for 640, column 3 shows column 1.
        const int sourceX = static_cast<int>(static_cast<int64_t>(x) * screen.width / width);
        const int sourceY = static_cast<int>(static_cast<int64_t>(y) * screen.height / height);
        // left and top shift the window coordinates, so a centred picture can be checked in place.
        if (WindowPixel(left + x, top + y) != ExpectedPixel(screen, sourceX, sourceY)) ++wrong;
      }
    }
    return wrong;
  }

  void StartAndFlip() {
    ASSERT_EQ(StartWithWindow(), 0);
    DrawPattern(&GraphicsSystem.mainScreen);
    ASSERT_EQ(FlipScreen(), 0);
  }
};

TEST_F(PresentTest, AtScaleOneTheScreenIsCopiedExactly) {
  for (int depth : {32, 16}) {
    // Each depth starts from a reset library and a fresh window layer, tearing down any window the
    // previous pass left.
    graphics_test::ResetGraphics();
    if (WindowSettings.mainWindow != nullptr) TeardownMainWindow();
    graphics_test::FreshWindowLayer();
    SetWindowModeFlag(1);
    ASSERT_EQ(SetScreenMode(640, 480, depth, 0), 0);
    StartAndFlip();
    EXPECT_EQ(WindowSurface()->w, 640);
    EXPECT_EQ(Mismatches(0, 0, 640, 480), 0) << depth;
    EXPECT_EQ(WindowPixel(320, 0), 0xFFFFFFu);
    EXPECT_EQ(WindowPixel(321, 0), 0u);
    // The expected colour differs between depths, since a 16-bit screen holds fewer bits per
    // channel.
    EXPECT_EQ(WindowPixel(640 - 2, 480 - 2), depth == 32 ? 0x84472Bu : 0x834429u) << depth;
  }
}

TEST_F(PresentTest, AnOddWidth16BitScreenKeepsItsRowsStraight) {
  // 321 two-byte pixels make a 642-byte row; all 240 rows are compared, so a row started at the
  // wrong offset shows up as mismatches.
  ASSERT_EQ(SetScreenMode(321, 240, 16, 0), 0);
  StartAndFlip();
  EXPECT_EQ(WindowSurface()->w, 321);
  EXPECT_EQ(Mismatches(0, 0, 321, 240), 0);
}

TEST_F(PresentTest, AtScaleTwoEveryPixelIsDoubledAndCentredInTheClientArea) {
  // Scale 2 makes a 1280x960 window in which each screen pixel covers 2x2 window pixels.
  SetWindowScaleRate(2.0, -1);
  StartAndFlip();
  EXPECT_EQ(WindowSurface()->w, 1280);
  EXPECT_EQ(Mismatches(0, 0, 1280, 960), 0);

  // A client area larger than the picture (which the window layer is not
  // told of): equal margins around it.
  SetWindowMessageHook([](platform::HWND, platform::UINT, platform::WPARAM,
                          platform::LPARAM) -> platform::LRESULT {
    SetHookMessageHandled(1);
    return 0;
  });
  // The hook marks every message handled, so the window layer keeps its 1280x960 picture while the
  // client area grows to 1300x1000.
  platform::SetWindowPos(GetMainWindowHwnd(), nullptr, 0, 0, 1300, 1000,
                         platform::SWP_NOMOVE | platform::SWP_NOZORDER);
  SetWindowMessageHook(nullptr);
  ASSERT_EQ(FlipScreen(), 0);
  ASSERT_EQ(WindowSurface()->w, 1300);
  ASSERT_EQ(WindowSurface()->h, 1000);
  // The margins are (1300-1280)/2 = 10 and (1000-960)/2 = 20.
  EXPECT_EQ(Mismatches(10, 20, 1280, 960), 0);
}

TEST_F(PresentTest, TheEmulated320x240ScreenIsShownAt640x480) {
  // The library's screen is 320x240, and each of its pixels shows as 2x2 in a 640x480 window.
  ASSERT_EQ(SetScreen320x240Emulation(1), 0);
  StartAndFlip();
  EXPECT_EQ(GraphicsSystem.mainScreen.width, 320);
  EXPECT_EQ(WindowSurface()->w, 640);
  EXPECT_EQ(Mismatches(0, 0, 640, 480), 0);
}

TEST_F(PresentTest, FullScreenModeTwoCopiesToTheCorner) {
  // One fake 1280x960 display that offers that mode and 640x480.
  UseFakeDisplays({FakeDisplay(0, 0, 1280, 960, 96, 32, 60,
                               {{1280, 960, 32, 60}, {640, 480, 32, 60}})});
  SetWindowModeFlag(0);
  SelectFullScreenResolutionMode(2);
  ASSERT_EQ(SetScreenMode(640, 480, 32, 0), 0);
  StartAndFlip();
  EXPECT_EQ(GraphicsScreen.fullScreenMode, 2);
  // Mode 2 copies the screen unscaled into the surface's top-left 640x480.
  EXPECT_EQ(Mismatches(0, 0, 640, 480), 0);
}

TEST_F(PresentTest, ScaledFullScreenKeepsTheAspectRatioAndClearsTheBordersTenTimes) {
  // A 1920x1080 display: 640x480 scaled to full height is 1080*4/3 = 1440 wide, which leaves a
  // border of (1920-1440)/2 = 240 on each side.
  UseFakeDisplays({FakeDisplay(0, 0, 1920, 1080, 96, 32, 60,
                               {{1920, 1080, 32, 60}, {1280, 720, 32, 60}})});
  SetWindowModeFlag(0);
  SelectFullScreenResolutionMode(3);
  ASSERT_EQ(SetScreenMode(640, 480, 32, 0), 0);
  ASSERT_EQ(StartWithWindow(), 0);
  // The start-up's six flips cleared the borders six times.
  EXPECT_EQ(GraphicsScreen.borderClearCount, 4);
  ASSERT_EQ(WindowSurface()->w, 1920);
  SDL_Surface* surface = WindowSurface();
  const SDL_Rect border{0, 0, 240, 1080};
  DrawPattern(&GraphicsSystem.mainScreen);
  // Each pass first paints the left border grey. The four clears still owed repaint it black, and
  // the fifth flip, with none owed, leaves the grey.
  for (int flip = 0; flip < 5; ++flip) {
    SDL_FillRect(surface, &border, SDL_MapRGB(surface->format, 9, 9, 9));
    ASSERT_EQ(FlipScreen(), 0);
    EXPECT_EQ(WindowPixel(100, 500), flip < 4 ? 0u : 0x090909u) << flip;
  }
  EXPECT_EQ(GraphicsScreen.borderClearCount, 0);
  // The picture fills columns 240 to 1679 at full height.
  EXPECT_EQ(Mismatches(240, 0, 1440, 1080), 0);
}

TEST_F(PresentTest, TheLogOverlayDrawsWithPlainSettingsAndRestoresTheCallers) {
  ASSERT_EQ(StartWithWindow(), 0);
  SetDrawClipRect(10, 20, 300, 200);
  SetBlendMode(2, 128);
  SetDrawColorScale(10, 20, 30);
  // Static so the capture-free overlay lambdas can reach it.
  static std::vector<std::string> seen;
  seen.clear();
  // The first function reports the overlay as on; the second records the settings it runs with.
  GraphicsScreenLogOverlay = {
      [] { return 1; },
      [] {
        int area[4];
        int mode = 0;
        int param = 0;
        int scale[3];
        GetDrawClipRect(area);
        GetCurrentBlendMode(&mode, &param);
        GetDrawColorScale(&scale[0], &scale[1], &scale[2]);
        seen.push_back(std::to_string(area[2]) + "x" + std::to_string(area[3]) + " blend " +
                       std::to_string(mode) + "," + std::to_string(param) + " scale " +
                       std::to_string(scale[0]) + std::to_string(scale[1]) +
                       std::to_string(scale[2]));
        // A flip from inside the overlay presents nothing.
        return FlipScreen();
      }};
  // The flip runs the overlay with plain settings: a full 640x480 clip, no blend and a white
  // colour scale.
  EXPECT_EQ(FlipScreen(), 0);
  // One entry only: the flip made from inside the overlay did not run it again.
  EXPECT_EQ(seen, std::vector<std::string>{"640x480 blend 0,0 scale 255255255"});
  int area[4];
  GetDrawClipRect(area);
  // The caller's clip, blend and colour scale are back after the flip.
  EXPECT_EQ(area[0], 10);
  EXPECT_EQ(area[3], 200);
  int mode = 0;
  int param = 0;
  GetCurrentBlendMode(&mode, &param);
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(param, 128);
  int blue = 0;
  GetDrawColorScale(nullptr, nullptr, &blue);
  EXPECT_EQ(blue, 30);
  // drawBright packs the scale 10, 20, 30 as 0x0A, 0x14, 0x1E.
  EXPECT_EQ(gMemImgDrawState.drawBright, 0x0A141Eu);
  // Both the overlay flag and the flipping flag are cleared once the flip ends.
  EXPECT_EQ(GraphicsScreen.logOverlay, 0);
  EXPECT_EQ(GraphicsScreen.flipping, 0);

  // A white colour scale stays white.
  SetDrawColorScale(255, 255, 255);
  FlipScreen();
  EXPECT_EQ(GraphicsDrawState.colorScale, 0xFFFFFFu);
  EXPECT_EQ(gMemImgDrawState.drawBright, 0xFFFFFFu);
}

TEST_F(PresentTest, FlipsFailBeforeTheLibraryRunsAndOnceItEnds) {
  // Before the start, a flip fails.
  EXPECT_EQ(FlipScreen(), -1);
  ASSERT_EQ(StartWithWindow(), 0);
  EXPECT_EQ(FlipScreen(), 0);
  SetQuitRequested();
  // After a quit request, the flip fails and leaves no flip marked as in progress.
  EXPECT_EQ(FlipScreen(), -1);
  EXPECT_EQ(Graphics_Screen_IsFlipping(), 0);
  ClearQuitRequested();
  // Without valid screens the software flip shows nothing and succeeds.
  ReleaseMemImg(&GraphicsSystem.auxScreen);
  EXPECT_EQ(FlipScreen(), 0);
}

TEST_F(PresentTest, AFlipMovesTheFramesDrawCallsToTheLastFrame) {
  ASSERT_EQ(StartWithWindow(), 0);
  GraphicsDrawState.drawCallCount = 5;
  ASSERT_EQ(FlipScreen(), 0);
  // A successful flip moves the frame's draw-call count to the last frame and restarts the count
  // at 0.
  EXPECT_EQ(GraphicsDrawState.lastFrameDrawCallCount, 5);
  EXPECT_EQ(GraphicsDrawState.drawCallCount, 0);
  // A flip refused after the quit keeps the frame's count.
  GraphicsDrawState.drawCallCount = 2;
  SetQuitRequested();
  EXPECT_EQ(FlipScreen(), -1);
  ClearQuitRequested();
  EXPECT_EQ(GraphicsDrawState.drawCallCount, 2);
  EXPECT_EQ(GraphicsDrawState.lastFrameDrawCallCount, 5);
}

TEST_F(PresentTest, EachFlipWaitsForTheVerticalBlankUnlessSwitchedOff) {
  // The recording backend logs what each flip asks of the device.
  InstallRecordingBackend(1);
  RecordingBackendControl().startUpResult = -1;
  ASSERT_EQ(StartWithWindow(), 0);
  FlipScreen();
  // One vertical-blank wait per flip.
  EXPECT_EQ(RecordedCalls(), Calls{"DDraw7_WaitVBlank()"});
  ClearRecordedCalls();
  // Switching the wait off returns the previous setting, 0, which the end of the test restores.
  const int previous = Graphics_Screen_SetVBlankWaitOff(1);
  EXPECT_EQ(previous, 0);
  RefreshScreenFromBack();
  // With the wait off, RefreshScreenFromBack makes no backend call.
  EXPECT_TRUE(RecordedCalls().empty());
  Graphics_Screen_SetVBlankWaitOff(previous);
}

TEST_F(PresentTest, TheFrontScreensTimerRepaintsWhileItIsTheTarget) {
  ASSERT_EQ(StartWithWindow(), 0);
  static int presents;
  presents = 0;
  // isOn is asked at each present, so it counts presents; returning 0 means no overlay is drawn.
  GraphicsScreenLogOverlay.isOn = [] {
    ++presents;
    return 0;
  };
  // After the hook for target -4, the target slot is set to -4 as well; each 40-unit clock step
  // followed by a pump then gives one present.
  EXPECT_EQ(Graphics_Hardware_AfterSetDrawTarget(-4), 0);
  GraphicsDrawState.targets[0].target = -4;
  platform::TestClockAdvance(40);
  PumpMessagesUnlocked();
  EXPECT_EQ(presents, 1);
  platform::TestClockAdvance(40);
  PumpMessagesUnlocked();
  EXPECT_EQ(presents, 2);
  // Another target stops the timer.
  GraphicsDrawState.targets[0].target = -2;
  platform::TestClockAdvance(40);
  PumpMessagesUnlocked();
  platform::TestClockAdvance(40);
  PumpMessagesUnlocked();
  // Two more ticks with target -2 add no present.
  EXPECT_EQ(presents, 2);
}

TEST_F(PresentTest, TheDrawTargetsPixelsLockAsABaseImage) {
  ASSERT_EQ(SetScreenMode(640, 480, 32, 0), 0);
  ASSERT_EQ(StartWithWindow(), 0);
  const MEMIMG& screen = GraphicsSystem.mainScreen;
  BASEIMAGE image{};
  const int rect[4] = {10, 20, 110, 70};
  // The rect 10,20 to 110,70 locks as a 100x50 image that shares the screen's pitch and format.
  ASSERT_EQ(Graphics_Screen_LockTargetPixels(rect, &image, -1, -1, -1, 1, 0), 0);
  EXPECT_EQ(GraphicsScreen.locked, 1);
  EXPECT_EQ(image.width, 100);
  EXPECT_EQ(image.height, 50);
  EXPECT_EQ(image.pitch, screen.base->pitch);
  // The first pixel lies 20 rows and 10 four-byte pixels into the screen.
  EXPECT_EQ(image.pixels, screen.pixels + 20 * screen.base->pitch + 10 * 4);
  EXPECT_EQ(image.format.redMask, screen.base->format->redMask);
  EXPECT_EQ(Graphics_Screen_UnlockTargetPixels(), 0);
  EXPECT_EQ(GraphicsScreen.locked, 0);
  // A right edge past 640, a zero width, a negative top and a bottom past 480 are each refused.
  const int bad[][4] = {{0, 0, 641, 10}, {5, 0, 5, 10}, {0, -1, 10, 10}, {0, 0, 10, 481}};
  for (const auto& r : bad) {
    EXPECT_EQ(Graphics_Screen_LockTargetPixels(r, &image, -2, 0, 0, 1, 0), -1);
  }
  // A refused lock leaves the target unlocked.
  EXPECT_EQ(GraphicsScreen.locked, 0);
}

}  // namespace
