// String functions in the library's current char code (Mb...) and current
// wide code (Wide...). Sizes count bytes.
#pragma once

#include <cstddef>

int MbStrLen(const char* string);
int MbStrCmp(const char* a, const char* b);
void MbStrCpy(char* destination, const char* source);
void MbStrCpyS(char* destination, size_t size, const char* source);
void MbStrCatS(char* destination, size_t size, const char* source);
char* MbIToA(int value, char* output, int radix);

void WideStrCat(char16_t* destination, const char16_t* source);
void WideStrCatS(char16_t* destination, size_t size, const char16_t* source);
// The character is taken as a 16-bit value.
char16_t* WideStrChr(const char16_t* string, int character);
int WideStrCmp(const char16_t* a, const char16_t* b);
int WideStrICmp(const char16_t* a, const char16_t* b);
void WideStrCpy(char16_t* destination, const char16_t* source);
void WideStrCpyS(char16_t* destination, size_t size, const char16_t* source);
// No terminator when the source fills the count.
void WideStrNCpyS(char16_t* destination, size_t size, const char16_t* source, int count);
char16_t* WideStrStr(const char16_t* string, const char16_t* substring);
char16_t* WideStrUpr(char16_t* string);
