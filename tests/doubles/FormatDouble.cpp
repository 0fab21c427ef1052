// Double of the formatting engine over vsnprintf, narrow output only.
#include <cstdarg>
#include <cstdio>

#include "Format.h"

// Formats narrow text with vsnprintf and ignores the format and argument codes. The three wrappers
// feed into it, and the two without a size pass 0x7FFFFFFF as the bound. Wide output and a null
// format give an empty string and 0.
int CodeVFormat(int /*formatCode*/, int wideFlag, int /*charArgCode*/, int /*wideArgCode*/,
                void* buffer, size_t sizeInUnits, const void* format, va_list args) {
  // With no room or no buffer nothing is written, not even a terminator.
  if (sizeInUnits == 0 || buffer == nullptr) return 0;
  char* out = static_cast<char*>(buffer);
  if (wideFlag != 0 || format == nullptr) {
    out[0] = '\0';
    return 0;
  }
  const int length = std::vsnprintf(out, sizeInUnits, static_cast<const char*>(format), args);
  // On a formatting error the buffer is set to an empty string instead of keeping whatever partial
  // output vsnprintf left.
  if (length < 0) {
    out[0] = '\0';
    return 0;
  }
  // Returns the characters actually stored: with sizeInUnits 8 and a 12-character result, 7
  // characters and the terminator are kept and 7 is returned.
  return static_cast<size_t>(length) < sizeInUnits ? length : static_cast<int>(sizeInUnits - 1);
}

int CodeSNPrintf(int formatCode, int wideFlag, int charArgCode, int wideArgCode, void* buffer,
                 size_t sizeInUnits, const void* format, ...) {
  va_list args;
  va_start(args, format);
  const int result =
      CodeVFormat(formatCode, wideFlag, charArgCode, wideArgCode, buffer, sizeInUnits, format, args);
  va_end(args);
  return result;
}

int CodeSPrintf(int formatCode, int wideFlag, int charArgCode, int wideArgCode, void* buffer,
                const void* format, ...) {
  va_list args;
  va_start(args, format);
  const int result =
      CodeVFormat(formatCode, wideFlag, charArgCode, wideArgCode, buffer, 0x7FFFFFFF, format, args);
  va_end(args);
  return result;
}

int CodeVSPrintf(int formatCode, int wideFlag, int charArgCode, int wideArgCode, void* buffer,
                 const void* format, va_list args) {
  return CodeVFormat(formatCode, wideFlag, charArgCode, wideArgCode, buffer, 0x7FFFFFFF, format, args);
}
