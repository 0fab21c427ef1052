// A set of outside libraries opened together at run time, all or none: the
// stand-ins that would load dozens of shared libraries at every start if
// linked (FFmpeg, libcurl) open theirs on first use instead.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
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

}  // namespace platform
