// The matrix and camera setters, the shadow map's light direction and the end
// of drawing into a shadow map, and the table sine of rotated drawing.
#include <bit>
#include <cstdint>

#include "Base.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/MaskLayer.h"
#include "Graphics/ShaderHandles.h"
#include "Graphics/Transforms.h"
#include "Image/GraphFilter.h"

namespace {

// Any nonzero backend kind counts as hardware, and only then are the setters' matrices also handed
// to the backend.
bool HardwareRuns() { return GraphicsBackendKind != 0; }

// The Gaussian filter's width for the shadow map blur in Graphics_ShadowMap_EndDraw; the strength
// comes from the record's blurParam.
constexpr int kShadowMapBlurWidth = 8;

Vec3Double Cross(const Vec3Double& a, const Vec3Double& b) {
  Vec3Double out{};
  Vec3CrossDouble(&out, &a, &b);
  return out;
}

// Every matrix setter: earlier geometry is drawn with the earlier matrix.
void StoreMatrix(Matrix4Double& stored, Matrix4& storedF, const Matrix4Double& matrix) {
  Graphics_Draw_FlushPending();
  stored = matrix;
  MatrixDoubleToFloat(&storedF, &stored);
  // Marks the combined matrices stale before they are rebuilt from the new value, so no older
  // product survives.
  GraphicsDrawState.combinedValid = 0;
  Graphics_Transform_UpdateCombinedMatrices();
}

}  // namespace

// The double matrix is the stored master and the float copy is what the hardware gets; always
// returns 0.
int Graphics_Transform_SetWorldMatrix(const Matrix4Double* matrix) {
  DrawState& state = GraphicsDrawState;
  StoreMatrix(state.world, state.worldF, *matrix);
  if (HardwareRuns()) {
    Graphics_Hardware_PassWorldMatrix(&state.worldF);
    state.worldDirty = 1;
  }
  return 0;
}

// Widened to double first, so float and double callers share one store-and-pass path.
int Graphics_Transform_SetWorldMatrixF(const Matrix4* matrix) {
  Matrix4Double value{};
  MatrixFloatToDouble(&value, matrix);
  return Graphics_Transform_SetWorldMatrix(&value);
}

int Graphics_Transform_SetViewMatrix(const Matrix4Double* matrix) {
  DrawState& state = GraphicsDrawState;
  StoreMatrix(state.view, state.viewF, *matrix);
  if (HardwareRuns()) {
    Graphics_Hardware_PassViewMatrix(&state.viewF);
    state.viewDirty = 1;
  }
  return 0;
}

int Graphics_Transform_SetViewMatrixF(const Matrix4* matrix) {
  Matrix4Double value{};
  MatrixFloatToDouble(&value, matrix);
  return Graphics_Transform_SetViewMatrix(&value);
}

int Graphics_Transform_SetViewportMatrix(const Matrix4Double* matrix) {
  DrawState& state = GraphicsDrawState;
  StoreMatrix(state.viewport, state.viewportF, *matrix);
  if (HardwareRuns()) {
    // A new viewport reapplies the projection on the hardware instead of passing the viewport
    // itself, and marks the view dirty.
    Graphics_Hardware_ApplyProjectionMatrix();
    state.viewDirty = 1;
  }
  return 0;
}

int Graphics_Camera_SetUserProjectionMatrix(const Matrix4Double* matrix) {
  DrawState& state = GraphicsDrawState;
  // Kind 2 marks a caller-given projection; the source is stored first because UpdateProjection
  // rebuilds from the state.
  state.projectionKind = 2;
  state.projectionSource = *matrix;
  Graphics_Camera_UpdateProjection();
  return 0;
}

int Graphics_Camera_SetPositionTargetUp(const Vec3* eye, const Vec3* target, const Vec3* up) {
  const Vec3Double eyeD{eye->x, eye->y, eye->z};
  const Vec3Double targetD{target->x, target->y, target->z};
  const Vec3Double upD{up->x, up->y, up->z};
  return Graphics_Camera_SetPositionTargetUpD(&eyeD, &targetD, &upD);
}

int Graphics_Camera_SetPositionTargetUpD(const Vec3Double* eye, const Vec3Double* target,
                                         const Vec3Double* up) {
  DrawState& state = GraphicsDrawState;
  state.cameraPosition = *eye;
  state.cameraTarget = *target;
  Vec3Double direction{};
  // The up vector is rebuilt at right angles to the view direction: eye (0,0,0), target (0,0,1),
  // up (0,1,1) gives side (-1,0,0) and upright (0,1,0).
  Vec3SubDouble(&direction, target, eye);
  const Vec3Double side = Cross(direction, *up);
  const Vec3Double upright = Cross(side, direction);
  Vec3NormalizeDouble(&state.cameraUp, &upright);
  Matrix4Double view{};
  MatrixLookAtDouble(&view, eye, target, &state.cameraUp);
  Graphics_Transform_SetViewMatrix(&view);
  // Set after SetViewMatrix, which stores only the view matrix, so the angles below are read from
  // this camera's view.
  state.cameraView = view;
  Graphics_Camera_UpdateAnglesFromView();
  return 0;
}

int Graphics_Camera_SetScreenCenterD(double x, double y) {
  DrawState& state = GraphicsDrawState;
  state.screenCenterX = x;
  state.screenCenterY = y;
  Matrix4Double viewport{};
  // The viewport matrix is built from the new centre and the current target size.
  MatrixViewportDouble(&viewport, x, y, state.targetWidth, state.targetHeight);
  return Graphics_Transform_SetViewportMatrix(&viewport);
}

int Graphics_ShadowMap_SetLightDirection(int shadowMap, float x, float y, float z) {
  ShadowMapRecord* record = Graphics_ShadowMap_LookupRecord(shadowMap, 0);
  if (record == nullptr) return -1;
  record->lightDirection = Vec3{x, y, z};
  const Vec3 d = Vec3Normalize(x, y, z);
  const Vec3Double dD{d.x, d.y, d.z};
  Vec3Double side = Cross({0.0, 1.0, 0.0}, dD);
  // A light nearly along the y axis gives a near-zero side, so the x axis is used instead: d
  // (0,-1,0) gives side (0,0,-1) and up (1,0,0).
  if (side.x * side.x + side.y * side.y + side.z * side.z <= 1e-7) {
    side = Cross({1.0, 0.0, 0.0}, dD);
  }
  Vec3Double up = Cross(dD, side);
  Vec3NormalizeDouble(&side, &side);
  Vec3NormalizeDouble(&up, &up);
  // Columns: side, up and direction, so a world direction turns into light space.
  for (Matrix4* matrix : {&record->view, &record->rotation}) {
    // Only the upper 3x3 of both matrices is written; their other entries keep what they held.
    const double axes[3][3] = {{side.x, side.y, side.z}, {up.x, up.y, up.z}, {dD.x, dD.y, dD.z}};
    for (int row = 0; row < 3; ++row) {
      for (int column = 0; column < 3; ++column) {
        matrix->m[row][column] = static_cast<float>(axes[column][row]);
      }
    }
  }
  // A map being drawn into gets its matrix refreshed now rather than at its next draw.
  if (record->drawing != 0) Graphics_ShadowMap_RefreshMatrix(record);
  return 0;
}

int Graphics_ShadowMap_EndDraw() {
  DrawState& state = GraphicsDrawState;
  // With no record, the drawing flag is still cleared; a record that is not drawing leaves the
  // state flag as it was.
  if (state.shadowMapDrawing == 0) return -1;
  ShadowMapRecord* record = Graphics_ShadowMap_LookupRecord(state.shadowMap, 0);
  if (record == nullptr) {
    state.shadowMapDrawing = 0;
    return -1;
  }
  if (record->drawing == 0) return -1;
  state.shadowMapDrawing = 0;
  record->drawing = 0;
  // Copied before shadowMap is reset to -1, so the blur at the end still has the map's handle.
  const ShadowMapSavedState saved = state.shadowMapSaved;
  const int shadowMap = state.shadowMap;
  const int blur = record->blurParam;
  state.shadowMap = -1;
  for (int slot = 0; slot < kRenderTargetSlotCount; ++slot) {
    const RenderTargetSlot& target = saved.targets[slot];
    SetRenderTargetSlot(slot, target.target, target.surface, target.mip);
  }
  // The mask layer is toggled only when its state differs from the saved one.
  if ((IsMaskLayerActive() != 0) != (saved.maskOn != 0)) SetMaskLayerEnabled(saved.maskOn);
  SetFogActive(saved.fogEnabled);
  state.cameraPosition = saved.cameraPosition;
  state.cameraTarget = saved.cameraTarget;
  state.cameraUp = saved.cameraUp;
  Graphics_Transform_SetViewMatrix(&saved.view);
  state.cameraView = saved.view;
  Graphics_Camera_SetScreenCenterD(saved.screenCenterX, saved.screenCenterY);
  // The projection fields are put back before the matrix, so the state matches the restored
  // projection.
  state.projectionKind = saved.projectionKind;
  state.fieldOfView = saved.fieldOfView;
  state.orthoHeight = saved.orthoHeight;
  state.nearZ = saved.nearZ;
  state.farZ = saved.farZ;
  state.dotAspect = saved.dotAspect;
  state.projectionSource = saved.projection;
  Graphics_Transform_SetProjectionMatrix(&saved.projection.m[0][0]);
  // The map is blurred in place once its drawing is back where it was.
  if (blur > 0) ApplyGraphFilter(shadowMap, GRAPH_FILTER_GAUSS, kShadowMapBlurWidth, blur);
  return 0;
}

void FastSinCos(float angle, float* sine, float* cosine) {
  if (angle > 10.0f || angle < -10.0f) {
    SinCosFloat(angle, sine, cosine);
    return;
  }
  // The float bias leaves the nearest integer in the low bits of the pattern.
  const float biased = angle * 10430.378f + 12582912.0f;
  const uint32_t index = std::bit_cast<uint32_t>(biased) & 0xFFFFu;
  *sine = SineTable[index];
  *cosine = SineTable[(index + 0x4000u) & 0xFFFFu];
}
