// The library's diagnostic log, "Log.txt": one line per event, each with the
// milliseconds since the log was opened and the nesting depth as tabs.
#pragma once

// Line writers: 0, or -1 when a conversion buffer cannot be had. They add no
// line feed.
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
// Records code and text as the library's last error, writes the line, -1.
int LogAddErrorUtf16(int code, const char16_t* text);

// Formatting writers: format with the library's engine, add a line feed and
// write. A text that fills the buffer is cut there.
int LogFormatUtf16(const char16_t* format, ...);
int LogFormatShiftJis(const char* format, ...);
int LogFormatWide(const char16_t* format, ...);
// As LogFormatUtf16, and records the text as the last error; returns -1.
int LogFormatErrorUtf16(int code, const char16_t* format, ...);

int LogIndentIn();
// Never below 0.
int LogIndentOut();
// 0 switches writing to the file off.
int SetLogFileOutput(int flag);
int InitLogFile();
int EndLogFile();

// The on-screen log: -1 from InitScreenLog when the display is not ready.
int InitScreenLog();
int EndScreenLog();
int IsScreenLogOn();
