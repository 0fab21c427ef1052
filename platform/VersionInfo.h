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

constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

constexpr DWORD VER_MINORVERSION = 0x01;
constexpr DWORD VER_MAJORVERSION = 0x02;
constexpr DWORD VER_BUILDNUMBER = 0x04;
constexpr DWORD VER_PLATFORMID = 0x08;
constexpr DWORD VER_SERVICEPACKMINOR = 0x10;
constexpr DWORD VER_SERVICEPACKMAJOR = 0x20;
constexpr BYTE VER_EQUAL = 1;
constexpr BYTE VER_GREATER = 2;
constexpr BYTE VER_GREATER_EQUAL = 3;
constexpr BYTE VER_LESS = 4;
constexpr BYTE VER_LESS_EQUAL = 5;
constexpr DWORD ERROR_OLD_WIN_VERSION = 1150;

// The system stands in for Windows 10.0, build 19045. GetVersionEx answers
// 6.2, build 9200, as Windows 10 answers a program that does not declare
// itself compatible; RtlGetVersion and VerifyVersionInfo tell the truth.
BOOL GetVersionExW(OSVERSIONINFOW* info);
BOOL GetVersionExA(OSVERSIONINFOA* info);
BOOL VerifyVersionInfoW(OSVERSIONINFOEXW* info, DWORD typeMask, ULONGLONG conditionMask);
BOOL VerifyVersionInfoA(OSVERSIONINFOEXA* info, DWORD typeMask, ULONGLONG conditionMask);
// Three bits per tested field, at three times the field's bit number.
ULONGLONG VerSetConditionMask(ULONGLONG conditionMask, DWORD typeMask, BYTE condition);
// ntdll; the record is an OSVERSIONINFOW. 0 (success).
LONG RtlGetVersion(OSVERSIONINFOW* info);

}  // namespace platform
