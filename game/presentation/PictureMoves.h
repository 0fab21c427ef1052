// Moving, changing and erasing one picture slot. Each operation with a delay
// of 1 or more queues itself on the slot's delay queue instead; the picture
// update runs it when the delay has run out. The list-index forms the
// commands call are in PictureOperations.h. Main thread only.
#pragma once

#include <cstdint>

class PictureSlot;

// The operation codes of the delay queue's entries for these operations.
enum PictureMoveDelayOp : int32_t {
  kDelayedMove = 2,
  kDelayedErase = 3,
  kDelayedPartialMove = 6,
};

// Starts a transition towards new targets; the keep value leaves a target,
// and the two zooms are only taken together.
void MovePicture(PictureSlot& slot, int32_t x, int32_t y, int32_t pattern, int32_t opacity,
                 int32_t blend, int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle,
                 int32_t tint, int32_t delay, int32_t relative);
// Moves the four corners (top left, top right, bottom left, bottom right)
// freely; a plain picture becomes a free-transform one from where it is now.
// A string picture or a shape moves as MovePicture to the first corner.
void MovePicturePartial(PictureSlot& slot, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                        int32_t x3, int32_t y3, int32_t x4, int32_t y4, int32_t pattern,
                        int32_t opacity, int32_t blend, int32_t frames, int32_t zoomX,
                        int32_t zoomY, int32_t angle, int32_t tint, int32_t delay,
                        int32_t relative);
// Fades the picture out over the frames (at once for 0 or less); ignored
// while it is already erasing.
void ErasePicture(PictureSlot& slot, int32_t frames, int32_t delay, int32_t tint);

// Completes an erase: queues the file name for release, gives the slot its
// own image back, and leaves it hidden and unloaded with no graph.
void FinishPictureErase(PictureSlot& slot);
