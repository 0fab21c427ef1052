// Double of the extended variable, picture, effect and tile commands until they are built (see CommandDoubleSupport.h).
#include "CommandDoubleSupport.h"

DOUBLE_COMMAND(ExecExtendedVariableCommand)
DOUBLE_COMMAND(ExecPictureCommand)
DOUBLE_COMMAND(ExecSetTilesCommand)
DOUBLE_COMMAND(ExecEffectCommand)
