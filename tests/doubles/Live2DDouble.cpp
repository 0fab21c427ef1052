// Double of the Live2D layer: calls are recorded in CallLog.
#include "CallLog.h"
#include "Model/Live2D.h"

int Live2D_DeleteAllModels() {
  RecordCall("Live2D_DeleteAllModels");
  return 0;
}
