// Double of the Direct3D 11 backend's device query: tests set what it answers.
#pragma once

void SetD3D11HasDeviceDouble(int hasDevice);
