// Formatting in the current char code (narrow) and wide code, over the
// library's own formatting engine. Sizes count code units of the output.
#pragma once

#include <cstdarg>
#include <cstddef>

int MbSNPrintf(char* buffer, size_t sizeInUnits, const char* format, ...);
int WideSNPrintf(char16_t* buffer, size_t sizeInUnits, const char16_t* format, ...);
int WideVSNPrintf(char16_t* buffer, size_t sizeInUnits, const char16_t* format, va_list args);
// No size: the caller guarantees the room.
int WideSPrintf(char16_t* buffer, const char16_t* format, ...);
