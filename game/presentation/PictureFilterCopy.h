// The private copy that a picture's filters draw into. Main thread only.
#pragma once

class PictureSlot;

// Gives the slot its own graph and division graphs back, deletes the filtered
// copy and empties the filter list.
void RemovePictureFilterCopy(PictureSlot& slot);
