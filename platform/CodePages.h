// The platform's code-page conversions, over glibc iconv with the platform's
// own variants of the legacy code pages.
#pragma once

#include "platform/WinTypes.h"

namespace platform {

constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_UTF8 = 65001;
constexpr DWORD MB_PRECOMPOSED = 0x00000001;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteLength,
                        LPWSTR wide, int wideLength);
UINT GetOEMCP();
UINT GetACP();

}  // namespace platform
