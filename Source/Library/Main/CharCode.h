// Character encodings: reading and writing one character in any encoding, and
// converting characters and whole strings between encodings. Every string the
// library takes or returns carries one of these encoding numbers.
#pragma once

#include <cstddef>
#include <cstdint>

// An encoding number. Any value not listed below is unsupported.
using CharEncoding = int;

constexpr CharEncoding CharCodeShiftJis = 932;      // Japanese, double-byte
constexpr CharEncoding CharCodeGbk = 936;           // Simplified Chinese, double-byte
constexpr CharEncoding CharCodeUhc = 949;           // Korean, double-byte
constexpr CharEncoding CharCodeBig5 = 950;          // Traditional Chinese, double-byte
constexpr CharEncoding CharCodeWestern = 1252;      // Western, one byte
constexpr CharEncoding CharCodeWesternEuro = 32764;  // 1252 with eight ISO-8859-15 positions
constexpr CharEncoding CharCodeAscii = 32765;       // bytes 0-255 are U+0000-U+00FF
constexpr CharEncoding CharCodeUtf8 = 65001;        // 1 to 6 bytes per character
constexpr CharEncoding CharCodeUtf16LE = 1200;
constexpr CharEncoding CharCodeUtf16BE = 1201;
constexpr CharEncoding CharCodeUtf32LE = 32766;
constexpr CharEncoding CharCodeUtf32BE = 32767;

// The library-wide current encodings. Zero until InitDefaultCodes or SetCharCode.
struct CharCodeState {
  CharEncoding charCode;  // narrow strings of every library call
  CharEncoding wideCode;  // wide strings (1200 once set)
  int charSet;            // 1 = 932, 2 = 949, 3 = 950, 4 = 936, 5 = 1252, 6 = 32764, 7 = 65001
};
extern CharCodeState CurrentCharCodeState;

// Takes the char code from the system's OEM code page, once; nothing when the
// charset number is already set.
void InitDefaultCodes();
// Stores any value as the char code; sets the charset number and the wide code. -> 0
int SetCharCode(CharEncoding encoding);
// The charset number (0 before anything set it).
int GetCurrentCharSet();
// The current char code and wide code, running InitDefaultCodes first while still 0.
CharEncoding GetCurrentCharCode();
CharEncoding GetCurrentWideCode();

// Bytes per code unit: 1, 2 or 4; -1 for an unsupported encoding.
int CodeUnitSize(CharEncoding encoding);
// Bytes taken by the first character (the terminator counts as one unit);
// -1 for an undecodable UTF-8 lead byte or an unsupported encoding.
int CodeCharBytes(CharEncoding encoding, const void* string);
int CodeCharBytesAt(const void* string, CharEncoding encoding);

// The first character's code (code point, or the raw byte pair of a double-byte
// code page). outBytes (may be null) receives its size: the unit size at the
// terminator, 0 when undecodable or unsupported (the result is then 0 too).
uint32_t CodeReadChar(const void* string, CharEncoding encoding, int* outBytes);
// The same, adding the code units consumed to *counter.
uint32_t CodeReadCharCounted(const void* string, CharEncoding encoding, int* outBytes,
                             int* counter);

// Writes one character; -> the bytes written, 0 when it does not fit in size bytes
// or cannot be written. A null output writes nothing and returns the byte count
// (the size test still applies).
int CodeWriteChar(uint32_t code, CharEncoding encoding, void* output, size_t size);
int CodeWriteCharUnbounded(uint32_t code, CharEncoding encoding, void* output);

// One character from one encoding to another; 0 when the destination has none.
uint32_t CodeCharConvert(uint32_t code, CharEncoding source, CharEncoding destination);

// Converts a string; -> bytes written including the terminator (with a null
// destination, the bytes needed). sourceLength counts source code units, negative
// up to the terminator. destinationSize is in bytes. 0 when the destination cannot
// hold a terminator; -1 when both encodings are the same unsupported value.
int CodeStrConvert(const void* source, int sourceLength, CharEncoding sourceEncoding,
                   void* destination, size_t destinationSize, CharEncoding destinationEncoding);
// The same without the fast UTF-8 to UTF-16 routine, which must give exactly
// what this gives.
int CodeStrConvertPlain(const void* source, int sourceLength, CharEncoding sourceEncoding,
                        void* destination, size_t destinationSize,
                        CharEncoding destinationEncoding);

// Characters before the terminator; an undecodable character ends the count.
int CodeStrCharCount(const void* string, CharEncoding encoding);
// The address of character index (the terminator's at index == length); null when
// the string ends or an undecodable character comes first.
const void* CodeStrCharPtr(const void* string, CharEncoding encoding, int index);
// Each character's code as a 32-bit int, then a 0 entry; -> 4 x (characters + 1).
// An undecodable character or a code of 0 ends the array. A null array only sizes.
int CodeStrToCodeArray(const void* string, CharEncoding encoding, int32_t* outArray);
// The same decoding every character, without the fast runs of ASCII.
int CodeStrToCodeArrayPlain(const void* string, CharEncoding encoding, int32_t* outArray);
