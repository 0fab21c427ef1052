// The runtime's error reports: every run-time error of the game is reported
// through ShowErrorWindow, which logs it to "Game_ErrorLog.txt", keeps it for
// the game's scripts, adds it to the debug log and shows it over the screen
// until the player dismisses it. Also the program's end.
#pragma once

#include <string>

class EventInterpreter;

// heading: the main sentence from the catalogue; detail: the specific text;
// location: usually MakeProcessingPointText, may be empty. flushSaves writes
// the queued save files first. Dropped while the game state is being replaced
// or outside play. Modal: returns when the player dismissed it (or the game is
// ending). Main thread only.
void ShowErrorWindow(bool flushSaves, std::string heading, std::string detail,
                     std::string location);
// Whether ShowErrorWindow shows a report now: false while the game state is
// being replaced or outside play, when it drops them.
bool ErrorWindowTakesReports();

// Which event and line is running: the catalogue's "処理地点:【" and the items of
// the running interpreter (or of the last recorded point), with its callers.
std::string MakeProcessingPointText();

// The chain of calling events around the interpreter: outward follows the
// callers, otherwise it starts at the outermost and follows the first callees.
// Empty for no interpreter.
std::string MakeCallChainText(const EventInterpreter* interpreter, bool outward);

// Appends the UTF-8 text and a line break to "Game_ErrorLog.txt" in the
// current folder: only to a regular file of this user at exactly that name
// (platform::AppendToOwnFile). Anything else there (a link, wherever it
// leads) is removed and the log made anew. An entry that cannot be written
// whole (a full disk) or for which no descriptor is left is left out and the
// log keeps what it held. True only when the first attempt to open the file
// succeeded.
bool AppendErrorLog(const std::string& text);

// The last report as heading, LF, detail, LF, location; the scripts read it.
extern std::string LastErrorText;

// Shuts the library down and ends the process with the exit code: 0 for an
// end the game or the player asked for, 1 for a start that failed or an end
// that a fault caused.
[[noreturn]] void ExitGame(int status = 0);

// Ends play because of a fault (a map that cannot be read): the main loop
// ends as for a quit, and the program then ends with status 1.
void EndPlayByFault();
