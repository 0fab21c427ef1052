// The mask layer, as the window layer switches it when the window moves.
#pragma once

// -1 when masking is not started or there is no layer, else 0.
int SetMaskLayerEnabled(int on);
// The use flag.
int IsMaskLayerActive();
