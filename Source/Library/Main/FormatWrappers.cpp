#include "FormatWrappers.h"

#include "CharCode.h"
#include "Format.h"

// The current codes are read at every call (the char code may change at start-up);
// reading them applies the system defaults while they are still unset.

int MbSNPrintf(char* buffer, size_t sizeInUnits, const char* format, ...) {
  CharEncoding charCode = GetCurrentCharCode();
  CharEncoding wideCode = GetCurrentWideCode();
  va_list args;
  va_start(args, format);
  int result = CodeVFormat(charCode, 0, charCode, wideCode, buffer, sizeInUnits, format, args);
  va_end(args);
  return result;
}

int WideVSNPrintf(char16_t* buffer, size_t sizeInUnits, const char16_t* format, va_list args) {
  CharEncoding charCode = GetCurrentCharCode();
  CharEncoding wideCode = GetCurrentWideCode();
  return CodeVFormat(wideCode, 1, charCode, wideCode, buffer, sizeInUnits, format, args);
}

int WideSNPrintf(char16_t* buffer, size_t sizeInUnits, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  int result = WideVSNPrintf(buffer, sizeInUnits, format, args);
  va_end(args);
  return result;
}

int WideSPrintf(char16_t* buffer, const char16_t* format, ...) {
  CharEncoding charCode = GetCurrentCharCode();
  CharEncoding wideCode = GetCurrentWideCode();
  va_list args;
  va_start(args, format);
  int result = CodeVSPrintf(wideCode, 1, charCode, wideCode, buffer, format, args);
  va_end(args);
  return result;
}
