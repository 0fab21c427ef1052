// Restoring graphs after the device is lost, as the window layer asks after it.
#pragma once

// The function the program registered to restore its graphs, or null.
using DeviceRestoreHandler = void (*)();
DeviceRestoreHandler GetDeviceRestoreHandler();
// Null restores the built-in pass. 0.
int SetDeviceRestoreHandler(DeviceRestoreHandler handler);
