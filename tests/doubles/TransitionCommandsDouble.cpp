// Double of the input, transfer, sound, screen, party, scroll, route and label commands until they are built (see CommandDoubleSupport.h).
#include "CommandDoubleSupport.h"

DOUBLE_COMMAND(ExecSimulateInputCommand)
DOUBLE_COMMAND(ExecInputEnableCommand)
DOUBLE_COMMAND(ExecTransferCommand)
DOUBLE_COMMAND(ExecSoundCommand)
DOUBLE_COMMAND(ExecScreenToneCommand)
DOUBLE_COMMAND(ExecRunTransitionCommand)
DOUBLE_COMMAND(ExecEraseEventCommand)
DOUBLE_COMMAND(ExecEndGameCommand)
DOUBLE_COMMAND(ExecMoveRouteCommand)
DOUBLE_COMMAND(ExecJumpToLabelCommand)
DOUBLE_COMMAND(ExecPartyCommand)
DOUBLE_COMMAND(ExecScrollCommand)
