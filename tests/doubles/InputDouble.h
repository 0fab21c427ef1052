// Double of the input layer's calls from the window procedure and the pump:
// calls are recorded in CallLog, touch frames kept, the cursor answered.
#pragma once

#include <vector>

#include "Window/Input.h"

std::vector<TouchFrame> RecordedTouchFrames();
void SetMouseCursorPosDouble(int x, int y);
void ResetInputDouble();
