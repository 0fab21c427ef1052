// Double of the drawing front end's state queries: tests set what they answer.
#pragma once

struct DrawingDouble {
  int fullScreenMode = 0;
  int windowed = -1;  // -1: IsFullScreenScaled follows the window's own flag
  int screenWidth = 640;
  int screenHeight = 480;
  int screenDepth = 32;
  int drawTarget = -2;
  bool backgroundSet = false;
  int backgroundRed = 0;
  int backgroundGreen = 0;
  int backgroundBlue = 0;
};
DrawingDouble& DrawingDoubleState();
void ResetDrawingDouble();
