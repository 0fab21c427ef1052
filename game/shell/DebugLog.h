// Lines of the test-play debug log: the watches, plain comments, the run
// loop and the error reports write through here.
#pragma once

#include <string>

// Converts the UTF-8 line to the game's code page, appends it and CR LF to
// DebugLogText and tells the window to show it. Callers test the window's
// open flag first.
void AppendDebugLogLine(const std::string& line);
