// Debug-log lines of the picture and value watches that the comment command
// switches on.
#pragma once

#include <cstdint>
#include <string>

// " -->[MapEv3/Common5/7line]" for the point now running.
std::string WatchLocationSuffix();
// While the debug log is open: one "PictureWatch" line with the operation
// text for every watched picture number from first to last.
void LogPictureWatch(int32_t first, int32_t last, const std::string& operation);
