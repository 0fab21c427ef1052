/*
 * Appends one line, converted to the locale's code page, plus CR LF to the shared debug text, and
 * marks it for the window's next refresh.
 */
#include "game/shell/DebugLog.h"

#include "game/shell/DebugLogWindow.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/Text.h"

void AppendDebugLogLine(const std::string& line) {
  DebugLogText += Utf8ToCodePage(line.c_str(), CurrentLocale());
  DebugLogText += "\r\n";
  DebugLogRefreshPending = true;
}
