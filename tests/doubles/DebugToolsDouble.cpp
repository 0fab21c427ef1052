// Double of the debug log window until it is built: the open flag is plain
// storage the test sets; opening, closing and appending are logged in CallLog.
#include "CallLog.h"
#include "game/shell/DebugLogWindow.h"
#include "game/shell/GraphicsRestore.h"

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

// The graphics reload after a screen-mode switch, until it is built: logged.
void ReloadAllGraphics() { LogCall("ReloadAllGraphics"); }
void AppendDebugLog() {
  LogCall("AppendDebugLog");
  DebugLogRefreshPending = false;
}
