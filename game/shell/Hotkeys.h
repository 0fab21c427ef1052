// The hotkeys' state that other modules read and set. Main thread only.
#pragma once

#include <cstdint>

// How the game last came back to the title (system variable 120): 2 after a
// return by command.
extern int32_t ResetHistory;

// Set when test play asks for the screen to be cleared after a reload.
extern bool TestPlayRefreshPending;

// The function keys of this frame; fromErrorWindow while the error window's
// loop runs.
void HandleHotkeys(bool fromErrorWindow);
