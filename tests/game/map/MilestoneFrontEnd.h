// The fixture of the milestone runs through the library: a fresh window layer
// with the hooked message pump, the window and the software renderer started
// as the library's start-up starts them, and all of it taken down afterwards.
#pragma once

#include <gtest/gtest.h>

#include "Graphics/GraphicsScreen.h"
#include "Graphics/SoftImage.h"
#include "Window/Window.h"
#include "Window/WindowMode.h"
#include "tests/support/GraphicsTestSupport.h"
#include "tests/support/PumpHook.h"

class MilestoneFrontEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    graphics_test::FreshWindowLayer();
    graphics_test::ResetGraphics();
    pump_test::UseHookedPump();
    SetWindowModeFlag(1);
  }
  void TearDown() override {
    graphics_test::ResetGraphics();
    if (WindowSettings.mainWindow != nullptr) TeardownMainWindow();
    LibraryFrame.started = 0;
    LibraryFrame.starting = 0;
    platform::TestClockRelease();
    pump_test::RestorePump();
  }
  // The window and the software renderer, as the library's start-up runs them.
  static bool StartFrontEnd() {
    InitSoftImageHandles();
    SetUseHardwareRendering(0);
    SetDirect3D11Allowed(0);
    if (SetScreenMode(640, 480, 32, 0) != 0) return false;
    LibraryFrame.starting = 1;
    const bool started = SetupMainWindow() == 0 && Graphics_StartUp() == 0;
    LibraryFrame.starting = 0;
    LibraryFrame.started = started ? 1 : 0;
    return started;
  }
};
