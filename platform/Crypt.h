// The platform's binary-to-text encoder, in the one form the runtime asks of
// it: Base64 without line breaks.
#pragma once

#include "platform/WinTypes.h"

namespace platform {

constexpr DWORD CRYPT_STRING_BASE64 = 0x00000001;
constexpr DWORD CRYPT_STRING_NOCRLF = 0x40000000;
constexpr DWORD CRYPT_STRING_NOCR = 0x80000000;

constexpr DWORD ERROR_MORE_DATA = 234;

// Standard alphabet with '=' padding. A null output asks for the size:
// *length receives the characters needed with the terminator. Otherwise
// *length holds the room in characters and receives the characters written
// without the terminator; too little room fails with ERROR_MORE_DATA.
// Forms other than Base64 with CRYPT_STRING_NOCRLF fail with
// ERROR_INVALID_PARAMETER.
BOOL CryptBinaryToStringA(const BYTE* binary, DWORD binaryLength, DWORD flags, LPSTR output,
                          DWORD* length);

}  // namespace platform
