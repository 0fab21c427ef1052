// Device loss, restore and mode change on the Direct3D 9 backend: a lost
// device is never reset; the whole device is made again and every device
// object of the front end's handles and of the pools with it.
#pragma once

// Ends an open scene and restores the device when it reports a loss. 0.
int Graphics_D3D9_CheckDeviceLost();
// The mask layer's objects, every handle's and pool's objects, then the
// backend itself. 0.
int Graphics_D3D9_ReleaseDeviceObjects();
// Change 0 with -1s after a loss, 1 with the new size, depth and refresh
// rate. 0; -1 when the device cannot be made again (nothing is then made).
int Graphics_D3D9_ResetOrChangeMode(int change, int width, int height, int depth, int refresh);
int Graphics_D3D9_ReleaseResourceObjects();
int Graphics_D3D9_RecreateDeviceObjects();
// Allows GDI drawing over a full-screen device. 0.
int Graphics_D3D9_SetDialogBoxMode(int flag);
