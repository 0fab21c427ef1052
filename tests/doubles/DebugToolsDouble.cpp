// Double of the debug log window until it is built: the open flag is plain
// storage the test sets; opening, closing and appending are logged in CallLog.
#include "CallLog.h"
#include "game/shell/DebugLogWindow.h"

int DebugLogWindowOpen = 0;
bool DebugLogRefreshPending = false;

void OpenDebugLogWindow() {
  LogCall("OpenDebugLogWindow");
  DebugLogWindowOpen = 1;
}

void CloseDebugLogWindow() {
  LogCall("CloseDebugLogWindow");
  DebugLogWindowOpen = 0;
}

void AppendDebugLog() {
  LogCall("AppendDebugLog");
  DebugLogRefreshPending = false;
}
