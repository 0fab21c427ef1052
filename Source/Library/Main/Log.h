// The library's diagnostic log, "Log.txt" in the folder that was current when
// the first line was written: UTF-8 with a byte-order mark, one line per event,
// each with the milliseconds since the log was opened and the nesting depth as
// tabs. Every line is also sent to the debugger output. Any thread may log.
//
// Lock order: the log lock is the innermost lock of the library. The leak
// report and the heap's error reports log while they hold the memory lock or a
// heap's lock, so the log never allocates tracked memory while it holds its own
// lock: a writer converts and formats its text and takes its line buffers
// first, and holds the log lock only to build the line into them and append it.
#pragma once

// Line writers: 0, or -1 when a conversion buffer cannot be had. They add no
// line feed; a text without a final line feed is continued by the next one.
// Text in the current wide code.
int LogAddWide(const char16_t* text);
// UTF-16LE text.
int LogAddUtf16(const char16_t* text);
// Text in code page 932.
int LogAddShiftJis(const char* text);
// Text in the current narrow code.
int LogAddText(const char* text);
// LogAddText, then -1, for error returns that log their reason.
int LogAddAndFail(const char* text);
// Records code and text as the library's last error (also while writing is
// off), writes the line, -1.
int LogAddErrorUtf16(int code, const char16_t* text);

// Formatting writers: format with the library's engine, add a line feed and
// write. A text that fills the buffer (1024 units for UTF-16, 2048 for the
// others) is cut there.
int LogFormatUtf16(const char16_t* format, ...);
int LogFormatShiftJis(const char* format, ...);
int LogFormatWide(const char16_t* format, ...);
// As LogFormatUtf16, and records the text as the last error; returns -1.
int LogFormatErrorUtf16(int code, const char16_t* format, ...);

int LogIndentIn();
// Never below 0.
int LogIndentOut();
// 0 switches writing to the file off; anything else on (the default).
int SetLogFileOutput(int flag);
// Opens the log: replaces the file with a new one holding only the byte-order
// mark (what was at the name, a link too, is removed, never written through;
// when it cannot be, nothing is logged to the file) and restarts the time
// stamps and the nesting. Nothing when open or while writing is off.
// The first line written opens the log when nothing did.
int InitLogFile();
// Closes the log; a later line opens it again and rewrites the file.
int EndLogFile();

// The on-screen log. InitScreenLog resets it and returns -1 when the display
// is not ready (no main window, or no drawing device of the active backend).
// Nothing switches it on, so IsScreenLogOn stays 0 and nothing draws it.
int InitScreenLog();
int EndScreenLog();
int IsScreenLogOn();
