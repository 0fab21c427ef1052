// Tests that draw into a shadow map: nothing begins its preparation, so the
// tests raise the preparing flag themselves and take the map as the target.
#pragma once

#include <gtest/gtest.h>

#include "Graphics/DrawState.h"

namespace graphics_test {

// The prepared shadow map becomes the draw target and so the one drawn into.
inline void EnterShadowMapDrawing(int map) {
  GraphicsDrawState.shadowMapPreparing = 1;
  ASSERT_EQ(SetDrawTarget(map), 0);
}

}  // namespace graphics_test
