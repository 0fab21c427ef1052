// The string operation command (code 122): its steps that reach beyond the
// given texts, queries about the running game and the game folder's files.
#pragma once

#include <cstdint>
#include <string>

class EventInterpreter;
struct EventCommand;

// Operations of the command's flags word (flags & 0x40F00) that use files.
constexpr int32_t kQueryOrReadOperation = 0x500;
constexpr int32_t kWriteFileOperation = 0x600;
constexpr int32_t kListFolderOperation = 0x700;
constexpr int32_t kBase64Operation = 0xE00;

// Runs one of those operations. `value` is the right-hand value (the query,
// path or file name) and becomes the answer; `old` is the target's text,
// which writing stores to the file. False when the command finishes without
// storing anything.
bool RunStringFileStep(EventInterpreter& interpreter, const EventCommand& command,
                       int32_t operation, const std::string& old, std::string& value);
