// The library's message pump and the wait that pumps.
#pragma once

// One pass of the pump under the library call lock. 0 to go on, -1 when the
// program is to end.
int PumpMessages();
// One pass of the pump without the call lock: messages, activation changes
// and upkeep. 0 to go on, -1 when the program is to end. 0 at once when
// called from inside the pump's text-input upkeep.
int PumpMessagesUnlocked();

// Waits the milliseconds, pumping messages in 1 ms sleeps until 4 ms before
// the end and spinning on the counter for the rest; it leaves early when the
// pump reports the end. 0 or less returns at once. Always 0.
int WaitMilliseconds(int milliseconds);
