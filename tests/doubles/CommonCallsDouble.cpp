// Double of the common-event calls until they are built: logged in CallLog.
#include "CallLog.h"
#include "game/interpreter/CommonCalls.h"

void RefreshParallelCommonEvent(CommonEventRunner&) { LogCall("RefreshParallelCommonEvent"); }

void PrelinkCommonEvents() { LogCall("PrelinkCommonEvents"); }
