// Double of the string operation command until it is built (see CommandDoubleSupport.h).
#include "CommandDoubleSupport.h"

DOUBLE_COMMAND(ExecStringOperationCommand)
