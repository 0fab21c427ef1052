// The input poll: refreshes the input record from the keyboard, the first pad
// and the mouse once per frame, and records or replays the game's inputs.
// Main thread only.
#pragma once

struct InputState;

void PollInput(InputState& input);

// The poll's own memory (previous values behind the edges, the repeat
// counter, the window-active history) back to the start of a run.
void ForgetInputPollHistory();
