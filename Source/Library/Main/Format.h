// The library's own formatted output engine, in every character encoding.
// Sizes are counts of code units of the output encoding.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// formatCode: encoding of the format and the output; wideFlag: nonzero when the
// output is the wide side; charArgCode / wideArgCode: encodings of %s and %c
// arguments given as narrow or wide text. Returns the units written, 0 when the
// buffer cannot hold a terminator, -1 when working memory cannot be had.
int CodeVFormat(int formatCode, int wideFlag, int charArgCode, int wideArgCode, void* buffer,
                size_t sizeInUnits, const void* format, va_list args);
// The same engine without its fast paths (bulk ASCII output, digits by a
// constant radix, %f digits from the value's bits); the fast paths must write
// exactly what it writes.
int CodeVFormatPlain(int formatCode, int wideFlag, int charArgCode, int wideArgCode, void* buffer,
                     size_t sizeInUnits, const void* format, va_list args);
int CodeSNPrintf(int formatCode, int wideFlag, int charArgCode, int wideArgCode, void* buffer,
                 size_t sizeInUnits, const void* format, ...);
int CodeSPrintf(int formatCode, int wideFlag, int charArgCode, int wideArgCode, void* buffer,
                const void* format, ...);
int CodeVSPrintf(int formatCode, int wideFlag, int charArgCode, int wideArgCode, void* buffer,
                 const void* format, va_list args);

// The remainder of *value divided by divisor (0 for a divisor of 0); the value is
// left unchanged. The integer conversions take their digits with it.
uint32_t UInt64Mod(const uint64_t* value, uint32_t divisor);
