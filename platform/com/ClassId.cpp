/*
 * Parses the braced, dashed text form of a class id into a CLSID. The braces and dashes are
 * checked at fixed positions, then each field is read as hex from its known offset.
 */
#include <cstdint>

#include "platform/com/ComClasses.h"

namespace platform {

namespace {

// Gives a hex digit's value in either case, or -1 for any other character, which ReadHex treats as
// failure.
int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// count hex digits at text[at], into value.
bool ReadHex(LPCWSTR text, int at, int count, uint64_t& value) {
  value = 0;
  for (int i = 0; i < count; ++i) {
    const int digit = HexDigit(text[at + i]);
    if (digit < 0) return false;
    // Shifts in four bits per digit: "1A" gives 1, then 0x1A = 26.
    value = value << 4 | static_cast<uint64_t>(digit);
  }
  return true;
}

}  // namespace

HRESULT CLSIDFromString(LPCWSTR text, CLSID* classId) {
  if (classId == nullptr) return E_INVALIDARG;
  *classId = CLSID{};
  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
  if (text == nullptr) return S_OK;
  // Stops at the first terminator among the 38 expected characters, so a short text is rejected
  // before text[38] is read.
  for (int i = 0; i < 38; ++i) {
    if (text[i] == u'\0') return CO_E_CLASSSTRING;
  }
  if (text[38] != u'\0' || text[0] != u'{' || text[37] != u'}' || text[9] != u'-' || text[14] != u'-' ||
      text[19] != u'-' || text[24] != u'-') {
    return CO_E_CLASSSTRING;
  }
  uint64_t value = 0;
  CLSID parsed{};
  if (!ReadHex(text, 1, 8, value)) return CO_E_CLASSSTRING;
  parsed.Data1 = static_cast<DWORD>(value);
  if (!ReadHex(text, 10, 4, value)) return CO_E_CLASSSTRING;
  parsed.Data2 = static_cast<WORD>(value);
  if (!ReadHex(text, 15, 4, value)) return CO_E_CLASSSTRING;
  parsed.Data3 = static_cast<WORD>(value);
  // Start of each Data4 byte: two pairs come before the dash at 24, and six pairs after it.
  const int byteAt[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(text, byteAt[i], 2, value)) return CO_E_CLASSSTRING;
    parsed.Data4[i] = static_cast<BYTE>(value);
  }
  *classId = parsed;
  return S_OK;
}

}  // namespace platform
