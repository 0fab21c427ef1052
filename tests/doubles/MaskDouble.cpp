#include "MaskDouble.h"

#include <atomic>
#include <string>

#include "CallLog.h"
#include "Graphics/MaskLayer.h"

namespace {
std::atomic<int> active{0};
}  // namespace

void SetMaskLayerActiveDouble(int value) { active = value; }

int SetMaskLayerEnabled(int on) {
  RecordCall("SetMaskLayerEnabled(" + std::to_string(on) + ")");
  active = on;
  return 0;
}

int IsMaskLayerActive() { return active; }
