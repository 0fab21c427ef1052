// Picture effects, movie control and the filters on a picture's private copy
// of its image.
#pragma once

#include "game/presentation/PictureSlot.h"

// Runs one filter entry on the slot's private copy of its image, making the
// copy first; nothing for a shape or a string picture.
void ApplyPictureFilter(PictureSlot& slot, const PictureFilterEntry& entry);
