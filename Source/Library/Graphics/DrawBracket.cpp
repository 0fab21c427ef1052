/*
 * Supplies the helpers behind the draw bracket template: the empty-area refusal, the inactive
 * wait, preparing a graph (the record, the blend graph with its size check, the movie frame), 2D
 * mode, clamping, the choice of subtractive emulation and the mask calls. The template calls them
 * in a fixed order around a single renderer call. Every helper reads or writes the shared
 * GraphicsDrawState, the same block the setters in DrawState.cpp keep. The emulation works by
 * temporarily forcing blend mode 3 at parameter 255 and a white colour scale, drawing a white box,
 * then putting the scale back and setting the mode the next step needs.
 */
#include "Graphics/DrawBracket.h"

#include <algorithm>

#include "Graphics/DrawState.h"
#include "Graphics/GraphicsBackend.h"
#include "Graphics/GraphicsScreen.h"
#include "Graphics/Graphs.h"
#include "Graphics/Transforms.h"
#include "Graphics/MaskLayer.h"
#include "Image/ColorFormat.h"
#include "SoftRender/MemImgDrawState.h"
#include "Sound/MovieHandle.h"
#include "Window/CallLock.h"
#include "Window/Window.h"
#include "Window/WindowSettings.h"

namespace {

// One half of the emulation: white over the rectangle in mode 3 at full
// strength inverts the destination; mode `then` follows with the remembered
// parameter.
void InvertRect(BracketRect rect, int then) {
  // The path decides how a changed colour scale reaches the renderer. The scale and parameter are
  // kept so they can be put back after the white box.
  DrawState& state = GraphicsDrawState;
  const bool hardware = Graphics_Draw_IsHardwarePath();
  const uint32_t white = MakeColorCode(255, 255, 255);
  const uint32_t scale = state.colorScale;
  const int param = state.blendParam;
  // On hardware the draw colour is rebuilt from the state block, so value is read only by the
  // software renderer.
  auto applyScale = [hardware](uint32_t value) {
    if (hardware) {
      Graphics_Hardware_ApplyDrawColor();
    } else {
      SetMemImgDrawBright(value);
    }
  };
  // Only the low 24 bits count: a scale of 0xFF000000 or 0x00FFFFFF already reads as white and is
  // left alone.
  if ((scale & 0xFFFFFF) != 0xFFFFFF) {
    state.colorScale = 0xFFFFFF;
    applyScale(state.colorScale);
  }
  // The wait mirrors SetBlendMode. settingsChanged is raised only when the mode itself changes,
  // not for the parameter alone.
  if (state.blendMode != 3 || state.blendParam != 255) {
    Graphics_Draw_WaitIfInactive();
    if (state.blendMode != 3) {
      Graphics_DrawState_FlagSettingsChanged();
      state.blendMode = 3;
    }
    state.blendParam = 255;
    // The software renderer is told the mode too, so both renderers stay in step.
    SetMemImgBlendMode(3, 255);
    if (hardware) Graphics_Hardware_ApplyDrawColor();
  }
  Graphics_Hardware_DrawFilledBox(rect.left, rect.top, rect.right, rect.bottom, white);
  // The scale is restored without its top byte, e.g. a saved 0xFF808080 comes back as 0x808080.
  if ((state.colorScale & 0xFFFFFF) != (scale & 0xFFFFFF)) {
    state.colorScale = scale & 0xFFFFFF;
    applyScale(state.colorScale);
  }
  // Begin passes 5, so the wrapped draw runs additive between the two inversions; End passes 3, so
  // the caller sees mode 3 again. The saved parameter goes through SetBlendMode's 0..255 clamp.
  SetBlendMode(then, param);
}

}  // namespace

void BeginSubtractBlendEmulation(BracketRect rect) { InvertRect(rect, 5); }

void EndSubtractBlendEmulation(BracketRect rect) { InvertRect(rect, 3); }

bool Graphics_Draw_IsAreaEmpty() { return GraphicsDrawState.drawAreaEmpty != 0; }

void Graphics_Draw_WaitIfInactive() {
  // Both conditions are needed: while an activation change is being handled, the draw goes on
  // without waiting.
  if (GetWindowActiveState() == 0 && WindowSettings.inActivationChange == 0) WaitWhileInactive();
}

GraphRecord* Graphics_Draw_LoadBlendGraph() {
  const int blendGraph = GraphicsDrawState.blendGraph;
  // The lookup finishes a pending load of the blend graph.
  return blendGraph > 0 ? Graphics_Image_LookupGraphRecord(blendGraph, 0) : nullptr;
}

int Graphics_Draw_PrepareGraph(int graph, BlendGraphStep blendStep, BracketGraph* out) {
  GraphRecord* record = Graphics_Image_LookupGraphRecord(graph, 0);
  // Both an unknown handle and a record without an image make the draw refuse with -1.
  if (record == nullptr || record->image == nullptr) return -1;
  out->graph = record;
  out->blend = nullptr;
  out->hardware = record->image->desc.hardware != 0;
  // With kNone the blend graph and the movie frame are not touched and out->blend stays null.
  if (blendStep == BlendGraphStep::kNone) return 0;
  out->blend = Graphics_Draw_LoadBlendGraph();
  // The size check runs only while a blend graph is selected. It passes at once on hardware; on
  // the software path a 256x256 blend graph with a 512x256 graph gives -1.
  if (GraphicsDrawState.blendGraph > 0 && Graphics_Image_CheckBlendGraphSize(record) != 0) {
    return -1;
  }
  // A movie of -1 means the image has no movie behind it.
  if (record->image->movie != -1) RefreshMovieFrame(record->image->movie, 0);
  return 0;
}

void Graphics_Draw_Ensure2D() {
  if (Graphics_Draw_IsHardwarePath()) Graphics_Draw_Enter2DMode();
}

// Backend kind 0 is the software renderer; every other kind counts as hardware.
bool Graphics_Draw_IsHardwarePath() { return GraphicsBackendKind != 0; }

BracketRect Graphics_Draw_ClampToDrawArea(BracketRect rect) {
  const int* area = GraphicsDrawState.drawArea;
  // A rectangle wholly inside the area comes back unchanged.
  if (rect.left >= area[0] && rect.top >= area[1] && rect.right <= area[2] &&
      rect.bottom <= area[3]) {
    return rect;
  }
  // The max keeps each clamp range valid even if the area is inverted. With area {0,0,640,480},
  // the rect {-10,20,700,500} becomes {0,20,640,480}.
  rect.left = std::clamp(rect.left, area[0], std::max(area[0], area[2]));
  rect.right = std::clamp(rect.right, area[0], std::max(area[0], area[2]));
  rect.top = std::clamp(rect.top, area[1], std::max(area[1], area[3]));
  rect.bottom = std::clamp(rect.bottom, area[1], std::max(area[1], area[3]));
  return rect;
}

bool Graphics_Draw_ChooseEmulation(bool hardwareDraw) {
  // Only hardware draws in mode 3 on a device without a native subtract are emulated; software
  // draws never are.
  return hardwareDraw && GraphicsDrawState.blendMode == 3 && GraphicsCaps.nativeSubtractBlend == 0;
}

bool Graphics_Draw_IsMaskActive() { return IsMaskLayerActive() != 0; }

int Graphics_Draw_MaskBegin(BracketRect rect) { return Mask_BeginDraw(rect); }

int Graphics_Draw_MaskFinish(BracketRect rect) { return Mask_FinishDraw(rect); }
