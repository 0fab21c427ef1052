// Double of the graph layer: its handle types, restore handler and light
// calls. Tests set the restore handler; the calls that act are recorded in
// CallLog.
#pragma once

#include "Graphics/GraphRestore.h"

void SetDeviceRestoreHandlerDouble(DeviceRestoreHandler handler);
