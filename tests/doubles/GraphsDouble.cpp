#include "GraphsDouble.h"

#include <atomic>

namespace {
std::atomic<DeviceRestoreHandler> handler{nullptr};
}  // namespace

void SetDeviceRestoreHandlerDouble(DeviceRestoreHandler value) { handler = value; }
DeviceRestoreHandler GetDeviceRestoreHandler() { return handler; }
