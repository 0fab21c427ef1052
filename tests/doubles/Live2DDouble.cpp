// Double of the Live2D layer: calls are recorded in CallLog.
#include "CallLog.h"
#include "Model/Live2D.h"

int Live2D_DeleteAllModels() {
  RecordCall("Live2D_DeleteAllModels");
  return 0;
}

int Live2D_StartUp() {
  RecordCall("Live2D_StartUp");
  return 0;
}

int Live2D_ShutDown() {
  RecordCall("Live2D_ShutDown");
  return 0;
}
