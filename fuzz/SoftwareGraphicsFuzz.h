// The graphics front end started on the software renderer for fuzz targets
// that make graphs or draw: fake displays, the test clock, the quiet message
// pump and no window, as the graphics test suites start it.
#pragma once

#include <cstdlib>

#include "Graphics/GraphRestore.h"
#include "Graphics/GraphicsScreen.h"
#include "Window/WindowMode.h"
#include "Windows/System.h"
#include "tests/support/GraphicsTestSupport.h"
#include "tests/support/PumpHook.h"

inline void StartSoftwareGraphics() {
  graphics_test::FreshWindowLayer();
  SetASyncLoadOn(0);
  graphics_test::ResetGraphics();
  graphics_test::UseFakeDisplays({graphics_test::FakeDisplay(0, 0, 1920, 1080)});
  pump_test::UseHookedPump();
  SetDeviceRestoreHandler(nullptr);
  SetWindowModeFlag(1);
  GraphicsScreen.colorDepth = 32;
  LibraryFrame.starting = 1;
  if (Graphics_StartUp() != 0) std::abort();
  LibraryFrame.starting = 0;
  LibraryFrame.started = 1;
}
