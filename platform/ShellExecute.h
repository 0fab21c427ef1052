// Opening a document the way the desktop shell does, and starting a program.
// The two never meet: a document is never executed, whatever its mode or its
// first line, so a file a game ships under a document's name cannot run.
#pragma once

#include <string>
#include <vector>

#include "platform/WinTypes.h"

namespace platform {

constexpr int SE_ERR_FNF = 2;
constexpr int SE_ERR_ACCESSDENIED = 5;
constexpr int SE_ERR_NOASSOC = 31;

// Opens the file or folder with the desktop's program for it ("xdg-open" of
// the system's folders, never one found through PATH) when a desktop display
// is there; without one nothing happens and the call succeeds. Never executes
// the file itself. The verb, the parameters, the folder and the show mode are
// not used: the opener starts in the root folder with the file's absolute
// path, so nothing in the game's folder can stand in for a program it runs. A
// result above 32 is success; otherwise SE_ERR_FNF for a missing file,
// SE_ERR_NOASSOC when the opener could not be started.
HINSTANCE ShellExecuteA(HWND window, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR folder,
                        int show);

// Starts the program at that path (not searched for; '\' or '/', any case)
// as a new process with the parameters split into its arguments as the
// platform's command lines split (blanks; double quotes group, a backslash
// before a quote keeps it), no shell between, in the folder when one is
// given. False when it cannot be started.
bool StartProgram(const std::string& program, const std::string& parameters,
                  const std::string& folder);

// The parameters as the program's arguments.
std::vector<std::string> SplitCommandLine(const std::string& parameters);

}  // namespace platform
