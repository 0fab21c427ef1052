// Double of the insertion, download and system operation commands until they are built (see CommandDoubleSupport.h).
#include "CommandDoubleSupport.h"

DOUBLE_COMMAND(ExecDownloadCommand)
DOUBLE_COMMAND(ExecInsertCommonCommand)
DOUBLE_COMMAND(ExecSystemOperationCommand)
