// How the error window shows a report: drawn over the game screen, then a
// modal wait until the player dismisses it. Headless runs (tests, tools)
// put their own display in; the rest of a report (log, debug text,
// LastErrorText, the quit on a closing window) runs either way.
#pragma once

#include <string>

// A report as the window shows it: its texts with the program folder cut.
struct ErrorReport {
  bool flushSaves = true;
  std::string heading;
  std::string detail;
  std::string location;
};

struct ErrorWindowDisplay {
  void (*draw)(const ErrorReport& report);
  // True when the player dismissed the report (the game's font size is back),
  // false when the program is ending instead.
  bool (*wait)();
};
// DrawErrorWindow and WaitForErrorDismissal by default.
extern ErrorWindowDisplay gErrorWindowDisplay;

// The box with the heading, detail and location, presented at once.
void DrawErrorWindow(const ErrorReport& report);
// Pumps, polls and waits 16 ms at a time until confirm or the left button
// is pressed (or held through 11 polls), or F11/F12 run their hotkey.
bool WaitForErrorDismissal();

// ShowErrorWindow for a report the player must see while a load holds the
// frame (the stop flag) and with it every other report: the flag is lifted for
// this one and is as it was afterwards.
void ShowErrorWindowWhileStopped(bool flushSaves, std::string heading, std::string detail,
                                 std::string location);
