// Tests that end the drawing into a shadow map without a call that begins it.
#pragma once

#include <cstring>

#include "Graphics/DrawState.h"
#include "Graphics/ShaderHandles.h"

namespace graphics_test {

// The draw state as it stands while the shadow map is drawn into: the
// current targets, view and projection are kept for the end of the drawing.
inline void EnterShadowMapDrawing(int map, ShadowMapRecord* record) {
  DrawState& state = GraphicsDrawState;
  record->drawing = 1;
  state.shadowMap = map;
  state.shadowMapDrawing = 1;
  std::memcpy(state.shadowMapSaved.targets, state.targets, sizeof state.targets);
  state.shadowMapSaved.view = state.view;
  state.shadowMapSaved.projection = state.projection;
}

}  // namespace graphics_test
