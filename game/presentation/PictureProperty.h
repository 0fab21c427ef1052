// The live values of one picture as the interpreter and the test-play lists
// read them: position, size, pattern, opacity, angle, zoom, corners, the
// mouse-over test, shown and typed-out state, and its movie's position and
// length. The list-index form is GetPictureProperty in PictureOperations.h.
// Main thread only.
#pragma once

#include <cstdint>

class PictureSlot;

// Kind 0 to 22; any other kind answers -1. Changes nothing in the slot but
// the drawn rectangle and points that the mouse-over test (kind 8) refreshes.
int32_t GetPictureProperty(PictureSlot& slot, int32_t kind);

// 1 when the mouse lies over the picture as drawn in this frame, else 0.
int32_t IsMouseOverPicture(PictureSlot& slot);
