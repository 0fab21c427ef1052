// Double of the test-play list windows and the F2 copy until they are built:
// each call is logged in CallLog.
#include "CallLog.h"
#include "game/shell/DebugTools.h"
#include "game/shell/ListWindows.h"

void ShowPictureListWindow() { LogCall("ShowPictureListWindow"); }

void ShowVariableListWindow(bool fresh) {
  LogCall("ShowVariableListWindow", {fresh ? "1" : "0"});
}

void CopySelectedTextToClipboard() { LogCall("CopySelectedTextToClipboard"); }
