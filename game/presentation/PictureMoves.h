// Moving, changing and erasing pictures.
#pragma once

class PictureSlot;

// Completes an erase: queues the file name for release, gives the slot its
// own image back, and leaves it hidden and unloaded with no graph.
void FinishPictureErase(PictureSlot& slot);
