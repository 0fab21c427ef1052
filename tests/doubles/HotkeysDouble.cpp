// Double of the hotkeys until they are built: their state is plain storage.
#include "game/shell/Hotkeys.h"

int32_t ResetHistory = 0;
