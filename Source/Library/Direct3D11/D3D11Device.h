// The Direct3D 11 backend's device, as the rest of the library asks after it.
#pragma once

// 1 when the Direct3D 11 device exists, else 0.
int D3D11_HasDevice();
