/*
 * Encodes bytes as Base64 with '=' padding and no line breaks, in two calls: a null output asks
 * for the size with its terminator, then a buffer with that room receives the text. Other flag
 * forms, or a null length, fail with ERROR_INVALID_PARAMETER.
 */
#include "platform/Crypt.h"

#include "platform/Handles.h"

namespace platform {

BOOL CryptBinaryToStringA(const BYTE* binary, DWORD binaryLength, DWORD flags, LPSTR output,
                          DWORD* length) {
  bool noLineBreaks = (flags & CRYPT_STRING_NOCRLF) != 0;
  DWORD form = flags & ~(CRYPT_STRING_NOCRLF | CRYPT_STRING_NOCR);
  if (form != CRYPT_STRING_BASE64 || !noLineBreaks || length == nullptr ||
      (binary == nullptr && binaryLength != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Four characters per started group of three bytes: 5 bytes give 8.
  uint64_t characters = (static_cast<uint64_t>(binaryLength) + 2) / 3 * 4;
  if (characters + 1 > 0xFFFFFFFFu) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (output == nullptr) {
    *length = static_cast<DWORD>(characters + 1);
    return TRUE;
  }
  // The room must include the terminator, though the length returned on success leaves it out.
  if (*length < characters + 1) {
    SetLastError(ERROR_MORE_DATA);
    return FALSE;
  }
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  char* out = output;
  // A short last group pads with '=': one byte left gives two characters and then "==".
  for (DWORD i = 0; i < binaryLength; i += 3) {
    DWORD remaining = binaryLength - i;
    uint32_t group = static_cast<uint32_t>(binary[i]) << 16;
    if (remaining > 1) group |= static_cast<uint32_t>(binary[i + 1]) << 8;
    if (remaining > 2) group |= binary[i + 2];
    *out++ = kAlphabet[(group >> 18) & 63];
    *out++ = kAlphabet[(group >> 12) & 63];
    *out++ = remaining > 1 ? kAlphabet[(group >> 6) & 63] : '=';
    *out++ = remaining > 2 ? kAlphabet[group & 63] : '=';
  }
  *out = '\0';
  *length = static_cast<DWORD>(characters);
  return TRUE;
}

}  // namespace platform
