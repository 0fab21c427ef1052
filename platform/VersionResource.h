// The program file's version resource. The program carries one version, set
// by the build (RURAZ_FILE_VERSION, major.minor); other files have none.
#pragma once

#include "platform/WinTypes.h"

namespace platform {

struct VS_FIXEDFILEINFO {
  DWORD dwSignature;         // 0xFEEF04BD
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;     // major in the high word, minor in the low one
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

constexpr DWORD kFixedFileInfoSignature = 0xFEEF04BD;

// The size of the version block of the file (0 when it has none: any file
// but the program's own).
DWORD GetFileVersionInfoSizeA(LPCSTR path, DWORD* handle);
// Copies the version block; FALSE when the file has none or the size is short.
BOOL GetFileVersionInfoA(LPCSTR path, DWORD handle, DWORD size, LPVOID block);
// "\" points into the block at its VS_FIXEDFILEINFO; other queries find nothing.
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* value, UINT* length);

}  // namespace platform
