// The image filters of a picture and the private copy of its image they draw
// into: the copy is made at the first filter and owned by the slot until it
// is removed. Main thread only.
#pragma once

#include <cstdint>

#include "game/presentation/PictureSlot.h"

// Makes sure the slot draws from a private copy of its image. False when no
// copy exists afterwards (the copy could not be made).
bool CreatePictureFilterCopy(PictureSlot& slot);
// Runs one filter entry on the slot's private copy of its image, making the
// copy first; nothing for a shape or a string picture.
void ApplyPictureFilter(PictureSlot& slot, const PictureFilterEntry& entry);
// The division graphs derived from the slot's graph: dy rows of dx divisions
// of the division size, row by row.
void DerivePictureDivisions(PictureSlot& slot, int32_t dx, int32_t dy);
// Gives the slot its own graph and division graphs back, deletes the filtered
// copy and empties the filter list.
void RemovePictureFilterCopy(PictureSlot& slot);
