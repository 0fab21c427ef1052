// The title-bar information line: the game's title with the hotkey hints or a
// line of frame rates, a notice after the window scale changed, the replay
// clock, and in test play the debug overlay while F8 is held. Main thread only.
#pragma once

#include <cstdint>

// What the title shows: 0 the game's title, 1 the rate line; -10 asks for the
// title and -11 for the rate line to be written again. Other values show
// nothing new.
extern int32_t InfoLineMode;
// Frames drawn in the last whole second, for the system variables.
extern int32_t InfoLineDrawRate;

// Once per drawn frame, at the end of the draw pass.
void UpdateInfoLine();

// The routine's memory between calls back to the start of a run.
void ForgetInfoLineState();
