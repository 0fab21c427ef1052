// The one device-state cache record of the Direct3D 11 backend.
#include "Direct3D11/D3D11DeviceState.h"

D3D11DeviceState D3D11State{};
