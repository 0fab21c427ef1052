// Double of the archive-aware file access set: every call is recorded by its
// name and served by the plain read-only set, so the library reads loose files
// while the set is not built.
#pragma once

#include <string>
#include <vector>

// The names of the calls so far ("Open", "Read", ...), in order.
std::vector<std::string> ArchiveAwareCalls();
void ClearArchiveAwareCalls();
