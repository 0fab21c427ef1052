// The flips' two ways of not presenting through the swap chain, the same on
// both backends: a layered window gets the frame whole (per-pixel alpha or
// the colour key), and an inactive window with its inactive picture set
// presents nothing until the window code draws that picture itself. The
// backend is running on a window and the screen shows a box of 0x40C0F8 at
// (10, 10)-(20, 20); `presentMethod` names the swap chain's present in the
// stand-in's call log.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Graphics/DrawState.h"
#include "Graphics/GraphicsScreen.h"
#include "Image/BaseImage.h"
#include "Main/Windows/MessagePump.h"
#include "Window/WindowSettings.h"
#include "platform/TestClock.h"
#include "platform/d3d/DeviceObservation.h"
#include "platform/user/LayeredWindow.h"

// The swap chain's presents logged since the last call.
inline int CountPresents(const std::string& presentMethod) {
  int count = 0;
  for (const platform::D3DCall& call : platform::TakeD3DCallLog()) {
    if (call.method == presentMethod) ++count;
  }
  return count;
}

inline void CheckLayeredAndInactiveFlips(const std::string& presentMethod) {
  platform::SetD3DCallLogEnabled(true);
  const auto presents = [&presentMethod] { return CountPresents(presentMethod); };
  presents();
  WindowSettingsState& window = WindowSettings;
  const int wasActive = window.active;
  const auto restore = [&window, wasActive] {
    window.layeredAlpha = 0;
    window.layeredColorKey = 0;
    window.inactivePicture = nullptr;
    window.drawingInactivePicture = 0;
    window.active = wasActive;
  };

  // Per-pixel alpha, then the colour key: the window gets the frame whole
  // and the swap chain presents nothing.
  struct Case {
    int alpha, key;
    platform::DWORD flags;
  };
  int updates = 0;
  const int target = GraphicsDrawState.targets[0].target;
  for (Case c : {Case{1, 0, platform::ULW_ALPHA}, Case{0, 1, platform::ULW_COLORKEY}}) {
    window.layeredAlpha = c.alpha;
    window.layeredColorKey = c.key;
    window.layeredKey = 0x00FF00FF;
    ASSERT_EQ(FlipScreen(), 0);
    EXPECT_EQ(presents(), 0);
    platform::LayeredWindowPicture picture;
    ASSERT_TRUE(platform::GetLayeredWindowPicture(window.mainWindow, &picture));
    EXPECT_EQ(picture.updates, ++updates);
    EXPECT_EQ(picture.flags, c.flags);
    EXPECT_EQ(picture.key, 0x00FF00FFu);
    ASSERT_EQ(picture.width, GraphicsScreen.width);
    ASSERT_EQ(picture.height, GraphicsScreen.height);
    EXPECT_EQ(picture.pixels[15 * picture.width + 15], 0xFF40C0F8u);
    // Outside the box the cleared screen, in whatever alpha its format keeps.
    EXPECT_EQ(picture.pixels[15 * picture.width + 25] & 0xFFFFFFu, 0u);
    EXPECT_EQ(GraphicsDrawState.targets[0].target, target);
  }
  restore();

  // Inactive with a picture: nothing is presented until the window code
  // draws that picture itself.
  BASEIMAGE inactive{};
  ASSERT_EQ(MakeBaseImageXRGB8(4, 4, &inactive), 0);
  window.inactivePicture = &inactive;
  window.active = 0;
  EXPECT_EQ(FlipScreen(), 0);
  EXPECT_EQ(presents(), 0);
  window.drawingInactivePicture = 1;
  EXPECT_EQ(FlipScreen(), 0);
  EXPECT_EQ(presents(), 1);
  restore();
  ReleaseBaseImage(&inactive);
  EXPECT_EQ(FlipScreen(), 0);
  EXPECT_EQ(presents(), 1);
}

// Drawing on the front screen: the timer `afterSetDrawTarget` arms presents
// the frame again whether the window is active or not, but never over a
// layered window's picture, and stops once the front screen is left.
inline void CheckFrontScreenTimer(const std::string& presentMethod,
                                  int (*afterSetDrawTarget)(int target)) {
  platform::TestClockFreeze();
  platform::SetD3DCallLogEnabled(true);
  const auto presents = [&presentMethod] { return CountPresents(presentMethod); };
  WindowSettingsState& window = WindowSettings;
  const int target = GraphicsDrawState.targets[0].target;
  GraphicsDrawState.targets[0].target = -4;
  ASSERT_EQ(afterSetDrawTarget(-4), 0);
  presents();
  // Inactive, but allowed to run: the pump does not wait for activation.
  const int runWhileInactive = window.runWhileInactive;
  window.runWhileInactive = 1;
  window.active = 0;
  platform::TestClockAdvance(40);
  PumpMessagesUnlocked();
  EXPECT_EQ(presents(), 1);
  window.active = 1;
  window.layeredAlpha = 1;
  platform::TestClockAdvance(40);
  PumpMessagesUnlocked();
  EXPECT_EQ(presents(), 0);
  platform::LayeredWindowPicture picture;
  EXPECT_FALSE(platform::GetLayeredWindowPicture(window.mainWindow, &picture));
  // The timer still runs: without the layered mode it presents again.
  window.layeredAlpha = 0;
  platform::TestClockAdvance(40);
  PumpMessagesUnlocked();
  EXPECT_EQ(presents(), 1);
  // Drawing elsewhere: the timer stops.
  GraphicsDrawState.targets[0].target = -2;
  platform::TestClockAdvance(40);
  PumpMessagesUnlocked();
  EXPECT_EQ(presents(), 0);
  GraphicsDrawState.targets[0].target = -4;
  platform::TestClockAdvance(40);
  PumpMessagesUnlocked();
  EXPECT_EQ(presents(), 0);
  GraphicsDrawState.targets[0].target = target;
  window.runWhileInactive = runWhileInactive;
  platform::SetD3DCallLogEnabled(false);
}
