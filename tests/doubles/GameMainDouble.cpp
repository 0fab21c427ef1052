// Double of the error window until it is built: reports and their location
// texts are logged in CallLog.
#include "GameMainDouble.h"

#include <functional>
#include <string>
#include <utility>

#include "CallLog.h"
#include "game/shell/ErrorReports.h"

std::function<bool(bool)> ErrorReportGate;

void ShowErrorWindow(bool flushSaves, std::string heading, std::string detail,
                     std::string location) {
  if (ErrorReportGate && !ErrorReportGate(flushSaves)) return;
  LogCall("ShowErrorWindow",
          {flushSaves ? "1" : "0", std::move(heading), std::move(detail), std::move(location)});
}

std::string MakeProcessingPointText() {
  LogCall("MakeProcessingPointText");
  return "<processing point>";
}
