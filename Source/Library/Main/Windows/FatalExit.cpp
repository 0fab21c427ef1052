/*
 * Ends the process after a fatal error. The UTF-16LE reason is formatted or taken as given and
 * converted to the current wide code when that differs. It is then logged, the library's shutdown
 * runs and its call lock is closed, and the process exits with -1 through ExitProcess or
 * std::_Exit.
 */
#include "Windows/FatalExit.h"

#include <cstdarg>
#include <cstdlib>

#include "CharCode.h"
#include "Format.h"
#include "LibraryStartup.h"
#include "Log.h"
#include "Memory.h"
#include "Window/CallLock.h"
#include "Windows/ApiTable.h"

namespace {

constexpr int kFormatUnits = 1024;
constexpr int kStackBufferBytes = 1024;
// There are 512 UTF-16 units on the stack.
constexpr int kStackBufferUnits = kStackBufferBytes / 2;

}  // namespace

int FatalErrorFormat(const char16_t* format, ...) {
  char16_t text[kFormatUnits];
  va_list args;
  va_start(args, format);
  const int written = CodeVFormat(CharCodeUtf16LE, 1, GetCurrentCharCode(), CharCodeUtf16LE, text,
                                  kFormatUnits, format, args);
  va_end(args);
  // When formatting fails, an empty reason is logged rather than garbage.
  if (written < 0) text[0] = 0;
  return ExitWithErrorUtf16(text);
}

int ExitWithErrorUtf16(const char16_t* text) {
  const CharEncoding wideCode = GetCurrentWideCode();
  // No conversion is needed here, and ExitWithErrorWide does not return.
  if (wideCode == CharCodeUtf16LE || text == nullptr) ExitWithErrorWide(text);
  int length = 0;
  while (text[length] != 0) ++length;
  char16_t stackBuffer[kStackBufferUnits];
  char16_t* buffer = stackBuffer;
  size_t bufferBytes = sizeof(stackBuffer);
  // Sixteen units are kept spare for the conversion. For example, length 500 needs 516 units, more
  // than 512, so 1032 bytes are allocated.
  if (length + 16 > kStackBufferUnits) {
    bufferBytes = static_cast<size_t>(length + 16) * 2;
    buffer = static_cast<char16_t*>(TrackedAlloc(bufferBytes, __FILE__, __LINE__));
    if (buffer == nullptr) return -1;
  }
  CodeStrConvert(text, -1, CharCodeUtf16LE, buffer, bufferBytes, wideCode);
  ExitWithErrorWide(buffer);
}

void ExitWithErrorWide(const char16_t* text) {
  LogAddWide(text != nullptr ? text : u"");
  LogAddWide(u"\n");
  RunLibraryShutdown();
  CloseLibraryCallLock();
  EndProcessAtOnce();
}

void EndProcessAtOnce() {
  EnsureApiTableLoaded();
  // As a UINT, -1 is the all-ones exit code. std::_Exit covers a missing entry.
  if (gApiTable.ExitProcess != nullptr) gApiTable.ExitProcess(static_cast<platform::UINT>(-1));
  std::_Exit(-1);
}
