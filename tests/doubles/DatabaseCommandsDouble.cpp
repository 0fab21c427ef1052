// Double of the database commands until they are built (see CommandDoubleSupport.h).
#include "CommandDoubleSupport.h"

DOUBLE_COMMAND(ExecDatabaseCommand)
DOUBLE_COMMAND(ExecDBCsvCommand)
DOUBLE_COMMAND(ExecDBInsertCommand)
