/*
 * Serves a version resource for the running program's own file only. A path matches when it equals
 * the executable's path after backslashes are turned into slashes. The block is a single
 * VS_FIXEDFILEINFO built from the build's major and minor numbers. Callers take its size, copy it
 * with GetFileVersionInfoA, then query "\" for a pointer into their copy.
 */
#include "platform/VersionResource.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/Files.h"
#include "platform/Handles.h"

#ifndef RURAZ_FILE_VERSION_MAJOR
#define RURAZ_FILE_VERSION_MAJOR 0
#define RURAZ_FILE_VERSION_MINOR 0
#endif

namespace platform {
namespace {

constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;

std::string SlashPath(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

bool IsProgramFile(LPCSTR path) {
  if (path == nullptr) return false;
  char own[4096] = {};
  const DWORD length = GetModuleFileNameA(nullptr, own, sizeof(own));
  // The match is exact and case-sensitive; a module path that fills the buffer counts as no match.
  return length > 0 && length < sizeof(own) && SlashPath(own) == SlashPath(path);
}

VS_FIXEDFILEINFO ProgramVersionInfo() {
  VS_FIXEDFILEINFO info{};
  info.dwSignature = kFixedFileInfoSignature;
  info.dwStrucVersion = 0x00010000;
  // Example: version 2.5 gives 0x00020005; the low words and the dates stay 0.
  info.dwFileVersionMS = (DWORD{RURAZ_FILE_VERSION_MAJOR} << 16) | RURAZ_FILE_VERSION_MINOR;
  info.dwProductVersionMS = info.dwFileVersionMS;
  info.dwFileFlagsMask = 0x3F;
  info.dwFileOS = 0x00040004;  // VOS_NT_WINDOWS32
  info.dwFileType = 1;         // VFT_APP
  return info;
}

}  // namespace

DWORD GetFileVersionInfoSizeA(LPCSTR path, DWORD* handle) {
  if (handle != nullptr) *handle = 0;
  if (!IsProgramFile(path)) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return 0;
  }
  return sizeof(VS_FIXEDFILEINFO);
}

BOOL GetFileVersionInfoA(LPCSTR path, DWORD, DWORD size, LPVOID block) {
  if (!IsProgramFile(path)) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  if (block == nullptr || size < sizeof(VS_FIXEDFILEINFO)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  const VS_FIXEDFILEINFO info = ProgramVersionInfo();
  std::memcpy(block, &info, sizeof(info));
  return TRUE;
}

BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* value, UINT* length) {
  // Nothing is copied: value points at the block's start, because the block holds only the fixed
  // record.
  if (block == nullptr || subBlock == nullptr || std::strcmp(subBlock, "\\") != 0) return FALSE;
  if (value != nullptr) *value = const_cast<LPVOID>(block);
  if (length != nullptr) *length = sizeof(VS_FIXEDFILEINFO);
  return TRUE;
}

}  // namespace platform
