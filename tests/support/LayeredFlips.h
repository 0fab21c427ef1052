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
#include "Window/WindowSettings.h"
#include "platform/d3d/DeviceObservation.h"
#include "platform/user/LayeredWindow.h"

inline void CheckLayeredAndInactiveFlips(const std::string& presentMethod) {
  platform::SetD3DCallLogEnabled(true);
  const auto presents = [&presentMethod] {
    int count = 0;
    for (const platform::D3DCall& call : platform::TakeD3DCallLog()) {
      if (call.method == presentMethod) ++count;
    }
    return count;
  };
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
