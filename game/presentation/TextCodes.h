// The text codes of the game's texts and the control sequences they expand
// into: 0x01, a byte n counting the bytes after the 0x01, the code and its
// argument bytes.
#pragma once

#include <string>
#include <string_view>

// Old saves (before version 125) hold control sequences in an older two-byte
// form; this rewrites them into the current one. Only for text read from such
// saves: current text would be corrupted by it.
std::string UpgradeControlSequences(std::string_view text);
