// The library's message pump, as the library's own waits call it.
#pragma once

// One pass of the pump without the library call lock: messages, activation
// changes and upkeep. 0 to go on, -1 when the program is to end.
int PumpMessagesUnlocked();
