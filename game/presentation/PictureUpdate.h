// One frame of one picture. Main thread only.
#pragma once

class PictureSlot;

// Runs the delayed operations that have come due, the typing of a string
// picture, the effect timers, the movie settings and the countdown of the
// running transition or erase.
void UpdatePictureSlot(PictureSlot& slot);
