// The system registry's read calls. Results are the platform's error codes (0 = success).
// Linux has no registry: the tree is empty unless a test fills it. Opened
// keys are the tree's own nodes and need no closing.
#pragma once

#include "platform/WinTypes.h"

namespace platform {

struct RegistryKeyRecord;
using HKEY = RegistryKeyRecord*;
using REGSAM = DWORD;

// The predefined roots.
extern const HKEY HKEY_CLASSES_ROOT;
extern const HKEY HKEY_LOCAL_MACHINE;

constexpr DWORD REG_SZ = 1;
constexpr LONG ERROR_NO_MORE_ITEMS = 259;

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

// Tests: a text value (an empty name for the key's default value) under a
// path of '\\'-separated key names below a root, making the keys on the way.
void SetTestRegistryText(HKEY root, const char16_t* path, const char16_t* valueName, const char16_t* text);
// Tests: an empty key.
void AddTestRegistryKey(HKEY root, const char16_t* path);
// Empties the registry again.
void ClearTestRegistry();

}  // namespace platform
