/*
 * Copies the draw and screen settings into a DrawSettingsSnapshot and puts them back later. Saving
 * reads GraphicsDrawState and GraphicsScreen directly, flattening each matrix into 16 doubles.
 * Restoring sends most values back through the public setters and projection updates, so batches
 * are flushed and caches are updated as with any ordinary change. Only the first draw target is
 * kept.
 */
#include "Graphics/DrawSnapshot.h"

#include <algorithm>
#include <cstring>

#include "Graphics/DrawState.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/GraphicsQueries.h"
#include "Graphics/GraphicsScreen.h"
#include "Graphics/Transforms.h"

namespace {

void CopyOut(double out[16], const Matrix4Double& matrix) {
  // Copies the 16 doubles in the order they are stored in m, with no transposition; CopyIn
  // reverses this exactly.
  std::memcpy(out, &matrix.m[0][0], sizeof(matrix.m));
}

Matrix4Double CopyIn(const double in[16]) {
  Matrix4Double matrix{};
  std::memcpy(&matrix.m[0][0], in, sizeof(matrix.m));
  return matrix;
}

}  // namespace

int SaveDrawSettings(DrawSettingsSnapshot* out) {
  const DrawState& state = GraphicsDrawState;
  const GraphicsScreenState& screen = GraphicsScreen;
  *out = DrawSettingsSnapshot{};
  out->hardware = IsHardwareAccelerated();
  out->reserved = 0;
  out->backgroundRed = screen.backgroundRed;
  out->backgroundGreen = screen.backgroundGreen;
  out->backgroundBlue = screen.backgroundBlue;
  out->backgroundAlpha = screen.backgroundAlpha;
  out->blendMode = state.blendMode;
  out->blendParam = state.blendParam;
  out->textureFilterMode = state.textureFilterMode;
  // The stored flag is inverted: vsyncWaitOff 0 becomes vsyncWait 1.
  out->vsyncWait = screen.vsyncWaitOff == 0 ? 1 : 0;
  // Only target slot 0 is saved, so multiple render targets come back as one.
  out->drawTarget = state.targets[0].target;
  CopyOut(out->view, state.view);
  CopyOut(out->projection, state.projection);
  CopyOut(out->viewport, state.viewport);
  CopyOut(out->world, state.world);
  out->projectionKind = state.projectionKind;
  out->fieldOfView = state.fieldOfView;
  out->orthoHeight = state.orthoHeight;
  out->nearZ = state.nearZ;
  out->farZ = state.farZ;
  out->dotAspect = state.dotAspect;
  CopyOut(out->projectionSource, state.projectionSource);
  std::copy_n(state.drawArea, 4, out->drawArea);
  // Only the U and V address modes of 16 samplers are kept; W is not saved.
  std::copy_n(state.addressU, 16, out->addressU);
  std::copy_n(state.addressV, 16, out->addressV);
  out->maxAnisotropy = state.maxAnisotropy;
  out->cullMode = state.cullMode;
  return 0;
}

int RestoreDrawSettings(const DrawSettingsSnapshot* in) {
  DrawState& state = GraphicsDrawState;
  GraphicsScreenState& screen = GraphicsScreen;
  screen.backgroundRed = in->backgroundRed;
  screen.backgroundGreen = in->backgroundGreen;
  screen.backgroundBlue = in->backgroundBlue;
  screen.backgroundAlpha = in->backgroundAlpha;
  // Marks the background colour as set, so it is in force even if it was never set before the
  // save.
  screen.backgroundSet = 1;
  SetBlendMode(in->blendMode, in->blendParam);
  // Written straight into the state rather than through SetTextureFilterMode, but with the same
  // compare, flag and hardware call.
  if (state.textureFilterMode != in->textureFilterMode) {
    state.textureFilterMode = in->textureFilterMode;
    state.settingsChanged = 1;
    Graphics_Hardware_ApplyTextureFilterMode(in->textureFilterMode);
  }
  SetVSyncWait(in->vsyncWait);
  SetDrawTarget(in->drawTarget);
  // The hardware choice can be changed only before start-up; once the system has started,
  // in->hardware is ignored.
  if (GraphicsSystem.started == 0) GraphicsSystem.hardwareOff = in->hardware == 0 ? 1 : 0;
  SetDrawClipRect(in->drawArea[0], in->drawArea[1], in->drawArea[2], in->drawArea[3]);
  const Matrix4Double world = CopyIn(in->world);
  Graphics_Transform_SetWorldMatrix(&world);
  const Matrix4Double view = CopyIn(in->view);
  Graphics_Transform_SetViewMatrix(&view);
  // Only the parameter belonging to the saved kind is restored. An unknown kind leaves the current
  // kind and its parameters unchanged, but near, far and dot aspect are still restored below.
  bool knownKind = true;
  switch (in->projectionKind) {
    case 0:
      state.fieldOfView = in->fieldOfView;
      break;
    case 1:
      state.orthoHeight = in->orthoHeight;
      break;
    case 2:
      state.projectionSource = CopyIn(in->projectionSource);
      break;
    default:
      knownKind = false;
      break;
  }
  if (knownKind) {
    state.projectionKind = in->projectionKind;
    // The projection matrix is rebuilt from kind, near/far and dot aspect instead of being copied.
    // Each of the three updates uses the values set just before it.
    Graphics_Camera_UpdateProjection();
  }
  state.nearZ = in->nearZ;
  state.farZ = in->farZ;
  Graphics_Camera_UpdateProjection();
  state.dotAspect = in->dotAspect;
  Graphics_Camera_UpdateProjection();
  const Matrix4Double viewport = CopyIn(in->viewport);
  Graphics_Transform_SetViewportMatrix(&viewport);
  // Each sampler goes through the setter, so a flush and hardware call happen only for a sampler
  // whose modes differ.
  for (int sampler = 0; sampler < 16; ++sampler) {
    SetSamplerAddressMode(in->addressU[sampler], in->addressV[sampler], sampler);
  }
  // Cull mode is only flagged here and never pushed to the hardware.
  if (state.cullMode != in->cullMode) {
    state.cullMode = in->cullMode;
    state.settingsChanged = 1;
  }
  // Anisotropy, like the filter mode, goes to the hardware only on change.
  if (state.maxAnisotropy != in->maxAnisotropy) {
    state.maxAnisotropy = in->maxAnisotropy;
    state.settingsChanged = 1;
    Graphics_Hardware_ApplyMaxAnisotropy(in->maxAnisotropy);
  }
  return 0;
}
