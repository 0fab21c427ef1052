// The library log: line building, the file and the on-screen log's state.
#include "Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "CharCode.h"
#include "Direct3D11/D3D11Device.h"
#include "FileAccess.h"
#include "Format.h"
#include "Graphics/GraphicsBackend.h"
#include "Memory.h"
#include "Window/Window.h"
#include "Windows/ApiTable.h"
#include "Windows/System.h"
#include "Windows/Thread.h"

namespace {

constexpr int kFolderUnits = 3072 / 2;
constexpr int kFileNameUnits = 512 / 2;
constexpr size_t kLineStackUnits = 2048 / 2;
constexpr size_t kConvertStackBytes = 1024;
constexpr size_t kUtf16FormatUnits = 1024;
constexpr size_t kFormatUnits = 2048;
constexpr int kScreenLogStoreBytes = 40800;

struct LogState {
  std::atomic<int> logReady{0};
  std::atomic<int> fileOutputOff{0};
  // Shared by all threads; a line takes the level it had when its writer began.
  std::atomic<int> indentLevel{0};
  // The rest is guarded by the log lock.
  int continuingLine = 0;
  int logStartTime = 0;
  // Lines are appended only to a file the log made itself.
  bool fileMade = false;
  char16_t logFolder[kFolderUnits] = {};
  char16_t logFileName[kFileNameUnits] = {};
  char16_t logPath[kFolderUnits + kFileNameUnits + 1] = {};
};
LogState gLog;

struct ScreenLogState {
  int fontSize = 16;
  int font = -1;
  int displayOn = 0;
  int lineCount = 0;
  char16_t lines[kScreenLogStoreBytes / 2] = {};
};
ScreenLogState gScreenLog;

// Kept for the whole process: a line may be written before the log is opened
// or after it was closed, from any thread.
CsRecord* LogLock() { return ProcessLock<struct LogLockTag>(); }

size_t UnitLength(const char16_t* text) {
  size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

// Copies a terminated text into a buffer of `units` units, cutting it to fit.
size_t CopyUnits(char16_t* to, size_t units, const char16_t* from) {
  size_t length = 0;
  while (length + 1 < units && from[length] != 0) {
    to[length] = from[length];
    ++length;
  }
  to[length] = 0;
  return length;
}

// A text converted to the current wide code: on the stack when short, in
// tracked memory when long. Taken before the log lock.
class WideText {
 public:
  WideText(const WideText&) = delete;
  WideText& operator=(const WideText&) = delete;
  WideText() = default;
  ~WideText() { TrackedFree(heap_); }

  // False when the buffer cannot be had.
  bool Convert(const void* text, CharEncoding from) {
    const CharEncoding wide = GetCurrentWideCode();
    if (text == nullptr || from == wide) {
      text_ = static_cast<const char16_t*>(text);
      return true;
    }
    const int needed = CodeStrConvert(text, -1, from, nullptr, 0, wide);
    void* out = stack_;
    if (needed > static_cast<int>(sizeof(stack_))) {
      heap_ = TrackedAlloc(static_cast<size_t>(needed), __FILE__, __LINE__);
      if (heap_ == nullptr) return false;
      out = heap_;
    }
    if (CodeStrConvert(text, -1, from, out, needed > 0 ? needed : sizeof(stack_), wide) <= 0) {
      stack_[0] = 0;
      out = stack_;
    }
    text_ = static_cast<const char16_t*>(out);
    return true;
  }
  const char16_t* text() const { return text_; }

 private:
  char16_t stack_[kConvertStackBytes / 2];
  void* heap_ = nullptr;
  const char16_t* text_ = nullptr;
};

// "%d:" of the milliseconds since the log was opened, then one tab per level.
size_t WritePrefix(char16_t* line, int indent) {
  const int now = GetTimeMs();
  auto elapsed = static_cast<uint32_t>(now - gLog.logStartTime) & 0x7FFFFFFFu;
  char16_t digits[12];
  size_t count = 0;
  do {
    digits[count++] = static_cast<char16_t>(u'0' + elapsed % 10);
    elapsed /= 10;
  } while (elapsed != 0);
  size_t used = 0;
  while (count > 0) line[used++] = digits[--count];
  line[used++] = u':';
  for (int i = 0; i < indent; ++i) line[used++] = u'\t';
  return used;
}

// Each line feed without a carriage return before it becomes CR LF; from the
// first line feed that already has one, the rest is copied as it is.
size_t CopyWithCrLf(const char16_t* text, size_t length, char16_t* line) {
  size_t used = 0;
  bool asIs = false;
  for (size_t i = 0; i < length; ++i) {
    if (!asIs && text[i] == u'\n') {
      if (i > 0 && text[i - 1] == u'\r') {
        asIs = true;
      } else {
        line[used++] = u'\r';
      }
    }
    line[used++] = text[i];
  }
  return used;
}

void BuildLogFilePath() {
  size_t used = CopyUnits(gLog.logPath, kFolderUnits, gLog.logFolder);
  if (used > 0 && gLog.logPath[used - 1] != u'\\' && gLog.logPath[used - 1] != u'/') {
    gLog.logPath[used++] = u'\\';
  }
  CopyUnits(gLog.logPath + used, sizeof(gLog.logPath) / 2 - used, gLog.logFileName);
}

// The folder is taken once and kept; when it cannot be read the name alone
// stands for the file in the current folder.
void TakeLogFolder() {
  if (gLog.logFolder[0] != 0) return;
  FileAccessGetDir(gLog.logFolder, sizeof(gLog.logFolder));
}

platform::HANDLE OpenLogFile(platform::DWORD creation) {
  if (gApiTable.CreateFileW == nullptr) return platform::INVALID_HANDLE_VALUE;
  return gApiTable.CreateFileW(gLog.logPath, platform::GENERIC_WRITE, platform::FILE_SHARE_READ,
                               nullptr, creation, platform::FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The old file goes and a new one is made exclusively: a link left at the name
// (one the folder does not let go) is never written through, and the log
// stays off instead.
void CreateLogFile() {
  if (gApiTable.DeleteFileW != nullptr) gApiTable.DeleteFileW(gLog.logPath);
  platform::HANDLE file = OpenLogFile(platform::CREATE_NEW);
  gLog.fileMade = file != platform::INVALID_HANDLE_VALUE;
  if (!gLog.fileMade) return;
  static const unsigned char kByteOrderMark[3] = {0xEF, 0xBB, 0xBF};
  platform::DWORD written = 0;
  gApiTable.WriteFile(file, kByteOrderMark, sizeof(kByteOrderMark), &written, nullptr);
  gApiTable.CloseHandle(file);
}

// Appends one built line as UTF-8 (utf8 holds at least 3 bytes per unit and a
// terminator) and sends it to the debugger output. With no file the log made,
// or one that cannot be opened, the line is lost.
int AppendLogFileLine(const char16_t* line, char* utf8, size_t utf8Bytes) {
  if (gApiTable.timeGetTime == nullptr) return -1;
  if (!gLog.fileMade) return 0;
  platform::HANDLE file = OpenLogFile(platform::OPEN_ALWAYS);
  if (file == platform::INVALID_HANDLE_VALUE) return 0;
  gApiTable.SetFilePointer(file, 0, nullptr, platform::FILE_END);
  const int bytes = CodeStrConvert(line, -1, GetCurrentWideCode(), utf8, utf8Bytes, CharCodeUtf8);
  if (bytes > 1) {
    platform::DWORD written = 0;
    gApiTable.WriteFile(file, utf8, static_cast<platform::DWORD>(bytes - 1), &written, nullptr);
  }
  if (gApiTable.OutputDebugStringW != nullptr) gApiTable.OutputDebugStringW(line);
  gApiTable.CloseHandle(file);
  return 0;
}

// Writes one text in the current wide code; a nonzero code first records it
// and the text as the library's last error.
int WriteLogLine(int code, const char16_t* text) {
  const int result = code != 0 ? -1 : 0;
  if (code != 0) SetLibraryLastError(code, text);
  if (gLog.fileOutputOff.load() != 0) return result;
  if (gLog.logReady.load() == 0) InitLogFile();
  if (text == nullptr) return result;

  // Buffers come first: the log lock is never held while tracked memory is
  // taken (see the lock order in Log.h).
  const size_t length = UnitLength(text);
  const int indent = gLog.indentLevel.load();
  // Time stamp and colon (at most 11 units), tabs, the text with a CR before
  // each LF, the terminator.
  const size_t lineUnits = 2 * length + static_cast<size_t>(indent) + 16;
  const size_t utf8Bytes = lineUnits * 3 + 4;
  char16_t stackLine[kLineStackUnits];
  char stackUtf8[kLineStackUnits * 3 + 4];
  char16_t* line = stackLine;
  char* utf8 = stackUtf8;
  void* block = nullptr;
  if (lineUnits > kLineStackUnits) {
    block = TrackedAlloc(lineUnits * sizeof(char16_t) + utf8Bytes, __FILE__, __LINE__);
    if (block == nullptr) return -1;
    line = static_cast<char16_t*>(block);
    utf8 = static_cast<char*>(block) + lineUnits * sizeof(char16_t);
  }

  {
    CsHold hold(LogLock(), __FILE__, __LINE__);
    size_t used = gLog.continuingLine == 0 ? WritePrefix(line, indent) : 0;
    used += CopyWithCrLf(text, length, line + used);
    line[used] = 0;
    gLog.continuingLine = used == 0 || line[used - 1] != u'\n' ? 1 : 0;
    AppendLogFileLine(line, utf8, utf8Bytes);
  }
  TrackedFree(block);
  return result;
}

int WriteConverted(int code, const void* text, CharEncoding from) {
  WideText wide;
  if (!wide.Convert(text, from)) {
    if (code != 0) SetLibraryLastError(code, nullptr);
    return -1;
  }
  return WriteLogLine(code, wide.text());
}

// Formats into a buffer of units + 1 code units and adds the line feed; -1
// when the engine's working memory cannot be had.
int FormatLine(CharEncoding formatCode, int wideFlag, CharEncoding charArgCode,
               CharEncoding wideArgCode, void* buffer, size_t units, const void* format,
               va_list args) {
  const int unit = CodeUnitSize(formatCode);
  std::memset(buffer, 0, (units + 1) * static_cast<size_t>(unit));
  const int written = CodeVFormat(formatCode, wideFlag, charArgCode, wideArgCode, buffer, units,
                                  format, args);
  if (written < 0) return -1;
  auto* end = static_cast<unsigned char*>(buffer) + static_cast<size_t>(written) * unit;
  CodeWriteChar(u'\n', formatCode, end, static_cast<size_t>(unit) * 2);
  return 0;
}

int FormatUtf16Line(char16_t* buffer, const char16_t* format, va_list args) {
  return FormatLine(CharCodeUtf16LE, 1, GetCurrentCharCode(), CharCodeUtf16LE, buffer,
                    kUtf16FormatUnits, format, args);
}

// The screen can show the log once the main window and the drawing device of
// the active backend exist: the DirectDraw object on the Direct3D 9 and
// software paths, the device on Direct3D 11 (which has no DirectDraw object).
bool IsScreenLogReady() {
  if (GetMainWindowHwnd() == nullptr) return false;
  return GetDirectDrawObject() != nullptr || D3D11_HasDevice() == 1;
}

}  // namespace

int LogAddWide(const char16_t* text) { return WriteLogLine(0, text); }

int LogAddUtf16(const char16_t* text) { return WriteConverted(0, text, CharCodeUtf16LE); }

int LogAddShiftJis(const char* text) { return WriteConverted(0, text, CharCodeShiftJis); }

int LogAddText(const char* text) { return WriteConverted(0, text, GetCurrentCharCode()); }

int LogAddAndFail(const char* text) {
  LogAddText(text);
  return -1;
}

int LogAddErrorUtf16(int code, const char16_t* text) {
  WriteConverted(code, text, CharCodeUtf16LE);
  return -1;
}

int LogFormatUtf16(const char16_t* format, ...) {
  char16_t buffer[kUtf16FormatUnits + 1];
  va_list args;
  va_start(args, format);
  const int formatted = FormatUtf16Line(buffer, format, args);
  va_end(args);
  if (formatted < 0) return -1;
  return LogAddUtf16(buffer);
}

int LogFormatShiftJis(const char* format, ...) {
  char buffer[kFormatUnits + 1];
  va_list args;
  va_start(args, format);
  const int formatted = FormatLine(CharCodeShiftJis, 0, CharCodeShiftJis, GetCurrentWideCode(),
                                   buffer, kFormatUnits, format, args);
  va_end(args);
  if (formatted < 0) return -1;
  return LogAddShiftJis(buffer);
}

int LogFormatWide(const char16_t* format, ...) {
  char16_t buffer[kFormatUnits + 1];
  const CharEncoding wide = GetCurrentWideCode();
  va_list args;
  va_start(args, format);
  const int formatted =
      FormatLine(wide, 1, GetCurrentCharCode(), wide, buffer, kFormatUnits, format, args);
  va_end(args);
  if (formatted < 0) return -1;
  return LogAddWide(buffer);
}

int LogFormatErrorUtf16(int code, const char16_t* format, ...) {
  char16_t buffer[kUtf16FormatUnits + 1];
  va_list args;
  va_start(args, format);
  const int formatted = FormatUtf16Line(buffer, format, args);
  va_end(args);
  return LogAddErrorUtf16(code, formatted < 0 ? nullptr : buffer);
}

int LogIndentIn() {
  gLog.indentLevel.fetch_add(1);
  return 0;
}

int LogIndentOut() {
  int level = gLog.indentLevel.load();
  while (level > 0 && !gLog.indentLevel.compare_exchange_weak(level, level - 1)) {
  }
  return 0;
}

int SetLogFileOutput(int flag) {
  gLog.fileOutputOff.store(flag == 0 ? 1 : 0);
  return 0;
}

int InitLogFile() {
  if (gLog.fileOutputOff.load() != 0) return 0;
  EnsureApiTableLoaded();
  CsHold hold(LogLock(), __FILE__, __LINE__);
  if (gLog.logReady.load() != 0) return 0;
  CopyUnits(gLog.logFileName, kFileNameUnits, u"Log.txt");
  TakeLogFolder();
  BuildLogFilePath();
  CreateLogFile();
  gLog.indentLevel.store(0);
  gLog.continuingLine = 0;
  gLog.logStartTime = GetTimeMs();
  gLog.logReady.store(1);
  return 0;
}

int EndLogFile() {
  CsHold hold(LogLock(), __FILE__, __LINE__);
  gLog.logReady.store(0);
  return 0;
}

int InitScreenLog() {
  gScreenLog = ScreenLogState{};
  return IsScreenLogReady() ? 0 : -1;
}

// No font is ever made: nothing switches the on-screen log on.
int EndScreenLog() {
  gScreenLog.font = -1;
  return 0;
}

int IsScreenLogOn() { return gScreenLog.displayOn; }
