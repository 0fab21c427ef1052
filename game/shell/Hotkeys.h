// The function keys: window size and screen mode, speed, the title-bar
// information, the cursor lock, screenshots, the reset to the title, text
// copy, and in test play the debug windows and the reload of edited data.
// Main thread only.
#pragma once

#include <cstdint>

// How the game last came back to the title (system variable 120): 1 after the
// reset key, 2 after a return by command.
extern int32_t ResetHistory;

// Set by the test-play reload; the next frame clears the screen once.
extern bool TestPlayRefreshPending;

// Set when the Windows key was pressed: back in full screen and active, the
// graphics are rebuilt.
extern bool GraphicsRestorePending;

// The game's hotkey permissions, basic-data bytes (0 forbids the key).
enum HotkeyPermissionSlot : int {
  kWindowSizeKeySlot = 22,  // F4
  kSpeedKeySlot = 24,       // F5
  kInfoKeySlot = 25,        // F8
  kScreenModeKeySlot = 26,  // F11
  kResetKeySlot = 27,       // F12
  kScreenshotKeySlot = 28,
};
bool HotkeyAllowed(HotkeyPermissionSlot slot);

// The keys of this frame as the last poll left them. The flag is unused
// (callers pass false); always -1.
int HandleHotkeys(bool unused);

