// Opening a file the way the desktop shell does: a program starts as a new
// process, any other file opens with the desktop's program for it.
#pragma once

#include <string>
#include <vector>

#include "platform/WinTypes.h"

namespace platform {

constexpr int SE_ERR_FNF = 2;
constexpr int SE_ERR_ACCESSDENIED = 5;
constexpr int SE_ERR_NOASSOC = 31;

// A program (an executable file) starts with the parameters split into its
// arguments as the platform's command lines split (blanks; double quotes
// group, a backslash before a quote keeps it), no shell between, in the
// folder when one is given. Any other file is handed to "xdg-open" when a
// desktop display is there; without one nothing happens and the call
// succeeds. The verb and the show mode are not used. A result above 32 is
// success; otherwise SE_ERR_FNF for a missing file, SE_ERR_ACCESSDENIED or
// SE_ERR_NOASSOC when nothing could be started.
HINSTANCE ShellExecuteA(HWND window, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR folder,
                        int show);

// The parameters as the program's arguments.
std::vector<std::string> SplitCommandLine(const std::string& parameters);

}  // namespace platform
