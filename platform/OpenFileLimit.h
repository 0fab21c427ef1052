// The process's limit of open file descriptors. The platform the program was
// written for has no such small limit, while every member of an archive read
// from its file holds a descriptor of its own: the program's start-up raises
// the soft limit as far as the hard limit allows.
#pragma once

namespace platform {

// Raises the soft limit of open files towards the hard limit. The soft limit
// in force afterwards, or -1 when it cannot be read.
long RaiseOpenFileLimit();

}  // namespace platform
