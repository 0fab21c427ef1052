// The graphics front end under test: a fresh front end, fake displays, the
// neighbours' doubles at their defaults, the test clock stepping on every
// read (the window set-up's timer check waits for the clocks to move), and a
// main window on SDL's offscreen driver when a test opens one.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "Graphics/DrawState.h"
#include "Graphics/GraphicsScreen.h"
#include "Window/Window.h"
#include "Window/WindowMode.h"
#include "Window/WindowSettings.h"
#include "Windows/ApiTable.h"
#include "Windows/MessagePump.h"
#include "Windows/System.h"
#include "platform/TestClock.h"
#include "platform/user/Window.h"
#include "tests/doubles/CallLog.h"
#include "Graphics/GraphRestore.h"
#include "tests/support/PumpHook.h"
#include "tests/doubles/RecordingBackend.h"
#include "tests/support/GraphicsTestSupport.h"
#include "tests/support/SdlEvents.h"

using Calls = std::vector<std::string>;

class GraphicsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    graphics_test::FreshWindowLayer();
    SetASyncLoadOn(0);
    graphics_test::ResetGraphics();
    graphics_test::UseFakeDisplays({graphics_test::FakeDisplay(0, 0, 1920, 1080)});
    pump_test::UseHookedPump();
    SetDeviceRestoreHandler(nullptr);
    SetWindowModeFlag(1);
    ClearRecordedCalls();
  }

  void TearDown() override {
    graphics_test::ResetGraphics();
    if (WindowSettings.mainWindow != nullptr) TeardownMainWindow();
    LibraryFrame.started = 0;
    LibraryFrame.starting = 0;
    platform::SetFakeDisplaysForTest(nullptr);
    platform::TestClockRelease();
    pump_test::RestorePump();
  }

  // The window and graphics parts of library start-up, as the library runs
  // them; the library counts as started afterwards.
  int StartWithWindow() {
    LibraryFrame.starting = 1;
    int result = SetupMainWindow();
    if (result == 0) result = Graphics_StartUp();
    LibraryFrame.starting = 0;
    LibraryFrame.started = result == 0 ? 1 : 0;
    ClearRecordedCalls();
    return result;
  }

  // Graphics start-up alone, inside the library's start sequence.
  static int StartGraphics() {
    LibraryFrame.starting = 1;
    const int result = Graphics_StartUp();
    LibraryFrame.starting = 0;
    LibraryFrame.started = result == 0 ? 1 : 0;
    return result;
  }

  static SDL_Surface* WindowSurface() {
    return SDL_GetWindowSurface(platform::GetSdlWindow(GetMainWindowHwnd()));
  }

  // A pixel of the main window's surface as 0xRRGGBB; 0xFF000000 outside it.
  static uint32_t WindowPixel(int x, int y) {
    SDL_Surface* surface = WindowSurface();
    if (x < 0 || y < 0 || x >= surface->w || y >= surface->h) return 0xFF000000u;
    const auto* row = static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch;
    uint32_t pixel = 0;
    std::memcpy(&pixel, row + x * surface->format->BytesPerPixel, surface->format->BytesPerPixel);
    Uint8 r = 0;
    Uint8 g = 0;
    Uint8 b = 0;
    SDL_GetRGB(pixel, surface->format, &r, &g, &b);
    return (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
  }
};
