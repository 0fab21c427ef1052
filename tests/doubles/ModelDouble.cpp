// Double of the model layer's hooks: calls are recorded in CallLog.
#include "CallLog.h"
#include "Model/ModelHooks.h"

int MDL_DeleteAllModels() {
  RecordCall("MDL_DeleteAllModels");
  return 0;
}

int MDL_DeleteAllModelBases() {
  RecordCall("MDL_DeleteAllModelBases");
  return 0;
}

int MDL_FlushPendingDraw() { return 0; }
