// The transform chain, the camera's projection and frustum, and the device's
// 2D and 3D modes.
#include "Graphics/Transforms.h"

#include "Graphics/DrawState.h"
#include "Graphics/GraphicsBackend.h"

int Graphics_Draw_ApplyFogEnable() {
  DrawState& state = GraphicsDrawState;
  if (state.fogEnabled == state.deviceFogEnabled) return 0;
  state.deviceFogEnabled = state.fogEnabled;
  Graphics_Hardware_ApplyFogEnable(state.fogEnabled);
  return 0;
}
