// Double of the title-bar information line until it is built: logged in CallLog.
#include "CallLog.h"
#include "game/shell/InfoLine.h"

void UpdateInfoLine() { LogCall("UpdateInfoLine"); }
