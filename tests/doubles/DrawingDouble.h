// Double of the drawing front end: the state queries answer what tests set,
// and the draw-state calls that graphics start-up, mode switches and the flip
// make are kept in the state and recorded in CallLog.
#pragma once

#include "Matrix.h"

struct DrawTargetSlotDouble {
  int target = -1;
  int surface = 0;
  int mip = 0;
};

struct DrawingDouble {
  int fullScreenMode = 0;
  int windowed = -1;  // -1: IsFullScreenScaled follows the window's own flag
  int screenWidth = 640;
  int screenHeight = 480;
  int screenDepth = 32;
  bool backgroundSet = false;
  int backgroundRed = 0;
  int backgroundGreen = 0;
  int backgroundBlue = 0;
  int clip[4] = {0, 0, 640, 480};
  DrawTargetSlotDouble slots[8] = {{-2, 0, 0}};
  int targetCount = 1;
  Matrix4 viewMatrix{};
  Matrix4Double userProjection{};
  int drawingShadowMap = -1;  // the shadow map being drawn into, -1 none
};
DrawingDouble& DrawingDoubleState();
void ResetDrawingDouble();
