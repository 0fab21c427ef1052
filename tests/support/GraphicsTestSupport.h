// Tests of the graphics front end and of code that reaches it: fake displays
// in place of SDL's, and the front end put back to the state of a fresh
// process (graphics down, no display table, no backend, default settings).
#pragma once

#include <vector>

#include "Graphics/DrawState.h"
#include "Graphics/GraphicsScreen.h"
#include "Log.h"
#include "Window/WindowSettings.h"
#include "Windows/ApiTable.h"
#include "Windows/System.h"
#include "platform/TestClock.h"
#include "platform/user/Displays.h"
#include "tests/doubles/RecordingBackend.h"
#include "tests/support/SdlEvents.h"

namespace graphics_test {

// A display at (left, top) whose desktop and current mode are width x height;
// it lists that mode unless modes are given.
inline platform::DisplayInfo FakeDisplay(int left, int top, int width, int height, int dpi = 96,
                                         int bits = 32, int refresh = 60,
                                         std::vector<platform::DisplayModeInfo> modes = {}) {
  platform::DisplayInfo display{};
  display.bounds = {left, top, left + width, top + height};
  display.usable = display.bounds;
  display.current = display.desktop = {width, height, bits, refresh};
  display.dpi = dpi;
  display.modes = modes.empty() ? std::vector<platform::DisplayModeInfo>{display.current} : modes;
  return display;
}

// The displays the stand-in reports from now on; the display table is built
// again from them.
inline void UseFakeDisplays(std::vector<platform::DisplayInfo> displays) {
  platform::SetFakeDisplaysForTest(&displays);
  platform::ClearDisplayChangesForTest();
  Graphics_Platform_FreeDisplayTable();
}

// A fresh window layer before a test opens the main window: SDL's offscreen
// driver, the test clock frozen and stepping on every read (the window
// set-up's timer check waits for the clocks to move), no library running.
inline void FreshWindowLayer() {
  sdl_events::UseHeadlessVideo();
  EnsureApiTableLoaded();
  platform::TestClockFreeze();
  platform::TestClockSetStepPerRead(1);
  WindowSettings = WindowSettingsState{};
  LibraryFrame.started = 0;
  LibraryFrame.starting = 0;
  LibraryFrame.quitSeen = 0;
  ClearQuitRequested();
}

inline void ResetGraphics() {
  Graphics_ShutDown();
  Graphics_Platform_FreeDisplayTable();
  GraphicsScreen = GraphicsScreenState{};
  GraphicsScreen.chosenMode = {-1, -1, -1, -1};
  GraphicsSystem = GraphicsSystemState{};
  GraphicsDrawState = DrawState{};
  GraphicsBackendKind = 0;
  ShaderAvailable = 0;
  GraphicsCaps = GraphicsDeviceCaps{};
  RemoveRecordingBackend();
  GraphicsScreenLogOverlay = {&IsScreenLogOn, nullptr};
  platform::ClearDisplayChangesForTest();
}

}  // namespace graphics_test
