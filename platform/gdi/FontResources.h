// Font files a program registers for itself: their faces join the one
// fontconfig configuration and are found by name until removed.
#pragma once

#include "platform/WinTypes.h"

namespace platform {

constexpr DWORD FR_PRIVATE = 0x10;
constexpr DWORD FR_NOT_ENUM = 0x20;

// Adds the font file (relative to the current folder) to the fonts of this
// program. The number of files added (1), or 0 when the file cannot be read as
// a font or declares more than kMostFacesOfFontFile faces. A file added twice
// needs two removals.
int AddFontResourceExW(LPCWSTR path, DWORD flags, void* reserved);
// Takes one registration of the file back; its faces go when none is left.
// FALSE when the file was not added with these flags.
BOOL RemoveFontResourceExW(LPCWSTR path, DWORD flags, void* reserved);
// The same with the path as narrow (UTF-8) text.
BOOL RemoveFontResourceExA(LPCSTR path, DWORD flags, void* reserved);

}  // namespace platform
