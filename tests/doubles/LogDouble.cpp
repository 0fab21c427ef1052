// Recording double of the library log. Texts are kept as UTF-8 and echoed to
// stderr, so a test that ends the process can still match what was logged.
// Formats are expanded with vsnprintf: numbers only, no wide string arguments.
#include "LogDouble.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "Log.h"
#include "platform/Paths.h"

namespace {

std::mutex& TextLock() {
  static std::mutex lock;
  return lock;
}

std::vector<std::string>& Texts() {
  static std::vector<std::string> texts;
  return texts;
}

int indentLevel = 0;

int Record(const std::string& text) {
  std::lock_guard<std::mutex> guard(TextLock());
  Texts().push_back(text);
  std::fputs(text.c_str(), stderr);
  return 0;
}

std::string Utf8(const char16_t* text) { return platform::Utf16ToUtf8(platform::WideView(text)); }

std::string Expand(const std::string& format, va_list args) {
  char buffer[4096];
  std::vsnprintf(buffer, sizeof(buffer), format.c_str(), args);
  return buffer;
}

// Expands a UTF-16 format and records it as one line.
int RecordFormatted(const char16_t* format, va_list args) {
  return Record(Expand(Utf8(format), args) + "\n");
}

}  // namespace

std::vector<std::string> LoggedTexts() {
  std::lock_guard<std::mutex> guard(TextLock());
  return Texts();
}

std::string LoggedText() {
  std::string all;
  for (const std::string& text : LoggedTexts()) all += text;
  return all;
}

void ClearLoggedTexts() {
  std::lock_guard<std::mutex> guard(TextLock());
  Texts().clear();
}

int LogAddWide(const char16_t* text) { return Record(Utf8(text)); }
int LogAddUtf16(const char16_t* text) { return Record(Utf8(text)); }
int LogAddShiftJis(const char* text) { return Record(text != nullptr ? text : ""); }
int LogAddText(const char* text) { return Record(text != nullptr ? text : ""); }
int LogAddAndFail(const char* text) {
  LogAddText(text);
  return -1;
}
int LogAddErrorUtf16(int /*code*/, const char16_t* text) {
  LogAddUtf16(text);
  return -1;
}

int LogFormatUtf16(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = RecordFormatted(format, args);
  va_end(args);
  return result;
}

int LogFormatShiftJis(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = Expand(format != nullptr ? format : "", args);
  va_end(args);
  return Record(text + "\n");
}

int LogFormatWide(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = RecordFormatted(format, args);
  va_end(args);
  return result;
}

int LogFormatErrorUtf16(int /*code*/, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  RecordFormatted(format, args);
  va_end(args);
  return -1;
}

int LogIndentIn() {
  ++indentLevel;
  return 0;
}
int LogIndentOut() {
  if (indentLevel > 0) --indentLevel;
  return 0;
}
int SetLogFileOutput(int /*flag*/) { return 0; }
int InitLogFile() { return 0; }
int EndLogFile() { return 0; }
int InitScreenLog() { return -1; }
int EndScreenLog() { return 0; }
int IsScreenLogOn() { return 0; }
