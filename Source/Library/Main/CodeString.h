// String functions that work in any character encoding. The unit-level group
// (copy, compare, measure, substring search) works on code units; the
// character-level group (character search, case folding and changes, numbers)
// steps whole characters, so a trail byte or a piece of a multi-byte sequence is
// never taken for an ASCII letter or digit.
//
// Sizes are buffer sizes in bytes; counts are code units. Comparisons give -1, 0
// or 1 (-1 when a orders first), comparing units as unsigned values. With an
// unsupported encoding the unit-level functions write nothing and give 0 or null.
#pragma once

#include <cstddef>
#include <cstdint>

#include "CharCode.h"

// Units before the terminator.
int CodeStrLen(CharEncoding encoding, const void* string);

// The functions without a size trust the caller for room.
void CodeStrCpy(CharEncoding encoding, void* destination, const void* source);
// At most size / unit - 1 units, always terminated; a size below one unit writes nothing.
void CodeStrCpyS(CharEncoding encoding, void* destination, size_t size, const void* source);
void CodeStrCat(CharEncoding encoding, void* destination, const void* source);
// Appends within size bytes; nothing when the text already fills them.
void CodeStrCatS(CharEncoding encoding, void* destination, size_t size, const void* source);
// At most count units; a short source is padded with zero units; no terminator
// when the source has count units or more.
void CodeStrNCpy(CharEncoding encoding, void* destination, const void* source, int count);
// As CodeStrNCpy with count lowered to size / unit.
void CodeStrNCpyS(CharEncoding encoding, void* destination, size_t size, const void* source,
                  int count);

int CodeStrCmp(CharEncoding encoding, const void* a, const void* b);
// Over at most count units; 0 when count is 0.
int CodeStrNCmp(CharEncoding encoding, const void* a, const void* b, int count);
// Each unit of a against the byte of the 8-bit string b at the same index.
int CodeStrCmpAscii(CharEncoding encoding, const void* a, const char* b);
// Compares with 'a'-'z' folded to 'A'-'Z' and nothing else; where the characters
// differ in encoded length the shorter orders first.
int CodeStrICmp(CharEncoding encoding, const void* a, const void* b);

// The first occurrence, or null. An empty substring matches at the start of a
// non-empty string; an empty string gives null.
void* CodeStrStr(CharEncoding encoding, const void* string, const void* substring);
// The first character whose code equals code, or null (searching for 0 gives null).
void* CodeStrChr(CharEncoding encoding, const void* string, uint32_t code);

// In place, ASCII letters only; -> the string.
void* CodeStrLwr(CharEncoding encoding, void* string);
void* CodeStrUpr(CharEncoding encoding, void* string);

// The leading decimal number (white space and one sign first), clamped to the
// int range; 0 for null or no digits; -1 when working memory cannot be had.
int CodeAtoI(CharEncoding encoding, const void* string);
// As CodeAtoI in unsigned 64-bit arithmetic that wraps, negated for '-'; a run
// of 256 digits or more gives -1.
int64_t CodeAtoI64(CharEncoding encoding, const void* string);
// The value's text in radix 2 to 36 (lower-case letters), terminated; an empty
// text for another radix. -> the output.
void* CodeIToA(CharEncoding encoding, int value, void* output, int radix);

// The path is in the current wide code. 0, or -1 when the platform refuses or
// the path does not fit the platform's 1024-unit limit.
int WideSetCurrentDirectory(const void* path);
// The current directory in the current wide code, within outputSize bytes; an
// empty text when the platform cannot tell it. -> the output.
void* WideGetCurrentDirectory(void* output, size_t outputSize);
