// Double of the frame loop until it is built: the input of the frame is plain
// storage the test fills.
#include "game/shell/InputState.h"

InputState gInputState;
