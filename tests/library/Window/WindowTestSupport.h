// The window layer under test: a clean window record, the neighbours' doubles
// at their defaults, the graphics front end as in a fresh process with one
// fake 1024 x 768 display at 96 DPI, the test clock stepping
// on every reading (the window set-up's timer check waits for the clocks to
// move), and the main window torn down after each test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Window/CallLock.h"
#include "Window/KeyInput.h"
#include "Window/TextInput.h"
#include "Window/Input.h"
#include "Window/Window.h"
#include "Window/WindowCursor.h"
#include "Window/WindowMode.h"
#include "Window/WindowProc.h"
#include "Window/WindowSettings.h"
#include "Windows/ApiTable.h"
#include "Windows/MessagePump.h"
#include "Windows/System.h"
#include "platform/TestClock.h"
#include "platform/user/Keys.h"
#include "platform/user/Window.h"
#include "tests/doubles/CallLog.h"
#include "Graphics/GraphRestore.h"
#include "tests/doubles/LogDouble.h"
#include "tests/support/PumpHook.h"
#include "tests/support/GraphicsTestSupport.h"
#include "tests/support/SdlEvents.h"

// The units waiting in the input ring, left in place.
inline std::u16string StockedUnits() {
  std::u16string units;
  for (int i = TextInputState.ringRead; i != TextInputState.ringWrite; i = (i + 1) % kInputRingSize) {
    units += TextInputState.ring[i];
  }
  return units;
}
inline void ClearStockedUnits() { TextInputState.ringRead = TextInputState.ringWrite = 0; }

class WindowLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    graphics_test::FreshWindowLayer();
    graphics_test::ResetGraphics();
    graphics_test::UseFakeDisplays({graphics_test::FakeDisplay(0, 0, 1024, 768, 96)});
    // Graphics are not started here: the game's usual target and a 32-bit screen.
    GraphicsDrawState.targets[0].target = TARGET_BACK_SCREEN;
    GraphicsScreen.colorDepth = 32;
    TextInputState = TextInputStateData{};
    TextInputState.active = -1;
    ShutdownInputSystem();
    InputSystem = InputSystemState{};
    pump_test::UseHookedPump();
    SetDeviceRestoreHandler(nullptr);
    platform::SetTaskbarRectForTest(nullptr);
    SetWindowModeFlag(1);
    ClearRecordedCalls();
    ClearLoggedTexts();
  }

  void TearDown() override {
    graphics_test::ResetGraphics();
    if (WindowSettings.mainWindow != nullptr) TeardownMainWindow();
    ReleaseHeldKeys();
    // A window left open would make the next test's start a second instance.
    if (WindowSettings.className[0] != 0) {
      EXPECT_EQ(platform::FindWindowW(WindowSettings.className, nullptr), nullptr);
    }
    platform::SetFakeDisplaysForTest(nullptr);
    platform::TestClockRelease();
    pump_test::RestorePump();
  }

  // The key state is the system's, kept from window to window: the keys a test
  // pressed and left down would read as held in the next one.
  static void ReleaseHeldKeys() {
    platform::BYTE keys[256] = {};
    platform::GetKeyboardState(keys);
    for (int key = 0; key < 256; ++key) {
      if (keys[key] & 0x80) platform::NoteKeyState(static_cast<platform::BYTE>(key), false);
    }
  }

  // The window part of library start-up, inside the start sequence as the
  // library runs it.
  int Start() {
    LibraryFrame.starting = 1;
    const int result = SetupMainWindow();
    LibraryFrame.starting = 0;
    ClearRecordedCalls();
    return result;
  }

  platform::HWND Main() const { return WindowSettings.mainWindow; }

  platform::RECT WindowRect() const {
    platform::RECT rect{};
    platform::GetWindowRect(Main(), &rect);
    return rect;
  }

  platform::RECT ClientSize() const {
    platform::RECT rect{};
    platform::GetClientRect(Main(), &rect);
    return rect;
  }

  static int Pump() { return PumpMessagesUnlocked(); }

  static bool Logged(const std::string& text) {
    for (const std::string& line : LoggedTexts()) {
      if (line == text) return true;
    }
    return false;
  }
};
