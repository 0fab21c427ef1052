/*
 * Serves the graphics backend calls from one static GraphicsScreenDouble that tests set, together
 * with a DirectDraw object pointer and the backend kind. Queries read that state back. Mode
 * switches, screen-to-window conversion, refresh, device calls and the GDI flag setter are
 * recorded in CallLog with their arguments. ResetGraphicsScreenDouble restores the defaults
 * between tests.
 */
#include "GraphicsBackendDouble.h"

#include <atomic>
#include <string>

#include "CallLog.h"
#include "Graphics/GraphicsBackend.h"

int GraphicsBackendKind = 0;

namespace {
// Atomic, so the setter and the getter may run on different threads without a data race.
std::atomic<void*> directDraw{nullptr};

GraphicsScreenDouble& State() {
  static GraphicsScreenDouble state;
  return state;
}
}  // namespace

void SetDirectDrawObjectDouble(void* object) { directDraw = object; }

void* GetDirectDrawObject() { return directDraw; }

GraphicsScreenDouble& GraphicsScreenDoubleState() { return State(); }

void ResetGraphicsScreenDouble() {
  State() = GraphicsScreenDouble{};
  GraphicsBackendKind = 0;
}

DisplayInfoRecord MakeDisplayRecord(int left, int top, int width, int height, int dpi) {
  DisplayInfoRecord record{};
  // Only a display at origin 0,0 is marked primary: MakeDisplayRecord(1920, 0, 1280, 720, 96)
  // gives primary 0, right 3200 and bottom 720.
  record.primary = left == 0 && top == 0 ? 1 : 0;
  record.dpiX = record.dpiY = dpi;
  record.left = left;
  record.top = top;
  record.right = left + width;
  record.bottom = top + height;
  record.width = record.desktopWidth = width;
  record.height = record.desktopHeight = height;
  record.colorBits = 32;
  record.refreshRate = 60;
  return record;
}

// An empty display table makes enumeration fail with -1.
int Graphics_Platform_EnumerateDisplays() { return State().displays.empty() ? -1 : 0; }

const DisplayInfoRecord* Graphics_Platform_GetDisplay(int index) {
  auto& displays = State().displays;
  // Any out-of-range index, negative ones included, gives nullptr, so an out-of-range
  // currentDisplay makes the current-display query null as well.
  if (index < 0 || index >= static_cast<int>(displays.size())) return nullptr;
  return &displays[index];
}

const DisplayInfoRecord* Graphics_Platform_GetCurrentDisplay() {
  return Graphics_Platform_GetDisplay(State().currentDisplay);
}

int Graphics_Screen_SelectFullScreenMode() { return 0; }
DisplayModeRecord Graphics_Screen_GetChosenDisplayMode() { return State().chosenMode; }

int Graphics_Screen_SwitchMode(int width, int height, int depth, int force, int refresh,
                               int force2) {
  RecordCall("Graphics_Screen_SwitchMode(" + std::to_string(width) + "," + std::to_string(height) +
             "," + std::to_string(depth) + "," + std::to_string(force) + "," +
             std::to_string(refresh) + "," + std::to_string(force2) + ")");
  // The switch changes no stored size or mode; it only returns the result the test set.
  return State().switchModeResult;
}

int Graphics_Screen_IsSwitchingMode() { return State().switching; }

void Graphics_Screen_GetPreviousSize(int* width, int* height) {
  if (width != nullptr) *width = State().previousWidth;
  if (height != nullptr) *height = State().previousHeight;
}

int Graphics_Screen_WindowPosToScreenPos(int x, int y, int* outX, int* outY) {
  if (State().windowToScreenResult != 0) return -1;
  // The scaled value is truncated toward zero: x 101 at scale 0.5 gives 50.
  if (outX != nullptr) *outX = static_cast<int>(x * State().windowToScreenScale);
  if (outY != nullptr) *outY = static_cast<int>(y * State().windowToScreenScale);
  return 0;
}

int Graphics_Screen_ScreenPosToWindowPos(int x, int y, int* outX, int* outY) {
  RecordCall("Graphics_Screen_ScreenPosToWindowPos(" + std::to_string(x) + "," +
             std::to_string(y) + ")");
  const GraphicsScreenDouble& state = State();
  if (state.screenToWindowResult != 0) return -1;
  // The offset is added after truncation: x 101 at scale 0.5 with left 10 gives 60.
  if (outX != nullptr) *outX = static_cast<int>(x * state.screenToWindowScale) + state.screenToWindowLeft;
  if (outY != nullptr) *outY = static_cast<int>(y * state.screenToWindowScale) + state.screenToWindowTop;
  return 0;
}

int RefreshScreenFromBack() {
  // The current vblankWaitOff goes into the record, so a test can see whether the wait was off at
  // the moment of the refresh.
  RecordCall("RefreshScreenFromBack(vblankWaitOff=" + std::to_string(State().vblankWaitOff) + ")");
  return 0;
}

int Graphics_Screen_IsFlipping() { return State().flipping; }

int Graphics_Screen_SetVBlankWaitOff(int off) {
  // Returns the previous setting, so a caller can put it back later.
  const int previous = State().vblankWaitOff;
  State().vblankWaitOff = off;
  return previous;
}

void Graphics_Hardware_CheckDeviceLost() { RecordCall("Graphics_Hardware_CheckDeviceLost"); }

int Graphics_Screen_RestoreDevice() {
  RecordCall("Graphics_Screen_RestoreDevice");
  return 0;
}

int Graphics_Hardware_ReleaseDevice() {
  RecordCall("Graphics_Hardware_ReleaseDevice");
  return 0;
}

int GetGdiDrawingAllowed() { return State().gdiDrawingAllowed; }

int SetGdiDrawingAllowed(int flag) {
  // The call is recorded before the flag is stored, and it is recorded even when the flag does not
  // change.
  RecordCall("SetGdiDrawingAllowed(" + std::to_string(flag) + ")");
  State().gdiDrawingAllowed = flag;
  return 0;
}
