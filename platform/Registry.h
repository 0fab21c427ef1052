// The system registry's read calls. Results are the platform's error codes (0 = success).
#pragma once

#include "platform/WinTypes.h"

namespace platform {

struct RegistryKeyRecord;
using HKEY = RegistryKeyRecord*;
using REGSAM = DWORD;

LONG RegOpenKeyW(HKEY key, LPCWSTR subKey, HKEY* result);
LONG RegOpenKeyA(HKEY key, LPCSTR subKey, HKEY* result);
LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, HKEY* result);
LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, HKEY* result);
// nameSize counts characters.
LONG RegEnumKeyW(HKEY key, DWORD index, LPWSTR name, DWORD nameSize);
LONG RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD nameSize);
LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize);
LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize);

}  // namespace platform
