#include "DrawingDouble.h"

#include <string>

#include "CallLog.h"
#include "RecordingBackend.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphicsQueries.h"
#include "Graphics/Graphs.h"
#include "Image/BaseImageOps.h"
#include "Graphics/GraphicsScreen.h"
#include "Window/Window.h"

namespace {
DrawingDouble& State() {
  static DrawingDouble state;
  return state;
}

std::string Ints(std::initializer_list<int> values) {
  std::string text;
  for (int value : values) text += (text.empty() ? "" : ",") + std::to_string(value);
  return text;
}
}  // namespace

DrawingDouble& DrawingDoubleState() { return State(); }
void ResetDrawingDouble() { State() = DrawingDouble{}; }

int GetFullScreenScalingMode() { return State().fullScreenMode; }

int IsFullScreenScaled() {
  const int windowed = State().windowed >= 0 ? State().windowed : GetWindowedModeFlag();
  return windowed == 0 && State().fullScreenMode != 0 ? 1 : 0;
}

int GetScreenSizeAndDepth(int* width, int* height, int* depth) {
  if (width != nullptr) *width = State().screenWidth;
  if (height != nullptr) *height = State().screenHeight;
  if (depth != nullptr) *depth = State().screenDepth;
  return 0;
}

int GetScreenModeSize(int* width, int* height) {
  if (width != nullptr) *width = State().screenWidth;
  if (height != nullptr) *height = State().screenHeight;
  return 0;
}

int GetDrawTarget() { return State().slots[0].target; }

int GetScreenColorDepth() { return State().screenDepth; }

// The display modes come from the real display table.
int CountDisplayModes(int display) {
  const DisplayInfoRecord* info = Graphics_Platform_GetDisplay(display);
  return info != nullptr ? info->modeCount : -1;
}

DisplayModeRecord* GetDisplayModeEntry(DisplayModeRecord* out, int mode, int display) {
  const DisplayInfoRecord* info = Graphics_Platform_GetDisplay(display);
  *out = info != nullptr && mode >= 0 && mode < info->modeCount ? info->modes[mode]
                                                                 : DisplayModeRecord{-1, -1, -1, -1};
  return out;
}

int SetDrawTarget(int target) {
  RecordCall("SetDrawTarget(" + std::to_string(target) + ")");
  State().slots[0] = {target, 0, 0};
  return 0;
}

int GetBackgroundColor(int* red, int* green, int* blue) {
  if (!State().backgroundSet) return 0;
  *red = State().backgroundRed;
  *green = State().backgroundGreen;
  *blue = State().backgroundBlue;
  return 1;
}


int ClearDrawTargetRect(const int* rect) {
  RecordCall(rect == nullptr ? "ClearDrawTargetRect(null)"
                             : "ClearDrawTargetRect(" + Ints({rect[0], rect[1], rect[2], rect[3]}) + ")");
  return 0;
}

int SetDrawClipRect(int left, int top, int right, int bottom) {
  RecordCall("SetDrawClipRect(" + Ints({left, top, right, bottom}) + ")");
  int* clip = State().clip;
  clip[0] = left;
  clip[1] = top;
  clip[2] = right;
  clip[3] = bottom;
  return 0;
}

int GetDrawClipRect(int rect[4]) {
  for (int index = 0; index < 4; ++index) rect[index] = State().clip[index];
  return 0;
}





int GetRenderTargetSlot(int slot, int* target, int* surface, int* mip) {
  if (slot < 0 || slot > 7) return -1;
  const DrawTargetSlotDouble& entry = State().slots[slot];
  if (target != nullptr) *target = entry.target;
  if (surface != nullptr) *surface = entry.surface;
  if (mip != nullptr) *mip = entry.mip;
  return 0;
}

int GetRenderTargetCount() { return State().targetCount; }

int SetRenderTargetSlot(int slot, int target, int surface, int mip) {
  RecordCall("SetRenderTargetSlot(" + Ints({slot, target, surface, mip}) + ")");
  if (slot < 0 || slot > 7) return -1;
  State().slots[slot] = {target, surface, mip};
  return 0;
}

int GetGraphDimensions(int handle, int* width, int* height) {
  if (GraphRecord* graph = Graphics_Image_LookupGraphRecord(handle, 0)) {
    if (width != nullptr) *width = graph->width;
    if (height != nullptr) *height = graph->height;
    return 0;
  }
  if (handle != -2 && handle != -4) return -1;
  if (width != nullptr) *width = State().screenWidth;
  if (height != nullptr) *height = State().screenHeight;
  return 0;
}

// The draw target's pixel (x, y) reads as red x, green y, blue 0x5A.
int ReadDrawTargetRectToBaseImage(int x1, int y1, int x2, int y2, BASEIMAGE* image) {
  RecordCall("ReadDrawTargetRectToBaseImage(" + Ints({x1, y1, x2, y2}) + ")");
  if (x2 - x1 > image->width || y2 - y1 > image->height) return -1;
  for (int y = y1; y < y2; ++y) {
    for (int x = x1; x < x2; ++x) SetBaseImagePixel(image, x - x1, y - y1, x & 0xFF, y & 0xFF, 0x5A, 255);
  }
  return 0;
}





int Graphics_Transform_SetViewMatrixF(const Matrix4* matrix) {
  RecordCall("Graphics_Transform_SetViewMatrixF");
  State().viewMatrix = *matrix;
  return 0;
}

int Graphics_Camera_SetUserProjectionMatrix(const Matrix4Double* matrix) {
  RecordCall("Graphics_Camera_SetUserProjectionMatrix");
  State().userProjection = *matrix;
  return 0;
}

int Graphics_ShadowMap_SetLightDirection(int shadowMap, float x, float y, float z) {
  RecordCall(RecordedCallText("Graphics_ShadowMap_SetLightDirection", shadowMap, x, y, z));
  return 0;
}

int Graphics_ShadowMap_EndDraw() {
  RecordCall("Graphics_ShadowMap_EndDraw");
  State().drawingShadowMap = -1;
  return 0;
}
