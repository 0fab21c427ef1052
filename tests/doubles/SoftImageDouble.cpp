// Double of the soft images and of the graph restore handler's setter: calls
// are recorded in CallLog; the handler reaches the graph layer's double.
#include "CallLog.h"
#include "Graphics/SoftImage.h"
#include "GraphsDouble.h"

int InitSoftImageHandles() {
  RecordCall("InitSoftImageHandles");
  return 0;
}

int EndSoftImageHandles() {
  RecordCall("EndSoftImageHandles");
  return 0;
}

int DeleteAllSoftImages() {
  RecordCall("DeleteAllSoftImages");
  return 0;
}

int SetDeviceRestoreHandler(void (*handler)()) {
  RecordCall(handler == nullptr ? "SetDeviceRestoreHandler(null)" : "SetDeviceRestoreHandler");
  SetDeviceRestoreHandlerDouble(handler);
  return 0;
}
