// The graphics front end started on the Direct3D 11 backend over the
// stand-in device's two-output profile, and at the end torn down with every
// device object released.
#pragma once

#include <gtest/gtest.h>

#include "Direct3D11/D3D11Device.h"
#include "tests/library/Graphics/DrawingFixture.h"
#include "tests/platform/d3d/D3DTestSupport.h"
#include "tests/support/D3D11Backend.h"

class D3D11StartedTest : public DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    Graphics_D3D11_FillBackendTable(&D3D11Backend);
    GraphicsScreen.colorDepth = 32;
    profile_ = d3d_test::TwoOutputProfile();
    platform::SetDeviceProfile(&profile_);
    ASSERT_EQ(StartWithWindow(), 0);
    ASSERT_EQ(GraphicsBackendKind, 2);
  }

  void TearDown() override {
    graphics_test::ResetGraphics();
    if (WindowSettings.mainWindow != nullptr) TeardownMainWindow();
    for (int kind = 0; kind < D3D11CountedKindCount; ++kind) {
      EXPECT_EQ(D3D11ObjectCounts.count[kind], 0) << kind;
    }
    d3d11_test::FreshBackendRecords();
    platform::SetDeviceProfile(nullptr);
    platform::ResetD3DObservation();
    DrawingTest::TearDown();
  }

  platform::DeviceProfile profile_;
};
