// Drawing one picture for the current frame.
#pragma once

class PictureSlot;

// Draws the slot as it is seen now. With drawFlag false it only records the
// drawn rectangle and corner points, drawing nothing.
void DrawPicture(PictureSlot& slot, bool drawFlag);
