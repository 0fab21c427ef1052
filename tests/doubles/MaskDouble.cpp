/*
 * Records the mask layer's start, shutdown, release, recreate and draw-bracket calls in CallLog,
 * and keeps one atomic active flag. SetMaskLayerEnabled records the call and sets the flag,
 * SetMaskLayerActiveDouble sets it without a record, and IsMaskLayerActive reports it.
 */
#include "MaskDouble.h"

#include <atomic>
#include <string>

#include "CallLog.h"
#include "RecordingBackend.h"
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

int Mask_StartUp() {
  RecordCall("Mask_StartUp");
  return 0;
}

int Mask_ShutDown() {
  RecordCall("Mask_ShutDown");
  return 0;
}

int Mask_ReleaseLayerResources() {
  RecordCall("Mask_ReleaseLayerResources");
  return 0;
}

// Not recorded; always answers 0.
int Mask_FinishPendingDraw(const int*) { return 0; }

int Mask_BeginDraw(BracketRect rect) {
  // The rectangle's edges are recorded in left, top, right, bottom order.
  RecordCall(RecordedCallText("Mask_BeginDraw", rect.left, rect.top, rect.right, rect.bottom));
  return 0;
}

int Mask_FinishDraw(BracketRect rect) {
  RecordCall(RecordedCallText("Mask_FinishDraw", rect.left, rect.top, rect.right, rect.bottom));
  return 0;
}

int Mask_RecreateLayer() {
  RecordCall("Mask_RecreateLayer");
  return 0;
}
