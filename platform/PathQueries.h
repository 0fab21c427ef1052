// Path tests of the shell's light-weight utility interface. Both take '\' and
// '/' and find names in any case, as every path taking call here does.
#pragma once

#include "platform/WinTypes.h"

namespace platform {

// TRUE when a file or folder of that path exists.
BOOL PathFileExistsW(LPCWSTR path);
// TRUE when the path names an existing folder.
BOOL PathIsDirectoryW(LPCWSTR path);

}  // namespace platform
