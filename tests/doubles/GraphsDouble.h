// Double of the graph layer's restore handler query: tests set the handler.
#pragma once

#include "Graphics/GraphRestore.h"

void SetDeviceRestoreHandlerDouble(DeviceRestoreHandler handler);
