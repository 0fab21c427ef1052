// Recording double of the library log. Texts are kept as UTF-8 and echoed to
// stderr, so a test that ends the process can still match what was logged.
// Formats are expanded by the library's own engine, as the real log does, and
// the error writers record the last error as the real ones do.
#include "LogDouble.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "CharCode.h"
#include "Format.h"
#include "Log.h"
#include "Windows/System.h"

namespace {

constexpr size_t kFormatUnits = 2048;

std::mutex& TextLock() {
  static std::mutex lock;
  return lock;
}

std::vector<std::string>& Texts() {
  static std::vector<std::string> texts;
  return texts;
}

std::atomic<int> indentLevel{0};

int Record(const std::string& text) {
  std::lock_guard<std::mutex> guard(TextLock());
  Texts().push_back(text);
  std::fputs(text.c_str(), stderr);
  return 0;
}

std::string Utf8(const void* text, CharEncoding from) {
  if (text == nullptr) return "";
  const int needed = CodeStrConvert(text, -1, from, nullptr, 0, CharCodeUtf8);
  if (needed <= 1) return "";
  std::string out(static_cast<size_t>(needed), '\0');
  CodeStrConvert(text, -1, from, out.data(), out.size(), CharCodeUtf8);
  out.resize(static_cast<size_t>(needed - 1));
  return out;
}

// Formats as the real log does and records the text with its line feed.
std::string Expand(CharEncoding formatCode, int wideFlag, CharEncoding charArgCode,
                   const void* format, va_list args) {
  char16_t buffer[kFormatUnits] = {};
  CodeVFormat(formatCode, wideFlag, charArgCode, GetCurrentWideCode(), buffer, kFormatUnits,
              format, args);
  return Utf8(buffer, formatCode) + "\n";
}

// The UTF-16 text of a UTF-16 format, with its line feed.
std::u16string ExpandUtf16(const char16_t* format, va_list args) {
  char16_t buffer[kFormatUnits] = {};
  CodeVFormat(CharCodeUtf16LE, 1, GetCurrentCharCode(), CharCodeUtf16LE, buffer, kFormatUnits / 2,
              format, args);
  return std::u16string(buffer) + u"\n";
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

int LogAddWide(const char16_t* text) { return Record(Utf8(text, GetCurrentWideCode())); }
int LogAddUtf16(const char16_t* text) { return Record(Utf8(text, CharCodeUtf16LE)); }
int LogAddShiftJis(const char* text) { return Record(Utf8(text, CharCodeShiftJis)); }
int LogAddText(const char* text) { return Record(Utf8(text, GetCurrentCharCode())); }
int LogAddAndFail(const char* text) {
  LogAddText(text);
  return -1;
}
int LogAddErrorUtf16(int code, const char16_t* text) {
  if (code != 0) SetLibraryLastError(code, text);
  LogAddUtf16(text);
  return -1;
}

int LogFormatUtf16(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const std::u16string text = ExpandUtf16(format, args);
  va_end(args);
  return LogAddUtf16(text.c_str());
}

int LogFormatShiftJis(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = Expand(CharCodeShiftJis, 0, CharCodeShiftJis, format, args);
  va_end(args);
  return Record(text);
}

int LogFormatWide(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = Expand(GetCurrentWideCode(), 1, GetCurrentCharCode(), format, args);
  va_end(args);
  return Record(text);
}

int LogFormatErrorUtf16(int code, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const std::u16string text = ExpandUtf16(format, args);
  va_end(args);
  return LogAddErrorUtf16(code, text.c_str());
}

int LogIndentIn() {
  ++indentLevel;
  return 0;
}
int LogIndentOut() {
  int level = indentLevel.load();
  while (level > 0 && !indentLevel.compare_exchange_weak(level, level - 1)) {
  }
  return 0;
}
int LoggedIndentLevel() { return indentLevel.load(); }
int SetLogFileOutput(int /*flag*/) { return 0; }
int InitLogFile() { return 0; }
int EndLogFile() { return 0; }
int InitScreenLog() { return -1; }
int EndScreenLog() { return 0; }
int IsScreenLogOn() { return 0; }
