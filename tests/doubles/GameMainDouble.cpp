// Double of the error reports, the program's end and the records the start-up
// owns: calls are logged in CallLog.
#include "GameMainDouble.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "CallLog.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/Replay.h"
#include "game/shell/SceneRoot.h"

// Holds the globals that start-up owns and logs the error-report calls in CallLog. ExitGame throws
// ExitGameCalled, so a test can catch the program's end instead of the process leaving.
std::string LastErrorText;
ReplayRecorder gReplay;
SceneRoot* gSceneRoot = nullptr;
uint8_t RendererRefreshRequest = 0;
uint8_t RestoringSave = 0;
std::function<bool(bool)> ErrorReportGate;

void ShowErrorWindow(bool flushSaves, std::string heading, std::string detail,
                     std::string location) {
  // A set gate that returns false drops the report before it is logged; with no gate set, every
  // report is logged.
  if (ErrorReportGate && !ErrorReportGate(flushSaves)) return;
  LogCall("ShowErrorWindow",
          {flushSaves ? "1" : "0", std::move(heading), std::move(detail), std::move(location)});
}

std::string MakeProcessingPointText() {
  LogCall("MakeProcessingPointText");
  return "<processing point>";
}

std::string MakeCallChainText(const EventInterpreter* interpreter, bool outward) {
  // Logs only whether an interpreter was given, never its contents, and returns an empty chain.
  LogCall("MakeCallChainText", {interpreter == nullptr ? "null" : "interpreter",
                                outward ? "1" : "0"});
  return {};
}

bool AppendErrorLog(const std::string& text) {
  LogCall("AppendErrorLog", {text});
  return true;
}

void ExitGame() {
  LogCall("ExitGame");
  // The throw ends the caller's path at this point, so code after ExitGame runs only if a test
  // catches ExitGameCalled.
  throw ExitGameCalled{};
}
