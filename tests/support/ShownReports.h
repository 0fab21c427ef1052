// The error window headless: each report it shows is logged in CallLog as
// ShowErrorWindow(flush,heading,detail,location) with the texts as shown (the
// program folder cut), and is dismissed at once. A detail or location that is
// the processing point of that moment is logged as "<processing point>".
// Including this header puts the recorder in for the whole test program.
// Reports show only in play (scene mode 1), never while the state is being
// replaced or the window closing; ShowReportsInPlay sets the scene mode for
// fixtures outside play and clears the closing flag a library run leaves set.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "game/presentation/SystemState.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/ErrorWindow.h"
#include "game/shell/GameRecords.h"
#include "game/shell/RuntimeGlobals.h"
#include "Window/WindowSettings.h"
#include "tests/doubles/CallLog.h"

inline constexpr const char* kProcessingPointMark = "<processing point>";

namespace shown_reports {

// Callers pass the processing point as the detail or the location.
inline std::string Marked(const std::string& text) {
  return text == MakeProcessingPointText() ? kProcessingPointMark : text;
}

inline void Record(const ErrorReport& report) {
  LogCall("ShowErrorWindow", {report.flushSaves ? "1" : "0", report.heading,
                              Marked(report.detail), Marked(report.location)});
}

inline bool Dismiss() { return true; }

inline constexpr ErrorWindowDisplay kHeadless{&Record, &Dismiss};

inline const bool kInstalled = (gErrorWindowDisplay = kHeadless, true);

}  // namespace shown_reports

// The reports shown so far, in order.
inline std::vector<LoggedCall> ShownReports() { return LoggedCallsNamed("ShowErrorWindow"); }

// Reports show in play only, never while the state is being replaced or the
// window closing (a library run ends with the flag set).
inline void ShowReportsInPlay() {
  WindowSettings.closing = 0;
  gSystemState.SceneMode = 1;
  gSystemState.StopFrameFlag = 0;
  ReloadPending = false;
}
