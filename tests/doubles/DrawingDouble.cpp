/*
 * Keeps one static DrawingDouble that tests fill and reset; the background query reports a colour
 * only while backgroundSet is true.
 */
#include "DrawingDouble.h"

#include "Graphics/GraphicsQueries.h"

namespace {
DrawingDouble& State() {
  static DrawingDouble state;
  return state;
}
}  // namespace

DrawingDouble& DrawingDoubleState() { return State(); }
void ResetDrawingDouble() { State() = DrawingDouble{}; }

int GetBackgroundColor(int* red, int* green, int* blue) {
  if (!State().backgroundSet) return 0;
  *red = State().backgroundRed;
  *green = State().backgroundGreen;
  *blue = State().backgroundBlue;
  return 1;
}
