// Input devices and their state, as the window procedure and the message
// pump reach them.
#pragma once

#include <cstdint>

#include "platform/WinTypes.h"

struct TouchPoint {
  int device;  // 0
  int id;      // the platform's touch contact id
  int x;       // screen-image coordinates
  int y;
  int fifth;  // 0
};

struct TouchFrame {
  uint64_t time;  // the first touch input's time in milliseconds x 1000
  int count;      // 0..16
  TouchPoint points[16];
};

// The new frame replaces the current frame. 0.
int AddTouchFrame(const TouchFrame* frame);
// The cursor in screen-image coordinates. 0.
int GetMouseCursorPos(int* x, int* y);
// Re-acquires the devices after an activation change. 0.
int ReacquireInputDevices();
// Re-runs the pad set-up. 0 or -1.
int RefreshPads();
// The motor upkeep of the pads. 0.
int ProcessPadMotors();
// The socket messages (WM_USER + 261) of the network layer.
platform::LRESULT HandleSocketMessage(platform::HWND window, platform::UINT message,
                                      platform::WPARAM wParam, platform::LPARAM lParam);
