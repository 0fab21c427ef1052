// The draw target and its draw area: which image drawing goes to, the part of
// it that drawing may touch, and the camera a new target gets.
#include <algorithm>
#include <iterator>
#include <utility>

#include "Graphics/DrawState.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/GraphicsScreen.h"
#include "Graphics/Graphs.h"
#include "Graphics/MaskLayer.h"
#include "Graphics/ShaderHandles.h"
#include "Graphics/Transforms.h"
#include "SoftRender/MemImgDrawState.h"
#include "Window/CallLock.h"
#include "Window/Window.h"
#include "Window/WindowSettings.h"

namespace {

// All four screen values count as the screen; any other value is looked up as a graph or a
// shadow-map handle.
bool IsScreenTarget(int target) {
  return target == TARGET_BACK_SCREEN || target == TARGET_FRONT_SCREEN ||
         target == TARGET_SCREEN_OTHER || target == TARGET_SCREEN_ALT;
}

// The size drawing on the current target is clipped to; false for a target
// that is neither a screen, a graph nor a shadow map.
bool CurrentTargetSize(int* width, int* height) {
  const RenderTargetSlot& slot = GraphicsDrawState.targets[0];
  if (IsScreenTarget(slot.target)) {
    *width = GraphicsScreen.width;
    *height = GraphicsScreen.height;
    return true;
  }
  // A graph clips to the size of the mip level named in slot 0, not to its full size.
  if (const GraphRecord* graph = Graphics_Image_LookupGraphRecord(slot.target, 0)) {
    Graphics_Image_MipLevelSize(graph->width, graph->height, slot.mip, width, height);
    return true;
  }
  // A shadow map's size comes through GetGraphDimensions, and any nonzero return from it counts as
  // no size.
  if (Graphics_ShadowMap_LookupRecord(slot.target, 0) != nullptr) {
    return GetGraphDimensions(slot.target, width, height) == 0;
  }
  return false;
}

// The targets, mask, fog and camera that drawing into a shadow map replaces;
// the end of that drawing puts them back.
void KeepWhatShadowMapDrawingReplaces() {
  DrawState& state = GraphicsDrawState;
  ShadowMapSavedState& saved = state.shadowMapSaved;
  // All eight slots are copied, not only the draw target, so the end of the drawing can put back
  // every bound target.
  std::copy(std::begin(state.targets), std::end(state.targets), std::begin(saved.targets));
  saved.maskOn = IsMaskLayerActive();
  saved.fogEnabled = state.fogEnabled;
  saved.cameraPosition = state.cameraPosition;
  saved.cameraTarget = state.cameraTarget;
  saved.cameraUp = state.cameraUp;
  saved.view = state.view;
  saved.screenCenterX = state.screenCenterX;
  saved.screenCenterY = state.screenCenterY;
  saved.projectionKind = state.projectionKind;
  saved.fieldOfView = state.fieldOfView;
  saved.orthoHeight = state.orthoHeight;
  saved.nearZ = state.nearZ;
  saved.farZ = state.farZ;
  saved.dotAspect = state.dotAspect;
  saved.projection = state.projection;
}

}  // namespace

int SetDrawClipRect(int left, int top, int right, int bottom) {
  DrawState& state = GraphicsDrawState;
  // Batched vertices and pending mask drawing are finished against the old area first, so they are
  // clipped to the area they were issued under.
  Graphics_Draw_FlushPending();
  Mask_FinishPendingDraw(state.drawArea);
  // The rectangle is stored as asked, unsorted and unclipped, even when the target has no size and
  // -1 is returned below.
  state.requestedArea[0] = left;
  state.requestedArea[1] = top;
  state.requestedArea[2] = right;
  state.requestedArea[3] = bottom;
  int width = 0;
  int height = 0;
  if (!CurrentTargetSize(&width, &height)) return -1;
  // The corners are sorted and then clipped to the target: on a 640x480 target, (300, 500, -20,
  // 50) becomes (0, 50, 300, 480).
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  left = std::clamp(left, 0, width);
  right = std::clamp(right, 0, width);
  top = std::clamp(top, 0, height);
  bottom = std::clamp(bottom, 0, height);
  state.drawArea[0] = left;
  state.drawArea[1] = top;
  state.drawArea[2] = right;
  state.drawArea[3] = bottom;
  SetMemImgDrawArea(platform::RECT{left, top, right, bottom});
  // An empty area returns before the matrices and the hardware area are rebuilt, so they keep the
  // previous area's values.
  if (left == right || top == bottom) {
    state.drawAreaEmpty = 1;
    return 0;
  }
  state.drawAreaEmpty = 0;
  // The viewport is centred on the area: (100, 50, 300, 400) gives centre (200, 225) and size
  // 200x350. The stale flag and in2DMode = 0 make the 2D projection get rebuilt before the next 2D
  // draw.
  MatrixViewportDouble(&state.areaViewport, (left + right) / 2.0, (top + bottom) / 2.0,
                       right - left, bottom - top);
  MatrixInverseDouble(&state.areaViewportInverse, &state.areaViewport);
  MatrixDoubleToFloat(&state.areaViewportF, &state.areaViewport);
  MatrixDoubleToFloat(&state.areaViewportInverseF, &state.areaViewportInverse);
  state.projection2DStale = 1;
  state.in2DMode = 0;
  Graphics_Hardware_ApplyDrawArea();
  return 0;
}

int GetDrawClipRect(int rect[4]) {
  std::copy_n(GraphicsDrawState.drawArea, 4, rect);
  return 0;
}

int SetDrawTarget(int target) {
  if (GraphicsSystem.started == 0) return -1;
  // While the window is inactive, the call waits, unless the activation state is changing at that
  // moment.
  if (GetWindowActiveState() == 0 && WindowSettings.inActivationChange == 0) WaitWhileInactive();
  DrawState& state = GraphicsDrawState;
  GraphRecord* graph = nullptr;
  ShadowMapRecord* shadowMap = nullptr;
  // While a shadow map is being prepared, only a shadow-map handle is accepted. Otherwise a
  // non-screen target must be a graph whose image is drawable.
  if (state.shadowMapPreparing != 0) {
    shadowMap = Graphics_ShadowMap_LookupRecord(target, 0);
    if (shadowMap == nullptr) return -1;
  } else if (!IsScreenTarget(target)) {
    graph = Graphics_Image_LookupGraphRecord(target, 0);
    if (graph == nullptr || graph->image == nullptr || graph->image->desc.drawable == 0) return -1;
    // The software renderer cannot draw into an image with alpha.
    if (GraphicsBackendKind == 0 && graph->image->desc.alphaChannel != 0) return -1;
  }

  // What was drawn straight onto the front screen is shown before it stops
  // being the target.
  if (state.targets[0].target == TARGET_FRONT_SCREEN) RefreshScreenFromBack();
  // A shadow-map drawing in progress ends first, so the settings saved for a new map are the ones
  // in place after that end.
  if (state.shadowMapDrawing != 0) Graphics_ShadowMap_EndDraw();
  if (shadowMap != nullptr) KeepWhatShadowMapDrawingReplaces();
  // The mask layer is switched off across the change and back on after it is recreated for the new
  // target.
  const int maskOn = IsMaskLayerActive();
  if (maskOn != 0) SetMaskLayerEnabled(0);

  const int previous = state.targets[0].target;
  // The surface and the mip level go back to 0. For a graph, the size comes from
  // GetGraphDimensions, and its return value is not checked.
  state.targets[0] = {target, 0, 0};
  if (IsScreenTarget(target)) {
    state.targetWidth = GraphicsScreen.width;
    state.targetHeight = GraphicsScreen.height;
  } else {
    GetGraphDimensions(target, &state.targetWidth, &state.targetHeight);
  }
  if (GraphicsBackendKind != 0) {
    // The backend also gets the previous target's graph record, which is null when that target was
    // a screen.
    Graphics_Hardware_SetDrawTarget(target, 0, 0, graph,
                                    Graphics_Image_LookupGraphRecord(previous, 0), shadowMap,
                                    nullptr);
  } else {
    MEMIMG* image = graph != nullptr ? Graphics_Image_GetSoftImage(graph) : nullptr;
    // A screen, or a graph without a software image, makes the software renderer draw into the
    // main screen.
    GraphicsSystem.softwareTarget = image != nullptr ? image : &GraphicsSystem.mainScreen;
  }
  Graphics_Camera_ResetForDrawTarget(target);
  Mask_RecreateLayer();
  if (maskOn != 0) SetMaskLayerEnabled(1);
  // Preparing turns into drawing only once the switch has gone through; shadowMap is non-null here
  // because the lookup at the top succeeded.
  if (state.shadowMapPreparing != 0) {
    // The end of the drawing finds the map through both.
    state.shadowMapPreparing = 0;
    state.shadowMapDrawing = 1;
    state.shadowMap = target;
    shadowMap->drawing = 1;
  }
  Graphics_Hardware_AfterSetDrawTarget(target);
  return 0;
}

int GetDrawTarget() { return GraphicsDrawState.targets[0].target; }

int GetRenderTargetSlot(int slot, int* target, int* surface, int* mip) {
  // Only slots 0..7 are read; any other slot number leaves every output untouched.
  if (slot < 0 || slot >= kRenderTargetSlotCount) return -1;
  const RenderTargetSlot& entry = GraphicsDrawState.targets[slot];
  if (target != nullptr) *target = entry.target;
  if (surface != nullptr) *surface = entry.surface;
  if (mip != nullptr) *mip = entry.mip;
  return 0;
}

int GetRenderTargetCount() { return GraphicsDrawState.targetCount; }
