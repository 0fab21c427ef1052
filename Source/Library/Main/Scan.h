// The library's own formatted input engine. The input and the format share one
// encoding; %c and %s store in the char-argument encoding and %C and %S in the
// wide-argument encoding (exchanged when wideFlag is 1); %[ stores in the
// format encoding.
#pragma once

#include <cstdarg>

#include "CharCode.h"

// Returns the number of fields stored: every conversion that completed without
// '*'. A field that cannot be read ends the scan. 0 when working memory cannot
// be had. Widths of %c, %s and %[ count code units stored, so a buffer of
// width + 1 units always holds the field and its terminator.
int CodeSScanf(CharEncoding formatCode, int wideFlag, CharEncoding charArgCode,
               CharEncoding wideArgCode, const void* input, const void* format, ...);
int CodeVSScanf(CharEncoding formatCode, int wideFlag, CharEncoding charArgCode,
                CharEncoding wideArgCode, const void* input, const void* format, va_list args);
