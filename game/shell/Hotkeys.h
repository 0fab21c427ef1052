// The hotkeys' state that other modules read and set. Main thread only.
#pragma once

#include <cstdint>

// How the game last came back to the title (system variable 120): 2 after a
// return by command.
extern int32_t ResetHistory;
