// First pixels in a real window: under an X server (xvfb-run) with SDL's x11
// driver, the library opens its main window, starts the software renderer,
// and a flip of the test pattern is read back from the X window itself.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "Graphics/GraphicsScreen.h"
#include "Window/Window.h"
#include "Window/WindowMode.h"
#include "platform/user/Window.h"
#include "tests/support/PumpHook.h"
#include "tests/support/GraphicsTestSupport.h"
#include "tests/support/ScreenPattern.h"

// Xlib's macros (None, Bool, Status ...) come last, after every C++ header.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Native handles of an SDL window; display stays null and window 0 when the window is not on X11.
struct XWindow {
  Display* display = nullptr;
  ::Window window = 0;
};

// SDL_VERSION must fill info.version before SDL_GetWindowWMInfo; on failure or a non-X11 subsystem
// the empty result is returned, which the test rejects through its null display check.
XWindow XWindowOf(platform::HWND window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  XWindow result;
  if (SDL_GetWindowWMInfo(platform::GetSdlWindow(window), &info) == SDL_TRUE &&
      info.subsystem == SDL_SYSWM_X11) {
    result.display = info.info.x11.display;
    result.window = info.info.x11.window;
  }
  return result;
}

// Polls up to 500 times, 10 ms apart (about 5 seconds), pumping SDL events between tries so the
// window can get mapped; false means it never became viewable.
bool WaitUntilMapped(const XWindow& window) {
  for (int round = 0; round < 500; ++round) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(window.display, window.window, &attributes);
    if (attributes.map_state == IsViewable) return true;
    SDL_PumpEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Scales one channel to 0..255. For mask 0xFF00 and pixel 0x1234, shift is 8, top is 255, giving
// 0x12; for a 5-bit mask 0x1F, top is 31, so 31 becomes 255.
uint32_t Channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  unsigned long top = mask >> shift;
  return static_cast<uint32_t>(((pixel & mask) >> shift) * 255 / top);
}

TEST(FirstPixels, TheFlippedPatternIsInTheXWindow) {
  // The read-back below needs X11 handles, so any other video driver fails here.
  ASSERT_STREQ(std::getenv("SDL_VIDEODRIVER"), "x11");
  graphics_test::FreshWindowLayer();
  graphics_test::ResetGraphics();
  pump_test::UseHookedPump();
  SetWindowModeFlag(1);
  ASSERT_EQ(SetScreenMode(640, 480, 32, 0), 0);
  LibraryFrame.starting = 1;
  ASSERT_EQ(SetupMainWindow(), 0);
  ASSERT_EQ(Graphics_StartUp(), 0);
  LibraryFrame.starting = 0;
  LibraryFrame.started = 1;

  const XWindow window = XWindowOf(GetMainWindowHwnd());
  ASSERT_NE(window.display, nullptr);
  ASSERT_TRUE(WaitUntilMapped(window));
  graphics_test::DrawPattern(&GraphicsSystem.mainScreen);
  ASSERT_EQ(FlipScreen(), 0);
  // Waits until the server has handled every request, so the flip is in the window before it is
  // read.
  XSync(window.display, False);

  XImage* image = XGetImage(window.display, window.window, 0, 0, 640, 480, AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  int wrong = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      const uint32_t rgb = (Channel(pixel, image->red_mask) << 16) |
                           (Channel(pixel, image->green_mask) << 8) |
                           Channel(pixel, image->blue_mask);
      // Mismatches are counted rather than asserted per pixel, so one expectation reports the
      // total.
      if (rgb != graphics_test::ExpectedPixel(GraphicsSystem.mainScreen, x, y)) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
  XDestroyImage(image);

  // Graphics are reset before the window is torn down, then the pump is restored last.
  graphics_test::ResetGraphics();
  TeardownMainWindow();
  LibraryFrame.started = 0;
  pump_test::RestorePump();
}

}  // namespace
