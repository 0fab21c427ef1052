#include "DrawingDouble.h"

#include "Graphics/GraphicsQueries.h"
#include "Window/Window.h"

namespace {
DrawingDouble& State() {
  static DrawingDouble state;
  return state;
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

int GetDrawTarget() { return State().drawTarget; }

int GetBackgroundColor(int* red, int* green, int* blue) {
  if (!State().backgroundSet) return 0;
  *red = State().backgroundRed;
  *green = State().backgroundGreen;
  *blue = State().backgroundBlue;
  return 1;
}
