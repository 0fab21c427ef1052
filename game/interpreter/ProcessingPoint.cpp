/*
 * The one definition of RunningInterpreter, which RunLoop.h declares.
 */
#include "game/interpreter/RunLoop.h"

ProcessingPoint RunningInterpreter;
