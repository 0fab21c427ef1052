// A set of outside libraries opened together at run time, all or none: the
// stand-ins that would load dozens of shared libraries at every start if
// linked (FFmpeg, libcurl) open theirs on first use instead.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Opens the `count` libraries of `names` (other than `count` names is refused,
// naming the set by `what`), then lets `resolve` look its functions up in the
// handles: it answers what it could not find, or "" when it found them all.
// On any failure every library opened is closed again and `error` says why.
// Once opened, the libraries stay loaded.
bool OpenLibrarySet(const char* what, const std::vector<std::string>& names, size_t count,
                    const std::function<std::string(void* const* handles)>& resolve,
                    std::string* error);

// The dynamic loader reads an empty or relative entry of LD_LIBRARY_PATH, and
// a relative file name in LD_PRELOAD, against the current folder, which is the
// game's: a library the game ships would run inside the program. It reads both
// once, when the process starts, and searches them for every later open by
// name (libcurl, FFmpeg, SDL's drivers) and for what those libraries link.

// The absolute entries of an LD_LIBRARY_PATH, joined by ':'.
std::string AbsoluteLibraryPathEntries(std::string_view libraryPath);
// The absolute and bare names of an LD_PRELOAD, joined by ':'. A bare name is
// searched like any library, in the entries LD_LIBRARY_PATH is left with.
std::string PreloadWithoutRelativeNames(std::string_view preload);

// The search for a program started by name (execvp, posix_spawnp: D-Bus's
// session launcher, for one) reads an empty or relative entry of PATH against
// the current folder too: a program the game ships would run.

// The absolute entries of a PATH, joined by ':'.
std::string AbsoluteProgramPathEntries(std::string_view programPath);

// At the program's start: drops such entries from PATH and such names from
// LD_PRELOAD, for the programs this one starts, and when LD_LIBRARY_PATH holds
// such an entry, starts the program again with the same arguments and the
// entries dropped. Returns when there is none; a restart that fails ends the
// process with status 1.
void DropRelativeSearchEntries(char** argv);

}  // namespace platform
