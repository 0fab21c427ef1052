// Double of the common-event calls until they are built: logged in CallLog.
#include "CallLog.h"
#include "CommandDoubleSupport.h"
#include "game/interpreter/CommonCalls.h"

void RefreshParallelCommonEvent(CommonEventRunner&) { LogCall("RefreshParallelCommonEvent"); }

void PrelinkCommonEvents() { LogCall("PrelinkCommonEvents"); }

// Branches, loops, calls and the variable operation: logged with the line.
DOUBLE_COMMAND(ExecNumberConditionCommand)
DOUBLE_COMMAND(ExecStringConditionCommand)
DOUBLE_COMMAND(ExecVariableOperationCommand)
DOUBLE_COMMAND(ExecLoopStartCommand)
DOUBLE_COMMAND(BreakLoop)
DOUBLE_COMMAND(ExecLoopContinueCommand)
DOUBLE_COMMAND(ExecCountedLoopStartCommand)
DOUBLE_COMMAND(ExecCallCommonEventCommand)
DOUBLE_COMMAND(ExecCaseCommand)
DOUBLE_COMMAND(ExecUnlinkedCaseCommand)
DOUBLE_COMMAND(ExecLoopEndCommand)
DOUBLE_COMMAND(ExecBranchEndCommand)
DOUBLE_COMMAND(ExecFastOpcode)
