// The system's version records and queries.
#pragma once

#include "platform/WinTypes.h"

namespace platform {

// 276 bytes wide, 148 bytes narrow.
template <typename Char>
struct OsVersionInfo {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  Char szCSDVersion[128];
};
using OSVERSIONINFOW = OsVersionInfo<WCHAR>;
using OSVERSIONINFOA = OsVersionInfo<CHAR>;
static_assert(sizeof(OSVERSIONINFOA) == 148 && sizeof(OSVERSIONINFOW) == 276);

template <typename Char>
struct OsVersionInfoEx {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  Char szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};
using OSVERSIONINFOEXW = OsVersionInfoEx<WCHAR>;
using OSVERSIONINFOEXA = OsVersionInfoEx<CHAR>;

BOOL GetVersionExW(OSVERSIONINFOW* info);
BOOL GetVersionExA(OSVERSIONINFOA* info);
BOOL VerifyVersionInfoW(OSVERSIONINFOEXW* info, DWORD typeMask, ULONGLONG conditionMask);
BOOL VerifyVersionInfoA(OSVERSIONINFOEXA* info, DWORD typeMask, ULONGLONG conditionMask);

}  // namespace platform
