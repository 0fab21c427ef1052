// Double of the hotkeys until they are built: their state is plain storage
// and a frame's handling is logged in CallLog.
#include "game/shell/Hotkeys.h"

#include <string>

#include "CallLog.h"

int32_t ResetHistory = 0;
bool TestPlayRefreshPending = false;

void HandleHotkeys(bool fromErrorWindow) {
  LogCall("HandleHotkeys", {std::to_string(fromErrorWindow)});
}
