// The Direct3D 11 backend's swap chain, as activation changes switch it.
#pragma once

// Switches the main swap chain into (1) or out of (0) full screen when its
// state differs. 0.
int Graphics_D3D11_ApplyFullscreenState(int fullScreen);
