/*
 * Keeps the input layer's test state in one mutex-guarded static record. AddTouchFrame appends the
 * touch frames and RecordedTouchFrames hands out a copy of them. SetMouseCursorPosDouble sets the
 * cursor position and GetMouseCursorPos reports it. ResetInputDouble empties the frames and puts
 * the cursor back at (0,0) between tests. The device, pad and socket calls are only recorded in
 * CallLog.
 */
#include "InputDouble.h"

#include <mutex>
#include <string>

#include "CallLog.h"

namespace {
struct State {
  std::mutex lock;
  std::vector<TouchFrame> frames;
  int cursorX = 0;
  int cursorY = 0;
};
State& Double() {
  static State state;
  return state;
}
}  // namespace

std::vector<TouchFrame> RecordedTouchFrames() {
  std::lock_guard<std::mutex> hold(Double().lock);
  return Double().frames;
}

void SetMouseCursorPosDouble(int x, int y) {
  std::lock_guard<std::mutex> hold(Double().lock);
  Double().cursorX = x;
  Double().cursorY = y;
}

void ResetInputDouble() {
  std::lock_guard<std::mutex> hold(Double().lock);
  Double().frames.clear();
  Double().cursorX = Double().cursorY = 0;
}

// Stores a copy of the frame and answers 0 every time.
int AddTouchFrame(const TouchFrame* frame) {
  std::lock_guard<std::mutex> hold(Double().lock);
  Double().frames.push_back(*frame);
  return 0;
}

int GetMouseCursorPos(int* x, int* y) {
  std::lock_guard<std::mutex> hold(Double().lock);
  if (x != nullptr) *x = Double().cursorX;
  if (y != nullptr) *y = Double().cursorY;
  return 0;
}

int ReacquireInputDevices() {
  RecordCall("ReacquireInputDevices");
  return 0;
}

int RefreshPads() {
  RecordCall("RefreshPads");
  return 0;
}

int ProcessPadMotors() {
  RecordCall("ProcessPadMotors");
  return 0;
}

platform::LRESULT HandleSocketMessage(platform::HWND, platform::UINT, platform::WPARAM wParam,
                                      platform::LPARAM lParam) {
  // Both message parameters are recorded in decimal, and the handler answers 7 rather than the 0
  // the other calls give.
  RecordCall("HandleSocketMessage(" + std::to_string(wParam) + "," + std::to_string(lParam) + ")");
  return 7;
}
