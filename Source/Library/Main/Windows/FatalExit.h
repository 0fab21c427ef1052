// The library's fatal error exit: the reason goes to the log, the library is
// ended, and the process ends with exit code -1.
#pragma once

// Formats a UTF-16LE format into 1024 wide characters and exits with it.
int FatalErrorFormat(const char16_t* format, ...);
// UTF-16LE text, converted to the current wide code. Returns -1 only when the
// conversion buffer cannot be had; otherwise it does not return.
int ExitWithErrorUtf16(const char16_t* text);
// Text in the current wide code.
[[noreturn]] void ExitWithErrorWide(const char16_t* text);
// Ends the process with exit code -1 at once, running nothing of the
// library's end.
[[noreturn]] void EndProcessAtOnce();
