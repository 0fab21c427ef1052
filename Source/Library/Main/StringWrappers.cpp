/*
 * Thin adapters that supply the encoding argument of the library's code-aware string routines. Mb
 * functions pass the current char code and Wide functions pass the current wide code. The code is
 * read again on every call, so a change of code applies from the next call. Buffer sizes go
 * through as given, so they count bytes and not characters.
 */
#include "StringWrappers.h"

#include <cstdint>

#include "CharCode.h"
#include "CodeString.h"

int MbStrLen(const char* string) { return CodeStrLen(GetCurrentCharCode(), string); }

int MbStrCmp(const char* a, const char* b) { return CodeStrCmp(GetCurrentCharCode(), a, b); }

void MbStrCpy(char* destination, const char* source) {
  CodeStrCpy(GetCurrentCharCode(), destination, source);
}

void MbStrCpyS(char* destination, size_t size, const char* source) {
  CodeStrCpyS(GetCurrentCharCode(), destination, size, source);
}

void MbStrCatS(char* destination, size_t size, const char* source) {
  CodeStrCatS(GetCurrentCharCode(), destination, size, source);
}

// CodeIToA's own result is dropped and output is returned instead, so the call can be nested in an
// expression.
char* MbIToA(int value, char* output, int radix) {
  CodeIToA(GetCurrentCharCode(), value, output, radix);
  return output;
}

void WideStrCat(char16_t* destination, const char16_t* source) {
  CodeStrCat(GetCurrentWideCode(), destination, source);
}

void WideStrCatS(char16_t* destination, size_t size, const char16_t* source) {
  CodeStrCatS(GetCurrentWideCode(), destination, size, source);
}

char16_t* WideStrChr(const char16_t* string, int character) {
  // The character is cut to 16 bits before the search, so -1 searches for 0xFFFF and 0x10041
  // searches for 0x0041.
  uint32_t code = static_cast<uint16_t>(character);
  return static_cast<char16_t*>(CodeStrChr(GetCurrentWideCode(), string, code));
}

int WideStrCmp(const char16_t* a, const char16_t* b) {
  return CodeStrCmp(GetCurrentWideCode(), a, b);
}

int WideStrICmp(const char16_t* a, const char16_t* b) {
  return CodeStrICmp(GetCurrentWideCode(), a, b);
}

void WideStrCpy(char16_t* destination, const char16_t* source) {
  CodeStrCpy(GetCurrentWideCode(), destination, source);
}

void WideStrCpyS(char16_t* destination, size_t size, const char16_t* source) {
  CodeStrCpyS(GetCurrentWideCode(), destination, size, source);
}

void WideStrNCpyS(char16_t* destination, size_t size, const char16_t* source, int count) {
  CodeStrNCpyS(GetCurrentWideCode(), destination, size, source, count);
}

char16_t* WideStrStr(const char16_t* string, const char16_t* substring) {
  return static_cast<char16_t*>(CodeStrStr(GetCurrentWideCode(), string, substring));
}

char16_t* WideStrUpr(char16_t* string) {
  return static_cast<char16_t*>(CodeStrUpr(GetCurrentWideCode(), string));
}
