// What the window layer's own modules share; not for other modules.
#pragma once

#include <cstdint>

#include "Windows/ApiTable.h"
#include "platform/GdiTypes.h"
#include "platform/WinTypes.h"

struct WindowStylePreset {
  int showCommand;  // 5 SW_SHOW, 3 SW_MAXIMIZE
  platform::DWORD style;
  platform::DWORD exStyle;
};
constexpr int WindowStylePresetCount = 12;
extern const WindowStylePreset WindowStylePresets[WindowStylePresetCount];

// The preset in use (an out-of-range index reads as preset 0).
const WindowStylePreset& CurrentStylePreset();

// Windowed, or full screen with full-screen resolution mode 0: the window and
// screen decisions that treat both alike.
bool IsWindowedLike();
// Full screen with a non-zero full-screen resolution mode.
bool IsScaledFullScreen();

// ShowCursor moves a display count; these step it until the cursor is hidden
// or shown. Without the entry nothing can change.
void HideCursorFully();
void ShowCursorFully();

// Truncated toward zero, saturating at the int range (NaN gives 0).
int TruncateToInt(double value);

// The client size the window shows: the screen size times the scale rates.
void ScaledScreenSize(int* width, int* height);

// The window rectangle around a client area of this size (AdjustWindowRectEx),
// recording the frame insets and the top frame thickness.
platform::RECT AdjustWindowForClient(int width, int height, platform::DWORD style,
                                     platform::DWORD exStyle);

int RectWidth(const platform::RECT& rect);
int RectHeight(const platform::RECT& rect);

// The client rectangle of the main window in screen coordinates; false when
// the window cannot be asked.
bool ReadClientRectOnScreen(platform::RECT* rect);


