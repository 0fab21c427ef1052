// The mask layer, as the window layer switches it when the window moves and
// graphics start-up, shut-down and presentation bring it along.
#pragma once

#include "Graphics/DrawBracket.h"

// -1 when masking is not started or there is no layer, else 0.
int SetMaskLayerEnabled(int on);
// The use flag.
int IsMaskLayerActive();

int Mask_StartUp();
// Deletes the mask screen and every mask handle. 0.
int Mask_ShutDown();
// Frees the layer's image and device textures, keeping its flags.
int Mask_ReleaseLayerResources();
// Finishes a pending masked draw over the draw area (left, top, right,
// bottom) when the mask is active, and clears the pending finish. 0.
int Mask_FinishPendingDraw(const int area[4]);
// Around one draw while the mask is active: the draw goes to the mask's work
// screen over the rectangle, and the finish puts it through the mask onto the
// draw target.
int Mask_BeginDraw(BracketRect rect);
int Mask_FinishDraw(BracketRect rect);
// After a change of the draw target's size or a device reset: the layer at
// the target's size and the use flag applied again. -1 when not started.
int Mask_RecreateLayer();
