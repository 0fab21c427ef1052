// Memory that the platform's objects hand to their callers (strings, formats)
// and the property values of property stores, with what frees them.
#pragma once

#include "platform/WinTypes.h"

namespace platform {

// Null when memory runs out; a size of 0 still gives a block.
LPVOID CoTaskMemAlloc(SIZE_T size);
// Null is allowed.
void CoTaskMemFree(LPVOID block);

using VARTYPE = WORD;
constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_UI4 = 19;
constexpr VARTYPE VT_I8 = 20;
constexpr VARTYPE VT_UI8 = 21;
constexpr VARTYPE VT_LPSTR = 30;
constexpr VARTYPE VT_LPWSTR = 31;
constexpr VARTYPE VT_BLOB = 65;

constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008u);

struct BLOB {
  ULONG cbSize;
  BYTE* pBlobData;
};

// A typed value; strings and blobs are task memory owned by the value.
struct PROPVARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    ULONG ulVal;
    ULONGLONG uhVal;
    LONGLONG hVal;
    LPSTR pszVal;
    LPWSTR pwszVal;
    BLOB blob;
  };
};

// The id of one property: a property set and an index in it.
struct PROPERTYKEY {
  GUID fmtid;
  DWORD pid;
};

// Frees what the value owns and leaves it empty. DISP_E_BADVARTYPE (value
// untouched) for a type this stand-in never hands out.
HRESULT PropVariantClear(PROPVARIANT* value);

}  // namespace platform
