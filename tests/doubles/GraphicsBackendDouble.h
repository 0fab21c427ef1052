// Double of the graphics front end's backend, screen, display table and
// presentation calls that other modules reach: tests set what they answer,
// and the calls that act are recorded in CallLog.
#pragma once

#include <vector>

#include "Graphics/GraphicsScreen.h"

void SetDirectDrawObjectDouble(void* object);

struct GraphicsScreenDouble {
  std::vector<DisplayInfoRecord> displays;  // empty: the table cannot be built
  int currentDisplay = 0;
  DisplayModeRecord chosenMode{-1, -1, -1, -1};
  int switchModeResult = 0;
  int switching = 0;
  int previousWidth = 0;
  int previousHeight = 0;
  int flipping = 0;
  int vblankWaitOff = 0;
  int gdiDrawingAllowed = 0;
  // Full-screen position conversion: -1 fails, else x and y are scaled by this.
  int windowToScreenResult = 0;
  double windowToScreenScale = 1.0;
  // The other way: -1 fails, else x and y are scaled by this and offset.
  int screenToWindowResult = 0;
  double screenToWindowScale = 1.0;
  int screenToWindowLeft = 0;
  int screenToWindowTop = 0;
};
// Live state of the double; ResetGraphicsScreenDouble restores the defaults,
// GraphicsBackendKind 0 included.
GraphicsScreenDouble& GraphicsScreenDoubleState();
void ResetGraphicsScreenDouble();
// A display record with the given rectangle and DPI, 32 bits at 60 Hz.
DisplayInfoRecord MakeDisplayRecord(int left, int top, int width, int height, int dpi);
