// The transform chain, the camera's projection and frustum, and the device's
// 2D and 3D modes.
#include "Graphics/Transforms.h"

#include <cstring>

#include "Base.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/Graphs.h"
#include "Model/ModelHooks.h"
#include "Sound/MovieHandle.h"

namespace {

// Any non-zero backend kind counts as the hardware path.
bool HardwareRuns() { return GraphicsBackendKind != 0; }

// With all planes zero, every plane value is 0 and never negative, so IsBoxOutsideViewFrustum
// reports no box outside.
void ZeroFrustum(DrawState& state) {
  std::memset(state.frustumCorners, 0, sizeof(state.frustumCorners));
  std::memset(state.frustumPlanes, 0, sizeof(state.frustumPlanes));
}

Vec3Double Sub(const Vec3Double& a, const Vec3Double& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

Vec3Double Cross(const Vec3Double& a, const Vec3Double& b) {
  Vec3Double out{};
  Vec3CrossDouble(&out, &a, &b);
  return out;
}

PlaneDouble Plane(const Vec3Double& point, const Vec3Double& normal) {
  PlaneDouble plane{};
  PlaneNormalizeDouble(&plane, &point, &normal);
  return plane;
}

}  // namespace

// Does nothing while combinedValid is set. Otherwise it forms world x view x projection x
// viewport, then rebuilds the frustum from that product.
void Graphics_Transform_UpdateCombinedMatrices() {
  DrawState& state = GraphicsDrawState;
  if (state.combinedValid != 0) return;
  Matrix4Double product{};
  MatrixMultiplyDouble(&product, &state.world, &state.view);
  MatrixMultiplyDouble(&product, &product, &state.projection);
  MatrixMultiplyDouble(&state.combined, &product, &state.viewport);
  MatrixDoubleToFloat(&state.combinedF, &state.combined);
  // Must come before the ScreenToWorldPos calls below, which then invert the new product rather
  // than use a stale inverse.
  state.inverseValid = 0;
  state.combinedValid = 1;
  const int* area = state.drawArea;
  // A draw area with no width or no height gets the zeroed frustum, so nothing is culled against
  // it.
  if (area[0] == area[2] || area[1] == area[3]) {
    ZeroFrustum(state);
    return;
  }
  // Each edge of the draw area is rounded through float before use.
  const auto left = static_cast<double>(static_cast<float>(area[0]));
  const auto top = static_cast<double>(static_cast<float>(area[1]));
  const auto right = static_cast<double>(static_cast<float>(area[2]));
  const auto bottom = static_cast<double>(static_cast<float>(area[3]));
  Vec3Double* p = state.frustumCorners;
  // Depth 0 gives the near corners p[0..3] and depth 1 the far corners p[4..7], each in the order
  // top-left, top-right, bottom-left, bottom-right.
  for (int depth = 0; depth < 2; ++depth) {
    p[depth * 4 + 0] = ScreenToWorldPos(left, top, depth);
    p[depth * 4 + 1] = ScreenToWorldPos(right, top, depth);
    p[depth * 4 + 2] = ScreenToWorldPos(left, bottom, depth);
    p[depth * 4 + 3] = ScreenToWorldPos(right, bottom, depth);
  }
  PlaneDouble* planes = state.frustumPlanes;
  // Each plane passes through a corner, with its normal taken from the cross product of two edges;
  // the order of the operands decides which side gives the negative values that
  // IsBoxOutsideViewFrustum treats as outside.
  planes[0] = Plane(p[0], Cross(Sub(p[4], p[0]), Sub(p[2], p[0])));  // left
  planes[1] = Plane(p[1], Cross(Sub(p[3], p[1]), Sub(p[5], p[1])));  // right
  planes[2] = Plane(p[2], Cross(Sub(p[6], p[2]), Sub(p[3], p[2])));  // bottom
  planes[3] = Plane(p[0], Cross(Sub(p[1], p[0]), Sub(p[4], p[0])));  // top
  planes[4] = Plane(p[0], Cross(Sub(p[2], p[0]), Sub(p[1], p[0])));  // near
  planes[5] = Plane(p[4], Cross(Sub(p[5], p[4]), Sub(p[6], p[4])));  // far
}

Vec3Double ScreenToWorldPos(double x, double y, double z) {
  DrawState& state = GraphicsDrawState;
  if (state.inverseValid == 0) {
    // The inverse is computed lazily and cached until the combined matrix changes; a failed
    // inversion leaves inverseValid at 0, so the next call tries again.
    if (MatrixInverseDouble(&state.inverse, &state.combined) != 0) return {-1.0, -1.0, -1.0};
    MatrixDoubleToFloat(&state.inverseF, &state.inverse);
    state.inverseValid = 1;
  }
  const Vec3Double in{x, y, z};
  Vec3Double out{};
  double w = 0.0;
  // The point is transformed with w = 1 and then divided by the resulting w.
  Vec4TransformDouble(&out, &w, &in, 1.0, &state.inverse);
  return {out.x / w, out.y / w, out.z / w};
}

Vec3Double WorldToScreenPos(double x, double y, double z) {
  const Vec3Double in{x, y, z};
  Vec3Double out{};
  double w = 0.0;
  // Uses the combined matrix as it stands; it does not call
  // Graphics_Transform_UpdateCombinedMatrices first.
  Vec4TransformDouble(&out, &w, &in, 1.0, &GraphicsDrawState.combined);
  return {out.x / w, out.y / w, out.z / w};
}

int IsBoxOutsideViewFrustum(const float corners[8][3]) {
  const PlaneDouble* planes = GraphicsDrawState.frustumPlanes;
  // Bit i stays set only while every corner so far lies behind plane i. One corner in front of all
  // six planes returns 0 at once. A box counts as outside only when all eight corners share a
  // plane, so a box whose corners straddle different planes is kept.
  unsigned outsideAll = 0x3F;
  for (int point = 0; point < 8; ++point) {
    unsigned outside = 0;
    for (int index = 0; index < 6; ++index) {
      const PlaneDouble& plane = planes[index];
      const double value = plane.a * corners[point][0] + plane.b * corners[point][1] +
                           plane.c * corners[point][2] + plane.d;
      if (value < 0.0) outside |= 1u << index;
    }
    if (outside == 0) return 0;
    outsideAll &= outside;
  }
  return outsideAll != 0 ? 1 : 0;
}

void Graphics_Camera_UpdateProjection() {
  DrawState& state = GraphicsDrawState;
  // Kind 2 uses an aspect of 1; otherwise it is height over width times dotAspect, so 640 x 480
  // gives 0.75.
  const double aspect =
      state.projectionKind == 2
          ? 1.0
          : static_cast<double>(state.targetHeight) / static_cast<double>(state.targetWidth) *
                state.dotAspect;
  // Any other kind leaves projectionSource as it is and only loads it again.
  switch (state.projectionKind) {
    case 0:
      MatrixPerspectiveDouble(&state.projectionSource, state.fieldOfView, state.nearZ,
                              state.farZ, aspect);
      break;
    case 1:
      MatrixOrthoDouble(&state.projectionSource, state.orthoHeight, state.nearZ, state.farZ,
                        aspect);
      break;
    default:
      break;
  }
  Graphics_Transform_SetProjectionMatrix(&state.projectionSource.m[0][0]);
}

int Graphics_Transform_SetProjectionMatrix(const double m[16]) {
  DrawState& state = GraphicsDrawState;
  // Flushes queued draws before the projection changes, and again before the device is touched.
  Graphics_Draw_FlushPending();
  std::memmove(&state.projection.m[0][0], m, sizeof(state.projection.m));
  MatrixDoubleToFloat(&state.projectionF, &state.projection);
  state.combinedValid = 0;
  Graphics_Transform_UpdateCombinedMatrices();
  if (HardwareRuns()) {
    Graphics_Draw_FlushPending();
    // The device now holds the 3D projection, so the 2D mode flag is cleared and the projection is
    // marked loaded.
    state.in2DMode = 0;
    state.projectionLoaded = 1;
    Graphics_Hardware_ApplyProjectionMatrix();
  }
  return 0;
}

int Graphics_Draw_SetWorldMatrixDirect(const float m[16]) {
  Matrix4 matrix{};
  std::memcpy(&matrix.m[0][0], m, sizeof(matrix.m));
  Graphics_Hardware_ApplyWorldMatrixState(&matrix);
  // Marks the library's world matrix as not loaded, and clears ready3D so the next
  // Graphics_Draw_Enter3DMode loads worldF again.
  GraphicsDrawState.worldLoaded = 0;
  GraphicsDrawState.ready3D = 0;
  return 0;
}

int Graphics_Draw_SetTextureTransformDirect(int use, const float m[16], int sampler) {
  Matrix4 matrix{};
  std::memcpy(&matrix.m[0][0], m, sizeof(matrix.m));
  Graphics_Hardware_ApplyTextureTransform(use, &matrix, sampler);
  // As with the world matrix, clearing these flags makes the next Graphics_Draw_Enter3DMode load
  // the library's texture transform again.
  GraphicsDrawState.textureTransformLoaded = 0;
  GraphicsDrawState.ready3D = 0;
  return 0;
}

int Graphics_Draw_Enter2DMode() {
  DrawState& state = GraphicsDrawState;
  // Does nothing on the software path or when 2D mode is already on.
  if (!HardwareRuns() || state.in2DMode != 0) return 0;
  Graphics_Draw_FlushPending();
  state.in2DMode = 1;
  state.ready3D = 0;
  // Marks the 3D projection as not loaded, since the 2D projection replaces it on the device, so
  // Graphics_Draw_Enter3DMode loads it again.
  state.projectionLoaded = 0;
  // The 2D projection is copied from areaViewportInverseF only while it is marked stale.
  if (state.projection2DStale != 0) {
    state.projection2D = state.areaViewportInverseF;
    state.projection2DStale = 0;
  }
  Graphics_Hardware_ApplyProjectionMatrix();
  return 0;
}

int Graphics_Draw_Enter3DMode(int keepWorld) {
  DrawState& state = GraphicsDrawState;
  if (state.ready3D != 0 || !HardwareRuns()) return 0;
  // A non-zero keepWorld leaves the device's world matrix alone; worldLoaded then stays 0, so
  // ready3D stays 0 and the next call checks again.
  if (keepWorld == 0 && state.worldLoaded == 0) {
    Graphics_Hardware_ApplyWorldMatrixState(&state.worldF);
    state.worldLoaded = 1;
  }
  if (state.viewLoaded == 0) {
    Graphics_Hardware_ApplyViewMatrixState(&state.viewF);
    state.viewLoaded = 1;
  }
  if (state.projectionLoaded == 0) {
    Graphics_Draw_FlushPending();
    state.in2DMode = 0;
    Graphics_Hardware_ApplyProjectionMatrix();
    state.projectionLoaded = 1;
  }
  if (state.textureTransformLoaded == 0) {
    Graphics_Hardware_ApplyTextureTransform(state.textureTransformUse, &state.textureTransform,
                                            -1);
    state.textureTransformLoaded = 1;
  }
  // Only a loaded world matrix lets later calls return early.
  state.ready3D = state.worldLoaded;
  return 0;
}

int Graphics_Draw_ApplyFogEnable() {
  DrawState& state = GraphicsDrawState;
  // The cached device value skips the device call when nothing has changed.
  if (state.fogEnabled == state.deviceFogEnabled) return 0;
  state.deviceFogEnabled = state.fogEnabled;
  Graphics_Hardware_ApplyFogEnable(state.fogEnabled);
  return 0;
}

int Graphics_Camera_ResetForDrawTarget(int) {
  DrawState& state = GraphicsDrawState;
  const int width = state.targetWidth;
  const int height = state.targetHeight;
  SetDrawClipRect(0, 0, width, height);
  state.dotAspect = 1.0;
  // The projection is rebuilt after each group of settings: after dotAspect is reset, after the
  // kind and field of view are set, and after near and far are set; the last call gives the final
  // matrix.
  Graphics_Camera_UpdateProjection();
  Matrix4Double identity{};
  MatrixIdentityDouble(&identity);
  Graphics_Transform_SetWorldMatrix(&identity);
  const double centerX = width * 0.5;
  const double centerY = height * 0.5;
  Matrix4Double viewport{};
  MatrixViewportDouble(&viewport, centerX, centerY, width * state.targetScale,
                       height * state.targetScale);
  Graphics_Transform_SetViewportMatrix(&viewport);
  state.screenCenterX = centerX;
  state.screenCenterY = centerY;
  // 0.57735026 is tan 30 degrees, half of the 60 degree (pi / 3) field of view set below, so the
  // target's full height fills the view at z = 0. The height is halved in integer maths: 480 gives
  // 240 / 0.57735026, about 415.69.
  const double distance = static_cast<double>(height / 2) / 0.57735026;
  const Vec3Double eye{centerX, centerY, -distance};
  const Vec3Double target{centerX, centerY, -distance + 1.0};
  const Vec3Double up{0.0, 1.0, 0.0};
  Graphics_Camera_SetPositionTargetUpD(&eye, &target, &up);
  state.projectionKind = 0;
  state.fieldOfView = 1.0471975803375244;
  Graphics_Camera_UpdateProjection();
  // For a height of 480, near is about 41.57 and far about 20415.69.
  state.nearZ = distance * 0.1;
  state.farZ = distance + 20000.0;
  Graphics_Camera_UpdateProjection();
  return 0;
}

void Graphics_Camera_UpdateAnglesFromView() {
  DrawState& state = GraphicsDrawState;
  const auto& m = state.view.m;
  constexpr double kHalfPi = 1.5707963267948966;
  // When m[0][2] and m[2][2] are both near zero, the view looks straight up or down; the
  // horizontal angle is then undefined and set to 0, and the twist is read from the second column.
  if (-1e-8 < m[0][2] && m[0][2] < 1e-8 && -1e-8 < m[2][2] && m[2][2] < 1e-8) {
    state.cameraAngleH = 0.0;
    if (m[1][2] < 0.0) {
      state.cameraAngleV = kHalfPi;
      state.cameraAngleT = Atan2Double(-m[0][1], m[2][1]);
    } else {
      state.cameraAngleV = -kHalfPi;
      state.cameraAngleT = Atan2Double(-m[0][1], -m[2][1]);
    }
    return;
  }
  // The signs are flipped when m[1][1] is negative, that is when the view is upside down.
  const double h = m[1][1] >= 0.0 ? Atan2Double(m[0][2], m[2][2]) : Atan2Double(-m[0][2], -m[2][2]);
  double s = 0.0;
  double c = 0.0;
  SinCosDouble(-h, &s, &c);
  // a, b and k are the row entries turned by -h, which removes the horizontal turn before the
  // vertical angle is read.
  const double a = c * m[2][0] - s * m[0][0];
  const double b = s * m[2][0] + c * m[0][0];
  const double k = c * m[2][2] - s * m[0][2];
  double v = 0.0;
  if (m[1][1] >= 0.0) {
    // The three branches keep v continuous across the upright and the upside-down cases, with the
    // extra quarter turn in the latter.
    v = Atan2Double(-m[1][2], k);
  } else if (m[1][2] > 0.0) {
    v = -Atan2Double(-k, m[1][2]) - kHalfPi;
  } else {
    v = Atan2Double(-k, -m[1][2]) + kHalfPi;
  }
  double s2 = 0.0;
  double c2 = 0.0;
  SinCosDouble(-v, &s2, &c2);
  state.cameraAngleH = h;
  state.cameraAngleV = v;
  // The twist is what remains after both the horizontal and the vertical turn are removed.
  state.cameraAngleT = Atan2Double(c2 * m[1][0] - s2 * a, b);
}

int Graphics_DrawSetting_RefreshShaderTextureMovies() {
  for (int handle : GraphicsDrawState.shaderTextures) {
    GraphRecord* graph = Graphics_Image_LookupGraphRecord(handle, 0);
    // Skips slots whose handle is not a graph, has no image, or shows no movie (a negative movie).
    if (graph == nullptr || graph->image == nullptr || graph->image->movie < 0) continue;
    RefreshMovieFrame(graph->image->movie, 0);
  }
  return 0;
}
