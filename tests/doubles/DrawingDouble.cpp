#include "DrawingDouble.h"

#include <string>

#include "CallLog.h"
#include "Graphics/DrawState.h"
#include "Graphics/GraphicsQueries.h"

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

int GetBackgroundColor(int* red, int* green, int* blue) {
  if (!State().backgroundSet) return 0;
  *red = State().backgroundRed;
  *green = State().backgroundGreen;
  *blue = State().backgroundBlue;
  return 1;
}

// Slot 0 at surface and mip 0 is the draw target itself; the other slots are
// stored in the draw state as asked.
int SetRenderTargetSlot(int slot, int target, int surface, int mip) {
  RecordCall("SetRenderTargetSlot(" + Ints({slot, target, surface, mip}) + ")");
  if (slot < 0 || slot >= kRenderTargetSlotCount) return -1;
  if (slot == 0 && surface == 0 && mip == 0) return SetDrawTarget(target);
  GraphicsDrawState.targets[slot] = {target, surface, mip};
  return 0;
}
