/*
 * Allocates and frees task memory on the C heap, and clears property values by freeing the one
 * block each owning type holds.
 */
#include "platform/com/ComMemory.h"

#include <cstdlib>
#include <cstring>

#include "platform/com/Unknown.h"

namespace platform {

// A size of 0 is raised to 1 so that a real block comes back.
LPVOID CoTaskMemAlloc(SIZE_T size) { return std::malloc(size != 0 ? size : 1); }

void CoTaskMemFree(LPVOID block) { std::free(block); }

HRESULT PropVariantClear(PROPVARIANT* value) {
  if (value == nullptr) return E_POINTER;
  switch (value->vt) {
    case VT_EMPTY:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
      break;
    case VT_LPSTR:
      CoTaskMemFree(value->pszVal);
      break;
    case VT_LPWSTR:
      CoTaskMemFree(value->pwszVal);
      break;
    case VT_BLOB:
      CoTaskMemFree(value->blob.pBlobData);
      break;
    default:
      return DISP_E_BADVARTYPE;
  }
  // Zeroing sets vt to VT_EMPTY, so clearing a value a second time does nothing.
  std::memset(value, 0, sizeof(PROPVARIANT));
  return S_OK;
}

}  // namespace platform
