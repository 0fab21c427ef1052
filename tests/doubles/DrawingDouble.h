// Double of the drawing calls other issues build: the background colour the
// window's repaint asks for.
#pragma once

struct DrawingDouble {
  bool backgroundSet = false;
  int backgroundRed = 0;
  int backgroundGreen = 0;
  int backgroundBlue = 0;
};
DrawingDouble& DrawingDoubleState();
void ResetDrawingDouble();
